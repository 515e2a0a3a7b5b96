// The Fly Screen: the status bar, the rows band, the side panels and the
// two views (map and video, either one full size, the other inset), drawn
// each frame from the Application's records.
//
// Sections:
//   Frame state, bindings and the payloads' rules   first frame, bound keys, Aurex limits
//   The status bar                                  icons, payload widgets, status line
//   The rows band and the hint box                  home point row, backdrop, hints
//   Status messages and side panels                 message list, left panels, file panels
//   The video pass                                  inset corner and drag, main video
//   The map pass                                    framing, scale bar, radius, taps, tiles
//   Rules the tests reach                           texts, scale steps, home taps, altitudes
//   The frame                                       FlyScreen itself
#include "Screens/FlyScreen/FlyScreen.h"

#include <cmath>
#include <cstring>

#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "FlightLog/LoggedEvents.h"
#include "FlightLog/LogPositions.h"
#include "Hud/ChargeLayer.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/KmzEditorMap.h"
#include "Maps/GeocentricMesh.h"
#include "Maps/MapCamera.h"
#include "Maps/MapLayersMenu.h"
#include "Maps/TerrainOverlay.h"
#include "Maps/TileMaps.h"
#include "App/Application.h"
#include "Screens/FlyScreen/FlightCommandButtons.h"
#include "Screens/FlyScreen/FlyScreenPayloadRows.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "Screens/FlyScreen/FlyScreenCameraKeys.h"
#include "Screens/FlyScreen/FlyScreenCameraDialogs.h"
#include "Screens/FlyScreen/FlyScreenCameraControls.h"
#include "Screens/FlyScreen/FlyScreenEditToolbar.h"
#include "Screens/FlyScreen/FlyScreenKmzPanels.h"
#include "Screens/FlyScreen/FlyScreenMissionFilesPanel.h"
#include "Screens/FlyScreen/FlyScreenMissionRows.h"
#include "Screens/FlyScreen/FlyScreenMissionSettings.h"

static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreen";
static const char* const FlyScreenRegion = "Fly Screen";
static const char* const ElevationRegion = "getElevation";

namespace {

constexpr f32 RowLabelDepth = 0.92f;
// Over the map layers, under the inset and the side panels.
constexpr f32 ScaleBarDepth = 0.3f;
// Depths of the two views: the inset always lies in front.
constexpr f32 InsetLayer = 0.4f;
// The parts of a view add small offsets to its layer. The main map's callout at 0.211 therefore
// stays behind an inset that starts at 0.4.
constexpr f32 MainLayer = 0.0f;
// The unknown answers of the terrain look-ups.
constexpr f32 ElevationUnknown = 10000;
// The unknown values are compared for exact equality, so they have to lie outside any real ground
// height. The same constant must be used as the fallback of a look-up and in the test of its
// result.
constexpr f32 HomeRowUnknown = -100000;

// ---- Frame state, bindings and the payloads' rules ----------------------------------

bool panelIn(u32 panel, u32 first, u32 last) { return panel >= first && panel <= last; }

// Broken coordinates give the fallback without a look-up. Callers pass one of the unknown values
// above and compare the result with it, so missing data and a bad position are handled alike.
f32 elevationAt(const ElevationMapLoader* maps, LngLat p, f32 fallback) {
  ProfilingScope region(ElevationRegion);
  if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) return fallback;
  return getElevation(maps, &p, fallback);
}

MapPoint mapPointOfLngLat(LngLat p) { return MapPoint{longitudeToMapX(p.longitude, 0), latitudeToMapY(p.latitude)}; }

// Runs in the first frame only, while the initialised flag in the scratch memory is still zero. It
// sets the fields that must not start at zero, such as view scales, widget ids and the -1 values
// for no selection, and the names the settings panels show.
void initialise(FlyScreenState* s, Platform* platform) {
  s->initialised = 1;
  PanZoomView* lists[2] = {&s->sideView, &s->statusListView};
  const i32 modes[2] = {2, PanZoomScrollVertical};
  const WidgetId ids[2] = {WIDGET_ID(0), WIDGET_ID(0)};
  for (i32 i = 0; i < 2; ++i) {
    // A zeroed view has scale 0 and rotation cosine 0, which would collapse its content to a
    // point. The ones set below make it an unscaled, unturned view.
    memset(lists[i], 0, sizeof *lists[i]);
    lists[i]->mode = modes[i];
    lists[i]->id = ids[i];
    lists[i]->zoom = 1;
    lists[i]->scale = 1;
    lists[i]->baseScale = 1;
    lists[i]->rotationCos = 1;
    lists[i]->keyboard = &platform->input.keyboard;
  }
  for (u32 i = 0; i < FlyScreenPanelViewCount; ++i) s->panelViews[i] = makePanZoomView(WIDGET_ID(i));
  s->missionFilesSelection = -1;
  s->waypointSettingsMenu = makePanZoomView(WIDGET_ID(0));
  s->transectSettingsMenu = makePanZoomView(WIDGET_ID(0));
  s->drawnKmzRenameId = -1;
  s->missionFilesView = makePanZoomView(WIDGET_ID(0));
  s->drawnKmzListView = makePanZoomView(WIDGET_ID(0));
  s->drawnKmzSaveView = makePanZoomView(WIDGET_ID(0));
  s->entryFieldId = WIDGET_ID(0);
  const char* vertical[2] = {"Safe", "Straight"};
  // The order follows the snap altitude mode as tappedWaypointAltitude reads it: 1 is the height
  // above takeoff, and 2 takes the higher of the two heights.
  const char* snap[3] = {"Above Ground Level", "Above Takeoff Location", "Above Ground Level & Above Takeoff Location"};
  const char* usage[3] = {"Just Flying", "Ignition", "Mapping"};
  for (i32 i = 0; i < 2; ++i) s->verticalPathNames[i] = makeString(vertical[i]);
  for (i32 i = 0; i < 3; ++i) s->snapAltitudeNames[i] = makeString(snap[i]);
  for (i32 i = 0; i < 3; ++i) s->transectUsageNames[i] = makeString(usage[i]);
}

// The Aurex countdown forces its confirmation; the attention flag reopens
// the row every frame while it stays set, but never over the flight command
// row and its disarm confirmation (it resumes when they close).
void applyAurexRules(FlyScreenState* s, const AurexState* aurex, i64 now) {
  // A deadline of 0 means that no countdown runs. While it lies ahead, the countdown panel is set
  // again in each frame and replaces any other panel. Once the time reaches the deadline, the
  // panel falls back to the Aurex row.
  i64 deadline = aurex->emergencyReleaseDeadline;
  if (deadline > 0 && deadline > now) {
    s->openPanel = FlyPanelAurexReleaseCountdown;
  } else if (s->openPanel == FlyPanelAurexReleaseCountdown) {
    s->openPanel = FlyPanelAurexRow;
  }
  // An open Aurex panel is left alone, so the alert does not throw the user out of a deeper one
  // back to the row.
  if (aurex->alertActive && !panelIn(s->openPanel, FlyPanelAurexRow, FlyPanelAurexLast) &&
      s->openPanel != FlyPanelFlightCommands && s->openPanel != FlyPanelDisarmConfirm) {
    s->openPanel = FlyPanelAurexRow;
  }
}

void readBindings(FlyScreenState* s, Application* app, Platform* platform, i64 now) {
  const Preferences* p = &app->preferences;
  const GamePadState* pad = &platform->input.gamePad;
  const KeyboardState* keys = &platform->input.keyboard;
  const GamePadState* previousPad = &platform->input.previousGamePad;
  // The test for a bound button is reached through the drone link's service table. It takes the
  // previous game pad state before the current one, and both have the same type, so swapping them
  // would compile unnoticed.
  BoundButtonState (*bound)(i32, const Drone*, const GamePadState*, const GamePadState*, const KeyboardState*,
                            BoundButtonHistory*, i64) = droneLinkServices.getBoundButtonState;
  // Each binding has its own history, so presses of one are not mixed up with the other. The map
  // binding toggles between 0 and 1 and relies on mapMinimized holding nothing else. The chase
  // binding only switches the chase on.
  if (bound(p->bindings.minimizeMaximizeMap, &app->drone, previousPad, pad, keys, &s->bindingHistory, now).pressed) {
    s->mapMinimized ^= 1u;
  }
  if (bound(p->bindings.enableChaseMode, &app->drone, previousPad, pad, keys, &s->chaseBindingHistory, now).pressed) {
    s->chaseMode = 1;
  }
}

// ---- The status bar -----------------------------------------------------------------

ButtonStyle barButtonStyle(const UiMetrics* metrics) {
  TextStyle text = flyScreenBarTextStyle(metrics->lineHeight);
  return makeButtonStyle(&text, metrics->margin, 0, BarButtonFillColor, BarButtonPressedColor, 0);
}

// The four icon buttons of the bar, right to left; each press also brings
// the map back to full size.
void drawBarIcons(FlyScreenState* s, DrawRect* cursor, f32 iconWidth, const UiMetrics* metrics, UiState* ui,
                  RendererInterface* renderer) {
  struct Icon {
    const char* image;
    u32 first, last;  // the panels it marks
    u32 opens;
  };
  static const Icon icons[4] = {
      {"white_marker_64.png", FlyPanelWaypointsRow, FlyPanelWaypointsSettings, FlyPanelWaypointsRow},
      {"transects.png", FlyPanelTransectRow, FlyPanelTransectSettings, FlyPanelTransectRow},
      {"layers.png", FlyPanelMapLayers, FlyPanelMapLayers, FlyPanelMapLayers},
      {"pencil2.png", FlyPanelDrawingFirst, FlyPanelDrawnKmzSave, FlyPanelDrawingFirst},
  };
  ButtonStyle style = barButtonStyle(metrics);
  f32 h = cursor->top - cursor->bottom;
  for (u32 i = 0; i < 4; ++i) {
    const Icon& icon = icons[i];
    DrawRect slot = takeStatusBarSlot(cursor, iconWidth);
    // The picture leaves a tenth of the bar's height free above and below, while the whole slot
    // takes the tap.
    DrawRect image = {slot.left, slot.right, slot.bottom + 0.1f * h, slot.top - 0.1f * h};
    drawImageInRect(&image, &image, IconDepth, AnchorCentre, 0, findImageAsset(icon.image), &renderer->uiTextured2d,
                    renderer);
    String none = emptyString();
    WidgetId id = WIDGET_ID(i);
    ButtonResult b = doButtonById(&none, &slot, ButtonDepth, &style, renderer, ui, &id);
    bool open = panelIn(s->openPanel, icon.first, icon.last);
    // Three icons close whichever of their panels is open. The waypoints icon closes only from the
    // plain row: tapped in the side view it goes back to the row, and tapped again it closes.
    if (b.clicked) {
      // The waypoints icon returns from the side view or settings to the plain row.
      bool closes = icon.opens == FlyPanelWaypointsRow ? s->openPanel == FlyPanelWaypointsRow : open;
      s->openPanel = closes ? FlyPanelNone : icon.opens;
      s->mapMinimized = 0;
      open = panelIn(s->openPanel, icon.first, icon.last);
    }
    // Uses the state after the tap, so the highlight changes in the same frame.
    if (open) drawFadedRect(slot, style.pressedFill, renderer);
  }
}

// The widget "Most recent payload type" chooses, then the strobe's while
// its status is under 10 s old.
void drawPayloadWidgets(FlyScreenState* s, Application* app, DrawRect* cursor, const ButtonStyle* style, UiState* ui,
                        RendererInterface* renderer, i64 now) {
  const PayloadState* payload = &app->drone.payload;
  const Preferences* preferences = &app->preferences;
  // At most one of these payload widgets is drawn. Each takes its room from the cursor, so the
  // order of the calls is the order on the bar from the right.
  switch (preferences->mostRecentPayloadType) {
    case PayloadKindAurex:
      drawPayloadCounterWidget(&s->openPanel, cursor, style, &payload->aurexState, &app->aurexDrops, ui, renderer,
                               &s->aurexIconStart, now);
      break;
    case PayloadKindTalvik:
      // This widget is given UTC milliseconds as its time, while its neighbours get the frame's
      // interface time. The two clocks must not be exchanged.
      drawChargeSlotsPanel(&s->openPanel, cursor, style, &payload->talvikState, &app->kobaDrops, preferences, ui,
                           renderer, getUtcTimeMs());
      break;
    case PayloadKindNimbril:
      drawPayloadCountButton(&s->openPanel, cursor, style, &payload->nimbrilState, ui, preferences, renderer, now);
      break;
    default: break;
  }
  drawPayloadIconButtons(&s->openPanel, cursor, style, payload, ui, renderer, now);
}

void drawStatusBar(FlyScreenState* s, Application* app, DrawRect bar, UiState* ui, RendererInterface* renderer,
                   i64 now) {
  const UiMetrics* metrics = &app->uiMetrics;
  // The cursor starts as an empty rectangle at the bar's right edge, and each widget moves its
  // left edge further left. What is left at the end goes to the head text, so that has to be drawn
  // last.
  DrawRect cursor = {bar.right, bar.right, bar.bottom, bar.top};
  ButtonStyle style = barButtonStyle(metrics);
  Drone* drone = &app->drone;
  Preferences* preferences = &app->preferences;
  drawPayloadWidgets(s, app, &cursor, &style, ui, renderer, now);
  drawBatteryWidget(&s->openPanel, &cursor, &style, &drone->vehicle, preferences, now, ui, renderer);
  // Only protocols 1 and 2 have receive statistics; with any other the link quality widget is
  // given null.
  u32 protocol = preferences->videoStream.protocol;
  const VideoReceiveStatistics* stream = protocol == 1   ? &app->svVideoStream.statistics
                                         : protocol == 2 ? &app->rtspClient.statistics
                                                         : nullptr;
  drawLinkQualityWidget(&s->openPanel, &cursor, &style, stream, ui, renderer);
  drawDroneStatusWidget(&s->openPanel, &cursor, &style, &app->droneLinkState.statistics[StatsDroneIn], drone, now, ui,
                        renderer);
  drawGpsWidget(&s->openPanel, &cursor, &style, &drone->vehicle, preferences, now, ui, renderer);
  // The head text ("DISCONNECTED", a mode and its warning) keeps the room it
  // needs: on a narrow window the four icons give up some of theirs, never
  // more than two fifths (a third left "DISCONNEC…" beside a payload's widget
  // at 800 pixels).
  f32 iconWidth = 1.4f * metrics->doubleRowHeight;
  // The room the head text needs is measured before the icons are placed, because they decide how
  // much is left for it.
  f32 headRoom = textLineWidth(sensorHealthText(&drone->vehicle, now), &style.label, renderer->fontMetrics) +
                 2 * style.labelInset + metrics->lineHeight;
  f32 left = cursor.left - 4 * iconWidth - bar.left;
  // The shortage is shared among the four icons. With 70 pixel icons, 120 pixels left over and 200
  // needed, each gives up 20 and becomes 50 wide. If 300 were needed, each would have to shrink to
  // 25, and the limit of three fifths keeps it at 42.
  if (left < headRoom) iconWidth = std::fmax(iconWidth - (headRoom - left) / 4, iconWidth * 3 / 5);
  drawBarIcons(s, &cursor, iconWidth, metrics, ui, renderer);
  drawSensorHealth(&s->openPanel, DrawRect{bar.left, cursor.left, bar.bottom, bar.top}, &style, &drone->vehicle, now,
                   ui, renderer);
}

// ---- The rows band and the hint box -------------------------------------------------

// A row of the band: the strip one doubleRowHeight below the band's bottom.
DrawRect takeRow(f32* bandBottom, const DrawRect* window, f32 height) {
  DrawRect row = {window->left, window->right, *bandBottom - height, *bandBottom};
  *bandBottom -= height;
  return row;
}

void drawHomePointRow(FlyScreenState* s, Application* app, f32* bandBottom, const DrawRect* window,
                      RendererInterface* renderer, i64 now) {
  const UiMetrics* metrics = &app->uiMetrics;
  DrawRect row = takeRow(bandBottom, window, metrics->doubleRowHeight);
  // The text is worked out anew in each frame, so a refusal left by a tap on the map disappears by
  // itself when its time is over.
  String text = homePointRowText(s, &app->drone.vehicle, &app->elevationMaps, now);
  TextStyle style = flyScreenBarTextStyle(metrics->lineHeight);
  DrawRect box = insetRectHorizontally(&row, metrics->margin * 2);
  TextLayoutResult layout;
  drawTextInRect(&layout, text, AnchorLeftCentre, &box, &row, RowLabelDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
}

void drawBandBackdrop(f32 bandBottom, const DrawRect* window, UiState* ui, RendererInterface* renderer) {
  // Drawn after the rows, when their total height is known, and placed behind them by its depth.
  // The bottom is rounded down just as the top of the free area is, so no gap opens between the
  // band and the map.
  DrawRect rect = {window->left, window->right, std::floor(bandBottom), window->top};
  drawColoredRect(rect, BackdropDepth, rect, 1, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  WidgetId id = WIDGET_ID(0);
  // Takes presses that land on the band beside its buttons. It comes after the rows' own widgets
  // and before the map pass, so such a press does not reach the map underneath.
  interactRect(&rect, 0, ui, &id);
}

// Lines of the hint text after one trailing newline is dropped.
i32 hintLineCount(ByteWriter* text) {
  // Changes the writer itself: the dropped newline is no longer drawn either. "a\nb\n" becomes
  // "a\nb" and counts as 2 lines. Empty text would count as 1, but drawHintBox returns before
  // asking.
  if (text->position > 0 && text->buffer[text->position - 1] == '\n') text->position -= 1;
  i32 lines = 1;
  for (i64 i = 0; i < text->position; ++i) lines += text->buffer[i] == '\n';
  return lines;
}

// The box of hint lines above the telemetry strip; returns the map's bottom
// offset from the window's bottom.
f32 drawHintBox(ByteWriter* hints, bool skipped, f32 telemetryTop, f32 cameraBarWidth, const ScreenChrome* chrome,
                Application* app, UiState* ui, RendererInterface* renderer) {
  const DrawRect& window = renderer->windowRect;
  // With no box to draw, the map starts right at the top of the telemetry strip.
  if (skipped || hints->position == 0) return telemetryTop - window.bottom;
  const UiMetrics* metrics = &app->uiMetrics;
  i32 lines = hintLineCount(hints);
  DrawRect box = {window.left, window.right - cameraBarWidth, telemetryTop, telemetryTop + lines * metrics->rowHeight};
  drawColoredRect(box, BackdropDepth, box, 1, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  WidgetId id = WIDGET_ID(0);
  interactRect(&box, 0, ui, &id);
  TextStyle style = flyScreenBarTextStyle(metrics->lineHeight);
  style.outlineColor = TextOutlineColor;
  // Adding the content's left edge before halving centres the text in the part beside the frame's
  // corner button. With the window from 0 to 960 and the content starting at 60, the centre is 510
  // and not 480.
  DrawPoint centre = {(box.left + box.right + chrome->contentLeft) / 2, (box.bottom + box.top) / 2};
  TextLayoutResult layout;
  drawAlignedTextInRect(&layout, hints, AnchorCentre, centre, RowLabelDepth, &box, &style, renderer);
  // Rounded up so that the map begins on a whole pixel and does not reach under the box.
  return std::ceil(box.top - window.bottom);
}

// ---- Status messages and side panels ------------------------------------------------

void drawStatusMessagesPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect panel, UiState* ui,
                             RendererInterface* renderer, i64 now) {
  const UiMetrics* metrics = &app->uiMetrics;
  PanZoomView* view = &s->statusListView;
  f32 unit = metrics->rowHeight;
  // The row height is a divisor below, and an empty panel has nothing to show. The negated
  // comparisons also turn away NaN.
  if (!(unit > 0) || !(panel.right > panel.left) || !(panel.top > panel.bottom)) return;
  // One row is one world unit. The list starts at y = 0 and runs down into negative values. Its
  // lower end was measured in the previous frame, as the rows are counted only while they are
  // drawn.
  WorldBox content = {0, (panel.right - panel.left) / unit, s->statusListBottom, 0};
  updatePanZoomView(view, &panel, &panel, &content, 0, platform->input.wheelSteps, 1);
  drawScrollbar(4, ScrollbarColor, RowLabelDepth, view, renderer);
  TextStyle style = flyScreenBarTextStyle(metrics->lineHeight);
  f32 inset = 0.2f * metrics->lineHeight;
  DrawRect crop = insetRectHorizontally(&view->screenRect, inset);
  f64 y = 0;
  TextLayoutResult layout;
  auto rowCentre = [&](f64 top) { return worldToScreen(DrawPoint64{0, top - 0.5}, view); };
  const VehicleState* v = &app->drone.vehicle;
  // A sensor is listed when it is present and enabled but not healthy. With present 0111, enabled
  // 0011 and health 0001 in binary, only bit 1 is left.
  u64 failing = v->sensorsPresent & v->sensorsEnabled & ~v->sensorsHealth;
  for (u32 bit = 0; bit < 64; ++bit) {
    if (!((failing >> bit) & 1)) continue;
    DrawPoint at = rowCentre(y);
    // Rows out of sight are not drawn but still move y on, because y also measures the length of
    // the list.
    if (at.y > crop.bottom - unit && at.y < crop.top + unit) {
      drawAlignedText(&layout, sensorErrorText(bit), AnchorLeftCentre, DrawPoint{crop.left, at.y}, RowLabelDepth, &crop,
                      &style, renderer);
    }
    y -= 1;
  }
  const StatusTextRing* ring = &v->statusTexts;
  i64 utcNow = getUtcTimeMs(), localOffset = getLocalTimeOffsetMs();
  // Walks from the head back to the tail, so the newest text comes first. Equal head and tail mean
  // an empty ring. The index is one byte wide and steps from 0 to 255 by itself, which the ring's
  // layout has to match.
  for (u8 i = ring->head; i != ring->tail;) {
    i -= 1;
    const StatusTextEntry* entry = &ring->entries[i];
    DrawPoint at = rowCentre(y);
    if (at.y > crop.bottom - unit && at.y < crop.top + unit) {
      drawAlignedText(&layout, statusTextAgeText(now - (i64)entry->time, utcNow, localOffset), AnchorLeftCentre,
                      DrawPoint{crop.left, at.y}, RowLabelDepth, &crop, &style, renderer);
      // Limits the stored length to the entry's capacity, so that the writer below never covers
      // bytes beyond the text.
      u16 length = entry->length < StatusTextCapacity ? entry->length : (u16)StatusTextCapacity;
      ByteWriter text = makeByteWriter((void*)entry->text, length);
      text.position = length;
      DrawRect textCrop = crop;
      // The first 3.5 line heights are kept for the age, so all the messages start in one column.
      textCrop.left = crop.left + 3.5f * metrics->lineHeight;
      drawTextLines(&layout, &text, AnchorLeftCentre, DrawPoint{textCrop.left, at.y}, RowLabelDepth, &textCrop, &style,
                    0, 0, DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    }
    y -= 1;
  }
  if (y == 0) {
    // An empty list says why, rather than leaving a blank panel.
    bool heard = v->lastMessageTime != 0 && now - v->lastMessageTime <= FlyScreenFreshness;
    String empty = makeString(heard ? "No status messages from the drone yet"
                                    : "No drone connected: its status messages appear here");
    drawTextInRect(&layout, empty, AnchorCentre, &crop, &crop, RowLabelDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
  }
  // The list is never shorter than the panel. With rows of 20 pixels in a panel 400 high the
  // minimum is -20: five rows still give -20, while 35 rows give -35 and can be scrolled. The next
  // frame uses the result.
  f64 minimum = -(f64)(panel.top - panel.bottom) / unit;
  s->statusListBottom = y < minimum ? y : minimum;
  handlePanZoomInput(view, ui);
  drawColoredRect(panel, BackdropDepth, panel, 1, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

// A tracked PX4 parameter by name; null when the autopilot's table has none.
ParameterRecord* findPx4Parameter(Px4ControlState* px4, const char* name);

// The panels that lie over the left of the map, and the place they take:
// half the free area, at least twelve lines wide.
bool leftPanelOpen(u32 panel) {
  // This has to name the same panels that drawSidePanels and drawFilePanels draw. FlyScreen takes
  // the part of the map still visible from it, so a panel left out would cover the scale bar and
  // the notices.
  return panel == FlyPanelWaypointsSideView || panel == FlyPanelMapLayers || panel == FlyPanelWaypointsSettings ||
         panel == FlyPanelTransectSettings || panel == FlyPanelMissionFiles || panel == FlyPanelDrawnKmzList ||
         panel == FlyPanelDrawnKmzSave;
}

DrawRect leftPanelRect(const DrawRect* area, f32 lineHeight) {
  // With a line height of 20 the minimum is 240 pixels. An area 800 wide gives a panel of 400, one
  // 400 wide gives 240 instead of 200, and one only 200 wide is filled completely.
  f32 width = (area->right - area->left) / 2;
  if (width < 12 * lineHeight) width = std::fmin(12 * lineHeight, area->right - area->left);
  return DrawRect{area->left, area->left + width, area->bottom, area->top};
}

// The panels over the left of the map: the waypoint side view (29) and the
// map layers menu (34). The mission and transect settings (30, 32), the
// mission files (33) and the drawn-KMZ panels (39, 40) take this place too.
void drawSidePanels(FlyScreenState* s, Application* app, Platform* platform, const DrawRect* area, UiState* ui,
                    TextInputState* textInput, RendererInterface* renderer, i64 now) {
  u32 panel = s->openPanel;
  if (panel != FlyPanelWaypointsSideView && panel != FlyPanelMapLayers && panel != FlyPanelWaypointsSettings &&
      panel != FlyPanelTransectSettings) {
    return;
  }
  const UiMetrics* metrics = &app->uiMetrics;
  DrawRect rect = leftPanelRect(area, metrics->lineHeight);
  if (!(rect.right > rect.left) || !(rect.top > rect.bottom)) return;
  if (panel == FlyPanelWaypointsSettings) {
    drawWaypointSettingsPanel(s, app, platform, rect, ui, textInput, renderer, now);
    return;
  }
  if (panel == FlyPanelTransectSettings) {
    drawTransectSettingsPanel(s, app, platform, rect, ui, textInput, renderer, now);
    return;
  }
  if (panel == FlyPanelMapLayers) {
    static const MapLayerLists noLists = {};
    drawMapLayersMenu(platform, ui, renderer, &app->preferences, &noLists, app->elevationMaps.statusText,
                      app->h264Decoder.textureSlot, &app->tileMaps, &s->panelViews[0], rect);
    return;
  }
  Drone* drone = &app->drone;
  // Both heights stay 0 unless a PX4 has sent the parameters. Reads are requested in each frame
  // the panel is open, and a value counts only once its receive time is set, so the first frames
  // draw without the limits.
  f64 maximum = 0, returnAltitude = 0;
  if (drone->vehicle.autopilotKind == AutopilotPx4) {
    ParameterRecord* action = findPx4Parameter(&drone->px4, "GF_ACTION");
    ParameterRecord* ret = findPx4Parameter(&drone->px4, "RTL_RETURN_ALT");
    if (action) requestParameterRead(action, now);
    if (ret) requestParameterRead(ret, now);
    // The vertical limit matters only if the fence has an action, so it is asked for only after a
    // value other than 0 has arrived for that.
    if (action && action->receiveTime != 0 && action->currentValue != 0) {
      ParameterRecord* vertical = findPx4Parameter(&drone->px4, "GF_MAX_VER_DIST");
      if (vertical) {
        requestParameterRead(vertical, now);
        if (vertical->receiveTime != 0 && std::isfinite(vertical->currentValue)) maximum = vertical->currentValue;
      }
    }
    if (ret && ret->receiveTime != 0 && std::isfinite(ret->currentValue)) returnAltitude = ret->currentValue;
  }
  waypointMissionSideView(&app->missionEditor, &app->elevationMaps, &drone->vehicle, maximum, returnAltitude, &rect,
                          MissionSideViewDepth, metrics->textSize, &s->sideView, ui, &app->preferences, renderer);
}

// The file panels over the left of the map: mission files (33), the saved
// drawings to load (39) and to save (40).
void drawFilePanels(FlyScreenState* s, Application* app, Platform* platform, const DrawRect* area, UiState* ui,
                    RendererInterface* renderer, TextInputState* textInput) {
  u32 panel = s->openPanel;
  if (panel != FlyPanelMissionFiles && panel != FlyPanelDrawnKmzList && panel != FlyPanelDrawnKmzSave) return;
  const UiMetrics* m = &app->uiMetrics;
  DrawRect rect = leftPanelRect(area, m->lineHeight);
  if (panel == FlyPanelMissionFiles) {
    drawMissionFilesPanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer, textInput,
                          &app->preferences, &app->missionEditor, &app->geofence, &app->transectRegion,
                          &app->missionList, &s->missionFilesView, &s->missionFilesSelection, &s->entryText, rect,
                          &app->missionFileRequest);
  } else if (panel == FlyPanelDrawnKmzList) {
    KmzImportRequest* import = &app->kmzImport;
    drawDrawnKmzListPanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer, &app->exportedKmzList,
                          &s->drawnKmzListView, rect, &import->request, &import->mergeFlag, &import->target, 1);
  } else {
    drawDrawnKmzSavePanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer, textInput,
                          &app->kmzEditor, &app->exportedKmzList, &s->drawnKmzSaveView, &s->drawnKmzRenameId,
                          &s->entryText, rect, &app->preferences);
  }
}

// ---- The video pass -----------------------------------------------------------------

// The inset's corner from a pointer held on it: right or left of the free
// area's centre, the lower choice below it.
Anchor insetCornerAt(DrawPoint pointer, const DrawRect* area) {
  // Screen y grows upwards, so a smaller y is lower. A pointer exactly on a centre line counts as
  // right and as top.
  DrawPoint c = rectCenter(*area);
  bool right = pointer.x >= c.x, below = pointer.y < c.y;
  if (right) return below ? AnchorBottomRight : AnchorTopRight;
  return below ? AnchorBottomLeft : AnchorTopLeft;
}

// A held pointer drags the inset's corner; a tap reports a click.
bool interactInset(FlyScreenState* s, const DrawRect* inset, const DrawRect* area, bool draggable,
                   Preferences* preferences, UiState* ui, const WidgetId* id) {
  PointerInteraction in = interactRect(inset, 0, ui, id);
  if (in.down && draggable && in.primaryPointer >= 0 && in.primaryPointer < (i32)PointerSlotCount) {
    const PointerRecord* p = &ui->pointers[in.primaryPointer];
    // The squared distance is compared with the squared tolerance, which needs no root: with a
    // tolerance of 100, a move by 6 and 9 pixels gives 117 and starts a drag. A long hold starts
    // one too. Once active, the drag lasts until the release, even if the pointer comes back to
    // where it was pressed.
    f64 dx = p->x - p->pressX, dy = p->y - p->pressY;
    bool dragging = s->insetDrag.active || dx * dx + dy * dy > ui->tapToleranceSquared ||
                    (in.pointerFlags[in.primaryPointer] & PointerHoldPhase);
    if (dragging) {
      s->insetDrag.active = 1;
      s->insetDrag.pointer = in.primaryPointer;
      // The corner is stored while the pointer is still down, so the inset jumps to the new corner
      // during the drag and stays there afterwards.
      preferences->minimapMinivideoCorner = insetCornerAt(DrawPoint{p->x, p->y}, area);
    }
  } else {
    s->insetDrag.active = 0;
  }
  return in.tapped != 0;
}

// Made once per frame, after the panels have had their taps. The video pass and the map pass both
// read it, so they agree on which view is the large one and which corner is taken.
struct ViewPlan {
  u32 videoAvailable;
  u32 videoPass;  // 1: the video is the main view, the map the inset
  DrawRect freeArea;
  DrawRect shownArea;  // the free area less an open panel over its left
  Anchor corner;
};

// Where the video is drawn as the main view: leaning to the side away from
// the inset's corner.
DrawRect mainVideoRect(const H264Decoder* decoder, Anchor insetCorner, const DrawRect* area) {
  // Until the decoder knows the picture size, 16 to 9 is assumed, which also avoids a zero aspect.
  // Adding 4 modulo 8 steps half way round the eight outer anchors to the opposite one: 1 gives 5,
  // and 6 gives 2.
  f32 aspectW = decoder->width ? (f32)decoder->width : 16, aspectH = decoder->height ? (f32)decoder->height : 9;
  return fitAspectInRect(aspectW, aspectH, (Anchor)((insetCorner + 4) % 8), area);
}

// Returns whether the head-up display was drawn, and with it the hint text.
bool drawVideoPass(FlyScreenState* s, Application* app, const ViewPlan* plan, const ByteWriter* hints,
                   i64 wheelSteps, UiState* ui, RendererInterface* renderer, i64 now) {
  if (!plan->videoAvailable) return false;
  Drone* drone = &app->drone;
  // Cleared before the controls below run, so a zoom request does not carry over from the previous
  // frame.
  drone->gimbal.zoomRequest = 0;
  const H264Decoder* decoder = &app->h264Decoder;
  f32 aspectW = decoder->width ? (f32)decoder->width : 16, aspectH = decoder->height ? (f32)decoder->height : 9;
  // videoPass is also 0 while the keypad or the camera menu is open and while the minimap is
  // hidden. The video is then full size but on the inset's layer, and so lies in front of the map,
  // which is still drawn over the free area.
  f32 layer = plan->videoPass == 0 ? InsetLayer : MainLayer;
  const DrawRect& area = plan->freeArea;
  if (s->mapMinimized == 0) {
    // The inset is 30 percent of the size the video would have in the free area: in 1600 by 900 a
    // 16 to 9 picture becomes 480 by 270.
    DrawRect fitted = fitAspectInRect(aspectW, aspectH, AnchorCentre, &area);
    // While one of the camera panels 20 to 22 is open, the inset is held in the top right corner
    // and cannot be dragged. The corner the user chose stays stored and returns when the panel
    // closes.
    Anchor corner = panelIn(s->openPanel, FlyPanelCameraConfig, FlyPanelGremsyLynx) ? AnchorTopRight : plan->corner;
    DrawRect inset = alignRectInRect(0.3f * (fitted.right - fitted.left), 0.3f * (fitted.top - fitted.bottom), corner,
                                     &area);
    drawImageInRect(&inset, &inset, layer + 0.01f, AnchorCentre, 1, (i32)decoder->textureSlot, &renderer->uiTextured2d,
                    renderer);
    WidgetId id = WIDGET_ID(0);
    bool draggable = !panelIn(s->openPanel, FlyPanelCameraConfig, FlyPanelGremsyLynx);
    // A tap swaps the views. It also closes the open panel.
    if (interactInset(s, &inset, &area, draggable, &app->preferences, ui, &id)) {
      s->openPanel = FlyPanelNone;
      s->mapMinimized = 1;
    }
    return false;
  }
  bool keys = s->openPanel == FlyPanelExposureKeypad || s->openPanel == FlyPanelCameraMenuCross;
  // With the keys open the video is placed as if the inset were at the bottom right, so it leans
  // to the opposite side. drawMapPass repeats this calculation to find the strip left for the
  // compass, so the two calls must stay alike.
  DrawRect video = mainVideoRect(decoder, keys ? AnchorBottomRight : plan->corner, &area);
  drawImageInRect(&video, &video, layer + 0.01f, AnchorCentre, 1, (i32)decoder->textureSlot, &renderer->mapTextured2d,
                  renderer);
  // The exposure keypad (23) or the camera menu cross (27) take the head-up
  // display's place; otherwise the head-up display, whose tap brings the map back.
  if (s->openPanel == FlyPanelExposureKeypad) {
    drawExposureKeypad(area, app->uiMetrics.lineHeight, drone, ui, renderer);
    return false;
  }
  if (s->openPanel == FlyPanelCameraMenuCross) {
    drawCameraMenuCross(area, app->uiMetrics.lineHeight, drone, ui, renderer);
    return false;
  }
  // The display works on a copy of the drone's state, and applyHudDemands carries what it asks for
  // back to the drone. The steps must stay in this order, or a demand made in this frame would be
  // lost.
  HudDroneState hud = readHudDroneState(drone);
  u32 tapped = drawHud(&s->hud, video, layer + 0.02f, 0, app->uiMetrics.lineHeight, wheelSteps, &hud, hints,
                       &app->preferences, ui, renderer, now);
  applyHudDemands(&hud, drone);
  if (tapped) s->mapMinimized = 0;
  return true;
}

// ---- The map pass -------------------------------------------------------------------

// A tracked PX4 parameter by name; null when the autopilot's table has none.
ParameterRecord* findPx4Parameter(Px4ControlState* px4, const char* name) {
  // Parameter names in MAVLink have at most 16 characters and may fill all of them without a
  // terminator, hence the bounded comparison. The name tables and the records share their index,
  // so their order must match.
  for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
    if (strncmp(px4TrackedIntegerNames[i], name, 16) == 0) return &px4->integerParameters[i];
  }
  for (i32 i = 0; i < Px4TrackedRealCount; ++i) {
    if (strncmp(px4TrackedRealNames[i], name, 16) == 0) return &px4->realParameters[i];
  }
  return nullptr;
}

// The metres per turn of longitude at a latitude.
f64 metresPerTurn(f64 latitude) { return 360 * getMetersPerDegreeLongitude(latitude); }

// Centres the map on the drone once, at the first known position. The flag is kept in the
// Application and not in the screen's state. While any value is not finite the flag stays unset,
// and the next frame tries again.
void frameOnDrone(Application* app, PanZoomView* view) {
  const VehicleState* v = &app->drone.vehicle;
  if (app->frame.flyScreenFramed || v->positionTime == 0) return;
  LngLat p = getDronePosition(v);
  MapPoint m = mapPointOfLngLat(p);
  // The scale is in pixels per full turn of longitude, chosen so that one line height covers 20
  // metres. With a line height of 20 that is one pixel per metre, or about 40 million at the
  // equator.
  f64 scale = metresPerTurn(p.latitude) * app->uiMetrics.lineHeight / 20;
  if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(scale)) return;
  setViewCenterAndScale(view, DrawPoint64{m.x, m.y}, scale);
  app->frame.flyScreenFramed = 1;
}

void drawScaleBar(const PanZoomView* view, const DrawRect* area, const UiMetrics* metrics, u32 units,
                  RendererInterface* renderer, f32 depth) {
  f64 latitude = mapYToLatitude(view->centre.y);
  // Without a positive scale this is NaN, which chooseScaleBarStep refuses, so no bar is drawn.
  f64 metresPerPixel = view->scale > 0 ? metresPerTurn(latitude) / view->scale : NAN;
  ScaleBarStep step = chooseScaleBarStep(6 * metrics->textSize * metresPerPixel, units);
  if (!step.valid) return;
  f64 segmentPixels = step.segmentMetres / metresPerPixel;
  f64 quarter = (area->right - area->left) / 4.0;
  if (!(segmentPixels > 0) || !std::isfinite(segmentPixels)) return;
  // Counts the whole segments that fit into a quarter of the area on each side of the centre, so
  // the bar is at most half the area wide. In an area of 1200 pixels with segments of 100 there
  // are 3 on each side. If not even one fits, nothing is drawn.
  f64 ticks = std::floor(quarter / segmentPixels);
  if (!(ticks >= 1)) return;
  if (ticks > 1000) ticks = 1000;
  f32 cx = (area->left + area->right) / 2, y = area->bottom + metrics->textSize;
  f32 tick = metrics->textSize / 3, thickness = metrics->margin / 2 > 1 ? metrics->margin / 2 : 1;
  f32 half = (f32)(ticks * segmentPixels);
  const DrawRect& crop = *area;
  Line2dBatch* lines = &renderer->uiLine2d;
  drawLine(DrawPoint{cx - half, y}, DrawPoint{cx + half, y}, depth, crop, MapLineColor, thickness, lines);
  // Marks both ends and the middle as well: 3 segments on each side give 7 ticks.
  for (f64 k = -ticks; k <= ticks; k += 1) {
    f32 x = cx + (f32)(k * segmentPixels);
    drawLine(DrawPoint{x, y}, DrawPoint{x, y + tick}, depth, crop, MapLineColor, thickness, lines);
  }
  String label;
  // The label gives the length of the whole bar and not of one segment: 3 segments of 10 metres on
  // each side read "60 m".
  formatIntCStr(&label, "@ @", (i64)(2 * ticks) * step.power, step.unit);
  TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, metrics->textSize, 0.03f, 0};
  TextLayoutResult layout;
  drawAlignedText(&layout, label, AnchorBottomCentre, DrawPoint{cx, y + tick}, depth, &crop, &style, renderer);
}

// The return-to-home limit of a PX4 drone as two circles around home.
void drawMaxFlightRadius(Application* app, const PanZoomView* view, const UiMetrics* metrics,
                         RendererInterface* renderer, f32 layer, i64 now) {
  Drone* drone = &app->drone;
  const VehicleState* v = &drone->vehicle;
  if (v->autopilotKind != AutopilotPx4) return;
  ParameterRecord* action = findPx4Parameter(&drone->px4, "GF_ACTION");
  if (!action) return;
  // Asked for in each frame before the value is tested, because otherwise the first value would
  // never be requested. The distance below is read only when the fence has an action.
  requestParameterRead(action, now);
  if (action->receiveTime == 0 || action->currentValue == 0) return;
  ParameterRecord* distance = findPx4Parameter(&drone->px4, "GF_MAX_HOR_DIST");
  if (!distance) return;
  requestParameterRead(distance, now);
  f64 metres = distance->currentValue;
  if (distance->receiveTime == 0 || !(metres > 0) || !std::isfinite(metres) || v->homeTime == 0) return;
  LngLat home = getHomePosition(v);
  f64 perTurn = metresPerTurn(home.latitude);
  if (!(perTurn > 0)) return;
  // Metres become turns of longitude at the home's latitude and then pixels. Where a turn is 40
  // million metres and the scale 40 million pixels, 500 metres give a radius of 500 pixels.
  f64 r = metres / perTurn * view->scale;
  // Takes the copy of the home point nearest to the view, so the circle still shows when the map
  // is centred on the other side of the 180 degree meridian.
  f64 x = recentreMapX(longitudeToMapX(home.longitude, 0), view->centre.x);
  DrawPoint c = projectMapPoint(x, latitudeToMapY(home.latitude), view);
  if (!std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y) || r > 1e7) return;
  f32 lh = metrics->lineHeight;
  const DrawRect& crop = view->screenRect;
  // Enough segments for a smooth edge, bounded for circles far larger than the view.
  i32 segments = (i32)std::fmin(720, std::fmax(32, r / 4));
  // The light circle lies a thirtieth of a line height inside the dark one, which therefore forms
  // its outer edge: 1 pixel at a line height of 30.
  f64 inner = r - lh / 30;
  for (i32 i = 0; i < segments; ++i) {
    f64 a0 = 2 * Pi * i / segments, a1 = 2 * Pi * (i + 1) / segments;
    DrawPoint p0 = {c.x + (f32)(inner * std::cos(a0)), c.y + (f32)(inner * std::sin(a0))};
    DrawPoint p1 = {c.x + (f32)(inner * std::cos(a1)), c.y + (f32)(inner * std::sin(a1))};
    drawLine(p0, p1, layer + 0.0035f, crop, MapLineColor, 2, &renderer->mapLine2d);
    DrawPoint q0 = {c.x + (f32)(r * std::cos(a0)), c.y + (f32)(r * std::sin(a0))};
    DrawPoint q1 = {c.x + (f32)(r * std::cos(a1)), c.y + (f32)(r * std::sin(a1))};
    drawLine(q0, q1, layer + 0.0035f, crop, MapLineOutlineColor, 2, &renderer->mapLine2d);
  }
  // A small circle gets no label, as the text would be larger than the circle.
  if (r <= 3 * metrics->textSize) return;
  // With home in the upper half of the view the label goes to the circle's lower edge, otherwise
  // to the upper one. Either way it is on the side towards the middle of the screen.
  bool above = c.y >= view->screenCentre.y;
  DrawPoint at = {c.x, above ? c.y - (f32)r : c.y + (f32)r};
  TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, metrics->textSize, 0.03f, 0};
  TextLayoutResult layout;
  drawAlignedText(&layout, makeString("Max flight radius"), above ? AnchorTopCentre : AnchorBottomCentre, at,
                  layer + 0.0035f, &crop, &style, renderer);
}

// Returns the balloon drawn; empty when none.
DrawRect drawCoordinateCallout(FlyScreenState* s, Application* app, PanZoomView* view, UiState* ui,
                               RendererInterface* renderer, f32 layer) {
  if (!s->readout.shown) return DrawRect{};
  LngLat l = mapPointToLngLat(s->readout.position);
  String text;
  formatStrStr(&text, "@\n@", formatLatitude(l.latitude, app->preferences.latLngFormat),
               formatLongitude(l.longitude, app->preferences.latLngFormat));
  // The height line is added only when the elevation is known; otherwise the balloon shows the
  // coordinates alone.
  f32 ground = elevationAt(&app->elevationMaps, l, ElevationUnknown);
  if (ground != ElevationUnknown) {
    // The first two lines are copied because text is also the output of the format call below.
    String line = text;
    formatStrStr(&text, "@\n@ MSL", line, formatHeight(ground, 0.1, app->preferences.units));
  }
  f64 x = recentreMapX(s->readout.position.x, view->centre.x);
  DrawPoint at = projectMapPoint(x, s->readout.position.y, view);
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return DrawRect{};
  MapCalloutResult callout =
      drawMapCallout(&text, app->uiMetrics.lineHeight, at, layer + 0.211f, view, ui, renderer);
  // A tap hides the balloon from the next frame on. Its rectangle is still returned, as it has
  // been drawn in this one and the tile failure notice has to keep clear of it.
  if (callout.tapped) s->readout.shown = 0;
  return callout.balloon;
}

// The video draped over the terrain from the drone's camera: the drone at
// the home's ground elevation plus its height above home, looking along the
// gimbal's attitude turned into the earth frame.
void drawProjectedVideo(Application* app, const PanZoomView* view, RendererInterface* renderer, f32 depth) {
  const Drone* drone = &app->drone;
  const VehicleState* v = &drone->vehicle;
  const H264Decoder* decoder = &app->h264Decoder;
  if (!app->preferences.showProjectedVideoFeed || decoder->textureSlot == 0 || v->homeTime == 0 ||
      v->positionTime == 0) {
    return;
  }
  f32 ground = elevationAt(&app->elevationMaps, getHomePosition(v), ElevationUnknown);
  if (ground == ElevationUnknown) return;
  LngLat p = getDronePosition(v);
  // Height above sea level: ground of 120 metres at home and a drone 50 metres above home give
  // 170.
  f64 height = (f64)ground + v->relativeAltitude;
  Quaternion q = drone->gimbal.attitude;
  f64 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A gimbal that reports no attitude (zero) or a broken one shows nothing.
  if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude) || !std::isfinite(height) ||
      !std::isfinite(length) || !(length > 1e-9)) {
    return;
  }
  // Scaled to length 1, as a rotation needs. The test above has already turned away lengths close
  // to zero, which would make this division meaningless.
  q = Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
  EcefPosition e = lngLatToEcef(p, height);
  f64 camera[3] = {e.x, e.y, e.z};
  Quaternion orientation = multiplyQuaternions(q, getLocalFrameQuaternion(p));
  // The default camera view: 51 degrees across, the picture's 1440 x 960 part.
  f64 tanV = std::tan(25.5 * Pi / 180) * 960 / 1440;
  // tanV is the tangent of half the vertical angle: 0.477 for 25.5 degrees, times 960 / 1440,
  // gives 0.318. The coverage is the share of the picture used: 0.75 of its width and 0.889 of its
  // height, as 1440 by 960 is of 1920 by 1080.
  projectToGeocentricMesh(app->elevationMaps.quadtrees, app->elevationMaps.loadedMask, view, camera, orientation, tanV,
                          ImageCoverage{0.125f, 0.875f, 0.111f, 1.0f}, 1, (i32)decoder->textureSlot, depth, renderer);
}

// The wanted area of the elevation loader: the view's corners while it
// spans less than a quarter degree of longitude.
void wantElevationInView(Application* app, const PanZoomView* view) {
  const DrawRect& r = view->screenRect;
  DrawPoint corners[4] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}};
  LngLatBox box = emptyLngLatBox();
  f64 reference = 0;
  for (i32 i = 0; i < 4; ++i) {
    DrawPoint64 w = screenToWorld(corners[i], view);
    LngLat l = {mapXToLongitude(w.x), mapYToLatitude(w.y)};
    // One corner that is not finite gives up the whole update, and the region wanted before stays
    // in force.
    if (!std::isfinite(l.longitude) || !std::isfinite(l.latitude)) return;
    if (i == 0) reference = l.longitude;
    // The corners are brought close to the first one, so a view across the 180 degree meridian
    // stays narrow: 179.9 and -179.9 become 179.9 and 180.1, a width of 0.2 degrees and not 359.8.
    l.longitude = wrapAngleNear(l.longitude, reference);
    growLngLatBox(l, &box);
  }
  // A wider view leaves the wanted region as it was, so zooming out does not ask for a large
  // stretch of terrain.
  if (box.east - box.west < 0.25) app->elevationMaps.wantedRegion = box;
}

// Home move by the drone link's request record: the pilot's choice becomes
// its home request and the chaining setting.
void takeHomeMove(const HomeMoveRequest* request, const HomePointFlags* flags, Application* app) {
  Px4ControlState* px4 = &app->drone.px4;
  app->preferences.automaticallyChainHomeToGCSPosition = flags->homeFollowsController;
  // State 2 means that a point was chosen in this call; any other state leaves the drone's request
  // alone. The two marks cleared here belong to the earlier request and must not count for the new
  // one.
  if (request->state == 2) {
    px4->homeRequestMode = HomeRequestAtPoint;
    px4->requestedHomeLongitude = request->position.longitude;
    px4->requestedHomeLatitude = request->position.latitude;
    px4->flewSinceRequest = 0;
    px4->setHomeTime = 0;
  }
}

HomeMoveRequest currentHomeMove(const Application* app) {
  const Px4ControlState* px4 = &app->drone.px4;
  HomeMoveRequest r = {};
  // Returns state 3 or 0 but never 2. A 2 found after a call that was given this record is
  // therefore a new choice, which the callers rely on.
  if (px4->homeRequestMode == HomeRequestAtGroundStation) r.state = 3;
  r.position = LngLat{px4->requestedHomeLongitude, px4->requestedHomeLatitude};
  return r;
}

void applyMapTaps(FlyScreenState* s, Application* app, const PanZoomTaps* taps, i64 now) {
  // Handles each tap by the panel that is open. With none of the listed panels open, the first tap
  // shows the coordinate callout.
  for (u32 i = 0; i < taps->count && i < PointerSlotCount; ++i) {
    MapPoint tap = {taps->points[i].x, taps->points[i].y};
    if (!std::isfinite(tap.x) || !std::isfinite(tap.y)) continue;
    // Read again for each tap, because a tap handled before may have closed the panel.
    u32 panel = s->openPanel;
    if (panel == FlyPanelGeofenceRow) {
      addTappedGeofenceVertex(&app->geofence, tap);
    } else if (panel == FlyPanelTransectRow) {
      addTappedTransectVertex(&app->transectRegion, tap);
    } else if (panel == FlyPanelWaypointsRow) {
      LngLat l = mapPointToLngLat(tap);
      f32 ground = elevationAt(&app->elevationMaps, l, ElevationUnknown);
      f64 altitude = tappedWaypointAltitude(&app->preferences, ground != ElevationUnknown, ground,
                                            app->missionEditor.referenceElevation);
      // Passing the present count as the index appends the waypoint to the end of the mission.
      insertWaypoint(&app->missionEditor, app->missionEditor.waypointCount, tap, altitude, 0);
    } else if (panelIn(panel, FlyPanelDrawingFirst, FlyPanelDrawingToolsLast)) {
      placeKmzEditorItem(&app->kmzEditor, tap);
    } else if (panel == FlyPanelHomeCallout) {
      s->openPanel = FlyPanelNone;
    } else if (panel == FlyPanelHomePointRow) {
      // Only the first tap of a frame can move the home point. moveHomeOnTap works on local
      // copies, and takeHomeMove then stores them. After a refusal the state is not 2, so the
      // drone's request stays as it was.
      if (i == 0) {
        HomeMoveRequest request = currentHomeMove(app);
        HomePointFlags flags = {0, app->preferences.automaticallyChainHomeToGCSPosition};
        HomeTapContext context = homeTapContext(app, now);
        moveHomeOnTap(s, &context, mapPointToLngLat(tap), &request, &flags, now);
        takeHomeMove(&request, &flags, app);
      }
    } else if (i == 0) {
      s->readout.shown = 1;
      s->readout.position = tap;
    }
  }
}

// Tiles that could not be had leave the map blank: one line on the map says
// why (the newest reason the tile loader logged), once for the whole map. An
// open coordinate callout near the map's top (a tap under the top bar) would
// cover it: the line moves down below the balloon.
void drawTileFailureNotice(const TileMaps* tiles, DrawRect map, DrawRect callout, f32 layer,
                           const UiMetrics* metrics, RendererInterface* renderer) {
  String failure = newestTileFailure(tiles);
  if (failure.length == 0) return;
  f32 line = metrics->lineHeight;
  // The box is a fixed strip below the map's top edge, wide enough for the longest line. On a map
  // too narrow for it there is no notice.
  DrawRect box = {map.left + 2 * line, map.right - 3 * line, map.top - 1.6f * line, map.top - 0.3f * line};
  if (!(box.right > box.left)) return;
  DrawRect reach = {box.left - 0.3f * line, box.right + 0.3f * line, box.bottom - 0.15f * line, box.top + 0.15f * line};
  // The box is compared with its backdrop's margins added, so the backdrop does not touch the
  // balloon either.
  bool covered = callout.left < reach.right && reach.left < callout.right && callout.bottom < reach.top &&
                 reach.bottom < callout.top;
  if (covered) {
    // Moves the strip to 0.3 lines below the balloon. With a line of 20 and the map's top at 1000
    // the strip runs from 968 to 994; a balloon that ends at 950 moves it down by 50, to 918 to
    // 944. If that leaves the map, nothing is drawn.
    f32 drop = box.top - (callout.bottom - 0.3f * line);
    box.top -= drop;
    box.bottom -= drop;
    if (box.bottom < map.bottom) return;
  }
  TextStyle style = flyScreenBarTextStyle(0.8f * line);
  TextLayoutResult layout;
  drawTextInRect(&layout, failure, AnchorCentre, &box, &map, layer + 0.01f, &style, 0, 0, DrawPoint{0, 0}, renderer);
  // Follows the bounds of the text as laid out, so it can only be drawn after it. The slightly
  // lower depth puts it behind the text.
  DrawRect back = {layout.bounds.left - 0.3f * line, layout.bounds.right + 0.3f * line,
                   layout.bounds.bottom - 0.15f * line, layout.bounds.top + 0.15f * line};
  drawColoredRect(back, layer + 0.009f, map, 0, 0.2f * line, BackdropColor, BackdropColor, &renderer->mapColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

// Moves the view first, then draws the map's contents from the front to the basemap at the back.
// The markers, editors and buttons get their chance at a press on the way, and the map's own
// panning and taps come last. A new layer that reacts to presses has to be drawn before that last
// step.
void drawMapPass(FlyScreenState* s, Application* app, Platform* platform, const ViewPlan* plan, UiState* ui,
                 RendererInterface* renderer, i64 now) {
  const UiMetrics* metrics = &app->uiMetrics;
  Preferences* preferences = &app->preferences;
  PanZoomView* view = &app->flyScreenMapView;
  bool inset = plan->videoPass == 1;
  f32 layer = inset ? InsetLayer : MainLayer;
  // Camera panels 20 to 22 (configuration dialog, Gremsy Vio and Lynx) are
  // drawn with the side panels, before the map takes its presses.
  DrawRect mapRect = plan->freeArea;
  if (inset) {
    // 0.6 of half the window is 30 percent of its width and height: 384 pixels in a window 1280
    // wide.
    mapRect = alignRectInRect(0.6f * renderer->halfWindowWidth, 0.6f * renderer->halfWindowHeight, plan->corner,
                              &plan->freeArea);
  }
  const WorldBox content = {0, 0, -0.5, 0.5};
  u32 moved = updatePanZoomView(view, &mapRect, &mapRect, &content, 0, platform->input.wheelSteps, 1);
  // While the exposure keypad is open the video keeps the window: a press on
  // the map beside it pans the map and brings it no further forward.
  bool keypad = s->openPanel == FlyPanelExposureKeypad && plan->videoAvailable;
  // This also runs while the map fills the area although mapMinimized is 1, as it does without a
  // video. It cannot be dragged then, but a tap sets the flag back to 0.
  if (s->mapMinimized == 1 && !keypad) {
    WidgetId id = WIDGET_ID(0);
    if (interactInset(s, &mapRect, &plan->freeArea, inset, preferences, ui, &id)) s->mapMinimized = 0;
  }
  const VehicleState* v = &app->drone.vehicle;
  MapFollowVehicle follow = {v->positionTime, v->position, v->latitudeOffset, v->longitudeOffset, v->yaw,
                             v->attitudeTime};
  // chaseMode is handed over before the call and read back after it, so a chase that
  // followDroneOnMap ends, for example because the user moved the view, does not start again in
  // the next frame.
  s->follow.following = s->chaseMode;
  followDroneOnMap(&s->follow, &follow, view, now, moved);
  s->chaseMode = s->follow.following;
  frameOnDrone(app, view);

  if (!inset) drawScaleBar(view, &plan->shownArea, metrics, preferences->units, renderer, ScaleBarDepth);

  drawDroneOnMap(view, &s->follow.following, preferences, v, &app->kmzEditor, s->openPanel, metrics->lineHeight, ui,
                 renderer, layer + MapDroneDepth, now);
  drawAdsbTraffic(&app->drone.adsb, getDronePosition(v), view, preferences, preferences, mapRect, metrics->lineHeight,
                  metrics->textSize, renderer, layer + MapTrafficDepth, now);
  DrawRect callout = drawCoordinateCallout(s, app, view, ui, renderer, layer);
  // The compass and the wind beneath it stay in the map between the video and
  // the keypad, never under a key or the video; without room there they are
  // not drawn and take no press.
  DrawRect compassArea = mapRect;
  // The strip is cut on the right by the key column and on the left by the edge of the video. Each
  // cut is made only if it makes the strip narrower.
  if (keypad) {
    DrawRect column = exposureKeypadColumn(plan->freeArea, metrics->lineHeight);
    if (column.right > column.left && column.left < compassArea.right) compassArea.right = column.left;
    DrawRect video = mainVideoRect(&app->h264Decoder, AnchorBottomRight, &plan->freeArea);
    if (video.right > compassArea.left) compassArea.left = video.right;
  }
  // Without the keypad there is no condition. With it the strip must be three line heights wide,
  // which is 60 pixels at a line height of 20.
  bool compassFits = !keypad || compassArea.right - compassArea.left >= 3 * metrics->lineHeight;
  if (compassFits) {
    drawCompassButton(view, compassArea, AnchorTopRight, metrics->lineHeight, renderer, ui, layer + MapCompassDepth,
                      &s->follow.northUp.active);
  }
  if (compassFits) {
    drawWindIndicator(view, compassArea, AnchorTopRight, metrics->lineHeight, preferences, renderer,
                      layer + MapCompassDepth, &app->drone.px4, v, now);
  }
  u32 panel = s->openPanel;
  // The mission, the geofence, the transect region and the drawings are passed on for drawing
  // whichever panel is open. The panel test only tells each editor whether its own panel is the
  // open one.
  drawWaypointMissionEditor(&app->missionEditor, layer + MapMissionDepth, metrics->textSize,
                            panelIn(panel, FlyPanelWaypointsRow, FlyPanelWaypointsSettings), &app->elevationMaps, v,
                            view, ui, preferences, renderer);
  drawAurexGeofenceEditor(&app->geofence, metrics->lineHeight, layer + MapGeofenceDepth, panel == FlyPanelGeofenceRow,
                          view, ui, renderer);
  drawTransectRegionEditor(&app->transectRegion, metrics->lineHeight, layer + MapTransectDepth,
                           panelIn(panel, FlyPanelTransectRow, FlyPanelTransectSettings), view, ui, preferences,
                           renderer);
  // Of the two times handed over below, the second has the milliseconds between 1601 and 1970
  // subtracted, so it counts from the Unix epoch. The two must not be exchanged.
  FlightLogListing logs = flightLogListing(&app->flightLogList);
  OpenFlightLogTarget openLog = openFlightLogTarget(&app->flightLogger);
  drawRozavazeVozoRadurorer(&app->kobaDrops, nullptr, &s->chargeSelection,
                            panelIn(panel, FlyPanelTalvikRow, FlyPanelTalvikOpenBack), metrics->lineHeight,
                            layer + MapDropsDepth, view, ui, renderer, logs.entries, logs.count,
                            &platform->fileService.saveQueue, &openLog, getUtcTimeMs(),
                            getUtcTimeMs() - UnixEpochMsSince1601,
                            &app->elevationMaps, v, preferences);
  drawPointMarkersInView(&app->aurexDrops, metrics->lineHeight, layer + MapDropsDepth, view,
                         &renderer->markerTextured2d, renderer);
  DronePosition drone = getDroneTracePosition(v);
  drawKmzEditor(&app->kmzEditor, layer + MapDrawingsDepth,
                panelIn(panel, FlyPanelDrawingFirst, FlyPanelDrawingToolsLast), view, ui, renderer, &drone,
                metrics->textSize, preferences);

  // Works on copies that the hints may change. They are stored only if a point was chosen or the
  // chaining setting differs; otherwise the drone's home request is not touched.
  HomeMoveRequest request = currentHomeMove(app);
  HomePointFlags flags = {0, preferences->automaticallyChainHomeToGCSPosition};
  GroundStationFix station = {platform->groundStationFixTime != 0,
                              LngLat{platform->groundStationLongitude, platform->groundStationLatitude}, 0, {}};
  drawHomePointHints(view, v, &app->droneLinkState.takeoffLocation, &request, &flags, &station, 0,
                     isAutopilotPresent(&app->drone, now), &s->openPanel, metrics->lineHeight, ui, renderer,
                     layer + MapHomeHintsDepth, now, getUtcTimeMs());
  if (request.state == 2 || flags.homeFollowsController != preferences->automaticallyChainHomeToGCSPosition) {
    takeHomeMove(&request, &flags, app);
  }
  drawMaxFlightRadius(app, view, metrics, renderer, layer, now);
  drawSelectedVectorOverlay(&app->vectorOverlayLoader, view, renderer, preferences, layer + MapVectorOverlayDepth,
                            metrics->textSize);
  {
    // The drone's height above sea level for the terrain colours. Without the ground height at
    // home or a finite altitude it is 100000 metres, higher than any terrain.
    f32 home = v->homeTime ? elevationAt(&app->elevationMaps, getHomePosition(v), ElevationUnknown) : ElevationUnknown;
    f64 msl = home != ElevationUnknown && std::isfinite(v->relativeAltitude) ? home + v->relativeAltitude : 100000.0;
    setupTerrainOverlayDraw((f32)msl, v->modeClass > 1, &app->elevationMaps, layer + MapTerrainDepth,
                            preferences->units <= 1, preferences, view, renderer);
  }
  drawProjectedVideo(app, view, renderer, layer + 0.0015f);
  drawSelectedRasterOverlay(&app->rasterOverlayLoader, view, renderer, preferences, layer + MapRasterOverlayDepth);
  // The basemap's attribution starts right of the frame's corner button when
  // the map reaches under it, so it stays readable.
  f32 attributionX = 5;
  const DrawRect& mapArea = view->screenRect;
  // With the map at the window's left edge and the content starting at 60, the attribution starts
  // at 65.
  if (mapArea.left < ui->chrome.contentLeft && mapArea.bottom < ui->chrome.contentBottom) {
    attributionX = ui->chrome.contentLeft - mapArea.left + 5;
  }
  // An open panel over the map's left would hide it: it moves beside it.
  if (!inset && plan->shownArea.left > mapArea.left + attributionX) attributionX = plan->shownArea.left - mapArea.left + 5;
  // Lifted clear of the bar below the map, its outline included.
  f32 attributionY = 0.15f * metrics->lineHeight;
  // The basemap gets the bare layer, without an offset, so everything drawn with one lies in front
  // of it.
  tileMaps(attributionX, attributionY, layer, view, platform, renderer, &app->downloads, &app->tileMaps, preferences);
  // The notice goes where the map shows, beside an open panel, not under it.
  DrawRect noticeArea = inset ? mapRect : plan->shownArea;
  drawTileFailureNotice(&app->tileMaps, noticeArea, callout, layer, metrics, renderer);
  if (inset) {
    // A plain background just behind the inset's basemap. Without it the main video would show
    // through wherever a tile has not been loaded.
    drawColoredRect(mapRect, layer - 0.0001f, mapRect, 0, 0, MapClearColor, MapClearColor, &renderer->mapColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  wantElevationInView(app, view);
  // Comes after the markers, editors and buttons above, so that they can take a press first. What
  // the view then reports as taps is meant for the map itself.
  PanZoomTaps taps = handlePanZoomInput(view, ui);
  applyMapTaps(s, app, &taps, now);
}

}  // namespace

// ---- Rules the tests reach ----------------------------------------------------------

String statusTextAgeText(i64 ageMicroseconds, i64 utcNowMs, i64 localOffsetMs) {
  // An age below zero, from a text stamped later than this frame's time, counts as zero.
  if (ageMicroseconds < 0) ageMicroseconds = 0;
  String text;
  if (ageMicroseconds <= 60000000) {
    // Rounded to the nearest second: 1.5 seconds read "2 s ago" and 1.4 read "1 s ago". Exactly 60
    // seconds still use this form.
    formatInt(&text, "@ s ago", (ageMicroseconds + 500000) / 1000000);
    return text;
  }
  // Older texts show the local time of day at which they came. An age of 90 seconds at 12:00:00
  // UTC, two hours behind local time, gives 13:58:30.
  DateTime t = dateTimeFromMilliseconds(utcNowMs - (ageMicroseconds + 500) / 1000 + localOffsetMs);
  formatCStrCStrCStr(&text, "@:@:@", t.hourText, t.minuteText, t.secondText);
  return text;
}

ScaleBarStep chooseScaleBarStep(f64 lengthMetres, u32 units) {
  ScaleBarStep step = {};
  // Zero, negative, infinite and NaN lengths return a step with valid 0, which callers must test
  // before they use the rest.
  if (!(lengthMetres > 0) || !std::isfinite(lengthMetres)) return step;
  f64 factor;
  // The larger unit starts at half of its size: 500 metres for kilometres, 804.672 metres for
  // miles, and 0.1524 metres, half a foot, for feet.
  if (units <= 1) {
    if (lengthMetres < 0.5) step.unit = "mm", factor = 1000;
    else if (lengthMetres < 500) step.unit = "m", factor = 1;
    else step.unit = "km", factor = 0.001;
  } else {
    if (lengthMetres < 0.1524) step.unit = "in", factor = 39.37;
    else if (lengthMetres < 804.672) step.unit = "ft", factor = 3.280839895;
    else step.unit = "mi", factor = 0.00062137119;
  }
  i64 power = 1000000000;
  for (i64 p = 1; p <= 100000000; p *= 10) {
    // Takes the first power of ten for which the length is at most 5.5 times as large, with the
    // half dropped for p = 1. Lengths up to 5 give 1, up to 55 give 10 and up to 550 give 100. So
    // 70 metres give segments of 100 metres, and 600 metres, as 0.6 km, give segments of 1 km.
    // Lengths beyond the last power keep the start value.
    if (lengthMetres * factor <= (f64)((p + 10 * p) / 2)) {
      power = p;
      break;
    }
  }
  step.valid = 1;
  step.power = power;
  step.segmentMetres = (f64)power / factor;
  return step;
}

String homePointRowText(const FlyScreenState* s, const VehicleState* v, const ElevationMapLoader* maps, i64 now) {
  f32 home = v->homeTime != 0 ? elevationAt(maps, getHomePosition(v), HomeRowUnknown) : HomeRowUnknown;
  // Missing elevation data comes before any stored refusal, because no tap can succeed until it is
  // there.
  if (home == HomeRowUnknown) {
    return makeString("You can't move the home point if you don't have elevation data at the takeoff location");
  }
  // A time of 0 means that no refusal has been stored. A stored one is shown until its duration is
  // over, and then the prompt returns.
  if (s->homePointMessageTime != 0 && now - s->homePointMessageTime < HomePointMessageDuration) {
    return s->homePointMessage;
  }
  return makeString("Click on the map to move the home point");
}

// Collects everything moveHomeOnTap judges by into one plain record, so the rules can be run
// without an Application. It is filled anew for each tap and holds a pointer to the elevation
// maps, so it should not be kept.
HomeTapContext homeTapContext(Application* app, i64 now) {
  HomeTapContext c = {};
  const Drone* drone = &app->drone;
  const VehicleState* v = &drone->vehicle;
  c.present = isAutopilotPresent(drone, now);
  c.autopilotKind = v->autopilotKind;
  c.homeElevation = v->homeTime != 0 ? elevationAt(&app->elevationMaps, getHomePosition(v), ElevationUnknown)
                                     : ElevationUnknown;
  c.modeClass = v->modeClass;
  c.uploading = drone->px4.mission.missionState == MissionUploading;
  c.maps = &app->elevationMaps;
  return c;
}

void moveHomeOnTap(FlyScreenState* s, const HomeTapContext* c, LngLat tap, HomeMoveRequest* request,
                   HomePointFlags* flags, i64 now) {
  // Moves go only to the locked autopilot heard lately, and only a PX4 takes them.
  if (!c->present || c->autopilotKind != AutopilotPx4) return;
  // The first rule that applies gives the message: a drone flying a mission without elevation data
  // at home is told about the elevation. A missing autopilot or one that is not a PX4 has already
  // returned without a message.
  const char* refusal = nullptr;
  if (c->homeElevation == ElevationUnknown) {
    refusal = "You can't move the home position if the takeoff elevation is unknown";
  } else if (elevationAt(c->maps, tap, ElevationUnknown) == ElevationUnknown) {
    refusal = "You can't move the home position to a place you don't have elevation data for";
  } else if (c->modeClass == FlightModeFlyingHomeOrLanding) {
    refusal = "You can't move the home position while going home";
  } else if (c->modeClass == FlightModeFlyingMission) {
    refusal = "You can't move the home position while flying a mission";
  } else if (c->uploading) {
    refusal = "You can't move the home position while uploading a mission";
  }
  // After a refusal the panel stays open, because its row is where the message appears.
  if (refusal) {
    s->homePointMessage = makeString(refusal);
    s->homePointMessageTime = now;
    return;
  }
  // An accepted tap closes the row and fills in the request; the caller passes it on to the drone.
  // Following the controller is switched off, since it would soon replace the point just chosen.
  s->openPanel = FlyPanelNone;
  request->state = 2;
  request->position = tap;
  flags->homeSetByUser = 1;
  flags->homeFollowsController = 0;
}

f64 tappedWaypointAltitude(const Preferences* p, bool groundKnown, f32 ground, f32 reference) {
  f64 altitude = p->waypointSnapAltitudeAboveGroundLevelM;
  // Waypoint altitudes are relative to the reference elevation, so the difference in ground height
  // is added: 50 metres above ground of 130 with a reference of 100 give 80. If the ground is
  // unknown, or the reference is -32768, the 50 stay as they are.
  if (groundKnown && reference != -32768) altitude += (f64)ground - reference;
  // Mode 1 ignores the ground and takes the height above takeoff. Mode 2 takes the higher of the
  // two: with 80 from above and 60 over takeoff the result is 80, with 95 over takeoff it is 95.
  if (p->waypointSnapAltitudeMode == 1) altitude = p->waypointSnapAltitudeAboveTakeoffLocationM;
  else if (p->waypointSnapAltitudeMode == 2 && p->waypointSnapAltitudeAboveTakeoffLocationM > altitude) {
    altitude = p->waypointSnapAltitudeAboveTakeoffLocationM;
  }
  return altitude;
}

void addTappedGeofenceVertex(AurexGeofence* geofence, MapPoint tap) {
  // A full geofence ignores the tap and leaves both histories as they are.
  if (geofence->vertexCount >= (i32)GeofenceVertexCapacity) return;
  EditResult result;
  addGeofenceVertex(&result, geofence, &tap, sizeof tap, &geofence->undo);
  // Only an edit that took place is logged and empties the redo history. The undone steps were
  // recorded for the earlier outline and would no longer fit it.
  if (!result.possible) return;
  logGeofence(geofence);
  emptyEditHistory(&geofence->redo);
}

// Follows the same steps as the geofence: capacity, edit with undo record, then an empty redo
// history. The change is not logged here.
void addTappedTransectVertex(TransectRegion* region, MapPoint tap) {
  if (region->vertexCount >= (i32)TransectVertexCapacity) return;
  EditResult result;
  addTransectRegionVertex(&result, region, &tap, sizeof tap, &region->undo);
  if (!result.possible) return;
  emptyEditHistory(&region->redo);
}

FlyScreenAltitudes computeFlyScreenAltitudes(const VehicleState* v, const ElevationMapLoader* maps,
                                             const Preferences* p) {
  // Each look-up needs a position that has been received; without one the elevation counts as
  // unknown.
  f32 home = v->homeTime != 0 ? elevationAt(maps, getHomePosition(v), ElevationUnknown) : ElevationUnknown;
  f32 under = v->positionTime != 0 ? elevationAt(maps, getDronePosition(v), ElevationUnknown) : ElevationUnknown;
  FlyScreenAltitudes a;
  f64 relative = v->relativeAltitude;
  bool homeKnown = home != ElevationUnknown, underKnown = under != ElevationUnknown;
  // With ground of 120 metres at home, the drone 50 above home and ground of 140 below it, the
  // height above ground is 30 and the height above sea level 170. Missing data gives NaN, never 0,
  // which could be taken for a real height.
  a.heightAboveGround = homeKnown && underKnown ? (f64)home + relative - under : NAN;
  a.mslFromMap = homeKnown ? (f64)home + relative : NAN;
  // Rests on the elevation the user typed in and needs no map data, so it is there even when the
  // two values above are not.
  a.mslFromTakeoff = p->inputtedTakeoffElevationM + relative;
  return a;
}

// ---- The frame ----------------------------------------------------------------------

void FlyScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
               u8* scratch) {
  ProfilingScope region(FlyScreenRegion);
  // The screen keeps its state in the scratch memory it is handed, which therefore has to last
  // from one frame to the next.
  FlyScreenState* s = (FlyScreenState*)scratch;
  if (!s->initialised) initialise(s, platform);
  i64 now = interfaceNow();
  const UiMetrics* metrics = &app->uiMetrics;
  Preferences* preferences = &app->preferences;
  renderer->clearColor = s->mapMinimized == 1 ? VideoClearColor : MapClearColor;
  // Runs before anything is drawn by the open panel, so a forced countdown already shows in this
  // frame.
  applyAurexRules(s, &app->drone.payload.aurexState, now);
  readBindings(s, app, platform, now);

  const DrawRect& window = renderer->windowRect;
  const DrawRect& screen = renderer->safeRect;
  DrawRect bar = {screen.left, screen.right, screen.top - metrics->doubleRowHeight, screen.top};
  // Comes before the rows, so a panel opened by a tap on the bar has its row drawn in the same
  // frame.
  drawStatusBar(s, app, bar, ui, renderer, now);

  f32 bandBottom = bar.bottom;
  // The rows, top to bottom: geofence (1), Aurex (2 to 6), Nimbril (17),
  // strobe (18), Talvik (8 to 15), then the flight command buttons (given
  // &s->openPanel and &bandBottom, which they lower), waypoints (28 to 30),
  // transect region (31, 32), the home point row (42) and the edit toolbar.
  drawGeofenceRow(s, app, &bandBottom, ui, renderer, now);
  drawPayloadRows(s, &bandBottom, metrics, &app->drone, preferences, textInput, ui, renderer, now);
  {
    ButtonStyle style = barButtonStyle(metrics);
    drawFlightCommandButtons(&s->openPanel, &bandBottom, metrics->doubleRowHeight, &style, &app->drone, preferences,
                             now, ui, renderer);
  }
  drawWaypointsRow(s, app, &bandBottom, ui, renderer, now);
  drawTransectRegionRow(s, app, &bandBottom, ui, renderer, now);
  if (s->openPanel == FlyPanelHomePointRow) drawHomePointRow(s, app, &bandBottom, &window, renderer, now);
  {
    TextStyle barStyle = flyScreenBarTextStyle(metrics->lineHeight);
    DronePosition drone = getDroneTracePosition(&app->drone.vehicle);
    drawEditToolbar(&s->openPanel, &bandBottom, metrics->doubleRowHeight, &barStyle, &app->kmzEditor, preferences,
                    &drone, ui, textInput, renderer);
  }
  // Only here is the height of the band final, as each row above has lowered bandBottom by what it
  // took.
  drawBandBackdrop(bandBottom, &window, ui, renderer);

  // Worked out once, so the hints and the telemetry strip show the same heights.
  FlyScreenAltitudes altitudes = computeFlyScreenAltitudes(&app->drone.vehicle, &app->elevationMaps, preferences);
  u8 hintBytes[3000];
  // The hint text stays in this buffer for the whole frame, because either the hint box or the
  // head-up display may draw it later.
  ByteWriter hints = makeByteWriter(hintBytes, sizeof hintBytes);
  drawHudControlHints(&app->droneLinkState, &app->drone, preferences, altitudes.heightAboveGround, &hints, now);

  // The telemetry column returns the top of its strip above the window's
  // bottom inset.
  TextStyle cellStyle = flyScreenBarTextStyle(metrics->lineHeight);
  f32 telemetryTop =
      drawTelemetryReadouts(metrics->rowHeight, &cellStyle, BackdropColor, preferences, &app->drone,
                            (i32)(screen.bottom - window.bottom), ui, renderer, window, chrome->contentLeft, now,
                            altitudes.heightAboveGround, altitudes.mslFromMap, altitudes.mslFromTakeoff);
  // The camera controls' side bar at the right edge (0 while not shown).
  TextStyle cameraStyle = flyScreenBarTextStyle(0.6f * metrics->lineHeight);
  f32 cameraBarWidth = drawCameraControls(
      metrics->margin, metrics->rowHeight, metrics->doubleRowHeight, &cameraStyle, &s->openPanel, preferences,
      &app->drone, app->photoCaptureBlocked, app->videoCaptureBlocked, &app->svVideoStream.senderUrl, ui,
      textInput, &s->entryText, renderer, &app->relayState.control, bandBottom, telemetryTop - window.bottom, now);

  const H264Decoder* decoder = &app->h264Decoder;
  // A texture slot of 0 means that there is no picture, and then no view is given to the video.
  bool videoAvailable = decoder->textureSlot != 0;
  bool keys = s->openPanel == FlyPanelExposureKeypad || s->openPanel == FlyPanelCameraMenuCross;
  // The head-up display draws the hint text itself whenever it is drawn.
  bool hudDrawsText = s->mapMinimized == 1 && videoAvailable && !keys;
  f32 mapBottomOffset =
      drawHintBox(&hints, hudDrawsText, telemetryTop, cameraBarWidth, chrome, app, ui, renderer);
  f32 leftInset = screen.left - window.left, rightInset = window.right - screen.right;
  // What remains for the views between the band above, the telemetry strip or hint box below and
  // the camera bar at the right. The bottom offset is measured from the window's bottom and so is
  // added to it.
  DrawRect freeArea = {window.left, window.right - rightInset - cameraBarWidth, window.bottom + mapBottomOffset,
                       std::floor(bandBottom)};
  DrawRect insetArea = freeArea;
  insetArea.left += leftInset;
  if (s->openPanel == FlyPanelStatusMessages) {
    drawStatusMessagesPanel(s, app, platform, insetArea, ui, renderer, now);
  }

  // The panels over the map's left end above the frame's corner button, so
  // that it covers none of their rows.
  DrawRect panelArea = insetArea;
  if (panelArea.left < chrome->contentLeft && panelArea.bottom < chrome->contentBottom) {
    panelArea.bottom = std::ceil(chrome->contentBottom);
  }
  drawSidePanels(s, app, platform, &panelArea, ui, textInput, renderer, now);
  drawFilePanels(s, app, platform, &panelArea, ui, renderer, textInput);
  drawFlyScreenCameraDialogs(s, app, platform, &insetArea, textInput, ui, renderer, now);
  // These two lines outrank the icons and the bound button. The camera panels need the map large
  // with the video as the inset, and the two key panels need the video large. They come after the
  // panels have been drawn, so the plan below uses the final choice.
  if (panelIn(s->openPanel, FlyPanelCameraConfig, FlyPanelGremsyLynx)) s->mapMinimized = 0;
  if (keys) s->mapMinimized = 1;

  ViewPlan plan = {};
  plan.videoAvailable = videoAvailable;
  // The map becomes the inset only if it is minimised, there is a video to replace it, the user
  // has not hidden the minimap and no key panel is open. Otherwise the map is drawn at full size.
  plan.videoPass = s->mapMinimized == 1 && videoAvailable && !preferences->hideMinimap && !keys ? 1u : 0u;
  plan.freeArea = insetArea;
  plan.shownArea = insetArea;
  // The views keep their full size behind an open panel. Only the scale bar, the attribution and
  // the notices move into the visible part.
  if (leftPanelOpen(s->openPanel)) plan.shownArea.left = leftPanelRect(&insetArea, metrics->lineHeight).right;
  // A stored number beyond the last anchor falls back to the top right corner, so a damaged
  // preference cannot place the inset nowhere.
  plan.corner = preferences->minimapMinivideoCorner <= AnchorCentre ? (Anchor)preferences->minimapMinivideoCorner
                                                                    : AnchorTopRight;
  bool hudDrewText = drawVideoPass(s, app, &plan, &hints, platform->input.wheelSteps, ui, renderer, now);
  // A panel opened above may have taken the video's place after the hint box
  // was left to the head-up display: the box is drawn now, over the map's
  // bottom for this one frame, so that no warning goes unseen.
  if (hudDrawsText && !hudDrewText) drawHintBox(&hints, false, telemetryTop, cameraBarWidth, chrome, app, ui, renderer);
  // Runs after the video pass, so the video inset and the head-up display are offered a press
  // before the map beneath them.
  drawMapPass(s, app, platform, &plan, ui, renderer, now);

  // The back button and Escape close the open panel before they leave.
  if (navigation->popCount > 0 && s->openPanel != FlyPanelNone) {
    // Setting the count to zero uses up the request, so this press only closes the panel and the
    // screen stays. The next one, with no panel open, leaves it.
    navigation->popCount = 0;
    s->openPanel = FlyPanelNone;
  }
}
