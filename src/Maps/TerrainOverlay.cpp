/*
 * Turns the overlay settings into shader uniforms, then covers each loaded elevation map with
 * textured quads, one per cell of its mesh. The uniforms live in the renderer's single block, so
 * one set of values serves all the quads queued here. The mesh points carry the map's shape in
 * world coordinates, and the view turns them into screen corners.
 */
#include "Maps/TerrainOverlay.h"

#include <cmath>

#include "Foundation/GeoCoordinates.h"
#include "Maps/ElevationMaps.h"
#include "Maps/MapCamera.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

enum : u32 { TopographicOverlayOff = 0, TopographicOverlayWhite = 2 };

void setupTerrainOverlayDraw(f32 dangerElevation, u32 fullyShow, const ElevationMapLoader* loader, f32 depth,
                             i32 metric, const Preferences* preferences, const PanZoomView* view,
                             RendererInterface* renderer) {
  u32 topographic = preferences->topographicOverlay != TopographicOverlayOff;
  u32 lowAltitude = preferences->showLowAltitudeOverlay != 0;
  u32 slope = preferences->showHillSlopeOverlay != 0;
  if (!topographic && !lowAltitude && !slope) return;

  UniformBlockData* u = &renderer->uniforms;
  // The three overlays are packed as bits 1, 2 and 4 into one float: contours with slope bands
  // give 5.
  u->elevationMapMode = (f32)(topographic + 2 * lowAltitude + 4 * slope);
  f64 centreLatitude = mapYToLatitude(view->centre.y);
  // World x runs from 0 to 1 around the globe, so 360 degrees' worth of metres at the centre
  // latitude is the length of one world unit.
  u->pixelsPerMeter = (f32)(view->scale / (getMetersPerDegreeLongitude(centreLatitude) * 360));
  u->dangerElevation = dangerElevation;
  u->fullyShowDangerElevation = (f32)fullyShow;
  u->thinTopoLineHalfThickness = 1.0f;
  u->thickTopoLineHalfThickness = 1.5f;
  u->thickestTopoLineHalfThickness = 2.0f;
  // Elevations are in metres in both cases: 6.096 m is 20 ft.
  u->thinTopoLineElevation = metric ? 5.0f : 6.096f;
  u->thickTopoLineElevation = metric ? 50.0f : 30.48f;
  u->thickestTopoLineElevation = metric ? 500.0f : 304.8f;
  f32 line = preferences->topographicOverlay == TopographicOverlayWhite ? 1.0f : 0.0f;
  u->topoLineColorR = line;
  u->topoLineColorG = line;
  u->topoLineColorB = line;

  // Every map is drawn next to the first drawn map's west edge, so maps on
  // both sides of the antimeridian lie side by side around the view centre.
  bool haveReference = false;
  f64 reference = 0;
  for (i64 s = 0; s < ElevationMapSlotCount; ++s) {
    const ElevationMapSlot* slot = &loader->slots[s];
    if (!((loader->loadedMask >> s) & 1) || slot->textureId == 0) continue;
    i32 columns = slot->meshColumns, rows = slot->meshRows;
    // Fewer than two points either way make no cell and would divide by zero in the texture
    // coordinates. The product is taken in 64 bits so that it can't wrap.
    if (columns < 2 || rows < 2 || (i64)columns * rows > ElevationMeshPointCapacity) continue;
    if (!haveReference) {
      reference = recentreMapX(slot->meshPoints[0].x, view->centre.x);
      haveReference = true;
    }
    f32 width = (f32)slot->width, height = (f32)slot->height;
    for (i32 i = 1; i < rows; ++i) {
      for (i32 j = 1; j < columns; ++j) {
        // Top-left, bottom-left, bottom-right, top-right of the cell; grid
        // corners fall on texel centres.
        const i32 cornerRows[4] = {i - 1, i, i, i - 1};
        const i32 cornerColumns[4] = {j - 1, j - 1, j, j};
        DrawPoint corners[4], texCoords[4];
        for (i32 k = 0; k < 4; ++k) {
          MapPoint p = slot->meshPoints[cornerRows[k] * columns + cornerColumns[k]];
          corners[k] = worldToScreen(DrawPoint64{recentreMapX(p.x, reference), p.y}, view);
          // With 101 texels and 11 columns, column 10 lands on (100 + 0.5) / 101, the centre of
          // the last texel.
          texCoords[k] = DrawPoint{((f32)cornerColumns[k] * (width - 1) / (f32)(columns - 1) + 0.5f) / width,
                                   ((f32)cornerRows[k] * (height - 1) / (f32)(rows - 1) + 0.5f) / height};
        }
        drawTexturedQuad(1, slot->textureId, (i32)slot->colorFormat, slot->width, slot->height, corners, texCoords,
                         view->screenRect, depth, renderer->halfWindowWidth, renderer->halfWindowHeight,
                         &renderer->mapTextured2d, slot->noDataValue);
      }
    }
  }
}
