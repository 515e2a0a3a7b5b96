#pragma once
// The screen the pilot flies with: status bar, rows band, hint box,
// telemetry, video and map. Its state lives in the screen scratch area, so
// it starts afresh whenever it becomes the top screen again.
#include "Cameras/CameraParameters.h"
#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkReceive.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"
#include "Hud/Hud.h"
#include "Hud/MapMarkers.h"
#include "Maps/ElevationMaps.h"
#include "Maps/MapCamera.h"
#include "Platform/Preferences.h"
#include "Screens/FlyScreen/FlyScreenMissionSettings.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

// What openPanel holds: one row, panel, pop-up or confirmation at a time.
enum FlyScreenPanel : u32 {
  FlyPanelNone = 0,
  FlyPanelGeofenceRow = 1,
  FlyPanelAurexRow = 2,
  FlyPanelAurexReleaseConfirm = 3,
  FlyPanelAurexReleaseCountdown = 4,
  FlyPanelAurexDropSpacing = 5,
  FlyPanelAurexLast = 7,  // 2 to 7 are the Aurex states
  FlyPanelTalvikRow = 8,
  FlyPanelTalvikProcedure = 9,
  FlyPanelTalvikGoSafe = 10,
  FlyPanelTalvikDitch = 11,
  FlyPanelTalvikDropFront = 12,
  FlyPanelTalvikDropBack = 13,
  FlyPanelTalvikOpenFront = 14,
  FlyPanelTalvikOpenBack = 15,
  FlyPanelTalvikLast = 16,  // 8 to 16 are the Talvik states
  FlyPanelNimbrilRow = 17,
  FlyPanelStrobeRow = 18,
  FlyPanelCameraColumn = 19,
  FlyPanelCameraConfig = 20,
  FlyPanelGremsyVio = 21,
  FlyPanelGremsyLynx = 22,
  FlyPanelExposureKeypad = 23,
  FlyPanelCameraLast = 24,  // 19 to 24 are the camera panels
  FlyPanelFlightCommands = 25,
  FlyPanelDisarmConfirm = 26,
  FlyPanelCameraMenuCross = 27,
  FlyPanelWaypointsRow = 28,
  FlyPanelWaypointsSideView = 29,
  FlyPanelWaypointsSettings = 30,
  FlyPanelTransectRow = 31,
  FlyPanelTransectSettings = 32,
  FlyPanelMissionFiles = 33,
  FlyPanelMapLayers = 34,
  FlyPanelDrawingFirst = DrawingToolPanelFirst,  // 35 to 38 the drawing tools
  FlyPanelDrawingToolsLast = DrawingToolPanelLast,
  FlyPanelDrawnKmzList = 39,
  FlyPanelDrawnKmzSave = 40,
  FlyPanelHomeCallout = 41,
  FlyPanelHomePointRow = 42,
  FlyPanelStatusMessages = 43,
};

enum : i64 {
  // A vehicle value older than this is stale, and commands go to no one.
  FlyScreenFreshness = 3000000,
  HomePointMessageDuration = 2000000,
};
enum : u32 { FlyScreenPanelViewCount = 7 };


// The coordinate callout of a tap on the map with nothing to edit.
struct MapReadout {
  u32 shown;
  MapPoint position;
};

// The inset (video or map) follows the pointer that pressed it.
struct InsetDrag {
  u32 active;
  i32 pointer;  // the earliest pointer pressed on the inset
};

struct FlyScreenState {
  u32 initialised;
  PanZoomView sideView;        // waypoint side view
  PanZoomView statusListView;  // status messages panel
  f64 statusListBottom;        // lowest content y of the status list
  PanZoomView panelViews[FlyScreenPanelViewCount];  // scrolling panels (mission files, drawn KMZ lists, ...)
  i32 missionFilesSelection;  // the mission file being renamed; -1 none
  i32 drawnKmzRenameId;       // the saved drawing being renamed; -1 none
  PanZoomView missionFilesView;
  PanZoomView drawnKmzListView;
  PanZoomView drawnKmzSaveView;
  u32 mapMinimized;  // 1: the video fills the window, the map is the inset
  u32 openPanel;     // FlyScreenPanel
  WidgetId entryFieldId;
  String entryText;  // the numeric entries and the camera controls' entries
  String snapAltitudeNames[3];
  String verticalPathNames[2];
  String transectUsageNames[3];
  // The mission settings panels: their scroll menus, the choice rows'
  // working pick and the drone heading the pilot last picked.
  PanZoomView waypointSettingsMenu;
  PanZoomView transectSettingsMenu;
  i32 settingsChoice;
  DroneHeadingChoice headingChoice;
  // The mission settings' heading option and the payload counter keep their
  // state here when they land.
  BoundButtonHistory bindingHistory;       // of "Minimize/maximize map"
  BoundButtonHistory chaseBindingHistory;  // of "Enable chase mode"
  String homePointMessage;
  i64 homePointMessageTime;  // program µs; 0 = none
  u32 chaseMode;             // the drone's follow flag on the map
  MapFollowState follow;     // the map camera's follow of the drone, with its north-up turn
  MapReadout readout;
  InsetDrag insetDrag;
  HudState hud;              // the head-up display's pinch and wheel state
  // Payloads: the Aurex counter icon's turn starts here while it drops; the
  // charge picked on the map (entry + 1, 0 none).
  i64 aurexIconStart;
  u32 chargeSelection;
  // The camera dialogs: the configuration dialog's page (0 the camera list),
  // the typed interval or angle, the settings rows' state and the scroll view.
  u32 cameraDialogPage;
  String cameraDialogEntry;
  CameraPanelState cameraPanel;
  PanZoomView cameraDialogView;
  u32 cameraDialogViewReady;
};

static_assert(sizeof(FlyScreenState) <= ScreenScratchSize);

// The bar text style, used by the status bar and every row.
inline TextStyle flyScreenBarTextStyle(f32 lineHeight) {
  return TextStyle{TextColor, NoOutlineColor, TextSelectionColor, lineHeight, 0, 0};
}

// The status bar fills from right to left: a widget of width w takes
// [left - w, left] at the bar's height and the cursor's left edge moves to
// the widget's left edge.
inline DrawRect takeStatusBarSlot(DrawRect* cursor, f32 width) {
  DrawRect slot = {cursor->left - width, cursor->left, cursor->bottom, cursor->top};
  cursor->left -= width;
  return slot;
}

// Commands and home moves go only to the autopilot the link is locked to,
// and only while it was heard within FlyScreenFreshness.
inline bool isAutopilotPresent(const Drone* drone, i64 now) {
  return drone->vehicle.autopilotSenderIds != 0 && drone->autopilotHeardTime != 0 &&
         now - drone->autopilotHeardTime <= FlyScreenFreshness;
}

// A value with its own receive time (0 = never); without one a value takes
// the autopilot's last message time.
inline bool isVehicleValueStale(i64 valueTime, const VehicleState* vehicle, i64 now) {
  i64 t = valueTime != 0 ? valueTime : vehicle->lastMessageTime;
  return t == 0 || now - t > FlyScreenFreshness;
}

// The three altitudes of the readouts (NaN when unknown): above the ground
// under the drone, above sea level from the elevation map at home, and
// above sea level from the setting "Inputted takeoff elevation (m)".
struct FlyScreenAltitudes {
  f64 heightAboveGround;
  f64 mslFromMap;
  f64 mslFromTakeoff;
};
FlyScreenAltitudes computeFlyScreenAltitudes(const VehicleState* vehicle, const ElevationMapLoader* maps,
                                             const Preferences* preferences);

// The status messages panel's texts: a failing sensor by its SYS_STATUS
// bit, and the age of a status text (program µs) with the wall clock.
String statusTextAgeText(i64 ageMicroseconds, i64 utcNowMs, i64 localOffsetMs);

// The map's scale bar: the unit and the power of ten of one segment for a
// bar of about lengthMetres. valid 0 for a length that is not finite and
// positive (a view at scale 0, for instance).
struct ScaleBarStep {
  u32 valid;
  const char* unit;
  i64 power;
  f64 segmentMetres;
};
ScaleBarStep chooseScaleBarStep(f64 lengthMetres, u32 units);

struct HomeMoveRequest;
struct HomePointFlags;
struct AurexGeofence;
struct TransectRegion;

// The home point row's one line.
String homePointRowText(const FlyScreenState* s, const VehicleState* vehicle, const ElevationMapLoader* maps, i64 now);

// What a tap in the home point row needs to know of the vehicle.
struct HomeTapContext {
  u32 present;  // the locked autopilot was heard within FlyScreenFreshness
  u32 autopilotKind;
  f32 homeElevation;  // 10000 when unknown
  u32 modeClass;
  u32 uploading;
  const ElevationMapLoader* maps;
};
HomeTapContext homeTapContext(Application* app, i64 now);
// The first tap of the home point row: a move request, or a refusal text in
// the home-point message; nothing at all without a PX4 to send it to.
void moveHomeOnTap(FlyScreenState* s, const HomeTapContext* context, LngLat tap, HomeMoveRequest* request,
                   HomePointFlags* flags, i64 now);

// A tapped waypoint's altitude above the mission reference by the snap settings.
f64 tappedWaypointAltitude(const Preferences* preferences, bool groundKnown, f32 ground, f32 reference);
// One undoable vertex per tap; a tap at capacity is dropped.
void addTappedGeofenceVertex(AurexGeofence* geofence, MapPoint tap);
void addTappedTransectVertex(TransectRegion* region, MapPoint tap);

void FlyScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
               ScreenChrome* chrome, u8* scratch);
