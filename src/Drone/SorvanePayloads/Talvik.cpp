// The Talvik dual-latch release and its KOBA charges: the boards' status,
// program and NFC messages, the "KOBA Command" to each board with the
// permission, relayed board states and counters, and the charge records.
#include <cmath>
#include <cstring>

#include "Drone/Drone.h"
#include "Drone/SorvanePayloads/PayloadState.h"
#include "Foundation/BitSet.h"
#include "Foundation/Zip.h"
#include "Network/Address.h"
#include "Platform/AudioMixer.h"

namespace {

const i32 StatusBodyLength = 28;
const i32 NfcBodyLength = 28;
const i32 ProgramInfoFixedLength = 109;
const u32 Px4PositionMode = 3;
const i64 SafeModeDelay = 5000000;

// Airborne outside position mode since this time: the program-wide stamp.
i64 positionModeStamp = 0;

u16 readU16(const u8* p) { return (u16)(p[0] << 8 | p[1]); }
u32 readU32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

// Reads up to a zero byte or the end and moves at past the terminator, so calls can be chained.
// Without a terminator the text takes all that is left and the next call yields an empty string.
String readBodyText(const u8* body, i32 end, i32* at) {
  i32 start = *at;
  i32 stop = start;
  while (stop < end && body[stop] != 0) ++stop;
  *at = stop < end ? stop + 1 : end;
  return stringFromBytes(body + start, stop - start);
}

// A board that has never reported counts as silent, as does one whose last status is too old.
bool boardSilent(const TalvikBoard* b, i64 now) {
  return b->lastStatusTime == 0 || now - b->lastStatusTime > PayloadStatusFreshMicroseconds;
}

const ToneSegment ChargeTone[] = {{3.0, 2000, 0.5, 0}};

// A request is a step of a counter carried in the command packets, so one lost packet need not
// lose the request. The time lets expirePayloadCounters age it.
void raise(TalvikState* t, u32 counter, i64 now) {
  t->commandCounters[counter]++;
  t->commandTimes[counter] = now;
}

// Writes 22 bytes: the age, four 32-bit words and four latches. The age is in milliseconds, with
// 0xFFFF for never heard and 0xFFFE for anything too long: 250 ms gives 250, 70 s gives 0xFFFE.
void writeBoard(const TalvikBoard* b, i64 now, ByteWriter* w) {
  u16 age = 0xFFFF;
  if (b->lastStatusTime != 0) {
    i64 ms = (now - b->lastStatusTime) / 1000;
    age = ms >= 65535 ? 0xFFFE : (u16)(ms < 0 ? 0 : ms);
  }
  writeU16Be(age, w);
  writeU32Be(b->flags, w);
  writeU32Be(b->hardFaults, w);
  writeU32Be(b->softFaults, w);
  writeU32Be(b->firstHardFaults, w);
  writeByte(b->dropLatch[0], w);
  writeByte(b->dropLatch[1], w);
  writeByte(b->igniterLatch[0], w);
  writeByte(b->igniterLatch[1], w);
}

}  // namespace

void recordChargeDropLocation(const VehicleState* v, AudioMixer* sound, const TalvikState* t,
                              RozavazeVozoRadurorer* drops, const String* flightLogPath, u32 bay, u32 simulator,
                              u32 payloadId, u8 weight, i64 wallTime) {
  if (v->modeClass < FlightModeFlying || v->positionTime == 0) return;
  // Real and simulated drops share the same arrays, so the next slot is the sum: 4 real and 2
  // simulated drops give slot 6. When the table is full, the drop is neither recorded nor
  // announced.
  i64 index = (i64)drops->realCount + drops->simulatedCount;
  if (index < 0 || index >= KobaDropCapacity) return;
  bay &= 1;
  // One board reporting the bay's igniter latch is enough to treat the charge as armed.
  u32 armed = (t->boards[0].igniterLatch[bay] & 1) || (t->boards[1].igniterLatch[bay] & 1);
  StoredMapPoint point;
  if (storedVehiclePoint(v, &point)) {
    drops->payloadIds[index] = payloadId;
    drops->weights[index] = weight;
    drops->coordinates[index] = point;
    drops->times[index] = (u64)wallTime;
    String base = getBaseName(flightLogPath ? *flightLogPath : emptyString());
    // The hash of the log's base name ties the drop to its flight; a missing path hashes as an
    // empty name.
    drops->logNameHashes[index] = updateCrc32(0, base.text, base.length);
    // The flags are set or cleared explicitly, so older bits in the slot do not leak into this
    // record.
    if (armed) setBit(drops->armedBits, (u64)index);
    else clearBit(drops->armedBits, (u64)index);
    clearBit(drops->dudBits, (u64)index);
    if (bay) setBit(drops->bayBits, (u64)index);
    else clearBit(drops->bayBits, (u64)index);
    // The count moves last, after every field of the slot has been filled.
    if (simulator) drops->simulatedCount++;
    else drops->realCount++;
  }
  // This stands outside the storing branch, so the tone also sounds when no map point could be
  // obtained.
  if (armed && sound) playSynthesizedSound(&sound->toneRing, ChargeTone, 1);
}

i32 handleKobaMessage(const u8* body, i32 length, u8 type, RozavazeVozoRadurorer* drops, const AddressRecord& source,
                      const VehicleState* vehicle, AudioMixer* sound, TalvikState* t, i32* logSlot, u32 simulator,
                      i64 now, i64 wallTime, const String* flightLogPath) {
  if (type == PayloadKobaStatus) {
    // A short status changes nothing, not even the time, so it does not keep a board from going
    // silent.
    if (length < StatusBodyLength) return 1;
    u32 index = body[3] & 1;
    TalvikBoard* b = &t->boards[index];
    TalvikBoard* other = &t->boards[index ^ 1];
    b->flags = readU32(body);
    b->flyingFlag = (b->flags >> 1) & 1;
    // controlTalvik sends this board's commands to the address its latest status came from.
    b->address = source;
    b->lastStatusTime = now;
    b->hardFaults = readU32(body + 4);
    b->softFaults = readU32(body + 8);
    b->firstHardFaults = readU32(body + 12);
    *logSlot = (i32)index;
    for (u32 bay = 0; bay < 2; ++bay) {
      // Each bay has 6 bytes, starting at 16 and 22, so the second ends at StatusBodyLength. The
      // igniter latch is stored before the drop test because recordChargeDropLocation reads it.
      const u8* p = body + 16 + bay * 6;
      b->igniterLatch[bay] = p[0];
      b->bayValueA[bay] = readU16(p + 2);
      b->bayValueB[bay] = readU16(p + 4);
      u8 latch = p[1];
      // The charge falls when the second of its two drop latches opens.
      if (!(latch & 1) && (b->dropLatch[bay] & 1) && !(other->dropLatch[bay] & 1)) {
        recordChargeDropLocation(vehicle, sound, t, drops, flightLogPath, bay, simulator, t->nfc[bay].payloadId,
                                 t->nfc[bay].weight, wallTime);
      }
      // The old value has to survive until the comparison above, which detects the change from
      // closed to open.
      b->dropLatch[bay] = latch;
    }
    return 1;
  }
  if (type == PayloadKobaProgramInfo) {
    // Too short for its fixed part, or a board the Talvik does not have.
    if (length < ProgramInfoFixedLength || body[0] > 1) return 0;
    TalvikBoard* b = &t->boards[body[0]];
    // One index byte, 11 words and 16 error words make 1 + 44 + 64 = 109, where the two texts
    // begin.
    for (i32 i = 0; i < 11; ++i) b->programInfo[i] = readU32(body + 1 + i * 4);
    for (i32 i = 0; i < 16; ++i) b->lastErrors[i] = readU32(body + 45 + i * 4);
    i32 at = ProgramInfoFixedLength;
    b->compileTime = readBodyText(body, length, &at);
    b->programVersion = readBodyText(body, length, &at);
    return 0;
  }
  if (type == PayloadKobaNfcInfo && length >= NfcBodyLength) {
    u32 flags = readU32(body);
    // Bit 1 of the flags picks the bay, the same index the drop record uses for the payload id and
    // weight.
    KobaNfcRecord* n = &t->nfc[(flags >> 1) & 1];
    n->flags = flags;
    n->nfcByte = body[4];
    memcpy(n->nfcId, body + 5, 8);
    n->payloadId = readU32(body + 13);
    n->weight = body[17];
    // Bit 4 wins when both weight bits are set; with neither, the class is 0.
    n->weightClass = (flags >> 4) & 1 ? 1 : (flags >> 5) & 1 ? 2 : 0;
    for (i32 i = 0; i < 5; ++i) n->nfcValues[i] = readU16(body + 18 + i * 2);
    return 1;
  }
  return 0;
}

// Raises and expires counters on every call, then at the command period works out the drop
// permission and sends it to both boards.
void controlTalvik(TalvikState* t, u32 px4AnnouncedMode, const VehicleState* v, const PayloadMissionView* mission,
                   const PayloadLink* link, i64 now) {
  u32 flightState = v->modeClass;
  // An unknown flight state keeps the earlier answer. That separates losing the state in flight,
  // which denies the drop, from not having it yet.
  if (flightState != 0) t->everAirborne = flightState >= FlightModeFlying;
  if (v->autopilotKind == AutopilotPx4 && flightState >= FlightModeFlying && px4AnnouncedMode != Px4ModeNotAnnounced) {
    if (px4AnnouncedMode == Px4PositionMode) {
      // Position mode keeps renewing the stamp. Once the vehicle has flown outside it for more
      // than 5 s, the counter is raised on each pass until both boards report hard fault bit 0.
      positionModeStamp = now;
    } else if (now - positionModeStamp > SafeModeDelay &&
               (!(t->boards[0].hardFaults & 1) || !(t->boards[1].hardFaults & 1))) {
      raise(t, TalvikCounterSafeMode, now);
    }
  }
  const TalvikBoard* r1 = &t->boards[0];
  const TalvikBoard* r2 = &t->boards[1];
  // A bay counts as closed only if both boards agree. Any single igniter latch is enough for g, so
  // the check below leans towards raising the counter.
  bool a0 = r1->dropLatch[0] == 1 && r2->dropLatch[0] == 1;
  bool a1 = r1->dropLatch[1] == 1 && r2->dropLatch[1] == 1;
  bool g = r1->igniterLatch[0] == 1 || r1->igniterLatch[1] == 1 || r2->igniterLatch[0] == 1 ||
           r2->igniterLatch[1] == 1;
  const KobaNfcRecord* front = &t->nfc[0];
  const KobaNfcRecord* back = &t->nfc[1];
  if ((!(front->flags & 8) && a0 && g) || ((back->weightClass != 1 || !(back->flags & 8)) && a1 && g)) {
    raise(t, TalvikCounterDriverRaised, now);
  }
  expirePayloadCounters(t->commandCounters, t->commandTimes, TalvikCounterCount, now);
  t->bothPresent = !boardSilent(r1, now) && !boardSilent(r2, now);

  // Up to two copies follow, so both send slots must be free beforehand.
  if (now - t->lastSendTime < PayloadCommandPeriodMicroseconds || freeSendSlots(link->socket) < 2) return;
  u32 permitted = 0;
  // The first matching reason wins, so silence is ruled out before the latches are compared and
  // stale values are not judged. Granting permission leaves denyReason at the last refusal, which
  // the status line can still show.
  if (boardSilent(r1, now)) t->denyReason = TalvikDenyPrimarySilent;
  else if (boardSilent(r2, now)) t->denyReason = TalvikDenySecondarySilent;
  else if (r1->igniterLatch[0] != r2->igniterLatch[0] || r1->igniterLatch[1] != r2->igniterLatch[1])
    t->denyReason = TalvikDenyIgniterMismatch;
  else if (r1->dropLatch[0] != r2->dropLatch[0] || r1->dropLatch[1] != r2->dropLatch[1])
    t->denyReason = TalvikDenyDropLatchMismatch;
  else if (flightState == 0 && t->everAirborne)
    t->denyReason = TalvikDenyLostFlightState;
  else if (flightState >= FlightModeFlying && !isVehicleInsidePayloadGeofence(v, mission))
    t->denyReason = TalvikDenyOutsideGeofence;
  else if (flightState == FlightModeFlyingHomeOrLanding)
    t->denyReason = TalvikDenyReturning;
  else
    permitted = 1;
  t->dropPermission = permitted;

  // One state byte, five counters, two boards of 22 bytes and five more counters: 1 + 5 + 44 + 5 =
  // 55. A change to writeBoard must change this size too.
  u8 body[55];
  ByteWriter w = makeByteWriter(body, sizeof body);
  writeByte((u8)(permitted | (flightState >= FlightModeFlying ? 2 : 0)), &w);
  writeBytes(t->commandCounters, 5, &w);
  writeBoard(r1, now, &w);
  writeBoard(r2, now, &w);
  writeBytes(t->commandCounters + 5, 5, &w);
  // Set whether or not a send succeeds, so a failure waits a full period before the next try.
  t->lastSendTime = now;

  // Both copies carry one MAVLink sequence number; the counter moves once.
  u8 sequenceUsed = t->mavlinkSequence;
  u8 packetSequence = t->sequence;
  bool sent = false;
  if (r1->address.family != 0) {
    // Each send gets its own copies of the counters, so the first cannot advance the numbers used
    // by the second.
    u8 s = sequenceUsed, p = packetSequence;
    sent |= sendPayloadPacket(r1->address, link, &s, &p, PayloadKobaCommand, body, sizeof body, 0, now) != 0;
  }
  // Boards behind one address share a single packet.
  if (r2->address.family != 0 && !isSameAddress(r1->address, r2->address)) {
    u8 s = sequenceUsed, p = packetSequence;
    sent |= sendPayloadPacket(r2->address, link, &s, &p, PayloadKobaCommand, body, sizeof body, 0, now) != 0;
  }
  if (sent) {
    t->mavlinkSequence++;
    t->sequence++;
  }
}

// The first match is shown, so the order is the priority: lost boards, start-up, a forbidden load,
// hard faults, refusals, then the remaining soft faults. READY requires that none apply.
void formatTalvikStatusLine(const TalvikState* t, i64 now, ByteWriter* w) {
  const TalvikBoard* r1 = &t->boards[0];
  const TalvikBoard* r2 = &t->boards[1];
  bool s1 = boardSilent(r1, now), s2 = boardSilent(r2, now);
  if (s1 && s2) return writeCString("DISCONNECTED", w);
  if (s1) return writeCString("DISCONNECTED FROM R1", w);
  if (s2) return writeCString("DISCONNECTED FROM R2", w);
  if ((r1->flags | r2->flags) & 16) return writeCString("Initializing: Ignoring Faults", w);
  if (t->nfc[1].weightClass == 2) return writeCString("10LBS PAYLOAD NOT ALLOWED IN REAR", w);
  if (r1->hardFaults || r2->hardFaults) {
    // The fault is called safe only while all four igniter latches read zero.
    bool safe = !r1->igniterLatch[0] && !r1->igniterLatch[1] && !r2->igniterLatch[0] && !r2->igniterLatch[1];
    return writeCString(safe ? "HARD FAULT- SAFE" : "HARD FAULT", w);
  }
  if ((r1->softFaults | r2->softFaults) & 2) {
    switch (t->denyReason) {
      case 0: case 1: return writeCString("RECENT DISCONNECTION", w);
      case 2: return writeCString("OUTSIDE GEOFENCE", w);
      case 3: return writeCString("DISALLOWED DRONE MODE", w);
      case 4: return writeCString("SAFETY LATCH ERROR", w);
      case 5: return writeCString("PARTIAL LOAD", w);
      default: return writeCString("DISARMED", w);
    }
  }
  if (!r1->flyingFlag || !r2->flyingFlag) return writeCString("NOT FLYING", w);
  u32 soft = r1->softFaults | r2->softFaults;
  if (soft) {
    static const char* const names[] = {"SAFETY SWITCH ENGAGED", "DISARMED BY APPLICATION",
                                        "DISARMED DUE TO TELEMETRY LOSS", "STALE DATA FROM ROUTER"};
    // Names the highest set bit: 0b101 gives bit 2, the telemetry loss text, and bit 6 alone gives
    // "UNKNOWN FAULT (1 << 6)". The zero test above is needed because __builtin_clz is undefined
    // for 0.
    i32 bit = 31 - __builtin_clz(soft);
    if (bit < 4) return writeCString(names[bit], w);
    writeCString("UNKNOWN FAULT (1 << ", w);
    String n = stringFromInteger(bit);
    writeString(n, w);
    return writeCString(")", w);
  }
  writeCString("READY", w);
}
