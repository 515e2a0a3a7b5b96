/*
 * Tests polygon triangulation by ear cutting, with a k-d tree that tells whether any polygon point
 * lies inside a candidate ear. A tree is first built over the range from first to end, then handed
 * with the same range to triangulatePolygon, which fills a u16 index list from a starting count
 * towards a target and returns the count reached. Results are judged by their areas, by brute
 * force and by a slow reference walk. Tests that capture reports point triangulationDebugOutput at
 * a collector and must put it back, because a later test relies on the default.
 */
#include "Foundation/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Foundation/DebugOutput.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/PolygonHoles.h"
#include "Foundation/MathConstants.h"

namespace {

// Shared by the tests that capture reports, so each of them clears it before its first call.
std::vector<std::string> messages;

void collect(const String* text) { messages.push_back(std::string(cString(*text), text->length)); }

// The index buffer is longer than the result, so just the first 3 * count entries mean anything.
struct Triangulated {
  std::vector<u16> triangles;
  i32 count;
};

Triangulated triangulate(const std::vector<Double2>& points, i32 first, i32 end, u32 turnFlag) {
  auto tree = std::make_unique<KdTree>();
  buildKdTree(points.data(), end, tree.get(), first);
  Triangulated t;
  // A simple polygon of n points has n - 2 triangles. Fewer than three points would make the
  // target zero or negative, so the buffer size is clamped and keeps one spare triangle. Indices
  // refer to the whole points array, not to the range.
  i32 target = (end - first) - 2;
  t.triangles.assign(3 * (target > 0 ? target : 0) + 3, 0);
  t.count = triangulatePolygon(points.data(), end, turnFlag, t.triangles.data(), 0, target, first, tree.get());
  return t;
}

// Shoelace sum: positive for counterclockwise points, negative for clockwise. The triangle (0,0),
// (1,0), (0,1) gives 1 / 2. The modulo closes the ring from the last point to the first.
f64 signedArea(const Double2* p, i32 n) {
  f64 s = 0;
  for (i32 i = 0; i < n; i++) {
    const Double2& a = p[i];
    const Double2& b = p[(i + 1) % n];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

// Every triangle turns the polygon's way, its centre lies inside the polygon,
// and the areas add up to the polygon's.
void expectTiles(const std::vector<Double2>& points, i32 first, i32 end, const Triangulated& t, const char* name) {
  i32 n = end - first;
  // A failed ASSERT leaves just this helper, and the calling test carries on with its next shape.
  ASSERT_EQ(t.count, n - 2) << name;
  f64 polygonArea = signedArea(points.data() + first, n);
  f64 sum = 0;
  for (i32 k = 0; k < t.count; k++) {
    Double2 tri[3] = {points[t.triangles[3 * k]], points[t.triangles[3 * k + 1]], points[t.triangles[3 * k + 2]]};
    for (int j = 0; j < 3; j++) {
      ASSERT_GE(t.triangles[3 * k + j], first) << name;
      ASSERT_LT(t.triangles[3 * k + j], end) << name;
    }
    f64 area = signedArea(tri, 3);
    // With turn flag 0 a straight corner counts as convex, so collinear
    // points may leave a triangle of zero area; it tiles nothing.
    EXPECT_GE(area * polygonArea, 0) << name << " triangle " << k;
    if (area == 0) continue;
    Double2 centre = {(tri[0].x + tri[1].x + tri[2].x) / 3, (tri[0].y + tri[1].y + tri[2].y) / 3};
    // The winding count is compared with zero and not with a sign, so the check serves both
    // orientations.
    EXPECT_NE(getPolygonWindingCount(centre, points.data() + first, n), 0) << name << " triangle " << k;
    sum += area;
  }
  // Together with the centre test this rules out gaps and overlaps. The tolerance scales with the
  // area, since the shapes differ in size.
  EXPECT_NEAR(sum, polygonArea, 1e-9 * std::fabs(polygonArea)) << name;
}

std::vector<Double2> regular(int n, f64 r) {
  std::vector<Double2> p;
  for (int i = 0; i < n; i++)
    p.push_back(Double2{r * std::cos(2 * Pi * i / n), r * std::sin(2 * Pi * i / n)});
  return p;
}

std::vector<Double2> star(int arms) {
  std::vector<Double2> p;
  // Even points lie on radii from 5 to 7 and odd ones on radius 2, which makes each inner point
  // reflex.
  for (int i = 0; i < 2 * arms; i++) {
    f64 r = (i % 2) ? 2.0 : 5.0 + (i % 3);
    f64 angle = Pi * i / arms;
    p.push_back(Double2{r * std::cos(angle), r * std::sin(angle)});
  }
  return p;
}

std::vector<Double2> spiral(int steps) {
  std::vector<Double2> outer, inner;
  for (int i = 0; i < steps; i++) {
    // The radius grows by about 3.1 per turn and the band is 0.3 wide, so the windings do not
    // touch. The outer edge runs forwards and the inner one backwards, which closes the band into
    // a single ring.
    f64 t = i * 0.15;
    f64 r = 1 + 0.5 * t;
    outer.push_back(Double2{(r + 0.3) * std::cos(t), (r + 0.3) * std::sin(t)});
    inner.push_back(Double2{r * std::cos(t), r * std::sin(t)});
  }
  std::vector<Double2> p = outer;
  for (int i = steps - 1; i >= 0; i--) p.push_back(inner[i]);
  return p;
}

// A square with a square hole, joined by a zero-width bridge from the outer
// corner (0, 0) to the hole's corner (3, 3).
std::vector<Double2> holedByBridge() {
  // The hole runs clockwise against the counterclockwise outer square, so its 16 is subtracted
  // from 100 and the signed area is 84. Both ends of the bridge appear twice.
  return {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}};
}

}  // namespace

TEST(KdTree, MedianAndOrdering) {
  std::vector<Double2> points = {{5, 1}, {3, 9}, {8, 4}, {1, 7}, {9, 2}};
  u32 indices[5] = {0, 1, 2, 3, 4};
  // Depth 0 orders by y: 1, 2, 4, 7, 9; the middle one is point 2.
  EXPECT_EQ(selectMedianIndex(points.data(), indices, 5, 0), 2);
  // The call also reorders indices in place, and it returns a point's index, not a position. Even
  // depths compare y and odd depths x, so the next call can start from the order this one left
  // behind.
  for (int i = 1; i < 5; i++) EXPECT_LE(points[indices[i - 1]].y, points[indices[i]].y);
  EXPECT_EQ(selectMedianIndex(points.data(), indices, 5, 1), 0);  // by x: 1 3 5 8 9
  EXPECT_EQ(selectMedianIndex(points.data(), indices, 0, 0), -1);
  EXPECT_EQ(selectMedianIndex(points.data(), indices, 1, 0), (i32)indices[0]);
}

TEST(KdTree, TreeInvariantAndSearchAgreeWithBruteForce) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<f64> coordinate(0, 100);
  std::vector<Double2> points(2000);
  // Rounding x to whole numbers gives at most 101 different values for 2000 points, so many points
  // tie on the splitting coordinate.
  for (Double2& p : points) p = Double2{std::round(coordinate(random)), coordinate(random)};
  auto tree = std::make_unique<KdTree>();
  buildKdTree(points.data(), 1900, tree.get(), 100);
  // Every point of the range is in the tree once; children respect the split.
  std::vector<int> seen(points.size(), 0);
  for (i32 i = 0; i < tree->bound; i++) {
    u32 index = tree->nodes[i];
    if (index == KdTreeEmpty) continue;
    // The tree is stored as an array with the parent of slot i at (i - 1) / 2. An entry under an
    // empty slot is not part of the tree and is not counted.
    bool reachable = i == 0 || tree->nodes[(i - 1) / 2] != KdTreeEmpty;
    if (!reachable) continue;
    seen[index]++;
  }
  for (size_t i = 0; i < points.size(); i++) EXPECT_EQ(seen[i], (i >= 100 && i < 1900) ? 1 : 0) << i;
  int inside = 0;
  // Small triangles, so both answers occur; then long slivers across the
  // points, whose boxes hold most of them and whose insides hold few.
  for (int k = 0; k < 600; k++) {
    Double2 tri[3] = {{coordinate(random), coordinate(random)},
                      {coordinate(random), coordinate(random)},
                      {coordinate(random), coordinate(random)}};
    if (k >= 300) {
      // Mirroring the first corner through (50, 50) makes the long side run across the middle of
      // the points. The third corner is then moved off the midpoint at a right angle, by 0.05 to
      // 0.15 percent of that side's length.
      tri[1] = Double2{100 - tri[0].x, 100 - tri[0].y};
      f64 width = (k % 3 + 1) * 0.05;
      tri[2] = Double2{(tri[0].x + tri[1].x) / 2 + width * (tri[1].y - tri[0].y) / 100,
                       (tri[0].y + tri[1].y) / 2 - width * (tri[1].x - tri[0].x) / 100};
    }
    TriangleBox box = {std::fmin(tri[0].x, std::fmin(tri[1].x, tri[2].x)),
                       std::fmax(tri[0].x, std::fmax(tri[1].x, tri[2].x)),
                       std::fmin(tri[0].y, std::fmin(tri[1].y, tri[2].y)),
                       std::fmax(tri[0].y, std::fmax(tri[1].y, tri[2].y))};
    if (k < 300) {
      // Shrinks the triangle to a tenth around its first corner. That corner maps to itself, so
      // changing it within the loop does not disturb the others.
      for (Double2& v : tri) v = Double2{tri[0].x + (v.x - tri[0].x) * 0.1, tri[0].y + (v.y - tri[0].y) * 0.1};
    }
    // The corners may just have moved, and the search needs the box of the triangle as it is now.
    box = {std::fmin(tri[0].x, std::fmin(tri[1].x, tri[2].x)), std::fmax(tri[0].x, std::fmax(tri[1].x, tri[2].x)),
           std::fmin(tri[0].y, std::fmin(tri[1].y, tri[2].y)), std::fmax(tri[0].y, std::fmax(tri[1].y, tri[2].y))};
    i32 brute = 0;
    for (int i = 100; i < 1900; i++) brute |= isPointInPolygon(points[i], tri, 3);
    EXPECT_EQ(anyKdTreePointInTriangle(points.data(), tri, tree.get(), 0, 0, box), brute) << k;
    inside += brute;
  }
  // Between 101 and 499 of the 600 triangles must hold a point, so a search that gave the same
  // answer each time could not pass.
  EXPECT_GT(inside, 100);
  EXPECT_LT(inside, 500);
}

TEST(Triangulation, SmallCasesFromTheirDefinitions) {
  messages.clear();
  triangulationDebugOutput = collect;
  // A triangle in one pass; a convex quadrilateral fans from the first point.
  std::vector<Double2> tri = {{0, 0}, {1, 0}, {0, 1}};
  Triangulated t = triangulate(tri, 0, 3, 0);
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ(t.triangles[0], 0);
  EXPECT_EQ(t.triangles[1], 1);
  EXPECT_EQ(t.triangles[2], 2);
  // Point 0 lies outside the range, so the expected indices start at 1 and show that they count
  // from the start of the array.
  std::vector<Double2> quad = {{9, 9}, {0, 0}, {2, 0}, {2, 2}, {0, 2}};
  t = triangulate(quad, 1, 5, 0);
  ASSERT_EQ(t.count, 2);
  const u16 expected[6] = {1, 2, 3, 1, 3, 4};
  for (int i = 0; i < 6; i++) EXPECT_EQ(t.triangles[i], expected[i]) << i;
  // Corners that turn the other way from the flag: nothing, and the report.
  EXPECT_TRUE(messages.empty());
  // The square is counterclockwise and flag 1 asks for clockwise corners, so no ear is found in
  // the first pass and the walk gives up with one report.
  t = triangulate(quad, 1, 5, 1);
  EXPECT_EQ(t.count, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Error: Did not finish triangulating polygon. Start index: 1, End index: 5 \n");
  // A reflex point inside the first candidate ear: that ear waits.
  std::vector<Double2> dart = {{0, 0}, {4, 0}, {1, 1}, {0, 4}};
  t = triangulate(dart, 0, 4, 0);
  expectTiles(dart, 0, 4, t, "dart");
  // A cut from (0, 0) to (4, 4) would run straight through the reflex point (1, 1).
  std::vector<Double2> notch = {{0, 0}, {4, 0}, {4, 4}, {1, 1}, {0, 4}};
  t = triangulate(notch, 0, 5, 0);
  expectTiles(notch, 0, 5, t, "notch");
  triangulationDebugOutput = appendStringToDebugOutput;
}

TEST(Triangulation, ShapesTileThePolygon) {
  struct Shape {
    const char* name;
    std::vector<Double2> points;
  } shapes[] = {
      {"convex", regular(60, 10)},
      {"concave star", star(17)},
      {"spiral", spiral(120)},
      {"holed by bridge", holedByBridge()},
  };
  for (Shape& s : shapes) {
    i32 n = (i32)s.points.size();
    // Both orientations, each with its turn flag, placed after other points.
    for (int reversed = 0; reversed < 2; reversed++) {
      // These points come before the polygon and must not affect it. (5, 5) lies inside the convex
      // shape, where a tree that wrongly included it could block ears.
      std::vector<Double2> all = {{-1e6, -1e6}, {1e6, 1e6}, {5, 5}};
      std::vector<Double2> ring = s.points;
      if (reversed) std::reverse(ring.begin(), ring.end());
      all.insert(all.end(), ring.begin(), ring.end());
      // A negative area means clockwise, which is turn flag 1, so the reversed rings get the other
      // flag.
      u32 flag = signedArea(ring.data(), n) < 0 ? 1 : 0;
      Triangulated t = triangulate(all, 3, 3 + n, flag);
      expectTiles(all, 3, 3 + n, t, s.name);
    }
  }
}

TEST(Triangulation, OversizedPolygonsAreRefused) {
  messages.clear();
  triangulationDebugOutput = collect;
  // More points than the tree's slots can hold: refused whole, tree left empty.
  std::vector<Double2> big = regular(KdTreeMaxPoints + 1, 1000);
  auto tree = std::make_unique<KdTree>();
  // A value that cannot be left by a build, so the zero below proves that the refusal reset the
  // tree.
  tree->bound = 77;
  buildKdTree(big.data(), (i32)big.size(), tree.get(), 0);
  EXPECT_EQ(tree->bound, 0);
  std::vector<u16> triangles(3 * big.size());
  // The starting count of 4 comes back unchanged: a refusal adds no triangle, and triangles
  // already in the list stay counted.
  i32 count = triangulatePolygon(big.data(), (i32)big.size(), 0, triangles.data(), 4, 4 + (i32)big.size() - 2, 0,
                                 tree.get());
  EXPECT_EQ(count, 4);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "More vertices than allowed");
  // An end index beyond the u16 indices.
  std::vector<Double2> far(65536 + 3, Double2{0, 0});
  // The range holds three points, so it is the end index and not the number of points that gets
  // this call refused.
  count = triangulatePolygon(far.data(), 65536, 0, triangles.data(), 2, 5, 65533, tree.get());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(messages.size(), 2u);
  // The largest accepted polygon fits the tree's slots, and its ear tests
  // stay within them.
  std::vector<Double2> largest = star(KdTreeMaxPoints / 2 + 1);
  largest.erase(largest.begin() + 1001);  // an inner point: still simple
  ASSERT_EQ((i32)largest.size(), KdTreeMaxPoints);
  buildKdTree(largest.data(), KdTreeMaxPoints, tree.get(), 0);
  EXPECT_GT(tree->bound, 0);
  EXPECT_LE(tree->bound, KdTreeSlots);
  // The odd step makes the middle corner alternate between outer and inner points of the star
  // while sampling the whole ring.
  for (i32 i = 0; i + 2 < KdTreeMaxPoints; i += 97) {
    Double2 tri[3] = {largest[i], largest[i + 1], largest[i + 2]};
    TriangleBox box = {std::fmin(tri[0].x, std::fmin(tri[1].x, tri[2].x)),
                       std::fmax(tri[0].x, std::fmax(tri[1].x, tri[2].x)),
                       std::fmin(tri[0].y, std::fmin(tri[1].y, tri[2].y)),
                       std::fmax(tri[0].y, std::fmax(tri[1].y, tri[2].y))};
    EXPECT_EQ(anyKdTreePointInTriangle(largest.data(), tri, tree.get(), 0, 0, box), 0) << i;
  }
  std::vector<Double2> medium = star(2000);
  Triangulated t = triangulate(medium, 0, 4000, 0);
  EXPECT_EQ(t.count, 4000 - 2);
  EXPECT_EQ(messages.size(), 2u);
  triangulationDebugOutput = appendStringToDebugOutput;
}

TEST(Triangulation, ReportsGoToTheDebugRing) {
  // Holds only if the tests that redirected the output have restored it.
  ASSERT_EQ(triangulationDebugOutput, appendStringToDebugOutput);
  std::vector<Double2> clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  Triangulated t = triangulate(clockwise, 0, 4, 0);
  EXPECT_EQ(t.count, 0);
  static u8 ring[DebugOutputSize];
  i64 n = readDebugRing(getDebugOutput(), ring, sizeof ring);
  std::string text((const char*)ring, (size_t)n);
  // Searched for rather than compared whole, because the ring may also hold output from earlier in
  // the run.
  EXPECT_NE(text.find("Error: Did not finish triangulating polygon. Start index: 0, End index: 4 \n"),
            std::string::npos);
}

namespace {

// The walk as plainly written: passes from the first point to the last, every
// kept corner tested between its kept neighbours. The triangulation must cut
// the same ears in the same order, only faster.
i32 plainWalk(const Double2* points, i32 end, u32 turnFlag, u16* triangles, i32 count, i32 target, i32 first,
              const KdTree* tree) {
  std::vector<bool> removed((size_t)end + 1, false);
  // Returns the next index not yet cut, or -1 at the end. It does not wrap round, so a pass stops
  // at the last point, and neither the first nor the last point is ever cut.
  auto nextKept = [&](i32 i) {
    for (i++; i < end; i++)
      if (!removed[(size_t)i]) return i;
    return -1;
  };
  while (count < target) {
    bool cut = false;
    i32 a = first, b = nextKept(a), c = b >= 0 ? nextKept(b) : -1;
    while (b >= 0 && c >= 0 && count < target) {
      Double2 pa = points[a], pb = points[b], pc = points[c];
      f64 cross = (pb.x - pa.x) * (pc.y - pb.y) - (pb.y - pa.y) * (pc.x - pb.x);
      // A spike is a path that turns straight back on itself, such as (0,0), (3,3), (0,0): the
      // cross product is 0 and the dot product is -18. It is cut under either flag and without the
      // point test.
      bool spike = cross == 0 && (pb.x - pa.x) * (pc.x - pb.x) + (pb.y - pa.y) * (pc.y - pb.y) < 0;
      // Flag 0 accepts a cross product of zero or more, so straight corners count as ears; flag 1
      // needs it below zero.
      bool ear = spike || (cross < 0) == (turnFlag != 0);
      if (ear && !spike) {
        Double2 tri[3] = {pa, pb, pc};
        TriangleBox box = {std::fmin(pa.x, std::fmin(pb.x, pc.x)), std::fmax(pa.x, std::fmax(pb.x, pc.x)),
                           std::fmin(pa.y, std::fmin(pb.y, pc.y)), std::fmax(pa.y, std::fmax(pb.y, pc.y))};
        ear = !anyKdTreePointInTriangle(points, tri, tree, 0, 0, box);
      }
      if (ear) {
        triangles[3 * count] = (u16)a, triangles[3 * count + 1] = (u16)b, triangles[3 * count + 2] = (u16)c;
        count++;
        // After a cut a stays where it is and the next corner is tried from it, which gives the
        // fan 1 2 3, 1 3 4 for a convex quadrilateral. Without a cut a moves on to b. Changing
        // this would change the order of the triangles that the test compares.
        removed[(size_t)b] = true;
        cut = true;
      } else {
        a = b;
      }
      b = c;
      c = nextKept(c);
    }
    // A pass that cut nothing would repeat itself for ever, so the walk ends short of its target.
    if (!cut) break;
  }
  return count;
}

// A rectangle with square holes joined in, as the overlay reader joins them.
std::vector<Double2> joinedHoles(int across, int down, bool diagonal, int holes) {
  std::vector<Double2> points;
  f64 width = 2.0 * (diagonal ? holes : across) + 1, height = 2.0 * down + 1;
  points = {{0, 0}, {0, height}, {width, height}, {width, 0}};
  std::vector<PolygonRing> rings;
  for (int i = 0; i < holes; i++) {
    f64 x = 1 + 2.0 * (diagonal ? i : i % across), y = 1 + 2.0 * (diagonal ? i : i / across);
    // The ring's start is the current number of points, so it has to be recorded before the hole's
    // corners are added.
    rings.push_back(PolygonRing{(i64)points.size(), 4});
    for (Double2 p : {Double2{x, y}, Double2{x + 1, y}, Double2{x + 1, y + 1}, Double2{x, y + 1}}) points.push_back(p);
  }
  // Joining a hole repeats both ends of its bridge, so each hole adds two points: 4 + 4 corners
  // and one hole make a ring of 10.
  std::vector<Double2> ring(points.size() + 2 * rings.size());
  std::vector<u8> scratch((size_t)polygonHolesScratchBytes((i64)points.size(), (i64)rings.size()));
  i64 length = bridgePolygonHoles(points.data(), PolygonRing{0, 4}, rings.data(), (i64)rings.size(), ring.data(),
                                  scratch.data(), (i64)scratch.size());
  ring.resize(length > 0 ? (size_t)length : 0);
  return ring;
}

}  // namespace

TEST(Triangulation, CutsTheEarsOfThePlainWalk) {
  messages.clear();
  triangulationDebugOutput = collect;
  std::mt19937_64 random(7);
  struct Shape {
    std::string name;
    std::vector<Double2> points;
  };
  std::vector<Shape> shapes = {{"concave star", star(300)}, {"spiral", spiral(400)},
                               {"holed by bridge", holedByBridge()}, {"holes in a row", joinedHoles(60, 1, false, 60)},
                               {"holes in a column", joinedHoles(1, 60, false, 60)},
                               {"holes on a diagonal", joinedHoles(1, 1, true, 40)},
                               {"holes in a grid", joinedHoles(8, 8, false, 64)}};
  // Random stars, simple or crossing themselves (those stop part way).
  for (int k = 0; k < 40; k++) {
    std::vector<Double2> p;
    int n = 5 + (int)(random() % 200);
    std::uniform_real_distribution<f64> radius(k % 2 ? 0.2 : 1.5, 2), jitter(-0.3, 0.3);
    for (int i = 0; i < n; i++) {
      // With k % 4 == 3 the jitter can swap neighbouring angles, which makes the outline cross
      // itself.
      f64 angle = 2 * Pi * i / n + (k % 4 == 3 ? jitter(random) : 0);
      f64 r = radius(random);
      // Rounding to 64ths puts the points on a grid, where exactly straight corners and coinciding
      // points can occur.
      p.push_back(Double2{std::round(r * std::cos(angle) * 64) / 64, std::round(r * std::sin(angle) * 64) / 64});
    }
    shapes.push_back(Shape{"random " + std::to_string(k), p});
  }
  for (const Shape& s : shapes) {
    i32 n = (i32)s.points.size();
    // Both flags are tried whatever way the shape turns, so walks that stop early are compared as
    // well as finished ones.
    for (u32 flag = 0; flag < 2; flag++) {
      std::vector<Double2> all = {{-5, -5}, {5, 5}};
      all.insert(all.end(), s.points.begin(), s.points.end());
      auto tree = std::make_unique<KdTree>();
      buildKdTree(all.data(), 2 + n, tree.get(), 2);
      // Both buffers start as zeros and are compared whole, so a write outside the expected
      // triangles shows up too. The count starts at 1, which leaves the first three entries
      // untouched.
      std::vector<u16> ours(3 * (size_t)n + 9, 0), plain(3 * (size_t)n + 9, 0);
      size_t before = messages.size();
      i32 oursCount = triangulatePolygon(all.data(), 2 + n, flag, ours.data(), 1, 1 + n - 2, 2, tree.get());
      bool reported = messages.size() > before;
      i32 plainCount = plainWalk(all.data(), 2 + n, flag, plain.data(), 1, 1 + n - 2, 2, tree.get());
      EXPECT_EQ(oursCount, plainCount) << s.name << " flag " << flag;
      EXPECT_EQ(ours, plain) << s.name << " flag " << flag;
      // A report must appear exactly when the walk falls short of its target, and never after a
      // complete result.
      EXPECT_EQ(reported, plainCount < 1 + n - 2) << s.name << " flag " << flag;
    }
  }
  triangulationDebugOutput = appendStringToDebugOutput;
}
