#pragma once
// A log replayed entry by entry, in index order, into a private copy of the
// drone and application state through the handlers that process live data:
// a logged datagram goes through the drone-link receive path as if it had
// just arrived, and between datagrams the per-frame drone control runs as it
// does live. Settings, missions, geofences, controller input, positions and
// video figures are written into the copy directly. Only moves forward; to go
// back, start again from cursor 0.
#include "DroneLink/Drone.h"
#include "FlightLog/FlightLogIndex.h"
#include "FlightLog/FlightLogger.h"
#include "KmzEditor/KmzEditor.h"
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"
#include "Network/Socket.h"
#include "Payloads/PayloadDrops.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"

struct AudioMixer;
struct VoiceClip;

struct FlightLogReplay {
  i64 replayTime;   // Unix ms; 0 until the first datagram
  i64 replayClock;  // program µs: (replayTime - baseTime) * 1000
  Drone drone;
  // From the position entries.
  f32 altitudeAgl;
  f32 altitudeMslFromElevationMap;
  f32 altitudeMslFromInputtedTakeoffElevation;
  u32 positionEntryCount;
  LngLat lastPosition;  // 0, 0 until the first
  f64 lastStepDistance;  // m between the last two
  f64 distanceFlown;     // m
  Preferences preferences;  // as the log recorded them, over the defaults
  String announcedStreamUrl;
  u32 videoWidth, videoHeight;
  AurexGeofence geofence;
  AurexDropLocations aurexDrops;
  RozavazeVozoRadurorer kobaDrops;  // its dud bits survive initFlightLogReplay
  KmzEditor kmzEditor;              // the flight path is traced into it
  WaypointMissionEditor missionEditor;
  TransectRegion transectRegion;
  LinkStatistics incoming;
  LinkStatistics outgoing;
  u32 videoPacketsReceived, videoPacketsDropped;
  GamePadState gamePad;
  KeyboardState keys;
  // Inert: its path is the log's name, so whatever asks for the current
  // log's name sees this log, and it has no save queue, so what the replayed
  // handlers log is never written.
  FlightLogger logger;
  // Where the replayed drone control queues its commands: nothing services
  // it, so a replay never reaches a vehicle.
  Socket commandSocket;
  TakeoffLocation takeoff;
  // The cameras' records were cleared by a reading frame that ran no driver,
  // and nothing has written them since.
  u32 cameraFrameClear;
  // Set by initFlightLogReplay: until then the record holds the zeros it was
  // allocated with (but the dud bits) and is not read through again.
  u32 initialised;
};

// What replayFlightLogTo consumed: type FlightLogReplayNoEntry and a null
// payload when nothing was.
struct ReplayStep {
  i64 replayTime;
  i64 replayClock;
  const u8* payload;
  u32 type;
  u16 length;
  u16 reserved;
};

enum : u32 { FlightLogReplayNoEntry = 0xFFFFFFFFu };

// Zeroes the replay but the charges' dud bits, sets the default settings,
// the logger's path (the log's name) and both Aurex drop counters.
void initFlightLogReplay(FlightLogReplay* replay, const String& logName, u32 initialAurexDropCount);
// A replay into a record that holds only zeros (a fresh page allocation),
// writing only the parts of it that hold something.
void copyFlightLogReplay(FlightLogReplay* zeroedTarget, const FlightLogReplay* source);
// Consumes at most one entry at the cursor, up to the target time (Unix ms),
// running a simulated frame every step milliseconds in the gaps between
// datagrams. Entries before the index's headerEnd are always consumed. The
// sound outputs may be null (a replay then plays nothing).
ReplayStep replayFlightLogTo(i64* cursor, i64 targetTime, i64 step, AudioMixer* sound, const VoiceClip* voiceClips,
                             const FlightLogIndex* index, FlightLogReplay* replay);
// The same steps through the drone link's readers alone: a datagram goes
// through the receive path, and a frame runs only the camera drivers'
// account of what the cameras reported. No flight controller, payload,
// parameter or link upkeep runs, nothing is commanded, and the link
// statistics and the traced path are not kept: what the vehicle and its
// devices reported reads as the full replay gives it, in a third of the
// time, for the passes that read nothing else (the brief, the viewer's
// counting pass). Plays no sound.
ReplayStep replayFlightLogStateTo(i64* cursor, i64 targetTime, i64 step, const FlightLogIndex* index,
                                  FlightLogReplay* replay);

// A charge verdict (an Edit entry of kind 0 and at least 18 bytes) marks or
// clears the dud bit of the first replayed charge at its stored position;
// any other Edit entry changes nothing.
void applyChargeVerdict(FlightLogReplay* replay, const u8* payload, u16 length);

// The decoders of the entries that are not datagrams, one per type; each
// reads only inside the payload.
void replayMissionEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayGeofenceEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayPositionEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayControllerModelEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayVideoStatisticsEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replaySettingEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayControllerAxesEntry(FlightLogReplay* replay, const u8* payload, u64 length);
void replayStreamUrlEntry(FlightLogReplay* replay, const u8* payload, u64 length);
