// What a committed entry writes on the PX4 setup screens: conversions from
// the shown units, the recommendations taken for no number, and the entries
// refused because they would keep the drone from returning or make it land
// before it returns.
#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"

namespace {

// Runs each typed text through svSetupEntryValue. A usable number is converted from the shown
// units according to its kind, while a recommendation is already in stored units and passes
// through unconverted. Zero and negative speeds differ: -5 falls back to the recommendation, but 0
// writes nothing.
TEST(SvSetupEntry, ConvertsFromTheShownUnitsAndFallsBackToTheRecommendation) {
  struct Case {
    const char* typed;
    u32 kind;
    f64 recommendation;
    u32 units;
    // When write is 0 the value column is only a filler, since the loop compares values for
    // written rows alone.
    u32 write;
    f64 value;
  };
  const Case cases[] = {
      {"54", SvEntrySpeed, 15, UnitsMetricKilometresPerHour, 1, 15},
      {"-5", SvEntrySpeed, 15, UnitsImperialMilesPerHour, 1, 15},   // negative: the recommendation
      {"abc", SvEntrySpeed, 3, UnitsImperialFeetPerSecond, 1, 3},   // no number: the recommendation, in m/s
      {"0", SvEntrySpeed, 15, UnitsMetricMetresPerSecond, 0, 0},    // a return speed of 0 is refused
      {"100", SvEntryHeight, 30, UnitsImperialFeetPerSecond, 1, 30.48},
      {"", SvEntryHeight, 30, UnitsImperialFeetPerSecond, 1, 30},   // stored units, not 9.14 m
      {"x", SvEntryHeight, 10000, UnitsNauticalKnots, 1, 10000},
      {"", SvEntryPlain, 35, UnitsMetricMetresPerSecond, 1, 35},
      {"90", SvEntryPlain, 1, UnitsMetricMetresPerSecond, 1, 90},
      {"0.25", SvEntryPlain, 0.6, UnitsMetricMetresPerSecond, 1, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " kind " + std::to_string(c.kind) + " units " + std::to_string(c.units));
    String typed = makeString(c.typed);
    SvSetupEntryResult r = svSetupEntryValue(&typed, c.kind, c.recommendation, c.units);
    EXPECT_EQ(r.write, c.write);
    if (c.write) {
      // The tolerance is tight enough to need the exact foot: 100 x 0.3048 = 30.48, whereas 100 /
      // 3.28084 would be off by about 1e-6 and fail.
      EXPECT_NEAR(r.value, c.value, 1e-9);
    }
  }
}

// Spaces and one sign may come before the digits, and reading ends at the first other character;
// no digits gives 0. Large numbers wrap to 32 bits instead of stopping at the maximum: 4294967296
// is 2^32 and becomes 0, and 2147483648 is 2^31 and becomes INT32_MIN.
TEST(SerialPortRateEntry, ReadsALeadingSignedInteger) {
  const std::pair<const char*, i32> cases[] = {
      {"  -25abc", -25}, {"abc", 0}, {"", 0}, {"-", 0}, {"+7", 7}, {"4294967296", 0}, {"2147483648", INT32_MIN},
  };
  for (auto [typed, value] : cases) {
    String text = makeString(typed);
    EXPECT_EQ(parseRateEntry(&text), value) << typed;
  }
}

// Battery entries are typed in percent and written as fractions. The floor is applied first, and
// the raised value is then compared with the reported neighbouring thresholds, so an entry can be
// refused even after it was raised.
TEST(AutomatedProcedureEntry, FloorsConversionsAndRefusals) {
  // The order is low, critical, emergency, as the refusal texts in the table show.
  const BatteryThresholds stock = {0.15, 0.07, 0.05};
  // -1 stands for a threshold not reported yet. It sets no limit of its own: an emergency entry is
  // then only held below 100%.
  const BatteryThresholds unknown = {-1, -1, -1};
  // Critical lies above the 12% floor for low, so a typed 6 becomes 12%, is still below 13%, and
  // is refused.
  const BatteryThresholds highCritical = {0.15, 0.13, 0.05};
  // Emergency lies above the 8% floor for critical, so a typed 8 is refused although it meets the
  // floor.
  const BatteryThresholds highEmergency = {0.15, 0.07, 0.09};
  struct Case {
    u32 entry;
    const char* typed;
    u32 units;
    const BatteryThresholds* reported;
    u32 write;
    f64 value;
    // Empty both for a written entry and for text without a number, which is dropped silently.
    // Only a number outside the limits gets a message.
    const char* refusal;
  };
  const Case cases[] = {
      {ProcedureEntryLowBattery, "5", 0, &unknown, 1, 0.12, ""},
      {ProcedureEntryLowBattery, "5", 0, &stock, 1, 0.12, ""},
      {ProcedureEntryLowBattery, "101", 0, &stock, 0, 0, "Allowed: above 7% (critical) up to 100%"},
      {ProcedureEntryLowBattery, "6", 0, &highCritical, 0, 0,
       "Allowed: above 13% (critical) up to 100%"},
      {ProcedureEntryCriticalBattery, "0", 0, &unknown, 1, 0.08, ""},
      {ProcedureEntryCriticalBattery, "0", 0, &stock, 1, 0.08, ""},
      {ProcedureEntryCriticalBattery, "20", 0, &stock, 0, 0, "Allowed: above 5% (emergency) and below 15% (low)"},
      {ProcedureEntryCriticalBattery, "8", 0, &highEmergency, 0, 0,
       "Allowed: above 9% (emergency) and below 15% (low)"},
      {ProcedureEntryEmergencyBattery, "0", 0, &stock, 1, 0, ""},
      {ProcedureEntryEmergencyBattery, "7", 0, &stock, 0, 0, "Allowed: 0% and above, below 7% (critical)"},
      {ProcedureEntryEmergencyBattery, "-1", 0, &unknown, 0, 0, "Allowed: 0% and above, below 100% (critical)"},
      {ProcedureEntryEmergencyBattery, "abc", 0, &stock, 0, 0, ""},  // no number: nothing, not 0
      {ProcedureEntryReturnSpeed, "36", UnitsMetricKilometresPerHour, &stock, 1, 10, ""},
      {ProcedureEntryReturnSpeed, "0", UnitsMetricKilometresPerHour, &stock, 0, 0, "Allowed: above 0 km/h"},
      {ProcedureEntryReturnSpeed, "-3", UnitsMetricMetresPerSecond, &stock, 0, 0, "Allowed: above 0.0 m/s"},
      {ProcedureEntryReturnSpeed, "", UnitsMetricMetresPerSecond, &stock, 0, 0, ""},
      {ProcedureEntryReturnAltitude, "fast", UnitsMetricMetresPerSecond, &stock, 0, 0, ""},
      {ProcedureEntryMaxAltitude, "400", UnitsImperialMilesPerHour, &stock, 1, 121.92, ""},
      {ProcedureEntryMaxAltitude, "0", UnitsImperialMilesPerHour, &stock, 1, 0, ""},  // 0 still disables
      {ProcedureEntryMaxRadius, "Disabled", UnitsMetricMetresPerSecond, &stock, 0, 0, ""},
      {ProcedureEntryMaxRadius, "0", UnitsMetricMetresPerSecond, &stock, 1, 0, ""},
      {ProcedureEntryFailsafeDelay, "0", 0, &stock, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " '" + c.typed + "'");
    String typed = makeString(c.typed);
    ProcedureEntryResult r = automatedProcedureEntryValue(c.entry, &typed, c.units, c.reported);
    EXPECT_EQ(r.write, c.write);
    if (c.write) {
      EXPECT_NEAR(r.value, c.value, 1e-6);
    }
    // Compared on every row, so an accepted entry that also left a refusal text would fail.
    EXPECT_EQ(std::string((const char*)r.refusal.text, r.refusal.length), c.refusal);
  }
}

}  // namespace
