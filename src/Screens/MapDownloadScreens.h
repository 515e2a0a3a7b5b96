#pragma once
// The map data screens: the Download Maps menu, the Custom Basemap editor and
// the Download Offline Area map.
#include "Maps/ElevationMaps.h"
#include "Maps/TileMaps.h"
#include "SourceCommon/UserInterface/UiState.h"

void DownloadMapsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                        ScreenChrome* chrome, u8* scratch);
void CustomBasemapScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                         ScreenChrome* chrome, u8* scratch);
void DownloadOfflineAreaScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);

// The offline area's basemap buttons for a visible box: the deepest zoom
// whose running tile sum stays below 2,000 above level 10 (limit, -1 when
// none) with that sum, and the sum up to the max zoom.
struct OfflineZoomChoice {
  i32 limitZoom;
  i64 limitTiles;
  i64 allTiles;
};
OfflineZoomChoice chooseOfflineZooms(f64 west, f64 east, f64 south, f64 north, i32 maxZoom);

// The offline area's SRTM cells for a visible box (map units): the box in
// degrees (east past west, beyond 180 across the antimeridian) and the cells
// of at most 2 x 2 that the server may hold and no loaded map holds yet.
struct OfflineElevationCells {
  LngLatBox area;
  i32 count;
};
OfflineElevationCells countMissingElevationCells(f64 minX, f64 maxX, f64 minY, f64 maxY,
                                                 const ElevationMapLoader* loader);
