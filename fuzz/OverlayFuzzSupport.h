#pragma once
// Checks shared by the overlay fuzzers: whatever the input, the overlay's
// counts stay within its tables, every index points inside them and every
// stored position is finite, so drawing or caching it reads nothing outside.
#include <math.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "KmzEditor/KmlReader.h"

// Mapped rather than allocated: the record holds no pointers, and the leak
// checker would otherwise scan all of its 190 MB at every check.
inline VectorOverlay* fuzzOverlay() {
  static void* overlay =
      mmap(nullptr, sizeof(VectorOverlay), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (overlay == MAP_FAILED) abort();
  return (VectorOverlay*)overlay;
}

inline void checkOverlay(const VectorOverlay* o) {
  if (o->segmentCount < 0 || o->segmentCount > VectorOverlaySegmentCapacity) abort();
  if (o->styleCount < 0 || o->styleCount > VectorOverlayStyleCapacity) abort();
  if (o->markerCount < 0 || o->markerCount > VectorOverlayMarkerCapacity) abort();
  if (o->iconCount < 0 || o->iconCount > VectorOverlayIconCapacity) abort();
  if (o->triangleCount < 0 || o->triangleCount > VectorOverlayTriangleCapacity) abort();
  if (o->vertexCount < 0 || o->vertexCount > VectorOverlayVertexCapacity) abort();
  if (o->iconPixelCount < 0 || o->iconPixelCount > VectorOverlayIconPixelCapacity) abort();
  for (i32 t = 0; t < o->triangleCount; ++t) {
    for (u16 v : o->triangles[t].vertex) {
      if (v >= o->vertexCount) abort();
    }
  }
  for (i32 m = 0; m < o->markerCount; ++m) {
    const OverlayMarker* marker = &o->markers[m];
    if (!isfinite(marker->x) || !isfinite(marker->y)) abort();
    if (marker->style < 0 || (marker->style > 0 && marker->style >= o->styleCount)) abort();
  }
  for (i32 s = 0; s < o->styleCount; ++s) {
    if (o->styles[s].icon < 0 || (o->styles[s].icon > 0 && o->styles[s].icon >= o->iconCount)) abort();
  }
  for (i32 i = 0; i < o->iconCount; ++i) {
    const OverlayIcon* icon = &o->icons[i];
    if (icon->state != OverlayIconLoaded) continue;
    if (icon->pixelOffset + (u64)icon->width * icon->height > (u64)o->iconPixelCount) abort();
  }
  for (i32 s = 0; s < o->segmentCount; ++s) {
    const OverlaySegment* g = &o->segments[s];
    if (!isfinite(g->x0) || !isfinite(g->y0) || !isfinite(g->x1) || !isfinite(g->y1)) abort();
  }
}
