#include "Mission/AurexGeofence.h"

#include "FlightLog/LoggedEvents.h"

static const PolygonHandlers geofenceHandlers = {addGeofenceVertex,     deleteGeofenceVertex, appendGeofenceVertices,
                                                 clearGeofenceVertices, moveGeofenceVertex,   loadGeofenceVertices};

static EditResult* editGeofence(EditResult* out, void* document, u32 operation, const void* payload, u64 size,
                                EditHistory* target) {
  AurexGeofence* g = (AurexGeofence*)document;
  editPolygon(out, PolygonAccess{&g->vertexCount, g->vertices}, &geofenceHandlers, operation, payload, size, target);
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
EditResult* moveGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size,
                               EditHistory* target) {
  return editGeofence(out, document, PolygonMove, payload, size, target);
}
EditResult* loadGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target) {
  return editGeofence(out, document, PolygonLoad, payload, size, target);
}
