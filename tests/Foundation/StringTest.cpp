/*
 * Pins down a fixed-capacity String and the formatters that write into one. The checks cover what
 * happens at the 253-byte limit, how malformed UTF-8 and embedded zeros are read, how paths are
 * split, and which argument a placeholder picks. Several tests pass one out String to call after
 * call, so their expectations also require a format call to replace the old content rather than
 * append to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/Formatter.h"
#include "Foundation/String.h"
#include "TestSupport.h"

TEST(String, LiteralOfCapacityFitsAndOneMoreTruncates) {
  std::string fits(253, 'x'), over(254, 'x');
  // The limit is 253 text bytes with a closing zero at text[253]. The 254th byte is dropped and
  // sets truncated, and appending to a full String leaves its length alone.
  String a = makeString(fits.c_str());
  EXPECT_EQ(a.length, 253);
  EXPECT_EQ(a.truncated, 0);
  String b = makeString(over.c_str());
  EXPECT_EQ(b.length, 253);
  EXPECT_EQ(b.truncated, 1);
  EXPECT_EQ(b.text[253], 0);
  appendCString(&b, "more");
  EXPECT_EQ(b.length, 253);
}

TEST(Formatter, Placeholders) {
  // A placeholder with a digit picks that argument, and a bare @ picks by its own position among
  // the placeholders, so "@2 @" gives "2 2". @0 stays as text and takes no position, which is why
  // the next @ still reads the first argument.
  struct Case {
    const char* pattern;
    i64 a, b;
    const char* expected;
  } cases[] = {
      {"Item @ of @", 3, 10, "Item 3 of 10"}, {"@2-@1", 1, 2, "2-1"}, {"@2 @", 1, 2, "2 2"},
      {"@@", 1, 2, "12"}, {"a@0b @", 7, 8, "a@0b 7"}, {"@ @ @", 1, 2, "1 2 @ParameterIndexError"},
  };
  for (const Case& c : cases) {
    String out;
    formatIntInt(&out, c.pattern, c.a, c.b);
    EXPECT_EQ(text(out), c.expected) << c.pattern;
  }
  String out;
  EXPECT_EQ(text(*formatChar(&out, "50@", 37)), "50%");
  EXPECT_EQ(text(*formatHex(&out, "0x@", 255, 4)), "0x00FF");
  EXPECT_EQ(text(*formatDec(&out, "@ m", 1234, 2)), "12.34 m");
  const u8 bytes[] = {0xDE, 0xAD};
  EXPECT_EQ(text(*formatHexBytes(&out, "@", bytes, 2)), "DEAD");
}

static std::string bytesOf(const u8* data, size_t n) { return std::string((const char*)data, n); }

TEST(String, ConstructorsAndRecoding) {
  EXPECT_EQ(stringFromBytes("abc", 0).length, 0);
  EXPECT_EQ(stringFromBytes("abc", -5).length, 0);
  const u8 stray[] = {0x41, 0xFF, 0x42};
  EXPECT_EQ(text(stringFromUtf8Bytes(stray, 3)), "AB");
  const u8 cut[] = {0x41, 0xE2, 0x82};
  EXPECT_EQ(text(stringFromUtf8Bytes(cut, 3)), "A");
  const u8 withZero[] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(text(stringFromUtf8(withZero, 5)), "ab");
  EXPECT_EQ(text(stringFromInteger(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(text(stringFromFixedPoint(12345, 2)), "123.45");
  // 1.25 is exact in binary, so this is a true tie and it must round up, where printf would round
  // to even and give 1.2.
  EXPECT_EQ(text(stringFromDouble(1.25, 1)), "1.3");
  EXPECT_EQ(text(stringFromDoubleTrimmed(1.5, 3)), "1.5");
  EXPECT_EQ(text(stringFromHex(0xBEEF, 6)), "00BEEF");
  EXPECT_EQ(text(stringFromCodePoint(0x20AC)), "\xE2\x82\xAC");
  EXPECT_EQ(stringFromCodePoint(-1).length, 0);
  // A code point is never split at the capacity: 252 bytes + a 3-byte one.
  std::string text252(252, 'x');
  String s = makeString(text252.c_str());
  appendString(&s, stringFromCodePoint(0x20AC));
  EXPECT_EQ(s.length, 253);  // a byte copy keeps what fits, even mid-sequence
  // 252 + 3 bytes would pass 253, so the decoder drops the whole code point and stops at 252.
  String r = stringFromUtf8Bytes((const u8*)(text252 + "\xE2\x82\xAC").c_str(), 255);
  EXPECT_EQ(r.length, 252);
  EXPECT_EQ(r.truncated, 1);
  (void)bytesOf;
}

TEST(String, PathsAndCase) {
  EXPECT_EQ(text(getBaseName(makeString("Missions/a/b.csv"))), "b.csv");
  EXPECT_EQ(text(getBaseName(makeString("b.csv"))), "b.csv");
  EXPECT_EQ(text(getBaseName(makeString("dir/"))), "");
  String path = makeString("a\\b/c");
  EXPECT_EQ(text(splitFirstPathComponent(&path)), "a");
  EXPECT_EQ(text(path), "b/c");
  EXPECT_EQ(text(splitFirstPathComponent(&path)), "b");
  EXPECT_EQ(text(path), "c");
  // Without a separator the result is empty and the path stays as it was, so a caller's loop must
  // take the rest from path itself.
  EXPECT_EQ(text(splitFirstPathComponent(&path)), "");
  EXPECT_EQ(text(path), "c");
  EXPECT_EQ(text(toResourceName(makeString("font sdf.png"))), "FONT_SDF.PNG");
  EXPECT_EQ(text(toUpperAscii(makeString("\xC3\xA9t\xC3\xA9"))), "\xC3\xA9T\xC3\xA9");
}

TEST(Formatter, ArgumentKinds) {
  String out;
  String name = makeString("Wiris");
  u8 writerText[] = "ok\xFF!";
  ByteWriter textArg = makeByteWriter(writerText, 4);
  textArg.position = 4;
  i32 alpha = 0x3B1;
  i64 number = -12;
  FormatHex hex = {0xAB, 3};
  FormatDec dec = {-5, 2};
  const u8 raw[] = {'h', 'i'};
  FormatBytes bytes = {raw, 2};
  FormatBytes hexBytes = {raw, 2};
  // Entry i of arguments is read as the type named by entry i of kinds, so both arrays must keep
  // the same order. Kind 42 is unknown and prints nothing, while the eleventh placeholder lies
  // past the count of 10 and prints the error text.
  void* arguments[] = {&name, &textArg, (void*)"c", &alpha, &number, &hex, &dec, &bytes, &hexBytes, &number};
  u32 kinds[] = {FormatArgStr, FormatArgText, FormatArgCStr, FormatArgChar, FormatArgInt,
                 FormatArgHex, FormatArgDec,  FormatArgBytes, FormatArgHexBytes, 42};
  formatArgs(&out, "@|@|@|@|@|@|@|@|@|@|@", arguments, kinds, 10);
  EXPECT_EQ(text(out), "Wiris|ok!|c|\xCE\xB1|-12|0AB|-0.05|hi|6869||@ParameterIndexError");
  // An index is a single digit: "@27R" is argument 2 followed by "7R".
  EXPECT_EQ(text(*formatStrChar(&out, "LR1, @27R, @1", makeString("Wiris Pro"), 0x3B1)), "LR1, \xCE\xB1" "7R, Wiris Pro");
  EXPECT_EQ(text(*formatInt(&out, "@ and @", 5)), "5 and @ParameterIndexError");
  EXPECT_EQ(text(*formatInt(&out, "end@", 5)), "end5");
  // Truncation keeps 253 bytes and never splits a code point argument.
  std::string pattern(252, 'x');
  pattern += "@";
  formatChar(&out, pattern.c_str(), 0x20AC);
  EXPECT_EQ(out.length, 252);
  EXPECT_EQ(out.truncated, 1);
  std::string longPattern(300, 'y');
  formatInt(&out, longPattern.c_str(), 1);
  EXPECT_EQ(out.length, 253);
  EXPECT_EQ(out.truncated, 1);
  EXPECT_EQ(out.text[253], 0);
}
