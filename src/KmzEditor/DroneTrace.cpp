/*
 * Grows the drone's trace frame by frame from the ids of its last two points, kept in the editor.
 * traceDronePath asks getDroneTraceEnd for their slots, then does nothing, slides the last point
 * to the drone, or adds a point and a line to it. setDroneTraceColor closes one coloured stretch
 * and opens the next. Slot 0 stands for no point, and traceColor holds the colour plus one, so 0
 * means no trace.
 */
#include "KmzEditor/DroneTrace.h"

#include <cmath>

#include "Foundation/BitSet.h"
#include "KmzEditor/DronePosition.h"

static const f64 TraceStepMetres = 5.0;
static const f64 StraightCosine = 0.99;

// A new point at p with the next id; its slot, or 0 when the pool is full.
static u16 addTracePoint(KmzEditor* editor, MapPoint p, u8 color) {
  i32 slot = findFreeKmzPointSlot(editor);
  if (slot < 0) return 0;
  editor->pointPositions[slot] = p;
  editor->pointColors[slot] = color;
  editor->pointIds[slot] = ++editor->lastPointId;
  setBit(editor->pointUsed, (u64)slot);
  return (u16)slot;
}

static void addTraceLine(KmzEditor* editor, u16 from, u16 to, u8 color) {
  i32 slot = findFreeKmzLineSlot(editor);
  if (slot < 0) return;
  editor->lines[slot] = KmzLine{++editor->lastLineId, from, to, color};
  setBit(editor->lineUsed, (u64)slot);
}

// Unit vector from a to b in map units, x taken the shorter way across the
// antimeridian; false for a zero-length one.
static bool direction(MapPoint a, MapPoint b, f64* x, f64* y) {
  f64 dx = wrapTurnNear(b.x, a.x) - a.x, dy = b.y - a.y;
  f64 length = std::sqrt(dx * dx + dy * dy);
  // Written as a negated test so that a NaN length is refused as well as zero.
  if (!(length > 0)) return false;
  *x = dx / length;
  *y = dy / length;
  return true;
}

static bool isStraight(MapPoint previous, MapPoint last, MapPoint p) {
  f64 ux, uy, vx, vy, wx, wy;
  if (!direction(previous, last, &ux, &uy) || !direction(last, p, &vx, &vy) || !direction(previous, p, &wx, &wy)) {
    return false;
  }
  // A cosine above 0.99 allows a turn of about 8 degrees, for the new leg and for the line from
  // previous straight to p.
  return ux * vx + uy * vy > StraightCosine && ux * wx + uy * wy > StraightCosine;
}

void traceDronePath(KmzEditor* editor, const DronePosition* drone) {
  MapPoint p;
  if (editor->traceColor == 0 || !getDroneMapPoint(drone, &p)) return;
  u8 color = (u8)(editor->traceColor - 1);
  u16 last, previous;
  i32 intact = getDroneTraceEnd(editor, &last, &previous);
  if (!last) {
    u16 slot = addTracePoint(editor, p, color);
    if (slot) editor->traceLastPointId = editor->pointIds[slot];
    return;
  }
  MapPoint lastPoint = editor->pointPositions[last];
  f64 d = std::sqrt(getSquaredGroundDistance(mapPointToLngLat(lastPoint), mapPointToLngLat(p)));
  if (!previous) {
    if (d <= TraceStepMetres) return;
  } else {
    // An end that is not intact skips both the distance test and the move, so a new point is added
    // even within 5 m.
    if (d <= TraceStepMetres && intact) return;
    if (intact && isStraight(editor->pointPositions[previous], lastPoint, p)) {
      editor->pointPositions[last] = p;
      return;
    }
  }
  u16 slot = addTracePoint(editor, p, color);
  // A full pool leaves both ids alone, so the next frame tries again from the same end.
  if (!slot) return;
  editor->tracePreviousPointId = editor->traceLastPointId;
  editor->traceLastPointId = editor->pointIds[slot];
  addTraceLine(editor, last, slot, color);
}

void setDroneTraceColor(KmzEditor* editor, const DronePosition* drone, u32 value) {
  MapPoint p;
  if (value > KmzColorCount || value == editor->traceColor || !getDroneMapPoint(drone, &p)) return;
  u16 last, previous;
  // Ends the old stretch at the drone. The new point then lies on the same spot, and the
  // zero-length leg between them fails isStraight, so the next step beyond 5 m adds a point
  // instead of moving the joint.
  if (getDroneTraceEnd(editor, &last, &previous)) editor->pointPositions[last] = p;
  if (value == 0) {
    editor->traceLastPointId = 0;
    editor->tracePreviousPointId = 0;
    editor->traceColor = 0;
    return;
  }
  u8 color = (u8)(value - 1);
  u16 slot = addTracePoint(editor, p, color);
  // The ids are cleared but the colour is still set below, so traceDronePath starts a separate
  // trace once a slot is free.
  if (!slot) {
    editor->traceLastPointId = 0;
    editor->tracePreviousPointId = 0;
  } else {
    if (last) addTraceLine(editor, last, slot, color);
    editor->tracePreviousPointId = editor->traceLastPointId;
    editor->traceLastPointId = editor->pointIds[slot];
  }
  editor->traceColor = (u8)value;
}
