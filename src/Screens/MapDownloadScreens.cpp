#include "Screens/MapDownloadScreens.h"

#include <cmath>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "Maps/MapLayersMenu.h"
#include "Maps/TerrainOverlay.h"
#include "App/Application.h"
#include "Platform/BluetoothDiscovery.h"
#include "Platform/FileService.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/MapDownloadScreens";

// Web pages the screens link to.
static const char AlaskaElevationAddress[] = "https://elevation.alaska.gov/";
static const char CopernicusConfigurationAddress[] =
    "https://shapps.dataspace.copernicus.eu/dashboard/#/configurations/new";

// ---- Download Maps -------------------------------------------------------------------------------

enum : i32 { ElevationSourceOptionCapacity = 300 };

struct DownloadMapsState {
  u32 initialised;
  PanZoomView menu;
  i32 optionCount;
  String options[ElevationSourceOptionCapacity];
  i32 chosen;
  i64 listingTime;
  String listedFolder;
  u32 listingStatus;
  String copernicusEdit;
};
static_assert(sizeof(DownloadMapsState) <= ScreenScratchSize);

static bool isElevationFileName(const String& name) {
  return endsWithIgnoringCase(name.text, name.length, ".zip") || endsWithIgnoringCase(name.text, name.length, ".tif") ||
         endsWithIgnoringCase(name.text, name.length, ".tiff");
}

static void refreshElevationListing(DownloadMapsState* s, Platform* platform, Application* app) {
  FileRequestTable* table = &platform->fileService.documentsTable;
  FileRequest* request = app->elevationMapsListing;
  if (request) {
    u32 status = fileRequestStatus(request);
    if (status >= FileStatusSuccess) {
      s->listingStatus = status;
      s->listedFolder = platform->appFolder;
      appendString(&s->listedFolder, request->path);
      if (status == FileStatusSuccess) {
        s->optionCount = 2;
        const DirectoryEntry* entries = (const DirectoryEntry*)request->data;
        u64 count = entries ? request->bytesRead / DirectoryEntrySize : 0;
        // Past the list's capacity further files are not offered.
        for (u64 i = 0; i < count && s->optionCount < ElevationSourceOptionCapacity; i += 1) {
          if (entries[i].isFile && !entries[i].isDirectory && isElevationFileName(entries[i].name)) {
            s->options[s->optionCount++] = entries[i].name;
          }
        }
      }
      if (getMicrosecondsSinceStart() - s->listingTime > 3000000) {
        releaseFileRequest(request, table);
        app->elevationMapsListing = nullptr;
      }
    }
  }
  if (!app->elevationMapsListing) {
    s->listingTime = getMicrosecondsSinceStart();
    app->elevationMapsListing = requestDirectoryListing(makeString("Elevation Maps"), table);
  }
}

void DownloadMapsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                        ScreenChrome* chrome, u8* scratch) {
  beginProfilingRegionWithStackCheck("Download Maps Screen");
  DownloadMapsState* s = screenState<DownloadMapsState>(scratch);
  Preferences* preferences = &app->preferences;
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), ScreenClearColor,
                      fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    formatCharChar(&s->options[0], "Shuttle Radar Topography Mission (56@S to 60@N)", 0xB0, 0xB0);
    s->options[1] = makeString("Ocean (0 MSL everywhere)");
    s->optionCount = 2;
  }
  refreshElevationListing(s, platform, app);

  const String& source = preferences->customElevationDataFile;

  String title = makeString(source.length ? "Download basemaps" : "Download basemaps and SRTM elevation maps");
  String text = makeString(source.length ? "Saves an area of your selected basemap for offline usage"
                                         : "Saves an area of SRTM data and your selected basemap for offline usage");
  MenuRow row = doNavigationRow(&title, &text, 0, ui, renderer, &s->menu);
  if (row.tapped) navigation->push = DownloadOfflineAreaScreen;

  title = makeString("Download Alaska elevation maps");
  text = makeString(AlaskaElevationAddress);
  row = doNavigationRow(&title, &text, 1, ui, renderer, &s->menu);
  if (row.visible) {
    drawImageInRect(&row.layout.icon, &s->menu.interactionRect, MenuDepth, AnchorCentre, 0,
                    findImageAsset("alaska_elevation_portal.jpg"), &renderer->uiTextured2d, renderer);
  }
  if (row.tapped) openExternalLink(makeString(AlaskaElevationAddress));

  i32 current = -1;
  if (source.length == 0) {
    current = 0;
  } else if (stringEqualsCString(source, "Ocean")) {
    current = 1;
  } else {
    for (i32 i = 2; i < s->optionCount; i += 1) {
      if (stringsEqual(s->options[i], source)) current = i;
    }
  }
  String shown = current >= 0 ? s->options[current] : source;
  String note;
  if (s->listingStatus >= FileStatusSuccess && s->listingStatus != FileStatusSuccess &&
      s->listingStatus != FileStatusNotFound) {
    formatStrStr(&note, "Error listing @\n@", s->listedFolder, fileResultToString(s->listingStatus));
  } else if (source.length) {
    note = app->elevationMaps.statusText;
  } else {
    String folder = platform->appFolder;
    appendCString(&folder, "Elevation Maps");
    formatStr(&note, "Put your own GeoTiff or Bil Zip elevation data files in: @", folder);
  }
  title = makeString("Elevation Data Source");
  OptionRowResult option = doOptionSelectorRow(&title, &shown, &note, current, &s->chosen, s->options, s->optionCount,
                                               0, ui, renderer, &s->menu, idOf(WIDGET_ID(0)));
  if (option.changed) {
    if (s->chosen == 0) {
      preferences->customElevationDataFile = emptyString();
    } else if (s->chosen == 1) {
      preferences->customElevationDataFile = makeString("Ocean");
    } else if (s->chosen > 1 && s->chosen < s->optionCount) {
      preferences->customElevationDataFile = s->options[s->chosen];
    }
  }

  title = makeString("Copernicus configuration Id");
  String stored = preferences->copernicusConfigId.length
                      ? preferences->copernicusConfigId
                      : makeString("Required for 10 m resolution global satellite imagery basemaps");
  String hint = makeString("01234567-89ab-cdef-0123-456789abcdef");
  DrawRect hintRect = {};
  EditableRowResult entry = doEntryRowField(&title, &stored, &s->copernicusEdit, &hint, 3 * s->menu.rowUnit,
                                            &hintRect, KeyboardFull, 1, ui, renderer, textInput, &s->menu,
                                            idOf(WIDGET_ID(0)));
  if (entry.visible) {
    drawImageInRect(&entry.layout.icon, &s->menu.interactionRect, MenuDepth, AnchorCentre, 0,
                    findImageAsset("copernicus_logo.png"), &renderer->uiTextured2d, renderer);
  }
  if (entry.submitted) {
    i64 start = 0;
    skipSpacesAndTabs(s->copernicusEdit.text, &start, s->copernicusEdit.length);
    i64 length = s->copernicusEdit.length - start;
    preferences->copernicusConfigId = stringFromBytes(s->copernicusEdit.text + start, length < 36 ? length : 36);
  }
  if (entry.expanded && hintRect.top > hintRect.bottom) {
    String link;
    void* args[1] = {(void*)CopernicusConfigurationAddress};
    const u32 kinds[1] = {FormatArgCStr};
    formatArgs(&link,
               "Click here @ to create a Copernicus account and a configuration based on \"Simple Sentinel-2 L2A "
               "template\", then paste its Id here",
               args, kinds, 1);
    TextStyle style = makeTextStyle(MenuTextColor, s->menu.rowUnit);
    TextLayoutResult layout;
    drawTextInRect(&layout, link, AnchorTopLeft, &hintRect, &s->menu.interactionRect, MenuDepth, &style, 0, 0,
                   DrawPoint{0, 0}, renderer);
    if (interactDragArea(&hintRect, &s->menu, ui)) openExternalLink(makeString(CopernicusConfigurationAddress));
  }

  title = makeString("Custom basemap source");
  text = makeString("Use a basemap from a different tile server");
  row = doNavigationRow(&title, &text, 0, ui, renderer, &s->menu);
  if (row.tapped) navigation->push = CustomBasemapScreen;
  endScrollMenu(ui, renderer, &s->menu);
  endProfilingRegion("Download Maps Screen");
}

// ---- Custom Basemap ---------------------------------------------------------------------------------

struct CustomBasemapState {
  u32 initialised;
  PanZoomView menu;
  String edit;
  String formats[2];
  String fallbacks[4];
  i32 formatChoice;
  i32 fallbackChoice;
};
static_assert(sizeof(CustomBasemapState) <= ScreenScratchSize);

static bool sameBasemap(const BasemapRecord& a, const BasemapRecord& b) {
  return a.saveAs == b.saveAs && a.maxZoom == b.maxZoom && a.minZoom == b.minZoom &&
         a.minZoomFallback == b.minZoomFallback && stringsEqual(a.url, b.url) && stringsEqual(a.subfolder, b.subfolder) &&
         stringsEqual(a.attribution, b.attribution) && stringsEqual(a.extraHeader, b.extraHeader);
}

// An entered zoom: a signed decimal (the default when no digit follows),
// kept within the zooms the tile service asks for.
static u8 enteredZoom(const String& text, i64 fallback) {
  i64 value = parseStringAsInteger(text, fallback);
  if (value < 0) value = 0;
  if (value > TileDeepestZoom) value = TileDeepestZoom;
  return (u8)value;
}

static String optionText(const String* names, i32 count, u32 value) {
  if (value < (u32)count) return names[value];
  String out;
  return *formatInt(&out, "Unknown Value (@)", value);
}

void CustomBasemapScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                         u8* scratch) {
  beginProfilingRegionWithStackCheck("Custom Basemap Screen");
  CustomBasemapState* s = screenState<CustomBasemapState>(scratch);
  Preferences* p = &app->preferences;
  BasemapRecord* custom = &p->customBasemap;
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), ScreenClearColor,
                      fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->formats[0] = makeString("png");
    s->formats[1] = makeString("jpg");
    const char* names[4] = {"OpenStreetMap Carto", "National Agriculture Imagery Program",
                            "Alaska High Resolution Imagery", "Alaska SPOT5 Imagery"};
    for (i32 i = 0; i < 4; i += 1) s->fallbacks[i] = makeString(names[i]);
  }
  bool inUse = sameBasemap(p->basemap, *custom);

  String title = makeString("Name");
  String hint = custom->subfolder;
  String note = makeString("A unique name for this basemap. Must not be osm-carto, naip, ahri, or ak_spot5");
  EditableRowResult r = doEditableRow(&title, &custom->subfolder, &s->edit, &hint, &note, KeyboardFull, 0, ui,
                                      renderer, textInput, &s->menu, idOf(WIDGET_ID(0)));
  if (r.submitted) custom->subfolder = s->edit;

  title = makeString("URL");
  hint = p->basemap.url;
  note = makeString(
      "Use {z}, {y}, and {x} as the placeholders for the zoom level, row, and column of the tile. You can also use "
      "{name} as a placeholder for the name you've inputted. The URL must begin with https://");
  r = doEditableRow(&title, &custom->url, &s->edit, &hint, &note, KeyboardFull, 0, ui, renderer, textInput, &s->menu,
                    idOf(WIDGET_ID(0)));
  if (r.submitted) custom->url = s->edit;

  title = makeString("Save images as");
  String shown = optionText(s->formats, 2, custom->saveAs);
  note = makeString("If the server provides both jpeg and png tiles, save them as png");
  OptionRowResult o = doOptionSelectorRow(&title, &shown, &note, (i32)custom->saveAs, &s->formatChoice, s->formats, 2,
                                          0, ui, renderer, &s->menu, idOf(WIDGET_ID(0)));
  if (o.changed && s->formatChoice >= 0 && s->formatChoice < 2) custom->saveAs = (u32)s->formatChoice;

  title = makeString("Maximum zoom level");
  String value = stringFromInteger(custom->maxZoom);
  hint = makeString("17");
  note = makeString("The maximum zoom level the server supports. 17 recommended.");
  r = doEditableRow(&title, &value, &s->edit, &hint, &note, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu,
                    idOf(WIDGET_ID(0)));
  if (r.submitted) custom->maxZoom = enteredZoom(s->edit, 17);

  title = makeString("Minimum zoom level");
  value = stringFromInteger(custom->minZoom);
  hint = makeString("0");
  note = makeString("The minimum zoom level the server supports. 0 recommended.");
  r = doEditableRow(&title, &value, &s->edit, &hint, &note, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu,
                    idOf(WIDGET_ID(0)));
  if (r.submitted) custom->minZoom = enteredZoom(s->edit, 0);

  if (custom->minZoom != 0) {
    title = makeString("Low zoom fallback");
    shown = optionText(s->fallbacks, 4, custom->minZoomFallback);
    note = makeString("If you're below the minimum zoom level, which basemap should the app switch to?");
    o = doOptionSelectorRow(&title, &shown, &note, (i32)custom->minZoomFallback, &s->fallbackChoice, s->fallbacks, 4,
                            0, ui, renderer, &s->menu, idOf(WIDGET_ID(0)));
    if (o.changed && s->fallbackChoice >= 0 && s->fallbackChoice < 4) custom->minZoomFallback = (u32)s->fallbackChoice;
  }

  title = makeString("Extra HTTP Header");
  hint = makeString("Authorization: Basic Wk5xUHRtb0xhR2V1bmFrYk0=");
  note = makeString("Use this if your server's authorization mechanism is via HTTP header");
  r = doEditableRow(&title, &custom->extraHeader, &s->edit, &hint, &note, KeyboardFull, 0, ui, renderer, textInput,
                    &s->menu, idOf(WIDGET_ID(0)));
  if (r.submitted) {
    i32 length = 0;
    while (length < s->edit.length && s->edit.text[length] != '\r' && s->edit.text[length] != '\n') length += 1;
    custom->extraHeader = stringFromBytes(s->edit.text, length);
  }
  endScrollMenu(ui, renderer, &s->menu);
  if (inUse) p->basemap = *custom;
  endProfilingRegion("Custom Basemap Screen");
}

// ---- Download Offline Area ----------------------------------------------------------------------------------

struct DownloadOfflineAreaState {
  u32 initialised;
  PanZoomView map;
  PanZoomView layersMenu;
  u32 layersMenuOpen;
  NorthUpAnimation northUp;
  u32 framed;
  f32 referenceElevation;
  MapLayerLists lists;
};
static_assert(sizeof(DownloadOfflineAreaState) <= ScreenScratchSize);

// A view's box holds at most a few worlds; anything beyond a world on either
// side (or not a number) is taken as that far, so counts stay in 64 bits.
static i64 tileIndexOf(f64 v, f64 n) {
  if (!(v > -n)) return (i64)-n;
  if (!(v < 2 * n)) return (i64)(2 * n);
  return (i64)std::floor(v);
}

static i64 tilesInBox(f64 west, f64 east, f64 south, f64 north, i32 z) {
  f64 n = std::ldexp(1.0, z);
  i64 rows = tileIndexOf(n * (0.5 - south), n) - tileIndexOf(n * (0.5 - north), n) + 1;
  i64 columns = tileIndexOf(n * (east + 0.5), n) - tileIndexOf(n * (west + 0.5), n) + 1;
  return rows > 0 && columns > 0 ? rows * columns : 0;
}

OfflineZoomChoice chooseOfflineZooms(f64 west, f64 east, f64 south, f64 north, i32 maxZoom) {
  OfflineZoomChoice c = {maxZoom - 1, 0, 0};
  if (maxZoom > TileDeepestZoom) maxZoom = (i32)TileDeepestZoom, c.limitZoom = maxZoom - 1;
  for (i32 z = 0; z <= maxZoom; z += 1) {
    i64 count = tilesInBox(west, east, south, north, z);
    if (z <= c.limitZoom) {
      if (c.limitTiles + count > 2000 && z > 10) {
        c.limitZoom = z - 1;
      } else {
        c.limitTiles += count;
      }
    }
    c.allTiles += count;
  }
  return c;
}

static f64 mapXToWrappedLongitude(f64 x) { return (x - std::floor(x + 0.5)) * 360; }

OfflineElevationCells countMissingElevationCells(f64 minX, f64 maxX, f64 minY, f64 maxY,
                                                 const ElevationMapLoader* loader) {
  OfflineElevationCells cells = {};
  f64 west = mapXToWrappedLongitude(minX), east = mapXToWrappedLongitude(maxX);
  if (west > east) east += 360;
  f64 south = mapYToLatitude(minY), north = mapYToLatitude(maxY);
  cells.area = LngLatBox{west, east, south, north};
  if (!std::isfinite(west) || !std::isfinite(east) || !std::isfinite(south) || !std::isfinite(north)) return cells;
  // At most 2 x 2 cells, as many as the loader has map slots.
  f64 firstLongitude = std::floor(west), firstLatitude = std::floor(south);
  if (!(std::ceil(east) - firstLongitude < 3) || !(std::ceil(north) - firstLatitude < 3)) return cells;
  for (i32 latitude = (i32)firstLatitude; latitude < (i32)std::ceil(north); latitude += 1) {
    for (i32 longitude = (i32)firstLongitude; longitude < (i32)std::ceil(east); longitude += 1) {
      i32 wrapped = longitude;
      while (wrapped > 179) wrapped -= 360;
      while (wrapped < -180) wrapped += 360;
      if (!isSrtmCellCovered(&loader->srtmCoverage, latitude, wrapped)) continue;
      String name = srtmTileName(latitude, wrapped);
      bool loaded = false;
      for (i64 s = 0; s < ElevationMapSlotCount; s += 1) {
        if (((loader->loadedMask >> s) & 1) && stringsEqual(loader->slotNames[s], name)) loaded = true;
      }
      if (!loaded) cells.count += 1;
    }
  }
  return cells;
}

static ButtonStyle stripButtonStyle(const UiMetrics* metrics) {
  TextStyle label = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
  return makeButtonStyle(&label, metrics->margin, metrics->margin, ButtonFillColor, ButtonPressedColor, 0);
}

static void appendText(ByteWriter* w, const String& s) { writeBytes(s.text, s.length, w); }

void DownloadOfflineAreaScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                               u8* scratch) {
  beginProfilingRegionWithStackCheck("Download Offline Area Screen");
  DownloadOfflineAreaState* s = (DownloadOfflineAreaState*)scratch;
  Preferences* preferences = &app->preferences;
  TileMaps* tiles = &app->tileMaps;
  const UiMetrics* metrics = &app->uiMetrics;
  renderer->clearColor = MapClearColor;
  if (!s->initialised) {
    s->initialised = 1;
    s->map = makePanZoomView(WIDGET_ID(0));
    s->map.mode = PanZoomFree;
    s->map.keyboard = &platform->input.keyboard;
    s->layersMenu = makePanZoomView(WIDGET_ID(0));
    s->referenceElevation = 10000;
  }
  DrawRect window = renderer->windowRect;
  const WorldBox content = {0, 0, -0.5, 0.5};

  if (s->layersMenuOpen) {
    collectMapLayerLists(&app->overlayList, &app->exportedKmzList, &s->lists);
    drawMapLayersMenu(platform, ui, renderer, preferences, &s->lists, app->elevationMaps.statusText, app->h264Decoder.textureSlot, tiles,
                      &s->layersMenu, window);
    if (navigation->popCount) {
      // Back closes the menu, not the screen.
      navigation->popCount = 0;
      s->layersMenuOpen = 0;
    }
    u32 moved = updatePanZoomView(&s->map, &window, &window, &content, 0, platform->input.wheelSteps, 0);
    animateMapNorthUp(&s->northUp, &s->map, moved);
    handlePanZoomInput(&s->map, ui);
    endProfilingRegion("Download Offline Area Screen");
    return;
  }

  u32 moved = updatePanZoomView(&s->map, &window, &window, &content, 0, platform->input.wheelSteps, 1);
  animateMapNorthUp(&s->northUp, &s->map, moved);
  const ElevationMapLoader* elevation = &app->elevationMaps;
  if (!s->framed) {
    WorldBox box = {1e12, -1e12, 1e12, -1e12};
    auto take = [&](f64 x, f64 y) {
      box.left = x < box.left ? x : box.left, box.right = x > box.right ? x : box.right;
      box.bottom = y < box.bottom ? y : box.bottom, box.top = y > box.top ? y : box.top;
    };
    const GeoPdfMap* page = loadedRasterOverlayMap(&app->rasterOverlayLoader);
    if (page && stringsEqual(app->rasterOverlayLoader.loadedName, preferences->rasterOverlayFile)) {
      for (u32 i = 0; i < page->columns * page->rows && i < GeoPdfGridCapacity; i += 1) {
        take(page->grid[i].x, page->grid[i].y);
      }
    }
    if (const VectorOverlay* o = selectedVectorOverlay(&app->vectorOverlayLoader, preferences)) {
      for (i32 i = 0; i < o->segmentCount && i < VectorOverlaySegmentCapacity; i += 1) {
        take(o->segments[i].x0, o->segments[i].y0);
        take(o->segments[i].x1, o->segments[i].y1);
      }
      for (i32 i = 0; i < o->markerCount && i < VectorOverlayMarkerCapacity; i += 1) {
        take(o->markers[i].x, o->markers[i].y);
      }
      for (i32 i = 0; i < o->vertexCount && i < VectorOverlayVertexCapacity; i += 1) {
        take(o->vertices[i].x, o->vertices[i].y);
      }
    }
    if (box.left == 1e12 || preferences->customElevationDataFile.length != 0) {
      for (i64 m = 0; m < ElevationMapSlotCount; m += 1) {
        if (!((elevation->loadedMask >> m) & 1)) continue;
        const ElevationMapSlot* slot = &elevation->slots[m];
        i64 points = (i64)slot->meshColumns * slot->meshRows;
        for (i64 i = 0; i < points && i < ElevationMeshPointCapacity; i += 1) {
          take(slot->meshPoints[i].x, slot->meshPoints[i].y);
        }
      }
    }
    if (box.right > box.left) {
      zoomViewToFit(&s->map, &box, 5);
      s->framed = 1;
    }
  }

  f32 side = metrics->doubleRowHeight;
  DrawRect layersButton = {window.left + 2 * metrics->margin, window.left + 2 * metrics->margin + side,
                           window.top - 2 * metrics->margin - side, window.top - 2 * metrics->margin};
  DrawRect iconRect = insetRect(&layersButton, side / 10);
  drawImageInRect(&iconRect, &window, RaisedDepth, AnchorCentre, 0, findImageAsset("layers.png"),
                  &renderer->uiTextured2d, renderer);
  TextStyle noLabel = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
  ButtonStyle plain = makeButtonStyle(&noLabel, 0, metrics->margin, BarButtonFillColor, MapButtonPressedColor, 0);
  if (doButton(emptyString(), &layersButton, &window, ContentDepth, &plain, renderer, ui, idOf(WIDGET_ID(0))).clicked) {
    s->layersMenuOpen = 1;
  }

  // The strip of three cells along the bottom.
  DrawRect strip;
  f32 gap;
  if (chrome->backButtonRect.right != 0) {
    gap = chrome->contentLeft - chrome->backButtonRect.right;
    strip = DrawRect{chrome->contentLeft, window.right - gap, chrome->backButtonRect.bottom, chrome->backButtonRect.top};
  } else {
    gap = metrics->margin;
    strip = DrawRect{window.left + gap, window.right - gap, window.bottom + gap, window.bottom + gap + side};
  }
  f32 cellWidth = (strip.right - strip.left - 2 * gap) / 3;
  DrawRect cells[3];
  for (i32 i = 0; i < 3; i += 1) {
    f32 left = strip.left + i * (cellWidth + gap);
    cells[i] = DrawRect{left, left + cellWidth, strip.bottom, strip.top};
  }
  ButtonStyle style = stripButtonStyle(metrics);

  u8 textBuffer[1000];
  ByteWriter status = makeByteWriter(textBuffer, sizeof textBuffer);
  bool buttonShown = false;
  String line;
  i64 now = getMicrosecondsSinceStart();
  const String& elevationStatus = elevation->statusText;
  if (startsWith(elevationStatus, "Loading") || startsWith(elevationStatus, "Downloading") ||
      startsWith(elevationStatus, "Parsing")) {
    appendText(&status, makeString("Elevation "));
    appendText(&status, elevationStatus);
    appendText(&status, makeString("\n"));
  } else if (preferences->customElevationDataFile.length == 0) {
    if (app->frame.frameValid) {
      // The map framing writes the wanted area itself every frame.
      const char* refusal = app->frame.droneInFrame       ? "Disconnect from the drone to download elevation"
                            : app->frame.waypointsInFrame ? "Delete waypoints to download elevation"
                            : app->frame.transectInFrame  ? "Delete transects to download elevation"
                                                          : "Can't download elevation";
      TextStyle refusalStyle = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
      refusalStyle.outlineColor = TextOutlineColor;
      refusalStyle.outlineWidth = 0.03f;
      TextLayoutResult refusalLayout;
      drawTextInRectByValue(&refusalLayout, makeString(refusal), AnchorBottomCentre, &cells[0], &window, RaisedDepth,
                            &refusalStyle, renderer);
    } else {
      const WorldBox& box = s->map.visibleBounds;
      OfflineElevationCells missing = countMissingElevationCells(box.left, box.right, box.bottom, box.top, elevation);
      if (missing.count > 0) {
        formatInt(&line, "Download elevation\n(@ files)", missing.count);
        if (doButton(line, &cells[0], &window, ContentDepth, &style, renderer, ui, idOf(WIDGET_ID(0))).clicked) {
          app->elevationMaps.wantedRegion = missing.area;
          s->framed = 1;  // the maps arriving later do not refit the view
        }
        buttonShown = true;
      }
    }
  }
  if (tiles->offlineActive) {
    i64 total = countOfflineTiles(tiles->offlineWest, tiles->offlineEast, tiles->offlineSouth, tiles->offlineNorth,
                                  tiles->offlineHighestZoom);
    i64 done = (i64)__builtin_popcountll(tiles->offlineBatchMask) + tiles->offlineDoneCount;
    i64 percent = total > 0 ? done * 100 / total : 100;
    formatIntIntInt(&line, "Basemap download @% @/@\n", percent, done, total);
    appendText(&status, line);
    if (tiles->logWriteIndex != tiles->logStartIndex) {
      u8 newest = (u8)(tiles->logWriteIndex - 1);
      TileRef t = tiles->logTiles[newest];
      formatIntIntIntStr(&line, "@/@/@ @\n", t.z, t.x, t.y, tiles->logTexts[newest]);
      appendText(&status, line);
    }
    if (doButton(makeString("Stop download"), &cells[2], &window, ContentDepth, &style, renderer, ui,
                 idOf(WIDGET_ID(0)))
            .clicked) {
      stopOfflineDownload(tiles);
    }
    buttonShown = true;
  } else {
    bool complete = tiles->offlineCompletionTime != 0 && now - tiles->offlineCompletionTime < 3000000;
    if (complete) appendText(&status, makeString("Base map download complete\n"));
    const WorldBox& box = s->map.visibleBounds;
    i32 maxZoom = preferences->basemap.maxZoom > TileDeepestZoom ? (i32)TileDeepestZoom : (i32)preferences->basemap.maxZoom;
    OfflineZoomChoice choice = chooseOfflineZooms(box.left, box.right, box.bottom, box.top, maxZoom);
    if (choice.limitTiles < 2000) {
      if (!complete && tiles->tileSize) {
        i32 z = 22;
        for (i32 k = 1; k <= 21; k += 1) {
          if ((f64)tiles->tileSize * std::ldexp(1.0, k) > s->map.scale) {
            z = k - 1;
            break;
          }
        }
        if (z > maxZoom) z = maxZoom;
        appendText(&status, *formatInt(&line, "Current zoom level: @\n", z));
      }
      // With max zoom 0 there is no lower level to offer in the first cell.
      if (choice.limitZoom >= 0) {
        formatIntInt(&line, "Download Basemap at Zoom @\n(@ files)", choice.limitZoom, choice.limitTiles);
        if (doButton(line, &cells[1], &window, ContentDepth, &style, renderer, ui, idOf(WIDGET_ID(0))).clicked) {
          startOfflineDownload(tiles, box.left, box.right, box.bottom, box.top, choice.limitZoom);
        }
        buttonShown = true;
      }
      if (choice.allTiles < 2000 && maxZoom > choice.limitZoom) {
        formatIntInt(&line, "Download Basemap at Zoom @\n(@ files)", maxZoom, choice.allTiles);
        if (doButton(line, &cells[2], &window, ContentDepth, &style, renderer, ui, idOf(WIDGET_ID(0))).clicked) {
          startOfflineDownload(tiles, box.left, box.right, box.bottom, box.top, maxZoom);
        }
        buttonShown = true;
      }
    }
  }
  if (status.position > 0 && textBuffer[status.position - 1] == '\n') status.position -= 1;
  if (status.position == 0 && !buttonShown) writeCString("Zoom in to frame the area you want to download", &status);
  TextStyle statusStyle = makeTextStyle(TextColor, metrics->lineHeight / 1.3f);
  statusStyle.outlineColor = TextOutlineColor;
  statusStyle.outlineWidth = 0.03f;
  DrawRect attribution = tileMaps(5, strip.top + gap - window.bottom, MapScreenTilesDepth, &s->map, platform, renderer,
                                  &app->downloads, tiles, preferences);
  DrawRect textRect = {window.left, window.right, strip.top + gap, window.top};
  // The centred text keeps clear of the basemap's attribution at its left,
  // which stands on the same line: as far in on both sides while a third of
  // the window is left for it, else it stands above the attribution.
  if (attribution.right > attribution.left) {
    f32 clear = attribution.right - window.left + 0.5f * metrics->lineHeight;
    if (window.right - window.left - 2 * clear >= (window.right - window.left) / 3) {
      textRect.left = window.left + clear;
      textRect.right = window.right - clear;
    } else {
      textRect.bottom = attribution.top + 0.2f * metrics->lineHeight;
    }
  }
  TextLayoutResult layout;
  drawWrappedText(&layout, &status, AnchorBottomCentre, RaisedDepth, &textRect, &window, &statusStyle, 0, 0,
                  DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);

  drawEdgeToggleButton(&s->map, window, AnchorTopRight, metrics->lineHeight, renderer, ui, ContentDepth,
                       &s->northUp.active);

  if (preferences->customElevationDataFile.length == 0) {
    // The SRTM coverage limits.
    const f64 latitudes[2] = {60, -56};
    for (f64 latitude : latitudes) {
      f64 y = latitudeToMapY(latitude);
      DrawPoint a = projectMapPoint(recentreMapX(-0.25, s->map.centre.x), y, &s->map);
      DrawPoint b = projectMapPoint(recentreMapX(0.25, s->map.centre.x), y, &s->map);
      DrawPoint d = {b.x - a.x, b.y - a.y};
      drawLine(DrawPoint{a.x - 100 * d.x, a.y - 100 * d.y}, DrawPoint{b.x + 100 * d.x, b.y + 100 * d.y},
               DownloadCoverageLineDepth, s->map.screenRect, ElevationLimitLineColor, 3, &renderer->mapLine2d);
    }
  }
  drawOrientedMapMarker(&s->map, platform->groundStationFixTime != 0,
                        LngLat{platform->groundStationLongitude, platform->groundStationLatitude}, nullptr, 0,
                        metrics->lineHeight, renderer, DownloadStationDepth);
  drawSelectedVectorOverlay(&app->vectorOverlayLoader, &s->map, renderer, preferences, DownloadVectorOverlayDepth,
                            metrics->textSize);
  setupTerrainOverlayDraw(s->referenceElevation, 1, elevation, DownloadTerrainDepth, preferences->units <= 1,
                          preferences, &s->map, renderer);
  drawSelectedRasterOverlay(&app->rasterOverlayLoader, &s->map, renderer, preferences, DownloadRasterOverlayDepth);

  PanZoomTaps taps = handlePanZoomInput(&s->map, ui);
  if (taps.count > 0) {
    DrawPoint64 p = taps.points[taps.count - 1];
    LngLat tapped = {mapXToLongitude(p.x), mapYToLatitude(p.y)};
    s->referenceElevation = getElevation(&app->elevationMaps, &tapped, 10000);
  }
  endProfilingRegion("Download Offline Area Screen");
}
