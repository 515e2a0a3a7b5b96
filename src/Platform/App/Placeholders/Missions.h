#pragma once
// PLACEHOLDER for missions and the geofence (subsystem 10) until they land:
// the records that the map framing, the first frame and the App Cache touch,
// and the per-frame calls doing nothing. Missions replace this file with their
// own headers; the members keep their order.
#include "Foundation/GeoCoordinates.h"

struct VehicleState;
struct ElevationMapLoader;
struct FileRequestTable;
struct TextureUploadTable;
struct Preferences;
struct FlightLogger;

enum { WaypointCapacity = 999, TransectVertexCapacity = 1000 };

struct Waypoint {
  MapPoint point;
  f64 altitude;  // above the mission reference
  u32 id;
  u32 ignitePreviousSegment;
  u32 uploadState;  // non-zero: uploaded
  u32 uploadSequence;
};

struct WaypointMissionEditor {
  i32 waypointCount;
  Waypoint waypoints[WaypointCapacity];
};

struct TransectRegion {
  i32 vertexCount;
  MapPoint vertices[TransectVertexCapacity];
};

enum { AurexGeofenceCapacity = 100 };

struct AurexGeofence {
  FlightLogger* flightLogger;
  const void* flightLogRecord;  // a record the flight log should take; null when none
  i32 vertexCount;
  MapPoint vertices[AurexGeofenceCapacity];  // the payload geofence polygon
};

struct MissionList {
  u32 unused;
};

inline void updateMissionReferenceElevation(WaypointMissionEditor*, VehicleState*, ElevationMapLoader*) {}
inline void updateMissionList(MissionList*, FileRequestTable*, TextureUploadTable*) {}
inline void parseMissionFile(u8*, i64, WaypointMissionEditor*, TransectRegion*, AurexGeofence*, ElevationMapLoader*,
                             Preferences*) {}
