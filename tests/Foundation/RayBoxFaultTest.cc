// Built only into raybox_fault_tests (see RayBoxFault.cmake), the .cc suffix
// keeping it out of foundation_tests: the geometry source is compiled in under
// another name for its ray/box routine, and the name the self-test calls is a
// slab test without the ray's start, which meets boxes behind the origin too.
#include <gtest/gtest.h>

#include <cmath>

#define intersectRayWithBox faultlessIntersectRayWithBox
#include "Foundation/Clipping3d.cpp"
#undef intersectRayWithBox

#include "Foundation/FoundationSelfTest.h"

i32 intersectRayWithBox(const Box3d& box, Vector3 direction, Vector3 origin) {
  f64 d[3] = {direction.x, direction.y, direction.z};
  f64 o[3] = {origin.x, origin.y, origin.z};
  f64 lo[3] = {box.minX, box.minY, box.minZ};
  f64 hi[3] = {box.maxX, box.maxY, box.maxZ};
  f64 enter = -INFINITY, leave = INFINITY;
  for (i32 k = 0; k < 3; k++) {
    if (d[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return 0;
      continue;
    }
    f64 a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
    enter = std::fmax(enter, std::fmin(a, b));
    leave = std::fmin(leave, std::fmax(a, b));
  }
  return enter < leave;
}

TEST(RayBoxFault, TheWholeLineIsCaughtByTheFirstRayPointingAway) {
  EXPECT_EQ(faultlessIntersectRayWithBox(Box3d{0, 0, 0, 1, 1, 1}, Vector3{-1, 0, 0}, Vector3{-0.5, 0.5, 0.5}), 0);
  EXPECT_EQ(testRayBoxIntersection(), 140);
}
