/*
 * Fills the table of calls the drone link makes into logging, maps, missions, the drawing editor
 * and controller bindings with neutral functions. The step in updateDroneLink calls through this
 * table without testing for null, so each member gets a function here. Their results are the
 * values callers already treat as "nothing there".
 */
#include "DroneLink/DroneLinkServices.h"

#include "DroneLink/PayloadRecords.h"

static void writeNoEntry(FlightLogger*, i64, u32, const u8*, i64) {}
// 0 is also the answer of a full list, so the caller takes the entry as not listed.
static u32 pushNoEntry(FlightLogger*, const PendingLogEntry*) { return 0; }
static void logNoControllerState(FlightLogger*, const GamePadState*, const KeyboardState*) {}
static f32 noElevation(ElevationMapLoader*, const LngLat*, f32 defaultElevation) { return defaultElevation; }
static TransectLeg noTransectLeg(const WaypointMissionEditor*, const TransectRegion*, const Preferences*) {
  TransectLeg leg = {};
  // Index 0 would name a real waypoint, so the zeroed leg needs a negative one.
  leg.firstWaypointIndex = -1;
  return leg;
}
static i32 noWaypoints(const WaypointMissionEditor*) { return 0; }
static MissionWaypointView noWaypoint(const WaypointMissionEditor*, i32) { return MissionWaypointView{}; }
static void markNoWaypoint(WaypointMissionEditor*, i32, u32, u32) {}
// 0 would read as a reference at sea level.
static f32 unknownReferenceElevation(const WaypointMissionEditor*) { return -32768; }
static void insertNoWaypoint(WaypointMissionEditor*, i32, MapPoint, f64, u32) {}
static void removeNoWaypoints(WaypointMissionEditor*, u32) {}
static void logNoMissionStart(FlightLogger*, i64, const WaypointMissionEditor*, const TransectRegion*,
                              const Preferences*) {}
static void addNoMarker(KmzEditor*, MapPoint) {}
static f32 unboundAxis(i32, const Drone*, const GamePadState*, const KeyboardState*, i64) { return 0; }
static BoundButtonState unboundButton(i32, const Drone*, const GamePadState*, const GamePadState*,
                                      const KeyboardState*, BoundButtonHistory*, i64) {
  return BoundButtonState{};
}

// Just these two fields are written; the rest of the view keeps what it held.
static void noPayloadMission(const WaypointMissionEditor*, const AurexGeofence*, PayloadMissionView* out) {
  out->geofenceCount = 0;
  out->nextWaypointIgnites = 0;
}
static const String* noFlightLogPath(const FlightLogger*) { return nullptr; }

DroneLinkServices defaultDroneLinkServices() {
  // A new service needs its own line below, or its pointer stays null.
  DroneLinkServices s = {};
  s.writeFlightLogEntry = writeNoEntry;
  s.pushPendingLogEntry = pushNoEntry;
  s.logControllerState = logNoControllerState;
  s.getElevation = noElevation;
  s.findTransectWaypointRange = noTransectLeg;
  s.missionWaypointCount = noWaypoints;
  s.missionWaypoint = noWaypoint;
  s.setWaypointUpload = markNoWaypoint;
  s.missionReferenceElevation = unknownReferenceElevation;
  s.insertWaypoint = insertNoWaypoint;
  s.removeReachedWaypoints = removeNoWaypoints;
  s.logMissionStart = logNoMissionStart;
  s.addRangefinderMarker = addNoMarker;
  s.getBoundAxisValue = unboundAxis;
  s.getBoundButtonState = unboundButton;
  s.readPayloadMission = noPayloadMission;
  s.openFlightLogPath = noFlightLogPath;
  return s;
}

DroneLinkServices droneLinkServices = defaultDroneLinkServices();
