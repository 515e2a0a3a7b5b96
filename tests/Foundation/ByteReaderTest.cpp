/*
 * Checks that each reader takes its value at the cursor in the named byte order and moves the
 * cursor on by the value's width. A read that does not fit gives zero and leaves the cursor at the
 * length, so later reads of a chain fail in the same way. The cursor belongs to the caller and is
 * set back to 0 here between independent reads.
 */
#include "Foundation/ByteReader.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ByteReader, EachReaderNamesItsByteOrder) {
  const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    const char* name;
    // The lambdas capture nothing and widen their result to u64, so readers of different return
    // types fit one plain function pointer and one table.
    u64 (*read)(const u8*, u64, u64*);
    u64 width;
    u64 expected;
  };
  const Case cases[] = {
      {"U8", [](const u8* d, u64 n, u64* c) { return (u64)readU8(d, n, c); }, 1, 0x01},
      {"U16Le", [](const u8* d, u64 n, u64* c) { return (u64)readU16Le(d, n, c); }, 2, 0x0201},
      {"U16Be", [](const u8* d, u64 n, u64* c) { return (u64)readU16Be(d, n, c); }, 2, 0x0102},
      {"U24Le", [](const u8* d, u64 n, u64* c) { return (u64)readU24Le(d, n, c); }, 3, 0x030201},
      {"U24Be", [](const u8* d, u64 n, u64* c) { return (u64)readU24Be(d, n, c); }, 3, 0x010203},
      {"U32Le", [](const u8* d, u64 n, u64* c) { return (u64)readU32Le(d, n, c); }, 4, 0x04030201},
      {"U32Be", [](const u8* d, u64 n, u64* c) { return (u64)readU32Be(d, n, c); }, 4, 0x01020304},
      {"U64Le", [](const u8* d, u64 n, u64* c) { return readU64Le(d, n, c); }, 8, 0x0807060504030201ull},
      {"U64Be", [](const u8* d, u64 n, u64* c) { return readU64Be(d, n, c); }, 8, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    u64 cursor = 0;
    EXPECT_EQ(c.read(bytes, sizeof bytes, &cursor), c.expected) << c.name;
    EXPECT_EQ(cursor, c.width) << c.name;
    // One byte short: nothing is read, the value is 0 and the cursor ends.
    cursor = 0;
    EXPECT_EQ(c.read(bytes, c.width - 1, &cursor), 0u) << c.name;
    EXPECT_EQ(cursor, c.width - 1) << c.name;
    // A cursor already past the length stays at the end.
    cursor = 100;
    EXPECT_EQ(c.read(bytes, sizeof bytes, &cursor), 0u) << c.name;
    EXPECT_EQ(cursor, sizeof bytes) << c.name;
  }
}

TEST(ByteReader, SignedAndFloatingValuesKeepTheirBits) {
  u8 bytes[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  u64 cursor = 0;
  EXPECT_EQ(readI32Le(bytes, 8, &cursor), -2);
  cursor = 0;
  // The same leading bytes FE FF read high byte first are 0xFEFF, which is negative as an i16; the
  // read above took them low byte first.
  EXPECT_EQ(readI16Be(bytes, 8, &cursor), (i16)0xFEFF);
  const f64 value = -1234.5678;
  memcpy(bytes, &value, 8);
  cursor = 0;
  EXPECT_EQ(readF64Le(bytes, 8, &cursor), value);
  const f32 small = NAN;
  memcpy(bytes, &small, 4);
  cursor = 0;
  // NaN compares unequal even to itself, so only isnan can tell that the bits came through.
  EXPECT_TRUE(std::isnan(readF32Le(bytes, 8, &cursor)));
  EXPECT_EQ(cursor, 4u);
}

TEST(ByteReader, ReadBytesCopiesWholeOrZeros) {
  const u8 bytes[] = {1, 2, 3};
  u8 out[4] = {9, 9, 9, 9};
  u64 cursor = 0;
  readBytes(out, 0, bytes, 3, &cursor);
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(out[0], 9);
  readBytes(out, 2, bytes, 3, &cursor);
  EXPECT_EQ(cursor, 2u);
  EXPECT_EQ(out[1], 2);
  // Only one byte is left and four are asked for: the whole output is zeroed rather than partly
  // filled, and the cursor moves to the length 3.
  readBytes(out, 4, bytes, 3, &cursor);
  EXPECT_EQ(cursor, 3u);
  for (u8 b : out) EXPECT_EQ(b, 0);
}
