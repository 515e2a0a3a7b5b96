#include <gtest/gtest.h>

#include <string>

#include "Foundation/Formatter.h"
#include "Foundation/String.h"

static std::string text(const String& s) { return std::string((const char*)s.text, s.length); }

TEST(String, LiteralOfCapacityFitsAndOneMoreTruncates) {
  std::string fits(253, 'x'), over(254, 'x');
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
