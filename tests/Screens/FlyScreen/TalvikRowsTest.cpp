// The Talvik rows: latch texts, bay readiness, the procedures' availability
// and the confirmations that close by themselves as tables; and in whole
// frames against the two scripted Talvik boards on the fake vehicle: the
// charge slots widget opens the row, and "Drop @", "Go Safe", "Ditch
// Payloads" and "Open Front" reach both boards after "Yes".
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Screens/FlyScreen/PayloadRowsBench.h"
#include "TestSupport.h"

namespace {

// Bit 8 on either side wins and reads as transitioning, then 0x10 as an error, and after those bit
// 0 of both sides is compared. So 0x18 with 0 is transitioning, while 2 with 3 is a mismatch
// because their lowest bits differ.
TEST(TalvikRows, LatchTextsAndFuseEntry) {
  struct LatchCase {
    u8 first, second;
    const char* text;
  } const latches[] = {
      {1, 1, "Igniter Latch Loaded"},        {0, 0, "Igniter Latch Unloaded"},   {1, 0, "Igniter Latch Mismatch"},
      {1, 9, "Igniter Latch Transitioning"}, {0x10, 1, "Igniter Latch ERROR"},   {0x18, 0, "Igniter Latch Transitioning"},
      {2, 3, "Igniter Latch Mismatch"},
  };
  for (const LatchCase& c : latches) {
    EXPECT_STREQ(cString(igniterLatchText(c.first, c.second)), c.text) << (int)c.first << " " << (int)c.second;
  }
  struct FuseCase {
    const char* text;
    f64 stored;
  } const fuses[] = {{"20", 20}, {"2.5", 2.5}, {"", 90}, {"abc", 90}, {"nan", 90}, {"1e999", 90}, {"-inf", 90},
                     {"-4", -4}};
  // Text that does not parse to a finite number stores 90, including "1e999", which overflows to
  // infinity. A negative number is stored as typed.
  for (const FuseCase& c : fuses) {
    Preferences p = {};
    // 33 is no case's result, so a call that stored nothing would be noticed.
    p.kobaFuseTimeS = 33;
    storeKobaFuseTime(&p, makeString(c.text));
    EXPECT_EQ(p.kobaFuseTimeS, c.stored) << c.text;
  }
  // The fuse label rounds half away from zero.
  static Drone drone;
  for (auto [fuse, label] : {std::pair{2.5, "3 s fuse"}, std::pair{-2.5, "-3 s fuse"}, std::pair{90.4, "90 s fuse"}}) {
    Preferences p = {};
    p.kobaFuseTimeS = fuse;
    PayloadRowsInput in = {FlyPanelTalvikProcedure, 1000, DrawRect{0, 1920, 0, 1080}, 37, 4, 80, &drone, &p, 0, 0, 0, nullptr};
    PayloadRowsLayout layout = layoutPayloadRows(&in);
    bool found = false;
    for (u32 i = 0; i < layout.cellCount; ++i) {
      // The action and the label must match on the same cell; the label alone elsewhere in the row
      // does not count.
      found = found || (layout.cells[i].action == TalvikActionFuse && stringEqualsCString(layout.cells[i].label, label));
    }
    EXPECT_TRUE(found) << label;
  }
}

// Two healthy boards with loaded bays, safety switch engaged, permitted.
void healthy(TalvikState* t, i64 now) {
  // Clearing the whole state also resets the command counters and times, which matters where the
  // caller's state is static.
  memset(t, 0, sizeof *t);
  for (TalvikBoard& b : t->boards) {
    b.lastStatusTime = now;
    // These bits, 0x62 together, are what readiness looks at on each board; clearing 0x40 on a
    // single board is enough to make the back bay unready.
    b.flags = 0x20 | 0x40 | 2;
    b.softFaults = 1;
    b.dropLatch[0] = b.dropLatch[1] = 1;
  }
  t->nfc[0].flags = t->nfc[1].flags = 8;
  t->dropPermission = 1;
  t->bothPresent = 1;
}

// Each case breaks one thing in the healthy state. The drop confirmations 12 and 13 need their bay
// ready, the drop permission and a flying vehicle. The latch confirmations 14 and 15 follow
// mayOpenTalvikLatches instead, so they survive on the ground but close on a hard fault or a
// disengaged safety switch.
TEST(TalvikRows, ReadinessProceduresAndSelfClosingConfirmations) {
  const i64 now = 100 * Second;
  struct Case {
    const char* name;
    // The change is applied after healthy() has refilled the state, so no case sees what an
    // earlier one did.
    void (*change)(TalvikState*);
    u32 modeClass;
    u32 frontReady, backReady, openFront, openBack;
    u32 closes[4];  // what 12, 13, 14, 15 become
  } const cases[] = {
      {"healthy", [](TalvikState*) {}, FlightModeFlying, 1, 1, 1, 1, {12, 13, 14, 15}},
      {"on the ground", [](TalvikState*) {}, FlightModeArmedOnGround, 1, 1, 1, 1, {8, 8, 14, 15}},
      {"boards disagree on the back bay", [](TalvikState* t) { t->boards[1].flags &= ~0x40u; }, FlightModeFlying, 1, 0,
       1, 1, {12, 8, 14, 15}},
      {"front tag not valid", [](TalvikState* t) { t->nfc[0].flags = 4; }, FlightModeFlying, 0, 1, 1, 1,
       {8, 13, 14, 15}},
      {"no drop permission", [](TalvikState* t) { t->dropPermission = 0; }, FlightModeFlying, 1, 1, 0, 0,
       {8, 8, 8, 8}},
      {"a hard fault", [](TalvikState* t) { t->boards[0].hardFaults = 4; }, FlightModeFlying, 1, 1, 0, 0,
       {12, 13, 8, 8}},
      {"safety switch off on one board", [](TalvikState* t) { t->boards[1].softFaults = 0; }, FlightModeFlying, 1, 1,
       0, 0, {12, 13, 8, 8}},
      {"front latches refused", [](TalvikState* t) { t->boards[1].firstHardFaults = 0x4000; }, FlightModeFlying, 1,
       1, 0, 1, {12, 13, 8, 15}},
      {"back latches refused", [](TalvikState* t) { t->boards[0].firstHardFaults = 0x8000; }, FlightModeFlying, 1, 1,
       1, 0, {12, 13, 14, 8}},
      {"one front charge latch", [](TalvikState* t) { t->boards[0].dropLatch[0] = 0; }, FlightModeFlying, 1, 1, 1, 1,
       {12, 13, 14, 15}},
      {"no front charge latch", [](TalvikState* t) { t->boards[0].dropLatch[0] = t->boards[1].dropLatch[0] = 0; },
       FlightModeFlying, 1, 1, 0, 1, {12, 13, 8, 15}},
  };
  for (const Case& c : cases) {
    TalvikState t;
    healthy(&t, now);
    c.change(&t);
    VehicleState v = {};
    v.modeClass = c.modeClass;
    EXPECT_EQ(isTalvikBayReady(&t, 0), c.frontReady != 0) << c.name;
    EXPECT_EQ(isTalvikBayReady(&t, 1), c.backReady != 0) << c.name;
    // Opening a bay's latches needs a charge latch on at least one board: with one of the two
    // front latches cleared it is still allowed, with both cleared it is not. The fault bits
    // 0x4000 and 0x8000 refuse the front and back separately, whichever board reports them.
    EXPECT_EQ(mayOpenTalvikLatches(&t, 0), c.openFront != 0) << c.name;
    EXPECT_EQ(mayOpenTalvikLatches(&t, 1), c.openBack != 0) << c.name;
    // A confirmation that no longer holds becomes 8, the plain Talvik row; one that still holds is
    // returned unchanged.
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(closeStaleTalvikConfirmations(12 + k, &t, &v, now), c.closes[k]) << c.name << k;
  }
}

// The safety cell toggles between the row (8) and the procedures (9), and from the confirmations
// 10 and 11 it leads back to 8. Pressing a drop cell again closes its own confirmation, and
// pressing the other one switches to it. "Yes" returns to 8 and raises one counter, "Cancel"
// returns without raising one.
TEST(TalvikRows, PressesMoveThePanelAndRaiseTheCounters) {
  static Drone drone;
  memset(&drone, 0, sizeof drone);
  TalvikState* t = &drone.payload.talvikState;
  healthy(t, 0);
  Preferences p = {};
  struct Case {
    u32 before, action, after;
    i32 counter;  // raised, or -1
  } const cases[] = {
      {8, TalvikActionSafety, 9, -1},        {9, TalvikActionSafety, 8, -1},      {10, TalvikActionSafety, 8, -1},
      {11, TalvikActionSafety, 8, -1},       {12, TalvikActionSafety, 9, -1},     {8, TalvikActionDropFront, 12, -1},
      {12, TalvikActionDropFront, 8, -1},    {13, TalvikActionDropFront, 12, -1}, {8, TalvikActionDropBack, 13, -1},
      {9, TalvikActionGoSafe, 10, -1},       {9, TalvikActionDitch, 11, -1},      {9, TalvikActionOpenFront, 14, -1},
      {9, TalvikActionOpenBack, 15, -1},     {9, TalvikActionGeofence, 1, -1},    {10, TalvikActionConfirmCancel, 8, -1},
      {10, TalvikActionConfirmYes, 8, 0},    {11, TalvikActionConfirmYes, 8, 8},  {12, TalvikActionConfirmYes, 8, 2},
      {13, TalvikActionConfirmYes, 8, 4},    {14, TalvikActionConfirmYes, 8, 1},  {15, TalvikActionConfirmYes, 8, 3},
  };
  for (const Case& c : cases) {
    // The counters are carried from case to case, so each press is measured against a copy taken
    // just before it.
    u8 before[TalvikCounterCount];
    memcpy(before, t->commandCounters, sizeof before);
    u32 panel = c.before;
    // The zeroed vehicle is not flying, and "Yes" on a drop still raises its counter: the flight
    // state is not consulted at this step. Taking the confirmation away on the ground is the work
    // of closeStaleTalvikConfirmations.
    applyPayloadRowAction(c.action, &panel, &drone, &p, 7 * Second);
    EXPECT_EQ(panel, c.after) << c.before << " " << c.action;
    // All counters are compared, so a press that raised a second one, or the wrong one, would fail
    // as well.
    for (i32 k = 0; k < TalvikCounterCount; ++k) {
      EXPECT_EQ(t->commandCounters[k], before[k] + (k == c.counter ? 1 : 0)) << c.before << " " << c.action << " " << k;
    }
  }
}

// Builds a board's status body. The flags go out with the highest byte first and carry the board
// number in bit 0, so board 1 sends 00 00 00 63. Bytes left at zero include the igniter latches,
// which is why the row later reads "Igniter Latch Unloaded".
std::vector<u8> kobaStatus(u32 board, u32 softFaults) {
  std::vector<u8> body(28, 0);
  u32 flags = board | 2 | 0x20 | 0x40;
  body[0] = (u8)(flags >> 24), body[1] = (u8)(flags >> 16), body[2] = (u8)(flags >> 8), body[3] = (u8)flags;
  // Just the low byte is filled, so a fault value above 255 would be cut off.
  body[11] = (u8)softFaults;
  body[17] = 1;  // front drop latch
  body[23] = 1;  // back drop latch
  return body;
}

// Builds the tag report of one bay. The bay number sits in bit 1 beside the valid bit 8, so bay 1
// gives 8 + 16 + 2 = 26 in byte 3.
std::vector<u8> nfcInfo(u32 bay, u8 weight) {
  std::vector<u8> body(28, 0);
  body[3] = (u8)(8 | 16 | (bay << 1));
  body[17] = weight;
  return body;
}

TEST(TalvikRows, ConfirmedPressesReachBothScriptedBoards) {
  PayloadFlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect());
  // A geofence around the fake vehicle, so that a drone in the air may drop.
  for (auto [dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
    // The corners are added in order around the vehicle's position, 0.01 degrees away on each
    // side, so that the outline does not cross itself.
    addTappedGeofenceVertex(&b.app->geofence, MapPoint{longitudeToMapX(-147.7 + dx * 0.01, 0),
                                                       latitudeToMapY(64.8 + dy * 0.01)});
  }
  u32 modeClass = FlightModeFlying;
  // One report covers both boards: board 1's status is sent directly, while board 0's status and
  // the two tags are returned for reportEvery to send.
  b.reportEvery([&b] {
    b.fake.command(payloadPackets({{7, kobaStatus(1, 1)}}, ",\"board\":1"));
    return payloadPackets({{7, kobaStatus(0, 1)}, {18, nfcInfo(0, 5)}, {18, nfcInfo(1, 10)}}, ",\"board\":0");
  });
  // reportEvery has just installed its own hook; copying it first lets the new hook call it, where
  // a plain replacement would stop the reports.
  auto report = b.beforeFrame;
  b.beforeFrame = [&] {
    report();
    // Written before each frame, the local variable decides the flight state, so the test can land
    // and launch the drone by assigning to it.
    b.app->drone.vehicle.modeClass = modeClass;
  };
  TalvikState* t = &b.app->drone.payload.talvikState;
  // The taps below need cells that are available, so the test waits until permission, payload type
  // and both bays have come in from the reports.
  ASSERT_TRUE(b.waitFor([&] {
    return t->bothPresent && t->dropPermission && b.app->preferences.mostRecentPayloadType == 2 &&
           isTalvikBayReady(t, 0) && isTalvikBayReady(t, 1);
  }));
  b.tick();
  b.screenshot("PayloadWidgetTalvik1920.png");
  ASSERT_TRUE(b.tapPayloadWidget([&] { return b.fly()->openPanel == FlyPanelTalvikRow; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Safety Switch Engaged"); }, 10));
  EXPECT_TRUE(b.drew("Igniter Latch Unloaded"));
  b.screenshot("TalvikRow1920.png");

  // KOBA command: counters 0 to 4 at bytes 1 to 5, 5 to 9 at 50 to 54.
  const int KobaCommand = 8;
  ASSERT_TRUE(b.tapAction(TalvikActionDropFront, [&] { return b.fly()->openPanel == FlyPanelTalvikDropFront; }));
  b.tick();
  EXPECT_TRUE(b.drew("Are you sure you want to drop front?"));
  b.screenshot("TalvikRowDropFront1920.png");
  // Opening the confirmation must not count as a command; the counter may rise only after "Yes".
  EXPECT_EQ(t->commandCounters[2], 0);
  ASSERT_TRUE(b.tapAction(TalvikActionConfirmYes, [&] { return t->commandTimes[2] != 0; }));
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelTalvikRow);
  // Counter 2 travels at byte 1 + 2 = 3. Waiting for it there shows that the press left the
  // program and arrived at the fake vehicle.
  ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(KobaCommand, 3) >= 1; }, 10));

  // The drop confirmation closes as the flight state falls below 3.
  ASSERT_TRUE(b.tapAction(TalvikActionDropBack, [&] { return b.fly()->openPanel == FlyPanelTalvikDropBack; }));
  modeClass = FlightModeArmedOnGround;
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == FlyPanelTalvikRow; }, 10));
  // Closing by itself must not act like a "Yes", so the back drop's counter is still 0.
  EXPECT_EQ(t->commandCounters[4], 0);
  modeClass = FlightModeFlying;

  struct Procedure {
    u32 action, confirmation, counter;
    size_t byte;
    const char* question;
    const char* shot;
  } const procedures[] = {
      {TalvikActionGoSafe, 10, 0, 1, "Are you sure you want to safe the system?", "TalvikRowGoSafe1920.png"},
      {TalvikActionDitch, 11, 8, 53, "ARE YOU ABSOLUTELY SURE YOU WANT TO DITCH ALL PAYLOADS?", "TalvikRowDitch1920.png"},
      {TalvikActionOpenFront, 14, 1, 2, "ARE YOU SURE YOU WOULD LIKE TO OPEN THE FRONT LATCHES?",
       "TalvikRowOpenFront1920.png"},
  };
  for (const Procedure& p : procedures) {
    // Each round ends on the plain row, from which the safety cell opens the procedures; pressed
    // on the procedures it would close them.
    ASSERT_TRUE(b.tapAction(TalvikActionSafety, [&] { return b.fly()->openPanel == FlyPanelTalvikProcedure; }));
    b.tick();
    EXPECT_TRUE(b.drew("Select Procedure"));
    if (p.confirmation == 10) b.screenshot("TalvikRowProcedure1920.png");
    ASSERT_TRUE(b.tapAction(p.action, [&] { return b.fly()->openPanel == p.confirmation; })) << p.question;
    b.tick();
    EXPECT_TRUE(b.drew(p.question));
    b.screenshot(p.shot);
    // The press is recognised by its time changing, so the check would also work for a counter
    // that had been used before.
    i64 pressed = t->commandTimes[p.counter];
    ASSERT_TRUE(b.tapAction(TalvikActionConfirmYes, [&] { return t->commandTimes[p.counter] != pressed; }))
        << p.question;
    EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelTalvikRow);
    // Each procedure has a counter of its own that no earlier step raised, so a value of 1 or more
    // comes from this press. Ditching uses counter 8, found at byte 50 + 3 = 53.
    ASSERT_TRUE(b.waitFor([&] { return b.lastCommandByte(KobaCommand, p.byte) >= 1; }, 10)) << p.question;
  }
  // The fuse entry: a press focuses it, typing stores at once.
  ASSERT_TRUE(b.tapAction(TalvikActionSafety, [&] { return b.fly()->openPanel == FlyPanelTalvikProcedure; }));
  ASSERT_TRUE(b.tapAction(TalvikActionFuse, [&] { return b.app->uiState.textInput.focus.line != 0; }));
  b.text("25");
  ASSERT_TRUE(b.waitFor([&] { return b.app->preferences.kobaFuseTimeS == 25; }, 10));
}

}  // namespace
