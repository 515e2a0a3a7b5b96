/*
 * Checks the writers that append to a buffer through a ByteWriter, which carries the position, the
 * capacity and an overflow flag. Once a write does not fit, the flag stays set and later writes
 * leave the position alone. A counting writer goes through the same calls without a buffer, so a
 * length can be measured first. Length fields are reserved before their content and patched after
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/ByteReader.h"
#include "Foundation/ByteWriter.h"

static std::string textOf(const u8* buffer, const ByteWriter& w) {
  return std::string((const char*)buffer, (size_t)w.position);
}

TEST(ByteWriter, CopyAndWholeOverflow) {
  u8 buffer[8] = {};
  ByteWriter w = makeByteWriter(buffer, 8);
  w.position = 5;
  // From 5, ten bytes would end at 15, so the position stops at the capacity 8 and the flag is
  // set.
  writeBytes("0123456789", 10, &w);
  EXPECT_EQ(w.position, 8);
  EXPECT_EQ(w.overflow, 1);
  writeByte('x', &w);
  EXPECT_EQ(w.position, 8);

  w = makeByteWriter(buffer, 8);
  w.position = 6;
  // A fixed-size value goes in whole or not at all: four bytes do not fit into the two left, so
  // the position stays 6. The single byte below would fit, but the flag already blocks it.
  writeU32Le(0x01020304, &w);
  EXPECT_EQ(w.position, 6);
  EXPECT_EQ(w.overflow, 1);
  writeByte(1, &w);  // sticky
  EXPECT_EQ(w.position, 6);
}

TEST(ByteWriter, FixedSizeAndHex) {
  u8 buffer[64];
  ByteWriter w = makeByteWriter(buffer, 64);
  writeU16Be(0x0102, &w);
  writeU16Le(0x0102, &w);
  writeU32Be(0x01020304, &w);
  writeI32Le(-2, &w);
  writeF32Le(1.0f, &w);
  const u8 expected[] = {1, 2, 2, 1, 1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F};
  ASSERT_EQ(w.position, 16);
  EXPECT_EQ(memcmp(buffer, expected, 16), 0);
  w = makeByteWriter(buffer, 64);
  writeHexDigits(0x1F, 4, &w);
  const u8 bytes[] = {0x0A, 0xFF};
  writeHexBytes(bytes, 2, &w);
  // Zero digits write nothing, whatever the value.
  writeHexDigits(5, 0, &w);
  EXPECT_EQ(textOf(buffer, w), "001F0AFF");
  u64 cursor = 0;
  const u8 one[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(readF64Be(one, sizeof one, &cursor), 1.0);
  EXPECT_EQ(cursor, 8u);
}

TEST(ByteWriter, RightAlignedColumnsAndCountingPass) {
  u8 buffer[32];
  ByteWriter w = makeByteWriter(buffer, 32);
  writeCString("1234", &w);
  // The number is the column where the text ends, not a field width: 10 - 4 - 3 leaves three
  // spaces. With column 5 below there is no room for spaces, and the text is still written in
  // full.
  writeCStringRightAligned("abc", 10, &w);
  EXPECT_EQ(textOf(buffer, w), "1234   abc");
  w = makeByteWriter(buffer, 32);
  writeCString("1234", &w);
  writeCStringRightAligned("abc", 5, &w);
  EXPECT_EQ(textOf(buffer, w), "1234abc");
  w = makeByteWriter(buffer, 32);
  writeDecimalRightAligned(-42, 6, &w);
  EXPECT_EQ(textOf(buffer, w), "   -42");
  ByteWriter counter = makeCountingWriter();
  writeDecimalRightAligned(-42, 6, &counter);
  EXPECT_EQ(counter.position, 6);
  // Alignment counts bytes, not characters: this text is two characters in four bytes, so column 6
  // gets two spaces.
  u8 sourceText[] = "x\xE2\x82\xAC";
  ByteWriter source = makeByteWriter(sourceText, 4);
  source.position = 4;
  w = makeByteWriter(buffer, 32);
  writeTextRightAligned(&source, 6, &w);
  EXPECT_EQ(textOf(buffer, w), "  x\xE2\x82\xAC");
  // Spaces stop at the capacity.
  w = makeByteWriter(buffer, 3);
  writeCStringRightAligned("ab", 10, &w);
  EXPECT_EQ(w.position, 3);
  EXPECT_EQ(w.overflow, 1);
  // A counting writer with a capacity must stop and flag just as the real one does, or the two
  // passes would disagree.
  counter = ByteWriter{0, 3, 0, nullptr};
  writeCStringRightAligned("ab", 10, &counter);
  EXPECT_EQ(counter.position, 3);
  EXPECT_EQ(counter.overflow, 1);
}

TEST(ByteWriter, LengthFields) {
  u8 buffer[16] = {};
  ByteWriter w = makeByteWriter(buffer, 16);
  writeByte(0xAA, &w);
  LengthFieldMark mark = reserveLengthField(LengthFieldU16Le, &w);
  writeBytes("xyz", 3, &w);
  patchLengthField(&mark, 0x1234);
  // One byte, the two reserved and three of content make 6; patching writes into the reserved
  // place and does not move the position.
  EXPECT_EQ(w.position, 6);
  EXPECT_EQ(buffer[1], 0x34);
  EXPECT_EQ(buffer[2], 0x12);
  LengthFieldMark big = reserveLengthField(LengthFieldU24Be, &w);
  patchLengthField(&big, 0x010203);
  EXPECT_EQ(buffer[6], 1);
  EXPECT_EQ(buffer[8], 3);

  ByteWriter small = makeByteWriter(buffer, 1);
  // Four bytes do not fit into one, so the mark is of kind None and patching it does nothing.
  LengthFieldMark none = reserveLengthField(LengthFieldU32Be, &small);
  EXPECT_EQ(none.kind, (u32)LengthFieldNone);
  patchLengthField(&none, 5);
  EXPECT_EQ(small.position, 0);
}
