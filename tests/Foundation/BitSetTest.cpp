/*
 * Pins the helpers that work on arrays of 64-bit words and bytes: the searches for a clear bit or
 * for the end of a run, the counts, the single-bit changes and the zeroing of memory. Each test
 * builds its own small arrays, and the cases sit on word borders, empty ranges and searches that
 * find nothing.
 */
#include <gtest/gtest.h>

#include "Foundation/BitSet.h"

TEST(BitSet, FirstClearBitAndCounts) {
  u64 one[1] = {0x7};
  EXPECT_EQ(findFirstClearBit(one, 1), 3);
  u64 two[2] = {~0ull, 0};
  EXPECT_EQ(findFirstClearBit(two, 2), 64);
  u64 full[1] = {~0ull};
  EXPECT_EQ(findFirstClearBit(full, 1), -1);
  EXPECT_EQ(findFirstClearBit(one, 0), -1);
  EXPECT_EQ(countSetBits(two, 2), 64);
  const u8 bytes[] = {0xFF, 0x05};
  // Bits count from the low end of a byte: 11 bits are the whole of 0xFF plus the low three of
  // 0x05 (101), so 8 + 2 = 10.
  EXPECT_EQ(countSetBitsInPrefix(bytes, 11), 10);
  EXPECT_EQ(countSetBitsInPrefix(bytes, 8), 8);
  EXPECT_EQ(countSetBitsInPrefix(bytes, 0), 0);
}

TEST(BitSet, SetTestAndAny) {
  u64 bits[3] = {};
  EXPECT_EQ(anyBitSet(bits, 3), 0);
  setBit(bits, 130);
  EXPECT_EQ(testBit(bits, 130), 1);
  EXPECT_EQ(testBit(bits, 129), 0);
  EXPECT_EQ(anyBitSet(bits, 3), 1);
  EXPECT_EQ(anyBitSet(bits, 0), 0);  // only word 0 is looked at
  EXPECT_EQ(findFirstClearBit(bits, 3), 0);
  clearBit(bits, 130);
  EXPECT_EQ(anyBitSet(bits, 3), 0);
  EXPECT_EQ(countLeadingZeros64(1), 63);
  EXPECT_EQ(countLeadingZeros64(0), 64);
  EXPECT_EQ(countLeadingZeros64(1ull << 63), 0);
  u8 memory[5] = {1, 2, 3, 4, 5};
  zeroMemory(memory, 4);
  EXPECT_EQ(memory[3], 0);
  EXPECT_EQ(memory[4], 5);
}

TEST(BitSet, NextBitChange) {
  u64 bits[3] = {};
  setBit(bits, 5), setBit(bits, 6), setBit(bits, 64), setBit(bits, 150);
  struct Case {
    i32 from, count;
    u32 value;
    i32 found;
  } cases[] = {{0, 192, 0, 5},   {5, 192, 1, 7},    {7, 192, 0, 64},  {65, 192, 0, 150}, {151, 192, 0, 192},
               {0, 192, 1, 0},   {64, 192, 1, 65},  {65, 150, 0, 150}, {65, 140, 0, 140}, {-3, 4, 0, 4},
               {10, 10, 0, 10},  {191, 192, 1, 191}};
  // The answer is the first index at or after from whose bit differs from value, or count if there
  // is none. A negative from starts at bit 0.
  for (const Case& c : cases) {
    EXPECT_EQ(findNextBitChange(bits, c.from, c.count, c.value), c.found) << c.from << " " << c.count << " " << c.value;
  }
}
