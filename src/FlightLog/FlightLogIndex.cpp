#include "FlightLog/FlightLogIndex.h"

#include <cstring>

#include "DroneLink/FlightLogEntry.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Platform/PageAllocation.h"

namespace {

const char* const OptimizeRegion = "Optimize flight log file";
const char* const ParseRegion = "Parse flight log file";
const char* const CrcRegion = "MAVLink CRC";
const char* const CopyToSoaRegion = "Copy to SOA";
const char* const SortRegion = "Quicksort";
const char* const ShiftRegion = "Shift entry data";
const char* const CopySoaRegion = "Copy SOA";

// The compact record the parse leaves before each payload: time offset,
// payload length, type. It is smaller than the framing it replaces, so the
// records and payloads written behind the read position never reach it.
enum : i64 { ParsedRecordSize = 8 };
static_assert(ParsedRecordSize < (i64)FlightLogEntryOverhead, "the parse writes behind what it reads");

// Appended days after a log, a charge verdict keeps its place whatever its
// time.
bool isEditEntry(u32 type, u16 length) { return type == FlightLogEdit && length == FlightLogEditPayloadLength; }

// Unsigned: a flipped sign bit must not overflow the difference.
u64 distance(i64 a, i64 b) { return a > b ? (u64)a - (u64)b : (u64)b - (u64)a; }

// The next valid entry from the cursor. A candidate timed outside what the
// system writes is no entry, wherever it stands; its check value is not
// computed. Once a candidate has been rejected (a resynchronisation), those
// more than a day from previousTime are passed over too when it is set (but
// Edit entries).
FlightLogReadResult scanForEntry(const u8* data, i64* cursor, i64 size, i64 previousTime) {
  i64 start = *cursor;
  bool resynchronising = false;
  for (i64 at = start; at >= 0 && at + (i64)FlightLogEntryOverhead <= size; ++at, resynchronising = true) {
    u8 type = data[at];
    i64 time = loadI64Le(data + at + 1);
    u16 length = loadU16Le(data + at + 9);
    if (time < FlightLogEarliestTime || time >= FlightLogLatestTime) continue;
    if (resynchronising) {
      bool farOff = distance(time, previousTime) > (u64)FlightLogEntryTimeSpan;
      if (previousTime != 0 && !isEditEntry(type, length) && farOff) continue;
    }
    i64 end = at + (i64)FlightLogEntryOverhead + length;
    if (end > size) continue;
    const u8* payload = data + at + FlightLogFramingLength;
    u16 check;
    {
      ProfilingScope region(CrcRegion);
      check = computeFlightLogCheckValue(payload, length, nullptr, 0, type);
    }
    if (check != loadU16Le(payload + length)) continue;
    *cursor = end;
    return FlightLogReadResult{at - start, at, time, type, length, payload};
  }
  *cursor = size > start ? size : start;
  return FlightLogReadResult{size > start ? size - start : 0, size, 0, 0, 0, nullptr};
}

FlightLogReadResult nextOtherThanEdit(const u8* data, i64* cursor, i64 size) {
  FlightLogReadResult next;
  do {
    next = scanForEntry(data, cursor, size, 0);
  } while (next.payload && isEditEntry(next.type, next.length));
  return next;
}

void failIndex(FlightLogIndex* index, const String& text) {
  memset(index, 0, sizeof *index);
  index->errorText = text;
}

// The three arrays of an index, in place or in the temporary block.
struct EntryArrays {
  u64* offsets;
  u32* times;
  u8* types;
};

void swapEntries(EntryArrays* a, i64 i, i64 j) {
  u64 o = a->offsets[i];
  a->offsets[i] = a->offsets[j];
  a->offsets[j] = o;
  u32 t = a->times[i];
  a->times[i] = a->times[j];
  a->times[j] = t;
  u8 y = a->types[i];
  a->types[i] = a->types[j];
  a->types[j] = y;
}

// Sort keys: the offset word grows in file order, so ties keep it.
struct TimeOrder {
  static bool before(const EntryArrays* a, i64 i, i64 j) {
    return a->times[i] != a->times[j] ? a->times[i] < a->times[j] : a->offsets[i] < a->offsets[j];
  }
};
// The head before the first Header: Preferences first, each group in file order.
struct PreferencesFirst {
  static bool before(const EntryArrays* a, i64 i, i64 j) {
    bool pi = a->types[i] == FlightLogPreference, pj = a->types[j] == FlightLogPreference;
    return pi != pj ? pi : a->offsets[i] < a->offsets[j];
  }
};

template <typename Order>
void siftDown(EntryArrays* a, i64 first, i64 root, i64 count) {
  for (;;) {
    i64 child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && Order::before(a, first + child, first + child + 1)) ++child;
    if (!Order::before(a, first + root, first + child)) return;
    swapEntries(a, first + root, first + child);
    root = child;
  }
}

// Sorts [first, end) in place without recursion. A log is nearly in order
// already, so an insertion pass goes first; when it finds too much out of
// order, a heap sort (n log n whatever the input) finishes the job.
template <typename Order>
void sortEntries(EntryArrays* a, i64 first, i64 end) {
  i64 count = end - first;
  if (count < 2) return;
  i64 budget = 8 * count + 64;
  for (i64 i = first + 1; i < end; ++i) {
    for (i64 j = i; j > first && Order::before(a, j, j - 1); --j) {
      swapEntries(a, j, j - 1);
      if (--budget == 0) goto heap;
    }
  }
  return;
heap:
  for (i64 root = count / 2 - 1; root >= 0; --root) siftDown<Order>(a, first, root, count);
  for (i64 last = count - 1; last > 0; --last) {
    swapEntries(a, first, first + last);
    siftDown<Order>(a, first, 0, last);
  }
}

String str8At(const u8* payload, u64 length, u64* cursor) {
  u8 count = readU8(payload, length, cursor);
  u64 available = length - *cursor;
  u64 taken = count < available ? count : available;
  String text = stringFromUtf8Bytes(payload + *cursor, (i64)taken);
  *cursor += taken;
  return text;
}

}  // namespace

FlightLogReadResult readFlightLogEntry(const u8* data, i64* cursor, i64 size, i64* previousTime) {
  i64 start = *cursor;
  for (;;) {
    FlightLogReadResult r = scanForEntry(data, cursor, size, *previousTime);
    if (!r.payload) {
      r.skippedBytes = *cursor - start;
      return r;
    }
    // The time is not covered by the check value: one flipped in place
    // would carry every later entry away. When what follows agrees with the
    // time before rather than with this one, this one alone goes; the first
    // entry of a file goes when the next two agree with each other but not
    // with it.
    i64 previous = *previousTime;
    if (!isEditEntry(r.type, r.length) && (previous == 0 || distance(r.time, previous) > (u64)FlightLogEntryTimeSpan)) {
      i64 peek = *cursor;
      FlightLogReadResult next = nextOtherThanEdit(data, &peek, size);
      bool drop = false;
      if (previous != 0) {
        drop = next.payload && distance(next.time, previous) <= (u64)FlightLogEntryTimeSpan &&
               distance(next.time, r.time) > (u64)FlightLogEntryTimeSpan;
      } else if (next.payload && distance(next.time, r.time) > (u64)FlightLogEntryTimeSpan) {
        FlightLogReadResult after = nextOtherThanEdit(data, &peek, size);
        drop = after.payload && distance(after.time, next.time) <= (u64)FlightLogEntryTimeSpan &&
               distance(after.time, r.time) > (u64)FlightLogEntryTimeSpan;
      }
      if (drop) continue;
    }
    r.skippedBytes = r.entryOffset - start;
    *previousTime = r.time;
    return r;
  }
}

FlightLogIndex optimizeFlightLogFile(u8* data, i64 size) {
  ProfilingScope region(OptimizeRegion);
  FlightLogIndex index = {};
  if ((uintptr_t)data % 8 != 0) {
    String text;
    formatHex(&text, "logBytes pointer (0x@) is not aligned to 8-bytes", (u64)(uintptr_t)data, 16);
    failIndex(&index, text);
    return index;
  }

  // Parse: each valid entry becomes an 8-byte record followed by its payload,
  // written behind the read position.
  i64 count = 0, written = 0, payloadBytes = 0, skipped = 0;
  {
    ProfilingScope parse(ParseRegion);
    i64 cursor = 0, previousTime = 0;
    for (;;) {
      FlightLogReadResult r = readFlightLogEntry(data, &cursor, size, &previousTime);
      skipped += r.skippedBytes;
      if (!r.payload) break;
      if (count == 0) index.baseTime = r.time - FlightLogBaseTimeLead;
      // An entry out of the index's reach (an Edit appended a month later)
      // keeps its place at the reach's end rather than wrapping around.
      i64 offset = r.time - index.baseTime;
      u32 time = offset < 0 ? 0 : offset > 0xFFFFFFFFll ? 0xFFFFFFFFu : (u32)offset;
      u8* record = data + written;
      memcpy(record, &time, 4);
      memcpy(record + 4, &r.length, 2);
      record[6] = (u8)r.type;
      record[7] = 0;
      memmove(record + ParsedRecordSize, r.payload, r.length);
      written += ParsedRecordSize + r.length;
      payloadBytes += r.length;
      ++count;
    }
  }

  String text;
  if (count == 0) {
    failIndex(&index, makeString("Didn't parse any entries"));
    return index;
  }
  if (payloadBytes >= (1ll << 48)) {
    formatStr(&text, "Too much entry data for 48-bit offsets. Found @ of entry data", formatByteCount(payloadBytes));
    failIndex(&index, text);
    return index;
  }
  if (count > FlightLogMaxEntryCount) {
    formatIntInt(&text, "Too many entries. Found @ entries, but max supported is @", count, FlightLogMaxEntryCount);
    failIndex(&index, text);
    return index;
  }
  i64 arraysSize = 13 * count;
  u8* temporary = arraysSize <= 0x7FFFFFFF ? (u8*)allocatePages((i32)arraysSize) : nullptr;
  if (!temporary) {
    formatStr(&text, "Failed to allocate @ of temporary memory", formatByteCount(arraysSize));
    failIndex(&index, text);
    return index;
  }
  EntryArrays arrays = {(u64*)temporary, (u32*)(temporary + 8 * count), temporary + 12 * count};

  {
    ProfilingScope copy(CopyToSoaRegion);
    i64 at = 0, offset = 0;
    for (i64 i = 0; i < count; ++i) {
      const u8* record = data + at;
      u16 length = loadU16Le(record + 4);
      arrays.offsets[i] = (u64)offset << 16 | length;
      arrays.times[i] = loadU32Le(record);
      arrays.types[i] = record[6];
      at += ParsedRecordSize + length;
      offset += length;
    }
  }
  {
    // Payloads to their place after the arrays, last first: each moves up
    // (13 N >= 8 (i + 1)), over records already read.
    ProfilingScope shift(ShiftRegion);
    for (i64 i = count - 1; i >= 0; --i) {
      i64 offset = (i64)(arrays.offsets[i] >> 16);
      u16 length = (u16)(arrays.offsets[i] & 0xFFFF);
      memmove(data + arraysSize + offset, data + ParsedRecordSize * (i + 1) + offset, length);
    }
  }

  i64 headerEnd = 0;
  for (i64 i = 0; i < count; ++i) {
    if (arrays.types[i] == FlightLogHeader) {
      headerEnd = i + 1;
      break;
    }
  }
  {
    ProfilingScope sort(SortRegion);
    bool preferenceAfterOther = false, otherSeen = false;
    for (i64 i = 0; i + 1 < headerEnd; ++i) {
      if (arrays.types[i] != FlightLogPreference) otherSeen = true;
      else if (otherSeen) preferenceAfterOther = true;
    }
    if (preferenceAfterOther) sortEntries<PreferencesFirst>(&arrays, 0, headerEnd - 1);
    sortEntries<TimeOrder>(&arrays, headerEnd, count);
  }
  {
    ProfilingScope copy(CopySoaRegion);
    memcpy(data, temporary, (size_t)arraysSize);
    freePages(temporary);
  }

  index.skippedBytes = skipped;
  index.entryCount = count;
  index.headerEnd = headerEnd;
  index.entryOffsets = (u64*)data;
  index.entryTimes = (u32*)(data + 8 * count);
  index.entryTypes = data + 12 * count;
  index.payloadBase = data + arraysSize;
  index.payloadEnd = index.payloadBase + payloadBytes;
  index.startTime = flightLogEntryTime(&index, 0);
  index.endTime = flightLogEntryTime(&index, count - 1);
  for (i64 i = count - 1; i >= 0; --i) {
    if (index.entryTypes[i] != FlightLogEdit) {
      index.endTime = flightLogEntryTime(&index, i);
      break;
    }
  }
  if (headerEnd > 0) {
    i64 h = headerEnd - 1;
    const u8* payload = flightLogEntryPayload(&index, h);
    u64 length = flightLogEntryLength(&index, h), cursor = 0;
    index.startTime = flightLogEntryTime(&index, h);
    index.timeShiftMs = (i64)(i16)readU16Le(payload, length, &cursor) * 60000;
    index.logVersion = readU16Le(payload, length, &cursor);
    if (length > 4) {
      index.appVersion = str8At(payload, length, &cursor);
      index.appName = str8At(payload, length, &cursor);
    }
  }
  return index;
}
