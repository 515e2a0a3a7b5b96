// The strobe row: the reported state's text as a table, and in whole frames
// against the scripted strobe on the fake vehicle: the strobe widget appears
// with its status, opens the row, and each of the four modes reaches the
// strobe in its command.
#include <string>
#include <vector>

#include "Screens/FlyScreen/PayloadRowsBench.h"

namespace {

TEST(StrobeRow, ReportedStateText) {
  struct Case {
    u8 intensity, pattern, appMode;
    const char* text;
  } const cases[] = {
      {1, 2, 1, "Off"},
      {1, 7, 2, "Auto Day - Off"},
      {3, 7, 1, "Pattern 7 Medium"},
      {4, 2, 3, "Auto Night - Strobe High"},
      {2, 0, 1, "Pulse Low"},
      {3, 1, 0, "On Medium"},
      {4, 3, 2, "Auto Day - Rotate High"},
      {0, 1, 1, "On "},
      {200, 255, 9, "Pattern 255 "},
  };
  for (const Case& c : cases) {
    StrobeState s = {};
    s.intensity = c.intensity, s.pattern = c.pattern, s.appMode = c.appMode;
    EXPECT_STREQ(cString(strobeStateText(&s)), c.text);
  }
}

TEST(StrobeRow, FourModesReachTheScriptedStrobe) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  ASSERT_TRUE(b.connect());
  b.reportEvery([] { return payloadPackets({{10, {3, 1, 1}}}); });
  StrobeState* s = &b.app->drone.payload.strobeState;
  ASSERT_TRUE(b.waitFor([&] { return s->lastStatusTime != 0; }));
  b.tick();
  b.screenshot("PayloadWidgetStrobe1280.png");
  // No payload type yet: the strobe widget takes the first slot.
  ASSERT_EQ(b.app->preferences.mostRecentPayloadType, 0u);
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelStrobeRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("On Medium"); }, 10));
  b.screenshot("StrobeRow1280.png");
  // The strobe command: intensity, pattern, app mode, change counter.
  const int StrobeCommand = 9;
  struct Mode {
    u32 action;
    int mode, intensity, pattern;  // -1: the strobe's own choice
  } const modes[] = {
      {StrobeActionRotateHigh, 1, 4, 3},
      {StrobeActionAutoDay, 2, -1, -1},
      {StrobeActionAutoNight, 3, -1, -1},
      {StrobeActionOnLow, 1, 2, 1},
  };
  for (const Mode& m : modes) {
    auto sent = [&] {
      return b.lastCommandByte(StrobeCommand, 2) == m.mode &&
             (m.intensity < 0 || (b.lastCommandByte(StrobeCommand, 0) == m.intensity &&
                                  b.lastCommandByte(StrobeCommand, 1) == m.pattern));
    };
    // The strobe already reports app mode 1, so only the command's bytes
    // show that a tap of "Rotate High" or "On Low" was taken.
    ASSERT_TRUE(b.tapAction(m.action, sent)) << m.action;
    EXPECT_EQ(s->wantedAppMode, (u32)m.mode) << m.action;
  }
}

}  // namespace
