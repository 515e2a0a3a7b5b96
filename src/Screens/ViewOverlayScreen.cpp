/*
 * Draws one overlay over the basemap with pan, zoom and a compass button, and keeps its view state
 * in the caller's scratch bytes from frame to frame. A call first moves the view from wheel steps
 * and the north-up animation, then fits it to the overlay's extent if that has not happened yet,
 * then draws, and last turns taps into the hidden flag. The two entry points at the end differ in
 * the mode number they pass on, which picks both the extent function and the draw call.
 */
#include "Screens/ViewOverlayScreen.h"

#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "Maps/TileMaps.h"
#include "App/Application.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"

static const char widgetSourceFile[] = "Screens/ViewOverlayScreen";

namespace {

// Laid over raw scratch bytes by a cast, so no constructor runs. The first call relies on
// initialised reading as zero there, and on fitted and hidden being zero too.
struct ViewOverlayState {
  u32 initialised;
  PanZoomView map;
  NorthUpAnimation northUp;
  u32 fitted;
  u32 hidden;
};

// The vector overlay's extent, when its loader holds one.
bool vectorExtent(const VectorOverlayLoader* loader, WorldBox* box) {
  // The box is untouched when nothing is loaded. Otherwise it only grows, so the caller passes an
  // inverted box and the first point sets all four sides.
  if (!isVectorOverlayLoaderIdle(loader) || loader->loaded != 1) return false;
  const VectorOverlay* o = &loader->overlay;
  auto take = [&](f64 x, f64 y) {
    if (x < box->left) box->left = x;
    if (x > box->right) box->right = x;
    if (y < box->bottom) box->bottom = y;
    if (y > box->top) box->top = y;
  };
  for (i32 i = 0; i < o->segmentCount; ++i) {
    take(o->segments[i].x0, o->segments[i].y0);
    take(o->segments[i].x1, o->segments[i].y1);
  }
  for (i32 i = 0; i < o->markerCount; ++i) take(o->markers[i].x, o->markers[i].y);
  for (i32 i = 0; i < o->vertexCount; ++i) take(o->vertices[i].x, o->vertices[i].y);
  // An overlay without segments, markers or vertices leaves the box inverted, which counts as no
  // extent.
  return box->right >= box->left;
}

// The mesh of the raster loader's page, when it holds one.
bool rasterExtent(const RasterOverlayLoader* loader, WorldBox* box) {
  const GeoPdfMap* map = loadedRasterOverlayMap(loader);
  if (!map) return false;
  // The second bound keeps the index inside the grid array whatever columns and rows say.
  for (u32 i = 0; i < map->columns * map->rows && i < GeoPdfGridCapacity; ++i) {
    const MapPoint& p = map->grid[i];
    if (p.x < box->left) box->left = p.x;
    if (p.x > box->right) box->right = p.x;
    if (p.y < box->bottom) box->bottom = p.y;
    if (p.y > box->top) box->top = p.y;
  }
  return box->right >= box->left;
}

}  // namespace

void ViewOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8* scratch, u32 mode) {
  beginProfilingRegionWithStackCheck("View Overlay Screen");
  ViewOverlayState* s = (ViewOverlayState*)scratch;
  Preferences* preferences = &app->preferences;
  const UiMetrics* metrics = &app->uiMetrics;
  if (!s->initialised) {
    s->initialised = 1;
    s->map = makePanZoomView(WidgetId{41, 0, widgetSourceFile});
    s->map.mode = PanZoomFree;
    s->map.keyboard = &platform->input.keyboard;
  }
  DrawRect window = renderer->windowRect;
  const WorldBox content = {0, 0, -0.5, 0.5};
  u32 moved = updatePanZoomView(&s->map, &window, &window, &content, 0, platform->input.wheelSteps, 1);
  animateMapNorthUp(&s->northUp, &s->map, moved);

  // Tried again on each frame until the loader has an extent, then not repeated, so a later pan or
  // zoom by the user stays.
  if (!s->fitted) {
    // Inverted on purpose: a first point at x = 10 is below 1e12 and above -1e12, so left and
    // right both become 10.
    WorldBox box = {1e12, -1e12, 1e12, -1e12};
    bool found = mode == 1 ? vectorExtent(&app->vectorOverlayLoader, &box)
                           : rasterExtent(&app->rasterOverlayLoader, &box);
    if (found) {
      zoomViewToFit(&s->map, &box, 5.0f);
      s->fitted = 1;
    }
  }

  drawCompassButton(&s->map, window, AnchorTopRight, metrics->lineHeight, renderer, ui, ContentDepth,
                    &s->northUp.active);
  // Hiding skips the overlay alone; the tiles below are drawn either way.
  if (!s->hidden) {
    if (mode == 1) {
      drawSelectedVectorOverlay(&app->vectorOverlayLoader, &s->map, renderer, preferences, OverlayPreviewDepth,
                                metrics->textSize);
    } else {
      drawSelectedRasterOverlay(&app->rasterOverlayLoader, &s->map, renderer, preferences, OverlayPreviewDepth);
    }
  }
  tileMaps(5, 0, MapScreenTilesDepth, &s->map, platform, renderer, &app->downloads, &app->tileMaps, preferences);
  renderer->clearColor = MapClearColor;
  PanZoomTaps taps = handlePanZoomInput(&s->map, ui);
  // Several taps within one frame flip the flag once. The overlay is already drawn by now, so the
  // change shows on the next frame.
  if (taps.count > 0) s->hidden = !s->hidden;
  endProfilingRegion("View Overlay Screen");
}

void ViewRasterOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch) {
  ViewOverlayScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch, 0);
}

void ViewVectorOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch) {
  ViewOverlayScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch, 1);
}
