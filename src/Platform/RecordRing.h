#pragma once
// Records of any length, each a kind and its bytes, from one thread to one
// other in order, through a ring of bytes whose two counts share one word
// changed only by compare-and-swap, as the job ring's do. A record whose
// bytes do not fit is refused whole; the producer never waits.
#include "Foundation/Types.h"

enum : u32 { RingRecordHeaderBytes = 8 };

struct RecordRing {
  // Bits 0-31 count the bytes taken, bits 32-63 the bytes pushed; a record
  // lies at its count modulo the capacity, its bytes going round the end.
  u64 header;
  u32 capacity;  // a power of two, at least 16
  u8* bytes;
};

// An empty ring over capacity bytes (a power of two).
void initRecordRing(RecordRing* ring, u8* bytes, u32 capacity);
// Producer: 1 when the record went in, 0 when it does not fit now.
i32 pushRingRecord(RecordRing* ring, u32 kind, const u8* bytes, u32 length);
// Consumer: the oldest record's kind and length, left in the ring; 0 when it
// is empty.
i32 peekRingRecord(const RecordRing* ring, u32* kind, u32* length);
// Consumer: copies the oldest record's bytes to out (up to capacity of them)
// and takes the record out of the ring.
void takeRingRecord(RecordRing* ring, u8* out, u32 capacity);
// Bytes the records waiting in the ring take up, headers included.
u32 recordRingBytesUsed(const RecordRing* ring);
