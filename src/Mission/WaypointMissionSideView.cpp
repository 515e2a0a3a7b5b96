// The waypoint mission as an altitude profile along its route: terrain, the
// low-altitude margin and the airspace band under the legs, the snap
// altitude along the route, the safety check's warning with its
// acknowledgement, and markers that drag up and down.
#include <cmath>
#include <cstring>

#include "Drone/Drone.h"
#include "Foundation/Profiler.h"
#include "Mission/MissionMapDrawing.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "Mission/WaypointMissionEditor";

enum : u32 { SideMarkerIdLine = 1831, SideWarningIdLine = 1200 };

static const u32 Black = 0xFF000000u;
static const i64 AcknowledgedNoticeMicroseconds = 10000000;

struct ProfileRoute {
  i32 count;             // points: the start (drone or waypoint 0), then the waypoints
  i32 firstWaypoint;     // index of waypoint 0 among the points
  LngLat points[WaypointCapacity + 1];
  f64 altitudes[WaypointCapacity + 1];
  f64 distances[WaypointCapacity + 1];
  f64 length;
  f64 yaw;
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
  i32 leg = 1;
  while (leg + 1 < r->count && r->distances[leg] < d) ++leg;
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

static void fillColumn(f32 x0, f32 x1, f32 y0, f32 y1, const DrawRect& clip, f32 depth, u32 color,
                       RendererInterface* renderer) {
  if (!(y1 > y0)) return;
  DrawPoint quad[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  drawClippedPolygonReversed(quad, 4, clip, depth, color, &renderer->mapColored2d);
}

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

void waypointMissionSideView(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                             const VehicleState* vehicle, f64 maxFlightAltitude, f64 minReturnAltitude,
                             const DrawRect* panelRect, f32 layer, f32 textSize, PanZoomView* view, UiState* ui,
                             Preferences* preferences, RendererInterface* renderer) {
  ProfilingScope region("Waypoint Mission Side View");
  ProfileRoute routeRecord;
  ProfileRoute* route = &routeRecord;
  const DrawRect panel = *panelRect;
  buildRoute(route, editor, vehicle);
  f32 T = textSize, H = 1.8f * T;
  i64 now = interfaceNow();

  DrawRect inner = {panel.left + 3 * T, panel.right - 3 * T, panel.bottom + 3 * T, panel.top - 3 * T};
  f64 highest = 100;
  for (i32 i = 0; i < route->count; ++i) highest = std::fmax(highest, route->altitudes[i] + 50);
  WorldBox content = {-1000, route->length + 1000, -50, highest};
  updatePanZoomView(view, &inner, &inner, &content, 0, 0, 1);
  const DrawRect clip = panel;

  // The safety check's warning and its acknowledgement.
  bool acknowledged = false;
  if (const char* text = warningText(editor->safetyStatus)) {
    f64 x = editor->warningDistance + editor->approachDistance;
    DrawPoint dot = worldToScreen(DrawPoint64{x, editor->warningAltitude}, view);
    f32 radius = H / 3;
    drawColoredRect(DrawRect{dot.x - radius, dot.x + radius, dot.y - radius, dot.y + radius}, layer + 0.009f, clip,
                    0.05f * T, radius, 0xFF0000DDu, Black, &renderer->mapColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    TextStyle style = {0xFFFFFFFFu, Black, 0xFFE36400u, T, 0.03f, 0};
    TextLayoutResult layout;
    drawAlignedText(&layout, makeString(text), 2, DrawPoint{dot.x, dot.y - radius}, layer + 0.009f, &clip, &style,
                    renderer);
    WidgetId id = {SideWarningIdLine, 0, widgetSourceFile};
    PointerInteraction in = interactRect(&layout.bounds, 0, ui, &id);
    if (in.tapped) {
      editor->acknowledgementTime = now;
      editor->checkedToDistance =
          editor->safetyStatus == SafetyMissionTooLong ? 1e13 : editor->warningDistance + 0.1;
      acknowledged = true;
    }
  } else if (editor->safetyStatus == SafetyAllAcknowledged && editor->acknowledgementTime != 0 &&
             now - editor->acknowledgementTime < AcknowledgedNoticeMicroseconds) {
    TextStyle style = {0xFFFFFFFFu, Black, 0xFFE36400u, T, 0.03f, 0};
    TextLayoutResult layout;
    DrawRect band = {panel.left, panel.right, panel.bottom, panel.bottom + 2 * T};
    drawAlignedText(&layout, makeString("All warnings acknowledged. You may start the mission."), 8,
                    DrawPoint{(band.left + band.right) / 2, (band.bottom + band.top) / 2}, layer + 0.009f, &clip,
                    &style, renderer);
  }

  // Legs and markers, the drone's icon first when its position is known.
  u32 limit = preferences->maxNumberOfWaypointsToUpload;
  f64 scale = view->scale > 0 ? view->scale : 1;
  f64 period = 2.0 / 3 * H * scale / std::pow(2.0, std::round(std::log2(scale)));
  Line2dBatch* lines = &renderer->mapLine2d;
  i32 firstLineVertex = lines->vertexCount;
  for (i32 k = 0; k < route->count; ++k) {
    DrawPoint p = worldToScreen(DrawPoint64{route->distances[k], route->altitudes[k]}, view);
    if (k == 0 && route->firstWaypoint == 1) {
      i32 icon = findImageAssetByName("drone_icon_side_view.png");
      if (icon >= 0) {
        drawImageAnchored(p, layer + 0.005f, 6, DrawPoint64{1, 0}, 2 * T, clip, 0, icon, &renderer->markerTextured2d,
                          renderer);
      }
      continue;
    }
    i32 i = k - route->firstWaypoint;
    Waypoint* w = &editor->waypoints[i];
    if (k > 0) {
      DrawPoint a = worldToScreen(DrawPoint64{route->distances[k - 1], route->altitudes[k - 1]}, view);
      u32 color = w->ignitePreviousSegment ? 0xFF00DDFFu : 0xFFE36400u;
      if (w->uploadState != 0) {
        drawLine(a, p, layer + 0.003f, clip, color, H / 18, lines);
      } else {
        drawDashedLine(DrawPoint64{a.x, a.y}, DrawPoint64{p.x, p.y}, layer + 0.003f, clip, color, H / 18, period,
                       (u32)i >= limit ? H / 12 : H / 3, lines);
      }
    }
    bool selected = w->id == editor->selectedId;
    f32 m = H * (selected ? 1.5f : 1) * ((u32)i >= limit ? 0.8f : 1);
    if (w->uploadState == 0) {
      DrawRect hit = {std::fmax(p.x - m / 2, clip.left), std::fmin(p.x + m / 2, clip.right),
                      std::fmax(p.y, clip.bottom), std::fmin(p.y + m, clip.top)};
      WidgetId id = {SideMarkerIdLine, w->id, widgetSourceFile};
      PointerInteraction in = interactRect(&hit, 0, ui, &id);
      i32 pointer = earliestPointer(&in, ui);
      if (pointer >= 0 && pointer < PointerDragCount) {
        u32 flags = in.pointerFlags[pointer];
        const PointerRecord& record = ui->pointers[pointer];
        if (flags & PointerCapturedNow) {
          editor->dragOffsets[pointer][0] = p.x - record.x;
          editor->dragOffsets[pointer][1] = p.y - record.y;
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
          f32 y = record.y + editor->dragOffsets[pointer][1];
          f64 altitude = screenToWorld(DrawPoint{p.x, y}, view).y;
          // Magnetic snapping to the snap altitude there.
          f32 t = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
          f64 snap = snapAltitudeAt(preferences, t, editor->referenceElevation);
          if (std::fabs(worldToScreen(DrawPoint64{route->distances[k], snap}, view).y - y) <= H / 4) altitude = snap;
          w->altitude = altitude;
          route->altitudes[k] = altitude;
          p = worldToScreen(DrawPoint64{route->distances[k], altitude}, view);
        }
        if (flags & PointerTap) editor->selectedId = selected ? 0 : w->id;
      }
    }
    bool nextIgnites = i + 1 < editor->waypointCount && editor->waypoints[i + 1].ignitePreviousSegment;
    const char* name = nextIgnites ? (i + 1 < 100 ? "yellow_marker_64_no_dot.png" : "yellow_marker_64_fat.png")
                                   : (i + 1 < 100 ? "blue_marker_64_no_dot.png" : "blue_marker_64_fat.png");
    f32 depth = layer + 0.005f + (f32)(editor->waypointCount - i) * 0.0002f;
    i32 image = findImageAssetByName(name);
    if (image >= 0) {
      drawImageAnchored(p, depth, 6, DrawPoint64{1, 0}, m, clip, 0, image, &renderer->markerTextured2d, renderer);
    }
    TextStyle numberStyle = {Black, 0x00FFFFFFu, 0xFFE36400u, m / 1.8f, 0, 0};
    TextLayoutResult layout;
    drawAlignedText(&layout, stringFromInteger(i + 1), 8, DrawPoint{p.x, p.y + 0.72f * m}, depth, &clip,
                    &numberStyle, renderer);
    // A waypoint on its snap altitude gets a small mark.
    f32 t = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
    if (std::fabs(w->altitude - snapAltitudeAt(preferences, t, editor->referenceElevation)) <= 0.001) {
      f32 r = H / 7;
      drawColoredRect(DrawRect{p.x - r, p.x + r, p.y - r, p.y + r}, layer + 0.004f, clip, 0.05f * T, r, 0xFF0070DDu,
                      Black, &renderer->mapColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
    }
  }
  if (lines->vertexCount > firstLineVertex && lines->vertexCount < 65536) {
    duplicateLineQuads(firstLineVertex, layer + 0.0029f, Black, H / 18 + 0.1f * T, lines);
  }

  // Vehicle limits, while the reference is the home position.
  if (editor->referenceSource == ReferenceSourceHome) {
    TextStyle style = {0xFFFFFFFFu, Black, 0xFFE36400u, T, 0.03f, 0};
    const f64 limits[2] = {maxFlightAltitude, minReturnAltitude};
    const char* names[2] = {" Max flight altitude", " Min return altitude"};
    for (i32 k = 0; k < 2; ++k) {
      if (!(limits[k] > 0)) continue;
      f32 y = worldToScreen(DrawPoint64{0, limits[k]}, view).y;
      drawLine(DrawPoint{panel.left, y}, DrawPoint{panel.right, y}, layer + 0.002f, clip, 0xFFFFFFFFu, H / 18, lines);
      TextLayoutResult layout;
      drawAlignedText(&layout, makeString(names[k]), 7, DrawPoint{panel.left, y}, layer + 0.002f, &clip, &style,
                      renderer);
    }
  }

  handlePanZoomInput(view, ui);

  // Background and terrain, one look-up per pixel column.
  {
    ProfilingScope terrain("Draw Terrain");
    fillColumn(panel.left, panel.right, panel.bottom, panel.top, clip, layer, 0xFFFFA64Du, renderer);
    f64 w = preferences->lowAltitudeWarningM, a = preferences->airspaceIndicatorAltitudeM;
    f32 step = 2;
    for (f32 x = panel.left; x < panel.right; x += step) {
      f64 d = screenToWorld(DrawPoint{x + step / 2, panel.bottom}, view).x;
      f64 t = terrainAbove(elevationMaps, editor, routePositionAt(route, editor, d));
      f64 q = (route->length - d) / (0.8333333 * w);
      f64 z = 2 * w * (q - std::floor(q));
      if (z > w) z = 2 * w - z;
      if (!std::isfinite(z)) z = 0;
      f32 bottom = panel.bottom;
      f32 y0 = worldToScreen(DrawPoint64{d, t}, view).y, y1 = worldToScreen(DrawPoint64{d, t + z}, view).y;
      f32 y2 = worldToScreen(DrawPoint64{d, t + w}, view).y, y3 = worldToScreen(DrawPoint64{d, t + a}, view).y;
      fillColumn(x, x + step, bottom, y0, clip, layer + 0.001f, 0xFF364459u, renderer);
      fillColumn(x, x + step, y0, y1, clip, layer + 0.001f, 0xFF267326u, renderer);
      fillColumn(x, x + step, y1, y2, clip, layer + 0.001f, 0xFF339933u, renderer);
      fillColumn(x, x + step, y2, y3, clip, layer + 0.001f, 0xFFFFCC99u, renderer);
    }
  }
  if (acknowledged) {
    VehicleState none = {};
    if (!isWaypointMissionSafe(editor, elevationMaps, preferences, vehicle ? vehicle : &none, now)) {
      setViewCenterAndScale(view,
                            DrawPoint64{editor->approachDistance + editor->warningDistance, editor->warningAltitude},
                            0.5 * T);
    } else {
      setViewCenterAndScale(view, DrawPoint64{0, 0}, 0.5 * T);
    }
  }
}
