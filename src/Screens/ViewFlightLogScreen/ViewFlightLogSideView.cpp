// The side view: the flight's altitude along the distance flown, from the
// samples the set-up took, over the terrain with the low-altitude and
// airspace bands, and the replayed drone at its place on the path. Nothing
// is replayed while the view moves: a frame walks the samples forward once.
#include <cmath>
#include <cstring>

#include "Foundation/BitSet.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "OsLayer/PageAllocation.h"
#include "App/Application.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

constexpr f32 SideViewSkyDepth = 0.6f;
constexpr f32 SideViewTerrainDepth = 0.601f;
constexpr f32 SideViewPathDepth = 0.602f;
constexpr f32 SideViewDroneDepth = 0.605f;
constexpr f32 SideViewAxisDepth = 0.61f;
const f64 PathMarginMetres = 60;
// A batch holds no more quads than this: a drawing with more calls than
// that is not kept.
const i32 SideViewDrawnCapacity = BatchVertexCapacity / 4;

}  // namespace

// Everything the path and the terrain are drawn from, but the renderer's
// batches and the line thickness, which the calls take when shown again.
struct SideViewDrawingKey {
  u32 sampleGeneration;
  i32 sampleCount;
  f64 totalDistance, low, airspace;
  DrawPoint64 centre;
  f64 rotationCos, rotationSin, scale;
  DrawRect screenRect;
  DrawPoint screenCentre;
};

struct SideViewRun {
  DrawRect rect;
  u32 color;
};
struct SideViewSegment {
  DrawPoint a, b;
  u32 color;
};

// The terrain's runs and the path's segments in the order they were drawn:
// a view at rest shows a long flight again from these, not from its tens of
// thousands of samples.
struct SideViewDrawing {
  u32 valid;
  SideViewDrawingKey key;
  i32 runCount, segmentCount;
  SideViewRun runs[SideViewDrawnCapacity];
  SideViewSegment segments[SideViewDrawnCapacity];
};

namespace {

bool droppingAt(const ViewFlightLogScreenState* s, i32 i) { return (s->sampleDroppingBits[i >> 6] >> (i & 63)) & 1; }

// worldToScreen of the view with its turn and scale taken once: the path
// and the terrain map tens of thousands of points a frame.
struct ViewTransform {
  f64 originX, originY, xx, xy, yx, yy;
  explicit ViewTransform(const PanZoomView* view) {
    f64 c = view->rotationCos * view->scale, s = view->rotationSin * view->scale;
    xx = c, xy = -s, yx = s, yy = c;
    originX = view->screenCentre.x - (view->centre.x * xx + view->centre.y * xy);
    originY = view->screenCentre.y - (view->centre.x * yx + view->centre.y * yy);
  }
  DrawPoint apply(f64 x, f64 y) const { return DrawPoint{(f32)(originX + x * xx + y * xy), (f32)(originY + x * yx + y * yy)}; }
};

// One band of the terrain's pixel columns, drawn as runs: neighbouring
// columns whose quads have the same bottom and top become one quad, and a
// quad over no pixel's centre (which would colour nothing) is left out. A
// long flight seen whole is a pixel or two high, so most columns are alike
// or empty. The columns' quads never share a pixel, so the runs' order
// changes nothing drawn.
struct TerrainBand {
  u32 color;
  i32 lastColumn;  // of the open run; -2 when none is open
  DrawRect run;
};

// The terrain's columns, each drawn once the walk along the samples has
// passed its distance: the path and the terrain share that one walk.
struct TerrainColumns {
  const ViewFlightLogScreenState* s;
  const PanZoomView* view;
  RendererInterface* renderer;
  ViewTransform toScreen;
  DrawRect r;
  f32 left;  // of the first column
  f64 low, airspace, period;
  i32 next, count;    // the next column to draw; how many there are
  f64 nextDistance;   // the next column's distance along the flight
  TerrainBand bands[4];
  SideViewDrawing* drawing;  // where the runs are kept; null: not kept
};

void endRun(TerrainBand* band, const TerrainColumns* t) {
  if (band->lastColumn < -1) return;
  if (SideViewDrawing* d = t->drawing) {
    if (d->runCount < SideViewDrawnCapacity) d->runs[d->runCount] = SideViewRun{band->run, band->color};
    d->runCount += 1;
  }
  drawColoredRect(band->run, SideViewTerrainDepth, t->r, 0, 0, band->color, band->color, &t->renderer->uiColoredRect,
                  t->renderer->halfWindowWidth, t->renderer->halfWindowHeight);
  band->lastColumn = -2;
}

void addQuad(TerrainBand* band, i32 column, f32 x, f32 y0, f32 y1, TerrainColumns* t) {
  const DrawRect& clip = t->r;
  f32 bottom = std::fmax(y0, clip.bottom), top = std::fmin(y1, clip.top);
  // A pixel is drawn when its centre lies in the quad; the margin keeps
  // every quad whose edge comes near a centre.
  const f32 margin = 1.0f / 64;
  bool empty = !(y1 > y0) || !(top > bottom) || std::floor(top + margin - 0.5f) < std::ceil(bottom - margin - 0.5f);
  if (empty) {
    endRun(band, t);
    return;
  }
  if (band->lastColumn == column - 1 && band->run.bottom == bottom && band->run.top == top) {
    band->run.right = x + 0.5f;
    band->lastColumn = column;
    return;
  }
  endRun(band, t);
  band->run = DrawRect{x - 0.5f, x + 0.5f, bottom, top};
  band->lastColumn = column;
}

void drawSky(const DrawRect& r, RendererInterface* renderer) {
  drawColoredRect(r, SideViewSkyDepth, r, 0, 0, SideViewSkyColor, SideViewSkyColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

TerrainColumns startTerrain(const ViewFlightLogScreenState* s, const Preferences* replayed, const PanZoomView* view,
                            RendererInterface* renderer, SideViewDrawing* drawing) {
  // Columns stand on whole pixels: a one-pixel quad across a pixel's edge
  // would colour the pixel only in part.
  const DrawRect& r = view->screenRect;
  TerrainColumns t = {s, view, renderer, ViewTransform(view), r, std::floor(r.left), 0, 0, 0, 0, 0, 0, {}, drawing};
  drawSky(t.r, renderer);
  t.low = replayed->lowAltitudeWarningM, t.airspace = replayed->airspaceIndicatorAltitudeM;
  t.period = t.low * 0.8333333;
  f32 width = t.r.right - t.left;
  t.count = width > 0 ? (i32)std::fmin(std::ceil(width), 65536.0f) : 0;
  t.nextDistance = t.count > 0 ? screenToWorld(DrawPoint{t.left + 0.5f, t.r.bottom}, view).x : INFINITY;
  const u32 colors[4] = {SideViewTerrainColor, SideViewDarkMarginColor, SideViewLightMarginColor,
                         SideViewAirspaceColor};
  for (i32 k = 0; k < 4; ++k) t.bands[k] = TerrainBand{colors[k], -2, {}};
  return t;
}

// Draws the columns up to the distance reached: those that are not beyond
// it take the ground between sample i - 1 (at distance before) and i;
// reached is infinite for the columns after the last sample.
void drawTerrainColumns(TerrainColumns* t, i32 i, f64 before, f64 reached) {
  const ViewFlightLogScreenState* s = t->s;
  i32 count = s->sampleCount;
  const DrawRect& r = t->r;
  while (t->next < t->count && !(t->nextDistance > reached)) {
    i32 c = t->next;
    f32 x = t->left + (f32)c + 0.5f;
    f64 d = t->nextDistance;
    f64 a = 0, h = 0;
    if (count == 1) {
      a = s->sampleAltitudes[0], h = s->sampleHeightsAboveGround[0];
    } else if (count > 1) {
      f64 step = s->sampleStepDistances[i];
      f64 u = step != 0 ? (d - before) / step : (d < before ? -1 : 2);
      if (u < 0) a = s->sampleAltitudes[i - 1], h = s->sampleHeightsAboveGround[i - 1];
      else if (u > 1) a = s->sampleAltitudes[i], h = s->sampleHeightsAboveGround[i];
      else {
        a = s->sampleAltitudes[i - 1] + (s->sampleAltitudes[i] - s->sampleAltitudes[i - 1]) * u;
        h = s->sampleHeightsAboveGround[i - 1] + (s->sampleHeightsAboveGround[i] - s->sampleHeightsAboveGround[i - 1]) * u;
      }
    }
    f64 g = a - h;
    if (!std::isfinite(g)) g = 0;
    f64 f = t->period > 0 ? (s->totalDistance - d) / t->period : 0;
    f -= std::floor(f);
    f64 z = 2 * f * t->low;
    if (z > t->low) z = 2 * t->low - z;
    auto y = [&](f64 altitude) { return t->toScreen.apply(d, altitude).y; };
    f32 ground = y(g), lowTop = y(g + z), bandTop = y(g + t->low), airspaceTop = y(g + t->airspace);
    addQuad(&t->bands[0], c, x, r.bottom, ground, t);
    addQuad(&t->bands[1], c, x, ground, lowTop, t);
    addQuad(&t->bands[2], c, x, lowTop, bandTop, t);
    addQuad(&t->bands[3], c, x, bandTop, airspaceTop, t);
    t->next = c + 1;
    // Past the last column the walk has nothing more to draw.
    t->nextDistance = t->next < t->count ? screenToWorld(DrawPoint{t->left + (f32)t->next + 0.5f, r.bottom}, t->view).x
                                         : INFINITY;
  }
}

// The path over the terrain: a segment where the path has moved a pixel
// or its dropping state changes, outlined; the terrain's columns are drawn
// as the walk passes them.
// The same calls as the walk made, from the drawing kept.
void drawKeptPathAndTerrain(const SideViewDrawing* d, const PanZoomView* view, f32 thickness,
                            RendererInterface* renderer) {
  DrawRect clip = view->screenRect;
  drawSky(clip, renderer);
  for (i32 k = 0; k < d->runCount; ++k) {
    const SideViewRun& run = d->runs[k];
    drawColoredRect(run.rect, SideViewTerrainDepth, clip, 0, 0, run.color, run.color, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  Line2dBatch* lines = &renderer->uiLine2d;
  i32 first = lines->vertexCount;
  for (i32 k = 0; k < d->segmentCount; ++k) {
    const SideViewSegment& segment = d->segments[k];
    drawLine(segment.a, segment.b, SideViewPathDepth, clip, segment.color, thickness, lines);
  }
  duplicateLineQuads(first, SideViewPathDepth - 0.0005f, TextOutlineColor, 2 * thickness, lines);
}

SideViewDrawingKey drawingKeyOf(const ViewFlightLogScreenState* s, const Preferences* replayed,
                                const PanZoomView* view) {
  SideViewDrawingKey key;
  memset(&key, 0, sizeof key);  // compared byte for byte, padding too
  key.sampleGeneration = s->sampleGeneration;
  key.sampleCount = s->sampleCount;
  key.totalDistance = s->totalDistance;
  key.low = replayed->lowAltitudeWarningM;
  key.airspace = replayed->airspaceIndicatorAltitudeM;
  key.centre = view->centre;
  key.rotationCos = view->rotationCos;
  key.rotationSin = view->rotationSin;
  key.scale = view->scale;
  key.screenRect = view->screenRect;
  key.screenCentre = view->screenCentre;
  return key;
}

void drawPathAndTerrain(const ViewFlightLogScreenState* s, const Preferences* replayed, const PanZoomView* view,
                        f32 thickness, RendererInterface* renderer, SideViewDrawing* drawing) {
  ProfilingScope region("Draw Path And Terrain");
  SideViewDrawingKey key = drawingKeyOf(s, replayed, view);
  if (drawing && drawing->valid && memcmp(&drawing->key, &key, sizeof key) == 0) {
    drawKeptPathAndTerrain(drawing, view, thickness, renderer);
    return;
  }
  if (drawing) {
    drawing->valid = 0;
    drawing->key = key;
    drawing->runCount = drawing->segmentCount = 0;
  }
  TerrainColumns terrain = startTerrain(s, replayed, view, renderer, drawing);
  Line2dBatch* lines = &renderer->uiLine2d;
  i32 first = lines->vertexCount;
  DrawRect clip = view->screenRect;
  ViewTransform toScreen(view);
  DrawPoint last = toScreen.apply(0, s->sampleCount > 0 ? s->sampleAltitudes[0] : 0);
  u32 lastBit = 0;
  // The dropping state changes seldom: the walk looks up where it next does
  // rather than testing each sample's bit.
  i32 nextChange = findNextBitChange(s->sampleDroppingBits, 1, s->sampleCount, lastBit);
  f64 distance = 0, before = 0;
  for (i32 i = 1; i < s->sampleCount; ++i) {
    before = distance;
    distance += s->sampleStepDistances[i];
    if (!(terrain.nextDistance > distance)) drawTerrainColumns(&terrain, i, before, distance);
    DrawPoint p = toScreen.apply(distance, s->sampleAltitudes[i]);
    f32 dx = p.x - last.x, dy = p.y - last.y;
    if (dx * dx + dy * dy > 1 || i == nextChange) {
      u32 bit = droppingAt(s, i);
      if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(last.x) && std::isfinite(last.y)) {
        u32 color = bit ? DroppingTrackColor : FlightTrackColor;
        if (drawing) {
          if (drawing->segmentCount < SideViewDrawnCapacity) drawing->segments[drawing->segmentCount] = {last, p, color};
          drawing->segmentCount += 1;
        }
        drawLine(last, p, SideViewPathDepth, clip, color, thickness, lines);
      }
      last = p;
      if (i == nextChange) {
        lastBit = bit;
        nextChange = findNextBitChange(s->sampleDroppingBits, i + 1, s->sampleCount, lastBit);
      }
    }
  }
  drawTerrainColumns(&terrain, s->sampleCount > 1 ? s->sampleCount - 1 : 1, before, INFINITY);
  for (TerrainBand& band : terrain.bands) endRun(&band, &terrain);
  duplicateLineQuads(first, SideViewPathDepth - 0.0005f, TextOutlineColor, 2 * thickness, lines);
  if (drawing) {
    drawing->valid = drawing->runCount <= SideViewDrawnCapacity && drawing->segmentCount <= SideViewDrawnCapacity;
  }
}

void drawTick(DrawPoint a, DrawPoint b, f32 textSize, DrawRect crop, RendererInterface* renderer) {
  drawLine(a, b, SideViewAxisDepth, crop, TextColor, 0.1f * textSize, &renderer->uiLine2d);
  drawLine(a, b, SideViewAxisDepth - 0.001f, crop, TextOutlineColor, 0.2f * textSize, &renderer->uiLine2d);
}

void drawAxes(const ViewFlightLogScreenState* s, const PanZoomView* view, f64 stepMetres, f32 textSize, u32 units,
              RendererInterface* renderer) {
  DrawRect r = view->screenRect;
  DrawRect crop = renderer->windowRect;
  TextStyle style = makeOutlinedTextStyle(TextColor, TextOutlineColor, textSize);
  TextLayoutResult layout;
  const WorldBox& seen = view->visibleBounds;
  f64 resolution = stepMetres / 10;
  // Altitudes at the left edge.
  for (f64 y = std::ceil(seen.bottom / stepMetres) * stepMetres; y <= seen.top; y += stepMetres) {
    f32 sy = worldToScreen(DrawPoint64{seen.left, y}, view).y;
    drawTick(DrawPoint{r.left - 0.5f * textSize, sy}, DrawPoint{r.left, sy}, textSize, crop, renderer);
    drawAlignedText(&layout, formatHeight(y, resolution, units), AnchorRightCentre,
                    DrawPoint{r.left - 0.75f * textSize, sy}, SideViewAxisDepth, &crop, &style, renderer);
  }
  // The end of the flight, then distances along the bottom.
  auto bottomTick = [&](f64 d) {
    f32 sx = worldToScreen(DrawPoint64{d, seen.bottom}, view).x;
    drawTick(DrawPoint{sx, r.bottom}, DrawPoint{sx, r.bottom + 0.5f * textSize}, textSize, crop, renderer);
    return sx;
  };
  f32 endX = worldToScreen(DrawPoint64{s->totalDistance, seen.bottom}, view).x;
  if (endX >= r.left && endX <= r.right) {
    bottomTick(s->totalDistance);
    // The label stays inside the view, where the end lies at its edge.
    String end = formatHeight(s->totalDistance, resolution, units);
    f32 half = textLineWidth(end, &style, renderer->fontMetrics) / 2 + style.size * style.outlineWidth;
    f32 x = std::fmax(std::fmin(endX, r.right - half), r.left + half);
    drawAlignedText(&layout, end, AnchorBottomCentre, DrawPoint{x, r.bottom + 0.75f * textSize}, SideViewAxisDepth,
                    &crop, &style, renderer);
  }
  f64 right = std::fmin(s->totalDistance, seen.right);
  for (f64 d = std::floor(std::fmax(0.0, seen.left) / stepMetres) * stepMetres; d < right; d += stepMetres) {
    f32 sx = bottomTick(d);
    drawAlignedText(&layout, formatHeight(d, resolution, units), AnchorTopCentre, DrawPoint{sx, r.bottom - 0.25f * textSize},
                    SideViewAxisDepth, &crop, &style, renderer);
  }
}

}  // namespace

f64 sideViewGridStep(f64 wanted) {
  static const f64 mantissas[3] = {1, 2, 5};
  f64 g = 0.1;
  for (i32 k = 0; k < 30; ++k) {
    g = mantissas[k % 3] * std::pow(10.0, k / 3 - 1);
    f64 next = mantissas[(k + 1) % 3] * std::pow(10.0, (k + 1) / 3 - 1);
    if ((g + next) * 0.5 > wanted) return g;
  }
  return 1000000000;
}

void drawSideView(ViewFlightLogScreenState* s, Application* app, DrawRect panel, UiState* ui, Platform* platform,
                  RendererInterface* renderer) {
  const UiMetrics* m = &app->uiMetrics;
  const FlightLogReplay* replay = &app->flightLogList.replay;
  f32 t = m->textSize;
  DrawRect r = {panel.left + 3 * t, panel.right - 3 * t, panel.bottom + 3 * t, panel.top - 3 * t};
  if (!(r.right > r.left) || !(r.top > r.bottom)) return;
  PanZoomView* view = &s->sideView;
  WorldBox content = {-PathMarginMetres, s->totalDistance + PathMarginMetres, 0, 0};
  updatePanZoomView(view, &r, &r, &content, 0, platform->input.wheelSteps, 1);
  handlePanZoomInput(view, ui);
  u32 units = app->preferences.units;
  f64 u = units >= 2 ? FeetPerMetre : 1;
  f64 step = view->scale > 0 ? sideViewGridStep(6 * t / view->scale * u) / u : 1;
  drawAxes(s, view, step, t, units, renderer);
  DrawPoint drone = worldToScreen(DrawPoint64{replay->distanceFlown, replay->drone.vehicle.relativeAltitude}, view);
  if (std::isfinite(drone.x) && std::isfinite(drone.y)) {
    drawImageAnchored(drone, SideViewDroneDepth, AnchorBottomCentre, DrawPoint64{1, 0}, 2 * t, r, 0,
                      findImageAsset("drone_icon_side_view.png"), &renderer->uiTextured2d, renderer);
  }
  if (!s->sideViewDrawing) s->sideViewDrawing = (SideViewDrawing*)allocatePages((i32)sizeof(SideViewDrawing));
  drawPathAndTerrain(s, &replay->preferences, view, 0.1f * t, renderer, s->sideViewDrawing);
}
