/*
 * Provides what the log entry list shows and hides. buildEntryFilterRows turns the table of
 * message keys into an indented list of filter rows, each a key with a mask saying how much of it
 * counts, and entryFilterRowLabel names them. isLogEntryShown tests an entry against the same
 * table, and recomputeEntryHiddenBits stores the answers for the whole log as a bit set. The
 * remaining functions format the time column.
 */
#include "Screens/ViewFlightLogScreen/EntryListModel.h"

#include <cstddef>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkNames.h"
#include "FlightLog/FlightLogExports.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Payloads/PayloadPacket.h"
#include "Platform/Preferences.h"

namespace {

// The sender 255.190 in the packed form that keySender returns, high byte first.
enum : u16 {
  NextVisionGroundSender = 255 << 8 | 190,
};

// From the top, a key holds 8 bits of class, 16 of sender, 24 of message and 16 of sub-kind. Keys
// in numeric order are therefore grouped by class, then sender, then message, as the filter rows
// need.
u32 keyClass(LogMessageKey key) { return (u32)(key >> 56); }
u32 keySender(LogMessageKey key) { return (u32)(key >> 40) & 0xFFFF; }
u32 keyMessage(LogMessageKey key) { return (u32)(key >> 16) & 0xFFFFFF; }
u32 keySubKind(LogMessageKey key) { return (u32)key & 0xFFFF; }

// The label of a key's sub-kind row; false for messages without sub-kinds.
bool subKindLabel(LogMessageKey key, String* label) {
  u32 message = keyMessage(key), sub = keySubKind(key);
  switch (message) {
    case CommandIntId:
    case CommandLongId:
    case CommandAckId: {
      // NextVision's camera commands are named by getMavCmdName at their own
      // numbers, and shown by theirs.
      const char* name = getMavCmdName(sub);
      u32 shown = sub >= NextVisionFirstCommand && sub < NextVisionFirstCommand + NextVisionCommandCount
                      ? sub - NextVisionFirstCommand
                      : sub;
      if (name) formatCStrInt(label, "@ (@)", name, shown);
      else formatInt(label, "Unrecognized Command @", sub);
      return true;
    }
    case EncapsulatedDataId:
      // Only the low byte selects the name, while the number shown is the whole sub-kind.
      formatCStrHex(label, "@ (0x@)", getPayloadMessageName(sub & 0xFF), sub, 2);
      return true;
    case V2ExtensionId: {
      // The sub-kind has these names only for this sender; for others the message gets a single
      // row of its own.
      if (keySender(key) != NextVisionGroundSender) return false;
      const char* name = getNextVisionReportName(sub);
      if (name) formatCStrInt(label, "@ (@)", name, sub);
      else formatInt(label, "Unrecognized Command @", sub);
      return true;
    }
    default: return false;
  }
}

// Null means the type has no name here, and entryFilterRowLabel then shows its number.
const char* entryTypeLabel(u32 type) {
  switch (type) {
    case FlightLogHeader: return "Header";
    case FlightLogStartedMission: return "Started Mission";
    case FlightLogPayloadGeofence: return "Payload Geofence";
    case FlightLogAugmentedPosition: return "Augmented Position";
    case FlightLogButtonReleased:
    case FlightLogButtonPressed: return "Button Pressed/Released";
    case FlightLogControllerModel: return "Controller Model";
    case FlightLogVideoStreamStatus: return "Video Stream Status";
    case FlightLogPreference: return "Preference";
    case FlightLogControllerAxes: return "Controller Axes";
    case FlightLogRtspUrl: return "Rtsp URL";
    case FlightLogEdit: return "Edit";
    default: return nullptr;
  }
}

bool isDatagramType(u8 type) { return type <= FlightLogOutgoingRelayedCameraMavlink; }

}  // namespace

// Walks the keys in table order and adds a heading wherever class, sender or message changes, so
// related keys must be adjacent. Two command keys differing only in sub-kind give class, sender,
// message and sub-kind rows for the first, and just a sub-kind row for the second.
i32 buildEntryFilterRows(const LogMessageKeyTable* table, EntryFilterRow* rows, i32 capacity) {
  i32 count = 0;
  auto add = [&](i32 level, LogMessageKey key, u64 mask) {
    // Rows beyond the capacity are dropped, so the returned count never exceeds the array.
    if (count < capacity) rows[count++] = EntryFilterRow{level, key, mask};
  };
  add(FilterLevelAll, 0, LogKeyMaskAll);
  i32 keyCount = table->keyCount < 0 ? 0 : table->keyCount;
  if (keyCount > (i32)LogMessageKeyCapacity) keyCount = LogMessageKeyCapacity;
  bool havePrevious = false;
  LogMessageKey previous = 0;
  for (i32 i = 0; i < keyCount; ++i) {
    LogMessageKey key = table->keys[i];
    if (keyClass(key) >= FlightLogHeader) {
      add(FilterLevelClass, key, LogKeyMaskExact);
      havePrevious = false;  // forgets the sender and message
      continue;
    }
    bool newMessage = !havePrevious || keyMessage(previous) != keyMessage(key);
    if (!havePrevious || keyClass(previous) != keyClass(key)) {
      add(FilterLevelClass, key, LogKeyMaskClass);
      add(FilterLevelSender, key, LogKeyMaskSender);
      newMessage = true;
    } else if (keySender(previous) != keySender(key)) {
      add(FilterLevelSender, key, LogKeyMaskSender);
      // The same message id under another sender still needs its own message row, even though the
      // ids compare equal.
      newMessage = true;
    }
    String sub;
    if (subKindLabel(key, &sub)) {
      // This heading's mask covers all sub-kinds of the message. A message without sub-kinds is
      // itself the last level, so its row below uses the exact mask.
      if (newMessage) add(FilterLevelMessage, key, LogKeyMaskMessage);
      add(FilterLevelSubKind, key, LogKeyMaskExact);
    } else {
      add(FilterLevelMessage, key, LogKeyMaskExact);
    }
    previous = key;
    havePrevious = true;
  }
  if (table->otherKeyCount != 0) add(FilterLevelClass, LogKeyOthers, LogKeyMaskAll);
  return count;
}

String entryFilterRowLabel(const EntryFilterRow* row) {
  String label = emptyString();
  if (row->level == FilterLevelAll) return makeString("All");
  // This row is stored at class level, so it must be recognised before the switch reads a class
  // out of its key.
  if (row->mask == LogKeyMaskAll && row->key == LogKeyOthers) return makeString("Other");
  u32 cls = keyClass(row->key);
  switch (row->level) {
    case FilterLevelClass:
      if (cls >= FlightLogHeader) {
        const char* name = entryTypeLabel(cls);
        if (name) label = makeString(name);
        else formatInt(&label, "Unrecognized log entry type @", cls);
      } else {
        label = makeString(cls == LogKeyClassReceived ? "Incoming MAVLink" : "Outgoing MAVLink");
      }
      break;
    case FilterLevelSender:
      formatIntInt(&label, "@.@", keySender(row->key) >> 8, keySender(row->key) & 0xFF);
      break;
    case FilterLevelMessage:
      formatStrInt(&label, "@ (@)", getMavlinkMessageName(keyMessage(row->key)), keyMessage(row->key));
      break;
    default: subKindLabel(row->key, &label); break;
  }
  return label;
}

// One shown packet is enough to show a datagram; it is hidden when it has packets and all of them
// are hidden. Other entries have a single key made from their type.
bool isLogEntryShown(u8 type, const u8* payload, u16 length, const LogMessageKeyTable* table) {
  if (!isDatagramType(type)) return isLogMessageKeyShown(logMessageKeyPrefix(type), table) != 0;
  MavlinkFrame frame = {};
  bool anyPacket = false;
  for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
    if (isLogMessageKeyShown(makeLogMessageKey(type, &frame), table)) return true;
    anyPacket = true;
  }
  if (anyPacket) return false;
  // A datagram in which no packet completes has no key of its own: it stays
  // listed (with its error title) unless every listed key of its direction is
  // hidden, so that leaving the filter page does not make it vanish.
  u32 cls = type <= FlightLogOtherLinkMavlink ? LogKeyClassReceived : LogKeyClassSent;
  i32 keyCount = table->keyCount < 0 ? 0 : table->keyCount;
  if (keyCount > (i32)LogMessageKeyCapacity) keyCount = LogMessageKeyCapacity;
  bool listed = false;
  for (i32 i = 0; i < keyCount; ++i) {
    if (keyClass(table->keys[i]) != cls) continue;
    listed = true;
    if (isLogMessageKeyShown(table->keys[i], table)) return true;
  }
  // With no key listed for this direction there is nothing the user could have hidden, so the
  // entry is shown.
  return !listed;
}

// A set bit means hidden: entry 70 is bit 6 of word 1. Entries beyond the given words are left
// out, and a null array does nothing.
void recomputeEntryHiddenBits(const FlightLogIndex* index, const LogMessageKeyTable* table, u64* bits,
                              u32 wordCount) {
  if (!bits) return;
  // The loop below only sets bits, so old ones have to be cleared first.
  for (u32 i = 0; i < wordCount; ++i) bits[i] = 0;
  i64 n = index->entryCount;
  if (n > (i64)wordCount * 64) n = (i64)wordCount * 64;
  for (i64 i = 0; i < n; ++i) {
    if (isLogEntryShown(index->entryTypes[i], flightLogEntryPayload(index, i), flightLogEntryLength(index, i), table)) {
      continue;
    }
    bits[i / 64] |= 1ull << (i % 64);
  }
}

String entryTimeText(u32 format, i64 unixMs, i64 logStartMs, i64 localOffsetMs) {
  String text;
  switch (format) {
    // Three decimals turn milliseconds into seconds: 1500 reads 1.500 s.
    case EntryTimePosix: return *formatDec(&text, "@ s", unixMs, 3);
    case EntryTimeLocal:
    case EntryTimeUtc: {
      // The date conversion counts from 1601, so the Unix time is moved to that epoch first.
      i64 ms = unixMs + UnixEpochMsSince1601 + (format == EntryTimeLocal ? localOffsetMs : 0);
      DateTime t = dateTimeFromMilliseconds(ms);
      i64 hour = t.hour;
      void* arguments[] = {&hour, t.minuteText, t.secondText, t.millisecondText};
      const u32 kinds[] = {FormatArgInt, FormatArgCStr, FormatArgCStr, FormatArgCStr};
      return *formatArgs(&text, "@:@:@.@", arguments, kinds, 4);
    }
    // Time since the start of the log, also used for an unknown format value.
    default: return *formatDec(&text, "@ s", unixMs - logStartMs, 3);
  }
}

// The cases must stay in step with entryTimeText, including the default, so that the column suits
// the text.
f32 entryTimeColumnWidth(u32 format) {
  switch (format) {
    case EntryTimePosix: return 6;
    case EntryTimeLocal:
    case EntryTimeUtc: return 4.5f;
    default: return 4;
  }
}

// The names come from the preference's descriptor, found by the member's offset. A format without
// a name gets the first one, and a missing descriptor gives an empty text.
const char* entryTimeFormatName(u32 format) {
  for (const PreferenceDescriptor& d : preferenceDescriptors) {
    if (d.member != offsetof(Preferences, flightLogEntryDisplayTimeFormat)) continue;
    return format < d.valueNameCount ? d.valueNames[format] : d.valueNames[0];
  }
  return "";
}
