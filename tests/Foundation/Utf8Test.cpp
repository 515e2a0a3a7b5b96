#include <gtest/gtest.h>

#include <string>
#include <vector>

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
}

// The edges of well-formed UTF-8 decode forwards and backwards; an overlong
// form, a surrogate, a value past U+10FFFF and the old five- and six-byte
// forms are malformed, each byte on its own, so that no other text can hide
// inside them (C0 8A once read as a line break).
TEST(Utf8, OnlyWellFormedSequencesDecode) {
  struct Case {
    std::vector<u8> bytes;
    i32 codePoint;  // for a well-formed sequence
  } wellFormed[] = {
      {{0xC2, 0x80}, 0x80},          {{0xDF, 0xBF}, 0x7FF},          {{0xE0, 0xA0, 0x80}, 0x800},
      {{0xED, 0x9F, 0xBF}, 0xD7FF},  {{0xEE, 0x80, 0x80}, 0xE000},   {{0xEF, 0xBF, 0xBF}, 0xFFFF},
      {{0xF0, 0x90, 0x80, 0x80}, 0x10000}, {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
  };
  for (const Case& c : wellFormed) {
    i64 cursor = 0, length = (i64)c.bytes.size();
    EXPECT_EQ(decodeNextCodePoint(c.bytes.data(), length, &cursor), c.codePoint);
    EXPECT_EQ(cursor, length);
    EXPECT_EQ(decodePreviousCodePoint(c.bytes.data(), &cursor), c.codePoint);
    EXPECT_EQ(cursor, 0);
    EXPECT_TRUE(isWellFormedUtf8(c.bytes.data(), length));
  }
  const std::vector<u8> illFormed[] = {
      {0xC0, 0x8A},                    // a line break, overlong
      {0xC1, 0xBF},                    // overlong pair
      {0xE0, 0x80, 0x8A},              // overlong triple
      {0xE0, 0x9F, 0xBF},              // U+07FF, overlong
      {0xED, 0xA0, 0x80},              // U+D800
      {0xED, 0xBF, 0xBF},              // U+DFFF
      {0xF0, 0x80, 0x80, 0x8A},        // overlong quadruple
      {0xF0, 0x8F, 0xBF, 0xBF},        // U+FFFF, overlong
      {0xF4, 0x90, 0x80, 0x80},        // U+110000
      {0xF5, 0x80, 0x80, 0x80},        // no lead
      {0xF8, 0x80, 0x80, 0x80, 0x8A},  // five bytes
      {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF},  // six bytes
  };
  for (const std::vector<u8>& bytes : illFormed) {
    i64 length = (i64)bytes.size();
    for (i64 at = 0; at < length; ++at) {
      i64 cursor = at;
      EXPECT_EQ(decodeNextCodePoint(bytes.data(), length, &cursor), CodePointMalformed) << (int)bytes[0] << " " << at;
      EXPECT_EQ(cursor, at + 1);
    }
    i64 cursor = length;
    EXPECT_EQ(decodePreviousCodePoint(bytes.data(), &cursor), CodePointMalformed) << (int)bytes[0];
    EXPECT_FALSE(isWellFormedUtf8(bytes.data(), length));
  }
  // A well-formed start cut by the end, and one that could not go on.
  const u8 start[] = {0xF0, 0x90, 0x80};
  i64 cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(start, 3, &cursor), CodePointCutOff);
  EXPECT_EQ(cursor, 3);
  const u8 surrogateStart[] = {0xED, 0xA0};
  cursor = 0;
  EXPECT_EQ(decodeNextCodePoint(surrogateStart, 2, &cursor), CodePointMalformed);
  EXPECT_EQ(cursor, 1);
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
  for (i32 c : {0x41, 0x7FF, 0xFFFF, 0x1F600, 0x10FFFF}) {
    u8 buffer[6];
    ByteWriter w = makeByteWriter(buffer, 6);
    writeCodePoint(c, &w);
    i64 cursor = 0;
    EXPECT_EQ(decodeNextCodePoint(buffer, w.position, &cursor), c);
    EXPECT_EQ(cursor, w.position);
  }
  // Past U+10FFFF the encoder still writes the long forms, which read back
  // as malformed.
  for (i32 c : {0x110000, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF}) {
    u8 buffer[6];
    ByteWriter w = makeByteWriter(buffer, 6);
    writeCodePoint(c, &w);
    EXPECT_EQ(w.position, c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6);
    i64 cursor = 0;
    EXPECT_EQ(decodeNextCodePoint(buffer, w.position, &cursor), CodePointMalformed);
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
