// The flight-log viewer's pages at 1920 x 1080, one frame each, the batches
// emptied after each frame as the renderer's flush does:
// - the side view with the full 90,000 samples of a long flight (a climbing,
//   sinking path over rolling ground with dropping stretches), the whole
//   profile in view: the terrain's pixel columns, the merged path, the axes
//   and the drone, the path and the terrain from the drawing the first frame
//   kept, as every frame while the view is at rest. Goal: 0.5 ms.
//   ViewLogSideViewRedrawn_Ours the same with the drawing made anew in each
//   frame, as while the view moves.
// - the Entries page over a log of 3.6 million entries (an hour at 1,000 a
//   second), scrolled to the replay cursor in the middle of the log, one
//   entry in seven hidden by the filter and a selected HEARTBEAT datagram
//   showing its details. Goal: 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "App/Application.h"
#include "Platform/EmbeddedAssets.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/StateBlock.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPages.h"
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

// The screen's records, zeroed, in a 1920 x 1080 window with the font's metrics.
struct BenchScreen {
  RendererInterface* ri = zeroed<RendererInterface>();
  UiState* ui = zeroed<UiState>();
  Platform* platform = zeroed<Platform>();
  Application* app = zeroed<Application>();
  ViewFlightLogScreenState* s = zeroed<ViewFlightLogScreenState>();
  PointerRecord pointers[PointerSlotCount] = {};
  explicit BenchScreen(benchmark::State& state) {
    ui->pointers = pointers;
    ri->windowWidth = 1920, ri->windowHeight = 1080;
    ri->halfWindowWidth = 960, ri->halfWindowHeight = 540;
    ri->windowRect = ri->safeRect = DrawRect{0, 1920, 0, 1080};
    const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
    ri->fontMetrics = info ? info->data : nullptr;
    if (!ri->fontMetrics) state.SkipWithError("no font metrics");
    app->uiMetrics = computeUiMetrics(ri->windowRect);
  }
  BenchScreen(const BenchScreen&) = delete;
  BenchScreen& operator=(const BenchScreen&) = delete;
  ~BenchScreen() {
    freePages(s->sideViewDrawing);
    free(s);
    free(app);
    free(platform);
    free(ui);
    free(ri);
  }
};

void sideViewBench(benchmark::State& state, bool redrawn) {
  BenchScreen screen(state);
  RendererInterface* ri = screen.ri;
  UiState* ui = screen.ui;
  Platform* platform = screen.platform;
  Application* app = screen.app;
  ViewFlightLogScreenState* s = screen.s;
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
    if (redrawn) s->sampleGeneration += 1;
    drawSideView(s, app, panel, ui, platform, ri);
    benchmark::DoNotOptimize(ri->uiColoredRect.vertexCount);
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
  }
}
void BM_ViewLogSideView_Ours(benchmark::State& state) { sideViewBench(state, false); }
void BM_ViewLogSideViewRedrawn_Ours(benchmark::State& state) { sideViewBench(state, true); }
BENCHMARK(BM_ViewLogSideView_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewLogSideViewRedrawn_Ours)->Unit(benchmark::kMicrosecond);

const i64 EntriesPageEntryCount = 3600000;
const i64 EntriesPageLogStart = 1714730400000;  // 2024-05-03 10:00 UTC
const i64 EntriesPageHiddenEvery = 7;
// A MAVLink 1 HEARTBEAT of a PX4 quadrotor from 1.1, an ATTITUDE from 1.1 and
// a position at zero.
const u8 EntriesPageHeartbeat[] = {0xFE, 0x09, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x04,
                                   0x06, 0x02, 0x0C, 0x81, 0x04, 0x03, 0x6D, 0x71};
const u8 EntriesPageAttitude[] = {0xFE, 0x1C, 0x08, 0x01, 0x01, 0x1E, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                  0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0xC4, 0x79};
const u8 EntriesPagePosition[36] = {};

void BM_ViewLogEntriesPage_Ours(benchmark::State& state) {
  BenchScreen screen(state);
  RendererInterface* ri = screen.ri;
  UiState* ui = screen.ui;
  Platform* platform = screen.platform;
  Application* app = screen.app;
  ViewFlightLogScreenState* s = screen.s;

  // The three payloads once; the entries point at them in turn.
  std::vector<u8> types(EntriesPageEntryCount), payloads;
  std::vector<u32> times(EntriesPageEntryCount);
  std::vector<u64> offsets(EntriesPageEntryCount), hidden((EntriesPageEntryCount + 63) / 64, 0);
  const u8* kinds[] = {EntriesPageHeartbeat, EntriesPageAttitude, EntriesPagePosition};
  const u16 lengths[] = {sizeof EntriesPageHeartbeat, sizeof EntriesPageAttitude, sizeof EntriesPagePosition};
  const u8 entryTypes[] = {FlightLogIncomingMavlink, FlightLogIncomingMavlink, FlightLogAugmentedPosition};
  u64 at[3];
  for (i32 k = 0; k < 3; ++k) {
    at[k] = payloads.size();
    payloads.insert(payloads.end(), kinds[k], kinds[k] + lengths[k]);
  }
  for (i64 i = 0; i < EntriesPageEntryCount; ++i) {
    i32 k = (i32)(i % 3);
    types[i] = entryTypes[k];
    times[i] = (u32)(FlightLogBaseTimeLead + i);
    offsets[i] = at[k] << 16 | lengths[k];
    if (i % EntriesPageHiddenEvery == EntriesPageHiddenEvery - 1) hidden[i / 64] |= 1ull << (i % 64);
  }
  FlightLogIndex* index = &app->flightLogList.index;
  index->entryCount = EntriesPageEntryCount;
  index->baseTime = EntriesPageLogStart - FlightLogBaseTimeLead;
  index->startTime = EntriesPageLogStart;
  index->endTime = EntriesPageLogStart + EntriesPageEntryCount - 1;
  index->payloadBase = payloads.data();
  index->entryTypes = types.data();
  index->entryTimes = times.data();
  index->entryOffsets = offsets.data();
  s->initialised = 1;
  s->mode = ViewLogModeEntries;
  s->entryListView = makePanZoomView(WIDGET_ID(0));
  s->entryHiddenBits = hidden.data();
  s->entryHiddenWordCount = (u32)hidden.size();
  s->entryListBottom = -(f64)EntriesPageEntryCount;
  s->cursor = EntriesPageEntryCount / 2;
  s->scrollListToCursor = 1;
  s->selectedEntry = -1;
  NavigationRequest navigation = {};
  ScreenChrome chrome = {};
  auto flush = [&] {
    benchmark::DoNotOptimize(ri->uiColoredRect.vertexCount);
    ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
    ri->uiColored2d.vertexCount = ri->uiColored2d.triangleCount = 0;
    ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
    ri->uiTextured2d.triangleCount = 0;
    ri->sdfText.glyphCount = 0;
  };
  auto frame = [&] {
    drawEntriesPage(platform, ui, ri, app, &navigation, nullptr, nullptr, &chrome, s);
    flush();
  };
  // The first frame jumps to the cursor; the selection is a HEARTBEAT a few
  // rows below it (entry 1,800,003 is one, and is shown).
  frame();
  s->selectedEntry = (i32)(EntriesPageEntryCount / 2 + 3);
  for (i32 i = 0; i < 3; ++i) frame();
  i64 glyphs = 0;
  for (auto _ : state) {
    drawEntriesPage(platform, ui, ri, app, &navigation, nullptr, nullptr, &chrome, s);
    glyphs += ri->sdfText.glyphCount;
    flush();
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  state.counters["selected"] = s->selectedEntry >= 0 ? 1 : 0;
}
BENCHMARK(BM_ViewLogEntriesPage_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
