// An image draped over a terrain mesh from a camera above it: what reaches
// the map's textured batch against every triangle clipped by the view volume
// one at a time, and the footprint lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Foundation/Clipping3d.h"
#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "Foundation/MathConstants.h"

namespace {

const f64 West = -122.5, North = 45.3, Spacing = 1.0 / 3600;  // one arc second, as SRTM
const i32 Side = 241;

f64 terrainAt(i32 px, i32 py) { return 200 + 40 * std::sin(px / 15.0) * std::cos(py / 20.0); }

struct Terrain {
  std::vector<u8> texels;
  ElevationImage image = {};
  GeocentricMesh meshes[ElevationMapSlotCount] = {};
  // A texel without data in front of the camera.
  i32 holeX = 120, holeY = 100;
  Terrain() {
    u32 stride = (Side * 2 + 3) / 4 * 4;
    texels.assign((size_t)stride * Side, 0);
    for (i32 y = 0; y < Side; ++y) {
      for (i32 x = 0; x < Side; ++x) {
        i16 v = x == holeX && y == holeY ? (i16)-32768 : (i16)std::lround(terrainAt(x, y));
        memcpy(&texels[(size_t)y * stride + 2 * x], &v, 2);
      }
    }
    image.width = Side;
    image.height = Side;
    image.rowStride = stride;
    image.noDataValue = -32768;
    image.minimumElevation = 160;
    image.maximumElevation = 240;
    image.colorFormat = ElevationTexelI16;
    image.projection.kind = GeoRasterEquirectangular;
    image.projection.equirectangular = EquirectangularFields{
        West, West + (Side - 1) * Spacing, North - (Side - 1) * Spacing, North, Side - 1, Side - 1, 0};
    image.texels = texels.data();
    buildElevationQuadtree(&meshes[1], &image, nullptr, nullptr);
  }
  ~Terrain() {
    for (GeocentricMesh& m : meshes) freeGeocentricMesh(&m);
  }
};

struct Camera {
  f64 position[3];
  Quaternion orientation;
  MapPoint mapPoint;
};

// heightAbove the terrain at texel (120, 120), looking north-east and
// pitched down by pitchDegrees.
Camera cameraAt(f64 heightAbove, f64 pitchDegrees) {
  LngLat p = {West + 120 * Spacing, North - 120 * Spacing};
  EcefPosition e = lngLatToEcef(p, terrainAt(120, 120) + heightAbove);
  Quaternion look = multiplyQuaternions(makeAxisAngleQuaternion(Vector3{1, 0, 0}, pitchDegrees * Pi / 180),
                                        makeAxisAngleQuaternion(Vector3{0, 0, 1}, -40 * Pi / 180));
  Camera c = {{e.x, e.y, e.z}, multiplyQuaternions(look, getLocalFrameQuaternion(p)), {}};
  c.mapPoint = MapPoint{longitudeToMapX(p.longitude, 0), latitudeToMapY(p.latitude)};
  return c;
}

struct Renderer {
  RendererInterface* r = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  u32 video = 0;
  std::vector<u8> pixels = std::vector<u8>(320 * 360, 128);
  Renderer() {
    r->windowWidth = r->windowHeight = 2000;
    r->halfWindowWidth = r->halfWindowHeight = 1000;
    // A 320 x 240 NV12 picture, as the decoder hands its frames over.
    video = requestTextureUpload(pixels.data(), 320, 240, 12, &r->textureUploads);
  }
  ~Renderer() { free(r); }
};

// About 2.5 km across the 2,000-pixel window around the camera.
PanZoomView viewAround(MapPoint centre) {
  PanZoomView view = makePanZoomView(WidgetId{});
  view.centre = DrawPoint64{centre.x, centre.y};
  view.scale = 2000 / (2500.0 / 28000000);
  view.screenRect = DrawRect{0, 2000, 0, 2000};
  view.interactionRect = view.screenRect;
  view.screenCentre = DrawPoint{1000, 1000};
  return view;
}

Vector3 minus(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f64 dot3(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross3(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Every triangle of every usable cell that faces the camera, clipped by all
// five planes of the view volume.
i32 bruteForceTriangles(const GeocentricMesh& mesh, const Camera& c, f64 tanH, f64 tanV) {
  Vector3 eye = {c.position[0], c.position[1], c.position[2]};
  const Vector3 normals[5] = {{1, tanH, 0}, {-1, tanH, 0}, {0, tanV, 1}, {0, tanV, -1}, {0, -1, 0}};
  Plane3d planes[5];
  for (i32 p = 0; p < 5; ++p) {
    planes[p].normal = rotateByQuaternion(normals[p], c.orientation);
    Vector3 ahead = rotateByQuaternion(Vector3{0, 1000, 0}, c.orientation);
    planes[p].point = p == 4 ? Vector3{eye.x + ahead.x, eye.y + ahead.y, eye.z + ahead.z} : eye;
  }
  auto at = [&](i64 x, i64 y) {
    MeshVertex v = mesh.vertices[y * mesh.width + x];
    return Vector3{v.x / 256.0, v.y / 256.0, v.z / 256.0};
  };
  auto usable = [&](i64 x, i64 y) {
    MeshVertex v = mesh.vertices[y * mesh.width + x];
    return v.x != 0 || v.y != 0 || v.z != 0;
  };
  i32 triangles = 0;
  for (i64 r = 1; r < mesh.height; ++r) {
    for (i64 col = 1; col < mesh.width; ++col) {
      if (!usable(col - 1, r - 1) || !usable(col, r - 1) || !usable(col - 1, r) || !usable(col, r)) continue;
      const Vector3 t[2][3] = {{at(col - 1, r - 1), at(col - 1, r), at(col, r - 1)},
                               {at(col, r), at(col, r - 1), at(col - 1, r)}};
      for (const auto& v : t) {
        Vector3 n = cross3(minus(v[1], v[0]), minus(v[2], v[0]));
        if (!(dot3(n, minus(eye, v[0])) > 0)) continue;
        const Double2 none[3] = {};
        Vector3 out[8];
        Double2 outAttributes[8];
        i32 count = clipPolygonToPlanes(planes, 5, v, none, out, outAttributes);
        if (count >= 3) triangles += count - 2;
      }
    }
  }
  return triangles;
}

}  // namespace

TEST(Drape, OnlyTerrainInsideTheViewVolumeIsDrawn) {
  Terrain terrain;
  ASSERT_NE(terrain.meshes[1].block, nullptr);
  const f64 tanV = std::tan(25 * Pi / 180), tanH = tanV * 320 / 240;
  struct Case {
    const char* name;
    f64 height, pitch;
    u32 footprintLines;  // lower corners of the view that meet the ground
  };
  const Case cases[] = {
      {"120 m up, looking down", 120, -35, 2},
      {"120 m up, steeply down", 120, -70, 2},
      {"low, towards the horizon: the far plane cuts", 30, -8, 2},
      {"looking up: nothing below the view", 120, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    Camera camera = cameraAt(c.height, c.pitch);
    PanZoomView view = viewAround(camera.mapPoint);
    projectToGeocentricMesh(terrain.meshes, 0x2, &view, camera.position, camera.orientation, tanV,
                            ImageCoverage{0, 1, 0, 1}, 1, (i32)renderer.video, 0.2f, renderer.r);
    const Textured2dBatch& batch = renderer.r->mapTextured2d;
    i32 expected = bruteForceTriangles(terrain.meshes[1], camera, tanH, tanV);
    EXPECT_EQ(batch.triangleCount, expected);
    ASSERT_LT(expected, Textured2dTriangleCapacity);
    if (c.pitch < 0) {
      EXPECT_GT(expected, 100);
    }
    // Every vertex sees the picture from within 1000 m ahead, the video
    // texture and its NV12 size with it.
    for (i32 t = 0; t < batch.triangleCount; ++t) {
      i32 slot = Textured2dTriangleCapacity - 1 - t;
      EXPECT_EQ(batch.keys[slot], renderer.video * 2 + 1);
      // The renderer refits the attributes in f32 from the window points,
      // which says little for a triangle below a pixel.
      const Textured2dVertex* corners = &batch.vertices[3 * slot];
      f32 area = std::fabs((corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                           (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x)) *
                 1000 * 1000 / 2;
      if (area < 1) continue;
      for (i32 k = 0; k < 3; ++k) {
        const Textured2dVertex& v = batch.vertices[3 * slot + k];
        ASSERT_GT(v.divisorX, 0);
        EXPECT_LE(v.divisorX, 1000.1f);
        f32 u = v.u / v.divisorX + v.addendX, w = v.v / v.divisorY + v.addendY;
        // The renderer refits the attributes in f32: a thousandth is a third
        // of a picture pixel.
        EXPECT_GE(u, -1e-3f);
        EXPECT_LE(u, 1 + 1e-3f);
        EXPECT_GE(w, -1e-3f);
        EXPECT_LE(w, 1 + 1e-3f);
        EXPECT_EQ(v.format, 12);
        EXPECT_EQ(v.imageWidth, 320);
        EXPECT_EQ(v.imageHeight, 240);
        EXPECT_EQ(v.z, 0.2f);
      }
    }
    // Footprint: white 2-pixel lines from the camera, then their black
    // 4-pixel outline.
    const Line2dBatch& lines = renderer.r->mapLine2d;
    ASSERT_EQ(lines.vertexCount, (i32)(8 * c.footprintLines));
    for (i32 q = 0; q < lines.vertexCount / 4; ++q) {
      const Line2dVertex& v = lines.vertices[4 * q];
      bool outline = q >= (i32)c.footprintLines;
      EXPECT_EQ((u32)v.color, outline ? 0xFF000000u : 0xFFFFFFFFu);
      EXPECT_EQ(std::abs(v.thickness), outline ? 4000 : 2000);
      EXPECT_FLOAT_EQ(v.depth, 0.2f - 0.00001f);
    }
    if (c.footprintLines) {
      // The camera is at the view's centre.
      const Line2dVertex& start = lines.vertices[0];
      bool fromCamera = (std::fabs(start.x - 1000) < 0.01f && std::fabs(start.y - 1000) < 0.01f) ||
                        (std::fabs(start.otherX - 1000) < 0.01f && std::fabs(start.otherY - 1000) < 0.01f);
      EXPECT_TRUE(fromCamera);
    }
  }
}

TEST(Drape, NothingIsDrawnWithoutAViewOrAMesh) {
  Terrain terrain;
  Camera camera = cameraAt(120, -35);
  PanZoomView view = viewAround(camera.mapPoint);
  struct Case {
    const char* name;
    f64 tanV;
    u64 loaded;
    ImageCoverage coverage;
    i32 image;  // 0: the video upload, else this handle
  };
  const Case cases[] = {
      {"zero field of view", 0, 0x2, {0, 1, 0, 1}, 0},
      {"negative field of view", -0.5, 0x2, {0, 1, 0, 1}, 0},
      {"not a number", NAN, 0x2, {0, 1, 0, 1}, 0},
      {"no loaded slot", 0.5, 0, {0, 1, 0, 1}, 0},
      {"slot loaded without a mesh", 0.5, 0x1, {0, 1, 0, 1}, 0},
      {"empty image coverage", 0.5, 0x2, {0, 1, 0.5f, 0.5f}, 0},
      {"no such upload", 0.5, 0x2, {0, 1, 0, 1}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    projectToGeocentricMesh(terrain.meshes, c.loaded, &view, camera.position, camera.orientation, c.tanV, c.coverage,
                            1, c.image ? c.image : (i32)renderer.video, 0.2f, renderer.r);
    EXPECT_EQ(renderer.r->mapTextured2d.triangleCount, 0);
    EXPECT_EQ(renderer.r->mapLine2d.vertexCount, 0);
  }
}

TEST(Drape, CellsTouchingATexelWithoutDataAreNotDrawn) {
  Terrain terrain;
  Renderer renderer;
  // Straight down over the hole from 60 m: the four cells around it are
  // inside the view, and no drawn vertex lies within them.
  LngLat hole = {West + terrain.holeX * Spacing, North - terrain.holeY * Spacing};
  EcefPosition e = lngLatToEcef(hole, terrainAt(terrain.holeX, terrain.holeY) + 60);
  Camera camera = {{e.x, e.y, e.z},
                   multiplyQuaternions(makeAxisAngleQuaternion(Vector3{1, 0, 0}, -Pi / 2),
                                       getLocalFrameQuaternion(hole)),
                   MapPoint{longitudeToMapX(hole.longitude, 0), latitudeToMapY(hole.latitude)}};
  PanZoomView view = viewAround(camera.mapPoint);
  projectToGeocentricMesh(terrain.meshes, 0x2, &view, camera.position, camera.orientation, 0.6,
                          ImageCoverage{0, 1, 0, 1}, 1, (i32)renderer.video, 0.2f, renderer.r);
  const Textured2dBatch& batch = renderer.r->mapTextured2d;
  ASSERT_GT(batch.triangleCount, 20);
  // The hole is at the window's centre; its cells reach one texel (about 22
  // by 31 m) each way.
  f32 halfX = (f32)(Spacing / 360 * view.scale) / 1000, halfY = (f32)(Spacing / 360 * 1.42 * view.scale) / 1000;
  for (i32 t = 0; t < batch.triangleCount; ++t) {
    i32 slot = Textured2dTriangleCapacity - 1 - t;
    f32 cx = 0, cy = 0;
    for (i32 k = 0; k < 3; ++k) cx += batch.vertices[3 * slot + k].x / 3, cy += batch.vertices[3 * slot + k].y / 3;
    EXPECT_FALSE(std::fabs(cx) < 0.9f * halfX && std::fabs(cy) < 0.9f * halfY) << cx << ' ' << cy;
  }
}
