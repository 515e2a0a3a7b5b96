#pragma once
// A flight-log file read whole into memory becomes, in place, a time-sorted
// index: every entry checked, damage skipped one byte at a time, payloads
// moved together behind a structure of arrays of 13 bytes per entry
// ([N u64 offset words][N u32 times][N u8 types][payloads]). Runs on a
// worker thread; the buffer is the job's while it runs.
#include "Foundation/String.h"

// One entry found by readFlightLogEntry.
struct FlightLogReadResult {
  i64 skippedBytes;  // passed over before the entry (or the end) in this call
  i64 entryOffset;   // of its type byte
  i64 time;          // Unix milliseconds
  u32 type;
  u16 length;
  const u8* payload;  // inside the caller's buffer; null: no entry, the end
};

struct FlightLogIndex {
  String errorText;  // empty on success
  i64 skippedBytes;  // bytes that belonged to no valid entry
  i64 baseTime;      // Unix ms: the first entry's time minus 20 days
  i64 entryCount;
  // Index just after the first Header in file order (0 without one): entries
  // below it keep their file order, the rest are sorted by time.
  i64 headerEnd;
  i64 startTime;    // the first Header's time, else entry 0's
  i64 endTime;      // the last entry's time that is not an Edit, else the last's
  i64 timeShiftMs;  // the Header's local time shift
  String appName;
  String appVersion;
  u8* payloadBase;
  u32* entryTimes;    // milliseconds after baseTime
  u64* entryOffsets;  // payload offset from payloadBase << 16 | payload length
  u8* entryTypes;
  u8* payloadEnd;
  u16 logVersion;
};

static const i64 FlightLogBaseTimeLead = 1728000000;  // 20 days
static const i64 FlightLogEntryTimeSpan = 86400000;   // one day
// The range of times the system writes (2000-01-01 to 2100-01-01, Unix ms):
// a candidate outside it is not an entry, whatever its check value.
static const i64 FlightLogEarliestTime = 946684800000;
static const i64 FlightLogLatestTime = 4102444800000;
static const i64 FlightLogMaxEntryCount = 330382099;  // 13 N below 2^32

// The first valid entry at or after the cursor; moves the cursor past it (to
// size at the end) and previousTime to its time.
FlightLogReadResult readFlightLogEntry(const u8* data, i64* cursor, i64 size, i64* previousTime);
// The room an index is sorted in, kept by its owner from one log to the
// next so that the logs after the first find its pages backed already
// instead of faulting tens of megabytes in anew. Zeroed: no room yet. Used
// by one index at a time.
struct FlightLogIndexRoom {
  u8* memory;
  i64 size;    // reserved
  i64 backed;  // bytes written so far, at most
};
// Room whose written part grows past this goes back to the system once the
// index is done with it, rather than staying with the program.
static const i64 FlightLogKeptRoomLimit = 64ll << 20;

// data: the file's contents in a writable buffer of size bytes, 8-aligned.
// On failure only errorText is set and the buffer's contents are undefined.
// kept: room taken and left for the next index, or null for room of its own.
FlightLogIndex optimizeFlightLogFile(u8* data, i64 size, FlightLogIndexRoom* kept = nullptr);
void releaseFlightLogIndexRoom(FlightLogIndexRoom* room);

// Entry i of an index.
inline i64 flightLogEntryTime(const FlightLogIndex* index, i64 i) { return index->baseTime + index->entryTimes[i]; }
inline const u8* flightLogEntryPayload(const FlightLogIndex* index, i64 i) {
  return index->payloadBase + (index->entryOffsets[i] >> 16);
}
inline u16 flightLogEntryLength(const FlightLogIndex* index, i64 i) { return (u16)(index->entryOffsets[i] & 0xFFFF); }
