#pragma once
// What the PX4 handler and controller share: the way to the autopilot (its
// address and socket, the system's sender ids and the link's counter), the
// mode tests and the one line of mission feedback.
#include "Drone/Px4FlightController.h"

struct Px4Link {
  const AddressRecord* address;
  Socket* socket;
  u8* sequence;
  u16 senderIds;  // the system's
  LinkStatistics* statistics;
  u16 targetIds;  // the autopilot's
};

// MAVLink 1 for ids below 256; false when the send ring was full.
bool sendPx4Message(const Px4Link& link, u32 messageId, const u8* payload, i64 length, i64 now);
bool sendPx4CommandLong(const Px4Link& link, u16 command, f32 param1, f32 param2, f32 param3, f32 param4, f32 param5,
                        f32 param6, f32 param7, i64 now);
// DO_SET_MODE with base mode 1 (custom mode) and PX4's main and sub mode.
bool sendPx4SetMode(const Px4Link& link, u8 mainMode, u8 subMode, i64 now);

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

// The mission status line; the second form also stamps its time.
void setMissionStatus(VehicleState* vehicle, const char* text);
void setMissionStatusNow(VehicleState* vehicle, const char* text, i64 now);

// The controller's steps for missions and home, once per frame.
void runPx4MissionProcedure(Px4ControlState* px4, VehicleState* vehicle, WaypointMissionEditor* missionEditor,
                            TransectRegion* transect, ElevationMapLoader* elevationMaps, FlightLogger* logger,
                            Preferences* preferences, const Px4Link& link, i64 now);
void managePx4HomePosition(Px4ControlState* px4, VehicleState* vehicle, LngLat groundStation,
                           ElevationMapLoader* elevationMaps, const Px4Link& link, i64 now);

// The item list of a mission from the editor's waypoints (item 0 the cruise
// speed, an optional lead-in, the waypoints, the last waypoint again); marks
// the uploaded waypoints. The item count is left in the state.
void buildPx4MissionItems(Px4ControlState* px4, const VehicleState* vehicle, WaypointMissionEditor* missionEditor,
                          const Preferences* preferences);
