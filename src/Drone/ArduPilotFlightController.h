#pragma once
// The ArduPilot autopilot: its handler of the vehicle's messages and its
// per-frame controller. Until they land the handler takes no frame and the
// controller does nothing.
#include "Foundation/AddressRecord.h"

struct MavlinkFrame;
struct VehicleState;
struct WaypointMissionEditor;
struct TransectRegion;
struct FlightLogger;
struct Preferences;
struct Socket;
struct LinkStatistics;

struct ArduPilotControlState {
  u32 unused;
};

// The Remote ID identity the App Cache keeps for ArduCopter.
struct ArduCopterIdentification {
  u32 idType;
  u8 id[20];
};

// 1 when the handler took the frame.
u32 handleArduPilotMessage(const MavlinkFrame* frame, ArduPilotControlState* arduPilot, VehicleState* vehicle,
                           WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                           u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);

void controlArduPilotFlightController(ArduPilotControlState* arduPilot, VehicleState* vehicle,
                                      WaypointMissionEditor* missionEditor, TransectRegion* transect,
                                      FlightLogger* logger, Preferences* preferences,
                                      const AddressRecord* linkAddress, Socket* socket, u8* sequence, u16 senderIds,
                                      LinkStatistics* statistics, i64 now);
