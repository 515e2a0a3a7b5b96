#pragma once
// The drone link's step of every frame: the relay to other ground stations,
// every datagram (or stream read) from the drone into the receive routing,
// the NextVision camera's own link, MANUAL_CONTROL and mode buttons from the
// handheld controller, controller bindings into camera, gimbal and payload
// requests, the per-frame control of the drone, link statistics, and the
// flight log of every packet queued in the frame.
#include "DroneLink/Drone.h"

struct AudioMixer;
struct VoiceClip;
struct ElevationMapLoader;
struct WaypointMissionEditor;
struct KmzEditor;
struct TransectRegion;
struct AurexGeofence;
struct AurexDropLocations;
struct RozavazeVozoRadurorer;
struct FlightLogger;
struct Preferences;
struct RtspClient;
struct RelayState;
struct RelayClient;
struct GamePadState;
struct KeyboardState;

enum {
  ManualControlSpacing = 40000,
  ControllerKindHandheld = 4,
  CameraLinkPort = 10024,
  // A sender that keeps the socket busy cannot hold the frame: what is left
  // waits in the socket for the next frame.
  DroneLinkReadsPerFrame = 4096,
};

// simulatorPort: non-zero while the built-in simulator is the link.
// relayServer: the relay listener socket, null while relaying is off.
void updateDroneLink(u16 simulatorPort, Socket* droneSocket, Socket* cameraSocket, Socket* relayServer,
                     AudioMixer* sound, VoiceClip* voiceClips, ElevationMapLoader* elevationMaps,
                     WaypointMissionEditor* missionEditor, KmzEditor* drawingEditor, LngLat groundStation,
                     TransectRegion* transect, AurexGeofence* geofence, AurexDropLocations* aurexDrops,
                     RozavazeVozoRadurorer* kobaDrops, FlightLogger* logger, Preferences* preferences,
                     RtspClient* rtsp, DroneLinkState* link, Drone* drone, RelayState* relay,
                     RelayClient* relayClient, const GamePadState* previousController,
                     GamePadState* controller, KeyboardState* keys, i64 now, i64 wallTime,
                     const String* relayedRtspUrl = nullptr);

// Bytes kept arriving for UnframedLinkMicroseconds with no whole MAVLink
// frame among them, the last of them within as long: the far end is not
// speaking MAVLink (a wrong port or protocol), or speaks the relay's packets
// under a key this station does not hold.
enum : i64 { UnframedLinkMicroseconds = 3000000 };
bool droneLinkCarriesNoMavlink(const DroneLinkState* link, i64 now);

// The MANUAL_CONTROL payload for a controller's axes and buttons (26 bytes).
struct ManualControlValues {
  i16 x, y, z, r;
  i16 aux[4];
};
ManualControlValues computeManualControl(const GamePadState* controller, const KeyboardState* keys);
