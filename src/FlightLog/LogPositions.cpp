#include "FlightLog/LogPositions.h"

LngLat getDronePosition(const VehicleState* vehicle) {
  return LngLat{vehicle->position.longitude + vehicle->longitudeOffset,
                vehicle->position.latitude + vehicle->latitudeOffset};
}

LngLat getHomePosition(const VehicleState* vehicle) {
  return LngLat{vehicle->homeLongitude / 1e7 + vehicle->longitudeOffset,
                vehicle->homeLatitude / 1e7 + vehicle->latitudeOffset};
}

DronePosition getDroneTracePosition(const VehicleState* vehicle) {
  DronePosition position = {};
  position.hasFix = vehicle->positionTime != 0;
  position.longitude = vehicle->position.longitude;
  position.latitude = vehicle->position.latitude;
  position.longitudeOffset = vehicle->longitudeOffset;
  position.latitudeOffset = vehicle->latitudeOffset;
  return position;
}
