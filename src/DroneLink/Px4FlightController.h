#pragma once
// The PX4 autopilot: its handler of the vehicle's messages and its per-frame
// controller, which keeps the tracked parameters, announces modes, sends the
// operator location for Remote ID, starts missions, places home and turns
// the screens' one-frame requests into commands.
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/MissionProcedure.h"
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/MessageRates.h"
#include "DroneLink/ParameterStore.h"
#include "DroneLink/UpdraftWarning.h"
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

struct MavlinkFrame;
struct VehicleState;
struct ParameterStore;
struct WaypointMissionEditor;
struct TransectRegion;
struct FlightLogger;
struct Preferences;
struct Socket;
struct LinkStatistics;
struct AudioMixer;
struct VoiceClip;
struct ElevationMapLoader;

enum HomeRequestMode : u32 {
  HomeRequestNone = 0,
  HomeRequestFollowVehicle = 1,  // home follows the vehicle while it stands disarmed
  HomeRequestAtPoint = 2,        // home at the point the pilot placed
  HomeRequestAtGroundStation = 3,
};

// The one-shot command requests, in the order they are sent.
enum Px4CommandRequest : u32 {
  Px4RequestReboot,
  Px4RequestOffboard,
  Px4RequestTakeOff,
  Px4RequestLand,
  Px4RequestReturn,
  Px4RequestHover,
  Px4RequestDisarm,
  Px4RequestForceDisarm,
  Px4RequestCompassCalibration,
  Px4RequestCancelCalibration,
  Px4CommandRequestCount,
};

enum {
  Px4TrackedIntegerCount = 68,
  Px4TrackedRealCount = 24,
  // Where the parameters of the autopilot are tracked.
  Px4ParamCbrkParamblock = 0,
  Px4ParamFfIescType = 64,
  Px4ParamComFailActT = 23,  // in the real table
};

// The names of the tracked parameters, NUL-padded: the first 16 bytes of a
// row are the parameter id (a 16-character id has no terminator there).
extern const char px4TrackedIntegerNames[Px4TrackedIntegerCount][17];
extern const char px4TrackedRealNames[Px4TrackedRealCount][17];

struct Px4ControlState {
  MavlinkDevice autopilot;
  // The same device under the identity PX4 lets change CBRK_PARAMBLOCK.
  MavlinkDevice parameterBlock;
  u8 baseMode;
  u8 systemStatus;
  u8 mainMode;
  u8 subMode;
  u8 landedState;
  ParameterRecord integerParameters[Px4TrackedIntegerCount];
  ParameterRecord realParameters[Px4TrackedRealCount];
  u32 announcedModeClass;
  u32 gpsGood;
  i64 lastGpsWarningTime;
  i64 openDroneIdTime;  // last Open Drone ID message of the autopilot
  i64 operatorLocationSentTime;
  u8 operatorSequence;
  u8 parameterBlockSequence;
  i64 capabilitiesRequestTime;
  i64 windTime;
  f32 windEast;   // m/s
  f32 windNorth;  // m/s
  MessageArrivalTrack odometry;
  MissionProcedureState mission;
  i64 heartbeatTime;
  i64 extendedSysStateTime;
  // Home and the takeoff location.
  u32 homeRequestMode;  // HomeRequestMode
  u32 flewSinceRequest;
  f64 requestedHomeLongitude;  // map degrees, offset included
  f64 requestedHomeLatitude;
  i64 setHomeTime;
  f64 takeoffLongitude;  // as the vehicle reports, without the offset
  f64 takeoffLatitude;
  i32 takeoffAltitude;  // mm
  u32 commandRequests[Px4CommandRequestCount];
  u8 notFlyingSysState[16];
  PendingLogEntry notFlyingSysStateCopy;
  u8 latestSysState[16];
  PendingLogEntry latestSysStateCopy;
  UpdraftWarningState updraft;
  // A request that met a full send ring waits up to a second: when it was raised.
  i64 commandRaisedTimes[Px4CommandRequestCount];
};

struct Px4ModeName {
  String text;
  u32 modeClass;  // FlightModeClass
};
Px4ModeName getPx4ModeName(const Px4ControlState* px4);

// Nonzero when the handler took the frame.
u32 handlePx4Message(const MavlinkFrame* frame, Px4ControlState* px4, VehicleState* vehicle, ParameterStore* parameters,
                     WaypointMissionEditor* missionEditor, const AddressRecord* linkAddress, Socket* socket,
                     u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);

// groundStation (0, 0) when unknown; wallTime in milliseconds since 1601.
void controlPx4FlightController(Px4ControlState* px4, VehicleState* vehicle, AudioMixer* sound,
                                const VoiceClip* voiceClips, WaypointMissionEditor* missionEditor,
                                LngLat groundStation, TransectRegion* transect, ElevationMapLoader* elevationMaps,
                                FlightLogger* logger, Preferences* preferences, ParameterStore* parameters,
                                const AddressRecord* linkAddress, Socket* socket, u8* sequence, u16 senderIds,
                                LinkStatistics* statistics, i64 now, i64 wallTime);
