#pragma once
// An implicit 2-D k-d tree over a range of a point array, used to test quickly
// whether any polygon point lies inside a candidate ear. Node i has children
// 2i + 1 and 2i + 2; even depths split on y, odd depths on x.
#include "Foundation/LinearSolver.h"

enum {
  KdTreeSlots = 65536,
  // The deepest nodes of a tree over more points would need child slots past
  // the last one.
  KdTreeMaxPoints = 32767,
};

static const u32 KdTreeEmpty = 0xffffffffu;

struct KdTree {
  u32 nodes[KdTreeSlots];  // point index, or KdTreeEmpty
  i32 bound;               // nodes at or beyond it are never read
};

struct TriangleBox {
  f64 minX, maxX, minY, maxY;
};

// Builds the tree over points [first, end), one point for each place. Ranges
// of more than KdTreeMaxPoints points are refused: the tree is left empty
// (bound 0).
void buildKdTree(const Double2* points, i32 end, KdTree* tree, i32 first);
void buildKdTreeNode(const Double2* points, u32* indices, i32 count, KdTree* tree, i32 node, i32 leftSize,
                     i32 depth);
// Sorts indices by the depth's split coordinate; the index at count / 2, or
// -1 when count < 1.
i32 selectMedianIndex(const Double2* points, u32* indices, i32 count, i32 depth);
// 1 when a tree point lies strictly inside the triangle (edges are outside).
i32 anyKdTreePointInTriangle(const Double2* points, const Double2 triangle[3], const KdTree* tree, i32 depth,
                             i32 node, TriangleBox box);
