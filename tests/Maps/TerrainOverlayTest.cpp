// The terrain overlays' uniform fields from the settings and the view, and
// the quads that carry each loaded elevation map's texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Maps/ElevationMaps.h"
#include "Maps/TerrainOverlay.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

template <typename T>
struct Zeroed {
  T* p = (T*)calloc(1, sizeof(T));
  ~Zeroed() { free(p); }
  T* operator->() { return p; }
};

PanZoomView viewAt(f64 x, f64 y, f64 scale) {
  PanZoomView view = makePanZoomView(WidgetId{});
  view.centre = DrawPoint64{x, y};
  view.scale = scale;
  view.screenRect = DrawRect{0, 2000, 0, 2000};
  view.screenCentre = DrawPoint{1000, 1000};
  return view;
}

// A 1-degree SRTM-sized map loaded in `slot` with its fixed 2 x 50 grid.
void loadTile(ElevationMapLoader* loader, i32 slot, f64 west, f64 south, u32 texture) {
  ElevationMapSlot* s = &loader->slots[slot];
  s->projection.kind = GeoRasterEquirectangular;
  s->projection.equirectangular = EquirectangularFields{west, west + 1, south, south + 1, 3600, 3600, 0};
  s->width = s->height = 3601;
  s->rowStride = 7204;
  s->noDataValue = -32768;
  s->colorFormat = ElevationTexelI16;
  s->textureId = texture;
  buildElevationMapOutlineGrid(s, 1);
  loader->loadedMask |= (u64)1 << slot;
}

Textured2dVertex vertexOf(const Textured2dBatch& batch, i32 triangle, i32 corner) {
  return batch.vertices[3 * (Textured2dTriangleCapacity - 1 - triangle) + corner];
}

}  // namespace

TEST(TerrainOverlay, UniformsFollowTheSettingsAndTheView) {
  struct Case {
    const char* name;
    u32 topographic, lowAltitude, slope;
    i32 metric;
    f32 mode;
    f32 steps[3];
    f32 lineColor;
  };
  const Case cases[] = {
      {"hill slope alone", 0, 0, 1, 1, 4, {5, 50, 500}, 0},
      {"all three, white contours", 2, 1, 1, 1, 7, {5, 50, 500}, 1},
      {"black contours, imperial", 1, 0, 0, 0, 1, {6.096f, 30.48f, 304.8f}, 0},
      {"white contours, imperial", 2, 0, 0, 0, 1, {6.096f, 30.48f, 304.8f}, 1},
      {"low-altitude warning alone", 0, 1, 0, 1, 2, {5, 50, 500}, 0},
      {"warning and black contours", 1, 1, 0, 1, 3, {5, 50, 500}, 0},
  };
  Zeroed<ElevationMapLoader> loader;
  Zeroed<Preferences> preferences;
  // At the equator a degree of longitude is 111,319.49 m.
  PanZoomView view = viewAt(0.1, 0, 4e6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zeroed<RendererInterface> renderer;
    preferences->topographicOverlay = c.topographic;
    preferences->showLowAltitudeOverlay = c.lowAltitude;
    preferences->showHillSlopeOverlay = c.slope;
    setupTerrainOverlayDraw(123.5f, 1, loader.p, 0.3f, c.metric, preferences.p, &view, renderer.p);
    const UniformBlockData& u = renderer->uniforms;
    EXPECT_EQ(u.elevationMapMode, c.mode);
    EXPECT_NEAR(u.pixelsPerMeter, 4e6 / (111319.49 * 360), 1e-6);
    EXPECT_EQ(u.dangerElevation, 123.5f);
    EXPECT_EQ(u.fullyShowDangerElevation, 1.0f);
    EXPECT_EQ(u.thinTopoLineHalfThickness, 1.0f);
    EXPECT_EQ(u.thickTopoLineHalfThickness, 1.5f);
    EXPECT_EQ(u.thickestTopoLineHalfThickness, 2.0f);
    EXPECT_FLOAT_EQ(u.thinTopoLineElevation, c.steps[0]);
    EXPECT_FLOAT_EQ(u.thickTopoLineElevation, c.steps[1]);
    EXPECT_FLOAT_EQ(u.thickestTopoLineElevation, c.steps[2]);
    EXPECT_EQ(u.topoLineColorR, c.lineColor);
    EXPECT_EQ(u.topoLineColorG, c.lineColor);
    EXPECT_EQ(u.topoLineColorB, c.lineColor);
    EXPECT_EQ(renderer->mapTextured2d.triangleCount, 0);  // no map loaded
  }

  // All three off: the block keeps what it held and nothing is drawn.
  Zeroed<RendererInterface> renderer;
  memset(&renderer->uniforms, 0x41, sizeof(renderer->uniforms));
  UniformBlockData before = renderer->uniforms;
  loadTile(loader.p, 0, 10, 10, 7);
  preferences->topographicOverlay = 0;
  preferences->showLowAltitudeOverlay = 0;
  preferences->showHillSlopeOverlay = 0;
  setupTerrainOverlayDraw(0, 0, loader.p, 0.3f, 1, preferences.p, &view, renderer.p);
  EXPECT_EQ(memcmp(&before, &renderer->uniforms, sizeof(before)), 0);
  EXPECT_EQ(renderer->mapTextured2d.triangleCount, 0);
}

TEST(TerrainOverlay, GridCornersFallOnTexelCentres) {
  Zeroed<ElevationMapLoader> loader;
  Zeroed<Preferences> preferences;
  Zeroed<RendererInterface> renderer;
  renderer->halfWindowWidth = renderer->halfWindowHeight = 1000;
  preferences->showHillSlopeOverlay = 1;
  loadTile(loader.p, 2, 10, 10, 9);
  // The whole tile well inside the window.
  PanZoomView view = viewAt(10.5 / 360, latitudeToMapY(10.5), 2000 / (2.0 / 360));
  setupTerrainOverlayDraw(0, 0, loader.p, 0.3f, 1, preferences.p, &view, renderer.p);
  const Textured2dBatch& batch = renderer->mapTextured2d;
  ASSERT_EQ(batch.triangleCount, 49 * 2);
  // Each cell is a quad of two triangles: top-left, bottom-left, bottom-right
  // and top-left, bottom-right, top-right.
  struct Corner {
    i32 triangle, corner;
    f64 column, row;  // grid column of 2 and row of 50
  };
  const Corner corners[] = {
      {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 1, 1}, {1, 2, 1, 0},  // the first cell
      {96, 0, 0, 48}, {96, 1, 0, 49}, {97, 2, 1, 48},         // the last
  };
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.triangle * 10 + c.corner);
    Textured2dVertex v = vertexOf(batch, c.triangle, c.corner);
    // Within a twentieth of a texel after the renderer's refit in f32.
    EXPECT_NEAR(v.u, (c.column * 3600 / 1 + 0.5) / 3601, 0.05 / 3601);
    EXPECT_NEAR(v.v, (c.row * 3600 / 49 + 0.5) / 3601, 0.05 / 3601);
    EXPECT_EQ(v.divisorX, 1);
    EXPECT_EQ(v.addendX, 0);
    EXPECT_EQ(v.imageWidth, 3601);
    EXPECT_EQ(v.imageHeight, 3601);
    EXPECT_EQ(v.noData, -32768);
    EXPECT_EQ(v.format, (f32)ElevationTexelI16);
    EXPECT_EQ(v.z, 0.3f);
    // Row 0 is the northern edge, at the top of the window.
    f64 latitude = 11 - c.row / 49;
    f64 y = (latitudeToMapY(latitude) - view.centre.y) * view.scale + 1000;
    EXPECT_NEAR((v.y + 1) * 1000, y, 0.05);
    f64 x = ((10 + c.column) / 360 - view.centre.x) * view.scale + 1000;
    EXPECT_NEAR((v.x + 1) * 1000, x, 0.05);
  }
  for (i32 t = 0; t < batch.triangleCount; ++t) {
    EXPECT_EQ(batch.keys[Textured2dTriangleCapacity - 1 - t], 9 * 2 + 1);
  }
}

TEST(TerrainOverlay, MapsAcrossTheAntimeridianLieSideBySide) {
  Zeroed<Preferences> preferences;
  preferences->topographicOverlay = 1;
  struct Case {
    const char* name;
    f64 viewX;         // the view centre, either side of the antimeridian
    u32 firstTexture;  // 0: slot 0 not uploaded yet, skipped
  };
  const Case cases[] = {
      {"seen from the east end", 0.5, 3},
      {"seen from the west end", -0.5, 3},
      {"seen from the west end, the first map not uploaded", -0.5, 0},
      {"seen from the east end, the first map not uploaded", 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zeroed<ElevationMapLoader> loader;
    Zeroed<RendererInterface> renderer;
    renderer->halfWindowWidth = renderer->halfWindowHeight = 1000;
    loadTile(loader.p, 0, 179, 50, c.firstTexture);   // west of the antimeridian
    loadTile(loader.p, 1, -180, 50, 4);               // east of it
    loadTile(loader.p, 3, -179, 50, 5);               // further east
    PanZoomView view = viewAt(c.viewX, latitudeToMapY(50.5), 2000 / (5.0 / 360));
    setupTerrainOverlayDraw(0, 0, loader.p, 0.3f, 1, preferences.p, &view, renderer.p);
    const Textured2dBatch& batch = renderer->mapTextured2d;
    i32 maps = c.firstTexture ? 3 : 2;
    ASSERT_EQ(batch.triangleCount, maps * 98);
    // A degree is 400 pixels; the antimeridian is at the window's centre.
    for (i32 t = 0; t < batch.triangleCount; ++t) {
      u16 key = batch.keys[Textured2dTriangleCapacity - 1 - t];
      f64 west = key == 3 * 2 + 1 ? -400 : key == 4 * 2 + 1 ? 0 : 400;
      for (i32 k = 0; k < 3; ++k) {
        f64 x = (vertexOf(batch, t, k).x + 1) * 1000 - 1000;
        EXPECT_GE(x, west - 0.05) << t;
        EXPECT_LE(x, west + 400.05) << t;
      }
    }
  }
}
