// The Nimbril row: its states, the cones entry and the buttons' availability
// as tables, and in whole frames against the scripted dropper on the fake
// vehicle: the cones count opens the row, "Drop\nOne", "Drop\nAll" (6
// loaded: + 6) and "Reload" reach the dropper in its command.
#include <cstring>
#include <string>
#include <vector>

#include "Screens/FlyScreen/PayloadRowsBench.h"
#include "TestSupport.h"

namespace {

// Checks the Nimbril row at two levels: tables pass made-up dropper states, typed cone counts and
// button actions straight to the functions behind the row, then one test taps through the whole
// program and reads the commands that reach the scripted dropper. NimbrilDropperState links the
// two, holding the reported flags and the counters that presses raise. The second test depends on
// its order, since its later counts build on earlier presses.
TEST(NimbrilRow, StatesConesEntryAndAvailability) {
  const i64 now = 50 * Second;
  // The flags are bits with a priority: 4 shows "Jammed" whatever else is set (5 and 6), then 2
  // shows "Rotating" (3), then 1 "Ready", and none "Calibrating".
  struct StateCase {
    i64 age;  // -1 never
    u8 flags;
    const char* text;
  } const states[] = {
      {0, 1, "Ready"},           {0, 5, "Jammed"},     {0, 3, "Rotating"},        {0, 0, "Calibrating"},
      {2999999, 1, "Ready"},     {3 * Second, 1, "Disconnected"}, {-1, 1, "Disconnected"}, {0, 6, "Jammed"},
  };
  for (const StateCase& c : states) {
    NimbrilDropperState n = {};
    n.state = c.flags;
    // A status time of 0 stands for never. Reports go stale at exactly 3 Seconds: an age of
    // 2999999 microseconds still counts.
    n.lastStatusTime = c.age < 0 ? 0 : now - c.age;
    EXPECT_STREQ(cString(nimbrilStateText(&n, now)), c.text) << c.age << " " << (int)c.flags;
  }
  // Counts are kept within 0 to 23, and text without a number gives 0. "1e999" stores 1, as the
  // reading stops at the letter.
  struct ConesCase {
    const char* text;
    u8 stored;
  } const cones[] = {{"30", 23}, {"-4", 0}, {"abc", 0}, {"", 0}, {"7", 7}, {"23", 23}, {"1e999", 1},
                     {"99999999999999999999999", 23}};
  for (const ConesCase& c : cones) {
    Preferences p = {};
    p.nimbrilDropperNumberOfConesLoaded = 5;
    storeNimbrilConesLoaded(&p, makeString(c.text));
    EXPECT_EQ(p.nimbrilDropperNumberOfConesLoaded, c.stored) << c.text;
  }
  // "Drop All" raises the counter by the cones loaded, here 6. A drop is still accepted at 6
  // dropped of 6 but not at 7, and a jammed or unready dropper takes none. Reload is refused in
  // plain flight and accepted on the ground or during a mission.
  struct PressCase {
    u8 flags, dropped, loaded;
    u32 modeClass;
    u32 action;
    int dropRaise, reloadRaise;
  } const presses[] = {
      {1, 0, 6, FlightModeFlying, NimbrilActionDropAll, 6, 0},
      {1, 0, 6, FlightModeFlying, NimbrilActionDropOne, 1, 0},
      {5, 0, 6, FlightModeArmedOnGround, NimbrilActionDropOne, 0, 0},
      {5, 0, 6, FlightModeArmedOnGround, NimbrilActionReload, 0, 0},
      {1, 7, 6, FlightModeFlying, NimbrilActionDropOne, 0, 0},
      {1, 6, 6, FlightModeFlying, NimbrilActionDropOne, 1, 0},
      {0, 0, 6, FlightModeFlying, NimbrilActionDropOne, 0, 0},
      {1, 0, 6, FlightModeFlying, NimbrilActionReload, 0, 0},
      {1, 0, 6, FlightModeFlyingMission, NimbrilActionReload, 0, 1},
      {1, 0, 6, FlightModeArmedOnGround, NimbrilActionReload, 0, 1},
  };
  static Drone drone;
  for (const PressCase& c : presses) {
    // The drone is static and outlives each pass; clearing it makes the counters equal to what
    // this one press added.
    memset(&drone, 0, sizeof drone);
    Preferences p = {};
    p.nimbrilDropperNumberOfConesLoaded = c.loaded;
    NimbrilDropperState* n = &drone.payload.nimbrilState;
    n->state = c.flags;
    n->dropCount = c.dropped;
    drone.vehicle.modeClass = c.modeClass;
    u32 panel = FlyPanelNimbrilRow;
    applyPayloadRowAction(c.action, &panel, &drone, &p, now);
    EXPECT_EQ(n->dropCounter, c.dropRaise) << (int)c.flags << " " << c.action;
    EXPECT_EQ(n->reloadCounter, c.reloadRaise) << (int)c.flags << " " << c.action;
    EXPECT_EQ(panel, (u32)FlyPanelNimbrilRow);
  }
}

TEST(NimbrilRow, DropsAndReloadReachTheScriptedDropper) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect());
  b.app->preferences.nimbrilDropperNumberOfConesLoaded = 6;
  // "Ready" needs a status younger than 3 Seconds, so reports have to keep coming while the test
  // waits and taps.
  b.reportEvery([] { return payloadPackets({{20, {1, 0}}}); });
  NimbrilDropperState* n = &b.app->drone.payload.nimbrilState;
  ASSERT_TRUE(b.waitFor([&] { return n->lastStatusTime != 0 && b.app->preferences.mostRecentPayloadType == 3; }));
  b.tick();
  b.screenshot("PayloadWidgetNimbril1920.png");
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelNimbrilRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Ready"); }, 10));
  b.screenshot("NimbrilRow1920.png");
  // The dropper command: drop counter, reload counter, cones loaded.
  const int NimbrilCommand = 19;
  // The dropper clears a counter 5 s after its last press, which a slow
  // machine may reach between two taps.
  ASSERT_TRUE(b.tapAction(NimbrilActionDropOne, [&] { return n->dropCounterTime != 0; }));
  ASSERT_TRUE(b.waitFor([&] {
    for (const std::string& body : b.commandBodies(NimbrilCommand)) {
      // The first two hex digits are the drop counter. Any command so far may match, because the
      // latest one may already carry a cleared counter.
      if (body.size() >= 2 && std::stoi(body.substr(0, 2), nullptr, 16) >= 1) return true;
    }
    return false;
  }, 10));
  // The time is already set by the first press, so only a change from this value shows that the
  // second one registered.
  i64 pressed = n->dropCounterTime;
  ASSERT_TRUE(b.tapAction(NimbrilActionDropAll, [&] { return n->dropCounterTime != pressed; }));
  // 1 + 6 = 7 if the first press still counts, 6 if its counter was cleared in between.
  ASSERT_TRUE(n->dropCounter == 7 || n->dropCounter == 6) << (int)n->dropCounter;
  ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(NimbrilCommand, 0) >= 6; }, 10));
  EXPECT_EQ(b.lastCommandByte(NimbrilCommand, 2), 6);
  // Reload is refused in plain flight, so the mode is set to on the ground before the tap.
  b.app->drone.vehicle.modeClass = FlightModeArmedOnGround;
  ASSERT_TRUE(b.tapAction(NimbrilActionReload, [&] { return n->reloadCounterTime != 0; }));
  ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(NimbrilCommand, 1) == 1; }, 10));
  // The cones entry: 30 stores 23.
  ASSERT_TRUE(b.tapAction(NimbrilActionCones, [&] { return b.app->uiState.textInput.focus.line != 0; }));
  b.text("30");
  ASSERT_TRUE(b.waitFor([&] { return b.app->preferences.nimbrilDropperNumberOfConesLoaded == 23; }, 10));
  b.screenshot("NimbrilRowConesEntry1920.png");
}

}  // namespace
