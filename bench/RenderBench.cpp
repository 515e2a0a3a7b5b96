// CPU cost of building one busy frame's batches at 1920x1080, without the
// GL driver: 65,536 coloured triangles, 32,768 lines and 16,384 rectangles.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "SourceCommon/Renderer/DrawPrimitives.h"

namespace {

void buildFrame(benchmark::State& state) {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  ri->halfWindowWidth = 960;
  ri->halfWindowHeight = 540;
  DrawRect window{0, 1920, 0, 1080};
  for (auto _ : state) {
    // The triangles as 32,768 two-triangle fans: the two colored_2d batches
    // hold 65,536 vertices each.
    for (i32 i = 0; i < 32768; i += 1) {
      f32 x = (f32)(i % 1900), y = (f32)((i / 1900) * 30 % 1060);
      Colored2dBatch* batch = i < 16384 ? &ri->mapColored2d : &ri->uiColored2d;
      DrawPoint quad[4] = {{x, y}, {x, y + 18}, {x + 20, y + 18}, {x + 20, y}};
      drawConvexPolygon(quad, 4, 0.5f, 0xFF00FF00u, batch);
    }
    for (i32 i = 0; i < 32768; i += 1) {
      f32 x = (f32)(i % 1900), y = (f32)(i % 1070);
      Line2dBatch* batch = i < 16384 ? &ri->mapLine2d : &ri->uiLine2d;
      drawLine(DrawPoint{x, y}, DrawPoint{x + 15, y + 7}, 0.5f, window, 0xFFFFFFFFu, 2, batch);
    }
    for (i32 i = 0; i < 16384; i += 1) {
      f32 x = (f32)(i % 1880), y = (f32)(i % 1040);
      drawColoredRect(DrawRect{x, x + 40, y, y + 30}, 0.5f, window, 2, 6, 0xFF2040FFu, 0xFFFFFFFFu,
                      &ri->uiColoredRect, 960, 540);
    }
    benchmark::DoNotOptimize(ri->uiColoredRect.vertexCount);
    benchmark::DoNotOptimize(ri->mapColored2d.vertexCount + ri->uiColored2d.vertexCount);
    state.PauseTiming();
    if (ri->mapColored2d.triangleCount + ri->uiColored2d.triangleCount != 65536 ||
        ri->mapLine2d.triangleCount + ri->uiLine2d.triangleCount != 65536 || ri->uiColoredRect.vertexCount != 65536) {
      state.SkipWithError("a batch refused primitives");
    }
    ri->mapColored2d.vertexCount = ri->mapColored2d.triangleCount = 0;
    ri->uiColored2d.vertexCount = ri->uiColored2d.triangleCount = 0;
    ri->mapLine2d.vertexCount = ri->mapLine2d.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    state.ResumeTiming();
  }
  free(ri);
}
BENCHMARK(buildFrame)->Unit(benchmark::kMillisecond);

}  // namespace
