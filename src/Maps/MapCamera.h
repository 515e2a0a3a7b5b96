#pragma once
// The helpers every 2-D map view uses: the turn back to north after the
// compass is tapped, following the drone, the ground station's marker, the
// ADS-B traffic, the compass button itself, and boxes placed on the screen.
#include <cmath>

#include "Foundation/GeoCoordinates.h"
#include "Foundation/Quaternion.h"
#include "DroneLink/AdsbTraffic.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

struct PanZoomView;
struct Preferences;
struct UiState;

struct NorthUpAnimation {
  u32 active;
  u64 previousFrameTime;  // program µs
};

struct MapFollowState {
  NorthUpAnimation northUp;
  u32 following;  // set by the caller (the follow button), cleared here
  u64 lastFixTime;
  u64 previousFixTime;
  MapPoint lastFix;
  MapPoint previousFix;
  f64 heading;  // radians
  u64 attitudeTime;
};

// What the follow reads of the vehicle's state; the caller copies it from
// the drone link's record each frame.
struct MapFollowVehicle {
  i64 positionTime;  // 0 while no position was received
  LngLat position;
  f64 latitudeOffset, longitudeOffset;  // degrees added to the position
  f32 yaw;                              // radians
  i64 attitudeTime;                     // 0 while no attitude was received
};

// interacted: the user moved the view this frame.
void animateMapNorthUp(NorthUpAnimation* animation, PanZoomView* view, u32 interacted);
// The same with the clock given (program µs).
void animateMapNorthUpAt(NorthUpAnimation* animation, PanZoomView* view, u32 interacted, i64 now);
void followDroneOnMap(MapFollowState* state, const MapFollowVehicle* vehicle, PanZoomView* view, i64 now,
                      u32 interacted);

// The pilot's position with, when the device's orientation is known
// (orientation not null), an arrow where the device points.
void drawOrientedMapMarker(const PanZoomView* view, u64 positionKnown, LngLat position, const Quaternion* orientation,
                           u32 displayQuarterTurns, f32 size, RendererInterface* renderer, f32 depth);

// The aircraft of the list; warning settings from one block, units from the
// other (a caller may pass the same twice). drone: the vehicle's position
// with its offsets applied.
void drawAdsbTraffic(const AdsbTrafficList* traffic, LngLat drone, const PanZoomView* view,
                     const Preferences* warningSettings, const Preferences* unitSettings, DrawRect mapRect,
                     f32 iconSize, f32 textSize, RendererInterface* renderer, f32 depth, i64 now);

// The compass: "compass.png" turned with the view, 2.5 times the size, at the
// anchor of the rectangle inset by a tenth of the size; a tap toggles flag.
void drawEdgeToggleButton(const PanZoomView* view, DrawRect rect, Anchor anchor, f32 size, RendererInterface* renderer,
                          UiState* ui, f32 depth, u32* flag);

// The screen position of the box's (xMin, yMax) and (xMax, yMin) corners as
// {left, right, bottom, top}; not reordered for a rotated view.
DrawRect projectToMapView(f64 xMin, f64 xMax, f64 yMin, f64 yMax, const PanZoomView* view);

// A map x moved by whole turns next to the reference.
inline f64 recentreMapX(f64 x, f64 reference) {
  if (!std::isfinite(x) || !std::isfinite(reference)) return x;
  x -= std::trunc(x - reference);
  // After the whole turns at most one more is needed either way.
  if (x > reference + 0.5) x -= 1;
  if (x < reference - 0.5) x += 1;
  return x;
}
// A map point projected through the view, in f64.
inline DrawPoint projectMapPoint(f64 x, f64 y, const PanZoomView* view) {
  f64 dx = x - view->centre.x, dy = y - view->centre.y;
  return DrawPoint{(f32)((dx * view->rotationCos - dy * view->rotationSin) * view->scale + view->screenCentre.x),
                   (f32)((dx * view->rotationSin + dy * view->rotationCos) * view->scale + view->screenCentre.y)};
}
