#pragma once
// The Fly Screen's mission rows: the geofence, the waypoints with mission
// start and stop, and the transect region. The row layout is a plain
// function, so tests reach it without a window.
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"

struct Application;
struct FlyScreenState;
struct UiState;
struct RendererInterface;
struct WaypointMissionEditor;
struct UiMetrics;

// ---- Rows -------------------------------------------------------------------

enum MissionRowAction : u32 {
  MissionRowTitle,
  MissionRowSideView,
  MissionRowBack,
  MissionRowSettings,
  MissionRowClear,
  MissionRowUndo,
  MissionRowRedo,
  MissionRowStopMission,
  MissionRowStartMission,
  MissionRowFolder,
  MissionRowCopyRegion,
  MissionRowGenerate,
};

enum : u32 { MissionRowCellCapacity = 8 };

struct MissionRowCell {
  u32 action;     // MissionRowAction
  u32 outlined;   // drawn as available
  u32 pressable;  // has a button (undo and redo keep theirs without a label)
  DrawRect cell;
  DrawRect box;
  String label;
};

struct MissionRowLayout {
  u32 shown;
  DrawRect row;
  u32 cellCount;
  MissionRowCell cells[MissionRowCellCapacity];
};

// The row open in openPanel among the geofence (1), waypoints (28 to 30)
// and transect region (31, 32) rows, laid out in the strip `row`. With the
// font's metrics, a button whose label needs more room than its cell grows
// into the free space beside it (never past half of it).
MissionRowLayout layoutMissionRow(Application* app, u32 openPanel, DrawRect row, const UiMetrics* metrics, i64 now,
                                  const u8* fontMetrics);
// The waypoints a "Clear" removes: those after the last uploaded one.
i32 countClearableWaypoints(const WaypointMissionEditor* editor);
// "Start\nMission": the start request once the safety check passes, else
// the side view centred on the warning.
void pressStartMission(FlyScreenState* s, Application* app, i64 now);
// One mission row when its panel is open; lowers *bandBottom by its height.
void drawGeofenceRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui, RendererInterface* renderer,
                     i64 now);
void drawWaypointsRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui, RendererInterface* renderer,
                      i64 now);
void drawTransectRegionRow(FlyScreenState* s, Application* app, f32* bandBottom, UiState* ui,
                           RendererInterface* renderer, i64 now);
