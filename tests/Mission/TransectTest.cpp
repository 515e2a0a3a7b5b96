// Transect lines and the waypoints generated from them, against shapely's
// crossings of the same lines with the region and its containment of the
// segments' midpoints; the splice into the mission, the line cap, the split
// at a ridge and the range query of the drone control.
#include <array>
#include <sstream>

#include "Foundation/MathsPeer.h"
#include "MissionTerrain.h"
#include "MissionTestSupport.h"

namespace {

// Each case builds its own mission, region and settings in Transect: a test adjusts the
// preferences, calls setRegion, then generate, which writes into the editor. compareWithShapely
// then derives the geometry again from the same region and preferences, rebuilds the expected
// flight and compares it with the editor from index 0. The settings must therefore stay unchanged
// between generating and comparing, and the mission must hold nothing but generated waypoints. The
// splice, cap, ridge and range tests check hand-worked results instead.
struct Transect {
  Zeroed<WaypointMissionEditor> editor;
  Zeroed<TransectRegion> region;
  VehicleState vehicle = {};
  Preferences preferences = testPreferences();
  Transect() {
    preferences.transectZigZagHeadingDegrees = 0;
    preferences.transectSpacingMeters = 10;
    preferences.transectOvershootDistanceMeters = 5;
    preferences.transectUsage = 0;
    preferences.waypointSnapAltitudeMode = 0;
    preferences.waypointSnapAltitudeAboveGroundLevelM = 30;
    setReference(editor.get(), 45, UnknownElevation);
  }
  void setRegion(std::vector<std::array<f64, 2>> degrees) {
    std::vector<MapPoint> v;
    for (const auto& d : degrees) v.push_back(at(d[0], d[1]));
    EditResult r;
    // The size is in bytes, not vertices. The edit goes into the region's own history, so undoing
    // in the editor later meets the generation and not this load.
    loadTransectRegionVertices(&r, region.get(), v.data(), v.size() * sizeof(MapPoint), &region->undo);
  }
  // Without a loader the terrain is unknown and the waypoints take the plain 30 m setting as their
  // altitude.
  void generate(const ElevationMapLoader* loader = nullptr) {
    generateTransectWaypoints(editor.get(), region.get(), loader, &vehicle, &preferences);
  }
};

// Shapely's crossings of each of the region's lines, and its containment of
// the listed points.
struct Oracle {
  // One entry per transect line, in line order. A line that misses the region keeps an empty
  // entry, so the indices still match.
  std::vector<std::vector<Double2>> crossings;
  std::vector<int> inside;
};

// Sends the polygon on the first line, then one "line" request per transect line and one "inside"
// request per point. The answers are told apart by their order alone, so the requests must stay in
// this order.
Oracle askShapely(const TransectRegion* region, const TransectGeometry* g, const std::vector<Double2>& points) {
  std::ostringstream in;
  // Seventeen significant digits carry a double through text unchanged. The stream's default of
  // six would move the crossings by far more than the 1e-9 the comparison allows.
  in.precision(17);
  for (i32 i = 0; i < g->count; ++i) in << g->polygon[i].x << ' ' << g->polygon[i].y << ' ';
  in << '\n';
  for (i32 k = 0; k < g->lineCount; ++k) {
    // Lines sit in the middle of their strips: with a = 0 and s = 10 the offsets are 5, 15 and 25.
    f64 offset = g->a + g->s / 2 + k * g->s;
    in << "line " << g->c.x + g->d.x * offset << ' ' << g->c.y + g->d.y * offset << ' ' << g->p.x << ' ' << g->p.y
       << '\n';
  }
  for (const Double2& p : points) in << "inside " << p.x << ' ' << p.y << '\n';
  std::string file = maps_fixtures::workFile("transect-oracle.txt");
  maps_fixtures::writeText(file, in.str());
  bool ok = true;
  std::string out = maps_fixtures::run(maths_peer::python() + " '" + SORVANE_SOURCE_DIR +
                                           "/tests/Mission/transect_oracle.py' < '" + file + "'",
                                       &ok);
  std::remove(file.c_str());
  EXPECT_TRUE(ok) << out;
  Oracle oracle;
  std::istringstream lines(out);
  std::string line;
  // Exactly lineCount answers belong to the crossings; the lines left after this loop are the
  // containment flags.
  for (i32 k = 0; k < g->lineCount && std::getline(lines, line); ++k) {
    std::istringstream numbers(line);
    std::vector<Double2> c;
    Double2 p;
    while (numbers >> p.x >> p.y) c.push_back(p);
    oracle.crossings.push_back(c);
  }
  while (std::getline(lines, line)) oracle.inside.push_back(atoi(line.c_str()));
  (void)region;
  return oracle;
}

// What the generator should produce from shapely's crossings: per line, the
// overshoot start, the crossings and the overshoot end in flight order, with
// ignition flags from shapely's containment of each segment's midpoint.
void compareWithShapely(Transect* t, bool ignition) {
  TransectGeometry g;
  ASSERT_TRUE(computeTransectGeometry(t->region.get(), &t->preferences, &g));
  // Two calls are needed because the midpoints of the second can only be computed from the
  // crossings of the first.
  Oracle oracle = askShapely(t->region.get(), &g, {});
  std::vector<Double2> expected;
  std::vector<Double2> middles;
  std::vector<std::vector<Double2>> flights;
  i32 direction = 0;
  for (const auto& c : oracle.crossings) {
    if (c.empty()) continue;
    // The first line that meets the region flies in direction 1 and each later one turns round.
    // Lines without crossings are skipped before this point, so they don't disturb the
    // alternation.
    direction = direction == 0 ? 1 : -direction;
    std::vector<Double2> flight;
    Double2 first = c.front(), last = c.back();
    if (direction < 0) std::swap(first, last);
    // The sign makes both overshoots point outwards. With p = (1, 0), o = 5, crossings at x = 0
    // and 10 and direction -1, the flight starts at 10 + 5 = 15 and ends at 0 - 5 = -5.
    Double2 step = {g.p.x * g.o * direction, g.p.y * g.o * direction};
    flight.push_back(Double2{first.x - step.x, first.y - step.y});
    for (size_t i = 0; i < c.size(); ++i) flight.push_back(direction > 0 ? c[i] : c[c.size() - 1 - i]);
    flight.push_back(Double2{last.x + step.x, last.y + step.y});
    for (size_t i = 1; i < flight.size(); ++i) {
      middles.push_back(Double2{(flight[i - 1].x + flight[i].x) / 2, (flight[i - 1].y + flight[i].y) / 2});
    }
    flights.push_back(flight);
  }
  Oracle containment = askShapely(t->region.get(), &g, middles);
  // One flag per midpoint is required, since the loop below indexes the flags without a bounds
  // check.
  ASSERT_EQ(middles.size(), containment.inside.size());
  // Collapse runs of equal flags the way the generator does.
  std::vector<std::pair<Double2, u32>> waypoints;
  size_t m = 0;
  for (const auto& flight : flights) {
    // 2 equals neither flag, so the first segment adds a waypoint of its own and never overwrites
    // the start of the line.
    u32 previous = 2;
    waypoints.push_back({flight[0], 0});
    for (size_t i = 1; i < flight.size(); ++i) {
      // The index advances in both cases, to stay in step with the segments across all flights.
      u32 flag = ignition ? (u32)containment.inside[m++] : (m++, 0u);
      if (flag != previous) {
        waypoints.push_back({flight[i], flag});
      } else {
        // A segment with the same flag only moves the last waypoint on. Without ignition start,
        // two crossings and end shrink to two waypoints; with flags 0, 1, 0 all four remain.
        waypoints.back().first = flight[i];
      }
      previous = flag;
    }
  }
  ASSERT_EQ((i32)waypoints.size(), t->editor->waypointCount);
  for (size_t i = 0; i < waypoints.size(); ++i) {
    const Waypoint& w = t->editor->waypoints[i];
    // 1e-9 of the map's width is about 3 cm at latitude 45.
    EXPECT_NEAR(waypoints[i].first.x, w.point.x, 1e-9) << i;
    EXPECT_NEAR(waypoints[i].first.y, w.point.y, 1e-9) << i;
    EXPECT_EQ(waypoints[i].second, w.ignitePreviousSegment) << i;
  }
}

TEST(Transect, RectangleGivesAlternatingEastWestLines) {
  Transect t;
  t.setRegion({{10, 45}, {10.01, 45}, {10.01, 45.0005}, {10, 45.0005}});
  t.generate();
  compareWithShapely(&t, false);
  const WaypointMissionEditor* e = t.editor.get();
  // A failed assertion in compareWithShapely returns from that function only, so the count is
  // asserted again before waypoints 0 to 3 are read.
  ASSERT_GE(e->waypointCount, 4);
  TransectGeometry g;
  computeTransectGeometry(t.region.get(), &t.preferences, &g);
  EXPECT_NEAR(latitudeToMapY(45) + 5 / g.m, e->waypoints[0].point.y, 1e-12) << "5 m north of the south edge";
  EXPECT_GT(e->waypoints[0].point.x, e->waypoints[1].point.x) << "line 0 flies east to west";
  EXPECT_LT(e->waypoints[2].point.x, e->waypoints[3].point.x) << "line 1 west to east";
  for (i32 i = 0; i < e->waypointCount; ++i) {
    EXPECT_EQ(0u, e->waypoints[i].ignitePreviousSegment);
    EXPECT_EQ(30, e->waypoints[i].altitude) << "unknown terrain: the plain setting";
    EXPECT_EQ((u32)i + 1, e->waypoints[i].id);
  }
  EXPECT_EQ(std::string("Generate"), getUndoLabel(t.editor.get()));
  // A single undo empties the mission, so the whole generation counts as one edit.
  undoEdit(t.editor.get());
  EXPECT_EQ(0, t.editor->waypointCount);
}

TEST(Transect, ConcaveRegionUnderIgnitionIsCutAtEveryCrossing) {
  Transect t;
  t.preferences.transectUsage = 1;
  // The region is about 222 m high and its base about 56 m. Lines run 25, 75, 125 and 175 m from
  // the south edge, so the first stays in the base and the others cross both arms.
  t.preferences.transectSpacingMeters = 50;
  // A U open to the north: lines through both arms cross four times.
  t.setRegion({{10, 45}, {10.01, 45}, {10.01, 45.002}, {10.007, 45.002}, {10.007, 45.0005}, {10.003, 45.0005},
               {10.003, 45.002}, {10, 45.002}});
  t.generate();
  compareWithShapely(&t, true);
  // A line through the arms: start, four crossings, end.
  const WaypointMissionEditor* e = t.editor.get();
  bool fourCrossings = false;
  for (i32 i = 0; i + 5 < e->waypointCount; ++i) {
    u32 flags[6];
    for (i32 j = 0; j < 6; ++j) flags[j] = e->waypoints[i + j].ignitePreviousSegment;
    // A flag describes the segment that ends at its waypoint: start, approach, first arm, gap,
    // second arm, overshoot. Equal y at both ends shows that the six belong to one east-west line.
    if (flags[0] == 0 && flags[1] == 0 && flags[2] == 1 && flags[3] == 0 && flags[4] == 1 && flags[5] == 0 &&
        e->waypoints[i].point.y == e->waypoints[i + 5].point.y) {
      fourCrossings = true;
    }
  }
  EXPECT_TRUE(fourCrossings);
}

TEST(Transect, LineCapRoomAndZeroOvershoot) {
  Transect t;
  // About 111 m of height at this spacing asks for some 11,000 lines, far above the cap.
  t.preferences.transectSpacingMeters = 0.01;
  t.setRegion({{10, 45}, {10.001, 45}, {10.001, 45.001}, {10, 45.001}});
  TransectGeometry g;
  computeTransectGeometry(t.region.get(), &t.preferences, &g);
  EXPECT_EQ(TransectLineCapacity, g.lineCount);
  t.generate();
  EXPECT_EQ(WaypointCapacity, t.editor->waypointCount) << "500 lines would need 1,000";
  // Half of the requested 0.01 m: the cap drops the far lines and doesn't widen the spacing.
  EXPECT_NEAR(latitudeToMapY(45) + 0.005 / g.m, t.editor->waypoints[0].point.y, 1e-12);

  Transect z;
  z.preferences.transectOvershootDistanceMeters = 0;
  // About 33 m high: lines at 5, 15 and 25 m fit, while one at 35 m would lie outside.
  z.setRegion({{10, 45}, {10.01, 45}, {10.01, 45.0003}, {10, 45.0003}});
  z.generate();
  EXPECT_EQ(6, z.editor->waypointCount) << "three lines, two waypoints each";
  // With no overshoot the start falls on the first crossing and the end on the last, so repeated
  // points would show up here.
  for (i32 i = 1; i < z.editor->waypointCount; ++i) {
    EXPECT_FALSE(z.editor->waypoints[i].point.x == z.editor->waypoints[i - 1].point.x &&
                 z.editor->waypoints[i].point.y == z.editor->waypoints[i - 1].point.y);
  }
}

TEST(Transect, SplicedIntoTheMission) {
  std::vector<std::array<f64, 2>> square = {{10.004, 45.004}, {10.006, 45.004}, {10.006, 45.006}, {10.004, 45.006}};
  // Ten waypoints walking north-east, the 4th to 6th inside the region.
  Transect t;
  for (i32 i = 0; i < 10; ++i) {
    // Longitudes run 10 to 10.002, then 10.0045 to 10.0055 inside the square, then 10.008 to
    // 10.011. Latitude rises by the same amounts.
    f64 v = i < 3 ? 10 + 0.001 * i : i < 6 ? 10.0045 + 0.0005 * (i - 3) : 10.008 + 0.001 * (i - 6);
    insertWaypoint(t.editor.get(), i, at(v, v - 10 + 45), 40, 0);
  }
  t.setRegion(square);
  t.generate();
  const WaypointMissionEditor* e = t.editor.get();
  EXPECT_EQ(3u, e->waypoints[2].id);
  // Counted from the end, because the number of generated waypoints in between isn't fixed here.
  EXPECT_EQ(7u, e->waypoints[e->waypointCount - 4].id) << "waypoints 4 to 6 replaced";
  // Line 0 starts at the end nearer waypoint 3 (index 2), the western one.
  EXPECT_LT(e->waypoints[3].point.x, e->waypoints[4].point.x);

  Transect away;
  insertWaypoint(away.editor.get(), 0, at(11, 46), 40, 0);
  insertWaypoint(away.editor.get(), 1, at(11.001, 46), 40, 0);
  away.setRegion(square);
  away.generate();
  EXPECT_EQ(1u, away.editor->waypoints[0].id);
  EXPECT_EQ(2u, away.editor->waypoints[1].id) << "appended after the last waypoint";
  EXPECT_GT(away.editor->waypointCount, 2);

  // An uploaded waypoint in the range refuses the whole generation.
  Transect uploaded;
  insertWaypoint(uploaded.editor.get(), 0, at(10.005, 45.005), 40, 0);
  uploaded.editor->waypoints[0].uploadState = 1;
  uploaded.setRegion(square);
  uploaded.generate();
  EXPECT_EQ(1, uploaded.editor->waypointCount);
}

TEST(Transect, SplitAtTheRidge) {
  mission_terrain::Terrain ridge;
  mission_terrain::loadTerrain(&ridge, "ridge");
  Transect t;
  // Altitudes are relative to this elevation, so 30 m above ground at 100 m is stored as 30.
  t.editor->referenceElevation = 100;
  // The region is about 56 m high, so only the line at 50 m fits and all five waypoints belong to
  // it.
  t.preferences.transectSpacingMeters = 100;
  t.preferences.transectOvershootDistanceMeters = 0;
  t.setRegion({{10.015, 45.015}, {10.025, 45.015}, {10.025, 45.0155}, {10.015, 45.0155}});
  t.generate(ridge.loader());
  const WaypointMissionEditor* e = t.editor.get();
  // The ridge gets a waypoint high above the line's ends, and the legs down
  // from it are split again where they stray more than 5 m from 30 m above
  // the flat ground beside the ridge.
  ASSERT_EQ(5, e->waypointCount);
  LngLat top = mapPointToLngLat(e->waypoints[2].point);
  EXPECT_NEAR(10.02, top.longitude, 0.0001);
  EXPECT_GT(e->waypoints[2].altitude, 45);
  for (i32 i : {0, 1, 3, 4}) EXPECT_EQ(30, e->waypoints[i].altitude) << i;
  EXPECT_LT(std::fabs(mapPointToLngLat(e->waypoints[1].point).longitude - 10.02), 0.0002);
  EXPECT_LT(std::fabs(mapPointToLngLat(e->waypoints[3].point).longitude - 10.02), 0.0002);
}

TEST(Transect, WaypointRangeOnTheLines) {
  Transect t;
  t.preferences.waypointMissionCruiseSpeedMS = 8;
  t.setRegion({{10, 45}, {10.01, 45}, {10.01, 45.0005}, {10, 45.0005}});
  insertWaypoint(t.editor.get(), 0, at(9.99, 44.99), 40, 0);
  TransectWaypointRange range;
  findTransectWaypointRange(&range, t.editor.get(), t.region.get(), &t.preferences);
  // -1 in both fields means that no waypoint lies on the lines; the one inserted so far is well
  // outside.
  EXPECT_EQ(-1, range.firstIndex);
  EXPECT_EQ(-1, range.lastIndex);
  t.generate();
  insertWaypoint(t.editor.get(), t.editor->waypointCount, at(10.02, 45.02), 40, 0);
  findTransectWaypointRange(&range, t.editor.get(), t.region.get(), &t.preferences);
  // The waypoints before and after the generated block stay out of the range, hence 1 and count -
  // 2.
  EXPECT_EQ(1, range.firstIndex);
  EXPECT_EQ(t.editor->waypointCount - 2, range.lastIndex);
  TransectGeometry g;
  computeTransectGeometry(t.region.get(), &t.preferences, &g);
  // 40 m is turned into map units before squaring. The result is near 2e-12, so even 1e-20 is a
  // tight relative tolerance.
  EXPECT_NEAR(40 / g.m * 40 / g.m, range.reachSquared, 1e-20);
}

}  // namespace
