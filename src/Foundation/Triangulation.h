#pragma once
// Ear-clipping triangulation of one polygon held as a range of a large point
// array, into u16 index triples. The caller builds the k-d tree over the same
// range first.
#include "Foundation/KdTree.h"
#include "Foundation/String.h"

// Where the triangulation's diagnostics go: the debug output ring, unless a
// caller points them elsewhere. Null drops them.
extern void (*triangulationDebugOutput)(const String* text);

// turnFlag: 1 when convex corners turn clockwise (y up), 0 otherwise.
// target: the count to reach, count + (end - first) - 2 for a simple polygon.
// Returns the new triangle count; triangles written before a failure stay.
// Polygons of more than KdTreeMaxPoints points are refused whole.
i32 triangulatePolygon(const Double2* points, i32 end, u32 turnFlag, u16* triangles, i32 count, i32 target,
                       i32 first, const KdTree* tree);
