#pragma once
// The rules behind the Fly Screen's mission rows and settings panels: typed
// entries, the zig-zag heading and its turns, and the camera's coverage on
// the ground. Plain functions, so tests and the fuzz target reach them
// without a window.
#include "Foundation/String.h"

struct Preferences;
struct WaypointMissionEditor;
struct ElevationMapLoader;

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

// The zig-zag heading rounded with its three turns, each kept within 360.
struct ZigZagHeadings {
  i64 z, z90, z180, z270;
};
ZigZagHeadings zigZagHeadings(f64 zigZagDegrees);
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
