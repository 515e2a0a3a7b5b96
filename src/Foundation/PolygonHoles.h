#pragma once
// Joins a polygon's holes into its outer ring, as ear clipping needs one
// ring: the holes from the leftmost on, each bridged from its leftmost
// vertex to the vertex it sees first along a ray to the left (David
// Eberly's method, in the form earcut gives it). Candidate edges and
// vertices are looked up in bands of y, so thousands of holes cost about
// linear time rather than a walk of the whole ring per hole.
#include "Foundation/LinearSolver.h"

struct PolygonRing {
  i64 first;  // index of its first point
  i64 count;
};

// Scratch the joining needs for a polygon of that many points (outer and
// holes) and holes.
i64 polygonHolesScratchBytes(i64 pointCount, i64 holeCount);

// points[outer.first ..) is the outer ring, clockwise with y up; each hole
// counterclockwise. Writes the joined ring into ring (room for outer.count
// plus each hole's count + 2: a bridge repeats its two ends) and returns its
// length; a hole no bridge reaches is left out. -1 when the scratch is too
// small.
i64 bridgePolygonHoles(const Double2* points, PolygonRing outer, const PolygonRing* holes, i64 holeCount,
                       Double2* ring, u8* scratch, i64 scratchBytes);
