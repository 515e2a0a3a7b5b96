// The contrast of what a pilot reads in flight, measured from the frame's
// pixels against what is really around each text: the Fly Screen's bars are
// translucent over the map, so their ground is the blend the pilot sees.
// Fresh and stale values, the plot page's empty field, and a flight command
// that cannot act beside one that can, at the three window sizes.
#include <functional>
#include <string>

#include "Screens/FlyScreen/FlyScreenBench.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/TextField.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"
#include "SourceCommon/Renderer/ContrastTestSupport.h"

namespace {

struct ContrastWindow {
  i32 width, height;
};
const ContrastWindow contrastWindows[] = {{800, 500}, {1280, 720}, {1920, 1080}};

enum ContrastScreen { OnFlyScreen, OnPlotPage };

// A locked PX4 in the air, heard every frame: every value is fresh, and the
// flight commands can land it but not take it off.
void flyingPx4(FlyScreenBench& b) {
  VehicleState* v = &b.app->drone.vehicle;
  v->autopilotSenderIds = 1 << 8 | 1;
  v->autopilotKind = AutopilotPx4;
  v->modeClass = FlightModeFlying;
  v->batteryRemaining = 80;
  b.beforeFrame = [&b, v] {
    i64 now = interfaceNow();
    v->lastMessageTime = v->sysStatusTime = v->globalPositionTime = v->gpsRawTime = now;
    b.app->drone.autopilotHeardTime = now;
  };
}

// The Aurex row's drop-spacing entry, empty: the spacing in use shows as its
// hint, on the rows' backdrop over the map.
void dropSpacingEntryOpen(FlyScreenBench& b) {
  b.app->preferences.units = 0;
  b.app->preferences.aurexDropSpacingM = 37;
  b.fly()->openPanel = FlyPanelAurexDropSpacing;
  b.fly()->entryText = emptyString();
  focusTextField(&b.ui->textInput, &b.fly()->entryFieldId, KeyboardNumeric);
}

void flightCommandsOpen(FlyScreenBench& b) {
  flyingPx4(b);
  b.fly()->openPanel = FlyPanelFlightCommands;
}

struct ContrastCase {
  const char* name;
  ContrastScreen screen;
  std::function<void(FlyScreenBench&)> setUp;
  const char* text;      // the start of the text measured
  f64 least;             // its least contrast with its ground
  const char* brighter;  // a text of the same frame that must read plainly brighter (null: none)
  bool lastDrawn;        // measure the text's last drawing in the frame, not its first
};

const ContrastCase contrastCases[] = {
    // With no drone every value is stale.
    {"StaleBattery", OnFlyScreen, [](FlyScreenBench&) {}, "0%", 4.5, nullptr, false},
    {"StaleAltitude", OnFlyScreen, [](FlyScreenBench&) {}, "Alt: 0.0", 4.5, nullptr, false},
    {"Disconnected", OnFlyScreen, [](FlyScreenBench&) {}, "DISCONNECTED", 4.5, nullptr, false},
    {"FreshAltitude", OnFlyScreen, flyingPx4, "Alt: 0.0", 4.5, nullptr, false},
    {"FreshBattery", OnFlyScreen, flyingPx4, "80%", 4.5, nullptr, false},
    {"EnabledCommand", OnFlyScreen, flightCommandsOpen, "Auto Landing", 4.5, nullptr, false},
    // A command that cannot act is dimmed, yet stays readable.
    {"DisabledCommand", OnFlyScreen, flightCommandsOpen, "Auto Takeoff", 3.0, "Auto Landing", false},
    // The cell that opened the entry reads the same spacing; the hint is drawn after it.
    {"DropSpacingHint", OnFlyScreen, dropSpacingEntryOpen, "37.0 m", 4.5, nullptr, true},
    {"PlotPlaceholder", OnPlotPage, nullptr, "Enter a mathematical expression", 4.5, nullptr, false},
};

// The text's glyphs in the last frame, measured; false when not drawn.
bool measure(ProgramScreenBench& b, const char* text, MeasuredText* m, bool last = false) {
  DrawRect r;
  if (!b.glyphBounds(text, &r, last)) return false;
  *m = measureLightText(b.pixels(), b.width, b.height, (i32)std::floor(r.left), (i32)std::ceil(r.right),
                        (i32)std::floor(r.bottom), (i32)std::ceil(r.top));
  return true;
}

std::string colourHex(u32 c) {
  char text[16];
  snprintf(text, sizeof text, "%06X", c & 0xFFFFFF);
  return text;
}

void checkCase(ProgramScreenBench& b, const ContrastCase& c, const std::string& where) {
  MeasuredText m, o;
  ASSERT_TRUE(measure(b, c.text, &m, c.lastDrawn)) << where << ": \"" << c.text << "\" not drawn";
  EXPECT_GE(m.ratio, c.least) << where << ": \"" << c.text << "\" " << colourHex(m.text) << " on "
                              << colourHex(m.ground);
  if (!c.brighter) return;
  ASSERT_TRUE(measure(b, c.brighter, &o)) << where << ": \"" << c.brighter << "\" not drawn";
  // Dimmer by a step the eye tells at a glance, not a shade.
  EXPECT_GE(contrastRatio(o.text, m.text), 1.5)
      << where << ": " << colourHex(m.text) << " beside " << colourHex(o.text);
}

std::string contrastShotName(const ContrastCase& c, const ContrastWindow& size) {
  return std::string("Contrast") + c.name + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
}

}  // namespace

TEST(FlightTextContrast, EveryFlightTextReadsAgainstWhatIsBehindItAndADisabledCommandIsDimmed) {
  for (const ContrastWindow& size : contrastWindows) {
    std::string at = " at " + std::to_string(size.width) + "x" + std::to_string(size.height);
    {
      FlyScreenBench b;
      ASSERT_TRUE(b.openFly(size.width, size.height)) << statusText(b.r);
      for (const ContrastCase& c : contrastCases) {
        if (c.screen != OnFlyScreen) continue;
        b.beforeFrame = nullptr;
        b.fly()->openPanel = FlyPanelNone;
        b.ui->textInput.focus = WidgetId{};
        b.app->drone.vehicle = VehicleState{};
        b.app->drone.autopilotHeardTime = 0;
        b.app->preferences.showBatteryVoltage = 0;
        c.setUp(b);
        for (int i = 0; i < 4; ++i) b.tick();
        checkCase(b, c, c.name + at);
        b.screenshot(contrastShotName(c, size).c_str());
      }
    }
    ViewLogBench v;
    LogWriter log;
    log.header(ViewLogStart);
    log.track(ViewLogStart, 5);
    ASSERT_TRUE(v.openViewer(log.bytes, size.width, size.height)) << statusText(v.r);
    v.app->preferences.developerMode = 1;
    ASSERT_TRUE(v.openMenuBar());
    ASSERT_TRUE(v.clickText("Plot", [&] { return v.state()->mode == ViewLogModePlotExpression; }));
    v.frames(2);
    for (const ContrastCase& c : contrastCases) {
      if (c.screen != OnPlotPage) continue;
      checkCase(v, c, c.name + at);
      v.screenshot(contrastShotName(c, size).c_str());
    }
  }
}
