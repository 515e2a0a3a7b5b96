// Any bytes as a sequence of edits, undos and redos on the waypoint list, the
// transect region and the geofence, whatever their payloads: the documents
// stay within their capacities and the uploaded waypoints stay in front.
#include <stdlib.h>
#include <string.h>

#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"

namespace {

// Turns the input into a replayable list of edits: Bytes hands it out byte by byte and gives 0
// past the end, so the decoding needs no length checks of its own. One operation byte picks both
// the document and the action, and an edit then takes its payload from the bytes that follow. The
// three documents outlive a run, so counts and histories are reset first, and the limits are
// checked after each operation.
struct Bytes {
  const u8* data;
  size_t size, at;
  u32 next() { return at < size ? data[at++] : 0; }
  f64 real() { return (f64)(i32)(next() | next() << 8) / 4096.0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WaypointMissionEditor* e = (WaypointMissionEditor*)calloc(1, sizeof(WaypointMissionEditor));
  static TransectRegion* r = (TransectRegion*)calloc(1, sizeof(TransectRegion));
  static AurexGeofence* g = (AurexGeofence*)calloc(1, sizeof(AurexGeofence));
  emptyEditHistory(&e->undo);
  emptyEditHistory(&e->redo);
  emptyEditHistory(&r->undo);
  emptyEditHistory(&r->redo);
  emptyEditHistory(&g->undo);
  emptyEditHistory(&g->redo);
  e->lastId = 0;
  e->waypointCount = 0;
  r->vertexCount = 0;
  g->vertexCount = 0;
  Bytes in = {data, size, 0};
  // A start mission with an uploaded prefix.
  u32 start = in.next() % 8, uploaded = in.next() % 3;
  if (uploaded > start) uploaded = start;
  for (u32 i = 0; i < start; ++i) insertWaypoint(e, e->waypointCount, MapPoint{0.1 * i, 0.2}, 10, 0);
  for (u32 i = 0; i < uploaded && (i32)i < e->waypointCount; ++i) e->waypoints[i].uploadState = 1;
  // Drops any history left by the setup, so an undo cannot reach back past the start mission and
  // its uploaded prefix.
  emptyEditHistory(&e->undo);

  u8 payload[sizeof(WaypointRangeHeader) + 64 * sizeof(Waypoint)];
  // The three tables share one order because action indexes whichever is chosen; the id offsets
  // further down also rely on 4 being the move and 5 the range replacement.
  static const EditHandler waypointHandlers[] = {addWaypoint,           deleteWaypoint, appendWaypoints,
                                                 clearTrailingWaypoints, moveWaypoint,  replaceWaypointRange};
  static const EditHandler regionHandlers[] = {addTransectRegionVertex,     deleteTransectRegionVertex,
                                               appendTransectRegionVertices, clearTransectRegionVertices,
                                               moveTransectRegionVertex,    loadTransectRegionVertices};
  static const EditHandler geofenceHandlers[] = {addGeofenceVertex,     deleteGeofenceVertex, appendGeofenceVertices,
                                                 clearGeofenceVertices, moveGeofenceVertex,   loadGeofenceVertices};
  while (in.at < in.size) {
    u32 op = in.next();
    u32 which = op % 3;
    void* document = which == 0 ? (void*)e : which == 1 ? (void*)r : (void*)g;
    // For example, op 22 gives 22 % 3 = 1, the region, and 22 / 3 = 7, a redo.
    u32 action = (op / 3) % 8;
    if (action == 6) {
      undoEdit(document);
    } else if (action == 7) {
      redoEdit(document);
    } else {
      u32 n = in.next() % 64;
      // Lengths run from 0 to 63 * 8 + 7 = 511, so payloads that end in the middle of a field
      // occur too.
      u64 bytes = n * 8 + in.next() % 8;
      for (u64 i = 0; i < bytes && i < sizeof payload; ++i) payload[i] = (u8)in.next();
      // Ids and indexes the documents really hold, now and then.
      if (which == 0 && e->waypointCount > 0 && bytes >= 8 && (in.next() & 1)) {
        u32 id = e->waypoints[in.next() % e->waypointCount].id;
        // With 8 bytes an id at offset 0 or 4 lies inside the payload; a move needs 28 bytes
        // before its handler is given the whole id.
        memcpy(payload + (action == 4 ? 24 : action == 5 ? 4 : 0), &id, 4);
      }
      if (bytes > sizeof payload) bytes = sizeof payload;
      EditHandler handler = (which == 0 ? waypointHandlers : which == 1 ? regionHandlers : geofenceHandlers)[action];
      EditHistories* h = (EditHistories*)document;
      EditResult result = {};
      handler(&result, document, payload, bytes, &h->undo);
      // Handlers receive only the undo history, so the caller must clear redo: its records belong
      // to the state before this edit.
      if (result.possible) emptyEditHistory(&h->redo);
    }
    if (e->waypointCount < 0 || e->waypointCount > WaypointCapacity) abort();
    if (r->vertexCount < 0 || r->vertexCount > TransectVertexCapacity) abort();
    if (g->vertexCount < 0 || g->vertexCount > (i32)GeofenceVertexCapacity) abort();
    for (u32 i = 0; i < uploaded && (i32)i < e->waypointCount; ++i) {
      if (e->waypoints[i].uploadState == 0) abort();  // the uploaded prefix stays
    }
  }
  return 0;
}
