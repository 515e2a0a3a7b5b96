/*
 * Moves the camera of a pan-and-zoom map and draws markers, air traffic and a compass button over
 * it. The camera steps run once a frame and change the PanZoomView in place, each covering a share
 * of the remaining way that depends on the time since the last frame. Following a vehicle and
 * turning to north share one frame clock in NorthUpAnimation, and a user's interaction ends both.
 * The drawing functions only read the view, so they match the camera when they run after its step.
 */
#include "Maps/MapCamera.h"

#include <cmath>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/LinearSolver.h"
#include "Foundation/MathConstants.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

static const char widgetSourceFile[] = "Maps/MapCamera";

// Projects two opposite corners: (xMin, yMax) gives left and top, (xMax, yMin) gives right and
// bottom. The centre is subtracted in f64 and only the scaled result is narrowed to f32, because
// map coordinates at high zoom differ by less than f32 can hold.
DrawRect projectToMapView(f64 xMin, f64 xMax, f64 yMin, f64 yMax, const PanZoomView* view) {
  f64 dx0 = xMin - view->centre.x, dx1 = xMax - view->centre.x;
  f64 dy0 = yMin - view->centre.y, dy1 = yMax - view->centre.y;
  f64 c = view->rotationCos, s = view->rotationSin, k = view->scale;
  DrawRect r;
  r.left = (f32)((dx0 * c - dy1 * s) * k) + view->screenCentre.x;
  r.right = (f32)((dx1 * c - dy0 * s) * k) + view->screenCentre.x;
  r.bottom = (f32)((dy0 * c + dx1 * s) * k) + view->screenCentre.y;
  r.top = (f32)((dx0 * s + dy1 * c) * k) + view->screenCentre.y;
  return r;
}

// Share of the remaining way to cover this frame, 5 per elapsed second with times in microseconds:
// 20 ms gives 0.1, and 200 ms or more gives 1, which lands on the target. A clock that runs
// backwards gives 0 rather than a step away from the target.
static f64 easeFactor(i64 now, u64 previous) {
  f64 f = (f64)(now - (i64)previous) / 1000000.0 * 5;
  if (!(f < 1)) f = 1;
  if (f < 0) f = 0;
  return f;
}

// Shrinks the view's angle towards 0 while active: from 1 radian, a 20 ms frame leaves 0.9. The
// time is stored even while inactive, so the first active frame measures one frame and doesn't
// jump after a long pause.
void animateMapNorthUpAt(NorthUpAnimation* animation, PanZoomView* view, u32 interacted, i64 now) {
  animation->active = animation->active == 1 && interacted == 0;
  if (animation->active) {
    f64 angle = std::atan2(view->rotationSin, view->rotationCos);
    angle *= 1 - easeFactor(now, animation->previousFrameTime);
    // Easing alone would approach 0 without reaching it, so within 0.01 radian the angle snaps to
    // north and the animation ends.
    if (angle > -0.01 && angle < 0.01) {
      angle = 0;
      animation->active = 0;
    }
    view->rotationCos = std::cos(angle);
    view->rotationSin = std::sin(angle);
  }
  animation->previousFrameTime = (u64)now;
}

void animateMapNorthUp(NorthUpAnimation* animation, PanZoomView* view, u32 interacted) {
  animateMapNorthUpAt(animation, view, interacted, getMicrosecondsSinceStart());
}

// Records new fixes and the attitude even when not following, so that following can start with a
// usable pair of fixes. Then it eases the centre towards the extrapolated position and the
// rotation towards the heading.
void followDroneOnMap(MapFollowState* state, const MapFollowVehicle* vehicle, PanZoomView* view, i64 now,
                      u32 interacted) {
  // Tested before the north-up step, which may clear its active flag in this same frame. Once
  // cleared, following stays off until other code sets it again.
  state->following = state->following == 1 && interacted == 0 && state->northUp.active == 0;
  // Must be read before animateMapNorthUpAt, which overwrites it with now; read later, the elapsed
  // time would be 0 and the view would never move.
  u64 previousFrame = state->northUp.previousFrameTime;
  animateMapNorthUpAt(&state->northUp, view, interacted, now);
  f64 f = easeFactor(now, previousFrame);
  // A changed timestamp marks a new fix. The same fix seen on later frames must not shift the
  // pair, or both would become equal and the motion between them would be lost.
  if ((u64)vehicle->positionTime != state->lastFixTime) {
    state->previousFix = state->lastFix;
    state->previousFixTime = state->lastFixTime;
    state->lastFixTime = (u64)vehicle->positionTime;
    state->lastFix = MapPoint{longitudeToMapX(vehicle->position.longitude + vehicle->longitudeOffset, 0),
                              latitudeToMapY(vehicle->position.latitude + vehicle->latitudeOffset)};
  }
  state->heading = vehicle->yaw;
  state->attitudeTime = (u64)vehicle->attitudeTime;
  if (!state->following || now == 0) return;
  if (state->lastFixTime != 0) {
    MapPoint target = state->lastFix;
    // Extrapolates only from two ordered fixes at most one second apart; a time of 0 means no fix
    // yet. The order test also keeps the unsigned subtraction from wrapping and the divisor below
    // above zero.
    if (state->previousFixTime != 0 && state->lastFixTime > state->previousFixTime &&
        state->lastFixTime - state->previousFixTime <= 1000000) {
      // Looks at most one second past the last fix, so a vehicle that stops reporting doesn't
      // drift on. With fixes 200 ms apart and now 100 ms after the last, steps is 0.5 and the
      // target moves half the last displacement further.
      f64 ahead = (f64)(now - (i64)state->lastFixTime);
      if (ahead > 1000000) ahead = 1000000;
      if (ahead < 0) ahead = 0;
      f64 steps = ahead / (f64)(state->lastFixTime - state->previousFixTime);
      f64 previousX = recentreMapX(state->previousFix.x, state->lastFix.x);
      target.x += (state->lastFix.x - previousX) * steps;
      target.y += (state->lastFix.y - state->previousFix.y) * steps;
    }
    target.x = recentreMapX(target.x, view->centre.x);
    view->centre.x += (target.x - view->centre.x) * f;
    view->centre.y += (target.y - view->centre.y) * f;
  }
  if (state->attitudeTime != 0) {
    f64 phi = std::atan2(view->rotationSin, view->rotationCos);
    f64 heading = state->heading;
    // A NaN heading would pass into the view's rotation and, since the next frame starts from that
    // rotation, stay there.
    if (std::isfinite(heading)) {
      // Picks the equivalent heading within half a turn of the current angle, so the view takes
      // the short way round. With phi 3 and heading -3, the quotient rounds to -1, the heading
      // becomes about 3.28 and the view turns by 0.28 instead of -6. The two tests after it settle
      // rounding at the half-turn limits.
      heading -= std::round((heading - phi) / (2 * Pi)) * 2 * Pi;
      if (heading <= phi - Pi) heading += 2 * Pi;
      if (heading > phi + Pi) heading -= 2 * Pi;
      phi += (heading - phi) * f;
      view->rotationCos = std::cos(phi);
      view->rotationSin = std::sin(phi);
    }
  }
}

void drawOrientedMapMarker(const PanZoomView* view, u64 positionKnown, LngLat position, const Quaternion* orientation,
                           u32 displayQuarterTurns, f32 size, RendererInterface* renderer, f32 depth) {
  if (!positionKnown) return;
  f64 x = recentreMapX(longitudeToMapX(position.longitude, 0), view->centre.x);
  DrawPoint p = projectMapPoint(x, latitudeToMapY(position.latitude), view);
  drawImageAnchored(p, depth, AnchorCentre, DrawPoint64{1, 0}, 1.5f * size, view->screenRect, 0,
                    findImageAsset("pilot_location.png"), &renderer->markerTextured2d, renderer);
  if (!orientation) return;
  // The pointer shows the horizontal direction of the device's negative z axis.
  Vector3 v = rotateByQuaternion(Vector3{0, 0, -1}, *orientation);
  // More than 30 degrees above or below the horizon, that axis has too little horizontal part to
  // give a steady direction. The up axis of the displayed picture is used instead, with the
  // display's quarter turns undone: 1 turn becomes 3.
  if (v.z < -0.5 || v.z > 0.5) {
    Float2 up = rotateVectorQuarterTurns(Float2{0, 1}, (i32)((4 - displayQuarterTurns % 4) % 4));
    v = rotateByQuaternion(Vector3{up.x, up.y, 0}, *orientation);
  }
  f64 length = std::sqrt(v.x * v.x + v.y * v.y);
  // A vector with no horizontal part, or a NaN one, has no direction to show, and dividing by its
  // length would spoil the position.
  if (!(length > 0)) return;
  f64 vx = v.x / length, vy = v.y / length;
  f64 dx = vx * view->rotationCos - vy * view->rotationSin, dy = vx * view->rotationSin + vy * view->rotationCos;
  f32 distance = 1.5f * size * 81.19f / 128;
  DrawPoint at = {p.x + (f32)dx * distance, p.y + (f32)dy * distance};
  // The rotation is given as cosine and sine; (dy, -dx) turns the image's up direction onto (dx,
  // dy).
  drawImageAnchored(at, depth, AnchorCentre, DrawPoint64{dy, -dx}, 1.5f * size * 63 / 128, view->screenRect, 0,
                    findImageAsset("pilot_heading.png"), &renderer->markerTextured2d, renderer);
}

// Where the segment from inside the rectangle to p leaves it, and the edge
// crossed (0 left, 1 right, 2 bottom, 3 top).
static DrawPoint exitPoint(DrawPoint from, DrawPoint p, DrawRect r, i32* edge) {
  // Finds the smallest fraction of the way to p at which an edge is crossed. From (0, 0) to (200,
  // 50) in a rectangle of ±100, the right edge gives 0.5 and the top 2, so the exit is (100, 25)
  // on edge 1. The sign tests skip edges behind the direction and avoid dividing by zero. A p
  // inside gives p itself and edge 0.
  f64 dx = p.x - from.x, dy = p.y - from.y;
  f64 best = 1;
  *edge = 0;
  if (dx < 0 && (r.left - from.x) / dx < best) best = (r.left - from.x) / dx, *edge = 0;
  if (dx > 0 && (r.right - from.x) / dx < best) best = (r.right - from.x) / dx, *edge = 1;
  if (dy < 0 && (r.bottom - from.y) / dy < best) best = (r.bottom - from.y) / dy, *edge = 2;
  if (dy > 0 && (r.top - from.y) / dy < best) best = (r.top - from.y) / dy, *edge = 3;
  if (best < 0) best = 0;
  return DrawPoint{(f32)(from.x + dx * best), (f32)(from.y + dy * best)};
}

// Draws each occupied slot of the list with a track from its reported to its predicted position.
// Aircraft whose reported position lies on the map get an icon and label there; the others get an
// arrow at the map's edge, with icon and label further in.
void drawAdsbTraffic(const AdsbTrafficList* traffic, LngLat drone, const PanZoomView* view,
                     const Preferences* warningSettings, const Preferences* unitSettings, DrawRect mapRect,
                     f32 iconSize, f32 textSize, RendererInterface* renderer, f32 depth, i64 now) {
  const f32 s = iconSize;
  f64 cylinderAltitude = warningSettings->adsbAudibleWarningCylinderAltitudeMMSL;
  f64 cylinderRadius = warningSettings->adsbAudibleWarningCylinderRadiusM;
  f64 angle = std::atan2(view->rotationSin, view->rotationCos);
  TextStyle style = {};
  style.color = TextColor;
  style.outlineColor = TextOutlineColor;
  style.size = textSize;
  style.outlineWidth = 0.03f;
  for (i32 i = 0; i < AdsbTrafficCapacity; i += 1) {
    if (!(traffic->occupancy >> i & 1)) continue;
    const AdsbAircraft* a = &traffic->entries[i];
    f64 x = recentreMapX(a->position.x, view->centre.x);
    DrawPoint p = projectMapPoint(x, a->position.y, view);
    LngLat reported = mapPointToLngLat(a->position);
    f64 seconds = (f64)(now - a->lastSeen) / 1000000.0;
    f64 distance = seconds * a->speed;
    f64 heading = a->heading * Pi / 180;
    // Map units per metre at the reported latitude, as 360 degrees of longitude span one unit.
    // Where a degree of longitude shrinks to nothing the result is infinite, and 0 then leaves the
    // prediction at the reported position.
    f64 unitsPerMetre = 1 / (getMetersPerDegreeLongitude(reported.latitude) * 360);
    if (!std::isfinite(unitsPerMetre)) unitsPerMetre = 0;
    MapPoint predicted = {a->position.x + std::sin(heading) * distance * unitsPerMetre,
                          a->position.y + std::cos(heading) * distance * unitsPerMetre};
    DrawPoint q = projectMapPoint(recentreMapX(predicted.x, view->centre.x), predicted.y, view);
    f64 groundDistance = std::sqrt(getSquaredGroundDistance(drone, mapPointToLngLat(predicted)));
    i64 age = now - a->lastSeen;
    // Silent aircraft are dropped after 60 s when their predicted position is 20 km or more from
    // the drone, and after 240 s at whatever distance.
    if (groundDistance >= 20000 && age >= 60000000) continue;
    if (age >= 240000000) continue;
    u32 low = cylinderAltitude >= a->altitude;
    i32 icon = findImageAsset(a->rotorcraft ? (low ? "heli_yellow.png" : "heli_cyan.png")
                                            : (low ? "plane_yellow.png" : "plane_cyan.png"));
    DrawPoint64 iconRotation = {std::cos(angle - heading), std::sin(angle - heading)};
    u32 trackColor = low ? LowTrafficTrackColor : HighTrafficTrackColor;
    drawLine(p, q, MapTrafficTrackDepth, view->screenRect, trackColor, 0.08f * s, &renderer->mapLine2d);
    drawLine(p, q, MapTrafficTrackDepth, view->screenRect, MapLineOutlineColor, 0.12f * s, &renderer->mapLine2d);

    String label = formatAltitude(a->altitude, unitSettings->units);
    // Bounded by the field's size, since a callsign that fills it has no terminating zero.
    u32 callsignLength = 0;
    while (callsignLength < sizeof a->callsign && a->callsign[callsignLength]) callsignLength += 1;
    if (callsignLength) {
      appendCString(&label, "\n");
      appendString(&label, stringFromBytes(a->callsign, callsignLength));
    } else {
      String icao;
      appendString(&label, *formatHex(&icao, "\nICAO: @", a->icaoAddress, 6));
    }
    // Measured from the reported position, unlike the predicted distance used for dropping old
    // aircraft above.
    f64 reportedDistance = std::sqrt(getSquaredGroundDistance(drone, reported));
    if (a->altitude <= cylinderAltitude && reportedDistance <= cylinderRadius) {
      String away;
      appendString(&label, *formatStr(&away, "\n@ away", formatDistance(reportedDistance, unitSettings->units)));
    }
    TextLayoutResult layout;
    // Half the 1.8 s icon, so an icon centred just outside the map but still reaching into it
    // counts as inside.
    f32 margin = 0.9f * s;
    bool inside = p.x >= mapRect.left - margin && p.x <= mapRect.right + margin && p.y >= mapRect.bottom - margin &&
                  p.y <= mapRect.top + margin;
    if (inside) {
      drawImageAnchored(p, depth, AnchorCentre, iconRotation, 1.8f * s, view->screenRect, 0, icon,
                        &renderer->markerTextured2d, renderer);
      drawAlignedText(&layout, label, AnchorTopCentre, DrawPoint{p.x, p.y - margin}, depth, &view->screenRect, &style,
                      renderer);
      continue;
    }
    DrawPoint centre = rectCenter(mapRect);
    i32 edge = 0;
    DrawPoint e = exitPoint(centre, p, mapRect, &edge);
    f64 ux = centre.x - e.x, uy = centre.y - e.y;
    f64 ul = std::sqrt(ux * ux + uy * uy);
    // The inward direction is undefined when the exit point coincides with the map's centre, as in
    // a map rectangle of no size.
    if (!(ul > 0)) continue;
    ux /= ul, uy /= ul;
    const f64 c40 = std::cos(40 * Pi / 180), s40 = std::sin(40 * Pi / 180);
    // The arrow's tip is on the edge and its wings open 40 degrees to either side of the inward
    // direction. The wings reach about 0.97 s inward and the notch only 0.72 s, so the shape is
    // concave and is filled as two triangles sharing the line from tip to notch.
    DrawPoint wing1 = {(f32)(e.x + 1.26 * s * (ux * c40 - uy * s40)), (f32)(e.y + 1.26 * s * (ux * s40 + uy * c40))};
    DrawPoint wing2 = {(f32)(e.x + 1.26 * s * (ux * c40 + uy * s40)), (f32)(e.y + 1.26 * s * (-ux * s40 + uy * c40))};
    DrawPoint notch = {(f32)(e.x + 0.72 * s * ux), (f32)(e.y + 0.72 * s * uy)};
    drawClippedTriangle(e, wing1, notch, view->screenRect, depth, TrafficArrowColor, &renderer->mapColored2d);
    drawClippedTriangle(e, notch, wing2, view->screenRect, depth, TrafficArrowColor, &renderer->mapColored2d);
    const DrawPoint outline[5] = {e, wing1, notch, wing2, e};
    for (i32 k = 0; k < 4; k += 1) {
      drawLine(outline[k], outline[k + 1], depth, view->screenRect, MapLineOutlineColor, 0.036f * s,
               &renderer->mapLine2d);
    }
    drawLine(e, notch, depth, view->screenRect, MapLineOutlineColor, 0.036f * s, &renderer->mapLine2d);
    DrawPoint iconAt = {(f32)(e.x + 1.8 * s * ux), (f32)(e.y + 1.8 * s * uy)};
    drawImageAnchored(iconAt, depth, AnchorCentre, iconRotation, 1.8f * s, view->screenRect, 0, icon,
                      &renderer->markerTextured2d, renderer);
    // Both tables are indexed by the edge from exitPoint. On the left edge (0) the label goes
    // right of the icon and is anchored at its own left side, so it grows into the map.
    static const f32 away[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const Anchor anchors[4] = {AnchorLeftCentre, AnchorRightCentre, AnchorBottomCentre, AnchorTopCentre};
    DrawPoint labelAt = {iconAt.x + margin * away[edge][0], iconAt.y + margin * away[edge][1]};
    drawAlignedText(&layout, label, anchors[edge], labelAt, depth, &view->screenRect, &style, renderer);
  }
}

// Places a round button of 2.5 times size at the anchor and flips the caller's flag on a tap: size
// 40 gives an inset of 4 and a touch radius of 50. The compass image takes the view's rotation, so
// it turns with the map.
void drawEdgeToggleButton(const PanZoomView* view, DrawRect rect, Anchor anchor, f32 size, RendererInterface* renderer,
                          UiState* ui, f32 depth, u32* flag) {
  DrawRect inset = insetRect(&rect, size / 10);
  f32 side = 2.5f * size;
  DrawRect box = alignRectInRect(side, side, anchor, &inset);
  WidgetId id = WIDGET_ID(0);
  PointerInteraction interaction = interactCircle(rectCenter(box), side / 2, 1, ui, &id);
  if (interaction.tapped) *flag = !*flag;
  drawImageAnchored(rectCenter(box), depth, AnchorCentre, DrawPoint64{view->rotationCos, view->rotationSin}, side,
                    renderer->windowRect, 0, findImageAsset("compass.png"), &renderer->uiTextured2d, renderer);
}
