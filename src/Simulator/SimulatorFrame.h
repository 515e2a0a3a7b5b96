#pragma once
// The steps of one simulator frame and what they share: the frame's inputs,
// the takeoff frame of reference and the motion of the frame, which the
// telemetry and the rangefinders report. The payload devices' steps are
// here too, so the tests and the fuzz target can drive each one.
#include "Foundation/ByteWriter.h"
#include "Foundation/GeoCoordinates.h"
#include "Simulator/SimulatedPx4Drone.h"

struct MavlinkFrame;

enum SimulatorLink : u32 {
  SimulatorAutopilotLink = 0,
  SimulatorPrimaryPayloadLink = 1,
  SimulatorSecondaryPayloadLink = 2,
};

// MAVLink component ids of the simulated devices, all of system 1.
enum SimulatedComponent : u8 {
  SimulatedAutopilotComponent = 1,
  SimulatedAurexComponent = 61,
  SimulatedTalvikPrimaryComponent = 62,
  SimulatedTalvikSecondaryComponent = 63,
  SimulatedStrobeComponent = 64,
  SimulatedRangefinderComponent = 65,
  SimulatedRouterComponent = 66,
  SimulatedNimbrilComponent = 67,
};

enum {
  SimulatedSystemId = 1,
  // Where the model's two parameters stand in the table.
  SimulatedRtlReturnAltIndex = 75,
  SimulatedMpcXyCruiseIndex = 80,
  // A flood of datagrams cannot hold the frame: the rest waits in the socket.
  SimulatorReadsPerFrame = 4096,
};

struct SimulatorFrame {
  SimulatedPx4Drone* drone;
  const GamePadState* pad;
  const KeyboardState* keys;
  const ElevationMapLoader* elevationMaps;
  const Preferences* preferences;
  Socket* sockets[3];  // by SimulatorLink
  const u8* installationId;
  i64 now;
  f64 dt;  // seconds since the last frame
  LngLat takeoff;
  f64 takeoffGround;  // m above sea level
  bool flatGround;    // no elevation data at the takeoff location: flat everywhere
  f64 metresPerDegreeLatitude, metresPerDegreeLongitude;
  // This frame's motion: velocities in m/s east, north and up, attitude in
  // radians.
  f64 velocityEast, velocityNorth, velocityUp;
  f64 pitch, roll;
};

// Fills the frame's inputs and frame of reference; false before the first
// frame while the elevation maps may yet bring data for the takeoff
// location.
bool prepareSimulatorFrame(SimulatorFrame* f, SimulatedPx4Drone* drone, const GamePadState* pad,
                           const KeyboardState* keys, const ElevationMapLoader* elevationMaps,
                           const Preferences* preferences, Socket* autopilotSocket, Socket* primarySocket,
                           Socket* secondarySocket, const u8* installationId);
f32 lookupSimulatorElevation(SimulatorFrame* f, LngLat point, f32 fallback);
LngLat simulatorPositionToLngLat(const SimulatorFrame* f, f64 east, f64 north);
// A parameter as the model reads it: negative and non-finite values give 0.
f64 simulatedParameter(const SimulatedPx4Drone* drone, i32 index);
// The index of a parameter by its 16-byte name in the INT32 names, the
// REAL32 names or both (in that order); -1 when none matches.
enum SimulatedParameterTables : u32 { SimulatedIntegerParameters = 1, SimulatedRealParameters = 2 };
i32 findSimulatedParameter(const u8* name, u32 tables);

// Flight model (first frame: initialisation), then the controller's gestures
// and buttons.
void initialiseSimulatedDrone(SimulatorFrame* f);
// Arms (the landed state as the drone stands) or disarms (on the ground).
void armSimulatedDrone(SimulatedPx4Drone* drone, bool arm);
void flySimulatedDrone(SimulatorFrame* f);
void applySimulatorControllerInputs(SimulatorFrame* f);

// MAVLink server: drains the three sockets; one datagram from a link.
void serveSimulatorSockets(SimulatorFrame* f);
void receiveSimulatorDatagram(SimulatorFrame* f, SimulatorLink link, const AddressRecord& source, const u8* data,
                              i64 length);
void sendSimulatorTelemetry(SimulatorFrame* f);
// MAVLink's MISSION_STATE values.
enum SimulatedMissionState : u8 { SimulatedMissionActive = 3, SimulatedMissionComplete = 5 };
void sendSimulatedMissionCurrent(SimulatorFrame* f, u16 sequence, u8 missionState);
void sendSimulatedMissionItemReached(SimulatorFrame* f, u16 sequence);

// A payload packet in an ENCAPSULATED_DATA message of a send slot.
struct SimulatedPayloadMessage {
  ByteWriter* writer;  // null when the send ring was full
  LengthFieldMark message;
  LengthFieldMark packet;
};
SimulatedPayloadMessage beginSimulatedPayloadMessage(Socket* socket, const AddressRecord* peer, u8* mavlinkSequence,
                                                     u8 component, u8* packetSequence, u8 type);
void finishSimulatedPayloadMessage(SimulatedPayloadMessage* m);

// The payloads (step 9), in their order.
void runSimulatedPayloads(SimulatorFrame* f);
void handleSimulatedAurexCommand(const MavlinkFrame* frame, SimulatedAurexState* aurex, i64 now);
void simulateAurexPayload(Socket* socket, const AddressRecord* peer, SimulatedAurexState* aurex, i64 now);
void handleSimulatedTalvikCommand(const MavlinkFrame* frame, SimulatedTalvikUnit* unit, i64 now);
void simulateTalvikUnit(Socket* socket, const AddressRecord* peer, SimulatedTalvikUnit* unit, u8 board, i64 now);
void handleSimulatedNimbrilCommand(const MavlinkFrame* frame, SimulatedNimbrilState* nimbril);
void simulateNimbrilDropper(Socket* socket, const AddressRecord* peer, SimulatedNimbrilState* nimbril, i64 now);

// The accessories.
void handleSimulatedStrobeCommand(const MavlinkFrame* frame, SimulatedStrobeState* strobe, i64 now);
void simulateStrobe(Socket* socket, const AddressRecord* peer, SimulatedStrobeState* strobe, i64 now);
void handleRouterConsoleInput(const MavlinkFrame* frame, SimulatedRouterBoardState* router);
void simulateRouterBoard(Socket* socket, const AddressRecord* peer, SimulatedRouterBoardState* router, i64 now);
// altitude in m above sea level; flatGround: the flat ground's elevation
// where the rays meet no terrain, NaN for none; attitude in radians.
void simulateRangefinders(Socket* socket, const AddressRecord* peer, SimulatedRangefinderState* rangefinders,
                          const ElevationMapLoader* elevationMaps, LngLat position, f64 altitude, f64 flatGround,
                          f64 heading, f64 pitch, f64 roll, i64 now);

// True when a periodic message is due: never sent (0) or more than the
// period ago.
inline bool isSimulatorTimerDue(i64 last, i64 now, i64 period) { return last == 0 || now - last > period; }
