#pragma once
// The head-up display and the map markers drawn into a renderer record
// without GL, with scripted pointers and the embedded font's metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Hud/Hud.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/Preferences.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "Foundation/MathConstants.h"

// A renderer record with the font metrics (glyphs are laid out, not drawn)
// and the pointers of one frame.
struct HudFrame {
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  UiState* ui = (UiState*)calloc(1, sizeof(UiState));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  PointerRecord pointers[PointerSlotCount] = {};

  HudFrame(bool font = true) {
    ui->pointers = pointers;
    ui->tapToleranceSquared = 20 * 20;
    renderer->windowWidth = 1920;
    renderer->windowHeight = 1080;
    renderer->halfWindowWidth = 960;
    renderer->halfWindowHeight = 540;
    renderer->windowRect = DrawRect{0, 1920, 0, 1080};
    if (font) {
      const EmbeddedAsset* metrics = findEmbeddedAsset(makeString("FONT_SDF_INFO.BIN"));
      if (metrics) renderer->fontMetrics = metrics->data;
    }
  }
  ~HudFrame() {
    free(renderer);
    free(ui);
    free(preferences);
  }
  HudFrame(const HudFrame&) = delete;

  // Empties the batches for the next frame.
  void clear() {
    renderer->uiLine2d.vertexCount = renderer->uiLine2d.triangleCount = 0;
    renderer->uiColoredRect.vertexCount = renderer->uiColoredRect.triangleCount = 0;
    renderer->sdfText.glyphCount = 0;
    renderer->mapColored2d.vertexCount = renderer->mapColored2d.triangleCount = 0;
    renderer->mapLine2d.vertexCount = renderer->mapLine2d.triangleCount = 0;
    renderer->markerTextured2d.triangleCount = 0;
    renderer->texturedPerspective.quadCount = 0;
  }
  // What the frame loop does after the screen: the pointers' states carry over.
  void endFrame() { updatePointerCaptures(ui, pointers, 0); }

  i32 lineQuads() const { return renderer->uiLine2d.vertexCount / 4; }

  // Non-zero when any vertex of the batches the HUD and the markers fill is
  // not finite.
  i32 nonFiniteVertices() const {
    i32 bad = 0;
    auto check = [&](f32 v) { bad += std::isfinite(v) ? 0 : 1; };
    for (i32 i = 0; i < renderer->uiLine2d.vertexCount; i += 1) {
      const Line2dVertex& v = renderer->uiLine2d.vertices[i];
      check(v.x), check(v.y), check(v.otherX), check(v.otherY), check(v.depth);
    }
    for (i32 i = 0; i < renderer->mapLine2d.vertexCount; i += 1) {
      const Line2dVertex& v = renderer->mapLine2d.vertices[i];
      check(v.x), check(v.y), check(v.otherX), check(v.otherY), check(v.depth);
    }
    for (i32 i = 0; i < renderer->uiColoredRect.vertexCount; i += 1) {
      const ColoredRectVertex& v = renderer->uiColoredRect.vertices[i];
      check(v.x), check(v.y), check(v.z), check(v.width), check(v.height), check(v.cornerRadius);
    }
    for (i32 i = 0; i < renderer->mapColored2d.vertexCount; i += 1) {
      const Colored2dVertex& v = renderer->mapColored2d.vertices[i];
      check(v.x), check(v.y), check(v.depth);
    }
    for (i32 i = 0; i < renderer->sdfText.glyphCount * 4; i += 1) {
      const SdfVertex& v = renderer->sdfText.vertices[i];
      check(v.x), check(v.y), check(v.z);
    }
    const Textured2dBatch& t = renderer->markerTextured2d;
    for (i32 n = 0; n < t.triangleCount && n < Textured2dTriangleCapacity; n += 1) {
      for (i32 k = 0; k < 3; k += 1) {
        const Textured2dVertex& v = t.vertices[(Textured2dTriangleCapacity - 1 - n) * 3 + k];
        check(v.x), check(v.y), check(v.z), check(v.u), check(v.v);
      }
    }
    for (i32 q = 0; q < renderer->texturedPerspective.quadCount && q < PerspectiveQuadCapacity; q += 1) {
      for (const TexturedPerspectiveVertex& v : renderer->texturedPerspective.quads[q].vertices) {
        check(v.x), check(v.y), check(v.z), check(v.distance), check(v.offsetX), check(v.offsetY), check(v.depthFactor);
      }
    }
    return bad;
  }
};

inline Quaternion axisAngle(f64 x, f64 y, f64 z, f64 degrees) {
  return makeAxisAngleQuaternion(Vector3{x, y, z}, degrees * Pi / 180);
}

// A drone whose default view is oriented by attitude 0.
inline HudDroneState makeHudDrone(Quaternion attitude) {
  HudDroneState d = {};
  d.views[0] = makeDefaultCameraView();
  // The other two views belong to no caller.
  d.views[1].viewId = d.views[2].viewId = 9;
  d.attitudes[0].orientation = attitude;
  d.zoomDemand = d.views[0].tanHalfVertical;
  return d;
}
