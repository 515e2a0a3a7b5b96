#pragma once
// The payload geofence: a polygon of up to 100 vertices bounding where the
// ignition payload may drop. Every applied change is rebuilt into the
// geofence record and offered to the flight log.
#include "Foundation/ByteWriter.h"
#include "Foundation/PendingLogEntry.h"
#include "Mission/MissionPolygon.h"

struct FlightLogger;

enum : u32 {
  GeofenceVertexCapacity = PolygonVertexCapacity,
  GeofenceRecordSize = 1 + 16 * PolygonVertexCapacity,
};

struct AurexGeofence {
  EditHistory undo;
  EditHistory redo;
  FlightLogger* flightLogger;
  i32 vertexCount;
  MapPoint vertices[GeofenceVertexCapacity];
  // The newest polygon record (type 9), handed to the flight logger's pending
  // list each frame so that every log begins with it; its writer holds no
  // buffer until the geofence first changed.
  PendingLogEntry pendingEntry;
  u8 record[GeofenceRecordSize];
};

// After every change of the polygon: rebuilds its record, keeps it as the
// pending entry and writes it to the flight log through the drone link's
// services.
void logGeofence(AurexGeofence* geofence);

EditResult* addGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target);
EditResult* deleteGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target);
EditResult* appendGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                   EditHistory* target);
EditResult* clearGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                  EditHistory* target);
EditResult* moveGeofenceVertex(EditResult* out, void* document, const void* payload, u64 size,
                               EditHistory* target);
EditResult* loadGeofenceVertices(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target);

struct PanZoomView;
struct UiState;
struct RendererInterface;
// The polygon on the map; while editing its vertices are dragged, each drag
// one undoable "Move" and one flight-log entry at its release.
void drawAurexGeofenceEditor(AurexGeofence* geofence, f32 lineHeight, f32 depth, u32 editing, PanZoomView* view,
                             UiState* ui, RendererInterface* renderer);
