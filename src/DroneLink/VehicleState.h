#pragma once
// The autopilot's generic telemetry into VehicleState: units as the pilot
// reads them, wire copies for the flight log, and the reboot of the vehicle
// seen from its boot time jumping forward while it is not armed.
#include "DroneLink/Drone.h"
#include "Platform/AudioMixer.h"

struct Preferences;

struct VehicleMessageResult {
  u32 handled;
  u32 reboot;  // the caller zero-fills the whole Drone
  u32 positionValid;
};

// Acts only on frames of the autopilot's sender ids; all zeros otherwise.
VehicleMessageResult handleVehicleMavlinkMessage(const MavlinkFrame* frame, VehicleState* vehicle,
                                                 TakeoffLocation* takeoff, AudioMixer* sound,
                                                 Preferences* preferences, i64 now, i64 wallTime);

// Where the map and the terrain put the vehicle and its home: the reported
// position (degrees, from the last GLOBAL_POSITION_INT) and the home (1e-7
// degrees, from the last HOME_POSITION), each with the vehicle's offsets.
// Inline, so that the screens' widgets that place them take nothing else of
// the vehicle's handling with them.
inline LngLat getDronePosition(const VehicleState* vehicle) {
  return LngLat{vehicle->position.longitude + vehicle->longitudeOffset,
                vehicle->position.latitude + vehicle->latitudeOffset};
}
inline LngLat getHomePosition(const VehicleState* vehicle) {
  return LngLat{vehicle->homeLongitude / 1e7 + vehicle->longitudeOffset,
                vehicle->homeLatitude / 1e7 + vehicle->latitudeOffset};
}

// The slope (m/s²) of a line through the climb-rate samples of the last
// second; 0 with fewer than two or a singular fit.
f32 estimateVerticalAcceleration(const f32* climbRates, const i64* times, i64 now);

struct ElevationMapLoader;

// Height above ground: the elevation of home plus the height above home, less
// the elevation under the vehicle (both with the vehicle's offsets); the
// height above home while either elevation is unknown (NaN).
struct GroundHeight {
  f64 height;
  f32 homeElevation;
  f32 groundElevation;
};
GroundHeight getHeightAboveGround(const VehicleState* vehicle, ElevationMapLoader* elevationMaps);

// The 14-note tune a new status text plays.
enum { StatusTextToneLength = 14 };
extern const ToneSegment statusTextTone[StatusTextToneLength];
