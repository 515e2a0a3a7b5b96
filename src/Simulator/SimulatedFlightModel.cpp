// The simulated drone's frame and flight model: hand flight from the sticks
// or MANUAL_CONTROL, missions of straight 3-D legs, return and land, the
// ground under it, and the controller's arming gestures and buttons.
#include <cmath>
#include <cstring>

#include "DroneLink/Px4FlightController.h"
#include "Foundation/DateTime.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Foundation/Quaternion.h"
#include "Maps/ElevationMaps.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Simulator/SimulatorFrame.h"

namespace {

const f64 NoElevation = -10000;
// Flat ground from the settings stays within what the earth has.
const f64 LowestGround = -500, HighestGround = 9000;
const f64 StickSpeed = 15;           // m/s at full stick on each axis
const f64 ClimbRate = 3;             // m/s at full throttle
const f64 AltitudeDrift = 1;         // m/s north and east: ALTCTL holds no position
const f64 TiltSpeed = 15;            // m/s at which the drone leans 45 degrees
const f64 LandedMargin = 0.1;        // m above the ground that counts as landed
const f64 AtHome = 0.5;              // m
const f64 ReturnClimbDistance = 20;  // m from home beyond which RTL climbs first
const f64 ArmStick = 0.6;
const f64 DisarmThrottle = -0.9;
const f64 StoppedClimbRate = -0.01;  // m/s
// AUTO TAKEOFF: PX4's default climb rate and height above the ground.
const f64 TakeoffClimbRate = 1.5;  // m/s
const f64 TakeoffHeight = 2.5;     // m
const f64 DefaultAcceptanceRadius = 2;  // m

enum MissionCommand : u16 { NavWaypoint = 16, DoChangeSpeed = 178 };

struct ParameterDefault {
  const char* name;
  f64 value;
};
const ParameterDefault integerDefaults[] = {
    {"CBRK_PARAMBLOCK", 1}, {"COM_LOW_BAT_ACT", 1},   {"NAV_RCL_ACT", 2},        {"NAV_DLL_ACT", 2},
    {"COM_RC_OVERRIDE", 1}, {"SER_TEL1_BAUD", 57600}, {"SER_GPS1_BAUD", 115200}, {"MAV_0_CONFIG", 101},
    {"MAV_0_FORWARD", 1},   {"MAV_0_RATE", 2500},     {"BOOM4_COLOR", 1},        {"BOOM1_COLOR", 4},
    {"BOOM2_COLOR", 8},     {"BOOM3_COLOR", 8},
};
const ParameterDefault realDefaults[] = {
    {"BAT_LOW_THR", 0.2},     {"BAT_CRIT_THR", 0.1},   {"BAT_EMERGEN_THR", 0.01}, {"COM_RC_LOSS_T", 0.5},
    {"RTL_RETURN_ALT", 20},   {"RTL_LAND_DELAY", 1},   {"MPC_XY_CRUISE", 15},     {"COM_RC_STICK_OV", 30},
    {"MPC_MAN_TILT_MAX", 35}, {"MPC_TILTMAX_AIR", 35}, {"MPC_Z_VEL_MAX_DN", 3},   {"MPC_YAW_EXPO", 0.6},
    {"MIS_DIST_WPS", 10000},  {"MIS_DIST_1WP", 10000},
};

i32 findDefault(const ParameterDefault& p, u32 tables) {
  u8 name[ParameterNameLength] = {};
  memcpy(name, p.name, strnlen(p.name, ParameterNameLength));
  return findSimulatedParameter(name, tables);
}

void writeParameterDefaults(SimulatedPx4Drone* d) {
  for (const ParameterDefault& p : integerDefaults) {
    i32 index = findDefault(p, SimulatedIntegerParameters);
    if (index >= 0) d->parameters[index] = (u32)(i32)p.value;
  }
  for (const ParameterDefault& p : realDefaults) {
    i32 index = findDefault(p, SimulatedRealParameters);
    f32 value = (f32)p.value;
    if (index >= 0) memcpy(&d->parameters[index], &value, 4);
  }
}

struct Sticks {
  f64 yaw, throttle, roll, pitch;  // -1 to 1
};

f64 stick(f64 v) {
  if (!(v == v)) return 0;
  return v < -1 ? -1 : v > 1 ? 1 : v;
}

// MANUAL_CONTROL while one arrived within the last second, else the game pad.
Sticks readSticks(const SimulatorFrame* f) {
  const SimulatedPx4Drone* d = f->drone;
  if (d->manualControlTime != 0 && f->now - d->manualControlTime < Second) {
    return Sticks{stick(d->manualR / 1000.0), stick((d->manualZ - 500) / 500.0), stick(d->manualY / 1000.0),
                  stick(d->manualX / 1000.0)};
  }
  const f32* a = f->pad->axes;
  return Sticks{stick(a[0]), stick(a[1]), stick(a[2]), stick(a[3])};
}

void move(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  d->east += f->velocityEast * f->dt;
  d->north += f->velocityNorth * f->dt;
  d->up += f->velocityUp * f->dt;
}

// A completed landing sets the drone down on the ground and disarms it, but
// not without a controller: nothing could arm it again for the next flight.
void land(SimulatorFrame* f, f64 ground) {
  SimulatedPx4Drone* d = f->drone;
  d->up = ground;
  if (f->pad->padKind != ControllerNone) d->systemState = SimulatedStandby;
  d->landedState = SimulatedOnGround;
  d->mainMode = SimulatedPositionControl;
  d->subMode = SimulatedNoSubMode;
}

void flyByHand(SimulatorFrame* f, const Sticks& s, bool takeCruiseSpeed) {
  SimulatedPx4Drone* d = f->drone;
  if (takeCruiseSpeed && d->currentItem == 0) d->missionSpeed = simulatedParameter(d, SimulatedMpcXyCruiseIndex);
  d->heading += f->dt * (Pi / 2) * s.yaw;
  f->pitch = std::atan(-s.pitch);
  f->roll = std::atan(s.roll);
  f64 c = std::cos(d->heading), n = std::sin(d->heading);
  f->velocityEast = StickSpeed * (s.roll * c + s.pitch * n);
  f->velocityNorth = StickSpeed * (s.pitch * c - s.roll * n);
  if (d->mainMode == SimulatedAltitudeControl) {
    f->velocityEast += AltitudeDrift;
    f->velocityNorth += AltitudeDrift;
  }
  f->velocityUp = ClimbRate * s.throttle;
  move(f);
}

// A straight leg toward the target at the mission speed, stopping on it,
// leaning into the direction of travel.
void flyToward(SimulatorFrame* f, f64 east, f64 north, f64 up, f64 distance, f32 yawDegrees) {
  SimulatedPx4Drone* d = f->drone;
  f64 step = std::fmin(distance, d->missionSpeed * f->dt);
  if (distance > 0 && f->dt > 0 && step > 0) {
    f64 scale = step / f->dt / distance;
    f->velocityEast = (east - d->east) * scale;
    f->velocityNorth = (north - d->north) * scale;
    f->velocityUp = (up - d->up) * scale;
  }
  f64 ve = f->velocityEast, vn = f->velocityNorth;
  d->heading = std::isfinite(yawDegrees) ? yawDegrees * DegreesToRadians : Pi / 2 - std::atan2(vn, ve);
  f64 speed = std::sqrt(ve * ve + vn * vn);
  if (speed > 0) {
    Quaternion tilt = makeAxisAngleQuaternion(Vector3{-vn / speed, ve / speed, 0}, std::atan(speed / TiltSpeed));
    Quaternion attitude = multiplyQuaternions(quaternionFromYawPitchRoll(d->heading, 0, 0), tilt);
    YawPitchRoll ypr = quaternionToYawPitchRoll(attitude);
    d->heading = ypr.yaw;
    f->pitch = ypr.pitch;
    f->roll = ypr.roll;
  }
  move(f);
}

void advanceMissionItem(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  d->currentItem += 1;
  if (d->currentItem < d->missionCount) {
    sendSimulatedMissionCurrent(f, (u16)d->currentItem, SimulatedMissionActive);
  } else {
    sendSimulatedMissionCurrent(f, (u16)(d->missionCount - 1), SimulatedMissionComplete);
  }
}

void flyMission(SimulatorFrame* f, const Sticks& s) {
  SimulatedPx4Drone* d = f->drone;
  while (d->currentItem >= 0 && d->currentItem < d->missionCount) {
    const SimulatedMissionItem& item = d->mission[d->currentItem];
    if (item.command == NavWaypoint) {
      f64 longitude = wrapAngleNear(item.longitude / 1e7, f->takeoff.longitude);
      f64 east = (longitude - f->takeoff.longitude) * f->metresPerDegreeLongitude;
      f64 north = (item.latitude / 1e7 - f->takeoff.latitude) * f->metresPerDegreeLatitude;
      f64 up = item.altitude + d->homeUp;
      f64 de = east - d->east, dn = north - d->north, du = up - d->up;
      f64 distance = std::sqrt(de * de + dn * dn + du * du);
      // A radius of 0 (or none) asks for the autopilot's own.
      f64 radius = item.param2 > 0 ? item.param2 : DefaultAcceptanceRadius;
      // A waypoint with no place to fly to (a NaN altitude) is passed over.
      if (std::isfinite(distance) && !(radius > distance)) {
        flyToward(f, east, north, up, distance, item.param4);
        return;
      }
      if (std::isfinite(distance)) sendSimulatedMissionItemReached(f, (u16)d->currentItem);
    } else if (item.command == DoChangeSpeed && item.param2 > 0 && std::isfinite(item.param2)) {
      // -1 and -2 mean "no change" and "default" to PX4: the speed stays.
      d->missionSpeed = item.param2;
    }
    // Other items are passed over like a speed change without a speed.
    advanceMissionItem(f);
  }
  d->mainMode = SimulatedPositionControl;
  d->subMode = SimulatedNoSubMode;
  d->currentItem = 0;
  flyByHand(f, s, false);
}

void flyHome(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  f64 cruise = simulatedParameter(d, SimulatedMpcXyCruiseIndex);
  f64 de = d->homeEast - d->east, dn = d->homeNorth - d->north;
  f64 distance = std::sqrt(de * de + dn * dn);
  if (distance < AtHome) {
    LngLat home = simulatorPositionToLngLat(f, d->homeEast, d->homeNorth);
    // Where no elevation is known the takeoff ground stands in, as for the
    // clamp: sea level there would hold it above a landing for ever.
    f64 ground = lookupSimulatorElevation(f, home, (f32)f->takeoffGround) - f->takeoffGround;
    if (d->up > ground + LandedMargin) {
      // Toward a point 1 m below, straight over home: a descent at the cruise
      // speed.
      f64 length = std::sqrt(de * de + dn * dn + 1);
      f->velocityEast = de / length * cruise;
      f->velocityNorth = dn / length * cruise;
      f->velocityUp = -1 / length * cruise;
      move(f);
    } else {
      land(f, ground);
    }
    return;
  }
  f64 returnAltitude = simulatedParameter(d, SimulatedRtlReturnAltIndex);
  if (distance > ReturnClimbDistance && returnAltitude > d->up) {
    if (f->dt > 0) f->velocityUp = std::fmin(returnAltitude - d->up, cruise * f->dt) / f->dt;
    move(f);
    return;
  }
  f64 step = std::fmin(distance, cruise * f->dt);
  if (f->dt > 0) {
    f->velocityEast = de * step / f->dt / distance;
    f->velocityNorth = dn * step / f->dt / distance;
  }
  d->heading = Pi / 2 - std::atan2(f->velocityNorth, f->velocityEast);
  f->pitch = f->dt > 0 ? -std::atan(step / f->dt / TiltSpeed) : 0;
  move(f);
}

void flyDown(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  LngLat here = simulatorPositionToLngLat(f, d->east, d->north);
  f64 ground = lookupSimulatorElevation(f, here, (f32)f->takeoffGround) - f->takeoffGround;
  if (d->up > ground + LandedMargin) {
    f->velocityUp = -simulatedParameter(d, SimulatedMpcXyCruiseIndex);
    move(f);
  } else {
    land(f, ground);
  }
}

// Straight up to the target, then holding there in AUTO LOITER.
void flyTakeoff(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  f64 target = std::isfinite(d->takeoffTargetUp) ? d->takeoffTargetUp : d->groundUnderDrone + TakeoffHeight;
  if (d->up < target && f->dt > 0) {
    f->velocityUp = std::fmin(TakeoffClimbRate, (target - d->up) / f->dt);
    move(f);
  }
  if (!(d->up < target)) d->subMode = SimulatedLoiter;
}

// The reported position, and the drone kept above the ground: where no
// elevation is known the takeoff ground stands in.
void settleOnGround(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  LngLat here = simulatorPositionToLngLat(f, d->east, d->north);
  d->latitude = here.latitude;
  d->longitude = here.longitude;
  f64 ground = lookupSimulatorElevation(f, here, (f32)f->takeoffGround) - f->takeoffGround;
  d->groundUnderDrone = ground;
  if (ground > d->up) {
    d->up = ground;
    f->velocityEast = f->velocityNorth = f->velocityUp = 0;
  }
  // In the air once off the ground or leaving it; armed on the ground it
  // stands ready.
  if (d->systemState >= SimulatedActive) {
    bool aloft = d->up > ground + LandedMargin || f->velocityUp > 0;
    d->landedState = aloft ? SimulatedInAir : SimulatedOnGround;
  }
}

// A file being read, parsed or downloaded for the elevation maps.
bool isElevationMapOnItsWay(const ElevationMapLoader* maps) {
  if (!maps) return false;
  if (maps->srtmDownload || maps->parseIndex == ElevationFileRequestCount) return true;
  for (const FileRequest* request : maps->fileRequests) {
    if (request && fileRequestStatus(request) < FileStatusSuccess) return true;
  }
  // A parse job only with a request behind it: an index with none left is stale.
  i32 index = maps->parseIndex;
  return index >= 0 && index < ElevationFileRequestCount && maps->fileRequests[index];
}

}  // namespace

i32 findSimulatedParameter(const u8* name, u32 tables) {
  if (tables & SimulatedIntegerParameters) {
    for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
      if (memcmp(px4TrackedIntegerNames[i], name, ParameterNameLength) == 0) return i;
    }
  }
  if (tables & SimulatedRealParameters) {
    for (i32 i = 0; i < Px4TrackedRealCount; ++i) {
      if (memcmp(px4TrackedRealNames[i], name, ParameterNameLength) == 0) return Px4TrackedIntegerCount + i;
    }
  }
  return -1;
}

f64 simulatedParameter(const SimulatedPx4Drone* d, i32 index) {
  f32 value;
  memcpy(&value, &d->parameters[index], 4);
  return value > 0 && std::isfinite(value) ? value : 0;
}

f32 lookupSimulatorElevation(SimulatorFrame* f, LngLat point, f32 fallback) {
  f->drone->elevationLookups += 1;
  if (f->flatGround) return (f32)f->takeoffGround;
  return getElevation(f->elevationMaps, &point, fallback);
}

LngLat simulatorPositionToLngLat(const SimulatorFrame* f, f64 east, f64 north) {
  LngLat p = f->takeoff;
  if (f->metresPerDegreeLatitude > 0) p.latitude += north / f->metresPerDegreeLatitude;
  if (f->metresPerDegreeLongitude > 0) p.longitude += east / f->metresPerDegreeLongitude;
  return p;
}

bool prepareSimulatorFrame(SimulatorFrame* f, SimulatedPx4Drone* drone, const GamePadState* pad,
                           const KeyboardState* keys, const ElevationMapLoader* elevationMaps,
                           const Preferences* preferences, Socket* autopilotSocket, Socket* primarySocket,
                           Socket* secondarySocket, const u8* installationId) {
  *f = SimulatorFrame{};
  f->drone = drone;
  f->pad = pad;
  f->keys = keys;
  f->elevationMaps = elevationMaps;
  f->preferences = preferences;
  f->sockets[SimulatorAutopilotLink] = autopilotSocket;
  f->sockets[SimulatorPrimaryPayloadLink] = primarySocket;
  f->sockets[SimulatorSecondaryPayloadLink] = secondarySocket;
  f->installationId = installationId;
  f->now = programClock();
  f->takeoff = LngLat{preferences->simulatorTakeoffLongitude, preferences->simulatorTakeoffLatitude};
  f->metresPerDegreeLatitude = getMetersPerDegreeLatitude(f->takeoff.latitude);
  f->metresPerDegreeLongitude = getMetersPerDegreeLongitude(f->takeoff.latitude);
  drone->elevationLookups = 0;
  f->takeoffGround = lookupSimulatorElevation(f, f->takeoff, (f32)NoElevation);
  if (f->takeoffGround != NoElevation) {
    drone->flatGround = 0;
    return true;
  }
  // A map still being read or downloaded may yet cover the takeoff location;
  // once flying, the drone flies on.
  if (drone->lastFrameTime == 0 && isElevationMapOnItsWay(elevationMaps)) return false;
  if (!drone->flatGround) {
    f64 given = preferences->showAltMSLFromInputtedTakeoffElevation ? preferences->inputtedTakeoffElevationM : 0;
    drone->flatGround = 1;
    drone->flatGroundElevation = given >= LowestGround && given <= HighestGround ? given : 0;
  }
  f->flatGround = true;
  f->takeoffGround = drone->flatGroundElevation;
  return true;
}

void initialiseSimulatedDrone(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  d->systemState = SimulatedStandby;
  d->landedState = SimulatedOnGround;
  d->mainMode = SimulatedPositionControl;
  d->subMode = SimulatedNoSubMode;
  if (f->pad->padKind == ControllerNone) {
    // Nothing local to arm with: armed on the ground, ready for a ground
    // station's take-off.
    d->systemState = SimulatedActive;
  }
  // A zero time would read as "not yet initialised" on the next frame.
  i64 now = f->now != 0 ? f->now : 1;
  d->lastFrameTime = d->startTime = now;
  d->armGestureAbsentTime = d->disarmConditionAbsentTime = now;
  writeParameterDefaults(d);
  d->missionSpeed = simulatedParameter(d, SimulatedMpcXyCruiseIndex);
  LngLat here = simulatorPositionToLngLat(f, d->east, d->north);
  d->latitude = here.latitude;
  d->longitude = here.longitude;
}

void armSimulatedDrone(SimulatedPx4Drone* d, bool arm) {
  d->systemState = arm ? SimulatedActive : SimulatedStandby;
  d->landedState = arm && d->up > d->groundUnderDrone + LandedMargin ? SimulatedInAir : SimulatedOnGround;
}

void flySimulatedDrone(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  f->dt = f->now > d->lastFrameTime ? (f->now - d->lastFrameTime) / 1e6 : 0;
  d->lastFrameTime = f->now != 0 ? f->now : 1;
  if (d->systemState >= SimulatedActive) {
    Sticks s = readSticks(f);
    bool automatic = d->mainMode == SimulatedAuto;
    if (automatic && d->subMode == SimulatedMission)
      flyMission(f, s);
    else if (automatic && d->subMode == SimulatedTakeoff)
      flyTakeoff(f);
    else if (automatic && d->subMode == SimulatedReturn)
      flyHome(f);
    else if (automatic && d->subMode == SimulatedLand)
      flyDown(f);
    else
      flyByHand(f, s, true);
  }
  settleOnGround(f);
}

void applySimulatorControllerInputs(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  const f32* axes = f->pad->axes;
  const KeyboardState* keys = f->keys;
  // The gestures come from the sticks in hand, never from MANUAL_CONTROL.
  f64 yaw = stick(axes[0]), throttle = stick(axes[1]);
  if (d->systemState == SimulatedStandby && yaw > ArmStick && throttle < -ArmStick) {
    if (f->now - d->armGestureAbsentTime > Second) armSimulatedDrone(d, true);
  } else {
    d->armGestureAbsentTime = f->now;
  }
  if (d->systemState == SimulatedActive && throttle < DisarmThrottle && f->velocityUp > StoppedClimbRate) {
    if (f->now - d->disarmConditionAbsentTime > Second) armSimulatedDrone(d, false);
  } else {
    d->disarmConditionAbsentTime = f->now;
  }

  if (isKeyNewlyPressed(keys, KeyPadA)) armSimulatedDrone(d, d->systemState == SimulatedStandby);
  if (isKeyNewlyPressed(keys, KeyPilotProA2) || isKeyNewlyPressed(keys, KeyHerelinkHome)) {
    d->mainMode = SimulatedAuto;
    d->subMode = SimulatedReturn;
  }
  if (isKeyNewlyPressed(keys, KeyPilotProA5)) {
    d->mainMode = SimulatedPositionControl;
    d->subMode = SimulatedNoSubMode;
  }
  if (isKeyNewlyPressed(keys, KeyPilotProA3)) {
    d->mainMode = SimulatedAltitudeControl;
    d->subMode = SimulatedNoSubMode;
  }
  if (isKeyNewlyPressed(keys, KeyHerelinkA)) {
    d->subMode = SimulatedNoSubMode;
    d->mainMode = d->mainMode == SimulatedPositionControl ? SimulatedAltitudeControl : SimulatedPositionControl;
  }

  // The Aurex's switch and fault inputs.
  SimulatedAurexState* aurex = &d->aurex;
  u32 family = f->pad->padKind;
  if (family == ControllerHerelink) {
    if (isKeyNewlyPressed(keys, KeyHerelinkB)) aurex->switchOn = !aurex->switchOn;
    if (isKeyDown(keys, KeyHerelinkB) && isKeyDown(keys, KeyHerelinkC)) aurex->fault = 1;
  } else if (family == ControllerPilotPro) {
    aurex->switchOn = isKeyDown(keys, KeyPilotProS2Down);
    if (isKeyDown(keys, KeyPilotProA1) && isKeyDown(keys, KeyPilotProA4)) aurex->fault = 1;
  } else {
    aurex->switchOn = 1;
  }
}

void controlSimulatedPx4Drone(SimulatedPx4Drone* drone, const GamePadState* pad, const KeyboardState* keys,
                              const ElevationMapLoader* elevationMaps, const Preferences* preferences,
                              Socket* autopilotSocket, Socket* payloadPrimarySocket, Socket* payloadSecondarySocket,
                              const u8* installationId) {
  ProfilingScope region("Control Simulated Px4 Drone");
  SimulatorFrame f;
  if (!prepareSimulatorFrame(&f, drone, pad, keys, elevationMaps, preferences, autopilotSocket, payloadPrimarySocket,
                             payloadSecondarySocket, installationId)) {
    return;
  }
  if (drone->lastFrameTime == 0) {
    initialiseSimulatedDrone(&f);
  } else {
    flySimulatedDrone(&f);
    applySimulatorControllerInputs(&f);
  }
  serveSimulatorSockets(&f);
  if (drone->groundStation.family == AddressFamilyNone) return;
  runSimulatedPayloads(&f);
  sendSimulatorTelemetry(&f);
}
