#pragma once
// What the PX4 handler and controller share: PX4's modes and the steps of
// the controller for missions and home.
#include "DroneLink/Px4FlightController.h"

enum Px4MainMode : u8 {
  Px4MainManual = 1,
  Px4MainAltitude = 2,
  Px4MainPosition = 3,
  Px4MainAuto = 4,
  Px4MainOffboard = 6,
};
enum Px4AutoSubMode : u8 {
  Px4AutoTakeoff = 2,
  Px4AutoLoiter = 3,
  Px4AutoMission = 4,
  Px4AutoRtl = 5,
  Px4AutoLand = 6,
};

inline bool px4InAutoMission(const Px4ControlState* px4) {
  return px4->mainMode == Px4MainAuto && px4->subMode == Px4AutoMission;
}

// The controller's steps for missions and home, once per frame.
void runPx4MissionProcedure(Px4ControlState* px4, VehicleState* vehicle, WaypointMissionEditor* missionEditor,
                            TransectRegion* transect, ElevationMapLoader* elevationMaps, FlightLogger* logger,
                            Preferences* preferences, const AutopilotLink& link, i64 now);
void managePx4HomePosition(Px4ControlState* px4, VehicleState* vehicle, LngLat groundStation,
                           ElevationMapLoader* elevationMaps, const AutopilotLink& link, i64 now);
