// The Fly Screen's shared widgets without a window: the HUD's warning lines
// and hints, the flight command row's cells for each autopilot and flight
// state, the status widgets' texts and the telemetry readouts grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/VehicleState.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlightCommandButtons.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"
#include "TestSupport.h"

namespace {

// Tests here run on a fixed clock in microseconds, so ages can be exact to one unit. It lies far
// enough from zero that Now minus an age stays positive, as a time of 0 means "never".
const i64 Now = 1000 * Second;

// The records come zeroed from calloc, so no autopilot is locked, nothing was ever heard and each
// preference is off until a test sets it. They are freed with the struct; hand it on by pointer,
// as lockAutopilot() does, because a copy would free the same blocks again.
struct Records {
  Drone* drone = (Drone*)calloc(1, sizeof(Drone));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  DroneLinkState* link = (DroneLinkState*)calloc(1, sizeof(DroneLinkState));
  ~Records() {
    free(drone);
    free(preferences);
    free(link);
  }
  VehicleState& v() { return drone->vehicle; }
  // Returns exactly the bytes the writer has taken, going by its position and not by a terminator.
  // A height of NAN stands for "not known".
  std::string warnings(f64 height, i64 capacity = 3000) {
    std::vector<u8> buffer((size_t)capacity);
    ByteWriter w = makeByteWriter(buffer.data(), capacity);
    drawHudControlHints(link, drone, preferences, height, &w, Now);
    return std::string((const char*)buffer.data(), (size_t)w.position);
  }
  // Clears the slot before copying, so the tail of a longer earlier text cannot show behind a
  // shorter one. The copy brings no terminator of its own, so the text has to be shorter than the
  // slot.
  void cameraText(i32 slot, i64 time, const char* text) {
    RecentCaptures* c = &drone->sharedCamera.captures;
    c->times[slot] = time;
    memset(c->texts[slot], 0, sizeof c->texts[slot]);
    memcpy(c->texts[slot], text, strlen(text));
  }
};

const char LowAltitude[] = "!!!    LOW ALTITUDE    !!!\n";
const char Updraft[] = "!!!    UPDRAFT DETECTED INCREASE THROTTLE    !!!\n";

TEST(HudWarnings, StatusTextsOfTheLastSecondOldestFirstSevenAtMost) {
  Records r;
  // The index names the slot to be written next, which makes slot 4 the oldest text in this ring
  // of eight. Reading goes 4 to 7, then wraps to 0, 1 and 2.
  r.drone->sharedCamera.captures.index = 3;
  for (i32 i = 0; i < 8; i += 1) {
    std::string text = "text " + std::to_string(i);
    // All eight are just under 0.9 s old, so age drops none of them and the one missing line is
    // due to the ring's index.
    r.cameraText(i, Now - 900000 + i, text.c_str());
  }
  // The slot the next text takes (3) is left out; the others follow it.
  EXPECT_EQ(r.warnings(NAN), "text 4\ntext 5\ntext 6\ntext 7\ntext 0\ntext 1\ntext 2\n");
  // An age of exactly one second is already too old, and a time of 0 counts as never written. The
  // lines for slots 4 and 5 go, and the order of the rest stays.
  r.cameraText(4, Now - Second, "one second old");
  r.cameraText(5, 0, "never");
  EXPECT_EQ(r.warnings(NAN), "text 6\ntext 7\ntext 0\ntext 1\ntext 2\n");
  // Malformed UTF-8 from the camera never reaches the HUD.
  r.cameraText(6, Now, "bad \xff\xfe text");
  // The two invalid bytes are dropped and their neighbours kept, which leaves both spaces in "bad
  // text".
  EXPECT_EQ(r.warnings(NAN), "bad  text\ntext 7\ntext 0\ntext 1\ntext 2\n");
}

TEST(HudWarnings, NoticeAndBannersAtTheirBoundaries) {
  // An age of 0 leaves the time unset, so it means that there was no notice or updraft at all. The
  // smallest age that counts as "just now" is 1, as the last row uses it.
  struct Case {
    const char* name;
    u32 modeClass;
    f64 relativeAltitude, height, warning;
    i64 noticeAge, updraftAge;
    u32 updraftNow;
    const char* obstacle;
    std::string expected;
  };
  const std::string notice = "Couldn't stop mission. Aborting upload.\n";
  // Both three second limits exclude the limit itself. A known height beats the altitude above
  // home: height 10 warns at a limit of 10 although the altitude is 50, and 10.5 stays quiet
  // although the altitude is 5. NAN and infinity both fall back to the altitude. Mode class 2 is
  // on the ground, where no low altitude warning is given.
  const Case cases[] = {
      {"quiet", 2, 5, NAN, 10, 0, 0, 0, "", ""},
      {"notice just fresh", 2, 5, NAN, 10, 3 * Second - 1, 0, 0, "", notice},
      {"notice 3 s old", 2, 5, NAN, 10, 3 * Second, 0, 0, "", ""},
      {"height unknown: the altitude above home", 3, 5, NAN, 10, 0, 0, 0, "", LowAltitude},
      {"on the ground", 2, 5, NAN, 10, 0, 0, 0, "", ""},
      {"height equal to the warning", 3, 50, 10, 10, 0, 0, 0, "", LowAltitude},
      {"height above the warning", 3, 5, 10.5, 10, 0, 0, 0, "", ""},
      {"infinite height", 4, 5, INFINITY, 10, 0, 0, 0, "", LowAltitude},
      {"obstacle", 2, 5, NAN, 10, 0, 0, 0, "FORWARD OBSTACLE", "!!!    FORWARD OBSTACLE    !!!\n"},
      {"updraft now", 2, 5, NAN, 10, 0, 0, 1, "", Updraft},
      {"updraft 2.9 s ago", 2, 5, NAN, 10, 0, 2900000, 0, "", Updraft},
      {"updraft 3.0 s ago", 2, 5, NAN, 10, 0, 3 * Second, 0, "", ""},
      {"all, in order", 3, 5, 1, 10, 1, 1, 0, "DOWNWARD OBSTACLE",
       notice + LowAltitude + "!!!    DOWNWARD OBSTACLE    !!!\n" + Updraft},
  };
  for (const Case& c : cases) {
    Records r;
    r.v().modeClass = c.modeClass;
    r.v().relativeAltitude = c.relativeAltitude;
    r.preferences->lowAltitudeWarningM = c.warning;
    if (c.noticeAge) {
      r.v().missionStatusTime = Now - c.noticeAge;
      r.v().missionStatusText = makeString("Couldn't stop mission. Aborting upload.");
    }
    if (c.updraftAge) r.drone->px4.updraft.lastWarningTime = Now - c.updraftAge;
    r.drone->px4.updraft.warningFlag = c.updraftNow;
    r.drone->payload.rangefinderState.obstacleWarning = makeString(c.obstacle);
    EXPECT_EQ(r.warnings(c.height), c.expected) << c.name;
  }
}

TEST(HudWarnings, AFullWriterDropsLaterLinesAndStaysOverflowed) {
  Records r;
  r.v().modeClass = 3;
  r.preferences->lowAltitudeWarningM = 10;
  r.drone->px4.updraft.warningFlag = 1;
  // Slot 1 and not 0, because the zeroed index makes slot 0 the one that is left out.
  r.cameraText(1, Now, "camera says hello");
  // The camera's line takes 18 bytes with its line end, so two are left. The low altitude and
  // updraft lines, both due here, cannot fit, and no part of them may push the position past 20.
  u8 buffer[20];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  // Calls the warnings' writer directly instead of going through warnings(), since the test needs
  // to look at the writer's overflow flag afterwards.
  writeHudWarnings(r.drone, r.preferences, 1, &w, Now);
  EXPECT_TRUE(w.overflow);
  EXPECT_LE(w.position, 20);
  EXPECT_EQ(std::string((const char*)buffer, 18), "camera says hello\n");
}

TEST(HudWarnings, GimbalStickHintForOneSecondAfterASwitch) {
  // The two ages belong to the yaw and the zoom switch, and 0 means that the switch was never
  // used. Either one used within the last second brings up the hint; the flags then decide what it
  // says.
  struct Case {
    const char* name;
    u32 deviceKind, nextVisionYaw, yaw, zoom;
    i64 yawAge, zoomAge;
    const char* expected;
  };
  // Zoom wins when both flags are set, and pitch is named when neither is. Device kind 2 without
  // its own yaw flag reads as zoom although the zoom flag is 0; with the flag set it follows the
  // yaw switch. An age of exactly one second shows nothing, one microsecond less does.
  const Case cases[] = {
      {"no recent switch", 0, 0, 1, 0, Second, 0, ""},
      {"yaw on", 0, 0, 1, 0, Second - 1, 0, "Right Stick Y controls yaw\n"},
      {"zoom on", 0, 0, 0, 1, 0, 10, "Right Stick Y controls zoom\n"},
      {"both off", 0, 0, 0, 0, 10, 0, "Right Stick Y controls pitch\n"},
      {"gimbal device, both on", 3, 0, 1, 1, 10, 10, "Right Stick Y controls zoom\n"},
      {"gimbal device, both off", 3, 0, 0, 0, 10, 0, "Right Stick Y controls pitch\n"},
      {"NextVision without stick yaw", 2, 0, 1, 0, 10, 0, "Right Stick Y controls zoom\n"},
      {"NextVision with stick yaw", 2, 1, 1, 0, 10, 0, "Right Stick Y controls yaw\n"},
  };
  for (const Case& c : cases) {
    Records r;
    r.preferences->bindings.pitchGimbal = 4;
    r.drone->deviceKind = c.deviceKind;
    r.drone->nextVision.yawFlag = c.nextVisionYaw;
    r.link->gimbalToggleA = c.yaw;
    r.link->gimbalToggleATime = c.yawAge ? Now - c.yawAge : 0;
    r.link->gimbalToggleB = c.zoom;
    r.link->gimbalToggleBTime = c.zoomAge ? Now - c.zoomAge : 0;
    std::string name = controllerInputNames[4];
    std::string expected = c.expected;
    // The table spells the stick as "Right Stick Y" to stay readable. Its 13 characters are
    // swapped for the name that input 4 has in the program's own list, so a renamed input does not
    // break the test.
    if (!expected.empty()) expected.replace(0, strlen("Right Stick Y"), name);
    EXPECT_EQ(r.warnings(NAN), expected) << c.name;
  }
}

// ---- Flight command row -----------------------------------------------------------------

struct RowCase {
  const char* name;
  u32 remembered;  // firmware type while no autopilot is locked
  u32 kind;        // locked autopilot kind, 9 = none locked
  u32 modeClass, status;
  i64 silence;
  const char* cells;  // label, "*" after an enabled one
};

// Writes the row as one line in cell order, with a star after a cell that can act, such as "Auto
// RTH*, Hover*". One comparison then covers labels, order and state.
std::string rowCells(const FlightCommandLayout& layout) {
  std::string out;
  for (u32 i = 0; i < layout.cellCount; i += 1) {
    if (i) out += ", ";
    out += layout.cells[i].label;
    if (layout.cells[i].enabled) out += "*";
  }
  return out;
}

// A fixed style, so the layouts in these tests need neither a window nor its metrics.
ButtonStyle barStyle() {
  TextStyle text = {0xFFFFFFFF, 0x00FFFFFF, 0xFFE36400, 30, 0, 0};
  return makeButtonStyle(&text, 10, 0, 0, 0x40FFFFFF, 0);
}

// Locks system 1, component 1: the high byte is the system and the low byte the component. Kind 1
// is PX4, 2 is ArduPilot and 0 another autopilot. The lock stays however long ago the vehicle was
// heard; that age decides whether it counts as present.
void lockAutopilot(Records* r, u32 kind, i64 heardAgo) {
  r->v().autopilotSenderIds = 0x0101;
  r->v().autopilotKind = kind;
  r->drone->autopilotHeardTime = Now - heardAgo;
}

TEST(FlightCommands, CellsFollowTheLockedAutopilotAndItsFlightState) {
  // Mode class 1 is disarmed, 2 armed on the ground, 3 and 4 in the air. A PX4 row has five cells
  // and an ArduPilot row three. Losing the vehicle takes the stars away but not the labels: at
  // exactly 3 s of silence the cells still act, at 3.1 s none does. On the ground a critical
  // status, 5 in place of 4, turns "Disarm" into "Emg. Disarm".
  const RowCase cases[] = {
      {"nothing known", 0, 9, 0, 0, 0, "Auto Takeoff, Auto Landing, Auto RTH, Hover, Disarm"},
      {"PX4 remembered, none locked", 1, 9, 2, 3, 0, "Auto Takeoff, Auto Landing, Auto RTH, Hover, Disarm"},
      {"ArduPilot remembered, none locked", 2, 9, 3, 4, 0, "Auto RTH, Hover, Emg. Disarm"},
      {"PX4 armed on the ground", 0, 1, 2, 4, 0, "Auto Takeoff*, Auto Landing, Auto RTH, Hover, Disarm*"},
      {"PX4 in flight", 0, 1, 3, 4, 0, "Auto Takeoff, Auto Landing*, Auto RTH*, Hover*, Emg. Disarm*"},
      {"PX4 returning", 0, 1, 4, 4, 0, "Auto Takeoff, Auto Landing*, Auto RTH*, Hover*, Emg. Disarm*"},
      {"PX4 disarmed", 0, 1, 1, 3, 0, "Auto Takeoff, Auto Landing, Auto RTH, Hover, Disarm"},
      {"PX4 critical on the ground", 0, 1, 2, 5, 0, "Auto Takeoff*, Auto Landing, Auto RTH, Hover, Emg. Disarm*"},
      // The locked kind wins over a stale remembered type.
      {"ArduPilot locked, PX4 remembered", 1, 2, 3, 4, 0, "Auto RTH*, Hover*, Emg. Disarm*"},
      {"ArduPilot on the ground", 0, 2, 2, 3, 0, "Auto RTH, Hover, Disarm*"},
      {"other autopilot locked", 1, 0, 3, 4, 0, "Auto Takeoff, Auto Landing, Auto RTH, Hover, Disarm"},
      {"PX4 heard 3 s ago", 0, 1, 3, 4, 3 * Second, "Auto Takeoff, Auto Landing*, Auto RTH*, Hover*, Emg. Disarm*"},
      {"PX4 silent 3.1 s", 0, 1, 3, 4, 3100000, "Auto Takeoff, Auto Landing, Auto RTH, Hover, Emg. Disarm"},
  };
  ButtonStyle style = barStyle();
  DrawRect window = {0, 1920, 0, 1080};
  for (const RowCase& c : cases) {
    Records r;
    r.preferences->mostRecentFlightControllerFirmwareType = c.remembered;
    // Kind 9 skips the lock, so the sender ids stay zero and the remembered firmware type is left
    // to choose the row.
    if (c.kind != 9) lockAutopilot(&r, c.kind, c.silence);
    r.v().modeClass = c.modeClass;
    // The status goes into both autopilots' records, so a case need not care which one its locked
    // kind reads.
    r.drone->px4.systemStatus = (u8)c.status;
    r.drone->arduPilot.systemStatus = (u8)c.status;
    FlightCommandLayout layout =
        layoutFlightCommandButtons(FlyPanelFlightCommands, 900, 80, &style, r.drone, r.preferences, &window, Now);
    EXPECT_EQ(rowCells(layout), c.cells) << c.name;
  }
}

// Why each command that cannot act did nothing, as a tap on it tells.
TEST(FlightCommands, EachDisabledCommandKnowsWhy) {
  // Reasons have an order. With no vehicle locked the answer is about the connection even if the
  // mode class says flying, and an unknown kind of autopilot is named before any flight state.
  struct Case {
    u32 kind;  // 9: none locked
    u32 modeClass;
    const char* label;
    const char* refusal;  // null: the command can act
  } const cases[] = {
      {9, 3, "Hover", "no drone connected"},
      {0, 3, "Auto RTH", "the flight controller is neither PX4 nor ArduPilot"},
      {1, 0, "Auto Takeoff", "the drone has not told its flight state yet"},
      {1, 1, "Auto Takeoff", "arm the drone on the ground first"},
      {1, 1, "Disarm", "the drone is already disarmed"},
      {1, 2, "Auto Landing", "the drone is not in the air"},
      {2, 2, "Hover", "the drone is not in the air"},
      {1, 3, "Auto Takeoff", "the drone is already in the air"},
      {1, 3, "Hover", nullptr},
      {1, 2, "Auto Takeoff", nullptr},
  };
  ButtonStyle style = barStyle();
  DrawRect window = {0, 1920, 0, 1080};
  for (const Case& c : cases) {
    Records r;
    // A remembered PX4 gives the row its five cells even with nothing locked, so the button looked
    // for exists in those cases as well.
    r.preferences->mostRecentFlightControllerFirmwareType = 1;
    if (c.kind != 9) lockAutopilot(&r, c.kind, 0);
    r.v().modeClass = c.modeClass;
    FlightCommandLayout layout =
        layoutFlightCommandButtons(FlyPanelFlightCommands, 900, 80, &style, r.drone, r.preferences, &window, Now);
    const FlightCommandCell* cell = nullptr;
    for (u32 i = 0; i < layout.cellCount; ++i) {
      if (std::string(layout.cells[i].label) == c.label) cell = &layout.cells[i];
    }
    std::string where = std::string(c.label) + " kind " + std::to_string(c.kind) + " state " +
                        std::to_string(c.modeClass);
    ASSERT_NE(cell, nullptr) << where;
    // A cell is enabled exactly when it has no refusal. If the two came apart, a tap would do
    // nothing without a reason, or give a reason for a command that was sent. EXPECT_STREQ treats
    // two null pointers as equal, which covers the commands that can act.
    EXPECT_EQ(cell->enabled == 0, c.refusal != nullptr) << where;
    EXPECT_STREQ(cell->refusal, c.refusal) << where;
  }
}

// What the drone link says of a command that was refused or went unanswered
// names the button as the pilot read it on the row.
TEST(FlightCommands, TheLinksTextsNameEachButtonAsItReads) {
  // Ordered by the command number that a cell carries, which is used as the index below. A new
  // command has to be added at its own place here, and the bounds check stops the test if it is
  // missing.
  const u8 buttons[] = {PilotButtonTakeOff, PilotButtonLand,   PilotButtonReturn,
                        PilotButtonHover,   PilotButtonDisarm, PilotButtonEmergencyDisarm};
  ButtonStyle style = barStyle();
  DrawRect window = {0, 1920, 0, 1080};
  for (u32 kind : {AutopilotPx4, AutopilotArduPilot}) {
    // Both states are needed because the last button reads "Disarm" on the ground and "Emg.
    // Disarm" in the air.
    for (u32 modeClass : {FlightModeArmedOnGround, FlightModeFlying}) {
      Records r;
      lockAutopilot(&r, kind, 0);
      r.v().modeClass = modeClass;
      FlightCommandLayout layout =
          layoutFlightCommandButtons(FlyPanelFlightCommands, 900, 80, &style, r.drone, r.preferences, &window, Now);
      // An empty row would let the loop pass without comparing a single name.
      ASSERT_GT(layout.cellCount, 0u);
      for (u32 i = 0; i < layout.cellCount; ++i) {
        ASSERT_LT(layout.cells[i].command, std::size(buttons));
        EXPECT_STREQ(layout.cells[i].label, pilotButtonName(buttons[layout.cells[i].command]));
      }
    }
  }
}

TEST(FlightCommands, RowBandsCellsAndHitRectanglesInTheWindow) {
  ButtonStyle style = barStyle();
  for (DrawRect window : {DrawRect{0, 1920, 0, 1080}, DrawRect{0, 1280, 0, 720}}) {
    for (u32 kind : {1u, 2u}) {
      Records r;
      lockAutopilot(&r, kind, 0);
      r.v().modeClass = 3;
      // A twelfth of the window height is 90 at 1080 and 60 at 720, so sizes and gaps are checked
      // at two scales.
      f32 h = window.top / 12;
      FlightCommandLayout closed =
          layoutFlightCommandButtons(0, window.top - h, h, &style, r.drone, r.preferences, &window, Now);
      // A closed row takes no space: the cursor comes back where it was, and whatever is placed
      // next moves up.
      EXPECT_FALSE(closed.shown);
      EXPECT_EQ(closed.cursorAfter, window.top - h);
      FlightCommandLayout layout = layoutFlightCommandButtons(FlyPanelDisarmConfirm, window.top - h, h, &style,
                                                              r.drone, r.preferences, &window, Now);
      ASSERT_TRUE(layout.confirmationShown);
      // The row and the confirmation take one band each. At 1080 the cursor goes in at 990 and
      // comes back at 810, three bands below the top.
      EXPECT_FLOAT_EQ(layout.cursorAfter, window.top - 3 * h);
      EXPECT_TRUE(layout.yesEnabled);
      std::vector<DrawRect> hits;
      for (u32 i = 0; i < layout.cellCount; i += 1) {
        // At a band of 90 a cell is 153 wide. Five PX4 cells take 765 of 1920 and leave six gaps
        // of 192.5; three ArduPilot cells leave four gaps of 365.25.
        EXPECT_NEAR(layout.cells[i].cell.right - layout.cells[i].cell.left, 1.7f * h, 0.01f);
        // Gaps around the cells share the rest equally.
        f32 gapBefore = layout.cells[i].cell.left - (i ? layout.cells[i - 1].cell.right : window.left);
        f32 gapAfter = (i + 1 < layout.cellCount ? layout.cells[i + 1].cell.left : window.right) -
                       layout.cells[i].cell.right;
        EXPECT_NEAR(gapBefore, gapAfter, 0.05f);
        // Collects the boxes that take touches, not the wider cells, since those are what must not
        // overlap.
        hits.push_back(layout.cells[i].box);
      }
      hits.push_back(layout.cancelBox);
      hits.push_back(layout.yesBox);
      // Each box has to lie inside the window and apart from all the others, "Cancel" and "Yes"
      // included, so one touch can never mean two commands. Edges may meet, as the comparisons
      // allow equality.
      for (size_t a = 0; a < hits.size(); a += 1) {
        EXPECT_GE(hits[a].left, window.left);
        EXPECT_LE(hits[a].right, window.right);
        EXPECT_GE(hits[a].bottom, window.bottom);
        EXPECT_LE(hits[a].top, window.top);
        for (size_t b = a + 1; b < hits.size(); b += 1) {
          bool apart = hits[a].right <= hits[b].left || hits[b].right <= hits[a].left ||
                       hits[a].top <= hits[b].bottom || hits[b].top <= hits[a].bottom;
          EXPECT_TRUE(apart) << a << " and " << b;
        }
      }
    }
  }
}

TEST(FlightCommands, YesGoesOnlyToAPresentPx4OrArduPilot) {
  // "Yes" needs a locked vehicle, heard recently, of kind 1 or 2. The cases take away one of these
  // at a time.
  struct Case {
    u32 kind;
    i64 silence;
    bool locked, yes;
  } const cases[] = {
      {1, 0, true, true}, {2, 0, true, true}, {0, 0, true, false}, {1, 3100000, true, false}, {1, 0, false, false},
  };
  ButtonStyle style = barStyle();
  DrawRect window = {0, 1920, 0, 1080};
  for (const Case& c : cases) {
    Records r;
    if (c.locked) lockAutopilot(&r, c.kind, c.silence);
    // The kind is written even when nothing is locked. The last case is then refused for want of a
    // lock and not for want of a kind.
    r.v().autopilotKind = c.kind;
    r.v().modeClass = 3;
    FlightCommandLayout layout =
        layoutFlightCommandButtons(FlyPanelDisarmConfirm, 900, 80, &style, r.drone, r.preferences, &window, Now);
    EXPECT_EQ(layout.yesEnabled != 0, c.yes) << c.kind << " " << c.silence;
  }
}

// ---- Status widgets ----------------------------------------------------------------------

TEST(StatusWidgets, SignalLevelsAndBatteryImages) {
  // One bar for each full 20 percent, held between 0 and 5: 79 gives 3 and 80 gives 4, while the
  // fifth bar needs the full 100. Values under 0 or over 100 end at the nearest limit.
  const std::pair<i32, u32> levels[] = {{100, 5}, {99, 4}, {80, 4}, {79, 3}, {60, 3}, {40, 2}, {20, 1}, {19, 0},
                                        {0, 0},   {-5, 0}, {255, 5}};
  for (auto [percent, level] : levels) EXPECT_EQ(signalLevelOfPercentage(percent), level) << percent;
  // The picture is the nearest quarter of the charge, so it changes halfway between quarters: 12
  // is still empty and 13 is the first quarter, 87 is three quarters and 88 full. An unknown
  // charge of -1 shows the empty battery.
  const std::pair<i32, const char*> images[] = {{-1, "battery_0.png"}, {12, "battery_0.png"}, {13, "battery_1.png"},
                                                {37, "battery_1.png"}, {38, "battery_2.png"}, {63, "battery_3.png"},
                                                {87, "battery_3.png"}, {88, "battery_4.png"}, {100, "battery_4.png"}};
  for (auto [percent, image] : images) EXPECT_STREQ(batteryImageName(percent), image) << percent;
}

TEST(StatusWidgets, BatteryAndGpsTexts) {
  Records r;
  r.v().batteryVoltage = 12.34;
  r.v().batteryRemaining = 57;
  EXPECT_EQ(std::string(cString(batteryWidgetText(&r.v(), r.preferences))), "57%");
  r.preferences->showBatteryVoltage = 1;
  EXPECT_EQ(std::string(cString(batteryWidgetText(&r.v(), r.preferences))), "12.3V");
  // A voltage that is not a number is printed as zero, so "nan" never shows in the bar.
  r.v().batteryVoltage = NAN;
  EXPECT_EQ(std::string(cString(batteryWidgetText(&r.v(), r.preferences))), "0.0V");

  // Accuracy is in millimetres: 700 reads "0.7 m", or "2.3 ft" in units 2. It is shown for a 3D
  // fix or better while it is above 0 and under 10000; 9999 still rounds to "10.0 m". Otherwise
  // the name of the fix stands there, and a type without a name shows its number.
  struct Case {
    u32 accuracy;
    u8 fix;
    u32 units;
    const char* expected;
  } const cases[] = {
      {700, 3, 0, "0.7 m"},   {700, 3, 2, "2.3 ft"}, {10000, 3, 0, "3D Fix"}, {0, 3, 0, "3D Fix"},
      {700, 2, 0, "2D Fix"},  {9999, 6, 0, "10.0 m"},  {0, 0, 0, "No GPS"},     {0, 8, 0, "PPP"},
      {0, 9, 0, "Type 9"},    {0, 12, 0, "Type 12"}, {0, 200, 0, "Type 200"},
  };
  for (const Case& c : cases) {
    r.v().horizontalAccuracy = c.accuracy;
    r.v().fixType = c.fix;
    r.preferences->units = c.units;
    EXPECT_EQ(std::string(cString(gpsFixText(&r.v(), r.preferences))), c.expected) << c.accuracy << " " << (int)c.fix;
  }
}

TEST(StatusWidgets, FlightStatusLine) {
  // A sensor counts as failing when it is present and enabled but not healthy. One failing sensor
  // is named, by its bit number if it has no name; several are only counted, so 0x21, bits 0 and
  // 5, gives "2 Errors". The heartbeat is good up to and including 3 s, while a status text is
  // gone at exactly 5 s.
  struct Case {
    const char* name;
    i64 heartbeatAge;
    i64 statusTextAge;  // 0: none
    u64 present, enabled, health;
    const char* expected;
    const char* mode = "ACTIVE - POSCTL";  // "": no HEARTBEAT yet
  } const cases[] = {
      {"mode alone", 0, 0, ~0ull, ~0ull, ~0ull, "ACTIVE - POSCTL"},
      {"heartbeat 3 s old", 3 * Second, 0, 0, 0, 0, "ACTIVE - POSCTL"},
      {"heartbeat older", 3 * Second + 1, 0, 0, 0, 0, "DISCONNECTED"},
      {"status text", 0, 4 * Second, 0, 0, 0, "ACTIVE - POSCTL - Preflight Fail: GPS"},
      {"status text 5 s old", 0, 5 * Second, 0, 0, 0, "ACTIVE - POSCTL"},
      {"one failing sensor", 0, 0, 1ull << 5, 1ull << 5, 0, "ACTIVE - POSCTL - GPS Error"},
      {"present but disabled", 0, 0, 1ull << 5, 0, 0, "ACTIVE - POSCTL"},
      {"bit 31", 0, 0, 1ull << 31, 1ull << 31, 0, "ACTIVE - POSCTL - Sensor Bit 31 Error"},
      {"bit 33", 0, 0, 1ull << 33, 1ull << 33, 0, "ACTIVE - POSCTL - Open Drone ID System Error"},
      {"bit 40", 0, 0, 1ull << 40, ~0ull, 0, "ACTIVE - POSCTL - Sensor Bit 40 Error"},
      {"bits 0 and 5", 0, 0, 0x21, 0x21, 0, "ACTIVE - POSCTL - 2 Errors"},
      {"all failing", 3 * Second + 1, 0, ~0ull, ~0ull, 0, "DISCONNECTED - 64 Errors"},
      {"status text before any HEARTBEAT", 0, 1, 0, 0, 0, "Preflight Fail: GPS", ""},
      {"failing sensors before any HEARTBEAT", 0, 0, 0x21, 0x21, 0, "2 Errors", ""},
  };
  for (const Case& c : cases) {
    Records r;
    r.v().modeText = makeString(c.mode);
    r.v().lastMessageTime = Now - c.heartbeatAge;
    r.v().sensorsPresent = c.present;
    r.v().sensorsEnabled = c.enabled;
    r.v().sensorsHealth = c.health;
    // An age of 0 leaves the list of texts empty, so the case that wants a text received just now
    // uses an age of one microsecond.
    if (c.statusTextAge) {
      appendStatusTextChunk(0x0101, 0, 0, 4, (const u8*)"Preflight Fail: GPS", &r.v().statusTexts,
                            (u64)(Now - c.statusTextAge));
    }
    EXPECT_EQ(std::string(cString(sensorHealthText(&r.v(), Now))), c.expected) << c.name;
  }
}

TEST(StatusWidgets, DroneLinkBarsOfTheDronesOwnEntryWhileFresh) {
  Records r;
  LinkStatistics* statistics = (LinkStatistics*)calloc(1, sizeof(LinkStatistics));
  r.v().autopilotSenderIds = 0x0101;
  statistics->entryCount = 2;
  statistics->entries[0] = LinkStatsEntry{};
  // Another sender with a perfect link. Its 100 percent must not pass for the drone's own, so the
  // level is 0 until an entry with the locked ids exists.
  statistics->entries[0].senderIds = 0x2A44;
  statistics->entries[0].receivedPercentage = 100;
  statistics->entries[0].lastTime = (u64)Now;
  EXPECT_EQ(droneLinkLevel(statistics, r.drone, Now), 0u);  // no entry of its own
  statistics->entries[1].senderIds = 0x0101;
  statistics->entries[1].receivedPercentage = 85;
  // Exactly three seconds is still fresh, and 85 percent gives four bars. One microsecond more and
  // the level drops to 0, whatever the stored percentage says.
  statistics->entries[1].lastTime = (u64)(Now - 3 * Second);
  EXPECT_EQ(droneLinkLevel(statistics, r.drone, Now), 4u);
  statistics->entries[1].lastTime = (u64)(Now - 3 * Second - 1);
  EXPECT_EQ(droneLinkLevel(statistics, r.drone, Now), 0u);
  free(statistics);
}

// ---- Takeoff location beside the home ----------------------------------------------------

// A disarmed vehicle carried 10 m from the home it set at power-on: its
// takeoff location follows each position (10 a second), and it repeats the
// unchanged home between them (3 a second). The marker must stay, not blink
// with every repeated home; a home that moves hides it until the next
// position is recorded after the move.
TEST(TakeoffLocation, ShownSteadilyBesideARepeatedHomeAndHiddenByAHomeThatMoves) {
  const u16 autopilot = 1 << 8 | 1;
  HeapRecord<VehicleState> v;
  HeapRecord<AudioMixer> mixer;
  TakeoffLocation takeoff = {};
  Preferences preferences = defaultPreferences();
  v->autopilotSenderIds = autopilot;
  v->modeClass = FlightModeDisarmed;
  // The two clocks have different units: the first counts microseconds and the second
  // milliseconds. Dividing the elapsed time by 1000 keeps them in step.
  const i64 start = 100 * Second, utcStart = 13000000000000;
  // Sends each message through the program's own handler, so the vehicle state and the takeoff
  // location change together as they would in use. Calls have to be made in rising order of time.
  auto take = [&](u32 id, const PayloadBytes& p, i64 at) {
    MavlinkFrame f = frameOf(autopilot, id, p.bytes);
    handleVehicleMavlinkMessage(&f, v.get(), &takeoff, mixer.get(), &preferences, at, utcStart + (at - start) / 1000);
  };
  // HOME_POSITION, with latitude, longitude and altitude in its first three fields. The altitude
  // of 400000 mm is the same as the vehicle's, so the distance between the two is horizontal.
  auto home = [&](i32 latitude, i64 at) {
    take(242, PayloadBytes(52).put<i32>(0, latitude).put<i32>(4, 85000000).put<i32>(8, 400000), at);
  };
  // GLOBAL_POSITION_INT, fixed at 47.00009 degrees. That is 900 units of 1e-7 degrees, about 10 m,
  // north of the first home.
  auto position = [&](i64 at) {
    take(33, PayloadBytes(28).put<i32>(4, 470000900).put<i32>(8, 85000000).put<i32>(12, 400000), at);
  };
  auto shown = [&](i64 at) { return takeoffLocationShown(v.get(), &takeoff, at, utcStart + (at - start) / 1000); };

  home(470000000, start);
  EXPECT_FALSE(shown(start + 1000)) << "no takeoff location yet";
  i32 steps = 0, shownSteps = 0;
  // Runs 29 steps of 0.1 s. At every third one the unchanged home arrives 50 ms after the
  // position, and the marker is asked for 10 ms later, before the next position. This is the
  // moment at which it would blink if a repeated home counted as a move.
  for (i64 t = start + 100000; t < start + 3 * Second; t += 100000) {
    position(t);
    if ((t - start) % 300000 == 0) home(470000000, t + 50000);
    steps += 1;
    shownSteps += shown(t + 60000) ? 1 : 0;
  }
  EXPECT_EQ(shownSteps, steps);

  // The pilot moves the home onto the vehicle's spot, then elsewhere.
  i64 t = start + 4 * Second;
  // Only 50 units from the vehicle, about 0.6 m, and so inside the 2 m within which the marker is
  // not drawn.
  home(470000950, t);
  position(t + 100000);
  EXPECT_FALSE(shown(t + 110000)) << "home and takeoff location under 2 m apart";
  // About 12 m away, far enough to be shown. The recorded takeoff location is 0.1 s older than
  // this move, though, so the marker waits for the position that follows.
  home(470002000, t + 200000);
  EXPECT_FALSE(shown(t + 210000)) << "the takeoff location is older than the home's move";
  position(t + 300000);
  EXPECT_TRUE(shown(t + 310000));
}

// ---- Telemetry readouts ------------------------------------------------------------------

std::string readoutTexts(const TelemetryReadouts& t) {
  std::string out;
  for (u32 i = 0; i < t.count; i += 1) {
    if (i) out += " | ";
    out += cString(t.texts[i]);
    if (t.stale[i]) out += " (grey)";
  }
  return out;
}

TEST(Telemetry, CellsPerRowAndRows) {
  // Rows are filled as evenly as the widths allow: 6 makes two rows of 3, 7 makes 4 and 3, 9 three
  // rows of 3, and 13 makes 5, 5 and 3. Below 5 the width stays at 4, so one lone readout is not
  // stretched over the whole window.
  const std::pair<u32, u32> cases[] = {{1, 4}, {4, 4}, {5, 5}, {6, 3}, {7, 4}, {8, 4}, {9, 3}, {12, 4}, {13, 5}};
  for (auto [count, perRow] : cases) EXPECT_EQ(telemetryCellsPerRow(count), perRow) << count;
}

TEST(Telemetry, ReadoutTextsInOrderWithTheirConditions) {
  Records r;
  VehicleState& v = r.v();
  v.lastMessageTime = Now;
  v.globalPositionTime = Now - Second;
  // North 3 and east 4 give the ground speed of 5.0 m/s expected below.
  v.northVelocity = 3;
  v.eastVelocity = 4;
  v.climbRate = -1.25;
  v.position = LngLat{8.5, 47.0};
  v.homeTime = Now - Second;
  v.homeLatitude = 470000000;
  v.homeLongitude = 85000000;
  v.latitudeOffset = 0.001;  // both shifted alike: the distance stays
  v.relativeAltitude = 30;
  Preferences* p = r.preferences;
  TelemetryReadouts t;
  // With all display preferences off, the altitude above home is the one readout that remains.
  // Since the height above ground is NAN, its bracket is left out.
  collectTelemetryReadouts(&t, p, r.drone, Now, NAN, NAN, NAN);
  EXPECT_EQ(readoutTexts(t), "Alt: 30.0 m");
  p->showHorizontalGroundSpeed = p->showVerticalSpeed = p->showLatLng = p->showMotorPercentage = 1;
  p->showDistanceFromHome = p->showAltMSLFromElevationMap = p->showAltMSLFromInputtedTakeoffElevation = 1;
  v.position = LngLat{8.5, 47.001};
  // The three numbers are the height above ground, the sea level altitude from the elevation map,
  // and the one from the entered takeoff elevation. The first goes in brackets behind the
  // altitude; the last is unknown and prints "?".
  collectTelemetryReadouts(&t, p, r.drone, Now, 12.5, 452.3, NAN);
  // Seven preferences and the altitude make nine cells because latitude and longitude take one
  // each. The count is asserted first, since the indices below rely on it.
  ASSERT_EQ(t.count, 9u);
  // The codes follow the order of the cells. The motors have code 13 but stand fifth, so the codes
  // do not simply rise along the grid.
  const u32 codes[] = {0, 1, 2, 3, 13, 4, 5, 6, 7};
  for (u32 i = 0; i < t.count; i += 1) EXPECT_EQ(t.codes[i], codes[i]);
  EXPECT_EQ(std::string(cString(t.texts[0])), "H.Spd: 5.0 m/s");
  EXPECT_EQ(std::string(cString(t.texts[1])), "V.Spd: -1.3 m/s");
  EXPECT_EQ(std::string(cString(t.texts[4])), "Motors: ?%");
  EXPECT_EQ(std::string(cString(t.texts[6])), "Alt: 30.0 m (12.5 m AGL)");
  EXPECT_EQ(std::string(cString(t.texts[7])), "452.3 m MSL");
  EXPECT_EQ(std::string(cString(t.texts[8])), "? m MSL");
  std::string distance = cString(t.texts[5]);
  EXPECT_EQ(distance.substr(0, 6), "Dist: ");
  // Skips the six characters of "Dist: " and reads the number. 0.001 degree of latitude is about
  // 111.2 m, and the tolerance leaves room for the rounding and the earth radius used.
  EXPECT_NEAR(atof(distance.c_str() + 6), 111.2, 0.3);
  // No home received yet: nothing to measure from (not 0 degrees, 0 degrees).
  v.homeTime = 0;
  collectTelemetryReadouts(&t, p, r.drone, Now, 12.5, 452.3, NAN);
  EXPECT_EQ(std::string(cString(t.texts[5])), "Dist: --");
  v.homeTime = Now - Second;
  p->units = 2;
  collectTelemetryReadouts(&t, p, r.drone, Now, NAN, NAN, NAN);
  EXPECT_EQ(std::string(cString(t.texts[7])), "? ft MSL");
  // 30 m are 98.4 ft. The bracket from the earlier call is gone because the height above ground is
  // NAN again.
  EXPECT_EQ(std::string(cString(t.texts[6])), "Alt: 98.4 ft");
}

TEST(Telemetry, RangefinderCellsWhileFreshAndTheirForms) {
  // Distances are in centimetres, so 1234 reads "12.3 m". Both -1 and -100 mean nothing in range
  // and print the infinity sign; -3 and -7 are error codes. A reading is shown at 19 s of age and
  // gone at 20 s. An age of 0 means there was none, so its zeros are not shown.
  struct Case {
    i32 forward, downward, camera;
    i64 bodyAge, cameraAge;
    const char* expected;
  } const cases[] = {
      {250, -1, 0, 1, 0, "Alt: 0.0 m | Front: 2.5 m | Bottom: \u221e m"},
      {-100, -3, 0, 19 * Second, 0, "Alt: 0.0 m | Front: \u221e m | Bottom: Error -3"},
      {250, 100, 0, 20 * Second, 0, "Alt: 0.0 m"},
      {0, 0, 1234, 0, 1, "Alt: 0.0 m | Camera: 12.3 m"},
      {0, 0, -7, 0, 20 * Second, "Alt: 0.0 m"},
  };
  for (const Case& c : cases) {
    Records r;
    r.v().lastMessageTime = Now;
    r.v().globalPositionTime = Now;
    RangefinderState* range = &r.drone->payload.rangefinderState;
    range->forwardCm = c.forward;
    range->downwardCm = c.downward;
    range->cameraCm = c.camera;
    range->bodyHitTime = c.bodyAge ? Now - c.bodyAge : 0;
    range->cameraHitTime = c.cameraAge ? Now - c.cameraAge : 0;
    TelemetryReadouts t;
    collectTelemetryReadouts(&t, r.preferences, r.drone, Now, NAN, NAN, NAN);
    std::string texts;
    for (u32 i = 0; i < t.count; i += 1) texts += (i ? " | " : "") + std::string(cString(t.texts[i]));
    EXPECT_EQ(texts, c.expected);
  }
  // The gimbal's and the camera's own range readings.
  Records r;
  r.v().lastMessageTime = Now;
  // Five seconds old, so past the limit for grey but still shown. Zero centimetres from the gimbal
  // and NAN from the camera both print as infinity, never as a distance of nothing.
  r.drone->mavlinkGimbal.rangefinderTime = Now - 5 * Second;
  r.drone->mavlinkGimbal.rangefinderCentimetres = 0;
  r.drone->gremsyVio.rangefinderTime = Now;
  r.drone->gremsyVio.rangefinderDistance = NAN;
  TelemetryReadouts t;
  collectTelemetryReadouts(&t, r.preferences, r.drone, Now, NAN, NAN, NAN);
  EXPECT_EQ(readoutTexts(t), "Alt: 0.0 m | Camera: \u221e m (grey) | Camera: \u221e m");
}

TEST(Telemetry, ValuesOverThreeSecondsOldAreGreyNeverBlank) {
  Records r;
  r.preferences->showMotorPercentage = 1;
  // No time is set on any record here, so both values count as stale, yet their texts are still
  // built.
  r.v().relativeAltitude = 12;
  TelemetryReadouts t;
  // Never heard: the last texts stay, grey.
  collectTelemetryReadouts(&t, r.preferences, r.drone, Now, NAN, NAN, NAN);
  EXPECT_EQ(readoutTexts(t), "Motors: ?% (grey) | Alt: 12.0 m (grey)");
  // Without a time of its own a value takes the autopilot's last message.
  r.v().lastMessageTime = Now - 3 * Second;
  // The thrust has a time of its own, one microsecond over the limit, and turns grey. The altitude
  // has none and goes by the last message, exactly 3 s old, which still counts as fresh.
  r.v().thrustTime = Now - 3 * Second - 1;
  r.v().thrust = 41;
  collectTelemetryReadouts(&t, r.preferences, r.drone, Now, NAN, NAN, NAN);
  EXPECT_EQ(readoutTexts(t), "Motors: 41% (grey) | Alt: 12.0 m");
  // Non-finite telemetry prints, never reaches an integer.
  r.v().relativeAltitude = NAN;
  r.v().northVelocity = INFINITY;
  r.v().position = LngLat{NAN, -INFINITY};
  r.preferences->showHorizontalGroundSpeed = r.preferences->showLatLng = r.preferences->showDistanceFromHome = 1;
  // Infinite heights go in as well. The six cells are ground speed, latitude, longitude, motors,
  // distance and altitude: a value that cannot be measured keeps its cell instead of dropping out
  // of the grid.
  collectTelemetryReadouts(&t, r.preferences, r.drone, Now, INFINITY, NAN, -INFINITY);
  EXPECT_EQ(t.count, 6u);
}

}  // namespace
