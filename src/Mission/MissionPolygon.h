#pragma once
// The six undoable edits shared by the two polygons drawn on the map (the
// transect region and the payload geofence): add and delete the last vertex,
// append and clear all, move one, load all.
#include "Foundation/GeoCoordinates.h"
#include "KmzEditor/EditHistory.h"

enum : i32 { PolygonVertexCapacity = 100 };

struct VertexMove {
  MapPoint position;
  u32 index;
  u32 reserved;
};
static_assert(sizeof(VertexMove) == 24);

// Where a document keeps its polygon, and the handlers that reverse each
// operation on that document.
struct PolygonHandlers {
  EditHandler add, remove, append, clear, move, load;
};

struct PolygonAccess {
  i32* count;
  MapPoint* vertices;
};

enum PolygonOperation : u32 {
  PolygonAdd,
  PolygonDelete,
  PolygonAppend,
  PolygonClear,
  PolygonMove,
  PolygonLoad,
};

EditResult* editPolygon(EditResult* out, PolygonAccess polygon, const PolygonHandlers* handlers, u32 operation,
                        const void* payload, u64 size, EditHistory* target);
// The polygon's vertices with x unwrapped around the first vertex.
i32 unwrapPolygon(const MapPoint* vertices, i32 count, MapPoint* out);
