#pragma once
// The one-line title of a logged MAVLink datagram in the viewer's entry
// list: the first packet the filter shows, named with one or two telling
// fields, and how many more shown packets follow.
#include "FlightLog/LogMessageKeys.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

enum : i32 { MavlinkEntrySummaryCapacity = 200 };

struct MavlinkEntrySummary {
  i32 shownPackets;  // 0: no packet completed, or none is shown
  u16 senderIds;     // of the first shown packet
  u8 sequence;
};

// Writes the summary text of the first packet the filter shows (and the
// count of the other shown ones) into text, which the caller sizes (200
// bytes in the list). PARAM_VALUE reads the context's autopilot.
MavlinkEntrySummary buildMavlinkEntrySummary(u8 entryType, const u8* payload, u16 length,
                                             const LogMessageKeyTable* filter, const MavlinkFieldsContext* context,
                                             ByteWriter* text);

// Appends the pieces of one packet after its name: the telling fields of the
// messages that have any, nothing for the others.
void appendMavlinkSummaryPieces(u8 entryType, const MavlinkFrame* frame, const MavlinkFieldsContext* context,
                                ByteWriter* text);

extern const char* const MavlinkEntryParseError;
