// The viewer's field readers (the checked cursor readers of the foundation).
#include <gtest/gtest.h>

#include "Foundation/ByteReader.h"

TEST(LogFieldReaders, ByteOrderCursorAndTheEnd) {
  const u8 bytes[] = {0x01, 0x02, 0x03};
  u64 cursor = 0;
  EXPECT_EQ(readU16Le(bytes, 2, &cursor), 0x0201);
  EXPECT_EQ(cursor, 2u);
  cursor = 0;
  EXPECT_EQ(readU16Be(bytes, 2, &cursor), 0x0102);
  EXPECT_EQ(cursor, 2u);
  u8 copy[2] = {9, 9};
  readBytes(copy, 0, bytes, 3, &cursor);
  EXPECT_EQ(cursor, 2u) << "a count of 0 copies nothing";
  EXPECT_EQ(copy[0], 9);
  // Past the data's length nothing is read: 0, the cursor at the end.
  cursor = 1;
  EXPECT_EQ(readU64Le(bytes, 3, &cursor), 0u);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(readF64Le(bytes, 3, &cursor), 0.0);
  EXPECT_EQ(cursor, 3u);
  cursor = 2;
  readBytes(copy, 2, bytes, 3, &cursor);
  EXPECT_EQ(copy[0], 0);
  EXPECT_EQ(cursor, 3u);
}
