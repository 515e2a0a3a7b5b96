#pragma once
// The drone's position of a (replayed) vehicle state in the form the
// drawing's path tracing takes, with the augmentation offset that the replay
// of Augmented Position entries sets.
#include "DroneLink/Drone.h"
#include "KmzEditor/DronePosition.h"

DronePosition getDroneTracePosition(const VehicleState* vehicle);
