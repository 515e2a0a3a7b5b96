/*
 * Draws the map layers list and applies taps to the preferences as the rows go by. Every row
 * passes through layerRow, which draws the check box, the icon and the line joining it to the row
 * above, and returns the row so that the caller can turn its tap into a settings change. Rows
 * exclude one another because they share one preference field, not because of the joining line,
 * which is only a picture of that. beginScrollMenu has to come before the first row and
 * endScrollMenu after the last, with endGroup closing each group in between.
 */
#include "Maps/MapLayersMenu.h"

#include <cmath>
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "Maps/TileMaps.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

// Black and white are two values of one setting, so choosing one replaces the other and they can't
// be shown together.
enum : u32 { TopographicOff = 0, TopographicBlack = 1, TopographicWhite = 2 };

// The last number is the row in builtInBasemaps that the choice stands for, and listBasemapChoices
// also tests the position in this table, so both must be kept in step when rows are added or
// moved.
static const BasemapChoice builtInChoices[BuiltInBasemapCount] = {
    {"OpenStreetMap Carto", "Global street maps", "osm_carto.png", 0},
    {"National Agriculture Imagery Program", "Satellite imagery of the contiguous U. S. and Puerto Rico", "naip.png", 1},
    {"FAA VFR Sectional", "VFR Sectional charts of the U. S.", "vfr.png", 2},
    {"Alaska High Resolution Imagery", "For federal, state, local, tribal, and non-commercial use only", "ahri.png", 3},
    {"Alaska SPOT5 Imagery", "For federal, state, local, tribal, and non-commercial use only", "ak_spot5.png", 4},
    {"Copernicus True Color", "Global satellite imagery", "copernicus_logo.png", 5},
};

// The caller's array needs room for BuiltInBasemapCount + 1 entries. Without a custom basemap and
// without a Copernicus id, five are written.
i32 listBasemapChoices(const Preferences* preferences, BasemapChoice* out) {
  i32 count = 0;
  if (preferences->customBasemap.subfolder.length && preferences->customBasemap.url.length) {
    // The null title and description make the menu show the custom record's subfolder and URL
    // instead, and -1 makes it take the custom record rather than a built-in one.
    out[count++] = BasemapChoice{nullptr, nullptr, nullptr, -1};
  }
  for (i32 i = 0; i < BuiltInBasemapCount; i += 1) {
    // 5 is the Copernicus entry's position in builtInChoices; it is left out while no
    // configuration id is set.
    if (i == 5 && preferences->copernicusConfigId.length == 0) continue;
    out[count++] = builtInChoices[i];
  }
  return count;
}

void chooseBasemap(Preferences* preferences, const BasemapRecord* record, TileMaps* tiles,
                   RendererInterface* renderer) {
  // There is no test for an unchanged basemap: choosing the one already in use empties the tile
  // cache as well.
  preferences->basemap = *record;
  resetTileMapsForNewBasemap(tiles, renderer);
}

// Newest first; at most 128 entries, so a plain insertion sort.
static void sortNewestFirst(const MapLayerEntry* entries, i32 count, i32* order) {
  // Only the indices in order move; the entries stay where they are. Times 5, 9, 7 give the order
  // 1, 2, 0.
  for (i32 i = 0; i < count; i += 1) {
    i32 j = i;
    // The strict comparison leaves entries with equal times in their list order.
    while (j > 0 && entries[order[j - 1]].modificationTime < entries[i].modificationTime) {
      order[j] = order[j - 1];
      j -= 1;
    }
    order[j] = i;
  }
}

// The check box of a row, as the checkbox row draws it.
static DrawRect checkBoxOf(const MenuRow* row) {
  const DrawRect& a = row->layout.accessory;
  // A quarter of the accessory's width to each side of the centre makes a square half as wide: an
  // accessory 40 wide gives a box of 20 by 20. If the checkbox row draws its box differently, the
  // joining lines miss it.
  f32 s = (a.right - a.left) / 4;
  f32 cx = (a.left + a.right) / 2, cy = (a.bottom + a.top) / 2;
  return DrawRect{cx - s, cx + s, cy - s, cy + s};
}

// Lives for one call of drawMapLayersMenu and carries what the rows share, including the memory of
// the row above.
struct MenuContext {
  UiState* ui;
  RendererInterface* renderer;
  PanZoomView* scroll;
  // The previous row of the current group, for the line joining their boxes.
  u32 groupOpen;
  // Meaningful only while groupOpen is set.
  DrawRect previousBox;
};

// Needed where one group directly follows another, or a line would join them. A row drawn with
// grouped 0 closes the group too.
static void endGroup(MenuContext* c) { c->groupOpen = 0; }

// iconSource tells how icon is read: 0 for an image asset's index, 1 for an upload handle. A
// negative icon means a row without one.
static MenuRow layerRow(MenuContext* c, const String& title, const String& description, u32 iconSource, i32 icon,
                        u32 ticked, u32 grouped) {
  u32 hasIcon = icon >= 0;
  MenuRow row = doCheckboxRow(&title, &description, hasIcon, ticked, c->ui, c->renderer, c->scroll);
  DrawRect box = checkBoxOf(&row);
  if (row.visible && hasIcon) {
    drawImageInRect(&row.layout.icon, &c->scroll->interactionRect, MenuDepth, AnchorCentre, iconSource, icon,
                    &c->renderer->uiTextured2d, c->renderer);
  }
  // Drawn even when this row is scrolled out of view, because the line may still cross the visible
  // part; the interaction rectangle is passed along to bound it.
  if (grouped && c->groupOpen) {
    f32 x = (box.left + box.right) / 2;
    drawLine(DrawPoint{x, c->previousBox.bottom}, DrawPoint{x, box.top}, MenuDepth, c->scroll->interactionRect,
             MenuTextColor, 1, &c->renderer->uiLine2d);
  }
  // Recorded for invisible rows as well, so the next row's line starts at the right place.
  c->groupOpen = grouped;
  c->previousBox = box;
  return row;
}

// Image asset of that name, -1 when the set has none.
static i32 assetIcon(const char* name) { return name ? findImageAsset(name) : -1; }

// Fills the row's description line, so the caller must have left that text empty.
static void slopeLegend(const MenuRow* row, PanZoomView* scroll, RendererInterface* renderer) {
  // An upper bound of 0 marks the open last band, labelled with a plus sign instead of a range.
  static const i32 bands[6][2] = {{20, 25}, {25, 30}, {30, 35}, {35, 40}, {40, 45}, {45, 0}};
  if (!row->visible) return;
  f32 h = scroll->rowUnit;
  const DrawRect& line = row->layout.description;
  // Six swatches share the description's line; a narrow menu gets narrower
  // swatches and smaller labels rather than a legend past its edge.
  f32 w = std::fmin(5 * h, (line.right - line.left) / 6);
  // Written this way round, the test also stops on a NaN width.
  if (!(w > 0)) return;
  f32 cy = (line.bottom + line.top) / 2;
  TextStyle style = makeTextStyle(TextOnLightColor, h * 0.8f);
  String labels[6];
  f32 widest = 0;
  for (i32 i = 0; i < 6; i += 1) {
    if (bands[i][1]) {
      i64 from = bands[i][0], to = bands[i][1];
      i32 degree = 0xB0;
      void* args[4] = {&from, &degree, &to, &degree};
      const u32 kinds[4] = {FormatArgInt, FormatArgChar, FormatArgInt, FormatArgChar};
      formatArgs(&labels[i], "@@ - @@", args, kinds, 4);
    } else {
      formatIntChar(&labels[i], "@@+", bands[i][0], 0xB0);
    }
    widest = std::fmax(widest, textLineWidth(labels[i], &style, renderer->fontMetrics));
  }
  f32 room = 0.92f * w;
  // All labels are measured before any is drawn so that they share one size. With swatches 100
  // wide the room is 92; a widest label of 115 scales the text by 0.8.
  if (widest > room) style.size *= room / widest;
  for (i32 i = 0; i < 6; i += 1) {
    DrawRect swatch = {line.left + i * w, line.left + (i + 1) * w, cy - h / 2, cy + h / 2};
    drawColoredRect(swatch, MenuDepth, scroll->interactionRect, 0, 0, SlopeBandColors[i], SlopeBandColors[i],
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
    TextLayoutResult layout;
    drawTextInRect(&layout, labels[i], AnchorCentre, &swatch, &scroll->interactionRect, MenuDepth + 0.001f, &style, 0,
                   0, DrawPoint{0, 0}, renderer);
  }
}

void drawMapLayersMenu(Platform* platform, UiState* ui, RendererInterface* renderer, Preferences* preferences,
                       const MapLayerLists* lists, String elevationStatus, u32 videoTexture, TileMaps* tiles,
                       PanZoomView* scroll, DrawRect rect) {
  beginScrollMenu(&rect, platform, renderer, scroll);
  MenuContext c = {ui, renderer, scroll, 0, {}};
  String path;

  // One vector overlay or drawing at a time: one group.
  i32 order[MapLayerListCapacity];
  // order has only MapLayerListCapacity places, so a larger count is cut before sorting.
  i32 vectorCount = lists->vectorCount < MapLayerListCapacity ? lists->vectorCount : MapLayerListCapacity;
  sortNewestFirst(lists->vector, vectorCount, order);
  for (i32 k = 0; k < vectorCount; k += 1) {
    const MapLayerEntry* e = &lists->vector[order[k]];
    // The setting stores the folder with the name, which keeps an overlay and a drawing of the
    // same file name apart although both use vectorOverlayFile.
    formatStr(&path, "Overlays/@", e->fileName);
    // Read before the row handles its tap, so the tapped row itself changes its tick on the next
    // frame.
    u32 ticked = stringsEqual(path, preferences->vectorOverlayFile);
    MenuRow row = layerRow(&c, e->title, e->description, 1, e->previewTexture ? (i32)e->previewTexture : -1, ticked, 1);
    if (row.tapped) preferences->vectorOverlayFile = ticked ? emptyString() : path;
  }
  i32 drawingCount = lists->drawingCount < MapLayerListCapacity ? lists->drawingCount : MapLayerListCapacity;
  // The vector rows are finished with order, so it is reused. The group stays open, joining the
  // drawings to the overlays above them.
  sortNewestFirst(lists->drawing, drawingCount, order);
  for (i32 k = 0; k < drawingCount; k += 1) {
    const MapLayerEntry* e = &lists->drawing[order[k]];
    formatStr(&path, "Drawn Kmzs/@", e->fileName);
    u32 ticked = stringsEqual(path, preferences->vectorOverlayFile);
    MenuRow row =
        layerRow(&c, e->fileName, e->description, 1, e->previewTexture ? (i32)e->previewTexture : -1, ticked, 1);
    if (row.tapped) preferences->vectorOverlayFile = ticked ? emptyString() : path;
  }
  endGroup(&c);

  String source = preferences->customElevationDataFile.length ? preferences->customElevationDataFile
                                                              : makeString("SRTM");
  // Only the end of the status is compared, and the length test keeps memcmp from starting before
  // the text. Until the status ends in "loaded", it replaces the descriptions of the terrain rows.
  bool loaded = elevationStatus.length >= 6 &&
                memcmp(elevationStatus.text + elevationStatus.length - 6, "loaded", 6) == 0;
  String textA = loaded ? makeString("Shades the map red at locations below your low altitude warning") : elevationStatus;
  String textB = loaded ? makeString("Synthesized from digital elevation model") : elevationStatus;
  // Empty once loaded, which leaves the line free for the slope legend below.
  String textC = loaded ? emptyString() : elevationStatus;
  String title;

  formatStr(&title, "Terrain warning overlay - @", source);
  MenuRow row = layerRow(&c, title, textA, 0, assetIcon("overlay_low_altitude_warning.png"),
                         preferences->showLowAltitudeOverlay == 1, 0);
  if (row.tapped) preferences->showLowAltitudeOverlay = preferences->showLowAltitudeOverlay == 1 ? 0 : 1;

  // Read once for both rows, so a tap on the black row doesn't alter the white row's tick within
  // the same frame.
  u32 topo = preferences->topographicOverlay;
  formatStr(&title, "Black Topographic overlay - @", source);
  row = layerRow(&c, title, textB, 0, assetIcon("overlay_topographic_black.png"), topo == TopographicBlack, 1);
  if (row.tapped) preferences->topographicOverlay = topo == TopographicBlack ? TopographicOff : TopographicBlack;
  formatStr(&title, "White Topographic overlay - @", source);
  row = layerRow(&c, title, textB, 0, assetIcon("overlay_topographic_white.png"), topo == TopographicWhite, 1);
  if (row.tapped) preferences->topographicOverlay = topo == TopographicWhite ? TopographicOff : TopographicWhite;
  endGroup(&c);

  formatStr(&title, "Hill slope overlay - @", source);
  row = layerRow(&c, title, textC, 0, assetIcon("overlay_hill_slope.png"), preferences->showHillSlopeOverlay == 1, 0);
  if (textC.length == 0) slopeLegend(&row, scroll, renderer);
  if (row.tapped) preferences->showHillSlopeOverlay = preferences->showHillSlopeOverlay == 1 ? 0 : 1;

  row = layerRow(&c, makeString("Projected video feed overlay"),
                 makeString(videoTexture ? "Projects the video feed onto the elevation map" : "No video stream yet"), 1,
                 videoTexture ? (i32)videoTexture : -1, preferences->showProjectedVideoFeed == 1, 0);
  if (row.tapped) preferences->showProjectedVideoFeed = preferences->showProjectedVideoFeed == 1 ? 0 : 1;

  i32 rasterCount = lists->rasterCount < MapLayerListCapacity ? lists->rasterCount : MapLayerListCapacity;
  sortNewestFirst(lists->raster, rasterCount, order);
  for (i32 k = 0; k < rasterCount; k += 1) {
    const MapLayerEntry* e = &lists->raster[order[k]];
    u32 ticked = stringsEqual(e->fileName, preferences->rasterOverlayFile);
    row = layerRow(&c, e->title, e->description, 1, e->previewTexture ? (i32)e->previewTexture : -1, ticked, 1);
    // Raster overlays are stored by bare name in a field of their own, so one can be on together
    // with a vector overlay.
    if (row.tapped) preferences->rasterOverlayFile = ticked ? emptyString() : e->fileName;
  }
  endGroup(&c);

  BasemapChoice choices[BuiltInBasemapCount + 1];
  i32 choiceCount = listBasemapChoices(preferences, choices);
  for (i32 k = 0; k < choiceCount; k += 1) {
    const BasemapChoice& choice = choices[k];
    const BasemapRecord* record =
        choice.builtInRow < 0 ? &preferences->customBasemap : &builtInBasemaps[choice.builtInRow];
    // A copy: a click replaces the basemap in use that the tick compares with.
    BasemapRecord chosen = *record;
    String rowTitle = choice.title ? stringFromCString(choice.title) : preferences->customBasemap.subfolder;
    String rowText = choice.description ? stringFromCString(choice.description) : preferences->customBasemap.url;
    // The subfolder alone identifies the basemap in use; the URL isn't compared.
    u32 ticked = stringsEqual(preferences->basemap.subfolder, chosen.subfolder);
    row = layerRow(&c, rowTitle, rowText, 0, assetIcon(choice.icon), ticked, 1);
    // Unlike the overlays, tapping the ticked row doesn't clear it: the map keeps a basemap.
    if (row.tapped) chooseBasemap(preferences, &chosen, tiles, renderer);
  }
  endGroup(&c);
  endScrollMenu(ui, renderer, scroll);
}
