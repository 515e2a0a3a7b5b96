// The automated procedures screen over a drone filled in place: the maker's
// recommendations mark the battery rows with the caution image and name the
// recommended value, and the emergency threshold cannot be edited while the
// whole recommended set agrees with it.
#include <gtest/gtest.h>

#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

struct ProceduresBench : Px4SetupBench {
  ParameterRecord* low = nullptr;
  ParameterRecord* critical = nullptr;
  ParameterRecord* emergency = nullptr;
  ParameterRecord* procedure = nullptr;
  // Every battery parameter as recommended, the whole set compared.
  bool begin(i32 width, i32 height) {
    if (!openProgram(width, height)) return false;
    identifyPx4(0x26AC);
    store("FF_IESC_TYPE", 1, ParameterTypeInt32);
    low = store("BAT_LOW_THR", (f32)0.2);
    critical = store("BAT_CRIT_THR", (f32)0.1);
    emergency = store("BAT_EMERGEN_THR", (f32)0.01);
    procedure = store("COM_LOW_BAT_ACT", 1, ParameterTypeInt32);
    show({Px4AutomatedProceduresScreen});
    return true;
  }
  bool takesFocus(const std::string& title) {
    if (!reveal(title)) return false;
    frames(20);
    DrawPoint p = where(title);
    clickFor(p.x, p.y, [&] {
      frames(2);
      return true;
    });
    frames(2);
    bool focused = ui->textInput.focus.line != 0;
    memset(&ui->textInput, 0, sizeof ui->textInput);
    frames(2);
    return focused;
  }
};

// A flagged row carries the caution image and, open, names the recommended
// value and why in place of its hint.
TEST(Px4AutomatedProcedures, RecommendationsMarkTheirRowsWithTheRecommendedValue) {
  ProceduresBench b;
  ASSERT_TRUE(b.begin(1920, 1080)) << statusText(b.r);
  b.frame();
  const i32 none = b.imagesDrawn();
  ASSERT_TRUE(b.tapRow("Low battery threshold", [&] { return b.drew("you'll get a low battery message"); }));
  EXPECT_FALSE(b.drew("recommended."));
  struct Case {
    const char* title;
    ParameterRecord* record;
    f64 value;
    const char* hint;  // the open row's hint while flagged
  };
  const Case cases[] = {
      {"Low battery threshold", b.low, (f32)0.10, "20% recommended. SV recommends 20% for warning message"},
      {"Critical battery threshold", b.critical, (f32)0.05, "10% recommended. SV recommends 10% for return to home"},
      {"Emergency battery threshold", b.emergency, (f32)0.05, "1% recommended. SV recommends 1% to avoid battery sag"},
      {"Critical / Emergency battery procedures", b.procedure, 2,
       "Return to Home / Return to Home recommended. SV recommends avoiding land-in-place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    f64 kept = c.record->currentValue;
    c.record->currentValue = c.value;
    b.show({Px4AutomatedProceduresScreen});
    EXPECT_EQ(b.imagesDrawn(), none + 1);
    EXPECT_TRUE(b.tapRow(c.title, [&] { return b.drew(c.hint); })) << b.glyphText;
    c.record->currentValue = kept;
  }
  b.low->currentValue = (f32)0.10;
  b.procedure->currentValue = 0;
  b.show({Px4AutomatedProceduresScreen});
  EXPECT_EQ(b.imagesDrawn(), none + 2);
  EXPECT_TRUE(b.tapRow("Low battery threshold", [&] { return b.drew("20% recommended."); }));
  EXPECT_EQ(b.unreadableTexts(), "");
  b.screenshot("Px4AutomatedProceduresCautions.png");
}

TEST(Px4AutomatedProcedures, EmergencyThresholdIsReadOnlyUntilFlagged) {
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1920, 1080}}) {
    ProceduresBench b;
    ASSERT_TRUE(b.begin(w, h)) << statusText(b.r);
    EXPECT_TRUE(b.takesFocus("Low battery threshold"));
    EXPECT_FALSE(b.takesFocus("Emergency battery threshold"));
    ASSERT_TRUE(b.reveal("Emergency battery threshold"));
    EXPECT_TRUE(b.drew("1%"));
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(w == 800 ? "Px4AutomatedProceduresReadOnly800.png" : "Px4AutomatedProceduresReadOnly1920.png");

    // Flagged, it is the editable row again, and an entry within the order
    // of the thresholds is written.
    b.emergency->currentValue = (f32)0.05;
    EXPECT_TRUE(b.takesFocus("Emergency battery threshold"));
    ASSERT_TRUE(b.enter("Emergency battery threshold", "2"));
    EXPECT_NEAR(b.emergency->wantedValue, 0.02, 1e-6);
    EXPECT_NE(b.emergency->wantedTime, 0);
  }
  // Without the whole set compared (no FF_IESC_TYPE) the row stays editable.
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.identifyPx4(0x26AC);
  b.store("BAT_EMERGEN_THR", (f32)0.01);
  b.show({Px4AutomatedProceduresScreen});
  EXPECT_TRUE(b.tapRow("Emergency battery threshold",
                       [&] { return b.drew("At this level the drone will perform the Emergency battery procedure"); }));
}

}  // namespace
