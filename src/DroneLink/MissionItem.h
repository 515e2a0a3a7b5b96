#pragma once
// One item of a mission as the autopilots take it, and the waypoint item
// made from a waypoint of the mission editor.
#include "Foundation/GeoCoordinates.h"

struct VehicleState;

struct MissionItem {
  f32 param1, param2, param3, param4;
  f64 longitude;  // degrees
  f64 latitude;
  f32 altitude;  // metres
  u16 command;
  u8 frame;
  u8 spare;
};

// NAV_WAYPOINT (16) in the frame of altitudes relative to home; the vehicle's
// position offset is taken off the point, the longitude wrapped into
// (-180, 180] (a non-finite one stays as it is for the upload's check).
MissionItem makeWaypointMissionItem(MissionItem* out, f32 param2, f32 param4, MapPoint position, f64 altitude,
                                    const VehicleState* vehicle);
