// The real-number settings in Preferences.txt: written so they read back bit
// for bit, and never infinite or NaN in either direction.
#include <string.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>

#include "AppTestSupport.h"

namespace {

struct Block {
  Preferences* p = (Preferences*)osAllocatePages(sizeof(Preferences));
  Block() { setDefaultSettings(p); }
  ~Block() { osFreePages(p); }
};

f64* realField(Preferences* p, const PreferenceDescriptor& row) { return (f64*)((u8*)p + row.member); }

u64 bitsOf(f64 v) {
  u64 bits;
  memcpy(&bits, &v, 8);
  return bits;
}

}  // namespace

TEST(PreferenceNumbers, NonFiniteTextsKeepTheDefault) {
  // "Low altitude warning (m)" defaults to 20.
  struct Case {
    const char* value;
    f64 expected;
  } cases[] = {
      {"1e400", 20},
      {"-1e400", 20},
      {"nan", 20},
      {"NaN", 20},
      {"inf", 20},
      {"-Infinity", 20},
      {"+INF", 20},
      {"\xE2\x88\x9E", 20},  // what earlier versions wrote for infinity
      {"-\xE2\x88\x9E", 20},
      {"1e308", 1e308},
      {"9.999999999999999e-21", 9.999999999999999e-21},  // the 16-digit texts of earlier versions
      {"1.000000000000000e20", 1e20},
      {"-0", -0.0},
      {"not a number", 0},
  };
  for (const Case& c : cases) {
    Block b;
    parseText(b.p, std::string("Low altitude warning (m): ") + c.value + "\n");
    EXPECT_EQ(bitsOf(b.p->lowAltitudeWarningM), bitsOf(c.expected)) << c.value;
  }
}

TEST(PreferenceNumbers, NonFiniteValuesAreNeverWritten) {
  Block b;
  b.p->lowAltitudeWarningM = INFINITY;
  b.p->airspaceIndicatorAltitudeM = -INFINITY;
  b.p->rangefinderObstacleWarningM = NAN;
  b.p->waypointCurveRangeM = 2.5;
  std::string text = settingsText(b.p);
  for (const char* gone : {"Low altitude warning (m):", "Airspace indicator altitude (m):",
                           "Rangefinder obstacle warning (m):", "\xE2\x88\x9E", "NaN"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(text.find("Waypoint curve range (m): 2.5\n"), std::string::npos);
  Block loaded;
  parseText(loaded.p, text);
  EXPECT_EQ(loaded.p->lowAltitudeWarningM, 20);
  EXPECT_EQ(loaded.p->airspaceIndicatorAltitudeM, 120);
  EXPECT_EQ(loaded.p->rangefinderObstacleWarningM, 30);
  EXPECT_EQ(loaded.p->waypointCurveRangeM, 2.5);
}

TEST(PreferenceNumbers, RealsSurviveSaveAndLoadBitForBit) {
  // 16 digits turned DBL_MAX into infinity and changed many random values
  // in their last digit; every row, every kind of double, now reads back.
  const f64 special[] = {DBL_MAX, -DBL_MAX, 5e-324, DBL_MIN, -0.0, 0.1 + 0.2, 42.938902, 1e-20, 1e23};
  std::mt19937_64 random(115);
  for (int round = 0; round < 40; ++round) {
    Block original;
    i32 k = 0;
    for (const PreferenceDescriptor& row : preferenceDescriptors) {
      if (row.sizeCode != 8) continue;
      f64 v;
      if (round == 0) {
        v = special[k % (sizeof special / sizeof special[0])];
      } else {
        do {
          v = std::bit_cast<f64>(random());
        } while (!std::isfinite(v));
      }
      // A setting with a range takes only values inside it.
      const PreferenceRange* range = findPreferenceRange(row.member);
      if (range && !preferenceRangeTakes(range, v)) {
        f64 width = range->maximum - range->minimum;
        v = std::isfinite(width) ? range->minimum + std::fmod(std::fabs(v), width) : std::fabs(v);
      }
      *realField(original.p, row) = v;
      ++k;
    }
    original.p->bindingsProfile = 0;  // keep the bindings' reals from the file
    Block loaded;
    parseText(loaded.p, settingsText(original.p));
    for (const PreferenceDescriptor& row : preferenceDescriptors) {
      if (row.sizeCode != 8 || row.notSaved) continue;
      f64 a = *realField(original.p, row), c = *realField(loaded.p, row);
      // Zero for both takeoff coordinates means "unset" and is replaced on load.
      bool takeoff = row.member == offsetof(Preferences, simulatorTakeoffLatitude) ||
                     row.member == offsetof(Preferences, simulatorTakeoffLongitude);
      if (takeoff && a == 0) continue;
      EXPECT_EQ(bitsOf(c), bitsOf(a)) << row.key << " " << a;
    }
  }
}
