/*
 * Answers questions about points, segments and polygons in the plane. Containment and the sign of
 * a polygon distance rest on one winding count, which sends a ray towards +x and sums the edges it
 * crosses. Crossings go through per-edge functions that a shared loop applies to each side of a
 * closed ring, adding points to a caller's list. Rectangle clipping and the choice of the next
 * edge in a planar graph stand alone. No state is kept between calls.
 */
#include "Foundation/PlanarGeometry.h"

#include <cmath>
#include <cstring>

// Gives twice the winding number, so that an edge ending exactly on the ray can count as a half. A
// full crossing adds 2 upwards or -2 downwards, an end on the ray 1 or -1. In the diamond (1,0)
// (2,1) (1,2) (0,1), the ray from (1,1) meets the vertex (2,1): both edges there rise, 1 + 1 = 2.
// At a tip that merely touches the ray the halves cancel. An edge lying along the ray adds
// nothing; its neighbours supply the halves.
template <typename Real, typename Point>
static i32 windingCount(Point p, const Point* polygon, i32 count) {
  if (count < 3) return 0;
  i32 winding = 0;
  for (i32 i = 0; i < count; i++) {
    Point a = polygon[i];
    Point b = polygon[i + 1 < count ? i + 1 : 0];
    if (a.x == b.x && a.y == b.y) continue;
    bool aOn = a.y == p.y, bOn = b.y == p.y;
    if (!aOn && !bOn) {
      // A horizontal edge off the point's horizontal never counts.
      if (a.y == b.y) continue;
      Real t = (p.y - a.y) / (b.y - a.y);
      // The crossing's x may equal p.x here, while a vertex must lie strictly to the right, so
      // results for points on the outline depend on the side they are on.
      if (t >= 0 && t <= 1 && a.x + (b.x - a.x) * t >= p.x) winding += b.y > a.y ? 2 : -2;
    } else if (aOn != bOn) {
      Real x = aOn ? a.x : b.x;
      if (x > p.x) winding += b.y > a.y ? 1 : -1;
    }
  }
  return winding;
}

i32 getPolygonWindingCount(Double2 point, const Double2* polygon, i32 count) {
  return windingCount<f64>(point, polygon, count);
}

// Has no separate edge test, so a point on the outline may land either way: in the square from
// (0,0) to (2,2), (2,1) counts as inside and (0,1) as outside.
i32 isPointInPolygonF32(Float2 point, const Float2* polygon, i32 count) {
  return windingCount<f32>(point, polygon, count) != 0;
}

i32 isPointInPolygon(Double2 p, const Double2* polygon, i32 count) {
  if (count < 3) return 0;
  for (i32 i = 0; i < count; i++) {
    Double2 a = polygon[i];
    Double2 b = polygon[i + 1 < count ? i + 1 : 0];
    // A repeated vertex must be skipped: with dx = dy = 0 the edge test below would hold for every
    // point and report it as outside.
    if (a.x == b.x && a.y == b.y) continue;
    f64 dx = b.x - a.x, dy = b.y - a.y;
    f64 wx = p.x - a.x, wy = p.y - a.y;
    f64 along = wx * dx + wy * dy;
    // A zero cross product puts the point on the edge's line, and a dot product from 0 to the
    // squared length puts it between the ends. The comparison is exact, without tolerance.
    if (wx * dy - wy * dx == 0 && along >= 0 && dx * dx + dy * dy >= along) return 0;
  }
  return getPolygonWindingCount(p, polygon, count) != 0;
}

// The shoelace sum is twice the signed area, negative for clockwise order with y pointing up:
// (0,0) (0,1) (1,1) gives -1. A zero area is not clockwise.
bool isPolygonClockwise(const Double2* polygon, i32 count) {
  if (count <= 0) return false;
  f64 s = 0;
  Double2 previous = polygon[count - 1];
  for (i32 i = 0; i < count; i++) {
    Double2 current = polygon[i];
    s += previous.x * current.y - current.x * previous.y;
    previous = current;
  }
  return s < 0;
}

// Ground area in square metres, from a shoelace sum in map units times the squared scale. One
// scale, taken at the latitude of the bounding box's middle, serves the whole polygon, so the
// result is less exact the more latitude it spans. The vertex order does not matter.
f64 computePolygonArea(const MapPoint* polygon, i32 count) {
  if (count < 3) return 0;
  f64 minX = 1e12, maxX = -1e12, minY = 1e12, maxY = -1e12;
  for (i32 i = 0; i < count; i++) {
    minX = std::fmin(minX, polygon[i].x);
    maxX = std::fmax(maxX, polygon[i].x);
    minY = std::fmin(minY, polygon[i].y);
    maxY = std::fmax(maxY, polygon[i].y);
  }
  f64 cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  f64 s = 0;
  MapPoint previous = polygon[count - 1];
  for (i32 i = 0; i < count; i++) {
    MapPoint current = polygon[i];
    // Coordinates are taken relative to the box centre, so that a small polygon far from the
    // origin does not lose its area in the difference of large products.
    s += (previous.y - cy) * (current.x - cx) - (current.y - cy) * (previous.x - cx);
    previous = current;
  }
  f64 metresPerTurn = 360 * getMetersPerDegreeLongitude(mapYToLatitude(cy));
  return metresPerTurn * (std::fabs(s) / 2) * metresPerTurn;
}

// Both kinds have all eleven exponent bits set. Testing the bits keeps the answer independent of
// floating-point comparison rules.
bool isNanOrInfinite(f64 v) {
  u64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
}

static void appendPoint(PointList* out, Double2 p) {
  if (out->count < out->capacity) out->points[out->count++] = p;
}

// s0 and s1 are the ends' signed offsets from the line, scaled by the direction's length, which
// cancels in the quotient. Opposite signs mean a crossing, placed by weights: s0 = -1 and s1 = 3
// give (3 * start + end) / 4. An end on the line counts, so a ring vertex on the line is reported
// by both of its edges.
void intersectLineWithSegment(Line2d line, Segment2d s, PointList* out) {
  f64 s0 = (s.x0 - line.point.x) * line.direction.y - (s.y0 - line.point.y) * line.direction.x;
  f64 s1 = (s.x1 - line.point.x) * line.direction.y - (s.y1 - line.point.y) * line.direction.x;
  if (s0 == 0 && s1 == 0) {
    // The segment lies on the line: its start stands for the crossing.
    appendPoint(out, Double2{s.x0, s.y0});
  } else if (s0 <= 0 && s1 >= 0) {
    appendPoint(out, Double2{(s1 * s.x0 - s0 * s.x1) / (s1 - s0), (s1 * s.y0 - s0 * s.y1) / (s1 - s0)});
  } else if (s0 >= 0 && s1 <= 0) {
    appendPoint(out, Double2{(s0 * s.x1 - s1 * s.x0) / (s0 - s1), (s0 * s.y1 - s1 * s.y0) / (s0 - s1)});
  }
}

void intersectSegments(Segment2d a, Segment2d b, PointList* out) {
  f64 eax = a.x1 - a.x0, eay = a.y1 - a.y0;
  f64 ebx = b.x1 - b.x0, eby = b.y1 - b.y0;
  f64 den = eax * eby - eay * ebx;
  // Parallel segments yield no point, even when they overlap. This also catches a zero-length
  // segment, which would make the division for u fail.
  if (den == 0) return;
  // t is the fraction along a, and u the fraction along b found by projecting q. For (0,0)-(2,2)
  // and (0,2)-(2,0), den = -8, t = -4 / -8 = 0.5, q = (1,1) and u = 4 / 8 = 0.5.
  f64 t = ((a.y0 - b.y0) * ebx - (a.x0 - b.x0) * eby) / den;
  Double2 q = {a.x0 + t * eax, a.y0 + t * eay};
  f64 u = ((q.x - b.x0) * ebx + (q.y - b.y0) * eby) / (ebx * ebx + eby * eby);
  if (t >= 0 && t <= 1 && u >= 0 && u <= 1) appendPoint(out, q);
}

// Treats the points as a closed ring by adding the edge from last to first. With two points the
// same segment is therefore visited twice, once each way.
template <typename Operation, typename First>
static void forEachEdge(First first, const Double2* polygon, i32 count, PointList* out, Operation op) {
  if (count < 2) return;
  for (i32 i = 0; i + 1 < count; i++)
    op(first, Segment2d{polygon[i].x, polygon[i].y, polygon[i + 1].x, polygon[i + 1].y}, out);
  op(first, Segment2d{polygon[count - 1].x, polygon[count - 1].y, polygon[0].x, polygon[0].y}, out);
}

void intersectLineWithPolyline(Line2d line, const Double2* polygon, i32 count, PointList* out) {
  forEachEdge(line, polygon, count, out, intersectLineWithSegment);
}

void intersectSegmentWithPolyline(Segment2d segment, const Double2* polygon, i32 count, PointList* out) {
  forEachEdge(segment, polygon, count, out, intersectSegments);
}

f32 getSquaredDistance2d(Float2 a, Float2 b) {
  f32 dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

template <typename Real>
static Real squaredDistanceToSegment(Real x0, Real y0, Real x1, Real y1, Real px, Real py) {
  Real dx = x1 - x0, dy = y1 - y0;
  Real length2 = dx * dx + dy * dy;
  Real wx = px - x0, wy = py - y0;
  // k is the projection onto the segment, scaled by its length: below 0 the start is nearest,
  // above length2 the end. In between, the squared cross product over length2 avoids a square
  // root: for (0,0)-(4,0) and (1,3), 12 * 12 / 16 = 9.
  Real k = wx * dx + wy * dy;
  // A zero-length segment is its one point.
  if (k < 0 || length2 == 0) return wx * wx + wy * wy;
  if (k > length2) {
    Real ex = px - x1, ey = py - y1;
    return ex * ex + ey * ey;
  }
  Real cross = dx * wy - dy * wx;
  return cross * cross / length2;
}

f64 getSquaredDistanceToSegment(Segment2d s, Double2 p) {
  return squaredDistanceToSegment<f64>(s.x0, s.y0, s.x1, s.y1, p.x, p.y);
}

f32 getSquaredDistanceToSegmentF32(SegmentF32 s, Float2 p) {
  return squaredDistanceToSegment<f32>(s.x0, s.y0, s.x1, s.y1, p.x, p.y);
}

// Negative when the winding count is not zero, positive otherwise. A single point has no inside
// and gives a plain squared distance; an empty polygon gives 0.
f64 getSignedSquaredDistanceToPolygon(Double2 p, const Double2* polygon, i32 count) {
  if (count <= 0) return 0;
  if (count == 1) {
    f64 dx = p.x - polygon[0].x, dy = p.y - polygon[0].y;
    return dx * dx + dy * dy;
  }
  f64 smallest = 1e37;
  Double2 previous = polygon[count - 1];
  for (i32 i = 0; i < count; i++) {
    Double2 current = polygon[i];
    f64 d = getSquaredDistanceToSegment(Segment2d{previous.x, previous.y, current.x, current.y}, p);
    if (d < smallest) smallest = d;
    previous = current;
  }
  return getPolygonWindingCount(p, polygon, count) != 0 ? -smallest : smallest;
}

static u64 clipCodes(u32 end0, u32 end1) { return (u64)end0 | ((u64)end1 << 32); }

// Clips against x first, then y, and returns for each end the edge it was last moved to. A
// rejected segment gives the same nonzero code for both ends, which a kept one cannot, and leaves
// *segment and the list untouched. For (0,0)-(10,10) with left 2, right 8, bottom 0, top 5, the
// result is (2,2)-(5,5) with codes ClipLeft and ClipTop.
u64 clipSegmentToRect(SegmentF32* segment, RectF32 r, SegmentF32* list, u64 capacity, i32* count) {
  SegmentF32 s = *segment;
  u32 code0 = ClipNotMoved, code1 = ClipNotMoved;
  // Moving an end onto a vertical edge x = e or a horizontal edge y = e, by
  // interpolation between the current ends.
  auto yAt = [&](f32 e) { return (s.y1 - s.y0) * (e - s.x0) / (s.x1 - s.x0) + s.y0; };
  auto xAt = [&](f32 e) { return (s.x1 - s.x0) * (e - s.y0) / (s.y1 - s.y0) + s.x0; };

  if (s.x1 >= s.x0) {
    if (r.left > s.x0) {
      // An end that only touches the edge from outside is rejected. Past this test the ends lie on
      // both sides of the edge, so the divisor in yAt is not zero.
      if (!(s.x1 > r.left)) return clipCodes(ClipLeft, ClipLeft);
      // The y must be computed before x0 changes, because yAt reads the current ends.
      s.y0 = yAt(r.left), s.x0 = r.left, code0 = ClipLeft;
    }
    if (s.x1 > r.right) {
      if (!(r.right > s.x0)) return clipCodes(ClipRight, ClipRight);
      s.y1 = yAt(r.right), s.x1 = r.right, code1 = ClipRight;
    }
  } else {
    if (r.left > s.x1) {
      if (!(s.x0 > r.left)) return clipCodes(ClipLeft, ClipLeft);
      s.y1 = yAt(r.left), s.x1 = r.left, code1 = ClipLeft;
    }
    if (s.x0 > r.right) {
      if (!(r.right > s.x1)) return clipCodes(ClipRight, ClipRight);
      s.y0 = yAt(r.right), s.x0 = r.right, code0 = ClipRight;
    }
  }

  if (s.y1 >= s.y0) {
    if (r.bottom > s.y0) {
      if (!(s.y1 > r.bottom)) return clipCodes(ClipBottom, ClipBottom);
      s.x0 = xAt(r.bottom), s.y0 = r.bottom, code0 = ClipBottom;
    }
    if (s.y1 > r.top) {
      if (!(r.top > s.y0)) return clipCodes(ClipTop, ClipTop);
      s.x1 = xAt(r.top), s.y1 = r.top, code1 = ClipTop;
    }
  } else {
    if (r.bottom > s.y1) {
      if (!(s.y0 > r.bottom)) return clipCodes(ClipBottom, ClipBottom);
      s.x1 = xAt(r.bottom), s.y1 = r.bottom, code1 = ClipBottom;
    }
    if (s.y0 > r.top) {
      if (!(r.top > s.y1)) return clipCodes(ClipTop, ClipTop);
      s.x0 = xAt(r.top), s.y0 = r.top, code0 = ClipTop;
    }
  }

  *segment = s;
  // When the list is full the clipped segment still goes back through *segment, and the count
  // stays as it is.
  if (*count >= 0 && (u64)*count < capacity) list[(*count)++] = s;
  return clipCodes(code0, code1);
}

static bool isAvailable(const u64* bits, u32 edge) { return (bits[edge >> 6] >> (edge & 63)) & 1; }

// Picks the sharpest right turn at the vertex where the current edge arrives. Right turns (cross
// below 0) beat all others; among them the smallest dot wins, otherwise the largest, which is the
// gentlest left turn. Arriving eastwards, south-west beats south, south beats straight on, and
// straight on beats north. Equal candidates keep the first found. With candidates 0, next holds no
// edge.
NextMeshEdge findNextMeshEdge(const PlanarGraph& graph, const u64* const available[2], const u16* incidence,
                              const u32* offsets, HalfEdge current) {
  NextMeshEdge result = {};
  const MeshEdge& edge = graph.edges[current.edge];
  u32 startVertex = current.direction ? edge.a : edge.b;
  u32 v = current.direction ? edge.b : edge.a;
  Double2 start = graph.vertices[startVertex], end = graph.vertices[v];
  f64 ux = end.x - start.x, uy = end.y - start.y;
  f64 ul = std::sqrt(ux * ux + uy * uy);
  ux /= ul, uy /= ul;

  u32 runStart = v == 0 ? 0 : offsets[v - 1];
  u32 runEnd = offsets[v];
  f64 bestCross = 0, bestDot = 0;
  for (u32 k = runStart; k < runEnd; k++) {
    u32 c = incidence[k];
    const MeshEdge& candidate = graph.edges[c];
    // An edge leaves v in direction 1 when v is its a end; that direction selects the availability
    // bits, so an edge used one way can still be taken the other way.
    u32 direction = candidate.a == v ? 1 : 0;
    if (!isAvailable(available[direction], c)) continue;
    if (candidate.group != edge.group) continue;
    u32 other = direction ? candidate.b : candidate.a;
    f64 wx = graph.vertices[other].x - end.x, wy = graph.vertices[other].y - end.y;
    f64 wl = std::sqrt(wx * wx + wy * wy);
    // Unit length makes the dot products comparable between edges of different lengths.
    wx /= wl, wy /= wl;
    f64 cross = ux * wy - uy * wx;
    f64 dot = ux * wx + uy * wy;
    bool better;
    if (result.candidates == 0) better = true;
    else if (cross < 0 && bestCross >= 0) better = true;
    else if (cross < 0 && bestCross < 0) better = dot < bestDot;
    else if (cross >= 0 && bestCross >= 0) better = dot > bestDot;
    else better = false;
    if (better) {
      result.next = HalfEdge{c, direction};
      bestCross = cross;
      bestDot = dot;
    }
    result.candidates++;
  }
  return result;
}
