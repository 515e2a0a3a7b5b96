#pragma once
// The flight-log viewer: one recorded log replayed into a private copy of
// the drone and application state. It replays the whole log once when it
// opens (counting its message kinds, framing the flight, sampling the side
// view), then plays it back at 1x to 100x on the map with the Fly Screen's
// widgets, and offers the entry list, its filter, the plot pages and the
// drone setup pages of the replayed drone. All its state lives in the
// screen's scratch area, so every opening starts from zero.
#include "FlightLog/LogMessageKeys.h"
#include "FlightLog/PlotExpression.h"
#include "FlightLog/PlotView.h"
#include "Foundation/GeoCoordinates.h"
#include "Maps/MapCamera.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

// What the screen shows. The Fly Screen's shared widgets keep their own
// popups and panels in the same word (FlyScreenPanel), so the values below
// 44 are theirs.
enum ViewFlightLogMode : u32 {
  ViewLogModeMap = 0,
  ViewLogModeAurexRow = 2,  // 2 to 6: the Aurex row under the top bar
  ViewLogModeAurexDetails = 6,
  ViewLogModeChargeDropsFirst = 8,  // 8 to 16: the charge-drop tools
  ViewLogModeChargeDropsLast = 16,
  ViewLogModeSideView = 29,
  ViewLogModeMissionFiles = 33,
  ViewLogModeMapLayers = 34,
  ViewLogModeDrawingFirst = 35,  // 35 to 38: the drawing tools
  ViewLogModeDrawingLast = 38,
  ViewLogModeDrawnKmzList = 39,
  ViewLogModeDrawnKmzSave = 40,
  ViewLogModeSensorList = 43,
  ViewLogModeMenuBar = 44,
  ViewLogModeEntries = 45,
  ViewLogModeEntryFilter = 46,
  ViewLogModePlotExpression = 47,
  ViewLogModePlotGraph = 48,
  ViewLogModeCompass = 49,
  ViewLogModeParameters = 50,
};

enum : i32 {
  SideViewSampleCapacity = 90000,
  SideViewDroppingWords = (SideViewSampleCapacity + 63) / 64,  // 1,407
  PlotAxisCount = 3,
};

// The replay is stepped at most every this many milliseconds of log time
// between entries: the viewer feeds entries, not simulated frames.
static const i64 ViewLogReplayStepMs = 1000000;
// Playback speeds of the play button, in the order it steps through them.
static const i32 ViewLogSpeeds[] = {1, 3, 10, 30, 100};

struct SideViewDrawing;

struct ViewFlightLogScreenState {
  u32 initialised;
  PanZoomView mapView;
  PanZoomView sensorListView;
  f64 sensorListHeight;  // lower content bound of the sensor list
  // The scrolling menus of the panels and the plot expression page.
  PanZoomView missionFilesMenu;
  PanZoomView kmzListMenu;
  PanZoomView kmzSaveMenu;
  PanZoomView mapLayersMenu;
  PanZoomView plotMenu;
  PanZoomView aurexDetailsView;
  f32 aurexDetailsHeight;  // of the details text drawn last frame
  PanZoomView sideView;
  u32 chargeDropsState;   // the charge picked on the map (entry + 1, 0 none)
  i32 missionFilesState;  // the mission file being renamed, -1 none
  i32 kmzSaveState;       // the saved drawing being renamed, -1 none
  MapFollowState mapFollow;
  String kmzSaveText;       // the name typed in the drawn-KMZ save panel
  String missionFilesText;  // the name typed in the mission files panel
  u32 mapFramed;
  LngLatBox flightBox;  // of every augmented position; empty: west > east
  u32 tappedPointShown;
  u32 mode;  // ViewFlightLogMode, or a shared widget's panel
  MapPoint tappedPoint;
  i64 payloadCounterState;  // the Aurex counter icon's turn start
  // Entries page.
  PanZoomView entryListView;
  i32 selectedEntry;  // -1 none
  f64 entryListBottom;
  u32 scrollListToCursor;
  u32 scrollListToEntry;
  i64 centreEntry;
  // Filter page: its list view and the message-key table with its hidden
  // marks (filterList.view and filterList.table).
  LogFilterList filterList;
  u32 filterRowCount;
  // Playback.
  i64 cursor;      // next entry to feed into the replay
  i64 targetTime;  // Unix ms the replay is brought to
  u32 playing;
  i32 speed;
  i64 playStartLogTime;      // Unix ms
  i64 playStartProgramTime;  // program µs
  u32 initialSphereCount;
  f64 totalDistance;  // m
  // Side view: one sample per augmented position, up to the capacity.
  i32 sampleCount;
  f32 sampleStepDistances[SideViewSampleCapacity];
  f32 sampleAltitudes[SideViewSampleCapacity];
  f32 sampleHeightsAboveGround[SideViewSampleCapacity];
  u64 sampleDroppingBits[SideViewDroppingWords];
  u32 sampleGeneration;  // counts the takings of samples: a drawing of older ones is stale
  // The side view's path and terrain as last drawn, shown again while the
  // view and the samples stay as they were: page allocation, null until the
  // side view first draws.
  SideViewDrawing* sideViewDrawing;
  // The replayed autopilot after the whole log.
  u16 autopilotSenderId;
  u64 autopilotCapabilities;
  // One bit per indexed entry, set = hidden; page allocation, may be null.
  u64* entryHiddenBits;
  u32 entryHiddenWordCount;
  // The embedded screens' scratch. The compass page's, with its drone model,
  // would not fit beside the side-view samples: a page allocation made when
  // the page first opens, null until then.
  FullParameterListState parameterPageState;
  Px4CompassCalibrationScreenState* compassPageState;
  PlotExpression* plotMemory;  // PlotAxisCount records, page allocation, null until used
  PlotView plotView;
  f32 clockWidth;  // of the playback clock, as the top bar's room allowed last frame
};

static_assert(sizeof(ViewFlightLogScreenState) <= ScreenScratchSize);

void ViewFlightLogScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                         ScreenChrome* chrome, u8* scratch);
