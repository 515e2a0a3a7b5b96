/*
 * Checks the exact text that the display formatters give for values in metres, metres per second,
 * hPa, degrees Celsius, microseconds, bytes and degrees. Each call converts to the chosen unit,
 * rounds or cuts to that unit's precision and adds the suffix. Odd input such as NaN, infinities,
 * integer limits and unknown unit numbers has a defined text too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Foundation/DecimalText.h"
#include "Foundation/DisplayUnits.h"
#include "TestSupport.h"

// Distances drop trailing zeros, so 1609.34 m rounds to 1.000 and shows as "1 miles", while
// altitudes keep their one decimal. For heights the second argument is the resolution: 1 gives no
// decimals, 0.1 gives one.
TEST(DisplayUnits, DistancesHeightsAndSpeeds) {
  EXPECT_EQ(text(formatDistance(1234.5, UnitsMetricMetresPerSecond)), "1.234 km");
  EXPECT_EQ(text(formatDistance(1234.5, UnitsNauticalKnots)), "0.667 nm");
  EXPECT_EQ(text(formatDistance(1000, UnitsMetricKilometresPerHour)), "1 km");
  EXPECT_EQ(text(formatDistance(1609.34, UnitsImperialMilesPerHour)), "1 miles");
  EXPECT_EQ(text(formatAltitude(123.456, UnitsMetricMetresPerSecond)), "123.5 m");
  EXPECT_EQ(text(formatAltitude(123.456, UnitsImperialFeetPerSecond)), "405.0 ft");
  EXPECT_EQ(text(formatHeight(12.3, 1, UnitsMetricMetresPerSecond)), "12 m");
  EXPECT_EQ(text(formatHeight(-0.05, 0.1, UnitsMetricMetresPerSecond)), "-0.1 m");
  EXPECT_EQ(text(formatHeightValue(1.23456789, 0.000001, UnitsMetricMetresPerSecond)), "1.234568");
  EXPECT_EQ(text(formatHeightValue(INFINITY, 1, 0)), "\xE2\x88\x9E");
  EXPECT_EQ(text(formatHeightValue(-INFINITY, 1, 0)), "-\xE2\x88\x9E");
  EXPECT_EQ(text(formatHeightValue(NAN, 1, 0)), "NaN");
  const char* speeds[] = {"10.0 m/s", "36 km/h", "33 ft/s", "22 mph", "19 kn"};
  for (u32 units = 0; units < 5; ++units) EXPECT_EQ(text(formatSpeed(10, units)), speeds[units]);
  // An unknown unit number falls through to the last choice, knots.
  EXPECT_EQ(text(formatSpeed(10, 99)), "19 kn");
  // Values far outside any display range stay defined.
  EXPECT_EQ(text(formatSpeed(NAN, 1)), "0 km/h");
  // A speed beyond the 64-bit integer range stops at its largest value, and NaN counts as zero.
  EXPECT_EQ(text(formatSpeed(1e300, 1)), "9223372036854775807 km/h");
}

// Feet entered as a pilot types them are stored as the metres nearest the
// true length, which the settings file writes short and the screens show back
// as typed.
TEST(DisplayUnits, FeetEnteredReadBackAsTyped) {
  struct Case {
    f64 feet;
    const char* stored;  // as the settings file writes the metres
    const char* shown;   // at the settings screen's resolution
  } cases[] = {
      {50, "15.24", "50.0 ft"},     {100, "30.48", "100.0 ft"},  {400, "121.92", "400.0 ft"},
      {1, "0.3048", "1.0 ft"},      {33.3, "10.14984", "33.3 ft"}, {16.4, "4.99872", "16.4 ft"},
      {-10, "-3.048", "-10.0 ft"},  {12000, "3657.6", "12000.0 ft"}, {0.1, "0.03048", "0.1 ft"},
  };
  for (const Case& c : cases) {
    f64 metres = metresFromFeet(c.feet);
    u8 buffer[64];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    // The shortest text is a strict check: a double one step away from the one nearest 121.92
    // would need many more digits.
    writeShortestDouble(metres, &w);
    EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), c.stored) << c.feet;
    EXPECT_EQ(text(formatHeight(metres, 0.1, UnitsImperialFeetPerSecond)), c.shown) << c.feet;
  }
}

// Durations are cut to whole seconds, so 59,999,999 microseconds is 59 s, and a negative one
// carries a single leading minus. Both integer limits read as infinite. Byte counts step by 1000
// and are cut, not rounded: 1999 gives 1.9 kB.
TEST(DisplayUnits, PressureTemperatureDurationBytes) {
  EXPECT_EQ(text(formatPressure(1013.25, 0)), "1013.25 hPa");
  EXPECT_EQ(text(formatPressure(1013.25, 2)), "29.920 inHg");
  EXPECT_EQ(text(formatTemperature(21.5, 0)), "22 \xC2\xB0" "C");
  EXPECT_EQ(text(formatTemperature(21.5, 3)), "71 \xC2\xB0" "F");
  EXPECT_EQ(text(formatUnknownTemperature(1)), "? \xC2\xB0" "C");
  EXPECT_EQ(text(formatUnknownTemperature(4)), "? \xC2\xB0" "F");
  EXPECT_EQ(text(formatDuration(3723000000ll)), "1 hr 2 min 3 s");
  EXPECT_EQ(text(formatDuration(59999999)), "59 s");
  EXPECT_EQ(text(formatDuration(-61000000)), "-1 min 1 s");
  EXPECT_EQ(text(formatDuration(INT64_MAX)), "\xE2\x88\x9E s");
  EXPECT_EQ(text(formatDuration(INT64_MIN)), "-\xE2\x88\x9E s");
  EXPECT_EQ(text(formatByteCount(999)), "999 B");
  EXPECT_EQ(text(formatByteCount(1999)), "1.9 kB");
  EXPECT_EQ(text(formatByteCount(2500000)), "2.5 MB");
  EXPECT_EQ(text(formatByteCount(INT64_MAX)), "9.2 EB");
}

// The sign becomes the hemisphere letter. For 45.51 degrees, 0.51 * 60 = 30.6 gives 30 minutes,
// and 0.6 * 60 gives 36 seconds.
TEST(DisplayUnits, Coordinates) {
  EXPECT_EQ(text(formatLatitude(45.5, LatLngDecimalDegrees)), "45.50000\xC2\xB0 N");
  EXPECT_EQ(text(formatLatitude(45.5, LatLngDegreesDecimalMinutes)), "45\xC2\xB0 30.0000' N");
  EXPECT_EQ(text(formatLatitude(45.51, LatLngDegreesMinutesDecimalSeconds)), "45\xC2\xB0 30' 36.000\" N");
  EXPECT_EQ(text(formatLatitude(-33.8568, LatLngDecimalDegrees)), "33.85680\xC2\xB0 S");
  EXPECT_EQ(text(formatLongitude(151.2153, LatLngDegreesMinutesDecimalSeconds)), "151\xC2\xB0 12' 55.080\" E");
  // An unknown format number falls back to decimal degrees.
  EXPECT_EQ(text(formatLongitude(-0.5, 7)), "0.50000\xC2\xB0 W");
  EXPECT_EQ(std::string(DisplayUnitsNames[4]), "Nautical (kn)");
  EXPECT_EQ(std::string(LatLngFormatNames[2]), "Degrees, Minutes, Decimal Seconds");
}
