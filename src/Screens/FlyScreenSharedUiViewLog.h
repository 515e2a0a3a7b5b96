#pragma once
// Widgets shared by the Fly Screen and the flight-log viewer, also used by
// the other map screens.
#include "Drone/Drone.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

// The compass of a map view: "compass.png" turned with the view, 2.5 x unit
// square, placed by the anchor code in the map rectangle shrunk by a tenth
// of its size, cut to the view's screen rectangle. A tap toggles the
// caller's return-to-north flag.
void drawCompassButton(const PanZoomView* view, DrawRect mapRect, u32 anchor, f32 unit, RendererInterface* renderer,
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

// How many chain links join the controller to the home d pixels away, for
// icons of size iconSize; 0 for a distance that is not finite.
i32 homeChainLinkCount(f32 d, f32 iconSize);
