/*
 * Takes a mission from the editor to the vehicle, starts it, follows it and clears it away again.
 * runMissionProcedure is called over and over and moves one shared MissionProcedureState through
 * idle, uploading, starting and running; nothing blocks, each step sends at most a few messages
 * and compares stored times with now. The functions that take incoming messages change the same
 * state between those calls: item requests drive the upload, an acknowledgement or a matching
 * count ends it. Idle does the groundwork: it leaves the mission mode, learns the stored count,
 * clears the mission and only then uploads.
 */
#include "DroneLink/MissionProcedure.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"

namespace {

const i64 CommandSpacing = Second / 2;
// An unanswered MISSION_COUNT, or a final MISSION_ACK that does not come, is
// asked again as an unanswered command is: each second, three times more.
const i64 UploadAskSpacing = Second;
// With no answer at all the asks go out at 0, 1, 2 and 3 seconds and the upload is given up at
// about 4.
const u32 UploadAskRepeats = 3;
const i64 StartWindow = 3 * Second;  // stopping, checking and clearing together
const i64 ProgressTimeout = 5 * Second;
const i64 InterruptionMemory = 3 * Second;
const i32 LastItemRoom = MissionItemCapacity - 1;  // the final item always fits

// MISSION_ITEM and MISSION_ITEM_INT differ only in the type of x and y;
// MISSION_REQUEST and MISSION_REQUEST_INT, MISSION_REQUEST_LIST and
// MISSION_CLEAR_ALL not at all.
static_assert((i32)MissionItemLength == MissionItemIntLength && (i32)MissionItemXOffset == MissionItemIntXOffset &&
              (i32)MissionItemYOffset == MissionItemIntYOffset);
// Because of these matches the code fills and reads either message of a pair through one set of
// accessors; a layout that drifted apart would stop the build here.
static_assert((i32)MissionRequestLength == MissionRequestIntLength &&
              (i32)MissionRequestMissionTypeOffset == MissionRequestIntMissionTypeOffset);
static_assert((i32)MissionRequestListLength == MissionClearAllLength &&
              (i32)MissionRequestListMissionTypeOffset == MissionClearAllMissionTypeOffset);

// The modes the procedure sets (DO_SET_MODE param2 and param3).
struct ModeNumbers {
  f32 mode, subMode;
};
const ModeNumbers Px4Position = {3, 0};         // POSCTL
const ModeNumbers Px4AutoMissionMode = {4, 4};  // AUTO MISSION
const ModeNumbers ArduCopterPosHold = {16, 0};  // POSHOLD
const ModeNumbers ArduCopterAuto = {3, 0};      // AUTO

// ArduCopter's home item: where the vehicle returns to at the end, 20 m up.
const f32 HomeItemAltitude = 20;

bool addressedToUs(u8 targetSystem, u8 targetComponent, u16 senderIds) {
  // System 255 with component 190 packs to 0xFFBE. The match is exact, so a broadcast target of 0
  // doesn't match any other id.
  return (u16)(targetSystem << 8 | targetComponent) == senderIds;
}

i32 truncatedE7(f64 degrees) {
  // Cut toward zero: 47.12345678 becomes 471234567. The range test below is written so that NaN
  // fails it, because converting such a value to i32 is undefined.
  f64 scaled = std::trunc(degrees * 1e7);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return 0;  // NaN or beyond the globe
  return (i32)scaled;
}

MapPoint vehiclePoint(const VehicleState* v) {
  // The offset is added here and taken off again in makeWaypointMissionItem, so points from the
  // vehicle and points from the editor share one map.
  return MapPoint{longitudeToMapX(v->position.longitude + v->longitudeOffset, 0),
                  latitudeToMapY(v->position.latitude + v->latitudeOffset)};
}

f64 groundDistance(MapPoint a, MapPoint b) { return getMapDistanceAndDirection(a, b).distance; }

// MISSION_REQUEST_LIST and MISSION_CLEAR_ALL: target and mission type.
bool sendMissionShort(const AutopilotLink& link, u32 messageId, u8 missionType, i64 now) {
  MavlinkPayload p = {};
  setMissionRequestListTargetSystem(p, (u8)(link.targetIds >> 8));
  setMissionRequestListTargetComponent(p, (u8)link.targetIds);
  // A nonzero type, as MavMissionTypeAll is, makes writeMavlinkMessage choose MAVLink 2, since the
  // type is an extension field; type 0 is dropped and the message stays in MAVLink 1.
  setMissionRequestListMissionType(p, missionType);
  return sendAutopilotMessage(link, messageId, p, MissionRequestListLength, now);
}

// Without the opaque id.
bool sendMissionCount(const AutopilotLink& link, u16 count, i64 now) {
  MavlinkPayload p = {};
  setMissionCountCount(p, count);
  setMissionCountTargetSystem(p, (u8)(link.targetIds >> 8));
  setMissionCountTargetComponent(p, (u8)link.targetIds);
  setMissionCountMissionType(p, MavMissionTypeMission);
  return sendAutopilotMessage(link, MissionCountId, p, MissionCountMissionTypeOffset + 1, now);
}

// MISSION_ITEM (f32 degrees) or MISSION_ITEM_INT (1e-7 degrees) of item seq.
void sendMissionItem(const MissionProcedureState* mission, const AutopilotLink& link, u16 seq, bool integer, i64 now) {
  const MissionItem& item = mission->items[seq];
  MavlinkPayload p = {};
  setMissionItemIntParam1(p, item.param1);
  setMissionItemIntParam2(p, item.param2);
  setMissionItemIntParam3(p, item.param3);
  setMissionItemIntParam4(p, item.param4);
  if (integer) {
    setMissionItemIntX(p, truncatedE7(item.latitude));
    setMissionItemIntY(p, truncatedE7(item.longitude));
  } else {
    // Near 100 degrees an f32 steps by about 0.0000076 degrees, close to a metre on the ground;
    // the integer form steps by about a centimetre.
    setMissionItemX(p, (f32)item.latitude);
    setMissionItemY(p, (f32)item.longitude);
  }
  setMissionItemIntZ(p, item.altitude);
  setMissionItemIntSeq(p, seq);
  setMissionItemIntCommand(p, item.command);
  setMissionItemIntTargetSystem(p, (u8)(link.targetIds >> 8));
  setMissionItemIntTargetComponent(p, (u8)link.targetIds);
  setMissionItemIntFrame(p, item.frame);
  setMissionItemIntCurrent(p, 0);
  setMissionItemIntAutocontinue(p, 1);
  setMissionItemIntMissionType(p, MavMissionTypeMission);
  sendAutopilotMessage(link, integer ? MissionItemIntId : MissionItemId, p, MissionItemIntLength, now);
}

// The number of NAV_WAYPOINT items from the first up to and including item.
i64 waypointNumber(const MissionProcedureState* mission, i32 item) {
  i64 n = 0;
  // Counts items of the upload, not waypoints of the editor: with a speed item first, item 2 is WP
  // 2; with a home waypoint first, it is WP 3.
  for (i32 i = 0; i <= item && i < MissionItemCapacity; ++i) n += mission->items[i].command == CommandNavWaypoint;
  return n;
}

// Codes whose meaning needs no item are answered first. The others refer to the item last
// requested, so the text depends on its command: type 3 and the parameter errors 5 to 12 get their
// own wording, and anything else shows the number of the error.
String uploadFailureText(const MissionProcedureState* mission, u32 autopilotKind, u8 type) {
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
  i32 last = mission->lastRequestedSequence;
  if (last < 0 || last >= mission->itemCount) {
    formatInt(&s, "Upload Failed (Unrecognized error @)", type);
    return s;
  }
  u16 command = mission->items[last].command;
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
  // ArduPilot's uploads carry no cruise-speed item.
  bool speedItem = command == CommandDoChangeSpeed && autopilotKind == AutopilotPx4;
  i64 wp = waypointNumber(mission, last);
  // Type 10 on the third waypoint picks index 5 and says that the latitude of WP 3 has an invalid
  // value.
  if (type >= 5 && type <= 12) {
    if (command == CommandNavWaypoint) formatInt(&s, waypointTexts[type - 5], wp);
    else if (speedItem) s = makeString(speedTexts[type - 5]);
    else s = makeString(otherTexts[type - 5]);
    return s;
  }
  if (command == CommandNavWaypoint) {
    formatIntInt(&s, "Upload Failed (Unrecognized error @ after uploading WP @)", type, wp);
  } else {
    formatInt(&s, "Upload Failed (Unrecognized error @)", type);
  }
  return s;
}

bool startWithinWindow(const MissionProcedureState* mission, i64 now) {
  return now - mission->startRequestTime <= StartWindow;
}

// One step of the start attempt: its text while the window lasts, else the
// abort text, and the attempt ends.
void reportStartStep(MissionProcedureState* mission, VehicleState* v, const char* waiting, const char* aborted,
                     i64 now) {
  if (startWithinWindow(mission, now)) {
    setMissionStatusNow(v, waiting, now);
  } else {
    setMissionStatusNow(v, aborted, now);
    mission->startRequestTime = 0;
  }
}

// Runs while the vehicle is known to hold no mission and no start is pending. Marks every editor
// waypoint as not uploaded, then, if a running mission was last sampled less than 3 seconds ago
// and waypoints are left, puts the sampled place in front of them, so a new start resumes there.
void rememberInterruption(MissionProcedureState* mission, VehicleState* v, WaypointMissionEditor* editor,
                          ElevationMapLoader* elevationMaps, i64 now) {
  i32 count = droneLinkServices.missionWaypointCount(editor);
  for (i32 i = 0; i < count; ++i) {
    MissionWaypointView w = droneLinkServices.missionWaypoint(editor, i);
    droneLinkServices.setWaypointUpload(editor, i, 0, w.uploadSequence);
  }
  if (mission->runningSampleTime == 0 || now - mission->runningSampleTime >= InterruptionMemory || count <= 0) return;
  f32 reference = droneLinkServices.missionReferenceElevation(editor);
  // Home comes in 1e-7 degrees without the map offset; both are put right before the elevation
  // lookup.
  LngLat home = {v->homeLongitude / 1e7 + v->longitudeOffset, v->homeLatitude / 1e7 + v->latitudeOffset};
  f64 homeElevation = droneLinkServices.getElevation(elevationMaps, &home, reference);
  // Altitudes from the vehicle are in millimetres, the editor's in metres above its reference
  // elevation: home at 120 m, 50000 mm above home and a reference of 100 m give 70 m.
  f64 altitude = homeElevation + (mission->runningSampleAltitude - v->homeAltitude) / 1000.0 - reference;
  droneLinkServices.insertWaypoint(editor, 0, mission->runningSamplePoint, altitude, 0);
  // Spends the sample; without this the next idle steps would insert the same point again.
  mission->runningSampleTime = 0;
}

void startUpload(MissionProcedureState* mission, u32 autopilotKind, VehicleState* v, WaypointMissionEditor* editor,
                 const Preferences* preferences, const AutopilotLink& link, i64 now) {
  buildMissionItems(mission, autopilotKind, v, editor, preferences);
  // The items must be built first, as they set the count. A send that finds no free slot isn't
  // noticed here; keepUploading repeats the count a second later.
  sendMissionCount(link, mission->itemCount, now);
  mission->uploadProgressTime = now;
  mission->uploadAskTime = now;
  mission->uploadAsks = 0;
  mission->missionState = MissionUploading;
  mission->lastRequestedSequence = -1;
  setMissionStatusNow(v, "Uploading 0%", now);
}

// Works through gates in a fixed order, and each returns until it is passed: the vehicle must be
// out of mission mode, its stored count known, and that count zero. Behind the last one a pending
// start becomes an upload. With no start pending the same gates clear up after a mission of this
// run or on a stop request.
void idleStep(MissionProcedureState* mission, const MissionAutopilot& autopilot, VehicleState* v,
              WaypointMissionEditor* editor, ElevationMapLoader* elevationMaps, const Preferences* preferences,
              const AutopilotLink& link, bool stopRequested, i64 now) {
  bool arduPilot = autopilot.autopilotKind == AutopilotArduPilot;
  bool startPending = mission->startRequestTime != 0;
  // Only a mission this run started is policed: one from the RC, another
  // ground station or an earlier run is left to fly and stays stored.
  bool policing = startPending || mission->ownMissionOnVehicle || stopRequested;

  if (autopilot.inMissionLikeMode) {
    ModeNumbers out = arduPilot ? ArduCopterPosHold : Px4Position;
    // The send stands last in the condition, so the time moves only when a command got a slot, and
    // a full send ring is retried at the next call.
    if (policing && now - mission->modeCommandTime > CommandSpacing &&
        sendSetModeCommand(link, out.mode, out.subMode, now)) {
      mission->modeCommandTime = now;
    }
    if (startPending) reportStartStep(mission, v, "Stopping mission", "Couldn't stop mission. Aborting upload.", now);
    return;
  }
  if (!mission->missionCountKnown) {
    if (startPending) {
      reportStartStep(mission, v, "Checking for previously uploaded mission",
                      "Couldn't learn mission state of drone. Aborting upload.", now);
    }
    return;
  }
  if (mission->vehicleMissionCount == 0) {
    if (!startPending) {
      rememberInterruption(mission, v, editor, elevationMaps, now);
      return;
    }
    // The attempt ends here whatever follows, so a refusal is shown once and the pilot has to ask
    // again.
    mission->startRequestTime = 0;
    if (droneLinkServices.missionWaypointCount(editor) <= 0) {
      setMissionStatusNow(v, "No mission to start", now);
    } else if (v->positionTime == 0) {
      setMissionStatusNow(v, "Can't start a mission if the drone's location isn't known", now);
    } else if (v->modeClass <= FlightModeArmedOnGround) {
      setMissionStatusNow(v, "You must take off before you can start the mission", now);
    } else {
      startUpload(mission, autopilot.autopilotKind, v, editor, preferences, link, now);
    }
    return;
  }
  if (startPending) {
    reportStartStep(mission, v, "Clearing previous mission",
                    "Couldn't clear previously uploaded mission. Aborting upload.", now);
  }
  if (!policing || now - mission->modeCommandTime <= CommandSpacing) return;
  // Tells the vehicle to drop a transfer still open, ahead of the clearing below.
  MavlinkPayload cancel = {};
  setMissionAckTargetSystem(cancel, (u8)(link.targetIds >> 8));
  setMissionAckTargetComponent(cancel, (u8)link.targetIds);
  setMissionAckType(cancel, MavMissionOperationCancelled);
  setMissionAckMissionType(cancel, MavMissionTypeMission);
  if (sendAutopilotMessage(link, MissionAckId, cancel, MissionAckMissionTypeOffset + 1, now)) {
    mission->modeCommandTime = now;
  }
  if (sendMissionShort(link, MissionClearAllId, arduPilot ? MavMissionTypeAll : MavMissionTypeMission, now)) {
    // The old count no longer holds. Forgetting it closes the gate above, and clearTime holds back
    // the next list request for a second, which gives the vehicle time to clear.
    mission->clearTime = now;
    mission->missionCountKnown = 0;
  }
  // Announcing a mission of no items is a second way to empty the store, sent besides the clear
  // command.
  if (sendMissionCount(link, 0, now)) {
    mission->clearTime = now;
    mission->missionCountKnown = 0;
  }
}

bool everyItemSent(const MissionProcedureState* mission) {
  // Without the first test an empty mission would pass, since -1 == 0 - 1.
  return mission->itemCount > 0 && mission->lastRequestedSequence == mission->itemCount - 1;
}

// Reached from an accepting MISSION_ACK or, when that was lost, from a count that matches.
void takeAcceptedUpload(MissionProcedureState* mission, i64 now) {
  mission->missionState = MissionStarting;
  mission->vehicleMissionCount = mission->itemCount;
  mission->missionCountKnown = 1;
  mission->modeCommandTime = 0;  // the first mode command goes out at once
  mission->uploadProgressTime = now;
  // Lets idleStep stop and clear this mission later without a new request from the pilot.
  mission->ownMissionOnVehicle = 1;
}

void endUnansweredUpload(MissionProcedureState* mission, VehicleState* v, i64 now) {
  mission->missionState = MissionIdle;
  // The vehicle may have taken none, some or all of the items, so the count has to be asked for
  // afresh.
  mission->missionCountKnown = 0;
  // A lost count, item request or final acknowledgement would otherwise end
  // the pilot's start with no word: say it went unanswered, as an
  // unanswered command does.
  setMissionStatusNow(v, "Mission upload: no answer from the vehicle", now);
}

// Before the first item request the count is sent again; after the last
// item the vehicle's count is asked for, since a repeated item gets no
// answer from every autopilot. Between them the vehicle asks again itself.
void keepUploading(MissionProcedureState* mission, VehicleState* v, const AutopilotLink& link, i64 now) {
  bool waitingForRequests = mission->lastRequestedSequence < 0;
  if (!waitingForRequests && !everyItemSent(mission)) {
    // In the middle of an upload each item request renews uploadProgressTime; silence for over 5
    // seconds ends it.
    if (now - mission->uploadProgressTime > ProgressTimeout) endUnansweredUpload(mission, v, now);
    return;
  }
  if (now - mission->uploadAskTime < UploadAskSpacing) return;
  if (mission->uploadAsks >= UploadAskRepeats) {
    endUnansweredUpload(mission, v, now);
    return;
  }
  bool sent = waitingForRequests ? sendMissionCount(link, mission->itemCount, now)
                                 : sendMissionShort(link, MissionRequestListId, MavMissionTypeMission, now);
  // A full send ring: tried again next frame.
  if (!sent) return;
  mission->uploadAskTime = now;
  mission->uploadAsks += 1;
}

}  // namespace

void setMissionStatus(VehicleState* vehicle, const char* text) { vehicle->missionStatusText = makeString(text); }

void setMissionStatusNow(VehicleState* vehicle, const char* text, i64 now) {
  vehicle->missionStatusText = makeString(text);
  vehicle->missionStatusTime = now;
}

bool sendAutopilotMessage(const AutopilotLink& link, u32 messageId, const u8* payload, i64 length, i64 now) {
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  // Nothing has been written yet, so the link's sequence number isn't used up and the caller can
  // try again.
  if (!slot) return false;
  // Wraps the finished payload as if it had just been written: position is what
  // writeMavlinkMessage takes as the length. The const is cast away for the writer's type; the
  // payload is read, not changed.
  ByteWriter bytes = makeByteWriter((void*)payload, length);
  bytes.position = length;
  writeMavlinkMessage(0, messageId, &bytes, slot, link.sequence, link.senderIds, link.statistics, (u64)now);
  return true;
}

bool sendAutopilotCommandLong(const AutopilotLink& link, u16 command, f32 param1, f32 param2, f32 param3, f32 param4,
                              f32 param5, f32 param6, f32 param7, i64 now) {
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  if (!slot) return false;
  sendCommandLong(command, param1, param2, param3, param4, param5, param6, param7, link.targetIds, slot, link.sequence,
                  link.senderIds, link.statistics, (u64)now);
  return true;
}

bool sendSetModeCommand(const AutopilotLink& link, f32 mode, f32 subMode, i64 now) {
  // Param1 is the flag that says a custom mode follows; PX4's mission mode goes out as 1, 4, 4.
  return sendAutopilotCommandLong(link, CommandDoSetMode, 1, mode, subMode, 0, 0, 0, 0, now);
}

// Lays the mission out as one leading item, an optional item that evens out the altitude, the
// editor's waypoints and a closing item at the last of them. Also notes in the editor which
// waypoints went up and under which sequence.
void buildMissionItems(MissionProcedureState* mission, u32 autopilotKind, const VehicleState* v,
                       WaypointMissionEditor* editor, const Preferences* preferences) {
  MissionItem* items = mission->items;
  i32 count = 0;
  bool arduPilot = autopilotKind == AutopilotArduPilot;
  MissionItem first = {};
  if (arduPilot) {
    // ArduCopter's item 0 is its home.
    first.command = CommandNavWaypoint;
    first.frame = 3;  // MAV_FRAME_GLOBAL_RELATIVE_ALT
    first.param2 = 1;  // acceptance radius
    first.param4 = NAN;
    // Already in the vehicle's own coordinates, so no offset is taken off, unlike the waypoints
    // below.
    first.latitude = v->homeLatitude / 1e7;
    first.longitude = v->homeLongitude / 1e7;
    first.altitude = HomeItemAltitude;
  } else {
    first.command = CommandDoChangeSpeed;
    first.frame = 2;   // MAV_FRAME_MISSION
    first.param1 = 1;  // ground speed
    first.param2 = (f32)preferences->waypointMissionCruiseSpeedMS;
    first.param3 = -1;  // throttle unchanged
  }
  items[count++] = first;

  MapPoint previous = vehiclePoint(v);
  f32 yaw = NAN;
  u32 headingMode = preferences->waypointMissionDroneHeadingMode;
  if (arduPilot) {
    // ArduCopter's waypoints keep the autopilot's own heading.
  } else if (headingMode >= 1 && headingMode <= 4) {
    // Modes 1 to 4 turn the zig-zag heading in quarter circles: 30 degrees in mode 3 gives 30 +
    // 180 = 210.
    yaw = (f32)(preferences->transectZigZagHeadingDegrees + 90.0 * (headingMode - 1));
  } else if (headingMode == 5) {
    yaw = (f32)preferences->waypointMissionCustomDroneHeadingDegreesFromNorth;
  }
  i32 waypointCount = droneLinkServices.missionWaypointCount(editor);
  bool safe = preferences->verticalFlightPathToFirstWaypoint == 0;
  MissionWaypointView firstWaypoint = droneLinkServices.missionWaypoint(editor, 0);
  if (safe && waypointCount > 0) {
    // From above, the vehicle crosses level and descends over the first waypoint; from below, it
    // climbs on the spot first. At 60 m with the waypoint at 40, the extra item is the waypoint's
    // place at 60. Within 1 m no item is added.
    if (v->relativeAltitude > firstWaypoint.altitude + 1) {
      makeWaypointMissionItem(&items[count++], 1, yaw, firstWaypoint.point, v->relativeAltitude, v);
      previous = firstWaypoint.point;
    } else if (v->relativeAltitude < firstWaypoint.altitude - 1) {
      makeWaypointMissionItem(&items[count++], 1, yaw, previous, firstWaypoint.altitude, v);
    }
  }
  for (i32 i = 0; i < waypointCount && i < preferences->maxNumberOfWaypointsToUpload && count < LastItemRoom; ++i) {
    MissionWaypointView w = droneLinkServices.missionWaypoint(editor, i);
    // count is still the index the item below will get, and so the sequence the vehicle will know
    // it by; after the increment it would be one too high.
    droneLinkServices.setWaypointUpload(editor, i, i == 0 && safe ? 2 : 1, (u32)count);
    f64 toNext = i + 1 < waypointCount
                     ? groundDistance(w.point, droneLinkServices.missionWaypoint(editor, i + 1).point)
                     : 0;
    // Half of each neighbouring leg at most, so two curves don't overlap: a range of 20 m with 30
    // m behind and 100 m ahead gives min(20, 15, 50) = 15. The last waypoint has no leg ahead,
    // gets 0 and is raised to 1.
    f64 radius = fmin(preferences->waypointCurveRangeM, fmin(groundDistance(previous, w.point) / 2, toNext / 2));
    radius = fmax(1.0, radius);
    makeWaypointMissionItem(&items[count++], (f32)radius, yaw, w.point, w.altitude, v);
    previous = w.point;
  }
  // Repeats the editor's last point with a 1 m radius, also when a limit stopped the loop before
  // reaching it.
  if (waypointCount > 0) {
    MissionWaypointView last = droneLinkServices.missionWaypoint(editor, waypointCount - 1);
    makeWaypointMissionItem(&items[count++], 1, yaw, last.point, last.altitude, v);
  }
  mission->itemCount = (u16)count;
}

void runMissionProcedure(MissionProcedureState* mission, const MissionAutopilot& autopilot, VehicleState* v,
                         WaypointMissionEditor* editor, TransectRegion* transect, ElevationMapLoader* elevationMaps,
                         FlightLogger* logger, Preferences* preferences, const AutopilotLink& link, i64 now) {
  if (!mission->missionCountKnown && now - mission->missionRequestListTime > Second &&
      now - mission->clearTime > Second) {
    if (sendMissionShort(link, MissionRequestListId, MavMissionTypeMission, now)) mission->missionRequestListTime = now;
  }
  if (v->startMissionRequest) {
    // Abandons what was under way; unless a stop is requested too, the switch below enters
    // idleStep in this same call, with the start window running from now.
    mission->missionState = MissionIdle;
    mission->startRequestTime = now;
  }
  if (v->stopMissionRequest) {
    mission->missionState = MissionIdle;
    // Passing true lets idleStep stop and clear a mission this run didn't start as well.
    idleStep(mission, autopilot, v, editor, elevationMaps, preferences, link, true, now);
    return;
  }
  switch (mission->missionState) {
    case MissionUploading:
      v->missionStatusTime = now;
      keepUploading(mission, v, link, now);
      break;
    case MissionStarting: {
      v->missionStatusTime = now;
      if (autopilot.flyingMission) {
        mission->missionState = MissionRunning;
        setMissionStatus(v, "Started mission");
        droneLinkServices.logMissionStart(logger, now, editor, transect, preferences);
        break;
      }
      if (now - mission->uploadProgressTime > ProgressTimeout) {
        mission->missionState = MissionIdle;
        mission->missionCountKnown = 0;
        setMissionStatusNow(v, "Mission mode: no answer from the vehicle", now);
        break;
      }
      ModeNumbers start = autopilot.autopilotKind == AutopilotArduPilot ? ArduCopterAuto : Px4AutoMissionMode;
      if (now - mission->modeCommandTime > CommandSpacing && sendSetModeCommand(link, start.mode, start.subMode, now)) {
        mission->modeCommandTime = now;
      }
      break;
    }
    case MissionRunning:
      if (v->positionTime != 0) {
        // Refreshed at each call while the mission runs and the position is known, so when it
        // breaks off the sample shows where; rememberInterruption reads it.
        mission->runningSampleTime = now;
        mission->runningSamplePoint = vehiclePoint(v);
        mission->runningSampleAltitude = v->altitudeMsl;
      }
      if (!autopilot.flyingMission) mission->missionState = MissionIdle;
      break;
    default: idleStep(mission, autopilot, v, editor, elevationMaps, preferences, link, false, now); break;
  }
}

void answerMissionItemRequest(const MavlinkFrame* f, MissionProcedureState* mission, VehicleState* vehicle,
                              const AutopilotLink& link, i64 now) {
  mission->uploadProgressTime = now;
  const MavlinkPayload& p = f->payload;
  u16 seq = missionRequestSeq(p);
  if (!addressedToUs(missionRequestTargetSystem(p), missionRequestTargetComponent(p), link.senderIds) ||
      missionRequestMissionType(p) != MavMissionTypeMission) {
    return;
  }
  if (mission->missionState != MissionUploading || seq >= mission->itemCount) return;
  sendMissionItem(mission, link, seq, f->messageId == MissionRequestIntId, now);
  // Follows the latest request, even a repeat of an earlier item; uploadFailureText refers to this
  // one.
  mission->lastRequestedSequence = (i16)seq;
  // The wait for the vehicle's answer to the last item starts anew.
  mission->uploadAskTime = now;
  mission->uploadAsks = 0;
  String text;
  // The request for seq 3 of 8 items shows 4 * 100 / 8 = 50%; the last one shows 100% while the
  // acknowledgement is still due.
  formatInt(&text, "Uploading @%", ((i64)seq + 1) * 100 / mission->itemCount);
  vehicle->missionStatusText = text;
}

void takeMissionCount(const MavlinkFrame* f, MissionProcedureState* mission, u32 autopilotKind,
                      const AutopilotLink& link, i64 now) {
  const MavlinkPayload& p = f->payload;
  bool toUs = addressedToUs(missionCountTargetSystem(p), missionCountTargetComponent(p), link.senderIds);
  u8 missionType = missionCountMissionType(p);
  if (missionType == MavMissionTypeMission) {
    u16 count = missionCountCount(p);
    // The vehicle held no mission when the upload began: after every item
    // went out and the count was asked for, all of them means all arrived.
    bool confirms = mission->missionState == MissionUploading && everyItemSent(mission) && mission->uploadAsks > 0 &&
                    count == mission->itemCount && toUs;
    // Taken even from a count meant for another station, since it tells the same about what the
    // vehicle holds.
    mission->vehicleMissionCount = count;
    mission->missionCountKnown = 1;
    // A mission of another size is none this run uploaded.
    if (count == 0 || count != mission->itemCount) mission->ownMissionOnVehicle = 0;
    if (confirms) takeAcceptedUpload(mission, now);
  } else if (autopilotKind != AutopilotArduPilot) {
    return;
  }
  // A count sent to another station starts that station's download: not ours to cancel.
  if (!toUs) return;
  // Cancels the download the count would start (no mission_type: 3 bytes).
  MavlinkPayload ack = {};
  setMissionAckTargetSystem(ack, (u8)(link.targetIds >> 8));
  setMissionAckTargetComponent(ack, (u8)link.targetIds);
  setMissionAckType(ack, MavMissionOperationCancelled);
  sendAutopilotMessage(link, MissionAckId, ack, MissionAckMissionTypeOffset, now);
}

void takeMissionAck(const MavlinkFrame* f, MissionProcedureState* mission, u32 autopilotKind, VehicleState* vehicle,
                    u16 senderIds, i64 now) {
  const MavlinkPayload& p = f->payload;
  if (!addressedToUs(missionAckTargetSystem(p), missionAckTargetComponent(p), senderIds) ||
      missionAckMissionType(p) != MavMissionTypeMission) {
    return;
  }
  // The same message also answers MISSION_CLEAR_ALL, so outside an upload it says nothing about
  // our items.
  if (mission->missionState != MissionUploading) return;
  u8 type = missionAckType(p);
  if (type == MavMissionAccepted) {
    takeAcceptedUpload(mission, now);
    return;
  }
  vehicle->missionStatusText = uploadFailureText(mission, autopilotKind, type);
  vehicle->missionStatusTime = now;
  mission->missionState = MissionIdle;
  mission->missionCountKnown = 0;
}

// Takes what has been flown out of the editor. When nothing is left, or the next waypoint wasn't
// part of the upload, the mission is over for this procedure, and idleStep then sees to it that
// the vehicle leaves mission mode.
void takeReachedMissionItem(MissionProcedureState* mission, WaypointMissionEditor* missionEditor,
                            u32 reachedSequence) {
  droneLinkServices.removeReachedWaypoints(missionEditor, reachedSequence);
  if (droneLinkServices.missionWaypointCount(missionEditor) <= 0 ||
      droneLinkServices.missionWaypoint(missionEditor, 0).uploadState == 0) {
    mission->missionState = MissionIdle;
  }
}
