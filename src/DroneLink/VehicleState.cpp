/*
 * Decodes the autopilot's MAVLink frames into VehicleState and derives vertical acceleration and
 * height above ground from what they left there. handleVehicleMavlinkMessage is the entry: it
 * ignores other senders, switches on the message id, converts units and stamps the time, and for
 * many messages keeps a copy of the frame. Attitude, global position and RC channels carry the
 * boot time and share one reference in noteBootTime, so any of them can report a reboot. Local and
 * global position both push into one climb-rate history, newest first, which the acceleration fit
 * expects.
 */
#include "DroneLink/VehicleState.h"

#include <cmath>
#include <cstring>

#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"
#include "Foundation/LinearSolver.h"
#include "Foundation/MathConstants.h"
#include "Platform/Preferences.h"

namespace {

const i64 RebootLagMicroseconds = 5000000;
const i64 StatusToneQuietMicroseconds = 1000000;

// Boot time from time_boot_ms: the reference follows the earliest boot seen;
// a boot much later than it, while not armed, is a new boot.
bool noteBootTime(VehicleState* v, u32 bootMilliseconds, const Preferences* preferences, i64 now) {
  // A frame received at 100 s that says 20000 ms since boot puts the boot at 80 s. Delay in the
  // link only makes the estimate later, so the earliest one is the best. After a restart a frame
  // at 200 s saying 1000 ms gives 199 s, far more than 5 s past the reference. While armed the
  // reference stays put, so the jump is reported by the first such frame after disarming.
  i64 estimate = now - (i64)bootMilliseconds * 1000;
  v->bootTimeEstimate = estimate;
  bool reboot = false;
  if (v->bootMilliseconds == 0) {
    v->bootTimeReference = estimate;
  } else if (estimate < v->bootTimeReference) {
    v->bootTimeReference = estimate;
  } else if (estimate - v->bootTimeReference > RebootLagMicroseconds && v->modeClass < FlightModeArmedOnGround &&
             !preferences->dontUseLagToDetectNewDrone) {
    reboot = true;
    v->bootTimeReference = estimate;
  }
  v->bootMilliseconds = bootMilliseconds;
  return reboot;
}

void pushClimbRate(VehicleState* v, f32 climbRate, i64 now) {
  // Both arrays shift by one slot in step, dropping the oldest sample, so that index i of one
  // belongs to index i of the other. The ranges overlap, which memmove allows and memcpy does not.
  memmove(v->climbRateTimes + 1, v->climbRateTimes, sizeof v->climbRateTimes - sizeof v->climbRateTimes[0]);
  memmove(v->climbRates + 1, v->climbRates, sizeof v->climbRates - sizeof v->climbRates[0]);
  v->climbRateTimes[0] = now;
  v->climbRates[0] = climbRate;
}

// Capacity is deduced from the destination, so the limit passed on is that copy's own buffer size.
template <int Capacity>
void keepCopy(MavlinkWireCopy<Capacity>* copy, const MavlinkFrame* frame, i64 now) {
  copy->copy = copyMavlinkFrame(frame, copy->bytes, Capacity, now);
}

void takeStatusText(const MavlinkFrame* frame, VehicleState* v, AudioMixer* sound, i64 now) {
  const MavlinkPayload& p = frame->payload;
  appendStatusTextChunk(frame->senderIds, statusTextId(p), statusTextChunkSeq(p), statusTextSeverity(p),
                        statusTextText(p), &v->statusTexts, now);
  // The copies form a ring in which head is the next slot to write and tail the oldest kept. Equal
  // indexes mean empty, so at most StatusTextCopyCount - 1 texts are held.
  u8 head = (u8)(v->statusTextCopyHead % StatusTextCopyCount);
  u8 tail = (u8)(v->statusTextCopyTail % StatusTextCopyCount);
  bool empty = head == tail;
  const MavlinkWireCopy<66>& newest = v->statusTextCopies[(head + StatusTextCopyCount - 1) % StatusTextCopyCount];
  // The pause is measured from the newest text, not from the last tone. Texts at 0, 0.8 and 1.6 s
  // sound once, at the first. This must be tested before the new copy is stored and head moves on.
  if ((empty || now - newest.copy.time > StatusToneQuietMicroseconds) && sound) {
    playSynthesizedSound(&sound->toneRing, statusTextTone, StatusTextToneLength);
  }
  keepCopy(&v->statusTextCopies[head], frame, now);
  head = (u8)((head + 1) % StatusTextCopyCount);
  // When head catches up with tail the ring would read as empty, so the oldest text is given up
  // instead.
  if (head == tail) tail = (u8)((tail + 1) % StatusTextCopyCount);
  v->statusTextCopyHead = head;
  v->statusTextCopyTail = tail;
}

}  // namespace

// The second field runs 220, 440, 320, 220 three times and then ends on 220, 440. The header's
// extern declaration gives this const array the external linkage it would otherwise lack.
const ToneSegment statusTextTone[StatusTextToneLength] = {
    {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0}, {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0},
    {0.02, 440, 0.5, 0}, {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0},
    {0.02, 320, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 220, 0.5, 0}, {0.02, 440, 0.5, 0},
};

VehicleMessageResult handleVehicleMavlinkMessage(const MavlinkFrame* frame, VehicleState* v, TakeoffLocation* takeoff,
                                                 AudioMixer* sound, Preferences* preferences, i64 now,
                                                 i64 wallTime) {
  const MavlinkPayload& p = frame->payload;
  // Only cases that set handled refresh lastMessageTime at the end; system time, home position,
  // version and others update their fields without counting as a sign of life.
  VehicleMessageResult result = {};
  if (frame->senderIds != v->autopilotSenderIds) return result;
  switch (frame->messageId) {
    case SysStatusId:
      result.handled = 1;
      // The extended word supplies bits 32 to 63. It is widened before the shift, because shifting
      // a 32-bit value by 32 is undefined.
      v->sensorsPresent =
          sysStatusOnboardControlSensorsPresent(p) | (u64)sysStatusOnboardControlSensorsPresentExtended(p) << 32;
      v->sensorsEnabled =
          sysStatusOnboardControlSensorsEnabled(p) | (u64)sysStatusOnboardControlSensorsEnabledExtended(p) << 32;
      v->sensorsHealth =
          sysStatusOnboardControlSensorsHealth(p) | (u64)sysStatusOnboardControlSensorsHealthExtended(p) << 32;
      // Millivolts become volts and hundredths of an ampere become amperes: 12600 is 12.6 V and
      // 1530 is 15.3 A.
      v->batteryVoltage = sysStatusVoltageBattery(p) / 1000.0;
      v->batteryCurrent = sysStatusCurrentBattery(p) / 100.0;
      v->batteryRemaining = sysStatusBatteryRemaining(p);
      v->sysStatusTime = now;
      keepCopy(&v->sysStatusCopy, frame, now);
      break;
    case SystemTimeId:
      v->utcTime = systemTimeTimeUnixUsec(p);
      keepCopy(&v->systemTimeCopy, frame, now);
      break;
    case GpsRawIntId:
      result.handled = 1;
      v->gpsAltitude = gpsRawIntAlt(p) / 1000.0;
      v->eph = gpsRawIntEph(p);
      v->fixType = gpsRawIntFixType(p);
      v->satellitesVisible = gpsRawIntSatellitesVisible(p);
      v->horizontalAccuracy = gpsRawIntHAcc(p);
      v->gpsRawTime = now;
      keepCopy(&v->gpsRawCopy, frame, now);
      break;
    case AttitudeId: {
      result.handled = 1;
      result.reboot = noteBootTime(v, attitudeTimeBootMs(p), preferences, now);
      v->roll = attitudeRoll(p);
      v->pitch = attitudePitch(p);
      v->yaw = attitudeYaw(p);
      v->rollSpeed = attitudeRollspeed(p);
      v->pitchSpeed = attitudePitchspeed(p);
      v->yawSpeed = attitudeYawspeed(p);
      v->rollDegrees = v->roll * (f32)RadiansToDegrees;
      v->pitchDegrees = v->pitch * (f32)RadiansToDegrees;
      v->yawDegrees = v->yaw * (f32)RadiansToDegrees;
      v->rollSpeedDegrees = v->rollSpeed * (f32)RadiansToDegrees;
      v->pitchSpeedDegrees = v->pitchSpeed * (f32)RadiansToDegrees;
      v->yawSpeedDegrees = v->yawSpeed * (f32)RadiansToDegrees;
      v->attitude = quaternionFromYawPitchRoll(v->yaw, v->pitch, v->roll);
      v->attitudeTime = now;
      keepCopy(&v->attitudeCopy, frame, now);
      break;
    }
    case LocalPositionNedId: {
      // In the north-east-down frame vz is positive downward, so the climb rate is its negative.
      f32 vz = localPositionNedVz(p);
      v->northVelocity = localPositionNedVx(p);
      v->eastVelocity = localPositionNedVy(p);
      v->climbRate = -vz;
      pushClimbRate(v, -vz, now);
      break;
    }
    case GlobalPositionIntId: {
      result.handled = 1;
      result.reboot = noteBootTime(v, globalPositionIntTimeBootMs(p), preferences, now);
      // Velocities arrive in cm/s: a vz of -150 is a climb of 1.5 m/s.
      v->northVelocity = globalPositionIntVx(p) / 100.0;
      v->eastVelocity = globalPositionIntVy(p) / 100.0;
      v->climbRate = -globalPositionIntVz(p) / 100.0;
      pushClimbRate(v, (f32)v->climbRate, now);
      i32 latitude = globalPositionIntLat(p);
      i32 longitude = globalPositionIntLon(p);
      // Latitude and longitude both exactly 0 are taken as no position. The earlier position and
      // altitudes then stay, while velocities and globalPositionTime are still updated.
      if (latitude != 0 || longitude != 0) {
        // This altitude stays in millimetres, unlike relativeAltitude, which is converted to
        // metres.
        v->altitudeMsl = globalPositionIntAlt(p);
        v->positionTime = now;
        v->position = LngLat{longitude / 1e7, latitude / 1e7};
        v->relativeAltitude = globalPositionIntRelativeAlt(p) / 1000.0;
        result.positionValid = 1;
        // The takeoff location follows the vehicle while it is disarmed, so the last valid
        // position before that state ends remains as the takeoff.
        if (v->modeClass == FlightModeDisarmed) *takeoff = TakeoffLocation{v->position, v->altitudeMsl, wallTime};
      }
      v->globalPositionTime = now;
      keepCopy(&v->globalPositionCopy, frame, now);
      break;
    }
    case RcChannelsId:
      result.handled = 1;
      result.reboot = noteBootTime(v, rcChannelsTimeBootMs(p), preferences, now);
      // The old channels, count and time must be saved before the new ones overwrite them, so that
      // a reader can compare two successive frames.
      v->previousRcTime = v->rcTime;
      v->previousRcChannelCount = v->rcChannelCount;
      memcpy(v->previousRcChannels, v->rcChannels, sizeof v->rcChannels);
      for (i32 i = 0; i < RcChannelCount; ++i) v->rcChannels[i] = rcChannelsChanRaw(p, i + 1);
      v->rcChannelCount = rcChannelsChancount(p);
      v->rcTime = now;
      break;
    case AttitudeTargetId:
      // Thrust starts at byte 32 of the payload, so a frame of 32 bytes or fewer carries none of
      // it and the earlier value and times stay.
      if (frame->payloadLength > 32) {
        v->attitudeTargetTime = now;
        v->thrustTime = now;
        // A percentage cut to a whole number: 0.756 becomes 75.
        v->thrust = (i64)(attitudeTargetThrust(p) * 100);
      }
      break;
    case AutopilotVersionId:
      v->capabilities = autopilotVersionCapabilities(p);
      v->uid = autopilotVersionUid(p);
      v->flightSoftwareVersion = autopilotVersionFlightSwVersion(p);
      v->middlewareSoftwareVersion = autopilotVersionMiddlewareSwVersion(p);
      v->osSoftwareVersion = autopilotVersionOsSwVersion(p);
      v->boardVersion = autopilotVersionBoardVersion(p);
      v->vendorId = autopilotVersionVendorId(p);
      v->productId = autopilotVersionProductId(p);
      memcpy(v->flightCustomVersion, autopilotVersionFlightCustomVersion(p), 8);
      memcpy(v->middlewareCustomVersion, autopilotVersionMiddlewareCustomVersion(p), 8);
      memcpy(v->osCustomVersion, autopilotVersionOsCustomVersion(p), 8);
      memcpy(v->uid2, autopilotVersionUid2(p), 18);
      // The shift places the three loaded bytes above a low byte of zero.
      v->customVersionWord = loadU24Le(v->flightCustomVersion) << 8;
      v->autopilotVersionReceived = 1;
      keepCopy(&v->autopilotVersionCopy, frame, now);
      break;
    case HomePositionId: {
      i32 altitude = homePositionAltitude(p);
      if (v->homeTime != 0 && preferences->showAltMSLFromInputtedTakeoffElevation) {
        // The typed-in elevation moves with the reported home: from 120000 to 121500 mm adds 1.5
        // m. It needs an earlier home to measure from, hence the homeTime test, and must run
        // before homeAltitude is overwritten.
        preferences->inputtedTakeoffElevationM += (altitude - (f64)v->homeAltitude) / 1000.0;
      }
      i32 latitude = homePositionLatitude(p), longitude = homePositionLongitude(p);
      if (v->homeTime == 0 || latitude != v->homeLatitude || longitude != v->homeLongitude ||
          altitude != v->homeAltitude) {
        // Repeated reports of the same home renew homeTime but leave homeMovedTime alone.
        v->homeMovedTime = now;
      }
      v->homeLatitude = latitude;
      v->homeLongitude = longitude;
      v->homeAltitude = altitude;
      v->homeTime = now;
      keepCopy(&v->homePositionCopy, frame, now);
      break;
    }
    case StatusTextId:
      result.handled = 1;
      takeStatusText(frame, v, sound, now);
      break;
    case UtmGlobalPositionId:
      v->utcTime = utmGlobalPositionTime(p);
      keepCopy(&v->utmGlobalPositionCopy, frame, now);
      break;
    default: break;
  }
  if (result.handled) {
    v->lastMessageTime = now;
    if (v->firstMessageTime == 0) v->firstMessageTime = now;
  }
  return result;
}

f32 estimateVerticalAcceleration(const f32* climbRates, const i64* times, i64 now) {
  // Least squares for y = a*t + b from running sums. With 2 m/s now and 1 m/s half a second ago,
  // sumT is -0.5, sumT2 0.25, sumY 3 and sumTY -0.5, which solves to a = 2 m/s² and b = 2 m/s.
  f32 sumT = 0, sumT2 = 0, sumY = 0, sumTY = 0;
  i32 n = 0;
  i64 newest = times[0];
  for (i32 i = 0; i < ClimbRateSampleCount; ++i) {
    // A time of 0 is a slot no sample has filled yet.
    if (times[i] == 0 || times[i] < now - 1000000) continue;
    // Counting from the newest sample keeps t within about a second, where f32 is precise; moving
    // the origin changes b but not the slope.
    f32 t = (f32)(times[i] - newest) / 1000000.0f;
    f32 y = climbRates[i];
    sumT += t;
    sumT2 += t * t;
    sumY += y;
    sumTY += t * y;
    ++n;
  }
  if (n < 2) return 0;
  f32 row0[2] = {sumT2, sumT};
  f32 row1[2] = {sumT, (f32)n};
  f32* rows[2] = {row0, row1};
  f32 rightHandSide[2] = {sumTY, sumY};
  f32 solution[2] = {};
  u16 permutation[3] = {};
  // Samples that all share one time make the matrix singular, and the solver's nonzero answer
  // becomes 0.
  if (solveLinearSystemF32(rows, rightHandSide, solution, permutation, 2) != 0) return 0;
  return solution[0];
}

GroundHeight getHeightAboveGround(const VehicleState* v, ElevationMapLoader* elevationMaps) {
  LngLat home = getHomePosition(v);
  LngLat here = getDronePosition(v);
  GroundHeight result = {v->relativeAltitude, droneLinkServices.getElevation(elevationMaps, &home, NAN),
                         droneLinkServices.getElevation(elevationMaps, &here, NAN)};
  if (!std::isnan(result.homeElevation) && !std::isnan(result.groundElevation)) {
    // With home at 500 m, 30 m above home and ground at 520 m, the height is 10 m. It is not
    // clamped: 5 m above home gives -15 m.
    result.height = (f64)result.homeElevation + v->relativeAltitude - (f64)result.groundElevation;
  }
  return result;
}
