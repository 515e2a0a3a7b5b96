/*
 * Places missions on the map from plain degrees and turns waypoint lists and polygons into ids or
 * raw bytes that compare in one step. Longitude and latitude pass through at() into map
 * coordinates, and insertWaypoint then puts them into an editor, usually one held by Zeroed.
 */
#pragma once
// Mission records for the tests: made in zeroed memory like the application's,
// with helpers to fill them through the edit handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DroneLink/Drone.h"
#include "Foundation/GeoCoordinates.h"
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"
#include "Platform/Preferences.h"

// No constructor or destructor of T runs, so all-zero bytes must be a valid T. Copying is deleted
// because two owners would free the same memory twice.
template <typename T>
struct Zeroed {
  T* p = (T*)calloc(1, sizeof(T));
  ~Zeroed() { free(p); }
  Zeroed() = default;
  Zeroed(const Zeroed&) = delete;
  T* operator->() { return p; }
  T* get() { return p; }
  T& operator*() { return *p; }
};

inline MapPoint at(f64 longitude, f64 latitude) {
  return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)};
}

inline Preferences testPreferences() {
  Preferences p = {};
  setDefaultSettings(&p);
  return p;
}

// Waypoints appended through "Add" at the end, ids from 1.
inline void addWaypointsAlong(WaypointMissionEditor* e, i32 count, f64 longitude0, f64 latitude0, f64 stepDegrees,
                              f64 altitude = 50) {
  // The count is read again on each pass, so every insertion lands behind the previous one. Three
  // waypoints from 10 E with a step of 0.001 stand at 10, 10.001 and 10.002.
  for (i32 i = 0; i < count; ++i) {
    insertWaypoint(e, e->waypointCount, at(longitude0 + stepDegrees * i, latitude0), altitude, 0);
  }
}

inline std::vector<u32> waypointIds(const WaypointMissionEditor* e) {
  std::vector<u32> ids;
  for (i32 i = 0; i < e->waypointCount; ++i) ids.push_back(e->waypoints[i].id);
  return ids;
}

// The waypoint list as bytes: count and the records in use.
inline std::vector<u8> waypointBytes(const WaypointMissionEditor* e) {
  // The count goes first, as four bytes, so lists of different length differ from the start.
  std::vector<u8> bytes((const u8*)&e->waypointCount, (const u8*)&e->waypointCount + 4);
  bytes.insert(bytes.end(), (const u8*)e->waypoints, (const u8*)(e->waypoints + e->waypointCount));
  return bytes;
}

inline std::vector<u8> polygonBytes(i32 count, const MapPoint* vertices) {
  std::vector<u8> bytes((const u8*)&count, (const u8*)&count + 4);
  bytes.insert(bytes.end(), (const u8*)vertices, (const u8*)(vertices + count));
  return bytes;
}

inline void setReference(WaypointMissionEditor* e, f64 latitude, f32 elevation) {
  // Tests divide metres by these scales to get degrees, so both must come from the latitude the
  // route lies on.
  e->referenceElevation = elevation;
  e->metersPerDegreeLatitude = getMetersPerDegreeLatitude(latitude);
  e->metersPerDegreeLongitude = getMetersPerDegreeLongitude(latitude);
}
