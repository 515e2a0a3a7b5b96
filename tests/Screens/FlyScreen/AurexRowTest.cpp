// The Aurex row: its colours, battery icons, countdown and drop-spacing
// entry as tables, and in whole frames of the running Fly Screen against
// the scripted Aurex on the fake vehicle: the status-bar counter opens the
// row, and the presses reach the Aurex in its command message.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/DisplayUnits.h"
#include "Screens/FlyScreen/PayloadRowsBench.h"
#include "TestSupport.h"

namespace {

AurexState aurexWith(u32 state, i8 temperature, u64 faults) {
  AurexState a = {};
  a.state = state;
  a.chuteTemperature = temperature;
  a.faultFlags = faults;
  return a;
}

TEST(AurexRow, StatusColoursBatteryIconsAndCountdown) {
  struct ColourCase {
    u32 state;
    i8 temperature;
    u64 faults;
    u32 colour;
  } const colours[] = {
      {10, 20, 0, 0xFFFFFFFF},        {10, 61, 0, 0xFF00DDFF},       {10, 60, 0, 0xFFFFFFFF},
      {96, 20, 0, 0xFF00DDFF},        {159, 20, 0, 0xFF00DDFF},      {160, 20, 0, 0xFF0000DD},
      {160, -128, 0, 0xFF0000DD},     {10, 20, 1, 0xFF00DDFF},       {10, 20, 0x10000, 0xFF0000DD},
      {10, 20, 0x1000000, 0xFF0000DD}, {10, 20, 0x80000, 0xFF0000DD}, {10, 20, 1ull << 40, 0xFF00DDFF},
  };
  for (const ColourCase& c : colours) {
    AurexState a = aurexWith(c.state, c.temperature, c.faults);
    EXPECT_EQ(aurexStatusColor(&a), c.colour) << c.state << " " << (int)c.temperature << " " << c.faults;
  }
  struct BatteryCase {
    u8 byte;
    const char* image;
  } const batteries[] = {{0, "battery_0.png"},   {72, "battery_0.png"}, {73, "battery_1.png"},
                         {76, "battery_2.png"},  {78, "battery_2.png"}, {79, "battery_3.png"},
                         {82, "battery_4.png"},  {255, "battery_4.png"}};
  for (const BatteryCase& c : batteries) EXPECT_STREQ(aurexBatteryImage(c.byte), c.image) << (int)c.byte;
  struct CountdownCase {
    i64 ahead;
    i64 seconds;
  } const countdowns[] = {{4600000, 4}, {5000000, 5}, {999999, 0}, {0, 0}, {-1500000, 0}};
  for (const CountdownCase& c : countdowns) EXPECT_EQ(aurexCountdownSeconds(1000 * Second + c.ahead, 1000 * Second), c.seconds);
  EXPECT_EQ(aurexCountdownSeconds(INT64_MIN, 100 * Second), 0);
  EXPECT_EQ(aurexCountdownSeconds(INT64_MAX, -100 * Second), 9223372036954ll);
}

// The mend: unparsed, non-finite or negative text keeps the old spacing; a
// typed 0 is stored; feet for the imperial and nautical units.
TEST(AurexRow, DropSpacingEntryKeepsTheOldSpacingForRefusedText) {
  struct Case {
    const char* text;
    u32 units;
    u32 stored;
    f64 metres;
  } const cases[] = {
      {"12", 0, 1, 12},
      {"12", 1, 1, 12},
      {"12", 2, 1, 12 * 0.3048},
      {"12", 4, 1, 12 * 0.3048},
      {"0", 0, 1, 0},
      {"-0", 0, 1, 0},
      {"", 0, 0, 7},
      {"abc", 0, 0, 7},
      {"-3", 0, 0, 7},
      {"nan", 0, 0, 7},
      {"inf", 0, 0, 7},
      {"1e999", 2, 0, 7},
      {"-1e999", 0, 0, 7},
      {"\xff\xfe", 0, 0, 7},
  };
  for (const Case& c : cases) {
    Preferences p = {};
    p.aurexDropSpacingM = 7;
    p.units = c.units;
    EXPECT_EQ(commitAurexDropSpacing(&p, makeString(c.text)), c.stored) << c.text;
    EXPECT_NEAR(p.aurexDropSpacingM, c.metres, 1e-12) << c.text << " " << c.units;
    EXPECT_TRUE(std::isfinite(p.aurexDropSpacingM)) << c.text;
  }
  // Overlong text of digits.
  Preferences p = {};
  p.aurexDropSpacingM = 7;
  String digits = emptyString();
  for (i32 i = 0; i < 300; ++i) appendCString(&digits, "9");
  commitAurexDropSpacing(&p, digits);
  EXPECT_TRUE(std::isfinite(p.aurexDropSpacingM));
}

TEST(AurexRow, PressesMoveThePanelAndRaiseTheCounters) {
  struct Case {
    u32 before;
    u32 action;
    u32 after;
  } const cases[] = {
      {2, AurexActionEmergencyRelease, 3}, {3, AurexActionEmergencyRelease, 2}, {5, AurexActionEmergencyRelease, 3},
      {3, AurexActionConfirmCancel, 2},    {3, AurexActionConfirmYes, 3},       {2, AurexActionDropSpacing, 5},
      {5, AurexActionDropSpacing, 2},      {3, AurexActionDropSpacing, 5},      {2, AurexActionGeofence, 1},
      {4, AurexActionCountdownCancel, 4},  {2, AurexActionStartDropping, 2},
  };
  static Drone drone;
  Preferences p = {};
  for (const Case& c : cases) {
    u32 panel = c.before;
    applyPayloadRowAction(c.action, &panel, &drone, &p, 5 * Second);
    EXPECT_EQ(panel, c.after) << c.before << " " << c.action;
  }
  memset(&drone, 0, sizeof drone);
  AurexState* a = &drone.payload.aurexState;
  u32 panel = 3;
  applyPayloadRowAction(AurexActionConfirmYes, &panel, &drone, &p, 10 * Second);
  applyPayloadRowAction(AurexActionConfirmYes, &panel, &drone, &p, 12 * Second);
  EXPECT_EQ(a->commandCounters[AurexCounterEmergencyRelease], 2);
  EXPECT_EQ(a->commandTimes[AurexCounterEmergencyRelease], 12 * Second);
  applyPayloadRowAction(AurexActionStartDropping, &panel, &drone, &p, 13 * Second);
  EXPECT_EQ(a->dropsRequested, 254);
  EXPECT_EQ(a->commandCounters[AurexCounterStart], 1);
  applyPayloadRowAction(AurexActionStopDropping, &panel, &drone, &p, 14 * Second);
  EXPECT_EQ(a->commandCounters[AurexCounterStop], 1);
  applyPayloadRowAction(AurexActionCountdownCancel, &panel, &drone, &p, 15 * Second);
  EXPECT_EQ(a->emergencyReleaseDeadline, -1);
  applyPayloadRowAction(AurexActionReleaseNow, &panel, &drone, &p, 16 * Second);
  EXPECT_EQ(a->emergencyReleaseDeadline, 16 * Second);
}

std::vector<u8> aurexStatus(u8 state, i16 a, i16 b, u8 battery, i8 temperature, u8 dropping) {
  std::vector<u8> body(27, 0);
  body[0] = state;
  body[1] = (u8)(a >> 8), body[2] = (u8)a, body[3] = (u8)(b >> 8), body[4] = (u8)b;
  body[9] = battery;
  body[11] = dropping;
  body[16] = (u8)temperature;
  return body;
}

TEST(AurexRow, PressesReachTheScriptedAurexInItsCommand) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect());
  u8 state = 3;
  b.reportEvery([&state] { return payloadPackets({{5, aurexStatus(state, 12, 7, 73, 24, 0)}}); });
  AurexState* a = &b.app->drone.payload.aurexState;
  ASSERT_TRUE(b.waitFor([&] { return a->lastStatusTime != 0 && b.app->preferences.mostRecentPayloadType == 1; }));
  b.app->aurexDrops.takeoffDropCount = 15;
  ASSERT_TRUE(b.waitFor([&] {
    return stringEqualsCString(aurexCounterText(a, &b.app->aurexDrops, getMicrosecondsSinceStart()), "4");
  }));
  b.screenshot("PayloadWidgetAurex1920.png");

  // The counter widget opens the row.
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelAurexRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("7.3V"); }, 10));
  b.screenshot("AurexRow1920.png");

  // Byte 5 + k of the command is counter k.
  const int AurexCommand = 1;
  ASSERT_TRUE(b.tapAction(AurexActionStartDropping, [&] { return b.lastCommandByte(AurexCommand, 14) >= 1; }));
  EXPECT_EQ(b.lastCommandByte(AurexCommand, 4), 254);
  ASSERT_TRUE(b.tapAction(AurexActionStopDropping, [&] { return b.lastCommandByte(AurexCommand, 15) >= 1; }));

  ASSERT_TRUE(b.tapAction(AurexActionEmergencyRelease, [&] { return b.fly()->openPanel == FlyPanelAurexReleaseConfirm; }));
  b.tick();
  EXPECT_TRUE(b.drew("Are you sure you want to emergency release?"));
  b.screenshot("AurexRowConfirmation1920.png");
  // "Yes" twice within 5 s: the counter the Aurex sees is 2.
  i64* pressed = &a->commandTimes[AurexCounterEmergencyRelease];
  ASSERT_TRUE(b.tapAction(AurexActionConfirmYes, [&] { return *pressed != 0; }));
  i64 first = *pressed;
  ASSERT_TRUE(b.tapAction(AurexActionConfirmYes, [&] { return *pressed != first; }));
  // The driver clears the counter 5 s after the last press; a slow machine
  // may take longer than that between the two taps.
  int expected = *pressed - first < 5 * Second ? 2 : 1;
  EXPECT_EQ(a->commandCounters[AurexCounterEmergencyRelease], expected);
  ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(AurexCommand, 6) == expected; }, 10));
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelAurexReleaseConfirm);
  ASSERT_TRUE(b.tapAction(AurexActionConfirmCancel, [&] { return b.fly()->openPanel == FlyPanelAurexRow; }));

  // The puncture motor's error: the driver's deadline opens the countdown row.
  state = 163;
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelAurexReleaseCountdown; }, 10));
  // The driver's 5 s, pushed out so that a slow machine taps in time.
  a->emergencyReleaseDeadline += 120 * Second;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Aurex will automatically Emg. Release in"); }, 10));
  b.screenshot("AurexRowCountdown1920.png");
  // "Cancel": the row comes back and the driver releases nothing.
  i64 lastRelease = a->commandTimes[AurexCounterEmergencyRelease];
  ASSERT_TRUE(b.tapAction(AurexActionCountdownCancel, [&] { return b.fly()->openPanel == FlyPanelAurexRow; }))
      << b.fly()->openPanel << " " << a->emergencyReleaseDeadline - getMicrosecondsSinceStart();
  EXPECT_EQ(a->emergencyReleaseDeadline, -1);
  i64 until = getMicrosecondsSinceStart() + 6 * Second;
  while (getMicrosecondsSinceStart() < until) b.tick();
  EXPECT_EQ(a->commandTimes[AurexCounterEmergencyRelease], lastRelease);
  EXPECT_EQ(b.lastCommandByte(AurexCommand, 6), 0);
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelAurexRow);
  // A new error: "Emg. Release Now" hands the release to the driver at once.
  state = 3;
  ASSERT_TRUE(b.waitFor([&] { return a->emergencyReleaseDeadline == 0; }, 10));
  state = 163;
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelAurexReleaseCountdown; }, 10));
  a->emergencyReleaseDeadline += 120 * Second;
  ASSERT_TRUE(b.tapAction(AurexActionReleaseNow, [&] { return b.fly()->openPanel == FlyPanelAurexRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(AurexCommand, 6) >= 1; }, 10));
  state = 3;

  // The spacing entry: typed 12 with "Units" metric, committed by Enter.
  b.app->preferences.units = 0;
  b.app->preferences.aurexDropSpacingM = 7;
  ASSERT_TRUE(b.tapAction(AurexActionDropSpacing, [&] { return b.fly()->openPanel == FlyPanelAurexDropSpacing; }));
  b.tick();
  EXPECT_TRUE(b.drew("Drop Spacing:"));
  b.screenshot("AurexRowDropSpacing1920.png");
  b.text("12");
  b.tick();
  b.tick();
  EXPECT_EQ(b.app->preferences.aurexDropSpacingM, 7);  // typing alone changes nothing
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelAurexRow; }, 10));
  EXPECT_EQ(b.app->preferences.aurexDropSpacingM, 12);
  // Text that does not parse keeps the spacing.
  ASSERT_TRUE(b.tapAction(AurexActionDropSpacing, [&] { return b.fly()->openPanel == FlyPanelAurexDropSpacing; }));
  b.tick();
  b.text("nan");
  b.tick();
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelAurexRow; }, 10));
  EXPECT_EQ(b.app->preferences.aurexDropSpacingM, 12);

  // The widget closes the row again.
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == 0; }));
}

// The row at the three window sizes with its Aurex unheard, each frame
// handed to the check.
void eachWindowSize(const std::function<void(PayloadFlyBench&, const std::string&)>& check) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  b.app->preferences.mostRecentPayloadType = 1;
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{800, 500}}) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(b.resizeWindow(w, h));
    b.fly()->openPanel = FlyPanelAurexRow;
    b.frames(3);
    ASSERT_EQ(b.fly()->openPanel, (u32)FlyPanelAurexRow) << size;
    check(b, size);
  }
}

// Each button's label lies inside its outline with the buttons' padding at
// its sides ("Start Dropping" and "Stop Dropping" touched their outlines).
TEST(AurexRow, ButtonLabelsKeepClearOfTheirOutlinesAtEverySize) {
  eachWindowSize([](PayloadFlyBench& b, const std::string& size) {
    const UiMetrics& m = b.app->uiMetrics;
    f32 outline = 0.1f * m.lineHeight;
    f32 side = outline + m.margin;
    PayloadRowsLayout layout = b.rows();
    u32 labels = 0;
    for (u32 i = 0; i < layout.cellCount; ++i) {
      const PayloadRowCell& c = layout.cells[i];
      if (c.image || c.label.length == 0) continue;
      labels += 1;
      std::string text = cString(c.label);
      bool drawn = false;
      for (u32 k = 0; k < b.drawnLog->count; ++k) {
        const DrawnBox& box = b.drawnLog->boxes[k];
        if (box.kind != DrawnBoxText || b.drawnText(box) != text) continue;
        drawn = true;
        std::string where = size + " \"" + text + "\"";
        EXPECT_FALSE(box.shortened) << where;
        EXPECT_FALSE(box.cut) << where;
        EXPECT_GE(box.bounds.left, c.box.left + side - 0.5f) << where;
        EXPECT_LE(box.bounds.right, c.box.right - side + 0.5f) << where;
        EXPECT_GE(box.bounds.bottom, c.box.bottom + outline - 0.5f) << where;
        EXPECT_LE(box.bounds.top, c.box.top - outline + 0.5f) << where;
      }
      EXPECT_TRUE(drawn) << size << " \"" << text << "\"";
    }
    EXPECT_EQ(labels, 4u) << size;
    b.screenshot(("AurexRowLabels_" + size + ".png").c_str());
  });
}

// "DISCONNECTED" reads whole beside the buttons (at 800 pixels it ended
// as "DI…") and in the status bar beside the Aurex's widget ("DISCONNEC…"),
// and nothing in the frame is cut or covered.
TEST(AurexRow, DisconnectedReadsWholeAtEverySize) {
  eachWindowSize([](PayloadFlyBench& b, const std::string& size) {
    // The row's, and the status bar's beside the Aurex's widget.
    u32 shown = 0;
    for (u32 k = 0; k < b.drawnLog->count; ++k) {
      const DrawnBox& box = b.drawnLog->boxes[k];
      if (box.kind != DrawnBoxText || b.drawnText(box) != "DISCONNECTED") continue;
      shown += 1;
      EXPECT_FALSE(box.shortened) << size << " at " << box.bounds.top;
      EXPECT_FALSE(box.cut) << size << " at " << box.bounds.top;
    }
    EXPECT_EQ(shown, 2u) << size;
    EXPECT_EQ(b.unreadableTexts(), "") << size;
    EXPECT_EQ(overlappingCells(b.rows(), b.ri->windowRect), "") << size;
    b.screenshot(("AurexRowDisconnected_" + size + ".png").c_str());
  });
}

// Frames until one shows the caret of the empty field in `field` (it
// blinks), scanned along the field's middle between `from` and `to`: caret
// white from top to bottom, with no ink of the hint before it and a caret's
// width of room before the hint's first ink. False when no frame showed it.
bool caretStandsBeforeTheHint(PayloadFlyBench& b, const DrawRect& field, i32 from, i32 to, const std::string& what) {
  f32 band = (field.top - field.bottom) / 5;
  i32 bottom = (i32)((field.bottom + field.top) / 2 - band), top = (i32)((field.bottom + field.top) / 2 + band);
  i64 deadline = getMicrosecondsSinceStart() + 20 * Second;
  while (getMicrosecondsSinceStart() < deadline) {
    b.tick();
    std::vector<u8> pixels = b.pixels();
    i32 caretLeft = -1, caretRight = -1, inkBefore = -1, inkAfter = -1;
    for (i32 x = from; x < to && inkAfter < 0; ++x) {
      bool white = true, ink = false;
      for (i32 y = bottom; y <= top; ++y) {
        const u8* p = pixelAt(pixels, b.width, x, y);
        white = white && p[0] > 240 && p[1] > 240 && p[2] > 240;
        ink = ink || p[1] > 70;
      }
      if (white) {
        if (caretLeft < 0) caretLeft = x;
        caretRight = x;
      } else if (ink && caretLeft < 0 && inkBefore < 0) {
        inkBefore = x;
      } else if (ink && caretLeft >= 0) {
        inkAfter = x;
      }
    }
    if (caretLeft < 0) continue;
    b.screenshot(("AurexRowCaret" + what + ".png").c_str());
    EXPECT_EQ(inkBefore, -1) << what << " hint from " << inkBefore << ", caret at " << caretLeft;
    EXPECT_GE(inkAfter, 0) << what;
    EXPECT_GE(inkAfter - caretRight - 1, caretRight - caretLeft + 1)
        << what << " caret " << caretLeft << ".." << caretRight << ", hint from " << inkAfter;
    return true;
  }
  return false;
}

// An empty field being edited shows its caret before the hint, clear of the
// hint's first character: in the centred cones entry it stood over the
// hint, at the drop-spacing entry's edge it was cut away. Read from the
// frame's pixels.
TEST(AurexRow, EmptyEntriesShowTheirCaretBeforeTheHint) {
  eachWindowSize([](PayloadFlyBench& b, const std::string& size) {
    TextInputState* input = &b.app->uiState.textInput;
    b.app->preferences.units = 0;
    b.app->preferences.aurexDropSpacingM = 7;
    ASSERT_TRUE(b.tapAction(AurexActionDropSpacing, [&] {
      return b.fly()->openPanel == FlyPanelAurexDropSpacing && input->focus.line != 0;
    })) << size;
    ASSERT_EQ(b.fly()->entryText.length, 0) << size;
    DrawRect field = b.rows().spacingField;
    EXPECT_TRUE(caretStandsBeforeTheHint(b, field, (i32)field.left - 2, (i32)field.right, "Spacing_" + size)) << size;
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelAurexRow; }, 10)) << size;

    // The Nimbril's cones entry, its hint the cones loaded.
    b.app->preferences.mostRecentPayloadType = PayloadKindNimbril;
    b.app->preferences.nimbrilDropperNumberOfConesLoaded = 6;
    b.fly()->openPanel = FlyPanelNimbrilRow;
    ASSERT_TRUE(b.tapAction(NimbrilActionCones, [&] { return input->focus.line != 0; })) << size;
    ASSERT_EQ(b.fly()->entryText.length, 0) << size;
    PayloadRowCell cones;
    ASSERT_TRUE(b.cellOf(NimbrilActionCones, &cones)) << size;
    // Inside the outline, which is as white as the caret.
    f32 outline = PayloadOutlineWidth * b.app->uiMetrics.lineHeight;
    EXPECT_TRUE(caretStandsBeforeTheHint(b, cones.box, (i32)(cones.box.left + outline) + 2,
                                         (i32)(cones.box.right - outline) - 2, "Cones_" + size))
        << size;
    ASSERT_TRUE(b.tapAction(NimbrilActionCones, [&] { return input->focus.line == 0; })) << size;
    b.app->preferences.mostRecentPayloadType = PayloadKindAurex;
  });
}

// A vehicle that is heard but has not told whether it flies (the fake's
// generic autopilot tells no flight state): the Aurex may not drop, and the
// row says why once the board reports itself disarmed by the app.
TEST(AurexRow, NoDropsUntilTheVehicleTellsItsFlightState) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect());
  b.reportEvery([] {
    std::vector<u8> status = aurexStatus(3, 12, 7, 80, 24, 0);
    status[26] = 1 << 3;  // fault bit 3, "DISARMED BY APP" (the last byte of the big-endian word)
    return payloadPackets({{5, status}});
  });
  AurexState* a = &b.app->drone.payload.aurexState;
  const int AurexCommand = 1;
  ASSERT_TRUE(b.waitFor([&] { return a->lastStatusTime != 0 && b.lastCommandByte(AurexCommand, 0) >= 0; }));
  EXPECT_EQ(b.app->drone.vehicle.modeClass, (u32)FlightModeUnknown);
  EXPECT_EQ(b.lastCommandByte(AurexCommand, 0) & 1, 0);
  EXPECT_EQ(a->denyReason, (u32)AurexDenyFlightStateUnknown);
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelAurexRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("DISARMED DUE TO RECENT DISCONNECTION"); }, 10));
  b.screenshot("AurexRowFlightStateUnknown1920.png");

  // Told that it stands armed on the ground: drops are permitted again.
  b.app->drone.vehicle.modeClass = FlightModeArmedOnGround;
  ASSERT_TRUE(b.waitFor([&] { return (b.lastCommandByte(AurexCommand, 0) & 1) == 1; }, 10));
}

}  // namespace
