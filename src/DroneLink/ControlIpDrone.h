#pragma once
// The per-frame control of one MAVLink drone: the flight logger's copies of
// the latest telemetry, the ground-station HEARTBEAT once a second, the
// autopilot's controller, the telemetry-lost and -regained voice, photo
// triggering on mapping transects, the camera or gimbal driver, payloads,
// parameters, the low-altitude warning and a position entry for the log.
#include "DroneLink/Drone.h"

struct AudioMixer;
struct VoiceClip;
struct ElevationMapLoader;
struct WaypointMissionEditor;
struct TransectRegion;
struct KmzEditor;
struct FlightLogger;
struct Preferences;
struct GamePadState;
struct KeyboardState;
struct AurexDropLocations;

enum { GroundStationHeartbeatPeriod = 1000000 };

// Queues the ground-station HEARTBEAT when one is due (more than a period
// since the last, or none yet); a full ring leaves it to the next try.
void sendGroundStationHeartbeat(Socket* socket, LinkStatistics* outgoing, const Preferences* preferences,
                                Drone* drone, i64 now);

// socket and outgoing: where the system's own commands go (the drone socket
// or the relay-client socket); linkQuality in per cent; positionReceived:
// the receive path took a vehicle position this frame, which the position
// entry of the log then records; relayServer is null in the flight-log
// replay; groundStation (0, 0) while unknown.
void controlIpDrone(Socket* socket, LinkStatistics* outgoing, i32 linkQuality, const CameraDriverLink* cameraLink,
                    u32 positionReceived, Socket* relayServer, AudioMixer* sound, const VoiceClip* voiceClips,
                    ElevationMapLoader* elevationMaps, WaypointMissionEditor* missionEditor,
                    TransectRegion* transect, KmzEditor* drawingEditor, FlightLogger* logger,
                    Preferences* preferences, Drone* drone, const GamePadState* controller,
                    const KeyboardState* buttons, LngLat groundStation, i64 now, i64 wallTime,
                    AurexDropLocations* aurexDrops);
// The camera part of the frame alone: which device the cameras are and
// what their drivers make of what they reported (recordings, fields of
// view). For a replay that only reads a log. frameClear: the cameras'
// records are still as the last call that ran no driver left them (cleared),
// so they are not cleared again. Answers whether a driver ran.
u32 readCameraDevices(Drone* drone, const CameraDriverLink* cameraLink, Preferences* preferences,
                      FlightLogger* logger, const GamePadState* controller, const KeyboardState* buttons, i64 now,
                      i64 wallTime, u32 frameClear);
