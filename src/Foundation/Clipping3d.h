#pragma once
// Clipping of segments and attributed triangles by planes, the view-pyramid
// clip of the eye frame (eye at the origin looking along +y, z up), the
// ray/box test and box growth.
#include "Foundation/LinearSolver.h"
#include "Foundation/Quaternion.h"

// The kept side is where (v - point) . normal > 0.
struct Plane3d {
  Vector3 normal;
  Vector3 point;
};

struct ViewTangents {
  f64 horizontal;  // tangent of the horizontal half field of view
  f64 vertical;
};

struct ClippedSegment {
  u32 removed;  // 1 when nothing of the segment remains
  Vector3 start;
  Vector3 end;
};

struct Box3d {
  f64 minX, minY, minZ, maxX, maxY, maxZ;
};

ClippedSegment clipSegmentToPlane(const Plane3d& plane, Vector3 start, Vector3 end);
ClippedSegment clipSegmentToView(ViewTangents view, Vector3 start, Vector3 end);
// outPoints and outAttributes need room for 3 + planeCount entries each.
i32 clipPolygonToPlanes(const Plane3d* planes, i32 planeCount, const Vector3 triangle[3],
                        const Double2 attributes[3], Vector3* outPoints, Double2* outAttributes);
i32 intersectRayWithBox(const Box3d& box, Vector3 direction, Vector3 origin);
void growBox3d(Box3d* box, Vector3 point);
