/*
 * Checks clipping of segments and polygons against planes, a segment against the view pyramid, a
 * ray against a box, and the growth of a box. A plane is a normal pointing to the kept side
 * followed by a point on the plane. Points on a plane count as outside, which decides the touching
 * cases for both segments and polygons. Vertex attributes are cut along with their points.
 */
#include "Foundation/Clipping3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectPoint(Vector3 v, f64 x, f64 y, f64 z) {
  EXPECT_NEAR(v.x, x, 1e-12);
  EXPECT_NEAR(v.y, y, 1e-12);
  EXPECT_NEAR(v.z, z, 1e-12);
}

}  // namespace

TEST(Clipping3d, SegmentAgainstOnePlane) {
  Plane3d ground = {{0, 0, 1}, {0, 0, 0}};
  // A segment is removed unless one end lies strictly on the kept side. A NaN height is not
  // accepted as inside, so that segment goes too.
  struct Case {
    Vector3 a, b;
    u32 removed;
    Vector3 start, end;
  } cases[] = {
      {{0, 0, -1}, {0, 0, 1}, 0, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 0}, {0, 0, 1}, 0, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {0, 0, 0}, 0, {0, 0, 1}, {0, 0, 0}},
      {{0, 0, 0}, {0, 0, -1}, 1, {0, 0, 0}, {0, 0, -1}},
      {{1, 0, 2}, {1, 0, -2}, 0, {1, 0, 2}, {1, 0, 0}},
      {{0, 0, 0}, {5, 0, 0}, 1, {0, 0, 0}, {5, 0, 0}},  // lying in the plane
      {{0, 0, NAN}, {0, 0, 1}, 1, {0, 0, NAN}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    ClippedSegment s = clipSegmentToPlane(ground, c.a, c.b);
    EXPECT_EQ(s.removed, c.removed) << c.a.z << ' ' << c.b.z;
    // The ends of a removed segment are not checked, so callers must look at removed before using
    // them.
    if (!s.removed) {
      expectPoint(s.start, c.start.x, c.start.y, c.start.z);
      expectPoint(s.end, c.end.x, c.end.y, c.end.z);
    }
  }
}

TEST(Clipping3d, SegmentAgainstTheView) {
  // The view looks along +y, and tangents of 1 keep x and z within plus or minus y. At y = 1 the
  // segment to x = 5 is cut at x = 1; at y = 10 the heights -30 and 30 become -10 and 10.
  ViewTangents view = {1, 1};
  ClippedSegment s = clipSegmentToView(view, Vector3{0, 1, 0}, Vector3{5, 1, 0});
  EXPECT_EQ(s.removed, 0u);
  expectPoint(s.end, 1, 1, 0);
  EXPECT_EQ(clipSegmentToView(view, Vector3{0, -1, 0}, Vector3{3, -2, 1}).removed, 1u);
  s = clipSegmentToView(view, Vector3{0, 10, -30}, Vector3{0, 10, 30});
  EXPECT_EQ(s.removed, 0u);
  expectPoint(s.start, 0, 10, -10);
  expectPoint(s.end, 0, 10, 10);
}

TEST(Clipping3d, TriangleAgainstPlanes) {
  const Vector3 triangle[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  // Each attribute is its vertex's x and y divided by 4, so the right value at a cut can be read
  // off the point: (3, 1) must give (0.75, 0.25).
  const Double2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
  // A plane adds at most one vertex to a convex polygon, so eight places are ample for the two
  // planes used at most.
  Vector3 points[8];
  Double2 attributes[8];
  // No planes: a copy.
  ASSERT_EQ(clipPolygonToPlanes(nullptr, 0, triangle, uv, points, attributes), 3);
  expectPoint(points[1], 4, 0, 0);
  // x < 3 cuts one corner: four vertices, the cut attributes interpolated.
  Plane3d cut = {{-1, 0, 0}, {3, 0, 0}};
  // The corner (4, 0) goes, and the two edges meeting there are cut at (3, 0) and (3, 1): 3 - 1 +
  // 2 = 4 vertices, in the original order.
  ASSERT_EQ(clipPolygonToPlanes(&cut, 1, triangle, uv, points, attributes), 4);
  expectPoint(points[0], 0, 0, 0);
  expectPoint(points[1], 3, 0, 0);
  expectPoint(points[2], 3, 1, 0);
  expectPoint(points[3], 0, 4, 0);
  EXPECT_NEAR(attributes[1].x, 0.75, 1e-12);
  EXPECT_NEAR(attributes[2].x, 0.75, 1e-12);
  EXPECT_NEAR(attributes[2].y, 0.25, 1e-12);
  // x > 1 keeps one corner (two vertices go): still a triangle.
  Plane3d keepCorner = {{1, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(clipPolygonToPlanes(&keepCorner, 1, triangle, uv, points, attributes), 3);
  for (int i = 0; i < 3; i++) EXPECT_GE(points[i].x, 1 - 1e-12);
  // Wholly outside.
  Plane3d above = {{0, 0, 1}, {0, 0, 1}};
  EXPECT_EQ(clipPolygonToPlanes(&above, 1, triangle, uv, points, attributes), 0);
  // Two planes cutting two corners: a pentagon.
  Plane3d two[2] = {{{-1, 0, 0}, {3, 0, 0}}, {{0, -1, 0}, {0, 3, 0}}};
  // The first plane leaves four vertices; the second takes (0, 4) off and adds two, so 4 - 1 + 2 =
  // 5.
  EXPECT_EQ(clipPolygonToPlanes(two, 2, triangle, uv, points, attributes), 5);
  // A vertex exactly on the plane counts as outside, replaced by itself.
  Plane3d throughVertex = {{-1, 0, 0}, {4, 0, 0}};
  // Both edges at (4, 0) are cut exactly there, so the result holds that point twice. Code using
  // the polygon must bear repeated vertices and edges of no length.
  ASSERT_EQ(clipPolygonToPlanes(&throughVertex, 1, triangle, uv, points, attributes), 4);
  expectPoint(points[1], 4, 0, 0);
  expectPoint(points[2], 4, 0, 0);
}

TEST(Clipping3d, RayAgainstBox) {
  Box3d box = {0, 0, 0, 1, 1, 1};
  struct Case {
    Vector3 origin, direction;
    i32 hit;
  } cases[] = {
      {{-1, 0.5, 0.5}, {1, 0, 0}, 1},
      {{-1, 2, 0.5}, {1, 0, 0}, 0},
      {{2, 0.5, 0.5}, {1, 0, 0}, 0},
      {{0.5, 0.5, 0.5}, {0, 0, -1}, 1},
      {{0.5, 0.5, 0.5}, {0.3, -0.2, 0.9}, 1},
      {{-1, -1, -1}, {1, 1, 1}, 1},
      {{-1, -1, -1}, {1, 1, -1}, 0},
      {{5, 5, 5}, {0, 0, 0}, 0},
  };
  // The call takes the direction before the origin, the reverse of the table, and both have the
  // same type, so a swap would compile. A box behind the origin is a miss, an origin inside the
  // box is a hit.
  for (const Case& c : cases)
    EXPECT_EQ(intersectRayWithBox(box, c.direction, c.origin), c.hit)
        << c.origin.x << ' ' << c.origin.y << ' ' << c.direction.x;
}

TEST(Clipping3d, BoxGrowth) {
  // The box starts inside out, minima above maxima, so the first point sets all six sides.
  Box3d box = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
  growBox3d(&box, Vector3{1, -2, 3});
  growBox3d(&box, Vector3{-1, 5, 2});
  EXPECT_EQ(box.minX, -1);
  EXPECT_EQ(box.maxX, 1);
  EXPECT_EQ(box.minY, -2);
  EXPECT_EQ(box.maxY, 5);
  EXPECT_EQ(box.minZ, 2);
  EXPECT_EQ(box.maxZ, 3);
}
