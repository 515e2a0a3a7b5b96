#include "Foundation/KdTree.h"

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
  for (i32 i = 0; i < count; i++) indices[i] = (u32)(first + i);
  tree->nodes[0] = (u32)selectMedianIndex(points, indices, count, 0);
  buildKdTreeNode(points, indices, count, tree, 0, count / 2, 0);
}

i32 anyKdTreePointInTriangle(const Double2* points, const Double2 triangle[3], const KdTree* tree, i32 depth,
                             i32 node, TriangleBox box) {
  // Recursion goes one level per tree depth (at most 16).
  if (node >= tree->bound || node >= KdTreeSlots) return 0;
  u32 index = tree->nodes[node];
  if (index == KdTreeEmpty) return 0;
  const Double2& p = points[index];
  i32 leftSlot = 2 * node + 1, rightSlot = 2 * node + 2;
  bool hasLeft = leftSlot < KdTreeSlots && tree->nodes[leftSlot] != KdTreeEmpty;
  bool hasRight = rightSlot < KdTreeSlots && tree->nodes[rightSlot] != KdTreeEmpty;
  f64 value = splitCoordinate(p, depth);
  f64 low = (depth & 1) ? box.minX : box.minY;
  f64 high = (depth & 1) ? box.maxX : box.maxY;
  if (value > high) return hasLeft ? anyKdTreePointInTriangle(points, triangle, tree, depth + 1, leftSlot, box) : 0;
  if (value < low) return hasRight ? anyKdTreePointInTriangle(points, triangle, tree, depth + 1, rightSlot, box) : 0;
  if (isPointInPolygon(p, triangle, 3)) return 1;
  if (hasLeft && anyKdTreePointInTriangle(points, triangle, tree, depth + 1, leftSlot, box)) return 1;
  if (hasRight && anyKdTreePointInTriangle(points, triangle, tree, depth + 1, rightSlot, box)) return 1;
  return 0;
}
