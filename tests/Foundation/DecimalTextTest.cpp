#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Foundation/DecimalText.h"
#include "PythonCheck.h"

static std::string writeToText(f64 v, u32 S, u32 N, u8 trim, i64 capacity = 2000) {
  static u8 buffer[2000];
  ByteWriter w = makeByteWriter(buffer, capacity);
  writeDouble(v, S, N, trim, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

template <typename F>
static std::string written(F write) {
  u8 buffer[64];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  write(&w);
  return std::string((const char*)buffer, (size_t)w.position);
}

TEST(DecimalText, Integers) {
  EXPECT_EQ(written([](ByteWriter* w) { writeSignedDecimal(0, w); }), "0");
  EXPECT_EQ(written([](ByteWriter* w) { writeSignedDecimal(-7, w); }), "-7");
  EXPECT_EQ(written([](ByteWriter* w) { writeSignedDecimal(INT64_MAX, w); }), "9223372036854775807");
  // The most negative value keeps its true magnitude.
  EXPECT_EQ(written([](ByteWriter* w) { writeSignedDecimal(INT64_MIN, w); }), "-9223372036854775808");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(12345, 2, w); }), "123.45");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(-5, 2, w); }), "-0.05");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(7, 0, w); }), "7");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(5, 3, w); }), "0.005");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(-12345, 0, w); }), "-12345");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(INT64_MIN, 3, w); }), "-9223372036854775.808");
  EXPECT_EQ(written([](ByteWriter* w) { writeFixedPoint(INT64_MIN, 0, w); }), "-9223372036854775808");
}

TEST(DecimalText, DigitsStopAtCapacity) {
  u8 buffer[2];
  ByteWriter w = makeByteWriter(buffer, 2);
  writeSignedDecimal(12345, &w);
  EXPECT_EQ(std::string((const char*)buffer, 2), "12");
  EXPECT_EQ(w.overflow, 1);
  EXPECT_EQ(writeToText(1234.5678, 0, 3, 0, 6), "1234.5");
  // The infinity sign is written whole or not at all.
  EXPECT_EQ(writeToText(-INFINITY, 0, 3, 0, 3), "-");
}

TEST(DecimalText, DoubleExamples) {
  struct Case {
    f64 value;
    u32 S, N;
    u8 trim;
    const char* expected;
  } cases[] = {
      {2.5, 0, 0, 0, "3"},
      {0.125, 0, 2, 0, "0.13"},
      {-0.0004, 0, 2, 0, "-0.00"},
      {0.1, 0, 20, 0, "0.10000000000000000555"},
      {1.5, 0, 3, 1, "1.5"},
      {2.0, 0, 3, 1, "2"},
      {0.0, 0, 3, 0, "0.000"},
      {0.0, 0, 3, 1, "0"},
      {-0.0, 0, 2, 0, "0.00"},
      {0.1, 16, 16, 1, "0.1"},
      {1234567.0, 16, 16, 1, "1234567"},
      {1e-20, 16, 16, 1, "9.999999999999999e-21"},
      {123456789012345678.0, 16, 16, 1, "1.234567890123457e17"},
      {1e20, 16, 16, 1, "1.000000000000000e20"},
      {0.996, 0, 2, 0, "1.00"},
      {9.5, 0, 0, 0, "10"},
      {-1.5, 0, 0, 0, "-2"},
      {5e-324, 16, 16, 1, "4.940656458412465e-324"},
      {DBL_MAX, 16, 16, 1, "1.797693134862316e308"},
      {NAN, 0, 2, 0, "NaN"},
      {INFINITY, 0, 2, 0, "\xE2\x88\x9E"},
      {-INFINITY, 16, 16, 1, "-\xE2\x88\x9E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeToText(c.value, c.S, c.N, c.trim), c.expected) << c.value << " " << c.S << " " << c.N;
  }
}

TEST(DecimalText, CountingPassMatchesWritingPass) {
  for (f64 v : {0.1, 1e300, 5e-324, -123.456, 1e-7}) {
    ByteWriter counter = makeCountingWriter();
    writeDouble(v, 0, 30, 0, &counter);
    EXPECT_EQ((size_t)counter.position, writeToText(v, 0, 30, 0).size());
  }
}

static f64 fromBits(u64 bits) {
  f64 v;
  memcpy(&v, &bits, 8);
  return v;
}

static std::string hexBits(f64 v) {
  u64 bits;
  memcpy(&bits, &v, 8);
  char text[20];
  snprintf(text, sizeof text, "%016llx", (unsigned long long)bits);
  return text;
}

static std::string caseLine(f64 v, u32 S, u32 N, u8 trim) {
  return hexBits(v) + " " + std::to_string(S) + " " + std::to_string(N) + " " + std::to_string(trim) + " " +
         writeToText(v, S, N, trim);
}

// Every digit and rounding decision against Python's exact decimal value of
// the double.
TEST(DecimalText, DoublesMatchExactExpansion) {
  std::vector<std::string> lines;
  const f64 hard[] = {0.1, 0.125, 0.5, 1.5, 2.5, 0.05, 0.15, 0.35, 1e23, 9007199254740992.0, 9007199254740993.0,
                      9007199254740994.0, 9007199254740991.0, 5e-324, 1e-323, DBL_MIN, fromBits(0x000FFFFFFFFFFFFFull),
                      DBL_MAX, 1e-20, 1e20, 1e16, 1e15, 999999999999999.9, 0.999999999999999, 123456789012345678.0,
                      0.000123456, 4.35, 1.005, 2.675, 1e-7, 1e-5, 1e22, 1e21, 18446744073709551616.0, 0.3};
  for (f64 v : hard) {
    for (f64 s : {v, -v}) {
      for (u32 n = 0; n <= 20; ++n) lines.push_back(caseLine(s, 0, n, (u8)(n & 1)));
      for (u32 n : {1u, 2u, 5u, 15u, 16u, 17u, 19u, 20u, 25u}) {
        lines.push_back(caseLine(s, 16, n, 1));
        lines.push_back(caseLine(s, 16, n, 0));
        lines.push_back(caseLine(s, 3, n, 1));
      }
      lines.push_back(caseLine(s, 0, 1100, 0));
      lines.push_back(caseLine(s, 0, 400, 1));
    }
  }
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 100000; ++i) {
    f64 v;
    switch (i % 4) {
      case 0: v = fromBits(random()); break;  // anywhere in the range
      case 1: v = std::ldexp((f64)(random() >> 11), (int)(random() % 120) - 90); break;
      case 2: v = (f64)(i64)(random() % 2000000 - 1000000) / 1000.0; break;  // decimals near halfway
      default: v = std::ldexp((f64)(random() >> 11), (int)(random() % 2098) - 1126); break;
    }
    if (std::isnan(v)) v = 1.0;
    u32 choice = (u32)(random() % 4);
    if (choice == 0) lines.push_back(caseLine(v, 16, 16, 1));
    else if (choice == 1) lines.push_back(caseLine(v, 0, (u32)(random() % 19), (u8)(random() & 1)));
    else if (choice == 2) lines.push_back(caseLine(v, (u32)(random() % 20 + 1), (u32)(random() % 24 + 1), (u8)(random() & 1)));
    else lines.push_back(caseLine(v, 0, (u32)(random() % 60), 0));
  }
  EXPECT_EQ(runPythonCheck("write", lines), 0);
}

// Significant digits over the whole range, where a 128-bit power of ten
// decides the digits unless its error could matter: exact halves (a * 10^j / 2)
// and their neighbours must come out as the exact value says, as must every
// other digit count and magnitude.
TEST(DecimalText, SignificantDigitsOverTheWholeRange) {
  std::vector<std::string> lines;
  std::mt19937_64 random(20261215);
  for (int j = 1; j <= 22; ++j) {
    for (int i = 0; i < 40; ++i) {
      u64 a = (random() % 2000000) * 2 + 1;
      f64 v = (f64)a * std::pow(10.0, j) / 2;
      for (f64 s : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
        for (u32 n = 1; n <= 18; ++n) lines.push_back(caseLine(s, 17, n, 1));
      }
    }
  }
  for (int i = 0; i < 60000; ++i) {
    f64 v = fromBits(random() & 0x7FEFFFFFFFFFFFFFull);
    if (i % 5 == 0) v = fromBits(random() % 0x0010000000000000ull);  // subnormal
    u32 n = (u32)(random() % 18 + 1);
    lines.push_back(caseLine(i & 1 ? -v : v, (u32)(random() % 3 ? 16 : 400), n, (u8)(i % 3 == 0)));
  }
  EXPECT_EQ(runPythonCheck("write", lines), 0);
}

static std::string shortestText(f64 v) {
  u8 buffer[64];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeShortestDouble(v, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

// The settings file's numbers: as few digits as read back to the same double.
TEST(DecimalText, ShortestTextReadsBackExactly) {
  struct Case {
    f64 value;
    const char* expected;
  } cases[] = {
      {0.1, "0.1"},
      {1e-20, "1e-20"},
      {120, "120"},
      {-122.145984, "-122.145984"},
      {0.1 + 0.2, "3.0000000000000004e-1"},
      {1e16, "10000000000000000"},
      {1e17, "1e17"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {DBL_MAX, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {0.0, "0"},
      {-0.0, "-0"},
      {INFINITY, "\xE2\x88\x9E"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortestText(c.value), c.expected) << c.value;

  std::vector<std::string> lines;
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 20000; ++i) {
    f64 v;
    switch (i % 4) {
      case 0: v = fromBits(random() & 0xFFEFFFFFFFFFFFFFull); break;  // finite, either sign
      case 1: v = (f64)(i64)(random() % 2000000 - 1000000) / 1000.0; break;
      case 2: v = std::ldexp(1.0, (int)(random() % 2098) - 1074); break;  // powers of two
      default: v = std::nextafter((f64)(random() % 100000) / 100, INFINITY); break;
    }
    lines.push_back(hexBits(v) + " " + shortestText(v));
  }
  EXPECT_EQ(runPythonCheck("shortest", lines), 0);
}

// Digits and the decimal exponent of the first one, from any decimal text:
// "-0.00123" and "1.23e-3" both give "123" and -3.
static std::pair<std::string, int> significantDigits(const std::string& text) {
  std::string digits;
  int pointAt = -1, exponent = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') pointAt = (int)digits.size();
    else digits += text[i];
  }
  if (i < text.size()) exponent = std::stoi(text.substr(i + 1));
  if (pointAt < 0) pointAt = (int)digits.size();
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {"0", 0};
  size_t last = digits.find_last_not_of('0');
  return {digits.substr(first, last - first + 1), exponent + pointAt - 1 - (int)first};
}

// Away from powers of two, where this text never takes a digit the lower
// side cannot hold, and from exact ties, the shortest digits are the
// standard library's, value for value, over the whole range and the values
// the settings file holds.
TEST(DecimalText, ShortestDigitsMatchTheStandardLibrary) {
  std::mt19937_64 random(20270101);
  int compared = 0, ties = 0;
  for (int i = 0; i < 400000; ++i) {
    f64 v;
    switch (i % 5) {
      case 0: v = fromBits(random() & 0xFFEFFFFFFFFFFFFFull); break;
      case 1: v = (f64)(i64)(random() % 1800000000 - 900000000) / 1e7; break;  // latitudes
      case 2: v = (f64)(random() % 100000) / (f64)(1 + random() % 1000); break;
      case 3: v = std::ldexp((f64)(random() >> 11), (int)(random() % 2098) - 1126); break;
      default: v = (f64)(random() >> (random() % 64)) * std::pow(10.0, (int)(random() % 40) - 20); break;
    }
    u64 bits;
    memcpy(&bits, &v, 8);
    if (!std::isfinite(v) || v == 0 || (bits & ((1ull << 52) - 1)) == 0) continue;
    char library[64];
    std::to_chars_result r = std::to_chars(library, library + sizeof library, v, std::chars_format::scientific);
    std::pair<std::string, int> ours = significantDigits(shortestText(v));
    std::pair<std::string, int> theirs = significantDigits(std::string(library, r.ptr));
    if (ours != theirs) {
      // Only at a tie, where the exact value ends in a 5 just past the
      // digits: this text rounds it up, as writeDouble does, the library to
      // an even digit.
      std::pair<std::string, int> exact = significantDigits(writeToText(v, 0, 1100, 1));
      ASSERT_EQ(exact.first.size(), theirs.first.size() + 1) << shortestText(v);
      ASSERT_EQ(exact.first.back(), '5') << shortestText(v);
      ASSERT_EQ(ours.first.size(), theirs.first.size()) << shortestText(v);
      ASSERT_EQ(ours.first.back() - theirs.first.back(), 1) << shortestText(v);
      ++ties;
    }
    ++compared;
  }
  EXPECT_GT(compared, 350000);
  EXPECT_LT(ties, compared / 100);
}

// A text that does not fit keeps what fits, as every writer does, and a
// counting pass measures the whole text.
TEST(DecimalText, ShortestTextStopsAtCapacity) {
  for (f64 v : {-1.2345678901234567e-300, 0.1 + 0.2, -122.145984, 1e17, 4.5e-7, 120.0, 2.0}) {
    std::string whole = shortestText(v);
    ByteWriter counter = makeCountingWriter();
    writeShortestDouble(v, &counter);
    EXPECT_EQ(counter.position, (i64)whole.size());
    for (size_t room = 0; room < whole.size(); ++room) {
      u8 buffer[64];
      memset(buffer, '#', sizeof buffer);
      ByteWriter w = makeByteWriter(buffer, (i64)room);
      writeShortestDouble(v, &w);
      EXPECT_EQ(std::string((const char*)buffer, room), whole.substr(0, room));
      EXPECT_EQ(w.position, (i64)room);
      EXPECT_EQ(w.overflow, 1);
      EXPECT_EQ(buffer[room], '#');
    }
    // Bytes beyond the text stay as they were.
    u8 buffer[64];
    memset(buffer, '#', sizeof buffer);
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeShortestDouble(v, &w);
    EXPECT_EQ(buffer[whole.size()], '#');
  }
}

TEST(DecimalText, AddExtendedFloats) {
  // 3 * 2^0 + 1 * 2^1 = 5
  ExtendedFloat sum = addExtendedFloats({3, 0, 0}, {1, 1, 0});
  EXPECT_EQ(std::ldexp((f64)sum.mantissa, sum.exponent), 5.0);
  EXPECT_EQ(sum.sign, 0);
  EXPECT_EQ(sum.mantissa >> 63, 1u);
  // 3 - 5 = -2
  sum = addExtendedFloats({3, 0, 0}, {5, 0, 1});
  EXPECT_EQ(std::ldexp((f64)sum.mantissa, sum.exponent), 2.0);
  EXPECT_EQ(sum.sign, 1);
  // x - x = 0
  sum = addExtendedFloats({12345, -7, 1}, {12345, -7, 0});
  EXPECT_EQ(sum.mantissa, 0u);
  EXPECT_EQ(sum.exponent, 0);
  EXPECT_EQ(sum.sign, 0);
  // A zero operand gives the other unchanged.
  sum = addExtendedFloats({0, 99, 1}, {7, 3, 1});
  EXPECT_EQ(sum.mantissa, 7u);
  EXPECT_EQ(sum.exponent, 3);
  // (2^64 - 1) + 1: the rounded top 64 bits carry out and renormalise.
  sum = addExtendedFloats({~0ull, 0, 0}, {1, 0, 0});
  EXPECT_EQ(sum.mantissa, 1ull << 63);
  EXPECT_EQ(sum.exponent, 1);
  // Half up on the first dropped bit: 2^64 + 1 keeps 2^63 at exponent 1
  // (the dropped bit is 1 -> rounds up to 2^63 + 1).
  sum = addExtendedFloats({1ull << 63, 1, 0}, {1, 0, 0});
  EXPECT_EQ(sum.mantissa, (1ull << 63) + 1);
  EXPECT_EQ(sum.exponent, 1);
  // A far smaller operand disappears below the 128-bit window.
  sum = addExtendedFloats({1, 400, 0}, {1, 0, 0});
  EXPECT_EQ(sum.mantissa, 1ull << 63);
  EXPECT_EQ(sum.exponent, 400 - 63);
}
