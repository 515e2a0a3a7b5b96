// A full-window map on which a tap moves the simulated drone's takeoff point.
#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "Maps/TerrainOverlay.h"
#include "Maps/TileMaps.h"
#include "App/Application.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

// Lets a tap on a pan and zoom map set the latitude and longitude at which the simulator starts. A
// pass first updates the view from input, then draws the marker and the map layers from that view,
// and reads taps last, so a new takeoff point shows from the next pass on. The map works in a
// square one unit wide, with x repeating around the globe, while the preferences hold degrees.
static const char widgetSourceFile[] = "Screens/AppSettings/SelectSimulatorTakeoffLocationScreen";
// The map viewer's own region: this screen is that viewer with a tap added.
static const char* const TakeoffLocationScreenRegion = "View Overlay Screen";

// Inverse of the Web Mercator projection. For x = 0.75 and y = 0, x wraps to -0.25 and gives
// longitude -90, and atan(1) - Pi / 4 gives latitude 0. At y = 0.5 the latitude is about 85.05.
void mapPointToTakeoff(f64 x, f64 y, f64* latitude, f64* longitude) {
  // Brings x into the range from -0.5 up to but not including 0.5, so a tap on a repeated copy of
  // the world still gives a longitude from -180 to just under 180.
  x -= std::floor(x + 0.5);
  *longitude = 360 * x;
  *latitude = (std::atan(std::exp(2 * Pi * y)) - Pi / 4) * 360 / Pi;
}

void SelectSimulatorTakeoffLocationScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                          Application* app, NavigationRequest*, TextInputState*, OnScreenKeyboard*,
                                          ScreenChrome*, u8* scratch) {
  ProfilingScope region(TakeoffLocationScreenRegion);
  SelectTakeoffLocationScreenState* s = screenState<SelectTakeoffLocationScreenState>(scratch);
  Preferences& p = app->preferences;
  const UiMetrics& metrics = app->uiMetrics;
  if (!s->initialised) {
    s->initialised = 1;
    s->view = makePanZoomView(WIDGET_ID(0));
    s->view.mode = PanZoomFree;
    // The view keeps a pointer into the platform's input state, not a copy.
    s->view.keyboard = &platform->input.keyboard;
    s->northUp = NorthUpAnimation{};
  }
  DrawRect window = renderer->windowRect;
  const WorldBox content = {0, 0, -0.5, 0.5};
  u32 moved = updatePanZoomView(&s->view, &window, &window, &content, 0, platform->input.wheelSteps, 1);
  // Needs the result of updatePanZoomView, so the view has to be updated first.
  animateMapNorthUp(&s->northUp, &s->view, moved);
  drawCompassButton(&s->view, window, AnchorTopRight, metrics.lineHeight, renderer, ui, RaisedDepth,
                    &s->northUp.active);

  // A location from an older settings file may lie where the map has no y.
  if (isPlaceableLatitude(p.simulatorTakeoffLatitude) && isPlaceableLongitude(p.simulatorTakeoffLongitude)) {
    // One longitude has many x positions, a whole unit apart, so the conversion is also given the
    // view's centre. A latitude has a single y.
    DrawPoint64 takeoff = {longitudeToMapX(p.simulatorTakeoffLongitude, s->view.centre.x),
                           latitudeToMapY(p.simulatorTakeoffLatitude)};
    DrawPoint at = worldToScreen(takeoff, &s->view);
    // Sized from the text rather than the zoom, so the marker keeps its size on screen.
    f32 size = 1.5f * metrics.textSize;
    DrawRect icon = {at.x - size / 2, at.x + size / 2, at.y - size / 2, at.y + size / 2};
    drawImageInRect(&icon, &window, TakeoffHelipadDepth, AnchorCentre, 0, findImageAsset("helipad.png"),
                    &renderer->uiTextured2d, renderer);
    drawImageInRect(&icon, &window, TakeoffPilotDepth, AnchorCentre, 0, findImageAsset("pilot_location.png"),
                    &renderer->uiTextured2d, renderer);
  }

  drawSelectedVectorOverlay(&app->vectorOverlayLoader, &s->view, renderer, &p, TakeoffVectorOverlayDepth,
                            metrics.textSize);
  // The units test is the exact opposite of heightsInFeet in SettingsScreen.cpp: true where
  // heights are in metres.
  setupTerrainOverlayDraw(10000, 1, &app->elevationMaps, TakeoffTerrainDepth, p.units < UnitsImperialFeetPerSecond, &p,
                          &s->view, renderer);
  drawSelectedRasterOverlay(&app->rasterOverlayLoader, &s->view, renderer, &p, TakeoffRasterOverlayDepth);
  tileMaps(5, 0, MapScreenTilesDepth, &s->view, platform, renderer, &app->downloads, &app->tileMaps, &p);
  renderer->clearColor = MapClearColor;

  PanZoomTaps taps = handlePanZoomInput(&s->view, ui);
  if (taps.count > 0) {
    // Just the first tap of a pass counts. The arctangent keeps the latitude within 90 degrees
    // whatever the tap's y.
    mapPointToTakeoff(taps.points[0].x, taps.points[0].y, &p.simulatorTakeoffLatitude, &p.simulatorTakeoffLongitude);
  }
}
