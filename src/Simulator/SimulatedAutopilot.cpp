// The simulated autopilot's MAVLink side: the three loopback sockets, the
// ground station learnt from its HEARTBEAT, parameters, mission and rally
// uploads, commands, and the telemetry a ground station flies by.
//
// Sections: sending, parameters, missions, commands, the receive step,
// telemetry.
#include <cmath>
#include <cstring>

#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/Px4FlightController.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/ProductVersion.h"
#include "Foundation/Saturate.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Simulator/SimulatorFrame.h"

// Indexed by SimulatorLink when the sockets are opened, so the order must match that enum.
u16 simulatorPorts[3] = {SimulatorAutopilotPort, SimulatorPayloadPrimaryPort, SimulatorPayloadSecondaryPort};

namespace {

const i64 SlowTelemetryPeriod = Second;
const i64 FastTelemetryPeriod = Second / 10;
const i64 HomePositionPeriod = 2 * Second;
const i64 ItemRequestPeriod = 2 * Second;
// Holds the extended state back behind the heartbeat, so the two do not go out in the same step.
const i64 HeartbeatToExtendedState = Second / 2;
// System in the high byte and component in the low byte, the same packing that writeTargets takes
// apart.
const u16 AutopilotIds = SimulatedSystemId << 8 | SimulatedAutopilotComponent;
// Compared exactly with param2 of the arm command; any other value is an ordinary disarm.
const f32 ForcedDisarm = 21196;
// Up to this height above the ground below it the drone counts as landed for a disarm.
const f64 LandingMargin = 0.1;  // m

// The custom mode flag is in both values because the heartbeat carries the PX4 mode in its custom
// mode field. Active differs from standby by the armed flag.
enum : u8 {
  SatellitesVisible = 14,
  BaseModeStandby = MavModeFlagCustomModeEnabled | MavModeFlagStabilizeEnabled | MavModeFlagManualInputEnabled,
  BaseModeActive = BaseModeStandby | MavModeFlagSafetyArmed,
};
// MAV_PROTOCOL_CAPABILITY: mission float and int items, COMMAND_INT,
// parameters bytewise, MAVLink 2.
const u64 AutopilotCapabilities = 1 | 4 | 8 | 16 | 8192;
const u16 SimulatorVendorId = 0xB7B7;  // marks the built-in simulator to the rest of the system
const u16 SimulatorProductId = 0xB7B7;
const f32 BatteryVoltageMillivolts = 40000;
// A PARAM_REQUEST_LIST's values a frame, leaving the telemetry room.
const i32 ParametersPerFrame = 8;
const u8 SeverityWarning = 4;  // MAV_SEVERITY_WARNING

// ---------------------------------------------------------------- sending

// A message in MAVLink 2 once the station speaks it; in MAVLink 1 it has
// exactly its base fields, as a receiver that checks lengths wants them:
// the extension fields go only into MAVLink 2 frames.
struct Message {
  ByteWriter* w;  // null: no peer, or the send ring is full
  LengthFieldMark mark;
  bool version2;
};

// Every send begins here. The caller must test w before it writes, and must end a begun message
// with finishMessage. The sequence number is handed on only once a slot is there, so a message
// that finds no slot does not touch it.
Message beginMessage(SimulatorFrame* f, u32 messageId) {
  SimulatedPx4Drone* d = f->drone;
  if (d->groundStation.family == AddressFamilyNone) return Message{};
  ByteWriter* w = allocSendSlot(d->groundStation, f->sockets[SimulatorAutopilotLink]);
  if (!w) return Message{};
  bool version2 = d->groundStationVersion2 != 0;
  // The version is kept with the message, so the extension fields written later agree with the
  // header begun here.
  return Message{w, beginMavlinkPacket(&d->mavlinkSequence, AutopilotIds, messageId, version2, w), version2};
}

void finishMessage(Message* m) { finishMavlinkPacket(m->mark, m->w); }

void writeI32(i32 v, ByteWriter* w) { writeI32Le(v, w); }
void writeI16(i16 v, ByteWriter* w) { writeU16Le((u16)v, w); }

void writeTargets(u16 ids, ByteWriter* w) {
  writeByte((u8)(ids >> 8), w);
  writeByte((u8)ids, w);
}

// requester: the ids of the command's sender.
bool sendCommandAck(SimulatorFrame* f, u16 command, u8 result, u16 requester) {
  Message m = beginMessage(f, CommandAckId);
  // False tells the caller that no acknowledgement went out, which the capabilities request uses
  // to hold back its second message.
  if (!m.w) return false;
  writeU16Le(command, m.w);
  writeByte(result, m.w);
  if (m.version2) {
    writeByte(0, m.w);     // progress
    writeI32Le(0, m.w);    // result_param2
    writeTargets(requester, m.w);
  }
  finishMessage(&m);
  return true;
}

// mission_type, a MAVLink 2 extension, where a message ends with it.
void writeMissionType(const Message& m, u8 missionType) {
  if (m.version2) writeByte(missionType, m.w);
}

void sendMissionAck(SimulatorFrame* f, u8 result, u8 missionType) {
  Message m = beginMessage(f, MissionAckId);
  if (!m.w) return;
  // These are the ids stored from the latest mission message, so a handler must store them before
  // it answers.
  writeTargets(f->drone->groundStationIds, m.w);
  writeByte(result, m.w);
  writeMissionType(m, missionType);
  finishMessage(&m);
}

// STATUSTEXT: a text of at most 50 bytes in one chunk.
void sendStatusText(SimulatorFrame* f, u8 severity, const char* text) {
  Message m = beginMessage(f, StatusTextId);
  if (!m.w) return;
  // The field always goes out whole. A shorter text is padded with zeros, and one of 50 bytes has
  // no zero at its end.
  u8 field[50] = {};
  memcpy(field, text, strnlen(text, sizeof field));
  writeByte(severity, m.w);
  writeBytes(field, sizeof field, m.w);
  finishMessage(&m);
}

// Target ids at payload offset `at` (target_system, then target_component):
// this system, and this component or all of them (0); commands may be for
// every system (0) too.
bool isAddressedToAutopilot(const MavlinkFrame* frame, i32 at, bool anySystem = false) {
  // Target 0/0 passes only with anySystem set, while this system with component 0 passes for every
  // message.
  u8 system = frame->payload[at], component = frame->payload[at + 1];
  bool systemMatches = system == SimulatedSystemId || (anySystem && system == 0);
  return systemMatches && (component == SimulatedAutopilotComponent || component == 0);
}

// ------------------------------------------------------------- parameters

bool sendParameterValue(SimulatorFrame* f, i32 index) {
  Message m = beginMessage(f, ParamValueId);
  if (!m.w) return false;
  // Parameters are held as raw 32-bit patterns, so integers and floats go out through the same
  // write and the type byte below tells them apart.
  writeU32Le(f->drone->parameters[index], m.w);
  writeU16Le(SimulatedParameterCount, m.w);
  writeU16Le((u16)index, m.w);
  // Indexes run through the integers first and then the reals. An index equal to
  // SimulatedIntegerParameterCount is therefore entry 0 of the real names.
  bool integer = index < SimulatedIntegerParameterCount;
  writeBytes(integer ? (const u8*)px4TrackedIntegerNames[index]
                     : (const u8*)px4TrackedRealNames[index - SimulatedIntegerParameterCount],
             ParameterNameLength, m.w);
  writeByte(integer ? ParameterTypeInt32 : ParameterTypeReal32, m.w);
  finishMessage(&m);
  return true;
}

// PARAM_REQUEST_LIST: every value, sent a few a frame by the send step.
void takeParameterListRequest(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, ParamRequestListTargetSystemOffset)) return;
  // A request during a running list starts it again from the first parameter.
  f->drone->parameterListRemaining = SimulatedParameterCount;
}

void sendParameterList(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  for (i32 sent = 0; sent < ParametersPerFrame && d->parameterListRemaining > 0; ++sent) {
    // Keeps the index computed below from becoming negative.
    if (d->parameterListRemaining > SimulatedParameterCount) d->parameterListRemaining = SimulatedParameterCount;
    // The index counts up as the remainder counts down: the full count gives 0, and a remainder of
    // 1 gives the last parameter. When no slot is free the remainder is unchanged, so the list
    // goes on with the same parameter at the next call.
    if (!sendParameterValue(f, SimulatedParameterCount - d->parameterListRemaining)) return;
    d->parameterListRemaining -= 1;
  }
}

// PARAM_REQUEST_READ: by index, or by name with index -1.
void takeParameterRequest(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, ParamRequestReadTargetSystemOffset)) return;
  i32 index = paramRequestReadParamIndex(frame->payload);
  if (index == -1)
    index = findSimulatedParameter(paramRequestReadParamId(frame->payload),
                                   SimulatedIntegerParameters | SimulatedRealParameters);
  // Other negative indexes, and those past the table, name no parameter.
  if (index < 0 || index >= SimulatedParameterCount) return;
  sendParameterValue(f, index);
}

// Stored when the type is the parameter's; either way the value it holds
// now goes back, so the station sees whether the write took.
void takeParameterSet(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, ParamSetTargetSystemOffset)) return;
  u8 type = paramSetParamType(frame->payload);
  // The type picks the table to search, so a parameter sent with the wrong type is not found and
  // not stored. An unknown type leaves 0 and skips the search.
  u32 tables = 0;
  if (type == ParameterTypeInt32) tables = SimulatedIntegerParameters;
  if (type == ParameterTypeReal32) tables = SimulatedRealParameters;
  i32 index = tables ? findSimulatedParameter(paramSetParamId(frame->payload), tables) : -1;
  // The four bytes as they come: integer bits or float bits.
  if (index >= 0) f->drone->parameters[index] = loadU32Le(frame->payload + ParamSetParamValueOffset);
  // The second search ignores the type. It finds a parameter whose write was refused, so that its
  // value and true type can be returned. A name in neither table gets no answer.
  if (index < 0) {
    index =
        findSimulatedParameter(paramSetParamId(frame->payload), SimulatedIntegerParameters | SimulatedRealParameters);
  }
  if (index >= 0) sendParameterValue(f, index);
}

// --------------------------------------------------------------- missions

bool isSequenceReceived(const u64* set, u32 sequence) { return (set[sequence / 64] >> (sequence % 64)) & 1; }
// One bit a sequence number: 70 is bit 6 of word 1. There is no range check here, so callers
// compare the sequence with the pending count first.
void markSequenceReceived(u64* set, u32 sequence) { set[sequence / 64] |= (u64)1 << (sequence % 64); }

// With 0, 1 and 3 received it returns 2. A full set returns words * 64, a number past every bit,
// which callers compare with the pending count.
u32 lowestMissingSequence(const u64* set, u32 words) {
  for (u32 i = 0; i < words * 64; ++i) {
    if (!isSequenceReceived(set, i)) return i;
  }
  return words * 64;
}

// Answers and item requests are addressed to whoever sent the latest mission message, which need
// not be the sender of the heartbeat.
void storeGroundStationIds(SimulatorFrame* f, const MavlinkFrame* frame) {
  f->drone->groundStationIds = frame->senderIds;
}

void sendMissionItem(SimulatorFrame* f, const SimulatedMissionItem& item, u8 missionType) {
  Message m = beginMessage(f, MissionItemIntId);
  if (!m.w) return;
  // The order of these writes is the layout on the wire, where MAVLink puts larger fields before
  // smaller ones and extensions last. Moving a line would shift the fields behind it.
  writeF32Le(item.param1, m.w);
  writeF32Le(item.param2, m.w);
  writeF32Le(item.param3, m.w);
  writeF32Le(item.param4, m.w);
  writeI32(item.latitude, m.w);
  writeI32(item.longitude, m.w);
  writeF32Le(item.altitude, m.w);
  writeU16Le(item.sequence, m.w);
  writeU16Le(item.command, m.w);
  writeTargets(f->drone->groundStationIds, m.w);
  writeByte(item.frame, m.w);
  writeByte(0, m.w);  // current
  writeByte(item.autocontinue, m.w);
  writeMissionType(m, missionType);
  finishMessage(&m);
}

void takeMissionRequestList(SimulatorFrame* f, const MavlinkFrame* frame) {
  // Other mission types get no answer at all.
  u8 type = missionRequestListMissionType(frame->payload);
  if (!isAddressedToAutopilot(frame, MissionRequestListTargetSystemOffset) ||
      (type != MavMissionTypeMission && type != MavMissionTypeRally)) {
    return;
  }
  storeGroundStationIds(f, frame);
  Message m = beginMessage(f, MissionCountId);
  if (!m.w) return;
  // The stored count is 0 from the start of an upload until its last item, so a list request in
  // between reports an empty list.
  writeU16Le(type == MavMissionTypeMission ? f->drone->missionCount : f->drone->rallyCount, m.w);
  writeTargets(f->drone->groundStationIds, m.w);
  writeMissionType(m, type);
  finishMessage(&m);
}

// Starts an upload. It empties the stored list and notes how many items to expect;
// requestMissingItem then asks for them one by one, and takeMissionItem sets the stored count when
// the set is complete.
void takeMissionCount(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, MissionCountTargetSystemOffset)) return;
  SimulatedPx4Drone* d = f->drone;
  storeGroundStationIds(f, frame);
  u16 count = missionCountCount(frame->payload);
  u8 type = missionCountMissionType(frame->payload);
  if (type == MavMissionTypeMission) {
    // More than fits is refused, and the stored mission stays.
    if (count > SimulatedMissionCapacity) {
      sendMissionAck(f, MavMissionNoSpace, type);
      return;
    }
    d->missionCount = 0;
    // Marks left from an interrupted upload would make items of this one look received.
    d->receivedItems[0] = d->receivedItems[1] = 0;
    d->pendingMissionCount = count;
    // With nothing to upload no item will arrive to complete the list, so the acknowledgement goes
    // now.
    if (count == 0) sendMissionAck(f, MavMissionAccepted, type);
  } else if (type == MavMissionTypeRally) {
    d->rallyCount = 0;
    d->receivedRallyItems = 0;
    // A larger rally count is cut to the capacity here, where a mission would be refused. Items
    // beyond it are neither requested nor stored.
    d->pendingRallyCount = count < (u16)SimulatedRallyCapacity ? count : (u16)SimulatedRallyCapacity;
    if (count == 0) sendMissionAck(f, MavMissionAccepted, type);
  }
}

void takeMissionClearAll(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, MissionClearAllTargetSystemOffset)) return;
  storeGroundStationIds(f, frame);
  u8 type = missionClearAllMissionType(frame->payload);
  if (type != MavMissionTypeMission && type != MavMissionTypeRally && type != MavMissionTypeAll) return;
  // Each of the two tests leaves out only the other list's type, so MavMissionTypeAll passes both
  // and clears both.
  if (type != MavMissionTypeRally) f->drone->missionCount = 0;
  if (type != MavMissionTypeMission) f->drone->rallyCount = 0;
  sendMissionAck(f, MavMissionAccepted, type);
}

// An acknowledgement matters here only when it cancels an upload. Clearing the pending count stops
// the item requests. The stored count was already set to 0 when the upload began, so the earlier
// list does not come back.
void takeMissionAck(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, MissionAckTargetSystemOffset) ||
      missionAckType(frame->payload) != MavMissionOperationCancelled) {
    return;
  }
  SimulatedPx4Drone* d = f->drone;
  u8 type = missionAckMissionType(frame->payload);
  if (type == MavMissionTypeMission) {
    d->pendingMissionCount = 0;
    d->receivedItems[0] = d->receivedItems[1] = 0;
  } else if (type == MavMissionTypeRally) {
    d->pendingRallyCount = 0;
    d->receivedRallyItems = 0;
  }
}

void takeMissionItemRequest(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, MissionRequestIntTargetSystemOffset)) return;
  storeGroundStationIds(f, frame);
  SimulatedPx4Drone* d = f->drone;
  u16 seq = missionRequestIntSeq(frame->payload);
  u8 type = missionRequestIntMissionType(frame->payload);
  // A sequence past the stored count gets no answer, and that includes every sequence during an
  // upload.
  if (type == MavMissionTypeMission && seq < d->missionCount) {
    sendMissionItem(f, d->mission[seq], type);
  } else if (type == MavMissionTypeRally && seq < d->rallyCount) {
    sendMissionItem(f, d->rally[seq], type);
  }
}

SimulatedMissionItem readMissionItem(const MavlinkFrame* frame) {
  const MavlinkPayload& p = frame->payload;
  SimulatedMissionItem item = {};
  item.param1 = missionItemIntParam1(p);
  item.param2 = missionItemIntParam2(p);
  item.param3 = missionItemIntParam3(p);
  item.param4 = missionItemIntParam4(p);
  // Latitude and longitude stay the integers they were sent as, so a later download returns them
  // without rounding.
  item.latitude = missionItemIntX(p);
  item.longitude = missionItemIntY(p);
  item.altitude = missionItemIntZ(p);
  item.sequence = missionItemIntSeq(p);
  item.command = missionItemIntCommand(p);
  item.frame = missionItemIntFrame(p);
  item.autocontinue = missionItemIntAutocontinue(p);
  return item;
}

// The two counts tell the stage of a list: pending set and stored 0 while uploading, pending 0 and
// stored set once complete. Items may come in any order, since the received bits and not the
// arrival decide when the list is full.
void takeMissionItem(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, MissionItemIntTargetSystemOffset)) return;
  storeGroundStationIds(f, frame);
  SimulatedPx4Drone* d = f->drone;
  SimulatedMissionItem item = readMissionItem(frame);
  u8 type = missionItemIntMissionType(frame->payload);
  // The last item again once all are stored: the station missed the
  // acknowledgement, which goes again.
  bool repeatedLast = d->pendingMissionCount == 0 && d->missionCount != 0 && item.sequence + 1 == d->missionCount;
  // Both tests are made before the item is stored, so the item that completes an upload is
  // acknowledged once, by the branch below. With 5 items stored, sequence 4 arriving again matches
  // and is acknowledged again.
  bool repeatedLastRally = d->pendingRallyCount == 0 && d->rallyCount != 0 && item.sequence + 1 == d->rallyCount;
  if (type == MavMissionTypeMission && repeatedLast) sendMissionAck(f, MavMissionAccepted, type);
  if (type == MavMissionTypeRally && repeatedLastRally) sendMissionAck(f, MavMissionAccepted, type);
  if (type == MavMissionTypeMission) {
    // Items are taken only during an upload. The pending count is at most the capacity, so this
    // test also keeps the write below inside the array.
    if (d->missionCount != 0 || item.sequence >= d->pendingMissionCount) return;
    d->mission[item.sequence] = item;
    markSequenceReceived(d->receivedItems, item.sequence);
    // With the time cleared, the next missing item can be requested at the coming telemetry step
    // without waiting out the two seconds.
    d->itemRequestTime = 0;
    // With 3 pending and 0 and 2 received, the lowest missing is 1 and the upload goes on. Once 1
    // arrives the result is 3 and the list is complete.
    if (lowestMissingSequence(d->receivedItems, 2) < d->pendingMissionCount) return;
    d->missionCount = d->pendingMissionCount;
    d->pendingMissionCount = 0;
    // A new mission begins at its first item, whatever item the last one had reached.
    d->currentItem = 0;
    d->receivedItems[0] = d->receivedItems[1] = 0;
    sendMissionAck(f, MavMissionAccepted, type);
  } else if (type == MavMissionTypeRally) {
    if (d->rallyCount != 0 || item.sequence >= d->pendingRallyCount) return;
    d->rally[item.sequence] = item;
    markSequenceReceived(&d->receivedRallyItems, item.sequence);
    d->itemRequestTime = 0;
    // The rally set is a single word, hence the 1 here and in the item request.
    if (lowestMissingSequence(&d->receivedRallyItems, 1) < d->pendingRallyCount) return;
    d->rallyCount = d->pendingRallyCount;
    d->pendingRallyCount = 0;
    d->receivedRallyItems = 0;
    sendMissionAck(f, MavMissionAccepted, type);
  }
}

// Asks again for the lowest missing item every two seconds, so a lost request or a lost item holds
// an upload up but does not end it. Missions and rally points share itemRequestTime, so a request
// for one also delays the other.
void requestMissingItem(SimulatorFrame* f, u16 stored, u16 pending, const u64* received, u32 words, u8 type) {
  SimulatedPx4Drone* d = f->drone;
  if (stored != 0 || !isSimulatorTimerDue(d->itemRequestTime, f->now, ItemRequestPeriod)) return;
  u32 missing = lowestMissingSequence(received, words);
  // Without an upload pending is 0, and this returns before anything is sent.
  if (missing >= pending) return;
  Message m = beginMessage(f, MissionRequestIntId);
  if (!m.w) return;
  writeU16Le((u16)missing, m.w);
  writeTargets(d->groundStationIds, m.w);
  writeMissionType(m, type);
  finishMessage(&m);
  // Set only after a message was begun, so a full send ring does not cost a whole period.
  d->itemRequestTime = f->now;
}

// --------------------------------------------------------------- commands

void setHome(SimulatorFrame* f, f64 east, f64 north, f64 up) {
  SimulatedPx4Drone* d = f->drone;
  // The items keep their height above the takeoff ground.
  f32 lowering = (f32)(up - d->homeUp);
  // Item altitudes count from home, so they move against it. If home rises by 12 m, an item at 50
  // becomes 38 and stays at the same place in the air. The difference must be taken before homeUp
  // is overwritten below.
  for (u32 i = 0; i < d->missionCount && i < SimulatedMissionCapacity; ++i) d->mission[i].altitude -= lowering;
  d->homeEast = east;
  d->homeNorth = north;
  d->homeUp = up;
}

void takeCommandInt(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, CommandIntTargetSystemOffset, true)) return;
  const MavlinkPayload& p = frame->payload;
  u16 command = commandIntCommand(p);
  u16 requester = frame->senderIds;
  // Unsupported commands are answered too, so the sender is not left waiting and repeating.
  if (command != CommandDoSetHome) {
    sendCommandAck(f, command, MavResultUnsupported, requester);
    return;
  }
  SimulatedPx4Drone* d = f->drone;
  if (commandIntParam1(p) == 1) {
    // "Use current location".
    setHome(f, d->east, d->north, d->up);
  } else {
    // The integers are degrees times 1e7: 475000000 is 47.5 degrees.
    f64 latitude = commandIntX(p) / 1e7;
    // Keeps the difference small across the 180th meridian. With takeoff at 179.9, a sent -179.9
    // becomes 180.1, which is 0.2 degrees east and not 359.8 west.
    f64 longitude = wrapAngleNear(commandIntY(p) / 1e7, f->takeoff.longitude);
    f64 altitude = commandIntZ(p);
    // A NaN or infinite height would spread through setHome into the altitude of every stored
    // mission item.
    if (!std::isfinite(altitude)) {
      sendCommandAck(f, command, MavResultDenied, requester);
      return;
    }
    // Home is kept in metres from the takeoff point, with its height counted from the takeoff
    // ground, so an altitude of 512 over ground at 500 gives 12.
    setHome(f, (longitude - f->takeoff.longitude) * f->metresPerDegreeLongitude,
            (latitude - f->takeoff.latitude) * f->metresPerDegreeLatitude, altitude - f->takeoffGround);
  }
  sendCommandAck(f, command, MavResultAccepted, requester);
}

// A mode number of DO_SET_MODE, or -1 when the float holds none.
i32 modeNumber(f32 v) { return v >= 0 && v < 256 ? (i32)v : -1; }

// PX4's main modes (MANUAL to RATTITUDE) and the sub modes it has: AUTO's
// READY to PRECLAND, POSCTL's ORBIT and SLOW; the others have none.
bool isPx4Mode(i32 main, i32 sub) {
  if (main < 1 || main > 8) return false;
  if (main == SimulatedAuto) return sub >= 1 && sub <= 9;
  if (main == SimulatedPositionControl) return sub <= 2;
  return sub == 0;
}

void sendAutopilotVersion(SimulatorFrame* f) {
  Message m = beginMessage(f, AutopilotVersionId);
  if (!m.w) return;
  const u8* id = f->installationId;
  // The version text as three numbers; the low byte marks a whole read.
  i64 length = (i64)strlen(ProductVersionText), cursor = 0;
  const u8* text = (const u8*)ProductVersionText;
  u32 version = 0;
  // Each part takes one byte from the top down: "3.4.12" gives 0x03040C00. The separator is
  // skipped before the second and third parts, and a missing part reads as 0.
  for (i32 part = 0; part < 3; ++part) {
    if (part > 0 && cursor < length) cursor += 1;
    version |= (u32)(u8)parseInteger(text, &cursor, length, 0) << (24 - 8 * part);
  }
  // Text left over behind the third part leaves the cursor short of the end, and the low byte
  // stays 0. A whole read turns the example into 0x03040CFF.
  if (cursor == length) version |= 255;
  writeU64Le(AutopilotCapabilities, m.w);
  writeBytes(id, 8, m.w);  // uid
  writeU32Le(version, m.w);
  writeU32Le(255, m.w);  // middleware_sw_version
  writeU32Le(255, m.w);  // os_sw_version
  writeU32Le(0, m.w);    // board_version
  writeU16Le(SimulatorVendorId, m.w);
  writeU16Le(SimulatorProductId, m.w);
  const u8 none[24] = {};
  writeBytes(none, 24, m.w);  // flight, middleware and os custom versions
  // The same id in its longer form, so installationId must hold at least 18 bytes. The field is an
  // extension and stays out of MAVLink 1 frames.
  if (m.version2) writeBytes(id, 18, m.w);  // uid2
  finishMessage(&m);
}

u8 armOrDisarm(SimulatorFrame* f, f32 arm, f32 force) {
  SimulatedPx4Drone* d = f->drone;
  // Exactly 1 arms, without further conditions, and exactly 0 asks for a disarm. Any other value,
  // NaN included, is denied.
  if (arm == 1) {
    armSimulatedDrone(d, true);
    return MavResultAccepted;
  }
  if (arm != 0) return MavResultDenied;
  bool forced = force == ForcedDisarm;
  if (!forced && d->systemState != SimulatedStandby && f->pad->padKind == ControllerNone) {
    // Without a controller nothing could arm it again for the next flight.
    sendStatusText(f, SeverityWarning, "Disarm denied: no controller to arm again");
    return MavResultDenied;
  }
  // The height is measured against the ground under the drone and not at takeoff, so a landing on
  // higher terrain counts. When this fails, a drone already in standby is accepted because there
  // is nothing left to stop, and a flying one is rejected for now.
  if (forced || d->up <= d->groundUnderDrone + LandingMargin) {
    armSimulatedDrone(d, false);
    return MavResultAccepted;
  }
  // In the air only a forced disarm stops the motors.
  return d->systemState == SimulatedStandby ? MavResultAccepted : MavResultTemporarilyRejected;
}

void takeCommandLong(SimulatorFrame* f, const MavlinkFrame* frame) {
  if (!isAddressedToAutopilot(frame, CommandLongTargetSystemOffset, true)) return;
  SimulatedPx4Drone* d = f->drone;
  const MavlinkPayload& p = frame->payload;
  u16 command = commandLongCommand(p);
  u16 requester = frame->senderIds;
  f32 param1 = commandLongParam1(p), param2 = commandLongParam2(p);
  f32 param3 = commandLongParam3(p), param7 = commandLongParam7(p);
  switch (command) {
    case CommandDoSetMode: {
      // The float is range-checked before it is cast. NaN fails both comparisons and gives -1, and
      // a main mode of -1 is denied. Fractions are dropped, so 4.7 reads as 4.
      i32 main = modeNumber(param2), sub = modeNumber(param3);
      if (!isPx4Mode(main, sub)) {
        sendCommandAck(f, command, MavResultDenied, requester);
        break;
      }
      d->mainMode = (u8)main;
      // Only these two main modes keep a sub mode; the others get the value for none.
      d->subMode = main == SimulatedAuto || main == SimulatedPositionControl ? (u8)sub : (u8)SimulatedNoSubMode;
      // NaN stands for the default takeoff height. Setting it here drops a target left by an
      // earlier takeoff command.
      if (main == SimulatedAuto && sub == SimulatedTakeoff) d->takeoffTargetUp = NAN;
      sendCommandAck(f, command, MavResultAccepted, requester);
      break;
    }
    case CommandNavTakeoff:
      // param7: the altitude above sea level to climb to, NaN for the default.
      d->mainMode = SimulatedAuto;
      d->subMode = SimulatedTakeoff;
      // Altitude above sea level becomes height above the takeoff ground: 550 over ground at 500
      // gives 50.
      d->takeoffTargetUp = std::isfinite(param7) ? param7 - f->takeoffGround : NAN;
      sendCommandAck(f, command, MavResultAccepted, requester);
      break;
    case CommandArmDisarm:
      sendCommandAck(f, command, armOrDisarm(f, param1, param2), requester);
      break;
    case CommandRequestMessage:
      // Message ids this small are exact in a float, so comparing with == is sound.
      if (param1 == (f32)HomePositionId) {
        // Nothing is sent here. Clearing the time makes the home position due, and the telemetry
        // step sends it after this acknowledgement.
        d->homePositionTime = 0;
        sendCommandAck(f, command, MavResultAccepted, requester);
      } else {
        sendCommandAck(f, command, MavResultUnsupported, requester);
      }
      break;
    case CommandRequestCapabilities:
      // The version follows only when the acknowledgement found a slot, so the station does not
      // get the second without the first.
      if (sendCommandAck(f, command, MavResultAccepted, requester)) sendAutopilotVersion(f);
      break;
    default:
      sendCommandAck(f, command, MavResultUnsupported, requester);
      break;
  }
}

void takeManualControl(SimulatorFrame* f, const MavlinkFrame* frame) {
  const MavlinkPayload& p = frame->payload;
  // MANUAL_CONTROL names a target system but no component, so the check on the pair of ids does
  // not fit it.
  if (manualControlTarget(p) != SimulatedSystemId) return;
  SimulatedPx4Drone* d = f->drone;
  d->manualX = manualControlX(p);
  d->manualY = manualControlY(p);
  d->manualZ = manualControlZ(p);
  d->manualR = manualControlR(p);
  d->manualControlTime = f->now;
}

// ------------------------------------------------------- the receive step

void handleAutopilotFrame(SimulatorFrame* f, const MavlinkFrame* frame, const AddressRecord& source) {
  SimulatedPx4Drone* d = f->drone;
  // Once the station speaks MAVLink 2 it is answered in it, as PX4 does.
  if (frame->version == 2 && d->groundStation.family != AddressFamilyNone && isSameAddress(source, d->groundStation)) {
    d->groundStationVersion2 = 1;
  }
  const Preferences* p = f->preferences;
  // This payload is commanded over the autopilot's socket and sees every frame there, while the
  // other two have sockets of their own.
  if (p->simulatedPayload == SimulatedPayloadAurex) handleSimulatedAurexCommand(frame, &d->aurex, f->now);
  if (p->simulateStrobe && frame->messageId == EncapsulatedDataId) {
    handleSimulatedStrobeCommand(frame, &d->strobe, f->now);
  }
  // Must be worked out before the heartbeat case replaces the ground station, since it tells a new
  // station from the known one.
  bool fromPeer = d->groundStation.family != AddressFamilyNone && isSameAddress(source, d->groundStation);
  switch (frame->messageId) {
    case HeartbeatId:
      // Only a ground station's heartbeat names the peer; one from another vehicle or component is
      // ignored.
      if (heartbeatType(frame->payload) == MavTypeGcs && heartbeatAutopilot(frame->payload) == MavAutopilotInvalid) {
        // A new station is answered as its heartbeat speaks.
        if (!fromPeer) d->groundStationVersion2 = frame->version == 2;
        // The latest station to send a heartbeat becomes the peer. Until the first one arrives,
        // beginMessage has no address and nothing is sent.
        d->groundStation = source;
      }
      break;
    case ParamRequestListId:
      takeParameterListRequest(f, frame);
      break;
    case ParamRequestReadId:
      takeParameterRequest(f, frame);
      break;
    case ParamSetId:
      takeParameterSet(f, frame);
      break;
    case MissionRequestListId:
      takeMissionRequestList(f, frame);
      break;
    case MissionCountId:
      takeMissionCount(f, frame);
      break;
    case MissionClearAllId:
      takeMissionClearAll(f, frame);
      break;
    case MissionAckId:
      takeMissionAck(f, frame);
      break;
    case MissionRequestIntId:
      takeMissionItemRequest(f, frame);
      break;
    case ManualControlId:
      takeManualControl(f, frame);
      break;
    case MissionItemIntId:
      takeMissionItem(f, frame);
      break;
    case CommandIntId:
      takeCommandInt(f, frame);
      break;
    case CommandLongId:
      takeCommandLong(f, frame);
      break;
    case EncapsulatedDataId:
      // The strobe handler above may have read this same frame. Each handler picks out its own
      // packet type, so both can run on one frame.
      handleRouterConsoleInput(frame, &d->router);
      break;
    default:
      break;
  }
}

// Payload frames go to the simulated payload chosen in the preferences, and the Talvik has one
// state for each link: 0 for the primary, 1 for the secondary. A frame for a payload that is not
// selected is dropped.
void handleFrame(SimulatorFrame* f, SimulatorLink link, const MavlinkFrame* frame, const AddressRecord& source) {
  SimulatedPx4Drone* d = f->drone;
  u32 payload = f->preferences->simulatedPayload;
  switch (link) {
    case SimulatorAutopilotLink:
      handleAutopilotFrame(f, frame, source);
      break;
    case SimulatorPrimaryPayloadLink:
      if (payload == SimulatedPayloadTalvik)
        handleSimulatedTalvikCommand(frame, &d->talvik[0], f->now);
      else if (payload == SimulatedPayloadNimbril)
        handleSimulatedNimbrilCommand(frame, &d->nimbril);
      break;
    case SimulatorSecondaryPayloadLink:
      if (payload == SimulatedPayloadTalvik) handleSimulatedTalvikCommand(frame, &d->talvik[1], f->now);
      break;
  }
}

// Whether a payload socket is open with this payload.
bool usesPayloadSocket(u32 payload, SimulatorLink link) {
  // The Talvik uses both payload links, the Nimbril the primary one alone.
  if (payload == SimulatedPayloadTalvik) return true;
  return payload == SimulatedPayloadNimbril && link == SimulatorPrimaryPayloadLink;
}

void drainSocket(SimulatorFrame* f, SimulatorLink link, bool open) {
  // Loopback only: no other host can become the ground station, arm,
  // upload, or read the installation id.
  String loopback = makeString("127.0.0.1");
  ReceivedPacket packet = {};
  if (!open) {
    // An unused link is still serviced, with no address family and port 0, so a socket left open
    // by an earlier payload choice is closed.
    serviceSocket(&packet, f->sockets[link], AddressFamilyNone, SocketModeUdp, 0, nullptr, nullptr);
    return;
  }
  // The limit keeps a busy sender from holding up the frame; the loop ends sooner once nothing
  // more is received.
  for (i32 reads = 0; reads < SimulatorReadsPerFrame; ++reads) {
    // Cleared before every read, so a received flag from the last datagram is not taken for a new
    // one.
    packet = ReceivedPacket{};
    serviceSocket(&packet, f->sockets[link], AddressFamilyIpv4, SocketModeUdp, simulatorPorts[link], &loopback,
                  nullptr);
    if (!packet.received) break;
    receiveSimulatorDatagram(f, link, packet.source, packet.data, packet.length);
  }
}

}  // namespace

void receiveSimulatorDatagram(SimulatorFrame* f, SimulatorLink link, const AddressRecord& source, const u8* data,
                              i64 length) {
  // The source is tested here as well as through the bound address, because this function can be
  // called without going through drainSocket.
  if (!data || length <= 0 || !isLoopbackAddress(source)) return;
  // Must come before the cast of the length to i32 below.
  if (length > ReceiveBufferSize) length = ReceiveBufferSize;
  // Frames never join across datagrams.
  MavlinkFrame frame;
  frame.fillCount = 0;
  i32 position = 0;
  for (;;) {
    // One datagram may hold several frames, and position carries on behind the last one. If the
    // data end inside a seeming frame, its start may have been a stray byte, so the held bytes are
    // tried from later starts until a frame is ready or none are left.
    position = parseMavlinkBytes(&frame, data, position, (i32)length);
    while (!frame.ready && frame.fillCount > 0) skipMavlinkFalseStart(&frame);
    if (!frame.ready) break;
    handleFrame(f, link, &frame, source);
  }
}

// Runs through all three links on every call, used or not, so a change of payload in the
// preferences opens and closes sockets without further steps.
void serveSimulatorSockets(SimulatorFrame* f) {
  u32 payload = f->preferences->simulatedPayload;
  drainSocket(f, SimulatorAutopilotLink, true);
  drainSocket(f, SimulatorPrimaryPayloadLink, usesPayloadSocket(payload, SimulatorPrimaryPayloadLink));
  drainSocket(f, SimulatorSecondaryPayloadLink, usesPayloadSocket(payload, SimulatorSecondaryPayloadLink));
}

u16 takenSimulatorPort(const Socket* s) {
  // A retry time that is set means a bind has failed and will be tried again.
  bool waiting = s->stage == SocketStageBind && s->bindRetryTime != 0;
  // The report must be about the port wanted now, as one for an earlier port says nothing about
  // this one. The result 0 means no port is taken.
  return waiting && s->localPort != 0 && s->takenPortReported == s->localPort ? s->localPort : 0;
}

String simulatorPortNotice(const Socket* autopilotSocket) {
  String line = emptyString();
  u16 port = takenSimulatorPort(autopilotSocket);
  if (port) formatInt(&line, "Simulator port @ is taken by another program: close it", port);
  return line;
}

String simulatorNotice(const SimulatedPx4Drone* drone, const Socket* autopilotSocket, u32 units) {
  String line = simulatorPortNotice(autopilotSocket);
  // The taken port comes first, since without the socket no station can connect. The flat ground
  // line appears only when there is no port notice.
  if (line.length == 0 && drone->flatGround) {
    formatStr(&line, "Flying over flat ground at @ MSL: no elevation data at takeoff",
              formatHeight(drone->flatGroundElevation, 1, units));
  }
  return line;
}

void sendSimulatedMissionCurrent(SimulatorFrame* f, u16 sequence, u8 missionState) {
  Message m = beginMessage(f, MissionCurrentId);
  if (!m.w) return;
  writeU16Le(sequence, m.w);
  // In MAVLink 1 the message is the sequence alone.
  if (m.version2) {
    writeU16Le(f->drone->missionCount, m.w);  // total
    writeByte(missionState, m.w);
    writeByte(missionState == SimulatedMissionActive ? 1 : 0, m.w);  // mission_mode: in mission mode
  }
  finishMessage(&m);
}

void sendSimulatedMissionItemReached(SimulatorFrame* f, u16 sequence) {
  Message m = beginMessage(f, MissionItemReachedId);
  if (!m.w) return;
  writeU16Le(sequence, m.w);
  finishMessage(&m);
}

// -------------------------------------------------------------- telemetry

void sendSimulatorTelemetry(SimulatorFrame* f) {
  SimulatedPx4Drone* d = f->drone;
  i64 now = f->now;
  // Microseconds to milliseconds since the start. As a u32 the value wraps after about 49.7 days.
  u32 bootMs = (u32)((now - d->startTime) / 1000);
  i32 altitudeMm = truncateToI32((f->takeoffGround + d->up) * 1000);
  // Degrees times 1e7, which fits an i32 even at 180 degrees, where it is 1800000000.
  i32 latitude = truncateToI32(d->latitude * 1e7), longitude = truncateToI32(d->longitude * 1e7);
  Message m;

  // The pattern of all the timed messages below. The timer is tested first, so a slot is taken
  // only for a message that is due, and the time is set only inside the block, so a message that
  // found no slot is tried again at the next call.
  if (isSimulatorTimerDue(d->heartbeatTime, now, SlowTelemetryPeriod) && (m = beginMessage(f, HeartbeatId)).w) {
    // PX4's custom mode has the main mode in the third byte and the sub mode in the fourth: main 4
    // with sub 2 gives 0x02040000.
    writeU32Le((u32)d->mainMode << 16 | (u32)d->subMode << 24, m.w);
    writeByte(MavTypeQuadrotor, m.w);
    writeByte(MavAutopilotPx4, m.w);
    writeByte(d->systemState < SimulatedActive ? BaseModeStandby : BaseModeActive, m.w);
    writeByte(d->systemState, m.w);
    writeByte(3, m.w);  // mavlink_version
    finishMessage(&m);
    d->heartbeatTime = now;
  }
  if (isSimulatorTimerDue(d->sysStatusTime, now, SlowTelemetryPeriod) && (m = beginMessage(f, SysStatusId)).w) {
    for (i32 i = 0; i < 3; ++i) writeU32Le(0, m.w);  // sensors present, enabled, healthy
    writeU16Le(0, m.w);                              // load
    writeU16Le((u16)BatteryVoltageMillivolts, m.w);
    writeI16(0, m.w);                                // current_battery
    for (i32 i = 0; i < 6; ++i) writeU16Le(0, m.w);  // drop rate, errors
    writeByte(100, m.w);                             // battery_remaining
    finishMessage(&m);
    d->sysStatusTime = now;
  }
  // When both are due in the same call, the heartbeat above has just set its time to now, the
  // difference is 0 and this message waits. It goes out at the first call more than half a second
  // later.
  if (isSimulatorTimerDue(d->extendedSysStateTime, now, SlowTelemetryPeriod) &&
      now - d->heartbeatTime > HeartbeatToExtendedState && (m = beginMessage(f, ExtendedSysStateId)).w) {
    writeByte(0, m.w);  // vtol_state
    writeByte(d->landedState, m.w);
    finishMessage(&m);
    d->extendedSysStateTime = now;
  }
  if (isSimulatorTimerDue(d->gpsTime, now, SlowTelemetryPeriod) && (m = beginMessage(f, GpsRawIntId)).w) {
    writeU64Le(0, m.w);  // time_usec
    writeI32(latitude, m.w);
    writeI32(longitude, m.w);
    writeI32(altitudeMm, m.w);
    for (i32 i = 0; i < 4; ++i) writeU16Le(0, m.w);  // eph, epv, vel, cog
    writeByte(GpsFixType3dFix, m.w);
    writeByte(SatellitesVisible, m.w);
    // Five fields of four bytes and one of two make the 22.
    const u8 extensions[22] = {};  // alt_ellipsoid, h_acc, v_acc, vel_acc, hdg_acc, yaw
    if (m.version2) writeBytes(extensions, sizeof extensions, m.w);
    finishMessage(&m);
    d->gpsTime = now;
  }
  if (isSimulatorTimerDue(d->attitudeTime, now, FastTelemetryPeriod) && (m = beginMessage(f, AttitudeId)).w) {
    writeU32Le(bootMs, m.w);
    writeF32Le((f32)f->roll, m.w);
    writeF32Le((f32)f->pitch, m.w);
    writeF32Le((f32)d->heading, m.w);
    for (i32 i = 0; i < 3; ++i) writeF32Le(0, m.w);  // rates
    finishMessage(&m);
    d->attitudeTime = now;
  }
  if (isSimulatorTimerDue(d->globalPositionTime, now, FastTelemetryPeriod) &&
      (m = beginMessage(f, GlobalPositionIntId)).w) {
    writeU32Le(bootMs, m.w);
    writeI32(latitude, m.w);
    writeI32(longitude, m.w);
    writeI32(altitudeMm, m.w);
    // Height above home, not above the terrain: up 30 with home at 12 gives 18000 mm.
    writeI32(truncateToI32((d->up - d->homeUp) * 1000), m.w);
    writeI16(truncateToI16(f->velocityNorth * 100), m.w);
    writeI16(truncateToI16(f->velocityEast * 100), m.w);
    // Velocities are in cm/s and the third counts downward, so a climb of 2 m/s goes out as -200.
    writeI16(truncateToI16(-f->velocityUp * 100), m.w);
    writeU16Le(0, m.w);  // hdg
    finishMessage(&m);
    d->globalPositionTime = now;
  }
  if (isSimulatorTimerDue(d->homePositionTime, now, HomePositionPeriod) && (m = beginMessage(f, HomePositionId)).w) {
    LngLat home = simulatorPositionToLngLat(f, d->homeEast, d->homeNorth);
    writeI32(truncateToI32(home.latitude * 1e7), m.w);
    writeI32(truncateToI32(home.longitude * 1e7), m.w);
    writeI32(truncateToI32((f->takeoffGround + d->homeUp) * 1000), m.w);
    // x, y, z, q, approach: nothing known but level ground, written whole.
    for (i32 i = 0; i < 3; ++i) writeF32Le(0, m.w);
    // This 1 and the first three zeros of the next loop are the quaternion for no rotation; the
    // other three zeros are the approach vector.
    writeF32Le(1, m.w);
    for (i32 i = 0; i < 6; ++i) writeF32Le(0, m.w);
    finishMessage(&m);
    d->homePositionTime = now;
  }
  // Parameters and item requests come after the timed messages, so a long parameter list does not
  // take the slots these need.
  sendParameterList(f);
  // The mission is asked about first. When it sends a request, the shared time is set and the
  // rally call below has to wait for a later step.
  requestMissingItem(f, d->missionCount, d->pendingMissionCount, d->receivedItems, 2, MavMissionTypeMission);
  requestMissingItem(f, d->rallyCount, d->pendingRallyCount, &d->receivedRallyItems, 1, MavMissionTypeRally);
}
