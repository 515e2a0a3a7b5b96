/*
 * Appends flat-shaded triangles, boxes and lines in integer world coordinates to fixed-size
 * batches. Unlike the 2D rectangles and lines, everything here fills its index array from the
 * front. Each function tests for room before writing and raises the counts at the end, so a shape
 * goes in whole or not at all. Triangles and boxes return the range of vertices they added, which
 * is empty when nothing was drawn.
 */
#include <cmath>

#include "SourceCommon/Renderer/DrawPrimitives.h"

// Packs the first vertex into the low 32 bits and the end, one past the last, into the high 32;
// equal halves mean an empty range.
static u64 vertexRange(u32 first, u32 end) { return (u64)first | (u64)end << 32; }

u64 drawTriangle3d(WorldPoint a, WorldPoint b, WorldPoint c, u32 colorA, u32 colorB, u32 colorC,
                   Colored3dBatch* batch) {
  u32 n = (u32)batch->vertexCount;
  if (batch->vertexCount + 3 > BatchVertexCapacity || batch->triangleCount + 1 > Colored3dTriangleCapacity) {
    return vertexRange(n, n);
  }
  // Subtracting in i64 avoids overflow between far-apart i32 points. The normal is the cross
  // product of b - a and c - a: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
  f32 ux = (f32)((i64)b.x - a.x), uy = (f32)((i64)b.y - a.y), uz = (f32)((i64)b.z - a.z);
  f32 vx = (f32)((i64)c.x - a.x), vy = (f32)((i64)c.y - a.y), vz = (f32)((i64)c.z - a.z);
  f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  // A triangle without area has no normal, and normalising it would divide by zero.
  if (nx == 0 && ny == 0 && nz == 0) return vertexRange(n, n);
  // The squares of a large normal can exceed the range of f32, so they are summed in f64.
  f64 length = sqrt((f64)nx * nx + (f64)ny * ny + (f64)nz * nz);
  nx = (f32)(nx / length), ny = (f32)(ny / length), nz = (f32)(nz / length);
  u16* triple = batch->indices + batch->triangleCount * 3;
  triple[0] = (u16)n, triple[1] = (u16)(n + 1), triple[2] = (u16)(n + 2);
  batch->vertices[n] = Colored3dVertex{a.x, a.y, a.z, (i32)colorA, nx, ny, nz};
  batch->vertices[n + 1] = Colored3dVertex{b.x, b.y, b.z, (i32)colorB, nx, ny, nz};
  batch->vertices[n + 2] = Colored3dVertex{c.x, c.y, c.z, (i32)colorC, nx, ny, nz};
  batch->vertexCount += 3;
  batch->triangleCount += 1;
  return vertexRange(n, n + 3);
}

// Takes any two opposite corners and sorts them per axis. Each face has four vertices of its own,
// 24 in all, because a shared corner would need three normals.
u64 drawBox3d(WorldPoint cornerA, WorldPoint cornerB, const u32 faceColors[6], Colored3dBatch* batch) {
  u32 n = (u32)batch->vertexCount;
  if (batch->vertexCount + 24 > BatchVertexCapacity || batch->triangleCount + 12 > Colored3dTriangleCapacity) {
    return vertexRange(n, n);
  }
  i32 x0 = cornerA.x < cornerB.x ? cornerA.x : cornerB.x, x1 = cornerA.x < cornerB.x ? cornerB.x : cornerA.x;
  i32 y0 = cornerA.y < cornerB.y ? cornerA.y : cornerB.y, y1 = cornerA.y < cornerB.y ? cornerB.y : cornerA.y;
  i32 z0 = cornerA.z < cornerB.z ? cornerA.z : cornerB.z, z1 = cornerA.z < cornerB.z ? cornerB.z : cornerA.z;
  struct Face {
    f32 nx, ny, nz;
    i32 colorIndex;
    i32 corners[4][3];  // 0 min, 1 max per axis
  };
  // faceColors is ordered +y, +x, -y, -x, +z, -z, which colorIndex maps to the rows here. The
  // corners of each face wind so that the cross product used in drawTriangle3d points outwards;
  // reordering them would turn the face round.
  static const Face faces[6] = {
      {-1, 0, 0, 3, {{0, 1, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}}},
      {1, 0, 0, 1, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},
      {0, -1, 0, 2, {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}},
      {0, 1, 0, 0, {{1, 1, 1}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}}},
      {0, 0, -1, 5, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
      {0, 0, 1, 4, {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}}},
  };
  const i32 xs[2] = {x0, x1}, ys[2] = {y0, y1}, zs[2] = {z0, z1};
  for (i32 f = 0; f < 6; f += 1) {
    const Face& face = faces[f];
    u32 base = n + 4 * (u32)f;
    for (i32 v = 0; v < 4; v += 1) {
      batch->vertices[base + v] =
          Colored3dVertex{xs[face.corners[v][0]], ys[face.corners[v][1]], zs[face.corners[v][2]],
                          (i32)faceColors[face.colorIndex], face.nx, face.ny, face.nz};
    }
    u16* triples = batch->indices + (batch->triangleCount + 2 * f) * 3;
    triples[0] = (u16)base, triples[1] = (u16)(base + 1), triples[2] = (u16)(base + 2);
    triples[3] = (u16)(base + 2), triples[4] = (u16)(base + 3), triples[5] = (u16)base;
  }
  batch->vertexCount += 24;
  batch->triangleCount += 12;
  return vertexRange(n, n + 24);
}

// The other end and the sign of t both flip between v[0] and v[1], so the two describe the same
// side of the line.
void drawLine3d(WorldPoint a, WorldPoint b, u32 color, f32 thickness, Line3dBatch* batch) {
  if (batch->vertexCount + 4 > BatchVertexCapacity || batch->triangleCount + 2 > Line3dTriangleCapacity) return;
  i32 n = batch->vertexCount, k = batch->triangleCount;
  i32 t = (i32)(thickness * 1000.0f);
  u16* triples = batch->indices + k * 3;
  triples[0] = (u16)n, triples[1] = (u16)(n + 1), triples[2] = (u16)(n + 2);
  triples[3] = (u16)(n + 2), triples[4] = (u16)(n + 3), triples[5] = (u16)n;
  Line3dVertex* v = batch->vertices + n;
  v[0] = Line3dVertex{a.x, a.y, a.z, (i32)color, b.x, b.y, b.z, -t};
  v[1] = Line3dVertex{b.x, b.y, b.z, (i32)color, a.x, a.y, a.z, t};
  v[2] = Line3dVertex{b.x, b.y, b.z, (i32)color, a.x, a.y, a.z, -t};
  v[3] = Line3dVertex{a.x, a.y, a.z, (i32)color, b.x, b.y, b.z, t};
  batch->vertexCount = n + 4;
  batch->triangleCount = k + 2;
}
