// The waypoint mission over the map: markers, legs and insertion handles,
// and while editing the selection, drags with the snap rules, the "Delete"
// balloon, insertion on a leg and the ignition toggle of a leg.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Mission/MissionMapDrawing.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Runs the map's mission editor as one pass per frame that both draws and takes input. Waypoints
// are projected to screen points first, and the markers then draw, drag and select, with moved
// points written back so that handles and legs follow in the same frame. Deletion and insertion
// wait until their loops end, because both shift the waypoint array, and the screen points are
// then projected again. The legs come last, with their ignition taps. Drag offsets, selection and
// undo history live in the editor, and the owner of each pointer lives in the UiState.
static const char widgetSourceFile[] = "Mission/WaypointMissionEditorMap";

// These are the first part of a WidgetId and tell the kinds of widget apart. Markers and legs add
// the waypoint's id, which survives a shift of the array, while handles add the index of their
// leg.
enum : u32 { MarkerIdLine = 940, HandleIdLine = 1214, LegIdLine = 1418 };
// A limit on the vertices the route adds in one frame. At four vertices and two triangles a quad
// it allows 5000 quads, so a cut at the limit falls between two quads.
enum : i32 { RouteVertexBudget = 20000 };

// Returns -1 when no asset has the name, so callers test for a negative index before drawing. Null
// entries in the table are skipped, since strcmp must not get them.
i32 findImageAssetByName(const char* name) {
  for (i32 i = 0; i < ImageAssetCount; ++i) {
    if (imageAssetNames[i] && strcmp(imageAssetNames[i], name) == 0) return i;
  }
  return -1;
}

// Gives up the pointers whose press on a widget has become a hold, by writing an empty owner. A
// leg thus reacts to taps only, and a held press is free for another widget: in the side view
// dragSnapLines, which runs later in the frame, looks for pressed pointers without an owner.
void releaseHeldPointers(UiState* ui, const PointerInteraction* in) {
  for (i32 i = 0; i < PointerSlotCount; ++i) {
    if (!((in->pointerMask >> i) & 1) || !(in->pointerFlags[i] & PointerHoldPhase)) continue;
    ui->captures[i].lastState = 1;
    ui->captures[i].owner = WidgetId{0, 0, nullptr};
  }
}

// The snap altitude over terrain t with the reference elevation r, as the
// settings give it (A alone when either is unknown; K in mode 1; at least K
// in mode 2).
f64 snapAltitudeAt(const Preferences* p, f32 t, f32 r) {
  f64 A = p->waypointSnapAltitudeAboveGroundLevelM, K = p->waypointSnapAltitudeAboveTakeoffLocationM;
  if (p->waypointSnapAltitudeMode == 1) return K;
  // With A = 50, r = 100 and t = 120 the snap altitude is 70. At t = 60 it is 10, which mode 2
  // raises to K if K is 30.
  f64 snap = t != UnknownElevation && r != UnknownElevation ? A + (f64)t - (f64)r : A;
  return p->waypointSnapAltitudeMode == 2 ? std::fmax(snap, K) : snap;
}

// A dragged waypoint's new altitude from the terrain before and after.
static f64 draggedAltitude(f64 altitude, f32 tOld, f32 tNew, f32 r, const Preferences* p) {
  f64 oldSnap = snapAltitudeAt(p, tOld, r), newSnap = snapAltitudeAt(p, tNew, r);
  // Exact comparison works because snapped altitudes were stored from this same calculation. It
  // comes before the test for unknown terrain, so a snapped waypoint stays snapped even there.
  if (altitude == oldSnap) return newSnap;
  if (tOld == UnknownElevation || tNew == UnknownElevation) return altitude;
  // Off the snap line the height above ground is kept, but the waypoint may not cross the line. In
  // mode 2 with A = 10, K = 30 and r = 100, going from terrain 110 to 130 moves the snap from 30
  // to 40: altitude 25 would become 45 and is held at 40, while 35 becomes 55.
  f64 moved = altitude + (f64)tNew - (f64)tOld;
  if (altitude < oldSnap) return std::fmin(moved, newSnap);
  return std::fmax(moved, newSnap);
}

// Rectangles that don't overlap give an inverted result, not a zero one, so callers check left <
// right and bottom < top before using it.
static DrawRect intersectRects(DrawRect a, DrawRect b) {
  return DrawRect{std::fmax(a.left, b.left), std::fmin(a.right, b.right), std::fmax(a.bottom, b.bottom),
                  std::fmin(a.top, b.top)};
}

// Working arrays for one frame, filled only as far as the current waypoints or legs. The order
// array serves the markers first and is then overwritten for the legs; key is indexed by leg, not
// by place in the order.
struct RouteScratch {
  i32 order[WaypointCapacity + 1];
  f32 key[WaypointCapacity + 1];
  DrawPoint screen[WaypointCapacity];
};

// The vehicle may be null or still without a position; the route then starts at waypoint 0 and has
// no leg from the drone. With editing zero the editor is only read.
void drawWaypointMissionEditor(WaypointMissionEditor* editor, f32 layer, f32 textSize, u32 editing,
                               const ElevationMapLoader* elevationMaps, const VehicleState* vehicle, PanZoomView* view,
                               UiState* ui, const Preferences* preferences, RendererInterface* renderer) {
  // The count is clamped because it bounds the loops over the fixed scratch arrays.
  i32 n = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                     : editor->waypointCount;
  const DrawRect clip = view->screenRect;
  f32 H = 1.8f * textSize;
  u32 limit = preferences->maxNumberOfWaypointsToUpload;
  // The map repeats with each turn of longitude, so all points are placed near one shared x.
  // Otherwise a leg across the 180th meridian would be drawn right round the world.
  f64 referenceX = n ? wrapTurnNear(editor->waypoints[0].point.x, view->centre.x) : view->centre.x;
  bool droneKnown = vehicle && vehicle->positionTime != 0;
  MapPoint drone = {};
  if (droneKnown) {
    drone = MapPoint{longitudeToMapX(vehicle->position.longitude + vehicle->longitudeOffset, referenceX),
                     latitudeToMapY(vehicle->position.latitude + vehicle->latitudeOffset)};
  }
  RouteScratch scratchRecord;
  RouteScratch* s = &scratchRecord;
  for (i32 i = 0; i < n; ++i) s->screen[i] = mapToScreenNear(editor->waypoints[i].point, referenceX, view);
  f32 reference = editor->referenceElevation;

  // Markers, lower on the screen in front and first to take the pointer.
  for (i32 i = 0; i < n; ++i) s->order[i] = i;
  std::sort(s->order, s->order + n, [s](i32 a, i32 b) { return s->screen[a].y < s->screen[b].y; });
  i32 blue = findImageAssetByName("blue_marker_64_no_dot.png"), blueFat = findImageAssetByName("blue_marker_64_fat.png");
  i32 yellow = findImageAssetByName("yellow_marker_64_no_dot.png"),
      yellowFat = findImageAssetByName("yellow_marker_64_fat.png");
  // Zero means no deletion. Deleting inside the loop would shift the waypoints under the sorted
  // indices.
  u32 deleteId = 0;
  for (i32 k = 0; k < n; ++k) {
    i32 i = s->order[k];
    Waypoint* w = &editor->waypoints[i];
    // The lowest marker gets the greatest depth value. Steps are 0.0002 and the number sits 0.0001
    // above its marker, so it stays behind the next marker in front.
    f32 depth = layer + (f32)(n - k) * 0.0002f;
    bool selected = w->id == editor->selectedId;
    // With a text size of 20, H is 36: a selected marker is 54 high, one past the upload limit
    // 28.8, and one that is both 43.2.
    f32 m = H * (selected ? 1.5f : 1) * ((u32)i >= limit ? 0.8f : 1);
    DrawPoint p = s->screen[i];
    if (editing && w->uploadState == 0) {
      DrawRect hit = intersectRects(DrawRect{p.x - m / 2, p.x + m / 2, p.y, p.y + m}, clip);
      if (hit.left < hit.right && hit.bottom < hit.top) {
        WidgetId id = {MarkerIdLine, w->id, widgetSourceFile};
        PointerInteraction in = interactRect(&hit, 0, ui, &id);
        i32 pointer = earliestPointer(&in, ui);
        if (pointer >= 0) {
          u32 flags = in.pointerFlags[pointer];
          const PointerRecord& record = ui->pointers[pointer];
          if (flags & PointerCapturedNow && pointer < PointerDragCount) {
            // Keeps the distance between the waypoint and the pointer at the moment of capture, so
            // the marker doesn't jump to the pointer when the drag starts.
            editor->dragOffsets[pointer][0] = p.x - record.x;
            editor->dragOffsets[pointer][1] = p.y - record.y;
          }
          // The old position is recorded once, before the first move, so undo takes back the whole
          // drag. If no record can be made the drag still goes on.
          if (flags & PointerHoldBegan) {
            emptyEditHistory(&editor->redo);
            if (void* area = pushEditRecord(&editor->undo, moveWaypoint, sizeof(WaypointMove))) {
              WaypointMove move = {w->point.x, w->point.y, w->altitude, w->id, 0};
              memcpy(area, &move, sizeof move);
            }
          }
          if ((flags & PointerHoldPhase) && (flags & PointerDown) && pointer < PointerDragCount) {
            resetSafetyCheckFrom(editor, i);
            // The terrain under the old position must be read before the point is overwritten
            // below.
            f32 tOld = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
            DrawPoint64 world = screenToWorld(
                DrawPoint{record.x + editor->dragOffsets[pointer][0], record.y + editor->dragOffsets[pointer][1]}, view);
            w->point = MapPoint{world.x, world.y};
            f32 tNew = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
            w->altitude = draggedAltitude(w->altitude, tOld, tNew, reference, preferences);
            p = mapToScreenNear(w->point, referenceX, view);
            s->screen[i] = p;
          }
          if (flags & PointerTap) editor->selectedId = selected ? 0 : w->id;
        }
      }
    }
    bool nextIgnites = i + 1 < n && editor->waypoints[i + 1].ignitePreviousSegment;
    // The flag belongs to the waypoint at the end of a leg, so a marker's colour tells about the
    // next leg. Numbers from 100 on use the fat picture: index 98 shows 99, index 99 shows 100.
    i32 image = nextIgnites ? (i + 1 < 100 ? yellow : yellowFat) : (i + 1 < 100 ? blue : blueFat);
    if (image >= 0) {
      drawImageAnchored(p, depth, AnchorBottomCentre, DrawPoint64{1, 0}, m, clip, 0, image, &renderer->markerTextured2d,
                        renderer);
    }
    // The number is formatted only when its marker can show.
    if (renderer->fontMetrics && p.x + m / 2 > clip.left && p.x - m / 2 < clip.right && p.y + m > clip.bottom &&
        p.y < clip.top) {
      TextStyle style = {TextOnLightColor, NoOutlineColor, TextSelectionColor, m / 1.8f, 0, 0};
      TextLayoutResult layout;
      drawAlignedText(&layout, stringFromInteger(i + 1), AnchorCentre, DrawPoint{p.x, p.y + 0.72f * m}, depth + 0.0001f,
                      &clip, &style, renderer);
    }
    if (editing && selected && w->uploadState == 0) {
      String text = makeString("Delete");
      MapCalloutResult callout = drawMapCallout(&text, m / 1.8f, DrawPoint{p.x, p.y + m}, depth + 0.0001f, view, ui,
                                                renderer);
      if (callout.tapped) deleteId = w->id;
    }
  }
  if (deleteId) {
    EditResult result;
    deleteWaypoint(&result, editor, &deleteId, sizeof deleteId, &editor->undo);
    if (result.possible) emptyEditHistory(&editor->redo);
    n = editor->waypointCount;
    for (i32 i = 0; i < n; ++i) s->screen[i] = mapToScreenNear(editor->waypoints[i].point, referenceX, view);
  }

  // Insertion handles in the middle of every leg that may still change.
  DrawPoint droneScreen = droneKnown ? mapToScreenNear(drone, referenceX, view) : DrawPoint{0, 0};
  // Leg k ends at waypoint k and starts at waypoint k - 1, or at the drone for leg 0. Without a
  // drone position leg 0 is skipped, so the {0, 0} above is not used.
  i32 firstLeg = droneKnown ? 0 : 1;
  // An insertion needs a free place in the array.
  if (editing && n <= WaypointCapacity - 1 && n > 0) {
    i32 legs = 0;
    for (i32 k = firstLeg; k < n; ++k) {
      DrawPoint a = k == 0 ? droneScreen : s->screen[k - 1], b = s->screen[k];
      s->order[legs] = k;
      s->key[k] = (a.y + b.y) / 2;
      ++legs;
    }
    std::sort(s->order, s->order + legs, [s](i32 a, i32 b) { return s->key[a] < s->key[b]; });
    i32 handle = findImageAssetByName("add_waypoint.png");
    // The insertion waits until all handles are done. If several are pressed in one frame, the
    // last in the order wins.
    i32 chosen = -1;
    for (i32 j = 0; j < legs; ++j) {
      i32 k = s->order[j];
      if (editor->waypoints[k].uploadState != 0) continue;
      DrawPoint a = k == 0 ? droneScreen : s->screen[k - 1], b = s->screen[k];
      DrawPoint middle = {(a.x + b.x) / 2, (a.y + b.y) / 2};
      if (handle >= 0) {
        drawImageAnchored(middle, layer + 0.0002f, AnchorCentre, DrawPoint64{1, 0}, 2 * textSize / 3, clip, 0, handle,
                          &renderer->markerTextured2d, renderer);
      }
      f32 half = 1.1f * textSize / 3;
      DrawRect square = intersectRects(DrawRect{middle.x - half, middle.x + half, middle.y - half, middle.y + half}, clip);
      if (!(square.left < square.right && square.bottom < square.top)) continue;
      WidgetId id = {HandleIdLine, (u32)k, widgetSourceFile};
      PointerInteraction in = interactRect(&square, 0, ui, &id);
      for (i32 pointer = 0; pointer < PointerSlotCount; ++pointer) {
        if (!((in.pointerMask >> pointer) & 1) || !(in.pointerFlags[pointer] & PointerDown)) continue;
        chosen = k;
        if (pointer < PointerDragCount) {
          editor->dragOffsets[pointer][0] = middle.x - ui->pointers[pointer].x;
          editor->dragOffsets[pointer][1] = middle.y - ui->pointers[pointer].y;
        }
      }
    }
    if (chosen >= 0) {
      const Waypoint* end = &editor->waypoints[chosen];
      MapPoint a = chosen == 0 ? drone : editor->waypoints[chosen - 1].point;
      // Both ends go to the same turn before they are averaged. In fractions of a turn, 0.98 and
      // 0.02 would otherwise meet at 0.5, on the far side of the world, instead of at 1.
      a.x = wrapTurnNear(a.x, referenceX);
      MapPoint b = {wrapTurnNear(end->point.x, referenceX), end->point.y};
      MapPoint middle = {(a.x + b.x) / 2, (a.y + b.y) / 2};
      // Leg 0 can be chosen only when the drone's position is known, so the vehicle isn't null
      // here.
      f64 startAltitude = chosen == 0 ? vehicle->relativeAltitude : editor->waypoints[chosen - 1].altitude;
      f64 altitude = (startAltitude + end->altitude) / 2;
      u32 mode = preferences->waypointSnapAltitudeMode;
      // Mode 1 needs no special case: the mean of two ends at K is K.
      if (reference != UnknownElevation && (mode == 0 || mode == 2)) {
        // Both ends on the snap line keep the new waypoint on it.
        bool snapped = true;
        for (i32 e = chosen == 0 ? chosen : chosen - 1; e <= chosen && snapped; ++e) {
          const Waypoint* w = &editor->waypoints[e];
          f32 t = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
          snapped = t != UnknownElevation && w->altitude == snapAltitudeAt(preferences, t, reference);
        }
        // With A = 50 and r = 100, ends over terrain 100 and 120 lie at 50 and 70. Their mean is
        // 60, but over terrain 140 in the middle the new waypoint goes to 90.
        if (snapped) {
          f32 t = lookUpElevation(elevationMaps, waypointLngLat(middle), UnknownElevation);
          if (t != UnknownElevation) {
            altitude = snapAltitudeAt(preferences, t, reference);
          } else if (mode == 2) {
            altitude = preferences->waypointSnapAltitudeAboveTakeoffLocationM;
          }
        }
      }
      // A previous id of 0 puts the waypoint at the start. It takes over the ignition of the leg
      // it splits, so both halves keep it, and lastId advances only if the insertion succeeds.
      WaypointInsertion insertion = {chosen > 0 ? editor->waypoints[chosen - 1].id : 0, 0,
                                     {middle, altitude, editor->lastId + 1, end->ignitePreviousSegment, 0, 0}};
      EditResult result;
      addWaypoint(&result, editor, &insertion, sizeof insertion, &editor->undo);
      if (result.possible) {
        emptyEditHistory(&editor->redo);
        editor->lastId += 1;
        // The same press goes on to drag the new waypoint.
        WidgetId from = {HandleIdLine, (u32)chosen, widgetSourceFile};
        for (i32 pointer = 0; pointer < PointerSlotCount; ++pointer) {
          if (isSameWidgetId(&ui->captures[pointer].owner, &from)) {
            // The markers have already run this frame, so the new one finds itself owner of the
            // press on the next, with the drag offsets stored at the handle.
            ui->captures[pointer].owner = WidgetId{MarkerIdLine, insertion.waypoint.id, widgetSourceFile};
          }
        }
      }
      n = editor->waypointCount;
      for (i32 i = 0; i < n; ++i) s->screen[i] = mapToScreenNear(editor->waypoints[i].point, referenceX, view);
    }
  }

  // The route: coloured legs over black outlines, dashed until uploaded.
  Line2dBatch* lines = &renderer->mapLine2d;
  i32 vertexMark = lines->vertexCount, triangleMark = lines->triangleCount;
  f64 scale = view->scale > 0 ? view->scale : 1;
  // The period grows with the zoom and falls back at each doubling, staying within about 0.71 to
  // 1.41 times 2/3 H. At scale 3 and H = 36 the divisor is 4, giving 24 * 0.75 = 18.
  f64 period = 2.0 / 3 * H * scale / std::pow(2.0, std::round(std::log2(scale)));
  // Colours go first and the wider outlines second, at a lower depth, so a route over the budget
  // loses outlines before colours.
  for (i32 pass = 0; pass < 2; ++pass) {
    for (i32 i = firstLeg; i < n; ++i) {
      Waypoint* w = &editor->waypoints[i];
      DrawPoint a = i == 0 ? droneScreen : s->screen[i - 1], b = s->screen[i];
      f32 thickness = pass == 0 ? H / 18 : 0.2f * textSize;
      u32 color = pass == 1 ? MapLineOutlineColor : w->ignitePreviousSegment ? IgnitionLegColor : OrdinaryLegColor;
      f32 depth = pass == 0 ? layer + 0.0001f : layer;
      // Past the budget the rest would be cut below: only the legs' taps
      // are still needed.
      bool draw = lines->vertexCount - vertexMark <= RouteVertexBudget;
      if (!draw && pass == 1) break;
      if (w->uploadState != 0) {
        if (draw) drawLine(a, b, depth, clip, color, thickness, lines);
      } else {
        f64 dash = (u32)i >= limit ? H / 12 : H / 3;
        if (draw) {
          drawDashedLine(DrawPoint64{a.x, a.y}, DrawPoint64{b.x, b.y}, depth, clip, color, thickness, period, dash,
                         lines);
        }
        // Taps are handled in the first pass only, so a leg isn't offered to the pointers twice a
        // frame. The colour was chosen above, so a toggle shows on the next frame.
        if (pass == 0 && editing) {
          ThickSegment strip = {a.x, a.y, b.x, b.y};
          WidgetId id = {LegIdLine, w->id, widgetSourceFile};
          PointerInteraction in = interactThickSegment(&strip, H / 4, &clip, 0, ui, &id);
          if (in.tapped) w->ignitePreviousSegment = !w->ignitePreviousSegment;
          releaseHeldPointers(ui, &in);
        }
      }
    }
  }
  if (lines->vertexCount - vertexMark > RouteVertexBudget) {
    // The last leg drawn may overshoot the budget. Counting from the marks leaves alone what was
    // in the batch before the route.
    lines->vertexCount = vertexMark + RouteVertexBudget;
    lines->triangleCount = triangleMark + RouteVertexBudget / 2;
  }
}
