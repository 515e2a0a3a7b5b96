#pragma once
// Drawings for the tests: made in zeroed memory, filled through the editor's
// own operations, and compared in canonical form (items by id, markers by
// slot, the selection by the selected point's id), since items that come back
// may come back into other slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KmzEditor/KmzBatch.h"
#include "KmzEditor/KmzEditor.h"
#include "KmzEditor/KmzEditorMap.h"

struct Drawing {
  KmzEditor* e = (KmzEditor*)calloc(1, sizeof(KmzEditor));
  ~Drawing() { free(e); }
  Drawing() = default;
  Drawing(const Drawing&) = delete;
  KmzEditor* operator->() { return e; }

  // A point in tool 0, joined to the selected one.
  u16 point(f64 x, f64 y, u8 color = KmzRed) {
    e->toolMode = KmzToolPointsAndLines;
    e->drawingColor = color;
    placeKmzEditorItem(e, MapPoint{x, y});
    return e->selectedPointSlot;
  }
  // A point joined to nothing.
  u16 lonePoint(f64 x, f64 y, u8 color = KmzRed) {
    e->selectedPointSlot = 0;
    return point(x, y, color);
  }
  i32 marker(f64 x, f64 y, u32 icon) {
    e->toolMode = KmzToolMarkers;
    e->markerIcon = icon;
    i32 slot = findFreeKmzMarkerSlot(e);
    placeKmzEditorItem(e, MapPoint{x, y});
    return slot;
  }
  u32 lineBetween(u16 a, u16 b, u8 color) {
    KmzAddLinePayload add = {++e->lastLineId, e->pointIds[a], e->pointIds[b], color};
    makeKmzEdit(e, addKmzLine, &add, sizeof add);
    return add.lineId;
  }
};

// Map units for a position in degrees.
inline MapPoint mapPointAt(f64 longitude, f64 latitude) {
  return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
}

struct CanonicalDrawing {
  std::map<u32, std::tuple<f64, f64, u8>> points;        // id: x, y, colour
  std::map<u32, std::tuple<u8, u32, u32>> lines;         // id: colour, end ids
  std::map<u32, std::tuple<f64, f64, u32, u32>> markers;  // slot: x, y, number, icon
  u32 selectedId = 0;
  u32 traceLast = 0, tracePrevious = 0;
  bool operator==(const CanonicalDrawing& o) const {
    return points == o.points && lines == o.lines && markers == o.markers && selectedId == o.selectedId &&
           traceLast == o.traceLast && tracePrevious == o.tracePrevious;
  }
};

inline CanonicalDrawing canonical(const KmzEditor* e) {
  CanonicalDrawing c;
  // A point on a line takes its colour from its lines every frame: only the
  // colours of lone points are the drawing's own.
  std::vector<bool> onLine(KmzPoolSize);
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (isKmzLineUsed(e, s)) onLine[e->lines[s].endpointA] = onLine[e->lines[s].endpointB] = true;
  }
  for (u32 s = 1; s < KmzPoolSize; ++s) {
    if (!isKmzPointUsed(e, s)) continue;
    c.points[e->pointIds[s]] = {e->pointPositions[s].x, e->pointPositions[s].y, onLine[s] ? 0xFF : e->pointColors[s]};
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzLineUsed(e, s)) continue;
    const KmzLine& l = e->lines[s];
    c.lines[l.id] = {l.color, e->pointIds[l.endpointA], e->pointIds[l.endpointB]};
  }
  for (u32 s = 0; s < KmzPoolSize; ++s) {
    if (!isKmzMarkerUsed(e, s)) continue;
    const KmzMarker& m = e->markers[s];
    c.markers[s] = {m.position.x, m.position.y, m.number, m.icon};
  }
  if (e->selectedPointSlot && isKmzPointUsed(e, e->selectedPointSlot)) c.selectedId = e->pointIds[e->selectedPointSlot];
  c.traceLast = e->traceLastPointId;
  c.tracePrevious = e->tracePreviousPointId;
  return c;
}

inline std::string describe(const CanonicalDrawing& c) {
  std::ostringstream out;
  out << c.points.size() << " points, " << c.lines.size() << " lines, " << c.markers.size() << " markers, selected "
      << c.selectedId;
  return out.str();
}
