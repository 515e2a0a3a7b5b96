#include "FlightLog/FlightLogIndex.h"

#include <cstring>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "OsLayer/PageAllocation.h"

namespace {

const char* const OptimizeRegion = "Optimize flight log file";
const char* const ParseRegion = "Parse flight log file";
const char* const CrcRegion = "MAVLink CRC";
const char* const SortRegion = "Quicksort";
const char* const ShiftRegion = "Shift entry data";
const char* const CopySoaRegion = "Copy SOA";

// Appended days after a log, a charge verdict keeps its place whatever its
// time.
bool isEditEntry(u32 type, u16 length) { return type == FlightLogEdit && length == FlightLogEditPayloadLength; }

u16 entryCheckValue(const u8* payload, u16 length, u8 type) {
  return mavlinkCrc(payload, 0, length, type);
}

// Unsigned: a flipped sign bit must not overflow the difference.
u64 distance(i64 a, i64 b) { return a > b ? (u64)a - (u64)b : (u64)b - (u64)a; }

// The next valid entry from the cursor. A candidate timed outside what the
// system writes is no entry, wherever it stands; its check value is not
// computed. Once a candidate has been rejected (a resynchronisation), those
// more than a day from previousTime are passed over too when it is set (but
// Edit entries).
//
// The check values of a resynchronisation are counted in the profiler's
// "MAVLink CRC" region, once for the whole scan over the damage: a region
// per entry would read the clock twice for every entry of a whole log.
FlightLogReadResult scanForEntry(const u8* data, i64* cursor, i64 size, i64 previousTime) {
  i64 start = *cursor;
  bool resynchronising = false;
  FlightLogReadResult found = {size > start ? size - start : 0, size, 0, 0, 0, nullptr};
  for (i64 at = start; at >= 0 && at + (i64)FlightLogEntryOverhead <= size; ++at) {
    if (at != start && !resynchronising) {
      resynchronising = true;
      beginProfilingRegionWithStackCheck(CrcRegion);
    }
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
    if (entryCheckValue(payload, length, type) != loadU16Le(payload + length)) continue;
    found = FlightLogReadResult{at - start, at, time, type, length, payload};
    break;
  }
  if (resynchronising) endProfilingRegion(CrcRegion);
  *cursor = found.payload ? found.entryOffset + (i64)FlightLogEntryOverhead + found.length : size > start ? size : start;
  return found;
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

// Entry numbers [0, n) of list in time order, equal times in the list's
// order: a stable least-significant-digit radix sort, other as its second
// list; answers where the sorted numbers ended up.
u32* radixByTime(const u32* times, u32* list, u32* other, i64 n) {
  enum { DigitBits = 11, Buckets = 1 << DigitBits };
  u32 low = 0xFFFFFFFFu, high = 0;
  for (i64 k = 0; k < n; ++k) {
    u32 t = times[list[k]];
    low = t < low ? t : low;
    high = t > high ? t : high;
  }
  u32 span = high - low;
  i32 passes = 0;
  while (passes * DigitBits < 32 && (span >> (passes * DigitBits)) != 0) ++passes;
  u32 counts[3][Buckets] = {};
  for (i64 k = 0; k < n; ++k) {
    u32 key = times[list[k]] - low;
    for (i32 p = 0; p < passes; ++p) ++counts[p][(key >> (p * DigitBits)) & (Buckets - 1)];
  }
  for (i32 p = 0; p < passes; ++p) {
    u32 at = 0;
    for (u32& c : counts[p]) {
      u32 bucket = c;
      c = at;
      at += bucket;
    }
    for (i64 k = 0; k < n; ++k) {
      u32 entry = list[k];
      other[counts[p][((times[entry] - low) >> (p * DigitBits)) & (Buckets - 1)]++] = entry;
    }
    u32* swap = list;
    list = other;
    other = swap;
  }
  return list;
}

// The tail [first, count) in time order, equal times in file order, and the
// whole index written in its final place at the front of data, in the room
// the moved payloads left there (13 bytes an entry). A log is in order but
// for runs of entries that arrived late: those are taken out (every entry
// earlier than one before it), sorted alone and merged back into the rest,
// which is in order already; a tail with more than a quarter out of order
// is sorted whole.
// The order of entry numbers goes first, then the sorted times and types;
// freeTimes is the arrays' time list, free again once the times are placed,
// where the order waits while the offset words are gathered over its room.
void sortByTime(const EntryArrays* a, i64 first, i64 count, u8* data, u8* freeTimes) {
  u32* order = (u32*)data;
  for (i64 i = 0; i < first; ++i) order[i] = (u32)i;
  // The late ones, in file order, behind the room the order takes.
  u32* late = (u32*)(data + 4 * count);
  i64 lateCount = 0, limit = (count - first) / 4;
  // One entry far ahead of the rest (a verdict appended days later) is
  // taken out too rather than making all that follows late.
  u32 latest = a->times[first];
  for (i64 i = first; i < count && lateCount <= limit; ++i) {
    u32 t = a->times[i];
    if (t < latest || t - latest > (u32)FlightLogEntryTimeSpan) late[lateCount++] = (u32)i;
    else latest = t;
  }
  if (lateCount > limit) {
    u32* tail = order + first;
    for (i64 i = first; i < count; ++i) tail[i - first] = (u32)i;
    u32* sorted = radixByTime(a->times, tail, late, count - first);
    if (sorted != tail) memcpy(tail, sorted, (size_t)(4 * (count - first)));
  } else {
    u32* byTime = late + lateCount;
    memcpy(byTime, late, (size_t)(4 * lateCount));
    const u32* lateSorted = radixByTime(a->times, byTime, byTime + lateCount, lateCount);
    // Equal times keep file order: a late entry goes before an entry in
    // order with the same time only when it came first in the file.
    i64 out = first, taken = 0, next = 0;
    for (i64 i = first; i < count; ++i) {
      if (next < lateCount && late[next] == (u32)i) {
        ++next;
        continue;
      }
      u32 t = a->times[i];
      while (taken < lateCount && (a->times[lateSorted[taken]] < t ||
                                   (a->times[lateSorted[taken]] == t && lateSorted[taken] < (u32)i))) {
        order[out++] = lateSorted[taken++];
      }
      order[out++] = (u32)i;
    }
    while (taken < lateCount) order[out++] = lateSorted[taken++];
  }
  u32* times = (u32*)(data + 8 * count);
  u8* types = data + 12 * count;
  for (i64 k = 0; k < count; ++k) {
    times[k] = a->times[order[k]];
    types[k] = a->types[order[k]];
  }
  u32* kept = (u32*)freeTimes;
  memcpy(kept, order, (size_t)(4 * count));
  u64* offsets = (u64*)data;
  for (i64 k = 0; k < count; ++k) offsets[k] = a->offsets[kept[k]];
}

// The payloads packed in file order from data + to, each offset word
// turned from its payload's place in the file into its place there. A
// payload's move (from its place to its packed place) shrinks by at least
// the 13 framing bytes from one entry to the next, so the entries moving
// towards the end of the buffer come first: those go last to first, the
// rest first to last, and no move overwrites a payload still to move.
void movePayloads(u64* offsets, i64 count, u8* data, i64 to) {
  i64 packed = 0, firstBack = count, packedAtFirstBack = 0;
  for (i64 k = 0; k < count; ++k) {
    u64 word = offsets[k];
    i64 from = (i64)(word >> 16);
    u16 length = (u16)(word & 0xFFFF);
    if (firstBack == count && to + packed <= from) {
      firstBack = k;
      packedAtFirstBack = packed;
    }
    if (k >= firstBack) {
      if (to + packed != from) memmove(data + to + packed, data + from, length);
      offsets[k] = (u64)packed << 16 | length;
    }
    packed += length;
  }
  if (firstBack == count) packedAtFirstBack = packed;
  packed = packedAtFirstBack;
  for (i64 k = firstBack - 1; k >= 0; --k) {
    u64 word = offsets[k];
    u16 length = (u16)(word & 0xFFFF);
    packed -= length;
    memmove(data + to + packed, data + (i64)(word >> 16), length);
    offsets[k] = (u64)packed << 16 | length;
  }
}

// Room for the arrays of needed bytes: the kept room when it is large
// enough, else a new reservation, which becomes the kept room when there is
// one (its size rounded up, so that a slightly larger log still fits).
u8* takeRoom(FlightLogIndexRoom* kept, i64 needed) {
  if (kept && kept->memory && kept->size >= needed) return kept->memory;
  if (kept) releaseFlightLogIndexRoom(kept);
  if (needed > 0x7FFFFFFF) return nullptr;
  i64 size = needed;
  if (kept) {
    const i64 step = 32ll << 20;
    size = (needed + step - 1) / step * step;
    if (size > 0x7FFFFFFF) size = needed;
  }
  u8* memory = (u8*)reservePages((i32)size);
  if (kept && memory) *kept = FlightLogIndexRoom{memory, size, 0};
  return memory;
}

// written: how many bytes of the room the index wrote.
void giveBackRoom(FlightLogIndexRoom* kept, u8* memory, i64 written) {
  if (!kept) {
    freePages(memory);
    return;
  }
  if (written > kept->backed) kept->backed = written;
  if (kept->backed > FlightLogKeptRoomLimit) releaseFlightLogIndexRoom(kept);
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

void releaseFlightLogIndexRoom(FlightLogIndexRoom* room) {
  if (room->memory) freePages(room->memory);
  *room = FlightLogIndexRoom{};
}

FlightLogIndex optimizeFlightLogFile(u8* data, i64 size, FlightLogIndexRoom* kept) {
  ProfilingScope region(OptimizeRegion);
  FlightLogIndex index = {};
  if ((uintptr_t)data % 8 != 0) {
    String text;
    formatHex(&text, "logBytes pointer (0x@) is not aligned to 8-bytes", (u64)(uintptr_t)data, 16);
    failIndex(&index, text);
    return index;
  }

  // The arrays are written as the entries are found, in room for as many
  // entries as the file could hold; only what is written is backed. Without
  // that room the parse still counts, for the failure's text. In a kept room
  // the arrays stand where they stood for the log before, on its pages.
  i64 capacity = size / (i64)FlightLogEntryOverhead;
  u8* temporary = takeRoom(kept, 13 * capacity);
  if (temporary && kept) capacity = kept->size / 13;
  EntryArrays arrays = {(u64*)temporary, (u32*)(temporary + 8 * capacity), temporary + 12 * capacity};

  // Parse: the entries are only read here; an offset word holds its
  // payload's place in the file until the payloads move.
  i64 count = 0, payloadBytes = 0, skipped = 0;
  {
    ProfilingScope parse(ParseRegion);
    i64 cursor = 0, previousTime = 0;
    for (;;) {
      // Most entries are whole and within a day of the one before: taken
      // here at once; anything else goes by the reader's rules.
      FlightLogReadResult r = {};
      if (previousTime != 0 && cursor + (i64)FlightLogEntryOverhead <= size) {
        const u8* at = data + cursor;
        i64 time = loadI64Le(at + 1);
        u16 length = loadU16Le(at + 9);
        i64 end = cursor + (i64)FlightLogEntryOverhead + length;
        if (time >= FlightLogEarliestTime && time < FlightLogLatestTime && end <= size &&
            distance(time, previousTime) <= (u64)FlightLogEntryTimeSpan &&
            entryCheckValue(at + FlightLogFramingLength, length, at[0]) ==
                loadU16Le(at + FlightLogFramingLength + length)) {
          r = FlightLogReadResult{0, cursor, time, at[0], length, at + FlightLogFramingLength};
          cursor = end;
          previousTime = time;
        }
      }
      if (!r.payload) r = readFlightLogEntry(data, &cursor, size, &previousTime);
      skipped += r.skippedBytes;
      if (!r.payload) break;
      if (count == 0) index.baseTime = r.time - FlightLogBaseTimeLead;
      // An entry out of the index's reach (an Edit appended a month later)
      // keeps its place at the reach's end rather than wrapping around.
      i64 offset = r.time - index.baseTime;
      if (temporary) {
        arrays.offsets[count] = (u64)(r.payload - data) << 16 | r.length;
        arrays.times[count] = offset < 0 ? 0 : offset > 0xFFFFFFFFll ? 0xFFFFFFFFu : (u32)offset;
        arrays.types[count] = (u8)r.type;
      }
      payloadBytes += r.length;
      ++count;
    }
  }

  String text;
  if (count == 0) {
    giveBackRoom(kept, temporary, 13 * count);
    failIndex(&index, makeString("Didn't parse any entries"));
    return index;
  }
  if (payloadBytes >= (1ll << 48)) {
    giveBackRoom(kept, temporary, 13 * count);
    formatStr(&text, "Too much entry data for 48-bit offsets. Found @ of entry data", formatByteCount(payloadBytes));
    failIndex(&index, text);
    return index;
  }
  if (count > FlightLogMaxEntryCount) {
    giveBackRoom(kept, temporary, 13 * count);
    formatIntInt(&text, "Too many entries. Found @ entries, but max supported is @", count, FlightLogMaxEntryCount);
    failIndex(&index, text);
    return index;
  }
  i64 arraysSize = 13 * count;
  if (!temporary) {
    formatStr(&text, "Failed to allocate @ of temporary memory", formatByteCount(arraysSize));
    failIndex(&index, text);
    return index;
  }
  {
    // Each payload moves once, straight from the file's bytes to its place
    // after the arrays; what that leaves in front is room to sort in.
    ProfilingScope shift(ShiftRegion);
    movePayloads(arrays.offsets, count, data, arraysSize);
  }

  i64 headerEnd = 0;
  for (i64 i = 0; i < count; ++i) {
    if (arrays.types[i] == FlightLogHeader) {
      headerEnd = i + 1;
      break;
    }
  }
  bool inTimeOrder = true;
  {
    ProfilingScope sort(SortRegion);
    bool preferenceAfterOther = false, otherSeen = false;
    for (i64 i = 0; i + 1 < headerEnd; ++i) {
      if (arrays.types[i] != FlightLogPreference) otherSeen = true;
      else if (otherSeen) preferenceAfterOther = true;
    }
    if (preferenceAfterOther) sortEntries<PreferencesFirst>(&arrays, 0, headerEnd - 1);
    for (i64 i = headerEnd + 1; i < count && inTimeOrder; ++i) inTimeOrder = arrays.times[i - 1] <= arrays.times[i];
    if (!inTimeOrder) sortByTime(&arrays, headerEnd, count, data, temporary + 8 * capacity);
  }
  if (inTimeOrder) {
    ProfilingScope copy(CopySoaRegion);
    memcpy(data, arrays.offsets, (size_t)(8 * count));
    memcpy(data + 8 * count, arrays.times, (size_t)(4 * count));
    memcpy(data + 12 * count, arrays.types, (size_t)count);
  }
  giveBackRoom(kept, temporary, 13 * count);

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
