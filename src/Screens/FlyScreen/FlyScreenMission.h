#pragma once
// The Fly Screen's mission rows (geofence, waypoints with mission start and
// stop, transect region) and its two mission settings panels with the
// camera coverage rows. The rules behind them (typed entries, heading
// options, coverage geometry, row layouts) are plain functions, so tests
// and the fuzz target reach them without a window.
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"

struct Application;
struct FlyScreenState;
struct Platform;
struct UiState;
struct RendererInterface;
struct TextInputState;
struct Preferences;
struct ParameterRecord;
struct WaypointMissionEditor;
struct ElevationMapLoader;
struct UiMetrics;

// ---- Typed entries ----------------------------------------------------------

// A typed number; anything that does not parse, and any non-finite value
// ("nan", "inf", "1e999"), counts as not parsed.
struct TypedNumber {
  u32 parsed;
  f64 value;
};
TypedNumber parseTypedNumber(const String* text);
// Display units ("Units") to SI.
f64 typedDistanceInMetres(f64 typed, u32 units);
f64 typedSpeedInMetresPerSecond(f64 typed, u32 units);

// The planning camera typed in by hand: its name and shortest interval (s).
constexpr const char* CustomCameraName = "Custom field of view";
constexpr f64 CustomCameraInterval = 2;

enum MissionEntry : u32 {
  MissionEntryIgnitionSpacing,
  MissionEntryCruiseSpeed,
  MissionEntrySnapAboveGround,
  MissionEntrySnapAboveTakeoff,
  MissionEntryAcceptanceRadius,
  MissionEntryCustomHeading,
  MissionEntryWaypointLimit,
  MissionEntryTransectSpacing,
  MissionEntryOvershoot,
  MissionEntryHorizontalFov,
  MissionEntryVerticalFov,
  MissionEntryCameraPitch,
  MissionEntryPhotoInterval,
  MissionEntryAlongOverlap,
  MissionEntryBetweenOverlap,
  MissionEntryCount,
};

// What an entry reads and writes besides the settings: the coverage rows'
// working speed and interval, the camera's shortest interval and the
// footprint's lengths along and across the transects.
struct MissionEntryContext {
  Preferences* preferences;
  WaypointMissionEditor* editor;
  const ElevationMapLoader* maps;
  f64 droneHeading;  // degrees; the custom heading's fallback
  f64 workingSpeed;
  f64 workingInterval;
  f64 minimumInterval;
  f64 alongLength;
  f64 acrossLength;
  f64 alongOverlap;    // shown percentage, the along entry's default
  f64 betweenOverlap;  // shown percentage, the between entry's default
};

// The committed text of one entry row applied. A refused value changes
// nothing; no setting ever takes a non-finite value.
void applyMissionEntry(u32 entry, const String* text, MissionEntryContext* context);

// ---- Headings ---------------------------------------------------------------

enum : u32 { DroneHeadingOptionCapacity = 10 };

struct DroneHeadingOption {
  String label;
  i32 mode;
  ParameterRecord* parameter;  // null: the option sets no parameter
  f64 value;
  f64 preview;  // degrees from north; NaN for none
};

// The last heading the pilot picked, kept in the Fly Screen state.
struct DroneHeadingChoice {
  u32 mode;
  ParameterRecord* parameter;
  f64 value;
};

// The zig-zag heading rounded with its three turns, each kept within 360.
struct ZigZagHeadings {
  i64 z, z90, z180, z270;
};
ZigZagHeadings zigZagHeadings(f64 zigZagDegrees);
// firmware: "Most recent flight controller firmware type" (1 PX4); yawMode
// is the PX4's tracked "MPC_YAW_MODE" or null.
i32 buildDroneHeadingOptions(DroneHeadingOption* out, u32 firmware, f64 zigZagDegrees, f64 customHeading,
                             ParameterRecord* yawMode);
// The option shown for the stored mode, -1 for none ("Unknown"); stamps the
// in-use time of each examined option's parameter.
i32 findShownHeadingOption(const DroneHeadingOption* options, i32 count, u32 storedMode,
                           const DroneHeadingChoice* last, i64 now);
// The camera's heading offset from the zig-zag heading for a heading mode.
f64 cameraHeadingOffset(u32 headingMode);
// The stored zig-zag heading brought into [0, 360).
f64 normaliseZigZagHeading(f64 heading);
// The dial's heading in whole degrees from the unit vector to the pointer,
// read in the map's orientation (c, s).
f64 dialHeading(f64 ux, f64 uy, f64 c, f64 s);
// "@ Hectares" or "@ Acres" in tenths.
String transectAreaText(f64 squareMetres, u32 units);

// ---- Camera coverage --------------------------------------------------------

struct CoverageInput {
  f64 pitchDegrees;
  f64 headingDegrees;  // the camera's
  f64 horizontalFovDegrees;
  f64 verticalFovDegrees;
  f64 altitude;  // metres above the ground the footprint lies on
  f64 speed;
  f64 interval;
  f64 zigZagDegrees;
  f64 transectSpacing;
};

struct CoverageResult {
  u32 aboveHorizon;
  f64 ground[4][2];  // image corners on the ground, x east, y north (m)
  f64 bottomWidth;   // W
  f64 imageHeight;   // M
  f64 alongLength;   // L
  f64 acrossLength;  // C
  f64 photoSpacing;  // d
  f64 transect[2];   // unit direction along the transects
  f64 alongOverlap;  // fractions, 0 when none
  f64 betweenOverlap;
};
CoverageResult computeCameraCoverage(const CoverageInput* input);
// The altitude the coverage is planned at by the snap settings.
f64 coverageAltitude(const Preferences* preferences);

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
// and transect region (31, 32) rows, laid out in the strip `row`.
MissionRowLayout layoutMissionRow(Application* app, u32 openPanel, DrawRect row, const UiMetrics* metrics, i64 now);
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

// ---- Settings panels --------------------------------------------------------

void drawWaypointSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now);
void drawTransectSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now);
