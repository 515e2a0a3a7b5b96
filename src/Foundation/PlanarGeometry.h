#pragma once
// Points, segments and polygons in the plane: containment with exact rules on
// edges and vertices, winding, ground area, crossings, distances, clipping to
// a rectangle and face tracing in a planar graph.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/LinearSolver.h"

struct Segment2d {
  f64 x0, y0, x1, y1;
};

struct SegmentF32 {
  f32 x0, y0, x1, y1;
};

struct Line2d {
  Double2 point;
  Double2 direction;
};

struct RectF32 {
  f32 left, right, bottom, top;
};

// A caller-owned result list: a result that does not fit is dropped.
struct PointList {
  Double2* points;
  i32 capacity;
  i32 count;
};

i32 getPolygonWindingCount(Double2 point, const Double2* polygon, i32 count);
// Points on an edge are outside.
i32 isPointInPolygon(Double2 point, const Double2* polygon, i32 count);
i32 isPointInPolygonF32(Float2 point, const Float2* polygon, i32 count);
bool isPolygonClockwise(const Double2* polygon, i32 count);
f64 computePolygonArea(const MapPoint* polygon, i32 count);
bool isNanOrInfinite(f64 v);

void intersectLineWithSegment(Line2d line, Segment2d segment, PointList* out);
void intersectLineWithPolyline(Line2d line, const Double2* polygon, i32 count, PointList* out);
void intersectSegments(Segment2d a, Segment2d b, PointList* out);
void intersectSegmentWithPolyline(Segment2d segment, const Double2* polygon, i32 count, PointList* out);

f32 getSquaredDistance2d(Float2 a, Float2 b);
f64 getSquaredDistanceToSegment(Segment2d segment, Double2 point);
f32 getSquaredDistanceToSegmentF32(SegmentF32 segment, Float2 point);
f64 getSignedSquaredDistanceToPolygon(Double2 point, const Double2* polygon, i32 count);

enum : u32 {
  ClipNotMoved = 0,
  ClipLeft = 1,
  ClipRight = 2,
  ClipBottom = 3,
  ClipTop = 4,
};
// Code of end 0 in the low 32 bits, of end 1 in the high 32 bits.
u64 clipSegmentToRect(SegmentF32* segment, RectF32 rect, SegmentF32* list, u64 capacity, i32* count);

struct MeshEdge {
  u16 a, b;
  u8 group;
};

struct PlanarGraph {
  const Double2* vertices;
  const MeshEdge* edges;
};

// direction 1 runs from a to b, 0 from b to a.
struct HalfEdge {
  u32 edge;
  u32 direction;
};

struct NextMeshEdge {
  HalfEdge next;
  u32 candidates;
};

// available[d] holds one bit per edge for direction d (bit e in word e / 64).
// The incident edges of vertex k are incidence[offsets[k - 1] .. offsets[k]);
// offsets are 32-bit because the incidence list holds two entries per edge.
NextMeshEdge findNextMeshEdge(const PlanarGraph& graph, const u64* const available[2], const u16* incidence,
                              const u32* offsets, HalfEdge current);
