// CPU time of the map's per-frame drawing: a frame of two map views drawing
// 200 cached basemap tiles between them, and one vector overlay of 10,000
// line segments and 2,000 markers. Neither waits on anything: the tiles are
// in the cache and the overlay is in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "Maps/TileMaps.h"
#include "Maps/VectorOverlay.h"
#include "Network/DownloadTable.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

struct MapFrame {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  DownloadTable* downloads = (DownloadTable*)calloc(1, sizeof(DownloadTable));
  TileMaps* tiles = (TileMaps*)calloc(1, sizeof(TileMaps));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  PanZoomView views[2] = {};
  MapFrame() {
    setDefaultSettings(preferences);
    const f32 size = 2304;  // nine 256-pixel tiles across, parts of ten
    renderer->halfWindowWidth = renderer->halfWindowHeight = size / 2;
    renderer->windowRect = DrawRect{0, size, 0, size};
    for (i32 v = 0; v < 2; v += 1) {
      PanZoomView& view = views[v];
      view.screenRect = DrawRect{0, size, 0, size};
      view.screenCentre = DrawPoint{size / 2, size / 2};
      view.scale = 256.0 * 16;  // zoom 4
      view.centre = DrawPoint64{0.1 + 0.001 * v, 0.1};
      f64 half = size / 2 / view.scale;
      view.visibleBounds = WorldBox{view.centre.x - half, view.centre.x + half, 0.1 - half, 0.1 + half};
      view.rotationCos = 1;
    }
    // Every tile of both views in the cache.
    i32 slot = 0;
    for (i32 column = 5; column <= 15 && slot < TileCacheSlotCount; column += 1) {
      for (i32 row = 1; row <= 11 && slot < TileCacheSlotCount; row += 1) {
        TileCacheSlot* s = &tiles->cache[slot];
        s->tile = TileRef{4, column, row};
        s->texture = (u32)slot + 1;
        s->width = s->height = 256;
        s->channels = 3;
        tiles->cacheOccupancy[slot / 64] |= 1ull << (slot % 64);
        slot += 1;
      }
    }
  }
  ~MapFrame() {
    free(platform);
    free(renderer);
    free(downloads);
    free(tiles);
    free(preferences);
  }
};

void BM_TileFrameTwoViews_Ours(benchmark::State& state) {
  MapFrame f;
  i32 drawn = 0;
  for (auto _ : state) {
    f.renderer->mapTextured2d.triangleCount = 0;
    for (PanZoomView& view : f.views) {
      tileMaps(5, 0, 0.01f, &view, f.platform, f.renderer, f.downloads, f.tiles, f.preferences);
    }
    drawn = f.renderer->mapTextured2d.triangleCount / 2;
    benchmark::DoNotOptimize(drawn);
  }
  if (drawn < 190 || f.tiles->loadOccupancy != 0) state.SkipWithError("the views did not draw cached tiles only");
  state.counters["tiles"] = drawn;
}
BENCHMARK(BM_TileFrameTwoViews_Ours)->Unit(benchmark::kMicrosecond);

void BM_DrawVectorOverlay_Ours(benchmark::State& state) {
  VectorOverlay* overlay = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  srand(1);
  auto random = [] { return (f64)rand() / RAND_MAX; };
  for (i32 i = 0; i < 10000; i += 1) {
    f64 x = 0.1 + 0.01 * random(), y = 0.1 + 0.01 * random();
    overlay->segments[i] = OverlaySegment{x, y, x + 0.0005, y + 0.0003, 0xFF00FFFFu, 2};
  }
  overlay->segmentCount = 10000;
  overlay->iconCount = 1;
  overlay->icons[0] = OverlayIcon{0, 32, 32, 1, 1, {}};
  overlay->styleCount = 1;
  overlay->styles[0] = OverlayMarkerStyle{0, {}, 1, 0.5f, 0, 1, 1};
  for (i32 i = 0; i < 2000; i += 1) {
    overlay->markers[i] =
        OverlayMarker{0, {}, 0.1 + 0.01 * random(), 0.1 + 0.01 * random(), makeString("Marker"), 0.00001};
  }
  overlay->markerCount = 2000;
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  renderer->halfWindowWidth = 960, renderer->halfWindowHeight = 540;
  PanZoomView view = {};
  view.screenRect = DrawRect{0, 1920, 0, 1080};
  view.screenCentre = DrawPoint{960, 540};
  view.scale = 150000;
  view.centre = DrawPoint64{0.105, 0.105};
  view.rotationCos = 1;
  for (auto _ : state) {
    renderer->mapLine2d.vertexCount = renderer->mapLine2d.triangleCount = 0;
    renderer->markerTextured2d.triangleCount = 0;
    drawVectorOverlay(renderer, &view, overlay, 20, 0.31f);
    benchmark::DoNotOptimize(renderer->mapLine2d.vertexCount);
  }
  if (renderer->markerTextured2d.triangleCount < 2000) state.SkipWithError("markers were not drawn");
  free(renderer);
  free(overlay);
}
BENCHMARK(BM_DrawVectorOverlay_Ours)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
