#pragma once
// The entry inspector's detail text of the selected log entry: its decoded
// fields (every shown MAVLink packet of a datagram as a header line, its
// fields and an empty line; the log's own entries by type), then every
// payload byte in hexadecimal. The caller's writer is the 6,000-byte detail
// buffer: what does not fit is cut, the hexadecimal bytes with it.
#include "FlightLog/LogMessageKeys.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

enum : i32 { EntryDetailCapacity = 6000 };

void appendEntryDetails(u8 entryType, const u8* payload, u16 length, ByteWriter* details,
                        const LogMessageKeyTable* filter, const MavlinkFieldsContext* context);
