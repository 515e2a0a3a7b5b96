#include <gtest/gtest.h>

#include <string>

#include "Foundation/Utf8.h"

TEST(Utf8, DecodeForwards) {
  const u8 euro[] = {0xE2, 0x82, 0xAC};
  i64 cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(euro, 3, &cursor), 0x20AC);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(decodeNextCodePoint(euro, 3, &cursor), CodePointEnd);
  EXPECT_EQ(cursor, 3);
  cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(euro, 2, &cursor), CodePointCutOff);
  EXPECT_EQ(cursor, 2);
  const u8 broken[] = {0xE2, 0x41};
  cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(broken, 2, &cursor), CodePointMalformed);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(decodeNextCodePoint(broken, 2, &cursor), 0x41);
  for (u8 lone : {(u8)0x80, (u8)0xFF, (u8)0xFE}) {
    cursor = 0;
    EXPECT_EQ(decodeNextCodePoint(&lone, 1, &cursor), CodePointMalformed);
    EXPECT_EQ(cursor, 1);
  }
  // The 31-bit six-byte form.
  const u8 six[] = {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF};
  cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(six, 6, &cursor), 0x7FFFFFFF);
}

TEST(Utf8, DecodeBackwards) {
  const u8 text[] = {0x61, 0xE2, 0x82, 0xAC};
  i64 cursor = 4;
  EXPECT_EQ(decodePreviousCodePoint(text, &cursor), 0x20AC);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(decodePreviousCodePoint(text, &cursor), 0x61);
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(decodePreviousCodePoint(text, &cursor), CodePointEnd);
  const u8 tail[] = {0x82, 0xAC};
  cursor = 2;
  EXPECT_EQ(decodePreviousCodePoint(tail, &cursor), CodePointEnd);
  const u8 stray[] = {0x41, 0x82};
  cursor = 2;
  EXPECT_EQ(decodePreviousCodePoint(stray, &cursor), CodePointMalformed);
}

TEST(Utf8, EncodeAllLengthsRoundTrip) {
  for (i32 c : {0x41, 0x7FF, 0xFFFF, 0x1F600, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF}) {
    u8 buffer[6];
    ByteWriter w = makeByteWriter(buffer, 6);
    writeCodePoint(c, &w);
    i64 cursor = 0;
    EXPECT_EQ(decodeNextCodePoint(buffer, w.position, &cursor), c);
    EXPECT_EQ(cursor, w.position);
  }
  u8 buffer[4];
  ByteWriter w = makeByteWriter(buffer, 2);
  writeCodePoint(-5, &w);
  EXPECT_EQ(w.overflow, 0);
  writeCodePoint(0x20AC, &w);
  EXPECT_EQ(w.position, 0);
  EXPECT_EQ(w.overflow, 1);
}

TEST(Utf8, Utf16Conversions) {
  u8 source[] = {'a', 'b', 0xF0, 0x9F, 0x98, 0x80};
  ByteWriter text = makeByteWriter(source, 6);
  text.position = 6;
  u16 out[8];
  EXPECT_EQ(convertUtf8ToUtf16(&text, out, 8), 4u);
  EXPECT_EQ(out[2], 0xD83D);
  EXPECT_EQ(out[3], 0xDE00);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(convertUtf8ToUtf16(&text, out, 4), 2u);  // the pair does not fit
  EXPECT_EQ(out[2], 0);
  out[0] = 7;
  EXPECT_EQ(convertUtf8ToUtf16(&text, out, 1), 0u);
  EXPECT_EQ(out[0], 0);

  u8 buffer[16];
  ByteWriter w = makeByteWriter(buffer, 16);
  const u16 pair[] = {0xD83D, 0xDE00};
  writeUtf16AsUtf8(pair, 2, &w);
  EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), "\xF0\x9F\x98\x80");
  const u16 cases[][3] = {{0xD800, 0x0041, 0}, {0x0041, 0x0000, 0x0042}, {0xDC00, 0x41, 0xD800}};
  for (const auto& units : cases) {
    w = makeByteWriter(buffer, 16);
    writeUtf16AsUtf8(units, 3, &w);
    EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), "A");
  }
}
