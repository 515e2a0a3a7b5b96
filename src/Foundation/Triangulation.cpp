#include "Foundation/Triangulation.h"

#include <cstring>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"

void (*triangulationDebugOutput)(const String* text) = appendStringToDebugOutput;

static void report(const String* text) {
  if (triangulationDebugOutput) triangulationDebugOutput(text);
}

i32 triangulatePolygon(const Double2* points, i32 end, u32 turnFlag, u16* triangles, i32 count, i32 target,
                       i32 first, const KdTree* tree) {
  if (end >= KdTreeSlots || first < 0 || end - first > KdTreeMaxPoints) {
    String message = makeString("More vertices than allowed");
    report(&message);
    return count;
  }
  u64 removed[KdTreeSlots / 64];
  std::memset(removed, 0, sizeof removed);
  auto isRemoved = [&](i32 i) { return (removed[i >> 6] >> (i & 63)) & 1; };
  auto nextKept = [&](i32 i) {
    for (i++; i < end; i++)
      if (!isRemoved(i)) return i;
    return -1;
  };
  bool clockwise = turnFlag != 0;

  while (count < target) {
    bool cut = false;
    i32 a = first;
    i32 b = nextKept(a);
    i32 c = b >= 0 ? nextKept(b) : -1;
    while (b >= 0 && c >= 0 && count < target) {
      Double2 pa = points[a], pb = points[b], pc = points[c];
      f64 cross = (pb.x - pa.x) * (pc.y - pb.y) - (pb.y - pa.y) * (pc.x - pb.x);
      // A spike (the ring runs out and straight back, as where two hole
      // bridges meet one corner) has no area and hides nothing: cut at once,
      // no other ear would ever take its tip.
      bool spike = cross == 0 && (pb.x - pa.x) * (pc.x - pb.x) + (pb.y - pa.y) * (pc.y - pb.y) < 0;
      bool ear = spike || (cross < 0) == clockwise;
      if (ear && !spike) {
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
        ear = !anyKdTreePointInTriangle(points, triangle, tree, 0, 0, box);
      }
      if (ear) {
        u16* t = triangles + 3 * (i64)count;
        t[0] = (u16)a, t[1] = (u16)b, t[2] = (u16)c;
        count++;
        removed[b >> 6] |= 1ull << (b & 63);
        cut = true;
      } else {
        a = b;
      }
      b = c;
      c = nextKept(c);
    }
    if (!cut) {
      if (count >= target) break;
      String message;
      formatIntInt(&message, "Error: Did not finish triangulating polygon. Start index: @, End index: @ \n", first,
                   end);
      report(&message);
      return count;
    }
  }
  return count;
}
