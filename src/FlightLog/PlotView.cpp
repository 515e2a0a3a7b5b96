/*
 * Projects data points orthographically onto the screen, draws the axes and grid around them, and
 * turns pointer and wheel input into changes of the view. The shared state is one PlotView:
 * zoomPlot fits it to the bounds and the viewport, and has to run before projection, drawing or
 * gestures, which read the half sizes, radius, screen centre and clip it sets. Gestures do not add
 * up small moves. updatePlotCursor takes a snapshot when the gesture changes, and updatePlotSeries
 * works out orientation, pan and zoom from that snapshot and the current pointer positions.
 */
#include "FlightLog/PlotView.h"

#include <cmath>

#include "Foundation/String.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace {

const f64 ZoomStep = 1.2;
const f32 PlotDepth = 0.7f;
// Tangents of 22.5 and 67.5 degrees: where a label's anchor turns from one
// compass point to the next.
const f64 TanEighth = 0.41421357;
const f64 TanThreeEighths = 2.4142137;
// Beyond this a deep zoom would draw ticks no one can see; the loops stay
// bounded whatever the bounds and the zoom.
const i64 MaxTicksPerAxis = 4000;
// Keeps pow(10, exponent) inside the f64 range, which ends near 1e308, so the loops in
// plotTickStep never compare with infinity or zero.
const i32 MaxStepExponent = 300;

// The negated test also catches a NaN length, so a zero or NaN quaternion becomes the identity
// instead of spreading through the view.
Quaternion normalised(Quaternion q) {
  f64 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n > 0)) return makeIdentityQuaternion();
  return Quaternion{q.x / n, q.y / n, q.z / n, q.w / n};
}

// Data to screen as one affine map: the normalisation, the first two rows
// of the orientation's rotation matrix (the projection drops depth), pan and
// zoom folded into a 2 x 3 matrix and an offset.
struct PlotTransform {
  f64 m[2][3];
  f64 offset[2];
};

// The pan is a parameter rather than read from the view because the pinch needs the projection
// with pan 0. Subtracting the transformed centre makes the middle of the bounds land on the screen
// centre plus pan. With bounds 0 to 10, radius 100, zoom 1 and no rotation the scale is 100 / 5 =
// 20, so x = 10 lands 200 - 100 = 100 pixels right of the centre.
PlotTransform plotTransform(const PlotView* view, f64 panX, f64 panY) {
  const Quaternion& q = view->orientation;
  f64 xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  f64 xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z, wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  const f64 rows[2][3] = {{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
                          {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)}};
  PlotTransform t;
  t.offset[0] = panX * view->zoom + view->screenCentreX;
  t.offset[1] = panY * view->zoom + view->screenCentreY;
  for (int i = 0; i < 3; ++i) {
    f64 scale = view->stretch[i] * view->radius / view->half[i] * view->zoom;
    for (int r = 0; r < 2; ++r) {
      t.m[r][i] = rows[r][i] * scale;
      t.offset[r] -= t.m[r][i] * view->centre[i];
    }
  }
  return t;
}

inline PlotScreenPoint applyTransform(const PlotTransform& t, f64 x, f64 y, f64 z) {
  return PlotScreenPoint{t.m[0][0] * x + t.m[0][1] * y + t.m[0][2] * z + t.offset[0],
                         t.m[1][0] * x + t.m[1][1] * y + t.m[1][2] * z + t.offset[1]};
}

PlotScreenPoint toScreen(const PlotView* view, const f64 p[3], f64 panX, f64 panY) {
  return applyTransform(plotTransform(view, panX, panY), p[0], p[1], p[2]);
}

// The data point under a screen point, at depth 0 of the turned box.
void screenToData(const PlotView* view, f64 x, f64 y, f64 out[3]) {
  // Undoes plotTransform in reverse order: screen centre, zoom, pan, rotation, then the scale of
  // each axis. A change to the forward mapping needs the same change here, or pinched data slides
  // away from the pointer.
  Vector3 u = {(x - view->screenCentreX) / view->zoom - view->panX, (y - view->screenCentreY) / view->zoom - view->panY,
               0};
  Vector3 d = rotateByInverseQuaternion(u, view->orientation);
  f64 v[3] = {d.x, d.y, d.z};
  for (int i = 0; i < 3; ++i) out[i] = v[i] / view->radius / view->stretch[i] * view->half[i] + view->centre[i];
}

// When an axis has equal minimum and maximum its half size is 0 and the scale infinite, so
// projected points come out infinite or NaN. The drawing code drops them with this test.
bool finitePoint(PlotScreenPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

DrawPoint drawPoint(PlotScreenPoint p) { return DrawPoint{(f32)p.x, (f32)p.y}; }

// Splits the directions into eight sectors of 45 degrees and returns the side of a label that lies
// that way. (1, 0.3) is below the first tangent and gives AnchorRightCentre, (1, 1) lies between
// the two and gives AnchorTopRight. A zero vector falls into the first branch.
Anchor compassAnchor(f64 dx, f64 dy) {
  f64 ax = std::fabs(dx), ay = std::fabs(dy);
  if (ay <= ax * TanEighth) return dx >= 0 ? AnchorRightCentre : AnchorLeftCentre;
  if (ay >= ax * TanThreeEighths) return dy >= 0 ? AnchorTopCentre : AnchorBottomCentre;
  if (dy >= 0) return dx >= 0 ? AnchorTopRight : AnchorTopLeft;
  return dx >= 0 ? AnchorBottomRight : AnchorBottomLeft;
}

// Ticks are counted in whole steps: tick k stands at k * step. back is the end of the axis farther
// from the viewer and front the nearer one.
struct AxisTicks {
  PlotTickStep step;
  i64 kmin, kmax;
  i64 back, front;
  bool usable;
};

}  // namespace

PlotView makePlotView(WidgetId id) {
  PlotView view = {};
  for (int i = 0; i < 3; ++i) {
    view.half[i] = 1;
    view.stretch[i] = 1;
  }
  view.orientation = makeIdentityQuaternion();
  view.startOrientation = view.orientation;
  view.zoom = 1;
  view.startZoom = 1;
  view.id = id;
  return view;
}

// Refits the view to the bounds and viewport on each call, whether or not apply lets the steps
// change the zoom. Three steps multiply it by 1.728, and negative steps divide. The loops stop
// after 1000 steps, however large the count.
i32 zoomPlot(PlotView* view, const f32 viewport[4], const f32 clip[4], const f64 bounds[6], i64 steps, i32 apply) {
  if (apply) {
    for (i64 i = 0; i < steps && i < 1000; ++i) view->zoom *= ZoomStep;
    for (i64 i = 0; i > steps && i > -1000; --i) view->zoom /= ZoomStep;
  }
  // Also replaces NaN. The clamp gives exactly 1, the value updatePlotSeries compares with to
  // choose turning over panning.
  if (!(view->zoom >= 1)) view->zoom = 1;
  view->viewport = DrawRect{viewport[0], viewport[1], viewport[2], viewport[3]};
  view->clip = DrawRect{clip[0], clip[1], clip[2], clip[3]};
  for (int i = 0; i < 3; ++i) {
    view->half[i] = (bounds[3 + i] - bounds[i]) / 2;
    view->centre[i] = bounds[i] + view->half[i];
  }
  f32 height = viewport[3] - viewport[2], width = viewport[1] - viewport[0];
  view->radius = (height < width ? height : width) / 2;
  view->screenCentreX = (viewport[0] + viewport[1]) / 2.0;
  view->screenCentreY = (viewport[2] + viewport[3]) / 2.0;
  return 0;
}

PlotScreenPoint* plotToScreen(PlotScreenPoint* out, const PlotPoint* point, const PlotView* view) {
  const f64 p[3] = {point->x, point->y, point->z};
  *out = toScreen(view, p, view->panX, view->panY);
  return out;
}

void plotPointsToScreen(PlotScreenPoint* out, const PlotPoint* points, i64 count, const PlotView* view) {
  PlotTransform t = plotTransform(view, view->panX, view->panY);
  for (i64 i = 0; i < count; ++i) out[i] = applyTransform(t, points[i].x, points[i].y, points[i].z);
}

// Measures how many pixels one data unit of the axis covers in the current view, so a
// foreshortened axis gets a coarser step. An axis seen exactly end-on, or a projection that is not
// finite, gets step 1.
PlotTickStep plotTickStep(const PlotView* view, i32 axis, f32 textSize) {
  f64 origin[3] = {0, 0, 0}, unit[3] = {0, 0, 0};
  unit[axis] = 1;
  PlotScreenPoint a = toScreen(view, origin, view->panX, view->panY);
  PlotScreenPoint b = toScreen(view, unit, view->panX, view->panY);
  f64 length = std::hypot(b.x - a.x, b.y - a.y);
  PlotTickStep result = {1, 0, 1};
  if (!(length > 0) || !std::isfinite(length)) return result;
  // The exponent of the smallest power of ten whose screen length is at
  // least two text sizes, then lowered while the step exceeds the half, as
  // long as the labels a step apart still do not overlap.
  i32 exponent = 0;
  f64 wanted = 2.0 * textSize;
  while (length * std::pow(10.0, exponent) < wanted && exponent < MaxStepExponent) exponent++;
  while (length * std::pow(10.0, exponent - 1) >= wanted && exponent > -MaxStepExponent) exponent--;
  // With 15 pixels per unit and text size 12 the search above settles on step 10 (150 pixels, at
  // least 24). If the half size is 4, that step is too coarse for the box, and 15 pixels still
  // clear one text size, so the step drops to 1.
  while (std::pow(10.0, exponent) > view->half[axis] && length * std::pow(10.0, exponent - 1) >= textSize &&
         exponent > -MaxStepExponent) {
    exponent--;
  }
  // An i64 holds 10^18 at most.
  if (exponent > 18) exponent = 18;
  if (exponent < -18) exponent = -18;
  // m is built in integers so that labels need no rounding. Exponent -2 gives m = 100, decimals 2
  // and step 0.01.
  i64 m = 1;
  for (i32 i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) m *= 10;
  result.m = m;
  result.decimals = exponent < 0 ? -exponent : 0;
  result.step = exponent < 0 ? 1.0 / (f64)m : (f64)m;
  return result;
}

void drawPlotAxes(const PlotView* view, const TextStyle* labelStyle, RendererInterface* renderer) {
  f32 t = labelStyle->size;
  // The viewing direction expressed in data axes. Where a component is positive the view looks
  // towards larger values, so the maximum is the far end.
  Vector3 d = rotateByInverseQuaternion(Vector3{0, 0, -1}, view->orientation);
  f64 direction[3] = {d.x, d.y, d.z};
  AxisTicks ticks[3];
  for (int i = 0; i < 3; ++i) {
    AxisTicks& a = ticks[i];
    a.step = plotTickStep(view, i, t);
    f64 lo = (view->centre[i] - view->half[i]) / a.step.step, hi = (view->centre[i] + view->half[i]) / a.step.step;
    // Below 1e15 an f64 still holds whole numbers exactly and the casts to i64 are in range. One
    // unusable axis ends the call before anything is drawn.
    a.usable = std::isfinite(lo) && std::isfinite(hi) && std::fabs(lo) < 1e15 && std::fabs(hi) < 1e15;
    if (!a.usable) return;
    // Rounds outward, so the drawn box covers the data: bounds 3 to 47 with step 10 give ticks 0
    // to 5, an axis from 0 to 50.
    a.kmin = (i64)std::floor(lo);
    a.kmax = (i64)std::ceil(hi);
    if (a.kmax - a.kmin > MaxTicksPerAxis) a.kmax = a.kmin + MaxTicksPerAxis;
    a.back = direction[i] > 0 ? a.kmax : a.kmin;
    a.front = direction[i] > 0 ? a.kmin : a.kmax;
  }
  f64 corner[3];
  for (int i = 0; i < 3; ++i) corner[i] = (f64)ticks[i].back * ticks[i].step.step;
  PlotScreenPoint c = toScreen(view, corner, view->panX, view->panY);

  for (int i = 0; i < 3; ++i) {
    const AxisTicks& a = ticks[i];
    f64 end[3] = {corner[0], corner[1], corner[2]};
    end[i] = (f64)a.front * a.step.step;
    PlotScreenPoint e = toScreen(view, end, view->panX, view->panY);
    if (finitePoint(c) && finitePoint(e)) {
      drawLine(drawPoint(c), drawPoint(e), PlotDepth, view->clip, PlotAxisColor, 0.1f * t, &renderer->uiLine2d);
    }
    // The axis's screen direction, turned a quarter counter-clockwise.
    f64 unitEnd[3] = {corner[0], corner[1], corner[2]};
    // One step along the axis, so length below is the pixel distance between neighbouring ticks.
    unitEnd[i] += a.step.step;
    PlotScreenPoint u = toScreen(view, unitEnd, view->panX, view->panY);
    f64 ax = u.x - c.x, ay = u.y - c.y, length = std::hypot(ax, ay);
    f64 nx = length > 0 ? -ay / length : 0, ny = length > 0 ? ax / length : 0;
    // The label is moved off the axis along n, so it is anchored by the side facing back to the
    // tick. For an axis running along (1, 0), n is (0, 1) and the anchor is AnchorBottomCentre.
    Anchor anchor = compassAnchor(-nx, -ny);
    // An axis seen nearly end-on would stack its labels on one spot.
    if (!(length >= t)) continue;
    for (i64 k = a.kmin; k <= a.kmax; ++k) {
      // The three axes meet at this tick, where their labels would overlap.
      if (k == a.back) continue;
      f64 at[3] = {corner[0], corner[1], corner[2]};
      at[i] = (f64)k * a.step.step;
      PlotScreenPoint p = toScreen(view, at, view->panX, view->panY);
      if (!finitePoint(p)) continue;
      String label = a.step.decimals == 0 ? stringFromInteger(k * a.step.m) : stringFromFixedPoint(k, a.step.decimals);
      TextLayoutResult layout;
      drawAlignedText(&layout, label, anchor, DrawPoint{(f32)(p.x + 0.2 * t * nx), (f32)(p.y + 0.2 * t * ny)},
                      PlotDepth, &view->clip, labelStyle, renderer);
    }
  }

  // The grid on the three back planes: plane i holds axis i at its back end.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      // The indices 0, 1 and 2 add up to 3, so this is the remaining axis, along which the lines
      // run. Both choices of j together give a plane its two sets of lines.
      int k = 3 - i - j;
      const AxisTicks& along = ticks[k];
      for (i64 tick = ticks[j].kmin; tick <= ticks[j].kmax; ++tick) {
        // This line would lie on axis k, which is already drawn.
        if (tick == ticks[j].back) continue;
        f64 from[3], to[3];
        from[i] = to[i] = corner[i];
        from[j] = to[j] = (f64)tick * ticks[j].step.step;
        from[k] = (f64)along.kmin * along.step.step;
        to[k] = (f64)along.kmax * along.step.step;
        PlotScreenPoint a = toScreen(view, from, view->panX, view->panY);
        PlotScreenPoint b = toScreen(view, to, view->panX, view->panY);
        if (!finitePoint(a) || !finitePoint(b)) continue;
        f32 width = (tick % 10 == 0 ? 0.2f : 0.1f) * t;
        drawLine(drawPoint(a), drawPoint(b), PlotDepth, view->clip, PlotGridColor, width, &renderer->uiLine2d);
      }
    }
  }
}

// Does nothing while the gesture stays the same, which lets updatePlotSeries call it on each
// update without losing the starting values.
void updatePlotCursor(i32 gesture, const PointerRecord* pointer1, const PointerRecord* pointer2, PlotView* view) {
  if (gesture == view->gesture) return;
  view->gesture = gesture;
  view->pointer1 = pointer1;
  view->pointer2 = pointer2;
  if (pointer1) {
    view->start1X = pointer1->x;
    view->start1Y = pointer1->y;
    screenToData(view, pointer1->x, pointer1->y, view->startData);
  } else {
    view->start1X = view->start1Y = 0;
    view->startData[0] = view->startData[1] = view->startData[2] = 0;
  }
  view->start2X = pointer2 ? pointer2->x : 0;
  view->start2Y = pointer2 ? pointer2->y : 0;
  view->startOrientation = view->orientation;
  view->startZoom = view->zoom;
  view->startPanX = view->panX;
  view->startPanY = view->panY;
}

void updatePlotSeries(PlotView* view, UiState* ui) {
  PointerInteraction hit = interactRect(&view->clip, 1, ui, &view->id);
  i32 first = -1, second = -1;
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (!((hit.pointerMask >> i) & 1) || !(hit.pointerFlags[i] & PointerDown)) continue;
    i64 pressed = ui->pointers[i].pressTime;
    // Keeps the two earliest presses in order. Press times 30, 10, 20 in slots 0, 1, 2 end with
    // first = 1 and second = 2.
    if (first < 0 || pressed < ui->pointers[first].pressTime) {
      second = first;
      first = i;
    } else if (second < 0 || pressed < ui->pointers[second].pressTime) {
      second = i;
    }
  }
  if (first < 0) {
    updatePlotCursor(PlotGestureNone, nullptr, nullptr, view);
    return;
  }
  const PointerRecord* p1 = &ui->pointers[first];
  if (second < 0) {
    f64 dx = p1->x - view->start1X, dy = p1->y - view->start1Y;
    if (view->zoom == 1) {
      updatePlotCursor(PlotGestureRotate, p1, nullptr, view);
      // Measured again because updatePlotCursor may just have moved the start to this pointer. The
      // first offset of a gesture is then 0 and the view does not jump.
      dx = p1->x - view->start1X;
      dy = p1->y - view->start1Y;
      f64 r = view->radius > 0 ? view->radius : 1;
      // Turns by 2 * atan(distance / r) about an axis at right angles to the drag, so dragging by
      // one radius turns 90 degrees.
      Quaternion turn = normalised(Quaternion{-dy / r, dx / r, 0, 1});
      view->orientation = normalised(multiplyQuaternions(view->startOrientation, turn));
    } else {
      updatePlotCursor(PlotGesturePan, p1, nullptr, view);
      dx = p1->x - view->start1X;
      dy = p1->y - view->start1Y;
      // plotTransform multiplies the pan by the zoom, hence the division: at zoom 4 a drag of 40
      // pixels adds 10 to the pan and moves the plot 40 pixels.
      view->panX = view->startPanX + dx / view->zoom;
      view->panY = view->startPanY + dy / view->zoom;
    }
    return;
  }
  const PointerRecord* p2 = &ui->pointers[second];
  updatePlotCursor(PlotGesturePinch, p1, p2, view);
  f64 sx = (f64)view->start1X - view->start2X, sy = (f64)view->start1Y - view->start2Y;
  f64 vx = (f64)p1->x - p2->x, vy = (f64)p1->y - p2->y;
  f64 s = std::hypot(sx, sy), v = std::hypot(vx, vy);
  if (s == 0) {
    // Both pointers pressed on one pixel: no direction to measure from yet,
    // so the pinch starts again from here once they part.
    view->gesture = PlotGestureNone;
    // The gesture was cleared first because an unchanged gesture would return early and keep the
    // old snapshot.
    updatePlotCursor(PlotGesturePinch, p1, p2, view);
    return;
  }
  view->zoom = view->startZoom * v / s;
  if (!(view->zoom >= 1)) view->zoom = 1;
  f64 cosine = v > 0 ? (sx * vx + sy * vy) / (s * v) : 1;
  f64 sine = v > 0 ? (sx * vy - sy * vx) / (s * v) : 0;
  Quaternion turn = {0, 0, 0, 1};
  // Half the sine and half of one plus the cosine stand in the ratio of the half angle's sine and
  // cosine, so normalising gives the turn without trigonometric calls. At 90 degrees both are 0.5
  // and become 0.7071.
  if (!(sine == 0 && cosine <= 0)) turn = normalised(Quaternion{0, 0, sine / 2, (1 + cosine) / 2});
  view->orientation = normalised(multiplyQuaternions(view->startOrientation, turn));
  // Needs the new zoom and orientation set above. It finds where the data point first under
  // pointer 1 would land without pan, and the pan then covers the distance to the pointer.
  PlotScreenPoint at = toScreen(view, view->startData, 0, 0);
  view->panX = (p1->x - at.x) / view->zoom;
  view->panY = (p1->y - at.y) / view->zoom;
}
