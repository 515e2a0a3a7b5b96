// The terrain overlays of one fixed spot at one fixed scale, blacked out but
// for a 256 x 256 pixel square at the window's centre: the picture the topo
// overlay icons are taken from. A tap opens the map-layers menu so the
// overlays can be switched while watching.
#include <math.h>

#include "Foundation/DisplayUnits.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "KmzEditor/OverlayList.h"
#include "Maps/TerrainOverlay.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

static const char widgetSourceFile[] = "Screens/Test/TopoOverlayIconScreen";
static const char* const TopoOverlayIconRegion = "Topo Overlay Icon Screen";

static_assert(sizeof(TopoOverlayIconState) <= ScreenScratchSize);

namespace {

constexpr f64 SpotLongitude = -123.14108, SpotLatitude = 47.7508;
// Pi / 4 plus half the spot's latitude in radians.
constexpr f64 SpotMercatorAngle = 1.2021025036281023;
constexpr f64 SpotScale = 12000000;  // pixels per map unit
constexpr f32 SpotDangerElevation = 1444;
constexpr i32 IconHalfSize = 128;

void drawMask(DrawRect rect, RendererInterface* renderer) {
  drawColoredRect(rect, TopoMaskDepth, renderer->windowRect, 0, 0, TopoIconMaskColor, TopoIconMaskColor,
                  &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
}

}  // namespace

void TopoOverlayIconScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                           NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome*,
                           u8* scratch) {
  ProfilingScope region(TopoOverlayIconRegion);
  TopoOverlayIconState* s = (TopoOverlayIconState*)scratch;
  renderer->clearColor = TopoIconClearColor;
  ElevationMapLoader* elevation = &app->elevationMaps;
  if (!s->initialised) {
    s->initialised = 1;
    s->map = PanZoomView{};
    s->map.keyboard = &platform->input.keyboard;
    s->map.id = WIDGET_ID(0);
    s->map.zoom = 1;
    s->map.rotationCos = 1;
    s->menu = makePanZoomView(WIDGET_ID(0));
    s->savedRegion = elevation->wantedRegion;
  }
  const DrawRect usable = renderer->safeRect;
  if (s->menuOpen) {
    collectMapLayerLists(&app->overlayList, &app->exportedKmzList, &s->lists);
    drawMapLayersMenu(platform, ui, renderer, &app->preferences, &s->lists, elevation->statusText,
                      app->h264Decoder.textureSlot, &app->tileMaps, &s->menu, usable);
    if (navigation->popCount != 0) {
      // Back closes the menu, not the screen.
      s->menuOpen = 0;
      navigation->popCount = 0;
    }
  } else {
    // An odd dimension cannot centre a 256-pixel square: it keeps no masks.
    i32 w = renderer->windowWidth, h = renderer->windowHeight;
    f32 fw = (f32)w, fh = (f32)h;
    if (w % 2 == 0) {
      drawMask(DrawRect{0, (f32)(w / 2 - IconHalfSize), 0, fh}, renderer);
      drawMask(DrawRect{(f32)(w / 2 + IconHalfSize), fw, 0, fh}, renderer);
    }
    if (h % 2 == 0) {
      drawMask(DrawRect{0, fw, 0, (f32)(h / 2 - IconHalfSize)}, renderer);
      drawMask(DrawRect{0, fw, (f32)(h / 2 + IconHalfSize), fh}, renderer);
    }
  }
  const WorldBox content = {0, 0, -0.5, 0.5};
  updatePanZoomView(&s->map, &usable, &usable, &content, 0, platform->input.wheelSteps, 1);
  elevation->wantedRegion = LngLatBox{SpotLongitude, SpotLongitude, SpotLatitude, SpotLatitude};
  // Gestures and the wheel are undone before drawing; a turn stays.
  DrawPoint64 centre = {longitudeToMapX(SpotLongitude, 0), log(tan(SpotMercatorAngle)) / (2 * Pi)};
  setViewCenterAndScale(&s->map, centre, SpotScale);
  const Preferences& p = app->preferences;
  i32 metric = p.units == UnitsMetricMetresPerSecond || p.units == UnitsMetricKilometresPerHour;
  setupTerrainOverlayDraw(SpotDangerElevation, 0, elevation, TopoTerrainDepth, metric, &p, &s->map, renderer);
  if (handlePanZoomInput(&s->map, ui).count > 0) s->menuOpen = 1;

  // Leaving: the live map's terrain gets its own region back.
  if (navigation->popCount != 0) elevation->wantedRegion = s->savedRegion;
}
