/*
 * Draws map controls and marks that are worked out anew on each call: a compass button, and the
 * home, takeoff and controller icons with the callouts that move the home. Positions are projected
 * from degrees to screen points, and a point that is not finite drops its icon and whatever hangs
 * on it. The move is a small state machine in the caller's openPanel, going from 0 to 41 to 42 and
 * back to 0. Its outcome is left in the caller's request and flags, and nothing is sent from here.
 */
#include "Screens/FlyScreenSharedUiViewLog.h"

#include <algorithm>
#include <cmath>

#include "Maps/MapCamera.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/FlyScreenSharedUiViewLog";

void drawCompassButton(const PanZoomView* view, DrawRect mapRect, u32 anchor, f32 unit, RendererInterface* renderer,
                       UiState* ui, f32 depth, u32* northUpFlag) {
  f32 side = 2.5f * unit;
  // The inset is a tenth of the button's side, which is a quarter of unit, and not a tenth of the
  // map rectangle.
  DrawRect inset = insetRect(&mapRect, side / 10);
  DrawRect box = alignRectInRect(side, side, anchor, &inset);
  DrawPoint centre = rectCenter(box);
  drawImageAnchored(centre, depth, 8, DrawPoint64{view->rotationCos, view->rotationSin}, side, view->screenRect, 0,
                    findImageAsset("compass.png"), &renderer->uiTextured2d, renderer);
  WidgetId id = WIDGET_ID(0);
  // The press area is the circle within the square image, so its corners take no tap. A tap flips
  // the lowest bit of the flag and leaves the other bits alone.
  PointerInteraction interaction = interactCircle(centre, side / 2, 0, ui, &id);
  *northUpFlag ^= interaction.tapped ? 1u : 0u;
}

static DrawPoint projectLngLat(LngLat p, const PanZoomView* view) {
  f64 x = recentreMapX(longitudeToMapX(p.longitude, 0), view->centre.x);
  return projectMapPoint(x, latitudeToMapY(p.latitude), view);
}

static bool finitePoint(DrawPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Counts the links whose centre, at iconSize / 2 - 12 + 37 i, falls more than 6 pixels short of d.
// For d = 100 and iconSize = 30 it is ceil(91 / 37) = 3, with centres at 3, 40 and 77; the next,
// at 114, would lie past the home. The cap at 1e9 keeps the conversion to i32 in range.
i32 homeChainLinkCount(f32 d, f32 iconSize) {
  if (!std::isfinite(d) || !std::isfinite(iconSize)) return 0;
  f64 n = std::ceil(((f64)d - iconSize / 2.0 + 6) / 37);
  return n > 0 ? (i32)(n < 1e9 ? n : 1e9) : 0;
}

// The links of the chain from g towards h that can touch the crop rectangle;
// the rest would be cut away, and a far controller must not cost a link per
// 37 pixels of the whole distance.
static void drawHomeChain(DrawPoint g, DrawPoint h, f32 iconSize, DrawRect crop, f32 depth,
                          RendererInterface* renderer) {
  f64 dx = (f64)h.x - g.x, dy = (f64)h.y - g.y;
  f64 d = std::sqrt(dx * dx + dy * dy);
  i32 n = homeChainLinkCount((f32)d, iconSize);
  // Small icons can give a count above zero even at distance zero, so d is tested too before it
  // divides.
  if (n <= 0 || !(d > 0)) return;
  f64 ux = dx / d, uy = dy / d;
  // Link i's centre lies at distance s_i = S/2 - 12 + 37 i along u; keep
  // the i whose centre is within 16 px of the crop rectangle along the line.
  f64 lo = -1e300, hi = 1e300;
  // Narrows lo and hi to the distances at which the line is inside one axis of the widened
  // rectangle. A line parallel to that axis's edges has no crossing to divide for: it either
  // leaves the range as it is or empties it.
  auto slab = [&](f64 origin, f64 direction, f64 minimum, f64 maximum) {
    minimum -= 16, maximum += 16;
    if (direction == 0) {
      if (origin < minimum || origin > maximum) hi = -1e300;
      return;
    }
    f64 a = (minimum - origin) / direction, b = (maximum - origin) / direction;
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a), hi = std::min(hi, b);
  };
  slab(g.x, ux, crop.left, crop.right);
  slab(g.y, uy, crop.bottom, crop.top);
  if (lo > hi) return;
  f64 start = iconSize / 2.0 - 12;
  // Example along x: g.x = 0, ux = 1, crop.left = 100 and start = 3 give lo = 84 and first =
  // ceil(81 / 37) = 3. That link sits at 114, while link 2 at 77 is out of reach of the crop.
  f64 first = std::max(0.0, std::ceil((lo - start) / 37));
  f64 last = std::min((f64)n - 1, std::floor((hi - start) / 37));
  i32 image = findImageAsset("chain.png");
  for (f64 i = first; i <= last; i += 1) {
    f64 s = start + 37 * i;
    DrawPoint at = {(f32)(g.x + s * ux), (f32)(g.y + s * uy)};
    drawImageAnchored(at, depth, 8, DrawPoint64{ux, uy}, 16, crop, 0, image, &renderer->markerTextured2d, renderer);
  }
}

void drawHomePointHints(PanZoomView* view, const VehicleState* vehicle, const TakeoffLocation* takeoff,
                        HomeMoveRequest* request, HomePointFlags* flags, const GroundStationFix* station,
                        u32 suppressTakeoffHint, u32 movesAllowed, u32* openPanel, f32 unit, UiState* ui,
                        RendererInterface* renderer, f32 depth, i64 now, i64 utcNowMs) {
  f32 S = 1.5f * unit;
  DrawRect crop = view->screenRect;
  bool haveHome = vehicle->homeTime != 0;
  // The tap that opens panel 42 is still current when the takeoff and controller callouts are
  // drawn further down in the same call. Without this flag one tap could pass through both steps.
  bool callout42Pressable = true;
  DrawPoint H = {};
  Textured2dBatch* batch = &renderer->markerTextured2d;
  if (haveHome) {
    LngLat home = {vehicle->homeLongitude / 1e7 + vehicle->longitudeOffset,
                   vehicle->homeLatitude / 1e7 + vehicle->latitudeOffset};
    H = projectLngLat(home, view);
    // Clearing haveHome here also holds back the takeoff hint, the chain and the controller's mark
    // on the home, which all need H or the home.
    if (!finitePoint(H)) haveHome = false;
  }
  if (haveHome) {
    bool px4 = vehicle->autopilotKind == AutopilotPx4;
    if (*openPanel == 0 && px4 && movesAllowed) {
      DrawRect square = rectAroundPoint(H, S / 2);
      WidgetId id = WIDGET_ID(0);
      PointerInteraction press = interactRect(&square, 0, ui, &id);
      if (press.tapped) *openPanel = 41;
    } else if (*openPanel == 41 && movesAllowed) {
      String text = makeString("Click here to\nbegin moving\nthe home point");
      MapCalloutResult callout = drawMapCallout(&text, unit, DrawPoint{H.x, H.y + S / 2}, depth, view, ui, renderer);
      if (callout.tapped) {
        *openPanel = 42;
        callout42Pressable = false;
      }
    }
    drawImageAnchored(H, depth, 8, DrawPoint64{1, 0}, S, crop, 0, findImageAsset("helipad.png"), batch, renderer);

    LngLat homeRecorded = {vehicle->homeLongitude / 1e7, vehicle->homeLatitude / 1e7};
    // Both positions are compared as recorded, without the map offsets. The distance is squared,
    // so 4 means 2 apart.
    bool apart = getSquaredGroundDistance(takeoff->position, homeRecorded) > 4;
    // The two clocks have different origins, so ages in milliseconds are compared instead of
    // times. A takeoff 5000 ms ago and a home set 60000 ms ago pass, as the takeoff is the later
    // of the two.
    bool afterHome = utcNowMs - takeoff->wallTime < (now - vehicle->homeTime) / 1000;
    bool known = takeoff->wallTime != 0 && std::isfinite(takeoff->position.longitude) &&
                 std::isfinite(takeoff->position.latitude);
    if (known && apart && afterHome) {
      // Shown and sent with the offsets the vehicle's positions get on the
      // map; the drone link takes them off again before it sends.
      LngLat shown = {takeoff->position.longitude + vehicle->longitudeOffset,
                      takeoff->position.latitude + vehicle->latitudeOffset};
      DrawPoint T = projectLngLat(shown, view);
      if (finitePoint(T)) {
        bool busy =
            vehicle->modeClass == FlightModeFlyingHomeOrLanding || vehicle->modeClass == FlightModeFlyingMission;
        if (*openPanel == 42 && movesAllowed && !busy && !suppressTakeoffHint) {
          String text = makeString("Click here to move\nthe home to the\ntakeoff location");
          MapCalloutResult callout =
              drawMapCallout(&text, unit, DrawPoint{T.x, T.y + S / 2}, depth, view, ui, renderer);
          if (callout.tapped && callout42Pressable) {
            request->position = shown;
            request->state = 2;
            flags->homeSetByUser = 1;
            flags->homeFollowsController = 0;
            *openPanel = 0;
          }
        }
        drawImageAnchored(T, depth, 8, DrawPoint64{1, 0}, S, crop, 0, findImageAsset("takeoff.png"), batch,
                          renderer);
      }
    }
  }
  // The station may be null; then neither its icon nor the follow callout is drawn.
  if (station && station->valid) {
    DrawPoint G = projectLngLat(station->position, view);
    if (finitePoint(G)) {
      if (*openPanel == 42 && movesAllowed) {
        String text = makeString("Click here to have\nthe home follow\nthe controller");
        MapCalloutResult callout = drawMapCallout(&text, unit, DrawPoint{G.x, G.y + S / 2}, depth, view, ui, renderer);
        if (callout.tapped && callout42Pressable) {
          // Unlike the takeoff callout, this one leaves request alone and sets the flags only. The
          // chain and the mark below appear once request->state reads 3.
          flags->homeSetByUser = 1;
          flags->homeFollowsController = 1;
          *openPanel = 0;
        }
      }
      drawOrientedMapMarker(view, 1, station->position, station->orientationValid ? &station->orientation : nullptr,
                            0, unit, renderer, depth);
      if (request->state == 3 && haveHome) drawHomeChain(G, H, S, crop, depth, renderer);
    }
  }
  // The controller's mark covers the helipad whole, so it marks the home
  // only while the home follows the controller.
  if (haveHome && request->state == 3) {
    // The small step in depth keeps this mark apart from the helipad drawn at the same point and
    // size.
    drawImageAnchored(H, depth + 0.0001f, 8, DrawPoint64{1, 0}, S, crop, 0, findImageAsset("pilot_location.png"),
                      batch, renderer);
  }
}
