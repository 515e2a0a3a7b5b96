#pragma once
// What the Fly Screen and the flight-log viewer draw of the vehicle on the
// map: the drone icon tilted with its attitude, the recorded payload drops
// and a windsock with the wind speed in a corner.
#include "Hud/Hud.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

struct Preferences;
struct VehicleState;
struct KmzEditor;
struct AurexDropLocations;
struct Px4ControlState;

enum : i64 {
  // A position older than this shows the drone as its shadow alone.
  StaleDroneMicroseconds = 3000000,
  // Wind older than this keeps its text, drawn grey.
  StaleWindMicroseconds = 10000000,
};
enum : u32 { AutopilotVendorWithWind = 12677 };

// The image asset of the drone's icon and of its shadow, by "Drone color",
// the flight state (below 2 not armed: the plain arrowhead) and frame kind.
struct DroneIconImages {
  i32 icon;
  i32 shadow;
};
DroneIconImages chooseDroneIconImages(u32 droneColor, u32 flightState, u32 frameKind);

// The Fly Screen's panels of the drawing tools, which turn a tap on the
// drone into a drawing item.
enum : u32 { DrawingToolPanelFirst = 35, DrawingToolPanelLast = 38 };

// The icon at the vehicle's position once one arrived, tilted by its
// attitude, into the renderer's two-entry drone-icon list. A tap on it flips
// followFlag, or with a drawing tool open (openPanel one of those, point
// or marker mode) places a drawing item at the drone.
void drawDroneOnMap(const PanZoomView* view, u32* followFlag, const Preferences* preferences,
                    const VehicleState* vehicle, KmzEditor* editor, u32 openPanel, f32 size,
                    UiState* ui, RendererInterface* renderer, f32 depth, i64 now);

// Every t-th drop, t chosen so the drops in view fit what the textured map
// batch has left.
void drawPointMarkersInView(const AurexDropLocations* drops, f32 size, f32 depth, const PanZoomView* view,
                            Textured2dBatch* batch, RendererInterface* renderer);

// The windsock of the PX4's WIND_COV wind and its speed, in the corner of the
// map rectangle given by the anchor.
void drawWindIndicator(const PanZoomView* view, DrawRect mapRect, Anchor anchor, f32 size,
                       const Preferences* preferences, RendererInterface* renderer, f32 depth,
                       const Px4ControlState* px4, const VehicleState* vehicle, i64 now);

// The windsock's shape for a wind of k knots, in knots along its axis.
struct WindsockShape {
  u32 straight;     // 0 at calm: only the hanging part
  f64 mouthHalfWidth;
  f64 length;       // to the tip
  f64 start;        // where the stripes begin
  f64 hangingFraction;  // of the width scale; 0 when fully extended
};
WindsockShape makeWindsockShape(f64 knots);
