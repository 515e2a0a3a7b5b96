#pragma once
// The drone's position as the drawing uses it: the reported position with
// the user's offsets added, in map units. The application fills it from the
// drone link's vehicle state each frame, so the drawing needs nothing of the
// link itself.
#include "Foundation/GeoCoordinates.h"

struct DronePosition {
  u32 hasFix;  // 0 until a position has been received
  f64 longitude, latitude;              // degrees
  f64 longitudeOffset, latitudeOffset;  // degrees added to them
};

// False without a fix (or with a position that has no place on the map).
inline bool getDroneMapPoint(const DronePosition* drone, MapPoint* out) {
  if (!drone || !drone->hasFix) return false;
  MapPoint p = {longitudeToMapX(drone->longitude + drone->longitudeOffset, 0),
                latitudeToMapY(drone->latitude + drone->latitudeOffset)};
  if (!(p.x - p.x == 0) || !(p.y - p.y == 0)) return false;
  *out = p;
  return true;
}
