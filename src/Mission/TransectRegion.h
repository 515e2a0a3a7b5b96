#pragma once
// The transect region: a polygon the pilot draws, from which a lawn-mower
// pattern of flight lines is generated into the waypoint mission as one
// undoable "Generate" edit.
#include "Mission/MissionPolygon.h"
#include "Mission/WaypointMissionEditor.h"

enum : i32 {
  TransectVertexCapacity = PolygonVertexCapacity,
  TransectLineCapacity = 500,
};

struct TransectRegion {
  EditHistory undo;
  EditHistory redo;
  i32 vertexCount;
  MapPoint vertices[TransectVertexCapacity];
};

struct TransectWaypointRange {
  i32 firstIndex;  // -1 when no waypoint lies on a transect line
  i32 lastIndex;
  f64 reachSquared;  // world units squared covered in 5 s at the cruise speed
};

EditResult* addTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                    EditHistory* target);
EditResult* deleteTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target);
EditResult* appendTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                         EditHistory* target);
EditResult* clearTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                        EditHistory* target);
EditResult* moveTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                     EditHistory* target);
EditResult* loadTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target);
