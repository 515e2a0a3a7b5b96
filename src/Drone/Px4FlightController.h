#pragma once
// The PX4 autopilot: its handler of the vehicle's messages and its per-frame
// controller. Until the PX4 handler and controller land, the record holds the
// least the drone link uses (the updraft warning, the offboard request and
// the home request mode), the handler takes no frame and the controller does
// nothing.
#include "Drone/UpdraftWarning.h"
#include "Foundation/AddressRecord.h"

struct MavlinkFrame;
struct VehicleState;
struct ParameterStore;
struct WaypointMissionEditor;
struct TransectRegion;
struct FlightLogger;
struct Preferences;
struct Socket;
struct LinkStatistics;

enum HomeRequestMode : u32 {
  HomeRequestNone = 0,
  HomeRequestAtVehicle = 2,
  HomeRequestAtGroundStation = 3,
};

struct Px4ControlState {
  UpdraftWarningState updraft;
  u32 offboardRequest;  // one-frame request
  u32 homeRequestMode;  // HomeRequestMode
};

// 1 when the handler took the frame.
u32 handlePx4Message(const MavlinkFrame* frame, Px4ControlState* px4, VehicleState* vehicle, ParameterStore* parameters,
                     WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                     u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);

void controlPx4FlightController(Px4ControlState* px4, VehicleState* vehicle, ParameterStore* parameters,
                                WaypointMissionEditor* missionEditor, TransectRegion* transect, FlightLogger* logger,
                                Preferences* preferences, const AddressRecord* linkAddress, Socket* socket,
                                u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);
