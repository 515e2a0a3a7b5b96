#include "Foundation/KdTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Foundation/PlanarGeometry.h"

static inline f64 splitCoordinate(const Double2& p, i32 depth) { return (depth & 1) ? p.x : p.y; }

i32 selectMedianIndex(const Double2* points, u32* indices, i32 count, i32 depth) {
  if (count < 1) return -1;
  // Iterative quicksort; the larger part is deferred so the stack stays
  // logarithmic.
  struct Range {
    i32 low, high;
  };
  Range stack[64];
  i32 top = 0;
  stack[top++] = Range{0, count};
  while (top > 0) {
    Range r = stack[--top];
    while (r.high - r.low > 1) {
      f64 pivot = splitCoordinate(points[indices[(r.high - 1) / 2 + r.low / 2]], depth);
      i32 i = r.low, j = r.high - 1;
      while (i <= j) {
        while (splitCoordinate(points[indices[i]], depth) < pivot) i++;
        while (splitCoordinate(points[indices[j]], depth) > pivot) j--;
        if (i <= j) {
          u32 t = indices[i];
          indices[i] = indices[j];
          indices[j] = t;
          i++;
          j--;
        }
      }
      Range left = {r.low, j + 1}, right = {i, r.high};
      if (left.high - left.low > right.high - right.low) {
        stack[top++] = left;
        r = right;
      } else {
        stack[top++] = right;
        r = left;
      }
    }
  }
  return (i32)indices[count / 2];
}

void buildKdTreeNode(const Double2* points, u32* indices, i32 count, KdTree* tree, i32 node, i32 leftSize,
                     i32 depth) {
  i32 leftSlot = 2 * node + 1, rightSlot = 2 * node + 2;
  if (rightSlot >= KdTreeSlots) return;  // unreachable within KdTreeMaxPoints
  tree->nodes[leftSlot] = KdTreeEmpty;
  tree->nodes[rightSlot] = KdTreeEmpty;
  if (tree->bound < rightSlot) tree->bound = rightSlot;
  i32 childDepth = depth + 1;
  if (leftSize > 0) {
    i32 median = selectMedianIndex(points, indices, leftSize, childDepth);
    tree->nodes[leftSlot] = (u32)median;
    if (median >= 0) buildKdTreeNode(points, indices, leftSize, tree, leftSlot, leftSize / 2, childDepth);
  }
  i32 rightCount = count - leftSize - 1;
  if (rightCount >= 1) {
    u32* right = indices + leftSize + 1;
    tree->nodes[rightSlot] = (u32)selectMedianIndex(points, right, rightCount, childDepth);
    buildKdTreeNode(points, right, rightCount, tree, rightSlot, rightCount / 2, childDepth);
  }
}

void buildKdTree(const Double2* points, i32 end, KdTree* tree, i32 first) {
  if (end - first <= 0) return;
  std::memset(tree->nodes, 0, sizeof tree->nodes);
  tree->bound = 0;
  if (first < 0 || end - first > KdTreeMaxPoints) return;
  i32 count = end - first;
  u32 indices[KdTreeMaxPoints];
  bool ordered = true;  // NaN has no place in an order
  for (i32 i = 0; i < count; i++) {
    indices[i] = (u32)(first + i);
    const Double2& p = points[first + i];
    if (p.x != p.x || p.y != p.y) ordered = false;
  }
  // Points at one place answer every query alike: one of them is enough.
  // Hole bridges repeat a corner once per hole they reach, and a triangle
  // there would otherwise look at every copy.
  if (ordered) std::sort(indices, indices + count, [&](u32 a, u32 b) {
    const Double2 &p = points[a], &q = points[b];
    return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && a < b)));
  });
  i32 kept = 0;
  for (i32 i = 0; i < count && ordered; i++) {
    const Double2& p = points[indices[i]];
    if (kept > 0 && points[indices[kept - 1]].x == p.x && points[indices[kept - 1]].y == p.y) continue;
    indices[kept++] = indices[i];
  }
  if (ordered) count = kept;
  tree->nodes[0] = (u32)selectMedianIndex(points, indices, count, 0);
  buildKdTreeNode(points, indices, count, tree, 0, count / 2, 0);
}

namespace {

// One query: the triangle's edges, oriented so that the inside lies to their
// left, and the rectangle of the tree cell being looked at.
struct TriangleQuery {
  const Double2* points;
  const Double2* triangle;
  const KdTree* tree;
  Double2 from[3], along[3];
  TriangleBox box;
};

// Rounding of the cross products below stays far under this share of their
// terms: a point or corner beyond it lies outside whatever the rounding.
const f64 ClearMargin = 1e-10;

// Whether p lies outside an edge's line by more than rounding could explain.
bool clearlyOutside(const TriangleQuery& q, i32 edge, f64 px, f64 py) {
  f64 wx = px - q.from[edge].x, wy = py - q.from[edge].y;
  f64 a = q.along[edge].x * wy, b = q.along[edge].y * wx;
  return a - b < -ClearMargin * (std::fabs(a) + std::fabs(b));
}

// A cell wholly beyond one edge holds no point inside the triangle.
bool cellOutside(const TriangleQuery& q, const TriangleBox& cell) {
  for (i32 e = 0; e < 3; e++) {
    if (clearlyOutside(q, e, cell.minX, cell.minY) && clearlyOutside(q, e, cell.maxX, cell.minY) &&
        clearlyOutside(q, e, cell.minX, cell.maxY) && clearlyOutside(q, e, cell.maxX, cell.maxY)) {
      return true;
    }
  }
  return false;
}

// Recursion goes one level per tree depth (at most 16). cell is the node's
// region cut to the triangle's box.
i32 anyPointInCell(const TriangleQuery& q, i32 depth, i32 node, TriangleBox cell) {
  const KdTree* tree = q.tree;
  if (node >= tree->bound || node >= KdTreeSlots) return 0;
  u32 index = tree->nodes[node];
  if (index == KdTreeEmpty) return 0;
  if (cellOutside(q, cell)) return 0;
  const Double2& p = q.points[index];
  i32 leftSlot = 2 * node + 1, rightSlot = 2 * node + 2;
  bool hasLeft = leftSlot < KdTreeSlots && tree->nodes[leftSlot] != KdTreeEmpty;
  bool hasRight = rightSlot < KdTreeSlots && tree->nodes[rightSlot] != KdTreeEmpty;
  f64 value = splitCoordinate(p, depth);
  f64 low = (depth & 1) ? q.box.minX : q.box.minY;
  f64 high = (depth & 1) ? q.box.maxX : q.box.maxY;
  // Left of the split lie values up to it, right of it values from it.
  TriangleBox left = cell, right = cell;
  if (depth & 1) {
    if (value < left.maxX) left.maxX = value;
    if (value > right.minX) right.minX = value;
  } else {
    if (value < left.maxY) left.maxY = value;
    if (value > right.minY) right.minY = value;
  }
  if (value > high) return hasLeft ? anyPointInCell(q, depth + 1, leftSlot, left) : 0;
  if (value < low) return hasRight ? anyPointInCell(q, depth + 1, rightSlot, right) : 0;
  bool outside = clearlyOutside(q, 0, p.x, p.y) || clearlyOutside(q, 1, p.x, p.y) || clearlyOutside(q, 2, p.x, p.y);
  if (!outside && isPointInPolygon(p, q.triangle, 3)) return 1;
  if (hasLeft && anyPointInCell(q, depth + 1, leftSlot, left)) return 1;
  if (hasRight && anyPointInCell(q, depth + 1, rightSlot, right)) return 1;
  return 0;
}

}  // namespace

i32 anyKdTreePointInTriangle(const Double2* points, const Double2 triangle[3], const KdTree* tree, i32 depth,
                             i32 node, TriangleBox box) {
  TriangleQuery q;
  q.points = points;
  q.triangle = triangle;
  q.tree = tree;
  q.box = box;
  f64 turn = (triangle[1].x - triangle[0].x) * (triangle[2].y - triangle[0].y) -
             (triangle[1].y - triangle[0].y) * (triangle[2].x - triangle[0].x);
  for (i32 e = 0; e < 3; e++) {
    // Clockwise triangles are walked backwards, so the inside stays left.
    const Double2& a = triangle[turn >= 0 ? e : (3 - e) % 3];
    const Double2& b = triangle[turn >= 0 ? (e + 1) % 3 : (5 - e) % 3];
    q.from[e] = a;
    q.along[e] = Double2{b.x - a.x, b.y - a.y};
  }
  // A triangle without area holds no point strictly inside it, but the
  // plain test decides that: the edges prune nothing then.
  if (turn == 0) {
    for (i32 e = 0; e < 3; e++) q.along[e] = Double2{0, 0};
  }
  return anyPointInCell(q, depth, node, box);
}
