/*
 * Converts a map point to degrees and fills in a waypoint item, which goes both to out and to the
 * caller as the return value.
 */
#include "DroneLink/MissionItem.h"

#include "DroneLink/VehicleState.h"

#include <cmath>

MissionItem makeWaypointMissionItem(MissionItem* out, f32 param2, f32 param4, MapPoint position, f64 altitude,
                                    const VehicleState* vehicle) {
  LngLat p = {mapXToLongitude(position.x), mapYToLatitude(position.y)};
  MissionItem item = {};
  item.param2 = param2;
  item.param4 = param4;
  // Map points carry the vehicle's offset; taking it off gives the coordinates the vehicle itself
  // uses.
  item.latitude = p.latitude - vehicle->latitudeOffset;
  f64 longitude = p.longitude - vehicle->longitudeOffset;
  // Into (-180, 180]; a non-finite value stays as it is for the upload's check.
  if (std::isfinite(longitude)) longitude = wrapAngleNear(longitude, 0);
  item.longitude = longitude;
  item.altitude = (f32)altitude;
  item.command = 16;  // MAV_CMD_NAV_WAYPOINT
  item.frame = 3;     // MAV_FRAME_GLOBAL_RELATIVE_ALT
  *out = item;
  return item;
}
