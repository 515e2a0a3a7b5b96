#pragma once
// PLACEHOLDER for the simulator (subsystem 13) until it lands: its vehicle
// record and its per-frame call doing nothing. The simulator replaces this
// file with its own header.
#include "Foundation/Types.h"

struct GamePadState;
struct PlatformInput;
struct ElevationMapLoader;
struct Preferences;
struct Socket;

struct SimulatedPx4Drone {
  u32 unused;
};

inline void controlSimulatedPx4Drone(SimulatedPx4Drone*, GamePadState*, PlatformInput*, ElevationMapLoader*,
                                     Preferences*, Socket*, Socket*, Socket*, const u8*) {}
