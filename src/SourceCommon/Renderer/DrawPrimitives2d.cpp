/*
 * Turns window-space rectangles, lines, polygons and textured shapes into entries of fixed-size
 * batches. Lines and polygons are mostly cut to the crop rectangle here, while coloured rectangles
 * carry their crop along in the vertex or record. Coloured rectangles, 2D lines and textured
 * triangles fill their slots from the end of the array towards the front, so the latest one lies
 * first in memory; plain polygons fill from the front. The counts in a batch are advanced after
 * its entries are written, and a shape that finds no room is dropped without a report.
 */
#include <cmath>

#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

// Gives four floats from 0 to 1, lowest byte first, so out[3] is the byte used as alpha elsewhere.
// A byte of 51 becomes 51 / 255 = 0.2.
static void unpackColor(u32 color, f32 out[4]) {
  for (i32 i = 0; i < 4; i += 1) out[i] = (f32)((color >> (8 * i)) & 255) / 255.0f;
}

u32 lerpColor(u32 from, u32 to, f32 t) {
  if (t <= 0) return from;
  if (t >= 1) return to;
  u32 result = 0;
  for (i32 i = 0; i < 4; i += 1) {
    f32 a = (f32)((from >> (8 * i)) & 255);
    f32 b = (f32)((to >> (8 * i)) & 255);
    // Adding 0.5 before the truncating cast rounds to nearest: from 0 to 255 at t = 0.5 gives
    // 127.5 + 0.5 = 128.
    u32 byte = (u32)(i32)(a * (1 - t) + b * t + 0.5f);
    result |= (byte & 255) << (8 * i);
  }
  return result;
}

// Composites above over below with straight, not premultiplied, alpha in integers. With p = 255
// and q = 128, wb is 127 * 255 = 32385 and wa is 32640; a channel of 0 below and 255 above becomes
// 32640 * 255 / 65025 = 128, and alpha stays 255.
u32 blendColorOver(u32 below, u32 above) {
  u32 p = below >> 24, q = above >> 24;
  u32 wb = (255 - q) * p, wa = q * 255;
  u32 alpha = 255 - ((255 - p) * (255 - q)) / 255;
  // Both weights are zero just when both colours are fully transparent, and the division below
  // would then be by zero.
  if (wb + wa == 0) return withAlpha(below, alpha);
  u32 result = alpha << 24;
  for (i32 i = 0; i < 3; i += 1) {
    u32 b = (below >> (8 * i)) & 255, a = (above >> (8 * i)) & 255;
    // The weights sum to at most 65025, so the products fit in u32, and a weighted average cannot
    // exceed 255 and spill into the next byte.
    result |= ((wb * b + wa * a) / (wb + wa)) << (8 * i);
  }
  return result;
}

ColoredRectVertex makeColoredRectVertex(f32 x, f32 y, f32 z, u32 fillColor, u32 outlineColor, f32 rectX, f32 rectY,
                                        f32 width, f32 height, DrawRect crop, f32 cornerRadius, f32 outlineWidth) {
  ColoredRectVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  unpackColor(fillColor, v.fill);
  unpackColor(outlineColor, v.outline);
  v.rectX = rectX;
  v.rectY = rectY;
  v.width = width;
  v.height = height;
  v.crop[0] = crop.left;
  v.crop[1] = crop.right;
  v.crop[2] = crop.bottom;
  v.crop[3] = crop.top;
  v.cornerRadius = cornerRadius;
  v.outlineWidth = outlineWidth;
  return v;
}

SdfVertex makeSdfVertex(f32 x, f32 y, f32 z, u32 markColor, u32 outlineColor, f32 outlineWidth,
                        f32 extraMarkThickness, f32 u, f32 v, f32 pixelsPerTexel) {
  SdfVertex s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.extraThickness = extraMarkThickness;
  unpackColor(markColor, s.mark);
  unpackColor(outlineColor, s.outline);
  s.u = u;
  s.v = v;
  s.pixelsPerTexel = pixelsPerTexel;
  s.outlineWidth = outlineWidth;
  return s;
}

// Builds a quad without touching a batch. The uv table fixes the corner order as (0, 0), (0, 1),
// (1, 1), (1, 0); corners passed in another order turn or mirror the image.
PerspectiveQuad makeTexturedQuadVertices(u32 sourceKind, u32 textureIndex, i32 layer, const DrawPoint3 corners[4],
                                         DrawRect crop, f32 distance, f32 halfWidth, f32 halfHeight,
                                         DrawPoint screenOffset, f32 depthFactor) {
  static const f32 uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  PerspectiveQuad quad;
  quad.source = sourceKind;
  quad.index = textureIndex;
  for (i32 i = 0; i < 4; i += 1) {
    TexturedPerspectiveVertex& v = quad.vertices[i];
    v = TexturedPerspectiveVertex{corners[i].x, corners[i].y, corners[i].z, distance,
                                  halfWidth,    halfHeight,   screenOffset.x, screenOffset.y,
                                  uv[i][0],     uv[i][1],     (f32)layer,     depthFactor,
                                  {crop.left, crop.right, crop.bottom, crop.top}};
  }
  return quad;
}

// Appends four vertices and two triangles. The geometry is not cut to the crop, which travels in
// each vertex. The corners go left top, left bottom, right bottom, right top, and drawFadedRect
// relies on that order.
void drawColoredRect(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius, u32 fillColor,
                     u32 outlineColor, ColoredRectBatch* batch, f32 halfWindowWidth, f32 halfWindowHeight) {
  if (batch->vertexCount + 4 > BatchVertexCapacity || batch->triangleCount + 2 > ColoredRectTriangleCapacity) return;
  // Strict comparisons drop a rectangle that merely touches the crop, and the negation also drops
  // NaN coordinates, for which a comparison is false.
  if (!(crop.right > rect.left && rect.right > crop.left && crop.top > rect.bottom && rect.top > crop.bottom)) return;
  i32 n = batch->vertexCount, k = batch->triangleCount;
  // With k = 0 the two triangles take slots capacity - 1 and capacity - 2, so the filled indices
  // begin at (capacity - triangleCount) * 3.
  u16* first = batch->indices + (ColoredRectTriangleCapacity - 1 - k) * 3;
  u16* second = batch->indices + (ColoredRectTriangleCapacity - 2 - k) * 3;
  first[0] = (u16)n, first[1] = (u16)(n + 1), first[2] = (u16)(n + 2);
  second[0] = (u16)(n + 2), second[1] = (u16)(n + 3), second[2] = (u16)n;
  f32 w = rect.right - rect.left, h = rect.top - rect.bottom;
  // Maps 0 to 2 * halfWindowWidth onto -1 to 1: with a half width of 400, x = 200 gives -200 / 400
  // = -0.5.
  f32 left = (rect.left - halfWindowWidth) / halfWindowWidth;
  f32 right = (rect.right - halfWindowWidth) / halfWindowWidth;
  f32 bottom = (rect.bottom - halfWindowHeight) / halfWindowHeight;
  f32 top = (rect.top - halfWindowHeight) / halfWindowHeight;
  // One vertex made whole, its three siblings copied from it: maps draw
  // thousands of these a frame, and the colours are unpacked once.
  ColoredRectVertex* v = batch->vertices + n;
  v[0] = makeColoredRectVertex(left, top, depth, fillColor, outlineColor, 0, h, w, h, crop, cornerRadius, outlineWidth);
  v[1] = v[0], v[1].y = bottom, v[1].rectY = 0;
  v[2] = v[1], v[2].x = right, v[2].rectX = w;
  v[3] = v[2], v[3].y = top, v[3].rectY = h;
  batch->vertexCount = n + 4;
  batch->triangleCount = k + 2;
}

// Stores one record per rectangle instead of four vertices and six indices, after the same crop
// test as drawColoredRect.
void drawColoredRectInstance(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius,
                             u32 fillColor, u32 outlineColor, ColoredRectInstanceBatch* batch, f32 halfWindowWidth,
                             f32 halfWindowHeight) {
  if (batch->count >= ColoredRectInstanceCapacity) return;
  if (!(crop.right > rect.left && rect.right > crop.left && crop.top > rect.bottom && rect.top > crop.bottom)) return;
  // The corners in clip space as drawColoredRect computes them, so that both
  // paths put the edges on the same pixels.
  ColoredRectInstance* q = batch->rects + (ColoredRectInstanceCapacity - 1 - batch->count);
  q->left = (rect.left - halfWindowWidth) / halfWindowWidth;
  q->right = (rect.right - halfWindowWidth) / halfWindowWidth;
  q->bottom = (rect.bottom - halfWindowHeight) / halfWindowHeight;
  q->top = (rect.top - halfWindowHeight) / halfWindowHeight;
  q->z = depth;
  unpackColor(fillColor, q->fill);
  unpackColor(outlineColor, q->outline);
  q->width = rect.right - rect.left;
  q->height = rect.top - rect.bottom;
  q->crop[0] = crop.left;
  q->crop[1] = crop.right;
  q->crop[2] = crop.bottom;
  q->crop[3] = crop.top;
  q->cornerRadius = cornerRadius;
  q->outlineWidth = outlineWidth;
  batch->count += 1;
}

void drawColoredRectWithRenderer(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius,
                                 u32 fillColor, u32 outlineColor, ColoredRectBatch* batch,
                                 const RendererInterface* renderer) {
  drawColoredRect(rect, depth, crop, outlineWidth, cornerRadius, fillColor, outlineColor, batch,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
}

// Fades the fill from full strength at the top to nothing at the bottom by doubling the height
// downwards and cropping to the real rectangle. With bottom 10 and top 30 the extended bottom is 2
// * 10 - 30 = -10, and an alpha from A at 30 to -A at -10 crosses zero at 10.
void drawFadedRect(DrawRect rect, u32 pressedFillColor, RendererInterface* renderer) {
  ColoredRectBatch* batch = &renderer->uiColoredRect;
  i32 before = batch->vertexCount;
  DrawRect extended{rect.left, rect.right, 2 * rect.bottom - rect.top, rect.top};
  drawColoredRect(extended, ButtonDepth, rect, 0, 0, pressedFillColor, pressedFillColor, batch,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  // An unchanged count means the rectangle was dropped, so the vertices patched below would not
  // belong to it.
  if (batch->vertexCount == before) return;
  // A negative alpha at the extended bottom interpolates to zero at the
  // rectangle's own bottom edge.
  f32 alpha = -(f32)(pressedFillColor >> 24) / 255.0f;
  // Vertices 1 and 2 of the quad are its bottom corners.
  for (i32 i = 1; i <= 2; i += 1) {
    batch->vertices[before + i].fill[3] = alpha;
    batch->vertices[before + i].outline[3] = alpha;
  }
}

// Liang-Barsky clip of a segment to a rectangle, edges included; false when
// nothing of it lies inside.
static bool clipSegment(DrawPoint* a, DrawPoint* b, DrawRect rect) {
  // p is negative for a side the segment enters through and positive for one it leaves by; q is
  // how far a lies inside that side. From (0, 5) to (10, 5) with x limits 2 and 8, left gives -2 /
  // -10 = 0.2 and right 8 / 10 = 0.8, so the ends become x = 2 and x = 8.
  f32 dx = b->x - a->x, dy = b->y - a->y;
  f32 t0 = 0, t1 = 1;
  const f32 p[4] = {-dx, dx, -dy, dy};
  const f32 q[4] = {a->x - rect.left, rect.right - a->x, a->y - rect.bottom, rect.top - a->y};
  for (i32 i = 0; i < 4; i += 1) {
    // Parallel to this side, the segment is rejected whole or left to the other sides. A
    // zero-length segment inside the rectangle passes this way.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    f32 t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  DrawPoint start = *a;
  if (t1 < 1) *b = DrawPoint{start.x + t1 * dx, start.y + t1 * dy};
  if (t0 > 0) *a = DrawPoint{start.x + t0 * dx, start.y + t0 * dy};
  return true;
}

// Both ends are written without width; the signed thickness says how far and to which side a
// vertex moves. Vertices at b name a as their other end, which reverses the direction, so the sign
// flips too and v[0] and v[1] share a side when the offset is perpendicular to it. Callers check
// lineQuadFits first.
static void appendLineQuad(DrawPoint a, DrawPoint b, f32 depth, u32 color, i32 t, Line2dBatch* batch) {
  i32 n = batch->vertexCount, k = batch->triangleCount;
  u16* first = batch->indices + (Line2dTriangleCapacity - 1 - k) * 3;
  u16* second = batch->indices + (Line2dTriangleCapacity - 2 - k) * 3;
  first[0] = (u16)n, first[1] = (u16)(n + 1), first[2] = (u16)(n + 2);
  second[0] = (u16)(n + 2), second[1] = (u16)(n + 3), second[2] = (u16)n;
  Line2dVertex* v = batch->vertices + n;
  v[0] = Line2dVertex{a.x, a.y, b.x, b.y, depth, 0, (i32)color, -t};
  v[1] = Line2dVertex{b.x, b.y, a.x, a.y, depth, 0, (i32)color, t};
  v[2] = Line2dVertex{b.x, b.y, a.x, a.y, depth, 0, (i32)color, -t};
  v[3] = Line2dVertex{a.x, a.y, b.x, b.y, depth, 0, (i32)color, t};
  batch->vertexCount = n + 4;
  batch->triangleCount = k + 2;
}

static bool lineQuadFits(const Line2dBatch* batch) {
  return batch->vertexCount + 4 <= BatchVertexCapacity && batch->triangleCount + 2 <= Line2dTriangleCapacity;
}

// The ends stay in the caller's units, not clip space. Thickness is kept in whole thousandths, so
// 1.5 becomes 1500.
void drawLine(DrawPoint a, DrawPoint b, f32 depth, DrawRect crop, u32 color, f32 thickness, Line2dBatch* batch) {
  if (!lineQuadFits(batch)) return;
  // An end that is not a number passes every clip test; it draws nothing.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  if (!clipSegment(&a, &b, crop)) return;
  appendLineQuad(a, b, depth, color, (i32)(thickness * 1000.0f), batch);
}

// Leaves the finite test and the clipping of drawLine to the caller.
void drawLineUnclipped(DrawPoint a, DrawPoint b, f32 depth, u32 color, f32 thickness, Line2dBatch* batch) {
  if (!lineQuadFits(batch)) return;
  appendLineQuad(a, b, depth, color, (i32)(thickness * 1000.0f), batch);
}

void drawOutlinedLineInstance(DrawPoint a, DrawPoint b, f32 depth, DrawRect crop, u32 color, f32 thickness,
                              u32 outlineColor, f32 outlineThickness, OutlinedLineBatch* batch,
                              const Line2dBatch* lines) {
  if (batch->count >= OutlinedLineInstanceCapacity) return;
  // The same ends and thicknesses as drawLine and duplicateLineQuads give.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  if (!clipSegment(&a, &b, crop)) return;
  // The first record notes how many plain line triangles were queued before it. This runs after
  // the clip test, so a rejected line sets no mark.
  if (batch->count == 0) batch->lineTriangleMark = lines->triangleCount;
  OutlinedLineInstance* q = batch->lines + (OutlinedLineInstanceCapacity - 1 - batch->count);
  *q = OutlinedLineInstance{a.x,        a.y,
                            b.x,        b.y,
                            depth,      (i32)color,
                            (i32)(thickness * 1000.0f), (i32)outlineColor,
                            (i32)(outlineThickness * 1000.0f)};
  batch->count += 1;
}

// Centres the dashes on multiples of period measured from a, so the line opens with half a dash.
// With period 10 and dashLength 4 they run 0 to 2, 8 to 12, 18 to 22, and the last is cut at the
// end.
void drawDashedLine(DrawPoint64 a, DrawPoint64 b, f32 depth, DrawRect crop, u32 color, f32 thickness, f64 period,
                    f64 dashLength, Line2dBatch* batch) {
  f64 dx = b.x - a.x, dy = b.y - a.y;
  f64 length = sqrt(dx * dx + dy * dy);
  // Without a gap, or on a line shorter than half a dash, one plain line is enough.
  if (period - dashLength <= 0 || length < dashLength / 2) {
    drawLine(DrawPoint{(f32)a.x, (f32)a.y}, DrawPoint{(f32)b.x, (f32)b.y}, depth, crop, color, thickness, batch);
    return;
  }
  // Clip edge by edge in f64; both ends beyond one edge draws nothing.
  DrawPoint64 s = a, e = b;
  const f64 bounds[4] = {crop.left, crop.right, crop.bottom, crop.top};
  for (i32 edge = 0; edge < 4; edge += 1) {
    bool vertical = edge < 2;
    bool keepAbove = (edge & 1) == 0;  // left and bottom keep larger values
    f64 limit = bounds[edge];
    f64 sv = vertical ? s.x : s.y, ev = vertical ? e.x : e.y;
    bool sOut = keepAbove ? sv < limit : sv > limit;
    bool eOut = keepAbove ? ev < limit : ev > limit;
    if (sOut && eOut) return;
    if (sOut || eOut) {
      // Just one end is outside, so ev and sv differ. Pinning the coordinate to limit afterwards
      // removes the rounding error.
      f64 t = (limit - sv) / (ev - sv);
      DrawPoint64 crossing{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t};
      if (vertical) crossing.x = limit;
      else crossing.y = limit;
      if (sOut) s = crossing;
      else e = crossing;
    }
  }
  f64 ux = dx / length, uy = dy / length;
  // Steps the clipped start back to a multiple of period, or the dashes would slide along the line
  // as the crop moves. With period 10 and a start 23 from a, back is 3 and s lands 20 from a.
  f64 dStart = sqrt((s.x - a.x) * (s.x - a.x) + (s.y - a.y) * (s.y - a.y));
  f64 back = dStart - floor(dStart / period) * period;
  s = DrawPoint64{s.x - ux * back, s.y - uy * back};
  f64 remaining = sqrt((e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y));
  // The stepped-back start can lie outside the crop, so this half dash goes through the clipping
  // drawLine.
  drawLine(DrawPoint{(f32)s.x, (f32)s.y},
           DrawPoint{(f32)(s.x + ux * dashLength / 2), (f32)(s.y + uy * dashLength / 2)}, depth, crop, color,
           thickness, batch);
  for (f64 t = period - dashLength / 2; t < remaining; t += period) {
    f64 end = t + dashLength < remaining ? t + dashLength : remaining;
    if (end <= t) break;
    drawLineUnclipped(DrawPoint{(f32)(s.x + ux * t), (f32)(s.y + uy * t)},
                      DrawPoint{(f32)(s.x + ux * end), (f32)(s.y + uy * end)}, depth, color, thickness, batch);
  }
}

// The end is read before the loop, so the copies are not copied again. firstVertex must be the
// first vertex of a quad, because that vertex supplies both ends in a, b order.
void duplicateLineQuads(i32 firstVertex, f32 depth, u32 color, f32 thickness, Line2dBatch* batch) {
  i32 end = batch->vertexCount;
  i32 t = (i32)(thickness * 1000.0f);
  for (i32 v = firstVertex; v + 4 <= end; v += 4) {
    if (batch->vertexCount >= BatchVertexCapacity || !lineQuadFits(batch)) break;
    const Line2dVertex& group = batch->vertices[v];
    appendLineQuad(DrawPoint{group.x, group.y}, DrawPoint{group.otherX, group.otherY}, depth, color, t, batch);
  }
}

// Makes a fan around points[0]: five points give three triangles sharing five vertices. Each
// triangle names the later point first, so the winding is the reverse of the input.
void drawConvexPolygon(const DrawPoint* points, i32 count, f32 depth, u32 color, Colored2dBatch* batch) {
  if (count <= 2) return;
  if (batch->vertexCount + count > BatchVertexCapacity) return;
  if (batch->triangleCount + count - 2 > Colored2dTriangleCapacity) return;
  i32 n = batch->vertexCount, k = batch->triangleCount;
  for (i32 i = 2; i < count; i += 1) {
    u16* triple = batch->indices + (k + i - 2) * 3;
    triple[0] = (u16)n;
    triple[1] = (u16)(n + i);
    triple[2] = (u16)(n + i - 1);
  }
  for (i32 i = 0; i < count; i += 1) {
    batch->vertices[n + i] = Colored2dVertex{points[i].x, points[i].y, depth, (i32)color, 0};
  }
  batch->vertexCount = n + count;
  batch->triangleCount = k + count - 2;
}

// Sutherland-Hodgman against left, right, bottom, top; a vertex counts as
// inside only when strictly inside. Returns the new count, 0 when nothing is
// left. out has room for count + 4 points.
static i32 clipPolygonToRect(DrawPoint* points, i32 count, DrawRect crop, DrawPoint* scratch) {
  // Each pass copies its result back into points, which therefore needs the same spare room as
  // scratch. A convex polygon gains at most one point per edge, so a triangle ends with at most
  // seven.
  for (i32 edge = 0; edge < 4; edge += 1) {
    i32 outCount = 0;
    bool anyInside = false;
    for (i32 i = 0; i < count; i += 1) {
      DrawPoint cur = points[i], next = points[(i + 1) % count];
      f32 cv = edge < 2 ? cur.x : cur.y, nv = edge < 2 ? next.x : next.y;
      f32 limit = edge == 0 ? crop.left : edge == 1 ? crop.right : edge == 2 ? crop.bottom : crop.top;
      bool curIn = (edge & 1) == 0 ? cv > limit : cv < limit;
      bool nextIn = (edge & 1) == 0 ? nv > limit : nv < limit;
      if (curIn) {
        anyInside = true;
        scratch[outCount++] = cur;
      }
      // The two points lie on different sides, so nv and cv differ and the division is defined.
      if (curIn != nextIn) {
        f32 t = (limit - cv) / (nv - cv);
        DrawPoint crossing{cur.x + (next.x - cur.x) * t, cur.y + (next.y - cur.y) * t};
        if (edge < 2) crossing.x = limit;
        else crossing.y = limit;
        scratch[outCount++] = crossing;
      }
    }
    if (!anyInside) return 0;
    for (i32 i = 0; i < outCount; i += 1) points[i] = scratch[i];
    count = outCount;
  }
  return count;
}

void drawClippedTriangle(DrawPoint a, DrawPoint b, DrawPoint c, DrawRect crop, f32 depth, u32 color,
                         Colored2dBatch* batch) {
  DrawPoint points[8] = {a, b, c};
  DrawPoint scratch[8];
  i32 count = clipPolygonToRect(points, 3, crop, scratch);
  if (count < 3) return;
  drawConvexPolygon(points, count, depth, color, batch);
}

// Clips each triangle of the fan by itself, so the fixed arrays in drawClippedTriangle suffice for
// any count.
void drawClippedPolygon(const DrawPoint* points, i32 count, DrawRect crop, f32 depth, u32 color,
                        Colored2dBatch* batch) {
  for (i32 i = 2; i < count; i += 1) drawClippedTriangle(points[0], points[i - 1], points[i], crop, depth, color, batch);
}

// Swapping the last two corners cancels the reversal in drawConvexPolygon, so the triangles keep
// the winding of points.
void drawClippedPolygonReversed(const DrawPoint* points, i32 count, DrawRect crop, f32 depth, u32 color,
                                Colored2dBatch* batch) {
  for (i32 i = 2; i < count; i += 1) drawClippedTriangle(points[0], points[i], points[i - 1], crop, depth, color, batch);
}

// The affine map x' = a x + b y + c through three point pairs (Cramer's rule);
// a singular set gives the zero map.
struct AffineMap {
  f32 a, b, c;
};
// Finds the map that gives v0, v1 and v2 at the three points. For (0, 0), (10, 0), (0, 10) with
// values 0, 1, 0, det is 100 and a is 0.1, so (5, 5) maps to 0.5.
static AffineMap solveAffine(const DrawPoint* p, f32 v0, f32 v1, f32 v2) {
  f32 det = p[0].x * (p[1].y - p[2].y) - p[0].y * (p[1].x - p[2].x) + (p[1].x * p[2].y - p[2].x * p[1].y);
  // Collinear points define no unique map, so the result is v0 everywhere.
  if (det == 0) return AffineMap{0, 0, v0};
  f32 a = (v0 * (p[1].y - p[2].y) - p[0].y * (v1 - v2) + (v1 * p[2].y - v2 * p[1].y)) / det;
  f32 b = (p[0].x * (v1 - v2) - v0 * (p[1].x - p[2].x) + (p[1].x * v2 - p[2].x * v1)) / det;
  f32 c = (p[0].x * (p[1].y * v2 - p[2].y * v1) - p[0].y * (p[1].x * v2 - p[2].x * v1) +
           v0 * (p[1].x * p[2].y - p[2].x * p[1].y)) /
          det;
  return AffineMap{a, b, c};
}
static f32 applyMap(AffineMap m, DrawPoint p) { return m.a * p.x + m.b * p.y + m.c; }

// Overwrites all four point arrays, each of which needs room for count + 4 points. The first three
// points define the attributes of the whole polygon; those of further points are not read.
void drawTexturedTriangle(u32 sourceKind, u32 textureIndex, i32 formatCode, i32 width, i32 height,
                          DrawPoint* positions, DrawPoint* texCoords, DrawPoint* divisors, DrawPoint* addends,
                          i32 count, DrawRect crop, f32 depth, f32 halfWindowWidth, f32 halfWindowHeight,
                          Textured2dBatch* batch, i32 noDataValue) {
  if (count < 3) return;
  AffineMap maps[6];
  const DrawPoint* attributes[3] = {texCoords, divisors, addends};
  for (i32 i = 0; i < 3; i += 1) {
    // Solved before clipping, which replaces the positions the maps are based on.
    maps[2 * i] = solveAffine(positions, attributes[i][0].x, attributes[i][1].x, attributes[i][2].x);
    maps[2 * i + 1] = solveAffine(positions, attributes[i][0].y, attributes[i][1].y, attributes[i][2].y);
  }
  DrawPoint scratch[64];
  if (count + 4 > 64) return;
  count = clipPolygonToRect(positions, count, crop, scratch);
  if (count < 3) return;
  for (i32 i = 0; i < count; i += 1) {
    // The maps expect window coordinates, so positions go to clip space last.
    texCoords[i] = DrawPoint{applyMap(maps[0], positions[i]), applyMap(maps[1], positions[i])};
    divisors[i] = DrawPoint{applyMap(maps[2], positions[i]), applyMap(maps[3], positions[i])};
    addends[i] = DrawPoint{applyMap(maps[4], positions[i]), applyMap(maps[5], positions[i])};
    positions[i] = DrawPoint{(positions[i].x - halfWindowWidth) / halfWindowWidth,
                             (positions[i].y - halfWindowHeight) / halfWindowHeight};
  }
  // The source takes the lowest bit: index 5 with source 1 gives 11.
  TextureKey key = (TextureKey)((textureIndex * 2) | (sourceKind & 1));
  for (i32 i = 1; i + 1 < count; i += 1) {
    if (batch->triangleCount >= Textured2dTriangleCapacity) return;
    // One slot number serves both arrays: key 7 belongs to vertices 21 to 23.
    i32 slot = Textured2dTriangleCapacity - 1 - batch->triangleCount;
    batch->keys[slot] = key;
    const i32 corners[3] = {0, i, i + 1};
    for (i32 c = 0; c < 3; c += 1) {
      i32 j = corners[c];
      batch->vertices[slot * 3 + c] =
          Textured2dVertex{positions[j].x, positions[j].y, depth,      texCoords[j].x,   texCoords[j].y,
                           divisors[j].x,  divisors[j].y,  addends[j].x, addends[j].y,    (f32)width,
                           (f32)height,    (f32)noDataValue, (f32)formatCode};
    }
    batch->triangleCount += 1;
  }
}

// Works on copies because drawTexturedTriangle overwrites its arrays, with eight slots for four
// corners plus clipping. texCoords[3] does not affect the result: corner 3 gets what the map
// through the first three gives there.
void drawTexturedQuad(u32 sourceKind, u32 textureIndex, i32 formatCode, i32 width, i32 height,
                      const DrawPoint corners[4], const DrawPoint texCoords[4], DrawRect crop, f32 depth,
                      f32 halfWindowWidth, f32 halfWindowHeight, Textured2dBatch* batch, i32 noDataValue) {
  DrawPoint positions[8], coords[8], divisors[8], addends[8];
  for (i32 i = 0; i < 4; i += 1) {
    positions[i] = corners[i];
    coords[i] = texCoords[i];
    divisors[i] = DrawPoint{1, 1};
    addends[i] = DrawPoint{0, 0};
  }
  drawTexturedTriangle(sourceKind, textureIndex, formatCode, width, height, positions, coords, divisors, addends, 4,
                       crop, depth, halfWindowWidth, halfWindowHeight, batch, noDataValue);
}
