#pragma once
// What the flight-log viewer learns from one pass over a whole log before it
// shows it: a side-view sample per augmented position, the box of the
// flight, how often each message key occurs, the first Aurex count, the
// distance flown and the autopilot. The log job takes them in its brief pass
// when the log is the one "View" asked for, so that the viewer opens without
// a second pass of its own over the same entries.
#include "FlightLog/LogMessageKeys.h"
#include "Foundation/GeoCoordinates.h"

struct FlightLogReplay;

enum : i32 {
  FlightLogSideSampleCapacity = 90000,
  FlightLogSideDroppingWords = (FlightLogSideSampleCapacity + 63) / 64,
};

struct FlightLogViewCounts {
  i32 sampleCount;
  f32 sampleStepDistances[FlightLogSideSampleCapacity];
  f32 sampleAltitudes[FlightLogSideSampleCapacity];
  f32 sampleHeightsAboveGround[FlightLogSideSampleCapacity];
  u64 sampleDroppingBits[FlightLogSideDroppingWords];
  LngLatBox flightBox;  // empty: west > east
  LogMessageKeyTable keys;
  u32 sphereCountTaken;
  u32 initialSphereCount;
  f64 totalDistance;  // m
  u16 autopilotSenderId;
  u64 autopilotCapabilities;
};

void startFlightLogViewCounts(FlightLogViewCounts* counts);
// After the replay consumed an entry of this type and payload.
void countFlightLogViewEntry(FlightLogViewCounts* counts, u32 type, const u8* payload, u16 length,
                             const FlightLogReplay* replay);
// After the last entry.
void finishFlightLogViewCounts(FlightLogViewCounts* counts, const FlightLogReplay* replay);
// The box grown to hold a position, its longitude taken within half a turn
// of the box's west edge.
void growFlightBox(LngLatBox* box, LngLat position);
