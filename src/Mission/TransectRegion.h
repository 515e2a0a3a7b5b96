#pragma once
// The transect region: a polygon the pilot draws, from which a lawn-mower
// pattern of flight lines is generated into the waypoint mission as one
// undoable "Generate" edit.
#include "Mission/MissionPolygon.h"
#include "Foundation/PlanarGeometry.h"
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

// The region's geometry for its transect lines: the polygon unwrapped around
// its first vertex, bounding-box centre c, metres per world unit m, spacing s
// and overshoot o in world units, advance direction d, line direction p and
// the smallest and largest projection a and b of the vertices on d.
struct TransectGeometry {
  Double2 polygon[TransectVertexCapacity];
  i32 count;
  Double2 c;
  f64 m, s, o;
  Double2 d, p;
  f64 a, b;
  i32 lineCount;
};

bool computeTransectGeometry(const TransectRegion* region, const Preferences* preferences, TransectGeometry* out);
// Line k's crossings with the region, as sorted parameters along p from the
// line's point; the line's point is returned through `point`.
i32 getTransectLineCrossings(const TransectGeometry* g, i32 k, i32 capacity, f64* parameters, Double2* point);

void generateTransectWaypoints(WaypointMissionEditor* editor, const TransectRegion* region,
                               const ElevationMapLoader* elevationMaps, const VehicleState* vehicle,
                               const Preferences* preferences);
TransectWaypointRange findTransectWaypointRange(TransectWaypointRange* out, const WaypointMissionEditor* editor,
                                                const TransectRegion* region, const Preferences* preferences);

struct PanZoomView;
struct UiState;
struct RendererInterface;
// The region on the map with its heading arrow and the lines the generator
// will fly; while editing its vertices are dragged as undoable moves.
void drawTransectRegionEditor(TransectRegion* region, f32 lineHeight, f32 depth, u32 editing, PanZoomView* view,
                              UiState* ui, const Preferences* preferences, RendererInterface* renderer);
