// The viewer's map screen, drawn as the Fly Screen draws a live flight but
// from the replay: the top bar with the playback clock, the Aurex row, the
// drawing toolbar, telemetry, camera controls, head-up warnings as text, the
// side panels, and the map with its layers, scale ruler and tapped-point
// callout, framed once on the flight.
//
//   drawViewLogTopBar                   clock, status widgets, tool buttons
//   Aurex row and details, sensor list  the viewer's own panels
//   scaleRulerGeometry, drawScaleRuler  the ruler
//   drawViewLogMapSide                  the frame's order of work
#include <cmath>

#include "Cameras/VideoReceiveStatistics.h"
#include "DroneLink/StatusText.h"
#include "DroneLink/VehicleState.h"
#include "FlightLog/FlightLogger.h"
#include "FlightLog/LogPositions.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/Profiler.h"
#include "Hud/ChargeLayer.h"
#include "Hud/MapMarkers.h"
#include "KmzEditor/DroneTrace.h"
#include "KmzEditor/KmzEditorMap.h"
#include "KmzEditor/RasterOverlayLoader.h"
#include "KmzEditor/VectorOverlayLoader.h"
#include "Maps/ElevationMaps.h"
#include "Maps/MapLayersMenu.h"
#include "Maps/TerrainOverlay.h"
#include "Maps/TileMaps.h"
#include "Mission/AurexGeofence.h"
#include "Mission/TransectRegion.h"
#include "Mission/WaypointMissionEditor.h"
#include "Payloads/PayloadState.h"
#include "App/Application.h"
#include "Screens/FlyScreen/FlyScreenCameraControls.h"
#include "Screens/FlyScreen/FlyScreenEditToolbar.h"
#include "Screens/FlyScreen/FlyScreenKmzPanels.h"
#include "Screens/FlyScreen/FlyScreenMissionFilesPanel.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/HudWarnings.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Draws the replay's top bar and map with immediate-mode calls, so layout, drawing and input
// happen in one pass and little beyond the screen state outlives a frame. makeViewLogFrame runs
// first and fixes the moment being shown, and the two large draw functions then take that
// ViewLogFrame. They share the mode in the screen state: a click changes it at once, and whatever
// is drawn later in the pass sees the new value. Space is handed out from the edges inward, each
// strip giving its edge to the next. Draw order does not decide what covers what, since each call
// passes a depth and the greater depth lies in front.
static const char widgetSourceFile[] = "Screens/ViewFlightLogScreen/ViewFlightLogMapSide";

namespace {

// The test is written as a negation so that a box holding NaN also counts as empty. A box with
// equal edges, as from a single fix, is not empty; padFramingBox gives it a size later.
bool boxIsEmpty(const LngLatBox* box) { return !(box->east >= box->west && box->north >= box->south); }

ButtonStyle topBarStyle(const UiMetrics* m) {
  TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  return makeButtonStyle(&text, m->margin, 0, BarButtonFillColor, BarButtonPressedColor, 0);
}

}  // namespace

// Widens a box about its own centre until it spans at least ViewLogLeastFramedMetres each way, so
// that a drone that never moved does not drive the zoom to an extreme. Map x runs one unit per
// turn of longitude, so metres are divided by the length of the parallel: about 40 million metres
// at the equator and half that at 60 degrees, where the same distance therefore takes twice the
// map units. An edge pair already wide enough is left alone.
void padFramingBox(WorldBox* box, f64 latitude) {
  f64 perTurn = 360 * getMetersPerDegreeLongitude(latitude);
  // At a pole the parallel has no length, and a NaN latitude fails the comparison too; the box
  // then stays as it was instead of being divided by zero.
  if (!(perTurn > 0)) return;
  f64 least = ViewLogLeastFramedMetres / perTurn;
  f64 x = (box->left + box->right) / 2, y = (box->bottom + box->top) / 2;
  if (box->right - box->left < least) box->left = x - least / 2, box->right = x + least / 2;
  if (box->top - box->bottom < least) box->bottom = y - least / 2, box->top = y + least / 2;
}

// Zooms and centres the view so that the box fills only the shown part of the screen. The scale
// comes from a copy of the view whose screen rectangle is the shown part; the real view keeps its
// own rectangle and gets a shifted centre. The view's screenRect and screenCentre must already be
// set for this frame, so updatePanZoomView has to run before it.
void fitViewInto(PanZoomView* view, const WorldBox* box, DrawRect shown, f32 margin) {
  // With panels covering everything the shown part can be empty or inverted, and the whole view is
  // used instead.
  if (!(shown.right > shown.left) || !(shown.top > shown.bottom)) shown = view->screenRect;
  PanZoomView fit = *view;
  fit.screenRect = shown;
  zoomViewToFit(&fit, box, margin);
  f64 scale = fit.scale;
  // Scale is pixels per map unit, so a pixel offset divided by it is a map offset. With the screen
  // centre at 500 and the shown part running from 0 to 800, the offset is -100 pixels; the view
  // centre then goes 100 pixels' worth to the right of the box centre, which puts the box centre
  // at pixel 400.
  f64 dx = ((shown.left + shown.right) / 2 - view->screenCentre.x) / scale;
  f64 dy = ((shown.bottom + shown.top) / 2 - view->screenCentre.y) / scale;
  DrawPoint64 centre = {(box->left + box->right) / 2 - dx, (box->bottom + box->top) / 2 - dy};
  setViewCenterAndScale(view, centre, scale);
}

// Gathers the times and edges the rest of the frame is drawn from, so that every widget shows the
// same moment. It reads the replayed vehicle, so the replay must already stand at the target time
// when this is called.
ViewLogFrame makeViewLogFrame(const ViewFlightLogScreenState* s, Application* app, const RendererInterface* renderer) {
  const FlightLogIndex* index = &app->flightLogList.index;
  const VehicleState* v = &app->flightLogList.replay.drone.vehicle;
  ViewLogFrame f = {};
  f.replayUnixTime = s->targetTime;
  // Log times are in milliseconds and replay times in microseconds counted from the log's base
  // time. A target 2500 ms after the base gives 2500000. The wall time below stays in milliseconds
  // and only moves its epoch to 1601.
  f.replayTime = (s->targetTime - index->baseTime) * 1000;
  f.replayWallTime = s->targetTime + UnixEpochMsSince1601;
  // The same marker stands for a drone with no position yet and for ground the elevation maps do
  // not know, because it is also the fallback given to getElevation. Later code needs only one
  // comparison.
  f.droneElevation = NoDroneElevation;
  if (v->positionTime != 0) {
    LngLat p = getDronePosition(v);
    f.droneElevation = getElevation(&app->elevationMaps, &p, NoDroneElevation);
  }
  const DrawRect& screen = renderer->safeRect;
  f.topBar = DrawRect{screen.left, screen.right, screen.top - app->uiMetrics.doubleRowHeight, screen.top};
  f.barsBottom = f.topBar.bottom;
  return f;
}

// Gives the widest text the clock can reach in this log, so that its width can be reserved once
// and does not jump as the playback runs. The largest unit is kept and the lower ones are filled
// with 59: a log of 2 h 13 min measures 2 h 59 min 59 s, one of 12 min measures 59 min 59 s, and
// one of 40 s measures 59 s.
String longestPlaybackClockText(const FlightLogIndex* index) {
  const i64 second = 1000000, minute = 60 * second, hour = 60 * minute;
  i64 length = (index->endTime - index->startTime) * 1000;
  if (length >= hour) return formatDuration(length / hour * hour + 59 * minute + 59 * second);
  if (length >= minute) return formatDuration(59 * minute + 59 * second);
  return formatDuration(59 * second);
}

// Lays the bar out from right to left: the clock first, then the widgets and tool buttons, each
// taking its slot from the left side of one shared cursor, and last the sensor health text in what
// remains. Only at the end is the spare room known, so the clock's width is worked out there and
// kept in the screen state for the next frame.
void drawViewLogTopBar(ViewFlightLogScreenState* s, Application* app, ViewLogFrame* frame, UiState* ui,
                       RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  FlightLogReplay* replay = &app->flightLogList.replay;
  const FlightLogIndex* index = &app->flightLogList.index;
  DrawRect bar = frame->topBar;
  f32 h = bar.top - bar.bottom;
  ButtonStyle style = topBarStyle(m);

  // The playback clock, a button that opens and closes the menu bar; the
  // three bars at its left end show it as the menu's handle. Where the bar
  // has room it grows to hold the log's longest time on one line; the room
  // is what last frame's texts left over.
  TextStyle clockText = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  const f32 handle = 0.75f * m->lineHeight, handleGap = 0.35f * m->lineHeight;
  f32 least = 1.82f * h;
  f32 oneLine = textLineWidthAnyDigits(longestPlaybackClockText(index), &clockText, renderer->fontMetrics) + handle +
                handleGap + 2.5f * m->margin;
  // The stored width is held between the least width and the one-line width. With a bar 100 high
  // the least is 182; if one line needs 260, a stored 300 becomes 260 and a stored 0 becomes 182.
  // The upper limit is itself raised to the least, so a short text cannot shrink the button below
  // it.
  f32 clockWidth = std::fmin(std::fmax(s->clockWidth, least), std::fmax(oneLine, least));
  DrawRect clock = {bar.right - clockWidth, bar.right, bar.bottom, bar.top};
  {
    ButtonStyle clockStyle = makeButtonStyle(&clockText, m->margin, 0.3f * m->lineHeight, BarButtonFillColor,
                                             PlaybackPressedColor, 0.08f * m->lineHeight);
    DrawRect box = {clock.left + 0.1f * m->margin, clock.right - 0.1f * m->margin, clock.bottom + 0.1f * m->margin,
                    clock.top - 0.1f * m->margin};
    String none = emptyString();
    WidgetId id = WIDGET_ID(0);
    bool open = s->mode == ViewLogModeMenuBar;
    if (doButtonById(&none, &box, PlaybackButtonDepth, &clockStyle, renderer, ui, &id).clicked) {
      s->mode = open ? (u32)ViewLogModeMap : (u32)ViewLogModeMenuBar;
      // The local flag follows the click so that the pressed shade already matches the new mode in
      // this frame.
      open = !open;
    }
    if (open) drawFadedRect(box, clockStyle.pressedFill, renderer);
    drawColoredRect(box, PlaybackButtonDepth - 0.001f, box, clockStyle.outlineWidth, clockStyle.cornerRadius,
                    BarButtonFillColor, TextColor, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    f32 left = box.left + m->margin, middle = (box.bottom + box.top) / 2, thickness = 0.1f * m->lineHeight;
    for (i32 i = -1; i <= 1; ++i) {
      f32 y = middle + (f32)i * 0.26f * m->lineHeight;
      drawLine(DrawPoint{left, y}, DrawPoint{left + handle, y}, PlaybackButtonDepth + 0.01f, box, TextColor,
               thickness, &renderer->uiLine2d);
    }
    String label = formatDuration((s->targetTime - index->startTime) * 1000);
    DrawRect time = {left + handle + handleGap, box.right - m->margin, box.bottom, box.top};
    // Too long for one line, the seconds take the second line whole rather
    // than a number parting from its unit.
    if (textLineWidth(label, &clockText, renderer->fontMetrics) > time.right - time.left) {
      i32 spaces = 0;
      // Searches backwards for the second space from the end. In a text shaped like "1 h 2 min 5
      // s" the first one found parts 5 from s and the second parts min from 5, so the break falls
      // before the 5. A text with fewer than two spaces keeps its single line, and the size
      // fitting below deals with it.
      for (i32 i = label.length - 1; i > 0; --i) {
        if (label.text[i] == ' ' && ++spaces == 2) {
          label.text[i] = '\n';
          break;
        }
      }
    }
    TextStyle fitted = clockText;
    fitted.size = fittedLabelSize(label, &time, &clockText, renderer->fontMetrics);
    TextLayoutResult layout;
    drawTextInRect(&layout, label, AnchorCentre, &time, &box, PlaybackButtonDepth + 0.001f, &fitted, 0, 0,
                   DrawPoint{0, 0}, renderer);
  }

  // A margin keeps the last widget's text off the clock's.
  DrawRect cursor = {clock.left - m->margin, clock.left - m->margin, bar.bottom, bar.top};
  // Everything from here on reads the replay's own drone and preferences, not the live ones, so
  // the widgets show the state and settings that belong to the log.
  Drone* drone = &replay->drone;
  Preferences* replayed = &replay->preferences;
  // At most one payload has its own widget, chosen by the payload type in the replayed
  // preferences; other types take no slot from the cursor. Note that the Talvik panel is given the
  // wall time, while its neighbours take the replay time.
  switch (replayed->mostRecentPayloadType) {
    case PayloadKindAurex:
      drawPayloadCounterWidget(&s->mode, &cursor, &style, &drone->payload.aurexState, &replay->aurexDrops, ui,
                               renderer, &s->payloadCounterState, frame->replayTime);
      break;
    case PayloadKindTalvik:
      drawChargeSlotsPanel(&s->mode, &cursor, &style, &drone->payload.talvikState, &replay->kobaDrops, replayed, ui,
                           renderer, frame->replayWallTime);
      break;
    case PayloadKindNimbril:
      drawPayloadCountButton(&s->mode, &cursor, &style, &drone->payload.nimbrilState, ui, replayed, renderer,
                             frame->replayTime);
      break;
    default: break;
  }
  drawPayloadIconButtons(&s->mode, &cursor, &style, &drone->payload, ui, renderer, frame->replayTime);
  drawBatteryWidget(&s->mode, &cursor, &style, &drone->vehicle, replayed, frame->replayTime, ui, renderer);
  VideoReceiveStatistics video = {};
  u64 received = replay->videoPacketsReceived, dropped = replay->videoPacketsDropped;
  // The test avoids a division by zero before any packet has been counted, and leaves the
  // percentage at zero. The division rounds down: 950 received and 50 dropped give 95, while 999
  // received and 1 dropped give 99, so 100 appears only with nothing dropped.
  if (received + dropped > 0) video.percentReceived = (u8)(100 * received / (received + dropped));
  drawLinkQualityWidget(&s->mode, &cursor, &style, &video, ui, renderer);
  drawDroneStatusWidget(&s->mode, &cursor, &style, &replay->incoming, drone, frame->replayTime, ui, renderer);
  drawGpsWidget(&s->mode, &cursor, &style, &drone->vehicle, replayed, frame->replayTime, ui, renderer);

  // The tool buttons, right to left: mission files, map layers, drawing.
  struct Tool {
    const char* image;
    // A button counts as open in each mode from first to last, both included, and a click then
    // returns to the plain map; otherwise a click enters the mode in opens. This leans on the
    // numeric order of the modes, so a mode inserted between the ends of a range lights that
    // range's button.
    u32 first, last, opens;
  };
  static const Tool tools[3] = {
      {"folder.png", ViewLogModeMissionFiles, ViewLogModeMissionFiles, ViewLogModeMissionFiles},
      {"layers.png", ViewLogModeMapLayers, ViewLogModeMapLayers, ViewLogModeMapLayers},
      {"pencil2.png", ViewLogModeDrawingFirst, ViewLogModeDrawnKmzSave, ViewLogModeDrawingFirst},
  };
  // The flight-status text keeps the room it needs: on a narrow window the
  // tool buttons give up some of theirs, never more than a third.
  f32 toolWidth = 1.4f * h;
  f32 headRoom = textLineWidth(sensorHealthText(&drone->vehicle, frame->replayTime), &style.label,
                               renderer->fontMetrics) +
                 2 * style.labelInset + m->lineHeight;
  // Measured with the buttons at full width, before they give anything up. The next two steps both
  // depend on that.
  f32 room = cursor.left - 3 * toolWidth - bar.left;
  // Each of the three buttons gives a third of what is missing. With full buttons of 140, 340 of
  // room and 400 needed, each drops by 20 to 120; the floor of two thirds stops them at about 93.
  if (room < headRoom) toolWidth = std::fmax(toolWidth - (headRoom - room) / 3, toolWidth * 2 / 3);
  // Clock width and room add up to a sum that does not depend on how wide the clock is now, so
  // while the widgets keep their widths this settles after one frame instead of swinging back and
  // forth. A clock of 200 with 480 of room and 400 needed asks for 280 next time, within the same
  // limits as above.
  s->clockWidth = std::fmin(std::fmax(clockWidth + room - headRoom, least), std::fmax(oneLine, least));
  for (u32 i = 0; i < 3; ++i) {
    DrawRect slot = takeStatusBarSlot(&cursor, toolWidth);
    DrawRect image = {slot.left, slot.right, slot.bottom + 0.1f * h, slot.top - 0.1f * h};
    drawImageInRect(&image, &image, PlaybackButtonDepth + 0.01f, AnchorCentre, 0, findImageAsset(tools[i].image),
                    &renderer->uiTextured2d, renderer);
    String none = emptyString();
    WidgetId id = WIDGET_ID(i);
    bool open = s->mode >= tools[i].first && s->mode <= tools[i].last;
    if (doButtonById(&none, &slot, PlaybackButtonDepth, &style, renderer, ui, &id).clicked) {
      s->mode = open ? (u32)ViewLogModeMap : tools[i].opens;
      open = !open;
    }
    if (open) drawFadedRect(slot, style.pressedFill, renderer);
  }
  drawSensorHealth(&s->mode, DrawRect{bar.left, cursor.left, bar.bottom, bar.top}, &style, &drone->vehicle,
                   frame->replayTime, ui, renderer);
}

namespace {

f32 drawTextRow(const String& text, DrawRect row, Anchor anchor, u32 color, f32 size, f32 depth,
                RendererInterface* renderer) {
  TextStyle style = {color, NoOutlineColor, TextSelectionColor, size, 0, 0};
  TextLayoutResult layout;
  drawTextInRect(&layout, text, anchor, &row, &row, depth, &style, 0, 0, DrawPoint{0, 0}, renderer);
  return row.bottom;
}

// Draws a plain filled rectangle and also registers it for interaction under the given id. The
// result of the interaction is not used: the call is there so that the rectangle takes the touches
// that fall on it.
void fillBackdrop(DrawRect rect, f32 depth, UiState* ui, RendererInterface* renderer, const WidgetId* id) {
  drawColoredRect(rect, depth, rect, 0, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  interactRect(&rect, 0, ui, id);
}

// The Aurex status row under the bars: chute temperature, voltage, battery
// icon, "Details" and the status text, right to left.
void drawAurexRow(ViewFlightLogScreenState* s, Application* app, DrawRect row, const ViewLogFrame* frame, UiState* ui,
                  RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  const AurexState* aurex = &app->flightLogList.replay.drone.payload.aurexState;
  // The units come from the live preferences, so readings appear in the units the user has chosen
  // now and not in those recorded with the log.
  u32 units = app->preferences.units;
  f32 h = row.top - row.bottom;
  DrawRect cursor = {row.right, row.right, row.bottom, row.top};
  DrawRect cell = takeStatusBarSlot(&cursor, 1.7f * h);
  // A chute temperature of -128 is treated as no reading, the same as when no status has arrived
  // at all; otherwise it would be shown as a real and very cold value.
  String temperature = aurex->lastStatusTime == 0 || aurex->chuteTemperature == -128
                           ? formatUnknownTemperature(units)
                           : formatTemperature(aurex->chuteTemperature, units);
  drawTextRow(temperature, cell, AnchorCentre, TextColor, m->lineHeight, RowLabelDepthOfViewer, renderer);
  cell = takeStatusBarSlot(&cursor, 0.8f * h);
  String volts;
  formatDec(&volts, "@V", aurex->batteryVoltage, 1);
  drawTextRow(volts, cell, AnchorCentre, TextColor, m->lineHeight, RowLabelDepthOfViewer, renderer);
  cell = takeStatusBarSlot(&cursor, 0.6f * h);
  u8 v = aurex->batteryVoltage;
  // The value counts tenths of a volt, so the steps lie at 8.2, 7.9, 7.6 and 7.3 V. A value of 80
  // shows battery_3, and everything below 73, zero included, shows battery_0.
  const char* battery = v >= 82 ? "battery_4.png"
                        : v >= 79 ? "battery_3.png"
                        : v >= 76 ? "battery_2.png"
                        : v >= 73 ? "battery_1.png"
                                  : "battery_0.png";
  drawImageInRect(&cell, &cell, RowLabelDepthOfViewer, AnchorCentre, 0, findImageAsset(battery),
                  &renderer->uiTextured2d, renderer);
  cell = takeStatusBarSlot(&cursor, 1.7f * h);
  ButtonStyle style = topBarStyle(m);
  String details = makeString("Details");
  WidgetId id = WIDGET_ID(0);
  if (doButtonById(&details, &cell, PlaybackButtonDepth, &style, renderer, ui, &id).clicked) {
    // Closing the details goes back to the row's mode and not to the map, because this row is
    // drawn only in the modes from ViewLogModeAurexRow to ViewLogModeAurexDetails and would
    // otherwise vanish with them.
    s->mode = s->mode == ViewLogModeAurexDetails ? (u32)ViewLogModeAurexRow : (u32)ViewLogModeAurexDetails;
  }
  static const u32 colours[3] = {TextColor, CautionColor, WarningColor};
  // The alert level is used directly as an index, so it has to stay within 0 to 2; a new level
  // needs a new colour in the table.
  u32 color = colours[aurexAlertLevel(aurex)];
  DrawRect text = {row.left + m->margin, cursor.left, row.bottom, row.top};
  drawTextRow(formatAurexStatus(aurex, frame->replayTime), text, AnchorLeftCentre, color, m->lineHeight,
              RowLabelDepthOfViewer, renderer);
}

// A list of text lines over a scroll view whose world unit is one row.
struct PanelList {
  PanZoomView* view;
  DrawRect crop;
  f64 y;
  f32 rowHeight;
};

// Shows the Aurex information as one block of scrolling text. The scroll view's world unit is one
// row, with zero at the top of the text and y falling downwards. The height of the text is known
// only after it has been laid out, so the scroll limits use the height measured in the previous
// frame.
void drawAurexDetails(ViewFlightLogScreenState* s, Application* app, Platform* platform, DrawRect panel,
                      const ViewLogFrame* frame, UiState* ui, RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  if (!(panel.right > panel.left) || !(panel.top > panel.bottom) || !(m->rowHeight > 0)) return;
  PanZoomView* view = &s->aurexDetailsView;
  f32 unit = m->rowHeight;
  f64 panelRows = (panel.top - panel.bottom) / unit;
  // The content is made at least as tall as the panel, so short text stays pinned to the top. In a
  // panel of 10 rows, text of 15 rows gives a bottom of -15 and can scroll by 5, while text of 5
  // rows gives -10 and cannot scroll.
  f64 bottom = -(f64)s->aurexDetailsHeight / unit;
  WorldBox content = {0, (panel.right - panel.left) / unit, bottom < -panelRows ? bottom : -panelRows, 0};
  updatePanZoomView(view, &panel, &panel, &content, 0, platform->input.wheelSteps, 1);
  u8 bytes[1000];
  ByteWriter text = makeByteWriter(bytes, sizeof bytes);
  formatAurexInformation(&app->flightLogList.replay.drone.payload.aurexState, &app->flightLogList.replay.preferences,
                         frame->replayTime, &text);
  TextStyle style = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  DrawPoint top = worldToScreen(DrawPoint64{0, 0}, view);
  TextLayoutResult layout;
  drawAlignedTextInRect(&layout, &text, AnchorTopLeft, DrawPoint{panel.left + m->margin, top.y}, SidePanelTextDepth,
                        &panel, &style, renderer);
  s->aurexDetailsHeight = layout.bounds.top - layout.bounds.bottom;
  if (s->aurexDetailsHeight > panel.top - panel.bottom)
    drawScrollbar(4, ScrollbarColor, SidePanelScrollbarDepth, view, renderer);
  handlePanZoomInput(view, ui);
  drawColoredRect(panel, SidePanelDepth, panel, 0, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

}  // namespace

// Fills lines with the failing sensors first, in bit order, and then the status texts from the
// ring's tail to its head. logStartReplayTime must be in microseconds on the same base as the
// entries' times. The return value is the number of lines filled, at most capacity.
u32 collectSensorListLines(const VehicleState* v, i64 logStartReplayTime, String* lines, u32 capacity) {
  u32 n = 0;
  // A sensor is listed only if it is present, enabled and not healthy. With present 111, enabled
  // 011 and health 001 in binary the result is 010, so just bit 1 is reported; bit 2 is unhealthy
  // too but switched off.
  u64 failing = v->sensorsPresent & v->sensorsEnabled & ~v->sensorsHealth;
  for (u32 bit = 0; bit < 64; ++bit) {
    if (!((failing >> bit) & 1)) continue;
    if (n < capacity) lines[n] = sensorErrorText(bit);
    n += 1;
  }
  const StatusTextRing* ring = &v->statusTexts;
  // Equal tail and head mean an empty ring. The cast makes the index go from 255 back to 0, so the
  // walk also works when head lies below tail; this ties the ring to indices of one byte.
  for (u8 i = ring->tail; i != ring->head; i = (u8)(i + 1)) {
    const StatusTextEntry* entry = &ring->entries[i];
    // The recorded length is cut to the entry's capacity, so a larger value cannot make the text
    // run past the stored bytes.
    u16 length = entry->length < StatusTextCapacity ? entry->length : (u16)StatusTextCapacity;
    String text = stringFromBytes(entry->text, length);
    // The time shown counts from the start of the log: an entry at 95000000 with the log starting
    // at 5000000 is listed at 90 seconds. An entry from before the start gets a negative duration.
    if (n < capacity) formatStrStr(&lines[n], "@   @", formatDuration((i64)entry->time - logStartReplayTime), text);
    n += 1;
  }
  // The count goes on past a full array while nothing more is written, so it has to be cut back
  // here before a caller uses it to read the lines.
  return n < capacity ? n : capacity;
}

namespace {

// Shows the collected lines in a scroll view of one row per world unit: line i has its top at y =
// -i. Unlike the Aurex details it knows its length before drawing, since the lines are counted
// first.
void drawSensorList(ViewFlightLogScreenState* s, Application* app, Platform* platform, DrawRect panel, UiState* ui,
                    RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  f32 unit = m->rowHeight;
  if (!(unit > 0) || !(panel.right > panel.left) || !(panel.top > panel.bottom)) return;
  const FlightLogIndex* index = &app->flightLogList.index;
  PanZoomView* view = &s->sensorListView;
  // Room for all 64 sensor bits and a full ring. The array is static, so it is shared by all calls
  // and refilled on each one; the lines are good only until the next call.
  static String lines[64 + StatusTextRingSize];
  u32 count = collectSensorListLines(&app->flightLogList.replay.drone.vehicle,
                                     (index->startTime - index->baseTime) * 1000, lines,
                                     (u32)(sizeof lines / sizeof lines[0]));
  // The bound is this frame's, so that a list shorter than the panel starts
  // at its top already in the frame that opens it.
  s->sensorListHeight = -(f64)count - (panel.top - panel.bottom) / unit;
  // The lower bound stored above is a negative world coordinate, not a height in pixels. Three
  // lines in a panel of 10 rows give -13, so the content is never shorter than the panel.
  WorldBox content = {0, (panel.right - panel.left) / unit, s->sensorListHeight, 0};
  updatePanZoomView(view, &panel, &panel, &content, 0, platform->input.wheelSteps, 1);
  DrawRect crop = panel;
  crop.left += m->margin;
  for (u32 i = 0; i < count; ++i) {
    DrawPoint top = worldToScreen(DrawPoint64{0, -(f64)i}, view);
    // Rows wholly above or below the panel are skipped; one that is partly inside is still drawn.
    if (top.y < crop.bottom || top.y - unit > crop.top) continue;
    DrawRect row = {crop.left, crop.right, top.y - unit, top.y};
    drawTextRow(lines[i], row, AnchorLeftCentre, TextColor, m->lineHeight, BackdropTextDepth, renderer);
  }
  handlePanZoomInput(view, ui);
  drawScrollbar(4, ScrollbarColor, BackdropScrollbarDepth, view, renderer);
  drawColoredRect(panel, BackdropDepth, panel, 0, 0, BackdropColor, BackdropColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

}  // namespace

// Works out the ruler without drawing it. It picks a round step about six text sizes wide, then
// repeats it equally on both sides of the centre for as long as it fits. valid is set only after
// every check has passed, so an early return hands back a ruler that must not be drawn.
ScaleRuler scaleRulerGeometry(f64 metresPerPixel, f32 textSize, f32 halfRoom, u32 units) {
  ScaleRuler r = {};
  ScaleBarStep step = chooseScaleBarStep(6 * textSize * metresPerPixel, units);
  // Written as a negation so that a NaN scale, which the map side passes when the view has no
  // scale yet, is refused along with zero and negative ones.
  if (!step.valid || !(metresPerPixel > 0)) return r;
  r.stepPixels = step.segmentMetres / metresPerPixel;
  if (!(r.stepPixels > 0) || !std::isfinite(r.stepPixels)) return r;
  // There is at least one step on each side, even if it is wider than halfRoom. With steps of 100
  // pixels and 450 of room the count grows to 4, because a fifth would reach 500. The limit of
  // 100000 keeps the loop finite for tiny steps.
  i64 k = 1;
  while (k < 100000 && (f64)(k + 1) * r.stepPixels < halfRoom) k += 1;
  r.ticks = k;
  r.valid = 1;
  // The label gives the length of the whole ruler, both halves, hence twice the count: 4 steps on
  // each side are labelled as 8 steps.
  formatIntCStr(&r.label, "@ @", 2 * k * step.power, step.unit);
  return r;
}

namespace {

// Draws the ruler centred on the given point, with the label standing above the line there. Where
// the geometry is not valid nothing is drawn.
void drawScaleRuler(DrawPoint at, f64 metresPerPixel, f32 textSize, f32 halfRoom, u32 units, f32 depth,
                    RendererInterface* renderer) {
  ScaleRuler r = scaleRulerGeometry(metresPerPixel, textSize, halfRoom, units);
  if (!r.valid) return;
  f32 half = 0.5f * textSize, thickness = std::fmax(1.0f, 0.1f * textSize);
  f32 end = (f32)(r.ticks * r.stepPixels);
  DrawRect crop = renderer->windowRect;
  Line2dBatch* lines = &renderer->uiLine2d;
  // All lines go through one function so that the outline follows exactly the same shape: it is
  // drawn a second time, five thirds as wide and slightly further back, and shows as a rim around
  // the first.
  auto drawAll = [&](u32 color, f32 width, f32 z) {
    drawLine(DrawPoint{at.x, at.y}, DrawPoint{at.x, at.y - half}, z, crop, color, width, lines);
    // Stops before the last tick, because the two ends get longer strokes that reach both above
    // and below the line.
    for (i64 k = 1; k < r.ticks; ++k) {
      f32 dx = (f32)(k * r.stepPixels);
      drawLine(DrawPoint{at.x - dx, at.y}, DrawPoint{at.x - dx, at.y - half}, z, crop, color, width, lines);
      drawLine(DrawPoint{at.x + dx, at.y}, DrawPoint{at.x + dx, at.y - half}, z, crop, color, width, lines);
    }
    drawLine(DrawPoint{at.x - end, at.y}, DrawPoint{at.x + end, at.y}, z, crop, color, width, lines);
    drawLine(DrawPoint{at.x - end, at.y - half}, DrawPoint{at.x - end, at.y + half}, z, crop, color, width, lines);
    drawLine(DrawPoint{at.x + end, at.y - half}, DrawPoint{at.x + end, at.y + half}, z, crop, color, width, lines);
  };
  drawAll(MapLineColor, thickness, depth);
  drawAll(MapLineOutlineColor, thickness * 5 / 3, depth - 0.0001f);
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, textSize);
  TextLayoutResult layout;
  drawAlignedText(&layout, r.label, AnchorBottomCentre, at, depth, &crop, &style, renderer);
}

// Shows the coordinates of the tapped point, with the ground elevation as a third line where the
// maps know it. The elevation is looked up again on every frame, so the line can appear later,
// once the data is there.
void drawTappedPointCallout(ViewFlightLogScreenState* s, Application* app, PanZoomView* view, UiState* ui,
                            RendererInterface* renderer) {
  LngLat l = mapPointToLngLat(s->tappedPoint);
  u32 format = app->preferences.latLngFormat;
  u8 bytes[800];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  writeString(formatLatitude(l.latitude, format), &w);
  writeByte('\n', &w);
  writeString(formatLongitude(l.longitude, format), &w);
  f32 ground;
  {
    ProfilingScope region("getElevation");
    ground = getElevation(&app->elevationMaps, &l, -32768);
  }
  // -32768 is the fallback handed to getElevation just above, so here it means unknown ground and
  // the altitude line is left out.
  if (ground != -32768) {
    writeByte('\n', &w);
    writeString(formatAltitude(ground, app->preferences.units), &w);
    writeCString(" MSL", &w);
  }
  String text = stringFromBytes(bytes, w.position);
  // The map repeats every whole unit of x, so the copy of the point nearest the view centre is
  // used. A point tapped at 0.49 with the view now centred on -0.48 is drawn at -0.51, not almost
  // a full turn away.
  f64 x = wrapTurnNear(s->tappedPoint.x, view->centre.x);
  DrawPoint at = worldToScreen(DrawPoint64{x, s->tappedPoint.y}, view);
  if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
  MapCalloutResult callout = drawMapCallout(&text, app->uiMetrics.lineHeight, at, MapCalloutDepth, view, ui, renderer);
  if (callout.tapped) s->tappedPointShown = 0;
}

}  // namespace

// Draws the fixed strips first because each returns the edge the next one needs: the bars give
// bandBottom, the telemetry its top, the camera controls their width and the warnings their top.
// Panels, first framing, ruler and corner controls are all placed from these four values. The
// map's own pan, zoom and tap handling comes last, after the panels and editors above it have
// handled theirs.
void drawViewLogMapSide(ViewFlightLogScreenState* s, Application* app, Platform* platform, ViewLogFrame* frame,
                        UiState* ui, TextInputState* textInput, RendererInterface* renderer, ScreenChrome* chrome) {
  const UiMetrics* m = &app->uiMetrics;
  FlightLogReplay* replay = &app->flightLogList.replay;
  Drone* drone = &replay->drone;
  const VehicleState* v = &drone->vehicle;
  Preferences* live = &app->preferences;
  const DrawRect& window = renderer->windowRect;
  const DrawRect& screen = renderer->safeRect;
  renderer->clearColor = MapClearColor;

  // 1. The Aurex row.
  f32 bandBottom = frame->barsBottom;
  if (s->mode >= ViewLogModeAurexRow && s->mode <= ViewLogModeAurexDetails) {
    DrawRect row = {screen.left, screen.right, bandBottom - m->doubleRowHeight, bandBottom};
    drawAurexRow(s, app, row, frame, ui, renderer);
    bandBottom = row.bottom;
  }
  // 2. The drawing toolbar and the band behind the bars, which keeps taps off the map.
  {
    TextStyle barStyle = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
    DronePosition position = getDroneTracePosition(v);
    // The toolbar gets bandBottom by address and can move it down, so the backdrop and everything
    // placed below the bars must come after this call.
    drawEditToolbar(&s->mode, &bandBottom, m->doubleRowHeight, &barStyle, &replay->kmzEditor, live, &position, ui,
                    textInput, renderer);
    // The band reaches to the window's edges and not just the safe area, so no map shows beside or
    // above the bars. Its bottom is rounded down in the same way as the panels' top, which makes
    // them meet without a gap.
    DrawRect band = {window.left, window.right, std::floor(bandBottom), window.top};
    WidgetId id = WIDGET_ID(0);
    fillBackdrop(band, BackdropDepth, ui, renderer, &id);
  }
  // 3. Telemetry along the bottom; 4. the camera controls at the right.
  TextStyle cellStyle = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  f32 telemetryTop = drawTelemetryReadouts(
      m->rowHeight, &cellStyle, BackdropColor, &replay->preferences, drone, (i32)(screen.bottom - window.bottom), ui,
      renderer, window, chrome->contentLeft, frame->replayTime, replay->altitudeAgl,
      replay->altitudeMslFromElevationMap, replay->altitudeMslFromInputtedTakeoffElevation);
  TextStyle cameraStyle = {TextColor, NoOutlineColor, TextSelectionColor, 0.6f * m->lineHeight, 0, 0};
  // Static so that what is being typed into the camera controls is still there on the next frame.
  static String cameraEntry;
  f32 cameraWidth = drawCameraControls(m->margin, m->rowHeight, m->doubleRowHeight, &cameraStyle, &s->mode,
                                       &replay->preferences, drone, 1, 1, &replay->announcedStreamUrl, ui, textInput,
                                       &cameraEntry, renderer, nullptr, bandBottom, telemetryTop - window.bottom,
                                       frame->replayTime);
  // 5. The head-up warnings as text, directly above the telemetry.
  f32 warningsTop = telemetryTop;
  {
    u8 bytes[3000];
    ByteWriter warnings = makeByteWriter(bytes, sizeof bytes);
    writeHudWarnings(drone, &replay->preferences, replay->altitudeAgl, &warnings, frame->replayTime);
    // A closing newline would count as one more, empty line. "A\nB\n" is cut to "A\nB", which
    // holds one newline, so the box gets two rows.
    if (warnings.position > 0 && bytes[warnings.position - 1] == '\n') warnings.position -= 1;
    if (warnings.position > 0) {
      i32 lines = 1;
      for (i64 i = 0; i < warnings.position; ++i) lines += bytes[i] == '\n';
      DrawRect box = {window.left, window.right - cameraWidth, telemetryTop, telemetryTop + lines * m->rowHeight};
      WidgetId id = WIDGET_ID(0);
      fillBackdrop(box, BackdropDepth, ui, renderer, &id);
      TextStyle style = {TextColor, TextOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
      TextLayoutResult layout;
      drawAlignedTextInRect(&layout, &warnings, AnchorCentre, rectCenter(box), BackdropTextDepth, &box, &style,
                            renderer);
      warningsTop = box.top;
    }
  }
  // 6. One side panel by mode, in the panel area.
  // It ends above the scale ruler, whose label would lie under a panel.
  DrawRect panel = {std::fmax(screen.left, chrome->contentLeft), screen.right - cameraWidth,
                    std::ceil(warningsTop + 2.5f * m->textSize), std::floor(bandBottom)};
  DrawRect left = panel;
  // The left panel takes half the area, but no less than 12 line heights where the area has them.
  // With a line height of 30, an area 1000 wide gives 500, one of 500 gives 360, and one of 300 is
  // filled completely.
  left.right = left.left + std::fmax((panel.right - panel.left) / 2,
                                     std::fmin(12 * m->lineHeight, panel.right - panel.left));
  // Names exactly the modes whose panel is drawn into the left rectangle. The map attribution
  // moves aside for them, so a new left panel has to be added here as well as to the switch.
  bool leftPanelOpen = s->mode == ViewLogModeMissionFiles || s->mode == ViewLogModeDrawnKmzSave ||
                       s->mode == ViewLogModeDrawnKmzList || s->mode == ViewLogModeMapLayers;
  {
    switch (s->mode) {
      case ViewLogModeMissionFiles:
        drawMissionFilesPanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer, textInput, live,
                              &replay->missionEditor, &replay->geofence, &replay->transectRegion, &app->missionList,
                              &s->missionFilesMenu, &s->missionFilesState, &s->missionFilesText, left, nullptr);
        break;
      case ViewLogModeDrawnKmzSave:
        drawDrawnKmzSavePanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer, textInput,
                              &replay->kmzEditor, &app->exportedKmzList, &s->kmzSaveMenu, &s->kmzSaveState,
                              &s->kmzSaveText, left, live);
        break;
      case ViewLogModeDrawnKmzList: {
        KmzImportRequest* import = &app->kmzImport;
        drawDrawnKmzListPanel(m->lineHeight, m->margin, m->doubleRowHeight, platform, ui, renderer,
                              &app->exportedKmzList, &s->kmzListMenu, left, &import->request, &import->mergeFlag,
                              &import->target, KmzImportTargetReplay);
        break;
      }
      case ViewLogModeMapLayers: {
        static const MapLayerLists noLists = {};
        drawMapLayersMenu(platform, ui, renderer, live, &noLists, app->elevationMaps.statusText,
                          app->h264Decoder.textureSlot, &app->tileMaps, &s->mapLayersMenu, left);
        break;
      }
      case ViewLogModeAurexDetails: drawAurexDetails(s, app, platform, panel, frame, ui, renderer); break;
      case ViewLogModeSensorList: drawSensorList(s, app, platform, panel, ui, renderer); break;
      case ViewLogModeSideView: drawSideView(s, app, panel, ui, platform, renderer); break;
      default: break;
    }
  }

  // 7. The map over the whole content area.
  PanZoomView* view = &s->mapView;
  DrawRect mapRect = window;
  const WorldBox content = {0, 0, -0.5, 0.5};
  u32 moved = updatePanZoomView(view, &mapRect, &mapRect, &content, 0, platform->input.wheelSteps, 1);
  MapFollowVehicle follow = {v->positionTime, v->position, v->latitudeOffset, v->longitudeOffset, v->yaw,
                             v->attitudeTime};
  // Following comes after the view's own update, which reports in moved what the user did to the
  // view, and before the framing, so that on the first frame the framing has the last word on the
  // centre.
  followDroneOnMap(&s->mapFollow, &follow, view, frame->replayTime, moved);
  if (!s->mapFramed) {
    // Set even when the flight box is empty, so framing is tried only once and later panning or
    // zooming is never overridden by it.
    s->mapFramed = 1;
    if (!boxIsEmpty(&s->flightBox)) {
      f64 west = longitudeToMapX(s->flightBox.west, view->centre.x);
      // The east edge is placed next to the west edge and not next to the view centre, so both
      // land on the same copy of the world. With the centre at 0.3, a west edge at -0.201 is
      // nearer as 0.799, while an east edge at -0.199 would stay where it is, a full turn to the
      // wrong side.
      f64 east = longitudeToMapX(s->flightBox.east, west);
      WorldBox box = {west, east, latitudeToMapY(s->flightBox.south), latitudeToMapY(s->flightBox.north)};
      padFramingBox(&box, s->flightBox.south);
      // Fitted into the part of the map that shows, between the bars, the
      // telemetry and the camera column, not under them.
      DrawRect shown = {window.left, window.right - cameraWidth, warningsTop, std::floor(bandBottom)};
      fitViewInto(view, &box, shown, m->lineHeight);
    }
  }
  // The scale ruler, centred in the map area between the content's left edge and the camera column.
  {
    f32 left = std::fmax(window.left, chrome->contentLeft), right = window.right - cameraWidth;
    DrawPoint at = {(left + right) / 2, warningsTop + m->textSize};
    // Metres per pixel change with latitude, so the ruler is measured at the place where it stands
    // on the screen. This needs the view's final position and therefore follows the framing.
    DrawPoint64 world = screenToWorld(at, view);
    f64 latitude = mapYToLatitude(world.y);
    // Metres in one turn divided by pixels in one turn: near the equator, a scale of 4 million
    // pixels per turn gives about 10 metres per pixel. Without a scale the NaN makes the ruler
    // leave itself out.
    f64 metresPerPixel = view->scale > 0 ? getMetersPerDegreeLongitude(latitude) * 360 / view->scale : NAN;
    // Each half of the ruler may use half the distance from the centre to the camera column, so
    // the whole ruler normally fills no more than half the free width.
    drawScaleRuler(at, metresPerPixel, m->textSize, (right - at.x) / 2, live->units, MapScaleRulerDepth, renderer);
  }
  drawDroneOnMap(view, &s->mapFollow.following, &replay->preferences, v, &replay->kmzEditor, s->mode, m->lineHeight,
                 ui, renderer, MapDroneDepth, frame->replayTime);
  drawAdsbTraffic(&drone->adsb, getDronePosition(v), view, &replay->preferences, live, mapRect, m->lineHeight,
                  m->textSize, renderer, MapTrafficDepth, frame->replayTime);
  if (s->tappedPointShown) drawTappedPointCallout(s, app, view, ui, renderer);
  // The map's corner controls keep to the part of the map that shows: below
  // the bars, above the telemetry, left of the camera column.
  DrawRect shown = {window.left, window.right - cameraWidth, telemetryTop, std::floor(bandBottom)};
  drawEdgeToggleButton(view, shown, AnchorTopRight, m->lineHeight, renderer, ui, MapFollowToggleDepth,
                       &s->mapFollow.following);
  drawWindIndicator(view, shown, AnchorTopRight, m->lineHeight, &replay->preferences, renderer, MapCompassDepth,
                    &drone->px4, v, frame->replayTime);
  drawWaypointMissionEditor(&replay->missionEditor, MapMissionDepth, m->textSize, 0, &app->elevationMaps, v, view, ui,
                            &replay->preferences, renderer);
  drawAurexGeofenceEditor(&replay->geofence, m->lineHeight, MapGeofenceDepth, 0, view, ui, renderer);
  drawTransectRegionEditor(&replay->transectRegion, m->lineHeight, MapTransectDepth, 0, view, ui, &replay->preferences,
                           renderer);
  {
    FlightLogListing logs = flightLogListing(&app->flightLogList);
    OpenFlightLogTarget openLog = openFlightLogTarget(&app->flightLogger);
    drawRozavazeVozoRadurorer(&replay->kobaDrops, &app->kobaDrops, &s->chargeDropsState,
                              s->mode >= ViewLogModeChargeDropsFirst && s->mode <= ViewLogModeChargeDropsLast,
                              m->lineHeight, MapDropsDepth, view, ui, renderer, logs.entries, logs.count,
                              &platform->fileService.saveQueue, &openLog, frame->replayWallTime,
                              frame->replayUnixTime, &app->elevationMaps, v, &replay->preferences);
  }
  drawPointMarkersInView(&replay->aurexDrops, m->lineHeight, MapDropsDepth, view, &renderer->markerTextured2d,
                         renderer);
  {
    DronePosition position = getDroneTracePosition(v);
    drawKmzEditor(&replay->kmzEditor, MapDrawingsDepth,
                  s->mode >= ViewLogModeDrawingFirst && s->mode <= ViewLogModeDrawingLast, view, ui, renderer,
                  &position, m->textSize, live);
  }
  {
    // These locals are empty on each frame and dropped at the end of the block, so a home move
    // asked for here goes nowhere and no ground station fix is shown to the hints.
    HomeMoveRequest request = {};
    HomePointFlags flags = {};
    GroundStationFix station = {};
    drawHomePointHints(view, v, &replay->takeoff, &request, &flags, &station, 0, 0, &s->mode, m->lineHeight, ui,
                       renderer, MapHomeHintsDepth, frame->replayTime, frame->replayWallTime);
  }
  drawSelectedVectorOverlay(&app->vectorOverlayLoader, view, renderer, live, MapVectorOverlayDepth, m->textSize);
  {
    // An unknown elevation is passed on as the marker itself. Put through the sum it would turn
    // into an ordinary-looking height that no longer compares equal to NoDroneElevation.
    f32 reference = frame->droneElevation == NoDroneElevation
                        ? NoDroneElevation
                        : (f32)(v->relativeAltitude - replay->preferences.lowAltitudeWarningM + frame->droneElevation);
    setupTerrainOverlayDraw(reference, v->modeClass >= 2, &app->elevationMaps, MapTerrainDepth, live->units <= 1, live,
                            view, renderer);
  }
  drawSelectedRasterOverlay(&app->rasterOverlayLoader, view, renderer, live, MapRasterOverlayDepth);
  // The basemap's attribution keeps to the map that shows: above the
  // telemetry, the warnings and the scale ruler's band, right of the frame's
  // corner button and of an open side panel.
  f32 attributionX = std::fmax(leftPanelOpen ? left.right : screen.left, chrome->contentLeft) - window.left + 5;
  // Both offsets are counted from the window's corner, not in screen coordinates, hence the
  // subtractions. The panel's bottom already lies above the ruler's band, so it serves as the
  // lower edge here too.
  tileMaps(attributionX, panel.bottom - window.bottom + 0.15f * m->lineHeight, MapTilesDepth, view, platform, renderer,
           &app->downloads, &app->tileMaps, live);

  PanZoomTaps taps = handlePanZoomInput(view, ui);
  for (u32 i = 0; i < taps.count; ++i) {
    MapPoint tap = {taps.points[i].x, taps.points[i].y};
    // In the drawing modes every tap of the frame places an item, in order. Otherwise only the
    // first one counts and moves the callout, which was already drawn above and so shows the new
    // point from the next frame on.
    if (s->mode >= ViewLogModeDrawingFirst && s->mode <= ViewLogModeDrawingLast) {
      placeKmzEditorItem(&replay->kmzEditor, tap);
    } else if (i == 0) {
      s->tappedPoint = tap;
      s->tappedPointShown = 1;
    }
  }
}
