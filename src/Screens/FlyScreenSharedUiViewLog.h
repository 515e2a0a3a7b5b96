#pragma once
// Widgets shared by the Fly Screen and the flight-log viewer, also used by
// the other map screens.
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

// The compass of a map view: "compass.png" turned with the view, 2.5 x unit
// square, placed by the anchor code in the map rectangle shrunk by a tenth
// of its size, cut to the view's screen rectangle. A tap toggles the
// caller's return-to-north flag.
void drawCompassButton(const PanZoomView* view, DrawRect mapRect, u32 anchor, f32 unit, RendererInterface* renderer,
                       UiState* ui, f32 depth, u32* northUpFlag);
