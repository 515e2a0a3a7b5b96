// The Aurex sphere dropper: its status and information messages, the
// periodic "Aurex Command" with the drop permission, drop period and
// command counters, the automatic start, stop and emergency release, the
// alerts and the status text.
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadState.h"
#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Platform/AudioMixer.h"
#include "Foundation/DisplayUnits.h"
#include "Platform/Preferences.h"

namespace {

// State (1), two drop counts (4), four status words (8), three single bytes, three temperatures
// and the fault mask (8) make up the 27 bytes read below.
const u32 AurexStatusBodyLength = 27;
const u32 InformationFixedLength = 10;
const u32 EmergencyReleaseFault = 19;
const u32 PunctureMotorMotionError = 163;
const i64 EmergencyReleaseDelay = 5000000;

// A NUL-terminated text from body[*at..end); the cursor moves past the NUL.
String readBodyText(const u8* body, i32 end, i32* at) {
  i32 start = *at;
  i32 stop = start;
  while (stop < end && body[stop] != 0) ++stop;
  *at = stop < end ? stop + 1 : end;
  // Text that lacks its NUL runs to end and leaves the cursor there, so a read after it gives an
  // empty string.
  return stringFromBytes(body + start, stop - start);
}

// Indexed by bit number in faultFlags, so the order must not change: entry 19 is the bit
// EmergencyReleaseFault tests.
const char* const FaultNames[] = {
    "LOW BATTERY", "DISARMED BY CONTROLLER", "LOST CONNECTION TO CONTROL BAR", "DISARMED BY APP",
    "LOST CONNECTION TO APP", "PUNCTURE COMMS TIMEOUT", "INJECTION A COMMS TIMEOUT", "INJECTION B COMMS TIMEOUT",
    "LOST DRONE PWM 0", "LOST DRONE PWM 1", "LOST DRONE PWM 2", "LOST DRONE PWM 3", "LOST DRONE PWM 4",
    "LOST DRONE DATA", "WRONG DRONE MODE", "LOST CONNECTION TO DRONE", "PUNCTURE MOTOR MOTION ERROR",
    "INJECTION A MOTION ERROR", "INJECTION B MOTION ERROR", "EMERGENCY RELEASE TRIGGERED",
    "E-RELEASE SWITCH 1 TRIGGERED", "E-RELEASE SWITCH 2 TRIGGERED", "INTERNAL COMM ERROR", "MOTORS NOT POWERED",
    "EMERGENCY RELEASE AUTO TRIGGERED", "NOT YET REACHED A NEAR", "NOT YET REACHED A FAR", "NOT YET REACHED B NEAR",
    "NOT YET REACHED B FAR", "CALIBRATION ERROR (A FAR)", "CALIBRATION ERROR (A NEAR)", "CALIBRATION ERROR (B NEAR)",
    "CALIBRATION ERROR (B FAR)", "CALIBRATION ERROR (OVER CURRENT)", "PUNCTURE MOTOR OVER CURRENT AT IDLE",
    "MOTOR OVER CURRENT AT IDLE", "EMG REL MOTOR OVER CURRENT AT IDLE", "OVER VOLTAGE BATTERY",
};

// States 97 to 123 select an entry by subtracting 97, so 98 gives LOST DRONE DATA. For the null
// entries, 100 and 101, and for states outside the range the caller prints the number instead.
const char* idleReason(u32 state) {
  static const char* const reasons[] = {
      "LOST DRONE PWM", "LOST DRONE DATA", "WRONG DRONE MODE", nullptr, nullptr, "LOW BATTERY",
      "LOST CONNECTION TO DROPPER", "HATCH MOTION ERROR", "LOST CONNECTION TO APP",
      "LOST CONNECTION TO CONTROL BAR", "LOST CONNECTION TO DRONE", "PUNCTURE COMMS TIMEOUT",
      "INJECTION A COMMS TIMEOUT", "INJECTION B COMMS TIMEOUT", "LOST DRONE PWM 0", "LOST DRONE PWM 1",
      "LOST DRONE PWM 2", "LOST DRONE PWM 3", "LOST DRONE PWM 4", "E-RELEASE SWITCH 1 TRIGGERED",
      "E-RELEASE SWITCH 2 TRIGGERED", "INTERNAL COMM ERROR", "MOTORS NOT POWERED", "CALIBRATION ERROR (A FAR)",
      "CALIBRATION ERROR (A NEAR)", "CALIBRATION ERROR (B NEAR)", "CALIBRATION ERROR (B FAR)",
  };
  if (state >= 97 && state <= 123) return reasons[state - 97];
  return nullptr;
}

const char* hardErrorName(u32 state) {
  switch (state) {
    case 161: return "MOVE TIMEOUT";
    case 162: return "EMERGENCY RELEASE TRIGGERED";
    case 163: return "PUNCTURE MOTOR MOTION ERROR";
    case 164: return "INJECTION A MOTION ERROR";
    case 165: return "INJECTION B MOTION ERROR";
    case 166: return "CALIBRATION ERROR (OVER CURRENT)";
    default: return nullptr;
  }
}

bool fresh(const AurexState* a, i64 now) {
  return a->lastStatusTime != 0 && now - a->lastStatusTime <= PayloadStatusFreshMicroseconds;
}

// The command carries running counts rather than flags; the time is what expirePayloadCounters
// later judges them by.
void raise(AurexState* a, u32 counter, i64 now) {
  a->commandCounters[counter]++;
  a->commandTimes[counter] = now;
}

}  // namespace

// Bits past the table, apart from 63, are formatted into scratch, as in UNKNOWN FAULT (1 << 40),
// so scratch has to outlive the use of the returned text.
const char* getAurexFaultName(u32 bit, String* scratch) {
  if (bit < sizeof FaultNames / sizeof FaultNames[0]) return FaultNames[bit];
  if (bit == 63) return "UNABLE TO START DROPPING";
  formatInt(scratch, "UNKNOWN FAULT (1 << @)", bit);
  return cString(*scratch);
}

// Returns 1 for a status, even a short one, and 0 for everything else. logSlot is written only
// after a message's fields were stored: 1 for a status, 0 for information.
i32 handleAurexMessage(const u8* body, i32 length, u8 type, AurexDropLocations* drops, const VehicleState* vehicle,
                       AurexState* a, i32* logSlot, u32 simulator, i64 now, i64 wallTime) {
  if (type == PayloadAurexStatus) {
    // A short status is still the Aurex's, but its fields are not all there.
    if (length < (i32)AurexStatusBodyLength) return 1;
    i16 newA = loadI16Be(body + 1);
    i16 newB = loadI16Be(body + 3);
    // The counts must be compared before they are overwritten below. The first status only sets
    // the baseline, so a payload already at 12 records nothing; a jump from 5 to 8 within one
    // status makes a single record call.
    if (a->lastStatusTime != 0 && (newA > a->dropCountA || newB > a->dropCountB)) {
      a->lastDropTime = now;
      recordAurexDrop(drops, vehicle, 0, simulator, wallTime);
    }
    a->state = body[0];
    a->dropCountA = newA;
    a->dropCountB = newB;
    a->statusWord1 = loadU16Be(body + 5);
    a->statusWord2 = loadU16Be(body + 7);
    a->batteryVoltage = body[9];
    a->injectionAmount = body[10];
    a->dropping = body[11];
    a->statusWord3 = loadU16Be(body + 12);
    a->statusWord4 = loadU16Be(body + 14);
    // The signed cast keeps readings below zero: byte 246 becomes -10. Byte 128 becomes -128,
    // which formatAurexInformation shows as unknown.
    a->chuteTemperature = (i8)body[16];
    a->ambientTemperature = (i8)body[17];
    a->internalTemperature = (i8)body[18];
    a->faultFlags = loadU64Be(body + 19);
    a->lastStatusTime = now;
    *logSlot = 1;
    return 1;
  }
  if (type == PayloadAurexInformation) {
    if (length < (i32)InformationFixedLength) return 0;
    a->infoWord = loadU32Be(body);
    memcpy(a->infoBytes, body + 4, 4);
    a->infoShort = loadU16Be(body + 8);
    i32 at = InformationFixedLength;
    a->mainFirmwareVersion = readBodyText(body, length, &at);
    a->mainProgrammingDate = readBodyText(body, length, &at);
    a->auxFirmwareVersion = readBodyText(body, length, &at);
    a->auxProgrammingDate = readBodyText(body, length, &at);
    a->informationTime = now;
    *logSlot = 0;
    return 0;
  }
  return 0;
}

// Each call updates the takeoff baseline, automatic dropping, emergency countdown and permission;
// the command and the alert edges follow only at the slower command rate. Counters are raised
// before the body is built, so a command sent by the same call already carries them.
void controlAurex(AurexState* a, const VehicleState* v, AudioMixer* sound, const VoiceClip* voiceClips,
                  const PayloadMissionView* mission, const Preferences* p, AurexDropLocations* base,
                  const PayloadLink* link, i64 now) {
  u32 flightState = v->modeClass;
  // Only a step up from state 1 or 2 counts as a takeoff; a jump from 0 straight to flying keeps
  // the stored baseline.
  if (flightState >= FlightModeFlying && (a->lastFlightState == 1 || a->lastFlightState == 2)) a->takeoffPending = 1;
  a->lastFlightState = flightState;

  if (a->lastStatusTime != 0 && base) {
    i32 total = a->dropCountA + a->dropCountB;
    if (total < base->lastKnownDropCount) base->takeoffDropCount = 0;  // the payload restarted its counters
    base->lastKnownDropCount = total;
    if (a->takeoffPending) {
      base->takeoffDropCount = total;
      a->takeoffPending = 0;
    }
  }
  // Once a request has run out, the requested amount follows the reported one, rounded down to
  // tens: 57 gives 50.
  if (now - a->requestedInjectionTime > PayloadCounterHoldMicroseconds) {
    a->requestedInjection = (u8)(a->injectionAmount / 10 * 10);
  }
  expirePayloadCounters(a->commandCounters, a->commandTimes, AurexCounterCount, now);

  u32 inside = isVehicleInsidePayloadGeofence(v, mission);
  // autoDropping turns this condition into edges: entering raises one start, and losing any part
  // of it raises one stop. Drops begun in another way get no stop from here.
  if (flightState == FlightModeFlyingMission && mission && mission->nextWaypointIgnites && inside) {
    if (!a->autoDropping) {
      raise(a, AurexCounterStart, now);
      a->dropsRequested = 254;
    }
    a->autoDropping = 1;
  } else {
    if (a->autoDropping) raise(a, AurexCounterStop, now);
    a->autoDropping = 0;
  }

  // A deadline of 0 means no countdown runs. An error first seen at 10000000 sets it to 15000000,
  // five seconds on, and the release waits until now is past that.
  if (!((a->faultFlags >> EmergencyReleaseFault) & 1) && a->state == PunctureMotorMotionError) {
    // -1: the pilot cancelled the countdown; the release waits for a new error.
    if (a->emergencyReleaseDeadline == 0) a->emergencyReleaseDeadline = now + EmergencyReleaseDelay;
    else if (a->emergencyReleaseDeadline > 0 && now > a->emergencyReleaseDeadline) {
      raise(a, AurexCounterEmergencyRelease, now);
    }
  } else {
    // This also clears a cancelled countdown, so the next error starts a new one.
    a->emergencyReleaseDeadline = 0;
  }

  // The first matching test wins, so a stale status refuses drops whatever the vehicle does.
  // denyReason is not cleared on permission: it keeps the last refusal, with which
  // writeAurexStatusText explains fault bit 3.
  u32 permitted = 0;
  if (!fresh(a, now)) {
    a->denyReason = AurexDenyNoStatus;
  } else if (isFlightStateUnknown(flightState, v->autopilotSenderIds)) {
    // Below 3 would read as "on the ground", but a program started mid-flight
    // has not yet heard whether the vehicle flies.
    a->denyReason = AurexDenyFlightStateUnknown;
  } else if (flightState == FlightModeFlyingHomeOrLanding) {
    a->denyReason = AurexDenyReturning;
  } else if (flightState < FlightModeFlying || inside) {
    permitted = 1;
  } else {
    a->denyReason = AurexDenyOutsideGeofence;
  }
  a->dropPermitted = permitted;

  // Seconds between drops: a fixed setting on the ground, spacing divided by ground speed in
  // flight. 5 m at 10 m/s gives 0.5 s, sent as 5 tenths.
  f64 maxPeriod = p->aurexMaxDropPeriodS;
  f64 period;
  if (flightState < FlightModeFlying) {
    period = p->aurexGroundDropTimingS;
  } else {
    f64 speed = sqrt(v->eastVelocity * v->eastVelocity + v->northVelocity * v->northVelocity);
    // Standing still would divide by zero; it takes the longest period, unless the spacing is 0,
    // which gives a period of 0.
    if (speed == 0) period = p->aurexDropSpacingM == 0 ? 0 : maxPeriod;
    else period = p->aurexDropSpacingM / speed;
  }
  f64 scaled = (period < maxPeriod ? period : maxPeriod) * 10;
  // The negated comparison also catches NaN, whose conversion to u8 would be undefined.
  if (!(scaled >= 0)) scaled = 0;
  if (scaled > 254) scaled = 254;

  if (now - a->lastSendTime < PayloadCommandPeriodMicroseconds) return;
  u8 body[16];
  // Bit 0 is the permission. The value 4 is added until an information message has arrived, and
  // whenever the vehicle is disarmed.
  body[0] = (u8)(permitted | ((a->informationTime == 0 || flightState == FlightModeDisarmed) ? 4 : 0));
  body[1] = (u8)scaled;
  // 0xFF is sent when no request was made within the hold period. The zero test matters while now
  // is still smaller than that period.
  u8 injection = now - a->requestedInjectionTime <= PayloadCounterHoldMicroseconds && a->requestedInjectionTime != 0
                     ? a->requestedInjection
                     : 0xFF;
  body[2] = injection;
  body[3] = injection;
  body[4] = a->dropsRequested < 254 ? a->dropsRequested : 254;
  memcpy(body + 5, a->commandCounters, AurexCounterCount);
  if (!sendPayloadPacket(link->destination, link, link->mavlinkSequence, &a->sequence, PayloadAurexCommand, body,
                         sizeof body, 0, now)) {
    return;  // a full ring: a later frame sends it
  }
  a->lastSendTime = now;

  u32 emergency = (a->faultFlags >> EmergencyReleaseFault) & 1;
  u32 hot = a->chuteTemperature > 60;
  u32 dropping = a->dropping != 0;
  u32 droppingState = a->state == 7 || a->state == 8 || a->state >= 96;
  // Each condition alerts on its change, not while it lasts: a chute reading that goes from 60 to
  // 61 alerts once, and not again until it has been back at 60 or below. The previous values date
  // from the last command sent.
  a->alertActive = (emergency && !a->lastEmergencyFlag) || (hot && !a->lastHot) ||
                   (!dropping && a->lastDropping && droppingState);
  a->lastEmergencyFlag = emergency;
  a->lastHot = hot;
  a->lastDropping = dropping;
  a->present = fresh(a, now);
  if (a->alertActive && voiceClips) queueVoiceClip(sound, &voiceClips[VoiceClipAurexError]);
}

// Writes the first phrase that applies, in the order connection, dropping, faults, state.
void writeAurexStatusText(const AurexState* a, i64 now, ByteWriter* w) {
  if (!fresh(a, now)) return writeCString("DISCONNECTED", w);
  if (a->dropping) return writeCString("DROPPING", w);
  u64 f = a->faultFlags;
  auto set = [&](u32 bit) { return ((f >> bit) & 1) != 0; };
  // Sorted by priority, not by bit number. Bits in neither list, such as 25 to 28, do not affect
  // this text, though writeAurexFaultLines prints them.
  const u32 first[] = {37, 34, 36, 35, 33, 29, 30, 32, 31, 19, 24, 23, 18, 17, 16, 22, 21, 20, 1, 14, 13};
  for (u32 bit : first) {
    if (set(bit)) return writeCString(FaultNames[bit], w);
  }
  // Three lost signals are told as one; the list below would name only the first.
  if (set(8) && set(9) && set(10)) return writeCString("LOST_DRONE_PWM", w);
  const u32 second[] = {8, 9, 10, 7, 6, 5, 15, 4, 2, 0};
  for (u32 bit : second) {
    if (set(bit)) return writeCString(FaultNames[bit], w);
  }
  if (set(3)) {
    if (a->denyReason == AurexDenyReturning) writeCString("DISALLOWED DRONE MODE", w);
    else if (a->denyReason == AurexDenyOutsideGeofence) writeCString("FLYING OUTSIDE GEOFENCE", w);
    else if (a->denyReason == AurexDenyNoStatus || a->denyReason == AurexDenyFlightStateUnknown)
      writeCString("DISARMED DUE TO RECENT DISCONNECTION", w);
    return;
  }
  String text;
  u32 s = a->state;
  // Below 96 is plain idle, 96 to 159 a stop with a reason, and from 160 a hard error. State 98
  // gives IDLE (STOPPED B/C LOST DRONE DATA); 100 has no name and puts UNKNOWN ERROR 100 in the
  // brackets.
  if (s < 96) return writeCString("IDLE", w);
  if (s < 160) {
    writeCString("IDLE (STOPPED B/C ", w);
    const char* reason = idleReason(s);
    if (reason) writeCString(reason, w);
    else writeString(*formatInt(&text, "UNKNOWN ERROR @", s), w);
    return writeCString(")", w);
  }
  const char* hard = hardErrorName(s);
  if (hard) return writeCString(hard, w);
  writeString(*formatInt(&text, "UNKNOWN HARD ERROR @", s), w);
}

String formatAurexStatus(const AurexState* a, i64 now) {
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  writeAurexStatusText(a, now, &w);
  if (a->chuteTemperature > 60) writeCString("    HIGH TEMP", &w);
  finishStringWriter(&s, &w);
  return s;
}

void appendHexBytes(const u8* bytes, i64 count, ByteWriter* w) {
  for (i64 i = 0; i < count; ++i) {
    if (i > 0) writeByte(' ', w);
    writeHexDigits(bytes[i], 2, w);
  }
}

void formatAurexInformation(const AurexState* a, const Preferences* p, i64 now, ByteWriter* w) {
  // For whole microseconds this is the same limit that fresh applies.
  if (a->lastStatusTime != 0 && now - a->lastStatusTime < PayloadStatusFreshMicroseconds + 1) {
    writeAurexStatusText(a, now, w);
    if (a->chuteTemperature > 60) writeCString("    HIGH TEMP", w);
  } else {
    writeCString("DISCONNECTED", w);
  }
  writeCString("\n", w);
  String line;
  auto put = [&](const char* pattern, String value) { writeString(*formatStr(&line, pattern, value), w); };
  put("Time since last drop: @\n", formatDuration(now - a->lastDropTime));
  put("Spheres dropped: @\n", stringFromInteger(a->dropCountA + a->dropCountB));
  put("Battery voltage: @ V\n", stringFromFixedPoint(a->batteryVoltage, 1));
  put("Injection amount: @ ml\n", stringFromFixedPoint(a->injectionAmount, 2));
  auto temperature = [&](i8 t) {
    return t == -128 ? formatUnknownTemperature(p->units) : formatTemperature(t, p->units);
  };
  put("Chute temp: @\n", temperature(a->chuteTemperature));
  put("Ambient temp: @\n", temperature(a->ambientTemperature));
  put("Internal temp: @\n", temperature(a->internalTemperature));
  if (a->informationTime != 0) {
    writeCString("Main (TI) processor\n", w);
    put("   Firmware version: @\n", a->mainFirmwareVersion);
    put("   Programming date: @\n\n", a->mainProgrammingDate);
    writeCString("Aux (Atmel) processor\n", w);
    put("   Firmware version: @\n", a->auxFirmwareVersion);
    put("   Programming date: @\n", a->auxProgrammingDate);
  }
  writeAurexFaultLines(a->faultFlags, w);
}

// Goes from the lowest bit up: a mask of 5 prints LOW BATTERY, then LOST CONNECTION TO CONTROL
// BAR. scratch lives through the write because the name may point into it.
void writeAurexFaultLines(u64 faults, ByteWriter* w) {
  for (u32 bit = 0; bit < 64; ++bit) {
    if (!((faults >> bit) & 1)) continue;
    String scratch;
    writeCString(getAurexFaultName(bit, &scratch), w);
    writeByte('\n', w);
  }
}

AurexAlertLevel aurexAlertLevel(const AurexState* a) {
  // This test must come first, since a severe fault also makes faultFlags nonzero and would pass
  // as a caution. The last status counts whatever its age.
  if (a->state >= 160 || (a->faultFlags & AurexSevereFaults)) return AurexAlertWarning;
  if (a->state >= 96 || a->chuteTemperature > 60 || a->faultFlags) return AurexAlertCaution;
  return AurexAlertNone;
}
