#pragma once
// A 1920x1080 renderer without GL and a UI state for benchmarks that draw
// map items, with a pan/zoom view fitted to their area. Each pass resets the
// batch counts as a frame's flush would.
#include <cstdlib>

#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

struct MapDrawBench {
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  PointerRecord pointers[PointerSlotCount] = {};
  PanZoomView view;

  // The view (its own id) over the whole window, fitted to content when one
  // is given.
  MapDrawBench(WidgetId id, const WorldBox* content) {
    ui->pointers = pointers;
    renderer->halfWindowWidth = 960;
    renderer->halfWindowHeight = 540;
    view = makePanZoomView(id);
    view.mode = PanZoomNoRotation;
    if (content) {
      DrawRect rect = {0, 1920, 0, 1080};
      updatePanZoomView(&view, &rect, &rect, content, 1, 0, 0);
    }
  }
  ~MapDrawBench() {
    free(ui);
    free(renderer);
  }
  MapDrawBench(const MapDrawBench&) = delete;
  MapDrawBench& operator=(const MapDrawBench&) = delete;

  void resetBatches() {
    renderer->mapLine2d.vertexCount = renderer->mapLine2d.triangleCount = 0;
    renderer->mapColored2d.vertexCount = renderer->mapColored2d.triangleCount = 0;
    renderer->mapColoredRect.vertexCount = renderer->mapColoredRect.triangleCount = 0;
    renderer->mapOutlinedLines.count = renderer->mapOutlinedLines.lineTriangleMark = 0;
    renderer->mapRectInstances.count = 0;
    renderer->markerTextured2d.triangleCount = 0;
    renderer->sdfText.glyphCount = 0;
  }
};
