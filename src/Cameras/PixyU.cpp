/*
 * Turns gimbal frames into state, and that state into pointing commands. handlePixyUMessage fills
 * a PixyUState with the sender, the measured angles and the parameter values; controlPixyU then
 * reads it once per call, together with the pilot's requests in the Drone. Pointing waits for two
 * things to arrive: a gimbal heartbeat, which gives the address to command, and the three version
 * parameters, which decide the sign of the angles. controlPixyU also refreshes the MavlinkDevice
 * in s->link that the parameter handling uses on both sides.
 */
#include "Cameras/PixyU.h"

#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Quaternion.h"
#include "Network/Socket.h"

const char* const PixyUParameterNames[PixyUParameterCount] = {
    "VERSION_X", "VERSION_Y", "VERSION_Z", "HEARTBEAT_EMIT", "STATUS_RATE",
    "ENC_CNT_RATE", "ENC_TYPE_SEND", "ORIEN_RATE", "IMU_RATE"};
const u16 PixyUParameterIndexes[PixyUParameterCount] = {0, 67, 68, 72, 73, 74, 75, 76, 77};

namespace {

const u16 PixyUGimbalComponent = 154;
const i64 CommandPeriod = 100000;
// Firmware before 7.5.8 turns pitch and roll the other way.
const i32 FirstUnmirroredVersion = 70508;

// Entry i belongs to PixyUState.rates[i], so the order here must match on both the arrival and the
// request side.
const MessageIntervalWanted WantedRates[PixyURateCount] = {
    {RawImuId, 0}, {MountStatusId, 0}, {MountOrientationId, 1.0f / 30}, {GimbalDeviceAttitudeStatusId, 0}};

f32 clampDegrees(f32 v, f32 low, f32 high) { return v < low ? low : v > high ? high : v; }

// The name is padded with zeros; one that fills the whole field has no terminator, so it must not
// be read as a C string.
void nameOf(const char* text, u8 name[ParameterNameLength]) {
  memset(name, 0, ParameterNameLength);
  memcpy(name, text, strnlen(text, ParameterNameLength));
}

// 1 when a send slot took it.
bool sendMountControl(PixyUState* s, const CameraDriverLink* link, f32 pitch, f32 roll, f32 yaw, i64 now) {
  ByteWriter* out = allocSendSlot(link->commandAddress, link->socket);
  if (!out) return false;
  sendCommandLong(CommandDoMountControl, pitch, roll, yaw, 0, 0, 1, 2, s->sender, out, link->sequence, link->senderIds,
                  link->statistics, (u64)now);
  return true;
}

}  // namespace

// Packs the parts as decimal pairs: 7, 5 and 8 give 7 * 10000 + 5 * 100 + 8 = 70508. The remainder
// by 64 keeps a part below 100, so it can't spill into the pair above it. NaN fails both
// comparisons and counts as 0.
i32 pixyUFirmwareVersion(const PixyUState* s) {
  const ParameterRecord* p = s->parameters;
  if (p[0].receiveTime == 0 || p[1].receiveTime == 0 || p[2].receiveTime == 0) return 0;
  // Values a gimbal reports may be anything a float holds.
  auto part = [](f64 v) { return v > -1e9 && v < 1e9 ? (i32)((i64)v % 64) : 0; };
  return part(p[0].currentValue) * 10000 + part(p[1].currentValue) * 100 + part(p[2].currentValue);
}

u32 handlePixyUMessage(const MavlinkFrame* f, PixyUState* s, ParameterStore* store, i64 now) {
  if ((f->senderIds & 0xFF) != PixyUGimbalComponent) return 0;
  const MavlinkPayload& p = f->payload;
  switch (f->messageId) {
    case HeartbeatId:
      if (heartbeatType(p) == MavTypeGimbal) {
        // Commands go to the sender learnt here; while it is 0, controlPixyU returns early.
        s->sender = f->senderIds;
        s->heartbeatTime = now;
        s->heartbeat.copy = copyMavlinkFrame(f, s->heartbeat.bytes, sizeof s->heartbeat.bytes, now);
      }
      return 0;
    case ParamValueId: {
      // The extra byte keeps the name terminated for strcmp even when the field is full.
      char id[ParameterNameLength + 1] = {};
      memcpy(id, paramValueParamId(p), ParameterNameLength);
      // Stays null for a name outside the table; the value is still handed on with the store.
      ParameterRecord* record = nullptr;
      for (u32 i = 0; i < PixyUParameterCount; ++i) {
        if (strcmp(id, PixyUParameterNames[i]) == 0) record = &s->parameters[i];
      }
      handleParamValue(store, record, now, f, &s->link);
      return 1;
    }
    case MountOrientationId:
      s->orientationTime = now;
      s->roll = mountOrientationRoll(p);
      s->pitch = mountOrientationPitch(p);
      s->yaw = mountOrientationYaw(p);
      s->yawAbsolute = mountOrientationYawAbsolute(p);
      break;
    // No field of these is read, but they leave the switch by break so that their arrival is
    // recorded below.
    case RawImuId:
    case MountStatusId:
    case GimbalDeviceAttitudeStatusId: break;
    default: return 0;
  }
  for (u32 i = 0; i < PixyURateCount; ++i) {
    if (WantedRates[i].messageId == f->messageId) recordMessageArrival(&s->rates[i], now);
  }
  return 1;
}

void controlPixyU(Drone* drone, const CameraDriverLink* link, FlightLogger* logger, i64 now) {
  PixyUState* s = &drone->pixyU;
  // Rebuilt on each call, before the sender check, because handleParamValue and
  // sendParameterSetIfNecessary work through this copy.
  s->link = MavlinkDevice{s->sender, link->socket, link->commandAddress, link->senderIds, link->sequence,
                          link->statistics, makeString("Pixy U gimbal")};
  if (s->sender == 0) return;
  if (logger && s->heartbeat.copy.writer.position > 0) {
    droneLinkServices.pushPendingLogEntry(logger, &s->heartbeat.copy);
  }

  i32 version = pixyUFirmwareVersion(s);
  if (version != 0) {
    GimbalRequests* gimbal = &drone->gimbal;
    const VehicleState* v = &drone->vehicle;
    f64 sign = version < FirstUnmirroredVersion ? -1 : 1;
    gimbal->attitude =
        quaternionFromYawPitchRoll(s->yaw * DegreesToRadians + v->yawDegrees * DegreesToRadians,
                                   sign * s->pitch * DegreesToRadians, sign * s->roll * DegreesToRadians);
    gimbal->relativeYaw = s->yaw * DegreesToRadians;

    // Microseconds to seconds. A step of 1 s or more is not integrated, so a pause can't become a
    // jump; a rate of 20 over 0.05 s moves the target by 1 degree.
    f64 dt = (f64)(now - s->lastTime) / 1e6;
    s->lastTime = now;
    if (dt < 1) {
      s->pitchTarget += (f32)(dt * gimbal->pitchTarget);
      s->yawTarget += (f32)(dt * gimbal->yawTarget);
    }
    s->pitchTarget = clampDegrees(s->pitchTarget, -90, 35);
    s->yawTarget = clampDegrees(s->yawTarget, -270, 270);
    // An absolute request replaces the integrated targets, and the stick rates carry on from it in
    // later calls.
    if (gimbal->requestFlag) {
      s->yawTarget = (f32)gimbal->requestYaw;
      s->pitchTarget = (f32)gimbal->requestPitch;
    }
    bool steered = gimbal->pitchTarget != 0 || gimbal->yawTarget != 0 || gimbal->requestFlag;
    // With no stick rate and no request nothing is sent. The period limits commands to fewer than
    // ten a second.
    if (steered && now - s->lastCommandTime > CommandPeriod) {
      // Keeps the command within 170 degrees of the measured yaw, less than half a turn: at -100
      // with a target of 200, it asks for 70 and moves on as the gimbal follows. The time is
      // marked only when a slot took the command, so a full ring means another try on the next
      // call.
      f32 yaw = clampDegrees(s->yawTarget, s->yaw - 170, s->yaw + 170);
      if (sendMountControl(s, link, (f32)(sign * s->pitchTarget), 0, (f32)(sign * yaw), now)) s->lastCommandTime = now;
    }
    requestMessageIntervals(s->sender, WantedRates, PixyURateCount, s->rates, &link->commandAddress, link->socket,
                            link->sequence, link->senderIds, link->statistics, now);
  }

  // A one-shot request: a full send ring loses it, and says so.
  if (s->presetRequest && !sendMountControl(s, link, s->presetPitch, s->presetRoll, s->presetYaw, now)) {
    appendCStringToDebugOutput("Pixy U: the send ring was full, the gimbal command was dropped\n");
  }
  s->presetRequest = 0;

  // Runs even while the version is unknown.
  for (u32 i = 0; i < PixyUParameterCount; ++i) {
    u8 name[ParameterNameLength];
    nameOf(PixyUParameterNames[i], name);
    sendParameterSetIfNecessary(&s->parameters[i], name, PixyUParameterIndexes[i], &s->link, now,
                                ParameterEncodingCast);
  }
}
