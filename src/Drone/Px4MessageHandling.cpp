/*
 * Turns MAVLink messages from a PX4 autopilot into control and vehicle state, and answers those
 * that belong to a mission transfer. handlePx4Message dispatches on the message id. During an
 * upload the vehicle asks for items and answerItemRequest sends them; takeMissionAck then moves
 * the state from MissionUploading to MissionStarting, or to MissionIdle on an error, and
 * takeModeCommandAck follows the switch to mission mode. Heartbeats and EXTENDED_SYS_STATE both
 * feed getPx4ModeName, which derives the mode text and class. Replies leave through the sendPx4
 * functions, which need a free slot in the socket's send ring.
 */
#include <cmath>
#include <cstring>

#include "Drone/Drone.h"
#include "Drone/DroneLinkServices.h"
#include "Drone/Px4Link.h"
#include "Foundation/Formatter.h"
#include "Network/Socket.h"

namespace {

enum : u32 {
  HeartbeatId = 0,
  ParamValueId = 22,
  ServoOutputRawId = 36,
  MissionItemId = 39,
  MissionRequestId = 40,
  MissionCurrentId = 42,
  MissionCountId = 44,
  MissionAckId = 47,
  MissionRequestIntId = 51,
  MissionItemIntId = 73,
  CommandAckId = 77,
  WindCovId = 231,
  ExtendedSysStateId = 245,
  OdometryId = 331,
  OpenDroneIdBasicIdId = 12900,
  OpenDroneIdAuthenticationId = 12902,
};

enum : u8 { MissionResultAccepted = 0, MissionResultCancelled = 15, ParamTypeInt32 = 6, ParamTypeReal32 = 9 };
enum : u16 { CommandDoSetMode = 176, CommandDoChangeSpeed = 178, CommandNavWaypoint = 16 };
enum { MissionItemPayloadLength = 38 };

// senderIds holds the system id in the high byte and the component id in the low one: system 255,
// component 190 is 255 * 256 + 190 = 65470. Both must match.
bool addressedToUs(u8 targetSystem, u8 targetComponent, u16 senderIds) {
  return (u16)(targetSystem << 8 | targetComponent) == senderIds;
}

// MAVLink payloads are little-endian, so the low byte goes first: 300 becomes 44, 1.
void putU16(u8* at, u16 v) {
  at[0] = (u8)v;
  at[1] = (u8)(v >> 8);
}
// Copies the bytes in host order, which fits the wire on a little-endian machine; memcpy allows
// any alignment of the target.
void putF32(u8* at, f32 v) { memcpy(at, &v, 4); }
void putI32(u8* at, i32 v) { memcpy(at, &v, 4); }

// Converts degrees to 1e-7 degrees, cut toward zero: 47.5 becomes 475000000. The range is tested
// before the cast because converting a double that does not fit an i32 is undefined. The test is
// negated because NaN fails both comparisons.
i32 truncatedE7(f64 degrees) {
  f64 scaled = std::trunc(degrees * 1e7);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return 0;  // NaN or beyond the globe
  return (i32)scaled;
}

// MISSION_ITEM (f32 degrees) or MISSION_ITEM_INT (1e-7 degrees) of item seq.
void sendMissionItem(const Px4ControlState* px4, const Px4Link& link, u16 seq, bool integer, i64 now) {
  // seq must be below itemCount; answerItemRequest checks this before the call.
  const MissionItem& item = px4->items[seq];
  u8 p[MissionItemPayloadLength] = {};
  putF32(p, item.param1);
  putF32(p + 4, item.param2);
  putF32(p + 8, item.param3);
  putF32(p + 12, item.param4);
  // The two messages share one layout and differ only in these two fields. The float form is
  // coarser: near 100 degrees, neighbouring f32 values lie about 7.6e-6 degrees apart, just under
  // a metre of longitude at the equator.
  if (integer) {
    putI32(p + 16, truncatedE7(item.latitude));
    putI32(p + 20, truncatedE7(item.longitude));
  } else {
    putF32(p + 16, (f32)item.latitude);
    putF32(p + 20, (f32)item.longitude);
  }
  putF32(p + 24, item.altitude);
  putU16(p + 28, seq);
  putU16(p + 30, item.command);
  p[32] = (u8)(link.targetIds >> 8);
  p[33] = (u8)link.targetIds;
  p[34] = item.frame;
  p[35] = 0;  // current
  p[36] = 1;  // autocontinue
  p[37] = 0;  // mission_type: mission
  // The result is dropped: if the send ring is full nothing goes out, and the item is sent only
  // when the vehicle asks again.
  sendPx4Message(link, integer ? MissionItemIntId : MissionItemId, p, sizeof p, now);
}

// The number of NAV_WAYPOINT items from the first up to and including item.
i64 waypointNumber(const Px4ControlState* px4, i32 item) {
  i64 n = 0;
  // With the cruise-speed item at 0 and waypoints at 1 and 2, item 2 is waypoint 2.
  for (i32 i = 0; i <= item && i < Px4MissionItemCapacity; ++i) n += px4->items[i].command == CommandNavWaypoint;
  return n;
}

// Words a MISSION_ACK error for the status line. The ack carries no sequence number, so errors
// about an item are tied to the last one requested. Type 0 means accepted and is handled by
// takeMissionAck before this call.
String uploadFailureText(const Px4ControlState* px4, u8 type) {
  String s = emptyString();
  switch (type) {
    case 1: return makeString("Upload Failed (Generic Error / Not accepting mission commands at all right now)");
    case 2: return makeString("Upload Failed (Coordinate Frame is not supported)");
    case 4: return makeString("Upload Failed (Mission items exceed storage space)");
    case 13: return makeString("Upload Failed (Mission item received out of sequence)");
    case 14: return makeString("Upload Failed (Denied)");
    case 15: return makeString("Upload Failed (Cancelled)");
    default: break;
  }
  i32 last = px4->lastRequestedSequence;
  // Without a valid last item there is no command to choose a text by, and items must not be
  // indexed.
  if (last < 0 || last >= px4->itemCount) {
    formatInt(&s, "Upload Failed (Unrecognized error @)", type);
    return s;
  }
  u16 command = px4->items[last].command;
  if (type == 3) {
    formatInt(&s, "Upload Failed (Command @ not supported)", command);
    return s;
  }
  // The texts for types 5 to 12: a waypoint's, the cruise-speed item's, any other item's.
  static const char* const waypointTexts[8] = {
      "Upload Failed (One of the parameters of WP @ has an invalid value)",
      "Upload Failed (Hold Time of WP @ has an invalid value)",
      "Upload Failed (Accept Radius of WP @ has an invalid value)",
      "Upload Failed (Pass Radius of WP @ has an invalid value)",
      "Upload Failed (Yaw Angle of WP @ has an invalid value)",
      "Upload Failed (Latitude of WP @ has an invalid value)",
      "Upload Failed (Longitude of WP @ has an invalid value)",
      "Upload Failed (Altitude of WP @ has an invalid value)",
  };
  // All three tables are indexed by type - 5 and must keep the same order. Type 7 concerns
  // parameter 2, which is the accept radius of a waypoint but the speed in this item.
  static const char* const speedTexts[8] = {
      "Upload Failed (One of the parameters of the cruise speed mission item has an invalid value)",
      "Upload Failed (Speed reference an invalid value)",
      "Upload Failed (Cruise speed has an invalid value)",
      "Upload Failed (Throttle has an invalid value)",
      "Upload Failed (Param4 of the cruise speed mission item has an invalid value)",
      "Upload Failed (X of the cruise speed mission item has an invalid value)",
      "Upload Failed (Y of the cruise speed mission item has an invalid value)",
      "Upload Failed (Z of the cruise speed mission item has an invalid value)",
  };
  static const char* const otherTexts[8] = {
      "Upload Failed (One of the parameters has an invalid value)",
      "Upload Failed (Param 1 has an invalid value)",
      "Upload Failed (Param 2 has an invalid value)",
      "Upload Failed (Param 3 has an invalid value)",
      "Upload Failed (Param 4 has an invalid value)",
      "Upload Failed (X has an invalid value)",
      "Upload Failed (Y has an invalid value)",
      "Upload Failed (Z has an invalid value)",
  };
  i64 wp = waypointNumber(px4, last);
  if (type >= 5 && type <= 12) {
    if (command == CommandNavWaypoint) formatInt(&s, waypointTexts[type - 5], wp);
    else if (command == CommandDoChangeSpeed) s = makeString(speedTexts[type - 5]);
    else s = makeString(otherTexts[type - 5]);
    return s;
  }
  // Only types above 15 get this far.
  if (command == CommandNavWaypoint) {
    formatIntInt(&s, "Upload Failed (Unrecognized error @ after uploading WP @)", type, wp);
  } else {
    formatInt(&s, "Upload Failed (Unrecognized error @)", type);
  }
  return s;
}

// Must run after the message's fields are stored, since getPx4ModeName reads them from the state.
void storeModeName(Px4ControlState* px4, VehicleState* vehicle) {
  Px4ModeName name = getPx4ModeName(px4);
  vehicle->modeText = name.text;
  vehicle->modeClass = name.modeClass;
}

// Compares all 16 bytes because a MAVLink parameter name of full length has no terminator. Shorter
// names must therefore be padded with zeros, as takeParamValue does. Returns -1 for a name that is
// not in the table.
i32 trackedIndex(const char (*table)[17], i32 count, const u8* name) {
  for (i32 i = 0; i < count; ++i) {
    if (memcmp(table[i], name, 16) == 0) return i;
  }
  return -1;
}

// Looks up the tracked record by type and name, then passes the frame on even when there is none,
// with record left null. A tracked name that arrives with the other type finds no record.
void takeParamValue(const MavlinkFrame* f, Px4ControlState* px4, ParameterStore* parameters, i64 now) {
  u8 name[16] = {};
  // Stops at the first zero, so bytes behind the terminator cannot spoil the comparison.
  for (i32 i = 0; i < 16 && f->payload[8 + i]; ++i) name[i] = f->payload[8 + i];
  ParameterRecord* record = nullptr;
  MavlinkDevice* device = &px4->autopilot;
  u8 type = f->payload[24];
  if (type == ParamTypeInt32) {
    i32 at = trackedIndex(px4TrackedIntegerNames, Px4TrackedIntegerCount, name);
    if (at >= 0) record = &px4->integerParameters[at];
    if (at == Px4ParamCbrkParamblock) device = &px4->parameterBlock;
  } else if (type == ParamTypeReal32) {
    i32 at = trackedIndex(px4TrackedRealNames, Px4TrackedRealCount, name);
    if (at >= 0) record = &px4->realParameters[at];
  }
  // The parameter block's own report is keyed by that device too, also when untracked.
  if (memcmp(name, px4TrackedIntegerNames[Px4ParamCbrkParamblock], 16) == 0) device = &px4->parameterBlock;
  handlePx4ParamValue(parameters, record, now, f, device);
}

void takeServoOutputs(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  if (f->payload[20] != 0) return;  // port 0 only
  // The number of motors to average, by frame kind; other kinds give 0 and are skipped.
  i32 outputs = vehicle->frameKind == 0 ? 4 : vehicle->frameKind == 2 ? 6 : vehicle->frameKind == 1 ? 3 : 0;
  if (outputs == 0) return;
  u32 sum = 0;
  // The outputs follow a 4-byte timestamp, two bytes each.
  for (i32 i = 0; i < outputs; ++i) sum += payloadU16(f, 4 + 2 * i);
  u16 mean = (u16)(sum / (u32)outputs);
  // Stored before the returns below, so the updraft state gets the average even when no thrust is
  // derived here.
  px4->updraft.averageMotorOutput = mean;
  px4->updraft.averageTime = now;
  if (vehicle->attitudeTargetTime != 0) return;  // the autopilot reports its thrust itself
  // The scale below depends on the ESC type, so no thrust is set until that parameter has been
  // received.
  ParameterRecord* escType = &px4->integerParameters[Px4ParamFfIescType];
  requestParameterRead(escType, now);
  if (!escType->receiveTime != 0) return;
  bool type2 = escType->currentValue == 2;
  // Maps the mean to per cent of the ESC's range, held between 0 and 100. A mean of 1500 gives
  // (1500 - 1225) * 100 / 575 = 47 for type 2 and (1500 - 1300) * 100 / 620 = 32 otherwise.
  i64 lowest = type2 ? 1225 : 1300, range = type2 ? 575 : 620;
  i64 percent = mean < lowest ? 0 : mean > lowest + range ? 100 : (mean - lowest) * 100 / range;
  vehicle->thrust = percent;
  vehicle->thrustTime = now;
}

void answerItemRequest(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, const Px4Link& link,
                       i64 now) {
  px4->uploadProgressTime = now;
  u16 seq = payloadU16(f, 0);
  if (!addressedToUs(f->payload[2], f->payload[3], link.senderIds) || f->payload[4] != 0) return;
  if (px4->missionState != MissionUploading || seq >= px4->itemCount) return;
  // The reply takes the form asked for: MISSION_ITEM_INT for an INT request, MISSION_ITEM for the
  // plain one. A repeated request simply sends the same item again.
  sendMissionItem(px4, link, seq, f->messageId == MissionRequestIntId, now);
  // uploadFailureText names this item if the upload is refused.
  px4->lastRequestedSequence = (i16)seq;
  String text;
  // seq + 1 makes the last item read 100: sequence 3 of 8 items shows 4 * 100 / 8 = 50. The
  // divisor is not zero, since seq is below it.
  formatInt(&text, "Uploading @%", ((i64)seq + 1) * 100 / px4->itemCount);
  vehicle->missionStatusText = text;
}

void takeMissionCurrent(const MavlinkFrame* f, Px4ControlState* px4, WaypointMissionEditor* missionEditor) {
  u16 seq = payloadU16(f, 0);
  droneLinkServices.removeReachedWaypoints(missionEditor, (u32)seq - 1);
  // Tested after the removal, so it sees the waypoints that are left. The mission is over when
  // none remain or the first one was not uploaded; the count comes first so that waypoint 0 is
  // read only if it exists.
  if (droneLinkServices.missionWaypointCount(missionEditor) <= 0 ||
      droneLinkServices.missionWaypoint(missionEditor, 0).uploadState == 0) {
    px4->missionState = MissionIdle;
  }
}

// Learns how many items the vehicle holds, without fetching them. An equal count leaves
// ownMissionOnVehicle as it was, because the same size alone does not show whose mission it is.
void takeMissionCount(const MavlinkFrame* f, Px4ControlState* px4, const Px4Link& link, i64 now) {
  if (f->payload[4] != 0) return;
  u16 count = payloadU16(f, 0);
  px4->vehicleMissionCount = count;
  px4->missionCountKnown = 1;
  // A mission of another size is none this run uploaded.
  if (count == 0 || count != px4->itemCount) px4->ownMissionOnVehicle = 0;
  // Cancels the download the count would start (no mission_type: 3 bytes).
  const u8 ack[3] = {(u8)(link.targetIds >> 8), (u8)link.targetIds, MissionResultCancelled};
  sendPx4Message(link, MissionAckId, ack, sizeof ack, now);
}

// Ends an upload. Outside MissionUploading the ack is ignored, so a repeated one cannot disturb a
// mission that is already starting.
void takeMissionAck(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, u16 senderIds, i64 now) {
  if (!addressedToUs(f->payload[0], f->payload[1], senderIds) || f->payload[3] != 0) return;
  if (px4->missionState != MissionUploading) return;
  u8 type = f->payload[2];
  if (type == MissionResultAccepted) {
    px4->missionState = MissionStarting;
    // The vehicle has just accepted these items, so its count is known without asking.
    px4->vehicleMissionCount = px4->itemCount;
    px4->missionCountKnown = 1;
    px4->modeCommandTime = 0;  // the first mode command goes out at once
    px4->uploadProgressTime = now;
    px4->ownMissionOnVehicle = 1;
    return;
  }
  vehicle->missionStatusText = uploadFailureText(px4, type);
  vehicle->missionStatusTime = now;
  px4->missionState = MissionIdle;
  // After a failed upload the vehicle's item count is no longer certain.
  px4->missionCountKnown = 0;
}

void takeModeCommandAck(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  // An ack for a mode change made outside a mission start must not touch the mission state.
  if (payloadU16(f, 0) != CommandDoSetMode || px4->missionState != MissionStarting) return;
  u8 result = f->payload[2];
  // 0 is accepted and 5 in progress. The state stays MissionStarting, because the ack answers the
  // command and does not show that the mode has changed.
  if (result == 0 || result == 5) {
    setMissionStatus(vehicle, "Switching to Mission mode");
    px4->vehicleMissionCount = px4->itemCount;
    px4->missionCountKnown = 1;
    return;
  }
  if (result == 1) {
    setMissionStatusNow(vehicle, "Failed to switch to Mission mode (Temporarily Rejected)", now);
    return;  // the controller keeps trying
  }
  String text;
  // Unlike the temporary rejection above, these results end the start attempt and return the
  // mission to idle.
  switch (result) {
    case 2: text = makeString("Failed to switch to Mission mode (Invalid Parameters)"); break;
    case 3: text = makeString("Failed to switch to Mission mode (Command not supported)"); break;
    case 4: text = makeString("Failed to switch to Mission mode (Execution failed)"); break;
    default: formatInt(&text, "Failed to switch to Mission mode (Unrecognized error @)", result); break;
  }
  vehicle->missionStatusText = text;
  vehicle->missionStatusTime = now;
  px4->missionState = MissionIdle;
  px4->missionCountKnown = 0;
}

void takeExtendedSysState(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, i64 now) {
  px4->landedState = f->payload[1];
  px4->extendedSysStateTime = now;
  // Needs the two fields set above, and sets the modeClass that decides on the second copy below.
  storeModeName(px4, vehicle);
  px4->latestSysStateCopy = copyMavlinkFrame(f, px4->latestSysState, sizeof px4->latestSysState, (u64)now);
  // Relies on the order of the mode classes: those below FlightModeFlying count as not flying. In
  // flight this copy is not renewed, so it keeps the last frame from before.
  if (vehicle->modeClass < FlightModeFlying) {
    px4->notFlyingSysStateCopy = copyMavlinkFrame(f, px4->notFlyingSysState, sizeof px4->notFlyingSysState, (u64)now);
  }
}

}  // namespace

// Leaves missionStatusTime as it was.
void setMissionStatus(VehicleState* vehicle, const char* text) { vehicle->missionStatusText = makeString(text); }

void setMissionStatusNow(VehicleState* vehicle, const char* text, i64 now) {
  vehicle->missionStatusText = makeString(text);
  vehicle->missionStatusTime = now;
}

bool sendPx4Message(const Px4Link& link, u32 messageId, const u8* payload, i64 length, i64 now) {
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  if (!slot) return false;
  // Wraps the finished payload in a writer; position is set to length so that its bytes count as
  // already written. The cast drops const only to suit makeByteWriter.
  ByteWriter bytes = makeByteWriter((void*)payload, length);
  bytes.position = length;
  writeMavlinkMessage(0, messageId, &bytes, slot, link.sequence, link.senderIds, link.statistics, (u64)now);
  return true;
}

bool sendPx4CommandLong(const Px4Link& link, u16 command, f32 param1, f32 param2, f32 param3, f32 param4, f32 param5,
                        f32 param6, f32 param7, i64 now) {
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  if (!slot) return false;
  sendCommandLong(command, param1, param2, param3, param4, param5, param6, param7, link.targetIds, slot, link.sequence,
                  link.senderIds, link.statistics, (u64)now);
  return true;
}

bool sendPx4SetMode(const Px4Link& link, u8 mainMode, u8 subMode, i64 now) {
  // Mission mode, for example, goes out with parameters 1, 4, 4.
  return sendPx4CommandLong(link, CommandDoSetMode, 1, mainMode, subMode, 0, 0, 0, 0, now);
}

// Builds the text and the class together. Armed, with system status 4, landed state 2, main mode 4
// and sub mode 4, the result is "ACTIVE - AUTO - MISSION" and FlightModeFlyingMission.
Px4ModeName getPx4ModeName(const Px4ControlState* px4) {
  Px4ModeName name = {emptyString(), FlightModeUnknown};
  if (px4->heartbeatTime == 0) {
    name.text = makeString("UNKNOWN");
    return name;
  }
  // 0x80 is MAVLink's armed flag. A disarmed vehicle keeps FlightModeDisarmed throughout; only the
  // armed class is refined below.
  name.modeClass = (px4->baseMode & 0x80) ? FlightModeArmedOnGround : FlightModeDisarmed;
  // These four states replace the mode text altogether and return with the class as set so far.
  switch (px4->systemStatus) {
    case 1: name.text = makeString("BOOTING"); return name;
    case 2: name.text = makeString("CALIBRATING"); return name;
    case 7: name.text = makeString("POWERING OFF"); return name;
    case 8: name.text = makeString("TERMINATING FLIGHT"); return name;
    default: break;
  }
  // Keeps the index into prefixes in range: after this test only 0 and 3 to 6 remain.
  if (px4->systemStatus > 8) {
    formatInt(&name.text, "UNKNOWN STATE (@)", px4->systemStatus);
    return name;
  }
  static const char* const prefixes[7] = {"UNINITIALIZED - ", "", "", "STANDBY - ", "ACTIVE - ", "CRITICAL - ",
                                          "EMERGENCY - "};
  String* text = &name.text;
  appendCString(text, prefixes[px4->systemStatus]);
  if (name.modeClass == FlightModeArmedOnGround) {
    // Being armed does not tell ground from air. Until an EXTENDED_SYS_STATE arrives the class is
    // unknown; landed states from 2 up (in air, taking off, landing) count as flying.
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
      // Keeps the index off the null entry 0 and within the table.
      if (sub >= 1 && sub <= 8) appendCString(text, subModes[sub]);
      else appendString(text, *formatInt(&part, " - UNKNOWN SUB MODE (@)", sub));
      // Only a flying vehicle is classed by its sub mode; with mission mode chosen on the ground
      // the class stays FlightModeArmedOnGround.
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

// Heartbeats, PARAM_VALUE, EXTENDED_SYS_STATE and odometry return 1. The other messages return 0
// even when they have changed state or been answered here.
u32 handlePx4Message(const MavlinkFrame* f, Px4ControlState* px4, VehicleState* vehicle, ParameterStore* parameters,
                     WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                     u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now) {
  // Replies carry our senderIds and are aimed at the autopilot ids kept in the vehicle state.
  Px4Link link = {linkAddress, socket, sequence, senderIds, statistics, vehicle->autopilotSenderIds};
  switch (f->messageId) {
    case HeartbeatId:
      px4->heartbeatTime = now;
      px4->baseMode = f->payload[6];
      px4->systemStatus = f->payload[7];
      // The heartbeat starts with the custom mode as a little-endian u32, in which PX4 keeps the
      // main mode in byte 2 and the sub mode in byte 3: 0x04040000 is AUTO with MISSION.
      px4->mainMode = f->payload[2];
      px4->subMode = f->payload[3];
      storeModeName(px4, vehicle);
      return 1;
    case ParamValueId: takeParamValue(f, px4, parameters, now); return 1;
    case ServoOutputRawId: takeServoOutputs(f, px4, vehicle, now); break;
    case MissionRequestId:
    case MissionRequestIntId: answerItemRequest(f, px4, vehicle, link, now); break;
    case MissionCurrentId: takeMissionCurrent(f, px4, missionEditor); break;
    case MissionCountId: takeMissionCount(f, px4, link, now); break;
    case MissionAckId: takeMissionAck(f, px4, vehicle, senderIds, now); break;
    case CommandAckId: takeModeCommandAck(f, px4, vehicle, now); break;
    case WindCovId:
      // The wind components follow an 8-byte timestamp.
      px4->windNorth = payloadF32(f, 8);
      px4->windEast = payloadF32(f, 12);
      px4->windTime = now;
      break;
    case ExtendedSysStateId: takeExtendedSysState(f, px4, vehicle, now); return 1;
    case OdometryId: {
      // Only the arrival is recorded; the payload is not read here.
      recordMessageArrival(&px4->odometry, now);
      return 1;
    }
    default:
      // Both ends are included, so 12901 counts as well.
      if (f->messageId >= OpenDroneIdBasicIdId && f->messageId <= OpenDroneIdAuthenticationId) {
        px4->openDroneIdTime = now;
      }
      break;
  }
  return 0;
}
