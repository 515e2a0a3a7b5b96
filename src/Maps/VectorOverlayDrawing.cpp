/*
 * Turns one overlay's map positions into screen geometry and submits it to the renderer: lines,
 * then triangles, then marker icons with their labels. One reference x, taken from the first
 * segment, vertex or marker and moved beside the view centre, decides which turn of the map the
 * positions are drawn in. Markers are projected first and sorted by screen y, then drawn in that
 * order. Counts are capped at the array sizes, and triangles or markers with an unusable index are
 * skipped.
 */
#include <cmath>

#include "Maps/MapCamera.h"
#include "Maps/VectorOverlay.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

// Marker indexes in order of their screen y, lowest first, without
// allocation or recursion (a heap sort over the caller's arrays).
static void sortByKey(i32* order, const f32* keys, i32 count) {
  // Moves the index at start down until neither child within [start, end) has a larger key. An
  // equal key stops it, so markers with the same y may come out in either order.
  auto sift = [&](i32 start, i32 end) {
    i32 root = start;
    while (2 * root + 1 < end) {
      i32 child = 2 * root + 1;
      if (child + 1 < end && keys[order[child]] < keys[order[child + 1]]) child += 1;
      if (!(keys[order[root]] < keys[order[child]])) return;
      i32 t = order[root];
      order[root] = order[child];
      order[child] = t;
      root = child;
    }
  };
  // Builds a heap with the largest key at the root. With count 5 it starts at 1, the last node
  // that has a child.
  for (i32 start = count / 2 - 1; start >= 0; start -= 1) sift(start, count);
  // Moves the largest remaining key behind the shrinking heap, which leaves the keys ascending.
  for (i32 end = count - 1; end > 0; end -= 1) {
    i32 t = order[0];
    order[0] = order[end];
    order[end] = t;
    sift(0, end);
  }
}

void drawVectorOverlay(RendererInterface* renderer, const PanZoomView* view, const VectorOverlay* overlay,
                       f32 textSize, f32 depth) {
  i32 segments = overlay->segmentCount < VectorOverlaySegmentCapacity ? overlay->segmentCount
                                                                      : VectorOverlaySegmentCapacity;
  i32 vertices = overlay->vertexCount < VectorOverlayVertexCapacity ? overlay->vertexCount : VectorOverlayVertexCapacity;
  i32 markers = overlay->markerCount < VectorOverlayMarkerCapacity ? overlay->markerCount : VectorOverlayMarkerCapacity;
  i32 triangles = overlay->triangleCount < VectorOverlayTriangleCapacity ? overlay->triangleCount
                                                                         : VectorOverlayTriangleCapacity;
  f64 reference = 0;
  if (segments > 0) {
    reference = overlay->segments[0].x0;
  } else if (vertices > 0) {
    reference = overlay->vertices[0].x;
  } else if (markers > 0) {
    reference = overlay->markers[0].x;
  }
  // Later positions are recentred on this reference and not on the view centre, so an overlay
  // lying half a turn from the centre is not split between two turns.
  reference = recentreMapX(reference, view->centre.x);
  const DrawRect clip = view->screenRect;

  for (i32 i = segments - 1; i >= 0; i -= 1) {
    const OverlaySegment* s = &overlay->segments[i];
    DrawPoint a = projectMapPoint(recentreMapX(s->x0, reference), s->y0, view);
    DrawPoint b = projectMapPoint(recentreMapX(s->x1, reference), s->y1, view);
    drawLine(a, b, depth, clip, s->color, s->width, &renderer->mapLine2d);
  }

  for (i32 i = 0; i < triangles; i += 1) {
    const OverlayTriangle* t = &overlay->triangles[i];
    if (t->vertex[0] >= vertices || t->vertex[1] >= vertices || t->vertex[2] >= vertices) continue;
    DrawPoint p[3];
    for (i32 k = 0; k < 3; k += 1) {
      MapPoint v = overlay->vertices[t->vertex[k]];
      p[k] = projectMapPoint(recentreMapX(v.x, reference), v.y, view);
    }
    drawClippedTriangle(p[0], p[1], p[2], clip, depth, overlay->triangleColors[i], &renderer->mapColored2d);
  }

  // Each call refills the first markers entries of all three before reading them.
  static i32 order[VectorOverlayMarkerCapacity];  // window thread only
  static f32 screenY[VectorOverlayMarkerCapacity];
  static DrawPoint screen[VectorOverlayMarkerCapacity];
  for (i32 i = 0; i < markers; i += 1) {
    const OverlayMarker* m = &overlay->markers[i];
    screen[i] = projectMapPoint(recentreMapX(m->x, reference), m->y, view);
    screenY[i] = screen[i].y;
    order[i] = i;
  }
  sortByKey(order, screenY, markers);
  TextStyle style = {};
  style.color = TextColor;
  style.outlineColor = TextOutlineColor;
  style.size = textSize;
  style.outlineWidth = 0.03f;
  for (i32 k = 0; k < markers; k += 1) {
    const OverlayMarker* m = &overlay->markers[order[k]];
    if (m->style < 0 || m->style >= overlay->styleCount || m->style >= VectorOverlayStyleCapacity) continue;
    const OverlayMarkerStyle* st = &overlay->styles[m->style];
    if (st->icon < 0 || st->icon >= overlay->iconCount || st->icon >= VectorOverlayIconCapacity) continue;
    const OverlayIcon* icon = &overlay->icons[st->icon];
    // A zero width would divide by zero below. Skipping the icon skips the label too.
    if (icon->width == 0 || icon->height == 0 || icon->textureSlot == 0) continue;
    DrawPoint p = screen[order[k]];
    // Icons are 32 pixels wide times the style's scale, whatever their image size: a 64 x 32 image
    // at scale 1 gets pixel 0.5 and a height of 16.
    f32 w = 32 * st->scale;
    f32 pixel = w / (f32)icon->width;
    f32 h = (f32)icon->height * pixel;
    // The hot spot counts from the icon's left and bottom edges. For that image, fraction 0.5 and
    // pixel 32 both move it left by 16.
    f32 left = p.x - (st->hotSpotXUnits ? st->hotSpotX * w : st->hotSpotX * pixel);
    f32 bottom = p.y - (st->hotSpotYUnits ? st->hotSpotY * h : st->hotSpotY * pixel);
    const DrawPoint corners[4] = {{left, bottom + h}, {left, bottom}, {left + w, bottom}, {left + w, bottom + h}};
    static const DrawPoint texCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    drawTexturedQuad(1, icon->textureSlot, 4, (i32)icon->width, (i32)icon->height, corners, texCoords, clip, depth,
                     renderer->halfWindowWidth, renderer->halfWindowHeight, &renderer->markerTextured2d, 0);
    // The distance in pixels must exceed two text heights, so 16-pixel text needs more than 32.
    if (m->nearestMarkerDistance * view->scale > 2 * textSize) {
      TextLayoutResult layout;
      drawAlignedText(&layout, m->name, AnchorTopCentre, DrawPoint{p.x, bottom}, depth, &clip, &style, renderer);
    }
  }
}
