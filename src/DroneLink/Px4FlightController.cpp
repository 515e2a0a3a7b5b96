/*
 * Runs one frame of the work for a PX4 autopilot: spoken warnings, tracked parameters, Remote ID
 * operator location, mission and home handling, and the pilot's one-shot commands. Nothing is sent
 * or spoken until the vehicle has been heard. The senders share one AutopilotLink built each call,
 * and the parameter devices must be filled from it before the parameters are handled. What has to
 * outlast a frame, such as send times and raised requests, sits in Px4ControlState, so a message
 * that met a full send ring can be tried again on a later frame.
 */
#include "DroneLink/Px4FlightController.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkEnums.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/Px4Link.h"
#include "DroneLink/Px4ParameterNames.h"
#include "DroneLink/Px4TrackedRecord.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

// The place in this table is the parameter's index: keepParameters pairs name i with tracked
// record i, and Px4ParamCbrkParamblock and Px4ParamFfIescType are such places, so the order must
// match the enum. Each entry has room for MAVLink's 16 characters and a terminator;
// RC_MAP_RETURN_SW uses all 16.
const char px4TrackedIntegerNames[Px4TrackedIntegerCount][17] = {
    "CBRK_PARAMBLOCK", "COM_ARM_WO_GPS",  "COM_LOW_BAT_ACT", "NAV_RCL_ACT",     "NAV_DLL_ACT",
    "NAV_TRAFF_AVOID", "GF_ACTION",       "RTL_TYPE",        "COM_RC_OVERRIDE", "MPC_YAW_MODE",
    "MNT_MODE_IN",     "MNT_MODE_OUT",    "RC_MAP_PITCH",    "RC_MAP_ROLL",     "RC_MAP_YAW",
    "RC_MAP_THROTTLE", "RC_MAP_FLTMODE",  "COM_FLTMODE1",    "COM_FLTMODE2",    "COM_FLTMODE3",
    "COM_FLTMODE4",    "COM_FLTMODE5",    "COM_FLTMODE6",    "RC_MAP_ARM_SW",   "RC_MAP_KILL_SW",
    "RC_MAP_RETURN_SW", "RC_MAP_AUX1",    "RC_MAP_AUX2",     "RC_MAP_AUX3",     "RC_MAP_AUX4",
    "RC_MAP_AUX5",     "RC_MAP_AUX6",     "SER_URT6_BAUD",   "SER_TEL1_BAUD",   "SER_TEL2_BAUD",
    "SER_TEL3_BAUD",   "SER_TEL4_BAUD",   "SER_GPS1_BAUD",   "SER_GPS2_BAUD",   "SER_GPS3_BAUD",
    "SER_RC_BAUD",     "SER_WIFI_BAUD",   "SER_EXT2_BAUD",   "MAV_0_CONFIG",    "MAV_1_CONFIG",
    "MAV_2_CONFIG",    "MAV_0_FORWARD",   "MAV_1_FORWARD",   "MAV_2_FORWARD",   "MAV_0_MODE",
    "MAV_1_MODE",      "MAV_2_MODE",      "MAV_0_RADIO_CTL", "MAV_1_RADIO_CTL", "MAV_2_RADIO_CTL",
    "MAV_0_RATE",      "MAV_1_RATE",      "MAV_2_RATE",      "BOOM4_COLOR",     "BOOM1_COLOR",
    "BOOM2_COLOR",     "BOOM3_COLOR",     "COM_WIND_MAX_ACT", "SDLOG_MODE",     "FF_IESC_TYPE",
    "LND_FLIGHT_T_HI", "LND_FLIGHT_T_LO", "FF_INPUT_TYPE",
};

// These follow the integers in the combined index: entry 0 here is index Px4TrackedIntegerCount
// there.
const char px4TrackedRealNames[Px4TrackedRealCount][17] = {
    "BAT_LOW_THR",     "BAT_CRIT_THR",    "BAT_EMERGEN_THR", "COM_RC_LOSS_T",    "COM_DL_LOSS_T",
    "GF_MAX_HOR_DIST", "GF_MAX_VER_DIST", "RTL_RETURN_ALT",  "RTL_MIN_DIST",     "RTL_CONE_ANG",
    "RTL_DESCEND_ALT", "RTL_LAND_DELAY",  "MPC_XY_CRUISE",   "COM_RC_STICK_OV",  "MPC_MAN_TILT_MAX",
    "MPC_TILTMAX_AIR", "MPC_Z_VEL_MAX_DN", "RC_ARMSWITCH_TH", "RC_KILLSWITCH_TH", "MPC_YAW_EXPO",
    "MIS_DIST_WPS",    "MIS_DIST_1WP",    "COM_WIND_MAX",    "COM_FAIL_ACT_T",
};

namespace {

const i64 Px4GpsWarningSpacing = 5 * Second;
// Microseconds, so about three messages a second.
const i64 OperatorLocationPeriod = 333334;
const i64 OneShotPatience = Second;  // a request that met a full send ring waits this long
const u16 BoardVendorId = 9900;
const u16 BoardProductId = 17;
// PX4 lets this identity alone change CBRK_PARAMBLOCK; a system id of ours.
const u16 ParameterBlockSenderIds = 184 << 8 | 0;
// The conventional ground-station identity Remote ID modules expect.
const u16 OperatorSenderIds = 255 << 8 | 190;
// 2019-01-01 00:00 UTC in Unix seconds, the zero point of Open Drone ID timestamps.
const i64 Epoch2019SecondsAfterUnix = 1546300800;
// MAVLink's mark for a command parameter that is not used.
const f32 NotAtAll = NAN;

const char* const ControllerRegion = "controlPx4FlightController";

// The clip of each announced class, by place in the loaded table.
const i32 announcementClips[7] = {-1, VoiceClipCrashing, VoiceClipManualFlightMode, VoiceClipHoldsPosition,
                                  VoiceClipHoldsAltitude, VoiceClipReturningToHome, VoiceClipAutomaticFlight};

// The result is an index into announcementClips, so the two must change together. Status 6 or 8 is
// tested first and wins over every flight mode. 0 means there is nothing to announce.
u32 announcedClass(const Px4ControlState* px4) {
  if (px4->systemStatus == 6 || px4->systemStatus == 8) return 1;
  switch (px4->mainMode) {
    case Px4MainManual: return 2;
    case Px4MainPosition: return 3;
    case Px4MainAltitude: return 4;
    case Px4MainAuto: return px4->subMode == Px4AutoRtl ? 5 : 6;
    default: return 0;
  }
}

// Speaks only when the class changes. The class is recorded even when it is 0 or no clips are
// loaded: a return to the earlier mode is then spoken again, and clips that load late do not
// announce an old change. The test for 0 also keeps the -1 entry from being used as an index.
void announceMode(Px4ControlState* px4, AudioMixer* sound, const VoiceClip* clips) {
  u32 modeClass = announcedClass(px4);
  if (modeClass == px4->announcedModeClass) return;
  if (modeClass != 0 && clips) queueVoiceClip(sound, &clips[announcementClips[modeClass]]);
  px4->announcedModeClass = modeClass;
}

// Warns on the change from good to bad, not for as long as the GPS is bad. gpsGood is updated
// every time, so a loss within five seconds of the last warning stays silent and is not made up
// for later.
void warnAboutGps(Px4ControlState* px4, const VehicleState* vehicle, AudioMixer* sound, const VoiceClip* clips,
                  i64 now) {
  u32 good = vehicle->fixType >= GpsFixType3dFix && vehicle->horizontalAccuracy < 2000;
  if (px4->gpsGood && !good && now - px4->lastGpsWarningTime >= Px4GpsWarningSpacing) {
    if (clips) queueVoiceClip(sound, &clips[VoiceClipInaccurateGps]);
    px4->lastGpsWarningTime = now;
  }
  px4->gpsGood = good;
}

// Both devices reach the same autopilot over the same socket; they differ only in the sender
// identity and, with it, the sequence counter.
void fillDevices(Px4ControlState* px4, const VehicleState* vehicle, const AutopilotLink& link) {
  MavlinkDevice* d = &px4->autopilot;
  d->targetIds = vehicle->autopilotSenderIds;
  d->socket = link.socket;
  d->address = *link.address;
  d->senderIds = link.senderIds;
  d->sequence = link.sequence;
  d->statistics = link.statistics;
  d->name = makeString("Px4 Flight Controller");
  px4->parameterBlock = *d;
  // MAVLink counts sequence numbers per sender, so a second identity needs its own counter or
  // receivers would see gaps. When the link already sends under this identity, the copied shared
  // counter is the right one.
  if (link.senderIds != ParameterBlockSenderIds) {
    px4->parameterBlock.senderIds = ParameterBlockSenderIds;
    px4->parameterBlock.sequence = &px4->parameterBlockSequence;
  }
}

// The tracked parameters: wanted values sent and reads made. Firmware that
// lacks one (FF_INPUT_TYPE, LND_FLIGHT_T_HI and _LO on some) never answers
// its read: after a few reads unanswered while the vehicle spoke it is read
// no more, until the link falls silent long enough to end the connection.
// A value the vehicle never took is told to the pilot in the notice line.
void keepParameters(Px4ControlState* px4, VehicleState* v, i64 now) {
  bool connectionEnded = now - v->lastMessageTime > AutopilotSilenceMicroseconds;
  for (i32 i = 0; i < Px4TrackedIntegerCount + Px4TrackedRealCount; ++i) {
    bool integer = i < Px4TrackedIntegerCount;
    ParameterRecord* r = px4TrackedRecord(px4, i);
    const char* name = integer ? px4TrackedIntegerNames[i] : px4TrackedRealNames[i - Px4TrackedIntegerCount];
    // CBRK_PARAMBLOCK alone goes out under the identity PX4 accepts for it.
    MavlinkDevice* device = i == Px4ParamCbrkParamblock ? &px4->parameterBlock : &px4->autopilot;
    // The marks are cleared so that a vehicle that connects next, perhaps with other firmware, is
    // asked for every parameter again.
    if (connectionEnded) r->absent = r->unansweredReads = 0;
    // Taken before the send below, which may make a new read, so that the check after it can
    // compare the old time with the record's present one.
    i64 lastRead = r->lastReadSent;
    sendParameterSetIfNecessary(r, (const u8*)name, -1, device, now, 0);
    noteUnansweredParameterRead(r, lastRead, v->lastMessageTime);
    // Moving on to the told state makes each failure appear once instead of on every frame.
    if (r->wishFailed == ParameterWishFailed) {
      r->wishFailed = ParameterWishFailureTold;
      formatCStr(&v->missionStatusText, "Failed to set @ (not confirmed by the drone)", name);
      v->missionStatusTime = now;
    }
  }
}

bool isUnsetPosition(LngLat p) { return p.longitude == 0 && p.latitude == 0; }

// Converts degrees to MAVLink's 1e-7 degree integers, cutting toward zero: 8.54321987 becomes
// 85432198. The range test is written so that NaN fails it too, because casting NaN or a value
// beyond i32 is undefined; both give 0.
i32 originE7(f64 degrees) {
  f64 scaled = std::trunc(degrees * 1e7);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return 0;
  return (i32)scaled;
}

// Picks the operator's place from the best source at hand: the ground station's own position, else
// the vehicle's while it is not flying, else its home. With none of them, nothing is sent. The
// last two leave locationType at 0, the standard's value for the take-off location. The vehicle's
// coordinates get the vehicle's longitude and latitude offsets added.
void sendOperatorLocation(Px4ControlState* px4, const VehicleState* v, LngLat groundStation, const AutopilotLink& link,
                          i64 now, i64 wallTime) {
  if (px4->openDroneIdTime == 0 || now - px4->operatorLocationSentTime < OperatorLocationPeriod) return;
  LngLat where = {};
  u8 locationType = 0;
  if (!isUnsetPosition(groundStation)) {
    where = groundStation;
    locationType = 1;  // live GNSS
  } else if (v->modeClass < FlightModeFlying && v->positionTime != 0) {
    where = LngLat{v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
  } else if (v->homeTime != 0) {
    where = LngLat{v->homeLongitude / 1e7 + v->longitudeOffset, v->homeLatitude / 1e7 + v->latitudeOffset};
  } else {
    return;
  }
  MavlinkPayload p = {};
  setOpenDroneIdSystemOperatorLatitude(p, originE7(where.latitude));
  setOpenDroneIdSystemOperatorLongitude(p, originE7(where.longitude));
  // -1000 m is Open Drone ID's value for an unknown altitude.
  setOpenDroneIdSystemAreaCeiling(p, -1000);
  setOpenDroneIdSystemAreaFloor(p, -1000);
  setOpenDroneIdSystemOperatorAltitudeGeo(p, -1000);
  // wallTime is in milliseconds since 1601, so it is first brought to Unix seconds: midnight UTC
  // on 2 January 2019 gives 86400. A clock set before 2019 would go negative and is sent as 0.
  i64 seconds = (wallTime - UnixEpochMsSince1601) / 1000 - Epoch2019SecondsAfterUnix;
  setOpenDroneIdSystemTimestamp(p, seconds > 0 ? (u32)seconds : 0);
  setOpenDroneIdSystemAreaCount(p, 1);
  setOpenDroneIdSystemTargetSystem(p, 1);
  setOpenDroneIdSystemTargetComponent(p, 51);
  setOpenDroneIdSystemOperatorLocationType(p, locationType);
  // id_or_mac, area radius, classification, category and class 0.
  ByteWriter w = makeByteWriter(p, OpenDroneIdSystemLength);
  // The setters wrote straight into p, so the writer has not advanced and must be told that the
  // payload is full length.
  w.position = OpenDroneIdSystemLength;
  ByteWriter* slot = allocSendSlot(*link.address, link.socket);
  // The sent time is not touched here, so the next frame tries again instead of waiting out the
  // period.
  if (!slot) return;
  // As with the parameter device, the counter belongs to the identity: the link's own when it
  // already sends as the operator, otherwise a separate one.
  u8* counter = link.senderIds == OperatorSenderIds ? link.sequence : &px4->operatorSequence;
  writeMavlinkMessage(1, OpenDroneIdSystemId, &w, slot, counter, OperatorSenderIds, link.statistics, (u64)now);
  px4->operatorLocationSentTime = now;
}

struct OneShotCommand {
  u8 button;  // PilotButton
  u16 command;
  f32 param1, param2, param3;
};

// Indexed by the command request's number, so the rows must keep that enum's order. For
// DO_SET_MODE, param1 = 1 says that a custom mode follows, param2 is PX4's main mode and param3
// its sub mode.
const OneShotCommand oneShotCommands[Px4CommandRequestCount] = {
    {PilotButtonReboot, CommandPreflightReboot, 1, 0, 0},
    {PilotButtonOffboard, CommandDoSetMode, 1, Px4MainOffboard, 0},
    {PilotButtonTakeOff, CommandDoSetMode, 1, Px4MainAuto, Px4AutoTakeoff},
    {PilotButtonLand, CommandDoSetMode, 1, Px4MainAuto, Px4AutoLand},
    {PilotButtonReturn, CommandDoSetMode, 1, Px4MainAuto, Px4AutoRtl},
    {PilotButtonHover, CommandDoSetMode, 1, Px4MainPosition, 0},
    {PilotButtonDisarm, CommandArmDisarm, 0, 0, 0},
    // MAVLink's documented force value: autopilots refuse any other in flight.
    {PilotButtonEmergencyDisarm, CommandArmDisarm, 0, 21196, 0},
    {PilotButtonCompassCalibration, CommandPreflightCalibration, 0, 1, 0},
    {PilotButtonCancelCalibration, CommandPreflightCalibration, 0, 0, 0},
};

// Turns raised request flags into commands, in table order. A flag is lowered once its command is
// in the send ring; from then on the pending table in pilotCommands handles repeats and answers.
// If two mode requests are raised in the same frame both are sent, but only the later one stays
// pending, since they share a command number.
void sendOneShotCommands(Px4ControlState* px4, VehicleState* vehicle, const AutopilotLink& link, i64 now) {
  for (i32 i = 0; i < (i32)Px4CommandRequestCount; ++i) {
    if (!px4->commandRequests[i]) {
      // A request withdrawn while the ring was full must not leave its old time behind, or the
      // next press would lose part of its second.
      px4->commandRaisedTimes[i] = 0;
      continue;
    }
    const OneShotCommand& c = oneShotCommands[i];
    bool sent = sendPilotCommand(&vehicle->pilotCommands, link, c.button, c.command, c.param1, c.param2, c.param3, 0,
                                 0, 0, 0, now);
    if (!sent) {
      // A full ring: tried again next frame, for up to a second.
      if (px4->commandRaisedTimes[i] == 0) px4->commandRaisedTimes[i] = now;
      // Past the limit, control falls through to the lines that lower the flag, so a press is
      // dropped rather than carried out long after it was made.
      if (now - px4->commandRaisedTimes[i] < OneShotPatience) continue;
    }
    px4->commandRequests[i] = 0;
    px4->commandRaisedTimes[i] = 0;
  }
}

}  // namespace

void controlPx4FlightController(Px4ControlState* px4, VehicleState* vehicle, AudioMixer* sound,
                                const VoiceClip* voiceClips, WaypointMissionEditor* missionEditor,
                                LngLat groundStation, TransectRegion* transect, ElevationMapLoader* elevationMaps,
                                FlightLogger* logger, Preferences* preferences, ParameterStore* parameters,
                                const AddressRecord* linkAddress, Socket* socket, u8* sequence, u16 senderIds,
                                LinkStatistics* statistics, i64 now, i64 wallTime) {
  VehicleState* v = vehicle;
  // Set before the early return, so the figures are there even while no vehicle has been heard.
  v->missionTimingFigures[0] = preferences->waypointMissionCruiseSpeedMS;
  v->missionTimingFigures[1] = -3.0;
  v->missionTimingFigures[2] = 6.0;
  v->missionTimingFigures[3] = 3.0;
  if (v->lastMessageTime == 0) return;

  ProfilingScope region(ControllerRegion);
  // The not-flying copy first, then the latest, each when it holds data.
  for (const PendingLogEntry* copy : {&px4->notFlyingSysStateCopy, &px4->latestSysStateCopy}) {
    if (copy->writer.position > 0) droneLinkServices.pushPendingLogEntry(logger, copy);
  }

  announceMode(px4, sound, voiceClips);
  warnAboutGps(px4, v, sound, voiceClips, now);

  if (v->vendorId == BoardVendorId && v->productId == BoardProductId) {
    // The read is requested every frame, but the updraft check waits for a first answer, since
    // before that currentValue is not the vehicle's.
    ParameterRecord* escType = &px4->integerParameters[Px4ParamFfIescType];
    requestParameterRead(escType, now);
    if (escType->receiveTime != 0) {
      f64 value = escType->currentValue;
      // ESC type 2 selects 1340, types 0 and 1 select 1424; any other value gives 0, which skips
      // the check.
      u16 threshold = value == 2 ? 1340 : value == 0 || value == 1 ? 1424 : 0;
      if (threshold) checkUpdraftWarning(&px4->updraft, now, threshold, sound, voiceClips, v, elevationMaps);
    }
  }

  // sequence is a pointer, so everything sent through this link advances one shared counter.
  AutopilotLink link = {linkAddress, socket, sequence, senderIds, statistics, v->autopilotSenderIds};
  fillDevices(px4, v, link);
  keepParameters(px4, v, now);
  if (v->vendorId == BoardVendorId) {
    fullParameterListByName(parameters, px4ParameterNames, Px4ParameterNameCount, &px4->autopilot, 0,
                            ParameterNamesConstant);
  } else {
    fullParameterListByName(parameters, nullptr, 1, &px4->autopilot, 0);
  }

  // Asked about once a second until the version arrives. The send is the last condition, so the
  // time moves on only when the request really went out.
  if (!v->autopilotVersionReceived && now - px4->capabilitiesRequestTime > Second &&
      sendAutopilotCommandLong(link, CommandRequestCapabilities, 1, NotAtAll, NotAtAll, NotAtAll, NotAtAll, NotAtAll,
                         NotAtAll, now)) {
    px4->capabilitiesRequestTime = now;
  }
  sendOperatorLocation(px4, v, groundStation, link, now, wallTime);
  runPx4MissionProcedure(px4, v, missionEditor, transect, elevationMaps, logger, preferences, link, now);
  managePx4HomePosition(px4, v, groundStation, elevationMaps, link, now);
  sendOneShotCommands(px4, v, link, now);
  const MessageIntervalWanted odometry = {OdometryId, 0};
  requestMessageIntervals(v->autopilotSenderIds, &odometry, 1, &px4->odometry, linkAddress, socket, sequence,
                          senderIds, statistics, now);
}
