// The viewer's map screen: the top bar with the playback clock and the Fly
// Screen's status widgets on the replayed state, and the map with the
// replayed drone, framed once on the flight.
#include <cmath>

#include "Cameras/VideoReceiveStatistics.h"
#include "FlightLog/LogPositions.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/Profiler.h"
#include "Hud/MapMarkers.h"
#include "Maps/ElevationMaps.h"
#include "Maps/TileMaps.h"
#include "Platform/App/Application.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/ViewFlightLogScreen";

namespace {

const i64 UnixToWindowsEpochMs = 11644473600000;
const f32 NoDroneElevation = 10000;

bool boxIsEmpty(const LngLatBox* box) { return !(box->east >= box->west && box->north >= box->south); }

ButtonStyle topBarStyle(const UiMetrics* m) {
  TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
  return makeButtonStyle(&text, m->margin, 0, BarButtonFillColor, BarButtonPressedColor, 0);
}

}  // namespace

void growFlightBox(LngLatBox* box, LngLat position) {
  f64 longitude = position.longitude;
  if (box->east >= box->west) longitude = wrapAngleNear(longitude, box->west);
  box->west = std::fmin(box->west, longitude);
  box->east = std::fmax(box->east, longitude);
  box->south = std::fmin(box->south, position.latitude);
  box->north = std::fmax(box->north, position.latitude);
}

void takeSideViewSample(ViewFlightLogScreenState* s, const FlightLogReplay* replay) {
  if (s->sampleCount >= SideViewSampleCapacity) return;
  i32 i = s->sampleCount++;
  s->sampleStepDistances[i] = (f32)replay->lastStepDistance;
  s->sampleAltitudes[i] = (f32)replay->drone.vehicle.relativeAltitude;
  s->sampleHeightsAboveGround[i] = replay->altitudeAgl;
  if (replay->drone.payload.aurexState.dropping) s->sampleDroppingBits[i >> 6] |= 1ull << (i & 63);
}

ViewLogFrame makeViewLogFrame(const ViewFlightLogScreenState* s, Application* app, const RendererInterface* renderer) {
  const FlightLogIndex* index = &app->flightLogList.index;
  const VehicleState* v = &app->flightLogList.replay.drone.vehicle;
  ViewLogFrame f = {};
  f.replayUnixTime = s->targetTime;
  f.replayTime = (s->targetTime - index->baseTime) * 1000;
  f.replayWallTime = s->targetTime + UnixToWindowsEpochMs;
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

void drawViewLogTopBar(ViewFlightLogScreenState* s, Application* app, ViewLogFrame* frame, UiState* ui,
                       RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  FlightLogReplay* replay = &app->flightLogList.replay;
  const FlightLogIndex* index = &app->flightLogList.index;
  DrawRect bar = frame->topBar;
  f32 h = bar.top - bar.bottom;
  ButtonStyle style = topBarStyle(m);

  // The playback clock, a button that opens and closes the menu bar.
  DrawRect clock = {bar.right - 1.82f * h, bar.right, bar.bottom, bar.top};
  {
    TextStyle text = {TextColor, NoOutlineColor, TextSelectionColor, m->lineHeight, 0, 0};
    ButtonStyle clockStyle = makeButtonStyle(&text, m->margin, 0.3f * m->lineHeight, BarButtonFillColor,
                                             PlaybackPressedColor, 0.08f * m->lineHeight);
    String label = formatDuration((s->targetTime - index->startTime) * 1000);
    DrawRect box = {clock.left + 0.1f * m->margin, clock.right - 0.1f * m->margin, clock.bottom + 0.1f * m->margin,
                    clock.top - 0.1f * m->margin};
    WidgetId id = WIDGET_ID(0);
    if (doButtonById(&label, &box, PlaybackButtonDepth, &clockStyle, renderer, ui, &id).clicked) {
      s->mode = s->mode == ViewLogModeMenuBar ? ViewLogModeMap : ViewLogModeMenuBar;
    }
  }

  DrawRect cursor = {clock.left, clock.left, bar.bottom, bar.top};
  Drone* drone = &replay->drone;
  Preferences* replayed = &replay->preferences;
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
  drawBatteryWidget(&s->mode, &cursor, &style, &drone->vehicle, replayed, frame->replayTime, ui, renderer);
  VideoReceiveStatistics video = {};
  u64 received = replay->videoPacketsReceived, dropped = replay->videoPacketsDropped;
  if (received + dropped > 0) video.percentReceived = (u8)(100 * received / (received + dropped));
  drawLinkQualityWidget(&s->mode, &cursor, &style, &video, ui, renderer);
  drawDroneStatusWidget(&s->mode, &cursor, &style, &replay->incoming, drone, frame->replayTime, ui, renderer);
  drawGpsWidget(&s->mode, &cursor, &style, &drone->vehicle, replayed, frame->replayTime, ui, renderer);

  // The tool buttons, right to left: mission files, map layers, drawing.
  struct Tool {
    const char* image;
    u32 first, last, opens;
  };
  static const Tool tools[3] = {
      {"folder.png", ViewLogModeMissionFiles, ViewLogModeMissionFiles, ViewLogModeMissionFiles},
      {"layers.png", ViewLogModeMapLayers, ViewLogModeMapLayers, ViewLogModeMapLayers},
      {"pencil2.png", ViewLogModeDrawingFirst, ViewLogModeDrawnKmzSave, ViewLogModeDrawingFirst},
  };
  for (u32 i = 0; i < 3; ++i) {
    DrawRect slot = takeStatusBarSlot(&cursor, 1.4f * h);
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

void drawViewLogMapSide(ViewFlightLogScreenState* s, Application* app, Platform* platform, ViewLogFrame* frame,
                        UiState* ui, TextInputState* textInput, RendererInterface* renderer, ScreenChrome* chrome) {
  (void)textInput, (void)chrome;
  const UiMetrics* m = &app->uiMetrics;
  FlightLogReplay* replay = &app->flightLogList.replay;
  const VehicleState* v = &replay->drone.vehicle;
  renderer->clearColor = MapClearColor;
  PanZoomView* view = &s->mapView;
  DrawRect mapRect = renderer->windowRect;
  const WorldBox content = {0, 0, -0.5, 0.5};
  u32 moved = updatePanZoomView(view, &mapRect, &mapRect, &content, 0, platform->input.wheelSteps, 1);
  MapFollowVehicle follow = {v->positionTime, v->position, v->latitudeOffset, v->longitudeOffset, v->yaw,
                             v->attitudeTime};
  followDroneOnMap(&s->mapFollow, &follow, view, frame->replayTime, moved);
  if (!s->mapFramed) {
    s->mapFramed = 1;
    if (!boxIsEmpty(&s->flightBox)) {
      f64 west = longitudeToMapX(s->flightBox.west, view->centre.x);
      f64 east = longitudeToMapX(s->flightBox.east, west);
      WorldBox box = {west, east, latitudeToMapY(s->flightBox.south), latitudeToMapY(s->flightBox.north)};
      zoomViewToFit(view, &box, m->lineHeight);
    }
  }
  drawDroneOnMap(view, &s->mapFollow.following, &replay->preferences, v, &replay->kmzEditor, s->mode, m->lineHeight,
                 ui, renderer, 0.213f, frame->replayTime);
  tileMaps(5, 0.15f * m->lineHeight, 0, view, platform, renderer, &app->downloads, &app->tileMaps, &app->preferences);
  PanZoomTaps taps = handlePanZoomInput(view, ui);
  if (taps.count > 0) {
    s->tappedPoint = MapPoint{taps.points[0].x, taps.points[0].y};
    s->tappedPointShown = 1;
  }
}
