#include "Foundation/Triangulation.h"

#include <cstring>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"

void (*triangulationDebugOutput)(const String* text) = appendStringToDebugOutput;

static void report(const String* text) {
  if (triangulationDebugOutput) triangulationDebugOutput(text);
}

// Whether b is an ear between a and c. The tree holds every point of the
// polygon, cut or not, so the answer depends on the three points alone.
static bool isEar(const Double2* points, i32 a, i32 b, i32 c, u32 turnFlag, const KdTree* tree) {
  Double2 pa = points[a], pb = points[b], pc = points[c];
  f64 cross = (pb.x - pa.x) * (pc.y - pb.y) - (pb.y - pa.y) * (pc.x - pb.x);
  // A spike (the ring runs out and straight back, as where two hole bridges
  // meet one corner) has no area and hides nothing: cut at once, no other ear
  // would ever take its tip.
  if (cross == 0 && (pb.x - pa.x) * (pc.x - pb.x) + (pb.y - pa.y) * (pc.y - pb.y) < 0) return true;
  if ((cross < 0) != (turnFlag != 0)) return false;
  Double2 triangle[3] = {pa, pb, pc};
  TriangleBox box;
  box.minX = pa.x < pb.x ? pa.x : pb.x;
  box.minX = pc.x < box.minX ? pc.x : box.minX;
  box.maxX = pa.x > pb.x ? pa.x : pb.x;
  box.maxX = pc.x > box.maxX ? pc.x : box.maxX;
  box.minY = pa.y < pb.y ? pa.y : pb.y;
  box.minY = pc.y < box.minY ? pc.y : box.minY;
  box.maxY = pa.y > pb.y ? pa.y : pb.y;
  box.maxY = pc.y > box.maxY ? pc.y : box.maxY;
  return !anyKdTreePointInTriangle(points, triangle, tree, 0, 0, box);
}

// The ring is walked in passes from its first point to its last (neither is
// ever cut), each corner tested between the corners still kept around it and
// cut when it is an ear. A corner's test gives the same answer as long as its
// two neighbours stay, so a pass looks only at the corners whose neighbours
// changed since their last test: holes in a row once took thousands of
// passes over the whole ring. The triangles are those of the plain walk.
i32 triangulatePolygon(const Double2* points, i32 end, u32 turnFlag, u16* triangles, i32 count, i32 target,
                       i32 first, const KdTree* tree) {
  if (end >= KdTreeSlots || first < 0 || end - first > KdTreeMaxPoints) {
    String message = makeString("More vertices than allowed");
    report(&message);
    return count;
  }
  if (end - first < 3) {
    if (count < target) {
      String message;
      formatIntInt(&message, "Error: Did not finish triangulating polygon. Start index: @, End index: @ \n", first,
                   end);
      report(&message);
    }
    return count;
  }
  enum : u16 { None = 0xFFFF };
  // Indices below 65535 (end < KdTreeSlots), kept relative to first.
  u16 next[KdTreeMaxPoints], previous[KdTreeMaxPoints];
  u16 testedInPass[KdTreeMaxPoints];  // passes number at most one per cut, fewer than 65535
  u16 dirtyLists[2][KdTreeMaxPoints];
  i32 n = end - first;
  for (i32 i = 0; i < n; i++) {
    next[i] = i + 1 < n ? (u16)(i + 1) : (u16)None;
    previous[i] = i > 0 ? (u16)(i - 1) : (u16)None;
    testedInPass[i] = 0;
  }
  // The first pass tests every corner between the two ends.
  u16* dirty = dirtyLists[0];
  u16* dirtyNext = dirtyLists[1];
  i32 dirtyCount = 0;
  for (i32 i = 1; i + 1 < n; i++) dirty[dirtyCount++] = (u16)i;
  u16 pass = 0;

  while (count < target) {
    pass++;
    bool cut = false;
    i32 nextCount = 0;
    for (i32 d = 0; d < dirtyCount && count < target; d++) {
      i32 b = dirty[d];
      // Cut, or tested this pass as the walk went on from a cut.
      if (testedInPass[b] == pass || (previous[b] == None && b != 0)) continue;
      while (count < target) {
        i32 a = previous[b], c = next[b];
        if (a == None || c == None) break;
        testedInPass[b] = pass;
        if (!isEar(points, first + a, first + b, first + c, turnFlag, tree)) break;
        u16* t = triangles + 3 * (i64)count;
        t[0] = (u16)(first + a), t[1] = (u16)(first + b), t[2] = (u16)(first + c);
        count++;
        cut = true;
        next[a] = (u16)c;
        previous[c] = (u16)a;
        previous[b] = None;
        // a lost its neighbour behind the walk: it is tested again next
        // pass; c is tested at once, as the walk goes on to it.
        if (nextCount == 0 || dirtyNext[nextCount - 1] != a) dirtyNext[nextCount++] = (u16)a;
        b = c;
      }
    }
    if (!cut) {
      if (count >= target) break;
      String message;
      formatIntInt(&message, "Error: Did not finish triangulating polygon. Start index: @, End index: @ \n", first,
                   end);
      report(&message);
      return count;
    }
    u16* swap = dirty;
    dirty = dirtyNext;
    dirtyNext = swap;
    dirtyCount = nextCount;
  }
  return count;
}
