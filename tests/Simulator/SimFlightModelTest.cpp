// The simulated drone's flight model over the GDAL DEM: the first frame,
// hand flight from the game pad and from MANUAL_CONTROL, the arming
// gestures and buttons of each controller, missions, return and land, the
// ground under it, and at most three elevation look-ups a frame.
#include "Simulator/SimulatorTestSupport.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/MathConstants.h"

using namespace simulator_test;

namespace {

f32 realParameter(const SimulatedPx4Drone* d, i32 index) {
  f32 v;
  memcpy(&v, &d->parameters[index], 4);
  return v;
}

SimulatedMissionItem waypoint(f64 east, f64 north, f32 altitude, f32 radius) {
  SimulatedMissionItem item = {};
  item.command = 16;
  item.param2 = radius;
  item.param4 = NAN;
  item.latitude = (i32)std::lround((TakeoffLatitude + north / getMetersPerDegreeLatitude(TakeoffLatitude)) * 1e7);
  item.longitude = (i32)std::lround((TakeoffLongitude + east / getMetersPerDegreeLongitude(TakeoffLatitude)) * 1e7);
  item.altitude = altitude;
  return item;
}

SimulatedMissionItem speedItem(f32 speed) {
  SimulatedMissionItem item = {};
  item.command = 178;
  item.param2 = speed;
  return item;
}

// A rig past its first frame, with a game pad (standby) or without (active).
struct ModelRig : SimulatorRig {
  explicit ModelRig(u32 padKind = ControllerNone) { pad.padKind = padKind; }
  bool start() {
    if (!load()) return false;
    frame();
    return drone->lastFrameTime != 0;
  }
  void fly(std::vector<SimulatedMissionItem> items) {
    for (size_t i = 0; i < items.size(); ++i) drone->mission[i] = items[i];
    drone->missionCount = (u16)items.size();
    drone->currentItem = 0;
    drone->mainMode = SimulatedAuto;
    drone->subMode = SimulatedMission;
  }
};

}  // namespace

TEST(SimFlightModel, TheFirstFrameOnlyInitialisesAndTheSecondUsesTheTimeSinceIt) {
  struct Case {
    u32 padKind;
    u8 systemState, landedState;
  };
  // Without a controller armed, but on the ground until it takes off.
  const Case cases[] = {{ControllerNone, SimulatedActive, SimulatedOnGround},
                        {ControllerGamePad, SimulatedStandby, SimulatedOnGround}};
  for (const Case& c : cases) {
    ModelRig r(c.padKind);
    ASSERT_TRUE(r.load()) << r.log;
    r.pad.axes[3] = 1;  // full forward from the start: the first frame does not move
    r.frame();
    SimulatedPx4Drone* d = r.d();
    EXPECT_EQ(d->lastFrameTime, testNow);
    EXPECT_EQ(d->startTime, testNow);
    EXPECT_EQ(d->systemState, c.systemState);
    EXPECT_EQ(d->landedState, c.landedState);
    EXPECT_EQ(d->mainMode, SimulatedPositionControl);
    EXPECT_EQ(d->north, 0);
    EXPECT_NEAR(d->latitude, TakeoffLatitude, 1e-12);
    // The defaults: MPC_XY_CRUISE at 80 is 15.0, RTL_RETURN_ALT at 75 is 20.
    EXPECT_EQ(realParameter(d, 80), 15.0f);
    EXPECT_EQ(realParameter(d, 75), 20.0f);
    EXPECT_EQ(d->parameters[0], 1u);             // CBRK_PARAMBLOCK
    EXPECT_EQ(d->parameters[33], 57600u);        // SER_TEL1_BAUD
    EXPECT_EQ(realParameter(d, 68 + 19), 0.6f);  // MPC_YAW_EXPO
    r.frame(250000);
    EXPECT_NEAR(d->north, c.systemState == SimulatedActive ? 3.75 : 0, 1e-9) << c.padKind;
  }
}

TEST(SimFlightModel, WithoutAControllerItHoversOnTheGroundUntilCommanded) {
  ModelRig r;
  ASSERT_TRUE(r.start()) << r.log;
  r.run(2);
  EXPECT_EQ(r.d()->systemState, SimulatedActive);
  EXPECT_EQ(r.d()->up, 0);
  EXPECT_EQ(r.d()->groundUnderDrone, 0);
}

TEST(SimFlightModel, WithoutElevationDataItFliesOverFlatGroundAtTheSettingsElevation) {
  struct Case {
    u32 shown;        // "Show Alt MSL from inputted takeoff elevation"
    f64 inputted;     // "Inputted takeoff elevation (m)"
    f64 ground;       // m above sea level
    const char* line;  // metric
  };
  const Case cases[] = {
      {0, 250, 0, "Flying over flat ground at 0 m MSL: no elevation data at takeoff"},
      {1, 250, 250, "Flying over flat ground at 250 m MSL: no elevation data at takeoff"},
      {1, -30, -30, "Flying over flat ground at -30 m MSL: no elevation data at takeoff"},
      {1, 1e9, 0, "Flying over flat ground at 0 m MSL: no elevation data at takeoff"},
      {1, NAN, 0, "Flying over flat ground at 0 m MSL: no elevation data at takeoff"},
  };
  for (const Case& c : cases) {
    ModelRig r;
    ASSERT_TRUE(r.load()) << r.log;
    r.preferences.simulatorTakeoffLatitude = 10;
    r.preferences.simulatorTakeoffLongitude = 10;
    r.preferences.showAltMSLFromInputtedTakeoffElevation = c.shown;
    r.preferences.inputtedTakeoffElevationM = c.inputted;
    r.frame();
    SimulatedPx4Drone* d = r.d();
    ASSERT_NE(d->lastFrameTime, 0) << c.inputted;
    EXPECT_EQ(d->flatGround, 1u);
    EXPECT_EQ(d->flatGroundElevation, c.ground) << c.inputted;
    EXPECT_NE(r.sockets[0]->initialised, 0u);
    EXPECT_EQ(cString(simulatorNotice(d, r.sockets[0].get(), UnitsMetricMetresPerSecond)), std::string(c.line));
    // Up and down again: the ground holds it at the takeoff ground, and
    // the program moving its own setting moves no ground.
    r.pad.axes[1] = 1;
    r.run(2);
    EXPECT_NEAR(d->up, 6, 1e-6);
    r.preferences.inputtedTakeoffElevationM = 900;
    r.pad.axes[1] = -1;
    r.run(3);
    EXPECT_EQ(d->up, 0);
    EXPECT_EQ(d->groundUnderDrone, 0);
    EXPECT_EQ(d->flatGroundElevation, c.ground);
    EXPECT_LE(r.mostElevationLookups, 3u);
  }
  // In feet, the way a pilot set to imperial units reads it.
  SimulatedPx4Drone flat = {};
  flat.flatGround = 1;
  flat.flatGroundElevation = 250;
  Socket socket = {};
  EXPECT_EQ(std::string(cString(simulatorNotice(&flat, &socket, UnitsImperialMilesPerHour))),
            "Flying over flat ground at 820 ft MSL: no elevation data at takeoff");

  // Data at the takeoff location: terrain again, and no line.
  ModelRig r;
  ASSERT_TRUE(r.start()) << r.log;
  EXPECT_EQ(r.d()->flatGround, 0u);
  EXPECT_EQ(cString(simulatorNotice(r.d(), r.sockets[0].get(), UnitsMetricMetresPerSecond)), std::string());
}

TEST(SimFlightModel, BeforeItsFirstFrameItWaitsForAMapOnItsWay) {
  ModelRig r;
  ASSERT_TRUE(r.load()) << r.log;
  r.preferences.simulatorTakeoffLatitude = 10;
  ElevationMapLoader* maps = r.terrain.maps;
  FileRequest reading = {};
  reading.status = FileStatusProcessing;
  struct Case {
    const char* name;
    std::function<void()> set;
    bool waits;
  };
  const Case cases[] = {
      {"a stale parse index", [&] { maps->parseIndex = 0; }, false},
      {"a file being read", [&] { maps->fileRequests[1] = &reading; }, true},
      {"a file being parsed", [&] {
         reading.status = FileStatusSuccess;
         maps->parseIndex = 1;
       }, true},
      {"a flat sea-level map being made", [&] {
         maps->fileRequests[1] = nullptr;
         maps->parseIndex = ElevationFileRequestCount;
       }, true},
      {"nothing on its way", [&] { maps->parseIndex = -1; }, false},
  };
  for (const Case& c : cases) {
    c.set();
    r.drone.get()[0] = SimulatedPx4Drone{};
    r.run(0.1);
    EXPECT_EQ(r.d()->lastFrameTime == 0, c.waits) << c.name;
  }
  // Once flying it flies on whatever comes.
  maps->parseIndex = ElevationFileRequestCount;
  r.run(0.1);
  EXPECT_NE(r.d()->lastFrameTime, 0);
  EXPECT_EQ(r.d()->flatGround, 1u);
  maps->parseIndex = -1;
}

TEST(SimFlightModel, FullSticksFlyFifteenMetresASecondAndAltctlDriftsNorthEast) {
  struct Case {
    u8 mode;
    f32 yaw, throttle, roll, pitch;
    f64 east, north, up;  // after 1 s
  };
  const Case cases[] = {
      {SimulatedPositionControl, 0, 0, 0, 1, 0, 15, 0}, {SimulatedPositionControl, 0, 0, 1, 0, 15, 0, 0},
      {SimulatedPositionControl, 0, 1, 0, 0, 0, 0, 3},  {SimulatedAltitudeControl, 0, 0, 0, 1, 1, 16, 0},
      {SimulatedAltitudeControl, 0, 0, 0, 0, 1, 1, 0},  {SimulatedPositionControl, 0, 0, -1, -1, -15, -15, 0},
  };
  for (const Case& c : cases) {
    ModelRig r;
    ASSERT_TRUE(r.start()) << r.log;
    r.d()->up = 20;
    r.d()->mainMode = c.mode;
    r.pad.axes[0] = c.yaw, r.pad.axes[1] = c.throttle, r.pad.axes[2] = c.roll, r.pad.axes[3] = c.pitch;
    r.run(1, 5000);
    EXPECT_NEAR(r.d()->east, c.east, 1e-9) << (int)c.mode << " " << c.roll << " " << c.pitch;
    EXPECT_NEAR(r.d()->north, c.north, 1e-9) << (int)c.mode << " " << c.roll << " " << c.pitch;
    EXPECT_NEAR(r.d()->up, 20 + c.up, 1e-9);
  }
  // A full yaw stick turns a quarter turn a second.
  ModelRig r;
  ASSERT_TRUE(r.start()) << r.log;
  r.pad.axes[0] = 1;
  r.run(1, 5000);
  EXPECT_NEAR(r.d()->heading, Pi / 2, 1e-9);
}

TEST(SimFlightModel, TheArmingGestureMustBeHeldLongerThanASecond) {
  ModelRig r(ControllerGamePad);
  ASSERT_TRUE(r.start()) << r.log;
  SimulatedPx4Drone* d = r.d();
  r.frame(250000);  // without the gesture
  r.pad.axes[0] = 0.7f, r.pad.axes[1] = -0.7f;
  for (i32 i = 0; i < 4; ++i) r.frame(250000);
  EXPECT_EQ(d->systemState, SimulatedStandby) << "held exactly 1 s";
  r.frame(250000);
  EXPECT_EQ(d->systemState, SimulatedActive);
  EXPECT_EQ(d->landedState, SimulatedOnGround);  // armed, still on the ground
  // Off the ground with the throttle, in the air; down again, on the ground.
  r.pad.axes[0] = 0, r.pad.axes[1] = 1;
  r.frame();
  EXPECT_EQ(d->landedState, SimulatedInAir);
  r.run(1);
  r.pad.axes[1] = -0.5f;
  r.run(3);
  EXPECT_EQ(d->up, 0);
  EXPECT_EQ(d->landedState, SimulatedOnGround);
  EXPECT_EQ(d->systemState, SimulatedActive);

  // Disarming: throttle right down on the ground for more than a second;
  // a frame without it restarts the wait.
  r.pad.axes[0] = 0, r.pad.axes[1] = -0.95f;
  for (i32 i = 0; i < 4; ++i) r.frame(250000);
  r.pad.axes[1] = 0;
  r.frame(250000);
  r.pad.axes[1] = -0.95f;
  for (i32 i = 0; i < 4; ++i) r.frame(250000);
  EXPECT_EQ(d->systemState, SimulatedActive);
  r.frame(250000);
  EXPECT_EQ(d->systemState, SimulatedStandby);
  EXPECT_EQ(d->landedState, SimulatedOnGround);
  EXPECT_EQ(d->up, 0);

  // Game pad A toggles, once per press however long it is held.
  r.pad.axes[1] = 0;
  r.setKey(KeyPadA, true);
  r.frame();
  r.frame();
  EXPECT_EQ(d->systemState, SimulatedActive);
  r.setKey(KeyPadA, false);
  r.frame();
  r.setKey(KeyPadA, true);
  r.frame();
  EXPECT_EQ(d->systemState, SimulatedStandby);
  EXPECT_EQ(d->landedState, SimulatedOnGround);
}

TEST(SimFlightModel, HandheldControllerButtonsSetModesAndThePayloadInputs) {
  struct Case {
    u32 family;
    std::vector<i32> keys;  // pressed together in one frame
    u8 modeBefore;
    u8 mainMode, subMode;
  };
  const Case cases[] = {
      {ControllerPilotPro, {KeyPilotProA2}, SimulatedPositionControl, SimulatedAuto, SimulatedReturn},
      {ControllerHerelink, {KeyHerelinkHome}, SimulatedPositionControl, SimulatedAuto, SimulatedReturn},
      {ControllerPilotPro, {KeyPilotProA5}, SimulatedAltitudeControl, SimulatedPositionControl, 0},
      {ControllerPilotPro, {KeyPilotProA3}, SimulatedPositionControl, SimulatedAltitudeControl, 0},
      {ControllerHerelink, {KeyHerelinkA}, SimulatedPositionControl, SimulatedAltitudeControl, 0},
      {ControllerHerelink, {KeyHerelinkA}, SimulatedAltitudeControl, SimulatedPositionControl, 0},
      {ControllerHerelink, {KeyHerelinkA}, SimulatedAuto, SimulatedPositionControl, 0},
  };
  for (const Case& c : cases) {
    ModelRig r(c.family);
    ASSERT_TRUE(r.start()) << r.log;
    r.d()->mainMode = c.modeBefore;
    r.d()->subMode = c.modeBefore == SimulatedAuto ? SimulatedMission : 0;
    for (i32 key : c.keys) r.setKey(key, true);
    r.frame();
    EXPECT_EQ(r.d()->mainMode, c.mainMode) << c.keys[0];
    EXPECT_EQ(r.d()->subMode, c.subMode) << c.keys[0];
  }

  // The Aurex switch: toggled by Herelink B, held by Pilot Pro S2 Down, on
  // with any other controller; the fault from B with C, or A1 with A4.
  ModelRig herelink(ControllerHerelink);
  ASSERT_TRUE(herelink.start());
  SimulatedAurexState* a = &herelink.d()->aurex;
  herelink.frame();
  EXPECT_EQ(a->switchOn, 0u);
  herelink.setKey(KeyHerelinkB, true);
  herelink.frame();
  herelink.frame();
  EXPECT_EQ(a->switchOn, 1u);
  herelink.setKey(KeyHerelinkB, false);
  herelink.frame();
  herelink.setKey(KeyHerelinkB, true);
  herelink.frame();
  EXPECT_EQ(a->switchOn, 0u);
  EXPECT_EQ(a->fault, 0u);
  herelink.setKey(KeyHerelinkC, true);
  herelink.frame();
  herelink.setKey(KeyHerelinkB, false);
  herelink.setKey(KeyHerelinkC, false);
  herelink.frame();
  EXPECT_EQ(a->fault, 1u);

  ModelRig pilotPro(ControllerPilotPro);
  ASSERT_TRUE(pilotPro.start());
  a = &pilotPro.d()->aurex;
  pilotPro.setKey(KeyPilotProS2Down, true);
  pilotPro.frame();
  EXPECT_EQ(a->switchOn, 1u);
  pilotPro.setKey(KeyPilotProS2Down, false);
  pilotPro.frame();
  EXPECT_EQ(a->switchOn, 0u);
  pilotPro.setKey(KeyPilotProA1, true);
  pilotPro.frame();
  EXPECT_EQ(a->fault, 0u);
  pilotPro.setKey(KeyPilotProA4, true);
  pilotPro.frame();
  EXPECT_EQ(a->fault, 1u);

  ModelRig gamePad(ControllerGamePad);
  ASSERT_TRUE(gamePad.start());
  gamePad.frame();
  EXPECT_EQ(gamePad.d()->aurex.switchOn, 1u);
}

TEST(SimFlightModel, MissionsFlyStraightLegsPassOtherItemsAndEndInPosctl) {
  // A radius of 0 (or none) is the autopilot's own, 2 m: reached, and the
  // mission ends there.
  for (f32 radius : {0.0f, -1.0f, NAN}) {
    ModelRig r;
    ASSERT_TRUE(r.start()) << r.log;
    r.fly({waypoint(0, 30, 40, radius), waypoint(0, 30, 40, 0)});
    SimulatedPx4Drone* d = r.d();
    ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 10)) << radius;
    f64 left = std::sqrt(std::pow(d->north - 30, 2) + std::pow(d->up - 40, 2));
    // The first frame within 2 m (of the item's position in 1e-7 degrees).
    EXPECT_LT(left, 2.01) << radius;
    EXPECT_GT(left, 1.9) << radius;
    EXPECT_EQ(d->currentItem, 0);
  }

  struct Case {
    const char* name;
    std::vector<SimulatedMissionItem> items;
    f64 seconds;
    f64 north;  // after the time
    bool over;
  };
  SimulatedMissionItem takeoff = {};
  takeoff.command = 22;
  SimulatedMissionItem noAltitude = waypoint(0, 500, NAN, 1);
  const Case cases[] = {
      {"no items", {}, 0.004, 0, true},
      {"speed 5", {speedItem(5), waypoint(0, 50, 0, 1)}, 2, 10, false},
      {"speed -1 keeps 15", {speedItem(-1), waypoint(0, 50, 0, 1)}, 2, 30, false},
      {"another command passed over", {takeoff, waypoint(0, 50, 0, 1)}, 2, 30, false},
      {"a waypoint without altitude passed over", {noAltitude, waypoint(0, 50, 0, 1)}, 2, 30, false},
      {"last item reached", {waypoint(0, 10, 0, 1.5)}, 2, 8.52, true},  // the first frame within 1.5 m
  };
  for (const Case& c : cases) {
    ModelRig m;
    ASSERT_TRUE(m.start());
    m.fly(c.items);
    m.run(c.seconds, 4000);
    EXPECT_NEAR(m.d()->north, c.north, 0.01) << c.name;
    EXPECT_EQ(m.d()->mainMode, c.over ? SimulatedPositionControl : SimulatedAuto) << c.name;
    if (c.over) {
      EXPECT_EQ(m.d()->currentItem, 0) << c.name;
    }
  }
}

TEST(SimFlightModel, ReturnClimbsFromAfarFliesLevelAndLands) {
  struct Case {
    f64 east, up;
    bool climbs;
    u32 padKind;  // with a controller a landing disarms; without, it stays armed
  };
  for (const Case& c : {Case{100, 5, true, ControllerNone}, Case{15, 5, false, ControllerGamePad},
                        Case{100, 30, false, ControllerNone}}) {
    ModelRig r(c.padKind);
    ASSERT_TRUE(r.start()) << r.log;
    armSimulatedDrone(r.d(), true);
    SimulatedPx4Drone* d = r.d();
    d->east = c.east;
    d->up = c.up;
    d->mainMode = SimulatedAuto;
    d->subMode = SimulatedReturn;
    // The phases in order: straight up, level toward home, down over it.
    f64 highest = c.up;
    bool climbedAfterLeaving = false;
    ASSERT_TRUE(r.runUntil(
        [&] {
          if (d->up > highest + 1e-9) {
            if (d->east != c.east) climbedAfterLeaving = true;
            highest = d->up;
          }
          return d->mainMode == SimulatedPositionControl;
        },
        60))
        << c.east;
    EXPECT_NEAR(highest, c.climbs ? 20 : c.up, 1e-9) << c.east;
    EXPECT_FALSE(climbedAfterLeaving) << c.east;
    EXPECT_LT(std::hypot(d->east, d->north), 0.5);
    EXPECT_LE(d->up, 0.1);
    EXPECT_EQ(d->landedState, SimulatedOnGround);
    EXPECT_EQ(d->systemState, c.padKind == ControllerNone ? SimulatedActive : SimulatedStandby);
    EXPECT_EQ(d->mainMode, SimulatedPositionControl);
    EXPECT_EQ(d->subMode, 0);
  }
  // LAND: straight down at the cruise speed where it is.
  ModelRig r;
  ASSERT_TRUE(r.start()) << r.log;
  SimulatedPx4Drone* d = r.d();
  d->east = 40;
  d->up = 30;
  d->mainMode = SimulatedAuto;
  d->subMode = SimulatedLand;
  r.run(1, 5000);
  EXPECT_NEAR(d->up, 15, 1e-9);
  ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 5));
  EXPECT_EQ(d->east, 40);
  EXPECT_LE(d->up, 0.1);
  EXPECT_EQ(d->mainMode, SimulatedPositionControl);
  EXPECT_LE(r.mostElevationLookups, 3u);
}

TEST(SimFlightModel, ReturnAndLandEndOnTheGroundBeyondTheElevationData) {
  // 3 km north of the takeoff location the DEM (1,000 m high) has ended:
  // the takeoff ground stands in there, for the landing as for the clamp.
  for (u8 subMode : {SimulatedLand, SimulatedReturn}) {
    ModelRig r;
    ASSERT_TRUE(r.start()) << r.log;
    SimulatedPx4Drone* d = r.d();
    d->north = 3000;
    d->up = 10;
    d->homeNorth = 3000;
    d->mainMode = SimulatedAuto;
    d->subMode = subMode;
    ASSERT_TRUE(r.runUntil([&] { return d->mainMode == SimulatedPositionControl; }, 10)) << (int)subMode << " " << d->up;
    EXPECT_LE(d->up, 0.1);
    EXPECT_EQ(d->landedState, SimulatedOnGround);
  }
}

TEST(SimFlightModel, TheGroundLiftsTheDroneOverTheRidgeWithThreeLookupsAFrameAtMost) {
  ModelRig r;
  ASSERT_TRUE(r.start()) << r.log;
  SimulatedPx4Drone* d = r.d();
  d->up = 5;
  r.pad.axes[2] = 1;  // east at 15 m/s
  f64 highest = 0, ridgeEast = (RidgeLongitude - TakeoffLongitude) * getMetersPerDegreeLongitude(TakeoffLatitude);
  ASSERT_TRUE(r.runUntil(
      [&] {
        highest = std::fmax(highest, d->up);
        LngLat here = {d->longitude, d->latitude};
        f64 ground = getElevation(r.terrain.maps, &here, -1) - Ground;
        EXPECT_GE(d->up + 1e-6, ground);
        return d->east > ridgeEast + 100;
      },
      60));
  EXPECT_NEAR(highest, 60, 0.5);  // the crest, 1,060 m
  EXPECT_EQ(d->up, highest);      // it does not come down by itself
  EXPECT_LE(r.mostElevationLookups, 3u);
}

TEST(SimFlightModel, ManualControlStandsInForTheSticksForLessThanASecond) {
  ConnectedRig r;
  ASSERT_TRUE(r.connect()) << r.log;
  SimulatedPx4Drone* d = r.d();
  d->up = 10;
  // Full forward, throttle centred (z 500); then one for another system,
  // ignored (the parameter's answer tells it was taken).
  r.station.send("MANUAL_CONTROL", "{\"target\":1,\"x\":1000,\"z\":500}");
  r.station.send("MANUAL_CONTROL", "{\"target\":2,\"x\":-1000,\"z\":500}");
  r.station.send("PARAM_REQUEST_READ", "{\"target_system\":1,\"target_component\":1,\"param_index\":0}");
  ASSERT_TRUE(r.hold([&] { return r.station.count("PARAM_VALUE") == 1; }));
  EXPECT_EQ(d->manualX, 1000);
  for (i32 i = 0; i < 3; ++i) r.frame(250000);
  EXPECT_NEAR(d->north, 11.25, 1e-9);
  EXPECT_NEAR(d->up, 10, 1e-9);
  // Exactly a second old: the game pad's centred sticks again.
  r.frame(250000);
  EXPECT_NEAR(d->north, 11.25, 1e-9);
}
