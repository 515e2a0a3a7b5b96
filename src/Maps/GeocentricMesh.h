#pragma once
// The earth-centred mesh of one loaded elevation map and the nine-level
// quadtree of bounding boxes over it, which terrain projection and ray
// casting walk. All arrays live in one page allocation.
#include "Foundation/GeoCoordinates.h"

enum {
  GeocentricMeshLevels = 9,
  GeocentricMeshNodeCount = 87381,  // 1 + 4 + ... + 256 x 256
};

// Earth-centred WGS-84 position in 1/256 m; all 0 for a texel without data.
struct MeshVertex {
  i32 x, y, z;
};

// The texel's map position minus the mesh centre's.
struct MeshMapOffset {
  f32 dx, dy;
};

// Box in the mesh's local frame (metres); an empty node holds +inf minimums
// and -inf maximums.
struct MeshBoxNode {
  f64 minimum[3];
  f64 maximum[3];
};
static_assert(sizeof(MeshBoxNode) == 48);

struct GeocentricMesh {
  i32 width, height;  // both 0 when the block could not be allocated
  MapPoint centre;
  u8* block;
  u64 blockSize;
  f64 frame[9];  // rotation whose columns are east, north and up, row by row
  MeshBoxNode* levels[GeocentricMeshLevels];
  MeshVertex* vertices;
  MeshMapOffset* mapOffsets;
};
