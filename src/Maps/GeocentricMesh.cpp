/*
 * Turns elevation images into terrain meshes in earth-centred coordinates and uses them to cast
 * rays and to drape a camera image over the map. buildElevationQuadtree makes one block per mesh
 * with box nodes, fixed-point vertices and map offsets; it has to run before a mesh is queried,
 * and freeGeocentricMesh gives the block back. raycastToGeocentricMesh and projectToGeocentricMesh
 * both rotate their ray or planes into the mesh's frame, let walkQuadtree discard boxes that
 * cannot matter, and work on the triangles of the leaves that remain. A vertex of all zeros means
 * no data throughout. buildElevationMapOutlineGrid stands apart and only lays out map points over
 * a slot's raster.
 */
#include "Maps/GeocentricMesh.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Foundation/Clipping3d.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/Profiler.h"
#include "Foundation/Projections.h"
#include "Maps/ElevationMaps.h"
#include "Maps/MapCamera.h"
#include "OsLayer/PageAllocation.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

// 4194288 bytes are 87381 nodes of 48 bytes, the sum 1 + 4 + 16 and so on up to 65536 for nine
// levels. The assertions tie the block layout to these sizes and to the 20 bytes per texel used
// below.
static const u64 NodeBytes = (u64)GeocentricMeshNodeCount * sizeof(MeshBoxNode);
static_assert(NodeBytes == 4194288);
static_assert(sizeof(MeshVertex) + sizeof(MeshMapOffset) == 20);

// A 3601 x 3601 image needs 4194288 + 12967201 * 20 = 263538308 bytes.
u64 geocentricMeshBlockSize(u64 width, u64 height) { return NodeBytes + width * height * 20; }

// Atomic so that another thread may poll the value. The relaxed order promises nothing about other
// memory: reading 100 does not make the mesh itself visible to that thread.
static inline void storeProgress(u8* percent, u64 value) {
  if (percent) __atomic_store_n(percent, (u8)value, __ATOMIC_RELAXED);
}

// Height 0 puts the point on the ellipsoid, so the frame built from such points does not depend on
// the terrain.
static EcefPosition pixelToEcef(const GeoRasterProjection& projection, f64 px, f64 py) {
  return lngLatToEcef(rasterPixelToLngLat(projection, Double2{px, py}), 0);
}

// The negated test also catches NaN, so a degenerate direction becomes the zero vector instead of
// spreading NaN into the frame.
static EcefPosition unitVector(EcefPosition v) {
  f64 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 0)) return EcefPosition{0, 0, 0};
  return EcefPosition{v.x / length, v.y / length, v.z / length};
}

static EcefPosition cross(EcefPosition a, EcefPosition b) {
  return EcefPosition{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Half away from zero; earth-centred metres x 256 stay well inside an i32.
static inline i32 toFixed(f64 metres) {
  // The cast cuts toward zero, hence the half added on the value's own side: 1.5 m becomes 384,
  // and -0.01 m becomes -2.56 - 0.5, cut to -3. One step is about 4 mm.
  f64 v = metres * 256;
  return (i32)(v >= 0 ? v + 0.5 : v - 0.5);
}

// Inverted bounds let the first point set both ends, and merging an empty child changes nothing.
// An infinite minimum is also how the queries recognise a node without terrain.
static void emptyNode(MeshBoxNode* node) {
  const f64 inf = std::numeric_limits<f64>::infinity();
  for (i32 k = 0; k < 3; ++k) {
    node->minimum[k] = inf;
    node->maximum[k] = -inf;
  }
}

// Works in a fixed order: allocate, place the vertices, derive the frame, box the leaves, then
// merge upward. The old contents are cleared without being freed, so a mesh that still owns a
// block must go through freeGeocentricMesh first. If no block can be had the mesh stays zeroed,
// and the queries skip it for its null block.
GeocentricMesh* buildElevationQuadtree(GeocentricMesh* mesh, const ElevationImage* image, u8* meshPercent,
                                       u8* boxPercent) {
  memset(mesh, 0, sizeof(*mesh));
  storeProgress(meshPercent, 0);
  storeProgress(boxPercent, 0);
  i64 width = image->width, height = image->height;
  u64 size = geocentricMeshBlockSize((u64)width, (u64)height);
  // The page allocator takes a signed 32-bit size: a larger block is refused
  // rather than cut.
  u8* block = size <= (u64)std::numeric_limits<i32>::max() && width > 0 && height > 0
                  ? (u8*)allocatePages((i32)size)
                  : nullptr;
  if (!block) return mesh;
  mesh->width = (i32)width;
  mesh->height = (i32)height;
  mesh->block = block;
  mesh->blockSize = size;
  // Hands out the block front to back: the levels from the root to the leaves, each four times the
  // size of the one before, then the vertices, then the map offsets.
  u8* at = block;
  for (i32 level = 0; level < GeocentricMeshLevels; ++level) {
    mesh->levels[level] = (MeshBoxNode*)at;
    at += sizeof(MeshBoxNode) << (2 * level);
  }
  mesh->vertices = (MeshVertex*)at;
  at += (u64)width * (u64)height * sizeof(MeshVertex);
  mesh->mapOffsets = (MeshMapOffset*)at;

  const GeoRasterProjection& projection = image->projection;
  LngLat centreLngLat = rasterPixelToLngLat(projection, Double2{(f64)(width / 2), (f64)(height / 2)});
  // Map positions are stored as f32 distances from this point, which keeps more precision than
  // absolute coordinates would.
  mesh->centre = MapPoint{longitudeToMapX(centreLngLat.longitude, 0), latitudeToMapY(centreLngLat.latitude)};

  // Vertices and map offsets.
  u32 format = image->colorFormat;
  // In a flat image each texel has the same height, so the samples are not read at all.
  bool flat = image->minimumElevation == image->maximumElevation;
  bool makesVertices = flat || format == ElevationTexelI16 || format == ElevationTexelF32;
  // An equirectangular map's longitude depends on the column alone and its
  // latitude on the row alone: the trigonometry is done once per column and
  // once per row (a 3601 x 3601 tile would otherwise take 13 million).
  f64* columns = nullptr;
  // Each column takes four f64, 32 bytes, and the limit keeps that product inside the allocator's
  // i32. Without the table, whether too wide or not allocated, the loop below computes each texel
  // in full.
  if (makesVertices && projection.kind == GeoRasterEquirectangular && width <= 0x7FFFFFFF / 32) {
    columns = (f64*)allocatePages((i32)(width * 4 * (i64)sizeof(f64)));
  }
  if (columns) {
    for (i64 px = 0; px < width; ++px) {
      LngLat p = rasterPixelToLngLat(projection, Double2{(f64)px, 0});
      f64 lambda = p.longitude * DegreesToRadians;
      // Per column: cosine and sine of the longitude, the map x offset, and a flag that is 0 when
      // the longitude is not finite.
      columns[4 * px] = std::cos(lambda);
      columns[4 * px + 1] = std::sin(lambda);
      columns[4 * px + 2] = longitudeToMapX(p.longitude, mesh->centre.x) - mesh->centre.x;
      columns[4 * px + 3] = std::isfinite(p.longitude) ? 1 : 0;
    }
  }
  if (makesVertices) {
    // Narrowed like the samples, since a value such as -9999.9 is not equal to its own f32 form
    // when compared as f64.
    f32 noDataF32 = (f32)image->noDataValue;
    for (i64 py = 0; py < height; ++py) {
      // Per row (used when the columns were prepared).
      LngLat rowPoint = rasterPixelToLngLat(projection, Double2{0, (f64)py});
      f64 phi = rowPoint.latitude * DegreesToRadians;
      f64 sinPhi = std::sin(phi), cosPhi = std::cos(phi);
      // Radius of curvature of the WGS 84 ellipsoid at this latitude: 6378137 m at the equator,
      // growing to about 6399594 m at the poles.
      f64 n = 6378137 / std::sqrt(1 - 0.00669437999014 * sinPhi * sinPhi);
      f64 rowDy = latitudeToMapY(rowPoint.latitude) - mesh->centre.y;
      bool rowFinite = std::isfinite(rowPoint.latitude);
      const u8* row = image->texels + py * (i64)image->rowStride;
      MeshVertex* vertexRow = mesh->vertices + py * width;
      MeshMapOffset* offsetRow = mesh->mapOffsets + py * width;
      for (i64 px = 0; px < width; ++px) {
        f64 h;
        if (flat) {
          h = image->minimumElevation;
        } else if (format == ElevationTexelI16) {
          i16 v;
          memcpy(&v, row + px * 2, 2);
          // A skipped texel's vertex is never written, so it counts as no data only if the pages
          // came zeroed from allocatePages.
          if (v == image->noDataValue) continue;
          h = v;
        } else {
          f32 v;
          memcpy(&v, row + px * 4, 4);
          if (v == noDataF32) continue;
          // NaN or absurd values are no terrain (and would not fit the
          // fixed-point vertex).
          if (!(v > -1e6f && v < 1e6f)) continue;
          h = v;
        }
        if (columns) {
          if (!rowFinite || columns[4 * px + 3] == 0) continue;
          offsetRow[px].dx = (f32)columns[4 * px + 2];
          offsetRow[px].dy = (f32)rowDy;
          f64 across = (n + h) * cosPhi;
          // The usual conversion to earth-centred coordinates, split into column and row factors.
          // The z term takes the squared eccentricity's share off n because the ellipsoid is
          // flattened toward the poles.
          vertexRow[px] = MeshVertex{toFixed(across * columns[4 * px]), toFixed(across * columns[4 * px + 1]),
                                     toFixed((n + h - n * 0.00669437999014) * sinPhi)};
          continue;
        }
        // The general path, for projections where longitude and latitude both depend on row and
        // column, or when there is no table.
        LngLat p = rasterPixelToLngLat(projection, Double2{(f64)px, (f64)py});
        // A projection spanning no texel (one row or column) places nothing.
        if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) continue;
        offsetRow[px].dx = (f32)(longitudeToMapX(p.longitude, mesh->centre.x) - mesh->centre.x);
        offsetRow[px].dy = (f32)(latitudeToMapY(p.latitude) - mesh->centre.y);
        EcefPosition e = lngLatToEcef(p, h);
        vertexRow[px] = MeshVertex{toFixed(e.x), toFixed(e.y), toFixed(e.z)};
      }
      // A one-row image is done after its row.
      storeProgress(meshPercent, height > 1 ? (u64)py * 100 / (u64)(height - 1) : 100);
    }
  }
  if (columns) freePages(columns);
  storeProgress(meshPercent, 100);

  // The frame: east, north and up at the map's middle texel.
  f64 c = (f64)((width - 1) / 2);
  // Steps of one texel give the directions: column + 1 for east, and row - 1 for north because
  // rows run southward.
  EcefPosition p0 = pixelToEcef(projection, c, c);
  EcefPosition pe = pixelToEcef(projection, c + 1, c);
  EcefPosition pn = pixelToEcef(projection, c, c - 1);
  EcefPosition n = unitVector(EcefPosition{pn.x - p0.x, pn.y - p0.y, pn.z - p0.z});
  EcefPosition e = unitVector(EcefPosition{pe.x - p0.x, pe.y - p0.y, pe.z - p0.z});
  // The two steps need not be exactly at right angles. Up is taken from both and east again from
  // north and up, which makes the three axes perpendicular.
  EcefPosition u = unitVector(cross(e, n));
  EcefPosition e2 = unitVector(cross(n, u));
  f64 frame[9] = {e2.x, n.x, u.x, e2.y, n.y, u.y, e2.z, n.z, u.z};
  // Boxes, rays and planes are all multiplied by the rows of this matrix. Box tests hold only
  // while they agree, so a change of layout has to reach frameRow and the leaf loop below
  // together.
  memcpy(mesh->frame, frame, sizeof(frame));

  // Finest level: blocks of texels sharing their edge with the next block.
  i64 blockWidth = (width + 254) / 256, blockHeight = (height + 254) / 256;
  u64 finished = 0;
  MeshBoxNode* leaves = mesh->levels[GeocentricMeshLevels - 1];
  for (i64 j = 0; j < GeocentricMeshLeafSide; ++j) {
    for (i64 i = 0; i < GeocentricMeshLeafSide; ++i) {
      MeshBoxNode* node = &leaves[j * GeocentricMeshLeafSide + i];
      emptyNode(node);
      // The end is inclusive and shared: with 15 intervals per leaf, leaf 0 covers columns 0 to 15
      // and leaf 1 columns 15 to 30, so the cells on both sides of column 15 are boxed. Leaves
      // past the image have an empty range and stay empty.
      i64 x1 = (i + 1) * blockWidth < width - 1 ? (i + 1) * blockWidth : width - 1;
      i64 y1 = (j + 1) * blockHeight < height - 1 ? (j + 1) * blockHeight : height - 1;
      for (i64 y = j * blockHeight; y <= y1; ++y) {
        const MeshVertex* vertexRow = mesh->vertices + y * width;
        for (i64 x = i * blockWidth; x <= x1; ++x) {
          MeshVertex v = vertexRow[x];
          // No terrain lies at the earth's centre, so zero can mark missing data.
          if (v.x == 0 && v.y == 0 && v.z == 0) continue;
          f64 P[3] = {v.x / 256.0, v.y / 256.0, v.z / 256.0};
          for (i32 k = 0; k < 3; ++k) {
            f64 a = frame[3 * k] * P[0] + frame[3 * k + 1] * P[1] + frame[3 * k + 2] * P[2];
            if (a < node->minimum[k]) node->minimum[k] = a;
            if (a > node->maximum[k]) node->maximum[k] = a;
          }
        }
      }
      // The count runs on through the upper levels, so 100 is reached only with the root.
      storeProgress(boxPercent, ++finished * 100 / GeocentricMeshNodeCount);
    }
  }
  // Upper levels from the four children below.
  for (i32 level = GeocentricMeshLevels - 2; level >= 0; --level) {
    i64 side = (i64)1 << level;
    MeshBoxNode* nodes = mesh->levels[level];
    const MeshBoxNode* below = mesh->levels[level + 1];
    for (i64 j = 0; j < side; ++j) {
      for (i64 i = 0; i < side; ++i) {
        MeshBoxNode* node = &nodes[j * side + i];
        emptyNode(node);
        for (i64 k = 0; k < 4; ++k) {
          // Bit 0 of k picks the column and bit 1 the row in a level twice as wide. For side 2, i
          // 1, j 0 and k 3 the index is (0 + 1) * 4 + 2 + 1 = 7.
          const MeshBoxNode* child = &below[(2 * j + (k >> 1)) * 2 * side + 2 * i + (k & 1)];
          for (i32 a = 0; a < 3; ++a) {
            if (child->minimum[a] < node->minimum[a]) node->minimum[a] = child->minimum[a];
            if (child->maximum[a] > node->maximum[a]) node->maximum[a] = child->maximum[a];
          }
        }
        storeProgress(boxPercent, ++finished * 100 / GeocentricMeshNodeCount);
      }
    }
  }
  return mesh;
}

// Clearing the mesh drops the pointers into the freed block, and a second call then does nothing.
void freeGeocentricMesh(GeocentricMesh* mesh) {
  if (mesh->block) freePages(mesh->block);
  memset(mesh, 0, sizeof(*mesh));
}

static MapPoint pixelToMapPoint(const GeoRasterProjection& projection, f64 px, f64 py) {
  LngLat p = rasterPixelToLngLat(projection, Double2{px, py});
  return MapPoint{longitudeToMapX(p.longitude, 0), latitudeToMapY(p.latitude)};
}

// Fills slot->meshPoints row by row with a grid over the whole raster: 2 x 50 points when fixed,
// otherwise fewer than 400 shared out by the raster's shape on the map, or 2 x 200 if the loop
// never runs.
void buildElevationMapOutlineGrid(ElevationMapSlot* slot, i32 fixed) {
  i64 w = slot->width, h = slot->height;
  i64 columns = 2, rows = 200;
  if (fixed) {
    rows = 50;
  } else {
    MapPoint west = pixelToMapPoint(slot->projection, 0, (f64)(h / 2));
    MapPoint east = pixelToMapPoint(slot->projection, (f64)(w - 1), (f64)(h / 2));
    MapPoint north = pixelToMapPoint(slot->projection, (f64)(w / 2), 0);
    MapPoint south = pixelToMapPoint(slot->projection, (f64)(w / 2), (f64)(h - 1));
    f64 ratio = std::hypot(south.x - north.x, south.y - north.y) / std::hypot(east.x - west.x, east.y - west.y);
    // Compared in f64: a NaN or huge ratio keeps the 2 x 200 start.
    while ((std::ceil((f64)columns * ratio) + 1) * (f64)(columns + 1) < 400) {
      rows = (i64)std::ceil((f64)columns * ratio) + 1;
      columns += 1;
    }
  }
  static_assert(2 * 200 <= ElevationMeshPointCapacity);
  slot->meshColumns = (i32)columns;
  slot->meshRows = (i32)rows;
  for (i64 i = 0; i < rows; ++i) {
    for (i64 j = 0; j < columns; ++j) {
      // Dividing by one less than the count puts the first and last points exactly on the edge
      // texels: of 19 columns over 3601 texels, column 18 is texel 3600.
      f64 px = (f64)((w - 1) * j) / (f64)(columns - 1);
      f64 py = (f64)((h - 1) * i) / (f64)(rows - 1);
      slot->meshPoints[i * columns + j] = pixelToMapPoint(slot->projection, px, py);
    }
  }
}

// ---- Ray casting ----

struct Vec3 {
  f64 x, y, z;
};

static inline Vec3 sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline f64 dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline Vec3 crossV(Vec3 a, Vec3 b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Does not test for length 0, so callers must pass a vector that has a direction.
static inline Vec3 normalised(Vec3 v) {
  f64 length = std::sqrt(dot(v, v));
  return Vec3{v.x / length, v.y / length, v.z / length};
}
static inline Vec3 frameRow(const f64* frame, i32 k) { return Vec3{frame[3 * k], frame[3 * k + 1], frame[3 * k + 2]}; }
static inline Vec3 vertexMetres(MeshVertex v) { return Vec3{v.x / 256.0, v.y / 256.0, v.z / 256.0}; }
static inline bool hasData(MeshVertex v) { return v.x != 0 || v.y != 0 || v.z != 0; }

// The ray's points all share the same coordinates along u and v, so across the ray it is the
// single point (ou, ov). best is the nearest hit so far and carries over from one slot to the
// next.
struct RayInMesh {
  Vec3 origin, direction;  // earth-centred
  Vec3 u, v;               // across the ray
  f64 ou, ov;
  f64 best;
};

// Narrows the stretch of ray that lies between the two faces of each axis. With direction (0.6,
// 0.8, 0) from the origin and a box from (3, 4) to (6, 8), both axes give 5 to 10, a hit.
static bool rayMeetsBox(const MeshBoxNode* node, const f64* o, const f64* d) {
  if (!std::isfinite(node->minimum[0])) return false;
  // Starting at 0 drops boxes that lie wholly behind the origin.
  f64 tNear = 0, tFar = std::numeric_limits<f64>::infinity();
  for (i32 k = 0; k < 3; ++k) {
    // A ray parallel to the faces never crosses them, and dividing would give 0 / 0 for an origin
    // on a face. It only has to start between them.
    if (d[k] == 0) {
      if (o[k] < node->minimum[k] || o[k] > node->maximum[k]) return false;
      continue;
    }
    f64 nearBound = d[k] > 0 ? node->minimum[k] : node->maximum[k];
    f64 farBound = d[k] > 0 ? node->maximum[k] : node->minimum[k];
    f64 n = (nearBound - o[k]) / d[k], f = (farBound - o[k]) / d[k];
    if (n > tNear) tNear = n;
    if (f < tFar) tFar = f;
  }
  return tNear < tFar;
}

// Tests the hit in the plane across the ray, then finds the distance from the triangle's plane.
// Triangles with a winding count of 0 or less are passed over, so the order of the corners
// matters.
static void raycastTriangle(RayInMesh* ray, Vec3 v0, Vec3 v1, Vec3 v2) {
  Double2 projected[3] = {{dot(ray->u, v0), dot(ray->v, v0)},
                          {dot(ray->u, v1), dot(ray->v, v1)},
                          {dot(ray->u, v2), dot(ray->v, v2)}};
  if (getPolygonWindingCount(Double2{ray->ou, ray->ov}, projected, 3) <= 0) return;
  Vec3 n = crossV(sub(v1, v0), sub(v2, v0));
  // The direction has length 1, so t is in metres. Hits behind the origin are dropped.
  f64 t = -dot(sub(ray->origin, v0), n) / dot(n, ray->direction);
  if (t > 0 && t < ray->best) ray->best = t;
}

// Goes through the leaf's cells, with r and c naming the lower right corner. The ranges match the
// boxes from buildElevationQuadtree, so each cell belongs to one leaf.
static void raycastLeaf(const GeocentricMesh* mesh, i64 leafX, i64 leafY, RayInMesh* ray) {
  static const char* const region = "Raycast to subset of geocentric mesh";
  beginProfilingRegionWithStackCheck(region);
  i64 width = mesh->width, height = mesh->height;
  i64 cx = (width + 254) / 256, cy = (height + 254) / 256;
  i64 c1 = (leafX + 1) * cx < width - 1 ? (leafX + 1) * cx : width - 1;
  i64 r1 = (leafY + 1) * cy < height - 1 ? (leafY + 1) * cy : height - 1;
  for (i64 r = leafY * cy + 1; r <= r1; ++r) {
    const MeshVertex* above = mesh->vertices + (r - 1) * width;
    const MeshVertex* here = mesh->vertices + r * width;
    for (i64 c = leafX * cx + 1; c <= c1; ++c) {
      MeshVertex a = above[c - 1], b = above[c], d = here[c - 1], e = here[c];
      // One missing corner leaves out the whole cell, so no triangle stretches toward the earth's
      // centre.
      if (!hasData(a) || !hasData(b) || !hasData(d) || !hasData(e)) continue;
      Vec3 nw = vertexMetres(a), ne = vertexMetres(b), sw = vertexMetres(d), se = vertexMetres(e);
      f64 us[4] = {dot(ray->u, nw), dot(ray->u, ne), dot(ray->u, sw), dot(ray->u, se)};
      f64 vs[4] = {dot(ray->v, nw), dot(ray->v, ne), dot(ray->v, sw), dot(ray->v, se)};
      f64 uMin = us[0], uMax = us[0], vMin = vs[0], vMax = vs[0];
      for (i32 k = 1; k < 4; ++k) {
        uMin = us[k] < uMin ? us[k] : uMin;
        uMax = us[k] > uMax ? us[k] : uMax;
        vMin = vs[k] < vMin ? vs[k] : vMin;
        vMax = vs[k] > vMax ? vs[k] : vMax;
      }
      // A cheap rectangle test that spares most cells the two winding counts.
      if (ray->ou < uMin || ray->ou > uMax || ray->ov < vMin || ray->ov > vMax) continue;
      // The two triangles share the diagonal from ne to sw and turn the same way,
      // counter-clockwise seen from above, so both normals point up.
      raycastTriangle(ray, nw, sw, ne);
      raycastTriangle(ray, se, ne, sw);
    }
  }
  endProfilingRegion(region);
}

// Visits the quadtree depth first in child order; `accept` decides on a node,
// `leaf` handles each accepted leaf.
template <typename Accept, typename Leaf>
static void walkQuadtree(const GeocentricMesh* mesh, Accept accept, Leaf leaf) {
  // Holds the column and row on each level, so climbing back needs no stack of nodes. A rejected
  // node takes its whole subtree with it.
  i64 xs[GeocentricMeshLevels], ys[GeocentricMeshLevels];
  i32 level = 0;
  xs[0] = ys[0] = 0;
  i32 childIndex[GeocentricMeshLevels] = {};
  // Iterative: each level remembers which of its parent's four children it is.
  for (;;) {
    i64 side = (i64)1 << level;
    const MeshBoxNode* node = &mesh->levels[level][ys[level] * side + xs[level]];
    bool descend = false;
    if (accept(node)) {
      if (level == GeocentricMeshLevels - 1) leaf(xs[level], ys[level]);
      else descend = true;
    }
    if (descend) {
      // Child 0 has twice the parent's column and row; the others are reached as its siblings.
      xs[level + 1] = 2 * xs[level];
      ys[level + 1] = 2 * ys[level];
      ++level;
      childIndex[level] = 0;
      continue;
    }
    // Next sibling, climbing while the last child is done.
    while (level > 0 && childIndex[level] == 3) --level;
    if (level == 0) return;
    // The same numbering as when the boxes were merged: k 2 keeps the column and moves one row
    // down.
    i32 k = ++childIndex[level];
    xs[level] = 2 * xs[level - 1] + (k & 1);
    ys[level] = 2 * ys[level - 1] + (k >> 1);
  }
}

// Returns the distance to the nearest terrain over all loaded slots, or infinity for a zero
// direction or no hit. The direction is normalised in place, and the distance is only right along
// the vector written back.
f64 raycastToGeocentricMesh(const GeocentricMesh* quadtrees, u64 loadedMask, f64* origin, f64* direction) {
  const f64 inf = std::numeric_limits<f64>::infinity();
  Vec3 d{direction[0], direction[1], direction[2]};
  if (d.x == 0 && d.y == 0 && d.z == 0) return inf;
  d = normalised(d);
  direction[0] = d.x;
  direction[1] = d.y;
  direction[2] = d.z;
  RayInMesh ray;
  ray.origin = Vec3{origin[0], origin[1], origin[2]};
  ray.direction = d;
  // Picks an axis well away from the direction: x while the direction's x is at most 0.5 either
  // way, otherwise y. The cross product then cannot vanish.
  Vec3 h = d.x < -0.5 || d.x > 0.5 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  // u cross v is the reverse of the direction, so a triangle whose normal points back toward the
  // ray's origin runs counter-clockwise in u and v.
  ray.u = normalised(crossV(d, h));
  ray.v = normalised(crossV(ray.u, d));
  ray.ou = dot(ray.u, ray.origin);
  ray.ov = dot(ray.v, ray.origin);
  ray.best = inf;
  for (i64 s = 0; s < ElevationMapSlotCount; ++s) {
    const GeocentricMesh* mesh = &quadtrees[s];
    if (!((loadedMask >> s) & 1) || !mesh->block) continue;
    static const char* const region = "Raycast to geocentric mesh";
    beginProfilingRegionWithStackCheck(region);
    f64 o[3], dd[3];
    for (i32 k = 0; k < 3; ++k) {
      // The frame only rotates about the earth's centre, so distances along the ray are the same
      // in both systems. Boxes are tested in the frame, triangles in earth-centred coordinates.
      Vec3 row = frameRow(mesh->frame, k);
      o[k] = dot(row, ray.origin);
      dd[k] = dot(row, d);
    }
    walkQuadtree(
        mesh, [&](const MeshBoxNode* node) { return rayMeetsBox(node, o, dd); },
        [&](i64 x, i64 y) { raycastLeaf(mesh, x, y, &ray); });
    endProfilingRegion(region);
  }
  return ray.best;
}

// ---- Draping an image over the terrain ----

struct DrapeView {
  // mesh, slotPlanes and centre change with each slot; the other fields are set once per
  // projectToGeocentricMesh call.
  const GeocentricMesh* mesh;
  const PanZoomView* view;
  RendererInterface* renderer;
  Vec3 camera;
  Quaternion orientation;
  Plane3d planes[5];       // earth-centred
  Plane3d slotPlanes[5];   // in the slot's frame
  f64 imageScaleX, imageScaleY;  // sx / tanH and sy / tanV
  DrawPoint imageCentre;
  ImageShape image;
  u32 imageKind;
  i32 imageIndex;
  f32 depth;
  MapPoint centre;  // the mesh centre moved by whole turns next to the view centre
};

static inline Vector3 toVector3(Vec3 v) { return Vector3{v.x, v.y, v.z}; }
static inline Vec3 fromVector3(Vector3 v) { return Vec3{v.x, v.y, v.z}; }

static Vec3 intoFrame(const f64* frame, Vec3 p) {
  return Vec3{dot(frameRow(frame, 0), p), dot(frameRow(frame, 1), p), dot(frameRow(frame, 2), p)};
}

// Per axis the box corner farthest along the normal (or nearest, with
// `farthest` 0).
static Vec3 boxCorner(const MeshBoxNode* node, Vec3 normal, bool farthest) {
  const f64 n[3] = {normal.x, normal.y, normal.z};
  f64 c[3];
  // For the normal (1, -2, 0) the farthest corner has the largest x and the smallest y. Where the
  // normal is 0, either end gives the same distance.
  for (i32 k = 0; k < 3; ++k) c[k] = (n[k] > 0) == farthest ? node->maximum[k] : node->minimum[k];
  return Vec3{c[0], c[1], c[2]};
}

// The normal points to the inside. A point exactly on the plane counts as outside.
static inline bool insidePlane(const Plane3d& plane, Vec3 p) {
  return dot(sub(p, fromVector3(plane.point)), fromVector3(plane.normal)) > 0;
}

// Clips one terrain triangle to the given planes and draws it on the map, with image coordinates
// taken from the camera's view of its corners.
static void drapeTriangle(DrapeView* d, const Plane3d* planes, i32 planeCount, const i64 texels[3]) {
  const GeocentricMesh* mesh = d->mesh;
  Vector3 corners[3];
  Double2 mapPoints[3];
  for (i32 k = 0; k < 3; ++k) {
    corners[k] = toVector3(vertexMetres(mesh->vertices[texels[k]]));
    MeshMapOffset offset = mesh->mapOffsets[texels[k]];
    // Adds the f32 offset to the slot's moved centre in f64, so the triangle lands on the copy of
    // the map nearest the view.
    mapPoints[k] = Double2{d->centre.x + offset.dx, d->centre.y + offset.dy};
  }
  Vec3 v0 = fromVector3(corners[0]);
  Vec3 n = crossV(sub(fromVector3(corners[1]), v0), sub(fromVector3(corners[2]), v0));
  // Drops triangles that face away from the camera or are seen edge on.
  if (!(dot(n, sub(d->camera, v0)) > 0)) return;
  // Room for the triangle cut by all five planes, and for the renderer's
  // own clip to the view after that.
  Vector3 points[8];
  Double2 attributes[8];
  i32 count = clipPolygonToPlanes(planes, planeCount, corners, mapPoints, points, attributes);
  if (count < 3) return;
  // The renderer fits the attributes to the first three screen points:
  // start at the widest corner so a sliver left by the clip does not skew the
  // fit.
  i32 start = 0;
  f64 widest = -1;
  for (i32 k = 0; k < count; ++k) {
    const Double2 &a = attributes[k], &b = attributes[(k + 1) % count], &c = attributes[(k + 2) % count];
    // Twice the area of three corners in a row, measured on the map since that is where the
    // polygon is drawn.
    f64 area = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    if (area > widest) widest = area, start = k;
  }
  DrawPoint positions[12], numerators[12], divisors[12], addends[12];
  for (i32 at = 0; at < count; ++at) {
    i32 k = (start + at) % count;
    // Into camera space, where y points ahead.
    Vector3 q = rotateByInverseQuaternion(Vector3{points[k].x - d->camera.x, points[k].y - d->camera.y,
                                                  points[k].z - d->camera.z},
                                          d->orientation);
    // At the side edge q.x / q.y is tanH, so numerator over divisor is half of spanX, and adding
    // the image centre gives imageRect.right. The parts are passed on undivided because the
    // quotient does not vary linearly across the triangle.
    numerators[at] = DrawPoint{(f32)(q.x * d->imageScaleX), (f32)(-q.z * d->imageScaleY)};
    divisors[at] = DrawPoint{(f32)q.y, (f32)q.y};
    addends[at] = d->imageCentre;
    positions[at] = projectMapPoint(attributes[k].x, attributes[k].y, d->view);
  }
  RendererInterface* r = d->renderer;
  drawTexturedTriangle(d->imageKind, (u32)d->imageIndex, d->image.formatCode, d->image.width, d->image.height,
                       positions, numerators, divisors, addends, count, d->view->screenRect, d->depth,
                       r->halfWindowWidth, r->halfWindowHeight, &r->mapTextured2d, 0);
}

static void drapeLeaf(DrapeView* d, const MeshBoxNode* node, i64 leafX, i64 leafY) {
  // Only the planes that cut the leaf clip its triangles.
  Plane3d cutting[5];
  i32 cuttingCount = 0;
  for (i32 p = 0; p < 5; ++p) {
    // If even the corner nearest the outside is inside, the whole leaf is, and the plane can be
    // left out. The test uses the slot's frame, but the plane kept is the earth-centred one
    // because the vertices are earth-centred.
    if (!insidePlane(d->slotPlanes[p], boxCorner(node, fromVector3(d->slotPlanes[p].normal), false))) {
      cutting[cuttingCount++] = d->planes[p];
    }
  }
  static const char* const region = "Project to subset of geocentric mesh";
  beginProfilingRegionWithStackCheck(region);
  const GeocentricMesh* mesh = d->mesh;
  i64 width = mesh->width, height = mesh->height;
  i64 cx = (width + 254) / 256, cy = (height + 254) / 256;
  i64 c1 = (leafX + 1) * cx < width - 1 ? (leafX + 1) * cx : width - 1;
  i64 r1 = (leafY + 1) * cy < height - 1 ? (leafY + 1) * cy : height - 1;
  for (i64 r = leafY * cy + 1; r <= r1; ++r) {
    for (i64 c = leafX * cx + 1; c <= c1; ++c) {
      i64 nw = (r - 1) * width + c - 1, ne = nw + 1, sw = r * width + c - 1, se = sw + 1;
      const MeshVertex* v = mesh->vertices;
      if (!hasData(v[nw]) || !hasData(v[ne]) || !hasData(v[sw]) || !hasData(v[se])) continue;
      // The same diagonal and turning sense as in raycastLeaf, which the facing test in
      // drapeTriangle depends on.
      const i64 first[3] = {nw, sw, ne};
      const i64 second[3] = {se, ne, sw};
      drapeTriangle(d, cutting, cuttingCount, first);
      drapeTriangle(d, cutting, cuttingCount, second);
    }
  }
  endProfilingRegion(region);
}

// The map point of an earth-centred position, its x next to the view's centre.
static DrawPoint screenPointOfEcef(Vec3 p, const PanZoomView* view) {
  LngLatHeight g = ecefToLngLat(EcefPosition{p.x, p.y, p.z});
  return projectMapPoint(longitudeToMapX(g.longitude, view->centre.x), latitudeToMapY(g.latitude), view);
}

// Draws first the lines from the camera to the ground at the image's two lower corners, then the
// image itself, slot by slot, on the terrain inside the view volume. tanV is the tangent of half
// the vertical view angle.
void projectToGeocentricMesh(const GeocentricMesh* quadtrees, u64 loadedMask, const PanZoomView* view,
                             const f64* camera, Quaternion orientation, f64 tanV, ImageCoverage imageRect,
                             u32 imageKind, i32 imageIndex, f32 depth, RendererInterface* renderer) {
  if (!(tanV > 0)) return;
  DrapeView d;
  d.image = imageShapeOf(imageKind, imageIndex, renderer);
  if (d.image.width <= 0 || d.image.height <= 0) return;
  f64 spanX = (f64)imageRect.right - imageRect.left, spanY = (f64)imageRect.top - imageRect.bottom;
  // The horizontal tangent follows from the shape of the covered part: a 4000 x 3000 image shown
  // whole with tanV 0.75 has tanH 1.
  f64 tanH = tanV * (d.image.width * spanX) / (d.image.height * spanY);
  // An empty or inverted coverage sees nothing.
  if (!(tanH > 0) || !std::isfinite(tanH)) return;
  d.mesh = nullptr;
  d.view = view;
  d.renderer = renderer;
  d.camera = Vec3{camera[0], camera[1], camera[2]};
  d.orientation = orientation;
  d.imageScaleX = spanX / 2 / tanH;
  d.imageScaleY = spanY / 2 / tanV;
  d.imageCentre = DrawPoint{(imageRect.left + imageRect.right) / 2, (imageRect.bottom + imageRect.top) / 2};
  d.imageKind = imageKind;
  d.imageIndex = imageIndex;
  d.depth = depth;

  // The footprint's lower edges: white lines with a black outline.
  DrawPoint cameraOnScreen = screenPointOfEcef(d.camera, view);
  Line2dBatch* lines = &renderer->mapLine2d;
  // Marks where this call's lines begin, so that only they are copied for the outline.
  i32 firstLineVertex = lines->vertexCount;
  const f64 sides[2] = {-tanH, tanH};
  for (f64 side : sides) {
    Vector3 world = rotateByQuaternion(toVector3(normalised(Vec3{side, 1, -tanV})), orientation);
    // The raycast normalises its direction in place, so it works on a copy, and the hit point is
    // computed from that same copy.
    f64 direction[3] = {world.x, world.y, world.z};
    f64 origin[3] = {camera[0], camera[1], camera[2]};
    f64 t = raycastToGeocentricMesh(quadtrees, loadedMask, origin, direction);
    // A corner ray that misses the loaded terrain gets no line.
    if (!std::isfinite(t)) continue;
    Vec3 hit = {camera[0] + t * direction[0], camera[1] + t * direction[1], camera[2] + t * direction[2]};
    drawLine(cameraOnScreen, screenPointOfEcef(hit, view), depth - 0.00001f, view->screenRect, MapLineColor, 2, lines);
  }
  duplicateLineQuads(firstLineVertex, depth - 0.00001f, MapLineOutlineColor, 4, lines);

  // The view volume: four side planes through the camera and one 1000 m
  // ahead.
  const Vec3 normals[5] = {{1, tanH, 0}, {-1, tanH, 0}, {0, tanV, 1}, {0, tanV, -1}, {0, -1, 0}};
  Vector3 ahead = rotateByQuaternion(Vector3{0, 1000, 0}, orientation);
  for (i32 p = 0; p < 5; ++p) {
    d.planes[p].normal = rotateByQuaternion(toVector3(normals[p]), orientation);
    d.planes[p].point = p == 4 ? Vector3{camera[0] + ahead.x, camera[1] + ahead.y, camera[2] + ahead.z}
                               : Vector3{camera[0], camera[1], camera[2]};
  }
  for (i64 s = 0; s < ElevationMapSlotCount; ++s) {
    const GeocentricMesh* mesh = &quadtrees[s];
    if (!((loadedMask >> s) & 1) || !mesh->block) continue;
    static const char* const region = "Project to geocentric mesh";
    beginProfilingRegionWithStackCheck(region);
    d.mesh = mesh;
    d.centre = MapPoint{recentreMapX(mesh->centre.x, view->centre.x), mesh->centre.y};
    for (i32 p = 0; p < 5; ++p) {
      // Rotating the planes once per slot lets the boxes be tested along their own axes.
      d.slotPlanes[p].normal = toVector3(intoFrame(mesh->frame, fromVector3(d.planes[p].normal)));
      d.slotPlanes[p].point = toVector3(intoFrame(mesh->frame, fromVector3(d.planes[p].point)));
    }
    i64 leafSide = GeocentricMeshLeafSide;
    walkQuadtree(
        mesh,
        [&](const MeshBoxNode* node) {
          if (!std::isfinite(node->minimum[0])) return false;
          for (i32 p = 0; p < 5; ++p) {
            // If even the corner farthest inside is outside one plane, the whole box is. A box
            // that misses the volume near an edge can still pass; its triangles are then removed
            // by the clip.
            if (!insidePlane(d.slotPlanes[p], boxCorner(node, fromVector3(d.slotPlanes[p].normal), true))) {
              return false;
            }
          }
          return true;
        },
        [&](i64 x, i64 y) { drapeLeaf(&d, &mesh->levels[GeocentricMeshLevels - 1][y * leafSide + x], x, y); });
    endProfilingRegion(region);
  }
}
