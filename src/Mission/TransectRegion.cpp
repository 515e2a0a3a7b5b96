/*
 * Keeps the transect region's vertices editable with undo and turns the region into a zigzag of
 * mission waypoints. The geometry step lays parallel lines over the polygon in map units, and the
 * crossing step finds where one line meets the outline. Generation uses both to choose which
 * waypoints to replace, fly the lines in alternating directions and add waypoints where the
 * terrain calls for them, then hands everything over as a single edit. The range search repeats
 * the same geometry to recognise which mission waypoints lie on the lines, so both depend on the
 * same region and preferences.
 */
#include "Mission/TransectRegion.h"

#include "DroneLink/Drone.h"
#include "Foundation/MathConstants.h"
#include "Maps/ElevationMaps.h"
#include "Platform/Preferences.h"

#include <cmath>
#include <cstring>

// Filled by position, so the order has to match the fields of PolygonHandlers. The handlers below
// reach this table through editRegion, and it names them in turn as each other's inverses.
static const PolygonHandlers regionHandlers = {addTransectRegionVertex,     deleteTransectRegionVertex,
                                               appendTransectRegionVertices, clearTransectRegionVertices,
                                               moveTransectRegionVertex,    loadTransectRegionVertices};

static EditResult* editRegion(EditResult* out, void* document, u32 operation, const void* payload, u64 size,
                              EditHistory* target) {
  TransectRegion* r = (TransectRegion*)document;
  return editPolygon(out, PolygonAccess{&r->vertexCount, r->vertices}, &regionHandlers, operation, payload, size,
                     target);
}

EditResult* addTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                    EditHistory* target) {
  return editRegion(out, document, PolygonAdd, payload, size, target);
}
EditResult* deleteTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target) {
  return editRegion(out, document, PolygonDelete, payload, size, target);
}
EditResult* appendTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                         EditHistory* target) {
  return editRegion(out, document, PolygonAppend, payload, size, target);
}
EditResult* clearTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                        EditHistory* target) {
  return editRegion(out, document, PolygonClear, payload, size, target);
}
EditResult* moveTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                     EditHistory* target) {
  return editRegion(out, document, PolygonMove, payload, size, target);
}
EditResult* loadTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target) {
  return editRegion(out, document, PolygonLoad, payload, size, target);
}

// ---- Transect lines ----

static f64 dot(Double2 a, Double2 b) { return a.x * b.x + a.y * b.y; }
static Double2 along(Double2 base, Double2 direction, f64 t) {
  return Double2{base.x + direction.x * t, base.y + direction.y * t};
}

// Fills g in map units, where x grows by 1 per full turn. False means that there are no lines to
// draw, yet with two or more vertices the polygon, centre and scale are set all the same, and
// callers use them after a false result. With fewer than two vertices only count and lineCount are
// valid.
bool computeTransectGeometry(const TransectRegion* region, const Preferences* preferences, TransectGeometry* g) {
  MapPoint unwrapped[TransectVertexCapacity];
  g->count = unwrapPolygon(region->vertices, region->vertexCount, unwrapped);
  g->lineCount = 0;
  if (g->count < 2) return false;
  f64 west = 1e300, east = -1e300, south = 1e300, north = -1e300;
  for (i32 i = 0; i < g->count; ++i) {
    g->polygon[i] = Double2{unwrapped[i].x, unwrapped[i].y};
    west = std::fmin(west, unwrapped[i].x);
    east = std::fmax(east, unwrapped[i].x);
    south = std::fmin(south, unwrapped[i].y);
    north = std::fmax(north, unwrapped[i].y);
  }
  g->c = Double2{(west + east) / 2, (south + north) / 2};
  // Metres per map unit at the centre's latitude; one scale serves the whole region.
  g->m = getMetersPerDegreeLongitude(mapYToLatitude(g->c.y)) * 360;
  g->s = preferences->transectSpacingMeters / g->m;
  g->o = preferences->transectOvershootDistanceMeters / g->m;
  f64 h = preferences->transectZigZagHeadingDegrees * Pi / 180;
  // d steps from line to line and p runs along a line; both are unit vectors at right angles.
  // Heading 0 gives d = (0, 1) and p = (-1, 0).
  g->d = Double2{std::sin(h), std::cos(h)};
  g->p = Double2{-std::cos(h), std::sin(h)};
  g->a = 1e300;
  g->b = -1e300;
  for (i32 i = 0; i < g->count; ++i) {
    // The polygon's extent along d, measured from the centre, becomes the range a to b that the
    // lines have to cover.
    f64 projection = dot(Double2{g->polygon[i].x - g->c.x, g->polygon[i].y - g->c.y}, g->d);
    g->a = std::fmin(g->a, projection);
    g->b = std::fmax(g->b, projection);
  }
  // A spacing that is not a positive number draws no lines.
  if (!(g->s > 0) || !std::isfinite(g->s) || !std::isfinite(g->o) || !std::isfinite(g->a)) return false;
  while (g->lineCount < TransectLineCapacity && g->a + g->s / 2 + g->lineCount * g->s <= g->b) ++g->lineCount;
  return true;
}

// Writes the places where line k meets the outline to parameters in ascending order and returns
// how many there are. A parameter is the signed distance along p from *point, the spot on the line
// nearest the region's centre. The array needs room for capacity entries, of which at most 40 are
// used.
i32 getTransectLineCrossings(const TransectGeometry* g, i32 k, i32 capacity, f64* parameters, Double2* point) {
  Double2 crossings[40];
  if (capacity > 40) capacity = 40;
  f64 offset = g->a + g->s / 2 + k * g->s;
  *point = along(g->c, g->d, offset);
  PointList list = {crossings, capacity, 0};
  intersectLineWithPolyline(Line2d{*point, g->p}, g->polygon, g->count, &list);
  for (i32 i = 0; i < list.count; ++i) {
    f64 t = dot(Double2{crossings[i].x - point->x, crossings[i].y - point->y}, g->p);
    i32 j = i;
    // Insertion sort while the values arrive; the generator takes the first and last entries as
    // the line's outer ends.
    while (j > 0 && parameters[j - 1] > t) {
      parameters[j] = parameters[j - 1];
      --j;
    }
    parameters[j] = t;
  }
  return list.count;
}

// The altitude above the mission reference that the snap settings give over
// terrain e, with R the working reference elevation.
static f64 snapAltitude(const Preferences* p, f32 e, f32 R) {
  // With 30 m above ground, terrain at 120 and R at 100 the result is 50. If either elevation is
  // unknown the terrain term is left out and 30 remains. Mode 2 takes the higher of this and the
  // takeoff altitude.
  f64 aboveGround = p->waypointSnapAltitudeAboveGroundLevelM;
  if (e != UnknownElevation && R != UnknownElevation) aboveGround += (f64)e - (f64)R;
  f64 aboveTakeoff = p->waypointSnapAltitudeAboveTakeoffLocationM;
  if (p->waypointSnapAltitudeMode == 1) return aboveTakeoff;
  if (p->waypointSnapAltitudeMode == 2) return std::fmax(aboveGround, aboveTakeoff);
  return aboveGround;
}

static LngLat worldToLngLat(Double2 x) { return LngLat{mapXToLongitude(x.x), mapYToLatitude(x.y)}; }

static Double2 waypointNear(const Waypoint* w, f64 referenceX) {
  return Double2{wrapTurnNear(w->point.x, referenceX), w->point.y};
}

// Replaces the part of the mission that touches the region with a fresh transect, or appends one
// when nothing touches it. The waypoints after index first up to and including last are the ones
// replaced. The new ones are built in a local payload and reach the mission through one
// replaceWaypointRange call, so a single undo takes them all back.
void generateTransectWaypoints(WaypointMissionEditor* editor, const TransectRegion* region,
                               const ElevationMapLoader* elevationMaps, const VehicleState* vehicle,
                               const Preferences* preferences) {
  TransectGeometry geometry;
  TransectGeometry* g = &geometry;
  bool lines = computeTransectGeometry(region, preferences, g);
  if (g->count < 2) return;
  i32 n = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                     : editor->waypointCount;
  const Waypoint* w = editor->waypoints;

  // Where the transect goes into the mission.
  i32 first = n - 1, last = -1;
  bool found = false;
  // Line ends lie up to the overshoot outside the polygon. Reaching that far plus 0.1 m makes a
  // second generation replace the first instead of adding to it.
  f64 reach = (preferences->transectOvershootDistanceMeters + 0.1) / g->m;
  f64 reachSquared = reach * reach;
  auto within = [&](Double2 q) { return getSignedSquaredDistanceToPolygon(q, g->polygon, g->count) < reachSquared; };
  bool droneKnown = vehicle && vehicle->positionTime != 0;
  Double2 drone = {0, 0};
  if (droneKnown) {
    drone = Double2{longitudeToMapX(vehicle->position.longitude + vehicle->longitudeOffset, g->c.x),
                    latitudeToMapY(vehicle->position.latitude + vehicle->latitudeOffset)};
  }
  if (n == 0) {
    first = -1;
  } else {
    Double2 P;
    i32 scanFrom;
    if (droneKnown) {
      P = drone;
      scanFrom = 0;
    } else {
      // Without a drone position the path starts at waypoint 0, which is tested here since the
      // loop then begins at 1.
      P = waypointNear(&w[0], g->c.x);
      if (within(P)) {
        found = true;
        first = -1;
        last = 0;
      }
      scanFrom = 1;
    }
    for (i32 i = scanFrom; i < n; ++i) {
      Double2 Q = waypointNear(&w[i], g->c.x);
      if (within(Q)) {
        if (!found) {
          first = i - 1;
          found = true;
        }
        last = i;
      } else {
        // Both waypoints may lie outside while the leg between them crosses the region. If nothing
        // was found before, first and last are both i - 1 and the transect is inserted into that
        // leg; otherwise the range grows to the waypoint before it.
        Double2 crossing;
        PointList list = {&crossing, 1, 0};
        intersectSegmentWithPolyline(Segment2d{P.x, P.y, Q.x, Q.y}, g->polygon, g->count, &list);
        if (list.count > 0) {
          last = i - 1;
          if (!found) {
            first = i - 1;
            found = true;
          }
        }
      }
      P = Q;
    }
  }
  i32 replaced = last - first > 0 ? last - first : 0;
  u32 anchorId = first >= 0 ? w[first].id : 0;
  // How many waypoints fit once the replaced ones are gone. It is never above WaypointCapacity, so
  // the checks of count against it also keep the payload buffer from overflowing.
  i32 room = WaypointCapacity - (n - replaced);

  u8 payload[sizeof(WaypointRangeHeader) + WaypointCapacity * sizeof(Waypoint)];
  Waypoint* generated = (Waypoint*)(payload + sizeof(WaypointRangeHeader));
  i32 count = 0;
  f32 R = editor->referenceElevation;
  bool ignition = preferences->transectUsage == 1;
  i32 previousDirection = 0;  // +1 ascending, -1 descending, 0 none yet
  for (i32 k = 0; lines && k < g->lineCount; ++k) {
    // Two less than the 40 places in points, which also takes the overshoot at both ends.
    f64 t[38];
    Double2 point;
    i32 crossings = getTransectLineCrossings(g, k, 38, t, &point);
    if (crossings == 0) continue;
    i32 direction = 1;
    if (previousDirection != 0) {
      direction = -previousDirection;
    } else if (k == 0) {
      // The first line starts at the end nearer to where the flight comes from, the waypoint
      // before the transect or else the drone. Later lines alternate, which makes the zigzag.
      bool haveReference = first >= 0 || droneKnown;
      Double2 reference = first >= 0 ? waypointNear(&w[first], g->c.x) : drone;
      if (haveReference) {
        Double2 S = along(point, g->p, t[0] - g->o), E = along(point, g->p, t[crossings - 1] + g->o);
        f64 toS = (S.x - reference.x) * (S.x - reference.x) + (S.y - reference.y) * (S.y - reference.y);
        f64 toE = (E.x - reference.x) * (E.x - reference.x) + (E.y - reference.y) * (E.y - reference.y);
        if (toS > toE) direction = -1;
      }
    }
    previousDirection = direction;
    // The line's points in flight order, overshoot outwards at both ends.
    f64 points[40];
    i32 pointCount = 0;
    // Crossings 2 and 8 with overshoot 1 give 1, 2, 8, 9 when ascending and 9, 8, 2, 1 when
    // descending.
    points[pointCount++] = (direction > 0 ? t[0] : t[crossings - 1]) - direction * g->o;
    for (i32 i = 0; i < crossings; ++i) points[pointCount++] = direction > 0 ? t[i] : t[crossings - 1 - i];
    points[pointCount++] = (direction > 0 ? t[crossings - 1] : t[0]) + direction * g->o;
    // With no mission reference, the terrain under the first transect point stands in for it, in
    // this call only.
    if (k == 0 && R == UnknownElevation) {
      R = lookUpElevation(elevationMaps, worldToLngLat(along(point, g->p, points[0])), UnknownElevation);
    }
    // A value that no leg flag takes, so the second point on the line always adds a waypoint and
    // cannot move the starting one.
    u32 lineFlag = 2;  // none yet on this line
    for (i32 j = 0; j < pointCount && count < room; ++j) {
      // An overshoot of 0 makes the end point equal to the outermost crossing; the repeat would be
      // a leg of no length.
      if (j > 0 && points[j] == points[j - 1]) continue;
      Double2 X = along(point, g->p, points[j]);
      f32 e = lookUpElevation(elevationMaps, worldToLngLat(X), UnknownElevation);
      f64 A = snapAltitude(preferences, e, R);
      if (j == 0) {
        generated[count++] = Waypoint{{X.x, X.y}, A, ++editor->lastId, 0, 0, 0};
        continue;
      }
      Double2 middle = along(point, g->p, (points[j - 1] + points[j]) / 2);
      // Ignition belongs to the leg that ends at point j, and the middle of that leg decides
      // whether it is inside the region.
      u32 flag = ignition && getPolygonWindingCount(middle, g->polygon, g->count) != 0 ? 1 : 0;
      if (flag != lineFlag || count == 0) {
        generated[count++] = Waypoint{{X.x, X.y}, A, ++editor->lastId, flag, 0, 0};
      } else {
        // Same flag as the leg before, so its end is moved on instead of adding a waypoint. Points
        // 1, 2, 8, 9 give four waypoints with ignition, but only 1 and 9 without.
        generated[count - 1].point = MapPoint{X.x, X.y};
        generated[count - 1].altitude = A;
      }
      lineFlag = flag;
    }
  }

  // Terrain refinement: split legs where the terrain strays more than 5 m
  // from the straight climb or descent, as long as the mission has room.
  for (i32 i = count - 2; i >= 0 && count < room;) {
    Waypoint* a = &generated[i];
    Waypoint* b = &generated[i + 1];
    f64 scale = getMetersPerDegreeLongitude(mapYToLatitude((a->point.y + b->point.y) / 2)) * 360;
    f64 dx = b->point.x - a->point.x, dy = b->point.y - a->point.y;
    f64 length = std::sqrt(dx * dx + dy * dy) * scale;
    if (!(length > 10) || !std::isfinite(length)) {
      --i;
      continue;
    }
    f64 steps = std::ceil(length);
    f64 step = length / steps;
    // Samples are at most 1 m apart and lie more than 5 m from both ends. A leg of 20.5 m has 21
    // steps and skip 5, so s runs from 6 to 15. Inserted waypoints thus keep their distance from
    // the neighbours, which also brings the splitting to an end.
    i64 skip = (i64)std::floor(5 / step);
    // Starting at 5 makes this the threshold too: between two waypoints at 50 m, a wanted altitude
    // of 58 splits the leg and one of 54 does not.
    f64 bestDeviation = 5, bestF = -1, bestAltitude = 0;
    for (i64 s = skip + 1; s <= (i64)steps - skip - 1; ++s) {
      f64 f = (f64)s / steps;
      f64 straight = (1 - f) * a->altitude + f * b->altitude;
      Double2 X = {a->point.x + dx * f, a->point.y + dy * f};
      LngLat position = worldToLngLat(X);
      f32 e = getElevation(elevationMaps, &position, UnknownElevation);
      f64 wanted = snapAltitude(preferences, e, R);
      f64 deviation = std::fabs(straight - wanted);
      if (deviation > bestDeviation) {
        bestDeviation = deviation;
        bestF = f;
        bestAltitude = wanted;
      }
    }
    if (bestF < 0) {
      --i;
      continue;
    }
    // The new waypoint takes over b's ignition flag, so both halves of the split leg behave as the
    // whole did.
    Waypoint inserted = {{a->point.x + dx * bestF, a->point.y + dy * bestF}, bestAltitude, ++editor->lastId,
                         b->ignitePreviousSegment, 0, 0};
    memmove(&generated[i + 2], &generated[i + 1], sizeof(Waypoint) * (u64)(count - i - 1));
    generated[i + 1] = inserted;
    ++count;
    ++i;  // the leg from the new waypoint on, then back to the one before it
  }

  WaypointRangeHeader header = {WaypointRangeGenerate, anchorId, (u32)replaced, 0};
  memcpy(payload, &header, sizeof header);
  EditResult result;
  replaceWaypointRange(&result, editor, payload, sizeof header + (u64)count * sizeof(Waypoint), &editor->undo);
  // Redo records describe the mission before this change, so they are dropped, but only if the
  // replacement went through.
  if (result.possible) emptyEditHistory(&editor->redo);
}

// Finds the first and last waypoint within 1 m of a transect line, overshoot included; both
// indexes are -1 when there is none. Waypoints between the two are not tested, since the turns and
// detours there belong to the range as well. The lines are computed anew from the present region
// and preferences, so waypoints made with other settings match only where they happen to lie on
// these lines.
TransectWaypointRange findTransectWaypointRange(TransectWaypointRange* out, const WaypointMissionEditor* editor,
                                                const TransectRegion* region, const Preferences* preferences) {
  TransectWaypointRange range = {-1, -1, 0};
  TransectGeometry geometry;
  TransectGeometry* g = &geometry;
  bool lines = computeTransectGeometry(region, preferences, g);
  if (g->count >= 2) {
    // The distance covered in 5 s at cruise speed, in map units.
    f64 reach = preferences->waypointMissionCruiseSpeedMS * 5 / g->m;
    range.reachSquared = reach * reach;
  }
  Segment2d segments[TransectLineCapacity];
  i32 segmentCount = 0;
  for (i32 k = 0; lines && k < g->lineCount; ++k) {
    f64 t[40];
    Double2 point;
    i32 crossings = getTransectLineCrossings(g, k, 40, t, &point);
    // A line that only touches the outline once has no stretch inside to compare with.
    if (crossings < 2) continue;
    Double2 s = along(point, g->p, t[0] - g->o), e = along(point, g->p, t[crossings - 1] + g->o);
    segments[segmentCount++] = Segment2d{s.x, s.y, e.x, e.y};
  }
  i32 n = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                     : editor->waypointCount;
  // One metre in map units, squared to match the squared distances.
  f64 limit = 1 / (g->m * g->m);
  auto onLine = [&](i32 i) {
    Double2 q = waypointNear(&editor->waypoints[i], g->c.x);
    for (i32 s = 0; s < segmentCount; ++s) {
      if (getSquaredDistanceToSegment(segments[s], q) < limit) return true;
    }
    return false;
  };
  for (i32 i = 0; i < n && segmentCount; ++i) {
    if (onLine(i)) {
      range.firstIndex = i;
      break;
    }
  }
  if (range.firstIndex >= 0) {
    // Searching back from the end stops at firstIndex at the latest, so a single match gives equal
    // indexes.
    for (i32 i = n - 1; i >= range.firstIndex; --i) {
      if (onLine(i)) {
        range.lastIndex = i;
        break;
      }
    }
  }
  *out = range;
  return range;
}
