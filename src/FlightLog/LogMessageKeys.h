#pragma once
// Kinds of log entries for the flight-log viewer's entry filter: a 64-bit key
// of direction, sender, MAVLink message and sub-identifier (or the entry type
// for entries without MAVLink), a sorted table of the keys a log holds with
// their counts and hidden marks, and one row of the filter list.
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/String.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

typedef u64 LogMessageKey;

enum : u32 {
  LogMessageKeyCapacity = 320,
  LogKeyClassReceived = 1,  // entry types 0 to 2
  LogKeyClassSent = 3,      // entry types 3 to 6
};

// The masks of the filter tree's rows.
constexpr u64 LogKeyMaskAll = 0;
constexpr u64 LogKeyMaskClass = 0xFF00000000000000ull;
constexpr u64 LogKeyMaskSender = 0xFFFFFF0000000000ull;
constexpr u64 LogKeyMaskMessage = 0xFFFFFFFFFFFF0000ull;
constexpr u64 LogKeyMaskExact = 0xFFFFFFFFFFFFFFFFull;
// With mask 0: the row of the keys that found no room in the table.
constexpr u64 LogKeyOthers = 0xFFFFFFFFFFFFFFFFull;

struct LogMessageKeyTable {
  i32 keyCount;
  u32 hideOtherKeys;  // keys not in the table are hidden
  u64 hiddenKeys[LogMessageKeyCapacity / 64];  // bit i: key i hidden
  u64 keys[LogMessageKeyCapacity];             // strictly ascending
  u32 otherKeyCount;                           // occurrences of keys that found no room
  u32 keyCounts[LogMessageKeyCapacity];
};

// What a filter row needs of the viewer: the list's view, in whose world one
// row is one unit high, its clip rectangle and the flag a row sets when the
// user changed what is hidden (the viewer rebuilds its entries and clears it).
struct LogFilterList {
  LogMessageKeyTable table;
  PanZoomView view;
  DrawRect clip;
  u32 filterChanged;
};

LogMessageKey makeLogMessageKey(u8 entryType, const MavlinkFrame* frame);
LogMessageKey logMessageKeyPrefix(u8 entryType);
void countLogMessageKey(LogMessageKey key, LogMessageKeyTable* table);
bool logMessageKeyTableHolds(LogMessageKey key, const LogMessageKeyTable* table);
i32 isLogMessageKeyShown(LogMessageKey key, const LogMessageKeyTable* table);
// Draws row number row of the list at the given level of the tree and applies
// a tap on it; the row stands for the table's keys k with
// (k & mask) == (key & mask).
void drawLogFilterRow(i32 row, i32 level, const String& label, LogMessageKey key, u64 mask, LogFilterList* list,
                      f32 width, f32 textSize, WidgetId id, UiState* ui, RendererInterface* renderer);
