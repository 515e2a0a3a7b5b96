/*
 * Walks the planned flight path in 2 m steps, compares its altitude with the terrain below, and
 * stores the first warning that the user has not acknowledged in the editor. The path begins at
 * the drone when its position is known, otherwise at the first waypoint. Distances in warnings
 * count from the first waypoint, so they stay comparable with checkedToDistance while the drone
 * moves. The result is 1 when nothing needs a warning and 0 when the stored status describes one.
 */
#include "DroneLink/Drone.h"
#include "Foundation/Profiler.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"

#include <cmath>

static const f64 SampleStep = 2.0;
static const f64 LongestCheckedRoute = 5000000.0;
static const i64 AcknowledgementWindow = 10000000;

struct PathPoint {
  LngLat p;
  f64 altitude;
};

// Clears the figures of an earlier warning along with setting the status, so none of them outlive
// it.
static i32 finish(WaypointMissionEditor* e, u32 status, i32 verdict) {
  e->safetyStatus = status;
  e->warningDistance = 0;
  e->approachDistance = 0;
  e->warningAltitude = 0;
  return verdict;
}

i32 isWaypointMissionSafe(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                          const Preferences* preferences, const VehicleState* vehicle, i64 now) {
  ProfilingScope region("isWaypointMissionSafe");
  i32 n = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                     : editor->waypointCount;
  if (n == 0) return finish(editor, SafetyNoWarning, 1);

  PathPoint first = {waypointLngLat(editor->waypoints[0].point), editor->waypoints[0].altitude};
  PathPoint start = first;
  i32 firstLeg = 1;
  bool extraLeg = false;
  if (vehicle && vehicle->positionTime != 0) {
    start.p = LngLat{vehicle->position.longitude + vehicle->longitudeOffset,
                     vehicle->position.latitude + vehicle->latitudeOffset};
    start.altitude = vehicle->relativeAltitude;
    firstLeg = 0;
    if (preferences->verticalFlightPathToFirstWaypoint == 0) {
      // A drone above the first waypoint gets leg -1, level flight to the point over it, and leg 0
      // is then the descent there.
      if (start.altitude > first.altitude) {
        extraLeg = true;
        firstLeg = -1;
      } else {
        start.altitude = first.altitude;  // a climb on the spot, not checked
      }
    }
  }
  // A single waypoint without a known drone position has no leg to check.
  if (firstLeg >= n) return finish(editor, SafetyNoWarning, 1);

  f64 r = editor->referenceElevation;
  bool referenceKnown = editor->referenceElevation != UnknownElevation;
  f64 w = preferences->lowAltitudeWarningM;
  f64 mLat = editor->metersPerDegreeLatitude, mLng = editor->metersPerDegreeLongitude;
  bool recentAcknowledgement =
      editor->acknowledgementTime != 0 && now - editor->acknowledgementTime <= AcknowledgementWindow;

  f64 routeDistance = 0;
  f64 approach = 0;
  bool acknowledgementUsed = false;
  u32 runKind = SafetyNoWarning;  // the kind of the run of bad samples under way
  PathPoint previous = start;
  for (i32 leg = firstLeg; leg < n; ++leg) {
    PathPoint end;
    if (leg == -1) {
      end = PathPoint{first.p, start.altitude};
    } else {
      end = PathPoint{waypointLngLat(editor->waypoints[leg].point), editor->waypoints[leg].altitude};
    }
    // A leg across the antimeridian is the short way round.
    end.p.longitude = wrapAngleNear(end.p.longitude, previous.p.longitude);
    f64 east = (end.p.longitude - previous.p.longitude) * mLng;
    f64 north = (end.p.latitude - previous.p.latitude) * mLat;
    f64 d = std::sqrt(east * east + north * north);
    // Legs -1 and 0 lead to the first waypoint and make up the approach.
    if (leg <= 0) approach += d;
    // Written as a negation so that a NaN distance also ends up here. Past this test d is finite
    // and bounded, which the integer step count relies on.
    if (!(routeDistance + d <= LongestCheckedRoute)) {
      if (editor->checkedToDistance > LongestCheckedRoute) return finish(editor, SafetyAllAcknowledged, 1);
      f64 f = d > 0 && std::isfinite(d) ? (LongestCheckedRoute - routeDistance) / d : 0;
      editor->safetyStatus = SafetyMissionTooLong;
      editor->approachDistance = approach;
      editor->warningDistance = LongestCheckedRoute - approach;
      editor->warningAltitude = previous.altitude + (end.altitude - previous.altitude) * f;
      return 0;
    }
    i64 steps = (i64)std::floor(d / SampleStep);
    // Samples are laid back from the end of the leg so that the waypoint itself is hit: 5 m gives
    // samples at 1, 3 and 5 m.
    for (i64 j = steps; j >= 0; --j) {
      f64 along = d - SampleStep * (f64)j;
      // A leg without horizontal length has one sample, taken at its end altitude.
      f64 f = d > 0 ? along / d : 1;
      LngLat p = {previous.p.longitude + (end.p.longitude - previous.p.longitude) * f,
                  previous.p.latitude + (end.p.latitude - previous.p.latitude) * f};
      f64 altitude = previous.altitude + (end.altitude - previous.altitude) * f;
      f32 terrain = lookUpElevation(elevationMaps, p, UnknownElevation);
      u32 kind = SafetyNoWarning;
      if (!referenceKnown || terrain == UnknownElevation) {
        // Waypoint altitudes are relative to r. With r = 100, altitude 50, terrain 130 and a
        // warning height of 25, the margin is -5 and the sample is too low.
        kind = SafetyNoTerrain;
      } else if (r + altitude - (f64)terrain - w < 0) {
        kind = SafetyLowAltitude;
      }
      // Only the start of a run of equal bad samples is judged, and a run carries on across
      // waypoints. A change from one bad kind to the other starts a new run.
      if (kind == SafetyNoWarning || kind == runKind) {
        runKind = kind;
        continue;
      }
      runKind = kind;
      // Negative on the approach: 30 m into a 100 m approach leg gives -70.
      f64 D = routeDistance + along - approach;
      // A recent acknowledgement covers the whole approach and every run that starts no farther
      // than checkedToDistance.
      bool warn = !recentAcknowledgement || (leg >= 1 && D > editor->checkedToDistance);
      if (!warn) {
        acknowledgementUsed = true;
        continue;
      }
      editor->safetyStatus = kind;
      editor->warningDistance = D;
      editor->approachDistance = approach;
      editor->warningAltitude = altitude;
      return 0;
    }
    routeDistance += d;
    previous = end;
  }
  (void)extraLeg;
  return finish(editor, acknowledgementUsed ? SafetyAllAcknowledged : SafetyNoWarning, 1);
}
