/*
 * Changes the waypoint list through edit handlers of one shape: decode the payload, refuse a bad
 * or uploaded target, stop there when `target` is null, and otherwise push the inverse edit into
 * `target` and change the list. The inverse of each handler is again a handler here, so undo and
 * redo run the same code. Uploaded waypoints form a prefix that the handlers leave alone;
 * removeReachedWaypoints takes them off the front. The reference elevation and the snap settings
 * change altitudes directly, without an edit record. Changes along the route pull the terrain
 * check back through resetSafetyCheckFrom.
 */
#include "DroneLink/Drone.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/Profiler.h"
#include "Maps/ElevationMaps.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"

#include <cmath>
#include <cstring>

static WaypointMissionEditor* asEditor(void* document) { return (WaypointMissionEditor*)document; }

// Starts each handler's result as not possible, so an early return reports a refusal without
// further work.
static EditResult* named(EditResult* out, const char* name, const char* inverse) {
  out->name = name;
  out->inverseName = inverse;
  out->possible = 0;
  return out;
}

// The count as an index bound, whatever the record holds.
static i32 countOf(const WaypointMissionEditor* e) {
  i32 n = e->waypointCount;
  return n < 0 ? 0 : n > WaypointCapacity ? WaypointCapacity : n;
}

i32 findWaypointIndex(const WaypointMissionEditor* editor, u32 id) {
  // Id 0 stands for the place before the first waypoint and must not match a record.
  if (id == 0) return -1;
  i32 n = countOf(editor);
  for (i32 i = 0; i < n; ++i) {
    if (editor->waypoints[i].id == id) return i;
  }
  return -1;
}

static u32 idBefore(const WaypointMissionEditor* e, i32 index) { return index > 0 ? e->waypoints[index - 1].id : 0; }

// The first index whose preceding waypoint has the id (id 0 before the list).
static i32 findInsertionIndex(const WaypointMissionEditor* e, u32 previousId, bool* found) {
  i32 n = countOf(e);
  // The bound includes n, so the id of the last waypoint gives the place behind it. A failed
  // search returns 0, the same index as id 0, and `found` tells the two apart.
  for (i32 i = 0; i <= n; ++i) {
    if (idBefore(e, i) == previousId) {
      *found = true;
      return i;
    }
  }
  *found = false;
  return 0;
}

// Inserts one waypoint behind the one named by previousId. Naming the neighbour by id instead of
// index keeps the record usable after the list has shifted.
EditResult* addWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target) {
  named(out, "Add", "Delete");
  WaypointMissionEditor* e = asEditor(document);
  if (size < sizeof(WaypointInsertion)) return out;
  WaypointInsertion insertion;
  memcpy(&insertion, payload, sizeof insertion);
  i32 n = countOf(e);
  bool found;
  i32 index = findInsertionIndex(e, insertion.previousId, &found);
  if (n >= WaypointCapacity) return out;
  // Inserting in front of an uploaded waypoint would break the uploaded prefix.
  if (index < n && e->waypoints[index].uploadState != 0) return out;
  out->possible = 1;
  // With no target the caller just asks whether the edit could be made; nothing has been changed
  // up to here.
  if (!target) return out;
  // Runs before the list changes, because it measures the route up to the waypoint before `index`.
  resetSafetyCheckFrom(e, index);
  // If no record can be pushed, the insertion still happens, without an inverse.
  if (u32* inverse = (u32*)pushEditRecord(target, deleteWaypoint, sizeof(u32))) *inverse = insertion.waypoint.id;
  memmove(&e->waypoints[index + 1], &e->waypoints[index], sizeof(Waypoint) * (u64)(n - index));
  e->waypoints[index] = insertion.waypoint;
  e->waypointCount = n + 1;
  return out;
}

// Removes the waypoint with the id in the payload. Its whole record goes into the inverse, so
// undoing brings back the same id, and older records naming that id still find it.
EditResult* deleteWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target) {
  named(out, "Delete", "Add");
  WaypointMissionEditor* e = asEditor(document);
  if (size < sizeof(u32)) return out;
  u32 id;
  memcpy(&id, payload, sizeof id);
  i32 index = findWaypointIndex(e, id);
  if (index < 0 || e->waypoints[index].uploadState != 0) return out;
  out->possible = 1;
  if (!target) return out;
  resetSafetyCheckFrom(e, index);
  i32 n = countOf(e);
  // The inverse must be filled before the memmove below overwrites the waypoint and shifts its
  // neighbours.
  if (WaypointInsertion* inverse = (WaypointInsertion*)pushEditRecord(target, addWaypoint, sizeof(WaypointInsertion))) {
    WaypointInsertion record = {idBefore(e, index), 0, e->waypoints[index]};
    memcpy(inverse, &record, sizeof record);
  }
  memmove(&e->waypoints[index], &e->waypoints[index + 1], sizeof(Waypoint) * (u64)(n - index - 1));
  e->waypointCount = n - 1;
  return out;
}

EditResult* appendWaypoints(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target) {
  named(out, "Append", "Clear");
  WaypointMissionEditor* e = asEditor(document);
  // The payload is bare waypoints with no count; a partial one at the end is ignored, so 85 bytes
  // give 2 waypoints of 40.
  u64 m = size / sizeof(Waypoint);
  i32 n = countOf(e);
  // Past the list the records would overrun it.
  if (m > (u64)(WaypointCapacity - n)) return out;
  out->possible = 1;
  if (!target) return out;
  // The inverse needs just the number added, since the new waypoints are the last m of the list.
  if (i32* inverse = (i32*)pushEditRecord(target, clearTrailingWaypoints, sizeof(i32))) *inverse = (i32)m;
  memcpy(&e->waypoints[n], payload, m * sizeof(Waypoint));
  e->waypointCount = n + (i32)m;
  return out;
}

// Removes the last m waypoints, or none at all if one of them is uploaded. The count is checked
// against the list first, so n - m cannot go negative.
EditResult* clearTrailingWaypoints(EditResult* out, void* document, const void* payload, u64 size,
                                   EditHistory* target) {
  named(out, "Clear", "Append");
  WaypointMissionEditor* e = asEditor(document);
  if (size < sizeof(i32)) return out;
  i32 m;
  memcpy(&m, payload, sizeof m);
  i32 n = countOf(e);
  if (m < 0 || m > n) return out;
  for (i32 i = n - m; i < n; ++i) {
    if (e->waypoints[i].uploadState != 0) return out;
  }
  out->possible = 1;
  if (!target) return out;
  resetSafetyCheckFrom(e, n - m);
  if (void* inverse = pushEditRecord(target, appendWaypoints, sizeof(Waypoint) * (u64)m)) {
    memcpy(inverse, &e->waypoints[n - m], sizeof(Waypoint) * (u64)m);
  }
  e->waypointCount = n - m;
  return out;
}

// Sets position and altitude together. The inverse is the same kind of record holding the old
// values, so undo and redo swap between the two.
EditResult* moveWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target) {
  named(out, "Move", "Move");
  WaypointMissionEditor* e = asEditor(document);
  if (size < sizeof(WaypointMove)) return out;
  WaypointMove move;
  memcpy(&move, payload, sizeof move);
  i32 index = findWaypointIndex(e, move.id);
  if (index < 0 || e->waypoints[index].uploadState != 0) return out;
  out->possible = 1;
  if (!target) return out;
  // Both legs at the waypoint change, so the check falls back to the waypoint before it.
  resetSafetyCheckFrom(e, index);
  Waypoint* w = &e->waypoints[index];
  if (void* inverse = pushEditRecord(target, moveWaypoint, sizeof(WaypointMove))) {
    WaypointMove old = {w->point.x, w->point.y, w->altitude, w->id, 0};
    memcpy(inverse, &old, sizeof old);
  }
  w->point = MapPoint{move.x, move.y};
  w->altitude = move.altitude;
  return out;
}

// Replaces replacedCount waypoints behind the anchor with those that follow the header in the
// payload. Either count may be zero, which makes it a pure insertion or a pure removal.
EditResult* replaceWaypointRange(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target) {
  WaypointMissionEditor* e = asEditor(document);
  WaypointRangeHeader header = {};
  if (size >= sizeof header) memcpy(&header, payload, sizeof header);
  const char* name = header.kind == WaypointRangeGenerate ? "Generate" : "Load";
  named(out, name, name);
  if (size < sizeof header) return out;
  u64 m = (size - sizeof header) / sizeof(Waypoint);
  const u8* added = (const u8*)payload + sizeof header;
  i32 n = countOf(e);
  bool found;
  i32 start = findInsertionIndex(e, header.anchorId, &found);
  // An anchor that is gone (the drone reached it), a range past the list or a
  // result past the capacity would replace other waypoints or overrun.
  if (header.anchorId != 0 && !found) return out;
  u64 r = header.replacedCount;
  // This must come before the capacity test, where n - r is unsigned and would wrap if r were
  // larger than n.
  if ((u64)start + r > (u64)n) return out;
  if ((u64)n - r + m > (u64)WaypointCapacity) return out;
  for (u64 i = 0; i < r; ++i) {
    if (e->waypoints[start + i].uploadState != 0) return out;
  }
  // Nothing goes in front of an uploaded waypoint either: they stay a prefix.
  if (start < n && e->waypoints[start].uploadState != 0) return out;
  out->possible = 1;
  if (!target) return out;
  resetSafetyCheckFrom(e, start);
  if (u8* inverse = (u8*)pushEditRecord(target, replaceWaypointRange, sizeof header + r * sizeof(Waypoint))) {
    // The inverse keeps the anchor and swaps the roles: it replaces the m new waypoints with the r
    // old ones stored behind its header.
    WaypointRangeHeader back = {header.kind, header.anchorId, (u32)m, 0};
    memcpy(inverse, &back, sizeof back);
    memcpy(inverse + sizeof back, &e->waypoints[start], r * sizeof(Waypoint));
  }
  i32 after = start + (i32)r;
  // The tail moves before the new waypoints are copied in, or they could overwrite it. With n =
  // 10, start = 4, r = 2 and m = 5, waypoints 6 to 9 move to 9 to 12 and the count becomes 13.
  memmove(&e->waypoints[start + m], &e->waypoints[after], sizeof(Waypoint) * (u64)(n - after));
  memcpy(&e->waypoints[start], added, m * sizeof(Waypoint));
  e->waypointCount = n - (i32)r + (i32)m;
  return out;
}

// Builds the payload for addWaypoint and applies it with the undo history as target. A refused
// insertion leaves the redo history and lastId as they were.
u32 insertWaypoint(WaypointMissionEditor* editor, i32 index, MapPoint position, f64 altitude, u32 ignite) {
  i32 n = countOf(editor);
  if (index < 0 || index > n) return 0;
  WaypointInsertion insertion = {idBefore(editor, index), 0, {position, altitude, editor->lastId + 1, ignite, 0, 0}};
  EditResult result;
  addWaypoint(&result, editor, &insertion, sizeof insertion, &editor->undo);
  if (!result.possible) return 0;
  // A new edit makes the undone ones obsolete, as they were recorded against a different list.
  emptyEditHistory(&editor->redo);
  editor->lastId += 1;
  return 1;
}

LngLat waypointLngLat(MapPoint p) { return LngLat{mapXToLongitude(p.x), mapYToLatitude(p.y)}; }

f32 lookUpElevation(const ElevationMapLoader* elevationMaps, LngLat point, f32 fallback) {
  ProfilingScope region("getElevation");
  return getElevation(elevationMaps, &point, fallback);
}

// Picks the reference in order of preference: home, then the drone's position, then the first
// waypoint.
void updateMissionReferenceElevation(WaypointMissionEditor* editor, VehicleState* vehicle,
                                     ElevationMapLoader* elevationMaps) {
  LngLat position = {0, 0};
  u32 source = ReferenceSourceNone;
  if (vehicle && vehicle->homeTime != 0) {
    source = ReferenceSourceHome;
    position = getHomePosition(vehicle);
  } else if (vehicle && vehicle->positionTime != 0) {
    source = ReferenceSourceDrone;
    position = getDronePosition(vehicle);
  } else if (countOf(editor) > 0) {
    source = ReferenceSourceFirstWaypoint;
    position = waypointLngLat(editor->waypoints[0].point);
  }
  editor->referenceSource = source;
  editor->referencePosition = position;
  f32 fresh = lookUpElevation(elevationMaps, position, UnknownElevation);
  f32 stored = editor->referenceElevation;
  if (fresh != stored && fresh != UnknownElevation && stored != UnknownElevation) {
    // Altitudes are relative to the reference, so they shift the opposite way to keep their
    // absolute height. If the reference goes from 100 to 120, a waypoint at 50 becomes 30, and
    // both stand at 150. With either elevation unknown the altitudes stay as they are.
    f64 shift = (f64)stored - (f64)fresh;
    i32 n = countOf(editor);
    for (i32 i = 0; i < n; ++i) editor->waypoints[i].altitude += shift;
  }
  editor->referenceElevation = fresh;
  // These scales hold for the reference latitude and turn the mission's degrees into metres in
  // resetSafetyCheckFrom.
  editor->metersPerDegreeLatitude = getMetersPerDegreeLatitude(position.latitude);
  editor->metersPerDegreeLongitude = getMetersPerDegreeLongitude(position.latitude);
}

// Discards check results beyond the waypoint before `index`, since the leg leading to `index` is
// the first one affected. Index 0 discards everything, the approach included.
void resetSafetyCheckFrom(WaypointMissionEditor* editor, i32 index) {
  if (index == 0) {
    editor->checkedToDistance = NoCheckedDistance;
    editor->safetyStatus = SafetyNoWarning;
    return;
  }
  i32 n = countOf(editor);
  // An index at the end of the list returns here, so adding behind the last waypoint keeps what
  // was checked.
  if (n < 2 || index < 0 || index >= n) return;
  f64 distance = 0;
  LngLat previous = waypointLngLat(editor->waypoints[0].point);
  // For index 3 this adds the legs 0-1 and 1-2, giving the distance at waypoint 2.
  for (i32 k = 1; k < index; ++k) {
    LngLat p = waypointLngLat(editor->waypoints[k].point);
    // Keeps a leg across the 180 degree meridian short instead of running it around the globe.
    p.longitude = wrapAngleNear(p.longitude, previous.longitude);
    f64 north = (p.latitude - previous.latitude) * editor->metersPerDegreeLatitude;
    f64 east = (p.longitude - previous.longitude) * editor->metersPerDegreeLongitude;
    distance += std::sqrt(north * north + east * east);
    previous = p;
  }
  if (editor->warningDistance > distance) editor->safetyStatus = SafetyNoWarning;
  // The checked distance is only ever lowered here; a check that had not come this far keeps its
  // progress.
  if (editor->checkedToDistance > distance) {
    editor->checkedToDistance = distance;
    editor->safetyStatus = SafetyNoWarning;
  }
}

// Whether a record of the waypoint handlers names one of the ids.
static bool recordRefersTo(const EditRecord* record, const u32* ids, i32 idCount) {
  EditHandler handler = getEditRecordHandler(record);
  u64 size = getEditRecordPayloadSize(record);
  const u8* payload = (const u8*)getEditRecordPayload((EditRecord*)record);
  auto listed = [&](u32 id) {
    for (i32 i = 0; i < idCount; ++i) {
      if (ids[i] == id) return true;
    }
    return false;
  };
  if (handler == deleteWaypoint && size >= sizeof(u32)) {
    u32 id;
    memcpy(&id, payload, sizeof id);
    return listed(id);
  }
  if (handler == addWaypoint && size >= sizeof(WaypointInsertion)) {
    WaypointInsertion insertion;
    memcpy(&insertion, payload, sizeof insertion);
    return listed(insertion.waypoint.id);
  }
  if (handler == appendWaypoints) {
    for (u64 i = 0; i + 1 <= size / sizeof(Waypoint); ++i) {
      Waypoint w;
      memcpy(&w, payload + i * sizeof(Waypoint), sizeof w);
      if (listed(w.id)) return true;
    }
    return false;
  }
  if (handler == moveWaypoint && size >= sizeof(WaypointMove)) {
    WaypointMove move;
    memcpy(&move, payload, sizeof move);
    return listed(move.id);
  }
  return false;
}

// Drops the records older than the newest one that names a listed id; that one stays as the
// oldest. If B is the last match in A, B, C, D, then B, C and D remain. Without a match nothing is
// dropped.
static void trimHistoryBefore(EditHistory* ring, const u32* ids, i32 idCount) {
  if (isEditHistoryEmpty(ring)) return;
  EditRecord* newest = nullptr;
  for (EditRecord* r = getOldestEditRecord(ring); r; r = getNextEditRecord(ring, r)) {
    if (recordRefersTo(r, ids, idCount)) newest = r;
  }
  if (!newest) return;
  while (getOldestEditRecord(ring) != newest) dropOldestEditRecord(ring);
}

// Removes the uploaded waypoint with this sequence and all before it: with sequences 3, 4 and 5,
// reaching 4 removes the first two. An unknown sequence changes nothing.
void removeReachedWaypoints(WaypointMissionEditor* editor, u32 sequence) {
  i32 n = countOf(editor);
  i32 reached = 0;
  for (i32 i = 0; i < n; ++i) {
    if (editor->waypoints[i].uploadState == 0) break;
    if (editor->waypoints[i].uploadSequence == sequence) {
      reached = i + 1;
      break;
    }
  }
  if (reached == 0) return;
  u32 ids[WaypointCapacity];
  // The ids are gathered and the histories trimmed before the memmove overwrites the reached
  // waypoints.
  for (i32 i = 0; i < reached; ++i) ids[i] = editor->waypoints[i].id;
  trimHistoryBefore(&editor->undo, ids, reached);
  trimHistoryBefore(&editor->redo, ids, reached);
  memmove(&editor->waypoints[0], &editor->waypoints[reached], sizeof(Waypoint) * (u64)(n - reached));
  editor->waypointCount = n - reached;
}

// Allows a millimetre of rounding at both ends. It expects low <= high, so the caller tries both
// orders.
static bool between(f64 a, f64 low, f64 high) { return low - 0.001 <= a && a <= high + 0.001; }

// Moves each waypoint that is not uploaded and whose altitude lies from the old snap altitude to
// the new one. Dragging a setting from 50 to 60 over level ground thus also picks up a waypoint at
// 55.
static void moveSnappedWaypoints(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                                 const Preferences* preferences, f64 value, f64 old, bool aboveGround) {
  i32 n = countOf(editor);
  bool reset = false;
  f32 reference = editor->referenceElevation;
  for (i32 i = 0; i < n; ++i) {
    Waypoint* w = &editor->waypoints[i];
    if (w->uploadState != 0) continue;
    f64 fresh = value, previous = old;
    f32 terrain = UnknownElevation;
    if (reference != UnknownElevation) terrain = lookUpElevation(elevationMaps, waypointLngLat(w->point), UnknownElevation);
    bool known = reference != UnknownElevation && terrain != UnknownElevation;
    if (aboveGround) {
      if (known) {
        // Turns height above ground into height above the reference. With terrain 130 and
        // reference 100, a setting going from 50 to 60 gives 80 and 90. In mode 2 the other
        // setting is a floor: at 85 the range becomes 85 to 90.
        f64 delta = (f64)terrain - (f64)reference;
        fresh = value + delta;
        previous = old + delta;
      }
      if (preferences->waypointSnapAltitudeMode == 2) {
        f64 k = preferences->waypointSnapAltitudeAboveTakeoffLocationM;
        fresh = std::fmax(fresh, k);
        previous = std::fmax(previous, k);
      }
    } else if (preferences->waypointSnapAltitudeMode == 2 && known) {
      f64 ground = (f64)terrain - (f64)reference + preferences->waypointSnapAltitudeAboveGroundLevelM;
      // The ground setting is the floor here. If it gives 70, a change from 50 to 60 leaves both
      // ends at 70 and nothing moves.
      fresh = std::fmax(ground, value);
      previous = std::fmax(ground, old);
    }
    f64 a = w->altitude;
    if (!(between(a, previous, fresh) || between(a, fresh, previous))) continue;
    // The first waypoint moved is the earliest on the route, so one reset covers the later ones
    // too.
    if (!reset) {
      resetSafetyCheckFrom(editor, i);
      reset = true;
    }
    w->altitude = fresh;
  }
}

void setSnapAltitudeAboveGround(f64 value, WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                                Preferences* preferences) {
  f64 old = preferences->waypointSnapAltitudeAboveGroundLevelM;
  if (countOf(editor) > 0) moveSnappedWaypoints(editor, elevationMaps, preferences, value, old, true);
  // Stored last, because the old value is needed to find the waypoints that follow the setting.
  preferences->waypointSnapAltitudeAboveGroundLevelM = value;
}

void setSnapAltitudeAboveTakeoff(f64 value, WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                                 Preferences* preferences) {
  f64 old = preferences->waypointSnapAltitudeAboveTakeoffLocationM;
  if (countOf(editor) > 0) moveSnappedWaypoints(editor, elevationMaps, preferences, value, old, false);
  preferences->waypointSnapAltitudeAboveTakeoffLocationM = value;
}
