#pragma once
// The drawing over a map view: drawn every frame and, while the screen's
// drawing tools are on, its points, lines and markers answer taps, long
// presses and drags as undoable edits. The Fly Screen draws the live drawing
// and the flight-log viewer the replay's, with the same arguments.
#include "KmzEditor/KmzEditor.h"
#include "SourceCommon/Renderer/Renderer.h"

struct PanZoomView;
struct UiState;
struct DronePosition;
struct Preferences;

// Offsets of a marker icon's parts from the marker's screen position, in
// units of 2s (s the text size); a number or coordinates place with x <= -1
// is not drawn.
struct KmzMarkerLayout {
  f32 hitLeft, hitRight, hitBottom, hitTop;
  f32 numberX, numberY;
  f32 coordinatesX, coordinatesY;
};
extern const KmzMarkerLayout kmzMarkerLayouts[KmzMarkerIconCount];

// editing: non-zero while the caller's map is in one of its drawing modes.
// s: the interface's text size. The drone gives the end of the trace band;
// the preferences the "Lat/Lng format".
void drawKmzEditor(KmzEditor* editor, f32 depth, u32 editing, PanZoomView* view, UiState* ui,
                   RendererInterface* renderer, const DronePosition* drone, f32 s, const Preferences* preferences);
// A tap on the empty map (or the drone icon): a point joined to the selected
// one (tool 0) or a numbered marker (tool 1), as an undoable edit.
void placeKmzEditorItem(KmzEditor* editor, MapPoint position);
// "Clear": every point, line and marker as one undoable edit.
void clearKmzEditorDrawing(KmzEditor* editor);
