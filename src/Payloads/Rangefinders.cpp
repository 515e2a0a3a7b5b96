// The rangefinder board (distances, obstacle warnings, turbo photo events
// and commands) and the RECCO board's audio stream.
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadState.h"
#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/Quaternion.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

namespace {

// How long a direction must have given distances without a break before it counts, half a second
// in microseconds.
const i64 SteadyHitMicroseconds = 500000;
// In metres per second. Slower closing does not stop a warning; it only leaves the direction
// without a time to impact for the ordering below.
const f64 ApproachSpeed = 0.1;

// Writes into the ring of recent captures; count keeps rising while index wraps. The text must fit
// a slot, as its length is not checked here.
void addPhotoEvent(SharedCameraRecord* shared, const String& text, i64 time) {
  RecentCaptures* c = &shared->captures;
  u8 slot = (u8)(c->index % RecentCaptureCount);
  // Clears what a longer earlier text would leave behind the new one.
  memset(c->texts[slot], 0, sizeof c->texts[slot]);
  memcpy(c->texts[slot], text.text, text.length);
  c->times[slot] = time;
  c->index = (u8)((slot + 1) % RecentCaptureCount);
  c->count++;
}

}  // namespace

i32 handleRangefinderMessage(const u8* body, i32 length, u8 type, RangefinderState* r, SharedCameraRecord* shared,
                             const VehicleState*, i64 now) {
  // A short packet of the right type is still accepted, so the dispatcher does not offer it to
  // other handlers, but no state changes.
  if (type != PayloadRangeFinders || length < 8) return type == PayloadRangeFinders;
  r->lastMessageTime = now;
  r->forwardCm = loadI32Be(body);
  r->downwardCm = loadI32Be(body + 4);
  if (r->forwardCm > 0 || r->downwardCm > 0) r->bodyHitTime = now;
  if (length < 12) {
    // -3 marks a packet that ends before the camera distance; being negative, it never counts as a
    // hit.
    r->cameraCm = -3;
  } else {
    r->cameraCm = loadI32Be(body + 8);
    if (r->cameraCm > 0) r->cameraHitTime = now;
  }
  r->status = length >= 13 ? body[12] : 0;
  // The turbo photo block fills bytes 13 to 34: interval, board time, time of the latest photo and
  // photo counter.
  if (length >= 35) {
    i32 old = r->photoCount;
    i64 interval = loadU16Be(body + 13);
    i64 boardTime = (i64)loadU64Be(body + 15);
    i64 latest = (i64)loadU64Be(body + 23);
    i32 counter = loadI32Be(body + 31);
    r->photoCount = counter;
    // The first report only sets the baseline, so photos taken before it raise no events. Later, a
    // counter going from 10 to 12 adds events 11 and 12, and one that falls adds none.
    if (r->lastTurboTime != 0 && shared) {
      // At most the ring's worth of events: older ones would be overwritten.
      i64 first = (i64)old + 1;
      if ((i64)counter - first >= RecentCaptureCount) first = (i64)counter - RecentCaptureCount + 1;
      for (i64 k = first; k <= counter; ++k) {
        String text;
        formatInt(&text, "Turbo @", k);
        // Turns board milliseconds into program microseconds. With board time 10000, latest 9000,
        // interval 500 and counter 12, photo 11 lies 1500 ms back, at now - 1500000.
        i64 at = ((latest - ((i64)counter - k) * interval) - boardTime) * 1000 + now;
        addPhotoEvent(shared, text, at);
      }
    }
    r->lastTurboTime = now;
  }
  return 1;
}

void controlRangefinders(RangefinderState* r, const VehicleState* v, AudioMixer* sound, const VoiceClip* voiceClips,
                         Preferences* p, const PayloadLink* link, i64 now) {
  bool airborne = v->modeClass >= FlightModeFlying;
  // Takeoff clears the remembered equipment, and the lines below set the bits again for sensors
  // that have had a hit: 1 for forward or downward, 2 for the camera.
  if (airborne && r->wasGroundedWithTelemetry) p->mostRecentRangefinderEquipment = 0;
  r->wasGroundedWithTelemetry = !airborne && v->lastMessageTime != 0;
  if (r->bodyHitTime != 0) p->mostRecentRangefinderEquipment |= 1;
  if (r->cameraHitTime != 0) p->mostRecentRangefinderEquipment |= 2;

  if (r->startPhotoRequested) {
    r->startPhotoRequested = 0;
    f64 ms = trunc(p->photoIntervalS0ForSingle * 1000);
    // Held to 16 bits, with negative or NaN values giving 0. An interval of 0.5 s is 500, sent as
    // bytes 1 and 244.
    u16 interval = ms > 0 ? (ms < 65535 ? (u16)ms : 65535) : 0;
    const u8 body[3] = {1, (u8)(interval >> 8), (u8)interval};
    sendPayloadPacket(link->destination, link, link->mavlinkSequence, &r->sequence, PayloadTurboPhotoCommand, body,
                      3, 1, now);
  }
  // Handled after the start request, so when both are pending the stop goes out last.
  if (r->stopPhotoRequested) {
    r->stopPhotoRequested = 0;
    const u8 body[3] = {0, 0, 0};
    sendPayloadPacket(link->destination, link, link->mavlinkSequence, &r->sequence, PayloadTurboPhotoCommand, body,
                      3, 1, now);
  }

  // Stamped on each call without a distance, so now minus the stamp is how long hits have lasted.
  // This relies on being called every frame.
  if (r->forwardCm <= 0) r->forwardMissTime = now;
  if (r->downwardCm <= 0) r->downwardMissTime = now;
  struct Direction {
    const char* name;
    i32 cm;
    i64 missTime;
  };
  Direction order[2] = {{"FORWARD", r->forwardCm, r->forwardMissTime},
                        {"DOWNWARD", r->downwardCm, r->downwardMissTime}};
  // The order matters only when a distance can warn: without one the
  // attitude is not turned (most frames, and every one without the board).
  f64 forwardKey = 0, downwardKey = 0;
  if (r->forwardCm > 0 || r->downwardCm > 0) {
    // The large offset ranks a direction that is not being approached behind one that is. Forward
    // at 300 cm closing at 2 m/s gets 1.5 seconds, while downward at 200 cm without approach gets
    // 1000200, so forward is tried first.
    forwardKey = r->forwardCm + 1000000.0;
    downwardKey = r->downwardCm + 1000000.0;
    Quaternion q = quaternionFromYawPitchRoll(v->yaw, v->pitch, v->roll);
    // The velocity in the body frame: x right, y forward, z up.
    Vector3 body = rotateByInverseQuaternion(Vector3{v->eastVelocity, v->northVelocity, v->climbRate}, q);
    f64 forwardSpeed = body.y;
    f64 downwardSpeed = -body.z;
    if (forwardSpeed > ApproachSpeed && now - r->forwardMissTime > SteadyHitMicroseconds) {
      forwardKey = (r->forwardCm / 100.0) / forwardSpeed;
    }
    if (downwardSpeed > ApproachSpeed && now - r->downwardMissTime > SteadyHitMicroseconds) {
      downwardKey = (r->downwardCm / 100.0) / downwardSpeed;
    }
  }
  // On equal keys forward stays first.
  if (downwardKey < forwardKey) {
    Direction first = order[1];
    order[1] = order[0];
    order[0] = first;
  }
  bool hadWarning = r->obstacleWarning.length != 0;
  r->obstacleWarning = emptyString();
  f64 limit = p->rangefinderObstacleWarningM * 100;
  for (const Direction& d : order) {
    // A direction without a distance may have sorted first, so it is skipped here. With a limit of
    // 5 m, 499 cm warns and 500 cm does not; a limit of 0 turns warnings off.
    if (d.cm > 0 && now - d.missTime >= SteadyHitMicroseconds + 1 && d.cm < limit) {
      formatCStr(&r->obstacleWarning, "@ OBSTACLE", d.name);
      break;
    }
  }
  // The voice speaks only when a warning appears, not while it lasts or changes direction. On the
  // ground the text is set without it.
  if (r->obstacleWarning.length != 0 && !hadWarning && airborne && voiceClips) {
    queueVoiceClip(sound, &voiceClips[VoiceClipObstacle]);
  }
}

void handleReccoAudioMessage(const u8* body, i32 length, u8 type, AudioMixer* sound, i16* lastSample) {
  if (type != PayloadReccoAudio || length < ReccoMinimumBody) return;
  // Room for three output samples for each two-byte input sample of the longest body.
  i16 out[PayloadMaxBodyLength / 2 * 3];
  i32 produced = 0;
  // Held in 32 bits because the difference of two 16-bit samples can exceed 16 bits. The last
  // sample is carried to the next packet so the sound joins up.
  i32 p = *lastSample;
  // An odd last byte is left out.
  for (i32 i = 0; i + 1 < length; i += 2) {
    i32 s = loadI16Le(body + i);
    i32 q = (s - p) / 4;
    out[produced++] = (i16)(p + q);
    out[produced++] = (i16)(p + 2 * q);
    out[produced++] = (i16)(p + 3 * q);
    p = s;
  }
  *lastSample = (i16)p;
  if (sound) pushStreamSamples(&sound->streamRing, out, produced);
}
