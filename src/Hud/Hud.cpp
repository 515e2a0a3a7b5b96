#include "Hud/Hud.h"

#include <cmath>

#include "Foundation/Clipping3d.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace {

static const char widgetSourceFile[] = "Hud/Hud";
// The video area's widget: one per frame, so the id is fixed.
const u32 VideoAreaLine = 27;

const i64 WheelZoomHoldMicroseconds = 1000000;
// A wheel burst beyond this many notches in one frame zooms no further:
// 1.1^1000 is still a finite factor.
const i64 WheelStepLimit = 1000;
// Vertices are f32: a picture geometry beyond this many pixels is not drawn.
const f64 PixelLimit = 1e7;

struct LabelEntry {
  const char* text;
  f64 x, y;       // compass: horizontal direction, not normalised
  f64 elevation;  // ladder: degrees
};

const LabelEntry compassLabels[8] = {
    {"N", 0, 1, 0},   {"NE", 1, 1, 0},   {"E", 1, 0, 0},  {"SE", 1, -1, 0},
    {"S", 0, -1, 0},  {"SW", -1, -1, 0}, {"W", -1, 0, 0}, {"NW", -1, 1, 0},
};
const LabelEntry ladderLabels[8] = {
    {"20", 0, 0, 20},   {"40", 0, 0, 40},   {"60", 0, 0, 60},   {"80", 0, 0, 80},
    {"-20", 0, 0, -20}, {"-40", 0, 0, -40}, {"-60", 0, 0, -60}, {"-80", 0, 0, -80},
};

bool isFinite(f64 v) { return std::isfinite(v); }

Vector3 toCamera(const HudGeometry* g, Vector3 v) {
  const f64* m = g->worldToCamera;
  return Vector3{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                 m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// A camera-frame direction in front of the camera to its picture point.
DrawPoint64 project(const HudGeometry* g, Vector3 c) {
  return DrawPoint64{g->centreX + c.x / c.y * g->focal, g->centreY + c.z / c.y * g->focal};
}

bool isDrawablePoint(DrawPoint64 p) {
  return isFinite(p.x) && isFinite(p.y) && std::fabs(p.x) < PixelLimit && std::fabs(p.y) < PixelLimit;
}

Vector3 sphericalPoint(f64 azimuth, f64 elevation) {
  return Vector3{std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                 std::sin(elevation)};
}

// A world segment clipped to the view and projected; false when nothing of
// it is in view.
bool projectSegment(const HudGeometry* g, Vector3 a, Vector3 b, HudSegment* out) {
  ClippedSegment clipped = clipSegmentToView(ViewTangents{g->tanH, g->tanV}, toCamera(g, a), toCamera(g, b));
  if (clipped.removed) return false;
  if (!(clipped.start.y > 0) || !(clipped.end.y > 0)) return false;
  DrawPoint64 p = project(g, clipped.start), q = project(g, clipped.end);
  if (!isDrawablePoint(p) || !isDrawablePoint(q)) return false;
  *out = HudSegment{(f32)p.x, (f32)p.y, (f32)q.x, (f32)q.y};
  return true;
}

bool insideInclusive(const DrawRect* r, DrawPoint64 p) {
  return r->left <= p.x && p.x <= r->right && r->bottom <= p.y && p.y <= r->top;
}

// A compass direction lifted or lowered (its z replaced) onto one of the
// picture's edge planes: (along - sign x tangent x forward) . camera = 0.
// edge 0 top, 1 bottom, 2 right, 3 left.
bool placeOnEdge(const HudGeometry* g, Vector3 horizontal, i32 edge, DrawPoint64* point) {
  Vector3 base = toCamera(g, horizontal);
  Vector3 up = Vector3{g->worldToCamera[6], g->worldToCamera[7], g->worldToCamera[8]};
  bool vertical = edge < 2;
  f64 t = vertical ? g->tanV : g->tanH;
  f64 sign = (edge == 0 || edge == 2) ? 1 : -1;
  f64 baseAcross = vertical ? base.z : base.x;
  f64 upAcross = vertical ? up.z : up.x;
  // across = sign t forward, for base + z up.
  f64 denominator = upAcross - sign * t * up.y;
  if (denominator == 0) return false;
  f64 z = (sign * t * base.y - baseAcross) / denominator;
  if (!isFinite(z)) return false;
  Vector3 c = {base.x + z * up.x, base.y + z * up.y, base.z + z * up.z};
  if (!(c.y > 0)) return false;
  DrawPoint64 p = project(g, c);
  if (!isDrawablePoint(p)) return false;
  const DrawRect& r = g->labelRect;
  if (vertical ? !(r.left < p.x && p.x < r.right) : !(r.bottom < p.y && p.y < r.top)) return false;
  *point = p;
  return true;
}

// Pieces of the segments outside the box; at most capacity are kept.
i32 cutOutBox(const HudSegment* in, i32 count, RectF32 box, HudSegment* out, i32 capacity) {
  i32 kept = 0;
  for (i32 i = 0; i < count; i += 1) {
    SegmentF32 s = {in[i].x0, in[i].y0, in[i].x1, in[i].y1};
    SegmentF32 inside;
    i32 found = 0;
    u64 codes = clipSegmentToRect(&s, box, &inside, 1, &found);
    if (found == 0) {
      if (kept < capacity) out[kept++] = in[i];
      continue;
    }
    if ((u32)codes != ClipNotMoved && kept < capacity) {
      out[kept++] = HudSegment{in[i].x0, in[i].y0, inside.x0, inside.y0};
    }
    if ((u32)(codes >> 32) != ClipNotMoved && kept < capacity) {
      out[kept++] = HudSegment{inside.x1, inside.y1, in[i].x1, in[i].y1};
    }
  }
  return kept;
}

TextStyle hudTextStyle(f32 size) { return TextStyle{TextColor, TextOutlineColor, TextSelectionColor, size, 0.03f, 0}; }

}  // namespace

CameraView makeDefaultCameraView() {
  f64 tanH = std::tan(25.5 * DegreesToRadians);
  return CameraView{tanH, tanH * 960 / 1440, 0.125f, 0.875f, 0.111f, 1.0f, 0, 0};
}

HudGeometry makeHudGeometry(const CameraView* view, const GimbalAttitude* attitude, DrawRect videoRect) {
  HudGeometry g = {};
  f64 tanH = view->tanHalfHorizontal, tanV = view->tanHalfVertical;
  if (!(isFinite(tanH) && tanH > 0 && isFinite(tanV) && tanV > 0)) return g;
  Quaternion q = attitude->orientation;
  f64 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(isFinite(length) && length > 0)) return g;
  q = Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};

  f64 W = (f64)videoRect.right - videoRect.left, H = (f64)videoRect.top - videoRect.bottom;
  if (!(isFinite(W) && W > 0 && isFinite(H) && H > 0)) return g;
  f64 left = videoRect.left + W * view->left, right = videoRect.left + W * view->right;
  f64 bottom = videoRect.bottom + H * view->bottom, top = videoRect.bottom + H * view->top;
  f64 cx = (left + right) / 2, cy = (bottom + top) / 2;
  f64 halfH = (top - bottom) / 2;
  f64 halfW = halfH * tanH / tanV;
  if (!(right > left && halfH > 0 && isFinite(halfW))) return g;
  if (right - left > 2 * halfW) left = cx - halfW, right = cx + halfW;
  f64 extents[] = {left, right, bottom, top, halfW, halfH / tanV};
  for (f64 e : extents) {
    if (!(std::fabs(e) < PixelLimit)) return g;
  }

  RotationMatrix m = quaternionToRotationMatrix(Quaternion{-q.x, -q.y, -q.z, q.w});
  for (i32 i = 0; i < 9; i += 1) g.worldToCamera[i] = m.m[i];
  g.forward = rotateByQuaternion(Vector3{0, 1, 0}, q);
  g.up = rotateByQuaternion(Vector3{0, 0, 1}, q);
  g.tanH = tanH;
  g.tanV = tanV;
  g.labelRect = DrawRect{(f32)left, (f32)right, (f32)bottom, (f32)top};
  g.centreX = cx;
  g.centreY = cy;
  g.focal = halfH / tanV;
  g.valid = 1;
  return g;
}

i32 placeHudLabels(const HudGeometry* g, HudLabel labels[16]) {
  if (!g->valid) return 0;
  const DrawRect& r = g->labelRect;
  // The ladder's labels stand on the camera's heading, or on its up vector's
  // when the camera looks nearly straight up or down.
  Vector3 h = g->forward.z > 0.9 || g->forward.z < -0.9 ? g->up : g->forward;
  f64 hl = std::sqrt(h.x * h.x + h.y * h.y);
  f64 hx = hl > 0 ? h.x / hl : 0, hy = hl > 0 ? h.y / hl : 1;

  // Which edges a compass label that falls outside may slide along: the
  // ones facing the zenith or nadir.
  bool edges[4] = {false, false, false, false};  // top, bottom, right, left
  if (g->forward.z != 0) {
    Vector3 pole = toCamera(g, Vector3{0, 0, g->forward.z > 0 ? 1.0 : -1.0});
    DrawPoint64 p = project(g, pole);
    edges[0] = p.y < r.bottom;
    edges[1] = p.y > r.top;
    edges[2] = p.x < r.left;
    edges[3] = p.x > r.right;
    if (!edges[0] && !edges[1] && !edges[2] && !edges[3] && insideInclusive(&r, p)) {
      edges[0] = edges[1] = edges[2] = edges[3] = true;
    }
  }
  static const Anchor edgeAnchors[4] = {AnchorTopCentre, AnchorBottomCentre, AnchorRightCentre, AnchorLeftCentre};

  i32 count = 0;
  for (i32 i = 0; i < 16; i += 1) {
    bool compass = i < 8;
    const LabelEntry& e = compass ? compassLabels[i] : ladderLabels[i - 8];
    Vector3 direction;
    if (compass) {
      direction = Vector3{e.x, e.y, 0};
    } else {
      f64 el = e.elevation * DegreesToRadians;
      direction = Vector3{hx * std::cos(el), hy * std::cos(el), std::sin(el)};
    }
    Vector3 c = toCamera(g, direction);
    if (c.y > 0) {
      DrawPoint64 p = project(g, c);
      if (isDrawablePoint(p) && insideInclusive(&r, p)) {
        labels[count++] = HudLabel{e.text, DrawPoint{(f32)p.x, (f32)p.y}, AnchorCentre};
        continue;
      }
    }
    if (!compass) continue;
    for (i32 edge = 0; edge < 4; edge += 1) {
      DrawPoint64 p;
      if (edges[edge] && placeOnEdge(g, direction, edge, &p)) {
        labels[count++] = HudLabel{e.text, DrawPoint{(f32)p.x, (f32)p.y}, edgeAnchors[edge]};
        break;
      }
    }
  }
  return count;
}

i32 collectHudRingSegments(const HudGeometry* g, HudSegment out[HudRingSegmentLimit]) {
  if (!g->valid) return 0;
  i32 count = 0;
  for (i32 ring = -4; ring <= 4; ring += 1) {
    f64 elevation = ring * 20 * DegreesToRadians;
    for (i32 step = 0; step < 72; step += 1) {
      Vector3 a = sphericalPoint(step * 5 * DegreesToRadians, elevation);
      Vector3 b = sphericalPoint((step + 1) * 5 * DegreesToRadians, elevation);
      if (count < HudRingSegmentLimit && projectSegment(g, a, b, &out[count])) count += 1;
    }
  }
  return count;
}

i32 collectHudIndicatorSegments(const HudGeometry* g, const GimbalAttitude* attitude, f32 vehicleYaw,
                                HudSegment out[HudIndicatorSegmentLimit]) {
  if (!g->valid || !isFinite(vehicleYaw) || !isFinite(attitude->yawFromNose)) return 0;
  f64 s = std::atan(g->tanV) / 16;
  Quaternion q = attitude->orientation;
  f64 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
  f64 limit = Pi / 2 - 10 * s;
  f64 p = quaternionToYawPitchRoll(q).pitch;
  p = p > limit ? limit : p < -limit ? -limit : p;
  f64 y = attitude->yawFromNose;
  f64 margin = s / std::cos(p);
  if (!(std::fabs(y) >= margin)) return 0;
  f64 a0 = Pi / 2 - vehicleYaw;
  f64 sign = y > 0 ? 1 : -1;
  f64 arcEnd = a0 - (y - margin * sign);
  Vector3 ends[HudIndicatorSegmentLimit][2];
  i32 n = 0;
  ends[n][0] = sphericalPoint(a0, p - s), ends[n++][1] = sphericalPoint(a0, p);
  ends[n][0] = sphericalPoint(a0, p), ends[n++][1] = sphericalPoint(a0, p + s);
  for (i32 k = 0; k < 20; k += 1) {
    ends[n][0] = sphericalPoint(a0 + (arcEnd - a0) * k / 20, p);
    ends[n++][1] = sphericalPoint(a0 + (arcEnd - a0) * (k + 1) / 20, p);
  }
  ends[n][0] = sphericalPoint(arcEnd, p), ends[n++][1] = sphericalPoint(a0 - y, p + s);
  ends[n][0] = sphericalPoint(arcEnd, p), ends[n++][1] = sphericalPoint(a0 - y, p - s);
  i32 count = 0;
  for (i32 i = 0; i < n; i += 1) {
    if (projectSegment(g, ends[i][0], ends[i][1], &out[count])) count += 1;
  }
  return count;
}

u32 drawHud(HudState* state, DrawRect videoRect, f32 depth, u8 viewId, f32 size, i64 wheelSteps,
            HudDroneState* drone, const ByteWriter* text, const Preferences* preferences, UiState* ui,
            RendererInterface* renderer, i64 now) {
  WidgetId id = {VideoAreaLine, 0, widgetSourceFile};
  PointerInteraction interaction = interactRect(&videoRect, 1, ui, &id);
  u32 pinchedBefore = state->pinchActive;
  u32 tapResult = interaction.tapped && !pinchedBefore ? 1 : 0;
  state->pinchActive = 0;
  bool sizeUsable = isFinite(size) && size > 0;

  // The warnings come first, whatever the camera view holds.
  if (text && text->buffer && sizeUsable && renderer->fontMetrics) {
    i64 length = text->position < text->capacity ? text->position : text->capacity;
    if (length > 0 && text->buffer[length - 1] == '\n') length -= 1;
    if (length > 0) {
      ByteWriter shown = {length, length, 0, text->buffer};
      TextStyle style = hudTextStyle(size);
      TextLayoutResult layout;
      drawWrappedTextInRect(&layout, &shown, AnchorBottomCentre, &videoRect, depth, &style, renderer);
    }
  }

  const CameraView* view = nullptr;
  for (i32 i = 0; i < HudCameraViewCount; i += 1) {
    if (drone->views[i].viewId == viewId) view = &drone->views[i];
  }
  if (!view || !sizeUsable || view->attitudeIndex >= HudGimbalAttitudeCount) return tapResult;
  const GimbalAttitude* attitude = &drone->attitudes[view->attitudeIndex];
  HudGeometry geometry = makeHudGeometry(view, attitude, videoRect);
  if (!geometry.valid) return tapResult;

  f32 W = videoRect.right - videoRect.left, H = videoRect.top - videoRect.bottom;
  if (view->attitudeIndex == 0 && ui->pointers) {
    // The pointers on the video, earliest press first.
    i32 pressed[PointerSlotCount];
    i32 pressedCount = 0;
    i32 tapper = -1;
    for (i32 i = 0; i < PointerSlotCount; i += 1) {
      if (!((interaction.pointerMask >> i) & 1)) continue;
      u32 flags = interaction.pointerFlags[i];
      if ((flags & PointerTap) &&
          (tapper < 0 || ui->pointers[i].pressTime < ui->pointers[tapper].pressTime)) {
        tapper = i;
      }
      if (!(flags & PointerDown)) continue;
      i32 at = pressedCount++;
      while (at > 0 && ui->pointers[pressed[at - 1]].pressTime > ui->pointers[i].pressTime) {
        pressed[at] = pressed[at - 1];
        at -= 1;
      }
      pressed[at] = i;
    }
    if (tapper >= 0 && drone->cameraDeviceKind == 2) {
      const PointerRecord& p = ui->pointers[tapper];
      drone->trackPoint = TrackPointRequest{1, (p.x - videoRect.left) * 1280 / W,
                                            (1 - (p.y - videoRect.bottom) / H) * 720};
      tapResult = 0;
    }
    if (pressedCount == 0) {
      if (interaction.hovered && wheelSteps != 0) {
        i64 steps = wheelSteps > WheelStepLimit ? WheelStepLimit : wheelSteps < -WheelStepLimit ? -WheelStepLimit
                                                                                               : wheelSteps;
        f64 demand = drone->zoomDemand * std::pow(1.1, (f64)-steps);
        // A demand the camera drivers could not divide by is left alone.
        if (isFinite(demand) && demand > 0) {
          drone->zoomDemand = demand;
          state->lastWheelTime = now;
        }
      }
    } else if (pressedCount == 1) {
      const PointerRecord& p = ui->pointers[pressed[0]];
      if (interaction.pointerFlags[pressed[0]] & PointerHoldPhase) {
        DrawRect start = rectAroundPoint(DrawPoint{p.pressX, p.pressY}, size);
        DrawRect current = rectAroundPoint(DrawPoint{p.x, p.y}, 2 * size);
        drawColoredRectWithRenderer(start, depth, videoRect, 2, size, DragCircleFillColor, DragCircleOutlineColor,
                                    &renderer->uiColoredRect, renderer);
        drawColoredRectWithRenderer(current, depth, videoRect, 2, 2 * size, DragCircleFillColor, DragCircleOutlineColor,
                                    &renderer->uiColoredRect, renderer);
        f64 t = geometry.tanH;
        f64 pitchRate = (f64)(p.pressY - p.y) * 5 * t / size;
        f64 yawRate = (f64)(p.pressX - p.x) * 5 * t / size;
        if (isFinite(pitchRate) && isFinite(yawRate)) {
          drone->pitchRateDemand = (f32)pitchRate;
          drone->yawRateDemand = (f32)yawRate;
        }
      }
    } else {
      const PointerRecord& a = ui->pointers[pressed[0]];
      const PointerRecord& b = ui->pointers[pressed[1]];
      if (!pinchedBefore) state->pinchStartTangent = view->tanHalfVertical;
      f64 d0 = std::hypot((f64)a.pressX - b.pressX, (f64)a.pressY - b.pressY);
      f64 d1 = std::hypot((f64)a.x - b.x, (f64)a.y - b.y);
      if (d0 > 0 && d1 > 0) {
        f64 demand = state->pinchStartTangent * d1 / d0;
        if (isFinite(demand) && demand > 0) {
          drone->zoomRequestActive = 1;
          drone->zoomDemand = demand;
        }
      }
      state->pinchActive = 1;
      tapResult = 0;
    }
  }

  bool shown = drone->pitchRateDemand != 0 || drone->yawRateDemand != 0 || drone->positionRequest ||
               attitude->manualControl || preferences->alwaysShowHUD;
  if (shown) {
    TextStyle style = hudTextStyle(size);
    const DrawRect& r = geometry.labelRect;
    HudLabel labels[16];
    i32 labelCount = placeHudLabels(&geometry, labels);
    RectF32 boxes[16];
    i32 boxCount = 0;
    for (i32 i = 0; i < labelCount; i += 1) {
      TextLayoutResult layout = {};
      drawAlignedText(&layout, makeString(labels[i].text), labels[i].anchor, labels[i].point, depth, &videoRect,
                      &style, renderer);
      DrawRect b = layout.bounds;
      f32 shrink = 0.2f * (b.top - b.bottom);
      b.top -= shrink;
      b.bottom += shrink;
      b = DrawRect{b.left > r.left ? b.left : r.left, b.right < r.right ? b.right : r.right,
                   b.bottom > r.bottom ? b.bottom : r.bottom, b.top < r.top ? b.top : r.top};
      if (b.left < b.right && b.bottom < b.top) {
        f32 grow = size / 8;
        boxes[boxCount++] = RectF32{b.left - grow, b.right + grow, b.bottom - grow, b.top + grow};
      }
    }

    enum { Capacity = HudRingSegmentLimit + HudIndicatorSegmentLimit };
    HudSegment lists[2][Capacity];
    i32 count = collectHudRingSegments(&geometry, lists[0]);
    count += collectHudIndicatorSegments(&geometry, attitude, drone->vehicleYaw, lists[0] + count);
    i32 current = 0;
    for (i32 i = 0; i < boxCount; i += 1) {
      count = cutOutBox(lists[current], count, boxes[i], lists[1 - current], Capacity);
      current = 1 - current;
    }
    Line2dBatch* lines = &renderer->uiLine2d;
    i32 first = lines->vertexCount;
    for (i32 i = 0; i < count; i += 1) {
      const HudSegment& s = lists[current][i];
      drawLine(DrawPoint{s.x0, s.y0}, DrawPoint{s.x1, s.y1}, depth, videoRect, MapLineColor, size / 20, lines);
    }
    // The black edge lies just behind the white line, which would otherwise
    // lose to it at an equal depth.
    duplicateLineQuads(first, depth - 0.0001f, MapLineOutlineColor, size / 8, lines);
  }

  if (!state->pinchActive && state->lastWheelTime != 0 && now - state->lastWheelTime < WheelZoomHoldMicroseconds) {
    drone->zoomRequestActive = 1;
  }
  return tapResult;
}
