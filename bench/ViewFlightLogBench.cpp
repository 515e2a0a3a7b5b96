// The flight-log viewer's side view: one frame of it at 1920 x 1080 with the
// full 90,000 samples of a long flight (a climbing, sinking path over rolling
// ground with dropping stretches), the whole profile in view: the terrain's
// four quads per pixel column, the merged path, the axes and the drone.
// Goal: 0.5 ms. The batches are emptied after each frame, as the renderer's
// flush does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "Platform/App/Application.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/StateBlock.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/UiState.h"

static const char widgetSourceFile[] = "bench/ViewFlightLogBench";

namespace {

template <typename T>
T* zeroed() {
  return (T*)calloc(1, sizeof(T));
}

void BM_ViewLogSideView_Ours(benchmark::State& state) {
  RendererInterface* ri = zeroed<RendererInterface>();
  UiState* ui = zeroed<UiState>();
  Platform* platform = zeroed<Platform>();
  Application* app = zeroed<Application>();
  ViewFlightLogScreenState* s = zeroed<ViewFlightLogScreenState>();
  PointerRecord pointers[PointerSlotCount] = {};
  ui->pointers = pointers;
  ri->windowWidth = 1920, ri->windowHeight = 1080;
  ri->halfWindowWidth = 960, ri->halfWindowHeight = 540;
  ri->windowRect = ri->safeRect = DrawRect{0, 1920, 0, 1080};
  const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
  ri->fontMetrics = info ? info->data : nullptr;
  if (!ri->fontMetrics) state.SkipWithError("no font metrics");
  app->uiMetrics = computeUiMetrics(ri->windowRect);
  app->flightLogList.replay.preferences.lowAltitudeWarningM = 30;
  app->flightLogList.replay.preferences.airspaceIndicatorAltitudeM = 120;
  s->sideView = makePanZoomView(WIDGET_ID(0));
  s->sideView.mode = PanZoomNoRotation;
  f64 distance = 0;
  for (i32 i = 0; i < SideViewSampleCapacity; ++i) {
    f32 step = i == 0 ? 0 : 2.5f;
    distance += step;
    s->sampleStepDistances[i] = step;
    s->sampleAltitudes[i] = (f32)(60 + 40 * std::sin(i * 0.001));
    s->sampleHeightsAboveGround[i] = (f32)(50 + 20 * std::sin(i * 0.0037));
    if ((i / 5000) % 3 == 0) s->sampleDroppingBits[i >> 6] |= 1ull << (i & 63);
  }
  s->sampleCount = SideViewSampleCapacity;
  s->totalDistance = distance;
  app->flightLogList.replay.distanceFlown = distance / 2;
  const UiMetrics& m = app->uiMetrics;
  DrawRect panel = {0, 1920 - 3 * m.doubleRowHeight, 2 * m.rowHeight, 1080 - 2 * m.doubleRowHeight};
  for (auto _ : state) {
    drawSideView(s, app, panel, ui, platform, ri);
    benchmark::DoNotOptimize(ri->uiColoredRect.vertexCount);
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
  }
  free(s);
  free(app);
  free(platform);
  free(ui);
  free(ri);
}
BENCHMARK(BM_ViewLogSideView_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
