/*
 * Runs one drone for one frame: it offers telemetry to the log, sends the heartbeat and autopilot
 * commands, raises camera requests, lets the drivers act on them, then checks the height and logs
 * the position. Requests travel as flags in the shared Drone record, and controlIpDrone clears
 * them at its end, once the drivers have run. The order matters: camera records are cleared before
 * a driver fills them and summed up afterwards, and that summary steers the photo triggering of
 * the next frame. Clock times are in microseconds.
 */
#include "DroneLink/ControlIpDrone.h"

#include <cmath>
#include <cstring>

#include "DroneLink/DroneLinkHandlers.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/DroneLinkReceive.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MissionProcedure.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"

namespace {

const char* const ControlIpDroneRegion = "Control IP Drone";
const i64 FreshLinkMicroseconds = 1000000;
const i64 GimbalIdleMicroseconds = 5000000;
const i64 PhotoRequestSpacing = 1000000;
const i64 TransectLeavingWindow = 5000000;
const i64 LowAltitudeWarningSpacing = 1000000;
const i64 HomeRequestSpacing = 1000000;
const u16 AuterionVendorId = 12677;
const u32 TransectUsageMapping = 2;

template <int Capacity>
bool offerCopy(FlightLogger* logger, const MavlinkWireCopy<Capacity>* copy) {
  // An empty copy counts as taken, so a message that never came does not stop the chain in
  // offerTelemetryCopies.
  if (copy->copy.writer.position <= 0) return true;  // holds nothing yet
  return droneLinkServices.pushPendingLogEntry(logger, &copy->copy) != 0;
}

void offerTelemetryCopies(FlightLogger* logger, const Drone* drone) {
  const VehicleState* v = &drone->vehicle;
  // The chain stops at the first copy the logger does not take; the copies after it and the status
  // texts are then not offered in this call.
  if (!offerCopy(logger, &drone->heartbeatCopy) || !offerCopy(logger, &v->autopilotVersionCopy) ||
      !offerCopy(logger, &v->gpsRawCopy) || !offerCopy(logger, &v->homePositionCopy) ||
      !offerCopy(logger, &v->globalPositionCopy) || !offerCopy(logger, &v->systemTimeCopy) ||
      !offerCopy(logger, &v->utmGlobalPositionCopy) || !offerCopy(logger, &v->sysStatusCopy) ||
      !offerCopy(logger, &v->attitudeCopy)) {
    return;
  }
  // Both indices are reduced to the ring's size before they are compared, so equal ones mean that
  // there is nothing to offer. The loop moves only its own index, not the kept tail.
  for (u8 i = v->statusTextCopyTail % StatusTextCopyCount; i != v->statusTextCopyHead % StatusTextCopyCount;
       i = (u8)((i + 1) % StatusTextCopyCount)) {
    if (!offerCopy(logger, &v->statusTextCopies[i])) return;
  }
}

// An autopilot that has not sent its home is asked for it once a second:
// ArduPilot streams none, and a distance or height from an unknown home
// would be measured from 0 degrees, 0 degrees.
void askForHome(Socket* socket, LinkStatistics* outgoing, u16 ownIds, Drone* drone, i64 now) {
  const VehicleState* v = &drone->vehicle;
  if (v->homeTime != 0 || v->autopilotSenderIds == 0) return;
  if (v->autopilotKind != AutopilotPx4 && v->autopilotKind != AutopilotArduPilot) return;
  // An autopilot that has fallen silent is not asked; the asking resumes once it is heard again.
  if (now - drone->autopilotHeardTime > AutopilotSilenceMicroseconds) return;
  if (now - drone->control.lastHomeRequestTime < HomeRequestSpacing) return;
  AutopilotLink link = {&drone->linkAddress, socket, &drone->linkSequence, ownIds, outgoing, v->autopilotSenderIds};
  // The time is noted only when the send reports success, so a failed one is tried again on the
  // next call instead of a second later.
  if (sendAutopilotCommandLong(link, CommandRequestMessage, HomePositionId, 0, 0, 0, 0, 0, 0, now)) {
    drone->control.lastHomeRequestTime = now;
  }
}

// Speaks only when the link's freshness changes. linkEverFresh keeps a link that was never heard
// from being announced as lost, and because it is set after the test, the first contact is silent
// too.
void announceTelemetry(Drone* drone, AudioMixer* sound, const VoiceClip* voiceClips, i64 now) {
  const VehicleState* v = &drone->vehicle;
  DroneControlRecords* c = &drone->control;
  // A time of 0 means no message yet; without that test, a clock still below one second would make
  // such a link look fresh.
  u32 fresh = v->lastMessageTime != 0 && now - v->lastMessageTime < FreshLinkMicroseconds;
  if (c->linkEverFresh && fresh != c->linkFresh && voiceClips) {
    queueVoiceClip(sound, &voiceClips[fresh ? VoiceClipTelemetryRegained : VoiceClipTelemetryLost]);
  }
  c->linkFresh = fresh;
  c->linkEverFresh |= fresh;
}

MapPoint vehicleMapPoint(const VehicleState* v) {
  return MapPoint{longitudeToMapX(v->position.longitude + v->longitudeOffset, 0),
                  latitudeToMapY(v->position.latitude + v->latitudeOffset)};
}

// The drivers fill these anew every frame.
void clearCameraFrame(Drone* drone) {
  memset(drone->recordableCameras, 0, sizeof drone->recordableCameras);
  memset(drone->cameraStatus, 0, sizeof drone->cameraStatus);
  // Must follow the memset, which would otherwise put the index back to 0.
  for (CameraStatusEntry& entry : drone->cameraStatus) entry.streamIndex = 255;
}

// Photos along the transects of a mapping mission, and the per-frame
// bookkeeping of the camera requests.
void triggerMappingPhotos(Drone* drone, const WaypointMissionEditor* missionEditor, const TransectRegion* transect,
                          const Preferences* preferences, i64 now) {
  DroneControlRecords* c = &drone->control;
  CameraSummary* camera = &drone->cameraSummary;
  GimbalRequests* gimbal = &drone->gimbal;
  RangefinderState* trigger = &drone->payload.rangefinderState;
  f64 interval = preferences->photoIntervalS0ForSingle;
  TransectLeg leg = droneLinkServices.findTransectWaypointRange(missionEditor, transect, preferences);
  // A zero interval or a negative waypoint index counts as being off the transects, so either one
  // also sets off the leaving steps below if the last frame was on them.
  bool onTransects = leg.missionReady && preferences->transectUsage == TransectUsageMapping && interval != 0 &&
                     leg.firstWaypointIndex >= 0;
  // Photos are requested only at waypoint index 0 and within the trigger distance; elsewhere on
  // the transects this block asks for nothing.
  if (onTransects && leg.firstWaypointIndex == 0 &&
      getMapDistanceAndDirection(vehicleMapPoint(&drone->vehicle), leg.firstWaypoint).distance <
          leg.triggerDistance) {
    // Gimbal input keeps the camera where it was pointed for five seconds; only after that is it
    // turned to the mapping pitch.
    if (now - gimbal->lastInputTime > GimbalIdleMicroseconds) {
      gimbal->requestFlag = 1;
      gimbal->requestYaw = 0;
      gimbal->requestPitch = preferences->mappingCameraPitchDegreesAboveHorizon;
    }
    // Intervals below one second go to the rangefinder's trigger if it has ever reported a turbo
    // time, otherwise to the camera. A start is asked for again once that time is more than two
    // intervals old: 0.5 s gives 0.5 * 2000000, one second.
    if (interval < 1 && trigger->lastTurboTime != 0) {
      if ((f64)(now - trigger->lastTurboTime) > interval * 2000000) trigger->startPhotoRequested = 1;
    } else if (!camera->intervalCapture && now - c->lastPhotoRequestTime > PhotoRequestSpacing) {
      camera->photoRequest = 1;
      c->lastPhotoRequestTime = now;
    }
  }
  // c->onTransects still holds the last frame's answer here, so this catches the step from on to
  // off and opens the five-second window for stopping. It is overwritten only after the window has
  // been checked.
  if (c->onTransects && !onTransects) c->transectLeavingTime = now;
  // Stops are repeated within the window while the capture still seems to run, in case one is
  // lost. They share lastPhotoRequestTime with the starts, so a stop also waits more than a second
  // after the last photo request made here.
  if (c->transectLeavingTime != 0 && now - c->transectLeavingTime < TransectLeavingWindow &&
      now - c->lastPhotoRequestTime > PhotoRequestSpacing) {
    c->lastPhotoRequestTime = now;
    if (trigger->lastTurboTime != 0 && (f64)(now - trigger->lastTurboTime) <= interval * 2000000) {
      trigger->stopPhotoRequested = 1;
    }
    if (camera->intervalCapture) camera->stopIntervalRequest = 1;
  }
  c->onTransects = onTransects;

  // A stop wins over a photo request raised in the same frame. The interval fields follow the
  // request itself, not the camera's answer.
  if (camera->stopIntervalRequest) {
    camera->photoRequest = 0;
    camera->intervalSeconds = 0;
    camera->intervalStartTime = 0;
  } else if (camera->photoRequest && interval != 0) {
    camera->intervalSeconds = interval;
    camera->intervalStartTime = now;
  }
  if (camera->stopRecordingRequest) {
    camera->startRecordingRequest = 0;
    camera->recordingFlag = 0;
    camera->recordingStartTime = 0;
  } else if (camera->startRecordingRequest) {
    camera->recordingFlag = 1;
    camera->recordingStartTime = now;
  }
  // Has to read cameraStatus before clearCameraFrame wipes it. Without a zoom request the wanted
  // tangent follows the one last reported, so a later zoom starts from the actual view.
  if (!gimbal->zoomRequest) gimbal->wantedTangent = drone->cameraStatus[0].verticalTangent;
  clearCameraFrame(drone);
}

// Goes through all slots, so a later match overrides an earlier one. When no slot matches, the
// kind found on an earlier frame stays.
void chooseDeviceKind(Drone* drone) {
  for (const CameraSlot& slot : drone->cameraSlots.slots) {
    if (!slot.informationReceived) continue;
    const u8* vendor = slot.vendor;
    const u8* model = slot.model;
    // Letter case counts, so two spellings of one vendor lead to different kinds. The model name
    // with hex escapes below is split into two literals because an escape takes every hex digit
    // after it and would swallow the 7.
    if (cameraFieldEquals(vendor, "WORKSWELL") && cameraFieldEquals(model, "WIRIS-Pro")) {
      drone->deviceKind = DeviceKindMavlinkCamera;
      drone->mavlinkCamera.senderIds = slot.senderIds;
    } else if ((cameraFieldEquals(vendor, "Sony") && (cameraFieldEquals(model, "\xCE\xB1" "7R IV") || cameraFieldEquals(model, "ILX-LR1"))) ||
               (cameraFieldEquals(vendor, "WorksWell") && cameraFieldEquals(model, "WIRIS Pro")) ||
               cameraFieldEquals(vendor, "Sonix Technology Co., Ltd.") || cameraFieldEquals(vendor, "Arducam Technology Co., Ltd.")) {
      drone->deviceKind = DeviceKindMavlinkGimbal;
    } else if (cameraFieldEquals(vendor, "Gremsy") && (cameraFieldEquals(model, "Vio Payload F1") || cameraFieldEquals(model, "Vio Payload G1"))) {
      drone->deviceKind = DeviceKindGremsyVio;
      drone->gremsyVio.cameraIds = slot.senderIds;
    } else if (cameraFieldEquals(vendor, "Gremsy") && cameraFieldEquals(model, "Lynx Payload")) {
      drone->deviceKind = DeviceKindGremsyLynx;
      drone->gremsyLynx.cameraIds = slot.senderIds;
    } else if (slot.dataMessageSeen) {
      // Reached only when no known vendor and model matched, so a named device is not taken for a
      // plain camera component.
      drone->deviceKind = DeviceKindCameraComponent;
    }
  }
}

void runCameraDriver(Drone* drone, const CameraDriverLink* link, const Preferences* preferences,
                     FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys, i64 now,
                     i64 wallTime) {
  if (droneLinkHandlers.controlCameraDevice) {
    droneLinkHandlers.controlCameraDevice(drone, link, preferences, logger, controller, keys, now, wallTime);
  }
  if (drone->deviceKind != DeviceKindCameraComponent) {
    // Only the kind-6 camera takes keys: a press meant for no camera is
    // dropped, never sent to one found later.
    drone->cameraKeyCode = 0;
    drone->menuKeyUp = drone->menuKeyDown = drone->menuKeyCancel = drone->menuKeyEnter = 0;
  }
}

// Points at one camera's group of separately named preferences, so that a single loop can fill all
// the groups.
struct RecentCameraSetting {
  String* name;
  f64* horizontal;
  f64* vertical;
  f64* minInterval;
};

// Needs the records as the driver filled them in this frame. It stores the cameras in the
// preferences and sums them up in cameraSummary.
void keepRecentCameras(Drone* drone, Preferences* p) {
  const RecordableCamera* cameras = drone->recordableCameras;
  // Without a field of view for camera 0 the stored settings stay as they are, so a frame without
  // camera reports does not wipe them.
  if (cameras[0].horizontalHalfAngleTangent != 0) {
    const RecentCameraSetting settings[RecordableCameraCount] = {
        {&p->recentRecordableCamera1, &p->recentRecordableCamera1HorizontalFOVDegrees,
         &p->recentRecordableCamera1VerticalFOVDegrees, &p->recentRecordableCamera1MinPhotoIntervalS},
        {&p->recentRecordableCamera2, &p->recentRecordableCamera2HorizontalFOVDegrees,
         &p->recentRecordableCamera2VerticalFOVDegrees, &p->recentRecordableCamera2MinPhotoIntervalS},
        {&p->recentRecordableCamera3, &p->recentRecordableCamera3HorizontalFOVDegrees,
         &p->recentRecordableCamera3VerticalFOVDegrees, &p->recentRecordableCamera3MinPhotoIntervalS},
        {&p->recentRecordableCamera4, &p->recentRecordableCamera4HorizontalFOVDegrees,
         &p->recentRecordableCamera4VerticalFOVDegrees, &p->recentRecordableCamera4MinPhotoIntervalS},
        {&p->recentRecordableCamera5, &p->recentRecordableCamera5HorizontalFOVDegrees,
         &p->recentRecordableCamera5VerticalFOVDegrees, &p->recentRecordableCamera5MinPhotoIntervalS},
    };
    for (i32 i = 0; i < RecordableCameraCount; ++i) {
      const RecentCameraSetting& s = settings[i];
      memset(s.name, 0, sizeof *s.name);
      *s.horizontal = *s.vertical = *s.minInterval = 0;
      // An excluded camera keeps the empty values just written. For the others the tangent covers
      // half the view: 1 gives 2 * 45 = 90 degrees.
      if (cameras[i].excluded) continue;
      *s.name = cameras[i].name;
      *s.horizontal = 2 * atan(cameras[i].horizontalHalfAngleTangent) * RadiansToDegrees;
      *s.vertical = 2 * atan(cameras[i].verticalHalfAngleTangent) * RadiansToDegrees;
      *s.minInterval = cameras[i].minPhotoIntervalSeconds;
    }
  }
  CameraSummary* summary = &drone->cameraSummary;
  // Reset even when the settings above were left alone, so cameras that no longer report do not
  // leave a recording or capture flag standing. One recording camera is enough to set the flag,
  // and the longest time counts.
  summary->recording = 0;
  summary->intervalCapture = 0;
  summary->recordingTimeMs = 0;
  for (const RecordableCamera& camera : drone->recordableCameras) {
    summary->recording |= camera.recording;
    summary->intervalCapture |= camera.intervalCapture;
    if (camera.recordingTimeMs > summary->recordingTimeMs) summary->recordingTimeMs = camera.recordingTimeMs;
  }
}

void writeF64Le(f64 value, ByteWriter* w) {
  u64 bits;
  // Copying the bytes gives the bit pattern without reading a double through an integer pointer,
  // which the aliasing rules forbid.
  memcpy(&bits, &value, 8);
  writeU64Le(bits, w);
}

// Builds the record in a buffer that belongs to the drone, because controlIpDrone also offers it
// as a pending entry on later frames, when no new position has come.
void logPosition(Drone* drone, const GroundHeight& ground, const Preferences* preferences, FlightLogger* logger,
                 i64 now) {
  const VehicleState* v = &drone->vehicle;
  KeptPositionEntry* kept = &drone->control.positionEntry;
  PendingLogEntry* entry = &kept->entry;
  // A new writer starts at the front of the buffer; the old one would append behind the previous
  // record.
  entry->writer = makeByteWriter(kept->buffer, sizeof kept->buffer);
  entry->type = FlightLogAugmentedPosition;
  entry->time = now;
  ByteWriter* w = &entry->writer;
  writeF64Le(v->position.latitude + v->latitudeOffset, w);
  writeF64Le(v->position.longitude + v->longitudeOffset, w);
  // NAN marks an unknown value in the record. The height over ground needs both elevations, so one
  // missing is enough to make it NAN.
  bool bothKnown = !std::isnan(ground.homeElevation) && !std::isnan(ground.groundElevation);
  writeF32Le((f32)v->relativeAltitude, w);
  writeF32Le(ground.groundElevation, w);
  writeF32Le(bothKnown ? (f32)ground.height : NAN, w);
  // An unknown home elevation needs no test here, since NAN carries through the sum.
  writeF32Le((f32)(v->relativeAltitude + (f64)ground.homeElevation), w);
  writeF32Le(preferences->showAltMSLFromInputtedTakeoffElevation
                 ? (f32)(v->relativeAltitude + preferences->inputtedTakeoffElevationM)
                 : NAN,
             w);
  // Two 8-byte and five 4-byte fields make 36 bytes. A field added above must be counted here and
  // in PositionRecordSize, and readers of the log depend on the order.
  static_assert(PositionRecordSize == 2 * 8 + 5 * 4, "the position record's fields");
  droneLinkServices.writeFlightLogEntry(logger, now, FlightLogAugmentedPosition, kept->buffer, w->position);
}

}  // namespace

void sendGroundStationHeartbeat(Socket* socket, LinkStatistics* outgoing, const Preferences* preferences,
                                Drone* drone, i64 now) {
  // None sent yet (0): at once, however early in the program's time.
  i64 last = drone->control.lastHeartbeatTime;
  if (last != 0 && now - last <= GroundStationHeartbeatPeriod) return;
  ByteWriter* slot = allocSendSlot(drone->linkAddress, socket);
  if (!slot) return;  // a full ring: the next frame tries again
  u8 bytes[MavlinkHeartbeatPayloadLength];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeGroundStationHeartbeatPayload(&payload);
  // The system id goes in the high byte and the component id in the low one: 255 and 190 give
  // 0xFFBE.
  u16 ownIds = (u16)(preferences->appSystemId << 8 | preferences->appComponentId);
  writeMavlinkMessage(0, HeartbeatId, &payload, slot, &drone->linkSequence, ownIds, outgoing, now);
  drone->control.lastHeartbeatTime = now;
}

u32 readCameraDevices(Drone* drone, const CameraDriverLink* cameraLink, Preferences* preferences,
                      FlightLogger* logger, const GamePadState* controller, const KeyboardState* buttons, i64 now,
                      i64 wallTime, u32 frameClear) {
  if (!frameClear) clearCameraFrame(drone);
  // If no device is found, the call ends with the records still cleared, which is what frameClear
  // may tell the next call, and with the camera summary untouched.
  chooseDeviceKind(drone);
  // Without a camera device its driver would only send requests.
  if (drone->deviceKind == DeviceKindNone) return 0;
  runCameraDriver(drone, cameraLink, preferences, logger, controller, buttons, now, wallTime);
  keepRecentCameras(drone, preferences);
  return 1;
}

void controlIpDrone(Socket* socket, LinkStatistics* outgoing, i32 linkQuality, const CameraDriverLink* cameraLink,
                    u32 positionReceived, Socket* relayServer, AudioMixer* sound, const VoiceClip* voiceClips,
                    ElevationMapLoader* elevationMaps, WaypointMissionEditor* missionEditor,
                    TransectRegion* transect, KmzEditor*, FlightLogger* logger, Preferences* preferences,
                    Drone* drone, const GamePadState* controller, const KeyboardState* buttons, LngLat groundStation,
                    i64 now, i64 wallTime, AurexDropLocations* aurexDrops) {
  ProfilingScope region(ControlIpDroneRegion);
  droneLinkServices.logControllerState(logger, controller, buttons);
  offerTelemetryCopies(logger, drone);
  // Sent before the autopilot kind is looked at, so the heartbeat also goes out while no autopilot
  // is known.
  sendGroundStationHeartbeat(socket, outgoing, preferences, drone, now);

  VehicleState* v = &drone->vehicle;
  u16 ownIds = (u16)(preferences->appSystemId << 8 | preferences->appComponentId);
  if (v->autopilotKind == AutopilotPx4) {
    controlPx4FlightController(&drone->px4, v, sound, voiceClips, missionEditor, groundStation, transect,
                               elevationMaps, logger, preferences, &drone->parameters, &drone->linkAddress, socket,
                               &drone->linkSequence, ownIds, outgoing, now, wallTime);
  } else if (v->autopilotKind == AutopilotArduPilot) {
    controlArduPilotFlightController(&drone->arduPilot, v, sound, voiceClips, missionEditor, transect, elevationMaps,
                                     logger, preferences, &drone->linkAddress, socket, &drone->linkSequence, ownIds,
                                     outgoing, now, wallTime);
  }
  // Cleared whether or not a controller ran, so a mission request made without a known autopilot
  // does not wait and take effect on one found later.
  v->startMissionRequest = 0;
  v->stopMissionRequest = 0;
  askForHome(socket, outgoing, ownIds, drone, now);
  AutopilotLink commandLink = {&drone->linkAddress, socket, &drone->linkSequence, ownIds, outgoing,
                               v->autopilotSenderIds};
  repeatPilotCommands(&v->pilotCommands, commandLink, &v->statusTexts, ownIds, now);

  announceTelemetry(drone, sound, voiceClips, now);
  GimbalRequests* gimbal = &drone->gimbal;
  // Must stay ahead of triggerMappingPhotos, which sets requestFlag itself: its own request would
  // otherwise count as input and hold back the mapping pitch for the next five seconds.
  if (gimbal->pitchTarget != 0 || gimbal->yawTarget != 0 || gimbal->requestFlag) gimbal->lastInputTime = now;
  triggerMappingPhotos(drone, missionEditor, transect, preferences, now);

  CameraSendRoute cameraRoute = {cameraLink->socket, cameraLink->commandAddress, cameraLink->sequence,
                                 cameraLink->senderIds, cameraLink->statistics};
  if (droneLinkHandlers.requestCameraInformation) {
    droneLinkHandlers.requestCameraInformation(&drone->cameraSlots, logger, &cameraRoute, now);
  }
  // The kind comes first because runCameraDriver drops key presses by it. The records were already
  // cleared at the end of triggerMappingPhotos, so the driver starts from empty ones.
  chooseDeviceKind(drone);
  runCameraDriver(drone, cameraLink, preferences, logger, controller, buttons, now, wallTime);
  keepRecentCameras(drone, preferences);

  if (droneLinkHandlers.controlPayloads) {
    droneLinkHandlers.controlPayloads(drone, sound, voiceClips, preferences, aurexDrops, logger, socket, outgoing,
                                      ownIds, now);
  }
  // For this vendor the measured link quality is passed over and full quality assumed.
  i32 quality = v->vendorId == AuterionVendorId ? 100 : linkQuality;
  // The parameter fetch waits until messages span more than five seconds and the vehicle has been
  // up for more than 20. The span runs from the first to the last message, so silence after the
  // last one does not count towards it.
  u32 fetchPermitted = drone->deviceKind != DeviceKindMavlinkCamera &&
                       !(drone->deviceKind == DeviceKindNone && drone->gimbalStatusFlag) &&
                       v->lastMessageTime - v->firstMessageTime > 5000000 && v->bootMilliseconds > 20000;
  sendFullParameterListMessagesIfNecessary(&drone->parameters, now, logger, quality, v->modeClass, fetchPermitted);

  GroundHeight ground = getHeightAboveGround(v, elevationMaps);
  DroneControlRecords* c = &drone->control;
  f64 threshold = preferences->lowAltitudeWarningM;
  // Warns on the way down through the threshold, not while below it: with 30 m, heights 31 then 29
  // warn, 29 then 28 do not. A NAN height fails the comparisons and gives no warning. Without a
  // relay server the home elevation must be known as well.
  if ((!std::isnan(ground.homeElevation) || relayServer) && ground.height <= threshold &&
      c->previousHeightAboveGround > threshold && now - c->lastLowAltitudeWarningTime > LowAltitudeWarningSpacing) {
    if (voiceClips) queueVoiceClip(sound, &voiceClips[VoiceClipLowAltitude]);
    c->lastLowAltitudeWarningTime = now;
  }
  // Updated after the test and on every call; the test needs the last frame's height to see a
  // crossing.
  c->previousHeightAboveGround = ground.height;
  if (positionReceived) logPosition(drone, ground, preferences, logger, now);

  // Runs after logPosition so that the newest record is the one offered. A time of 0 means that no
  // position was ever recorded.
  if (c->positionEntry.entry.time != 0) droneLinkServices.pushPendingLogEntry(logger, &c->positionEntry.entry);
  // Requests last for one frame and are cleared only here, after the camera driver and the payload
  // handler have had them; clearing them earlier would lose them.
  gimbal->zoomRequest = 0;
  CameraSummary* camera = &drone->cameraSummary;
  camera->photoRequest = camera->stopIntervalRequest = 0;
  camera->startRecordingRequest = camera->stopRecordingRequest = 0;
  // Taken before the targets are zeroed, so it tells whether this frame moved the gimbal, the
  // mapping pitch request included.
  gimbal->active = gimbal->pitchTarget != 0 || gimbal->yawTarget != 0 || gimbal->requestFlag;
  gimbal->pitchTarget = gimbal->yawTarget = 0;
  gimbal->requestFlag = 0;
  gimbal->requestYaw = gimbal->requestPitch = 0;
}
