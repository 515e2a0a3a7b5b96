// Number texts and the "@" formatter beside the C and C++ standard libraries.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"

// Values as the system writes them: coordinates, heights, speeds, settings.
static std::vector<double> typicalValues() {
  // The fixed seed gives each compared writer and parser the same values, run after run.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    // The kinds alternate, so neighbouring values differ in size and digit count.
    switch (i % 4) {
      case 0: values.push_back(unit(random) * 360 - 180); break;
      case 1: values.push_back(unit(random) * 5000); break;
      case 2: values.push_back(unit(random) * 40 - 20); break;
      // Two decimals at most: a remainder of 12345 gives 123.45.
      default: values.push_back((double)(random() % 100000) / 100); break;
    }
  }
  return values;
}

// Random bit patterns instead of random magnitudes: huge and tiny exponents turn up as often as
// ordinary ones.
static std::vector<double> anyValues() {
  std::mt19937_64 random(43);
  std::vector<double> values;
  while (values.size() < 4096) {
    // The mask clears the sign and the lowest exponent bit. The exponent field is then even and at
    // most 0x7FE, never the 0x7FF of infinities and NaNs, so each value is finite and not
    // negative.
    u64 bits = random() & 0x7FEFFFFFFFFFFFFFull;
    double v;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules.
    memcpy(&v, &bits, 8);
    values.push_back(v);
  }
  return values;
}

// Latitudes as a position reads: whole 1e-7 degrees from a vehicle, and
// full-precision results of the program's own geometry.
static std::vector<double> latitudes() {
  std::mt19937_64 random(44);
  std::uniform_real_distribution<double> degrees(-90, 90);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    double v = degrees(random);
    // Even entries are cut towards zero to seven decimals: 12.34567891 becomes 123456789, then
    // 12.3456789. Odd entries keep their full precision.
    values.push_back(i % 2 ? v : (double)(i64)(v * 1e7) / 1e7);
  }
  return values;
}

// Settings values as a pilot enters them: whole metres and degrees, halves
// and tenths, speeds, a few takeoff coordinates.
static std::vector<double> settingsValues() {
  std::mt19937_64 random(45);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    // In turn: whole numbers to 499, halves to 499.5, tenths to 99.9, hundredths to 39.99, and
    // coordinates within 90 degrees of zero at seven decimals.
    switch (i % 5) {
      case 0: values.push_back((double)(random() % 500)); break;
      case 1: values.push_back((double)(random() % 1000) / 2); break;
      case 2: values.push_back((double)(random() % 1000) / 10); break;
      case 3: values.push_back((double)(random() % 4000) / 100); break;
      // The subtraction is unsigned and wraps for remainders below 900,000,000; the cast to i64
      // brings the negative number back. A remainder of 100 becomes -899,999,900, then -89.99999.
      default: values.push_back((double)(i64)(random() % 1800000000 - 900000000) / 1e7); break;
    }
  }
  return values;
}

// S, N and trim go straight to writeDouble. The callers pair 16, 16, 1 with "%.16g" and 0, 5, 0
// with "%.5f". The list needs 4096 entries, because the index is masked and not checked against
// its size.
static void writeOurs(benchmark::State& state, const std::vector<double>& values, u32 S, u32 N, u8 trim) {
  char buffer[2048];
  size_t i = 0;
  for (auto _ : state) {
    // A new writer for each number, so that the texts do not pile up in the buffer.
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    // 4096 is a power of two, so the mask wraps the index without a division that would add to the
    // measured time.
    writeDouble(values[i++ & 4095], S, N, trim, &w);
    benchmark::DoNotOptimize(w.position);
    // Makes the compiler treat the buffer as read, so the stores into it cannot be dropped.
    benchmark::ClobberMemory();
  }
}

// The standard libraries' writers of the same texts: to_chars with a format
// and precision, snprintf with a pattern.
static void writeToChars(benchmark::State& state, const std::vector<double>& values, std::chars_format format,
                         int precision) {
  // Enough for the callers' formats: 16 significant digits with sign, point and exponent take at
  // most 23 characters, and the fixed format is used only with typical values, below 5000 in size.
  char buffer[64];
  size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095], format, precision);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}
// snprintf reads its pattern again on each call, and that is part of the time measured.
static void writeSnprintf(benchmark::State& state, const std::vector<double>& values, const char* pattern) {
  char buffer[64];
  size_t i = 0;
  for (auto _ : state) {
    int n = snprintf(buffer, sizeof buffer, pattern, values[i++ & 4095]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

// 16 significant digits, trailing zeros dropped, as the system writes
// coordinates and heights.
static void BM_WriteDouble_Ours_16Significant(benchmark::State& s) { writeOurs(s, typicalValues(), 16, 16, 1); }
static void BM_WriteDouble_ToChars_16Significant(benchmark::State& s) {
  // The general format at precision 16 is defined by printf's %g, so it drops trailing zeros and
  // writes the same text as "%.16g".
  writeToChars(s, typicalValues(), std::chars_format::general, 16);
}
static void BM_WriteDouble_Snprintf_16Significant(benchmark::State& s) { writeSnprintf(s, typicalValues(), "%.16g"); }
static void BM_WriteDouble_Ours_5Decimals(benchmark::State& s) { writeOurs(s, typicalValues(), 0, 5, 0); }
static void BM_WriteDouble_ToChars_5Decimals(benchmark::State& s) {
  // The fixed format keeps trailing zeros, as "%.5f" does: 2.5 gives 2.50000.
  writeToChars(s, typicalValues(), std::chars_format::fixed, 5);
}
static void BM_WriteDouble_Snprintf_5Decimals(benchmark::State& s) { writeSnprintf(s, typicalValues(), "%.5f"); }
// The whole range of doubles, most of which need the exact big-number path.
static void BM_WriteDouble_Ours_AnyDouble16(benchmark::State& s) { writeOurs(s, anyValues(), 16, 16, 1); }
static void BM_WriteDouble_ToChars_AnyDouble16(benchmark::State& s) {
  writeToChars(s, anyValues(), std::chars_format::general, 16);
}
static void BM_WriteDouble_Snprintf_AnyDouble16(benchmark::State& s) { writeSnprintf(s, anyValues(), "%.16g"); }
// The settings file's shortest exact texts beside the library's.
static void writeShortestOurs(benchmark::State& state, const std::vector<double>& values) {
  char buffer[64];
  size_t i = 0;
  for (auto _ : state) {
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeShortestDouble(values[i++ & 4095], &w);
    benchmark::DoNotOptimize(w.position);
    benchmark::ClobberMemory();
  }
}
static void writeShortestToChars(benchmark::State& state, const std::vector<double>& values) {
  char buffer[64];
  size_t i = 0;
  for (auto _ : state) {
    // Without a format or precision, to_chars writes the fewest digits that read back as the same
    // double, in fixed or scientific notation, whichever is shorter: 0.1 stays 0.1.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}
static void BM_WriteShortest_Ours_Typical(benchmark::State& s) { writeShortestOurs(s, typicalValues()); }
static void BM_WriteShortest_ToChars_Typical(benchmark::State& s) { writeShortestToChars(s, typicalValues()); }
static void BM_WriteShortest_Ours_AnyDouble(benchmark::State& s) { writeShortestOurs(s, anyValues()); }
static void BM_WriteShortest_ToChars_AnyDouble(benchmark::State& s) { writeShortestToChars(s, anyValues()); }
// Half of these values have at most seven decimals and half need nearly all their digits, so the
// time is a mean of short and long texts.
static void BM_WriteShortest_Ours_Latitudes(benchmark::State& s) { writeShortestOurs(s, latitudes()); }
static void BM_WriteShortest_ToChars_Latitudes(benchmark::State& s) { writeShortestToChars(s, latitudes()); }
static void BM_WriteShortest_Ours_Settings(benchmark::State& s) { writeShortestOurs(s, settingsValues()); }
static void BM_WriteShortest_ToChars_Settings(benchmark::State& s) { writeShortestToChars(s, settingsValues()); }

// Makes the texts before the timed loop, so the parsing benchmarks measure parsing alone. Order
// and count are kept: 4096 values give the 4096 texts that the masked index below relies on.
static std::vector<std::string> texts(const std::vector<double>& values, const char* format) {
  std::vector<std::string> out;
  // "%.17g" needs at most 24 characters for a double, and "%.3f" is used only with typical values,
  // so no text is cut short.
  char buffer[64];
  for (double v : values) {
    snprintf(buffer, sizeof buffer, format, v);
    out.push_back(buffer);
  }
  return out;
}

static void parseOurs(benchmark::State& state, const std::vector<std::string>& t) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = t[i++ & 4095];
    // parseDouble takes the cursor by pointer, so each text starts with a fresh one at zero.
    i64 cursor = 0;
    double v = parseDouble((const u8*)s.data(), &cursor, (i64)s.size(), 0);
    benchmark::DoNotOptimize(v);
  }
}
static void parseFromChars(benchmark::State& state, const std::vector<std::string>& t) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = t[i++ & 4095];
    // from_chars leaves its target unchanged when it fails, so v starts with a known value.
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    benchmark::DoNotOptimize(v);
  }
}
static void parseStrtod(benchmark::State& state, const std::vector<std::string>& t) {
  size_t i = 0;
  for (auto _ : state) {
    // strtod takes no length and reads up to the terminator, hence c_str; it also follows the C
    // locale's decimal point, which from_chars ignores.
    double v = strtod(t[i++ & 4095].c_str(), nullptr);
    benchmark::DoNotOptimize(v);
  }
}
// 17 significant digits identify any double, so these are long inputs: 0.1 reads as
// 0.10000000000000001.
static void BM_ParseDouble_Ours_17g(benchmark::State& s) { parseOurs(s, texts(typicalValues(), "%.17g")); }
static void BM_ParseDouble_FromChars_17g(benchmark::State& s) { parseFromChars(s, texts(typicalValues(), "%.17g")); }
static void BM_ParseDouble_Strtod_17g(benchmark::State& s) { parseStrtod(s, texts(typicalValues(), "%.17g")); }
// Few digits make an easier case: 1234.567 is 1234567 / 1000, and both of those are exact in a
// double, so one division rounds correctly.
static void BM_ParseDouble_Ours_Short(benchmark::State& s) { parseOurs(s, texts(typicalValues(), "%.3f")); }
static void BM_ParseDouble_FromChars_Short(benchmark::State& s) { parseFromChars(s, texts(typicalValues(), "%.3f")); }
static void BM_ParseDouble_Strtod_Short(benchmark::State& s) { parseStrtod(s, texts(typicalValues(), "%.3f")); }
// Mostly texts with large positive or negative exponents, where a parser cannot rely on small
// exact powers of ten.
static void BM_ParseDouble_Ours_AnyDouble(benchmark::State& s) { parseOurs(s, texts(anyValues(), "%.17g")); }
static void BM_ParseDouble_FromChars_AnyDouble(benchmark::State& s) { parseFromChars(s, texts(anyValues(), "%.17g")); }
static void BM_ParseDouble_Strtod_AnyDouble(benchmark::State& s) { parseStrtod(s, texts(anyValues(), "%.17g")); }

// A typical status line: a name, counts and a scaled value.
static void BM_Format_Ours_StatusLine(benchmark::State& state) {
  String name = makeString("Drone 1");
  i64 i = 0;
  for (auto _ : state) {
    String out;
    // The numbers change with i, so the text is not the same each time: 12 to 15 satellites,
    // battery 87 down to 80, altitude up by one.
    i64 satellites = 12 + (i & 3), battery = 87 - (i & 7), altitude = 12345 + i;
    void* arguments[] = {&name, &satellites, &battery};
    // An integer with two decimals: the snprintf peer writes the same 12345 as 123.45.
    FormatDec alt = {altitude, 2};
    // Pointers and kinds stand in the order of the "@" marks, the altitude second. A kind that
    // does not match its pointer would have the value read as the wrong type, and the count of 4
    // must fit both arrays.
    void* all[] = {arguments[0], &alt, arguments[1], arguments[2]};
    const u32 kinds[] = {FormatArgStr, FormatArgDec, FormatArgInt, FormatArgInt};
    formatArgs(&out, "@: altitude @ m, @ satellites, battery @%", all, kinds, 4);
    benchmark::DoNotOptimize(out.length);
    ++i;
  }
}
static void BM_Format_Snprintf_StatusLine(benchmark::State& state) {
  const char* name = "Drone 1";
  long long i = 0;
  for (auto _ : state) {
    char out[256];
    long long satellites = 12 + (i & 3), battery = 87 - (i & 7), altitude = 12345 + i;
    // The altitude is split in hundredths, and %02lld keeps the leading zero: 12405 gives 124.05.
    // This works because the altitude starts at 12345 and only grows.
    int n = snprintf(out, sizeof out, "%s: altitude %lld.%02lld m, %lld satellites, battery %lld%%", name,
                     altitude / 100, altitude % 100, satellites, battery);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    ++i;
  }
}
static void BM_Format_Ours_Int(benchmark::State& state) {
  i64 i = 0;
  for (auto _ : state) {
    String out;
    // The counter starts at 0 and gains digits as the run goes on, so the mean depends a little on
    // the number of iterations; the snprintf peer counts the same way.
    formatInt(&out, "Waypoint @", i++);
    benchmark::DoNotOptimize(out.length);
  }
}
static void BM_Format_Snprintf_Int(benchmark::State& state) {
  long long i = 0;
  for (auto _ : state) {
    char out[256];
    int n = snprintf(out, sizeof out, "Waypoint %lld", i++);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
}

// Each of our routines is registered next to its library peers, so that their results are printed
// side by side.
BENCHMARK(BM_WriteDouble_Ours_16Significant);
BENCHMARK(BM_WriteDouble_ToChars_16Significant);
BENCHMARK(BM_WriteDouble_Snprintf_16Significant);
BENCHMARK(BM_WriteDouble_Ours_5Decimals);
BENCHMARK(BM_WriteDouble_ToChars_5Decimals);
BENCHMARK(BM_WriteDouble_Snprintf_5Decimals);
BENCHMARK(BM_WriteDouble_Ours_AnyDouble16);
BENCHMARK(BM_WriteDouble_ToChars_AnyDouble16);
BENCHMARK(BM_WriteDouble_Snprintf_AnyDouble16);
BENCHMARK(BM_WriteShortest_Ours_Typical);
BENCHMARK(BM_WriteShortest_ToChars_Typical);
BENCHMARK(BM_WriteShortest_Ours_AnyDouble);
BENCHMARK(BM_WriteShortest_ToChars_AnyDouble);
BENCHMARK(BM_WriteShortest_Ours_Latitudes);
BENCHMARK(BM_WriteShortest_ToChars_Latitudes);
BENCHMARK(BM_WriteShortest_Ours_Settings);
BENCHMARK(BM_WriteShortest_ToChars_Settings);
BENCHMARK(BM_ParseDouble_Ours_17g);
BENCHMARK(BM_ParseDouble_FromChars_17g);
BENCHMARK(BM_ParseDouble_Strtod_17g);
BENCHMARK(BM_ParseDouble_Ours_Short);
BENCHMARK(BM_ParseDouble_FromChars_Short);
BENCHMARK(BM_ParseDouble_Strtod_Short);
BENCHMARK(BM_ParseDouble_Ours_AnyDouble);
BENCHMARK(BM_ParseDouble_FromChars_AnyDouble);
BENCHMARK(BM_ParseDouble_Strtod_AnyDouble);
BENCHMARK(BM_Format_Ours_StatusLine);
BENCHMARK(BM_Format_Snprintf_StatusLine);
BENCHMARK(BM_Format_Ours_Int);
BENCHMARK(BM_Format_Snprintf_Int);
