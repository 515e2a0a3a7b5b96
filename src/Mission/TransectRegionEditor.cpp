/*
 * Draws the region in map space and lets its vertices be dragged. Dragging comes first, so the
 * outline, arrow and flight lines after it are computed from the vertices as they stand after the
 * drag. Everything goes into the shared mapLine2d batch, and the quads added here are copied once
 * at the end as a wider outline.
 */
#include "Mission/MissionMapDrawing.h"
#include "Mission/TransectRegion.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

#include <cmath>

static const char widgetSourceFile[] = "Mission/TransectRegionEditor";

void drawTransectRegionEditor(TransectRegion* region, f32 lineHeight, f32 depth, u32 editing, PanZoomView* view,
                              UiState* ui, const Preferences* preferences, RendererInterface* renderer) {
  i32 n = region->vertexCount;
  n = n < 0 ? 0 : n > TransectVertexCapacity ? TransectVertexCapacity : n;
  f64 reference = polygonReferenceX(region->vertices, n, view);
  if (editing && n > 0) {
    // The cast takes the start of the region as its histories, so undo and redo must stay the
    // first members of TransectRegion.
    dragPolygonVertices(region->vertices, n, (EditHistories*)region, moveTransectRegionVertex, 174, widgetSourceFile,
                        lineHeight, depth, 1, reference, view, ui, renderer);
  }
  if (n < 2) return;
  const DrawRect& clip = view->screenRect;
  Line2dBatch* lines = &renderer->mapLine2d;
  i32 firstVertex = lines->vertexCount;
  f32 thickness = 0.07f * lineHeight;
  f32 at = depth + 0.001f;
  // Starting from the last vertex makes the first segment the closing edge.
  DrawPoint previous = mapToScreenNear(region->vertices[n - 1], reference, view);
  for (i32 i = 0; i < n; ++i) {
    DrawPoint p = mapToScreenNear(region->vertices[i], reference, view);
    drawLine(previous, p, at, clip, MapLineColor, thickness, lines);
    previous = p;
  }

  TransectGeometry geometry;
  TransectGeometry* g = &geometry;
  bool hasLines = computeTransectGeometry(region, preferences, g);
  // The geometry is unwrapped around vertex 0; the drawing around its place
  // near the view.
  f64 shift = reference - g->polygon[0].x;
  auto screen = [&](Double2 w) { return worldToScreen(DrawPoint64{w.x + shift, w.y}, view); };
  f64 nearest = 1e300;
  for (i32 i = 0; i < g->count; ++i) {
    f64 dx = g->polygon[i].x - g->c.x, dy = g->polygon[i].y - g->c.y;
    nearest = std::fmin(nearest, std::sqrt(dx * dx + dy * dy));
  }
  // The arrow reaches about r from the centre, less than half the way to the nearest vertex, so it
  // shrinks with the region.
  f64 r = 0.45 * nearest;
  Double2 c = g->c, d = g->d, q = g->p;
  auto point = [&](f64 along, f64 across) {
    return screen(Double2{c.x + along * r * d.x + across * r * q.x, c.y + along * r * d.y + across * r * q.y});
  };
  DrawPoint tailLeft = point(-1, 0.1), tailRight = point(-1, -0.1), shaftLeft = point(0.6, 0.1),
            shaftRight = point(0.6, -0.1), barbLeft = point(0.6, 0.2), barbRight = point(0.6, -0.2),
            tip = point(1, 0);
  DrawPoint arrow[8] = {tailRight, tailLeft, shaftLeft, barbLeft, tip, barbRight, shaftRight, tailRight};
  for (i32 i = 0; i + 1 < 8; ++i) drawLine(arrow[i], arrow[i + 1], at, clip, MapLineColor, thickness, lines);

  for (i32 k = 0; hasLines && k < g->lineCount; ++k) {
    f64 t[40];
    Double2 base;
    i32 crossings = getTransectLineCrossings(g, k, 40, t, &base);
    if (crossings < 2) continue;
    // One line spans all crossings, gaps of a concave region included: crossings at 2, 5, 7 and 9
    // with an overshoot of 1 draw from 1 to 10.
    Double2 s = {base.x + q.x * (t[0] - g->o), base.y + q.y * (t[0] - g->o)};
    Double2 e = {base.x + q.x * (t[crossings - 1] + g->o), base.y + q.y * (t[crossings - 1] + g->o)};
    drawLine(screen(s), screen(e), at, clip, MapLineColor, thickness, lines);
  }
  // Starting at firstVertex keeps quads that others put in the batch out of the copy.
  duplicateLineQuads(firstVertex, depth, MapLineOutlineColor, thickness + 0.05f * lineHeight, lines);
}
