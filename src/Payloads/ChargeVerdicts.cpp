// The operator's verdict on a released charge ("Note Dud" / "Note
// Exploded"): the dud bit of the record (and of the same drop in a mirror
// record), and a flight-log entry appended to the log the drop belongs to.
#include <cstring>

#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/FlightLogEntry.h"
#include "Payloads/PayloadState.h"
#include "Foundation/BitSet.h"
#include "Foundation/Formatter.h"
#include "Foundation/Zip.h"
#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/SaveQueue.h"

namespace {

// Drop times are in milliseconds, so 1000 and 1002 in the two records still count as the same
// drop, while 1003 does not.
const u64 MirrorTimeToleranceMs = 2;

}  // namespace

// Writes 18 payload bytes (kind, time, x, y, verdict) inside the framing of one entry. The verdict
// is read from the record, so the dud bit must be changed before this is called.
void buildChargeVerdictEntry(const RozavazeVozoRadurorer* drops, u32 index, i64 unixMs,
                             u8 out[ChargeVerdictEntryLength]) {
  static_assert(ChargeVerdictEntryLength == FlightLogEntryOverhead + FlightLogEditPayloadLength, "one Edit entry");
  ByteWriter w = makeByteWriter(out, ChargeVerdictEntryLength);
  LengthFieldMark mark = beginFlightLogEntry(&w, unixMs, FlightLogEdit);
  writeByte(0, &w);  // record kind: a charge verdict
  writeU64Le(drops->times[index], &w);
  writeI32Le(drops->coordinates[index].x, &w);
  writeI32Le(drops->coordinates[index].y, &w);
  writeByte((u8)testBit(drops->dudBits, index), &w);
  finishFlightLogEntry(&mark, 0, &w);
}

// Flips the charge's dud bit, then carries the new value to the mirror and the flight log. Returns
// 1 once an entry was handed on and 0 otherwise; a 0 after a valid index leaves the flipped bits
// in place.
u32 noteChargeVerdict(RozavazeVozoRadurorer* drops, RozavazeVozoRadurorer* mirror, u32 index,
                      const DirectoryEntry* logFiles, i32 logFileCount, i64 unixMs, SaveQueue* saves,
                      const OpenFlightLogTarget* openLog) {
  // Added in 64 bits so that two large counts cannot overflow. The capacity is tested too, because
  // the counts alone do not bound the arrays.
  i64 count = (i64)drops->realCount + drops->simulatedCount;
  if (index >= KobaDropCapacity || (i64)index >= count) return 0;
  u32 dud = !testBit(drops->dudBits, index);
  if (dud) setBit(drops->dudBits, index);
  else clearBit(drops->dudBits, index);
  if (mirror) {
    i64 mirrorCount = (i64)mirror->realCount + mirror->simulatedCount;
    if (mirrorCount > KobaDropCapacity) mirrorCount = KobaDropCapacity;
    for (i64 i = 0; i < mirrorCount; ++i) {
      u64 a = mirror->times[i], b = drops->times[index];
      u64 gap = a > b ? a - b : b - a;
      // The two records may hold the drop at different indexes, so it is found by exact place, log
      // name and nearly equal time.
      if (mirror->coordinates[i].x == drops->coordinates[index].x &&
          mirror->coordinates[i].y == drops->coordinates[index].y && gap <= MirrorTimeToleranceMs &&
          mirror->logNameHashes[i] == drops->logNameHashes[index]) {
        if (dud) setBit(mirror->dudBits, (u64)i);
        else clearBit(mirror->dudBits, (u64)i);
        break;
      }
    }
  }
  // A log that is still open is written through its logger, which gets the payload alone, past the
  // framing.
  if (openLog && openLog->baseName.length > 0 &&
      updateCrc32(0, openLog->baseName.text, openLog->baseName.length) == drops->logNameHashes[index]) {
    u8 entry[ChargeVerdictEntryLength];
    buildChargeVerdictEntry(drops, index, unixMs, entry);
    droneLinkServices.writeFlightLogEntry(openLog->logger, openLog->programTime, FlightLogEdit,
                                          entry + FlightLogFramingLength, FlightLogEditPayloadLength);
    return 1;
  }
  for (i32 i = 0; i < logFileCount && saves; ++i) {
    if (!logFiles[i].isFile) continue;
    const String& name = logFiles[i].name;
    if (updateCrc32(0, name.text, name.length) != drops->logNameHashes[index]) continue;
    // An accepted save takes this block over and outlives the call, so a stack buffer as used
    // above would not do.
    u8* entry = (u8*)allocatePages(ChargeVerdictEntryLength);
    if (!entry) return 0;
    buildChargeVerdictEntry(drops, index, unixMs, entry);
    String path;
    formatStr(&path, "Flight Logs/@", name);
    if (!queueFileSave(&path, "application/binary", entry, ChargeVerdictEntryLength, ChargeVerdictEntryLength, 1,
                       SaveModeAppend, saves, nullptr)) {
      freePages(entry);  // a full queue leaves the block with us
      return 0;
    }
    return 1;
  }
  return 0;
}
