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
