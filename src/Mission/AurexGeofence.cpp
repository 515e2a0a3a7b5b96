/*
 * Applies the polygon edits to the payload geofence and logs the result. The six public handlers
 * only choose an operation code; editGeofence hands the vertices to the shared polygon editor and,
 * after a change, logGeofence rebuilds the record from them.
 */
#include "Mission/AurexGeofence.h"

#include <cstring>

#include "DroneLink/DroneLinkServices.h"
#include "Foundation/DateTime.h"
#include "Foundation/GeoCoordinates.h"

// The record is the vertex count in one byte, then latitude and longitude of each vertex as
// little-endian 64-bit doubles. Three vertices take 1 + 3 * 16 = 49 bytes, and a cleared fence is
// the single byte 0.
void logGeofence(AurexGeofence* geofence) {
  i32 n = geofence->vertexCount;
  // The cap keeps the count within the vertex array and the record within its buffer.
  n = n < 0 ? 0 : n > (i32)GeofenceVertexCapacity ? (i32)GeofenceVertexCapacity : n;
  ByteWriter w = makeByteWriter(geofence->record, sizeof geofence->record);
  writeByte((u8)n, &w);
  for (i32 i = 0; i < n; ++i) {
    LngLat p = mapPointToLngLat(geofence->vertices[i]);
    u64 bits[2];
    memcpy(&bits[0], &p.latitude, 8);
    memcpy(&bits[1], &p.longitude, 8);
    writeU64Le(bits[0], &w);
    writeU64Le(bits[1], &w);
  }
  i64 now = programClock();
  // The stored writer points into this geofence's own record, so the geofence must stay at its
  // address while the entry is in use.
  geofence->pendingEntry = PendingLogEntry{now, w, FlightLogPayloadGeofence};
  droneLinkServices.writeFlightLogEntry(geofence->flightLogger, now, FlightLogPayloadGeofence, geofence->record,
                                        w.position);
}

static const PolygonHandlers geofenceHandlers = {addGeofenceVertex,     deleteGeofenceVertex, appendGeofenceVertices,
                                                 clearGeofenceVertices, moveGeofenceVertex,   loadGeofenceVertices};

static EditResult* editGeofence(EditResult* out, void* document, u32 operation, const void* payload, u64 size,
                                EditHistory* target) {
  AurexGeofence* g = (AurexGeofence*)document;
  editPolygon(out, PolygonAccess{&g->vertexCount, g->vertices}, &geofenceHandlers, operation, payload, size, target);
  // Runs after the edit because the record is built from the changed vertices. A refused edit, or
  // a call without a history, logs nothing.
  if (out->possible && target) logGeofence(g);
  return out;
}

EditResult* addGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target) {
  return editGeofence(out, document, PolygonAdd, payload, size, target);
}
EditResult* deleteGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target) {
  return editGeofence(out, document, PolygonDelete, payload, size, target);
}
EditResult* appendGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                   EditHistory* target) {
  return editGeofence(out, document, PolygonAppend, payload, size, target);
}
EditResult* clearGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                  EditHistory* target) {
  return editGeofence(out, document, PolygonClear, payload, size, target);
}
// The map editor passes this handler to its vertex dragging.
EditResult* moveGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size,
                               EditHistory* target) {
  return editGeofence(out, document, PolygonMove, payload, size, target);
}
// The payload is a plain array of MapPoint, with size in bytes; the mission file reader calls it
// this way.
EditResult* loadGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target) {
  return editGeofence(out, document, PolygonLoad, payload, size, target);
}
