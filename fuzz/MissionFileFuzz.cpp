// Any bytes as a mission file read into scratch records, as the mission
// library does: a refused file changes nothing, a read one stays within the
// capacities and writes a file that reads back to the same counts.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Mission/MissionFile.h"
#include "Platform/Preferences.h"

namespace {

struct Scratch {
  WaypointMissionEditor* editor = (WaypointMissionEditor*)calloc(1, sizeof(WaypointMissionEditor));
  TransectRegion* region = (TransectRegion*)calloc(1, sizeof(TransectRegion));
  AurexGeofence* geofence = (AurexGeofence*)calloc(1, sizeof(AurexGeofence));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  void reset() {
    editor->waypointCount = 0;
    editor->lastId = 0;
    emptyEditHistory(&editor->undo);
    emptyEditHistory(&editor->redo);
    region->vertexCount = 0;
    emptyEditHistory(&region->undo);
    emptyEditHistory(&region->redo);
    geofence->vertexCount = 0;
    emptyEditHistory(&geofence->undo);
    emptyEditHistory(&geofence->redo);
    memset(preferences, 0, sizeof(Preferences));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch s;
  s.reset();
  String message = parseMissionFile(data, (i64)size, s.editor, s.region, s.geofence, nullptr, s.preferences);
  if (message.length) {
    if (s.editor->waypointCount || s.region->vertexCount || s.geofence->vertexCount || s.editor->lastId) abort();
    return 0;
  }
  if (s.editor->waypointCount < 0 || s.editor->waypointCount > WaypointCapacity) abort();
  if (s.region->vertexCount < 0 || s.region->vertexCount > TransectVertexCapacity) abort();
  if (s.geofence->vertexCount < 0 || s.geofence->vertexCount > (i32)GeofenceVertexCapacity) abort();
  if (s.preferences->verticalFlightPathToFirstWaypoint > 1) abort();

  ByteWriter counting = makeCountingWriter();
  writeMissionCsv(s.editor, s.region, s.geofence, s.preferences, &counting);
  std::vector<u8> text((size_t)counting.position);
  ByteWriter w = makeByteWriter(text.data(), (i64)text.size());
  writeMissionCsv(s.editor, s.region, s.geofence, s.preferences, &w);
  if (w.overflow || w.position != counting.position) abort();
  i32 waypoints = s.editor->waypointCount, vertices = s.region->vertexCount, fence = s.geofence->vertexCount;
  s.reset();
  message = parseMissionFile(text.data(), (i64)text.size(), s.editor, s.region, s.geofence, nullptr, s.preferences);
  // Settings read from the fuzz input may be non-finite only if refused, so
  // our own text always reads back.
  if (message.length) abort();
  if (s.editor->waypointCount != waypoints || s.region->vertexCount != vertices || s.geofence->vertexCount != fence) {
    abort();
  }
  return 0;
}
