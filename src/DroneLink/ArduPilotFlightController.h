#pragma once
// The ArduPilot (ArduCopter) autopilot: its handler of the vehicle's
// messages (flight mode and its class, the mission upload's requests and
// result, reached items, the PreArm refusal for want of the Remote ID
// aircraft type) and its per-frame controller (mode announcements, the GPS
// warning, telemetry streams asked for while silent, the Open Drone ID
// operator location and basic ID, the mission start procedure, and the
// flight buttons' commands).
#include "DroneLink/MissionProcedure.h"
#include "Foundation/AddressRecord.h"

struct MavlinkFrame;
struct VehicleState;
struct WaypointMissionEditor;
struct TransectRegion;
struct ElevationMapLoader;
struct FlightLogger;
struct Preferences;
struct Socket;
struct LinkStatistics;
struct AudioMixer;
struct VoiceClip;

// The Remote ID identity the App Cache keeps for ArduCopter ("ArduCopter ID
// Type", "ArduCopter ID"). It is the pilot's, not the vehicle's: the
// application keeps it and hands a copy to the link every frame, so a
// vehicle reboot, which clears the Drone, never clears it.
struct ArduCopterIdentification {
  u32 idType;  // MAV_ODID_ID_TYPE to announce; 0 = none set; the low byte is sent
  u8 id[20];   // the UAS id: serial or other identifier
};

struct ArduPilotControlState {
  u8 systemStatus;
  u8 baseMode;
  u32 customMode;  // ArduCopter flight mode number
  u32 announcedModeClass;
  u32 gpsGood;
  i64 lastGpsWarningTime;
  MissionProcedureState mission;
  i64 lastHeartbeatTime;
  i64 lastIntervalPassTime;
  i64 lastOperatorLocationTime;
  ArduCopterIdentification identity;
  // One-frame requests, cleared when sent. One that finds the send ring full
  // stays raised for up to 1 s (heldSince: when it first found it full).
  u32 sendBasicIdRequest;  // raised by the PreArm refusal
  u32 returnRequest;
  u32 hoverRequest;
  u32 disarmRequest;
  u32 forceDisarmRequest;
  i64 requestHeldSince[5];  // in the order of the requests above
};

// The ArduCopter mode name, null for a number without one.
const char* getArduCopterModeName(u32 customMode);

// 1 when the handler took the frame (the vehicle-state handler then does
// not see it).
u32 handleArduPilotMessage(const MavlinkFrame* frame, ArduPilotControlState* arduPilot, VehicleState* vehicle,
                           WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                           u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);

// wallTime: milliseconds since 1601 (UTC), for the Open Drone ID timestamp.
void controlArduPilotFlightController(ArduPilotControlState* arduPilot, VehicleState* vehicle, AudioMixer* sound,
                                      const VoiceClip* voiceClips, WaypointMissionEditor* missionEditor,
                                      TransectRegion* transect, ElevationMapLoader* elevationMaps,
                                      FlightLogger* logger, Preferences* preferences,
                                      const AddressRecord* linkAddress, Socket* socket, u8* sequence, u16 senderIds,
                                      LinkStatistics* statistics, i64 now, i64 wallTime);
