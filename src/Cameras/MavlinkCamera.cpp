/*
 * Runs the MAVLink cameras and their gimbal: it lists the cameras found in the slot table,
 * publishes their fields of view and feeds, loads their parameter definitions, and sends steering,
 * zoom, polling and capture commands. Incoming messages update a shared GimbalCameraSet, and
 * controlMavlinkCamera acts on that state in its next call. Within a call the camera list is
 * settled first, then each entry's view is published, because zoom and capture commands depend on
 * both. Sending can fail when the ring is full, so timers that pace important commands advance
 * only after a successful send.
 */
#include "Cameras/MavlinkCamera.h"

#include <cmath>
#include <cstring>

#include "Cameras/CameraParameters.h"
#include "DroneLink/Drone.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"

namespace {


// These times are in microseconds, so steering commands go out at most ten times a second.
const i64 GimbalCommandSpacing = 100000;
const i64 ControlRequestSpacing = 500000;
const i64 ZoomStepSpacing = 250000;
const i64 PollPeriod = 500000;
const i64 ResendWindow = 10 * Second;
const i64 TurboPhotoWindow = 10 * Second;
// Sender ids hold the system id in the high byte and the component id in the low byte, so system
// 1, component 1 is 257.
const u16 AutopilotOwnIds = 1 << 8 | 1;
const u16 RangefinderIds = 1 << 8 | 90;
const f64 GimbalFpvOrientation = 613841;  // the stored value of the choice "Gimbal"
const char KnownRtspCameraUrl[] = "rtsp://192.168.144.200:554/stream0";

struct KindName {
  const char* vendor;
  const char* model;  // null: any model
  const char* displayName;
};

// Indexed by camera kind, so the rows must stay in the order of the kind values. The name literals
// are split after \xB1 because a hex escape would otherwise take in the 7 that follows.
const KindName KindNames[] = {
    {nullptr, nullptr, ""},
    {"Sony", "\xCE\xB1" "7R IV", "\xCE\xB1" "7R IV"},
    {"Sony", "ILX-LR1", "ILX-LR1"},
    {"WorksWell", "WIRIS Pro", "WIRIS Pro"},
    {"FLIR", nullptr, "Boson"},
    {"Sonix Technology Co., Ltd.", nullptr, "Sonix"},
    {"Arducam Technology Co., Ltd.", nullptr, "Arducam"},
};

// In MAVLink commands NaN marks a parameter the receiver is to ignore.
f32 nanF32() { return std::nanf(""); }

MavlinkDevice makeLink(u16 target, const MavlinkCameraContext* c, const char* name) {
  MavlinkDevice d = {};
  d.targetIds = target;
  d.socket = c->socket;
  d.address = c->address;
  d.senderIds = c->appIds;
  d.sequence = c->sequence;
  d.statistics = c->statistics;
  d.name = makeString(name);
  return d;
}

// One COMMAND_LONG under the app's ids; false when the send ring is full.
bool sendCommand(const MavlinkCameraContext* c, u16 target, u16 command, f32 p1, f32 p2, f32 p3, f32 p4, f32 p5,
                 f32 p6, f32 p7, i64 now) {
  // When this fails nothing has been written and the sequence number is not used up, so the caller
  // can simply try again later.
  ByteWriter* out = allocSendSlot(c->address, c->socket);
  if (!out) return false;
  sendCommandLong(command, p1, p2, p3, p4, p5, p6, p7, target, out, c->sequence, c->appIds, c->statistics, (u64)now);
  return true;
}

bool sendManualControl(const MavlinkCameraContext* c, u16 target, f32 pitchRate, i64 now) {
  ByteWriter* out = allocSendSlot(c->address, c->socket);
  if (!out) return false;
  // Four flag bytes, four floats and three single bytes make 23. The target is split into system,
  // then component.
  u8 bytes[23];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeU32Le(12, &payload);  // flags
  // With both angles NaN, the rates alone steer the gimbal.
  writeF32Le(nanF32(), &payload);  // pitch
  writeF32Le(nanF32(), &payload);  // yaw
  writeF32Le(pitchRate, &payload);
  writeF32Le(0, &payload);  // yaw rate
  writeByte((u8)(target >> 8), &payload);
  writeByte((u8)target, &payload);
  writeByte(0, &payload);  // gimbal device id: all
  writeMavlinkMessage(1, GimbalManagerSetManualControlId, &payload, out, c->sequence, c->appIds, c->statistics,
                      (u64)now);
  return true;
}

// Brings an angle into -Pi to Pi, with both ends left as they are: 4 becomes about -2.283.
f64 wrapAngle(f64 a) {
  while (a > Pi) a -= 2 * Pi;
  while (a < -Pi) a += 2 * Pi;
  return a;
}

// Id 0 marks an empty slot, so it never counts as a present sender.
bool slotHasSender(const CameraSlotTable* slots, u16 ids) {
  for (const CameraSlot& s : slots->slots) {
    if (s.senderIds == ids && ids != 0) return true;
  }
  return false;
}

// Unlike slotHasSender this does not exclude id 0. The ids passed in come from list entries, which
// updateEntries never fills from an empty slot.
const CameraSlot* slotOf(const CameraSlotTable* slots, u16 ids) {
  for (const CameraSlot& s : slots->slots) {
    if (s.senderIds == ids) return &s;
  }
  return nullptr;
}

// The pointer goes into the array, so it holds only until updateEntries next moves or sorts the
// entries.
GimbalCameraEntry* entryOf(GimbalCameraSet* set, u16 ids) {
  for (i32 i = 0; i < set->cameraCount; ++i) {
    if (set->entries[i].senderIds == ids) return &set->entries[i];
  }
  return nullptr;
}

// Drops entries whose sender has left the slots, adds newly recognised cameras, then sorts by
// kind. Surviving entries keep their link and definition numbers, because those travel inside the
// entry.
void updateEntries(GimbalCameraSet* set, const CameraSlotTable* slots) {
  for (i32 i = 0; i < set->cameraCount;) {
    if (slotHasSender(slots, set->entries[i].senderIds)) {
      ++i;
      continue;
    }
    // The last entry fills the hole and i stays put, so the moved entry is checked too. If the
    // hole was the last entry, it is copied onto itself and then cleared.
    set->entries[i] = set->entries[set->cameraCount - 1];
    memset(&set->entries[--set->cameraCount], 0, sizeof set->entries[0]);
  }
  for (const CameraSlot& slot : slots->slots) {
    if (set->cameraCount >= GimbalCameraCapacity) break;
    if (slot.senderIds == 0 || entryOf(set, slot.senderIds)) continue;
    i32 kind = mavlinkCameraKindOf(&slot);
    if (kind == MavlinkCameraNone) continue;
    bool mainListed = false;
    // At most one main camera is listed, since zoom, mode and definition 1 exist once per set.
    // This is worked out again for each slot because an earlier slot may just have added one.
    for (i32 i = 0; i < set->cameraCount; ++i) mainListed |= isMainMavlinkCamera(set->entries[i].kind);
    if (isMainMavlinkCamera(kind) && mainListed) continue;
    GimbalCameraEntry* e = &set->entries[set->cameraCount++];
    // Zeroed link and definition numbers mean not yet assigned; controlMavlinkCamera and
    // loadDefinition give them out later.
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->senderIds = slot.senderIds;
  }
  // entries[0] receives the zoom, mode and storage commands, so the lowest kind must come first.
  // The strict comparison leaves cameras of equal kind in their order.
  for (i32 pass = 0; pass < set->cameraCount; ++pass) {
    for (i32 i = 0; i + 1 < set->cameraCount; ++i) {
      if (set->entries[i].kind > set->entries[i + 1].kind) {
        GimbalCameraEntry t = set->entries[i];
        set->entries[i] = set->entries[i + 1];
        set->entries[i + 1] = t;
      }
    }
  }
}

// Copies the entry's whole capture state. Callers whose feed shows only video or only photos clear
// the other part afterwards, so those lines must follow this call.
void setFeed(RecordableCamera* feed, const char* name, f64 h, f64 v, f64 scale, u8 fixedMount,
             const GimbalCameraEntry* e) {
  feed->name = makeString(name);
  feed->horizontalHalfAngleTangent = h;
  feed->verticalHalfAngleTangent = v;
  feed->displayScale = scale;
  feed->fixedMount = fixedMount;
  feed->recording = e->recording;
  feed->recordingTimeMs = e->recordingTimeMs;
  feed->intervalCapture = e->intervalCaptureActive;
}

// Either side may be null: the wanted URL is null when the chosen protocol has none. Lengths are
// compared first, so memcmp stays within both texts.
bool sameText(const u8* text, i64 length, const String* s) {
  return text && s && length == s->length && memcmp(text, s->text, (size_t)length) == 0;
}

// The vehicle's attitude turned up by the "FPV Camera orientation" angle.
Quaternion fpvOrientation(const VehicleState* v, f64 degrees) {
  Quaternion body = quaternionFromYawPitchRoll(v->yaw, v->pitch, v->roll);
  return multiplyQuaternions(makeAxisAngleQuaternion(Vector3{1, 0, 0}, degrees * DegreesToRadians), body);
}

// Field of view and feeds of one entry; h and v are tangents of half angles.
void publishEntry(GimbalCameraSet* set, GimbalCameraEntry* e, CameraStatusEntry* fov, const CameraSlot* slot,
                  const MavlinkCameraContext* c, CameraDefinitionXml* definitions, i64 now) {
  const Preferences* p = c->preferences;
  RecordableCamera* feeds = c->feeds;
  // Stays zero for a kind without a case below, which then publishes a field of view of no size.
  f64 h = 0, v = 0;
  f64 zoom = set->zoomLevel;
  switch (e->kind) {
    case MavlinkCameraSonyA7r4: {
      h = tan(35 * DegreesToRadians);
      // Width is the same in both modes and only the picture shape differs: tan 35 degrees is
      // 0.700, giving 0.394 in height for video and 0.465 for photos.
      v = set->cameraMode == GimbalCameraModeVideo ? h * 720 / 1280 : h * 680 / 1024;
      // A turbo time of 0 means there was none. For ten seconds after one, the photo feed gets
      // display scale 0.5 instead of 2.
      bool turbo = c->rangefinder && c->rangefinder->lastTurboTime != 0 &&
                   now - c->rangefinder->lastTurboTime < TurboPhotoWindow;
      setFeed(&feeds[0], "a7R Video", h, h * 720 / 1280, 2.0, 0, e);
      setFeed(&feeds[1], "a7R Photo", h, h * 680 / 1024, turbo ? 0.5 : 2.0, 0, e);
      feeds[0].intervalCapture = 0;
      feeds[1].recording = 0;
      feeds[1].recordingTimeMs = 0;
      break;
    }
    case MavlinkCameraSonyLr1: {
      // Without a reported focal length the angle stays 0, and so does the field of view, which
      // also avoids dividing by zero. A sensor 36 wide at focal length 50 gives 39.6 degrees and a
      // tangent of 0.36.
      f32 degrees = 0;
      if (slot && slot->focalLength != 0) {
        degrees = (f32)(2 * atan(slot->sensorSizeH / (2 * (f64)slot->focalLength)) / DegreesToRadians);
      }
      h = tan((f64)degrees * DegreesToRadians / 2);
      v = set->cameraMode == GimbalCameraModeVideo ? h * 576 / 1024 : h * 680 / 1024;
      setFeed(&feeds[0], "LR1 Video", h, h * 576 / 1024, 2.0, 0, e);
      setFeed(&feeds[1], "LR1 Photo", h, h * 680 / 1024, 2.0, 0, e);
      feeds[0].intervalCapture = 0;
      feeds[1].recording = 0;
      feeds[1].recordingTimeMs = 0;
      break;
    }
    case MavlinkCameraWirisPro: {
      f64 d = tan(0.5683232183369634);
      // 2156800 is 1280 squared plus 720 squared, so d is a tangent along the picture's diagonal.
      // Each side gets its share of it: 1280 / 1468.6, or 0.87 of d, for the width.
      f64 diagonal = sqrt(2156800.0);
      f64 visibleH = d * 1280 / diagonal, visibleV = d * 720 / diagonal;
      f64 infraredH = tan(p->wirisThermalHorizontalFieldOfViewDegrees * DegreesToRadians / 2);
      f64 infraredV = infraredH * 512 / 640;
      ParameterRecord* stream = gimbalCameraStream(set, definitions);
      if (stream) stream->readRequestTime = now;
      // Until the stream parameter has been received, the visible picture is assumed.
      bool infrared = stream && stream->receiveTime != 0 && stream->currentValue != 0;
      h = infrared ? infraredH : visibleH;
      v = infrared ? infraredV : visibleV;
      // The feed stores its tangents at once, before h and v are divided at the end, so the
      // visible feed needs its own division by the zoom.
      setFeed(&feeds[0], "Wiris Pro Visible", visibleH / zoom, visibleV / zoom, 2.0, 0, e);
      setFeed(&feeds[1], "Wiris Pro IR", infraredH, infraredV, 2.0, 0, e);
      break;
    }
    case MavlinkCameraBoson:
      h = tan(16 * DegreesToRadians);
      v = h * 480 / 640;
      setFeed(&feeds[3], "Boson", h, v, 2.0, 0, e);
      break;
    case MavlinkCameraSonix:
    case MavlinkCameraArducam: {
      h = tan((e->kind == MavlinkCameraSonix ? 50 : 80) * DegreesToRadians);
      v = h * 720 / 1280;
      // Decided afresh on each call, so a changed preference or stream id takes effect without the
      // camera being listed again.
      e->fixedMount = 0;
      if (p->fpvCameraOrientation != GimbalFpvOrientation && slot && slot->streamId == 1) {
        e->fixedMount = 1;
        c->gimbal->fixedOrientation = fpvOrientation(c->vehicle, p->fpvCameraOrientation);
        c->gimbal->fixedOrientationValid = 1;
      }
      // No feed is filled before the camera has reported a stream address. Stream 1 goes to feed
      // 2; any other stream goes to feed 3 under a name starting with "Gimbal @".
      if (slot && cameraSlotStreamUri(slot)) {
        const char* name = KindNames[e->kind].displayName;
        if (slot->streamId == 1) {
          setFeed(&feeds[2], name, h, v, 2.0, e->fixedMount, e);
        } else {
          String gimbalName;
          formatStr(&gimbalName, "Gimbal @", makeString(name));
          // setFeed takes a plain C string, so the name built above is put in afterwards.
          setFeed(&feeds[3], "", h, v, 2.0, e->fixedMount, e);
          feeds[3].name = gimbalName;
        }
      }
      break;
    }
    default: break;
  }
  // Zoom divides the tangent, not the angle: at zoom 2 a tangent of 0.70 becomes 0.35.
  // controlMavlinkCamera has already raised the zoom to at least 1.
  if (isMainMavlinkCamera(e->kind)) {
    h /= zoom;
    v /= zoom;
  }
  fov->horizontalTangent = h;
  fov->verticalTangent = v;
  fov->crop[0] = 0;
  fov->crop[1] = 1;
  fov->crop[2] = 0;
  fov->crop[3] = 1;
  fov->fixedMount = e->fixedMount;
}

// Definition numbers count from 1, with 0 for none. Number 1 belongs to the main camera, and the
// others take the lowest number from 2 up that no other entry holds. The file is read again only
// when the version or the file changes.
void loadDefinition(GimbalCameraSet* set, GimbalCameraEntry* e, i32 index, const CameraSlot* slot,
                    CameraDefinitionXml* definitions) {
  if (isMainMavlinkCamera(e->kind)) {
    e->definitionNumber = 1;
  } else if (e->definitionNumber < 2) {
    e->definitionNumber = 0;
    for (u8 n = 2; n <= CameraDefinitionsPerDrone && e->definitionNumber == 0; ++n) {
      bool used = false;
      for (i32 i = 0; i < set->cameraCount; ++i) used |= i != index && set->entries[i].definitionNumber == n;
      if (!used) e->definitionNumber = n;
    }
  }
  // With no number free the camera goes without parameters, and the search runs again on the next
  // call.
  if (e->definitionNumber == 0) return;
  CameraDefinitionXml* d = &definitions[e->definitionNumber - 1];
  u16 version = slot ? slot->definitionVersion : 0;
  u32 file = mavlinkCameraDefinitionFile(e->kind, version);
  if (d->loadedVersion == version && d->loadedFile == file) return;
  // Static to keep a large buffer off the stack, and one per thread so that two threads cannot
  // overwrite each other's file.
  static thread_local u8 buffer[MavlinkCameraDefinitionBufferSize];
  loadCameraDefinition(file, version, buffer, sizeof buffer, d);
  // A file that did not fit stays recorded as tried, so it is not inflated every frame.
  d->loadedVersion = version;
  d->loadedFile = file;
  if (isMainMavlinkCamera(e->kind)) {
    i32 destination = findCameraDefinitionParameter(d, "CAM_IMGDEST");
    // Stored one above the index so that 0 can mean the camera has no such parameter: index 4
    // becomes 5, and -1 becomes 0.
    set->imageDestinationNumber = (u8)(destination + 1);
    i32 stream = e->kind == MavlinkCameraWirisPro ? findCameraDefinitionParameter(d, "CAM_STREAM") : -1;
    set->streamNumber = (u8)(stream + 1);
  }
}

enum GimbalCommandKind { GimbalCommandNone, GimbalCommandAngle, GimbalCommandRate };

// First chooses between an angle, a rate and nothing, then makes sure this side may steer, and
// only then sends. The choice comes first because it also keeps lastPitchInputTime up to date
// while sending is held back.
void steerGimbal(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now) {
  GimbalRequests* g = c->gimbal;
  f64 pitch = quaternionToYawPitchRoll(g->attitude).pitchDegrees;
  f64 r = g->pitchTarget;
  // Looks ahead by a fifth of the rate, to stop at the limits rather than run past them: pitch -85
  // with rate -30 gives -91, so an angle command to -90 replaces the rate.
  f64 candidate = pitch + 0.2 * r;
  GimbalCommandKind kind = GimbalCommandNone;
  f64 anglePitch = 0, angleYaw = 0;
  if (g->requestFlag) {
    kind = GimbalCommandAngle;
    anglePitch = g->requestPitch;
    angleYaw = g->requestYaw;
    // Puts the last input far enough back that the zero-rate branch below does not follow an angle
    // command and interfere with it.
    set->lastPitchInputTime = -Second;
  } else if (candidate > 5 || candidate < -90) {
    kind = GimbalCommandAngle;
    anglePitch = candidate > 5 ? 5 : -90;
    set->lastPitchInputTime = -Second;
  } else if (r == 0) {
    // After the input returns to zero, a zero rate is still sent for a second, so one lost
    // datagram does not leave the gimbal turning.
    if (now - set->lastPitchInputTime <= Second) kind = GimbalCommandRate;
  } else {
    kind = GimbalCommandRate;
    set->lastPitchInputTime = now;
  }

  u16 autopilot = c->vehicle->autopilotSenderIds;
  // Rate and angle commands wait until the gimbal manager reports this app or the autopilot as
  // primary. Until then only the request for control goes out, at most twice a second.
  if (set->primaryControlIds != c->appIds && set->primaryControlIds != AutopilotOwnIds) {
    if (now - set->lastGimbalCommandTime < ControlRequestSpacing) return;
    if (sendCommand(c, autopilot, CommandDoGimbalManagerConfigure, (f32)(c->appIds >> 8), (f32)(c->appIds & 0xFF), -1,
                    -1, 0, 0, 0, now)) {
      set->lastGimbalCommandTime = now;
    }
    return;
  }
  if (kind == GimbalCommandNone || now - set->lastGimbalCommandTime < GimbalCommandSpacing) return;
  bool sent;
  if (kind == GimbalCommandAngle) {
    sent = sendCommand(c, autopilot, CommandDoMountControl, (f32)anglePitch, 0, (f32)angleYaw, 0, 0, 0, 2, now);
  } else {
    // A target of 25 gives 0.5, and anything beyond 50 is held at 1.
    f64 rate = r / 50;
    rate = rate > 1 ? 1 : rate < -1 ? -1 : rate;
    sent = sendManualControl(c, autopilot, (f32)rate, now);
  }
  // A full ring leaves the time alone, so the next call tries again without waiting out the
  // spacing.
  if (sent) set->lastGimbalCommandTime = now;
}

// Moves the camera one zoom step per command towards the wanted field of view. zoomStepsUnseen
// counts steps sent but not yet visible in the reported zoom, so that a slow report does not cause
// too many.
void followZoom(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now) {
  GimbalRequests* g = c->gimbal;
  if (!g->zoomRequest) {
    set->zoomStepsUnseen = 0;
    return;
  }
  // Steps the camera has not confirmed within a second of the last command are taken as lost, and
  // counting restarts from the reported zoom.
  if (now - set->lastZoomCommandTime > Second) set->zoomStepsUnseen = 0;
  if (now - set->lastZoomCommandTime <= ZoomStepSpacing || set->cameraCount == 0) return;
  f64 z = set->zoomLevel;
  f64 w = g->wantedTangent;
  f64 v = c->fieldsOfView[0].verticalTangent;
  // Numbers the zoom in steps of 0.2: zoom 1 is step 0 and zoom 2 is step 5. Unseen steps are
  // added to give where the camera should end up.
  f64 current = trunc(5 * z - 4.5) + set->zoomStepsUnseen;
  // For a main camera v already includes the zoom, so v * z is the tangent at zoom 1. With v 0.2,
  // z 2 and w 0.1 the wanted zoom is 4, which is step 15.
  f64 wanted = trunc(5 * v * z / w - 4.5);
  // The negated test also refuses NaN. A width of zero has already been divided by above, but its
  // result is never used.
  if (!(w > 0) || !std::isfinite(wanted) || current == wanted) return;
  f32 direction = current > wanted ? -1.0f : 1.0f;
  if (!sendCommand(c, set->entries[0].senderIds, CommandSetCameraZoom, 1, direction, 0, 0, 0, 0, 0, now)) return;
  set->zoomStepsUnseen += (i32)direction;
  set->lastZoomCommandTime = now;
}

void poll(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now) {
  if (now < set->nextPollTime) return;
  // Moves on by whole periods, so polls keep to their half-second grid and missed ones are not
  // made up: due at 1000000 and called at 1700000, the next is due at 2000000.
  set->nextPollTime += ((now - set->nextPollTime) / PollPeriod + 1) * PollPeriod;
  if (set->cameraCount == 0) return;
  f32 n = nanF32();
  u16 first = set->entries[0].senderIds;
  // The answer carries zoom and mode, which are kept only for a main camera. Failed sends are
  // ignored here because the next round asks again.
  if (set->mainCameraKind != 0) sendCommand(c, first, CommandRequestCameraSettings, 1, n, n, n, n, n, n, now);
  for (i32 i = 0; i < set->cameraCount; ++i) {
    sendCommand(c, set->entries[i].senderIds, CommandRequestCameraCaptureStatus, 1, n, n, n, n, n, n, now);
  }
  sendCommand(c, first, CommandRequestStorageInformation, 0, n, n, n, n, n, n, now);
  sendCommand(c, first, CommandRequestStorageInformation, 1, n, n, n, n, n, n, now);
}

// An interval of 0 asks for a single picture; any other asks for a count of 0, which in MAVLink
// means until stopped. With onlyIdle set, cameras already reporting an interval capture are left
// alone.
void startCapture(GimbalCameraSet* set, const MavlinkCameraContext* c, bool onlyIdle, i64 now) {
  f32 n = nanF32();
  f64 interval = c->preferences->photoIntervalS0ForSingle;
  for (i32 i = 0; i < set->cameraCount; ++i) {
    if (onlyIdle && set->entries[i].intervalCaptureActive) continue;
    sendCommand(c, set->entries[i].senderIds, CommandImageStartCapture, 0, (f32)interval, interval == 0 ? 1.0f : 0.0f,
                set->photoSequence, n, n, n, now);
  }
}

// Turns the flags set elsewhere into commands for the cameras and repeats unanswered starts for a
// while. Each stop is handled after its start, so when both are asked for in one call, the stop is
// sent last.
void handleCaptureRequests(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now) {
  CameraSummary* camera = c->camera;
  f32 n = nanF32();
  u16 first = set->cameraCount > 0 ? set->entries[0].senderIds : 0;
  if (set->toPhotoModeRequest && set->cameraCount > 0) {
    sendCommand(c, first, CommandSetCameraMode, 0, 0, n, n, n, n, n, now);
  }
  if (set->toVideoModeRequest && set->cameraCount > 0) {
    sendCommand(c, first, CommandSetCameraMode, 0, 1, n, n, n, n, n, now);
  }
  // Cleared even with no camera listed, so an old mode request does not take effect when one
  // appears later.
  set->toPhotoModeRequest = set->toVideoModeRequest = 0;

  f64 interval = c->preferences->photoIntervalS0ForSingle;
  if (camera->photoRequest) {
    startCapture(set, c, false, now);
    // Raised once per request, after the loop, so that all cameras get the same sequence number
    // for the same picture.
    set->photoSequence += 1;
    set->lastCaptureCommandTime = now;
    camera->photoRequest = 0;
  } else if (camera->intervalCapture && camera->intervalSeconds != 0 && camera->intervalSeconds == interval &&
             now - camera->intervalStartTime < ResendWindow && now - set->lastCaptureCommandTime > Second) {
    // Repeats an interval start for cameras that do not report one yet, at most once a second and
    // within ten seconds of the start. It needs the preference to equal the started interval,
    // because startCapture sends the preference's value.
    startCapture(set, c, true, now);
    set->lastCaptureCommandTime = now;
  }
  if (camera->stopIntervalRequest) {
    for (i32 i = 0; i < set->cameraCount; ++i) {
      sendCommand(c, set->entries[i].senderIds, CommandImageStopCapture, 0, n, n, n, n, n, n, now);
    }
    camera->stopIntervalRequest = 0;
  }
  if (camera->startRecordingRequest) {
    for (i32 i = 0; i < set->cameraCount; ++i) {
      sendCommand(c, set->entries[i].senderIds, CommandVideoStartCapture, 6, 10, n, n, n, n, n, now);
    }
    camera->startRecordingRequest = 0;
  } else if (camera->recordingFlag && now - camera->recordingStartTime < ResendWindow &&
             now - set->lastCaptureCommandTime > Second) {
    for (i32 i = 0; i < set->cameraCount; ++i) {
      // A camera that already reports recording is not told to start again.
      if (set->entries[i].recording) continue;
      sendCommand(c, set->entries[i].senderIds, CommandVideoStartCapture, 6, 10, n, n, n, n, n, now);
    }
    // Shared with the photo commands, so a photo just sent also holds back the next repeat of a
    // recording start.
    set->lastCaptureCommandTime = now;
  }
  if (camera->stopRecordingRequest) {
    for (i32 i = 0; i < set->cameraCount; ++i) {
      sendCommand(c, set->entries[i].senderIds, CommandVideoStopCapture, n, n, n, n, n, n, n, now);
    }
    camera->stopRecordingRequest = 0;
  }
}

// The step number used by followZoom, for a zoom from a message. NaN, infinite or huge values give
// 0, as casting them to an integer would be undefined.
i32 zoomStep(f32 zoom) {
  f64 s = trunc((f64)zoom * 5 - 4.5);
  return std::isfinite(s) && s > -1e6 && s < 1e6 ? (i32)s : 0;
}

}  // namespace

// Looks only in definition 1, the main camera's. The number is checked against the current count,
// because the definition loaded now may have fewer parameters than the one it was found in.
ParameterRecord* gimbalCameraImageDestination(const GimbalCameraSet* set, CameraDefinitionXml* definitions) {
  u8 n = set->imageDestinationNumber;
  return n == 0 || n > definitions[0].parameterCount ? nullptr : &definitions[0].parameters[n - 1].value;
}

ParameterRecord* gimbalCameraStream(const GimbalCameraSet* set, CameraDefinitionXml* definitions) {
  u8 n = set->streamNumber;
  return n == 0 || n > definitions[0].parameterCount ? nullptr : &definitions[0].parameters[n - 1].value;
}

// The first matching row wins, and a row without a model accepts any model of its vendor. The
// first row of the table is left out because its vendor is null.
i32 mavlinkCameraKindOf(const CameraSlot* slot) {
  for (i32 kind = MavlinkCameraSonyA7r4; kind <= MavlinkCameraArducam; ++kind) {
    const KindName& k = KindNames[kind];
    if (cameraFieldEquals(slot->vendor, k.vendor) && (!k.model || cameraFieldEquals(slot->model, k.model))) {
      return kind;
    }
  }
  return MavlinkCameraNone;
}

// An unlisted version falls back to the kind's general file. Only the Sony kinds tell versions
// apart.
u32 mavlinkCameraDefinitionFile(i32 kind, u16 version) {
  switch (kind) {
    case MavlinkCameraSonyA7r4:
      return version == 824     ? DefinitionSonyA7r4V824
             : version == 52739 ? DefinitionSonyA7r4V52739
             : version == 9694  ? DefinitionSonyA7r4V9694
                                : DefinitionSonyA7r4;
    case MavlinkCameraSonyLr1:
      return version == 65505 ? DefinitionSonyLr1V65505 : version == 26986 ? DefinitionSonyLr1V26986 : DefinitionSonyLr1;
    case MavlinkCameraWirisPro: return DefinitionWirisPro;
    case MavlinkCameraBoson: return DefinitionFlirBoson;
    case MavlinkCameraSonix: return DefinitionSonixFpv;
    case MavlinkCameraArducam: return DefinitionArducamFpv;
    default: return 0;
  }
}

void controlMavlinkCamera(GimbalCameraSet* set, const MavlinkCameraContext* c, i64 now) {
  // Written negated so that NaN also becomes 1. The zoom is divided by further on, so this must
  // come first.
  if (!(set->zoomLevel > 1.0f)) set->zoomLevel = 1.0f;
  set->gimbalLink = makeLink(set->gimbalDeviceIds, c, "Freefly Sony Gimbal");

  GimbalRequests* g = c->gimbal;
  f64 heading = c->vehicle->yaw;
  if (set->earthFrame) {
    g->attitude = set->attitude;
    // The attitude is already relative to the earth here, so the heading is taken off: yaw -3 at
    // heading 3 gives -6, wrapped to 0.283. In the other branch the yaw is relative to the vehicle
    // and the heading is added to the attitude instead.
    g->relativeYaw = wrapAngle(quaternionToYawPitchRoll(set->attitude).yaw - heading);
  } else {
    g->attitude = multiplyQuaternions(set->attitude, quaternionFromYawPitchRoll(heading, 0, 0));
    g->relativeYaw = quaternionToYawPitchRoll(set->attitude).yaw;
  }

  // Must run before any entry pointer is taken below, as it moves entries about.
  updateEntries(set, c->slots);
  set->imageCount = 0;
  set->mainCameraKind = 0;
  const Preferences* p = c->preferences;
  const String* url = p->videoStream.protocol == VideoStreamRtsp ? &p->videoStream.rtspUrl
                      : p->videoStream.protocol == VideoStreamSv ? c->relayedRtspUrl
                                                                  : nullptr;

  for (i32 i = 0; i < set->cameraCount; ++i) {
    GimbalCameraEntry* e = &set->entries[i];
    if (e->linkNumber == 0) {
      // Takes the lowest link number no other entry holds, and keeps it while the camera stays
      // listed, even when sorting moves the entry. There are never more entries than numbers, so
      // one is always found.
      for (u8 n = 1; n <= GimbalCameraCapacity && e->linkNumber == 0; ++n) {
        bool used = false;
        for (i32 k = 0; k < set->cameraCount; ++k) used |= k != i && set->entries[k].linkNumber == n;
        if (!used) e->linkNumber = n;
      }
    }
    MavlinkDevice* link = &set->links[e->linkNumber - 1];
    *link = makeLink(e->senderIds, c, KindNames[e->kind].displayName);
    const CameraSlot* slot = slotOf(c->slots, e->senderIds);
    const u8* streamUri = slot ? cameraSlotStreamUri(slot) : nullptr;
    // Asks once a second until the address arrives. The time is set only when the request went
    // out.
    if (!streamUri && now - e->streamRequestTime > Second) {
      if (sendCommand(c, e->senderIds, CommandRequestMessage, VideoStreamInformationId, 0, 0, 0, 0, 0, 0, now)) {
        e->streamRequestTime = now;
      }
    }
    CameraStatusEntry* fov = &c->fieldsOfView[i];
    // The camera's own address equals the one being played, which ties this field of view to the
    // first video stream.
    if (streamUri && sameText(streamUri, slot->streamUriLength, url)) fov->streamIndex = 0;
    publishEntry(set, e, fov, slot, c, c->definitions, now);
    set->imageCount += e->imageCount;
    if (isMainMavlinkCamera(e->kind)) set->mainCameraKind = (u32)e->kind;
    loadDefinition(set, e, i, slot, c->definitions);
    // Comes after loadDefinition, so the refresh works on the definition that belongs to this
    // camera now.
    if (e->definitionNumber != 0) {
      refreshCameraParameters(&c->definitions[e->definitionNumber - 1], link, c->store, now);
    }
  }

  if (set->mainCameraKind == 0) set->imageDestinationNumber = set->streamNumber = 0;  // they belonged to it
  steerGimbal(set, c, now);
  if (set->mainCameraKind != 0) {
    fullParameterListByName(c->store, nullptr, 0, &set->gimbalLink, ParameterEncodingCast);
  }
  // Reads the first field of view, which the loop above has just published with the current zoom.
  followZoom(set, c, now);
  poll(set, c, now);
  handleCaptureRequests(set, c, now);
}

// Covers a camera recognised by its stream address alone, without any MAVLink slot. It does
// nothing unless one of the addresses in use matches; otherwise it fills field of view 2 and sets
// the fixed orientation.
void applyKnownRtspCameraFov(const VehicleState* vehicle, const Preferences* p, const String* relayedRtspUrl,
                             CameraStatusEntry* fieldsOfView, GimbalRequests* gimbal) {
  i32 streamIndex = -1;
  if (p->videoStream.protocol == VideoStreamRtsp) {
    if (stringEqualsCString(p->videoStream.rtspUrl, KnownRtspCameraUrl)) streamIndex = 0;
    else if (stringEqualsCString(p->videoStream.secondRtspUrl, KnownRtspCameraUrl)) streamIndex = 1;
  } else if (p->videoStream.protocol == VideoStreamSv && relayedRtspUrl &&
             stringEqualsCString(*relayedRtspUrl, KnownRtspCameraUrl)) {
    streamIndex = 0;
  }
  if (streamIndex < 0) return;
  CameraStatusEntry* fov = &fieldsOfView[2];
  fov->horizontalTangent = tan(0.8176867545593434);
  // Square pixels, so the height's tangent is 9/16 of the width's.
  fov->verticalTangent = fov->horizontalTangent * 1080 / 1920;
  fov->crop[0] = 0;
  fov->crop[1] = 1;
  fov->crop[2] = 0;
  fov->crop[3] = 1;
  fov->fixedMount = 1;
  fov->streamIndex = (u8)streamIndex;
  gimbal->fixedOrientation = fpvOrientation(vehicle, p->fpvCameraOrientation);
  gimbal->fixedOrientationValid = 1;
}

// Returns 1 when the message was used up here and 0 when it is left to others. What is stored
// takes effect in the next controlMavlinkCamera call.
u32 handleGimbalMavlinkMessage(const MavlinkFrame* f, GimbalCameraSet* set, CameraDefinitionXml* definitions,
                               RecentCaptures* captures, ParameterStore* store, i64 now) {
  const MavlinkPayload& p = f->payload;
  GimbalCameraEntry* e = entryOf(set, f->senderIds);
  // Everything from a listed camera counts as used, even ids not handled, so the second switch
  // sees only other senders.
  if (e && f->senderIds != 0) {
    switch (f->messageId) {
      case CameraImageCapturedId: {
        // The text need not end in a zero when it fills the field, so its length is counted up to
        // the field's size and passed along.
        i64 length = 0;
        const u8* url = cameraImageCapturedFileUrl(p);
        while (length < CameraImageCapturedFileUrlLength && url[length] != 0) ++length;
        addRecentCapture(captures, url, length, now);
        return 1;
      }
      case CameraCaptureStatusId:
        // Both states of a running interval count: waiting between pictures (2) and taking one
        // (3).
        e->intervalCaptureActive = cameraCaptureStatusImageStatus(p) == 2 || cameraCaptureStatusImageStatus(p) == 3;
        e->recording = cameraCaptureStatusVideoStatus(p) != 0;
        e->recordingTimeMs = cameraCaptureStatusRecordingTimeMs(p);
        e->imageCount = (u32)cameraCaptureStatusImageCount(p);
        e->captureStatusTime = now;
        return 1;
      case ParamExtValueId: {
        // Either number is still 0 until controlMavlinkCamera has handled the new entry. Its
        // values are then dropped, though the message still counts as used.
        CameraDefinitionXml* d = e->definitionNumber ? &definitions[e->definitionNumber - 1] : nullptr;
        MavlinkDevice* link = e->linkNumber ? &set->links[e->linkNumber - 1] : nullptr;
        if (d && link) routeParamExtValue(d, store, f, now, link);
        return 1;
      }
      case CameraSettingsId: {
        // The set holds a single mode and zoom, so the kinds from Boson on must not overwrite the
        // main camera's.
        if (e->kind >= MavlinkCameraBoson) return 1;
        set->cameraMode = (u32)cameraSettingsModeId(p) + 1;
        f32 old = set->zoomLevel;
        f32 zoom = cameraSettingsZoomlevel(p);
        set->zoomLevel = zoom;
        // Takes off the steps that have now shown up: with 2 unseen and a report moving from step
        // 5 to 6, 1 remains.
        set->zoomStepsUnseen += zoomStep(old) - zoomStep(zoom);
        return 1;
      }
      case StorageInformationId: {
        f32 total = storageInformationTotalCapacity(p);
        f32 available = storageInformationAvailableCapacity(p);
        // MAVLink storage type 2 is an SD card and type 1 a USB stick. Capacities arrive in MiB
        // and are kept in bytes. The SD report also settles whether a USB stick is present, from
        // the number of storages.
        if (storageInformationType(p) == 2) {
          set->sdPresent = total > 0;
          set->usbPresent = storageInformationStorageCount(p) == 3;
          set->sdFreeBytes = available * 1024 * 1024;
        } else if (storageInformationType(p) == 1) {
          set->usbPresent = total > 0;
          set->usbFreeBytes = available * 1024 * 1024;
        }
        return 1;
      }
      default: return 1;
    }
  }
  switch (f->messageId) {
    case ParamValueId:
      // Parameters of other senders, or of any sender before a gimbal is known, are left to the
      // other handlers.
      if (set->gimbalDeviceIds == 0 || f->senderIds != set->gimbalDeviceIds) return 0;
      set->gimbalLink.targetIds = set->gimbalDeviceIds;  // the key of its parameters, before the next frame's rebuild
      handleParamValue(store, nullptr, now, f, &set->gimbalLink);
      return 1;
    case GimbalManagerStatusId:
      set->managerStatusTime = now;
      set->primaryControlIds =
          (u16)(gimbalManagerStatusPrimaryControlSysid(p) << 8 | gimbalManagerStatusPrimaryControlCompid(p));
      return 1;
    case GimbalDeviceAttitudeStatusId: {
      set->gimbalDeviceIds = f->senderIds;
      // The message gives w first and in its own axes. Storing y, x, -z, w turns it into the
      // program's axes, and dividing by the length makes it a unit quaternion.
      f64 w = gimbalDeviceAttitudeStatusQ(p, 0), x = gimbalDeviceAttitudeStatusQ(p, 1);
      f64 y = gimbalDeviceAttitudeStatusQ(p, 2), z = gimbalDeviceAttitudeStatusQ(p, 3);
      f64 length = sqrt(w * w + x * x + y * y + z * z);
      // A zero or broken quaternion keeps the last good attitude.
      if (length > 0 && std::isfinite(length)) set->attitude = Quaternion{y / length, x / length, -z / length, w / length};
      // 28 is 4 + 8 + 16, the roll, pitch and yaw lock bits, with the two lowest bits, retract and
      // neutral, clear. With yaw locked the attitude is relative to north, not to the vehicle.
      set->earthFrame = (gimbalDeviceAttitudeStatusFlags(p) & 31) == 28;
      return 1;
    }
    case DistanceSensorId:
      // Only the sensor with component id 90 on system 1 is taken; other distance sensors are left
      // to the other handlers.
      if (f->senderIds != RangefinderIds) return 0;
      set->rangefinderCentimetres = distanceSensorCurrentDistance(p);
      set->rangefinderTime = now;
      return 1;
    default: return 0;
  }
}
