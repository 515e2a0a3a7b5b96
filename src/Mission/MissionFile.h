#pragma once
// Mission files: the waypoint mission, the transect region, the payload
// geofence and the mission settings in one comma-separated text, whose header
// cells are matched to short keys by abbreviation.
#include "Foundation/String.h"
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"

struct ElevationMapLoader;
struct Preferences;

// Appends the file text; a writer without a buffer only counts.
void writeMissionCsv(const WaypointMissionEditor* editor, const TransectRegion* region, const AurexGeofence* geofence,
                     const Preferences* preferences, ByteWriter* w);

// Applies a mission file to the records as undoable "Load" edits. The whole
// file is checked first: a cell that should hold a number and does not, or a
// position beyond the map, refuses the file with a message naming it, and then
// nothing changes. Empty on success. Without a loader the altitudes are taken
// as they are.
String parseMissionFile(const u8* data, i64 length, WaypointMissionEditor* editor, TransectRegion* region,
                        AurexGeofence* geofence, const ElevationMapLoader* elevationMaps, Preferences* preferences);
