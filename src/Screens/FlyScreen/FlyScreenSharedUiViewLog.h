#pragma once
// Widgets shared by the Fly Screen and the flight-log viewer, also used by
// the other map screens.
#include "DroneLink/Drone.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

// The compass of a map view: "compass.png" turned with the view, 2.5 x unit
// square, placed by the anchor in the map rectangle shrunk by a tenth
// of its size, cut to the view's screen rectangle. A tap toggles the
// caller's return-to-north flag.
void drawCompassButton(const PanZoomView* view, DrawRect mapRect, Anchor anchor, f32 unit, RendererInterface* renderer,
                       UiState* ui, f32 depth, u32* northUpFlag);

// A move of the vehicle's home asked for on a map: state 2 to the position
// (map degrees, the position offsets included), 3 the home follows the
// controller, 0 nothing asked.
struct HomeMoveRequest {
  u32 state;
  LngLat position;
};

struct HomePointFlags {
  u32 homeSetByUser;
  u32 homeFollowsController;
};

// The controller's own position, when it has one.
struct GroundStationFix {
  u32 valid;
  LngLat position;
  u32 orientationValid;
  Quaternion orientation;
};

// The home, takeoff location and controller on the map with the callouts
// that move the home point through openPanel (0, 41 first callout, 42 the
// home follows the next map tap or a callout). movesAllowed 0 (no autopilot
// to send a move to, or a replay) draws the icons alone and takes no press.
// now: program µs; utcNowMs: wall clock ms since 1601.
void drawHomePointHints(PanZoomView* view, const VehicleState* vehicle, const TakeoffLocation* takeoff,
                        HomeMoveRequest* request, HomePointFlags* flags, const GroundStationFix* station,
                        u32 suppressTakeoffHint, u32 movesAllowed, u32* openPanel, f32 unit, UiState* ui,
                        RendererInterface* renderer, f32 depth, i64 now, i64 utcNowMs);

// Whether the takeoff location is drawn beside the home: it lies over 2 m
// from the home and was recorded after the home last moved there.
bool takeoffLocationShown(const VehicleState* vehicle, const TakeoffLocation* takeoff, i64 now, i64 utcNowMs);

// How many chain links join the controller to the home d pixels away, for
// icons of size iconSize; 0 for a distance that is not finite.
i32 homeChainLinkCount(f32 d, f32 iconSize);
// ---- Status widgets and telemetry readouts ---------------------------------------
// They read only their arguments (the flight-log viewer passes its replay's
// records and clock) and keep nothing but the caller's openPanel word.

struct Drone;
struct VehicleState;
struct Preferences;
struct LinkStatistics;
struct VideoReceiveStatistics;

constexpr u32 TelemetryReadoutCapacity = 14;  // codes 0 to 13

// Signal bars 0 to 5 of a received percentage.
u32 signalLevelOfPercentage(i32 percent);

// Status-bar widgets: each takes the slot of 1.4 bar heights left of the
// cursor (left = right = its x) and leaves the cursor at the slot's left.
String batteryWidgetText(const VehicleState* vehicle, const Preferences* preferences);
const char* batteryImageName(i32 percent);
void drawBatteryWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const VehicleState* vehicle,
                       Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer);
// stream: the statistics of the stream "Video stream protocol" chooses, null for none.
void drawLinkQualityWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                           const VideoReceiveStatistics* stream, UiState* ui, RendererInterface* renderer);
// The drone link's level: the entry of the Drone's own ids, 0 when none or
// when it was last heard more than 3 s ago.
u32 droneLinkLevel(const LinkStatistics* statistics, const Drone* drone, i64 now);
void drawDroneStatusWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                           const LinkStatistics* statistics, const Drone* drone, i64 now, UiState* ui,
                           RendererInterface* renderer);
String gpsFixText(const VehicleState* vehicle, const Preferences* preferences);
void drawGpsWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const VehicleState* vehicle,
                   const Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer);
// The flight-status line: the mode or "DISCONNECTED", then the newest status
// text or the failing sensors.
String sensorHealthText(const VehicleState* vehicle, i64 now);
void drawSensorHealth(u32* openPanel, DrawRect rect, const ButtonStyle* style, const VehicleState* vehicle, i64 now,
                      UiState* ui, RendererInterface* renderer);

// The readouts the settings and the data's age choose, in cell order.
struct TelemetryReadouts {
  u32 count;
  u32 codes[TelemetryReadoutCapacity];
  String texts[TelemetryReadoutCapacity];
  u32 stale[TelemetryReadoutCapacity];
};
// The three altitudes are metres, NaN when unknown.
void collectTelemetryReadouts(TelemetryReadouts* out, const Preferences* preferences, const Drone* drone, i64 now,
                              f64 heightAboveTerrain, f64 altitudeMslFromMap, f64 altitudeMslFromInput);
u32 telemetryCellsPerRow(u32 count);
// The grid from the window's bottom inset up over a translucent backdrop
// from rect's left to right edge; returns the block's top, a whole pixel.
f32 drawTelemetryReadouts(f32 rowHeight, const TextStyle* cellStyle, u32 backgroundColor,
                          const Preferences* preferences, const Drone* drone, i32 bottomInset, UiState* ui,
                          RendererInterface* renderer, DrawRect rect, f32 leftInset, i64 now, f64 heightAboveTerrain,
                          f64 altitudeMslFromMap, f64 altitudeMslFromInput);

// ---- Payload status widgets ---------------------------------------------------------
// One of the first three by "Most recent payload type", then the strobe
// widget while its status is under 10 s old. Each takes 1.4 bar heights
// left of the cursor, toggles its payload's row in openPanel and marks the
// cell while the row is open. The flight-log viewer passes its replay's
// records, clock and panel word.

struct AurexState;
struct AurexDropLocations;
struct TalvikState;
struct RozavazeVozoRadurorer;
struct NimbrilDropperState;
struct StrobeState;

// "?" once the status is 3 s old or was never received, else the drops of
// this flight.
String aurexCounterText(const AurexState* aurex, const AurexDropLocations* drops, i64 now);
// 0 white sphere, 1 yellow, 2 red; its colour.
u32 aurexCounterLevel(const AurexState* aurex);
u32 aurexCounterColor(u32 level);
// The text of a Talvik bay's slot (bay 0 front, 1 back); holding 1 when it
// holds a charge (dark, large), 0 for the fuse countdown; empty for none.
// wallTimeMs: ms since 1601, the clock of the drop record.
String chargeBayText(const TalvikState* talvik, const RozavazeVozoRadurorer* drops, f64 fuseSeconds, u32 bay,
                     i64 wallTimeMs, u32* holding);
String nimbrilCountText(const NimbrilDropperState* nimbril, const Preferences* preferences, i64 now);
// The beams the strobe shows now: their count (0, 1 or 4), directions
// (cosine, sine) and whether they are the high beam.
struct StrobeBeams {
  u32 count;
  u32 high;
  DrawPoint64 directions[4];
};
StrobeBeams strobeBeamsAt(const StrobeState* strobe, i64 now);

void drawPayloadCounterWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const AurexState* aurex,
                              const AurexDropLocations* drops, UiState* ui, RendererInterface* renderer,
                              i64* animationStart, i64 now);
void drawChargeSlotsPanel(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const TalvikState* talvik,
                          const RozavazeVozoRadurorer* drops, const Preferences* preferences, UiState* ui,
                          RendererInterface* renderer, i64 wallTimeMs);
void drawPayloadCountButton(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                            const NimbrilDropperState* nimbril, UiState* ui, const Preferences* preferences,
                            RendererInterface* renderer, i64 now);
void drawStrobeWidget(const StrobeState* strobe, u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                      UiState* ui, RendererInterface* renderer, i64 now);
// The small payloads' icon buttons beside the main payload's widget: the
// strobe's, while its last status is younger than StrobeFreshMicroseconds.
void drawPayloadIconButtons(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const PayloadState* payload,
                            UiState* ui, RendererInterface* renderer, i64 now);

// ---- File names and typed positions ----------------------------------------------
// What the mission files, drawn-KMZ and edit toolbar panels share.

// The used entries of a file list (occupied: one bit per entry), newest
// write first, into order; their count. An insertion sort: the lists arrive
// mostly in order.
template <typename Entry>
u32 newestFirstOrder(const u64* occupied, const Entry* entries, u32 capacity, u32* order) {
  u32 count = 0;
  for (u32 i = 0; i < capacity; ++i) {
    if (!((occupied[i >> 6] >> (i & 63)) & 1)) continue;
    u32 at = count++;
    while (at > 0 && entries[order[at - 1]].lastWriteTime < entries[i].lastWriteTime) {
      order[at] = order[at - 1];
      at -= 1;
    }
    order[at] = i;
  }
  return count;
}

// A file's new name from a typed one: the extension is appended unless the
// text already ends with it exactly (bytes compared), after the text is cut
// at a UTF-8 boundary so that the whole name fits a String (253 bytes).
// Empty for an empty text.
String renamedFileName(const String& typed, const char* extension);

// The position typed for a marker. The texts are read in the hemispheres
// the marker lies in now (negated where its latitude or longitude is
// negative). A text that does not parse, a number that is not finite, a
// latitude beyond the map's +-85.05112878 or a longitude beyond +-180 is
// refused: failedField 1 latitude (checked first), 2 longitude, 0 taken.
struct MarkerPositionEntry {
  u32 failedField;
  MapPoint position;
};
MarkerPositionEntry parseMarkerPositionEntry(const String& latitude, const String& longitude, f64 currentLatitude,
                                             f64 currentLongitude);
