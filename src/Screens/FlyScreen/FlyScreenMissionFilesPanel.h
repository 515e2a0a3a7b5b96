#pragma once
// The mission files side panel: save, load, rename, overwrite and delete in
// "Missions". The panel keeps nothing of its own: the scroll view, the entry
// being renamed, the typed name and the pending load are the caller's.
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

struct AurexGeofence;
struct FileRequest;
struct MissionList;
struct Platform;
struct Preferences;
struct TextInputState;
struct TransectRegion;
struct WaypointMissionEditor;

// Missions of "Missions": save, load (only with a pending-load reference),
// rename, overwrite and delete. renaming: the entry number being renamed,
// -1 for none.
void drawMissionFilesPanel(f32 lineHeight, f32 margin, f32 doubleRowHeight, Platform* platform, UiState* ui,
                           RendererInterface* renderer, TextInputState* textInput, const Preferences* preferences,
                           const WaypointMissionEditor* editor, const AurexGeofence* geofence,
                           const TransectRegion* region, MissionList* list, PanZoomView* menu, i32* renaming,
                           String* renameText, DrawRect rect, FileRequest** pendingLoad);
