#pragma once
// The built-in simulated PX4 multirotor: a small flight model over the loaded
// terrain that answers on local UDP as a PX4 autopilot, with the maker's
// payloads (sphere dropper, latch release, cone dropper) and accessories
// (strobe, router board, rangefinders) beside it. The application calls it
// once per frame while the simulator is on; the system's own drone link then
// talks to it as to any drone.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "Payloads/PayloadPacket.h"

struct GamePadState;
struct KeyboardState;
struct ElevationMapLoader;
struct Preferences;
struct Socket;

enum {
  SimulatorAutopilotPort = 50403,
  SimulatorPayloadPrimaryPort = 50404,
  SimulatorPayloadSecondaryPort = 50405,
  SimulatedParameterCount = 92,
  SimulatedIntegerParameterCount = 68,  // then REAL32 ones
  SimulatedMissionCapacity = 104,
  SimulatedRallyCapacity = 2,
  SimulatedRouterConsoleCapacity = 1000,
  SimulatedStrobePatternCount = 4,
  SimulatedStrobeIntensityCount = 5,
};

// MAV_STATE and MAV_LANDED_STATE values the simulator goes through.
enum SimulatedSystemState : u8 { SimulatedStandby = 3, SimulatedActive = 4 };
enum SimulatedLandedState : u8 { SimulatedOnGround = 1, SimulatedInAir = 2 };
// PX4's custom main and sub modes.
enum SimulatedMainMode : u8 { SimulatedAltitudeControl = 2, SimulatedPositionControl = 3, SimulatedAuto = 4 };
enum SimulatedSubMode : u8 {
  SimulatedNoSubMode = 0,
  SimulatedTakeoff = 2,
  SimulatedLoiter = 3,
  SimulatedMission = 4,
  SimulatedReturn = 5,
  SimulatedLand = 6,
};

// The "Simulated payload" setting.
enum SimulatedPayloadKind : u32 {
  SimulatedPayloadNone = 0,
  SimulatedPayloadAurex = 1,
  SimulatedPayloadTalvik = 2,
  SimulatedPayloadNimbril = 3,
};

struct SimulatedMissionItem {
  f32 param1, param2, param3, param4;
  i32 latitude, longitude;  // 1e-7 degrees
  f32 altitude;             // m above home
  u16 sequence, command;
  u8 frame, autocontinue;
  u8 unused[2];
};

struct SimulatedAurexState {
  PayloadPacketParser parser;
  i64 lastStatusTime, lastInformationTime, lastInformationAckTime, lastCommandTime;
  u8 mavlinkSequence, packetSequence;
  u32 enabled;
  u32 switchOn;  // the controller's payload switch
  u32 fault;     // latched for the whole run
  u64 targetCount;
  i64 lastDropTime;
  u64 droppedCount;
  u8 dropPeriod;  // 0.1 s units
  u8 injectionAmount;
  u32 previousContinuousBit, continuous;
  u8 statusCode;
  u8 lastFaultCounter, lastStartCounter, lastStopCounter;
};

// One board of the dual-latch release.
struct SimulatedTalvikUnit {
  i64 lastStatusTime, lastNfcTime, lastProgramInfoTime;
  i64 latch1ReleaseTimer, latch2ReleaseTimer;  // 0 = not running
  i64 lastCommandTime;
  u8 mavlinkSequence, packetSequence;
  u32 armed, modeBit;
  u8 lastCommandBytes[7];  // bytes 1 to 5, 53 and 54 of the last command
  u32 allOpen, latch1Open, latch2Open, latch1Released, latch2Released;
};

struct SimulatedNimbrilState {
  PayloadPacketParser parser;
  i64 lastStatusTime, lastCallTime;
  u8 mavlinkSequence, packetSequence;
  u8 conesLoaded, lastDropCounter, lastResetCounter;
  u8 targetCount;  // cones dropped, 0 to 23
  u64 position;    // carousel steps, 0 to 62045
};

struct SimulatedStrobeState {
  i64 lastStatusTime, lastTimeCounterTime, lastInformationTime;
  u8 mavlinkSequence, packetSequence;
  u64 timeTable[SimulatedStrobePatternCount][SimulatedStrobeIntensityCount];  // us per pattern and intensity
  i64 lastChangeTime;
  u8 intensity, pattern, mode, changeCounter;
};

struct SimulatedRouterBoardState {
  i64 lastPacketTime;  // information or console output
  u8 mavlinkSequence, packetSequence;
  u8 upperCase;  // the letter-case toggle
  u64 waiting;   // console bytes
  u8 console[SimulatedRouterConsoleCapacity];
};

struct SimulatedRangefinderState {
  i64 lastPacketTime;
  u8 mavlinkSequence, packetSequence;
};

// Zero at start; nothing resets it while the system runs. Positions are
// metres east, north and up from the takeoff location on its ground.
struct SimulatedPx4Drone {
  // INT32 values, then the IEEE bits of REAL32 ones, in the order of the
  // tracked PX4 parameter names.
  u32 parameters[SimulatedParameterCount];
  f64 east, north, up;
  f64 heading;  // radians clockwise from north, not wrapped
  f64 homeEast, homeNorth, homeUp;
  i64 lastFrameTime, startTime;
  i64 armGestureAbsentTime, disarmConditionAbsentTime;
  u8 systemState, landedState, mainMode, subMode;
  f64 latitude, longitude;  // reported
  // The terrain under the drone above the takeoff ground, as this frame's
  // ground clamp found it.
  f64 groundUnderDrone;
  // While no elevation data covers the takeoff location the drone flies over
  // flat ground at this elevation (m above sea level), taken from the
  // settings once when the data went missing: the program moves its own
  // takeoff elevation setting as the drone's home moves.
  u32 flatGround;
  f64 flatGroundElevation;
  // getElevation calls of the last frame.
  u32 elevationLookups;

  // Where AUTO TAKEOFF climbs to, m above the takeoff ground; NaN for a
  // default height above the ground under the drone.
  f64 takeoffTargetUp;

  i32 currentItem;
  f64 missionSpeed;  // m/s
  u16 missionCount;
  SimulatedMissionItem mission[SimulatedMissionCapacity];
  u16 pendingMissionCount;
  u64 receivedItems[2];  // by sequence number
  u16 rallyCount;
  SimulatedMissionItem rally[SimulatedRallyCapacity];
  u16 pendingRallyCount;
  u64 receivedRallyItems;

  i64 manualControlTime;  // 0 = none yet
  i16 manualX, manualY, manualZ, manualR;

  u8 mavlinkSequence;
  AddressRecord groundStation;  // known once its family is set
  u16 groundStationIds;         // system << 8 | component
  // MAVLink 2 answers once the station speaks it, else MAVLink 1.
  u8 groundStationVersion2;
  // PARAM_VALUEs of a PARAM_REQUEST_LIST still to send, the last ones of
  // the table.
  u16 parameterListRemaining;
  i64 heartbeatTime, sysStatusTime, extendedSysStateTime, gpsTime, attitudeTime, globalPositionTime;
  i64 homePositionTime;  // 0 = due now
  i64 itemRequestTime;   // mission and rally requests; 0 = due now

  SimulatedAurexState aurex;
  SimulatedTalvikUnit talvik[2];
  SimulatedNimbrilState nimbril;
  SimulatedStrobeState strobe;
  SimulatedRouterBoardState router;
  SimulatedRangefinderState rangefinders;
};

// The local ports of the autopilot, primary and secondary payload sockets:
// the fixed ports above. A test gives 0 to have the system pick free ones
// (each socket's actual local port tells which), so it never meets another
// program on the fixed ones.
extern u16 simulatorPorts[3];

// The autopilot port while another program holds it (the socket waits to
// try again), else 0.
u16 takenSimulatorPort(const Socket* autopilotSocket);

// One line for the screens on what keeps the simulator from flying as a
// pilot would expect, empty when nothing does: its port held by another
// program (portNotice, the Main Screen's), or flat ground for want of
// elevation data (heights in the "Units" setting's unit).
String simulatorPortNotice(const Socket* autopilotSocket);
String simulatorNotice(const SimulatedPx4Drone* drone, const Socket* autopilotSocket, u32 units);

// One simulator frame: the flight model, the autopilot socket (UDP 50403 on
// the loopback address) and the payload sockets (50404, 50405), the
// payloads and the telemetry. Without elevation data at the takeoff location
// it flies over flat ground at the elevation the settings give ("Inputted
// takeoff elevation (m)" while it is shown, else sea level); only before
// its first frame does it wait for a map still being read or downloaded.
void controlSimulatedPx4Drone(SimulatedPx4Drone* drone, const GamePadState* pad, const KeyboardState* keys,
                              const ElevationMapLoader* elevationMaps, const Preferences* preferences,
                              Socket* autopilotSocket, Socket* payloadPrimarySocket, Socket* payloadSecondarySocket,
                              const u8* installationId);
