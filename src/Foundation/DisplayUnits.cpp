/*
 * Each formatter picks a unit factor and a text pattern from the units code, converts the SI
 * value, and fills the pattern's "@" places. Most scale to a whole number of the last shown
 * decimal, round once with roundHalfAwayFromZero, and pass that integer on with its count of
 * decimals. Distances and coordinates take the floating-point writers instead. No state is kept
 * between calls, and unit or format codes outside the enums fall into a default branch rather than
 * failing.
 */
#include "Foundation/DisplayUnits.h"

#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"

const char* const DisplayUnitsNames[5] = {"Metric (m/s)", "Metric (km/h)", "Imperial (ft/s)", "Imperial (mph)",
                                          "Nautical (kn)"};
const char* const LatLngFormatNames[3] = {"Decimal Degrees", "Degrees, Decimal Minutes",
                                          "Degrees, Minutes, Decimal Seconds"};

static const i32 InfinitySign = 0x221E;

// Nautical counts as not metric, so it shares feet, inHg and Fahrenheit with the imperial
// settings.
static bool isMetric(u32 units) { return units == UnitsMetricMetresPerSecond || units == UnitsMetricKilometresPerHour; }

// Truncation of a value that may not fit an i64.
static i64 truncateToInteger(f64 value) {
  // NaN is the one value unequal to itself; it must leave before the cast, which is undefined for
  // NaN and out-of-range values.
  if (value != value) return 0;
  // As a double this literal is 2^63, the first value too large; the next double below it still
  // fits.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return (i64)value;
}

i64 roundHalfAwayFromZero(f64 value) { return truncateToInteger(value > 0 ? value + 0.5 : value - 0.5); }

String formatDistance(f64 metres, u32 units) {
  const char* pattern = "@ km";
  f64 value = metres / 1000;
  // Tested before isMetric, which is false for knots too and would select miles.
  if (units == UnitsNauticalKnots) {
    pattern = "@ nm";
    value = metres / 1852;
  } else if (!isMetric(units)) {
    pattern = "@ miles";
    value = metres / 1609.34;
  }
  String out;
  return *formatStr(&out, pattern, stringFromDoubleTrimmed(value, 3));
}

// Multiplying first keeps the product exact for ordinary whole feet, leaving the division as the
// only rounding: 50 * 3048 = 152400, then 15.24.
f64 metresFromFeet(f64 feet) { return feet * 3048 / 10000; }

String formatHeightValue(f64 metres, f64 resolution, u32 units) {
  String out;
  // Non-finite heights leave here because the integer rounding below would turn them into 0 or the
  // ends of i64.
  if (metres != metres) return makeString("NaN");
  if (metres == __builtin_inf()) return stringFromCodePoint(InfinitySign);
  if (metres == -__builtin_inf()) return *formatChar(&out, "-@", InfinitySign);
  f64 value = metres;
  if (!isMetric(units)) {
    value *= FeetPerMetre;
    // The resolution follows the value into feet, so the decimals suit the shown unit: 0.5 m gives
    // one decimal in metres, but 1.64 ft gives none.
    resolution *= FeetPerMetre;
  }
  i64 decimals = 0;
  // Finest first, as the first match wins. The limits are strict: 0.1 gives one decimal, 0.05 two.
  // Zero or negative resolutions get the maximum of six.
  if (resolution < 0.00001) decimals = 6;
  else if (resolution < 0.0001) decimals = 5;
  else if (resolution < 0.001) decimals = 4;
  else if (resolution < 0.01) decimals = 3;
  else if (resolution < 0.1) decimals = 2;
  else if (resolution < 1) decimals = 1;
  f64 scale = 1;
  for (i64 i = 0; i < decimals; ++i) scale *= 10;
  return stringFromFixedPoint(roundHalfAwayFromZero(value * scale), decimals);
}

String formatHeight(f64 metres, f64 resolution, u32 units) {
  String s = formatHeightValue(metres, resolution, units);
  appendCString(&s, isMetric(units) ? " m" : " ft");
  return s;
}

String formatAltitude(f64 metres, u32 units) { return formatHeight(metres, 0.1, units); }

String formatSpeed(f64 v, u32 units) {
  String out;
  switch (units) {
    case UnitsMetricMetresPerSecond: return *formatDec(&out, "@ m/s", roundHalfAwayFromZero(v * 10), 1);
    case UnitsMetricKilometresPerHour: return *formatInt(&out, "@ km/h", roundHalfAwayFromZero(v * 3.6));
    case UnitsImperialFeetPerSecond: return *formatInt(&out, "@ ft/s", roundHalfAwayFromZero(v * FeetPerMetre));
    case UnitsImperialMilesPerHour: return *formatInt(&out, "@ mph", roundHalfAwayFromZero(v * 2.23694));
    default: return *formatInt(&out, "@ kn", roundHalfAwayFromZero(v * 1.94384));
  }
}

String formatPressure(f64 hectopascals, u32 units) {
  String out;
  if (isMetric(units)) return *formatDec(&out, "@ hPa", roundHalfAwayFromZero(hectopascals * 100), 2);
  return *formatDec(&out, "@ inHg", roundHalfAwayFromZero(hectopascals * 1000 / 33.8653074866), 3);
}

String formatTemperature(f64 celsius, u32 units) {
  String out;
  if (isMetric(units)) return *formatIntChar(&out, "@ @C", roundHalfAwayFromZero(celsius), DegreeSign);
  // Rounding comes after the conversion: 36.6 gives 97.88 and then 98, where rounding to 37 first
  // would give 99.
  return *formatIntChar(&out, "@ @F", roundHalfAwayFromZero(celsius * 1.8 + 32), DegreeSign);
}

// A separate text for a missing reading, since formatTemperature would show NaN as 0.
String formatUnknownTemperature(u32 units) {
  String out;
  return *formatChar(&out, isMetric(units) ? "? @C" : "? @F", DegreeSign);
}

String formatDuration(i64 microseconds) {
  String out;
  if (microseconds == INT64_MAX) return *formatChar(&out, "@ s", InfinitySign);
  // The ends of i64 stand for infinite durations. This one must also leave before the negation
  // below, which would overflow.
  if (microseconds == INT64_MIN) return *formatChar(&out, "-@ s", InfinitySign);
  bool negative = microseconds < 0;
  i64 m = negative ? -microseconds : microseconds;
  i64 hours = m / 3600000000ll;
  i64 rest = m % 3600000000ll;
  i64 minutes = rest / 60000000;
  // Fractions of a second are dropped, not rounded: 3725900000 gives 1 hr, 2 min, 5 s.
  i64 seconds = rest % 60000000 / 1000000;
  if (hours > 0) return *formatIntIntInt(&out, negative ? "-@ hr @ min @ s" : "@ hr @ min @ s", hours, minutes, seconds);
  if (minutes < 1) return *formatInt(&out, negative ? "-@ s" : "@ s", seconds);
  return *formatIntInt(&out, negative ? "-@ min @ s" : "@ min @ s", minutes, seconds);
}

String formatByteCount(i64 n) {
  String out;
  if (n < 1000) return *formatInt(&out, "@ B", n);
  // Dividing by 100 leaves tenths of a kB, cut rather than rounded, so 999999 stays at 999.9 kB
  // and never reads 1000.0. The larger units work alike.
  if (n < 1000000) return *formatDec(&out, "@ kB", n / 100, 1);
  if (n < 1000000000) return *formatDec(&out, "@ MB", n / 100000, 1);
  if (n < 1000000000000ll) return *formatDec(&out, "@ GB", n / 100000000, 1);
  if (n < 1000000000000000ll) return *formatDec(&out, "@ TB", n / 100000000000ll, 1);
  if (n < 1000000000000000000ll) return *formatDec(&out, "@ PB", n / 100000000000000ll, 1);
  return *formatDec(&out, "@ EB", n / 100000000000000000ll, 1);
}

static String formatCoordinate(f64 value, u32 format, char positive, char negativeLetter) {
  f64 a = value < 0 ? -value : value;
  // Zero takes the positive letter, N or E.
  u8 letter = (u8)(value >= 0 ? positive : negativeLetter);
  String s = emptyString();
  ByteWriter w = beginStringWriter(&s);
  if (format == LatLngDegreesDecimalMinutes || format == LatLngDegreesMinutesDecimalSeconds) {
    i64 d = truncateToInteger(a);
    writeSignedDecimal(d, &w);
    writeCodePoint(DegreeSign, &w);
    writeByte(' ', &w);
    // The fraction of a degree becomes minutes, and below, the fraction of a minute becomes
    // seconds: 47.505 gives 47 degrees and about 30.3 minutes, or 30 minutes and 18 seconds.
    f64 minutes = (a - (f64)d) * 60;
    if (format == LatLngDegreesDecimalMinutes) {
      // A threshold of 0 rules out the scientific form, and trim 0 keeps trailing zeros, so the
      // decimals have a fixed width.
      writeDouble(minutes, 0, 4, 0, &w);
    } else {
      i64 wholeMinutes = truncateToInteger(minutes);
      writeSignedDecimal(wholeMinutes, &w);
      writeCString("' ", &w);
      writeDouble((minutes - (f64)wholeMinutes) * 60, 0, 3, 0, &w);
      writeByte('"', &w);
      writeByte(' ', &w);
      writeByte(letter, &w);
      // This branch finishes the string itself, because the shared ending would add a second
      // minute mark.
      finishStringWriter(&s, &w);
      return s;
    }
    writeByte('\'', &w);
  } else {
    writeDouble(a, 0, 5, 0, &w);
    writeCodePoint(DegreeSign, &w);
  }
  writeByte(' ', &w);
  writeByte(letter, &w);
  finishStringWriter(&s, &w);
  return s;
}

String formatLatitude(f64 degrees, u32 format) { return formatCoordinate(degrees, format, 'N', 'S'); }
String formatLongitude(f64 degrees, u32 format) { return formatCoordinate(degrees, format, 'E', 'W'); }
