#pragma once
// Which pointers belong to a widget this frame and what they just did: the
// first widget whose shape holds a pointer when it goes down captures it
// until its release; widgets are tested in drawing order.
#include "SourceCommon/UserInterface/UiState.h"

struct PanZoomView;

// Program time in microseconds: the clock the window stamps pointer presses
// with and every timer of the interface reads.
i64 interfaceNow();

// pressHits and currentHits: bit i when pointer i's press position or
// current position lies in the widget's shape. blocking claims the hover.
PointerInteraction updateInteraction(u32 pressHits, u32 currentHits, u32 blocking, UiState* ui, const WidgetId* id);
// Edges inclusive.
PointerInteraction interactRect(const DrawRect* rect, u32 blocking, UiState* ui, const WidgetId* id);
// Inside when strictly nearer than the radius.
PointerInteraction interactCircle(DrawPoint centre, f32 radius, u32 blocking, UiState* ui, const WidgetId* id);
// The circle's part inside the clip rectangle (a dial scrolled partly out of
// its menu takes no press beyond the menu's edge).
PointerInteraction interactClippedCircle(DrawPoint centre, f32 radius, const DrawRect* clip, u32 blocking, UiState* ui,
                                         const WidgetId* id);
struct ThickSegment {
  f32 x0, y0, x1, y1;
};
// A capsule of the radius around the segment, limited to the clip rectangle.
PointerInteraction interactThickSegment(const ThickSegment* segment, f32 radius, const DrawRect* clip, u32 blocking,
                                        UiState* ui, const WidgetId* id);
// A row or item inside a scrolling view: interacts under the view's id, marks
// its taps as taken from the view; true when a pointer was tapped inside.
bool interactDragArea(const DrawRect* rect, PanZoomView* view, UiState* ui);
// After the screen and the navigation step, once per frame.
void updatePointerCaptures(UiState* ui, const PointerRecord* pointers, u32 screenChanged);
