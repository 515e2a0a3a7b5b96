/*
 * Follows an ArduCopter autopilot through its MAVLink messages and sends it what the pilot and the
 * Remote ID rules ask for. The message handler stores the heartbeat's mode and state, derives the
 * mode text and class from them, and passes mission messages on to the mission procedure. The
 * per-frame controller reads that stored state to announce modes, warn of poor GPS, ask for silent
 * telemetry streams, send the operator location and run the mission procedure. Requests are words
 * in the shared control state: they are raised elsewhere or by the handler, and the controller
 * clears them once they are sent or have waited too long.
 */
#include "DroneLink/ArduPilotFlightController.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

namespace {

// These numbers are also indexes into ModeNames, so 6 reads "RTL" and 16 reads "POSHOLD".
enum : u32 {
  ModeAltHold = 2,
  ModeAuto = 3,
  ModeLoiter = 5,
  ModeRtl = 6,
  ModePosHold = 16,
  ModeSmartRtl = 21,
  ModeAutoRtl = 27,
};

// MAVLink's documented magic value: autopilots refuse a disarm in flight
// unless param2 carries it.
const f32 ForceDisarmMagic = 21196;
const u8 UaTypeMultirotor = 2;
// The spacings and limits from here to RequestHoldLimit are in microseconds, the unit of now.
const i64 StreamPassSpacing = 1000000;
const i64 HeartbeatFreshness = 4000000;
const i64 OperatorLocationSpacing = 333334;
const i64 ArduPilotGpsWarningSpacing = 5000000;
const i64 RequestHoldLimit = 1000000;
const i64 Seconds2019SinceUnixEpoch = 1546300800;
const char* const PreArmRemoteIdText = "PreArm: OpenDroneID: UA_TYPE required in BasicID";

// Indexed by the custom mode number, so position matters; a null holds the place of a number
// without a name, such as 8.
const char* const ModeNames[28] = {
    "STABILIZE", "ACRO",     "ALT HOLD", "AUTO",       "GUIDED",  "LOITER",        "RTL",
    "CIRCLE",    nullptr,    "LAND",     nullptr,      "DRIFT",   nullptr,         "SPORT",
    "FLIP",      "AUTOTUNE", "POSHOLD",  "BRAKE",      "THROW",   "AVOID ADSB",    "GUIDED NO GPS",
    "SMART RTL", "FLOW HOLD", "FOLLOW",  "ZIGZAG",     "SYSTEMID", "AUTOROTATE",   "AUTO RTL",
};

// A stream is asked for again once its last arrival is more than silentAfter microseconds old.
struct StreamRequest {
  u32 messageId;
  f32 intervalMicroseconds;
  i64 silentAfter;
};

// Derives both the text and the class from the stored heartbeat fields, which must be set
// beforehand. Some states give the whole text, others only a prefix that the mode name follows:
// state active with mode 5 reads "ACTIVE - LOITER".
void buildModeText(ArduPilotControlState* a, VehicleState* v) {
  u32 modeClass = a->baseMode & MavModeFlagSafetyArmed ? FlightModeArmedOnGround : FlightModeDisarmed;
  const char* whole = nullptr;
  const char* prefix = nullptr;
  switch (a->systemStatus) {
    case MavStateBoot: whole = "BOOTING"; break;
    case MavStateCalibrating: whole = "CALIBRATING"; break;
    case MavStatePoweroff: whole = "POWERING OFF"; break;
    case MavStateFlightTermination: whole = "TERMINATING FLIGHT"; break;
    case MavStateStandby: prefix = "STANDBY - "; break;
    case MavStateActive: prefix = "ACTIVE - "; break;
    case MavStateCritical: prefix = "CRITICAL - "; break;
    case MavStateEmergency: prefix = "EMERGENCY - "; break;
    default: break;
  }
  if (whole) {
    v->modeText = makeString(whole);
  } else if (!prefix) {
    // A state without a case has neither text nor prefix; its number is shown and the class stays
    // at armed on ground or disarmed.
    formatInt(&v->modeText, "UNKNOWN STATE (@)", a->systemStatus);
  } else {
    const char* name = getArduCopterModeName(a->customMode);
    if (name) formatCStrCStr(&v->modeText, "@@", prefix, name);
    else formatCStrInt(&v->modeText, "@UNKNOWN MODE (@)", prefix, a->customMode);
    // Only the prefixed states get here, so 4 and above means active, critical or emergency. An
    // armed vehicle in standby therefore still counts as on the ground, and a disarmed one never
    // counts as flying.
    if (a->systemStatus >= 4 && modeClass == FlightModeArmedOnGround) {
      modeClass = FlightModeFlying;
      if (a->customMode == ModeAuto) modeClass = FlightModeFlyingMission;
      if (a->customMode == ModeRtl || a->customMode == ModeSmartRtl || a->customMode == ModeAutoRtl) {
        modeClass = FlightModeFlyingHomeOrLanding;
      }
    }
  }
  v->modeClass = modeClass;
}

// The field may fill its whole length without a terminating zero, so its end is found first and
// the lengths must agree; a longer message that merely starts with the text does not match.
bool textIs(const u8* field, i32 length, const char* text) {
  i32 n = 0;
  while (n < length && field[n]) ++n;
  return (size_t)n == strlen(text) && memcmp(field, text, (size_t)n) == 0;
}

// The result indexes AnnouncementClips. Emergency (6) and flight termination (8) are tested before
// the mode, so they win over whatever mode is set.
u32 announcementClass(const ArduPilotControlState* a) {
  if (a->systemStatus == 6 || a->systemStatus == 8) return 1;
  switch (a->customMode) {
    case ModeLoiter:
    case ModePosHold: return 2;
    case ModeAltHold: return 3;
    case ModeRtl: return 4;
    case ModeAuto: return 5;
    default: return 0;
  }
}

// The -1 of class 0 is no clip; the caller must test for 0 before it indexes.
const i32 AnnouncementClips[6] = {-1, VoiceClipCrashing, VoiceClipHoldsPosition, VoiceClipHoldsAltitude,
                                  VoiceClipReturningToHome, VoiceClipAutomaticFlight};

// After a send attempt of a raised request: cleared when sent; held while the
// ring stays full, for up to 1 s from the first full ring.
void settleRequest(u32* request, i64* heldSince, bool sent, i64 now) {
  // A zero heldSince means not yet held. If the ring is first full at 10.0 s, the request survives
  // a failure at 10.5 s and is dropped by one at 11.0 s, so an old button press is not sent late.
  if (!sent) {
    if (*heldSince == 0) *heldSince = now;
    if (now - *heldSince < RequestHoldLimit) return;
  }
  *request = 0;
  *heldSince = 0;
}

// The operator location: the vehicle's position (while below class 3) or
// its home, with the position offset. False when neither is known.
bool operatorLocation(const VehicleState* v, i32* latitude, i32* longitude) {
  // In units of 1e-7 degrees, so a home reported in them stays exact.
  f64 lat, lon;
  if (v->modeClass < FlightModeFlying && v->positionTime != 0) {
    lat = v->position.latitude * 1e7;
    lon = v->position.longitude * 1e7;
  } else if (v->homeTime != 0) {
    lat = v->homeLatitude;
    lon = v->homeLongitude;
  } else {
    return false;
  }
  // The offset is in degrees and is scaled to match: 0.0001 degrees adds 1000.
  lat += v->latitudeOffset * 1e7;
  lon += v->longitudeOffset * 1e7;
  // The comparisons are negated because NaN fails both. The limits, 90 and 200 degrees, also keep
  // the casts below within the range of i32.
  if (!(fabs(lat) <= 9e8) || !(fabs(lon) <= 2e9)) return false;  // NaN or no place on earth
  *latitude = (i32)lat;
  *longitude = (i32)lon;
  return true;
}

}  // namespace

const char* getArduCopterModeName(u32 customMode) {
  return customMode < ARRAY_COUNT(ModeNames) ? ModeNames[customMode] : nullptr;
}

// Returning 1 keeps the frame from the vehicle-state handler. Status text returns 0 even when it
// raises a request, so that handler still gets it.
u32 handleArduPilotMessage(const MavlinkFrame* frame, ArduPilotControlState* arduPilot, VehicleState* vehicle,
                           WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                           u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now) {
  ArduPilotControlState* a = arduPilot;
  AutopilotLink link = {linkAddress, socket, sequence, senderIds, statistics, vehicle->autopilotSenderIds};
  switch (frame->messageId) {
    case HeartbeatId:
      a->customMode = heartbeatCustomMode(frame->payload);
      a->baseMode = heartbeatBaseMode(frame->payload);
      a->systemStatus = heartbeatSystemStatus(frame->payload);
      a->lastHeartbeatTime = now;
      // Reads the fields stored just above, so it has to come after them.
      buildModeText(a, vehicle);
      return 1;
    case MissionRequestId:
    case MissionRequestIntId: answerMissionItemRequest(frame, &a->mission, vehicle, link, now); return 1;
    case MissionCountId: takeMissionCount(frame, &a->mission, AutopilotArduPilot, link, now); return 1;
    case MissionItemReachedId:
      // ArduPilot names the item reached itself.
      takeReachedMissionItem(&a->mission, missionEditor, missionItemReachedSeq(frame->payload));
      return 1;
    case MissionAckId: takeMissionAck(frame, &a->mission, AutopilotArduPilot, vehicle, senderIds, now); return 1;
    case StatusTextId:
      // The refusal is answered only when the pilot has set an ID type.
      if (textIs(statusTextText(frame->payload), StatusTextTextLength, PreArmRemoteIdText) && a->identity.idType != 0) {
        a->sendBasicIdRequest = 1;
      }
      return 0;
    default: return 0;
  }
}

void controlArduPilotFlightController(ArduPilotControlState* arduPilot, VehicleState* vehicle, AudioMixer* sound,
                                      const VoiceClip* voiceClips, WaypointMissionEditor* missionEditor,
                                      TransectRegion* transect, ElevationMapLoader* elevationMaps,
                                      FlightLogger* logger, Preferences* preferences,
                                      const AddressRecord* linkAddress, Socket* socket, u8* sequence, u16 senderIds,
                                      LinkStatistics* statistics, i64 now, i64 wallTime) {
  ArduPilotControlState* a = arduPilot;
  VehicleState* v = vehicle;
  AutopilotLink link = {linkAddress, socket, sequence, senderIds, statistics, v->autopilotSenderIds};
  v->missionTimingFigures[0] = preferences->waypointMissionCruiseSpeedMS;
  v->missionTimingFigures[1] = -3.0;
  v->missionTimingFigures[2] = 6.0;
  v->missionTimingFigures[3] = 3.0;

  u32 announced = announcementClass(a);
  // Class 0 is stored too, so leaving a mode and coming back announces it again. LOITER and
  // POSHOLD share class 2, and switching between them is silent.
  if (announced != a->announcedModeClass) {
    if (announced != 0 && voiceClips) queueVoiceClip(sound, &voiceClips[AnnouncementClips[announced]]);
    a->announcedModeClass = announced;
  }

  u32 gpsGood = v->fixType >= GpsFixType3dFix && v->horizontalAccuracy < 2000;
  // Only the change from good to bad warns. gpsGood is updated even when the spacing suppresses
  // the clip, so that loss is not announced later.
  if (a->gpsGood && !gpsGood && now - a->lastGpsWarningTime >= ArduPilotGpsWarningSpacing) {
    if (voiceClips) queueVoiceClip(sound, &voiceClips[VoiceClipInaccurateGps]);
    a->lastGpsWarningTime = now;
  }
  a->gpsGood = gpsGood;

  u16 target = v->autopilotSenderIds;
  // Streams are requested only while heartbeats are under 4 s old, and in passes more than 1 s
  // apart.
  if (a->lastHeartbeatTime != 0 && now - a->lastHeartbeatTime < HeartbeatFreshness &&
      now - a->lastIntervalPassTime > StreamPassSpacing) {
    a->lastIntervalPassTime = now;
    const StreamRequest streams[] = {
        {SysStatusId, 1000000, 3000000},         {AttitudeId, 100000, 3000000},
        {GlobalPositionIntId, 100000, 3000000}, {GpsRawIntId, 1000000, 1000000},
        {HomePositionId, 5000000, 1000000},
    };
    // Paired with streams by index; a row added to one needs its entry here.
    const i64 lastArrival[] = {v->sysStatusTime, v->attitudeTime, v->globalPositionTime, v->gpsRawTime,
                               v->gpsRawTime};
    for (i32 i = 0; i < ARRAY_COUNT(streams); ++i) {
      if (now - lastArrival[i] <= streams[i].silentAfter) continue;
      // Parameter 1 is the message and parameter 2 its interval in microseconds: 100000 asks for
      // ten attitude messages a second.
      sendAutopilotCommandLong(link, CommandSetMessageInterval, (f32)streams[i].messageId,
                               streams[i].intervalMicroseconds, NAN, NAN, NAN, NAN, 0, now);
    }
  }

  i32 latitude, longitude;
  // The time is stored only after a slot was obtained, so a full ring leads to another try on the
  // next call instead of a skipped turn.
  if (now - a->lastOperatorLocationTime >= OperatorLocationSpacing && operatorLocation(v, &latitude, &longitude)) {
    if (ByteWriter* slot = allocSendSlot(*linkAddress, socket)) {
      MavlinkPayload bytes = {};
      setOpenDroneIdSystemOperatorLatitude(bytes, latitude);
      setOpenDroneIdSystemOperatorLongitude(bytes, longitude);
      setOpenDroneIdSystemAreaCeiling(bytes, -1000);
      setOpenDroneIdSystemAreaFloor(bytes, -1000);
      setOpenDroneIdSystemOperatorAltitudeGeo(bytes, -1000);
      // Milliseconds since 1601 become seconds since the start of 2019: Unix second 1546300860
      // gives 60. A clock set before 2019 would go negative and sends 0.
      i64 seconds = (wallTime - UnixEpochMsSince1601) / 1000 - Seconds2019SinceUnixEpoch;
      setOpenDroneIdSystemTimestamp(bytes, seconds > 0 ? (u32)seconds : 0);
      setOpenDroneIdSystemAreaCount(bytes, 1);
      // Sender ids hold the system in the high byte and the component in the low one: 0x0101 is
      // system 1, component 1.
      setOpenDroneIdSystemTargetSystem(bytes, (u8)(target >> 8));
      setOpenDroneIdSystemTargetComponent(bytes, (u8)target);
      // Area radius, id_or_mac, operator location (takeoff), classification,
      // category and class 0.
      ByteWriter payload = makeByteWriter(bytes, OpenDroneIdSystemLength);
      // The setters wrote into the array directly, so the writer's position is moved to the end by
      // hand to count those bytes as written.
      payload.position = OpenDroneIdSystemLength;
      writeMavlinkMessage(1, OpenDroneIdSystemId, &payload, slot, sequence, senderIds, statistics, (u64)now);
      a->lastOperatorLocationTime = now;
    }
  }

  bool inAuto = a->customMode == ModeAuto;
  MissionAutopilot autopilot = {AutopilotArduPilot, inAuto, inAuto};
  runMissionProcedure(&a->mission, autopilot, v, missionEditor, transect, elevationMaps, logger, preferences, link,
                      now);

  // The identity can change while a request is held; without a type there is nothing to announce.
  if (a->sendBasicIdRequest && a->identity.idType == 0) a->sendBasicIdRequest = 0;
  if (a->sendBasicIdRequest) {
    ByteWriter* slot = allocSendSlot(*linkAddress, socket);
    if (slot) {
      MavlinkPayload bytes = {};
      setOpenDroneIdBasicTargetSystem(bytes, (u8)(target >> 8));
      setOpenDroneIdBasicTargetComponent(bytes, (u8)target);
      setOpenDroneIdBasicIdType(bytes, (u8)a->identity.idType);  // id_or_mac 0
      setOpenDroneIdBasicUaType(bytes, UaTypeMultirotor);
      setOpenDroneIdBasicUasId(bytes, a->identity.id, sizeof a->identity.id);
      ByteWriter payload = makeByteWriter(bytes, OpenDroneIdBasicLength);
      payload.position = OpenDroneIdBasicLength;
      writeMavlinkMessage(1, OpenDroneIdBasicId, &payload, slot, sequence, senderIds, statistics, (u64)now);
    }
    settleRequest(&a->sendBasicIdRequest, &a->requestHeldSince[0], slot != nullptr, now);
  }

  // Ties a request word to the button and command it sends, so the four flight buttons share one
  // loop.
  struct OneShot {
    u32* request;
    u8 button;  // PilotButton
    u16 command;
    f32 param1, param2;
  };
  // The order must match requestHeldSince after its first element, which belongs to the basic ID:
  // disarm is row 2 here and uses element 3. For the mode commands, the second parameter is the
  // ArduCopter mode number.
  const OneShot commands[] = {
      {&a->returnRequest, PilotButtonReturn, CommandDoSetMode, 1, ModeRtl},
      {&a->hoverRequest, PilotButtonHover, CommandDoSetMode, 1, ModePosHold},
      {&a->disarmRequest, PilotButtonDisarm, CommandArmDisarm, 0, 0},
      {&a->forceDisarmRequest, PilotButtonEmergencyDisarm, CommandArmDisarm, 0, ForceDisarmMagic},
  };
  for (i32 i = 0; i < ARRAY_COUNT(commands); ++i) {
    const OneShot& c = commands[i];
    if (!*c.request) continue;
    bool sent =
        sendPilotCommand(&v->pilotCommands, link, c.button, c.command, c.param1, c.param2, 0, 0, 0, 0, 0, now);
    // Each request has its own hold time, so one that waits for the ring does not shorten
    // another's second.
    settleRequest(c.request, &a->requestHeldSince[i + 1], sent, now);
  }
}
