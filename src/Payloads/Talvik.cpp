// The Talvik dual-latch release and its KOBA charges: the boards' status,
// program and NFC messages, the "KOBA Command" to each board with the
// permission, relayed board states and counters, and the charge records.
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadState.h"
#include "Payloads/TalvikCounters.h"
#include "Foundation/BitSet.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/Zip.h"
#include "Network/Address.h"
#include "Platform/AudioMixer.h"

namespace {

// A status body is 16 bytes of flag and fault words followed by 6 bytes for each of the two bays,
// 16 + 2 * 6 = 28, so handleKobaMessage can read to the end of bay 1 after one length check.
const i32 TalvikStatusBodyLength = 28;
// The NFC body's fixed fields take 18 bytes and its five 16-bit values 10 more, which makes 28.
const i32 NfcBodyLength = 28;
// One board byte, eleven 32-bit counters and sixteen 32-bit errors give 1 + 44 + 64 = 109 bytes.
// The two texts start right after them.
const i32 ProgramInfoFixedLength = 109;
const u32 Px4PositionMode = 3;
// Times here are in microseconds, so this is five seconds.
const i64 SafeModeDelay = 5000000;

// Airborne outside position mode since this time: the program-wide stamp.
i64 positionModeStamp = 0;

// Reads one zero-terminated text and moves the cursor past its terminator, so that calls can be
// chained. For "ab", 0, "cd", 0 starting at 0, the first call returns "ab" and leaves the cursor
// at 3. A text that runs to the end without a terminator is taken whole and the cursor stops at
// the end, where a further call yields an empty text.
String readTalvikText(const u8* body, i32 end, i32* at) {
  i32 start = *at;
  i32 stop = start;
  while (stop < end && body[stop] != 0) ++stop;
  *at = stop < end ? stop + 1 : end;
  return stringFromBytes(body + start, stop - start);
}

// A last status time of 0 means no status was ever received, so it is tested apart from the age.
// An age exactly at the limit still counts as fresh.
bool boardSilent(const TalvikBoard* b, i64 now) {
  return b->lastStatusTime == 0 || now - b->lastStatusTime > PayloadStatusFreshMicroseconds;
}

const ToneSegment ChargeTone[] = {{3.0, 2000, 0.5, 0}};

// The boards' soft fault names, for the Fly Screen's line and the report.
const char* const SoftFaultNames[4] = {"SAFETY SWITCH ENGAGED", "DISARMED BY APPLICATION",
                                       "DISARMED DUE TO TELEMETRY LOSS", "STALE DATA FROM ROUTER"};

// Writes the 22 bytes that relay one board's state to the boards: a 2-byte age, four 32-bit words
// and four latch bytes. controlTalvik sizes its packet from this, so a field added here must be
// added to that size too. The age is in milliseconds: 0xFFFF is kept for a board never heard, and
// a real age stops at 0xFFFE, so 70 seconds is sent as 65534 and cannot be taken for "never".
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

// Each raise changes the counter's value and renews its time, which expirePayloadCounters later
// works from. controlTalvik calls this on every pass while a condition lasts, so the value keeps
// moving during that time. A counter index out of range is ignored.
void raiseTalvikCounter(TalvikState* t, u32 counter, i64 now) {
  if (counter >= TalvikCounterCount) return;
  t->commandCounters[counter] = (u8)(t->commandCounters[counter] + 1);  // wraps from 255 to 0
  t->commandTimes[counter] = now;
}

// Appends one record at the vehicle's present position, and does nothing unless the vehicle is
// flying and has had a position. Called by handleKobaMessage when a bay's second drop latch opens.
void recordChargeDropLocation(const VehicleState* v, AudioMixer* sound, const TalvikState* t,
                              RozavazeVozoRadurorer* drops, const String* flightLogPath, u32 bay, u32 simulator,
                              u32 payloadId, u8 weight, i64 wallTime) {
  if (v->modeClass < FlightModeFlying || v->positionTime == 0) return;
  // Real and simulated drops share the same arrays, so the next free slot is the sum of both
  // counts. With 3 real and 2 simulated drops the new record goes to index 5. Once the arrays are
  // full, further drops are neither stored nor sounded.
  i64 index = (i64)drops->realCount + drops->simulatedCount;
  if (index < 0 || index >= KobaDropCapacity) return;
  bay &= 1;
  // One board reporting the bay's igniter latch as loaded is enough to mark the charge armed. The
  // two boards need not agree.
  u32 armed = (t->boards[0].igniterLatch[bay] & 1) || (t->boards[1].igniterLatch[bay] & 1);
  StoredMapPoint point;
  // Without a usable map point no slot is filled and no count moves, yet the tone below still
  // sounds for an armed charge.
  if (storedVehiclePoint(v, &point)) {
    drops->payloadIds[index] = payloadId;
    drops->weights[index] = weight;
    drops->coordinates[index] = point;
    drops->times[index] = (u64)wallTime;
    String base = getBaseName(flightLogPath ? *flightLogPath : emptyString());
    drops->logNameHashes[index] = updateCrc32(0, base.text, base.length);
    // Each bit is written either way, set or cleared, so the slot cannot keep a value left there
    // before. A new record starts as not a dud.
    if (armed) setBit(drops->armedBits, (u64)index);
    else clearBit(drops->armedBits, (u64)index);
    clearBit(drops->dudBits, (u64)index);
    if (bay) setBit(drops->bayBits, (u64)index);
    else clearBit(drops->bayBits, (u64)index);
    if (simulator) drops->simulatedCount++;
    else drops->realCount++;
  }
  if (armed && sound) playSynthesizedSound(&sound->toneRing, ChargeTone, 1);
}

// Decodes one message from a board into the state. Status and NFC messages are told apart from the
// rest by the result: 1 for a status message, even one too short to use, and for an NFC message of
// full length, 0 for program info and anything else. The log slot is written only by a full status
// message, so the caller's value stands otherwise.
i32 handleKobaMessage(const u8* body, i32 length, u8 type, RozavazeVozoRadurorer* drops, const AddressRecord& source,
                      const VehicleState* vehicle, AudioMixer* sound, TalvikState* t, i32* logSlot, u32 simulator,
                      i64 now, i64 wallTime, const String* flightLogPath) {
  if (type == PayloadKobaStatus) {
    if (length < TalvikStatusBodyLength) return 1;
    // The flags word is big-endian, so body[3] holds its lowest bits, and bit 0 says which board
    // is speaking: 0 for the primary, 1 for the secondary.
    u32 index = body[3] & 1;
    TalvikBoard* b = &t->boards[index];
    TalvikBoard* other = &t->boards[index ^ 1];
    b->flags = loadU32Be(body);
    b->flyingFlag = (b->flags >> 1) & 1;
    b->address = source;
    b->lastStatusTime = now;
    b->hardFaults = loadU32Be(body + 4);
    b->softFaults = loadU32Be(body + 8);
    b->firstHardFaults = loadU32Be(body + 12);
    *logSlot = (i32)index;
    for (u32 bay = 0; bay < 2; ++bay) {
      // Each bay has an igniter latch byte, a drop latch byte and two 16-bit values. Bay 0 lies at
      // 16 to 21 and bay 1 at 22 to 27.
      const u8* p = body + 16 + bay * 6;
      // Stored before the drop test below, because recordChargeDropLocation reads the igniter
      // latches and should see the state from this same message.
      b->igniterLatch[bay] = p[0];
      b->bayValueA[bay] = loadU16Be(p + 2);
      b->bayValueB[bay] = loadU16Be(p + 4);
      u8 latch = p[1];
      // The charge falls when the second of its two drop latches opens.
      if (!(latch & 1) && (b->dropLatch[bay] & 1) && !(other->dropLatch[bay] & 1)) {
        recordChargeDropLocation(vehicle, sound, t, drops, flightLogPath, bay, simulator, t->nfc[bay].payloadId,
                                 t->nfc[bay].weight, wallTime);
      }
      // Must come after the comparison above, which needs the previous state to see the latch go
      // from loaded to open. Stored earlier, no drop would ever be recorded.
      b->dropLatch[bay] = latch;
    }
    return 1;
  }
  if (type == PayloadKobaProgramInfo) {
    // Too short for its fixed part, or a board the Talvik does not have.
    if (length < ProgramInfoFixedLength || body[0] > 1) return 0;
    TalvikBoard* b = &t->boards[body[0]];
    for (i32 i = 0; i < 11; ++i) b->programInfo[i] = loadU32Be(body + 1 + i * 4);
    for (i32 i = 0; i < 16; ++i) b->lastErrors[i] = loadU32Be(body + 45 + i * 4);
    i32 at = ProgramInfoFixedLength;
    b->compileTime = readTalvikText(body, length, &at);
    b->programVersion = readTalvikText(body, length, &at);
    return 0;
  }
  if (type == PayloadKobaNfcInfo && length >= NfcBodyLength) {
    u32 flags = loadU32Be(body);
    // Bit 1 of the flags picks the bay, 0 for front and 1 for back. Flags 0x2A have bits 1, 3 and
    // 5 set: the back bay, a valid tag and the 10 lbs class.
    KobaNfcRecord* n = &t->nfc[(flags >> 1) & 1];
    n->flags = flags;
    n->nfcByte = body[4];
    memcpy(n->nfcId, body + 5, 8);
    n->payloadId = loadU32Be(body + 13);
    n->weight = body[17];
    // Bit 4 is tested first, so a message with both weight bits set counts as class 1.
    n->weightClass = (flags >> 4) & 1 ? 1 : (flags >> 5) & 1 ? 2 : 0;
    for (i32 i = 0; i < 5; ++i) n->nfcValues[i] = loadU16Be(body + 18 + i * 2);
    return 1;
  }
  return 0;
}

// One control pass: raise the command counters whose conditions hold, let old ones expire, then,
// when a send is due, decide the drop permission and send the same command to both boards. The
// counters and bothPresent are updated on every call, but the permission and its deny reason
// change only on a pass that sends.
void controlTalvik(TalvikState* t, u32 px4AnnouncedMode, const VehicleState* v, const PayloadMissionView* mission,
                   const PayloadLink* link, i64 now) {
  u32 flightState = v->modeClass;
  if (v->autopilotKind == AutopilotPx4 && flightState >= FlightModeFlying && px4AnnouncedMode != Px4ModeNotAnnounced) {
    if (px4AnnouncedMode == Px4PositionMode) {
      // The stamp moves only while a PX4 vehicle is airborne in position mode. After it leaves
      // that mode, the time since the stamp is what the delay is measured against.
      positionModeStamp = now;
    } else if (now - positionModeStamp > SafeModeDelay &&
               (!(t->boards[0].hardFaults & 1) || !(t->boards[1].hardFaults & 1))) {
      // Raised again on each pass until both boards report hard fault bit 0, which HardFaultNames
      // lists as SAFE MODE. One board reporting it is not enough to stop.
      raiseTalvikCounter(t, TalvikCounterSafeMode, now);
    }
  }
  const TalvikBoard* r1 = &t->boards[0];
  const TalvikBoard* r2 = &t->boards[1];
  // The latch byte must be exactly 1 on both boards. A value such as 9, loaded but with the
  // actuating bit set, does not count as a settled loaded latch.
  bool a0 = r1->dropLatch[0] == 1 && r2->dropLatch[0] == 1;
  bool a1 = r1->dropLatch[1] == 1 && r2->dropLatch[1] == 1;
  bool g = r1->igniterLatch[0] == 1 || r1->igniterLatch[1] == 1 || r2->igniterLatch[0] == 1 ||
           r2->igniterLatch[1] == 1;
  const KobaNfcRecord* front = &t->nfc[0];
  const KobaNfcRecord* back = &t->nfc[1];
  // Flag bit 3 marks a valid NFC tag. The front bay raises the counter when its tag is not valid.
  // The back bay is stricter and also needs weight class 1, so a valid 10 lbs charge in the back
  // raises it as well. Either way the bay must be loaded on both boards and some igniter latch, in
  // either bay, must be loaded.
  if ((!(front->flags & 8) && a0 && g) || ((back->weightClass != 1 || !(back->flags & 8)) && a1 && g)) {
    raiseTalvikCounter(t, TalvikCounterDriverRaised, now);
  }
  expirePayloadCounters(t->commandCounters, t->commandTimes, TalvikCounterCount, now);
  t->bothPresent = !boardSilent(r1, now) && !boardSilent(r2, now);

  // Up to two packets go out below, one for each board, so the pass waits until the socket has
  // room for both.
  if (now - t->lastSendTime < PayloadCommandPeriodMicroseconds || freeSendSlots(link->socket) < 2) return;
  // The first failing check decides the reason, so the order matters: the latch comparisons mean
  // something only once both boards are known to be fresh. When all checks pass, denyReason keeps
  // its last value, so it explains a refusal only while the permission is 0.
  u32 permitted = 0;
  if (boardSilent(r1, now)) t->denyReason = TalvikDenyPrimarySilent;
  else if (boardSilent(r2, now)) t->denyReason = TalvikDenySecondarySilent;
  else if (r1->igniterLatch[0] != r2->igniterLatch[0] || r1->igniterLatch[1] != r2->igniterLatch[1])
    t->denyReason = TalvikDenyIgniterMismatch;
  else if (r1->dropLatch[0] != r2->dropLatch[0] || r1->dropLatch[1] != r2->dropLatch[1])
    t->denyReason = TalvikDenyDropLatchMismatch;
  else if (isFlightStateUnknown(flightState, v->autopilotSenderIds))
    t->denyReason = TalvikDenyFlightStateUnknown;
  else if (flightState >= FlightModeFlying && !isVehicleInsidePayloadGeofence(v, mission))
    t->denyReason = TalvikDenyOutsideGeofence;
  else if (flightState == FlightModeFlyingHomeOrLanding)
    t->denyReason = TalvikDenyReturning;
  else
    permitted = 1;
  t->dropPermission = permitted;

  // 1 permission byte, 5 counters, 22 bytes for each board and 5 more counters: 1 + 5 + 44 + 5 =
  // 55.
  u8 body[55];
  ByteWriter w = makeByteWriter(body, sizeof body);
  // Bit 0 is the permission and bit 1 says the vehicle is flying, so a permitted drop in flight
  // sends 3.
  writeByte((u8)(permitted | (flightState >= FlightModeFlying ? 2 : 0)), &w);
  writeBytes(t->commandCounters, 5, &w);
  // Each board receives both states, so it also gets the other board's latches and faults and how
  // old they are.
  writeBoard(r1, now, &w);
  writeBoard(r2, now, &w);
  writeBytes(t->commandCounters + 5, 5, &w);
  // Stamped before the sends, so a failed send also waits a full period before the next attempt.
  t->lastSendTime = now;

  // Both copies carry one MAVLink sequence number; the counter moves once.
  u8 sequenceUsed = t->mavlinkSequence;
  u8 packetSequence = t->sequence;
  bool sent = false;
  if (r1->address.family != 0) {
    // The send gets copies of the two counters because it takes them by pointer. The second packet
    // therefore starts from the same values whatever the first send did to its own.
    u8 s = sequenceUsed, p = packetSequence;
    sent |= sendPayloadPacket(r1->address, link, &s, &p, PayloadKobaCommand, body, sizeof body, 0, now) != 0;
  }
  // When both boards report the same address, the packet above already reaches it and no second
  // copy is sent.
  if (r2->address.family != 0 && !isSameAddress(r1->address, r2->address)) {
    u8 s = sequenceUsed, p = packetSequence;
    sent |= sendPayloadPacket(r2->address, link, &s, &p, PayloadKobaCommand, body, sizeof body, 0, now) != 0;
  }
  // The numbers advance if at least one copy went out. If neither did, they are used again for the
  // next command.
  if (sent) {
    t->mavlinkSequence++;
    t->sequence++;
  }
}

// Writes the one most important condition and returns at the first match, so the order of the
// tests is the order of priority. Connection comes first because the rest rests on the boards'
// last status. Initialization comes before hard faults, which are to be ignored while it lasts.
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
    // Called safe only when all four igniter latch bytes are 0. A latch that is actuating or in
    // error has a nonzero byte and so does not qualify.
    bool safe = !r1->igniterLatch[0] && !r1->igniterLatch[1] && !r2->igniterLatch[0] && !r2->igniterLatch[1];
    return writeCString(safe ? "HARD FAULT- SAFE" : "HARD FAULT", w);
  }
  // Soft fault bit 1 is the application's own refusal, so the text comes from the reason
  // controlTalvik last stored rather than from the boards.
  if ((r1->softFaults | r2->softFaults) & 2) {
    switch (t->denyReason) {
      // An unknown flight state is the drone link's disconnection, shown as the boards'.
      case 0: case 1: case TalvikDenyFlightStateUnknown: return writeCString("RECENT DISCONNECTION", w);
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
    // The highest set bit is shown. Soft faults 5 have bits 0 and 2 set, which gives bit 2 and the
    // telemetry loss text. The word is not 0 here, as __builtin_clz requires.
    i32 bit = 31 - __builtin_clz(soft);
    if (bit < 4) return writeCString(SoftFaultNames[bit], w);
    writeCString("UNKNOWN FAULT (1 << ", w);
    String n = stringFromInteger(bit);
    writeString(n, w);
    return writeCString(")", w);
  }
  writeCString("READY", w);
}

namespace {

// Indexed by flag bit. From bit 5 on, odd bits belong to payload A and even bits to payload B,
// which formatTalvikStatusReport relies on when it steps by two.
const char* const FlagNames[17] = {
    "SECONDARY ROUTER", "FLYING", "UNKNOWN FLAG (1 << 2)", "UNKNOWN FLAG (1 << 3)", "INITIALIZING: FAULTS IGNORED",
    "Payload A: Ready to drop", "Payload B: Ready to drop", "Payload A: Igniter unlatched",
    "Payload B: Igniter unlatched", "Payload A: Loaded- igniter latched", "Payload B: Loaded- igniter latched",
    "Payload A: Loaded- igniter unlatched", "Payload B: Loaded- igniter unlatched", "Payload A: Not loaded",
    "Payload B: Not loaded", "Payload A: Partial Load", "Payload B: Partial Load",
};
// Indexed by hard fault bit. A null entry has no name and writeBitName prints it by its number.
const char* const HardFaultNames[18] = {
    "SAFE MODE", nullptr, nullptr, nullptr, "OTHER ROUTER FAULT", "SERVO MALFUNCTION", "STALE DATA FROM ONE ROUTER",
    "DROPPER STATE MISMATCH", "RC SIGNAL LOST", "EMERGENCY DITCH A FAILED", "EMERGENCY DITCH B FAILED",
    "EMERGENCY DITCH TRIGGERED", "RTL TRIGGERED BY PILOT", "POWER LOST", "SAFETY FRONT FAILED TO OPEN",
    "SAFETY BACK FAILED TO OPEN", "DROP FRONT FAILED", "DROP BACK FAILED",
};

void writeBitName(const char* const* names, u32 known, u32 bit, ByteWriter* w) {
  if (bit < known && names[bit]) {
    writeCString(names[bit], w);
  } else {
    String text;
    writeString(*formatInt(&text, "UNKNOWN FAULT (1 << @)", bit), w);
  }
  writeCString("\n", w);
}

void writeSetBits(const char* const* names, u32 known, u32 word, ByteWriter* w) {
  for (u32 bit = 0; bit < 32; ++bit) {
    if ((word >> bit) & 1) writeBitName(names, known, bit, w);
  }
}

const char* reasonText(u32 reason) {
  switch (reason) {
    case 0: case 1: case TalvikDenyFlightStateUnknown: return "DISARMED DUE TO RECENT DISCONNECTION";
    case 2: return "FLYING OUTSIDE GEOFENCE";
    case 3: return "DISALLOWED DRONE MODE";
    case 4: return "SAFETY LATCH ERROR";
    case 5: return "PARTIAL LOAD";
    default: return "DISARMED";
  }
}

// The error bit wins over the actuating bit, which wins over the loaded bit. State 0x19 has all
// three set and prints as "Error 19", with the whole byte in hex.
void writeLatch(const char* name, u8 state, ByteWriter* w) {
  writeCString(name, w);
  writeCString(": ", w);
  if (state & 16) {
    writeCString("Error ", w);
    writeHexDigits(state, 2, w);
  } else if (state & 8) {
    writeCString("Actuating", w);
  } else {
    writeCString(state & 1 ? "Loaded" : "Unloaded", w);
  }
  writeCString("\n", w);
}

}  // namespace

// Writes a shared summary first, only while both boards are fresh, and then a section for each
// board in any case. For a silent board that section shows the values it last sent.
void formatTalvikStatusReport(const TalvikState* t, i64 now, ByteWriter* w) {
  const TalvikBoard* r1 = &t->boards[0];
  const TalvikBoard* r2 = &t->boards[1];
  if (!boardSilent(r1, now) && !boardSilent(r2, now)) {
    if ((t->nfc[0].flags | t->nfc[1].flags) & 0x80000000u) {
      writeCString("WARNING WARNING WARNING!!!!!!!!   NFC SETUP IS ENABLED\n### THIS MUST NOT LEAVE SORVANE ###\n\n", w);
    }
    if (r1->hardFaults || r2->hardFaults) {
      writeCString("HARD FAULTS\n", w);
      if (t->nfc[1].weightClass == 2) writeCString("10LBS PAYLOAD NOT ALLOWED IN REAR\n", w);
      writeCString("FIRST FAULT ON PRIMARY BOARD:\n", w);
      writeSetBits(HardFaultNames, 18, r1->firstHardFaults, w);
      writeCString("FIRST FAULT ON SECONDARY BOARD:\n", w);
      writeSetBits(HardFaultNames, 18, r2->firstHardFaults, w);
    } else if (r1->flags & (32 | 64)) {
      writeCString("SYSTEM HEALTHY\n", w);
    } else {
      writeCString("DROPPING CRITERIA NOT MET\n", w);
      // When the two boards disagree, neither word can stand for both, so the reader is sent to
      // the separate lists at the end.
      if (r1->softFaults != r2->softFaults) {
        writeCString("SOFT FAULT MISMATCH: CHECK INDIVIDUAL BOARD FLAGS BELOW\n", w);
      } else {
        writeSetBits(SoftFaultNames, 4, r1->softFaults, w);
        if ((r1->softFaults | r2->softFaults) & 2) {
          writeCString(reasonText(t->denyReason), w);
          writeCString("\n", w);
        }
      }
    }
    // Bit 0 tells the primary from the secondary and is expected to differ, so it is masked out of
    // the comparison.
    if ((r1->flags ^ r2->flags) & ~1u) writeCString("ROUTER MISMATCH\n", w);
    for (u32 bay = 0; bay < 2; ++bay) {
      // Walks down one bay's own bits, 29 to 5 for bay 0 and 30 to 6 for bay 1, and prints only
      // the highest one set. If bits 5 and 9 are set for bay 0, only the line for bit 9 appears.
      for (i32 bit = 29 + (i32)bay; bit >= 5; bit -= 2) {
        if ((r1->flags >> bit) & 1) {
          writeBitName(FlagNames, 17, (u32)bit, w);
          break;
        }
      }
      writeCString("LATCH STATES:\n", w);
      writeLatch("Pull Wire Igniter Latch", r1->igniterLatch[bay], w);
      writeLatch("Primary Drop Latch", r1->dropLatch[bay], w);
      writeLatch("Secondary Drop Latch", r2->dropLatch[bay], w);
    }
  }
  for (u32 i = 0; i < 2; ++i) {
    const TalvikBoard* b = &t->boards[i];
    writeCString(i == 0 ? "Primary" : "Secondary", w);
    writeCString(" Router: ", w);
    writeCString(boardSilent(b, now) ? "DISCONNECTED" : b->hardFaults ? "HARD FAULTS" : b->softFaults ? "DISARMED"
                                                                                                     : "READY",
                 w);
    writeCString("\n", w);
    writeCString(b->flyingFlag ? "Flying\n" : "Not flying\n", w);
    writeCString("First Hard Fault: ", w);
    writeHexDigits(b->firstHardFaults, 8, w);
    writeCString("\n", w);
    if (b->flags) {
      writeCString("All flags:\n", w);
      writeSetBits(FlagNames, 17, b->flags, w);
    }
    if (b->hardFaults) {
      writeCString("All hard faults:\n", w);
      writeSetBits(HardFaultNames, 18, b->hardFaults, w);
    }
    if (b->softFaults) {
      writeCString("All soft faults:\n", w);
      writeSetBits(SoftFaultNames, 4, b->softFaults, w);
    }
  }
}

namespace {

void writeNumberLine(const char* label, u64 value, ByteWriter* w) {
  writeCString(label, w);
  writeSignedDecimal((i64)value, w);
  writeByte('\n', w);
}

void writeTextLine(const char* label, const String* value, ByteWriter* w) {
  writeCString(label, w);
  writeStringRef(value, w);
  writeByte('\n', w);
}

const char* const ProgramCounterLabels[11] = {
    "Serial Number: ",
    "Lifetime Front Drop Latch Open Count: ",
    "Lifetime Back Drop Latch Open Count: ",
    "Lifetime Front Ignitor Latch Open Count: ",
    "Lifetime Back Ignitor Latch Open Count: ",
    "Lifetime Front Drop Latch Load Count: ",
    "Lifetime Back Drop Latch Load Count: ",
    "Lifetime Front Ignitor Latch Load Count: ",
    "Lifetime Back Ignitor Latch Load Count: ",
    "Lifetime Boot Count: ",
    "Lifetime EEPROM Write Cycles: ",
};

const char* const NfcCountLabels[5] = {"Drop count: ", "Ditch count: ", "Load count: ", "Igniter load count: ",
                                       "Igniter released count: "};

}  // namespace

// Writes nothing but the connection state unless both boards are fresh, then both boards'
// counters, texts and errors, and then both NFC records.
void formatTalvikProgramInfo(const TalvikState* t, i64 now, ByteWriter* w) {
  writeCString("!TALVIK PROGRAM INFO\n\n", w);
  bool r1Silent = boardSilent(&t->boards[0], now), r2Silent = boardSilent(&t->boards[1], now);
  if (r1Silent || r2Silent) {
    writeCString(r1Silent && r2Silent ? "DISCONNECTED" : r1Silent ? "DISCONNECTED FROM R1" : "DISCONNECTED FROM R2", w);
    return;
  }
  writeCString("CONNECTED\n\n", w);
  for (u32 i = 0; i < 2; ++i) {
    // Once the output buffer is full nothing more can be shown, so the remaining sections are
    // skipped.
    if (w->overflow) return;
    const TalvikBoard* b = &t->boards[i];
    writeCString(i == 0 ? "Primary Router " : "Secondary Router ", w);
    for (u32 k = 0; k < 11; ++k) writeNumberLine(ProgramCounterLabels[k], b->programInfo[k], w);
    writeTextLine("Compile Time: ", &b->compileTime, w);
    writeTextLine("Program Version: ", &b->programVersion, w);
    writeCString("Last 16 Errors:\n", w);
    for (u32 k = 0; k < 16; ++k) {
      writeHexDigits(b->lastErrors[k], 8, w);
      writeByte('\n', w);
    }
    writeByte('\n', w);
  }
  writeCString("NFC INFO: \n\n", w);
  for (u32 bay = 0; bay < 2; ++bay) {
    if (w->overflow) return;
    const KobaNfcRecord* n = &t->nfc[bay];
    writeCString(bay == 0 ? "Payload Front Status:\n" : "Payload Back Status:\n", w);
    writeCString(n->flags & (1u << 2) ? "NFC detected\n" : "NFC not detected\n", w);
    writeCString(n->flags & (1u << 3) ? "NFC valid\n" : "NFC invalid\n", w);
    if (n->flags & (1u << 4)) writeCString("5lbs payload flag set\n", w);
    if (n->flags & (1u << 5)) writeCString("10lbs payload flag set\n", w);
    if (n->flags & (1u << 31)) writeCString("THIS UNIT IS IN SETUP MODE. CONTACT SV\n", w);
    // nfcByte is the tag ID's length. handleKobaMessage copies 8 ID bytes, so a larger value is
    // reported as invalid instead of being used as a length.
    if (n->nfcByte <= 8) {
      writeCString("NFC UID: ", w);
      appendHexBytes(n->nfcId, n->nfcByte, w);
    } else {
      writeCString("NFC UID INVALID", w);
    }
    writeByte('\n', w);
    writeNumberLine("Payload ID: ", n->payloadId, w);
    // The weight class (0 none, 1 for 5 lbs, 2 for 10 lbs) names the charge's type.
    writeNumberLine("Payload Type  ", n->weightClass, w);
    for (u32 k = 0; k < 5; ++k) writeNumberLine(NfcCountLabels[k], n->nfcValues[k], w);
    writeByte('\n', w);
  }
}
