/*
 * Builds a table of functions for the drone link in which each entry does nothing or answers with
 * a neutral value. The global droneLinkServices starts from that table, so these entries can be
 * called before others are assigned.
 */
#include "Drone/DroneLinkServices.h"

#include "Drone/SorvanePayloads/PayloadState.h"

static void writeNoEntry(FlightLogger*, i64, u32, const u8*, i64) {}
static u32 addNoItem(FlightLogger*, const void*) { return 0; }
static void logNoControllerState(FlightLogger*, const GamePadState*, const KeyboardState*) {}
static f32 noElevation(ElevationMapLoader*, const LngLat*, f32 defaultElevation) { return defaultElevation; }
static TransectLeg noTransectLeg(const WaypointMissionEditor*, const TransectRegion*, const Preferences*) {
  TransectLeg leg = {};
  // 0 is a valid waypoint index, so -1 marks that there is no leg.
  leg.firstWaypointIndex = -1;
  return leg;
}
static void addNoMarker(KmzEditor*, MapPoint) {}
static f32 unboundAxis(i32, const Drone*, const GamePadState*, const KeyboardState*, i64) { return 0; }
static BoundButtonState unboundButton(i32, const Drone*, const GamePadState*, const KeyboardState*, i64*, i64) {
  return BoundButtonState{};
}

static void noPayloadMission(const WaypointMissionEditor*, const AurexGeofence*, PayloadMissionView* out) {
  out->geofenceCount = 0;
  out->nextWaypointIgnites = 0;
}
static const String* noFlightLogPath(const FlightLogger*) { return nullptr; }

DroneLinkServices defaultDroneLinkServices() {
  // The initializers are positional, so their order must follow the members of DroneLinkServices.
  return DroneLinkServices{writeNoEntry, addNoItem,     logNoControllerState, noElevation,
                           noTransectLeg, addNoMarker, unboundAxis,          unboundButton,
                           noPayloadMission, noFlightLogPath};
}

DroneLinkServices droneLinkServices = defaultDroneLinkServices();
