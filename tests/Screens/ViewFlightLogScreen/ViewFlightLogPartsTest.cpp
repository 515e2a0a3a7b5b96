// The viewer's steps without a window: the scale ruler (its metres per pixel
// against proj's geod), the sensor list, the side view's grid and samples,
// and the charge verdicts the set-up applies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/StatusText.h"
#include "Foundation/BitSet.h"
#include "Foundation/GeoCoordinates.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "TestSupport.h"

namespace {

// Metres along one parallel between two longitudes, by proj's geod.
f64 geodMetres(f64 latitude, f64 degrees) {
  char command[200];
  snprintf(command, sizeof command, "echo '%.9f 0 %.9f %.9f' | geod +ellps=WGS84 -I -f '%%.6f' -F '%%.6f' +units=m", latitude,
           latitude, degrees);
  FILE* out = popen(command, "r");
  if (!out) return NAN;
  f64 a, b, metres = NAN;
  if (fscanf(out, "%lf %lf %lf", &a, &b, &metres) != 3) metres = NAN;
  pclose(out);
  return metres;
}

}  // namespace

// The ruler's step, unit and label: 6 text sizes spanning 120 m give 100 m
// steps in metres and "600 m" with three steps either side; 0.4 m in
// imperial units is 1.31 ft, a 1 ft step; the units' boundaries.
TEST(ViewFlightLogRuler, StepsUnitsAndLabels) {
  const f32 textSize = 20;
  struct Case {
    f64 spanMetres;  // what 6 text sizes span
    u32 units;
    f64 halfRoomSteps;  // half the room to the right, in steps
    const char* label;
  } cases[] = {
      {120, 0, 3.5, "600 m"},   {0.4, 2, 2.5, "4 ft"},    {0.4, 0, 1.5, "200 mm"}, {499, 1, 1.5, "200 m"},
      {500, 0, 1.5, "2 km"},    {0.15, 3, 1.5, "20 in"},  {804.7, 2, 1.5, "2 mi"}, {120, 0, 1.9, "200 m"},
      {120, 0, 1.0, "200 m"},
  };
  for (const Case& c : cases) {
    f64 metresPerPixel = c.spanMetres / (6 * textSize);
    ScaleRuler probe = scaleRulerGeometry(metresPerPixel, textSize, 1e9f, c.units);
    ASSERT_TRUE(probe.valid) << c.spanMetres;
    ScaleRuler r = scaleRulerGeometry(metresPerPixel, textSize, (f32)(c.halfRoomSteps * probe.stepPixels), c.units);
    EXPECT_EQ(text(r.label), c.label) << c.spanMetres << " " << c.units;
  }
  EXPECT_FALSE(scaleRulerGeometry(NAN, textSize, 100, 0).valid);
  EXPECT_FALSE(scaleRulerGeometry(0, textSize, 100, 0).valid);
}

// The ruler's metres per pixel come from the metres of a turn of longitude at
// the point's latitude; proj's geod measures the same along short arcs.
TEST(ViewFlightLogRuler, MetresPerDegreeMatchGeod) {
  for (f64 latitude : {0.0, 23.5, 46.6, -60.0, 85.0}) {
    f64 expected = geodMetres(latitude, 0.01) * 100;
    ASSERT_TRUE(std::isfinite(expected)) << "geod (proj-bin) did not answer";
    EXPECT_NEAR(getMetersPerDegreeLongitude(latitude), expected, expected * 1e-6) << latitude;
  }
}

// A sensor present, enabled and unhealthy is listed by name, bit 31 (which
// has none) as "Sensor Bit 31 Error"; healthy or absent sensors are not;
// status texts follow, oldest first, with their time since the log's start.
TEST(ViewFlightLogSensorList, SensorsThenStatusTexts) {
  HeapRecord<VehicleState> v;
  v->sensorsPresent = (1ull << 31) | (1ull << 5) | (1ull << 33) | (1ull << 40) | 1;
  v->sensorsEnabled = (1ull << 31) | (1ull << 5) | (1ull << 33) | (1ull << 40);
  v->sensorsHealth = 1ull << 5;
  const i64 start = 5000000;
  appendStatusText(0x0101, 6, (const u8*)"Takeoff detected", 16, &v->statusTexts, start + 3000000);
  appendStatusText(0x0101, 6, (const u8*)"Landing", 7, &v->statusTexts, start + 75000000);
  String lines[8];
  u32 n = collectSensorListLines(v.get(), start, lines, 8);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(text(lines[0]), "Sensor Bit 31 Error");
  EXPECT_EQ(text(lines[1]), "Open Drone ID System Error");
  EXPECT_EQ(text(lines[2]), "Sensor Bit 40 Error");
  EXPECT_EQ(text(lines[3]), "3 s   Takeoff detected");
  EXPECT_EQ(text(lines[4]), "1 min 15 s   Landing");
}

// The side view's grid steps: the first of 0.1, 0.2, 0.5, 1, ... whose mean
// with the next exceeds the wanted spacing, 1e9 beyond the sequence.
TEST(ViewFlightLogSideView, GridSteps) {
  struct Case {
    f64 wanted, step;
  } cases[] = {{0, 0.1},     {0.14, 0.1},   {0.16, 0.2},        {0.36, 0.5},      {70, 50},
               {80, 100},    {3e8, 2e8},    {7.6e8, 1000000000}, {1e12, 1000000000}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(sideViewGridStep(c.wanted), c.step) << c.wanted;
}

// Samples stop at 90,000 while the box keeps growing; the dropping bit is
// taken per sample. A box across the antimeridian stays one span.
TEST(ViewFlightLogSideView, SamplesAndFlightBox) {
  HeapRecord<FlightLogViewCounts> s;
  startFlightLogViewCounts(s.get());
  HeapRecord<FlightLogReplay> replay;
  replay->lastStepDistance = 2.5;
  replay->drone.vehicle.relativeAltitude = 40;
  replay->altitudeAgl = 38;
  for (i32 i = 0; i < SideViewSampleCapacity + 5; ++i) {
    replay->drone.payload.aurexState.dropping = i == 7;
    countFlightLogViewEntry(s.get(), FlightLogAugmentedPosition, nullptr, 0, replay.get());
  }
  EXPECT_EQ(s->sampleCount, SideViewSampleCapacity);
  EXPECT_EQ(s->sampleAltitudes[SideViewSampleCapacity - 1], 40.0f);
  EXPECT_EQ(s->sampleHeightsAboveGround[3], 38.0f);
  EXPECT_EQ(s->sampleDroppingBits[0], 1ull << 7);

  LngLatBox box = {1e12, -1e12, 1e12, -1e12};
  growFlightBox(&box, LngLat{179.9, 10});
  growFlightBox(&box, LngLat{-179.9, 11});
  EXPECT_NEAR(box.west, 179.9, 1e-9);
  EXPECT_NEAR(box.east, 180.1, 1e-9);
  EXPECT_EQ(box.south, 10);
  EXPECT_EQ(box.north, 11);
}

// A charge verdict is an Edit entry of kind 0 with at least 18 bytes: a
// shorter one changes nothing; a non-zero byte 17 marks the charge found at
// the stored position a dud, 0 clears it; the dud bits outlive a restart.
TEST(ViewFlightLogVerdicts, OnlyWholeVerdictsApplyAndOutliveRestart) {
  HeapRecord<FlightLogReplay> replay;
  replay->kobaDrops.realCount = 2;
  replay->kobaDrops.coordinates[1] = StoredMapPoint{123456, -654321};
  auto verdict = [&](u8 kind, u8 dud, u16 length) {
    u8 p[40] = {};
    p[0] = kind;
    ByteWriter w = makeByteWriter(p + 9, 8);
    writeI32Le(123456, &w);
    writeI32Le(-654321, &w);
    p[17] = dud;
    applyChargeVerdict(replay.get(), p, length);
    return testBit(replay->kobaDrops.dudBits, 1);
  };
  struct Case {
    u8 kind, dud;
    u16 length;
    u32 before, after;
  } cases[] = {{0, 1, 17, 0, 0}, {0, 1, 0, 0, 0},  {1, 1, 18, 0, 0}, {0, 1, 18, 0, 1},
               {0, 0, 40, 1, 0}, {0, 2, 40, 0, 1}, {0, 0, 17, 1, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(testBit(replay->kobaDrops.dudBits, 1), c.before);
    EXPECT_EQ(verdict(c.kind, c.dud, c.length), c.after) << (int)c.kind << " " << (int)c.dud << " " << c.length;
  }
  EXPECT_EQ(testBit(replay->kobaDrops.dudBits, 0), 0u);
  initFlightLogReplay(replay.get(), makeString("log.svlog3"), 0);
  EXPECT_EQ(testBit(replay->kobaDrops.dudBits, 1), 1u);
}
