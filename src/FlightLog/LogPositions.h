#pragma once
// The two positions the flight-log viewer reads out of a (replayed) vehicle
// state, each with the augmentation offset that the replay of Augmented
// Position entries sets; and the same drone position in the form the
// drawing's path tracing takes.
#include "DroneLink/Drone.h"
#include "KmzEditor/DronePosition.h"

// The vehicle's global position (degrees, from the last GLOBAL_POSITION_INT).
LngLat getDronePosition(const VehicleState* vehicle);
// The home position (1e-7 degrees from the last HOME_POSITION).
LngLat getHomePosition(const VehicleState* vehicle);
DronePosition getDroneTracePosition(const VehicleState* vehicle);
