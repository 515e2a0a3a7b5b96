#pragma once
// The vehicle's text messages, joined from STATUSTEXT chunks of at most 50
// characters into texts of up to 256 (chunks of one text share a non-zero id
// and carry consecutive chunk sequence numbers).
#include "Foundation/String.h"

enum {
  StatusTextRingSize = 256,  // holds at most 255 texts
  StatusTextCapacity = 256,
  StatusTextChunkLength = 50,
};

struct StatusTextEntry {
  u64 time;  // of the last chunk
  u16 senderIds;
  u16 length;
  u16 id;  // 0 for a text in one message
  u8 chunkSequence;  // of the last chunk appended
  u8 severity;       // MAV_SEVERITY of the first chunk
  u8 text[StatusTextCapacity];  // zero-filled after the length, not terminated when full
};

// Empty when head equals tail; indexes wrap at 256.
struct StatusTextRing {
  u8 head;  // next entry to write
  u8 tail;  // oldest entry
  StatusTextEntry entries[StatusTextRingSize];
};

// Appends one chunk (the 50-byte text field of a STATUSTEXT) to the newest
// text of the same sender when it continues it, else starts a new text and
// drops the oldest when the ring is full.
void appendStatusTextChunk(u16 senderIds, u16 id, u8 chunkSequence, u8 severity, const u8* text,
                           StatusTextRing* ring, u64 now);
// A whole text of the system's own (at most StatusTextCapacity bytes kept)
// as a new entry, shown with the vehicle's.
void appendStatusText(u16 senderIds, u8 severity, const u8* text, i32 length, StatusTextRing* ring, u64 now);

// The name of a SYS_STATUS sensor bit that is present and enabled but not
// healthy ("Sensor Bit @ Error" for a bit without a name).
String sensorErrorText(u32 bit);
