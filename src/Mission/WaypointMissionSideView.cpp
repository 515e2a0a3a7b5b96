// The waypoint mission as an altitude profile along its route: axes, terrain,
// the low-altitude margin and the airspace band under the legs, the snap
// altitude along the route with its two draggable lines, the safety check's
// warning with its acknowledgement, markers that drag up and down (and along
// straight stretches), the "Delete" balloon, insertion handles and the legs'
// ignition toggle.
//
// Sections:
//   The route along the mission         points, distances, positions, terrain
//   Texts, units and axes               warnings, tick steps, snap labels, axes
//   Legs and snap lines                 collinear corners, leg strips, snap drags
//   One frame, step by step             the frame record and its steps
//   The side view                       waypointMissionSideView itself
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Maps/ElevationMaps.h"
#include "Mission/MissionMapDrawing.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Mission/WaypointMissionSideView";

enum : u32 {
  SideWarningIdLine = 1200,
  SideMarkerIdLine = 1831,
  SideHandleIdLine = 2100,
  FirstSegmentStripIdLine = 2441,
  SecondSegmentStripIdLine = 2449,
  LegStripIdLine = 2506,
  AboveGroundLineIdLine = 2628,
  AboveTakeoffLineIdLine = 2629,
};

static const i64 AcknowledgedNoticeMicroseconds = 10000000;

// ---- The route along the mission ------------------------------------------------------

struct ProfileRoute {
  i32 count;             // points: the start (drone or waypoint 0), then the waypoints
  i32 firstWaypoint;     // index of waypoint 0 among the points
  LngLat points[WaypointCapacity + 1];
  f64 altitudes[WaypointCapacity + 1];
  f64 distances[WaypointCapacity + 1];
  f64 length;
  f64 yaw;
  i32 guideCount;
  f32 guideX[WaypointCapacity + 1];
};

static void buildRoute(ProfileRoute* r, const WaypointMissionEditor* e, const VehicleState* v) {
  i32 n = e->waypointCount < 0 ? 0 : e->waypointCount > WaypointCapacity ? WaypointCapacity : e->waypointCount;
  r->count = 0;
  r->firstWaypoint = 0;
  r->yaw = v ? v->yaw : 0;
  if (v && v->positionTime != 0) {
    r->points[0] = LngLat{v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
    r->altitudes[0] = v->relativeAltitude;
    r->count = 1;
    r->firstWaypoint = 1;
  }
  for (i32 i = 0; i < n; ++i) {
    LngLat p = waypointLngLat(e->waypoints[i].point);
    if (r->count > 0) p.longitude = wrapAngleNear(p.longitude, r->points[r->count - 1].longitude);
    r->points[r->count] = p;
    r->altitudes[r->count] = e->waypoints[i].altitude;
    ++r->count;
  }
  r->length = 0;
  for (i32 i = 0; i < r->count; ++i) {
    if (i > 0) {
      f64 east = (r->points[i].longitude - r->points[i - 1].longitude) * e->metersPerDegreeLongitude;
      f64 north = (r->points[i].latitude - r->points[i - 1].latitude) * e->metersPerDegreeLatitude;
      r->length += std::sqrt(east * east + north * north);
    }
    r->distances[i] = r->length;
  }
}

// The route's position at a distance, extrapolated along the first or last
// leg, or along the drone's heading when there is no leg.
static LngLat routePositionAt(const ProfileRoute* r, const WaypointMissionEditor* e, f64 d) {
  if (r->count == 0) return LngLat{0, 0};
  if (r->count == 1 || r->length <= 0) {
    f64 east = e->metersPerDegreeLongitude > 0 ? std::sin(r->yaw) / e->metersPerDegreeLongitude : 0;
    f64 north = e->metersPerDegreeLatitude > 0 ? std::cos(r->yaw) / e->metersPerDegreeLatitude : 0;
    return LngLat{r->points[0].longitude + east * d, r->points[0].latitude + north * d};
  }
  // The first leg that ends at or past d, else the last.
  i32 leg = (i32)(std::lower_bound(r->distances + 1, r->distances + r->count - 1, d) - r->distances);
  f64 span = r->distances[leg] - r->distances[leg - 1];
  f64 f = span > 0 ? (d - r->distances[leg - 1]) / span : 0;
  const LngLat& a = r->points[leg - 1];
  const LngLat& b = r->points[leg];
  return LngLat{a.longitude + (b.longitude - a.longitude) * f, a.latitude + (b.latitude - a.latitude) * f};
}

static f64 terrainAbove(const ElevationMapLoader* maps, const WaypointMissionEditor* e, LngLat p) {
  f32 t = lookUpElevation(maps, p, UnknownElevation);
  if (t == UnknownElevation || e->referenceElevation == UnknownElevation) return 0;
  return (f64)t - (f64)e->referenceElevation;
}

// An upright rectangle needs no polygon clipping: its edges are clamped.
static void fillColumn(f32 x0, f32 x1, f32 y0, f32 y1, const DrawRect& clip, f32 depth, u32 color,
                       RendererInterface* renderer) {
  x0 = std::fmax(x0, clip.left), x1 = std::fmin(x1, clip.right);
  y0 = std::fmax(y0, clip.bottom), y1 = std::fmin(y1, clip.top);
  if (!(y1 > y0) || !(x1 > x0)) return;
  // The fan's order faces the camera as the clipped fill's did.
  DrawPoint quad[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  drawConvexPolygon(quad, 4, depth, color, &renderer->mapColored2d);
}

// ---- Texts, units and axes ------------------------------------------------------------

static const char* warningText(u32 status) {
  switch (status) {
    case SafetyMissionTooLong:
      return "The mission is too long.\nThe remaining portion will not be safety checked.\nClick here to acknowledge.";
    case SafetyLowAltitude:
      return "Low altitude warning.\nClick here to acknowledge\nand continue checking.";
    case SafetyNoTerrain:
      return "No terrain data along the route.\nClick here to acknowledge\nand continue checking.";
    default:
      return nullptr;
  }
}


static f64 unitFactor(u32 units) { return units >= UnitsImperialFeetPerSecond ? FeetPerMetre : 1; }

// The axes' step in metres: the first of 0.1, 0.2, 0.5, 1, ... 5e8 display
// units that keeps labels about 6 text sizes apart.
f64 sideViewTickStep(f64 textSize, f64 scale, u32 units) {
  static const f64 series[30] = {0.1, 0.2, 0.5, 1,   2,   5,   10,  20,  50,  1e2, 2e2, 5e2, 1e3, 2e3, 5e3,
                                 1e4, 2e4, 5e4, 1e5, 2e5, 5e5, 1e6, 2e6, 5e6, 1e7, 2e7, 5e7, 1e8, 2e8, 5e8};
  f64 u = unitFactor(units);
  f64 wanted = 6 * textSize / scale * u;
  for (i32 i = 0; i < 30; ++i) {
    f64 next = i + 1 < 30 ? series[i + 1] : 1e9;
    if (wanted < (series[i] + next) / 2) return series[i] / u;
  }
  return 1e9 / u;
}

// A snap setting as the line drag stores it: metres on 0.5 m, or whole feet.
f64 roundSnapSetting(f64 metres, u32 units) {
  if (unitFactor(units) == 1) return (f64)roundHalfAwayFromZero(metres * 2) / 2;
  return metresFromFeet((f64)roundHalfAwayFromZero(metres * FeetPerMetre));
}

static String snapSettingLabel(f64 metres, u32 units, const char* metricPattern, const char* feetPattern) {
  String out;
  if (unitFactor(units) == 1) return *formatDec(&out, metricPattern, roundHalfAwayFromZero(metres * 10), 1);
  return *formatInt(&out, feetPattern, roundHalfAwayFromZero(metres * FeetPerMetre));
}

static const TextStyle LabelStyle = {TextColor, TextOutlineColor, TextSelectionColor, 0, 0.03f, 0};

static void drawTick(DrawPoint a, DrawPoint b, f32 depth, const DrawRect& clip, f32 H, f32 T,
                     RendererInterface* renderer) {
  drawLine(a, b, depth + 0.0001f, clip, MapLineColor, H / 18, &renderer->mapLine2d);
  drawLine(a, b, depth, clip, MapLineOutlineColor, H / 18 + 0.1f * T, &renderer->mapLine2d);
}

static void drawAxes(const DrawRect& panel, f64 length, f32 layer, f32 T, const PanZoomView* view, u32 units,
                     RendererInterface* renderer) {
  f32 H = 1.8f * T;
  f64 scale = view->scale > 0 ? view->scale : 1;
  f64 step = sideViewTickStep(T, scale, units);
  TextStyle style = LabelStyle;
  style.size = T;
  f32 depth = layer + 0.0024f;
  // Altitudes along the right edge, from 3 T above the bottom.
  f64 low = screenToWorld(DrawPoint{panel.right, panel.bottom + 3 * T}, view).y;
  f64 high = screenToWorld(DrawPoint{panel.right, panel.top}, view).y;
  f64 first = std::ceil(low / step), last = std::floor(high / step);
  if (last - first < 1000) {
    for (f64 j = first; j <= last; ++j) {
      f32 y = worldToScreen(DrawPoint64{0, j * step}, view).y;
      drawTick(DrawPoint{panel.right - 0.5f * T, y}, DrawPoint{panel.right, y}, depth, panel, H, T, renderer);
      TextLayoutResult layout;
      drawAlignedText(&layout, formatHeight(j * step, step, units), AnchorRightCentre,
                      DrawPoint{panel.right - 0.75f * T, y}, depth + 0.0001f, &panel, &style, renderer);
    }
  }
  // Distances along the bottom edge, over the route only, and its length.
  f64 left = screenToWorld(DrawPoint{panel.left, panel.bottom}, view).x;
  f64 right = screenToWorld(DrawPoint{panel.right, panel.bottom}, view).x;
  DrawRect endLabel = {1, -1, 1, -1};
  if (length >= left && length <= right) {
    f32 x = worldToScreen(DrawPoint64{length, 0}, view).x;
    drawTick(DrawPoint{x, panel.bottom}, DrawPoint{x, panel.bottom + 0.5f * T}, depth, panel, H, T, renderer);
    TextLayoutResult layout;
    drawAlignedText(&layout, formatHeight(length, step / 10, units), AnchorBottomCentre,
                    DrawPoint{x, panel.bottom + 0.75f * T}, depth + 0.0001f, &panel, &style, renderer);
    endLabel = layout.bounds;
  }
  first = std::ceil(std::fmax(0, left) / step);
  last = std::floor(std::fmin(length, right) / step);
  if (last - first < 1000) {
    for (f64 j = first; j <= last; ++j) {
      f32 x = worldToScreen(DrawPoint64{j * step, 0}, view).x;
      drawTick(DrawPoint{x, panel.bottom}, DrawPoint{x, panel.bottom + 0.5f * T}, depth, panel, H, T, renderer);
      // A label that would run into the length's is left out.
      String label = formatHeight(j * step, step, units);
      ByteWriter bytes = makeByteWriter(label.text, label.length);
      bytes.position = label.length;
      f32 half = measureTextLines(&bytes, &style, renderer->fontMetrics).x / 2;
      if (x - half < endLabel.right && endLabel.left < x + half) continue;
      TextLayoutResult layout;
      drawAlignedText(&layout, label, AnchorBottomCentre, DrawPoint{x, panel.bottom + 0.75f * T}, depth + 0.0001f,
                      &panel, &style, renderer);
    }
  }
}

// ---- Legs and snap lines --------------------------------------------------------------

// A waypoint in a straight line with the point before it and the waypoint
// after it slides along that line.
static bool isCollinear(const ProfileRoute* r, const WaypointMissionEditor* e, i32 k) {
  if (k < 1 || k + 1 >= r->count) return false;
  f64 ax = (r->points[k].longitude - r->points[k - 1].longitude) * e->metersPerDegreeLongitude;
  f64 ay = (r->points[k].latitude - r->points[k - 1].latitude) * e->metersPerDegreeLatitude;
  f64 bx = (r->points[k + 1].longitude - r->points[k].longitude) * e->metersPerDegreeLongitude;
  f64 by = (r->points[k + 1].latitude - r->points[k].latitude) * e->metersPerDegreeLatitude;
  f64 lengths = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
  return lengths > 0 && (ax * bx + ay * by) / lengths > 0.99;
}

static MapPoint mapPointOf(LngLat p, f64 nearX) {
  return MapPoint{longitudeToMapX(p.longitude, nearX), latitudeToMapY(p.latitude)};
}

static void legStrip(DrawPoint a, DrawPoint b, f32 H, const DrawRect& clip, u32 idLine, Waypoint* w, UiState* ui) {
  ThickSegment strip = {a.x, a.y, b.x, b.y};
  WidgetId id = {idLine, w->id, widgetSourceFile};
  PointerInteraction in = interactThickSegment(&strip, H / 8, &clip, 0, ui, &id);
  if (in.tapped) w->ignitePreviousSegment = !w->ignitePreviousSegment;
  releaseHeldPointers(ui, &in);
}

static void drawLeg(DrawPoint a, DrawPoint b, bool uploaded, f32 depth, const DrawRect& clip, u32 color, f32 H,
                    f64 period, f64 dash, Line2dBatch* lines) {
  if (uploaded) {
    drawLine(a, b, depth, clip, color, H / 18, lines);
  } else {
    drawDashedLine(DrawPoint64{a.x, a.y}, DrawPoint64{b.x, b.y}, depth, clip, color, H / 18, period, dash, lines);
  }
}

// The two snap lines: which pointers press on them, and their drags.
static void dragSnapLines(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                          const ProfileRoute* route, const DrawRect& clip, f32 layer, f32 T, PanZoomView* view,
                          UiState* ui, Preferences* preferences, RendererInterface* renderer) {
  f32 H = 1.8f * T;
  const WidgetId lineIds[2] = {{AboveGroundLineIdLine, 0, widgetSourceFile},
                               {AboveTakeoffLineIdLine, 0, widgetSourceFile}};
  i32 owned = -1;
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (ui->pointers[i].state != 2) continue;
    const WidgetId* owner = &ui->captures[i].owner;
    if (!isSameWidgetId(owner, &lineIds[0]) && !isSameWidgetId(owner, &lineIds[1])) continue;
    if (owned < 0 || ui->pointers[i].pressTime < ui->pointers[owned].pressTime) owned = i;
  }
  u32 mode = preferences->waypointSnapAltitudeMode;
  f64 A = preferences->waypointSnapAltitudeAboveGroundLevelM;
  f64 K = preferences->waypointSnapAltitudeAboveTakeoffLocationM;
  // The above-ground line at a screen x and which lines are in force there.
  auto lineYs = [&](f32 x, f32 ys[2], bool inForce[2]) {
    f64 d = screenToWorld(DrawPoint{x, clip.bottom}, view).x;
    f64 ground = A + terrainAbove(elevationMaps, editor, routePositionAt(route, editor, d));
    ys[0] = worldToScreen(DrawPoint64{d, ground}, view).y;
    ys[1] = worldToScreen(DrawPoint64{d, K}, view).y;
    inForce[0] = mode == 0 || (mode == 2 && ground > K);
    inForce[1] = mode == 1 || (mode == 2 && K >= ground);
  };
  u32 pressHits[2] = {0, 0}, currentHits[2] = {0, 0};
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    const PointerRecord& p = ui->pointers[i];
    if (owned >= 0 ? i != owned : (p.state != 2 || !isNoWidget(&ui->captures[i].owner))) continue;
    for (i32 which = 0; which < 2; ++which) {
      DrawPoint at = which == 0 ? DrawPoint{p.pressX, p.pressY} : DrawPoint{p.x, p.y};
      f32 ys[2];
      bool inForce[2];
      lineYs(at.x, ys, inForce);
      for (i32 line = 0; line < 2; ++line) {
        if (!inForce[line] || !(std::fabs(at.y - ys[line]) <= H / 4)) continue;
        (which == 0 ? pressHits : currentHits)[line] |= 1u << i;
      }
    }
  }
  for (i32 line = 0; line < 2; ++line) {
    PointerInteraction in = updateInteraction(pressHits[line], currentHits[line], 0, ui, &lineIds[line]);
    i32 pointer = earliestPointer(&in, ui);
    if (pointer < 0 || pointer >= PointerDragCount) continue;
    u32 flags = in.pointerFlags[pointer];
    const PointerRecord& p = ui->pointers[pointer];
    f32 ys[2];
    bool inForce[2];
    if (flags & PointerCapturedNow) {
      lineYs(p.pressX, ys, inForce);
      editor->dragOffsets[pointer][0] = 0;
      editor->dragOffsets[pointer][1] = ys[line] - p.pressY;
    }
    if (!(flags & PointerDown)) continue;
    lineYs(p.x, ys, inForce);
    f64 scale = view->scale > 0 ? view->scale : 1;
    f64 old = line == 0 ? A : K;
    f64 value = roundSnapSetting(old + (p.y + editor->dragOffsets[pointer][1] - ys[line]) / scale, preferences->units);
    String label;
    if (line == 0) {
      label = snapSettingLabel(value, preferences->units, "@ m AGL", "@ ft AGL");
      setSnapAltitudeAboveGround(value, editor, elevationMaps, preferences);
    } else {
      label = snapSettingLabel(value, preferences->units, "@ m ATL", "@ ft ATL");
      if (editor->referenceSource == ReferenceSourceFirstWaypoint) {
        appendCString(&label, "\n(assuming takeoff at waypoint 1)");
      } else if (editor->referenceSource == ReferenceSourceDrone) {
        appendCString(&label, "\n(assuming takeoff at drone's current position)");
      }
      setSnapAltitudeAboveTakeoff(value, editor, elevationMaps, preferences);
    }
    TextStyle style = LabelStyle;
    style.size = T;
    TextLayoutResult layout;
    drawAlignedText(&layout, label, AnchorBottomCentre, DrawPoint{p.x, p.y + 3 * T}, layer + 0.0024f, &clip, &style,
                    renderer);
  }
}

// Snap marks along the visible route, spaced to the zoom and aligned to its
// end: dots on the above-ground line where it is in force, dashes at K
// elsewhere.
static void drawSnapMarks(const WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                          const ProfileRoute* route, const DrawRect& panel, f32 layer, f32 T, const PanZoomView* view,
                          const Preferences* preferences, RendererInterface* renderer) {
  f32 H = 1.8f * T;
  f64 scale = view->scale > 0 ? view->scale : 1;
  f64 spacing = std::pow(2.0, std::round(std::log2(H / (2 * scale))));
  f64 left = std::fmax(0, screenToWorld(DrawPoint{panel.left, panel.bottom}, view).x);
  f64 right = std::fmin(route->length, screenToWorld(DrawPoint{panel.right, panel.bottom}, view).x);
  if (!(spacing > 0) || !(left <= right)) return;
  f64 first = std::ceil((route->length - right) / spacing), last = std::floor((route->length - left) / spacing);
  if (!(last - first < 10000)) return;
  u32 mode = preferences->waypointSnapAltitudeMode;
  f64 A = preferences->waypointSnapAltitudeAboveGroundLevelM;
  f64 K = preferences->waypointSnapAltitudeAboveTakeoffLocationM;
  for (f64 j = first; j <= last; ++j) {
    f64 d = route->length - j * spacing;
    f64 ground = A + terrainAbove(elevationMaps, editor, routePositionAt(route, editor, d));
    if (mode == 0 || (mode == 2 && ground > K)) {
      DrawPoint p = worldToScreen(DrawPoint64{d, ground}, view);
      f32 r = H / 14;
      drawColoredRect(DrawRect{p.x - r, p.x + r, p.y - r, p.y + r}, layer + 0.0024f, panel, 0.05f * T, r, SnapMarkColor,
                      MapLineOutlineColor, &renderer->mapColoredRect, renderer->halfWindowWidth,
                      renderer->halfWindowHeight);
    } else {
      DrawPoint a = worldToScreen(DrawPoint64{d - 0.2 * spacing, K}, view);
      DrawPoint b = worldToScreen(DrawPoint64{d + 0.2 * spacing, K}, view);
      drawLine(a, b, layer + 0.0023f, panel, SnapMarkColor, H / 18, &renderer->mapLine2d);
      drawLine(a, b, layer + 0.0022f, panel, MapLineOutlineColor, H / 18 + 0.1f * T, &renderer->mapLine2d);
    }
  }
}

// ---- One frame, step by step ----------------------------------------------------------

// What every step of one frame of the side view reads: the mission and the
// route along it, the panel (also the clip), the sizes and the services.
struct SideViewFrame {
  WaypointMissionEditor* editor;
  const ElevationMapLoader* elevationMaps;
  const VehicleState* vehicle;
  ProfileRoute* route;
  DrawRect panel;
  DrawRect clip;
  f32 layer, T, H;
  PanZoomView* view;
  UiState* ui;
  Preferences* preferences;
  RendererInterface* renderer;
  TextStyle labelStyle;
  i64 now;
};

// What the pilot asked of the profile this frame, applied once it is drawn:
// the waypoint whose "Delete" was tapped, and the leg whose insertion handle
// was pressed (by the id of the waypoint it ends at).
struct ProfileEdits {
  u32 deleteId;
  u32 chosenEndId;
  i32 chosenLeg;
};

// The view spans the route with a kilometre either side, from 50 m below the
// reference to 50 m over the highest point (at least 100 m).
static void fitViewToRoute(const SideViewFrame* f, DrawRect inner) {
  const ProfileRoute* route = f->route;
  f64 highest = 100;
  for (i32 i = 0; i < route->count; ++i) highest = std::fmax(highest, route->altitudes[i] + 50);
  // While one of its widgets holds a pointer the range only grows: a top
  // that fell with the dragged waypoint would slide the view under it.
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (f->ui->pointers[i].state == 2 && f->ui->captures[i].owner.file == widgetSourceFile) {
      highest = std::fmax(highest, f->view->content.top);
    }
  }
  WorldBox content = {-1000, route->length + 1000, -50, highest};
  updatePanZoomView(f->view, &inner, &inner, &content, 0, 0, 1);
}

// The safety check's warning, a dot with its text, and its acknowledgement;
// true when the warning was tapped this frame.
static bool drawSafetyWarning(const SideViewFrame* f) {
  WaypointMissionEditor* editor = f->editor;
  const DrawRect& clip = f->clip;
  f32 T = f->T;
  RendererInterface* renderer = f->renderer;
  bool acknowledged = false;
  if (const char* text = warningText(editor->safetyStatus)) {
    f64 x = editor->warningDistance + editor->approachDistance;
    DrawPoint dot = worldToScreen(DrawPoint64{x, editor->warningAltitude}, f->view);
    f32 radius = f->H / 3;
    drawColoredRect(DrawRect{dot.x - radius, dot.x + radius, dot.y - radius, dot.y + radius}, f->layer + 0.009f, clip,
                    0.05f * T, radius, WarningColor, MapLineOutlineColor, &renderer->mapColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    TextLayoutResult layout;
    drawAlignedText(&layout, makeString(text), AnchorTopCentre, DrawPoint{dot.x, dot.y - radius}, f->layer + 0.009f,
                    &clip, &f->labelStyle, renderer);
    WidgetId id = {SideWarningIdLine, 0, widgetSourceFile};
    PointerInteraction in = interactRect(&layout.bounds, 0, f->ui, &id);
    if (in.tapped) {
      editor->acknowledgementTime = f->now;
      editor->checkedToDistance =
          editor->safetyStatus == SafetyMissionTooLong ? 1e13 : editor->warningDistance + 0.1;
      acknowledged = true;
    }
  } else if (editor->safetyStatus == SafetyAllAcknowledged && editor->acknowledgementTime != 0 &&
             f->now - editor->acknowledgementTime < AcknowledgedNoticeMicroseconds) {
    TextLayoutResult layout;
    DrawRect band = {f->panel.left, f->panel.right, f->panel.bottom, f->panel.bottom + 2 * T};
    drawAlignedText(&layout, makeString("All warnings acknowledged. You may start the mission."), AnchorCentre,
                    DrawPoint{(band.left + band.right) / 2, (band.bottom + band.top) / 2}, f->layer + 0.009f, &clip,
                    &f->labelStyle, renderer);
  }
  return acknowledged;
}

// A waypoint not yet uploaded drags up and down, along straight stretches
// too, snapping to the snap altitude there; route point k and its screen
// point *p follow the drag. A tap selects it, or clears the selection.
static void dragWaypointMarker(const SideViewFrame* f, i32 k, i32 i, bool selected, f32 m, DrawPoint* p) {
  WaypointMissionEditor* editor = f->editor;
  ProfileRoute* route = f->route;
  const DrawRect& clip = f->clip;
  UiState* ui = f->ui;
  Waypoint* w = &editor->waypoints[i];
  DrawRect hit = {std::fmax(p->x - m / 2, clip.left), std::fmin(p->x + m / 2, clip.right),
                  std::fmax(p->y, clip.bottom), std::fmin(p->y + m, clip.top)};
  WidgetId id = {SideMarkerIdLine, w->id, widgetSourceFile};
  PointerInteraction in = interactRect(&hit, 0, ui, &id);
  i32 pointer = earliestPointer(&in, ui);
  if (pointer < 0 || pointer >= PointerDragCount) return;
  u32 flags = in.pointerFlags[pointer];
  const PointerRecord& record = ui->pointers[pointer];
  if (flags & PointerCapturedNow) {
    editor->dragOffsets[pointer][0] = p->x - record.x;
    editor->dragOffsets[pointer][1] = p->y - record.y;
  }
  if (flags & PointerHoldBegan) {
    emptyEditHistory(&editor->redo);
    if (void* area = pushEditRecord(&editor->undo, moveWaypoint, sizeof(WaypointMove))) {
      WaypointMove move = {w->point.x, w->point.y, w->altitude, w->id, 0};
      memcpy(area, &move, sizeof move);
    }
  }
  if ((flags & PointerHoldPhase) && (flags & PointerDown)) {
    resetSafetyCheckFrom(editor, i);
    DrawPoint target = {record.x + editor->dragOffsets[pointer][0], record.y + editor->dragOffsets[pointer][1]};
    DrawPoint64 world = screenToWorld(target, f->view);
    bool slid = false;
    if (isCollinear(route, editor, k)) {
      // Along the straight line, no nearer than 1 m to either neighbour.
      f64 before = route->distances[k - 1], after = route->distances[k + 1];
      if (before + 1 <= after - 1) {
        f64 x = std::fmin(std::fmax(world.x, before + 1), after - 1);
        f64 t = (x - before) / (after - before);
        const LngLat& a = route->points[k - 1];
        const LngLat& b = route->points[k + 1];
        w->point = mapPointOf(
            LngLat{a.longitude + (b.longitude - a.longitude) * t, a.latitude + (b.latitude - a.latitude) * t},
            w->point.x);
        slid = true;
      }
    }
    // Magnetic snapping to the snap altitude there.
    f64 altitude = world.y;
    f32 t = lookUpElevation(f->elevationMaps, waypointLngLat(w->point), UnknownElevation);
    f64 snap = snapAltitudeAt(f->preferences, t, editor->referenceElevation);
    if (std::fabs(worldToScreen(DrawPoint64{0, snap}, f->view).y - target.y) <= f->H / 4) altitude = snap;
    w->altitude = altitude;
    if (slid) {
      i32 guides = route->guideCount;
      buildRoute(route, editor, f->vehicle);
      route->guideCount = guides;
    }
    route->altitudes[k] = altitude;
    *p = worldToScreen(DrawPoint64{route->distances[k], altitude}, f->view);
  }
  if (flags & PointerTap) editor->selectedId = selected ? 0 : w->id;
}

// Waypoint i's marker of size m at p: its picture (yellow when the next leg
// ignites), its number, the snap mark when it sits on the snap altitude, and
// the "Delete" balloon while it is selected and not uploaded.
static void drawWaypointMarker(const SideViewFrame* f, i32 i, bool selected, f32 m, DrawPoint p,
                               const i32 markerImages[4], bool terrainSnaps, f32 terrain, ProfileEdits* edits) {
  WaypointMissionEditor* editor = f->editor;
  const Waypoint* w = &editor->waypoints[i];
  const DrawRect& clip = f->clip;
  f32 T = f->T;
  RendererInterface* renderer = f->renderer;
  bool nextIgnites = i + 1 < editor->waypointCount && editor->waypoints[i + 1].ignitePreviousSegment;
  i32 image = markerImages[(nextIgnites ? 2 : 0) + (i + 1 < 100 ? 0 : 1)];
  f32 depth = f->layer + 0.005f + (f32)(editor->waypointCount - i) * 0.0002f;
  if (image >= 0) {
    drawImageAnchored(p, depth, AnchorBottomCentre, DrawPoint64{1, 0}, m, clip, 0, image, &renderer->markerTextured2d,
                      renderer);
  }
  bool inPanel = p.x + m / 2 > clip.left && p.x - m / 2 < clip.right && p.y + m > clip.bottom && p.y - m < clip.top;
  // The number is formatted only when it can show.
  if (renderer->fontMetrics && inPanel) {
    TextStyle numberStyle = {TextOnLightColor, NoOutlineColor, TextSelectionColor, m / 1.8f, 0, 0};
    TextLayoutResult layout;
    drawAlignedText(&layout, stringFromInteger(i + 1), AnchorCentre, DrawPoint{p.x, p.y + 0.72f * m}, depth, &clip,
                    &numberStyle, renderer);
  }
  // A waypoint on its snap altitude gets a small mark, where it can show and
  // the snap altitude uses the terrain.
  f32 t = inPanel && terrainSnaps ? terrain : UnknownElevation;
  if (inPanel && std::fabs(w->altitude - snapAltitudeAt(f->preferences, t, editor->referenceElevation)) <= 0.001) {
    f32 r = f->H / 7;
    drawColoredRect(DrawRect{p.x - r, p.x + r, p.y - r, p.y + r}, f->layer + 0.004f, clip, 0.05f * T, r,
                    SnapMarkColor, MapLineOutlineColor, &renderer->mapColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
  }
  if (selected && w->uploadState == 0) {
    String text = makeString("Delete");
    MapCalloutResult callout =
        drawMapCallout(&text, m / 1.8f, DrawPoint{p.x, p.y + m}, depth + 0.0001f, f->view, f->ui, renderer);
    if (callout.tapped) edits->deleteId = w->id;
  }
}

// The leg from route point k-1 to waypoint i at p: dashed until uploaded
// (finer past the upload limit), with its insertion handle and its ignition
// strip while not uploaded. With the "Safe" path from the drone the first
// leg climbs on the spot or flies level before it descends, in two parts.
static void drawLegTo(const SideViewFrame* f, i32 k, i32 i, DrawPoint p, bool droneStart, f64 period,
                      i32 handleImage, ProfileEdits* edits) {
  const ProfileRoute* route = f->route;
  Waypoint* w = &f->editor->waypoints[i];
  const DrawRect& clip = f->clip;
  const PanZoomView* view = f->view;
  f32 T = f->T, H = f->H;
  UiState* ui = f->ui;
  Line2dBatch* lines = &f->renderer->mapLine2d;
  DrawPoint a = worldToScreen(DrawPoint64{route->distances[k - 1], route->altitudes[k - 1]}, view);
  bool uploaded = w->uploadState != 0;
  u32 color = w->ignitePreviousSegment ? IgnitionLegColor : OrdinaryLegColor;
  f64 dash = (u32)i >= f->preferences->maxNumberOfWaypointsToUpload ? H / 12 : H / 3;
  f64 horizontal = route->distances[k] - route->distances[k - 1];
  f64 climb = route->altitudes[k] - route->altitudes[k - 1];
  bool safePath = (w->uploadState == 0 && f->preferences->verticalFlightPathToFirstWaypoint == 0) ||
                  w->uploadState == 2;
  bool corner = droneStart && k == 1 && safePath && std::fabs(climb) > 1 && horizontal > 1;
  DrawPoint handleAt = {(a.x + p.x) / 2, (a.y + p.y) / 2};
  DrawPoint c = a;
  if (corner) {
    c = climb > 0 ? worldToScreen(DrawPoint64{route->distances[k - 1], route->altitudes[k]}, view)
                  : worldToScreen(DrawPoint64{route->distances[k], route->altitudes[k - 1]}, view);
    handleAt = worldToScreen(DrawPoint64{(route->distances[k - 1] + route->distances[k]) / 2,
                                         std::fmax(route->altitudes[k - 1], route->altitudes[k])},
                             view);
  }
  if (horizontal > 2 && !uploaded) {
    if (handleImage >= 0) {
      drawImageAnchored(handleAt, f->layer + 0.004f, AnchorCentre, DrawPoint64{1, 0}, 2 * T / 3, clip, 0, handleImage,
                        &f->renderer->markerTextured2d, f->renderer);
    }
    f32 half = T / 3;
    DrawRect square = {std::fmax(handleAt.x - half, clip.left), std::fmin(handleAt.x + half, clip.right),
                       std::fmax(handleAt.y - half, clip.bottom), std::fmin(handleAt.y + half, clip.top)};
    if (square.left < square.right && square.bottom < square.top) {
      WidgetId id = {SideHandleIdLine, (u32)i, widgetSourceFile};
      PointerInteraction in = interactRect(&square, 0, ui, &id);
      for (i32 pointer = 0; pointer < PointerSlotCount; ++pointer) {
        if (!((in.pointerMask >> pointer) & 1) || !(in.pointerFlags[pointer] & PointerDown)) continue;
        edits->chosenLeg = i;
        edits->chosenEndId = w->id;
        if (pointer < PointerDragCount) {
          f->editor->dragOffsets[pointer][0] = handleAt.x - ui->pointers[pointer].x;
          f->editor->dragOffsets[pointer][1] = handleAt.y - ui->pointers[pointer].y;
        }
      }
    }
  }
  f32 depth = f->layer + 0.003f;
  if (corner) {
    drawLeg(a, c, uploaded, depth, clip, color, H, period, dash, lines);
    drawLeg(c, p, uploaded, depth, clip, color, H, period, dash, lines);
    if (!uploaded) {
      legStrip(a, c, H, clip, FirstSegmentStripIdLine, w, ui);
      legStrip(c, p, H, clip, SecondSegmentStripIdLine, w, ui);
    }
  } else {
    drawLeg(a, p, uploaded, depth, clip, color, H, period, dash, lines);
    if (!uploaded) legStrip(a, p, H, clip, LegStripIdLine, w, ui);
  }
}

// The drone's icon first when its position is known, then every waypoint
// with its marker, its drag and the leg that ends at it; then the legs'
// black rims and a guide line up through every corner of the route.
static void drawProfile(const SideViewFrame* f, ProfileEdits* edits) {
  WaypointMissionEditor* editor = f->editor;
  ProfileRoute* route = f->route;
  const DrawRect& clip = f->clip;
  const PanZoomView* view = f->view;
  f32 T = f->T, H = f->H;
  RendererInterface* renderer = f->renderer;
  u32 limit = f->preferences->maxNumberOfWaypointsToUpload;
  f64 scale = view->scale > 0 ? view->scale : 1;
  f64 period = 2.0 / 3 * H * scale / std::pow(2.0, std::round(std::log2(scale)));
  Line2dBatch* lines = &renderer->mapLine2d;
  i32 firstLineVertex = lines->vertexCount;
  bool droneStart = route->firstWaypoint == 1;
  i32 handleImage = findImageAssetByName("add_waypoint.png");
  const i32 markerImages[4] = {findImageAssetByName("blue_marker_64_no_dot.png"),
                               findImageAssetByName("blue_marker_64_fat.png"),
                               findImageAssetByName("yellow_marker_64_no_dot.png"),
                               findImageAssetByName("yellow_marker_64_fat.png")};
  route->guideCount = 0;
  bool terrainSnaps =
      f->preferences->waypointSnapAltitudeMode != 1 && editor->referenceElevation != UnknownElevation;
  // The terrain under each waypoint whose mark can show in the panel's width,
  // in one batch under one "getElevation" region rather than a region, and
  // its two clock reads, per waypoint; the route already holds each latitude.
  f32 terrain[WaypointCapacity + 1];
  if (terrainSnaps) {
    ProfilingScope lookUps("getElevation");
    for (i32 k = route->firstWaypoint; k < route->count; ++k) {
      f32 x = worldToScreen(DrawPoint64{route->distances[k], route->altitudes[k]}, view).x;
      terrain[k] = UnknownElevation;
      if (!(x + 2 * H > clip.left && x - 2 * H < clip.right)) continue;
      LngLat at = {mapXToLongitude(editor->waypoints[k - route->firstWaypoint].point.x), route->points[k].latitude};
      terrain[k] = getElevation(f->elevationMaps, &at, UnknownElevation);
    }
  }
  for (i32 k = 0; k < route->count; ++k) {
    DrawPoint p = worldToScreen(DrawPoint64{route->distances[k], route->altitudes[k]}, view);
    if (k == 0 && droneStart) {
      i32 icon = findImageAssetByName("drone_icon_side_view.png");
      if (icon >= 0) {
        drawImageAnchored(p, f->layer + 0.005f, AnchorBottomCentre, DrawPoint64{1, 0}, 2 * T, clip, 0, icon,
                          &renderer->markerTextured2d, renderer);
      }
      route->guideX[route->guideCount++] = p.x;
      continue;
    }
    i32 i = k - route->firstWaypoint;
    const Waypoint* w = &editor->waypoints[i];
    bool selected = w->id == editor->selectedId;
    f32 m = H * (selected ? 1.5f : 1) * ((u32)i >= limit ? 0.8f : 1);
    MapPoint before = w->point;
    if (w->uploadState == 0) dragWaypointMarker(f, k, i, selected, m, &p);
    f32 t = terrainSnaps ? terrain[k] : UnknownElevation;
    if (terrainSnaps && (w->point.x != before.x || w->point.y != before.y)) {
      t = lookUpElevation(f->elevationMaps, waypointLngLat(w->point), UnknownElevation);
    }
    drawWaypointMarker(f, i, selected, m, p, markerImages, terrainSnaps, t, edits);
    if (k > 0) drawLegTo(f, k, i, p, droneStart, period, handleImage, edits);
    if (!isCollinear(route, editor, k)) route->guideX[route->guideCount++] = p.x;
  }
  if (lines->vertexCount > firstLineVertex && lines->vertexCount < 65536) {
    duplicateLineQuads(firstLineVertex, f->layer + 0.0029f, MapLineOutlineColor, H / 18 + 0.1f * T, lines);
  }
  for (i32 g = 0; g < route->guideCount; ++g) {
    drawLine(DrawPoint{route->guideX[g], f->panel.bottom}, DrawPoint{route->guideX[g], f->panel.top},
             f->layer + 0.002f, clip, SideViewGuideColor, 1, lines);
  }
}

// The "Delete" the balloon asked for, then the insertion on the chosen leg,
// whose press goes on to drag the new waypoint; the route follows.
static void applyProfileEdits(const SideViewFrame* f, const ProfileEdits* edits) {
  WaypointMissionEditor* editor = f->editor;
  const ProfileRoute* route = f->route;
  u32 deleteId = edits->deleteId;
  if (deleteId) {
    i32 i = findWaypointIndex(editor, deleteId);
    if (i >= 0 && editor->waypoints[i].uploadState == 0) {
      EditResult result;
      deleteWaypoint(&result, editor, &deleteId, sizeof deleteId, &editor->undo);
      if (result.possible) emptyEditHistory(&editor->redo);
    }
  }
  i32 k = edits->chosenLeg >= 0 ? findWaypointIndex(editor, edits->chosenEndId) : -1;
  bool droneStart = route->firstWaypoint == 1;
  if (k >= 0 && (k > 0 || droneStart)) {
    const Waypoint* end = &editor->waypoints[k];
    f64 nearX = end->point.x;
    MapPoint a = k > 0 ? editor->waypoints[k - 1].point : mapPointOf(route->points[0], nearX);
    a.x = wrapTurnNear(a.x, nearX);
    MapPoint middle = {(a.x + nearX) / 2, (a.y + end->point.y) / 2};
    f64 startAltitude = k > 0 ? editor->waypoints[k - 1].altitude : route->altitudes[0];
    f64 altitude = (startAltitude + end->altitude) / 2;
    if (k == 0 && f->preferences->verticalFlightPathToFirstWaypoint == 0 &&
        std::fabs(end->altitude - startAltitude) > 1) {
      altitude = std::fmax(startAltitude, end->altitude);  // on the level segment
    }
    if (insertWaypoint(editor, k, middle, altitude, end->ignitePreviousSegment)) {
      WidgetId from = {SideHandleIdLine, (u32)edits->chosenLeg, widgetSourceFile};
      for (i32 pointer = 0; pointer < PointerSlotCount; ++pointer) {
        if (isSameWidgetId(&f->ui->captures[pointer].owner, &from)) {
          f->ui->captures[pointer].owner = WidgetId{SideMarkerIdLine, editor->lastId, widgetSourceFile};
        }
      }
    }
  }
  if (edits->deleteId || edits->chosenLeg >= 0) buildRoute(f->route, editor, f->vehicle);
}

// The vehicle's altitude limits as labelled lines, while the reference is
// the home position.
static void drawVehicleLimits(const SideViewFrame* f, f64 maxFlightAltitude, f64 minReturnAltitude) {
  if (f->editor->referenceSource != ReferenceSourceHome) return;
  const DrawRect& panel = f->panel;
  f32 T = f->T, H = f->H;
  Line2dBatch* lines = &f->renderer->mapLine2d;
  const f64 limits[2] = {maxFlightAltitude, minReturnAltitude};
  const char* names[2] = {" Max flight altitude", " Min return altitude"};
  for (i32 j = 0; j < 2; ++j) {
    if (!(limits[j] > 0)) continue;
    f32 y = worldToScreen(DrawPoint64{0, limits[j]}, f->view).y;
    drawLine(DrawPoint{panel.left, y}, DrawPoint{panel.right, y}, f->layer + 0.0021f, f->clip, MapLineColor, H / 18,
             lines);
    drawLine(DrawPoint{panel.left, y}, DrawPoint{panel.right, y}, f->layer + 0.002f, f->clip, MapLineOutlineColor,
             H / 18 + 0.1f * T, lines);
    TextLayoutResult layout;
    drawAlignedText(&layout, makeString(names[j]), AnchorBottomLeft, DrawPoint{panel.left, y}, f->layer + 0.002f,
                    &f->clip, &f->labelStyle, f->renderer);
  }
}

// The sky, then per pixel column the terrain, the low altitude warning
// margin in zig-zag bands of two greens, and the airspace band above it;
// one elevation look-up per column.
static void drawSkyAndTerrain(const SideViewFrame* f) {
  ProfilingScope terrain("Draw Terrain");
  const DrawRect& panel = f->panel;
  const DrawRect& clip = f->clip;
  const PanZoomView* view = f->view;
  const ProfileRoute* route = f->route;
  f32 layer = f->layer;
  RendererInterface* renderer = f->renderer;
  fillColumn(panel.left, panel.right, panel.bottom, panel.top, clip, layer, SideViewSkyColor, renderer);
  f64 w = f->preferences->lowAltitudeWarningM, a = f->preferences->airspaceIndicatorAltitudeM;
  f32 step = 2;
  // The columns' look-ups go in batches under one "getElevation" region
  // rather than a region, and its clock reads, per column.
  enum : i32 { ColumnBatch = 512 };
  f32 columnTerrain[ColumnBatch];
  i32 batched = 0, next = 0;
  for (f32 x = panel.left; x < panel.right; x += step, ++next) {
    f64 d = screenToWorld(DrawPoint{x + step / 2, panel.bottom}, view).x;
    if (next == batched) {
      ProfilingScope lookUps("getElevation");
      batched = 0;
      next = 0;
      for (f32 bx = x; bx < panel.right && batched < ColumnBatch; bx += step) {
        LngLat at = routePositionAt(route, f->editor, screenToWorld(DrawPoint{bx + step / 2, panel.bottom}, view).x);
        columnTerrain[batched++] = getElevation(f->elevationMaps, &at, UnknownElevation);
      }
    }
    f64 t = columnTerrain[next] == UnknownElevation || f->editor->referenceElevation == UnknownElevation
                ? 0
                : (f64)columnTerrain[next] - (f64)f->editor->referenceElevation;
    f64 q = (route->length - d) / (0.8333333 * w);
    f64 z = 2 * w * (q - std::floor(q));
    if (z > w) z = 2 * w - z;
    if (!std::isfinite(z)) z = 0;
    f32 bottom = panel.bottom;
    f32 y0 = worldToScreen(DrawPoint64{d, t}, view).y, y1 = worldToScreen(DrawPoint64{d, t + z}, view).y;
    f32 y2 = worldToScreen(DrawPoint64{d, t + w}, view).y, y3 = worldToScreen(DrawPoint64{d, t + a}, view).y;
    fillColumn(x, x + step, bottom, y0, clip, layer + 0.001f, SideViewTerrainColor, renderer);
    fillColumn(x, x + step, y0, y1, clip, layer + 0.001f, SideViewDarkMarginColor, renderer);
    fillColumn(x, x + step, y1, y2, clip, layer + 0.001f, SideViewLightMarginColor, renderer);
    fillColumn(x, x + step, y2, y3, clip, layer + 0.001f, SideViewAirspaceColor, renderer);
  }
}

// After an acknowledgement the view centres on the next warning, or on the
// start when none is left.
static void centreOnNextWarning(const SideViewFrame* f) {
  WaypointMissionEditor* editor = f->editor;
  VehicleState none = {};
  if (!isWaypointMissionSafe(editor, f->elevationMaps, f->preferences, f->vehicle ? f->vehicle : &none, f->now)) {
    setViewCenterAndScale(f->view,
                          DrawPoint64{editor->approachDistance + editor->warningDistance, editor->warningAltitude},
                          0.5 * f->T);
  } else {
    setViewCenterAndScale(f->view, DrawPoint64{0, 0}, 0.5 * f->T);
  }
}

// ---- The side view --------------------------------------------------------------------

void waypointMissionSideView(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                             const VehicleState* vehicle, f64 maxFlightAltitude, f64 minReturnAltitude,
                             const DrawRect* panelRect, f32 layer, f32 textSize, PanZoomView* view, UiState* ui,
                             Preferences* preferences, RendererInterface* renderer) {
  ProfilingScope region("Waypoint Mission Side View");
  ProfileRoute route;
  buildRoute(&route, editor, vehicle);
  const DrawRect panel = *panelRect;
  f32 T = textSize;
  SideViewFrame frame = {editor, elevationMaps, vehicle, &route,      panel,       panel,   layer,
                         T,      1.8f * T,      view,    ui,          preferences, renderer, LabelStyle,
                         interfaceNow()};
  frame.labelStyle.size = T;

  fitViewToRoute(&frame, DrawRect{panel.left + 3 * T, panel.right - 3 * T, panel.bottom + 3 * T, panel.top - 3 * T});
  drawAxes(panel, route.length, layer, T, view, preferences->units, renderer);
  bool acknowledged = drawSafetyWarning(&frame);
  ProfileEdits edits = {0, 0, -1};
  drawProfile(&frame, &edits);
  applyProfileEdits(&frame, &edits);
  dragSnapLines(editor, elevationMaps, &route, panel, layer, T, view, ui, preferences, renderer);
  drawSnapMarks(editor, elevationMaps, &route, panel, layer, T, view, preferences, renderer);
  handlePanZoomInput(view, ui);
  drawVehicleLimits(&frame, maxFlightAltitude, minReturnAltitude);
  drawSkyAndTerrain(&frame);
  if (acknowledged) centreOnNextWarning(&frame);
}
