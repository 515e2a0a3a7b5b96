/*
 * Draws the geofence as a closed outline and, while editing, lets its vertices be dragged first,
 * so the lines already show the moved positions. One reference x serves both dragging and drawing.
 */
#include "Mission/AurexGeofence.h"
#include "Mission/MissionMapDrawing.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

static const char widgetSourceFile[] = "Mission/AurexGeofenceEditor";

void drawAurexGeofenceEditor(AurexGeofence* geofence, f32 lineHeight, f32 depth, u32 editing, PanZoomView* view,
                             UiState* ui, RendererInterface* renderer) {
  i32 n = geofence->vertexCount;
  n = n < 0 ? 0 : n > (i32)GeofenceVertexCapacity ? (i32)GeofenceVertexCapacity : n;
  f64 reference = polygonReferenceX(geofence->vertices, n, view);
  if (editing && n > 0) {
    // The cast treats the start of AurexGeofence as the pair of histories, so undo and redo must
    // stay its first members.
    u32 released = dragPolygonVertices(geofence->vertices, n, (EditHistories*)geofence, moveGeofenceVertex, 185,
                                       widgetSourceFile, lineHeight, depth, 0.025f * lineHeight, reference, view, ui,
                                       renderer);
    // One flight-log entry per finished drag, wherever it ended.
    if (released) logGeofence(geofence);
  }
  // Comes after the dragging, so a lone vertex can still be moved.
  if (n < 2) return;
  const DrawRect& clip = view->screenRect;
  for (i32 pass = 0; pass < 2; ++pass) {
    u32 color = pass == 0 ? MapLineColor : MapLineOutlineColor;
    // At line height 20 the line is 2 wide and its outline 3, leaving 0.5 on each side.
    f32 thickness = pass == 0 ? 0.1f * lineHeight : 0.15f * lineHeight;
    f32 at = pass == 0 ? depth + 0.001f : depth;
    // Starting from the last vertex closes the polygon.
    DrawPoint previous = mapToScreenNear(geofence->vertices[n - 1], reference, view);
    for (i32 i = 0; i < n; ++i) {
      DrawPoint p = mapToScreenNear(geofence->vertices[i], reference, view);
      drawLine(previous, p, at, clip, color, thickness, &renderer->mapLine2d);
      previous = p;
    }
  }
}
