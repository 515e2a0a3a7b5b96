// The payload status widgets' texts, colours, fuse countdowns and strobe
// beams as tables; the payload rows' buttons laid out at both window sizes
// in every state without two hit rectangles overlapping; and the charge
// slots widget and the Aurex counter drawn in whole frames of the Fly Screen.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/FrameComputations.h"
#include "Screens/FlyScreen/PayloadRowsBench.h"
#include "TestSupport.h"

namespace {

// The text is the two drop counts added, less the count stored at takeoff: 12 + 7 - 15 reads "4".
// A status exactly 3 s old still counts as fresh, while an older one, or none, reads "?". The
// result is not clamped at zero, and its arithmetic needs more than 32 bits: 32767 + 32767 +
// 2147483647 is 2147549181.
TEST(PayloadWidgets, AurexCounterTextAndColour) {
  const i64 now = 100 * Second;
  struct Case {
    i64 age;  // -1 never
    i16 a, b;
    i32 takeoff;
    u32 state;
    i8 temperature;
    u64 faults;
    const char* text;
    u32 level;
  } const cases[] = {
      {0, 12, 7, 15, 3, 20, 0, "4", 0},
      {3500000, 12, 7, 15, 3, 20, 0, "?", 0},
      {3000000, 12, 7, 15, 3, 20, 0, "4", 0},
      {-1, 0, 0, 0, 3, 20, 0, "?", 0},
      {0, 0, 0, 0, 100, 20, 0, "0", 1},
      {0, 0, 0, 0, 3, 61, 0, "0", 1},
      {0, 0, 0, 0, 3, 20, 2, "0", 1},
      {0, 0, 0, 0, 160, 20, 0, "0", 2},
      {0, 0, 0, 0, 3, 20, 0x1000000, "0", 2},
      {0, 0, 0, 5, 3, 20, 0, "-5", 0},
      {0, 32767, 32767, -2147483647, 3, 20, 0, "2147549181", 0},
      {4 * Second, 0, 0, 0, 200, 20, 0, "?", 2},  // stale, still coloured by the last status
  };
  // Static storage starts zeroed, and the loop writes just takeoffDropCount, so nothing else in
  // the record can influence a case.
  static AurexDropLocations drops;
  for (const Case& c : cases) {
    AurexState a = {};
    // A time of 0 stands for "no status yet", which is why age -1 maps to it instead of to a time
    // before now.
    a.lastStatusTime = c.age < 0 ? 0 : now - c.age;
    a.dropCountA = c.a, a.dropCountB = c.b;
    a.state = c.state, a.chuteTemperature = c.temperature, a.faultFlags = c.faults;
    drops.takeoffDropCount = c.takeoff;
    EXPECT_STREQ(cString(aurexCounterText(&a, &drops, now)), c.text) << c.age << " " << c.a << " " << c.b;
    // The level takes no clock, so a stale counter shows "?" but keeps the colour of the last
    // reported state, temperature and faults. State 100, 61 degrees or fault bit 2 gives level 1;
    // state 160 or fault bit 0x1000000 gives level 2.
    EXPECT_EQ(aurexCounterLevel(&a), c.level) << c.state;
  }
  EXPECT_EQ(aurexCounterColor(0), 0xFFFFFFFFu);
  EXPECT_EQ(aurexCounterColor(1), 0xFF00DDFFu);
  EXPECT_EQ(aurexCounterColor(2), 0xFF0000DDu);
}

// An emptied bay shows the seconds since its fuse ran out, negative while it still burns. With a
// 20 s fuse, 45 s after the drop reads "25" and 49.999 s rounds up to "30"; from 30 s past the
// fuse the text is empty. Before that point a whole number reads one closer to zero: 10 s after
// the drop is 10 - 20, shown as "-9". A fuse that is not finite gives no text.
TEST(PayloadWidgets, ChargeBayTextsAndFuseCountdowns) {
  const i64 drop = 13300000000000;  // ms since 1601
  static RozavazeVozoRadurorer drops;
  memset(&drops, 0, sizeof drops);
  // Front bay emptied at drop, back bay at drop - 100 s.
  drops.realCount = 2;
  drops.times[0] = (u64)drop;
  drops.times[1] = (u64)(drop - 100000);
  // One bit per drop names its bay: the value 2 sets bit 1, so drop 1 belongs to the back bay, and
  // drop 0, its bit clear, to the front.
  drops.bayBits[0] = 2;
  struct Case {
    u32 bay;
    i64 after;  // ms after the front drop
    f64 fuse;
    const char* text;
  } const cases[] = {
      {0, 10000, 20, "-9"},  {0, 45000, 20, "25"}, {0, 49999, 20, "30"}, {0, 50000, 20, ""},
      {0, 0, 20, "-19"},     {0, 1000, 2.5, "-1"}, {1, 10000, 20, ""},    {1, -70000, 20, "10"},
      {0, 10000, NAN, ""},   {0, 10000, INFINITY, ""},
  };
  TalvikState t = {};
  for (const Case& c : cases) {
    // Starting from 9, a value the function never reports here, proves that the call writes 0
    // itself for an empty bay.
    u32 holding = 9;
    String text = chargeBayText(&t, &drops, c.fuse, c.bay, drop + c.after, &holding);
    EXPECT_STREQ(cString(text), c.text) << c.bay << " " << c.after << " " << c.fuse;
    EXPECT_EQ(holding, 0u);
  }
  // A bay holding a charge shows its weight, "?" for weight 0; only with
  // both boards reporting.
  t.bothPresent = 1;
  // The latch of one board is enough for the bay to count as loaded; board 0 still has zero here.
  // The latch index is the bay, 0 for the front.
  t.boards[1].dropLatch[0] = 1;
  t.nfc[0].weight = 5;
  u32 holding = 0;
  EXPECT_STREQ(cString(chargeBayText(&t, &drops, 20, 0, drop, &holding)), "5");
  EXPECT_EQ(holding, 1u);
  t.nfc[0].weight = 0;
  EXPECT_STREQ(cString(chargeBayText(&t, &drops, 20, 0, drop, &holding)), "?");
  // The latch stays set, yet without both boards the bay falls back to the countdown of its last
  // drop.
  t.bothPresent = 0;
  EXPECT_STREQ(cString(chargeBayText(&t, &drops, 20, 0, drop + 10000, &holding)), "-9");
  // Counts beyond the capacity read no further than the record.
  drops.realCount = 200, drops.simulatedCount = 200;
  chargeBayText(&t, &drops, 20, 1, drop, &holding);
}

// The cone count is loaded minus dropped and may go below zero, 8 - 10 reading "-2". It turns to
// "?" one microsecond past 3 s.
TEST(PayloadWidgets, NimbrilCountAndStrobeBeamsByTime) {
  const i64 now = 100 * Second;
  NimbrilDropperState n = {};
  Preferences p = {};
  p.nimbrilDropperNumberOfConesLoaded = 8;
  EXPECT_STREQ(cString(nimbrilCountText(&n, &p, now)), "?");
  n.lastStatusTime = now - Second;
  n.dropCount = 10;
  EXPECT_STREQ(cString(nimbrilCountText(&n, &p, now)), "-2");
  n.lastStatusTime = now - 3 * Second - 1;
  EXPECT_STREQ(cString(nimbrilCountText(&n, &p, now)), "?");

  struct BeamCase {
    u8 intensity, pattern;
    i64 at;
    u32 count, high;
    f64 x, y;  // the first beam's direction
  } const beams[] = {
      {3, 1, 0, 4, 0, 1, 0},             {3, 1, 2999999, 4, 0, 1, 0},    {1, 1, 0, 0, 0, 0, 0},
      {4, 3, 100000, 1, 1, 1, 0},        {4, 3, 600000, 0, 1, 0, 0},     {4, 3, 1200000, 1, 1, 0, -1},
      {4, 3, 2400000, 1, 1, -1, 0},      {4, 3, 3499999, 1, 1, 0, 1},    {4, 3, 4000000, 1, 1, 1, 0},
      {3, 2, 333332, 4, 1, 1, 0},        {3, 2, 333333, 0, 1, 0, 0},     {2, 2, 100000, 4, 0, 1, 0},
      {3, 0, 1499999, 4, 0, 1, 0},       {3, 0, 1500000, 0, 0, 0, 0},    {0, 9, 2000000, 0, 0, 0, 0},
      {0, 9, 100, 4, 0, 1, 0},           {3, 3, 0, 1, 1, 1, 0},          {200, 200, 0, 4, 0, 1, 0},
  };
  // Intensity 1 is dark in its case. Pattern 3 sends a single beam that steps a quarter turn each
  // second and is lit for the first half of it: 1.2 s gives (0, -1), 0.6 s gives nothing.
  // Intensity 3 counts as high for patterns 2 and 3 but not for 0 and 1.
  for (const BeamCase& c : beams) {
    StrobeState s = {};
    s.intensity = c.intensity, s.pattern = c.pattern;
    // The base of 12000 s is a whole number of 4 s turns, so each case's time reads as an offset
    // into the rotation.
    StrobeBeams b = strobeBeamsAt(&s, 1000 * 12000000ll + c.at);
    EXPECT_EQ(b.count, c.count) << (int)c.intensity << " " << (int)c.pattern << " " << c.at;
    // A dark case ends here, so its high and direction columns are not compared.
    if (b.count == 0) continue;
    EXPECT_EQ(b.high, c.high) << (int)c.intensity << " " << (int)c.pattern;
    // The comparison is exact: a direction computed with a rounding remainder, such as a cosine of
    // 6e-17 in place of 0, would fail.
    EXPECT_EQ(b.directions[0].x, c.x) << c.at;
    EXPECT_EQ(b.directions[0].y, c.y) << c.at;
  }
}

// Every state of every payload row, at both sizes, with a Talvik that can
// do everything: no two hit rectangles overlap, all inside the window.
TEST(PayloadWidgets, NoTwoButtonsOfARowOverlapAtEitherSize) {
  static Drone drone;
  memset(&drone, 0, sizeof drone);
  const i64 now = 100 * Second;
  TalvikState* t = &drone.payload.talvikState;
  for (TalvikBoard& b : t->boards) {
    b.lastStatusTime = now;
    b.flags = 0x62;
    b.softFaults = 1;
    b.dropLatch[0] = b.dropLatch[1] = 1;
  }
  t->nfc[0].flags = t->nfc[1].flags = 8;
  t->dropPermission = 1;
  drone.payload.nimbrilState.state = 1;
  drone.payload.nimbrilState.lastStatusTime = now;
  drone.vehicle.modeClass = FlightModeFlying;
  Preferences p = {};
  p.nimbrilDropperNumberOfConesLoaded = 6;
  for (auto [w, h] : {std::pair{1920.0f, 1080.0f}, std::pair{1280.0f, 720.0f}}) {
    DrawRect window = {0, w, 0, h};
    UiMetrics m = computeUiMetrics(window);
    for (u32 panel : {2u, 3u, 4u, 5u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u}) {
      // No font metrics are passed, so the layout has to place its cells without measuring text.
      PayloadRowsInput in = {panel, h - m.doubleRowHeight, window, m.lineHeight, m.margin, m.doubleRowHeight,
                             &drone, &p, 0, 0, now, nullptr};
      PayloadRowsLayout layout = layoutPayloadRows(&in);
      EXPECT_GT(layout.cellCount, 0u) << panel;
      EXPECT_EQ(overlappingCells(layout, window), "") << w << " panel " << panel;
      // Panels 2, 8, 17 and 18 fill one row and the others two, so panel 9 must end its band three
      // double row heights below the window's top: one for the status bar, two for its rows.
      u32 rows = panel == 2 || panel == 8 || panel >= 17 ? 1 : 2;
      EXPECT_FLOAT_EQ(layout.bandBottom, h - m.doubleRowHeight - rows * m.doubleRowHeight) << panel;
      // The texts end where the buttons begin.
      for (u32 i = 0; i < layout.textCount; ++i) {
        EXPECT_GE(layout.texts[i].rect.right, layout.texts[i].rect.left) << panel << " " << i;
      }
    }
  }
}

// No vehicle is connected here: the test writes the payload states straight into the program and
// opens the rows by tapping the widgets or by setting the panel.
TEST(PayloadWidgets, ChargeSlotsAndCounterInWholeFrames) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
    PayloadFlyBench b;
    ASSERT_TRUE(b.openFly(w, h)) << statusText(b.r);
    RozavazeVozoRadurorer* drops = &b.app->kobaDrops;
    drops->realCount = 1;
    drops->bayBits[0] = 0;
    b.app->preferences.kobaFuseTimeS = 20;
    b.app->preferences.mostRecentPayloadType = 2;
    TalvikState* t = &b.app->drone.payload.talvikState;
    t->boards[0].dropLatch[1] = 1;
    t->nfc[1].weight = 5;
    // Both values are renewed before each frame. Moving the drop along to 10 s ago holds the 20 s
    // fuse at "-9" however long the wait takes.
    b.beforeFrame = [&] {
      t->bothPresent = 1;
      drops->times[0] = (u64)(getUtcTimeMs() - 10000);
    };
    ASSERT_TRUE(b.waitFor([&] { return b.drew("-9"); }, 20));
    EXPECT_TRUE(b.drew("5"));
    b.screenshot(("PayloadWidgetChargeSlots" + std::to_string(w) + ".png").c_str());
    ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelTalvikRow; }));
    b.tick();
    b.screenshot(("TalvikRow" + std::to_string(w) + ".png").c_str());
    // The strobe beside it, blinking high.
    StrobeState* s = &b.app->drone.payload.strobeState;
    s->intensity = 3, s->pattern = 2;
    // Assigning beforeFrame replaces the earlier hook, so the Talvik lines are repeated to keep
    // that widget in the first slot and the strobe in the second.
    b.beforeFrame = [&] {
      t->bothPresent = 1;
      drops->times[0] = (u64)(getUtcTimeMs() - 10000);
      s->lastStatusTime = getMicrosecondsSinceStart();
    };
    b.tick();
    ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelStrobeRow; }, 1));
    b.tick();
    b.screenshot(("StrobeRow" + std::to_string(w) + ".png").c_str());
    // The Aurex counter spinning while it drops, and its row.
    b.app->preferences.mostRecentPayloadType = 1;
    AurexState* a = &b.app->drone.payload.aurexState;
    a->dropping = 1;
    a->chuteTemperature = 64;
    // The voltage is held in tenths, so 81 is drawn as "8.1V".
    a->batteryVoltage = 81;
    b.beforeFrame = [&] { a->lastStatusTime = getMicrosecondsSinceStart(); };
    b.tick();
    ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelAurexRow; }));
    b.tick();
    EXPECT_TRUE(b.drew("8.1V"));
    b.screenshot(("AurexRow" + std::to_string(w) + ".png").c_str());
    b.fly()->openPanel = FlyPanelAurexReleaseConfirm;
    b.tick();
    b.screenshot(("AurexRowConfirmation" + std::to_string(w) + ".png").c_str());
    b.app->preferences.mostRecentPayloadType = 3;
    b.fly()->openPanel = FlyPanelNimbrilRow;
    b.tick();
    b.screenshot(("NimbrilRow" + std::to_string(w) + ".png").c_str());
    b.fly()->openPanel = FlyPanelTalvikProcedure;
    b.tick();
    b.screenshot(("TalvikRowProcedure" + std::to_string(w) + ".png").c_str());
  }
}

}  // namespace
