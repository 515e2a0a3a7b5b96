#pragma once
// The mission start procedure both autopilots share: the way to the
// autopilot, the mission bookkeeping each control state keeps, the item
// list built from the mission editor, the answers to the vehicle's item
// requests and upload result, and the per-frame steps that stop, check,
// clear, upload, start and follow a mission. Where PX4 and ArduPilot differ
// (modes, item 0, yaw, the clear's mission type, the error texts' cruise
// speed item) the autopilot kind decides.
#include "DroneLink/MissionItem.h"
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

enum MissionUploadState : u32 {
  MissionIdle = 0,
  MissionUploading = 1,
  MissionStarting = 2,
  MissionRunning = 3,
};

enum { MissionItemCapacity = 102 };

struct AutopilotLink {
  const AddressRecord* address;
  Socket* socket;
  u8* sequence;
  u16 senderIds;  // the system's
  LinkStatistics* statistics;
  u16 targetIds;  // the autopilot's
};

// MAVLink 1 for ids below 256 unless an extension field is set; false when
// the send ring was full.
bool sendAutopilotMessage(const AutopilotLink& link, u32 messageId, const u8* payload, i64 length, i64 now);
bool sendAutopilotCommandLong(const AutopilotLink& link, u16 command, f32 param1, f32 param2, f32 param3, f32 param4,
                              f32 param5, f32 param6, f32 param7, i64 now);
// DO_SET_MODE with base mode 1 (custom mode) and the autopilot's mode numbers.
bool sendSetModeCommand(const AutopilotLink& link, f32 mode, f32 subMode, i64 now);

// The mission status line; the second form also stamps its time.
void setMissionStatus(VehicleState* vehicle, const char* text);
void setMissionStatusNow(VehicleState* vehicle, const char* text, i64 now);

struct MissionProcedureState {
  u32 missionCountKnown;
  u16 vehicleMissionCount;
  i64 missionRequestListTime;
  u32 missionState;  // MissionUploadState
  i64 startRequestTime;  // 0 = no start pending
  i64 modeCommandTime;   // last mode, stop or clear command
  u16 itemCount;
  i16 lastRequestedSequence;  // -1 before the first request
  MissionItem items[MissionItemCapacity];
  i64 uploadProgressTime;
  // While no item is asked for, or once every item went out: the last send
  // of MISSION_COUNT, or of the request for the vehicle's count that stands
  // in for a lost MISSION_ACK, and how often it was repeated.
  i64 uploadAskTime;
  u32 uploadAsks;
  i64 clearTime;
  i64 runningSampleTime;
  MapPoint runningSamplePoint;
  i32 runningSampleAltitude;  // mm
  // The vehicle holds or flies a mission this run uploaded (accepted by it).
  u32 ownMissionOnVehicle;
};

// What the procedure needs to know of the autopilot this frame.
struct MissionAutopilot {
  u32 autopilotKind;  // AutopilotKind: PX4 or ArduPilot
  u32 flyingMission;  // PX4 AUTO MISSION, ArduPilot AUTO
  // A mode the Idle step takes the vehicle out of: the mission mode, and on
  // PX4 a loiter that counts as one.
  u32 inMissionLikeMode;
};

// The item list of a mission from the editor's waypoints (item 0, an
// optional lead-in, the waypoints, the last waypoint again); marks the
// uploaded waypoints. The item count is left in the state.
void buildMissionItems(MissionProcedureState* mission, u32 autopilotKind, const VehicleState* vehicle,
                       WaypointMissionEditor* missionEditor, const Preferences* preferences);

// The controller's mission steps, once per frame.
void runMissionProcedure(MissionProcedureState* mission, const MissionAutopilot& autopilot, VehicleState* vehicle,
                         WaypointMissionEditor* missionEditor, TransectRegion* transect,
                         ElevationMapLoader* elevationMaps, FlightLogger* logger, Preferences* preferences,
                         const AutopilotLink& link, i64 now);

// The handler's side. MISSION_REQUEST and MISSION_REQUEST_INT: the item
// asked for while uploading.
void answerMissionItemRequest(const MavlinkFrame* frame, MissionProcedureState* mission, VehicleState* vehicle,
                              const AutopilotLink& link, i64 now);
// MISSION_COUNT: the vehicle's count (mission_type 0) and, for a count sent
// to this system, the cancel of the download it would start (PX4 for the
// mission only, ArduPilot for any type). Asked for after every item went
// out, a count of all the items stands for the MISSION_ACK that was lost.
void takeMissionCount(const MavlinkFrame* frame, MissionProcedureState* mission, u32 autopilotKind,
                      const AutopilotLink& link, i64 now);
// MISSION_ACK: the upload's result while uploading.
void takeMissionAck(const MavlinkFrame* frame, MissionProcedureState* mission, u32 autopilotKind,
                    VehicleState* vehicle, u16 senderIds, i64 now);
// The waypoints up to the item reached leave the editor; Idle when no
// uploaded waypoint is left at its head.
void takeReachedMissionItem(MissionProcedureState* mission, WaypointMissionEditor* missionEditor,
                            u32 reachedSequence);
