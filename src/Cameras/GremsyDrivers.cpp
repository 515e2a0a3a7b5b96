/*
 * Drives the Lynx, T3V3 and Vio gimbals and the cameras they carry. The message handlers decode
 * frames into a state record per family; the control functions, meant to run every frame, combine
 * that record with the pilot's requests and the vehicle's attitude and send commands. A control
 * call first refills its device records, since sending and parameter storage work through them.
 * For the Lynx and the Vio a loaded camera definition holds the parameter records, reached by
 * index, and their values give the zoom and source from which the fields of view follow. Stick
 * rates are integrated into target angles, while timestamps in microseconds pace the polls,
 * photos, zoom steps and attitude commands.
 */
#include "Cameras/GremsyDrivers.h"

#include <cmath>
#include <cstring>

#include "Cameras/CameraParameters.h"
#include "Cameras/CameraSlots.h"
#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/MathConstants.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"

namespace {

const u16 GremsyGimbalComponent = 154;
// Sender ids carry the system id in the high byte and the component id in the low one, so this is
// system 1, component 26.
const u16 LynxOnboardComputerIds = 1 << 8 | 26;
const u16 LynxGimbalIds = 1 << 8 | 154;
const u16 VioOldOnboardComputerIds = 43 << 8 | 26;
const u16 T3v3CameraIds = 1 << 8 | 105;
// Spacings are in microseconds: status polls twice a second, zoom steps at most five times,
// attitude commands ten times.
const i64 StatusPollSpacing = 500000;
const i64 ZoomSpacing = 200000;
const i64 PhotoSpacing = 1000000;
const i64 AttitudeSpacing = 100000;
const i64 IntegrationGap = 1000000;
const i64 OwnHeartbeatSpacing = 1000000;
// In MAVLink a NaN parameter or attitude value means that the field is not used.
const f32 NotANumber = NAN;
const u16 AttitudeFlagsTarget = 12;  // roll and pitch locked
const u16 AttitudeFlagsRate = 32;    // yaw in the vehicle frame

// A row's place is also the index of its arrival track in the state's rates array, so these tables
// and that array must keep the same order and size.
const MessageIntervalWanted LynxRates[LynxRateCount] = {
    {RawImuId, 0}, {ScaledPressureId, 0}, {MountStatusId, 0}, {MountOrientationId, 1.0f / 30}, {GimbalDeviceAttitudeStatusId, 0}};
const MessageIntervalWanted VioRates[VioRateCount] = {
    {RawImuId, 0}, {MountStatusId, 0}, {MountOrientationId, 1.0f / 30}, {GimbalDeviceAttitudeStatusId, 0}};
const MessageIntervalWanted T3v3Rates[T3v3RateCount] = {
    {SysStatusId, 0}, {MountOrientationId, 1.0f / 30}, {GimbalDeviceAttitudeStatusId, 0}};

// What the Vio's onboard computer reports by DEBUG index.
const char* const VioOnboardNames[VioOnboardParameterCount] = {
    "EO_ZOOM",   "IR_ZOOM",   "LRF_RANGE",  "TRK_POS_X", "TRK_POS_Y", "TRK_POS_W", "TRK_POS_H",
    "TRK_STATUS", "LRF_OFFSET_X", "LRF_OFFSET_Y", "TARGET_LON", "TARGET_LAT", "TARGET_ALT", "PAY_LON",
    "PAY_LAT",   "PAY_ALT",   "APP_VER_X",  "APP_VER_Y", "APP_VER_Z", "VIEW_MODE", "REC_SRC",
    "IR_TYPE",   "PALETTE_ID", "FFC_MODE",  "GB_MODE"};
// Must stay the place of LRF_RANGE in VioOnboardNames; the distance is recognised and requested by
// this index.
const i32 LrfRangeIndex = 2;

// The index is the value of the combined zoom parameter: level 10 is 20x and level 11 is 40x. The
// way back, from a wanted ratio to a level, is written out in controlGremsyVio and has to change
// together with these tables.
const f64 VioCombinedZoom[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240};
const f64 VioOldCombinedZoom[] = {1, 10, 20, 40, 80, 120, 240};

// Pads the name with zeros and compares the whole field, so a name that is only the beginning of
// another does not match. The copy is not bounded: name must fit in ParameterNameLength bytes.
bool parameterNameIs(const u8* field, const char* name) {
  u8 key[ParameterNameLength] = {};
  memcpy(key, name, strlen(name));
  return memcmp(field, key, ParameterNameLength) == 0;
}
void gremsyParameterName(const char* text, u8 out[ParameterNameLength]) {
  memset(out, 0, ParameterNameLength);
  memcpy(out, text, strlen(text));
}

// The identity every Gremsy message goes out under, with the counter kept for it.
u8* gremsySequence(Drone* drone, const CameraDriverLink* link) {
  // Messages under one identity have to share one counter, because a MAVLink receiver reads gaps
  // in a sender's sequence as lost messages. If the link itself speaks as the onboard computer its
  // own counter is used, otherwise the alternate one that the camera information requests also
  // count on.
  return link->senderIds == OnboardComputerIds ? link->sequence : &drone->cameraSlots.alternateSequence;
}

// Refreshes the route from the current link, so a changed socket or address takes effect at the
// next control call. A target of 0 is stored as it is; the control functions test for it before
// they command that device.
void buildDevice(MavlinkDevice* device, u16 target, const CameraDriverLink* link, u16 ownIds, u8* sequence,
                 const char* name) {
  device->targetIds = target;
  device->socket = link->socket;
  device->address = link->commandAddress;
  device->senderIds = ownIds;
  device->sequence = sequence;
  device->statistics = link->statistics;
  device->name = makeString(name);
}

// Returns true only when a place in the send ring was found and the command written, so callers
// can tell a sent command from a skipped one.
bool sendGimbalCommand(const MavlinkDevice* d, u16 command, f32 p1, f32 p2, f32 p3, f32 p4, f32 p5, f32 p6, f32 p7,
                 i64 now) {
  if (!d->socket) return false;
  ByteWriter* out = allocSendSlot(d->address, d->socket);
  if (!out) return false;  // a full ring skips it
  sendCommandLong(command, p1, p2, p3, p4, p5, p6, p7, d->targetIds, out, d->sequence, d->senderIds, d->statistics,
                  (u64)now);
  return true;
}
// Puts the same value in the seven parameters: NaN for the polls, 0 for the capture commands. With
// CommandSetCameraMode the 0 selects MAVLink's image mode.
bool sendAll(const MavlinkDevice* d, u16 command, f32 value, i64 now) {
  return sendGimbalCommand(d, command, value, value, value, value, value, value, value, now);
}

bool sendAttitude(const MavlinkDevice* d, f32 q0, f32 q1, f32 q2, f32 q3, f32 vx, f32 vy, f32 vz, u16 flags, i64 now) {
  if (!d->socket) return false;
  ByteWriter* out = allocSendSlot(d->address, d->socket);
  if (!out) return false;
  sendGimbalDeviceSetAttitude(q0, q1, q2, q3, vx, vy, vz, flags, d->targetIds, out, d->sequence, d->senderIds,
                              d->statistics, (u64)now);
  return true;
}

// Also marks the listed messages as taken, so a message whose rate is tracked counts as handled
// even when its content is not read.
void rememberArrival(const MessageIntervalWanted* table, i32 count, MessageArrivalTrack* tracks, u32 id, i64 now,
                     u32* taken) {
  for (i32 i = 0; i < count; ++i) {
    if (table[i].messageId == id) {
      recordMessageArrival(&tracks[i], now);
      *taken = 1;
    }
  }
}

// The raw frame is kept so that the control function can hand it to the flight log.
void keepHeartbeat(GimbalHeartbeatCopy* copy, const MavlinkFrame* f, i64 now) {
  copy->copy = copyMavlinkFrame(f, copy->bytes, sizeof copy->bytes, now);
}

// MOUNT_ORIENTATION of a T3V3 or VIO gimbal. Its yaw is reported in
// [-180, 180]: a jump across ±160 moves the offset by a turn.
template <typename GimbalState>
void takeUnwrappedOrientation(const MavlinkFrame* f, GimbalState* s, i64 now) {
  s->orientationTime = now;
  s->roll = mountOrientationRoll(f->payload);
  s->pitch = mountOrientationPitch(f->payload);
  f32 yaw = mountOrientationYaw(f->payload);
  // The previous yaw is still in the state here, so the comparison must come before the store.
  // Going from 175 to -178 adds 360 to the offset, and yaw plus offset moves from 175 to 182
  // without a jump.
  if (s->yaw > 160 && yaw < -160) s->yawOffset += 360;
  else if (s->yaw < -160 && yaw > 160) s->yawOffset -= 360;
  s->yaw = yaw;
  s->yawAbsolute = mountOrientationYawAbsolute(f->payload);
}

// Returns null for a negative index or one past the loaded definition; callers test for it.
ParameterRecord* definitionRecord(CameraDefinitionXml* d, i16 index) {
  return index >= 0 && index < d->parameterCount ? &d->parameters[index].value : nullptr;
}
// The value of a definition parameter the driver reads this frame (0 when it has none).
f64 readParameter(CameraDefinitionXml* d, i16 index, i64 now) {
  ParameterRecord* r = definitionRecord(d, index);
  if (!r) return 0;
  // Stamps the record as wanted now. What is returned is the value held at this moment, not the
  // answer to this request.
  r->readRequestTime = now;
  return r->currentValue;
}
void want(CameraDefinitionXml* d, i16 index, f64 value, i64 now) {
  // Does nothing when the definition lacks the parameter.
  if (ParameterRecord* r = definitionRecord(d, index)) setWantedParameterValue(r, value, now);
}
// The zoom level for a ratio of tangents: ceil(ratio) capped, less one; 0 when
// the ratio gives no level.
f64 zoomLevel(f64 ratio, f64 cap) {
  // The ratio is the unzoomed tangent over the wanted one. A ratio of 2.3 rounds up to 3x, which
  // is level 2; a ratio of 12 with a cap of 8 gives level 7. NaN fails the test below and gives 0.
  f64 c = ceil(ratio);
  if (!(c > 0)) return 0;
  return (c < cap ? c : cap) - 1;
}

f32 clampF(f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Matches cameras whose vendor is Gremsy; otherModel may be null. If several slots match, the last
// one is returned.
const CameraSlot* findSlot(const CameraSlotTable* t, const char* model, const char* otherModel) {
  const CameraSlot* found = nullptr;
  for (const CameraSlot& slot : t->slots) {
    if (slot.senderIds == 0 || !cameraFieldEquals(slot.vendor, "Gremsy")) continue;
    if (cameraFieldEquals(slot.model, model) || (otherModel && cameraFieldEquals(slot.model, otherModel))) found = &slot;
  }
  return found;
}

// The camera status polls, every half second.
void pollCamera(const MavlinkDevice* camera, const CameraSlot* slot, i64* pollTime, i64 now) {
  if (now - *pollTime < StatusPollSpacing) return;
  *pollTime = now;
  // The poll time is already stamped, so polls lost to a full send ring wait for the next half
  // second.
  sendAll(camera, CommandRequestCameraSettings, NotANumber, now);
  sendAll(camera, CommandRequestCameraCaptureStatus, NotANumber, now);
  sendAll(camera, CommandRequestStorageInformation, NotANumber, now);
  // The stream information is asked for until a copy of it is in the slot. Without a slot there is
  // nowhere to look it up, and it is not asked for.
  if (slot && slot->streamInformation.copy.writer.position == 0) {
    sendGimbalCommand(camera, CommandRequestVideoStreamInformation, 1, NotANumber, NotANumber, NotANumber, NotANumber,
                NotANumber, NotANumber, now);
  }
}

// Photo and video requests, the same for the Lynx and the Vio.
void runCaptureRequests(const MavlinkDevice* camera, CameraSummary* summary, i64* nextPhotoTime,
                        u32 intervalCaptureActive, f64 interval, i64 now) {
  // A photo request that comes too early or during interval capture is not dropped: its flag stays
  // set until the second has passed and the interval capture has ended.
  if (summary->photoRequest && now >= *nextPhotoTime && !intervalCaptureActive) {
    summary->photoRequest = 0;
    *nextPhotoTime = now + PhotoSpacing;
    // Image mode is set before the capture starts. The request is already cleared, so a full send
    // ring loses it.
    sendAll(camera, CommandSetCameraMode, 0, now);
    sendGimbalCommand(camera, CommandImageStartCapture, 0, (f32)interval, 0, 0, 0, 0, 0, now);
  }
  if (summary->stopIntervalRequest) {
    summary->stopIntervalRequest = 0;
    *nextPhotoTime = now + PhotoSpacing;
    sendAll(camera, CommandSetCameraMode, 0, now);
    sendAll(camera, CommandImageStopCapture, 0, now);
  }
  if (summary->startRecordingRequest) {
    // The 1 in the second parameter selects MAVLink's video mode, which has to be in place before
    // the recording command.
    sendGimbalCommand(camera, CommandSetCameraMode, 0, 1, 0, 0, 0, 0, 0, now);
    sendAll(camera, CommandVideoStartCapture, 0, now);
    summary->startRecordingRequest = 0;
  }
  // Handled after the start, so if both were asked for in one frame the stop is sent last.
  if (summary->stopRecordingRequest) {
    sendGimbalCommand(camera, CommandSetCameraMode, 0, 1, 0, 0, 0, 0, 0, now);
    sendAll(camera, CommandVideoStopCapture, 0, now);
    summary->stopRecordingRequest = 0;
  }
}

// CAMERA_CAPTURE_STATUS of a Gremsy camera; a changed image count after an
// earlier status becomes a capture text.
void takeCaptureStatus(const MavlinkFrame* f, const char* prefix, i64* statusTime, u32* recordingTimeMs,
                       u32* intervalActive, u32* recording, u32* imageCount, RecentCaptures* captures, i64 now) {
  *recordingTimeMs = cameraCaptureStatusRecordingTimeMs(f->payload);
  *intervalActive = cameraCaptureStatusImageStatus(f->payload) >= 2;
  *recording = cameraCaptureStatusVideoStatus(f->payload) != 0;
  u32 count = (u32)cameraCaptureStatusImageCount(f->payload);
  // The first status only sets the baseline. If it reports 41 images nothing is recorded; a
  // following 42 adds one entry ending in 42, and a jump from 42 to 45 adds a single entry ending
  // in 45.
  if (*statusTime != 0 && count != *imageCount) {
    String text = makeString(prefix);
    String number = stringFromInteger((i64)(i32)count);
    appendString(&text, number);
    addRecentCapture(captures, (const u8*)text.text, text.length, now);
  }
  *imageCount = count;
  *statusTime = now;
}

// Takes tangents of the half angles with the zoom already divided out. The feed's excluded,
// fixedMount and minPhotoIntervalSeconds are left as they are.
void setGimbalFeed(RecordableCamera* feed, const char* name, f64 h, f64 v, u32 recording, u32 recordingTimeMs,
             u32 intervalActive) {
  feed->name = makeString(name);
  feed->horizontalHalfAngleTangent = h;
  feed->verticalHalfAngleTangent = v;
  feed->recording = recording;
  feed->recordingTimeMs = recordingTimeMs;
  feed->intervalCapture = intervalActive;
  feed->displayScale = 1.0;
}

// The crop values are fractions of the video frame where this camera's picture lies. streamIndex
// is not touched, so a caller that needs it sets it itself.
void setView(CameraStatusEntry* view, f64 h, f64 v, f32 left, f32 right, f32 bottom, f32 top) {
  view->horizontalTangent = h;
  view->verticalTangent = v;
  view->crop[0] = left;
  view->crop[1] = right;
  view->crop[2] = bottom;
  view->crop[3] = top;
  view->fixedMount = 0;
}

// Rate inputs integrate into the targets; a long frame gap moves nothing.
void integrateTargets(f32* pitchTarget, f32* yawTarget, i64* integrationTime, const GimbalRequests* g, i64 now) {
  // Reads the integration time without advancing it; the callers stamp it afterwards. At 20
  // degrees per second, a frame of 50 ms moves the target by 1 degree. A time of 0 from a first
  // call normally looks like a long gap and moves nothing.
  f64 seconds = (f64)(now - *integrationTime) / 1e6;
  if (now - *integrationTime < IntegrationGap) {
    *pitchTarget += (f32)(seconds * g->pitchTarget);
    *yawTarget += (f32)(seconds * g->yawTarget);
  }
}

// Brings an angle in radians into the range from -Pi up to, but not including, Pi: 3/2 Pi becomes
// -1/2 Pi. fmod keeps the sign of its input, so a negative remainder needs a turn added. A value
// that is not finite gives 0.
f64 wrapGimbalAngle(f64 a) {
  if (!std::isfinite(a)) return 0;
  a = fmod(a + Pi, 2 * Pi);
  if (a < 0) a += 2 * Pi;
  return a - Pi;
}

void storeOwnOrShared(ParameterStore* store, ParameterRecord* own, const MavlinkFrame* f, const MavlinkDevice* d,
                      i64 now) {
  handleParamValue(store, own, now, f, d);
}

// A DEBUG report stored under its name; counts as the device's parameter count
// unless the index lies beyond it, which is still kept.
void storeDebugParameter(ParameterStore* store, ParameterRecord* own, const u8 name[ParameterNameLength],
                         const MavlinkFrame* f, const MavlinkDevice* d, u16 count, i64 now) {
  u16 index = debugInd(f->payload);
  // With a count of 25, index 2 is stored with count 25 and index 30 with count 31, so the index
  // stays below the count it is stored with.
  u16 reported = index < count ? count : (u16)(index + 1);
  storeParameter(store, own, now, f, index, reported, ParameterTypeReal32, name, debugValue(f->payload),
                 ParameterEncodingCast, d);
}

}  // namespace

// ---------------------------------------------------------------- Lynx

u32 handleGremsyLynxMessage(const MavlinkFrame* f, GremsyLynxState* s, RecentCaptures* captures,
                            const VehicleState* vehicle, CameraDefinitionXml* definition, ParameterStore* store,
                            i64 now) {
  u16 sender = f->senderIds;
  // Component 154 of any system is taken for the gimbal, while the reads and commands go to system
  // 1.
  if ((sender & 0xFF) == GremsyGimbalComponent) {
    s->gimbal.targetIds = LynxGimbalIds;
    u32 taken = 0;
    if (f->messageId == ParamValueId) {
      const u8* name = paramValueParamId(f->payload);
      // The version parameters have records of their own in the state, where the control function
      // requests them; other names pass null.
      ParameterRecord* own = parameterNameIs(name, "VERSION_X")   ? &s->versionX
                             : parameterNameIs(name, "VERSION_Y") ? &s->versionY
                             : parameterNameIs(name, "VERSION_Z") ? &s->versionZ
                                                         : nullptr;
      storeOwnOrShared(store, own, f, &s->gimbal, now);
      taken = 1;
    } else if (f->messageId == MountOrientationId) {
      s->orientationTime = now;
      s->roll = mountOrientationRoll(f->payload);
      s->pitch = mountOrientationPitch(f->payload);
      s->yaw = mountOrientationYaw(f->payload);
      s->yawAbsolute = mountOrientationYawAbsolute(f->payload);
      // The gimbal's offset against north, weighted towards samples taken
      // with the gimbal ahead and the vehicle level.
      f64 sample = (f64)s->yaw + vehicle->yawDegrees - s->yawAbsolute;
      // The sample is what must be added to yawAbsolute to get the direction against north. With
      // the gimbal at 10, the vehicle heading 100 and yawAbsolute 105, it is 5, and 105 + 5 equals
      // 100 + 10.
      if (std::isfinite(sample)) {
        f64 estimate = s->yawOffset;
        // Moves the sample by whole turns to within half a turn of the estimate, so that averaging
        // works across the wrap. With an estimate of 179, a sample of -179 becomes 181.
        sample -= 360 * floor((sample - estimate + 180) / 360);
        // The first factor is 50 with the gimbal straight ahead, 34 at 2 degrees and 1 from about
        // 3 degrees on. The second is 2 for a level vehicle and falls to 0 when it is upside down.
        f64 yaw4 = (f64)s->yaw * s->yaw * s->yaw * s->yaw;
        f64 up = rotateByQuaternion(Vector3{0, 0, 1}, vehicle->attitude).z;
        f64 weight = (50 - yaw4 > 1 ? 50 - yaw4 : 1) * (1 + up);
        // Weighting by the seconds since the last sample makes the estimate depend on elapsed time
        // rather than on the message rate. The first sample has no such interval.
        if (s->yawSampleTime != 0) weight *= (f64)(now - s->yawSampleTime) / 1e6;
        f64 total = s->yawTotalWeight + weight;
        if (std::isfinite(weight) && weight > 0 && total > 0) {
          // A running weighted mean: an estimate of 4 with weight 30 and a sample of 10 with
          // weight 10 give 5.5 with weight 40.
          estimate = (s->yawTotalWeight * estimate + weight * sample) / total;
          // The sample may have been shifted past 180, so the mean is brought back by a turn.
          if (estimate > 180) estimate -= 360;
          else if (estimate < -180) estimate += 360;
          s->yawOffset = (f32)estimate;
          s->yawTotalWeight = (f32)total;
        }
        // Stored even when the sample was not averaged in, so the next interval still counts from
        // here.
        s->yawSample = (f32)sample;
        s->yawWeight = (f32)weight;
        s->yawSampleTime = now;
      }
      taken = 1;
    }
    // Raw IMU, pressure and the other listed messages from the gimbal are taken here as well.
    rememberArrival(LynxRates, LynxRateCount, s->rates, f->messageId, now, &taken);
    return taken;
  }
  // cameraIds is 0 while no camera is known, and that must not match a sender of 0. Once it
  // matches, the camera's messages are taken whether or not the switch reads them.
  if (s->cameraIds != 0 && sender == s->cameraIds) {
    s->camera.targetIds = s->cameraIds;
    switch (f->messageId) {
      case ParamExtValueId: routeParamExtValue(definition, store, f, now, &s->camera); break;
      case StorageInformationId:
        s->storageFreeBytes = storageInformationAvailableCapacity(f->payload) * 1024 * 1024;
        break;
      case CameraCaptureStatusId:
        takeCaptureStatus(f, "Lynx Photo ", &s->captureStatusTime, &s->recordingTimeMs, &s->intervalCaptureActive,
                          &s->recording, &s->imageCount, captures, now);
        break;
      default: break;
    }
    return 1;
  }
  // The onboard computer is recognised by its fixed ids, and its messages count as taken even when
  // they are not parameters.
  if (sender == LynxOnboardComputerIds) {
    s->onboardComputer.targetIds = LynxOnboardComputerIds;
    if (f->messageId == ParamValueId) {
      const u8* name = paramValueParamId(f->payload);
      ParameterRecord* own = parameterNameIs(name, "IR_TEMP_MIN")    ? &s->irTempMin
                             : parameterNameIs(name, "IR_TEMP_MEAN") ? &s->irTempMean
                             : parameterNameIs(name, "IR_TEMP_MAX")  ? &s->irTempMax
                                                            : nullptr;
      storeOwnOrShared(store, own, f, &s->onboardComputer, now);
    }
    return 1;
  }
  return 0;
}

// Builds the routes, asks for the temperatures, then runs the camera and finally the gimbal. The
// order matters: parameters are refreshed before they are read, and targets are settled before the
// attitude command.
void controlGremsyLynx(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now) {
  GremsyLynxState* s = &drone->gremsyLynx;
  u8* sequence = gremsySequence(drone, link);
  buildDevice(&s->onboardComputer, LynxOnboardComputerIds, link, OnboardComputerIds, sequence, "Lynx Onboard Computer");
  buildDevice(&s->gimbal, LynxGimbalIds, link, OnboardComputerIds, sequence, "Lynx Gimbal");
  buildDevice(&s->camera, s->cameraIds, link, OnboardComputerIds, sequence, "Lynx Camera");

  // The offset estimate forgets old samples; exp(-x) for a long gap, where
  // the series would grow instead.
  if (s->yawDecayTime != 0) {
    // Only the weight decays, not the estimate, so newer samples gain influence. The time constant
    // is 10 s: after one second x is 0.1 and about 0.905 of the weight is kept.
    f64 x = 0.1 * (f64)(now - s->yawDecayTime) / 1e6;
    f64 keep = x <= 1 ? 1 - (x - x * x / 2 + x * x * x / 6 - x * x * x * x / 24) : exp(-x);
    s->yawTotalWeight = (f32)(s->yawTotalWeight * keep);
  }
  s->yawDecayTime = now;

  ParameterRecord* temperatures[3] = {&s->irTempMin, &s->irTempMean, &s->irTempMax};
  const char* temperatureNames[3] = {"IR_TEMP_MIN", "IR_TEMP_MEAN", "IR_TEMP_MAX"};
  for (i32 i = 0; i < 3; ++i) {
    temperatures[i]->readRequestTime = ParameterReadNotYetSent;  // read again whatever the value
    u8 name[ParameterNameLength];
    gremsyParameterName(temperatureNames[i], name);
    // The index argument is -1 because these parameters are known by name and not by place.
    sendParameterSetIfNecessary(temperatures[i], name, -1, &s->onboardComputer, now, ParameterEncodingCast);
  }
  // Without a camera neither the camera part nor the gimbal control below runs; the temperature
  // reads above still do.
  if (s->cameraIds == 0) return;

  const CameraSlot* slot = findSlot(&drone->cameraSlots, "Lynx Payload", nullptr);
  s->definitionVersion = slot ? slot->definitionVersion : 0;
  CameraDefinitionXml* d = &drone->cameraDefinitions[0];
  // The parameter indexes belong to the loaded definition, so they are looked up again whenever
  // the file or the version changes. A stale index would point at another parameter.
  if (d->loadedFile != DefinitionGremsyLynx || d->loadedVersion != s->definitionVersion) {
    // Static storage keeps the buffer off the stack, and thread_local keeps two threads from
    // writing into the same one.
    static thread_local u8 buffer[LynxDefinitionBufferSize];
    loadCameraDefinition(DefinitionGremsyLynx, s->definitionVersion, buffer, sizeof buffer, d);
    s->sourceParameter = (i16)findCameraDefinitionParameter(d, "C_SOURCE");
    s->thermalZoomParameter = (i16)findCameraDefinitionParameter(d, "C_T_ZOOM");
    s->visibleZoomParameter = (i16)findCameraDefinitionParameter(d, "C_V_ZOOM");
    s->gimbalModeParameter = (i16)findCameraDefinitionParameter(d, "GB_MODE");
  }
  refreshCameraParameters(d, &s->camera, &drone->parameters, now);

  // Tangents of half the field of view. The height follows from the pixel ratio applied to the
  // tangent, not to the angle, because distances in the image plane are proportional to tangents.
  const f64 visibleH = tan(0.5270894341022875), visibleV = visibleH * 720 / 1280;
  const f64 infraredH = tan(16 * DegreesToRadians), infraredV = infraredH * 512 / 640;
  f64 source = readParameter(d, s->sourceParameter, now);
  // The parameter holds the zoom level, so a value of 0 means 1x. This also keeps the divisor at 1
  // when the definition has no such parameter.
  f64 thermalZoom = readParameter(d, s->thermalZoomParameter, now) + 1;
  f64 visibleZoom = readParameter(d, s->visibleZoomParameter, now) + 1;
  s->infraredActive = source == 2 || source == 3;
  setGimbalFeed(&drone->recordableCameras[0], "Lynx Visible", visibleH / visibleZoom, visibleV / visibleZoom, s->recording,
          s->recordingTimeMs, s->intervalCaptureActive);
  setGimbalFeed(&drone->recordableCameras[1], "Lynx IR", infraredH / thermalZoom, infraredV / thermalZoom, s->recording,
          s->recordingTimeMs, s->intervalCaptureActive);
  CameraStatusEntry* view = &drone->cameraStatus[0];
  if (s->infraredActive) {
    // Source 2 shows the 5:4 thermal picture at full height inside a 16:9 frame. At 1280 by 720 it
    // is 900 wide, which leaves 190 on either side, and 190 / 1280 is 0.1484375.
    bool cropped = source == 2;
    setView(view, infraredH / thermalZoom, infraredV / thermalZoom, cropped ? 0.1484375f : 0,
            cropped ? 0.8515625f : 1, 0, 1);
  } else {
    setView(view, visibleH / visibleZoom, visibleV / visibleZoom, 0, 1, 0, 1);
  }

  GimbalRequests* g = &drone->gimbal;
  if (g->zoomRequest && now - s->zoomTime > ZoomSpacing) {
    // Both cameras are zoomed towards the same field of view, so switching the source keeps a
    // similar picture. For a wanted tangent of 0.1 the thermal ratio is 2.29, giving level 2 (3x),
    // and the visible ratio is 3.27, giving level 3 (4x).
    f64 wanted = g->wantedTangent;
    want(d, s->thermalZoomParameter, zoomLevel(infraredV / wanted, 8), now);
    want(d, s->visibleZoomParameter, zoomLevel(visibleV / wanted, 10), now);
    s->zoomTime = now;
  }
  if (s->visibleRequest) want(d, s->sourceParameter, 0, now);
  if (s->infraredRequest) want(d, s->sourceParameter, 2, now);
  // Cleared even if the definition has no source parameter, so a request does not linger.
  s->visibleRequest = s->infraredRequest = 0;

  // Shares the poll time with pollCamera and has to run before it, because pollCamera stamps that
  // time.
  if (now - s->statusPollTime >= StatusPollSpacing) {
    if (ParameterRecord* mode = definitionRecord(d, s->gimbalModeParameter)) mode->readRequestTime = now;
  }
  pollCamera(&s->camera, slot, &s->statusPollTime, now);
  runCaptureRequests(&s->camera, &drone->cameraSummary, &s->nextPhotoTime, s->intervalCaptureActive,
                     preferences->photoIntervalS0ForSingle, now);

  // The gimbal's attitude against north, from the estimated offset.
  const VehicleState* v = &drone->vehicle;
  Quaternion attitude = quaternionFromYawPitchRoll(((f64)s->yawOffset + s->yawAbsolute) * DegreesToRadians,
                                                   s->pitch * DegreesToRadians, s->roll * DegreesToRadians);
  g->attitude = attitude;
  // Relative to the vehicle in radians. Past 90 degrees of pitch the yaw taken from the quaternion
  // points the opposite way, so half a turn is removed before the result is wrapped.
  f64 relative = quaternionToYawPitchRoll(attitude).yaw - v->yaw;
  if (s->pitch > 90 || s->pitch < -90) relative -= Pi;
  g->relativeYaw = wrapGimbalAngle(relative);
  s->versionX.readRequestTime = s->versionY.readRequestTime = s->versionZ.readRequestTime = now;

  bool input = g->pitchTarget != 0 || g->yawTarget != 0 || g->requestFlag;
  // Without input the targets follow the reported angles, so the next stick movement starts from
  // where the gimbal is and not from an old target.
  if (!input) {
    s->pitchTarget = s->pitch;
    s->yawTarget = s->yaw;
  }
  integrateTargets(&s->pitchTarget, &s->yawTarget, &s->integrationTime, g, now);
  s->pitchTarget = clampF(s->pitchTarget, -90, 35);
  s->yawTarget = clampF(s->yawTarget, -170, 170);
  // Comes after the clamps, so the requested angles replace the integrated ones and go out as
  // given.
  if (g->requestFlag) {
    s->yawTarget = (f32)g->requestYaw;
    s->pitchTarget = (f32)g->requestPitch;
  }
  s->integrationTime = now;

  // Targets are integrated at each call, but commands go out at most ten times a second.
  if (now - s->attitudeCommandTime >= AttitudeSpacing) {
    s->attitudeCommandTime = now;
    if (g->requestFlag) {
      // The nudge below applies to the first command after the flag changes. With the gimbal at 40
      // and a target of 60, the first command says 59 and the next one 60.
      f64 y = s->yawTarget;
      // A new target nudges the yaw so the gimbal takes the way round it is told.
      if (g->requestFlag != s->targetFlagSent) y += s->yaw > 0 ? -1 : 1;
      // The yaw sign is turned here and the components go out as w, -y, x, z. Both belong to this
      // gimbal's axes and have to be changed together.
      Quaternion q = quaternionFromYawPitchRoll(-y * DegreesToRadians, s->pitchTarget * DegreesToRadians, 0);
      sendAttitude(&s->gimbal, (f32)q.w, (f32)-q.y, (f32)q.x, (f32)q.z, NotANumber, NotANumber, NotANumber,
                   AttitudeFlagsTarget, now);
    } else {
      // NaN in the quaternion leaves only the rates in force, in radians per second. Centred
      // sticks send zero rates.
      sendAttitude(&s->gimbal, NotANumber, NotANumber, NotANumber, NotANumber, 0,
                   (f32)(g->pitchTarget * DegreesToRadians), (f32)(g->yawTarget * DegreesToRadians),
                   AttitudeFlagsRate, now);
    }
    s->targetFlagSent = g->requestFlag;
  }
  // Uses the arrival tracks that the message handler fills, with the same table in the same order.
  requestMessageIntervals(LynxGimbalIds, LynxRates, LynxRateCount, s->rates, &s->gimbal.address, s->gimbal.socket,
                          s->gimbal.sequence, OnboardComputerIds, s->gimbal.statistics, now);
  ParameterRecord* versions[3] = {&s->versionX, &s->versionY, &s->versionZ};
  const char* versionNames[3] = {"VERSION_X", "VERSION_Y", "VERSION_Z"};
  for (i32 i = 0; i < 3; ++i) {
    u8 name[ParameterNameLength];
    gremsyParameterName(versionNames[i], name);
    sendParameterSetIfNecessary(versions[i], name, -1, &s->gimbal, now, ParameterEncodingCast);
  }
}

// ---------------------------------------------------------------- T3V3

u32 handleGimbalComponentMessage(const MavlinkFrame* f, GremsyT3v3State* s, ParameterStore* store, i64 now) {
  // Accepts the gimbal component of any system; the system is learned from the heartbeat below.
  if ((f->senderIds & 0xFF) != GremsyGimbalComponent) return 0;
  switch (f->messageId) {
    case HeartbeatId:
      // A heartbeat of gimbal type supplies the ids that controlGremsyT3v3 needs before it
      // commands anything. It returns 0, so later handlers see the heartbeat too.
      if (heartbeatType(f->payload) == MavTypeGimbal) {
        s->gimbalIds = f->senderIds;
        s->heartbeatTime = now;
        keepHeartbeat(&s->heartbeat, f, now);
      }
      return 0;
    case MountOrientationId: takeUnwrappedOrientation(f, s, now); break;
    case ParamValueId:
      // Until a heartbeat has given the ids, the sender of this parameter stands in as the target.
      s->gimbal.targetIds = s->gimbalIds ? s->gimbalIds : f->senderIds;
      handleParamValue(store, nullptr, now, f, &s->gimbal);
      return 1;
    default: break;
  }
  u32 taken = f->messageId == MountOrientationId;
  rememberArrival(T3v3Rates, T3v3RateCount, s->rates, f->messageId, now, &taken);
  return taken;
}

void controlGremsyT3v3(Drone* drone, const CameraDriverLink* link, FlightLogger* logger, i64 now) {
  GremsyT3v3State* s = &drone->gremsyT3v3;
  // Commands may go out under an identity other than the link's. The counter has to go with the
  // identity, so commandSequence is used when the two differ.
  bool ownIds = s->commandIds == link->senderIds;
  buildDevice(&s->gimbal, s->gimbalIds, link, ownIds ? link->senderIds : s->commandIds,
              ownIds ? link->sequence : &s->commandSequence, "Gremsy T3V3 gimbal");
  // The device record is refilled even before a gimbal is heard, but nothing is logged or
  // commanded.
  if (s->gimbalIds == 0) return;
  if (logger && s->heartbeat.copy.writer.position > 0) {
    droneLinkServices.pushPendingLogEntry(logger, &s->heartbeat.copy);
  }

  const VehicleState* v = &drone->vehicle;
  GimbalRequests* g = &drone->gimbal;
  f64 yaw = ((f64)s->yaw + s->yawOffset) * DegreesToRadians;
  g->attitude = quaternionFromYawPitchRoll(yaw + v->yaw, s->pitch * DegreesToRadians, s->roll * DegreesToRadians);
  // Reported with the turns included and not wrapped, so it can exceed half a turn: a yaw of -178
  // with an offset of 360 is 182 degrees.
  g->relativeYaw = yaw;

  integrateTargets(&s->pitchTarget, &s->yawTarget, &s->integrationTime, g, now);
  // Stamped on frames without input too, so the next integration covers one frame only.
  s->integrationTime = now;
  s->pitchTarget = clampF(s->pitchTarget, -90, 35);
  // The target may go beyond 180 degrees to either side because it is compared with the unwrapped
  // yaw.
  s->yawTarget = clampF(s->yawTarget, -270, 270);
  if (g->requestFlag) {
    s->yawTarget = (f32)g->requestYaw;
    s->pitchTarget = (f32)g->requestPitch;
    // Asked to face forward while already within 30 degrees of it, the gimbal's counted turns are
    // dropped. With yaw 10 and offset 360 the limits below would be 200 to 540 and turn a target
    // of 0 into 200; with the offset cleared, 0 stays 0.
    if (s->yaw >= -30 && s->yaw <= 30 && g->requestYaw == 0) s->yawOffset = 0;
  }
  bool input = g->pitchTarget != 0 || g->yawTarget != 0 || g->requestFlag;
  if (input && now - s->mountCommandTime > AttitudeSpacing) {
    f32 centre = s->yaw + s->yawOffset;
    // Keeps the command less than half a turn from the present yaw, so the direction of travel is
    // clear. From a centre of 100, a target of -150 is sent as -70, and later commands move on
    // from there.
    f32 yawCommand = clampF(s->yawTarget, centre - 170, centre + 170);
    if (sendGimbalCommand(&s->gimbal, CommandDoMountControl, s->pitchTarget, 0, yawCommand, 0, 0, 1, 2, now)) {
      // Stamped only after a successful send, so a full ring is tried again at the next call.
      s->mountCommandTime = now;
    }
  }
  requestMessageIntervals(s->gimbalIds, T3v3Rates, T3v3RateCount, s->rates, &s->gimbal.address, s->gimbal.socket,
                          s->gimbal.sequence, s->gimbal.senderIds, s->gimbal.statistics, now);
}

void updateCameraFieldOfView(Drone* drone, const CameraDriverLink* link, i64 now) {
  const f64 h = tan(0.44505895925855404);
  CameraStatusEntry* view = &drone->cameraStatus[0];
  // The 3:2 picture fills part of the video frame. In 1920 by 1080 the crop is 1440 by 960: 0.75
  // of the width, and 8/9 of the height up to the top edge.
  setView(view, h, h * 960 / 1440, 0.125f, 0.875f, 0.1111111f, 1.0f);
  view->streamIndex = 0;  // stream 0

  // One key per frame: a code from the keypad or the capture buttons first,
  // then the menu cross's keys in the order up, down, cancel, enter, each
  // sent as the keypad's key of the same meaning (cancel as "Menu", which
  // leaves the camera's menu).
  u32 word = drone->cameraKeyCode;
  // The keys are looked at only when no code is waiting. The loop stops at the first one set, so
  // the others keep their flags for later frames.
  if (word == 0) {
    u32* flags[4] = {&drone->menuKeyUp, &drone->menuKeyDown, &drone->menuKeyCancel, &drone->menuKeyEnter};
    const u32 codes[4] = {0x0CA10066u, 0x0CA10067u, 0x0CA10069u, 0x0CA10068u};
    for (i32 i = 0; i < 4 && word == 0; ++i) {
      if (*flags[i] == 0) continue;
      *flags[i] = 0;
      word = codes[i];
    }
  }
  if (word == 0) return;
  drone->cameraKeyCode = 0;  // sent or not, it is gone
  f32 params[7] = {};
  // A code packs the command in the bits from 20 up, a parameter number in the next four and the
  // value in the low 16. 0x0CA10066 is command 202 with parameter 1 set to 102. A number outside 1
  // to 5 leaves the parameters at 0.
  u32 number = (word >> 16) & 15;
  if (number >= 1 && number <= 5) params[number - 1] = (f32)(word & 0xFFFF);
  MavlinkDevice camera = {};
  // A temporary route: the camera has fixed ids and is addressed under the link's own identity,
  // not the one used for the gimbal.
  buildDevice(&camera, T3v3CameraIds, link, link->senderIds, link->sequence, "");
  sendGimbalCommand(&camera, (u16)(word >> 20), params[0], params[1], params[2], params[3], params[4], params[5], params[6],
              now);
}

// ---------------------------------------------------------------- Vio

void vioGimbalParameterName(i32 index, u8 out[ParameterNameLength]) {
  // Indexes outside the table get a generated name, so a report with an unexpected index can still
  // be stored.
  if (index < 0 || index >= VioGimbalParameterCount) {
    makeIndexedParamId(index, out);
    return;
  }
  if (index == 0) return gremsyParameterName("VERSION_X", out);
  if (index == 45) return gremsyParameterName("VERSION_Y", out);
  if (index == 46) return gremsyParameterName("VERSION_Z", out);
  // The gimbal's other entries go by their place in its table.
  char text[10] = {'P', 'A', 'R', 'A', 'M', '_', (char)('0' + index / 10), (char)('0' + index % 10), 0};
  // Index 7 becomes PARAM_07. There is room for two digits, so the table must not grow beyond 100
  // entries.
  gremsyParameterName(text, out);
}

// Maps a reported version to a definition that exists: 12 and above use 12, while lower ones
// without a definition use 8, so 5 becomes 8 and 15 becomes 12. A version of 0 also ends at 8.
u32 vioDefinitionFile(u32 model, u16 reportedVersion, u16* fileVersion) {
  u16 version = reportedVersion;
  if (version >= 12) version = 12;
  else if (version != 7 && version != 9 && version != 10 && version != 11) version = 8;
  *fileVersion = version;
  // The offsets below rely on the order of the enum, where the definitions of one model follow
  // each other as 7, 9, 10, 11, 8, 12.
  u32 base = model == 1 ? DefinitionVioG1V7 : DefinitionVioF1V7;
  switch (version) {
    case 7: return base;
    case 9: return base + 1;
    case 10: return base + 2;
    case 11: return base + 3;
    case 8: return base + 4;
    default: return base + 5;
  }
}

u32 handleGremsyVioMessage(const MavlinkFrame* f, GremsyVioState* s, RecentCaptures* captures,
                           CameraDefinitionXml* definition, ParameterStore* store, i64 now) {
  u16 sender = f->senderIds;
  if ((sender & 0xFF) == GremsyGimbalComponent) {
    // Falls back to the sender until a heartbeat has supplied the gimbal's ids.
    s->gimbal.targetIds = s->gimbalIds ? s->gimbalIds : sender;
    u32 taken = 0;
    switch (f->messageId) {
      case HeartbeatId:
        if (heartbeatType(f->payload) == MavTypeGimbal) {
          s->gimbalIds = sender;
          s->heartbeatTime = now;
          keepHeartbeat(&s->heartbeat, f, now);
        }
        // Not taken, so later handlers see the heartbeat as well.
        return 0;
      case ParamValueId: {
        const u8* name = paramValueParamId(f->payload);
        ParameterRecord* own = parameterNameIs(name, "VERSION_X")   ? &s->versionX
                               : parameterNameIs(name, "VERSION_Y") ? &s->versionY
                               : parameterNameIs(name, "VERSION_Z") ? &s->versionZ
                                                           : nullptr;
        storeOwnOrShared(store, own, f, &s->gimbal, now);
        taken = 1;
        break;
      }
      case DebugId: {
        i32 index = debugInd(f->payload);
        u8 name[ParameterNameLength];
        vioGimbalParameterName(index, name);
        // The three version entries go to their own records. The indexes must agree with
        // vioGimbalParameterName, which gives the same entries their names.
        ParameterRecord* own = index == 0 ? &s->versionX : index == 45 ? &s->versionY : index == 46 ? &s->versionZ
                                                                                                  : nullptr;
        storeDebugParameter(store, own, name, f, &s->gimbal, VioGimbalParameterCount, now);
        taken = 1;
        break;
      }
      case MountOrientationId:
        takeUnwrappedOrientation(f, s, now);
        taken = 1;
        break;
      default: break;
    }
    rememberArrival(VioRates, VioRateCount, s->rates, f->messageId, now, &taken);
    return taken;
  }
  if (s->cameraIds != 0 && sender == s->cameraIds) {
    s->camera.targetIds = s->cameraIds;
    switch (f->messageId) {
      case ParamExtValueId: routeParamExtValue(definition, store, f, now, &s->camera); return 1;
      case CameraSettingsId: return 1;
      case StorageInformationId:
        // Only MAVLink's microSD type counts, so a report about other storage does not overwrite
        // the card's figures.
        if (storageInformationType(f->payload) == 3) {
          s->microSdPresent = storageInformationTotalCapacity(f->payload) != 0;
          s->microSdFreeBytes = storageInformationAvailableCapacity(f->payload) * 1024 * 1024;
        }
        return 1;
      case CameraCaptureStatusId:
        takeCaptureStatus(f, "Vio Photo ", &s->captureStatusTime, &s->recordingTimeMs, &s->intervalCaptureActive,
                          &s->recording, &s->imageCount, captures, now);
        return 1;
      // Unlike the Lynx handler, this one leaves the camera's other messages to later handlers.
      default: return 0;
    }
  }
  if (s->onboardComputerIds != 0 && sender == s->onboardComputerIds) {
    s->onboardComputer.targetIds = s->onboardComputerIds;
    ParameterRecord* stored = nullptr;
    if (f->messageId == ParamValueId) {
      const u8* name = paramValueParamId(f->payload);
      // The index is tested before the names, so entry 2 is the range whatever name it carries.
      ParameterRecord* own = paramValueParamIndex(f->payload) == LrfRangeIndex   ? &s->lrfRange
                             : parameterNameIs(name, "IR_TEMP_MIN")  ? &s->irTempMin
                             : parameterNameIs(name, "IR_TEMP_MEAN") ? &s->irTempMean
                             : parameterNameIs(name, "IR_TEMP_MAX")  ? &s->irTempMax
                             : parameterNameIs(name, "LRF_RANGE")    ? &s->lrfRange
                                                            : nullptr;
      stored = handleParamValue(store, own, now, f, &s->onboardComputer);
    } else if (f->messageId == DebugId) {
      i32 index = debugInd(f->payload);
      u8 name[ParameterNameLength];
      // Beyond the known names a name is made from the index, which keeps the array access in
      // range.
      if (index < VioOnboardParameterCount) gremsyParameterName(VioOnboardNames[index], name);
      else makeIndexedParamId(index, name);
      ParameterRecord* own = index == LrfRangeIndex ? &s->lrfRange : nullptr;
      storeDebugParameter(store, own, name, f, &s->onboardComputer, VioOnboardParameterCount, now);
      stored = own;
    } else {
      return 0;
    }
    // The receive time shows that the record was filled from this very frame; otherwise an older
    // distance would get a new timestamp. A null result never matches.
    if (stored == &s->lrfRange && s->lrfRange.receiveTime == now) {
      s->rangefinderDistance = s->lrfRange.currentValue;
      s->rangefinderTime = now;
    }
    return 1;
  }
  return 0;
}

void controlGremsyVio(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, FlightLogger* logger,
                      i64 now, i64 wallTime) {
  GremsyVioState* s = &drone->gremsyVio;
  u8* sequence = gremsySequence(drone, link);
  // Uses the version found by an earlier call, since the slot search comes further down. Versions
  // 1 to 7 have the computer on system 43; an unknown version of 0 takes system 1.
  s->onboardComputerIds =
      s->definitionVersion >= 1 && s->definitionVersion <= 7 ? VioOldOnboardComputerIds : LynxOnboardComputerIds;
  buildDevice(&s->gimbal, s->gimbalIds, link, OnboardComputerIds, sequence, "Vio Gimbal");
  buildDevice(&s->camera, s->cameraIds, link, OnboardComputerIds, sequence, "Vio Camera");
  buildDevice(&s->onboardComputer, s->onboardComputerIds, link, OnboardComputerIds, sequence, "Vio Onboard Computer");

  // The onboard computer wants a ground station heard and the time of day.
  if (now - s->heartbeatSentTime >= OwnHeartbeatSpacing && link->socket) {
    // Stamped before sending. The three messages take separate places in the send ring, so a full
    // ring may drop some of them until the next second.
    s->heartbeatSentTime = now;
    if (ByteWriter* out = allocSendSlot(link->commandAddress, link->socket)) {
      u8 bytes[MavlinkHeartbeatPayloadLength];
      ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
      writeGroundStationHeartbeatPayload(&payload);
      writeMavlinkMessage(0, HeartbeatId, &payload, out, sequence, OnboardComputerIds, link->statistics, (u64)now);
    }
    if (ByteWriter* out = allocSendSlot(link->commandAddress, link->socket)) {
      u8 bytes[12];
      ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
      // The wall clock counts milliseconds from 1601. A time before 1970 would be negative and
      // wrap to a huge unsigned number, so it becomes 0. The message wants microseconds, hence the
      // factor 1000.
      i64 unixMs = wallTime - UnixEpochMsSince1601;
      writeU64Le((u64)(unixMs > 0 ? unixMs : 0) * 1000, &payload);
      writeU32Le((u32)(now / 1000), &payload);
      writeMavlinkMessage(0, SystemTimeId, &payload, out, sequence, OnboardComputerIds, link->statistics, (u64)now);
    }
    if (ByteWriter* out = allocSendSlot(link->commandAddress, link->socket)) {
      u8 bytes[20] = {};
      ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
      // Asks for the rangefinder value by index, low byte first, once a second. Index, target ids
      // and the name field make up the 20 bytes.
      writeByte(LrfRangeIndex, &payload);
      writeByte(0, &payload);
      writeByte((u8)(s->onboardComputerIds >> 8), &payload);
      writeByte((u8)s->onboardComputerIds, &payload);
      for (i32 i = 0; i < ParameterNameLength; ++i) writeByte(0, &payload);
      writeMavlinkMessage(0, ParamRequestReadId, &payload, out, sequence, OnboardComputerIds, link->statistics,
                          (u64)now);
    }
  }
  // Without a camera the gimbal is not controlled either; the three messages above are still sent.
  if (s->cameraIds == 0) return;

  const CameraSlot* slot = nullptr;
  // The search also tells the two models apart, and the last matching slot wins. If none matches,
  // the model and version from before stay in use.
  for (const CameraSlot& candidate : drone->cameraSlots.slots) {
    if (candidate.senderIds == 0 || !cameraFieldEquals(candidate.vendor, "Gremsy")) continue;
    if (cameraFieldEquals(candidate.model, "Vio Payload F1")) s->model = 0;
    else if (cameraFieldEquals(candidate.model, "Vio Payload G1")) s->model = 1;
    else continue;
    slot = &candidate;
    s->definitionVersion = candidate.definitionVersion;
  }
  u16 version = s->definitionVersion;
  u32 file = vioDefinitionFile(s->model, version, &s->fileVersion);
  CameraDefinitionXml* d = &drone->cameraDefinitions[0];
  // The reported version is compared as well as the file, because several versions can share one
  // file.
  if (d->loadedFile != file || d->loadedVersion != version) {
    static thread_local u8 buffer[VioDefinitionBufferSize];
    loadCameraDefinition(file, version, buffer, sizeof buffer, d);
    s->sourceParameter = (i16)findCameraDefinitionParameter(d, "C_SOURCE");
    s->thermalZoomParameter = (i16)findCameraDefinitionParameter(d, "C_T_ZOOM");
    s->zoomModeParameter = (i16)findCameraDefinitionParameter(d, "C_V_ZM_MODE");
    s->combinedZoomParameter = (i16)findCameraDefinitionParameter(d, "C_V_ZM_CB_LV");
    s->superResolutionParameter = (i16)findCameraDefinitionParameter(d, "C_V_ZM_SR_LV");
    s->gimbalModeParameter = (i16)findCameraDefinitionParameter(d, "GB_MODE");
    s->thermalConstantParameter = (i16)findCameraDefinitionParameter(d, "C_T_CONST_M");
    s->thermalAgcParameter = (i16)findCameraDefinitionParameter(d, "C_T_AGC_M");
    s->thermalAgcLinearParameter = (i16)findCameraDefinitionParameter(d, "C_T_AGC_LNP");
  }
  refreshCameraParameters(d, &s->camera, &drone->parameters, now);

  if (s->model == 0 && s->fileVersion == 11) {
    f64 constant = readParameter(d, s->thermalConstantParameter, now);
    f64 agc = readParameter(d, s->thermalAgcParameter, now);
    ParameterRecord* linear = definitionRecord(d, s->thermalAgcLinearParameter);
    f64 linearValue = readParameter(d, s->thermalAgcLinearParameter, now);
    ParameterRecord* constantRecord = definitionRecord(d, s->thermalConstantParameter);
    // While the camera reports constant mode 0, the held linear value is reset, so an old 100
    // cannot pass as confirmation below.
    if (constantRecord && constantRecord->receiveTime != 0 && constant == 0 && linear) {
      linear->currentValue = 0;
      linearValue = 0;
    }
    // The settings are wanted until the camera's values read 1, 4 and 100. After that the flag
    // stays set, and later changes by the pilot are not overridden.
    if (constant == 1 && agc == 4 && linearValue == 100) s->thermalConfigured = 1;
    if (!s->thermalConfigured) {
      want(d, s->thermalConstantParameter, 1, now);
      want(d, s->thermalAgcParameter, 4, now);
      want(d, s->thermalAgcLinearParameter, 100, now);
    }
  }
  if (logger && s->heartbeat.copy.writer.position > 0) {
    droneLinkServices.pushPendingLogEntry(logger, &s->heartbeat.copy);
  }
  s->versionX.readRequestTime = s->versionY.readRequestTime = s->versionZ.readRequestTime = now;

  // Fields of view as tangents of half angles.
  f64 infraredH = s->model == 1 ? tan(0.19896753472735357) : tan(16 * DegreesToRadians);
  f64 infraredV = infraredH * 512 / 640;
  // The visible lens is given by its half diagonal angle. 1920 squared plus 1080 squared is
  // 4852800, so the diagonal tangent of about 0.817 splits into 0.712 across and 0.400 up.
  const f64 diagonal = tan(0.6850417314077744), diagonalPixels = sqrt(4852800.0);
  const f64 visibleH = diagonal * 1920 / diagonalPixels, visibleV = diagonal * 1080 / diagonalPixels;
  f64 source = readParameter(d, s->sourceParameter, now);
  s->infraredActive = source == 2 || source == 3 || source == 6;
  f64 thermalZoom = readParameter(d, s->thermalZoomParameter, now) + 1;
  ParameterRecord* modeRecord = definitionRecord(d, s->zoomModeParameter);
  f64 mode = readParameter(d, s->zoomModeParameter, now);
  // Until the zoom mode has been received, super resolution is assumed.
  bool superResolution = !modeRecord || modeRecord->receiveTime == 0 || mode == 2;
  f64 visibleZoom;
  if (superResolution) {
    f64 level = readParameter(d, s->superResolutionParameter, now);
    // Level 5 is 10x in either case. From version 11 on, levels of 11 and more stand for 30x.
    if (version < 11) visibleZoom = level == 0 ? 1 : 2 * level;
    else visibleZoom = level == 0 ? 1 : level < 11 ? 2 * level : 30;
  } else {
    f64 level = readParameter(d, s->combinedZoomParameter, now);
    const f64* table = version > 10 ? VioCombinedZoom : VioOldCombinedZoom;
    i32 count = version > 10 ? (i32)(sizeof VioCombinedZoom / sizeof(f64)) : (i32)(sizeof VioOldCombinedZoom / sizeof(f64));
    // Cuts the level to a valid table index: a negative one gives the first entry, and one past
    // the end gives the last.
    i32 at = level > 0 ? (level < count ? (i32)level : count - 1) : 0;
    visibleZoom = table[at];
  }
  if (!(visibleZoom > 0)) visibleZoom = 1;  // a negative level reads as no zoom
  setGimbalFeed(&drone->recordableCameras[0], "Vio Visible", visibleH / visibleZoom, visibleV / visibleZoom, s->recording,
          s->recordingTimeMs, s->intervalCaptureActive);
  setGimbalFeed(&drone->recordableCameras[1], "Vio IR", infraredH / thermalZoom, infraredV / thermalZoom, s->recording,
          s->recordingTimeMs, s->intervalCaptureActive);
  CameraStatusEntry* view = &drone->cameraStatus[0];
  if (!s->infraredActive) {
    setView(view, visibleH / visibleZoom, visibleV / visibleZoom, 0, 1, 0, 1);
  } else if (source == 6) {
    // Source 6 has the thermal picture in the left half, cut in height. In a 1920 by 1080 frame it
    // is 960 by 756, so the vertical tangent follows from 756 / 960 and not from the sensor's
    // ratio.
    setView(view, infraredH / thermalZoom, infraredH * 756 / 960 / thermalZoom, 0, 0.5f, 0.15f, 0.85f);
  } else {
    // The crop is 1280 by 1024 in a 1920 by 1080 frame, the same 5:4 ratio as the 640 by 512
    // sensor.
    setView(view, infraredH / thermalZoom, infraredV / thermalZoom, 0.1666667f, 0.8333333f, 0.0259259f, 0.9740741f);
  }

  GimbalRequests* g = &drone->gimbal;
  if (g->zoomRequest && now - s->zoomTime > ZoomSpacing && g->wantedTangent > 0) {
    s->zoomTime = now;
    f64 wanted = g->wantedTangent;
    // From version 8 on both cameras follow the zoom. Before that only the one being shown does,
    // as this test and the next one together arrange.
    if (version > 7 || s->infraredActive) want(d, s->thermalZoomParameter, zoomLevel(infraredV / wanted, 8), now);
    if (!(version < 8 && s->infraredActive)) {
      f64 r = visibleV / wanted;
      if (superResolution) {
        // A ratio of 7 gives level 4, which is 8x. From version 11 on, ratios above 20 choose
        // between level 10 (20x) and level 11 (30x), with the border at 25.
        f64 level;
        if (r <= 1.5) level = 0;
        else if (version < 11) level = ceil(r / 2) < 15 ? ceil(r / 2) : 15;
        else level = ceil(r / 2) >= 11 ? (r <= 25 ? 10 : 11) : ceil(r / 2);
        want(d, s->superResolutionParameter, level, now);
      } else {
        f64 level;
        if (version > 10) {
          // Follows the two step sizes of VioCombinedZoom: a ratio of 7 gives level 4 (8x), and 50
          // gives 3 + 9 = 12 (60x). Level 21 is the last entry.
          level = r <= 1.5 ? 0 : r <= 20 ? ceil(r / 2) : (ceil(r / 20) + 9 < 21 ? ceil(r / 20) + 9 : 21);
        } else {
          // The borders lie near the middle between neighbouring entries of VioOldCombinedZoom: a
          // ratio of 50 gives level 3, which is 40x.
          level = r <= 5 ? 0 : r <= 15 ? 1 : r <= 30 ? 2 : r <= 60 ? 3 : r <= 100 ? 4 : r <= 180 ? 5 : 6;
        }
        want(d, s->combinedZoomParameter, level, now);
      }
    }
  }
  if (s->visibleRequest) want(d, s->sourceParameter, 0, now);
  // The infrared source is 3 here, where the Lynx takes 2.
  if (s->infraredRequest) want(d, s->sourceParameter, 3, now);
  s->visibleRequest = s->infraredRequest = 0;

  pollCamera(&s->camera, slot, &s->statusPollTime, now);
  ParameterRecord* gimbalMode = definitionRecord(d, s->gimbalModeParameter);
  // Waits until the mode has been received, then asks for 2 a single time, so a mode chosen later
  // is left alone.
  if (gimbalMode && gimbalMode->receiveTime != 0 && !s->gimbalModeSet) {
    setWantedParameterValue(gimbalMode, 2, now);
    s->gimbalModeSet = 1;
  }
  runCaptureRequests(&s->camera, &drone->cameraSummary, &s->nextPhotoTime, s->intervalCaptureActive,
                     preferences->photoIntervalS0ForSingle, now);
  if (s->parameterListRequest) {
    // A one-shot request: a full send ring loses it, and says so.
    if (!sendAll(&s->camera, CommandRequestParameterList, NotANumber, now)) {
      appendCStringToDebugOutput("Gremsy Vio: the send ring was full, the parameter list request was dropped\n");
    }
    s->parameterListRequest = 0;
  }
  if (ParameterRecord* sourceRecord = definitionRecord(d, s->sourceParameter)) {
    // The refresh ran before the source requests above, so this lets a new source go out in the
    // same call. The null test also proves the index valid for the name table.
    sendParameterSetIfNecessary(sourceRecord, d->parameterNames[s->sourceParameter], -1, &s->camera, now,
                                ParameterEncodingExtended);
  }

  // The camera part has run by now; only the gimbal part needs the ids from the gimbal's
  // heartbeat.
  if (s->gimbalIds == 0) return;
  const VehicleState* v = &drone->vehicle;
  f64 yaw = ((f64)s->yaw + s->yawOffset) * DegreesToRadians;
  g->attitude = quaternionFromYawPitchRoll(yaw + v->yaw, s->pitch * DegreesToRadians, s->roll * DegreesToRadians);
  g->relativeYaw = yaw;

  if (g->pitchTarget == 0 && g->yawTarget == 0 && !g->requestFlag) {
    s->yawTarget = s->yaw;
    s->pitchTarget = s->pitch;
  }
  integrateTargets(&s->pitchTarget, &s->yawTarget, &s->integrationTime, g, now);
  s->integrationTime = now;
  // Only the pitch is limited here. The yaw is limited when it is sent, relative to where the
  // gimbal stands.
  s->pitchTarget = clampF(s->pitchTarget, -90, 35);
  if (g->requestFlag) {
    s->yawTarget = (f32)g->requestYaw;
    s->pitchTarget = (f32)g->requestPitch;
    if (s->yaw >= -30 && s->yaw <= 30 && g->requestYaw == 0) s->yawOffset = 0;
  }
  if (now - s->attitudeCommandTime >= AttitudeSpacing) {
    s->attitudeCommandTime = now;
    if (g->requestFlag) {
      f32 centre = s->yaw + s->yawOffset;
      f64 y = clampF(s->yawTarget, centre - 170, centre + 170);
      f64 pitch = s->pitchTarget * DegreesToRadians;
      // Version 7 takes the pitch in its usual place, the others in the place of the roll. The yaw
      // sign is turned for both.
      Quaternion q = version == 7 ? quaternionFromYawPitchRoll(-y * DegreesToRadians, pitch, 0)
                                  : quaternionFromYawPitchRoll(-y * DegreesToRadians, 0, pitch);
      sendAttitude(&s->gimbal, (f32)q.w, (f32)q.x, (f32)q.y, (f32)q.z, NotANumber, NotANumber, NotANumber,
                   AttitudeFlagsTarget, now);
    } else {
      sendAttitude(&s->gimbal, NotANumber, NotANumber, NotANumber, NotANumber, 0,
                   (f32)(g->pitchTarget * DegreesToRadians), (f32)(g->yawTarget * DegreesToRadians),
                   AttitudeFlagsRate, now);
    }
  }
  // Sent outside the ten-per-second pacing and after the regular command, so it is the last
  // attitude of this call. Its yaw is not negated, unlike the one above.
  if (s->goToRequest) {
    Quaternion q = quaternionFromYawPitchRoll(s->goToYaw * DegreesToRadians, s->goToPitch * DegreesToRadians,
                                              s->goToRoll * DegreesToRadians);
    if (!sendAttitude(&s->gimbal, (f32)q.w, (f32)q.x, (f32)q.y, (f32)q.z, NotANumber, NotANumber, NotANumber,
                      AttitudeFlagsTarget, now)) {
      appendCStringToDebugOutput("Gremsy Vio: the send ring was full, the gimbal command was dropped\n");
    }
    s->goToRequest = 0;
  }
  requestMessageIntervals(s->gimbalIds, VioRates, VioRateCount, s->rates, &s->gimbal.address, s->gimbal.socket,
                          s->gimbal.sequence, OnboardComputerIds, s->gimbal.statistics, now);
  ParameterRecord* versions[3] = {&s->versionX, &s->versionY, &s->versionZ};
  // Before version 10 the last two version entries lie one place later, at 46 and 47. The name is
  // still made from the newer index, because 47 would not give a version name.
  const i32 oldIndexes[3] = {0, 46, 47}, indexes[3] = {0, 45, 46};
  for (i32 i = 0; i < 3; ++i) {
    u8 name[ParameterNameLength];
    vioGimbalParameterName(indexes[i], name);
    sendParameterSetIfNecessary(versions[i], name, version < 10 ? oldIndexes[i] : indexes[i], &s->gimbal, now,
                                ParameterEncodingCast);
  }
}
