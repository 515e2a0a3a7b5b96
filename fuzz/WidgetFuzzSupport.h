#pragma once
// The window a widget fuzz target draws into without GL: its size and one
// pointer pressed somewhere in it from the input, the press released
// between frames as a tap, and the check that every vertex drawn is finite.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "FuzzInput.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/UiState.h"

// What every widget target draws with, allocated once: the renderer (its
// batches are large), the interface state, the pointers and the font
// metrics, without which no text is laid out.
struct FuzzWidgetScene {
  std::vector<u8> metrics;
  RendererInterface* ri;
  UiState* ui;
  PointerRecord pointers[PointerSlotCount];
};

inline FuzzWidgetScene* fuzzWidgetScene(const char* fontInfoPath) {
  static FuzzWidgetScene scene = {loadFuzzFile(fontInfoPath), (RendererInterface*)calloc(1, sizeof(RendererInterface)),
                                  (UiState*)calloc(1, sizeof(UiState)), {}};
  if (scene.metrics.empty()) abort();
  return &scene;
}

struct FuzzWindow {
  u32 width, height;
};

// A window of 640..2039 x 480..1279 with empty batches, and pointer 1
// pressed a millisecond before now at a place in it.
inline FuzzWindow startFuzzWidgetFrame(FuzzByteSource* in, FuzzWidgetScene* scene, i64 now) {
  RendererInterface* ri = scene->ri;
  UiState* ui = scene->ui;
  PointerRecord* pointers = scene->pointers;
  u32 width = 640 + in->get<u16>() % 1400, height = 480 + in->get<u16>() % 800;
  ri->fontMetrics = scene->metrics.data();
  ri->windowWidth = (i32)width, ri->windowHeight = (i32)height;
  ri->halfWindowWidth = width / 2.0f, ri->halfWindowHeight = height / 2.0f;
  ri->windowRect = DrawRect{0, (f32)width, 0, (f32)height};
  ri->sdfText.glyphCount = 0;
  ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
  ri->uiTextured2d.triangleCount = 0;
  memset(pointers, 0, sizeof(PointerRecord) * PointerSlotCount);
  memset(ui->captures, 0, sizeof ui->captures);
  ui->pointers = pointers;
  ui->tapToleranceSquared = 100 * 100;
  f32 px = (f32)(in->get<u16>() % width), py = (f32)(in->get<u16>() % height);
  pointers[1] = PointerRecord{2, px, py, now - 1000, px, py, 0};
  return FuzzWindow{width, height};
}

// The press of the first frame released in the next: a tap.
inline void releaseFuzzTap(FuzzWidgetScene* scene, i64 now) {
  scene->pointers[1].state = 0;
  scene->pointers[1].releaseTime = now;
  for (i32 i = 0; i < PointerSlotCount; i += 1) scene->ui->captures[i].lastState = i == 1 ? 2 : 0;
}

inline void checkFiniteFloats(const f32* values, size_t count) {
  for (size_t i = 0; i < count; i += 1) {
    if (!isfinite(values[i])) abort();
  }
}

// The text and rectangle batches the widgets draw into.
inline void checkWidgetBatchesFinite(const RendererInterface* ri) {
  checkFiniteFloats(&ri->sdfText.vertices[0].x, (size_t)ri->sdfText.glyphCount * 4 * sizeof(SdfVertex) / sizeof(f32));
  checkFiniteFloats(&ri->uiColoredRect.vertices[0].x,
                    (size_t)ri->uiColoredRect.vertexCount * sizeof(ri->uiColoredRect.vertices[0]) / sizeof(f32));
}
