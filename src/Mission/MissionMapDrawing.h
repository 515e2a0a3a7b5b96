#pragma once
// What the mission editors on the map share: polygon vertices dragged as
// undoable moves, drawn as round handles, with the antimeridian wrapping that
// keeps a shape whole next to the view.
#include "Foundation/GeoCoordinates.h"
#include "KmzEditor/EditHistory.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

// The vertex-0 reference x near the view centre, and a point's screen place
// with its x brought within half a turn of that reference.
f64 polygonReferenceX(const MapPoint* vertices, i32 count, const PanZoomView* view);
DrawPoint mapToScreenNear(MapPoint p, f64 referenceX, const PanZoomView* view);

// The involved pointer pressed earliest, -1 when none.
i32 earliestPointer(const PointerInteraction* in, const UiState* ui);

// Handles for every vertex while editing: a capture pushes one "Move" record
// (the position before the drag) and empties the redo ring, a held handle
// follows its pointer. Returns 1 when a pointer holding a handle was released
// this frame.
u32 dragPolygonVertices(MapPoint* vertices, i32 count, EditHistories* histories, EditHandler move, u32 idLine,
                        const char* idFile, f32 lineHeight, f32 depth, f32 rimWidth, f64 referenceX,
                        PanZoomView* view, UiState* ui, RendererInterface* renderer);
