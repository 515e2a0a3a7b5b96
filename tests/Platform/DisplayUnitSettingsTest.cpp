/*
 * Sets the units of one settings record, first directly and then by parsing settings text, and
 * checks that the formatting functions follow. The steps share the record, so their order matters.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "Platform/DisplayUnitSettings.h"
#include "TestSupport.h"

TEST(DisplayUnitSettings, TheSettingsFileChoosesTheUnitsEverywhere) {
  static Preferences p;
  setDefaultSettings(&p);
  p.units = UnitsMetricMetresPerSecond;
  EXPECT_EQ(text(formatSpeed(10, &p)), "10.0 m/s");
  // The names the settings file reads are the units the texts use.
  const char* imperial = "Units: Imperial (mph)\nLat/Lng format: Degrees, Minutes, Decimal Seconds\n";
  parsePreferencesText(&p, (const u8*)imperial, (i64)strlen(imperial));
  EXPECT_EQ(p.units, (u32)UnitsImperialMilesPerHour);
  // 10 m/s is 22.37 mph, shown without decimals.
  EXPECT_EQ(text(formatSpeed(10, &p)), "22 mph");
  EXPECT_EQ(text(formatAltitude(123.456, &p)), "405.0 ft");
  EXPECT_EQ(text(formatLongitude(151.2153, &p)), "151\xC2\xB0 12' 55.080\" E");
  const char* nautical = "Units: nautical (KN)\nLat/Lng format: Decimal Degrees\n";
  parsePreferencesText(&p, (const u8*)nautical, (i64)strlen(nautical));
  // 1234.5 m / 1852 = 0.6666 nautical miles.
  EXPECT_EQ(text(formatDistance(1234.5, &p)), "0.667 nm");
  EXPECT_EQ(text(formatLatitude(-33.8568, &p)), "33.85680\xC2\xB0 S");
  // 21.5 * 9 / 5 + 32 = 70.7, rounded to 71.
  EXPECT_EQ(text(formatTemperature(21.5, &p)), "71 \xC2\xB0" "F");
}
