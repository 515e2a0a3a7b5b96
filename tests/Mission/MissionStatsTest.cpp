// Mission statistics against flight times worked out from the kinematics of
// each case: accelerate, cruise and decelerate on every leg, corners flown on
// arcs at their corner speed.
#include "Mission/MissionStats.h"
#include "MissionTestSupport.h"
#include "Foundation/MathConstants.h"

#include <array>

namespace {


// Time to fly D metres starting at va and ending at vb, cruising at V, with
// acceleration A.
f64 kinematicTime(f64 D, f64 va, f64 vb, f64 V, f64 A) {
  f64 la = (V * V - va * va) / (2 * A), lb = (V * V - vb * vb) / (2 * A);
  if (D >= la + lb) return (D - la - lb) / V + (V - va) / A + (V - vb) / A;
  f64 peak = std::sqrt(A * D + (va * va + vb * vb) / 2);
  return (2 * peak - va - vb) / A;
}

struct StatsCase {
  Zeroed<WaypointMissionEditor> editor;
  VehicleState vehicle = {};
  Preferences preferences = testPreferences();
  StatsCase() {
    setReference(editor.get(), 0, 0);
    preferences.waypointMissionCruiseSpeedMS = 10;
    preferences.waypointCurveRangeM = 5;
    preferences.verticalFlightPathToFirstWaypoint = 1;  // Straight
    preferences.maxNumberOfWaypointsToUpload = 999;
    preferences.aurexDropSpacingM = 10;
    preferences.aurexMaxDropPeriodS = 5;
    vehicle.missionTimingFigures[1] = -2;
    vehicle.missionTimingFigures[2] = 3;
    vehicle.missionTimingFigures[3] = 3;
  }
  // A waypoint east and north of (0, 0) in metres.
  void add(f64 east, f64 north, f64 altitude = 50, u32 ignite = 0) {
    insertWaypoint(editor.get(), editor->waypointCount,
                   at(east / editor->metersPerDegreeLongitude, north / editor->metersPerDegreeLatitude), altitude,
                   ignite);
  }
  MissionStats stats() {
    MissionStats s;
    calculateMissionStats(&s, editor.get(), &vehicle, &preferences);
    return s;
  }
};

TEST(MissionStats, FlightTimesOfTheAnalyticRoutes) {
  const f64 A = 3, V = 10;
  struct Route {
    const char* what;
    std::vector<std::array<f64, 2>> points;
    f64 expected;
  } routes[] = {
      {"one waypoint", {{0, 0}}, 0},
      {"straight on", {{0, 0}, {100, 0}, {200, 0}}, 2 * kinematicTime(100, 0, 10, V, A)},
      {"right angle", {{0, 0}, {100, 0}, {100, 100}},
       kinematicTime(95 + 5 * Pi / 4, 0, 5, V, A) + kinematicTime(95 + 5 * Pi / 4, 5, 0, V, A)},
      {"reversal", {{0, 0}, {100, 0}, {0, 0}}, 2 * kinematicTime(95, 0, 0, V, A)},
      // A 2 m leg between two right angles: cuts of 1 m, corner speed 5 m/s,
      // the leg flown as its two half arcs, never reaching cruise speed.
      {"2 m leg",
       {{0, 0}, {100, 0}, {100, 2}, {200, 2}},
       kinematicTime(99 + Pi / 4, 0, 5, V, A) + kinematicTime(Pi / 2, 5, 5, V, A) +
           kinematicTime(99 + Pi / 4, 5, 0, V, A)},
  };
  for (const Route& r : routes) {
    StatsCase c;
    for (const auto& p : r.points) c.add(p[0], p[1]);
    MissionStats s = c.stats();
    EXPECT_NEAR(r.expected, s.durationSeconds, 1e-6) << r.what;
    EXPECT_EQ(0, s.dropCount) << r.what;
    EXPECT_NEAR(10, s.averageDropSpacing, 1e-12) << r.what;
  }
}

TEST(MissionStats, ClimbBeforeTheFirstWaypoint) {
  StatsCase c;
  c.preferences.verticalFlightPathToFirstWaypoint = 0;  // Safe
  c.vehicle.positionTime = 1;
  c.vehicle.relativeAltitude = 0;
  c.add(100, 0, 40);
  f64 arc = 5 * Pi / 4;
  f64 expected = kinematicTime(35 + arc, 0, 1.5, 3, 3) + kinematicTime(95 + arc, 1.5, 0, 10, 3);
  EXPECT_NEAR(expected, c.stats().durationSeconds, 1e-6);
  c.preferences.verticalFlightPathToFirstWaypoint = 1;  // Straight: one sloped leg
  f64 L = std::sqrt(100 * 100 + 40 * 40);
  f64 speed = 3 / (40 / L);  // the climb limit caps the leg speed
  EXPECT_NEAR(kinematicTime(L, 0, 0, speed, 3), c.stats().durationSeconds, 1e-6);
}

TEST(MissionStats, DropsOverIgnitedLegs) {
  struct Case {
    f64 spacing, acceleration;
    i64 drops;
    f64 averageSpacing;
  } cases[] = {
      {10, 1e6, 11, 10},
      {1, 1e6, 21, 5},  // 0.1 s periods: limited to 2 drops a second
  };
  for (const Case& k : cases) {
    StatsCase c;
    c.preferences.aurexDropSpacingM = k.spacing;
    c.vehicle.missionTimingFigures[3] = k.acceleration;
    c.add(0, 0);
    c.add(100, 0, 50, 1);
    MissionStats s = c.stats();
    EXPECT_NEAR(10, s.durationSeconds, 1e-4);
    EXPECT_EQ(k.drops, s.dropCount) << k.spacing;
    EXPECT_NEAR(k.averageSpacing, s.averageDropSpacing, 1e-4) << k.spacing;
  }
  // At 3 m/s², two runs of 105 m: 10.5 drops of 10 m each.
  StatsCase c;
  c.add(0, 0);
  c.add(105, 0, 50, 1);
  c.add(210, 0, 50, 0);
  c.add(315, 0, 50, 1);
  MissionStats s = c.stats();
  EXPECT_EQ(22, s.dropCount);
  EXPECT_NEAR(10, s.averageDropSpacing, 1e-9);
}

TEST(MissionStats, OnlyTheUploadLimitCounts) {
  StatsCase all, limited;
  for (i32 i = 0; i < 120; ++i) limited.add(100 * (i % 2), 100 * i);
  for (i32 i = 0; i < 50; ++i) all.add(100 * (i % 2), 100 * i);
  limited.preferences.maxNumberOfWaypointsToUpload = 50;
  EXPECT_NEAR(all.stats().durationSeconds, limited.stats().durationSeconds, 1e-9);
}

TEST(MissionStats, UnusableLimitsGiveUnknownFigures) {
  struct Case {
    const char* what;
    f64 cruise, descent, climb, acceleration, spacing, period;
    bool durationKnown, dropsKnown;
  } cases[] = {
      {"cruise 0", 0, -2, 3, 3, 10, 5, false, false},
      {"cruise NaN", NAN, -2, 3, 3, 10, 5, false, false},
      {"acceleration negative", 10, -2, 3, -1, 10, 5, false, false},
      {"climb 0", 10, -2, 0, 3, 10, 5, false, false},
      {"descent positive", 10, 1, 3, 3, 10, 5, false, false},
      {"spacing 0", 10, -2, 3, 3, 0, 5, true, false},
      {"period NaN", 10, -2, 3, 3, 10, NAN, true, false},
  };
  for (const Case& k : cases) {
    StatsCase c;
    c.preferences.waypointMissionCruiseSpeedMS = k.cruise;
    c.vehicle.missionTimingFigures[1] = k.descent;
    c.vehicle.missionTimingFigures[2] = k.climb;
    c.vehicle.missionTimingFigures[3] = k.acceleration;
    c.preferences.aurexDropSpacingM = k.spacing;
    c.preferences.aurexMaxDropPeriodS = k.period;
    c.add(0, 0);
    c.add(100, 0, 60, 1);
    MissionStats s = c.stats();
    EXPECT_EQ(k.durationKnown, std::isfinite(s.durationSeconds)) << k.what;
    EXPECT_EQ(k.dropsKnown ? 1 : -1, s.dropCount >= 0 ? 1 : -1) << k.what;
    if (!k.dropsKnown) {
      EXPECT_TRUE(std::isnan(s.averageDropSpacing)) << k.what;
    }
  }
  // Two waypoints on one spot take no time rather than NaN.
  StatsCase twice;
  twice.add(0, 0);
  twice.add(0, 0);
  EXPECT_EQ(0, twice.stats().durationSeconds);
}

}  // namespace
