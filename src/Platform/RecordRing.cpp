/*
 * Moves variable-length records through a byte ring. A push works out the room from one load of
 * the shared word, copies in an 8-byte header and the payload, then publishes the new pushed
 * count; a take copies out first, then publishes the new taken count. Each side works out its own
 * half once and repeats the swap only to keep up with the other's half, so a second producer or
 * consumer would break it.
 */
#include "Platform/RecordRing.h"

#include <string.h>

static u32 takenBytes(u64 header) { return (u32)header; }
static u32 pushedBytes(u64 header) { return (u32)(header >> 32); }

// Headers stay whole: every record starts at a multiple of 8, and the
// capacity is one.
static u32 paddedLength(u32 length) { return (length + 7u) & ~7u; }

void initRecordRing(RecordRing* ring, u8* bytes, u32 capacity) {
  ring->header = 0;
  ring->capacity = capacity;
  ring->bytes = bytes;
}

u32 recordRingBytesUsed(const RecordRing* ring) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  // The counts run on past the capacity and wrap at 32 bits, and unsigned subtraction still gives
  // the distance: pushed 8 with taken 0xFFFFFFF8 is 16 bytes used.
  return pushedBytes(h) - takenBytes(h);
}

static void copyIn(RecordRing* ring, u32 at, const u8* from, u32 length) {
  u32 offset = at & (ring->capacity - 1);
  // Splits a copy that crosses the end: with capacity 64, at 120 and length 20, offset 56 takes 8
  // bytes and the other 12 go to the start.
  u32 first = ring->capacity - offset < length ? ring->capacity - offset : length;
  memcpy(ring->bytes + offset, from, first);
  memcpy(ring->bytes, from + first, length - first);
}

static void copyOut(const RecordRing* ring, u32 at, u8* to, u32 length) {
  u32 offset = at & (ring->capacity - 1);
  u32 first = ring->capacity - offset < length ? ring->capacity - offset : length;
  memcpy(to, ring->bytes + offset, first);
  memcpy(to + first, ring->bytes, length - first);
}

i32 pushRingRecord(RecordRing* ring, u32 kind, const u8* bytes, u32 length) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  u32 pushed = pushedBytes(h);
  u32 used = pushed - takenBytes(h);
  u32 room = ring->capacity - used;
  // The first test keeps the padding from wrapping, as 0xFFFFFFFF would pad to 0. In an empty ring
  // of 64, length 56 just fits, while 57 pads to 64 and is refused.
  if (length > ring->capacity || RingRecordHeaderBytes + paddedLength(length) > room) return 0;
  u32 head[2] = {length, kind};
  copyIn(ring, pushed, (const u8*)head, RingRecordHeaderBytes);
  if (length) copyIn(ring, pushed + RingRecordHeaderBytes, bytes, length);
  // The bytes are written before the count that shows them; the consumer
  // may move the taken half meanwhile.
  u32 next = pushed + RingRecordHeaderBytes + paddedLength(length);
  // A failed exchange reloads h, so the retry carries the consumer's latest taken count.
  while (!__atomic_compare_exchange_n(&ring->header, &h, (u64)takenBytes(h) | (u64)next << 32, false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
  }
  return 1;
}

i32 peekRingRecord(const RecordRing* ring, u32* kind, u32* length) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  u32 taken = takenBytes(h);
  if (taken == pushedBytes(h)) return 0;
  u32 head[2];
  copyOut(ring, taken, (u8*)head, RingRecordHeaderBytes);
  *length = head[0];
  *kind = head[1];
  return 1;
}

void takeRingRecord(RecordRing* ring, u8* out, u32 capacity) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  u32 taken = takenBytes(h);
  if (taken == pushedBytes(h)) return;
  u32 head[2];
  copyOut(ring, taken, (u8*)head, RingRecordHeaderBytes);
  u32 length = head[0];
  // A short out buffer cuts only the copy; the whole record still leaves the ring.
  if (out) copyOut(ring, taken + RingRecordHeaderBytes, out, length < capacity ? length : capacity);
  // The bytes are read before their room is given back; the producer may
  // move the pushed half meanwhile.
  u32 next = taken + RingRecordHeaderBytes + paddedLength(length);
  while (!__atomic_compare_exchange_n(&ring->header, &h, (u64)next | (u64)pushedBytes(h) << 32, false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
  }
}
