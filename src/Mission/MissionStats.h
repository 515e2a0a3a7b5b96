#pragma once
// Estimated flight time of the waypoint mission and the ignition spheres it
// will drop, from a leg-by-leg model of cruise, corner and vertical speeds.
#include "Mission/WaypointMissionEditor.h"

struct MissionStats {
  f64 durationSeconds;  // NaN when a speed limit or the acceleration is unusable
  i64 dropCount;        // -1 when not known
  f64 averageDropSpacing;
};

struct RoutePoint {
  f64 longitude, latitude, altitude;
  f64 cornerSpeed;
  f64 legSpeed;
  f64 straightLength;
  f64 cornerCut;
  f64 halfArc;
  u64 ignite;
};

enum : i32 { RoutePointCapacity = WaypointCapacity + 2 };

MissionStats calculateMissionStats(MissionStats* out, const WaypointMissionEditor* editor, const VehicleState* vehicle,
                                   const Preferences* preferences);
