#include "Foundation/PlanarGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "MathsPeer.h"
#include "Foundation/MathConstants.h"

namespace {

const Double2 unitSquare[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace

TEST(PlanarGeometry, EdgeAndVertexRules) {
  struct Case {
    Double2 p;
    i32 winding, inside;
  } cases[] = {
      {{0.5, 0.5}, 2, 1},
      {{1.5, 0.5}, 0, 0},
      {{1, 0.5}, 2, 0},    // right edge: the count takes the crossing at x = P.x
      {{0.5, 0}, 1, 0},    // bottom edge: only the vertex (1, 0) counts
      {{0, 0.5}, 0, 0},    // left edge
      {{1, 1}, 0, 0},      // vertex
      {{-0.5, 0}, 0, 0},   // on the bottom edge's line, outside: the vertices cancel
      {{-0.5, 0.5}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getPolygonWindingCount(c.p, unitSquare, 4), c.winding) << c.p.x << ' ' << c.p.y;
    EXPECT_EQ(isPointInPolygon(c.p, unitSquare, 4), c.inside) << c.p.x << ' ' << c.p.y;
  }
  // Fewer than three points hold nothing; a repeated point changes nothing.
  EXPECT_EQ(getPolygonWindingCount(Double2{0.5, 0.5}, unitSquare, 2), 0);
  EXPECT_EQ(isPointInPolygon(Double2{0.5, 0.5}, unitSquare, 2), 0);
  const Double2 repeated[5] = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(getPolygonWindingCount(Double2{0.5, 0.5}, repeated, 5), 2);
  EXPECT_EQ(isPointInPolygon(Double2{1, 0.5}, repeated, 5), 0);
  // Clockwise polygons count the other way; any nonzero count is inside.
  const Double2 clockwise[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_EQ(getPolygonWindingCount(Double2{0.5, 0.5}, clockwise, 4), -2);
  EXPECT_EQ(isPointInPolygon(Double2{0.5, 0.5}, clockwise, 4), 1);
  const Float2 squareF32[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(isPointInPolygonF32(Float2{0.5f, 0.5f}, squareF32, 4), 1);
  EXPECT_EQ(isPointInPolygonF32(Float2{1.5f, 0.5f}, squareF32, 4), 0);
  // Zero-area polygons: all points coincident, or all on one line.
  const Double2 point[3] = {{2, 2}, {2, 2}, {2, 2}};
  const Double2 line[3] = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_EQ(getPolygonWindingCount(Double2{2, 2}, point, 3), 0);
  EXPECT_EQ(isPointInPolygon(Double2{1, 1}, line, 3), 0);
  EXPECT_EQ(isPointInPolygon(Double2{0.5, 0.6}, line, 3), 0);
}

TEST(PlanarGeometry, OrientationAndArea) {
  const Double2 clockwise[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  EXPECT_TRUE(isPolygonClockwise(clockwise, 4));
  EXPECT_FALSE(isPolygonClockwise(unitSquare, 4));
  EXPECT_FALSE(isPolygonClockwise(nullptr, 0));
  const f64 h = 0.000005;
  const MapPoint square[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  f64 side = 0.00001 * 360 * (111412.84 - 93.5 + 0.118);
  EXPECT_NEAR(computePolygonArea(square, 4), side * side, 1e-6);
  EXPECT_NEAR(computePolygonArea(square, 4), 160600.6, 0.1);
  EXPECT_EQ(computePolygonArea(square, 2), 0);
  const MapPoint flat[3] = {{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}};
  EXPECT_EQ(computePolygonArea(flat, 3), 0);
  EXPECT_TRUE(isNanOrInfinite(NAN));
  EXPECT_TRUE(isNanOrInfinite(-INFINITY));
  EXPECT_FALSE(isNanOrInfinite(1e308));
}

TEST(PlanarGeometry, LineAndSegmentCrossings) {
  Double2 storage[8];
  PointList list = {storage, 8, 0};
  intersectLineWithSegment(Line2d{{0, 0.5}, {1, 0}}, Segment2d{0.3, 0, 0.3, 2}, &list);
  ASSERT_EQ(list.count, 1);
  EXPECT_NEAR(storage[0].x, 0.3, 1e-15);
  EXPECT_NEAR(storage[0].y, 0.5, 1e-15);
  // An end on the line is the crossing; a segment on the line gives its start.
  list.count = 0;
  intersectLineWithSegment(Line2d{{0, 0}, {1, 0}}, Segment2d{2, 0, 3, 5}, &list);
  intersectLineWithSegment(Line2d{{0, 0}, {1, 0}}, Segment2d{4, 0, 6, 0}, &list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(storage[0].x, 2);
  EXPECT_EQ(storage[1].x, 4);
  EXPECT_EQ(storage[1].y, 0);
  // The square's edges in order, the closing edge last.
  list.count = 0;
  intersectLineWithPolyline(Line2d{{0, 0.25}, {1, 0}}, unitSquare, 4, &list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(storage[0].x, 1);
  EXPECT_EQ(storage[1].x, 0);
  list.count = 0;
  intersectSegmentWithPolyline(Segment2d{0.5, -1, 0.5, 2}, unitSquare, 4, &list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(storage[0].y, 0);
  EXPECT_EQ(storage[1].y, 1);
  // Collinear overlapping segments have no single crossing.
  list.count = 0;
  intersectSegments(Segment2d{0, 0, 2, 0}, Segment2d{1, 0, 3, 0}, &list);
  EXPECT_EQ(list.count, 0);
  // A full list keeps its count at the capacity.
  PointList small = {storage, 1, 0};
  intersectLineWithPolyline(Line2d{{0, 0.25}, {1, 0}}, unitSquare, 4, &small);
  EXPECT_EQ(small.count, 1);
}

TEST(PlanarGeometry, Distances) {
  EXPECT_EQ(getSignedSquaredDistanceToPolygon(Double2{0.5, 0.5}, unitSquare, 4), -0.25);
  EXPECT_EQ(getSignedSquaredDistanceToPolygon(Double2{3, 0.5}, unitSquare, 4), 4);
  EXPECT_EQ(getSignedSquaredDistanceToPolygon(Double2{3, 0.5}, unitSquare, 0), 0);
  EXPECT_EQ(getSignedSquaredDistanceToPolygon(Double2{3, 4}, unitSquare, 1), 25);
  struct Case {
    Segment2d s;
    Double2 p;
    f64 expected;
  } cases[] = {
      {{0, 0, 4, 0}, {2, 3}, 9}, {{0, 0, 4, 0}, {-1, 1}, 2}, {{0, 0, 4, 0}, {6, 0}, 4},
      {{1, 1, 1, 1}, {4, 5}, 25},  // a zero-length segment is its point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSquaredDistanceToSegment(c.s, c.p), c.expected);
    EXPECT_EQ(getSquaredDistanceToSegmentF32(SegmentF32{(f32)c.s.x0, (f32)c.s.y0, (f32)c.s.x1, (f32)c.s.y1},
                                             Float2{(f32)c.p.x, (f32)c.p.y}),
              (f32)c.expected);
  }
  EXPECT_EQ(getSquaredDistance2d(Float2{1, 2}, Float2{4, 6}), 25.0f);
  const Double2 dot[3] = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(getSignedSquaredDistanceToPolygon(Double2{4, 5}, dot, 3), 25);
}

TEST(PlanarGeometry, ClipSegmentToRectCodes) {
  RectF32 rect = {0, 100, 0, 100};
  SegmentF32 list[4];
  struct Case {
    SegmentF32 in;
    u64 codes;
    SegmentF32 out;
    bool appended;
  } cases[] = {
      {{-10, 5, 10, 5}, 1, {0, 5, 10, 5}, true},
      {{10, 5, -10, 5}, 1ull << 32, {10, 5, 0, 5}, true},
      {{50, -50, 50, 150}, 3 | (4ull << 32), {50, 0, 50, 100}, true},
      {{-20, 5, -10, 5}, 1 | (1ull << 32), {}, false},
      {{-10, 5, 0, 5}, 1 | (1ull << 32), {}, false},  // touching from outside
      {{150, 5, 120, 50}, 2 | (2ull << 32), {}, false},
      {{5, 200, 5, 150}, 4 | (4ull << 32), {}, false},
      {{-50, 50, 50, 150}, 4 | (4ull << 32), {}, false},  // through the corner: touching
      {{-50, 0, 50, 150}, 1 | (4ull << 32), {0, 75, 50.0f / 3, 100}, true},
      {{20, 20, 30, 30}, 0, {20, 20, 30, 30}, true},
  };
  for (const Case& c : cases) {
    SegmentF32 s = c.in;
    i32 count = 0;
    u64 codes = clipSegmentToRect(&s, rect, list, 4, &count);
    EXPECT_EQ(codes, c.codes) << c.in.x0 << ' ' << c.in.y0 << ' ' << c.in.x1 << ' ' << c.in.y1;
    EXPECT_EQ(count, c.appended ? 1 : 0);
    if (c.appended) {
      EXPECT_EQ(list[0].x0, c.out.x0);
      EXPECT_EQ(list[0].y0, c.out.y0);
      EXPECT_EQ(list[0].x1, c.out.x1);
      EXPECT_EQ(list[0].y1, c.out.y1);
    }
  }
  SegmentF32 s = {20, 20, 30, 30};
  i32 full = 4;
  clipSegmentToRect(&s, rect, list, 4, &full);
  EXPECT_EQ(full, 4);
}

TEST(PlanarGeometry, FaceTracingTakesTheRightmostTurn) {
  // A square split by the diagonal 1 - 3.
  const Double2 vertices[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const MeshEdge edges[5] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 0}, {1, 3, 0}};
  // Incident edges per vertex: 0: e0 e3; 1: e0 e1 e4; 2: e1 e2; 3: e2 e3 e4.
  const u16 incidence[10] = {0, 3, 0, 1, 4, 1, 2, 2, 3, 4};
  const u32 offsets[4] = {2, 5, 7, 10};
  u64 forward[1] = {0x1f}, backward[1] = {0x1f};
  const u64* const available[2] = {backward, forward};
  PlanarGraph graph = {vertices, edges};
  NextMeshEdge next = findNextMeshEdge(graph, available, incidence, offsets, HalfEdge{0, 1});
  // Arriving at vertex 1 along 0 -> 1: e0 back, e1 up and the diagonal e4 all
  // turn left (or back); the gentlest left turn, e1, wins.
  EXPECT_EQ(next.candidates, 3u);
  EXPECT_EQ(next.next.edge, 1u);
  EXPECT_EQ(next.next.direction, 1u);
  // Without e1 available the diagonal is taken.
  forward[0] = 0x1f & ~2ull;
  next = findNextMeshEdge(graph, available, incidence, offsets, HalfEdge{0, 1});
  EXPECT_EQ(next.candidates, 2u);
  EXPECT_EQ(next.next.edge, 4u);
  // Walking 0 -> 3 backwards along e3 (direction 0 runs from 0 to 3).
  forward[0] = 0x1f;
  next = findNextMeshEdge(graph, available, incidence, offsets, HalfEdge{3, 0});
  // At vertex 3, 3 -> 2 and the diagonal 3 -> 1 both turn right; the
  // diagonal is the sharper turn.
  EXPECT_EQ(next.candidates, 3u);
  EXPECT_EQ(next.next.edge, 4u);
  EXPECT_EQ(next.next.direction, 0u);
  backward[0] = 0x1f & ~16ull;
  next = findNextMeshEdge(graph, available, incidence, offsets, HalfEdge{3, 0});
  EXPECT_EQ(next.next.edge, 2u);
  EXPECT_EQ(next.next.direction, 0u);
  backward[0] = 0x1f;
  // Another group's edges are never candidates.
  const MeshEdge grouped[5] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 0}, {3, 0, 0}, {1, 3, 1}};
  PlanarGraph other = {vertices, grouped};
  next = findNextMeshEdge(other, available, incidence, offsets, HalfEdge{0, 1});
  EXPECT_EQ(next.candidates, 1u);
  EXPECT_EQ(next.next.edge, 0u);
}

namespace {

// A star-shaped polygon on a coarse integer grid, so points land exactly on
// edges and vertices.
std::vector<Double2> starPolygon(std::mt19937_64& random, int n) {
  std::uniform_real_distribution<f64> radius(3, 10);
  std::vector<Double2> p;
  for (int i = 0; i < n; i++) {
    f64 angle = 2 * Pi * i / n;
    f64 r = radius(random);
    p.push_back(Double2{std::round(r * std::cos(angle)), std::round(r * std::sin(angle))});
  }
  return p;
}

std::vector<std::string> runOracle(const std::string& input) {
  using namespace maths_peer;
  std::string path = workFile("planar.txt");
  EXPECT_TRUE(writeText(path, input));
  bool ok = true;
  std::string out = maths_peer::run(python() + " " + script("planar_oracle.py") + " " + path, &ok);
  EXPECT_TRUE(ok) << out;
  std::remove(path.c_str());
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

// Containment, orientation and area of generated polygons against shapely.
// On the boundary the rules differ on purpose: shapely's contains() excludes
// every boundary point, like isPointInPolygon, while the winding count
// includes crossings at x = P.x and vertices to the right of P (so it is
// compared only off the boundary).
TEST(PlanarGeometry, ContainmentMatchesShapely) {
  std::mt19937_64 random(5);
  std::ostringstream input;
  input.precision(17);
  std::vector<std::vector<Double2>> polygons;
  std::vector<Double2> points;
  std::uniform_real_distribution<f64> coordinate(-11, 11);
  for (int k = 0; k < 16; k++) {
    std::vector<Double2> p = starPolygon(random, 5 + k % 12);
    if (k % 2) std::reverse(p.begin(), p.end());
    polygons.push_back(p);
    input << "P " << p.size();
    for (const Double2& v : p) input << ' ' << v.x << ' ' << v.y;
    input << '\n';
    for (int y = -10; y <= 10; y++)
      for (int x = -10; x <= 10; x++) input << "Q " << x << ' ' << y << '\n';
    for (int i = 0; i < 50; i++) {
      Double2 q = {coordinate(random), coordinate(random)};
      points.push_back(q);
      input << "Q " << q.x << ' ' << q.y << '\n';
    }
  }
  std::vector<std::string> lines = runOracle(input.str());
  ASSERT_EQ(lines.size(), 16u * (1 + 21 * 21 + 50));
  size_t line = 0, random_point = 0;
  int checkedPolygons = 0, boundaryPoints = 0;
  for (const std::vector<Double2>& p : polygons) {
    int valid, ccw;
    f64 area;
    std::istringstream(lines[line++]) >> valid >> ccw >> area;
    auto check = [&](Double2 q) {
      int contains, touches;
      std::istringstream(lines[line++]) >> contains >> touches;
      if (!valid) return;
      i32 n = (i32)p.size();
      EXPECT_EQ(isPointInPolygon(q, p.data(), n), contains) << q.x << ' ' << q.y;
      if (touches) {
        boundaryPoints++;
      } else {
        EXPECT_EQ(getPolygonWindingCount(q, p.data(), n) != 0, contains != 0) << q.x << ' ' << q.y;
        f64 signedDistance = getSignedSquaredDistanceToPolygon(q, p.data(), n);
        EXPECT_EQ(signedDistance < 0, contains != 0) << q.x << ' ' << q.y;
      }
    };
    for (int y = -10; y <= 10; y++)
      for (int x = -10; x <= 10; x++) check(Double2{(f64)x, (f64)y});
    for (int i = 0; i < 50; i++) check(points[random_point++]);
    if (!valid) continue;
    checkedPolygons++;
    EXPECT_EQ(isPolygonClockwise(p.data(), (i32)p.size()), !ccw);
    // The ground area is the shoelace area in turns^2 times the metres per
    // turn at the centre; with a map scale of one turn the factor is known.
    std::vector<MapPoint> map;
    f64 scale = 1e-4;
    for (const Double2& v : p) map.push_back(MapPoint{v.x * scale, v.y * scale});
    f64 minY = 1e12, maxY = -1e12;
    for (const MapPoint& m : map) minY = std::fmin(minY, m.y), maxY = std::fmax(maxY, m.y);
    f64 perTurn = 360 * getMetersPerDegreeLongitude(mapYToLatitude((minY + maxY) / 2));
    EXPECT_NEAR(computePolygonArea(map.data(), (i32)map.size()), area * scale * scale * perTurn * perTurn,
                1e-9 * area * scale * scale * perTurn * perTurn);
  }
  EXPECT_GT(checkedPolygons, 10);
  EXPECT_GT(boundaryPoints, 100);
}

// Segment crossings and rectangle clipping against shapely. Named differences:
// collinear overlaps give no crossing here (shapely: the shared piece), and a
// segment touching the rectangle from outside is dropped (shapely: a point).
TEST(PlanarGeometry, CrossingsAndClippingMatchShapely) {
  std::mt19937_64 random(9);
  std::uniform_int_distribution<int> grid(-6, 6);
  std::ostringstream input;
  input.precision(17);
  std::vector<Segment2d> pairs;
  for (int i = 0; i < 400; i++) {
    Segment2d a = {(f64)grid(random), (f64)grid(random), (f64)grid(random), (f64)grid(random)};
    Segment2d b = {(f64)grid(random), (f64)grid(random), (f64)grid(random), (f64)grid(random)};
    pairs.push_back(a);
    pairs.push_back(b);
    input << "S " << a.x0 << ' ' << a.y0 << ' ' << a.x1 << ' ' << a.y1 << ' ' << b.x0 << ' ' << b.y0 << ' ' << b.x1
          << ' ' << b.y1 << '\n';
  }
  std::vector<SegmentF32> clips;
  for (int i = 0; i < 400; i++) {
    SegmentF32 s = {(f32)grid(random) * 2.5f, (f32)grid(random) * 2.5f, (f32)grid(random) * 2.5f,
                    (f32)grid(random) * 2.5f};
    clips.push_back(s);
    input << "R -5 7.5 -2.5 10 " << s.x0 << ' ' << s.y0 << ' ' << s.x1 << ' ' << s.y1 << '\n';
  }
  std::vector<std::string> lines = runOracle(input.str());
  ASSERT_EQ(lines.size(), 800u);
  int crossings = 0, clipped = 0;
  for (int i = 0; i < 400; i++) {
    const Segment2d& a = pairs[2 * i];
    const Segment2d& b = pairs[2 * i + 1];
    Double2 storage[2];
    PointList list = {storage, 2, 0};
    intersectSegments(a, b, &list);
    std::istringstream answer(lines[i]);
    std::string kind;
    answer >> kind;
    f64 den = (a.x1 - a.x0) * (b.y1 - b.y0) - (a.y1 - a.y0) * (b.x1 - b.x0);
    if (den == 0) {
      EXPECT_EQ(list.count, 0) << i;  // parallel or collinear: never a crossing here
      continue;
    }
    if (kind == "point") {
      f64 x, y;
      answer >> x >> y;
      ASSERT_EQ(list.count, 1) << i;
      EXPECT_NEAR(storage[0].x, x, 1e-12) << i;
      EXPECT_NEAR(storage[0].y, y, 1e-12) << i;
      crossings++;
    } else {
      EXPECT_EQ(list.count, 0) << i << ' ' << lines[i];
    }
  }
  for (int i = 0; i < 400; i++) {
    SegmentF32 s = clips[i];
    SegmentF32 list[1];
    i32 count = 0;
    clipSegmentToRect(&s, RectF32{-5, 7.5f, -2.5f, 10}, list, 1, &count);
    std::istringstream answer(lines[400 + i]);
    std::string kind;
    answer >> kind;
    const SegmentF32& in = clips[i];
    if (kind == "segment") {
      f64 x0, y0, x1, y1;
      answer >> x0 >> y0 >> x1 >> y1;
      ASSERT_EQ(count, 1) << i;
      // shapely may give the piece either way round.
      bool same = std::fabs(list[0].x0 - x0) < 1e-5 && std::fabs(list[0].y0 - y0) < 1e-5 &&
                  std::fabs(list[0].x1 - x1) < 1e-5 && std::fabs(list[0].y1 - y1) < 1e-5;
      bool swapped = std::fabs(list[0].x0 - x1) < 1e-5 && std::fabs(list[0].y0 - y1) < 1e-5 &&
                     std::fabs(list[0].x1 - x0) < 1e-5 && std::fabs(list[0].y1 - y0) < 1e-5;
      EXPECT_TRUE(same || swapped) << i << ": " << lines[400 + i];
      clipped++;
    } else if (kind == "none") {
      EXPECT_EQ(count, 0) << i;
    } else if (kind == "point") {
      // Touching from outside, or a zero-length segment: a point for shapely.
      if (count == 1) {
        EXPECT_EQ(in.x0, in.x1) << i;
        EXPECT_EQ(in.y0, in.y1) << i;
      }
    }
  }
  EXPECT_GT(crossings, 50);
  EXPECT_GT(clipped, 100);
}
