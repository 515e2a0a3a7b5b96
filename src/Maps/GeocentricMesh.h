#pragma once
// The earth-centred mesh of one loaded elevation map and the nine-level
// quadtree of bounding boxes over it, which terrain projection and ray
// casting walk. All arrays live in one page allocation.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/Quaternion.h"

struct ElevationImage;
struct ElevationMapSlot;
struct PanZoomView;
struct RendererInterface;

enum {
  GeocentricMeshLevels = 9,
  GeocentricMeshNodeCount = 87381,  // 1 + 4 + ... + 256 x 256
  GeocentricMeshLeafSide = 256,
};

// Earth-centred WGS-84 position in 1/256 m; all 0 for a texel without data.
struct MeshVertex {
  i32 x, y, z;
};
static_assert(sizeof(MeshVertex) == 12);

// The texel's map position minus the mesh centre's.
struct MeshMapOffset {
  f32 dx, dy;
};
static_assert(sizeof(MeshMapOffset) == 8);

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
  f64 frame[9];  // rows r0, r1, r2: a point p has frame coordinates (r0.p, r1.p, r2.p)
  MeshBoxNode* levels[GeocentricMeshLevels];
  MeshVertex* vertices;
  MeshMapOffset* mapOffsets;
};

// Bytes of the block of a width x height mesh, in 64 bits.
u64 geocentricMeshBlockSize(u64 width, u64 height);

// Builds the mesh and quadtree of a parsed image into `mesh` (cleared
// first). The progress bytes may be read by another thread while it runs.
// A block that cannot be allocated leaves width and height 0.
GeocentricMesh* buildElevationQuadtree(GeocentricMesh* mesh, const ElevationImage* image, u8* meshPercent,
                                       u8* boxPercent);
// Releases the block and clears the record.
void freeGeocentricMesh(GeocentricMesh* mesh);

// Samples the slot's footprint on the map into its outline grid: 2 x 50
// points with `fixed`, else a grid of below 400 points shaped like the map.
void buildElevationMapOutlineGrid(ElevationMapSlot* slot, i32 fixed);

// Distance in metres along the direction (normalised in place) from the
// origin (earth-centred metres) to the nearest terrain hit in any loaded
// mesh; +infinity when there is none or the direction is zero. Triangles are
// hit only from the side their normal points to (from above).
f64 raycastToGeocentricMesh(const GeocentricMesh* quadtrees, u64 loadedMask, f64* origin, f64* direction);

// The part of an image a camera's view covers, in the image's texture
// coordinates.
struct ImageCoverage {
  f32 left, right, bottom, top;
};

// Drapes an image over the loaded meshes and draws it on the map view: every
// terrain triangle facing the camera within 1000 m ahead and inside its view
// is drawn at its map position, textured perspective-correct with the part
// of the image that sees it, and the two lower corners of the view are drawn
// as lines from the camera to where they meet the ground. orientation turns
// camera vectors (x right, y forward, z up) into earth-centred directions;
// tanV is the tangent of half the vertical field of view; imageKind 0 is an
// image asset, 1 a texture-upload handle (a video frame in NV12 works as any
// other image). Nothing is drawn without a positive tanV or a sized image.
void projectToGeocentricMesh(const GeocentricMesh* quadtrees, u64 loadedMask, const PanZoomView* view,
                             const f64* camera, Quaternion orientation, f64 tanV, ImageCoverage imageRect,
                             u32 imageKind, i32 imageIndex, f32 depth, RendererInterface* renderer);
