// CPU cost of laying out and drawing a full 1920 x 1080 screen of labels:
// 16,384 glyphs (the glyph batch's capacity) per frame, as single-line
// labels and as labels wrapped into button rectangles, beside the floor of
// only writing the same 4 MB of glyph vertices.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Platform/EmbeddedAssets.h"
#include "SourceCommon/Renderer/SdfText.h"

namespace {

const char* labels[8] = {"Altitude 120.5 m", "Speed 8.25 m/s  ", "Heading 273\xC2\xB0 NW ", "Battery 87 % 16V",
                         "Satellites 14 RTK", "Link -62 dBm ok ", "Distance 1.24 km", "Drop armed: 3/8 "};

RendererInterface* makeRenderer() {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  ri->windowWidth = 1920;
  ri->windowHeight = 1080;
  ri->halfWindowWidth = 960;
  ri->halfWindowHeight = 540;
  ri->windowRect = DrawRect{0, 1920, 0, 1080};
  const EmbeddedAsset* info = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
  ri->fontMetrics = info ? info->data : nullptr;
  return ri;
}

// 8 columns x 154 rows of labels (13.25 glyphs each on average) at the
// 1080p text size: 16,324 glyphs.
void drawLabels(benchmark::State& state) {
  RendererInterface* ri = makeRenderer();
  if (!ri->fontMetrics) state.SkipWithError("no font metrics");
  String texts[8];
  for (i32 i = 0; i < 8; i += 1) texts[i] = makeString(labels[i]);
  TextStyle style = makeTextStyle(0xFFFFFFFFu, 31.764706f);
  i64 glyphs = 0;
  for (auto _ : state) {
    TextLayoutResult result;
    for (i32 i = 0; i < 1232; i += 1) {
      DrawPoint at = {(f32)(i % 8) * 240 + 4, 1076 - (f32)(i / 8) * 7};
      drawAlignedText(&result, texts[i % 8], AnchorTopLeft, at, 0.5f, &ri->windowRect, &style, ri);
    }
    glyphs += ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(result);
    ri->sdfText.glyphCount = 0;
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  free(ri);
}
BENCHMARK(drawLabels)->Unit(benchmark::kMicrosecond);

// The same labels centred in button rectangles (wrapped layout).
void drawButtonLabels(benchmark::State& state) {
  RendererInterface* ri = makeRenderer();
  if (!ri->fontMetrics) state.SkipWithError("no font metrics");
  String texts[8];
  for (i32 i = 0; i < 8; i += 1) texts[i] = makeString(labels[i]);
  TextStyle style = makeOutlinedTextStyle(0xFFFFFFFFu, 0xFF000000u, 31.764706f);
  i64 glyphs = 0;
  for (auto _ : state) {
    TextLayoutResult result;
    for (i32 i = 0; i < 1232; i += 1) {
      f32 x = (f32)(i % 8) * 240, y = (f32)(i / 8 % 26) * 41;
      DrawRect rect = {x, x + 300, y, y + 41};
      drawTextInRect(&result, texts[i % 8], AnchorCentre, &rect, &ri->windowRect, 0.5f, &style, 0, 0, DrawPoint{0, 0},
                     ri);
    }
    glyphs += ri->sdfText.glyphCount;
    benchmark::DoNotOptimize(result);
    ri->sdfText.glyphCount = 0;
  }
  state.counters["glyphs/frame"] = (f64)glyphs / (f64)state.iterations();
  free(ri);
}
BENCHMARK(drawButtonLabels)->Unit(benchmark::kMicrosecond);

// The floor: writing the batch's 16,384 x 4 vertices without any layout.
void writeGlyphVerticesOnly(benchmark::State& state) {
  RendererInterface* ri = makeRenderer();
  SdfVertex v = {};
  for (auto _ : state) {
    for (i32 i = 0; i < SdfGlyphCapacity * 4; i += 1) {
      v.x = (f32)i;
      ri->sdfText.vertices[i] = v;
    }
    benchmark::DoNotOptimize(ri->sdfText.vertices[100]);
    benchmark::ClobberMemory();
  }
  free(ri);
}
BENCHMARK(writeGlyphVerticesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
