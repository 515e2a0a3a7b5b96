/*
 * Takes in the messages of a PX4 vehicle and turns them into controller and vehicle state.
 * handlePx4Message dispatches on the message id: heartbeats and extended system states feed the
 * same mode derivation, parameter values go to the tracked records, servo outputs yield a motor
 * average and sometimes a thrust estimate, and mission messages drive the shared mission
 * procedure. The flight mode rests on two messages, so it is derived again whenever either
 * arrives. Some messages update state here and still return 0, which reports them as not taken.
 */
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/Px4Link.h"
#include "Foundation/Formatter.h"
#include "Network/Socket.h"

namespace {


// Stores text and class together so they describe the same moment; callers must first write the
// px4 fields that the derivation reads.
void storeModeName(Px4ControlState* px4, VehicleState* vehicle) {
  Px4ModeName name = getPx4ModeName(px4);
  vehicle->modeText = name.text;
  vehicle->modeClass = name.modeClass;
}

i32 trackedIndex(const char (*table)[17], i32 count, const u8* name) {
  for (i32 i = 0; i < count; ++i) {
    // Compares all 16 bytes, padding included, so a name that is only a prefix of another does not
    // match.
    if (memcmp(table[i], name, 16) == 0) return i;
  }
  return -1;
}

void takeParamValue(const MavlinkFrame* f, Px4ControlState* px4, ParameterStore* parameters, i64 now) {
  u8 name[16] = {};
  const u8* id = paramValueParamId(f->payload);
  // Copies up to the first NUL into a zeroed buffer, so stray bytes behind the terminator cannot
  // spoil the 16-byte comparisons.
  for (i32 i = 0; i < ParamValueParamIdLength && id[i]; ++i) name[i] = id[i];
  ParameterRecord* record = nullptr;
  MavlinkDevice* device = &px4->autopilot;
  u8 type = paramValueParamType(f->payload);
  // The reported type chooses the table, so a tracked name arriving with the other type finds no
  // record. The value is still passed on, with a null record.
  if (type == MavParamTypeInt32) {
    i32 at = trackedIndex(px4TrackedIntegerNames, Px4TrackedIntegerCount, name);
    if (at >= 0) record = &px4->integerParameters[at];
    if (at == Px4ParamCbrkParamblock) device = &px4->parameterBlock;
  } else if (type == MavParamTypeReal32) {
    i32 at = trackedIndex(px4TrackedRealNames, Px4TrackedRealCount, name);
    if (at >= 0) record = &px4->realParameters[at];
  }
  // The parameter block's own report is keyed by that device too, also when untracked.
  if (memcmp(name, px4TrackedIntegerNames[Px4ParamCbrkParamblock], 16) == 0) device = &px4->parameterBlock;
  handlePx4ParamValue(parameters, record, now, f, device);
}

void takeServoOutputs(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  if (servoOutputRawPort(f->payload) != 0) return;  // port 0 only
  // The number of motors follows from the frame kind; for other kinds nothing is averaged and the
  // earlier average stays.
  i32 outputs = vehicle->frameKind == 0 ? 4 : vehicle->frameKind == 2 ? 6 : vehicle->frameKind == 1 ? 3 : 0;
  if (outputs == 0) return;
  u32 sum = 0;
  for (i32 i = 0; i < outputs; ++i) sum += servoOutputRawServoRaw(f->payload, i + 1);
  u16 mean = (u16)(sum / (u32)outputs);
  // checkUpdraftWarning compares this average with its threshold and uses the time to ignore a
  // stale one.
  px4->updraft.averageMotorOutput = mean;
  px4->updraft.averageTime = now;
  if (vehicle->attitudeTargetTime != 0) return;  // the autopilot reports its thrust itself
  ParameterRecord* escType = &px4->integerParameters[Px4ParamFfIescType];
  requestParameterRead(escType, now);
  // The output range depends on this parameter, so no thrust is estimated until its value has been
  // received.
  if (escType->receiveTime == 0) return;
  bool type2 = escType->currentValue == 2;
  i64 lowest = type2 ? 1225 : 1300, range = type2 ? 575 : 620;
  // Maps 1300 to 1920, or 1225 to 1800 for type 2, onto 0 to 100 with clamping. A mean of 1610
  // gives 310 * 100 / 620 = 50. The bounds are signed 64-bit, so a mean below the lowest cannot
  // wrap.
  i64 percent = mean < lowest ? 0 : mean > lowest + range ? 100 : (mean - lowest) * 100 / range;
  vehicle->thrust = percent;
  vehicle->thrustTime = now;
}

void takeModeCommandAck(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  MissionProcedureState* mission = &px4->mission;
  // An acknowledgement of a mode change counts only while a mission is starting; at other times it
  // must not touch the mission state.
  if (commandAckCommand(f->payload) != CommandDoSetMode || mission->missionState != MissionStarting) return;
  u8 result = commandAckResult(f->payload);
  // Accepted (0) or in progress (5): the vehicle is taken to hold the mission just sent, so its
  // item count is recorded as known.
  if (result == 0 || result == 5) {
    setMissionStatus(vehicle, "Switching to Mission mode");
    mission->vehicleMissionCount = mission->itemCount;
    mission->missionCountKnown = 1;
    return;
  }
  if (result == 1) {
    setMissionStatusNow(vehicle, "Failed to switch to Mission mode (Temporarily Rejected)", now);
    return;  // the controller keeps trying
  }
  String text;
  // The remaining results end the start: the state returns to idle and the vehicle's item count is
  // no longer taken as known. A result of 6 reads "(Unrecognized error 6)".
  switch (result) {
    case 2: text = makeString("Failed to switch to Mission mode (Invalid Parameters)"); break;
    case 3: text = makeString("Failed to switch to Mission mode (Command not supported)"); break;
    case 4: text = makeString("Failed to switch to Mission mode (Execution failed)"); break;
    default: formatInt(&text, "Failed to switch to Mission mode (Unrecognized error @)", result); break;
  }
  vehicle->missionStatusText = text;
  vehicle->missionStatusTime = now;
  mission->missionState = MissionIdle;
  mission->missionCountKnown = 0;
}

void takeExtendedSysState(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  px4->landedState = extendedSysStateLandedState(f->payload);
  px4->extendedSysStateTime = now;
  // Must follow the landed state and its time, which the derivation reads, and precede the class
  // test below.
  storeModeName(px4, vehicle);
  px4->latestSysStateCopy = copyMavlinkFrame(f, px4->latestSysState, sizeof px4->latestSysState, now);
  // Skipped in flight, so this copy keeps the last message from before the vehicle flew while the
  // latest copy moves on.
  if (vehicle->modeClass < FlightModeFlying) {
    px4->notFlyingSysStateCopy = copyMavlinkFrame(f, px4->notFlyingSysState, sizeof px4->notFlyingSysState, now);
  }
}

}  // namespace

// Builds the text from a system state prefix and the mode, such as "ACTIVE - AUTO - MISSION", and
// refines the class step by step: armed or disarmed, then flying, then flying a mission or flying
// home.
Px4ModeName getPx4ModeName(const Px4ControlState* px4) {
  Px4ModeName name = {emptyString(), FlightModeUnknown};
  if (px4->heartbeatTime == 0) {
    name.text = makeString("UNKNOWN");
    return name;
  }
  name.modeClass = (px4->baseMode & MavModeFlagSafetyArmed) ? FlightModeArmedOnGround : FlightModeDisarmed;
  // These states replace the mode text entirely and return before the class is refined, so it
  // stays at armed on ground or disarmed.
  switch (px4->systemStatus) {
    case MavStateBoot: name.text = makeString("BOOTING"); return name;
    case MavStateCalibrating: name.text = makeString("CALIBRATING"); return name;
    case MavStatePoweroff: name.text = makeString("POWERING OFF"); return name;
    case MavStateFlightTermination: name.text = makeString("TERMINATING FLIGHT"); return name;
    default: break;
  }
  // Guards the prefix table below, which has entries for states 0 to 6 only.
  if (px4->systemStatus > MavStateFlightTermination) {
    formatInt(&name.text, "UNKNOWN STATE (@)", px4->systemStatus);
    return name;
  }
  // Entries 1 and 2 are empty because booting and calibrating have already returned.
  static const char* const prefixes[7] = {"UNINITIALIZED - ", "", "", "STANDBY - ", "ACTIVE - ", "CRITICAL - ",
                                          "EMERGENCY - "};
  String* text = &name.text;
  appendCString(text, prefixes[px4->systemStatus]);
  if (name.modeClass == FlightModeArmedOnGround) {
    // Armed alone does not tell ground from air: without an extended system state the class is
    // unknown, and landed states from 2 up (in air, taking off, landing) count as flying.
    if (px4->extendedSysStateTime == 0) name.modeClass = FlightModeUnknown;
    else if (px4->landedState >= 2) name.modeClass = FlightModeFlying;
  }
  String part;
  switch (px4->mainMode) {
    case 1: appendCString(text, "MANUAL"); break;
    case 2: appendCString(text, "ALTCTL"); break;
    case 3:
      appendCString(text, "POSCTL");
      if (px4->subMode == 1) appendCString(text, " - ORBIT");
      else if (px4->subMode == 2) appendCString(text, " - SLOW");
      else if (px4->subMode != 0) appendString(text, *formatInt(&part, " - UNKNOWN SUB MODE (@)", px4->subMode));
      break;
    case 4: {
      appendCString(text, "AUTO - ");
      static const char* const subModes[9] = {nullptr, "READY", "TAKEOFF", "LOITER", "MISSION", "RTL", "LAND",
                                              "FOLLOW TARGET", "PRECISION LAND"};
      u8 sub = px4->subMode;
      if (sub >= 1 && sub <= 8) appendCString(text, subModes[sub]);
      else appendString(text, *formatInt(&part, " - UNKNOWN SUB MODE (@)", sub));
      // Refines only a vehicle already known to be flying, so one armed on the ground in mission
      // mode stays armed on ground. Sub mode 8 is the precision landing.
      if (name.modeClass == FlightModeFlying) {
        if (sub == Px4AutoMission) name.modeClass = FlightModeFlyingMission;
        else if (sub == Px4AutoRtl || sub == Px4AutoLand || sub == 8) name.modeClass = FlightModeFlyingHomeOrLanding;
      }
      break;
    }
    case 5: appendCString(text, "ACRO"); break;
    case 6: appendCString(text, "OFFBOARD"); break;
    case 7: appendCString(text, "STABILIZED"); break;
    case 8: appendCString(text, "RATTITUDE"); break;
    case 10: appendCString(text, "PENDING"); break;
    default: appendString(text, *formatInt(&part, "UNKNOWN MODE (@)", px4->mainMode)); break;
  }
  return name;
}

u32 handlePx4Message(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, ParameterStore* parameters,
                     WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                     u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now) {
  // Answers go to the vehicle's autopilot ids, while senderIds identifies this side.
  AutopilotLink link = {linkAddress, socket, sequence, senderIds, statistics, vehicle->autopilotSenderIds};
  switch (f->messageId) {
    case HeartbeatId: {
      // PX4 keeps its main mode in the custom mode's third byte and its sub mode in the fourth.
      u32 customMode = heartbeatCustomMode(f->payload);
      px4->heartbeatTime = now;
      px4->baseMode = heartbeatBaseMode(f->payload);
      px4->systemStatus = heartbeatSystemStatus(f->payload);
      // For example, 0x05040000 gives main mode 4 and sub mode 5, which is AUTO with RTL.
      px4->mainMode = (u8)(customMode >> 16);
      px4->subMode = (u8)(customMode >> 24);
      storeModeName(px4, vehicle);
      return 1;
    }
    case ParamValueId: takeParamValue(f, px4, parameters, now); return 1;
    case ServoOutputRawId: takeServoOutputs(f, px4, vehicle, now); break;
    case MissionRequestId:
    case MissionRequestIntId: answerMissionItemRequest(f, &px4->mission, vehicle, link, now); break;
    case MissionCurrentId:
      // PX4 names the item it flies to: the one before it was reached.
      takeReachedMissionItem(&px4->mission, missionEditor, (u32)missionCurrentSeq(f->payload) - 1);
      break;
    case MissionCountId: takeMissionCount(f, &px4->mission, AutopilotPx4, link, now); break;
    case MissionAckId: takeMissionAck(f, &px4->mission, AutopilotPx4, vehicle, senderIds, now); break;
    case CommandAckId: takeModeCommandAck(f, px4, vehicle, now); break;
    case WindCovId:
      // The message gives wind in north-east-down axes, so x is north and y is east.
      px4->windNorth = windCovWindX(f->payload);
      px4->windEast = windCovWindY(f->payload);
      px4->windTime = now;
      break;
    case ExtendedSysStateId: takeExtendedSysState(f, px4, vehicle, now); return 1;
    case OdometryId: {
      recordMessageArrival(&px4->odometry, now);
      return 1;
    }
    default:
      // Only the arrival time is noted; the message is still reported as not taken.
      if (f->messageId >= OpenDroneIdBasicId && f->messageId <= OpenDroneIdAuthenticationId) {
        px4->openDroneIdTime = now;
      }
      break;
  }
  return 0;
}
