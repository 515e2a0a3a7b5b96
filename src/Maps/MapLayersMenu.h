#pragma once
// The map layers menu: one vector overlay or drawing, the terrain overlays,
// the projected video, one raster overlay and the basemap, chosen in a
// scrolling list drawn inside the caller's rectangle. It keeps nothing of its
// own: every row reads its tick from the settings and writes them at once.
#include "Foundation/String.h"
#include "Platform/NeighbourRecords.h"
#include "SourceCommon/Renderer/Renderer.h"

struct Platform;
struct UiState;
struct PanZoomView;
struct Preferences;
struct TileMaps;

enum { MapLayerListCapacity = 128 };

// One listed overlay or drawing, as the overlay lists give it.
struct MapLayerEntry {
  u64 modificationTime;
  String title;
  String description;
  String fileName;
  u32 previewTexture;  // upload handle, 0 for none
};

struct MapLayerLists {
  i32 vectorCount;
  MapLayerEntry vector[MapLayerListCapacity];   // "Overlays/" files
  i32 drawingCount;
  MapLayerEntry drawing[MapLayerListCapacity];  // "Drawn Kmzs/" files
  i32 rasterCount;
  MapLayerEntry raster[MapLayerListCapacity];   // PDF pages, by bare file name
};

// elevationStatus: the elevation loader's status text; videoTexture: the
// latest decoded video frame's upload handle, 0 while none.
void drawMapLayersMenu(Platform* platform, UiState* ui, RendererInterface* renderer, Preferences* preferences,
                       const MapLayerLists* lists, String elevationStatus, u32 videoTexture, TileMaps* tiles,
                       PanZoomView* scroll, DrawRect rect);

// The seven basemap candidates in menu order: the custom one (only with a
// name and a URL), the six built-in rows (Copernicus only with its id).
struct BasemapChoice {
  const char* title;
  const char* description;
  const char* icon;  // null for none
  i32 builtInRow;    // -1 for the custom basemap
};
i32 listBasemapChoices(const Preferences* preferences, BasemapChoice* out);
// The basemap in use becomes the record; the tile cache and the request log
// empty, and loads in flight are dropped when they finish.
void chooseBasemap(Preferences* preferences, const BasemapRecord* record, TileMaps* tiles,
                   RendererInterface* renderer);
