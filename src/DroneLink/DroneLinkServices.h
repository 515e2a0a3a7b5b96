#pragma once
// What the drone link needs of the subsystems above it (flight logs, maps,
// missions, the drawing editor, controller bindings): calls filled in by the
// application frame. Until one is filled its stand-in does nothing, so the
// link runs without that subsystem; the tests put recorders in their place.
#include "DroneLink/FlightLogEntry.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/PendingLogEntry.h"

struct FlightLogger;
struct ElevationMapLoader;
struct WaypointMissionEditor;
struct TransectRegion;
struct KmzEditor;
struct Preferences;
struct Drone;
struct GamePadState;
struct KeyboardState;
struct AurexGeofence;
struct PayloadMissionView;
struct String;

// The most kept entries the flight logger takes in one frame.
enum { FlightLogPendingCapacity = 4000 };

// Whether the vehicle flies a transect leg of the running mapping mission.
struct TransectLeg {
  u32 missionReady;  // uploaded, referenced to home, mapping with a region of 3 or more vertices
  i32 firstWaypointIndex;  // negative: not on a transect
  f64 triggerDistance;     // metres flown in 5 s at the cruise speed
  MapPoint firstWaypoint;
};

// One waypoint of the mission editor as the autopilots upload it.
struct MissionWaypointView {
  MapPoint point;
  f64 altitude;  // metres above the mission's reference
  u32 uploadState;  // 0 not uploaded, 1 uploaded, 2 uploaded as the first after a lead-in item
  u32 uploadSequence;  // the index of its item in the uploaded mission
};

// A bound controller button this frame. Hold, long press and repeats
// count only from a press that was seen: an input found down is only down.
struct BoundButtonState {
  u32 pressed;  // went down this frame
  u32 pressedOrRepeat;  // or held, repeating 2 s after the press and then every 1 s
  u32 tapped;  // went up this frame less than 1 s after it went down
  u32 down;
  u32 held;  // down for 1 s or more
  u32 longPressStarted;  // held became true this frame
};

// A caller's word per bound action: bit 63 held at the last evaluation,
// bits 0 to 62 the seen press's time; 0 while the input is up.
typedef u64 BoundButtonHistory;

struct DroneLinkServices {
  // Appends one entry while a log is being written.
  void (*writeFlightLogEntry)(FlightLogger* logger, i64 now, u32 type, const u8* bytes, i64 length);
  // Lists a kept entry with the logger for this frame; 0 when the list
  // already holds FlightLogPendingCapacity.
  u32 (*pushPendingLogEntry)(FlightLogger* logger, const PendingLogEntry* entry);
  void (*logControllerState)(FlightLogger* logger, const GamePadState* controller, const KeyboardState* keys);
  // Metres; the default when no loaded map covers the point.
  f32 (*getElevation)(ElevationMapLoader* maps, const LngLat* point, f32 defaultElevation);
  TransectLeg (*findTransectWaypointRange)(const WaypointMissionEditor* missionEditor, const TransectRegion* transect,
                                           const Preferences* preferences);
  // The mission editor's waypoints and reference elevation (metres,
  // -32768 when unknown), the upload marks the autopilots write, and the
  // editor's operations they call.
  i32 (*missionWaypointCount)(const WaypointMissionEditor* missionEditor);
  MissionWaypointView (*missionWaypoint)(const WaypointMissionEditor* missionEditor, i32 index);
  void (*setWaypointUpload)(WaypointMissionEditor* missionEditor, i32 index, u32 state, u32 sequence);
  f32 (*missionReferenceElevation)(const WaypointMissionEditor* missionEditor);
  // One undoable "Add"; nothing when the editor is full.
  void (*insertWaypoint)(WaypointMissionEditor* missionEditor, i32 index, MapPoint point, f64 altitude,
                         u32 ignitePreviousSegment);
  void (*removeReachedWaypoints)(WaypointMissionEditor* missionEditor, u32 reachedSequence);
  // The "Started Mission" entry while a log is being written.
  void (*logMissionStart)(FlightLogger* logger, i64 now, const WaypointMissionEditor* missionEditor,
                          const TransectRegion* transect, const Preferences* preferences);
  // One undoable marker of kind 5 at the point.
  void (*addRangefinderMarker)(KmzEditor* editor, MapPoint point);
  // binding is the setting's value (a controller input).
  f32 (*getBoundAxisValue)(i32 binding, const Drone* drone, const GamePadState* controller,
                           const KeyboardState* keys, i64 now);
  // previousController: the game pad as the previous frame left it.
  BoundButtonState (*getBoundButtonState)(i32 binding, const Drone* drone, const GamePadState* previousController,
                                          const GamePadState* controller, const KeyboardState* keys,
                                          BoundButtonHistory* history, i64 now);
  // The payload geofence and the next waypoint's ignition flag.
  void (*readPayloadMission)(const WaypointMissionEditor* missionEditor, const AurexGeofence* geofence,
                             PayloadMissionView* out);
  // The open flight log's path; null when none is open.
  const String* (*openFlightLogPath)(const FlightLogger* logger);
};

extern DroneLinkServices droneLinkServices;
// The stand-ins: nothing logged, no elevation known, no transect, no
// waypoints, no bindings.
DroneLinkServices defaultDroneLinkServices();
