#include "FlightLog/LogPositions.h"

// Copies position and offsets field by field, taking a nonzero position time as the sign of a fix.
DronePosition getDroneTracePosition(const VehicleState* vehicle) {
  DronePosition position = {};
  position.hasFix = vehicle->positionTime != 0;
  position.longitude = vehicle->position.longitude;
  position.latitude = vehicle->position.latitude;
  position.longitudeOffset = vehicle->longitudeOffset;
  position.latitudeOffset = vehicle->latitudeOffset;
  return position;
}
