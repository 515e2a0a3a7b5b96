/*
 * Counts, finds and changes bits in arrays the caller owns, taking whole words where it can. No
 * function keeps state or checks an index, so callers must stay inside the array.
 */
#include "Foundation/BitSet.h"

#include <cstring>

i32 countSetBits(const u64* bits, u32 wordCount) {
  i32 total = 0;
  for (u32 i = 0; i < wordCount; ++i) total += __builtin_popcountll(bits[i]);
  return total;
}

i32 countSetBitsInPrefix(const u8* bytes, i32 bitCount) {
  if (bitCount < 1) return 0;
  i32 total = 0;
  i32 whole = bitCount / 8;
  for (i32 i = 0; i < whole; ++i) total += __builtin_popcount(bytes[i]);
  i32 rest = bitCount % 8;
  // For bitCount 11 the mask is 7, keeping bits 0 to 2 of byte 1. Without a remainder the next
  // byte is not read, as it may lie past the array.
  if (rest) total += __builtin_popcount(bytes[whole] & ((1u << rest) - 1));
  return total;
}

i32 findFirstClearBit(const u64* bits, i32 wordCount) {
  for (i32 i = 0; i < wordCount; ++i) {
    // A full word must be skipped because __builtin_ctzll is undefined for 0.
    if (bits[i] != ~0ull) return i * 64 + __builtin_ctzll(~bits[i]);
  }
  return -1;
}

i32 testBit(const u64* bits, u64 index) { return (i32)((bits[index / 64] >> (index % 64)) & 1); }

i32 anyBitSet(const u64* bits, i32 wordCount) {
  u64 any = bits[0];
  for (i32 i = 1; i < wordCount; ++i) any |= bits[i];
  return any != 0;
}

void setBit(u64* bits, u64 index) { bits[index / 64] |= 1ull << (index % 64); }
void clearBit(u64* bits, u64 index) { bits[index / 64] &= ~(1ull << (index % 64)); }

i32 findNextBitChange(const u64* bits, i32 from, i32 count, u32 value) {
  u64 same = value ? ~0ull : 0;
  for (i32 i = from < 0 ? 0 : from; i < count; i = (i & ~63) + 64) {
    // The mask drops bits below the start; later rounds begin on a word boundary and keep all 64.
    u64 differing = (bits[i >> 6] ^ same) & (~0ull << (i & 63));
    if (differing) {
      i32 at = (i & ~63) + __builtin_ctzll(differing);
      return at < count ? at : count;
    }
  }
  return count;
}

i32 countLeadingZeros64(u64 value) { return value ? __builtin_clzll(value) : 64; }

void zeroMemory(void* memory, u64 byteCount) {
  if (byteCount) memset(memory, 0, (size_t)byteCount);
}
