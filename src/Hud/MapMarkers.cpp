/*
 * Draws the vehicle and its surroundings over a pan-and-zoom map by adding quads, lines and text
 * to the renderer's batches. Each drawing function first returns early when its input is missing
 * or unusable, then turns map or wind coordinates into screen pixels with the view's centre and
 * rotation, and emits shapes cropped to the map. The drone icon, the drop markers and the windsock
 * share no state with one another. What outlives a call is the follow flag, an item placed in the
 * editor by a tap, and the batches' fill counts, which are checked here before adding drone icons
 * or drop markers.
 */
#include "Hud/MapMarkers.h"

#include <cmath>

#include "DroneLink/Drone.h"
#include "Payloads/PayloadDrops.h"
#include "Foundation/BitSet.h"
#include "Foundation/DisplayUnits.h"
#include "KmzEditor/KmzEditorMap.h"
#include "Maps/MapCamera.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace {

static const char widgetSourceFile[] = "Hud/MapMarkers";

const f64 KnotsPerMetrePerSecond = 1.94384;
// Screen points beyond this many pixels are not drawn: vertices are f32.
const f64 MarkerPixelLimit = 1e7;
// Subtracted from a depth to put a shape just behind another, so a larger depth lies in front.
const f32 BehindDepth = 0.0001f;

// The finite tests come with the limit because telemetry and view transforms can yield NaN or
// infinity, which must not reach a vertex.
bool isDrawable(DrawPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < MarkerPixelLimit && std::fabs(p.y) < MarkerPixelLimit;
}

// Lets one bad attitude angle count as level or north while the other angles still tilt the icon.
f64 finiteOrZero(f32 v) { return std::isfinite(v) ? v : 0; }

// Expects (dx, dy) to be of unit length, otherwise both offsets scale with it. With direction (1,
// 0), distance 10 and across 2 the result is 10 to the right of the origin and 2 above it.
DrawPoint along(DrawPoint origin, f64 dx, f64 dy, f64 distance, f64 across) {
  // across is to the left of the direction (dx, dy).
  return DrawPoint{(f32)(origin.x + dx * distance - dy * across), (f32)(origin.y + dy * distance + dx * across)};
}

// The corners must run around the outline in order, since each edge joins a corner to the next and
// the modulo closes the last one back to the first.
void drawEdgedQuad(const DrawPoint q[4], f32 depth, DrawRect crop, u32 color, RendererInterface* renderer) {
  drawClippedPolygon(q, 4, crop, depth, color, &renderer->mapColored2d);
  for (i32 i = 0; i < 4; i += 1) drawLine(q[i], q[(i + 1) % 4], depth, crop, color, 2, &renderer->mapLine2d);
}

void drawEdgedTriangle(DrawPoint a, DrawPoint b, DrawPoint c, f32 depth, DrawRect crop, u32 color,
                       RendererInterface* renderer) {
  drawClippedTriangle(a, b, c, crop, depth, color, &renderer->mapColored2d);
  drawLine(a, b, depth, crop, color, 2, &renderer->mapLine2d);
  drawLine(b, c, depth, crop, color, 2, &renderer->mapLine2d);
  drawLine(c, a, depth, crop, color, 2, &renderer->mapLine2d);
}

void drawImageAlong(i32 image, DrawPoint centre, f64 dx, f64 dy, f64 length, f64 width, f32 depth, DrawRect crop,
                    RendererInterface* renderer) {
  ImageShape shape = imageShapeOf(0, image, renderer);
  if (shape.width <= 0 || shape.height <= 0) return;
  // The picture's x runs along the sock, its first row on the left side.
  DrawPoint corners[4] = {along(centre, dx, dy, -length / 2, width / 2), along(centre, dx, dy, -length / 2, -width / 2),
                          along(centre, dx, dy, length / 2, -width / 2), along(centre, dx, dy, length / 2, width / 2)};
  // Paired by index with the corners above, so a change to the order of one needs the same change
  // in the other.
  static const DrawPoint texCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  drawTexturedQuad(0, (u32)image, shape.formatCode, shape.width, shape.height, corners, texCoords, crop, depth,
                   renderer->halfWindowWidth, renderer->halfWindowHeight, &renderer->markerTextured2d, 0);
}

}  // namespace

DroneIconImages chooseDroneIconImages(u32 droneColor, u32 flightState, u32 frameKind) {
  static const char* const icons[2][4] = {
      {"red_arrow_head_96.png", "red_arrow_head_96_3_circles.png", "red_arrow_head_96_4_circles.png",
       "red_arrow_head_96_6_circles.png"},
      {"yellow_arrow_head_96.png", "yellow_arrow_head_96_3_circles.png", "yellow_arrow_head_96_4_circles.png",
       "yellow_arrow_head_96_6_circles.png"}};
  // Indexed by kind alone: both icon colours share one set of shadows.
  static const char* const shadows[4] = {"red_arrow_head_96_shadow.png", "red_arrow_head_96_3_circles_shadow.png",
                                         "red_arrow_head_96_4_circles_shadow.png",
                                         "red_arrow_head_96_6_circles_shadow.png"};
  // The column of the tables above. Below state 2 the frame kind is ignored; otherwise kind 1
  // gives 3 circles, kind 2 gives 6, and any other value falls back to 4.
  i32 kind = flightState < 2 ? 0 : frameKind == 1 ? 1 : frameKind == 2 ? 3 : 2;
  u32 color = droneColor == 1 ? 1 : 0;
  return DroneIconImages{findImageAsset(icons[color][kind]), findImageAsset(shadows[kind])};
}

void drawDroneOnMap(const PanZoomView* view, u32* followFlag, const Preferences* preferences,
                    const VehicleState* vehicle, KmzEditor* editor, u32 openPanel, f32 size, UiState* ui,
                    RendererInterface* renderer, f32 depth, i64 now) {
  // A time of 0 means no position has arrived, so neither the icon nor its tap area exists yet.
  if (vehicle->positionTime == 0) return;
  f64 longitude = vehicle->position.longitude + vehicle->longitudeOffset;
  f64 latitude = vehicle->position.latitude + vehicle->latitudeOffset;
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(size) || !(size > 0)) return;
  MapPoint point = {longitudeToMapX(longitude, view->centre.x), latitudeToMapY(latitude)};
  DrawPoint p = worldToScreen(DrawPoint64{point.x, point.y}, view);
  if (!isDrawable(p)) return;
  // Half the icon's side and also the tap radius: a size of 20 gives 18, an icon 36 pixels wide.
  f32 half = 1.8f * size / 2;

  WidgetId id = WIDGET_ID(0);
  PointerInteraction tap = interactCircle(p, half, 0, ui, &id);
  if (tap.tapped) {
    // While a drawing panel is open a tap leaves the follow flag alone, even when there is no
    // editor or its mode places nothing. The item's x is computed again with reference 0, as
    // getDroneMapPoint does, instead of the view's centre used for drawing.
    if (openPanel >= DrawingToolPanelFirst && openPanel <= DrawingToolPanelLast) {
      if (editor && (editor->toolMode == KmzToolPointsAndLines || editor->toolMode == KmzToolMarkers)) {
        placeKmzEditorItem(editor, MapPoint{longitudeToMapX(longitude, 0), point.y});
      }
    } else {
      *followFlag = *followFlag ? 0 : 1;
    }
  }

  DroneIconImages images = chooseDroneIconImages(preferences->droneColor, vehicle->modeClass, vehicle->frameKind);
  f64 mapRotation = std::atan2(view->rotationSin, view->rotationCos);
  // Taking the map's rotation off the yaw keeps the nose pointing along its heading on a turned
  // map.
  Quaternion q = quaternionFromYawPitchRoll(finiteOrZero(vehicle->yaw) - mapRotation, finiteOrZero(vehicle->pitch),
                                            finiteOrZero(vehicle->roll));
  // The icon is the tilted square seen straight from above; its corners in
  // the order the quad's picture corners run: top-left, bottom-left,
  // bottom-right, top-right.
  static const f64 square[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  DrawPoint3 corners[4];
  // Dropping the rotated z gives the view from above: a roll of 60 degrees leaves half the width,
  // as cos 60 is 0.5.
  for (i32 i = 0; i < 4; i += 1) {
    Vector3 c = rotateByQuaternion(Vector3{square[i][0] * half, square[i][1] * half, 0}, q);
    corners[i] = DrawPoint3{(f32)c.x, (f32)c.y, 0};
  }
  TexturedPerspectiveBatch* icons = &renderer->texturedPerspective;
  DrawPoint halfWindow = {renderer->halfWindowWidth, renderer->halfWindowHeight};
  // Old telemetry shows where the drone was, not that it is there.
  bool stale = now - vehicle->positionTime > StaleDroneMicroseconds;
  // The count is tested again before the shadow because the icon may have taken the last free
  // entry.
  if (!stale && images.icon >= 0 && icons->quadCount >= 0 && icons->quadCount < PerspectiveQuadCapacity) {
    icons->quads[icons->quadCount++] = makeTexturedQuadVertices(0, (u32)images.icon, 0, corners, view->screenRect, 1,
                                                                halfWindow.x, halfWindow.y, p, depth);
  }
  // The shadow lies just behind the icon, which covers it where both are drawn.
  if (images.shadow >= 0 && icons->quadCount >= 0 && icons->quadCount < PerspectiveQuadCapacity) {
    icons->quads[icons->quadCount++] = makeTexturedQuadVertices(0, (u32)images.shadow, 0, corners, view->screenRect,
                                                                1, halfWindow.x, halfWindow.y, p, depth - BehindDepth);
  }
}

void drawPointMarkersInView(const AurexDropLocations* drops, f32 size, f32 depth, const PanZoomView* view,
                            Textured2dBatch* batch, RendererInterface* renderer) {
  // A marker takes two triangles, and room for 100 markers is held back. With 2000 triangles left
  // the budget is 900.
  i32 budget = (Textured2dTriangleCapacity - batch->triangleCount) / 2 - 100;
  if (budget < 1) return;
  // The counts come back from the App Cache: kept within the table.
  i64 n = (i64)drops->realCount + drops->simulatedCount;
  // The sum is made in 64 bits so that two large counts cannot overflow before this clamp.
  if (n > AurexDropCapacity) n = AurexDropCapacity;
  if (n < 1) return;
  const DrawRect& r = view->screenRect;
  i64 visible = 0;
  for (i64 i = 0; i < n; i += 1) {
    DrawPoint64 m = {drops->coordinates[i].x / 2147483648.0, drops->coordinates[i].y / 2147483648.0};
    DrawPoint p = worldToScreen(DrawPoint64{wrapTurnNear(m.x, view->centre.x), m.y}, view);
    if (r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top) visible += 1;
  }
  // Rounded up: 2500 visible drops with a budget of 900 give (2500 + 899) / 900 = 3, so one drop
  // in three is drawn.
  i64 stride = (visible + budget - 1) / budget;
  // With no drop in view the stride is 0, and the loop below would never advance.
  if (stride == 0) return;
  i32 egg = findImageAsset("dragon_egg_32.png"), cone = findImageAsset("nimbril_drop.png");
  // Steps through table indices, not through the visible drops, so panning keeps the same drops as
  // long as the stride stays the same.
  for (i64 i = 0; i < n; i += stride) {
    DrawPoint64 m = {drops->coordinates[i].x / 2147483648.0, drops->coordinates[i].y / 2147483648.0};
    DrawPoint p = worldToScreen(DrawPoint64{wrapTurnNear(m.x, view->centre.x), m.y}, view);
    if (!isDrawable(p)) continue;
    // The bit has the drop's own table index, so i must not become a running count of drawn
    // markers.
    i32 image = testBit(drops->nimbrilBits, (u64)i) ? cone : egg;
    drawImageAnchored(p, depth, AnchorCentre, DrawPoint64{1, 0}, size / 2, r, 0, image, batch, renderer);
  }
}

// The first two returns also guard the divisions: f would be 0 at 15 knots and a infinite at 0.
// The negated test sends NaN to the calm shape as well.
WindsockShape makeWindsockShape(f64 k) {
  if (k >= 15) return WindsockShape{1, 1.5, 15, 0, 0};
  if (!(k > 0)) return WindsockShape{0, 0, 0, 0, 1};
  // A sock that droops more the weaker the wind: f is the hanging share.
  f64 f = 1 - k / 15;
  // The slope of the cone's sides, equal to 1.5 / k. P and Q are the point where a line of that
  // slope touches an ellipse of half-length f and half-width 1, so the straight part leaves the
  // drooping part without a kink.
  f64 a = 1 / ((1 - f) * 10);
  f64 P = f * f * a / std::sqrt(f * f * a * a + 1);
  f64 Q = std::sqrt(1 - P * P / (f * f));
  // The touching line gives the half-width at the mouth, its crossing of the axis gives the tip,
  // and the stripes start at the touching point. For 7.5 knots f is 0.5 and a is 0.2, which gives
  // a half-width of about 1.51, a length of 7.54 and a start of 0.07.
  return WindsockShape{1, 1.5 * (P * a + Q), 1.5 * (Q / a + P), 1.5 * P, f};
}

void drawWindIndicator(const PanZoomView* view, DrawRect mapRect, Anchor anchor, f32 size,
                       const Preferences* preferences, RendererInterface* renderer, f32 depth,
                       const Px4ControlState* px4, const VehicleState* vehicle, i64 now) {
  if (px4->windTime == 0 || vehicle->vendorId != AutopilotVendorWithWind) return;
  if (!std::isfinite(px4->windEast) || !std::isfinite(px4->windNorth) || !std::isfinite(size) || !(size > 0)) return;
  f64 s = 2.5 * size;
  DrawRect inside = insetRect(&mapRect, (f32)(0.1 * s));
  DrawRect box = alignRectInRect((f32)s, (f32)s, anchor, &inside);
  // Moved down by 1.1 s, which leaves a gap of 0.1 s between the aligned box and the sock's own
  // square. For a size of 20, s is 50 and the gap 5 pixels.
  DrawPoint c = {(box.left + box.right) / 2, (f32)((box.bottom + box.top) / 2 - 1.1 * s)};
  if (!isDrawable(c)) return;

  f64 cosine = view->rotationCos, sine = view->rotationSin;
  f64 east = px4->windEast, north = px4->windNorth;
  // Turns the wind from east and north into screen axes: with the view turned a quarter (cosine 0,
  // sine 1) an eastward wind points up the screen.
  f64 wx = east * cosine - north * sine, wy = east * sine + north * cosine;
  f64 speed = std::sqrt(wx * wx + wy * wy);
  if (!std::isfinite(speed)) return;
  // In a dead calm the direction defaults to the right, which avoids 0 / 0.
  f64 dx = speed > 0 ? wx / speed : 1, dy = speed > 0 ? wy / speed : 0;
  f64 knots = speed * KnotsPerMetrePerSecond;

  bool stale = now - px4->windTime > StaleWindMicroseconds;
  TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, size / 1.3f, 0.03f, 0};
  if (stale) style = staleTextStyle(&style);
  DrawRect square = {(f32)(c.x - s / 2), (f32)(c.x + s / 2), (f32)(c.y - s / 2), (f32)(c.y + s / 2)};
  TextLayoutResult layout;
  drawTextInRectByValue(&layout, formatSpeed(speed, preferences->units), AnchorBottomCentre, &square, &mapRect, depth,
                        &style, renderer);

  // u is pixels per knot, so the fully extended sock of 15 knots is s long. The shape depends on
  // knots whatever units the text shows.
  f64 u = s / 15, w = s / 10;
  WindsockShape shape = makeWindsockShape(knots);
  f64 hanging = shape.hangingFraction * w;
  DrawPoint mouth = c;
  if (shape.straight) {
    // Moves the mouth back against the direction so that the sock stays around c as it grows. With
    // s = 150 and 7.5 knots, L is about 75.4 - 7.5 = 67.9 and the mouth shifts by 34 pixels.
    f64 L = shape.length * u - hanging;
    mouth = along(c, dx, dy, -L / 2, 0);
    auto halfWidth = [&](f64 x) { return shape.mouthHalfWidth * (1 - x / shape.length) * u; };
    f64 from = shape.start;
    u32 colors[2] = {WindsockStripeColor, WindsockGapColor};
    i32 stripe = 0;
    // Closes a band at each multiple of 3 knots, and the triangle after the loop takes what is
    // left up to the tip. At 7.5 knots the bands end at 3 and 6; below 3 knots the triangle is the
    // whole cone.
    for (f64 j = 3; j < knots && j < shape.length; j += 3, stripe += 1) {
      DrawPoint q[4] = {along(mouth, dx, dy, from * u, halfWidth(from)), along(mouth, dx, dy, from * u, -halfWidth(from)),
                        along(mouth, dx, dy, j * u, -halfWidth(j)), along(mouth, dx, dy, j * u, halfWidth(j))};
      drawEdgedQuad(q, depth, mapRect, colors[stripe & 1], renderer);
      from = j;
    }
    DrawPoint tip = along(mouth, dx, dy, shape.length * u, 0);
    drawEdgedTriangle(along(mouth, dx, dy, from * u, halfWidth(from)), along(mouth, dx, dy, from * u, -halfWidth(from)),
                      tip, depth, mapRect, colors[stripe & 1], renderer);
    // Computed again from shape.start because from has moved on to the last band.
    DrawPoint left = along(mouth, dx, dy, shape.start * u, halfWidth(shape.start));
    DrawPoint right = along(mouth, dx, dy, shape.start * u, -halfWidth(shape.start));
    // The added 2 equals the width of the coloured edges drawn over it, so the outline still shows
    // around them; a size of 20 gives 3.2.
    f32 outline = 2 * (0.03f * size) + 2;
    drawLine(tip, left, depth - BehindDepth, mapRect, MapLineOutlineColor, outline, &renderer->mapLine2d);
    drawLine(tip, right, depth - BehindDepth, mapRect, MapLineOutlineColor, outline, &renderer->mapLine2d);
    drawLine(left, right, depth - BehindDepth, mapRect, MapLineOutlineColor, outline, &renderer->mapLine2d);
  }
  if (hanging > 0) {
    // The drooping rest of the sock, seen from above, centred on the mouth.
    f64 length = (hanging + 1) * 256 / 255, width = (w + 1) * 256 / 255;
    drawImageAlong(findImageAsset("wind_sock_orange.png"), mouth, dx, dy, length, width, depth, mapRect, renderer);
    drawImageAlong(findImageAsset("wind_sock_outline.png"), mouth, dx, dy, length, width, depth, mapRect, renderer);
  }
}
