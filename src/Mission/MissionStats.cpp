/*
 * Builds a list of route points, starting at the drone when its position is known, and times the
 * flight through the waypoints leg by leg. The passes over the list depend on their order: leg
 * vectors and speeds come first, then corner arcs, which need both adjoining legs, then straight
 * lengths, which need the cuts at both ends. A last pass sums the leg times and turns each run of
 * ignition legs into drops. Entry j of the list and of the leg arrays describes the leg that ends
 * at point j.
 */
#include "Mission/MissionStats.h"

#include "DroneLink/Drone.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Platform/Preferences.h"

#include <cmath>

static const f64 ShortestDropPeriod = 0.5;

// False for NaN as well, because a comparison with NaN fails.
static bool positive(f64 v) { return v > 0 && std::isfinite(v); }

// The spacing of drops at cruise speed along one straight leg.
static f64 cruiseSpacing(f64 cruise, f64 spacing, f64 maxPeriod) {
  // With cruise 10 m/s and a longest period of 2 s, a spacing of 30 m asks for 3 s, is held to 2 s
  // and gives 20 m. A spacing of 2 m asks for 0.2 s, is raised to 0.5 s and gives 5 m.
  f64 period = spacing / cruise;
  f64 p = period > maxPeriod ? maxPeriod : std::fmax(ShortestDropPeriod, period);
  return cruise * p;
}

// A speed whose vertical part along a leg of slope s (up / length) stays
// within the climb and descent limits.
static f64 limitVertical(f64 speed, f64 slope, f64 climb, f64 descent) {
  // Descent is a negative rate. At 10 m/s and slope 0.5 the vertical part is 5, so a climb limit
  // of 3 lowers the speed to 6. A level leg has vertical part 0 and passes neither test, so there
  // is no division by zero.
  f64 vertical = slope * speed;
  if (vertical > climb) return climb / slope;
  if (vertical < descent) return descent / slope;
  return speed;
}

// Seconds to fly D metres, entering at va and leaving at vb, with acceleration A and top speed V.
// From rest to rest with V = 10 and A = 2, each ramp takes 5 s and 25 m: 100 m takes 50 / 10 + 10
// = 15 s, while 32 m peaks at 8 m/s and takes 8 s.
static f64 legTime(f64 V, f64 va, f64 vb, f64 D, f64 A) {
  // A leg of no length (two waypoints on one spot) takes no time.
  if (!(D > 0)) return 0;
  f64 ta = (V - va) / A, tb = (V - vb) / A;
  f64 la = A / 2 * ta * ta + va * ta, lb = V * tb - A / 2 * tb * tb;
  if (D > la + lb) return (D - la - lb) / V + ta + tb;
  // The time at one constant acceleration from va to vb. If that would need A or more, there is no
  // room for a peak and this time is returned as it is.
  f64 t0 = 2 * D / (va + vb);
  if (std::fabs(vb - va) / t0 < A) {
    // Too short to reach V: up to the peak speed that the leg allows and down
    // again, from va and to vb (both, not only a start from rest).
    f64 peak = std::sqrt(A * D + (va * va + vb * vb) / 2);
    return (2 * peak - va - vb) / A;
  }
  return t0;
}

MissionStats calculateMissionStats(MissionStats* out, const WaypointMissionEditor* editor, const VehicleState* vehicle,
                                   const Preferences* preferences) {
  ProfilingScope region("Calculate mission stats");
  f64 cruise = preferences->waypointMissionCruiseSpeedMS;
  f64 spacing = preferences->aurexDropSpacingM;
  f64 maxPeriod = preferences->aurexMaxDropPeriodS;
  f64 descent = vehicle->missionTimingFigures[1];
  f64 climb = vehicle->missionTimingFigures[2];
  f64 A = vehicle->missionTimingFigures[3];
  bool dropsUsable = positive(spacing) && positive(maxPeriod);
  bool timesUsable = positive(cruise) && positive(A) && positive(climb) && descent < 0 && std::isfinite(descent);

  MissionStats stats = {0, 0, NAN};
  // This cruise figure stands for the average until a run of ignition legs supplies a measured
  // one, so an empty mission reports it too.
  stats.averageDropSpacing = dropsUsable && positive(cruise) ? cruiseSpacing(cruise, spacing, maxPeriod) : NAN;
  i32 n = editor->waypointCount < 0 ? 0 : editor->waypointCount > WaypointCapacity ? WaypointCapacity
                                                                                     : editor->waypointCount;
  if (n == 0) {
    *out = stats;
    return stats;
  }
  if (!timesUsable) {
    stats = MissionStats{NAN, -1, NAN};
    *out = stats;
    return stats;
  }

  RoutePoint route[RoutePointCapacity];
  i32 count = 0;
  bool droneKnown = vehicle->positionTime != 0;
  f64 droneAltitude = vehicle->relativeAltitude;
  if (droneKnown) {
    route[count++] = RoutePoint{vehicle->position.longitude + vehicle->longitudeOffset,
                                vehicle->position.latitude + vehicle->latitudeOffset, droneAltitude, 0, 0, 0, 0, 0, 0};
  }
  i32 upload = n < (i32)preferences->maxNumberOfWaypointsToUpload ? n : (i32)preferences->maxNumberOfWaypointsToUpload;
  auto waypointPoint = [&](i32 i) {
    const Waypoint* w = &editor->waypoints[i];
    LngLat p = waypointLngLat(w->point);
    // The first entry is the reference for all later longitudes, which keeps a route across the
    // antimeridian continuous.
    if (count > 0) p.longitude = wrapAngleNear(p.longitude, route[0].longitude);
    return RoutePoint{p.longitude, p.latitude, w->altitude, 0, 0, 0, 0, 0, w->ignitePreviousSegment ? 1u : 0u};
  };
  const Waypoint* first = &editor->waypoints[0];
  if (droneKnown && upload > 0 &&
      ((first->uploadState == 0 && preferences->verticalFlightPathToFirstWaypoint == 0) || first->uploadState == 2)) {
    // More than 1 m below the first waypoint, the drone climbs on the spot first; more than 1 m
    // above it, it flies level and descends over the waypoint. This point and the drone's own are
    // the two extra places in RoutePointCapacity.
    if (first->altitude - 1 > droneAltitude) {
      RoutePoint climbPoint = route[0];
      climbPoint.altitude = first->altitude;
      route[count++] = climbPoint;
    } else if (droneAltitude > first->altitude + 1) {
      RoutePoint above = waypointPoint(0);
      above.altitude = droneAltitude;
      above.ignite = 0;
      route[count++] = above;
    }
  }
  for (i32 i = 0; i < upload; ++i) route[count++] = waypointPoint(i);

  f64 mLat = editor->metersPerDegreeLatitude, mLng = editor->metersPerDegreeLongitude;
  f64 vectors[RoutePointCapacity][3];  // leg into entry j, metres
  f64 lengths[RoutePointCapacity];
  for (i32 j = 1; j < count; ++j) {
    f64 east = (route[j].longitude - route[j - 1].longitude) * mLng;
    f64 north = (route[j].latitude - route[j - 1].latitude) * mLat;
    f64 up = route[j].altitude - route[j - 1].altitude;
    f64 L = std::sqrt(east * east + north * north + up * up);
    f64 H = std::sqrt(east * east + north * north);
    vectors[j][0] = east;
    vectors[j][1] = north;
    vectors[j][2] = up;
    lengths[j] = L;
    if (H != 0) {
      // Cruise is a ground speed, so the speed along the slope is larger: 40 m across and 30 m up
      // make a 50 m leg, and cruise 8 becomes 10 m/s before the vertical limits apply.
      route[j].legSpeed = limitVertical(L * cruise / H, up / L, climb, descent);
    } else {
      route[j].legSpeed = up > 0 ? climb : -descent;
    }
    route[j].straightLength = L;
  }
  f64 curve = preferences->waypointCurveRangeM > 0 ? preferences->waypointCurveRangeM : 0;
  for (i32 j = 1; j + 1 < count; ++j) {
    f64 la = lengths[j], lb = lengths[j + 1];
    // The arc starts this far before the waypoint and ends as far after it. Half a leg at most
    // goes to each corner, so neighbouring arcs cannot overlap; the leg from the drone has no arc
    // at its start and may be used whole.
    f64 cut = std::fmin(lb / 2, curve);
    cut = j == 1 && droneKnown ? std::fmin(cut, la) : std::fmin(cut, la / 2);
    route[j].cornerCut = cut;
    // Without an arc cornerSpeed stays 0, a full stop at the waypoint. Leaving here also keeps a
    // leg of zero length out of the division below.
    if (cut == 0) continue;
    const f64* a = vectors[j];
    const f64* b = vectors[j + 1];
    // The cosine of the angle between the two legs at the waypoint: -1 is straight on, 1 is a
    // reversal. A right angle gives k = 0, half the slower leg speed and a half arc of about 0.785
    // times the cut.
    f64 k = -(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    if (k <= -1) {
      k = -1;
      route[j].halfArc = cut;
    } else if (k >= 1) {
      k = 1;
      route[j].halfArc = 0;
    } else {
      f64 psi = std::acos(k) / 2;
      route[j].halfArc = cut * std::tan(psi) * (Pi / 2 - psi);
    }
    f64 speed = std::fmin(route[j].legSpeed, route[j + 1].legSpeed) * (1 - k) / 2;
    if (la > 0) speed = limitVertical(speed, a[2] / la, climb, descent);
    if (lb > 0) speed = limitVertical(speed, b[2] / lb, climb, descent);
    route[j].cornerSpeed = speed;
  }
  // Each leg is flown straight between the arcs at both its ends.
  for (i32 j = 1; j < count; ++j) route[j].straightLength = lengths[j] - route[j].cornerCut - route[j - 1].cornerCut;

  // The drone's velocity projected on the first leg becomes the entry speed; in the other cases
  // the route starts from rest.
  if (first->uploadState != 0 && droneKnown && count > 1 && lengths[1] != 0) {
    route[0].cornerSpeed = (vehicle->eastVelocity * vectors[1][0] + vehicle->northVelocity * vectors[1][1] +
                            vehicle->climbRate * vectors[1][2]) /
                           lengths[1];
  }

  f64 duration = 0;
  i64 drops = 0;
  f64 average = 0, total = 0;
  f64 runTime = 0, runLength = 0;
  for (i32 j = 1; j < count; ++j) {
    f64 D = route[j].straightLength + route[j - 1].halfArc + route[j].halfArc;
    f64 t = legTime(route[j].legSpeed, route[j - 1].cornerSpeed, route[j].cornerSpeed, D, A);
    duration += t;
    if (!route[j].ignite) continue;
    runTime += t;
    runLength += D;
    bool ends = j + 1 == count || !route[j + 1].ignite;
    // Legs add up until the run ends, because dropping goes on through the corners between them.
    if (!ends || runTime == 0) continue;
    if (dropsUsable && drops >= 0) {
      // A run of 100 m in 10 s at 30 m spacing gives a period of 3 s. With a longest period of 2
      // s, d becomes 5, which counts as 6 drops because the run has one at both ends, 20 m apart.
      f64 d = runLength / spacing;
      f64 period = runTime / d;
      if (period > maxPeriod) {
        d = runTime / maxPeriod;
      } else if (period < ShortestDropPeriod) {
        d = 2 * runTime;
      }
      if (std::isfinite(d) && d >= 0 && d < 1e15) {
        drops += (i64)std::floor(d) + 1;
        // Each run's spacing is weighted by its length.
        average = (average * total + runLength / d * runLength) / (total + runLength);
        total += runLength;
      } else {
        // From here on -1 sticks: later runs are skipped and the total is reported as not known.
        drops = -1;
      }
    }
    runTime = 0;
    runLength = 0;
  }
  stats.durationSeconds = duration;
  if (!dropsUsable || drops < 0 || !std::isfinite(duration)) {
    stats.dropCount = -1;
    stats.averageDropSpacing = NAN;
  } else {
    stats.dropCount = drops;
    if (total != 0) stats.averageDropSpacing = average;
  }
  *out = stats;
  return stats;
}
