#pragma once
// The flight log's own entries (every type but the MAVLink datagrams) as the
// viewer shows them: the one-line title of a row and the detail lines of the
// selected entry. Payloads come from the log file, so every read is held
// inside the payload: a field that lies beyond it ends the entry's lines.
#include "Foundation/String.h"

// The title of an entry of type 7 to 20 (17 has none); false for a type
// without a title of its own (the datagrams 0 to 6, 17, 21 and above).
bool buildLogEntryTitle(u8 type, const u8* payload, u16 length, String* title);

// The detail lines of an entry of type 7, 10, 14, 15 or 16; nothing for the
// other types. units: the live "Units" setting, for the heights.
void appendLogEntryFields(u8 type, const u8* payload, u16 length, u32 units, ByteWriter* details);

// An axis value shown in thousandths (D3 of the value times 1000, cut toward
// zero); a value with no such integer prints "NaN", "inf" or "-inf".
String formatControllerAxis(f32 value);
