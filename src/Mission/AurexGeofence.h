#pragma once
// The payload geofence: a polygon of up to 100 vertices bounding where the
// ignition payload may drop. Every applied change is rebuilt into the
// geofence record and offered to the flight log.
#include "Foundation/ByteWriter.h"
#include "Mission/MissionPolygon.h"

struct FlightLogger;

enum : u32 {
  GeofenceVertexCapacity = PolygonVertexCapacity,
  GeofenceRecordSize = 1 + 16 * PolygonVertexCapacity,
  FlightLogGeofenceEntry = 9,
};

// The newest geofence entry for the flight log: its program time, the bytes
// written over the record and the entry type.
struct GeofenceLogEntry {
  i64 time;
  ByteWriter writer;
  u32 type;
};

struct AurexGeofence {
  EditHistory undo;
  EditHistory redo;
  FlightLogger* flightLogger;
  // The newest entry, handed to the flight logger's pending list each frame;
  // null until the geofence first changed.
  const GeofenceLogEntry* flightLogRecord;
  i32 vertexCount;
  MapPoint vertices[GeofenceVertexCapacity];
  GeofenceLogEntry lastEntry;
  u8 record[GeofenceRecordSize];
};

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

// Rebuilds the record (u8 count, then f64 latitude and longitude per vertex,
// little-endian) and offers it as the geofence's pending log entry.
void logGeofence(AurexGeofence* geofence);

struct PanZoomView;
struct UiState;
struct RendererInterface;
// The polygon on the map; while editing its vertices are dragged, each drag
// one undoable "Move" and one flight-log entry at its release.
void drawAurexGeofenceEditor(AurexGeofence* geofence, f32 lineHeight, f32 depth, u32 editing, PanZoomView* view,
                             UiState* ui, RendererInterface* renderer);
