#pragma once
// Occupancy bit sets of the fixed tables: bit i of a set lives in word i / 64
// at position i % 64. A new record takes the first clear bit.
#include "Foundation/Types.h"

i32 countSetBits(const u64* bits, u32 wordCount);
// Bits 0 .. bitCount-1 of a byte array (bit i in byte i / 8 at i % 8).
i32 countSetBitsInPrefix(const u8* bytes, i32 bitCount);
// Index of the lowest clear bit, -1 when all words are full or wordCount < 1.
i32 findFirstClearBit(const u64* bits, i32 wordCount);
i32 testBit(const u64* bits, u64 index);
// Looks at word 0 even for a count below 1.
i32 anyBitSet(const u64* bits, i32 wordCount);
void setBit(u64* bits, u64 index);
void clearBit(u64* bits, u64 index);
// Index of the first bit at or after from, below count, that differs from
// value (0 or 1); count when there is none.
i32 findNextBitChange(const u64* bits, i32 from, i32 count, u32 value);
// 64 for 0.
i32 countLeadingZeros64(u64 value);
void zeroMemory(void* memory, u64 byteCount);
