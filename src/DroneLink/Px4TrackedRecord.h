#pragma once
// A tracked PX4 parameter record by its place in the tracked table: the
// integers, then the reals from Px4TrackedIntegerCount on.
#include "DroneLink/Px4FlightController.h"

inline ParameterRecord* px4TrackedRecord(Px4ControlState* px4, i32 tracked) {
  if (tracked < Px4TrackedIntegerCount) return &px4->integerParameters[tracked];
  return &px4->realParameters[tracked - Px4TrackedIntegerCount];
}
