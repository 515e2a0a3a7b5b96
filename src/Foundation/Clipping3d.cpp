/*
 * Cuts segments and convex polygons against planes by the sign of a dot product, and tests rays
 * and grows boxes axis by axis. The distances are scaled by the length of the plane normal, which
 * cancels in each crossing ratio, so normals need not be unit length. The view clip feeds a
 * segment through the single-plane clip four times, while the polygon clip rewrites its output
 * arrays in place, plane after plane. No state is kept between calls.
 */
#include "Foundation/Clipping3d.h"

#include <cmath>

static f64 dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static Vector3 sub(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static Vector3 along(Vector3 a, Vector3 d, f64 t) { return Vector3{a.x + d.x * t, a.y + d.y * t, a.z + d.z * t}; }

// The sign of sa and sb says which side each end lies on, and the crossing is at t = -sa / (sb -
// sa) along a to b, since d . normal equals sb - sa. With sa = -1 and sb = 3 the start moves a
// quarter of the way.
ClippedSegment clipSegmentToPlane(const Plane3d& plane, Vector3 a, Vector3 b) {
  ClippedSegment r = {0, a, b};
  f64 sa = dot(sub(a, plane.point), plane.normal);
  f64 sb = dot(sub(b, plane.point), plane.normal);
  Vector3 d = sub(b, a);
  if (sa == 0) {
    // A start on the plane counts as outside, so a segment lying in the plane is removed, while
    // one leading inwards keeps its start unchanged.
    if (!(sb > 0)) r.removed = 1;
  } else if (sa < 0) {
    if (sb > 0) r.start = along(a, d, -sa / dot(d, plane.normal));
    else r.removed = 1;
  } else if (sa > 0) {
    if (sb < 0) r.end = along(a, d, -sa / dot(d, plane.normal));
  } else {
    r.removed = 1;  // NaN: nothing can be said to remain
  }
  return r;
}

ClippedSegment clipSegmentToView(ViewTangents view, Vector3 start, Vector3 end) {
  f64 h = view.horizontal, v = view.vertical;
  // All four planes pass through the eye, so together they keep -h * y < x < h * y and -v * y < z
  // < v * y. With h = 1, a point at y = 10 stays while x is between -10 and 10.
  Plane3d planes[4] = {{{1, h, 0}, {0, 0, 0}},
                       {{-1, h, 0}, {0, 0, 0}},
                       {{0, v, 1}, {0, 0, 0}},
                       {{0, v, -1}, {0, 0, 0}}};
  ClippedSegment r = {0, start, end};
  for (const Plane3d& p : planes) {
    r = clipSegmentToPlane(p, r.start, r.end);
    // The next clip would begin with removed = 0 again, so the loop has to stop here for the
    // result to survive.
    if (r.removed) break;
  }
  return r;
}

// Each plane replaces one cyclic run of outside vertices by two crossing points, which relies on
// the polygon being convex, as a cut triangle stays. Returns the vertex count, or 0 as soon as no
// vertex is strictly inside some plane.
i32 clipPolygonToPlanes(const Plane3d* planes, i32 planeCount, const Vector3 triangle[3],
                        const Double2 attributes[3], Vector3* outPoints, Double2* outAttributes) {
  i32 n = 3;
  for (i32 i = 0; i < 3; i++) {
    outPoints[i] = triangle[i];
    outAttributes[i] = attributes[i];
  }
  // A triangle cut by k planes has at most 3 + k vertices, the room the
  // caller gives; a working copy keeps the rewrite in order.
  enum { MaxVertices = 3 + 64 };
  // Planes past the 64th are not applied; the cap keeps the local arrays large enough.
  if (planeCount > 64) planeCount = 64;
  Vector3 points[MaxVertices];
  Double2 attrs[MaxVertices];
  f64 d[MaxVertices];
  for (i32 k = 0; k < planeCount; k++) {
    const Plane3d& plane = planes[k];
    for (i32 i = 0; i < n; i++) d[i] = dot(sub(outPoints[i], plane.point), plane.normal);
    i32 first = -1;
    for (i32 i = 0; i < n; i++)
      if (d[i] > 0) {
        first = i;
        break;
      }
    if (first < 0) return 0;
    // Walk forward to the first vertex that is not strictly inside.
    i32 exitIndex = -1;
    for (i32 s = 1; s < n; s++) {
      i32 i = (first + s) % n;
      if (!(d[i] > 0)) {
        exitIndex = i;
        break;
      }
    }
    if (exitIndex < 0) continue;  // wholly inside this plane
    i32 lastInside = (exitIndex + n - 1) % n;
    // Walk on to the first vertex inside again (it exists: first is one).
    i32 entryIndex = exitIndex;
    while (!(d[entryIndex] > 0)) entryIndex = (entryIndex + 1) % n;
    i32 lastOutside = (entryIndex + n - 1) % n;

    f64 dp = d[lastInside], dq = d[exitIndex];
    // dp > 0 and dq <= 0, so the divisor is positive. With dp = 3 and dq = -1, t is 0.75, and the
    // attributes are blended by the same t as the position.
    f64 t = dp / (dp - dq);
    Vector3 exitPoint = {outPoints[lastInside].x * (1 - t) + outPoints[exitIndex].x * t,
                         outPoints[lastInside].y * (1 - t) + outPoints[exitIndex].y * t,
                         outPoints[lastInside].z * (1 - t) + outPoints[exitIndex].z * t};
    Double2 exitAttr = {outAttributes[lastInside].x * (1 - t) + outAttributes[exitIndex].x * t,
                        outAttributes[lastInside].y * (1 - t) + outAttributes[exitIndex].y * t};
    f64 de = d[lastOutside], dc = d[entryIndex];
    f64 te = dc / (dc - de);
    Vector3 entryPoint = {outPoints[entryIndex].x * (1 - te) + outPoints[lastOutside].x * te,
                          outPoints[entryIndex].y * (1 - te) + outPoints[lastOutside].y * te,
                          outPoints[entryIndex].z * (1 - te) + outPoints[lastOutside].z * te};
    Double2 entryAttr = {outAttributes[entryIndex].x * (1 - te) + outAttributes[lastOutside].x * te,
                         outAttributes[entryIndex].y * (1 - te) + outAttributes[lastOutside].y * te};

    // The outside run (exitIndex .. lastOutside, cyclically) gives way to the
    // exit and entry points, the other vertices keeping their order.
    i32 runLength = (lastOutside - exitIndex + n) % n + 1;
    i32 m = 0;
    for (i32 i = 0; i < n; i++) {
      if (i == exitIndex) {
        points[m] = exitPoint, attrs[m] = exitAttr, m++;
        points[m] = entryPoint, attrs[m] = entryAttr, m++;
      } else if ((i - exitIndex + n) % n >= runLength) {
        points[m] = outPoints[i], attrs[m] = outAttributes[i], m++;
      }
    }
    for (i32 i = 0; i < m; i++) {
      outPoints[i] = points[i];
      outAttributes[i] = attrs[i];
    }
    n = m;
  }
  return n;
}

// Narrows the ray's parameter range to the part inside all three slabs. Since nearT starts at 0, a
// box wholly behind the origin misses, and an origin inside the box hits. For a slab from 2 to 4,
// origin 0 and direction 2, the range is 1 to 2.
i32 intersectRayWithBox(const Box3d& box, Vector3 direction, Vector3 origin) {
  f64 dir[3] = {direction.x, direction.y, direction.z};
  f64 o[3] = {origin.x, origin.y, origin.z};
  f64 lo[3] = {box.minX, box.minY, box.minZ};
  f64 hi[3] = {box.maxX, box.maxY, box.maxZ};
  f64 nearT = 0, farT = INFINITY;
  for (i32 k = 0; k < 3; k++) {
    // A ray parallel to the slab would divide by zero; it either stays between the two faces or
    // misses outright.
    if (dir[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return 0;
      continue;
    }
    f64 towards = dir[k] > 0 ? hi[k] : lo[k];
    f64 away = dir[k] > 0 ? lo[k] : hi[k];
    f64 tFar = (towards - o[k]) / dir[k];
    f64 tNear = (away - o[k]) / dir[k];
    if (tFar < farT) farT = tFar;
    if (tNear > nearT) nearT = tNear;
  }
  // The strict comparison means that merely touching an edge or corner is no hit.
  return farT > nearT ? 1 : 0;
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves its sides of
// the box as they were.
void growBox3d(Box3d* box, Vector3 p) {
  box->minX = std::fmin(box->minX, p.x);
  box->minY = std::fmin(box->minY, p.y);
  box->minZ = std::fmin(box->minZ, p.z);
  box->maxX = std::fmax(box->maxX, p.x);
  box->maxY = std::fmax(box->maxY, p.y);
  box->maxZ = std::fmax(box->maxZ, p.z);
}
