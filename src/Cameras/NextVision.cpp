/*
 * Steers a NextVision gimbal camera, requests its reports and reads them from V2_EXTENSION
 * messages. handleNextVisionMessage stores what the camera reports in NextVisionState;
 * controlNextVision runs repeatedly, turns that state into attitude, fields of view and feed
 * status, then sends pointing, zoom and capture commands. Both sides share the state's arrival
 * times, which tell fresh reports from stale ones. Times are in microseconds and pointing angles
 * in degrees, while the attitude is built in radians.
 */
#include "Cameras/NextVision.h"

#include <cmath>
#include <cstring>

#include "Cameras/CameraSlots.h"
#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Quaternion.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"

namespace {

const u16 CommandTarget = 1 << 8 | 0;
const i64 StreamPeriod = 1000000;
const i64 TypeFreshness = 1000000;
const i64 StorageSilence = 2000000;
const i64 CapturePeriod = 2000000;
const i64 SamplePeriod = 50000;
const i64 PointPeriod = 100000;
const i64 NextVisionZoomPeriod = 100000;
const i64 PointHold = 1000000;
// NaN marks a parameter as unused, so a command with few arguments doesn't pass zeros that could
// be read as values.
const f32 NextVisionUnset = NAN;

// The camera takes a repeated command as nothing new: every other pointing
// command carries 0.01 more in param3, and one hysteresis of the pointing
// mode serves the whole program.
u32 pointingToggle;
u32 pointingHysteresis;

// (param1, ..., param7) to the autopilot's system; a full ring drops it.
void command(const CameraDriverLink* link, i64 now, f32 p1, f32 p2 = NextVisionUnset, f32 p3 = NextVisionUnset,
             f32 p4 = NextVisionUnset, f32 p5 = NextVisionUnset, f32 p6 = NextVisionUnset, f32 p7 = NextVisionUnset) {
  ByteWriter* out = allocSendSlot(link->commandAddress, link->socket);
  if (!out) return;
  sendCommandLong(CommandDoDigicamControl, p1, p2, p3, p4, p5, p6, p7, CommandTarget, out, link->sequence,
                  link->senderIds, link->statistics, (u64)now);
}

// A time of 0 means nothing has arrived yet and is never within the span.
bool within(i64 time, i64 now, i64 span) { return time != 0 && now - time <= span; }

Quaternion aboutX(f64 angle) { return makeAxisAngleQuaternion(Vector3{1, 0, 0}, angle); }
Quaternion aboutY(f64 angle) { return makeAxisAngleQuaternion(Vector3{0, 1, 0}, angle); }
// a x b as written (Hamilton product).
Quaternion times(Quaternion a, Quaternion b) { return multiplyQuaternions(b, a); }

f32 clampTo(f32 v, f32 low, f32 high) { return v < low ? low : v > high ? high : v; }

// Keeps a sample every 50 ms; the rate spans the ten samples.
void sampleRate(NextVisionSample* history, f32* rate, f32 value, i64 now) {
  // Samples are taken more than 50 ms apart, so calling this on every pass doesn't shorten the
  // history.
  if (now - history[0].time <= SamplePeriod) return;
  // This entry becomes the last one after the shift. Until it has a time, the rate stays 0.
  NextVisionSample oldest = history[NextVisionHistoryLength - 2];
  memmove(history + 1, history, sizeof *history * (NextVisionHistoryLength - 1));
  history[0] = NextVisionSample{now, value};
  f64 seconds = (f64)(now - oldest.time) / 1e6;
  *rate = oldest.time != 0 && seconds > 0 ? (f32)((value - oldest.value) / seconds) : 0;
}

void updateIndicators(NextVisionState* s, RecordableCamera* feeds, i64 now) {
  const i64 texts[2] = {s->textATime, s->textBTime};
  const u8 indicators[2] = {s->indicatorA, s->indicatorB};
  const i64 since[2] = {s->indicatorATime, s->indicatorBTime};
  for (int i = 0; i < 2; ++i) {
    // A capture report counts as interval shooting only if it came more than 2 s after the last
    // photo request, which keeps a single photo's own report out. With a request at 10 s, a report
    // at 11 s is ignored, while one at 13 s sets the flag until 15 s.
    feeds[i].intervalCapture = within(texts[i], now, CapturePeriod) && texts[i] - s->lastPhotoRequest > CapturePeriod;
    if (indicators[i] == 1) {
      feeds[i].recording = 1;
      feeds[i].recordingTimeMs = (now - since[i]) / 1000;
    }
  }
}

void requestStreams(NextVisionState* s, const CameraDriverLink* link, i64 now) {
  if (now - s->streamTick <= StreamPeriod) return;
  s->streamTick = now;
  // Types 1 and 2 are asked for again only while they are still arriving; type 6 is asked for only
  // after 2 s of silence.
  if (within(s->type1Time, now, TypeFreshness)) command(link, now, 12, 1, 0);
  if (within(s->type2Time, now, TypeFreshness)) command(link, now, 12, 2, 0);
  if (now - s->type6Time > StorageSilence) command(link, now, 12, 6, 1);
}

void sendPointing(NextVisionState* s, const VehicleState* v, const CameraDriverLink* link, i64 now) {
  f32 mode, p3, p4;
  if (s->altConvention) {
    f32 d = v->pitchDegrees - s->pitchTarget;
    // The two thresholds keep the mode from flickering near the vertical. Mode 5 is entered at d
    // up to 70 with elevation below 75, and left only when d exceeds 75 and elevation exceeds 70;
    // at d = 72 the current mode stays.
    if (!pointingHysteresis && d <= 70) pointingHysteresis = s->elevation < 75;
    else if (pointingHysteresis && d > 75 && s->elevation > 70) pointingHysteresis = 0;
    if (pointingHysteresis) {
      mode = 5;
      p3 = s->pitchTarget;
      p4 = v->yawDegrees + s->yawTarget;
    } else {
      mode = 4;
      p3 = d;
      p4 = 0;
      // Mode 4 carries no yaw here, so the target is zeroed and a later return to mode 5 starts
      // from the vehicle's heading.
      s->yawTarget = 0;
    }
  } else if (s->pitchTarget > v->pitchDegrees) {
    mode = 4;
    // In this convention 90 is level with the vehicle: a target of 10 at a vehicle pitch of -5
    // gives 105.
    p3 = s->pitchTarget + 90 - v->pitchDegrees;
    p4 = -v->rollDegrees;
  } else {
    mode = 5;
    p3 = s->pitchTarget;
    p4 = v->yawDegrees;
  }
  pointingToggle ^= 1;
  if (pointingToggle) p3 += 0.01f;
  command(link, now, 0, mode, p3, p4);
  s->lastMode = mode;
  s->lastParam3 = p3;
  s->lastParam4 = p4;
}

// Sends each pending request once and clears its flag. Capture and recording commands go out
// twice, differing only in a last parameter of 0 or 1. Stops follow starts, so if both are pending
// in one pass the stop is sent last.
void sendOneShots(NextVisionState* s, CameraSummary* camera, const Preferences* preferences,
                  const CameraDriverLink* link, i64 now) {
  if (s->nucRequest) command(link, now, 11);
  if (s->irRequest) command(link, now, 3, 1);
  if (s->visibleRequest) command(link, now, 3, 0);
  s->nucRequest = s->irRequest = s->visibleRequest = 0;
  if (camera->photoRequest) {
    s->lastPhotoRequest = now;
    f64 interval = preferences->photoIntervalS0ForSingle;
    if (interval == 0) {
      command(link, now, 1, 0);
      command(link, now, 1, 1);
    } else {
      // Seconds to milliseconds: an interval of 2.5 gives 2500.
      f32 milliseconds = (f32)(interval * 1000);
      command(link, now, 28, milliseconds, -1, 0);
      command(link, now, 28, milliseconds, -1, 1);
    }
  }
  if (camera->stopIntervalRequest) {
    command(link, now, 28, 0, 0, 0);
    command(link, now, 28, 0, 0, 1);
  }
  if (camera->startRecordingRequest) {
    command(link, now, 2, 1, 1);
    command(link, now, 2, 1, 0);
  }
  if (camera->stopRecordingRequest) {
    command(link, now, 2, 0, 0);
    command(link, now, 2, 0, 1);
  }
  camera->photoRequest = camera->stopIntervalRequest = 0;
  camera->startRecordingRequest = camera->stopRecordingRequest = 0;
  if (s->pointRequest) {
    command(link, now, 0, 7, s->pointX, s->pointY, 0, 0, 0);
    // From the next pass, this flag suspends the periodic pointing commands, so the point command
    // isn't followed by a mode 4 or 5.
    s->pointing = 1;
    s->pointingTime = now;
    s->pointRequest = 0;
  }
}

}  // namespace

// Returns 1 for any message from this sender with the right id, even when its type is not one
// handled here.
u32 handleNextVisionMessage(const MavlinkFrame* frame, NextVisionState* s, RecentCaptures* captures, i64 now) {
  if (frame->messageId != V2ExtensionId || frame->senderIds != NextVisionSenderIds) return 0;
  // The report runs on over the target fields: past message_type its bytes
  // are NextVision's own.
  const MavlinkPayload& p = frame->payload;
  u16 type = v2ExtensionMessageType(p);
  switch (type) {
    case 0: {
      s->azimuth = loadF32Le(p + 2);
      s->elevation = loadF32Le(p + 6);
      s->horizontalFov = loadF32Le(p + 10);
      s->holding = p[14];
      // Two indicators share one byte: 0x21 gives a = 1 and b = 2. The start time is taken only on
      // the change to 1, so repeated reports don't restart the recording time.
      u8 a = p[15] & 15, b = p[15] >> 4;
      if (a == 1 && s->indicatorA != 1) s->indicatorATime = now;
      if (b == 1 && s->indicatorB != 1) s->indicatorBTime = now;
      s->indicatorA = a;
      s->indicatorB = b;
      s->irActive = p[16];
      s->altConvention = (p[43] >> 1) & 1;
      s->byte44 = p[44];
      s->statusValue = loadF32Le(p + 53);
      s->roll = loadF32Le(p + 57);
      s->type0Time = now;
      break;
    }
    case 1: s->type1Time = now; break;
    case 2: s->type2Time = now; break;
    case 5: {
      // The text may fill all 48 bytes without a terminator, so the length is bounded; byte 50
      // then selects which capture time is updated.
      const u8* text = p + 2;
      i64 length = 0;
      while (length < 48 && text[length] != 0) ++length;
      addRecentCapture(captures, text, length, now);
      if (p[50] == 0) s->textATime = now;
      else s->textBTime = now;
      break;
    }
    case 6:
      s->type6Time = now;
      s->storagePresent = p[2];
      s->storageValue1 = loadF32Le(p + 3);
      s->storageValue2 = loadF32Le(p + 7);
      break;
    default: break;
  }
  return 1;
}

// The order matters: the attitude and rates are computed first because stick targets are offsets
// from the camera's present angles, and targets are settled before the pointing command is sent.
void controlNextVision(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now) {
  NextVisionState* s = &drone->nextVision;
  const VehicleState* v = &drone->vehicle;
  GimbalRequests* gimbal = &drone->gimbal;
  RecordableCamera* feeds = drone->recordableCameras;

  updateIndicators(s, feeds, now);
  requestStreams(s, link, now);

  Quaternion vehicle = quaternionFromYawPitchRoll(v->yawDegrees * DegreesToRadians,
                                                  v->pitchDegrees * DegreesToRadians,
                                                  v->rollDegrees * DegreesToRadians);
  // Elevation 90 is the zero tilt in the usual convention, 0 in the alternate one, so 60 in the
  // former tilts by -30 degrees. The rotation order differs too.
  Quaternion g = s->altConvention
                     ? times(aboutX(-s->elevation * DegreesToRadians), aboutY(-s->azimuth * DegreesToRadians))
                     : times(aboutY(s->azimuth * DegreesToRadians), aboutX((s->elevation - 90) * DegreesToRadians));
  gimbal->attitude = times(times(vehicle, g), aboutY(-s->roll * DegreesToRadians));
  gimbal->relativeYaw = s->altConvention ? s->azimuth * DegreesToRadians : 0;
  YawPitchRoll camera = quaternionToYawPitchRoll(gimbal->attitude);
  f32 cameraPitch = (f32)camera.pitchDegrees, cameraYaw = (f32)camera.yawDegrees;

  f64 tanH = tan(s->horizontalFov * DegreesToRadians / 2);
  // The picture is 16:9, and it is the tangents that scale, not the angles: 60 degrees across
  // gives 0.577 and 0.325.
  f64 tanV = tanH * 9 / 16;
  CameraStatusEntry* view = &drone->cameraStatus[0];
  view->horizontalTangent = tanH;
  view->verticalTangent = tanV;
  view->crop[0] = 0, view->crop[1] = 1, view->crop[2] = 0, view->crop[3] = 1;
  feeds[0].name = makeString("NextVision Channel 0");
  feeds[0].horizontalHalfAngleTangent = tanH;
  feeds[0].verticalHalfAngleTangent = tanV;
  feeds[0].displayScale = 0.5;

  sampleRate(s->pitchHistory, &s->pitchRate, cameraPitch, now);
  sampleRate(s->yawHistory, &s->yawRate, cameraYaw, now);
  // Wrapped to within 180 degrees either way: camera -170 and vehicle 170 give -340, which becomes
  // 20.
  f32 relativeYaw = cameraYaw - v->yawDegrees;
  while (relativeYaw > 180) relativeYaw -= 360;
  while (relativeYaw < -180) relativeYaw += 360;

  // These two fields act as stick deflections here; the angles to hold are kept in the
  // NextVisionState.
  f32 pitchInput = (f32)gimbal->pitchTarget, yawInput = (f32)gimbal->yawTarget;
  if (gimbal->requestFlag) {
    s->pitchTarget = (f32)gimbal->requestPitch;
    s->yawTarget = (f32)gimbal->requestYaw;
    s->pointing = 0;
  } else if (pitchInput != 0 || yawInput != 0) {
    // The target leads the camera's present angle in proportion to the stick: an input of 20 at
    // pitch -10 gives 15. An axis with no input keeps its target.
    if (pitchInput != 0) s->pitchTarget = pitchInput * 1.25f + cameraPitch, s->pointing = 0;
    if (yawInput != 0) s->yawTarget = yawInput * 1.25f + relativeYaw, s->pointing = 0;
  } else {
    // Released sticks: stop where the camera's own motion carries it.
    if (s->lastPitchInput != 0) s->pitchTarget = (s->lastPitchInput + s->pitchRate) * 0.25f + cameraPitch;
    // Happens once per release, since the last inputs are overwritten below. A last input of 20
    // with a rate of 12 sets the target 8 degrees ahead.
    if (s->lastYawInput != 0) s->yawTarget = (s->lastYawInput + s->yawRate) * 0.25f + relativeYaw;
  }
  s->pitchTarget = clampTo(s->pitchTarget, -90, 35);
  s->yawTarget = clampTo(s->yawTarget, -175, 175);

  // For the first second after a point request the hold is assumed; after that the camera must
  // report it.
  bool held = s->pointing == 1 && (s->holding != 0 || now - s->pointingTime <= PointHold);
  if (held) {
    // Targets follow the camera during the hold, so pointing resumes from where it looks instead
    // of jumping back.
    s->pitchTarget = cameraPitch;
    s->yawTarget = cameraYaw - v->yawDegrees;
  } else {
    s->pointing = 0;
  }
  s->lastPitchInput = pitchInput;
  s->lastYawInput = yawInput;
  if (!held && now - s->pointTick > PointPeriod) {
    s->pointTick = now;
    sendPointing(s, v, link, now);
  }

  if (gimbal->zoomRequest) {
    // A larger tangent is a wider view. The direction follows the latest change of the wanted
    // value and persists while that value stays the same.
    if (gimbal->wantedTangent > s->lastZoomWanted) s->zoomDirection = 2;
    else if (gimbal->wantedTangent < s->lastZoomWanted) s->zoomDirection = 1;
  } else {
    s->zoomDirection = 0;
  }
  s->lastZoomWanted = gimbal->wantedTangent;
  if (now - s->zoomTick > NextVisionZoomPeriod) {
    s->zoomTick = now;
    f32 z = 0;
    // The zoom runs only in the latched direction, so overshoot doesn't reverse it. With the
    // wanted tangent lowered to 0.3, z is 1 until the view narrows to 0.3; at 0.29 it is 0, not 2.
    if (gimbal->wantedTangent > tanV && s->zoomDirection != 1) z = 2, s->zoomDirection = 2;
    else if (tanV > gimbal->wantedTangent && s->zoomDirection != 2) z = 1, s->zoomDirection = 1;
    // Sent even when z is 0, so the camera is told to stop once the view matches.
    command(link, now, 23, z);
  }

  sendOneShots(s, &drone->cameraSummary, preferences, link, now);
}
