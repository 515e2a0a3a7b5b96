#include "Foundation/PolygonHoles.h"

#include <algorithm>

namespace {

// The ring as a doubly linked list of nodes. y is stored negated: the
// method's conditions are written for an outer ring counterclockwise with
// y up, and ours is clockwise.
struct Ring {
  f64* x;
  f64* y;
  i32* next;
  i32* prev;
  i32 count;
};

// Bands of y: per band the nodes that lie in it and the nodes whose edge
// (to the next node) crosses it. Lists only grow: an edge whose start node
// got a new successor stays listed where it was, which only costs a look.
struct Bands {
  f64 minimumY, scale;
  i32 count;
  i32* pointHead;
  i32* pointNext;  // by node
  i32* edgeHead;
  i32* edgeNext;
  i32* edgeNode;
  i64 edgeUsed, edgeCapacity;
  bool full;  // an edge found no room: every look walks the ring instead
};

i64 bandCountFor(i64 nodeCount) {
  i64 bands = nodeCount / 4;
  return bands < 1 ? 1 : bands > (1 << 20) ? (1 << 20) : bands;
}

i64 edgeCapacityFor(i64 nodeCount) { return 4 * nodeCount + 4 * bandCountFor(nodeCount); }

i32 bandOf(const Bands& b, f64 y) {
  f64 at = (y - b.minimumY) * b.scale;
  if (!(at >= 0)) return 0;
  return at >= b.count ? b.count - 1 : (i32)at;
}

void listPoint(Bands* b, const Ring& r, i32 node) {
  i32 band = bandOf(*b, r.y[node]);
  b->pointNext[node] = b->pointHead[band];
  b->pointHead[band] = node;
}

void listEdge(Bands* b, const Ring& r, i32 node) {
  if (b->full) return;
  i32 from = bandOf(*b, r.y[node]), to = bandOf(*b, r.y[r.next[node]]);
  if (from > to) std::swap(from, to);
  if (b->edgeUsed + (to - from + 1) > b->edgeCapacity) {
    b->full = true;
    return;
  }
  for (i32 band = from; band <= to; ++band) {
    i64 e = b->edgeUsed++;
    b->edgeNode[e] = node;
    b->edgeNext[e] = b->edgeHead[band];
    b->edgeHead[band] = (i32)e;
  }
}

f64 area(const Ring& r, i32 p, i32 q, i32 s) {
  return (r.y[q] - r.y[p]) * (r.x[s] - r.x[q]) - (r.x[q] - r.x[p]) * (r.y[s] - r.y[q]);
}

bool pointInTriangle(f64 ax, f64 ay, f64 bx, f64 by, f64 cx, f64 cy, f64 px, f64 py) {
  return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
         (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

// Whether the diagonal from a to b runs into the polygon at a.
bool locallyInside(const Ring& r, i32 a, i32 b) {
  if (area(r, r.prev[a], a, r.next[a]) < 0) return area(r, a, b, r.next[a]) >= 0 && area(r, a, r.prev[a], b) >= 0;
  return area(r, a, b, r.prev[a]) < 0 || area(r, a, r.next[a], b) < 0;
}

// Whether p's corner lies inside m's, for two nodes at one place.
bool sectorContainsSector(const Ring& r, i32 m, i32 p) {
  return area(r, r.prev[m], m, r.prev[p]) < 0 && area(r, r.next[p], m, r.next[m]) < 0;
}

// The ring node the hole's leftmost node h is bridged to, or -1. First the
// nearest edge a ray from h to the left meets; its end with the smaller x
// sees h unless ring vertices lie inside the triangle of h, the meeting
// point and that end: then the one of them at the smallest angle to the ray.
i32 findHoleBridge(const Ring& r, const Bands& b, i32 h, i32 outerNode) {
  f64 hx = r.x[h], hy = r.y[h], qx = -1e300;
  i32 m = -1;
  auto edge = [&](i32 p) {
    i32 n = r.next[p];
    if (!(hy <= r.y[p] && hy >= r.y[n] && r.y[n] != r.y[p])) return false;
    f64 x = r.x[p] + (hy - r.y[p]) * (r.x[n] - r.x[p]) / (r.y[n] - r.y[p]);
    if (x <= hx && x > qx) {
      qx = x;
      m = r.x[p] < r.x[n] ? p : n;
      if (x == hx) return true;  // the hole touches the edge
    }
    return false;
  };
  if (b.full) {
    i32 p = outerNode;
    do {
      if (edge(p)) return m;
      p = r.next[p];
    } while (p != outerNode);
  } else {
    for (i32 e = b.edgeHead[bandOf(b, hy)]; e >= 0; e = b.edgeNext[e]) {
      if (edge(b.edgeNode[e])) return m;
    }
  }
  if (m < 0) return -1;

  f64 mx = r.x[m], my = r.y[m], tanMin = 1e300;
  auto look = [&](i32 p) {
    if (!(hx >= r.x[p] && r.x[p] >= mx && hx != r.x[p])) return;
    if (!pointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, r.x[p], r.y[p])) return;
    f64 t = (hy > r.y[p] ? hy - r.y[p] : r.y[p] - hy) / (hx - r.x[p]);
    if (locallyInside(r, p, h) &&
        (t < tanMin || (t == tanMin && (r.x[p] > r.x[m] || (r.x[p] == r.x[m] && sectorContainsSector(r, m, p)))))) {
      m = p;
      tanMin = t;
    }
  };
  if (b.full) {
    i32 stop = m, p = m;
    do {
      look(p);
      p = r.next[p];
    } while (p != stop);
  } else {
    i32 from = bandOf(b, hy < my ? hy : my), to = bandOf(b, hy < my ? my : hy);
    for (i32 band = from; band <= to; ++band) {
      for (i32 p = b.pointHead[band]; p >= 0; p = b.pointNext[p]) look(p);
    }
  }
  return m;
}

}  // namespace

i64 polygonHolesScratchBytes(i64 pointCount, i64 holeCount) {
  i64 nodes = pointCount + 2 * holeCount;
  i64 bands = bandCountFor(nodes), edges = edgeCapacityFor(nodes);
  return nodes * (2 * 8 + 3 * 4) + holeCount * 8 + bands * 2 * 4 + edges * 2 * 4 + 64;
}

i64 bridgePolygonHoles(const Double2* points, PolygonRing outer, const PolygonRing* holes, i64 holeCount,
                       Double2* ring, u8* scratch, i64 scratchBytes) {
  i64 pointCount = outer.count;
  for (i64 k = 0; k < holeCount; ++k) pointCount += holes[k].count;
  if (outer.count <= 0 || scratchBytes < polygonHolesScratchBytes(pointCount, holeCount)) return -1;
  i64 nodeCount = pointCount + 2 * holeCount;
  if (nodeCount >= 0x7FFFFFFF) return -1;

  u8* at = scratch;
  auto take = [&](i64 bytes) {
    u8* p = at;
    at += (bytes + 7) & ~(i64)7;
    return p;
  };
  Ring r;
  r.x = (f64*)take(nodeCount * 8);
  r.y = (f64*)take(nodeCount * 8);
  r.next = (i32*)take(nodeCount * 4);
  r.prev = (i32*)take(nodeCount * 4);
  r.count = 0;
  Bands b = {};
  b.count = (i32)bandCountFor(nodeCount);
  b.edgeCapacity = edgeCapacityFor(nodeCount);
  b.pointNext = (i32*)take(nodeCount * 4);
  i32* leftmost = (i32*)take(holeCount * 4);
  i32* order = (i32*)take(holeCount * 4);
  b.pointHead = (i32*)take(b.count * 4);
  b.edgeHead = (i32*)take(b.count * 4);
  b.edgeNext = (i32*)take(b.edgeCapacity * 4);
  b.edgeNode = (i32*)take(b.edgeCapacity * 4);

  // Each ring a closed list, nodes in the order given.
  auto link = [&](PolygonRing ringIn) {
    i32 start = r.count;
    for (i64 i = 0; i < ringIn.count; ++i) {
      i32 n = r.count++;
      r.x[n] = points[ringIn.first + i].x;
      r.y[n] = -points[ringIn.first + i].y;
      r.prev[n] = i == 0 ? start + (i32)ringIn.count - 1 : n - 1;
      r.next[n] = i + 1 == ringIn.count ? start : n + 1;
    }
    return start;
  };
  i32 outerNode = link(outer);
  i64 usedHoles = 0;
  for (i64 k = 0; k < holeCount; ++k) {
    if (holes[k].count <= 0) continue;
    i32 start = link(holes[k]);
    i32 best = start;
    for (i32 p = r.next[start]; p != start; p = r.next[p]) {
      if (r.x[p] < r.x[best] || (r.x[p] == r.x[best] && r.y[p] < r.y[best])) best = p;
    }
    leftmost[usedHoles] = best;
    order[usedHoles] = (i32)usedHoles;
    usedHoles++;
  }

  f64 minimumY = 1e300, maximumY = -1e300;
  for (i32 n = 0; n < r.count; ++n) {
    minimumY = r.y[n] < minimumY ? r.y[n] : minimumY;
    maximumY = r.y[n] > maximumY ? r.y[n] : maximumY;
  }
  b.minimumY = minimumY;
  b.scale = maximumY > minimumY ? b.count / (maximumY - minimumY) : 0;
  for (i32 band = 0; band < b.count; ++band) b.pointHead[band] = b.edgeHead[band] = -1;
  for (i32 p = outerNode, first = 1; first || p != outerNode; p = r.next[p], first = 0) {
    listPoint(&b, r, p);
    listEdge(&b, r, p);
  }

  std::sort(order, order + usedHoles, [&](i32 a, i32 c) {
    i32 na = leftmost[a], nc = leftmost[c];
    return r.x[na] < r.x[nc] || (r.x[na] == r.x[nc] && r.y[na] < r.y[nc]);
  });
  for (i64 k = 0; k < usedHoles; ++k) {
    i32 h = leftmost[order[k]];
    i32 a = findHoleBridge(r, b, h, outerNode);
    if (a < 0) continue;
    // a -> h around the hole -> h2 -> a2 -> on round the ring.
    i32 a2 = r.count++, h2 = r.count++;
    r.x[a2] = r.x[a], r.y[a2] = r.y[a];
    r.x[h2] = r.x[h], r.y[h2] = r.y[h];
    i32 an = r.next[a], hp = r.prev[h];
    r.next[a] = h, r.prev[h] = a;
    r.next[a2] = an, r.prev[an] = a2;
    r.next[h2] = a2, r.prev[a2] = h2;
    r.next[hp] = h2, r.prev[h2] = hp;
    for (i32 p = h; p != a2; p = r.next[p]) {
      if (p != h2) listPoint(&b, r, p);
      listEdge(&b, r, p);
    }
    listPoint(&b, r, h2);
    listPoint(&b, r, a2);
    listEdge(&b, r, a);
    listEdge(&b, r, a2);
  }

  i64 length = 0;
  for (i32 p = outerNode, first = 1; first || p != outerNode; p = r.next[p], first = 0) {
    ring[length++] = Double2{r.x[p], -r.y[p]};
  }
  return length;
}
