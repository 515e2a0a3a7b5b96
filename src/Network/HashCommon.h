#pragma once
// Helpers shared by the digest and cipher sources (not part of their interface).
#include <string.h>

#include "Foundation/ByteReader.h"
static inline void storeBe32(u8* p, u32 v) {
  p[0] = (u8)(v >> 24);
  p[1] = (u8)(v >> 16);
  p[2] = (u8)(v >> 8);
  p[3] = (u8)v;
}
static inline void storeBe64(u8* p, u64 v) {
  storeBe32(p, (u32)(v >> 32));
  storeBe32(p + 4, (u32)v);
}
static inline void storeLe32(u8* p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
  p[2] = (u8)(v >> 16);
  p[3] = (u8)(v >> 24);
}
static inline void storeLe64(u8* p, u64 v) {
  storeLe32(p, (u32)v);
  storeLe32(p + 4, (u32)(v >> 32));
}
static inline u32 rotl32(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
static inline u32 rotr32(u32 x, int n) { return (x >> n) | (x << (32 - n)); }
static inline u64 rotr64(u64 x, int n) { return (x >> n) | (x << (64 - n)); }

// The shared update of every digest: fill the waiting block, transform whole
// blocks straight from the caller's data, keep the tail. `blocks` folds `count`
// consecutive blocks into the state.
template <typename Word, typename Blocks>
static inline void hashUpdate(Word* state, u64* bitCount, u8* buffer, u64 blockSize,
                              const void* data, u64 length, Blocks blocks) {
  if (length == 0) return;
  const u8* p = (const u8*)data;
  u64 waiting = (*bitCount / 8) % blockSize;
  *bitCount += length * 8;
  if (length >= blockSize - waiting) {
    if (waiting) {
      u64 fill = blockSize - waiting;
      memcpy(buffer + waiting, p, fill);
      blocks(state, buffer, 1);
      p += fill;
      length -= fill;
    }
    u64 whole = length / blockSize;
    if (whole) blocks(state, p, whole);
    p += whole * blockSize;
    length -= whole * blockSize;
    if (length) memcpy(buffer, p, length);
  } else {
    memcpy(buffer + waiting, p, length);
  }
}
