#pragma once
// What the viewer's entry list and its filter compute without drawing: the
// rows of the filter tree over the log's message keys, the hidden bit of
// every entry after a filter change, and the time column's texts.
#include "FlightLog/FlightLogIndex.h"
#include "FlightLog/LogMessageKeys.h"

// "Flight log entry display time format".
enum EntryTimeFormat : u32 {
  EntryTimeFlight = 0,
  EntryTimeLocal = 1,
  EntryTimeUtc = 2,
  EntryTimePosix = 3,
  EntryTimeFormatCount = 4,
};

// Levels of the filter tree.
enum EntryFilterLevel : i32 {
  FilterLevelAll = 0,
  FilterLevelClass = 1,  // also an entry type of its own, and "Other"
  FilterLevelSender = 2,
  FilterLevelMessage = 3,
  FilterLevelSubKind = 4,
};

struct EntryFilterRow {
  i32 level;
  LogMessageKey key;
  u64 mask;
};

// "All", then per key of the table the class, sender, message and sub-kind
// rows it opens, then "Other" when keys found no room: at most this many.
enum : i32 { EntryFilterRowCapacity = 2 + 4 * (i32)LogMessageKeyCapacity };

// The rows of the filter page in order; answers their count.
i32 buildEntryFilterRows(const LogMessageKeyTable* table, EntryFilterRow* rows, i32 capacity);
String entryFilterRowLabel(const EntryFilterRow* row);

// Recomputes the hidden bits of every indexed entry from the table's hidden
// keys (wordCount words of 64 entries; bits null: nothing to do).
void recomputeEntryHiddenBits(const FlightLogIndex* index, const LogMessageKeyTable* table, u64* bits,
                              u32 wordCount);
// Whether one entry is shown by the table's hidden keys.
bool isLogEntryShown(u8 type, const u8* payload, u16 length, const LogMessageKeyTable* table);

// The time column's text of an entry at unixMs.
String entryTimeText(u32 format, i64 unixMs, i64 logStartMs, i64 localOffsetMs);
// The column's width in line heights.
f32 entryTimeColumnWidth(u32 format);
const char* entryTimeFormatName(u32 format);
