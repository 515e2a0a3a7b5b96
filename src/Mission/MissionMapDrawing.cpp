/*
 * Places map polygons on the screen and lets their vertices be dragged by round handles. Callers
 * take one reference x for the polygon and pass it on, so that all vertices are wrapped to the
 * same turn as the view. A drag writes straight into the vertex array while it lasts, but leaves a
 * single undo record.
 */
#include "Mission/MissionMapDrawing.h"

#include "Mission/MissionPolygon.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Interaction.h"

#include <cmath>
#include <cstring>

// Rectangles that do not overlap give one with left past right or bottom past top, so the result
// must be tested before use.
static DrawRect intersect(DrawRect a, DrawRect b) {
  return DrawRect{std::fmax(a.left, b.left), std::fmin(a.right, b.right), std::fmax(a.bottom, b.bottom),
                  std::fmin(a.top, b.top)};
}

f64 polygonReferenceX(const MapPoint* vertices, i32 count, const PanZoomView* view) {
  if (count <= 0) return view->centre.x;
  return wrapTurnNear(vertices[0].x, view->centre.x);
}

DrawPoint mapToScreenNear(MapPoint p, f64 referenceX, const PanZoomView* view) {
  return worldToScreen(DrawPoint64{wrapTurnNear(p.x, referenceX), p.y}, view);
}

// Of several pointers on one handle the first pressed leads; equal times go to the lower slot, and
// -1 means none.
i32 earliestPointer(const PointerInteraction* in, const UiState* ui) {
  i32 best = -1;
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (!((in->pointerMask >> i) & 1)) continue;
    if (best < 0 || ui->pointers[i].pressTime < ui->pointers[best].pressTime) best = i;
  }
  return best;
}

// Returns 1 in the call where a leading pointer is lifted, otherwise 0.
u32 dragPolygonVertices(MapPoint* vertices, i32 count, EditHistories* histories, EditHandler move, u32 idLine,
                        const char* idFile, f32 lineHeight, f32 depth, f32 rimWidth, f64 referenceX,
                        PanZoomView* view, UiState* ui, RendererInterface* renderer) {
  u32 released = 0;
  const DrawRect& clip = view->screenRect;
  f32 half = lineHeight / 2;
  for (i32 i = 0; i < count; ++i) {
    DrawPoint p = mapToScreenNear(vertices[i], referenceX, view);
    DrawRect square = intersect(DrawRect{p.x - half, p.x + half, p.y - half, p.y + half}, clip);
    if (square.left < square.right && square.bottom < square.top) {
      WidgetId id = {idLine, (u32)i, idFile};
      PointerInteraction in = interactRect(&square, 0, ui, &id);
      i32 pointer = earliestPointer(&in, ui);
      if (pointer >= 0) {
        u32 flags = in.pointerFlags[pointer];
        if (flags & PointerCapturedNow) {
          // A new edit makes the undone ones invalid. The record takes the position before the
          // first move below, so undo returns to the start of the drag.
          emptyEditHistory(&histories->redo);
          if (void* area = pushEditRecord(&histories->undo, move, sizeof(VertexMove))) {
            VertexMove before = {vertices[i], (u32)i, 0};
            memcpy(area, &before, sizeof before);
          }
        }
        if (flags & PointerDown) {
          const PointerRecord& record = ui->pointers[pointer];
          DrawPoint64 w = screenToWorld(DrawPoint{record.x, record.y}, view);
          vertices[i] = MapPoint{w.x, w.y};
          // Recomputed so the handle is drawn at the new place in this same call.
          p = mapToScreenNear(vertices[i], referenceX, view);
        }
        if (flags & PointerUp) released = 1;
      }
    }
    // The handle is half as wide as its touch square: a line height of 20 gives a circle 10 across
    // in a square of 20.
    f32 radius = lineHeight / 4;
    drawColoredRect(DrawRect{p.x - radius, p.x + radius, p.y - radius, p.y + radius}, depth + 0.002f, clip, rimWidth,
                    radius, HandleFillColor, HandleRimColor, &renderer->mapColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
  }
  return released;
}
