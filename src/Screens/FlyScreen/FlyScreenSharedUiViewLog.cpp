// The Fly Screen's shared pieces: what the map, the status bar and the
// panels each draw the same way.
//
// Sections:
//   Map buttons and the home point    compass, home chain, the home's callouts
//   Status widgets                    battery, link, GPS and sensor slots
//   Telemetry readouts                the telemetry line's cells
//   Payload status widgets            Aurex, Talvik, Nimbril and strobe slots
//   File names and typed positions    renamed files, typed angles
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <math.h>

#include "Cameras/VideoReceiveStatistics.h"
#include "DroneLink/Drone.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "Payloads/PayloadState.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Turns the vehicle, payload and preference records into short texts, levels and boxes, then draws
// them and acts on presses in the same pass. The functions that choose a text, level or count draw
// nothing, so the drawing code mostly places what they return. Status-bar widgets share one
// cursor, and the order of their calls sets their places from right to left. Panels share
// openPanel: a widget reads it to highlight itself and writes it on a press, so a widget called
// later in the frame sees the new value. A time of zero in a record means that nothing has been
// received yet.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenSharedUiViewLog";

// ---- Map buttons and the home point ------------------------------------------------

void drawCompassButton(const PanZoomView* view, DrawRect mapRect, Anchor anchor, f32 unit, RendererInterface* renderer,
                       UiState* ui, f32 depth, u32* northUpFlag) {
  // With a unit of 20 px the button is 50 px wide and its box stands 5 px clear of the map's
  // edges, because the inset is a tenth of the side.
  f32 side = 2.5f * unit;
  DrawRect inset = insetRect(&mapRect, side / 10);
  DrawRect box = alignRectInRect(side, side, anchor, &inset);
  DrawPoint centre = rectCenter(box);
  // The picture takes the view's own rotation, so it turns along with the map. The press area
  // below is the circle inside the same box, which leaves the box's corners to whatever lies
  // beneath.
  drawImageAnchored(centre, depth, AnchorCentre, DrawPoint64{view->rotationCos, view->rotationSin}, side,
                    view->screenRect, 0, findImageAsset("compass.png"), &renderer->uiTextured2d, renderer);
  WidgetId id = WIDGET_ID(0);
  // A tap flips the lowest bit of northUpFlag through the exclusive or, and without a tap the flag
  // keeps its value. The view itself is not turned here.
  PointerInteraction interaction = interactCircle(centre, side / 2, 0, ui, &id);
  *northUpFlag ^= interaction.tapped ? 1u : 0u;
}

static DrawPoint projectLngLat(LngLat p, const PanZoomView* view) {
  f64 x = recentreMapX(longitudeToMapX(p.longitude, 0), view->centre.x);
  return projectMapPoint(x, latitudeToMapY(p.latitude), view);
}

// Projecting a position can give infinity or NaN, for example at a pole. Callers test the point
// before they draw or hit-test with it.
static bool finitePoint(DrawPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Counts the links whose centres, 37 px apart from iconSize / 2 - 12 onwards, stay more than 6 px
// short of the far end. With d = 200 and iconSize = 40 the sum is 186 / 37 = 5.03, rounded up to
// 6, and the centres lie at 8, 45, 82, 119, 156 and 193.
i32 homeChainLinkCount(f32 d, f32 iconSize) {
  if (!std::isfinite(d) || !std::isfinite(iconSize)) return 0;
  f64 n = std::ceil(((f64)d - iconSize / 2.0 + 6) / 37);
  // The cap comes before the cast because converting a double that an i32 cannot hold is
  // undefined. A negative or zero count, from two icons that nearly touch, becomes 0.
  return n > 0 ? (i32)(n < 1e9 ? n : 1e9) : 0;
}

// The links of the chain from g towards h that can touch the crop rectangle;
// the rest would be cut away, and a far controller must not cost a link per
// 37 pixels of the whole distance.
static void drawHomeChain(DrawPoint g, DrawPoint h, f32 iconSize, DrawRect crop, f32 depth,
                          RendererInterface* renderer) {
  // Widened to f64 before subtracting, since a point far outside the window has coordinates so
  // large that f32 differences would lose whole pixels.
  f64 dx = (f64)h.x - g.x, dy = (f64)h.y - g.y;
  f64 d = std::sqrt(dx * dx + dy * dy);
  i32 n = homeChainLinkCount((f32)d, iconSize);
  // Written as !(d > 0) so that NaN is turned away together with zero. The division below needs a
  // real length.
  if (n <= 0 || !(d > 0)) return;
  f64 ux = dx / d, uy = dy / d;
  // Link i's centre lies at distance s_i = S/2 - 12 + 37 i along u; keep
  // the i whose centre is within 16 px of the crop rectangle along the line.
  f64 lo = -1e300, hi = 1e300;
  // Narrows [lo, hi], the distances along the line that are still visible, by one axis of the crop
  // rectangle. With origin 0, direction 0.5 and a band of 100 to 300, the widened band is 84 to
  // 316 and the distances become 168 to 632.
  auto slab = [&](f64 origin, f64 direction, f64 minimum, f64 maximum) {
    minimum -= 16, maximum += 16;
    // A line parallel to this band is either inside it for its whole length or outside it.
    // Outside, hi drops to the floor value. The other axis then has a non-zero direction, because
    // (ux, uy) has length one, and it raises lo above that floor, so the emptiness test below
    // catches the case.
    if (direction == 0) {
      if (origin < minimum || origin > maximum) hi = -1e300;
      return;
    }
    f64 a = (minimum - origin) / direction, b = (maximum - origin) / direction;
    // A negative direction meets the maximum first, so the two distances are put in rising order
    // before they narrow the range.
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a), hi = std::min(hi, b);
  };
  slab(g.x, ux, crop.left, crop.right);
  slab(g.y, uy, crop.bottom, crop.top);
  if (lo > hi) return;
  f64 start = iconSize / 2.0 - 12;
  // Converts distances back to link numbers, rounding inwards at both ends. With iconSize = 40,
  // start is 8; for lo = 168, hi = 632 and six links, first is ceil(4.32) = 5 and last is min(5,
  // 16) = 5, so one link is drawn.
  f64 first = std::max(0.0, std::ceil((lo - start) / 37));
  f64 last = std::min((f64)n - 1, std::floor((hi - start) / 37));
  i32 image = findImageAsset("chain.png");
  // The number of passes follows the size of the crop rectangle and not the length of the chain.
  // When last is below first, nothing is drawn.
  for (f64 i = first; i <= last; i += 1) {
    f64 s = start + 37 * i;
    DrawPoint at = {(f32)(g.x + s * ux), (f32)(g.y + s * uy)};
    drawImageAnchored(at, depth, AnchorCentre, DrawPoint64{ux, uy}, 16, crop, 0, image, &renderer->markerTextured2d,
                      renderer);
  }
}

// The two times come from different clocks, wall-clock milliseconds and program microseconds, so
// ages are compared instead of times. A takeoff recorded 4 s ago (4000) is newer than a home that
// last moved 10 s ago (10000), and may be shown.
bool takeoffLocationShown(const VehicleState* vehicle, const TakeoffLocation* takeoff, i64 now, i64 utcNowMs) {
  if (vehicle->homeTime == 0) return false;
  LngLat homeRecorded = {vehicle->homeLongitude / 1e7, vehicle->homeLatitude / 1e7};
  // The distance is squared, so 4 stands for two metres. A takeoff location nearer to the home
  // than that would put its marker on top of the helipad.
  bool apart = getSquaredGroundDistance(takeoff->position, homeRecorded) > 4;
  // Against the home's last move, not its last message: a disarmed vehicle
  // renews its takeoff location with each position and repeats its home a few
  // times a second, and the marker blinked at that rate.
  bool afterHome = utcNowMs - takeoff->wallTime < (now - vehicle->homeMovedTime) / 1000;
  // A wallTime of zero means that no takeoff was recorded. The coordinates are checked as well,
  // because the caller projects them and may send them on as the new home.
  bool known = takeoff->wallTime != 0 && std::isfinite(takeoff->position.longitude) &&
               std::isfinite(takeoff->position.latitude);
  return known && apart && afterHome;
}

// Walks openPanel through the steps of moving the home: a tap on the helipad opens the first
// callout, a tap on that opens the home point row, and a tap on the takeoff or controller callout
// records the choice and closes the row. The home is handled first, so haveHome and H are settled
// before the controller's chain and mark use them.
void drawHomePointHints(PanZoomView* view, const VehicleState* vehicle, const TakeoffLocation* takeoff,
                        HomeMoveRequest* request, HomePointFlags* flags, const GroundStationFix* station,
                        u32 suppressTakeoffHint, u32 movesAllowed, u32* openPanel, f32 unit, UiState* ui,
                        RendererInterface* renderer, f32 depth, i64 now, i64 utcNowMs) {
  f32 S = 1.5f * unit;
  DrawRect crop = view->screenRect;
  bool haveHome = vehicle->homeTime != 0;
  // Guards against one tap counting twice. Opening the row changes openPanel in the middle of the
  // frame, so the takeoff and controller callouts further down appear in that same frame and could
  // take the tap that opened them.
  bool homeRowCalloutsPressable = true;
  DrawPoint H = {};
  Textured2dBatch* batch = &renderer->markerTextured2d;
  if (haveHome) {
    H = projectLngLat(getHomePosition(vehicle), view);
    // A home that cannot be projected is treated as absent for this frame. That also suppresses
    // the takeoff marker, the chain and the mark over the helipad.
    if (!finitePoint(H)) haveHome = false;
  }
  if (haveHome) {
    bool px4 = vehicle->autopilotKind == AutopilotPx4;
    // The first step is offered on PX4 alone, with no other panel open and with moves allowed. The
    // press area is a square as large as the icon.
    if (*openPanel == FlyPanelNone && px4 && movesAllowed) {
      DrawRect square = rectAroundPoint(H, S / 2);
      WidgetId id = WIDGET_ID(0);
      PointerInteraction press = interactRect(&square, 0, ui, &id);
      if (press.tapped) *openPanel = FlyPanelHomeCallout;
    } else if (*openPanel == FlyPanelHomeCallout && movesAllowed) {
      String text = makeString("Click here to\nbegin moving\nthe home point");
      MapCalloutResult callout = drawMapCallout(&text, unit, DrawPoint{H.x, H.y + S / 2}, depth, view, ui, renderer);
      if (callout.tapped) {
        *openPanel = FlyPanelHomePointRow;
        homeRowCalloutsPressable = false;
      }
    }
    drawImageAnchored(H, depth, AnchorCentre, DrawPoint64{1, 0}, S, crop, 0, findImageAsset("helipad.png"), batch,
                      renderer);

    if (takeoffLocationShown(vehicle, takeoff, now, utcNowMs)) {
      // Shown and sent with the offsets the vehicle's positions get on the
      // map; the drone link takes them off again before it sends.
      LngLat shown = {takeoff->position.longitude + vehicle->longitudeOffset,
                      takeoff->position.latitude + vehicle->latitudeOffset};
      DrawPoint T = projectLngLat(shown, view);
      if (finitePoint(T)) {
        // During a mission, a flight home or a landing the callout is withheld, so the home cannot
        // be moved by it under a running manoeuvre. The takeoff icon is still drawn.
        bool busy =
            vehicle->modeClass == FlightModeFlyingHomeOrLanding || vehicle->modeClass == FlightModeFlyingMission;
        if (*openPanel == FlyPanelHomePointRow && movesAllowed && !busy && !suppressTakeoffHint) {
          String text = makeString("Click here to move\nthe home to the\ntakeoff location");
          MapCalloutResult callout =
              drawMapCallout(&text, unit, DrawPoint{T.x, T.y + S / 2}, depth, view, ui, renderer);
          if (callout.tapped && homeRowCalloutsPressable) {
            request->position = shown;
            request->state = 2;
            // Choosing a fixed place also ends following the controller. If homeFollowsController
            // stayed set, two sources would claim the home at once.
            flags->homeSetByUser = 1;
            flags->homeFollowsController = 0;
            *openPanel = FlyPanelNone;
          }
        }
        drawImageAnchored(T, depth, AnchorCentre, DrawPoint64{1, 0}, S, crop, 0, findImageAsset("takeoff.png"), batch,
                          renderer);
      }
    }
  }
  // The station may be null or hold no valid fix. In both cases the callout, the marker and the
  // chain are skipped, while the mark over the helipad further down does not depend on it.
  if (station && station->valid) {
    DrawPoint G = projectLngLat(station->position, view);
    if (finitePoint(G)) {
      if (*openPanel == FlyPanelHomePointRow && movesAllowed) {
        String text = makeString("Click here to have\nthe home follow\nthe controller");
        MapCalloutResult callout = drawMapCallout(&text, unit, DrawPoint{G.x, G.y + S / 2}, depth, view, ui, renderer);
        if (callout.tapped && homeRowCalloutsPressable) {
          // This choice is carried by the two flags alone and leaves the request as it was. The
          // chain and the controller's mark appear once request->state reads 3.
          flags->homeSetByUser = 1;
          flags->homeFollowsController = 1;
          *openPanel = FlyPanelNone;
        }
      }
      // A null orientation is passed while the station's heading is not valid, so that a leftover
      // value is not drawn as a direction.
      drawOrientedMapMarker(view, 1, station->position, station->orientationValid ? &station->orientation : nullptr,
                            0, unit, renderer, depth);
      if (request->state == 3 && haveHome) drawHomeChain(G, H, S, crop, depth, renderer);
    }
  }
  // The controller's mark covers the helipad whole, so it marks the home
  // only while the home follows the controller.
  if (haveHome && request->state == 3) {
    // The small step in depth separates this picture from the helipad, which has the same centre
    // and size.
    drawImageAnchored(H, depth + 0.0001f, AnchorCentre, DrawPoint64{1, 0}, S, crop, 0,
                      findImageAsset("pilot_location.png"), batch, renderer);
  }
}

// ---- Status widgets ------------------------------------------------------------------

u32 signalLevelOfPercentage(i32 percent) {
  // Full bars need a full 100 percent: 99 gives level 4, and anything below 20, negatives
  // included, gives 0. The result stays within 0 to 5, which matches the six entries of
  // SignalBarImages.
  if (percent >= 100) return 5;
  if (percent >= 80) return 4;
  if (percent >= 60) return 3;
  if (percent >= 40) return 2;
  if (percent >= 20) return 1;
  return 0;
}

static TextStyle valueStyle(const TextStyle* style, bool stale) { return stale ? staleTextStyle(style) : *style; }

// The next status-bar slot, 1.4 bar heights wide, left of the cursor.
static DrawRect takeBarSlot(DrawRect* cursor) {
  DrawRect slot = takeStatusBarSlot(cursor, 1.4f * (cursor->top - cursor->bottom));
  // Closes the cursor up to its left edge, so that it marks a position without width from which
  // the next slot is measured.
  cursor->right = cursor->left;
  return slot;
}

// The box the image took, all zero when it is not there.
static DrawRect drawAsset(const char* name, DrawRect rect, f32 depth, Anchor anchor, RendererInterface* renderer) {
  i32 index = findImageAsset(name);
  // The empty box doubles as the answer that nothing was drawn. Callers that place text against a
  // picture compare right with left and fall back to a fixed position.
  if (index < 0) return DrawRect{};
  return drawImageInRect(&rect, &renderer->windowRect, depth, anchor, 0, index, &renderer->uiTextured2d, renderer);
}

static const char* const SignalBarImages[] = {"signal_bars_0.png", "signal_bars_1.png", "signal_bars_2.png",
                                              "signal_bars_3.png", "signal_bars_4.png", "signal_bars_5.png"};

static bool slotButton(const DrawRect* slot, const ButtonStyle* style, UiState* ui, RendererInterface* renderer,
                       const WidgetId* id) {
  // The label is empty because the widget draws its own contents. The button adds the press area
  // and the style's look over the whole slot.
  String empty = emptyString();
  return doButtonById(&empty, slot, ButtonDepth, style, renderer, ui, id).clicked != 0;
}

String batteryWidgetText(const VehicleState* vehicle, const Preferences* preferences) {
  String text;
  if (preferences->showBatteryVoltage) {
    // Rounds to whole tenths first and then prints one decimal: 11.87 V becomes 119 and reads
    // "11.9V".
    formatDec(&text, "@V", roundHalfAwayFromZero(vehicle->batteryVoltage * 10), 1);
  } else {
    formatInt(&text, "@%", vehicle->batteryRemaining);
  }
  return text;
}

const char* batteryImageName(i32 percent) {
  // The limits lie halfway between the quarters that the five pictures stand for: 37 still shows
  // the one-quarter picture and 38 the half. Negative percentages fall to the empty battery.
  if (percent < 13) return "battery_0.png";
  if (percent < 38) return "battery_1.png";
  if (percent < 63) return "battery_2.png";
  if (percent < 88) return "battery_3.png";
  return "battery_4.png";
}

// A value's one line at the largest size, up to its style's, that fits the
// room: a widget keeps its slot whatever the value, so a wide value is drawn
// smaller instead of cut or spilt over its neighbour.
static void fitValue(TextStyle* text, const String& value, f32 width, f32 height, const RendererInterface* renderer) {
  // measureTextLines takes a ByteWriter, so one is laid over the string's own bytes. Its position
  // is moved to the end so that the whole text counts as written.
  ByteWriter w = makeByteWriter((void*)value.text, value.length);
  w.position = value.length;
  DrawPoint size = measureTextLines(&w, text, renderer->fontMetrics);
  // The tighter of the two ratios wins. A text of 60 by 20 in a room of 40 by 16 gives 0.667 and
  // 0.8, so the size is multiplied by 0.98 * 0.667 = 0.653. A room of negative width ends at size
  // zero through the fmax, and a text that fits keeps its size.
  f32 scale = 1;
  if (size.x > width && size.x > 0) scale = width / size.x;
  if (size.y > height && size.y > 0) scale = std::fmin(scale, height / size.y);
  // Below one, a little under: glyph advances are whole font units.
  if (scale < 1) text->size *= 0.98f * std::fmax(scale, 0.0f);
}

void drawBatteryWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const VehicleState* vehicle,
                       Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer) {
  DrawRect slot = takeBarSlot(cursor);
  f32 h = slot.top - slot.bottom;
  String value = batteryWidgetText(vehicle, preferences);
  TextStyle text = valueStyle(&style->label, isVehicleValueStale(vehicle->sysStatusTime, vehicle, now));
  const char* imageName = batteryImageName(vehicle->batteryRemaining);
  // "100%" and "40.0V" are wider than the value's own 0.8 H: the value takes
  // what the upright battery picture leaves of the slot, then a smaller size,
  // and keeps clear of the slot's right end (the window's edge on the Fly
  // Screen, the time in the viewer).
  f32 picture = 0.6f * h;
  i32 image = findImageAsset(imageName);
  // The height is checked because it divides the width below. Without a usable picture the
  // estimate of 0.6 bar heights stands.
  if (image >= 0 && renderer->imageAssets[image].height > 0) {
    const ImageAsset& a = renderer->imageAssets[image];
    picture = std::fmin(picture, 0.8f * h * (f32)a.width / (f32)a.height);
  }
  // The outline is a share of the text size and adds to both ends of the line, hence twice the
  // ring in the width needed.
  f32 ring = text.size * text.outlineWidth;
  f32 need = textLineWidth(value, &text, renderer->fontMetrics) + 2 * ring;
  f32 right = slot.right - 0.05f * h;
  // For a slot from 0 to 140 with h = 100 and a picture 40 wide, right is 135. A short value gets
  // 75 and starts at 60; one needing 100 would start at 35 but is held at 50, clear of the
  // picture, and fitValue shrinks it into the 85 that remain.
  f32 left = std::fmax(right - std::fmax(0.8f * h - 0.05f * h, need), slot.left + picture + 0.1f * h);
  DrawRect textPart = {left, right, slot.bottom, slot.top};
  // The icon's box is cut after the text's left edge is known, so the two boxes meet but do not
  // overlap.
  DrawRect iconPart = {slot.left, textPart.left, slot.bottom + 0.1f * h, slot.top - 0.1f * h};
  fitValue(&text, value, textPart.right - textPart.left, h, renderer);
  TextLayoutResult layout;
  drawTextInRect(&layout, value, AnchorLeftCentre, &textPart, &textPart, IconTextDepth, &text, 0, 0, DrawPoint{0, 0},
                 renderer);
  drawAsset(imageName, iconPart, IconDepth, AnchorCentre, renderer);
  WidgetId id = WIDGET_ID(0);
  // The text was formatted before the press is read, so the switch between volts and percent shows
  // from the next frame.
  if (slotButton(&slot, style, ui, renderer, &id)) {
    preferences->showBatteryVoltage = !preferences->showBatteryVoltage;
    *openPanel = FlyPanelNone;
  }
}

void drawLinkQualityWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                           const VideoReceiveStatistics* stream, UiState* ui, RendererInterface* renderer) {
  DrawRect slot = takeBarSlot(cursor);
  f32 h = slot.top - slot.bottom, l = slot.left, r = slot.right, b = slot.bottom, t = slot.top;
  // Without stream statistics the widget shows no bars, the same as for a stream from which
  // nothing arrives.
  u32 level = stream ? signalLevelOfPercentage(stream->percentReceived) : 0;
  drawAsset(SignalBarImages[level], DrawRect{l, 0.9f * r + 0.1f * l, b + 0.1f * h, t - 0.1f * h}, IconUnderDepth,
            AnchorRightCentre, renderer);
  drawAsset("camera.png", DrawRect{l, 0.6f * r + 0.4f * l, 0.6f * b + 0.4f * t, t}, IconDepth, AnchorCentre, renderer);
  // The panels from the camera column to the last camera panel count as one open tab, so a press
  // in any of them closes the camera panels altogether.
  bool open = *openPanel >= FlyPanelCameraColumn && *openPanel <= FlyPanelCameraLast;
  WidgetId id = WIDGET_ID(0);
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = open ? 0u : (u32)FlyPanelCameraColumn;
    // The local copy follows the press so that the highlight below already matches the new
    // openPanel in this frame. The payload widgets further down do the same.
    open = !open;
  }
  if (open) drawFadedRect(slot, style->pressedFill, renderer);
}

u32 droneLinkLevel(const LinkStatistics* statistics, const Drone* drone, i64 now) {
  // Bounded by the table's capacity as well as by its count, so a count larger than the table
  // cannot run past the entries. The first entry with the autopilot's sender decides, and an
  // autopilot without an entry gets level 0.
  for (i32 i = 0; i < statistics->entryCount && i < LinkStatsSenderCapacity; i += 1) {
    const LinkStatsEntry* entry = &statistics->entries[i];
    if (entry->senderIds != drone->vehicle.autopilotSenderIds) continue;
    // The percentage is counted once a second; a link silent for longer
    // than that shows no bars rather than its last count.
    if (entry->lastTime == 0 || now - (i64)entry->lastTime > FlyScreenFreshness) return 0;
    return signalLevelOfPercentage(entry->receivedPercentage);
  }
  return 0;
}

void drawDroneStatusWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                           const LinkStatistics* statistics, const Drone* drone, i64 now, UiState* ui,
                           RendererInterface* renderer) {
  DrawRect slot = takeBarSlot(cursor);
  f32 h = slot.top - slot.bottom, l = slot.left, r = slot.right, b = slot.bottom, t = slot.top;
  f32 innerBottom = b + 0.1f * h, innerTop = t - 0.1f * h, xr = 0.9f * r + 0.1f * l;
  // A zero senderIds means that no autopilot is known. Looking it up anyway could match an entry
  // whose own senderIds are zero.
  u32 level = drone->vehicle.autopilotSenderIds != 0 ? droneLinkLevel(statistics, drone, now) : 0;
  DrawRect bars = drawAsset(SignalBarImages[level], DrawRect{l, xr, innerBottom, innerTop}, IconUnderDepth,
                            AnchorRightCentre, renderer);
  // Without a reading from this radio the controller icon takes the larger upper-left place. With
  // one, it moves down to leave room for the number above it.
  if (drone->system42RadioTime == 0) {
    f32 tc = 0.95f * t + 0.05f * b;
    drawAsset("controller.png", DrawRect{l, (l + r) / 2, 0.6f * b + 0.4f * tc, tc}, IconDepth, AnchorCentre, renderer);
  } else {
    // Reads the low byte as a negative number: a stored 156 gives 0 - 156, whose low byte is 100,
    // so the result is -100. A stored -100 gives the same, so the signedness of the field does not
    // matter.
    i32 rssi = -(i32)(u8)(0u - drone->system42RadioSignal);
    f32 lc = 0.98f * l + 0.02f * r, tc = 0.6f * t + 0.4f * b;
    DrawRect controller = drawAsset("controller.png", DrawRect{lc, 0.71f * lc + 0.29f * r, 0.88f * b + 0.12f * tc, tc},
                                    IconDepth, AnchorCentre, renderer);
    // The reading sits above the controller and left of the bars, inside
    // the bar: "-100" at the bar's text size would stand over both and
    // above the window's top.
    f32 below = controller.top > controller.bottom ? controller.top : tc;
    DrawRect box = {l + 0.02f * h, bars.right > bars.left ? bars.left : xr, below, t - 0.02f * h};
    bool stale = now - drone->system42RadioTime > FlyScreenFreshness;
    TextStyle text = valueStyle(&style->label, stale);
    String value = stringFromInteger(rssi);
    fitValue(&text, value, box.right - box.left, box.top - box.bottom, renderer);
    TextLayoutResult layout;
    drawAlignedText(&layout, value, AnchorBottomRight, DrawPoint{box.right, box.bottom}, IconDepth,
                    &renderer->windowRect, &text, renderer);
  }
  WidgetId id = WIDGET_ID(0);
  // Pressing while the disarm confirmation is open goes back to the flight commands, since the tab
  // closes only from the flight commands themselves. The highlight below covers both panels.
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = *openPanel == FlyPanelFlightCommands ? 0u : (u32)FlyPanelFlightCommands;
  }
  if (*openPanel == FlyPanelFlightCommands || *openPanel == FlyPanelDisarmConfirm) {
    drawFadedRect(slot, style->pressedFill, renderer);
  }
}

static const char* const FixTypeNames[] = {"No GPS",    "No Pos",     "2D Fix", "3D Fix", "DGPS",
                                           "RTK Float", "RTK Fixed", "Static", "PPP"};

String gpsFixText(const VehicleState* vehicle, const Preferences* preferences) {
  String text;
  u32 accuracy = vehicle->horizontalAccuracy;
  // The accuracy is in millimetres and replaces the name of the fix from type 3 upwards: 1250 is
  // shown as 1.25 m converted to the chosen units. Zero and anything from 10 m upwards fall
  // through to the name.
  if (accuracy >= 1 && accuracy <= 9999 && vehicle->fixType >= 3) {
    return formatAltitude(accuracy / 1000.0, preferences->units);
  }
  // The limit of 9 equals the length of FixTypeNames. A higher type is shown by its number, for
  // example "Type 12".
  if (vehicle->fixType < 9) return makeString(FixTypeNames[vehicle->fixType]);
  formatInt(&text, "Type @", vehicle->fixType);
  return text;
}

void drawGpsWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const VehicleState* vehicle,
                   const Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer) {
  DrawRect slot = takeBarSlot(cursor);
  f32 w = slot.right - slot.left;
  // The icon in the upper left, the satellite count beside it, the fix
  // below: none drawn over another.
  TextStyle text = valueStyle(&style->label, isVehicleValueStale(vehicle->gpsRawTime, vehicle, now));
  // A stale value's outline widens its texts: they keep apart by it too.
  f32 ring = text.size * text.outlineWidth;
  // Reserves the lower strip for the fix text, outline included. A text size of 20 with an outline
  // of 0.1 has a ring of 2, so the strip is 21 + 4 = 25 high and the icon and the count share what
  // lies above it.
  f32 fixTop = slot.bottom + 1.05f * text.size + 2 * ring;
  DrawRect icon = drawAsset("gps.png", DrawRect{slot.left, slot.left + 0.55f * w, fixTop, slot.top}, IconDepth,
                            AnchorCentre, renderer);
  f32 countLeft = icon.right > icon.left ? icon.right : slot.left + 0.55f * w;
  TextLayoutResult layout;
  drawAlignedText(&layout, stringFromInteger(vehicle->satellitesVisible), AnchorLeftCentre,
                  DrawPoint{countLeft + 0.03f * w + ring, (fixTop + slot.top) / 2}, IconDepth, &slot, &text, renderer);
  // "RTK Fixed" is wider than the slot at the bar's text size.
  String fix = gpsFixText(vehicle, preferences);
  // A copy is shrunk, so that a long fix name does not change the style the satellite count was
  // drawn with.
  TextStyle fixText = text;
  fitValue(&fixText, fix, 0.96f * w, slot.top - slot.bottom, renderer);
  drawAlignedText(&layout, fix, AnchorBottomCentre, DrawPoint{(slot.left + slot.right) / 2, slot.bottom}, IconTextDepth,
                  &slot, &fixText, renderer);
  WidgetId id = WIDGET_ID(0);
  // This widget opens no panel of its own; a press closes whichever panel is open.
  if (slotButton(&slot, style, ui, renderer, &id)) *openPanel = FlyPanelNone;
}

static const i64 StatusTextFreshMicroseconds = 5000000;

// The label starts with the flight mode, or DISCONNECTED when the last message is too old. A
// status text younger than five seconds comes next and hides sensor errors for that time; after it
// the failing sensors are named or counted.
String sensorHealthText(const VehicleState* vehicle, i64 now) {
  String head = vehicle->lastMessageTime != 0 && now - vehicle->lastMessageTime <= FlyScreenFreshness
                    ? vehicle->modeText
                    : makeString("DISCONNECTED");
  String text;
  const StatusTextRing* ring = &vehicle->statusTexts;
  if (ring->head != ring->tail) {
    // head points one past the newest entry. The cast to a byte makes the index wrap, so a head of
    // 0 finds the newest at 255.
    const StatusTextEntry* newest = &ring->entries[(u8)(ring->head - 1)];
    if ((i64)newest->time != 0 && now - (i64)newest->time < StatusTextFreshMicroseconds) {
      // The stored length is capped at the entry's capacity before the bytes are read.
      u32 length = newest->length < (u32)StatusTextCapacity ? newest->length : (u32)StatusTextCapacity;
      // No mode's name yet (a STATUSTEXT before the first HEARTBEAT): the
      // text alone, without a dash before it.
      text = head;
      if (head.length != 0) appendCString(&text, " - ");
      appendString(&text, stringFromUtf8Bytes(newest->text, length));
      return text;
    }
  }
  // A sensor fails when it is present and enabled but not healthy. With present 111, enabled 011
  // and health 001 in binary, the result is 010: one failure, at bit 1. A sensor that is switched
  // off is not reported.
  u64 failing = vehicle->sensorsPresent & vehicle->sensorsEnabled & ~vehicle->sensorsHealth;
  if (failing == 0) return head;
  u32 count = 0, lowest = 64;
  for (u32 bit = 0; bit < 64; bit += 1) {
    if (!((failing >> bit) & 1)) continue;
    count += 1;
    // 64 lies outside the bit numbers and serves as "none found yet", so the first failing bit is
    // kept.
    if (lowest == 64) lowest = bit;
  }
  text = head;
  String tail;
  const char* dash = head.length != 0 ? " - " : "";
  // One failing sensor is named by its bit, while two or more are only counted, which keeps the
  // label short.
  if (count >= 2) {
    formatCStrInt(&tail, "@@ Errors", dash, count);
  } else {
    formatCStrStr(&tail, "@@", dash, sensorErrorText(lowest));
  }
  appendString(&text, tail);
  return text;
}

void drawSensorHealth(u32* openPanel, DrawRect rect, const ButtonStyle* style, const VehicleState* vehicle, i64 now,
                      UiState* ui, RendererInterface* renderer) {
  WidgetId id = WIDGET_ID(0);
  String label = sensorHealthText(vehicle, now);
  if (doButtonById(&label, &rect, ButtonDepth, style, renderer, ui, &id).clicked) {
    *openPanel = *openPanel == FlyPanelStatusMessages ? 0u : (u32)FlyPanelStatusMessages;
  }
  if (*openPanel == FlyPanelStatusMessages) drawFadedRect(rect, style->pressedFill, renderer);
}

// ---- Telemetry readouts ----------------------------------------------------------------

static const i64 RangefinderShownMicroseconds = 20000000;

// Decides whether a rangefinder cell appears at all. The cell's grey-out is judged separately by
// isVehicleValueStale, so an old reading can remain for a while in the stale style.
static bool isWithin20Seconds(i64 time, i64 now) { return time != 0 && now - time < RangefinderShownMicroseconds; }

// Centimetres as the rangefinders report them: -1 and -100 mean nothing in
// range, other negative values are error codes.
static String rangefinderText(const char* label, i32 centimetres, u32 units) {
  String text;
  // Infinity makes formatHeight write its text for a value without a limit. Of the rest, 250 is
  // shown as 2.5 m in the chosen units and -37 as "Error -37".
  if (centimetres == -1 || centimetres == -100) {
    formatCStrStr(&text, "@@", label, formatHeight(INFINITY, 0.1, units));
  } else if (centimetres < -1) {
    formatCStrInt(&text, "@Error @", label, centimetres);
  } else {
    formatCStrStr(&text, "@@", label, formatHeight(centimetres / 100.0, 0.1, units));
  }
  return text;
}

static String mslText(f64 metres, u32 units) {
  String text;
  // The comparison relies on the metric units having the lowest values in the enumeration. A
  // metric unit added after UnitsMetricKilometresPerHour would be labelled in feet here.
  if (!isfinite(metres)) return makeString(units <= UnitsMetricKilometresPerHour ? "? m MSL" : "? ft MSL");
  formatStr(&text, "@ MSL", formatHeight(metres, 0.1, units));
  return text;
}

// Gathers the cells in display order without drawing anything. The codes run from 0 to 13 and each
// is added at most once per call, so the arrays must hold 14 entries. The altitude has no
// preference in front of it, so the count is at least one.
void collectTelemetryReadouts(TelemetryReadouts* out, const Preferences* preferences, const Drone* drone, i64 now,
                              f64 heightAboveTerrain, f64 altitudeMslFromMap, f64 altitudeMslFromInput) {
  const VehicleState* v = &drone->vehicle;
  u32 units = preferences->units;
  out->count = 0;
  // The text arrives by value, which lets the code below reuse one String for many cells.
  // valueTime is the time of the record the value came from, so cells from different messages go
  // stale independently.
  auto add = [&](u32 code, String text, i64 valueTime) {
    out->codes[out->count] = code;
    out->texts[out->count] = text;
    out->stale[out->count] = isVehicleValueStale(valueTime, v, now);
    out->count += 1;
  };
  i64 positionTime = v->globalPositionTime;
  String text;
  if (preferences->showHorizontalGroundSpeed) {
    add(0, *formatStr(&text, "H.Spd: @", formatSpeed(hypot(v->northVelocity, v->eastVelocity), units)), positionTime);
  }
  if (preferences->showVerticalSpeed) {
    add(1, *formatStr(&text, "V.Spd: @", formatSpeed(v->climbRate, units)), positionTime);
  }
  // Adds the same offsets that the map uses, so the printed coordinates agree with the place where
  // the vehicle is drawn.
  LngLat position = {v->position.longitude + v->longitudeOffset, v->position.latitude + v->latitudeOffset};
  if (preferences->showLatLng) {
    add(2, formatLatitude(position.latitude, preferences->latLngFormat), positionTime);
    add(3, formatLongitude(position.longitude, preferences->latLngFormat), positionTime);
  }
  if (preferences->showMotorPercentage) {
    // Before the first thrust message the cell keeps its place with a question mark, where a
    // number would look like a real reading.
    if (v->thrustTime == 0) {
      add(13, makeString("Motors: ?%"), 0);
    } else {
      add(13, *formatInt(&text, "Motors: @%", v->thrust), v->thrustTime);
    }
  }
  if (preferences->showDistanceFromHome && v->homeTime == 0) {
    add(4, makeString("Dist: --"), positionTime);  // no home received: nothing to measure from
  } else if (preferences->showDistanceFromHome) {
    LngLat home = getHomePosition(v);
    add(4, *formatStr(&text, "Dist: @", formatHeight(sqrt(getSquaredGroundDistance(home, position)), 0.1, units)),
        positionTime);
  }
  formatStr(&text, "Alt: @", formatHeight(v->relativeAltitude, 0.1, units));
  // A terrain height that is unknown arrives as a non-finite number, and the altitude then stands
  // without its AGL part.
  if (isfinite(heightAboveTerrain)) {
    String agl;
    appendString(&text, *formatStr(&agl, " (@ AGL)", formatHeight(heightAboveTerrain, 0.1, units)));
  }
  add(5, text, positionTime);
  if (preferences->showAltMSLFromElevationMap) add(6, mslText(altitudeMslFromMap, units), positionTime);
  if (preferences->showAltMSLFromInputtedTakeoffElevation) add(7, mslText(altitudeMslFromInput, units), positionTime);
  const RangefinderState* range = &drone->payload.rangefinderState;
  // The front and bottom distances share one time, so they appear and disappear together.
  if (isWithin20Seconds(range->bodyHitTime, now)) {
    add(8, rangefinderText("Front: ", range->forwardCm, units), range->bodyHitTime);
    add(9, rangefinderText("Bottom: ", range->downwardCm, units), range->bodyHitTime);
  }
  if (isWithin20Seconds(range->cameraHitTime, now)) {
    add(10, rangefinderText("Camera: ", range->cameraCm, units), range->cameraHitTime);
  }
  const GimbalCameraSet* gimbal = &drone->mavlinkGimbal;
  if (isWithin20Seconds(gimbal->rangefinderTime, now)) {
    f64 cm = gimbal->rangefinderCentimetres;
    // Zero, negative and non-finite readings all become infinity and are shown as nothing in
    // range. The next source differs: there NaN alone is replaced.
    f64 metres = isfinite(cm) && cm > 0 ? cm / 100 : INFINITY;
    add(11, *formatStr(&text, "Camera: @", formatHeight(metres, 0.1, units)), gimbal->rangefinderTime);
  }
  const GremsyVioState* camera = &drone->gremsyVio;
  if (isWithin20Seconds(camera->rangefinderTime, now)) {
    f64 metres = isnan(camera->rangefinderDistance) ? INFINITY : camera->rangefinderDistance;
    add(12, *formatStr(&text, "Camera: @", formatHeight(metres, 0.1, units)), camera->rangefinderTime);
  }
}

// Chooses rows that come out full where it can: 9 gives three rows of three, 6 two rows of three,
// 5 a single row and 12 three rows of four. The answer must not exceed 5, because the drawing code
// keeps its sizes in arrays of five.
u32 telemetryCellsPerRow(u32 count) {
  if (count >= 13) return 5;
  if (count == 9 || count == 6) return 3;
  if (count == 5) return 5;
  return 4;
}

f32 drawTelemetryReadouts(f32 rowHeight, const TextStyle* cellStyle, u32 backgroundColor,
                          const Preferences* preferences, const Drone* drone, i32 bottomInset, UiState* ui,
                          RendererInterface* renderer, DrawRect rect, f32 leftInset, i64 now, f64 heightAboveTerrain,
                          f64 altitudeMslFromMap, f64 altitudeMslFromInput) {
  TelemetryReadouts readouts;
  collectTelemetryReadouts(&readouts, preferences, drone, now, heightAboveTerrain, altitudeMslFromMap,
                           altitudeMslFromInput);
  u32 perRow = telemetryCellsPerRow(readouts.count);
  // Rounds up, so 13 readouts at five per row give 17 / 5 = 3 rows. The last row may be shorter,
  // and its cells then widen to fill the band.
  u32 rows = (readouts.count + perRow - 1) / perRow;
  f32 y0 = rect.bottom + (f32)bottomInset;
  f32 top = y0 + (f32)rows * rowHeight;
  for (u32 row = 0; row < rows; row += 1) {
    u32 first = row * perRow, n = readouts.count - first < perRow ? readouts.count - first : perRow;
    f32 sizes[5];
    // Negative sizes are shares of the width. The altitude, code 5, gets one and a half: in a band
    // 450 wide with four cells it has 150 and the others 100 each.
    for (u32 i = 0; i < n; i += 1) sizes[i] = readouts.codes[first + i] == 5 ? -1.5f : -1;
    DrawRect band = {rect.left + leftInset, rect.right, top - (f32)(row + 1) * rowHeight, top - (f32)row * rowHeight};
    LayoutCells cells = splitLayout(1, sizes, (i32)n, 0, &band);
    // A narrow window: a row whose text outgrows its cell (the altitude with
    // its height above the terrain, say) shares its width by what each text
    // needs, and draws smaller only when even that is not enough, rather than
    // cut a value the pilot reads.
    f32 need[5];
    bool fits = true;
    for (u32 i = 0; i < n; i += 1) {
      ByteWriter w = makeByteWriter((void*)readouts.texts[first + i].text, readouts.texts[first + i].length);
      w.position = readouts.texts[first + i].length;
      // Adds 0.6 of the text size as breathing room, so that neighbouring values do not run
      // together when the cells are only just wide enough.
      need[i] = measureTextLines(&w, cellStyle, renderer->fontMetrics).x + 0.6f * cellStyle->size;
      fits = fits && need[i] <= cells.cells[i].right - cells.cells[i].left;
    }
    if (!fits) {
      // Here the shares are the needed widths themselves: needs of 200, 100 and 100 in a band of
      // 300 become 150, 75 and 75. fitValue then shrinks the texts that are still too wide.
      for (u32 i = 0; i < n; i += 1) sizes[i] = -need[i];
      cells = splitLayout(1, sizes, (i32)n, 0, &band);
    }
    for (u32 i = 0; i < n; i += 1) {
      TextStyle style = valueStyle(cellStyle, readouts.stale[first + i]);
      if (!fits) {
        fitValue(&style, readouts.texts[first + i], cells.cells[i].right - cells.cells[i].left, rowHeight, renderer);
      }
      TextLayoutResult layout;
      drawTextInRect(&layout, readouts.texts[first + i], AnchorCentre, &cells.cells[i], &renderer->windowRect,
                     ReadoutTextDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
    }
  }
  // The backdrop ends on a whole pixel, and the same rounded edge is returned so that the caller
  // can stack the next piece on it without a gap.
  f32 roundedTop = ceilf(top);
  DrawRect backdrop = {rect.left, rect.right, rect.bottom, roundedTop};
  drawColoredRect(backdrop, BackdropDepth, renderer->windowRect, 0, 0, backgroundColor, backgroundColor,
                  &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  WidgetId id = WIDGET_ID(0);
  // The answer is not used. The call enters the backdrop in ui as an area of its own for the
  // pointer.
  interactRect(&backdrop, 0, ui, &id);
  return roundedTop;
}

// ---- Payload status widgets ---------------------------------------------------------

static const u32 AurexCounterColors[3] = {TextColor, CautionColor, WarningColor};
static const char* const AurexCounterIcons[3] = {"ignition_sphere_icon.png", "ignition_sphere_icon_yellow.png",
                                                 "ignition_sphere_icon_red.png"};

String aurexCounterText(const AurexState* aurex, const AurexDropLocations* drops, i64 now) {
  if (aurex->lastStatusTime == 0 || now - aurex->lastStatusTime > PayloadStatusFreshMicroseconds) {
    return makeString("?");
  }
  // The two counters add up over the device's life, so the count at takeoff is taken off: 120 +
  // 118 - 200 reads 38. The sum is made in i64, where the counters cannot wrap and a result below
  // zero keeps its sign.
  return stringFromInteger((i64)aurex->dropCountA + aurex->dropCountB - drops->takeoffDropCount);
}

u32 aurexCounterLevel(const AurexState* a) { return aurexAlertLevel(a); }

// A level beyond the table takes the last colour, the warning one.
u32 aurexCounterColor(u32 level) { return AurexCounterColors[level < 3 ? level : 2]; }

static void markOpenTab(bool open, DrawRect slot, const ButtonStyle* style, RendererInterface* renderer) {
  if (open) drawFadedRect(slot, style->pressedFill, renderer);
}

void drawPayloadCounterWidget(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const AurexState* aurex,
                              const AurexDropLocations* drops, UiState* ui, RendererInterface* renderer,
                              i64* animationStart, i64 now) {
  DrawRect slot = takeBarSlot(cursor);
  f32 h = slot.top - slot.bottom;
  DrawRect textPart = {slot.right - 0.9f * h, slot.right, slot.bottom, slot.top};
  DrawRect iconPart = {textPart.left - 0.5f * h, textPart.left, slot.bottom, slot.top};
  u32 level = aurexCounterLevel(aurex);
  TextStyle text = style->label;
  text.color = aurexCounterColor(level);
  TextLayoutResult layout;
  drawTextInRect(&layout, aurexCounterText(aurex, drops, now), AnchorLeftCentre, &textPart, &textPart, IconTextDepth,
                 &text, 0, 0, DrawPoint{0, 0}, renderer);
  f64 angle = 0;
  // While dropping, the icon makes one turn per second: 250000 µs after the start the angle is a
  // quarter turn. At rest the start time is moved along with now, so the next turn begins upright.
  if (aurex->dropping) {
    // Unsigned, so that a replay's start time of any value cannot overflow.
    i64 elapsed = (i64)(((u64)now - (u64)*animationStart) % 1000000u);
    angle = 2 * Pi * (f64)elapsed / 1000000.0;
  } else {
    *animationStart = now;
  }
  i32 index = findImageAsset(AurexCounterIcons[level]);
  if (index >= 0) {
    f32 w = iconPart.right - iconPart.left;
    DrawPoint centre = {(iconPart.left + iconPart.right) / 2, (iconPart.bottom + iconPart.top) / 2};
    drawImageAnchored(centre, IconDepth, AnchorCentre, DrawPoint64{cos(angle), sin(angle)}, 0.8f * w,
                      renderer->windowRect, 0, index, &renderer->uiTextured2d, renderer);
  }
  // FlyPanelAurexLast itself is left out of the range. With that panel open the tab is not
  // highlighted, and a press goes to the Aurex row instead of closing.
  bool open = *openPanel >= FlyPanelAurexRow && *openPanel <= FlyPanelAurexLast - 1;
  WidgetId id = WIDGET_ID(0);
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = open ? 0u : (u32)FlyPanelAurexRow;
    open = !open;
  }
  markOpenTab(open, slot, style, renderer);
}

// Gives a bay one of two texts: the weight of the charge it still holds, or the seconds relative
// to the fuse of its latest drop. holding tells the caller which one it got, since the two are
// drawn in different sizes and colours.
String chargeBayText(const TalvikState* t, const RozavazeVozoRadurorer* drops, f64 fuseSeconds, u32 bay,
                     i64 wallTimeMs, u32* holding) {
  bay &= 1;
  *holding = 0;
  // One closed latch on either board is enough to count the bay as loaded, but both boards must be
  // present. A weight of zero means unknown and becomes a question mark.
  if (t->bothPresent && (t->boards[0].dropLatch[bay] == 1 || t->boards[1].dropLatch[bay] == 1)) {
    *holding = 1;
    u8 weight = t->nfc[bay].weight;
    return weight == 0 ? makeString("?") : stringFromInteger(weight);
  }
  i64 count = (i64)drops->realCount + drops->simulatedCount;
  // The arrays hold KobaDropCapacity entries while the counts may run higher, so the scan stops at
  // the capacity.
  if (count > KobaDropCapacity) count = KobaDropCapacity;
  i64 latest = 0;
  for (i64 i = 0; i < count; ++i) {
    // The bays are packed one bit per drop, 64 to a word: drop 70 is bit 6 of word 1.
    u32 entryBay = (u32)((drops->bayBits[i / 64] >> (i % 64)) & 1);
    // The largest time is searched for, so the entries need not be in order of time.
    if (entryBay == bay && (i64)drops->times[i] > latest) latest = (i64)drops->times[i];
  }
  // A fuse that is not a number, or absurdly long, shows nothing.
  if (!std::isfinite(fuseSeconds) || fabs(fuseSeconds) > 1e9) return emptyString();
  // The cast comes after the check for a finite, moderate number, because converting anything else
  // to an integer is undefined.
  i64 fuseMs = (i64)(fuseSeconds * 1000);
  i64 elapsed = wallTimeMs - latest;
  if (latest == 0 || elapsed >= fuseMs + 30000) return emptyString();
  // Counts up through zero, negative before the fuse has run and positive after. For a 90 s fuse,
  // 30 s after the drop gives -59500 / 1000 = -59, as the division cuts toward zero, and 95 s
  // gives 5. From 120 s on the text is empty, by the test above.
  return stringFromInteger((elapsed - fuseMs + 500) / 1000);
}

void drawChargeSlotsPanel(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const TalvikState* talvik,
                          const RozavazeVozoRadurorer* drops, const Preferences* preferences, UiState* ui,
                          RendererInterface* renderer, i64 wallTimeMs) {
  DrawRect slot = takeBarSlot(cursor);
  i32 drone = findImageAsset("talvik_drone.png");
  ImageShape shape = drone >= 0 ? imageShapeOf(0, drone, renderer) : ImageShape{0, 0, 0};
  // The numbers are placed by shares of the drone picture's fitted box, so that they stay on its
  // bays at any slot size. Without the picture the whole slot stands in for that box.
  DrawRect box = shape.width > 0 && shape.height > 0
                     ? fitAspectInRect((f32)shape.width, (f32)shape.height, AnchorCentre, &slot)
                     : slot;
  f32 bw = box.right - box.left, bh = box.top - box.bottom;
  for (u32 bay = 0; bay < 2; ++bay) {
    u32 holding = 0;
    String text = chargeBayText(talvik, drops, preferences->kobaFuseTimeS, bay, wallTimeMs, &holding);
    if (text.length == 0) continue;
    TextStyle s = {holding ? TextOnLightColor : TextColor,
                   NoOutlineColor,
                   TextSelectionColor,
                   (holding ? 0.7f : 0.35f) * bh,
                   0,
                   0};
    DrawPoint at = {box.left + (bay ? 0.76f : 0.307f) * bw, (box.bottom + box.top) / 2};
    TextLayoutResult layout;
    drawAlignedText(&layout, text, AnchorCentre, at, IconTextDepth, &renderer->windowRect, &s, renderer);
  }
  if (talvik->bothPresent) {
    i32 front = findImageAsset("talvik_front_empty.png"), back = findImageAsset("talvik_back_empty.png");
    for (u32 bay = 0; bay < 2; ++bay) {
      i32 first = bay ? back : front;
      if (first < 0) continue;
      i32 a = talvik->boards[0].dropLatch[bay] == 1, b = talvik->boards[1].dropLatch[bay] == 1;
      // The index relies on four pictures per bay following one another in the asset table from
      // the empty one: +0 for no latch, +1 for board 1 alone, +2 for board 0 alone and +3 for
      // both. Reordering those assets would show the wrong state.
      drawImageInRect(&slot, &renderer->windowRect, IconDepth, AnchorCentre, 0, first + 2 * a + b,
                      &renderer->uiTextured2d, renderer);
    }
  }
  // Drawn last but at the lower depth, so the bay pictures and the numbers stay on top of it.
  if (drone >= 0) {
    drawImageInRect(&slot, &renderer->windowRect, IconUnderDepth, AnchorCentre, 0, drone, &renderer->uiTextured2d,
                    renderer);
  }
  bool open = *openPanel >= FlyPanelTalvikRow && *openPanel <= FlyPanelTalvikOpenBack;
  WidgetId id = WIDGET_ID(0);
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = open ? (u32)FlyPanelNone : (u32)FlyPanelTalvikRow;
    open = !open;
  }
  markOpenTab(open, slot, style, renderer);
}

String nimbrilCountText(const NimbrilDropperState* n, const Preferences* preferences, i64 now) {
  if (n->lastStatusTime == 0 || now - n->lastStatusTime > PayloadStatusFreshMicroseconds) return makeString("?");
  // The cones left are the loaded number from the settings minus the drops reported: 12 loaded and
  // 5 dropped leave 7. The number goes below zero when more drops are reported than were entered.
  return stringFromInteger((i64)preferences->nimbrilDropperNumberOfConesLoaded - n->dropCount);
}

void drawPayloadCountButton(u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                            const NimbrilDropperState* nimbril, UiState* ui, const Preferences* preferences,
                            RendererInterface* renderer, i64 now) {
  DrawRect slot = takeBarSlot(cursor);
  f32 w = slot.right - slot.left, h = slot.top - slot.bottom;
  DrawRect inner = {slot.left + 0.1f * w, slot.right - 0.1f * w, slot.bottom + 0.1f * h, slot.top - 0.1f * h};
  i32 index = findImageAsset("nimbril_dropper_icon.png");
  DrawRect drawn = index >= 0 ? drawImageInRect(&inner, &renderer->windowRect, IconDepth, AnchorCentre, 0, index,
                                                &renderer->uiTextured2d, renderer)
                              : DrawRect{};
  // Without the icon the count is placed in the inset slot, by the same shares.
  if (drawn.right <= drawn.left) drawn = inner;
  DrawPoint at = {0.4f * drawn.left + 0.6f * drawn.right, 0.55f * drawn.bottom + 0.45f * drawn.top};
  TextLayoutResult layout;
  drawAlignedText(&layout, nimbrilCountText(nimbril, preferences, now), AnchorCentre, at, IconTextDepth,
                  &renderer->windowRect, &style->label, renderer);
  bool open = *openPanel == FlyPanelNimbrilRow;
  WidgetId id = WIDGET_ID(0);
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = open ? 0u : (u32)FlyPanelNimbrilRow;
    open = !open;
  }
  markOpenTab(open, slot, style, renderer);
}

// Works out the beams from the time alone and keeps no state, so the same now gives the same
// picture. Intensity 1 lights none.
StrobeBeams strobeBeamsAt(const StrobeState* s, i64 now) {
  StrobeBeams beams = {};
  if (s->intensity == 1) return beams;
  bool blinkOrRotate = s->pattern == 2 || s->pattern == 3;
  // Intensity 3 counts as the high beam only with patterns 2 and 3; intensity 4 does so with any
  // pattern.
  beams.high = s->intensity == 4 || (s->intensity == 3 && blinkOrRotate);
  i64 t = now % 4000000;
  // The remainder of a negative time is negative in C++, so it is shifted into 0 to 3999999 before
  // it becomes an index.
  if (t < 0) t += 4000000;
  if (s->pattern == 3) {
    static const DrawPoint64 turn[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    // One beam steps through four directions in four seconds, lit for the first half of each
    // second. At t = 2250000 direction 2 is lit, and at 2700000 none is.
    if (t % 1000000 < 500000) {
      beams.count = 1;
      beams.directions[0] = turn[t / 1000000];
    }
    return beams;
  }
  // The other patterns light all four beams together: half of every three seconds by default,
  // without a pause for pattern 1, and a third of each second for pattern 2. With pattern 2 at
  // 1200000 the phase is 200000, below 333333, so the beams are on.
  i64 period = 3000000, on = 1500000;
  if (s->pattern == 1) period = on = 1;
  if (s->pattern == 2) period = 1000000, on = 333333;
  i64 phase = now % period;
  if (phase < 0) phase += period;
  if (s->pattern == 1 || phase < on) {
    static const DrawPoint64 four[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    beams.count = 4;
    for (u32 i = 0; i < 4; ++i) beams.directions[i] = four[i];
  }
  return beams;
}

void drawStrobeWidget(const StrobeState* strobe, u32* openPanel, DrawRect* cursor, const ButtonStyle* style,
                      UiState* ui, RendererInterface* renderer, i64 now) {
  DrawRect slot = takeBarSlot(cursor);
  i32 body = findImageAsset("strobe.png");
  DrawRect drawn = body >= 0 ? drawImageInRect(&slot, &renderer->windowRect, StrobeIconDepth, AnchorCentre, 0, body,
                                               &renderer->uiTextured2d, renderer)
                             : DrawRect{};
  if (drawn.right <= drawn.left) drawn = slot;
  StrobeBeams beams = strobeBeamsAt(strobe, now);
  i32 beam = findImageAsset(beams.high ? "strobe_high_beam.png" : "strobe_low_beam.png");
  DrawPoint c = {(drawn.left + drawn.right) / 2, (drawn.bottom + drawn.top) / 2};
  // A missing beam picture leaves the body drawn alone. The beams are clipped to the slot, so they
  // do not reach into a neighbour.
  for (u32 i = 0; i < beams.count && beam >= 0; ++i) {
    drawImageAnchored(c, StrobeIconDepth, AnchorCentre, beams.directions[i], drawn.right - drawn.left, slot, 0, beam,
                      &renderer->uiTextured2d, renderer);
  }
  bool open = *openPanel == FlyPanelStrobeRow;
  WidgetId id = WIDGET_ID(0);
  if (slotButton(&slot, style, ui, renderer, &id)) {
    *openPanel = open ? 0u : (u32)FlyPanelStrobeRow;
    open = !open;
  }
  markOpenTab(open, slot, style, renderer);
}

void drawPayloadIconButtons(u32* openPanel, DrawRect* cursor, const ButtonStyle* style, const PayloadState* payload,
                            UiState* ui, RendererInterface* renderer, i64 now) {
  i64 strobeTime = payload->strobeState.lastStatusTime;
  // The slot is taken inside drawStrobeWidget, so a silent strobe leaves no gap and the next
  // widget moves up. The other payload widgets keep their slot and change their text when the
  // status is old.
  if (strobeTime != 0 && now - strobeTime < StrobeFreshMicroseconds) {
    drawStrobeWidget(&payload->strobeState, openPanel, cursor, style, ui, renderer, now);
  }
}

// ---- File names and typed positions ------------------------------------------------

String renamedFileName(const String& typed, const char* extension) {
  i64 extensionLength = (i64)strlen(extension);
  i64 length = typed.length;
  // An empty name stays empty and gets no extension, which lets the caller tell that nothing was
  // typed.
  if (length == 0) return emptyString();
  if (endsWith(typed, extension)) {
    return stringFromBytes(typed.text, length);
  }
  // Cut before the extension, never inside a character, so that the name
  // keeps its extension whole.
  i64 keep = length;
  // typed.text[keep] is the first byte to be cut off. If it is a UTF-8 continuation byte, the cut
  // would split a character, so keep moves back to that character's first byte. With a two-byte
  // character across the limit, the name becomes one byte shorter and loses that character whole.
  if (keep > StringCapacity - extensionLength) {
    keep = StringCapacity - extensionLength;
    while (keep > 0 && (typed.text[keep] & 0xC0) == 0x80) keep -= 1;
  }
  String name = stringFromBytes(typed.text, keep);
  appendCString(&name, extension);
  return name;
}


// The largest latitude the square web map shows: past it (and past 90
// degrees, where the projection has no value) a typed position is refused.
static constexpr f64 MaximumMapLatitude = 85.05112878;

// NaN unless the whole text is one angle, optionally followed by the
// hemisphere letter the field shows (as the texts are first written): an
// empty field, text left over or the other hemisphere's letter must not move
// a marker to the equator or a misread place.
static f64 parseWholeAngle(const String& text, char shownLetter) {
  i64 cursor = 0;
  f64 value = parseDegreesMinutesSeconds(text.text, text.length, &cursor, NAN);
  bool digit = false;
  // Looks for a digit in the part the parser consumed, so that text it accepts without any number
  // is refused.
  for (i64 i = 0; i < cursor; ++i) digit = digit || (text.text[i] >= '0' && text.text[i] <= '9');
  while (cursor < text.length && text.text[cursor] == ' ') cursor += 1;
  // Setting bit 0x20 makes an ASCII letter lower case, so "n" and "N" both match. At most one
  // letter is taken, and spaces are allowed on both sides of it.
  if (cursor < text.length && (text.text[cursor] | 0x20) == (shownLetter | 0x20)) cursor += 1;
  while (cursor < text.length && text.text[cursor] == ' ') cursor += 1;
  if (!digit || cursor != text.length) return NAN;
  return value;
}

// Reports the first field that fails, 1 for the latitude and 2 for the longitude, and leaves the
// position at zero in that case. A failedField of zero means that the position may be used.
MarkerPositionEntry parseMarkerPositionEntry(const String& latitude, const String& longitude, f64 currentLatitude,
                                             f64 currentLongitude) {
  MarkerPositionEntry entry = {};
  f64 lat = parseWholeAngle(latitude, currentLatitude < 0 ? 'S' : 'N');
  f64 lng = parseWholeAngle(longitude, currentLongitude < 0 ? 'W' : 'E');
  // The finite test comes first because a comparison with NaN is false, so a failed parse would
  // pass the range check alone.
  if (!std::isfinite(lat) || std::fabs(lat) > MaximumMapLatitude) {
    entry.failedField = 1;
    return entry;
  }
  if (!std::isfinite(lng) || std::fabs(lng) > 180) {
    entry.failedField = 2;
    return entry;
  }
  // The field shows a size and a hemisphere letter, so the typed number is read within the
  // marker's present hemisphere. For a marker at -33, typing "34.5 S" parses to 34.5 and becomes
  // -34.5.
  if (currentLatitude < 0) lat = -lat;
  if (currentLongitude < 0) lng = -lng;
  entry.position = MapPoint{longitudeToMapX(lng, 0), latitudeToMapY(lat)};
  return entry;
}
