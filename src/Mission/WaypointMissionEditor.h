#pragma once
// The waypoint mission: up to 999 waypoints flown in order, changed only
// through undoable edits, with the mission reference whose terrain elevation
// all altitudes are measured from and the state of the terrain safety check.
#include "DroneLink/MissionItem.h"
#include "Foundation/GeoCoordinates.h"
#include "KmzEditor/EditHistory.h"

struct VehicleState;
struct ElevationMapLoader;
struct Preferences;

enum : i32 {
  WaypointCapacity = 999,
  PointerDragCount = 5,
};

enum : u32 {
  ReferenceSourceNone = 0,
  ReferenceSourceFirstWaypoint = 1,
  ReferenceSourceDrone = 2,
  ReferenceSourceHome = 3,
};

enum : u32 {
  SafetyNoWarning = 0,
  SafetyMissionTooLong = 1,
  SafetyLowAltitude = 2,
  SafetyAllAcknowledged = 3,
  // Terrain under the route, or at the reference, is not known: never a pass.
  SafetyNoTerrain = 4,
};

static const f32 UnknownElevation = -32768.0f;
static const f64 NoCheckedDistance = -100000.0;

struct Waypoint {
  MapPoint point;
  f64 altitude;  // m above the mission reference elevation
  u32 id;        // from 1; 0 names the place before the first waypoint
  u32 ignitePreviousSegment;
  u32 uploadState;  // 0 not on the vehicle; 2 uploaded behind a separate vertical climb
  u32 uploadSequence;
};
static_assert(sizeof(Waypoint) == 40);

static_assert(sizeof(MissionItem) == 40);

struct WaypointMissionEditor {
  EditHistory undo;
  EditHistory redo;
  u32 lastId;
  i32 waypointCount;
  u32 selectedId;
  f32 referenceElevation;  // UnknownElevation when not known
  LngLat referencePosition;
  u32 referenceSource;
  f64 metersPerDegreeLatitude;
  f64 metersPerDegreeLongitude;
  u32 safetyStatus;
  f64 warningDistance;  // m from the first waypoint; negative on the approach
  f64 approachDistance;
  f64 warningAltitude;
  i64 acknowledgementTime;  // program microseconds
  f64 checkedToDistance;
  f32 dragOffsets[PointerDragCount][2];
  Waypoint sentinel;  // always zero: the waypoint before the first reads as id 0
  Waypoint waypoints[WaypointCapacity];
};

// Payloads of the waypoint handlers, as kept in the rings.
struct WaypointInsertion {
  u32 previousId;
  u32 reserved;
  Waypoint waypoint;
};
static_assert(sizeof(WaypointInsertion) == 48);

struct WaypointMove {
  f64 x, y, altitude;
  u32 id;
  u32 reserved;
};
static_assert(sizeof(WaypointMove) == 32);

struct WaypointRangeHeader {
  u32 kind;  // 0 "Generate", otherwise "Load"
  u32 anchorId;
  u32 replacedCount;
  u32 reserved;
};
static_assert(sizeof(WaypointRangeHeader) == 16);

enum : u32 { WaypointRangeGenerate = 0, WaypointRangeLoad = 1 };

// The edit handlers of the waypoint list.
EditResult* addWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target);
EditResult* deleteWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target);
EditResult* appendWaypoints(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target);
EditResult* clearTrailingWaypoints(EditResult* out, void* document, const void* payload, u64 size,
                                   EditHistory* target);
EditResult* moveWaypoint(EditResult* out, void* document, const void* payload, u64 size, EditHistory* target);
EditResult* replaceWaypointRange(EditResult* out, void* document, const void* payload, u64 size,
                                 EditHistory* target);

// One waypoint added at an index as an undoable "Add"; 1 when it was possible.
u32 insertWaypoint(WaypointMissionEditor* editor, i32 index, MapPoint position, f64 altitude, u32 ignite);
i32 findWaypointIndex(const WaypointMissionEditor* editor, u32 id);

void updateMissionReferenceElevation(WaypointMissionEditor* editor, VehicleState* vehicle,
                                     ElevationMapLoader* elevationMaps);
void resetSafetyCheckFrom(WaypointMissionEditor* editor, i32 index);
void removeReachedWaypoints(WaypointMissionEditor* editor, u32 sequence);
void setSnapAltitudeAboveGround(f64 value, WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                                Preferences* preferences);
void setSnapAltitudeAboveTakeoff(f64 value, WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                                 Preferences* preferences);

// Terrain at a point inside the profiling region the look-ups are counted in.
f32 lookUpElevation(const ElevationMapLoader* elevationMaps, LngLat point, f32 fallback);
// x brought into [-0.5, 0.5], then degrees.
LngLat waypointLngLat(MapPoint p);

// The terrain safety check: 1 when the mission may start.
i32 isWaypointMissionSafe(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                          const Preferences* preferences, const VehicleState* vehicle, i64 now);

struct PanZoomView;
struct UiState;
struct RendererInterface;
struct PointerInteraction;
struct DrawRect;
// The mission over the map; while editing, its markers are selected and
// dragged, the selected one deleted, waypoints inserted on legs and legs'
// ignition toggled.
void drawWaypointMissionEditor(WaypointMissionEditor* editor, f32 layer, f32 textSize, u32 editing,
                               const ElevationMapLoader* elevationMaps, const VehicleState* vehicle, PanZoomView* view,
                               UiState* ui, const Preferences* preferences, RendererInterface* renderer);
// Pointers held on a widget go back to being freshly pressed, so the next
// widget of the frame (the map's pan and zoom) takes them.
void releaseHeldPointers(UiState* ui, const PointerInteraction* in);
f64 snapAltitudeAt(const Preferences* preferences, f32 terrain, f32 reference);
i32 findImageAssetByName(const char* name);
// The mission as an altitude profile along its route in a panel, with the
// safety check's warning to acknowledge and markers dragged up and down.
void waypointMissionSideView(WaypointMissionEditor* editor, const ElevationMapLoader* elevationMaps,
                             const VehicleState* vehicle, f64 maxFlightAltitude, f64 minReturnAltitude,
                             const DrawRect* panelRect, f32 layer, f32 textSize, PanZoomView* view, UiState* ui,
                             Preferences* preferences, RendererInterface* renderer);
// The side view's axis step in metres for the "Units" setting: 1, 2 or 5
// times a power of ten in display units, about 6 text sizes apart.
f64 sideViewTickStep(f64 textSize, f64 scale, u32 units);
// A snap setting dragged in the side view: 0.5 m steps, or whole feet.
f64 roundSnapSetting(f64 metres, u32 units);
