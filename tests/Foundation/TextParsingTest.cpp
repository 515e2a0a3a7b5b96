/*
 * Checks readers that take bytes, a length and a cursor, which they move past what they used,
 * returning a fallback or a zeroed record when the text does not fit. Number reading gets the most
 * attention: fixed examples first, then generated texts compared with Python and with
 * std::from_chars, bit for bit. Addresses, angles, delimited fields and caseless matching follow
 * with hand-picked cases. The last test feeds random bytes and checks that cursors stay within the
 * length.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Foundation/TextParsing.h"
#include "PythonCheck.h"

// Without a cursor from the caller a local one starts at 0. The default fallback of -777 is no
// expected value in these tests, so a failed read cannot pass for a good one.
static f64 readDouble(const std::string& s, i64* cursor = nullptr, f64 fallback = -777) {
  i64 local = 0;
  if (!cursor) cursor = &local;
  return parseDouble((const u8*)s.data(), cursor, (i64)s.size(), fallback);
}

TEST(TextParsing, Integers) {
  struct Case {
    const char* text;
    i64 expected, cursor;
  } cases[] = {
      {"  -42x", -42, 5}, {"-", 99, 1}, {"abc", 99, 0}, {"+7", 7, 2}, {"\t5", 99, 0}, {"- 5", 99, 1},
      {"18446744073709551617", 1, 20},  // wraps
  };
  // The cursor is checked after failures too, because it does not go back: "-" returns the
  // fallback with the sign already consumed. Leading spaces are skipped but a tab is not. The long
  // number is 2^64 + 1, which wraps to 1.
  for (const Case& c : cases) {
    i64 cursor = 0;
    EXPECT_EQ(parseInteger((const u8*)c.text, &cursor, (i64)strlen(c.text), 99), c.expected) << c.text;
    EXPECT_EQ(cursor, c.cursor) << c.text;
  }
  i64 cursor = 0;
  EXPECT_EQ(parseHex((const u8*)"ff:", &cursor, 3, 99), 255);
  EXPECT_EQ(cursor, 2);
  cursor = 0;
  EXPECT_EQ(parseHex((const u8*)" 0x1", &cursor, 4, 99), 0);  // no prefix: stops at the x
  EXPECT_EQ(cursor, 2);
  cursor = 0;
  EXPECT_EQ(parseHex((const u8*)"g", &cursor, 1, 99), 99);
  EXPECT_EQ(parseStringAsInteger(makeString("123"), 0), 123);
  EXPECT_EQ(parseStringAsDouble(makeString("2.5"), 0), 2.5);
  EXPECT_EQ(parseStringAsDouble(makeString("x"), 4.0), 4.0);
}

// An escape decodes only with both digits present; the rest is kept as it is.
TEST(TextParsing, PercentEscapes) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a%20b", "a b"}, {"%41%62", "Ab"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%%41", "%A"}, {"", ""},
  };
  for (const Case& c : cases) {
    // Decoding writes over its input, so each literal is copied first. The returned length
    // replaces the old one: "a%20b" shrinks from 5 bytes to 3. In "%%41" the first % is followed
    // by "%4", not two digits, so it stays and the second one decodes to A.
    std::string text = c.text;
    i64 length = decodePercentEscapes((u8*)text.data(), (i64)text.size());
    EXPECT_EQ(text.substr(0, (size_t)length), c.expected) << c.text;
  }
}

TEST(TextParsing, DoubleExamples) {
  i64 cursor = 0;
  EXPECT_EQ(readDouble("1.5e3"), 1500);
  EXPECT_EQ(readDouble(".25"), 0.25);
  // An exponent without digits counts as absent but is still consumed, with its sign: the cursor
  // ends at 2 here and at 3 for "2e+x".
  EXPECT_EQ(readDouble("1e", &cursor), 1);
  EXPECT_EQ(cursor, 2);
  cursor = 0;
  EXPECT_EQ(readDouble("2e+x", &cursor), 2);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(readDouble("-1e400"), -INFINITY);
  EXPECT_EQ(readDouble("1e400"), INFINITY);
  EXPECT_EQ(readDouble("1e-400"), 0.0);
  EXPECT_EQ(readDouble("12345678901234567891234"), 12345678901234567891234.0);
  EXPECT_EQ(readDouble("0.99999999999999999995"), 1.0);
  // A lone point reads as zero and not as the fallback, unlike a lone minus sign further down.
  EXPECT_EQ(readDouble("."), 0.0);
  // -0.0 == 0.0 holds, so only the sign bit can show that the minus survived.
  EXPECT_TRUE(std::signbit(readDouble("-0.0")));
  cursor = 0;
  EXPECT_EQ(readDouble("x1", &cursor, 5.5), 5.5);
  EXPECT_EQ(cursor, 0);
  cursor = 0;
  EXPECT_EQ(readDouble("  -", &cursor, 5.5), 5.5);
  EXPECT_EQ(cursor, 3);
  cursor = 0;
  EXPECT_EQ(readDouble(" 3.25.5", &cursor), 3.25);
  EXPECT_EQ(cursor, 5);
  // The value is 10^-5001 times 10^5000, or 0.1. Neither the zeros nor the exponent may be judged
  // out of range alone; they have to be combined first. The next text is the same test from the
  // large side.
  std::string zeros = "0." + std::string(5000, '0') + "1e5000";
  EXPECT_EQ(readDouble(zeros), 0.1);
  std::string many = "1" + std::string(5000, '0') + "e-5000";
  EXPECT_EQ(readDouble(many), 1.0);
}

// Sixteen hex digits of the raw bits, so a comparison sees an error in the last place and the sign
// of a zero. It is also the first field of the lines given to the Python check.
static std::string bitsHex(f64 v) {
  u64 bits;
  memcpy(&bits, &v, 8);
  char text[20];
  snprintf(text, sizeof text, "%016llx", (unsigned long long)bits);
  return text;
}

static f64 asDouble(u64 bits) {
  f64 v;
  memcpy(&v, &bits, 8);
  return v;
}

// Every text is read to the nearest double, as Python's float() reads it.
TEST(TextParsing, DoublesAreCorrectlyRounded) {
  // These sit on or beside rounding boundaries. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and goes to the even one, 9007199254740992. 2.4703282292062328e-324 is just over half
  // the smallest subnormal and rounds up to it, while the text ending in 327 falls to zero.
  // 1.7976931348623158e308 still rounds to the largest double, and the one ending in 159 to
  // infinity.
  std::vector<std::string> texts = {
      "9007199254740993", "9007199254740995", "1e23", "8.988465674311579e307", "2.2250738585072011e-308",
      "2.2250738585072012e-308", "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4703282292062328e-324",
      "2.4703282292062327e-324", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
      "0.1000000000000000055511151231257827021181583404541015625", "7.2057594037927933e16",
      "123456789012345678901234567890", "0.000000000000000000000000000001", "3.141592653589793238462643383279",
      "1.00000000000000011102230246251565404236316680908203125", "4503599627370496.5", "4503599627370497.5",
      "2.675", "1e-324", "5e-324", "3e-324", "1e308", "1e309", "179769313486231580793728971405301e276"};
  // The fixed seed makes a failing text come back on the next run.
  std::mt19937_64 random(1601);
  char buffer[1200];
  for (int i = 0; i < 2000; ++i) {
    // Midpoints between neighbours, exactly and just off, in long double.
    f64 a = i % 2 ? asDouble(random() & 0x7FEFFFFFFFFFFFFFull) : asDouble(random() % 0x0020000000000000ull);
    // Odd rounds mask off the sign and the lowest exponent bit, so the exponent is never all ones
    // and a is finite. Even rounds take bits below 2^53, which are the subnormals and the smallest
    // normal doubles.
    f64 b = std::nextafter(a, INFINITY);
    // This needs a long double with more mantissa bits than f64, or the midpoint would round to
    // one of its neighbours.
    long double mid = (long double)a + ((long double)b - (long double)a) / 2;
    // 800 digits are enough to write the midpoint exactly, so the reader has to settle a real tie.
    // The shorter forms below round it and so land slightly to one side.
    snprintf(buffer, sizeof buffer, "%.800Le", mid);
    texts.push_back(buffer);
    snprintf(buffer, sizeof buffer, "%.25Le", mid);
    texts.push_back(buffer);
    snprintf(buffer, sizeof buffer, "%.18Le", mid);
    texts.push_back(buffer);
  }
  for (int i = 0; i < 100000; ++i) {
    f64 v = asDouble(random() & 0x7FFFFFFFFFFFFFFFull);
    // Only the sign was masked off here, so the bits may spell an infinity or a NaN, which have no
    // digits to read.
    if (!std::isfinite(v)) v = 0.5;
    switch (i % 4) {
      case 0: snprintf(buffer, sizeof buffer, "%.17g", v); break;
      case 1: snprintf(buffer, sizeof buffer, "%.*e", (int)(random() % 25), v); break;
      case 2: snprintf(buffer, sizeof buffer, "%.*f", (int)(random() % 12), std::ldexp((f64)(random() >> 11), (int)(random() % 80) - 60)); break;
      default: {
        // Random digits with a point somewhere and an exponent.
        int digits = (int)(random() % 30) + 1, point = (int)(random() % (digits + 1));
        std::string s;
        for (int k = 0; k < digits; ++k) {
          if (k == point) s += '.';
          s += (char)('0' + random() % 10);
        }
        // Exponents run from -345 to 334, past both ends of the double range, so overflow and
        // underflow occur too.
        s += "e" + std::to_string((int)(random() % 680) - 345);
        snprintf(buffer, sizeof buffer, "%s", s.c_str());
      }
    }
    texts.push_back(buffer);
  }
  std::vector<std::string> lines;
  for (const std::string& t : texts) {
    i64 cursor = 0;
    // With NAN as the fallback, a text that was not read shows up as wrong bits instead of a
    // plausible number.
    f64 v = parseDouble((const u8*)t.data(), &cursor, (i64)t.size(), NAN);
    EXPECT_EQ(cursor, (i64)t.size()) << t;
    lines.push_back(bitsHex(v) + " " + t);
  }
  EXPECT_EQ(runPythonCheck("parse", lines), 0);
}

// The nearest double, bit for bit, as the standard library reads the same
// texts: the writers' forms, midpoints between neighbours to many digits,
// leading zeros and long mantissas, subnormals, and exponents at both ends.
TEST(TextParsing, DoublesReadAsTheStandardLibraryReads) {
  std::mt19937_64 random(20270102);
  char buffer[128];
  int compared = 0;
  for (int i = 0; i < 300000; ++i) {
    f64 v = asDouble(random() & 0x7FEFFFFFFFFFFFFFull);
    if (random() & 1) v = -v;
    std::string t;
    switch (i % 8) {
      case 0: snprintf(buffer, sizeof buffer, "%.17g", v); break;
      case 1: snprintf(buffer, sizeof buffer, "%.*e", (int)(random() % 25), v); break;
      case 2: snprintf(buffer, sizeof buffer, "%.3f", (f64)(random() % 100000000) / 1000); break;
      case 3: snprintf(buffer, sizeof buffer, "%.17g", asDouble(random() % 0x0020000000000000ull)); break;
      case 4: {
        f64 a = std::fabs(v), b = std::nextafter(a, INFINITY);
        snprintf(buffer, sizeof buffer, "%.*Le", (int)(random() % 30) + 15, (long double)a + ((long double)b - a) / 2);
        break;
      }
      case 5: snprintf(buffer, sizeof buffer, "%.*f", (int)(random() % 12), std::ldexp((f64)(random() >> 11), (int)(random() % 80) - 60)); break;
      default: {
        // Digits with leading zeros on both sides of the point.
        for (int k = (int)(random() % 4); k > 0; --k) t += '0';
        for (int k = (int)(random() % 30); k > 0; --k) t += (char)('0' + random() % 10);
        // With no digits yet, a "0." is forced so that the number has a digit before its point.
        // Otherwise two texts in three get a point, and at least one digit follows it.
        if (t.empty() || random() % 3) {
          t += t.empty() ? "0." : ".";
          for (int k = (int)(random() % 25); k > 0; --k) t += '0';
          for (int k = (int)(random() % 40) + 1; k > 0; --k) t += (char)('0' + random() % 10);
        }
        if (random() & 1) t += "e" + std::to_string((int)(random() % 700) - 350);
        snprintf(buffer, sizeof buffer, "%s", t.c_str());
      }
    }
    t = buffer;
    f64 library;
    std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), library);
    // from_chars reports values out of range as an error and leaves library unset, so such texts
    // cannot be compared. The count at the end makes sure that skipping them does not empty the
    // test.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) continue;
    i64 cursor = 0;
    f64 ours = parseDouble((const u8*)t.data(), &cursor, (i64)t.size(), NAN);
    ASSERT_EQ(bitsHex(ours), bitsHex(library)) << t;
    ASSERT_EQ(cursor, (i64)t.size()) << t;
    ++compared;
  }
  EXPECT_GT(compared, 250000);
}

TEST(TextParsing, DegreesMinutesSeconds) {
  struct Case {
    const char* text;
    f64 expected;
  } cases[] = {
      {"12\xC2\xB0 30'", 12.5},   {"-12 30 36", -12.51}, {"12 30 36 1", -1},   {"\xC2\xB0 5", -1},
      {"", 0},                    {"\xFF", 0},           {"45.5", 45.5},       {"12\xC2\xB0 30' 36\"", 12.51},
      {"0 -30 36", -(0.5 + 0.01)}, {"12'' ", -1},         {"1\xC2\xB0 2\xC2\xB0", -1},
  };
  // Later numbers are sixtieths and 3600ths: 12 30 36 is 12 + 0.5 + 0.01. A minus on the minutes
  // counts when the degrees are 0. Empty text gives 0, while a fourth number, a repeated mark or a
  // mark before its number gives the fallback of -1. The tolerance is there because 36/3600 has no
  // exact double.
  for (const Case& c : cases) {
    i64 cursor = 0;
    EXPECT_NEAR(parseDegreesMinutesSeconds((const u8*)c.text, (i64)strlen(c.text), &cursor, -1), c.expected, 1e-12)
        << c.text;
  }
  // Another code point ends the angle and stays unread.
  const char* text = "12 30 N";
  i64 cursor = 0;
  EXPECT_NEAR(parseDegreesMinutesSeconds((const u8*)text, 7, &cursor, -1), 12.5, 1e-12);
  EXPECT_EQ(cursor, 6);
}

static AddressRecord address(const char* text, i64* cursorOut = nullptr) {
  i64 cursor = 0;
  AddressRecord r = parseAddressRecord((const u8*)text, &cursor, (i64)strlen(text));
  if (cursorOut) *cursorOut = cursor;
  return r;
}

// Compares the whole record, so a failed read that left a single field filled in does not count as
// zero.
static bool isZero(const AddressRecord& r) {
  static const AddressRecord zero = {};
  return memcmp(&r, &zero, sizeof r) == 0;
}

TEST(TextParsing, Addresses) {
  AddressRecord r = address("192.168.4.1:14550");
  EXPECT_EQ(r.family, 4);
  EXPECT_EQ(r.port, 14550);
  EXPECT_EQ(memcmp(r.address, "\xC0\xA8\x04\x01", 4), 0);
  r = address("10.0.0.2");
  EXPECT_EQ(r.family, 4);
  EXPECT_EQ(r.port, 0);
  // One bad part must clear the parts already read: an octet of 256, a port of 65536, a group
  // above four hex digits, a missing bracket. The shortened form with "::" is refused as well.
  for (const char* bad : {"192.168.4", "192.168.4.256", "256.1.1.1", "1.2.3.-1", "1.2.3.4:65536", "[::1]",
                          "[fe80:0:0:0:0:0:0:10000]", "[1:2:3:4:5:6:7:8", "", "abc"}) {
    EXPECT_TRUE(isZero(address(bad))) << bad;
  }
  r = address("[fe80:0:0:0:0:0:0:1]:5760");
  EXPECT_EQ(r.family, 6);
  EXPECT_EQ(r.port, 5760);
  const u8 v6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(r.address, v6, 16), 0);

  i64 cursor;
  const char* bluetooth = "00:11:22:33:44:55{00001101-0000-1000-8000-00805F9B34FB}";
  r = address(bluetooth, &cursor);
  EXPECT_EQ(r.family, 177);
  // In this family the six hardware address bytes lie at the very start of the record, and
  // r.address holds the 16 bytes from the braces in the order they are written.
  EXPECT_EQ(memcmp(&r, "\x00\x11\x22\x33\x44\x55", 6), 0);
  const u8 serial[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                         0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_EQ(memcmp(r.address, serial, 16), 0);
  EXPECT_EQ(cursor, (i64)strlen(bluetooth));
  // The first group has seven digits instead of eight. Only the part in braces is lost: it stays
  // zero while the hardware address and the family are kept.
  r = address("AA:BB:CC:DD:EE:FF{0000110-0000-1000-8000-00805F9B34FB}");
  EXPECT_EQ(r.family, 177);
  EXPECT_EQ(memcmp(&r, "\xAA\xBB\xCC\xDD\xEE\xFF", 6), 0);
  const u8 none[16] = {};
  EXPECT_EQ(memcmp(r.address, none, 16), 0);
}

TEST(TextParsing, TextsAndComparisons) {
  const char* text = "abc,def";
  i64 cursor = 0;
  // The delimiter is consumed but not returned, so the cursor stands at 4 and the next read starts
  // on "def".
  String s = readStringUntil(',', (const u8*)text, &cursor, 7);
  EXPECT_EQ(std::string((const char*)s.text, s.length), "abc");
  EXPECT_EQ(cursor, 4);
  s = readStringToEnd((const u8*)text, &cursor, 7);
  EXPECT_EQ(std::string((const char*)s.text, s.length), "def");
  EXPECT_EQ(cursor, 7);
  // A long field fills the String and the cursor still ends after the delimiter.
  std::string longField = std::string(300, 'x') + ";rest";
  cursor = 0;
  s = readStringUntil(';', (const u8*)longField.data(), &cursor, (i64)longField.size());
  EXPECT_EQ(s.length, 253);
  EXPECT_EQ(s.truncated, 1);
  EXPECT_EQ(cursor, 301);

  const char* spaced = " \t\r\nx";
  cursor = 0;
  // This stops at the carriage return, index 2, and the next call goes on from there across both
  // line-end characters.
  skipSpacesAndTabs((const u8*)spaced, &cursor, 5);
  EXPECT_EQ(cursor, 2);
  skipWhitespace((const u8*)spaced, &cursor, 5);
  EXPECT_EQ(cursor, 4);

  auto span = [](const char* t) { return Span{(u8*)t, (i64)strlen(t)}; };
  Span a = span("Waypoint Latitude"), b = span("WP Lat"), c = span("x");
  // The letters need only appear in order, with anything between them: W, p, L, a, t. An empty
  // pattern matches any text.
  EXPECT_EQ(matchesSubsequenceIgnoringCase("wplat", &a), 1);
  EXPECT_EQ(matchesSubsequenceIgnoringCase("wplat", &b), 1);
  EXPECT_EQ(matchesSubsequenceIgnoringCase("wplng", &b), 0);
  EXPECT_EQ(matchesSubsequenceIgnoringCase("", &c), 1);
  EXPECT_EQ(endsWithIgnoringCase((const u8*)"MAP.PNG", 7, ".png"), 1);
  EXPECT_EQ(endsWithIgnoringCase((const u8*)"png", 3, ".png"), 0);
  EXPECT_EQ(endsWithIgnoringCase((const u8*)"a", 1, ""), 1);
  EXPECT_EQ(equalsIgnoringCase("custom", (const u8*)"Custom", 6), 1);
  EXPECT_EQ(equalsIgnoringCase("custom", (const u8*)"customs", 7), 0);
  EXPECT_EQ(equalsIgnoringCase("", (const u8*)"", 0), 1);
}

// Random bytes never crash a reader or move a cursor backwards or past the end.
TEST(TextParsing, RandomBytesAreSafe) {
  std::mt19937_64 random(7);
  // Made of characters the readers give a meaning to, plus broken UTF-8, so that random strings
  // get further than the first byte. The draw below leaves out the closing zero of the array.
  const char alphabet[] = "0123456789.eE+-: []{}\xC2\xB0'\"abcdefABCDEF\xFF\x80";
  for (int i = 0; i < 20000; ++i) {
    u8 text[64];
    i64 length = (i64)(random() % 64);
    for (i64 k = 0; k < length; ++k) text[k] = (u8)alphabet[random() % (sizeof alphabet - 1)];
    i64 cursor = 0;
    parseDouble(text, &cursor, length, 0);
    EXPECT_LE(cursor, length);
    cursor = 0;
    parseAddressRecord(text, &cursor, length);
    EXPECT_LE(cursor, length);
    cursor = 0;
    parseDegreesMinutesSeconds(text, length, &cursor, 0);
    EXPECT_LE(cursor, length);
  }
}
