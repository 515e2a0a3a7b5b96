// The waypoint mission and transect settings panels: their rules as tables
// (heading options, typed entries in every unit, the waypoint limit, area,
// zig-zag normalisation, the dial in map orientation), the panels on the
// running program at both sizes, and the drone heading row against the
// node-mavlink fake PX4's MPC_YAW_MODE.
#include <gtest/gtest.h>

#include "Mission/TransectRegion.h"
#include "Screens/FlyScreen/MissionRowsBench.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

using namespace mission_rows;

namespace {

// Checks the waypoint mission and transect settings at two levels: table loops call the entry,
// heading and area functions directly, and the last two tests drive the whole program through
// MissionBench. EntryRig owns the preferences, editor and map loader that a typed entry works on,
// so a result is read back from its preferences after apply(). In the bench tests openFly() comes
// first, then connect() where a vehicle is needed, and frames must run after a panel is set before
// its text can be looked for.
struct EntryRig {
  Preferences preferences = defaultPreferences();
  // The memory comes from calloc, so the deleter has to be free; the default delete would be
  // undefined behaviour here. The editor starts as all zero bytes and no constructor runs.
  std::unique_ptr<WaypointMissionEditor, decltype(&free)> editor{
      (WaypointMissionEditor*)calloc(1, sizeof(WaypointMissionEditor)), free};
  std::unique_ptr<ElevationMapLoader, decltype(&free)> maps{
      (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader)), free};
  MissionEntryContext context() {
    MissionEntryContext c = {};
    c.preferences = &preferences;
    c.editor = editor.get();
    c.maps = maps.get();
    // The custom heading rows that expect 123 ("north", an empty text and "-1e999") get it from
    // here.
    c.droneHeading = 123;
    // Read from the preferences at each call, so a test must set its starting values before
    // apply(); the cruise speed rows start from 5 this way.
    c.workingSpeed = preferences.waypointMissionCruiseSpeedMS;
    c.workingInterval = preferences.photoIntervalS0ForSingle;
    return c;
  }
  // Builds a new context for each entry. The context points at the rig's own preferences, which is
  // why the change is still there once this returns.
  void apply(u32 entry, const char* typed) {
    MissionEntryContext c = context();
    String s = makeString(typed);
    applyMissionEntry(entry, &s, &c);
  }
};

}  // namespace

TEST(MissionSettings, HeadingOptionValuesStayWithin360) {
  struct Case {
    f64 zigZag;
    i64 z, z90, z180, z270;
  };
  // The heading is rounded first and the quarter turns are added to the whole number: -0.5 becomes
  // -1 and then 89, where rounding 89.5 at the end would give 90. A full turn is taken off only
  // above 360, so 300 + 90 gives 30 while 270 + 90 stays 360.
  const Case cases[] = {
      {300, 300, 30, 120, 210}, {200, 200, 290, 20, 110}, {0, 0, 90, 180, 270},
      {270, 270, 360, 90, 180}, {89.5, 90, 180, 270, 360}, {-0.5, -1, 89, 179, 269},
  };
  for (const Case& c : cases) {
    ZigZagHeadings h = zigZagHeadings(c.zigZag);
    EXPECT_EQ(h.z, c.z) << c.zigZag;
    EXPECT_EQ(h.z90, c.z90) << c.zigZag;
    EXPECT_EQ(h.z180, c.z180) << c.zigZag;
    EXPECT_EQ(h.z270, c.z270) << c.zigZag;
  }
  DroneHeadingOption o[DroneHeadingOptionCapacity];
  // With 0 and no parameter record the list has six entries; the next test passes 1 and a record
  // and gets ten. The count is asserted because the loop below uses it to index the six-element
  // arrays.
  i32 n = buildDroneHeadingOptions(o, 0, 300, 12.5, nullptr);
  ASSERT_EQ(n, 6);
  const char* labels[6] = {"System default", "Transect zigzag direction (300°)",
                           "Away from transect zigzag direction (120°)", "Along transects (30°)",
                           "Along transects (210°)", "Custom (12.5°)"};
  // The stored mode is not the position in the list: the opposite direction (300 + 180 - 360 =
  // 120) comes third with mode 3, before the 30° option with mode 2. Code that maps a choice to a
  // preference has to go through the mode field.
  const i32 modes[6] = {0, 1, 3, 2, 4, 5};
  for (i32 i = 0; i < n; ++i) {
    EXPECT_EQ(text(o[i].label), labels[i]);
    EXPECT_EQ(o[i].mode, modes[i]);
  }
  // The system default has no heading of its own to preview, which is marked by NaN, so a plain
  // equality test could not find it.
  EXPECT_TRUE(std::isnan(o[0].preview));
  EXPECT_EQ(o[3].preview, 30);
}

TEST(MissionSettings, ShownHeadingOptionFollowsTheYawModeParameterAndTheLastChoice) {
  struct Case {
    const char* name;
    u32 storedMode;
    i64 receiveTime;
    f64 current;
    i64 wantedTime;
    f64 wanted;
    DroneHeadingChoice last;  // parameter filled in below when marked by value >= 0
    bool lastIsParameter;
    const char* shown;  // null: "Unknown"
  };
  // With stored mode 0 the parameter decides: a pending wish (3) wins over the reported value (2),
  // and a reported value without an option (9) falls back to the last pick if there is one. With
  // modes 1 and 5 the option is found by its mode, even with no report, and mode 9 matches
  // nothing.
  const Case cases[] = {
      {"reported 2", 0, 1, 2, 0, 0, {0, nullptr, 0}, false, "Away from Home"},
      {"reported 0", 0, 1, 0, 0, 0, {0, nullptr, 0}, false, "Toward next waypoint"},
      {"never reported", 0, 0, 2, 0, 0, {0, nullptr, 0}, false, nullptr},
      {"unknown value", 0, 1, 9, 0, 0, {0, nullptr, 0}, false, nullptr},
      {"unknown value, last pick", 0, 1, 9, 0, 0, {0, nullptr, 4}, true, "Hold Heading"},
      {"pending pick", 0, 1, 2, 5, 3, {0, nullptr, 3}, true, "Along trajectory"},
      {"pick reported", 0, 1, 3, 5, 3, {0, nullptr, 3}, true, "Along trajectory"},
      {"zig zag mode", 1, 1, 2, 0, 0, {0, nullptr, 0}, false, "Transect zigzag direction (10°)"},
      {"custom", 5, 0, 0, 0, 0, {0, nullptr, 0}, false, "Custom (7°)"},
      {"mode out of range", 9, 1, 2, 0, 0, {0, nullptr, 0}, false, nullptr},
  };
  for (const Case& c : cases) {
    // A new record for each row, because the lookup can write readRequestTime into it and that
    // must not carry over to the next case.
    ParameterRecord yaw = {};
    yaw.receiveTime = c.receiveTime;
    yaw.currentValue = c.current;
    yaw.wantedTime = c.wantedTime;
    yaw.wantedValue = c.wanted;
    DroneHeadingOption o[DroneHeadingOptionCapacity];
    i32 n = buildDroneHeadingOptions(o, 1, 10, 7, &yaw);
    ASSERT_EQ(n, 10);
    DroneHeadingChoice last = c.last;
    // The table cannot hold this address, since the record is made anew in each pass, so the
    // flagged rows get their pointer here.
    if (c.lastIsParameter) last.parameter = &yaw;
    // The last argument is the time of the lookup. A wish made at 5 is only 72 microseconds old at
    // 77, so it still counts as pending.
    i32 shown = findShownHeadingOption(o, n, c.storedMode, &last, 77);
    if (c.shown) {
      // Asserted rather than expected, because -1 would index before the start of the options on
      // the next line.
      ASSERT_GE(shown, 0) << c.name;
      EXPECT_EQ(text(o[shown].label), c.shown) << c.name;
    } else {
      EXPECT_EQ(shown, -1) << c.name;
    }
    // Examining an unreported parameter asks the vehicle for it.
    if (c.storedMode == 0 && c.receiveTime == 0) {
      EXPECT_NE(yaw.readRequestTime, 0) << c.name;
    }
  }
}

// A pick the vehicle never took (the parameter's store gave the wish up) no
// longer shows as the pilot's choice: the row shows what the vehicle
// reports, or "Unknown" when it never reported the parameter.
TEST(MissionSettings, APickTheVehicleNeverTookIsNotShown) {
  // A MAVLink parameter name is a 16-byte field; the twelve letters leave four zero bytes as
  // padding.
  const u8 name[16] = {'M', 'P', 'C', '_', 'Y', 'A', 'W', '_', 'M', 'O', 'D', 'E'};
  const struct {
    const char* what;
    bool reported;  // 0, before the pick
    const char* pending;  // while the wish is pursued
    const char* givenUp;
  } cases[] = {
      {"reported", true, "Hold Heading", "Toward next waypoint"},
      {"never reported", false, "Hold Heading", nullptr},
  };
  for (const auto& c : cases) {
    ParameterRecord yaw = {};
    // currentValue stays 0 in both cases. Only the receive time makes that 0 count as a report,
    // which then shows as "Toward next waypoint".
    if (c.reported) {
      yaw.receiveTime = 1;
      yaw.type = ParameterTypeInt32;
    }
    DroneHeadingOption o[DroneHeadingOptionCapacity];
    i32 n = buildDroneHeadingOptions(o, 1, 10, 7, &yaw);
    // The same value as the wish set below, as if the pilot had just picked "Hold Heading". It is
    // never cleared, so the later change of the shown text has to come from the state of the
    // record.
    DroneHeadingChoice last = {0, &yaw, 4};
    i64 start = 10 * Second;
    setWantedParameterValue(&yaw, 4, start);
    // Turns "no option" into the text "Unknown", so both outcomes can be compared as strings at
    // whatever time is passed.
    auto shown = [&](i64 now) {
      i32 i = findShownHeadingOption(o, n, 0, &last, now);
      return i < 0 ? std::string("Unknown") : text(o[i].label);
    };
    EXPECT_EQ(shown(start + Second), c.pending) << c.what;
    // No link to send it on: given up once it could not get out for long.
    for (i64 now = start; now <= start + 30 * Second; now += Second) {
      sendParameterSetIfNecessary(&yaw, name, -1, nullptr, now, ParameterEncodingBytewise);
    }
    EXPECT_NE(yaw.wishFailed, ParameterWishNotFailed) << c.what;
    EXPECT_EQ(shown(start + 31 * Second), c.givenUp ? c.givenUp : "Unknown") << c.what;
  }
}

TEST(MissionSettings, TypedEntriesInEveryUnitAndTheRefusedValues) {
  struct Case {
    u32 entry;
    u32 units;
    const char* typed;
    // A pointer to member lets one table check entries that land in different preferences.
    f64 Preferences::*field;
    f64 before, after;
  };
  using P = Preferences;
  // Values are stored in metres and metres per second: 36 km/h is 10 m/s, and 98.4251968 ft times
  // 0.3048 is 30 m. "1e999" is beyond the range of a double and is treated like "inf". For the
  // cruise speed an empty text differs from a bad one: it keeps 5, where "abc" stores 0.
  const Case cases[] = {
      // Speeds: km/h, ft/s, mph, kn; negative speeds store 0.
      {MissionEntryCruiseSpeed, 3, "22.37", &P::waypointMissionCruiseSpeedMS, 5, 22.37 / 2.23694},
      {MissionEntryCruiseSpeed, 1, "36", &P::waypointMissionCruiseSpeedMS, 5, 10},
      {MissionEntryCruiseSpeed, 2, "32.80839895", &P::waypointMissionCruiseSpeedMS, 5, 10},
      {MissionEntryCruiseSpeed, 4, "19.4384", &P::waypointMissionCruiseSpeedMS, 5, 10},
      {MissionEntryCruiseSpeed, 0, "-3", &P::waypointMissionCruiseSpeedMS, 5, 0},
      {MissionEntryCruiseSpeed, 0, "abc", &P::waypointMissionCruiseSpeedMS, 5, 0},
      {MissionEntryCruiseSpeed, 0, "inf", &P::waypointMissionCruiseSpeedMS, 5, 0},
      {MissionEntryCruiseSpeed, 0, "", &P::waypointMissionCruiseSpeedMS, 5, 5},
      // Distances: feet for the imperial and nautical settings.
      {MissionEntryAcceptanceRadius, 2, "32.80839895", &P::waypointCurveRangeM, 3, 10},
      {MissionEntryAcceptanceRadius, 4, "32.80839895", &P::waypointCurveRangeM, 3, 10},
      {MissionEntryAcceptanceRadius, 1, "12", &P::waypointCurveRangeM, 3, 12},
      {MissionEntryAcceptanceRadius, 0, "nan", &P::waypointCurveRangeM, 3, 0},
      {MissionEntryOvershoot, 0, "1e999", &P::transectOvershootDistanceMeters, 3, 0},
      {MissionEntryOvershoot, 0, "7.5", &P::transectOvershootDistanceMeters, 3, 7.5},
      // The transect spacing refuses 0 or less and anything not a number.
      {MissionEntryTransectSpacing, 0, "0", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 0, "-5", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 0, "-0", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 0, "nan", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 0, "1e999", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 0, "wide", &P::transectSpacingMeters, 40, 40},
      {MissionEntryTransectSpacing, 3, "98.4251968", &P::transectSpacingMeters, 40, 30},
      // The drop spacing keeps its value for a refused text; a typed 0 stays.
      {MissionEntryIgnitionSpacing, 0, "-1", &P::aurexDropSpacingM, 25, 25},
      {MissionEntryIgnitionSpacing, 0, "x", &P::aurexDropSpacingM, 25, 25},
      {MissionEntryIgnitionSpacing, 0, "inf", &P::aurexDropSpacingM, 25, 25},
      {MissionEntryIgnitionSpacing, 0, "0", &P::aurexDropSpacingM, 25, 0},
      {MissionEntryIgnitionSpacing, 2, "100", &P::aurexDropSpacingM, 25, 100 * 0.3048},
      // The custom heading: stored without limits; not a number gives the drone's.
      {MissionEntryCustomHeading, 0, "400", &P::waypointMissionCustomDroneHeadingDegreesFromNorth, 1, 400},
      {MissionEntryCustomHeading, 0, "north", &P::waypointMissionCustomDroneHeadingDegreesFromNorth, 1, 123},
      {MissionEntryCustomHeading, 0, "", &P::waypointMissionCustomDroneHeadingDegreesFromNorth, 1, 123},
      {MissionEntryCustomHeading, 0, "-1e999", &P::waypointMissionCustomDroneHeadingDegreesFromNorth, 1, 123},
      // The camera pitch: limited to [-90, 90], -90 when not a number.
      {MissionEntryCameraPitch, 0, "-120", &P::mappingCameraPitchDegreesAboveHorizon, 0, -90},
      {MissionEntryCameraPitch, 0, "95", &P::mappingCameraPitchDegreesAboveHorizon, 0, 90},
      {MissionEntryCameraPitch, 0, "nan", &P::mappingCameraPitchDegreesAboveHorizon, 0, -90},
  };
  for (const Case& c : cases) {
    // A new rig for each row, so that nothing an earlier entry stored can make a later one pass.
    EntryRig rig;
    rig.preferences.units = c.units;
    rig.preferences.*c.field = c.before;
    rig.apply(c.entry, c.typed);
    // The typed feet are rounded decimals, so the converted value is compared within a tolerance.
    EXPECT_NEAR(rig.preferences.*c.field, c.after, 1e-6) << c.entry << " \"" << c.typed << "\" units " << c.units;
  }
}

TEST(MissionSettings, WaypointLimitAreaAndZigZagHeadings) {
  struct Limit {
    const char* typed;
    u16 stored;
  };
  // The limit is stored in a u16 and kept within 1 to 65535. It has to be limited before it is
  // narrowed: 70000 would otherwise wrap to 4464 and 65536 to 0. An empty text gives the maximum,
  // while "nan" gives 1.
  for (Limit c : {Limit{"0", 1}, Limit{"70000", 65535}, Limit{"", 65535}, Limit{"65536", 65535}, Limit{"-4", 1},
                  Limit{"250", 250}, Limit{"nan", 1}, Limit{"99999999999999999999999", 65535}}) {
    EntryRig rig;
    // 7 is not among the expected results, so each match shows that the entry really wrote the
    // field.
    rig.preferences.maxNumberOfWaypointsToUpload = 7;
    rig.apply(MissionEntryWaypointLimit, c.typed);
    EXPECT_EQ(rig.preferences.maxNumberOfWaypointsToUpload, c.stored) << c.typed;
  }
  struct Area {
    f64 squareMetres;
    u32 units;
    const char* shown;
  };
  // 12345 square metres are 1.2345 hectares or about 3.05 acres. The 1500 row pins the rounding of
  // a half: the double nearest to 0.15 lies just below it, yet the text must say 0.2.
  for (Area c : {Area{12345, 0, "1.2 Hectares"}, Area{12345, 1, "1.2 Hectares"}, Area{12345, 3, "3.1 Acres"},
                 Area{0, 0, "0.0 Hectares"}, Area{1500, 0, "0.2 Hectares"}, Area{1499, 0, "0.1 Hectares"}}) {
    EXPECT_EQ(text(transectAreaText(c.squareMetres, c.units)), c.shown) << c.squareMetres;
  }
  struct Turn {
    f64 stored, normalised;
  };
  // The result lies from 0 up to but not including 360, so a full turn becomes 0, unlike the
  // heading options above, which keep 360. Several turns are removed at once: -720.5 + 1080 =
  // 359.5.
  for (Turn c : {Turn{-30, 330}, Turn{725, 5}, Turn{360, 0}, Turn{-360, 0}, Turn{0, 0}, Turn{359, 359},
                 Turn{-720.5, 359.5}}) {
    EXPECT_NEAR(normaliseZigZagHeading(c.stored), c.normalised, 1e-9) << c.stored;
  }
  // The dial read in map orientation: the pointer's direction on the screen
  // (y up) with the map turned by (c, s).
  struct Dial {
    f64 ux, uy, angle;
    f64 heading;
  };
  const f64 h = std::sqrt(0.5);
  // Headings run clockwise from screen up, so pointing right is 90, and the map's angle is added:
  // right on a map turned by 90 gives 180. The result is not brought into 0 to 360 here; pointing
  // left gives -90.
  for (Dial c : {Dial{0, 1, 0, 0}, Dial{1, 0, 0, 90}, Dial{0, -1, 0, 180}, Dial{-1, 0, 0, -90},
                 Dial{h, h, 0, 45}, Dial{0, 1, 90, 90}, Dial{1, 0, 90, 180}, Dial{0, 1, -30, -30}}) {
    f64 a = c.angle * Pi / 180;
    EXPECT_NEAR(dialHeading(c.ux, c.uy, std::cos(a), std::sin(a)), c.heading, 1e-9)
        << c.ux << "," << c.uy << " map " << c.angle;
  }
}

TEST(MissionSettings, PanelsOnTheFlyScreenAtBothSizes) {
  // Each size gets its own bench, so the second run starts from a newly opened program.
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{1280, 720}}) {
    MissionBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    Application* app = b.app;
    // The panel is opened by writing the state directly, without a tap; the frames that follow lay
    // it out and draw it before its text is checked.
    b.fly()->openPanel = FlyPanelWaypointsSettings;
    b.frames(3);
    EXPECT_TRUE(b.drew("Estimated mission duration")) << b.glyphText;
    EXPECT_TRUE(b.drew("Desired Ignition Spacing"));
    // The window height goes into the name, so the second size does not overwrite the first one's
    // picture.
    std::string name = "FlyScreenWaypointSettings" + std::to_string(size.second) + ".png";
    b.screenshot(name.c_str());
    app->preferences.transectUsage = 2;  // "Mapping"
    b.fly()->openPanel = FlyPanelTransectSettings;
    b.frames(3);
    EXPECT_TRUE(b.drew("Zigzag heading"));
    EXPECT_TRUE(b.drew("Drone and Camera Heading"));
    name = "FlyScreenTransectSettings" + std::to_string(size.second) + ".png";
    b.screenshot(name.c_str());
  }
}

TEST(MissionSettings, DroneHeadingFollowsTheFakesYawModeAndAPickSendsParamSet) {
  MissionBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Application* app = b.app;
  // Has to follow openFly(), because connect() writes the fake's address into the running
  // program's preferences.
  ASSERT_TRUE(b.connect({"--yaw-mode", "2"}));
  app->preferences.mostRecentFlightControllerFirmwareType = 1;  // Px4
  // Stored mode 0 leaves the shown option to the vehicle's parameter; another mode would show its
  // own option whatever the fake reports.
  app->preferences.waypointMissionDroneHeadingMode = 0;
  b.fly()->openPanel = FlyPanelWaypointsSettings;
  b.frames(2);
  ASSERT_TRUE(b.scrollTo("Drone Heading")) << b.glyphText;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Away from Home"); })) << b.glyphText;
  // Changes the value on the vehicle's side without any input on the screen, so the row has to
  // follow later reports as well as the first one.
  b.fake.node.command("{\"op\":\"yawmode\",\"value\":3}");
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Along trajectory"); })) << b.glyphText;

  // Open the row and pick "Hold Heading": the fake receives PARAM_SET of 4.
  ASSERT_TRUE(b.clickText("Drone Heading", [&] { return b.drew("Towards Home"); })) << b.glyphText;
  ASSERT_TRUE(b.scrollTo("Hold Heading")) << b.glyphText;
  // This waits for the program's own record of the pick, which does not depend on the vehicle's
  // answer; the packet and the report are awaited separately below.
  ASSERT_TRUE(b.clickText("Hold Heading", [&] { return b.fly()->headingChoice.value == 4; }));
  // Reads the fake's packets again at each call, so it can be polled, and filters by name because
  // other parameters may be set as well.
  auto sets = [&] {
    std::vector<Json> found;
    for (const Json& p : b.fake.packets("PARAM_SET")) {
      if (p["fields"]["param_id"].str() == "MPC_YAW_MODE") found.push_back(p);
    }
    return found;
  };
  ASSERT_TRUE(b.waitFor([&] { return !sets().empty(); }));
  // MAVLink puts the 4-byte param_value first in the payload. The hex is the integer 4 in
  // little-endian bytes; the same value sent as a float would begin with 00008040.
  EXPECT_EQ(sets()[0]["payload"].str().substr(0, 8), "04000000");
  // Picking one of the vehicle's own options changes the parameter and leaves the stored mode at
  // 0, so the row keeps following the vehicle.
  EXPECT_EQ(app->preferences.waypointMissionDroneHeadingMode, 0u);
  // The fake reports it back; the row shows the pick.
  ASSERT_TRUE(b.waitFor([&] {
    ParameterRecord* r = nullptr;
    for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
      if (strcmp(px4TrackedIntegerNames[i], "MPC_YAW_MODE") == 0) r = &app->drone.px4.integerParameters[i];
    }
    // The null check keeps the wait polling, without a null dereference, if the name is not among
    // the tracked integers.
    return r && r->currentValue == 4;
  }));
  EXPECT_TRUE(b.drew("Hold Heading"));
}
