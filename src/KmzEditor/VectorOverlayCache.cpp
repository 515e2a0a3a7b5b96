/*
 * Stores a vector overlay as a compact binary file, reads it back and draws the small preview
 * image that ends the file. The file begins with the source time and seven counts, followed by the
 * warning text and one table after another, with no offsets stored. Writing, full reading and the
 * search for the preview therefore walk the same sequence and must be changed together. The full
 * read checks counts, indices and coordinates as it fills the overlay and clears it again on
 * failure, while the preview search only skips over the records.
 */
#include "KmzEditor/VectorOverlayCache.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Foundation/ByteReader.h"
#include "Foundation/LinearSolver.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Rasteriser.h"
#include "KmzEditor/KmlReader.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"

// The records are written field by field in host order: the format is
// little-endian, as is every machine the program is built for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
// Vertices are copied to and from the file as whole blocks, so their size in memory is part of the
// format.
static_assert(sizeof(MapPoint) == 16);
// Three 16-bit corners without padding.
static_assert(sizeof(OverlayTriangle) == 6);

namespace {

// Sizes of the records in the file; for markers and icons this is the part before the name. A
// marker has 1 + 3 * 8 + 4 = 29 bytes, a triangle 3 * 2 + 4 = 10. The 64-bit type keeps a size
// times a count from wrapping.
enum : u64 {
  MarkerFixedBytes = 29,
  MarkerStyleBytes = 18,
  IconFixedBytes = 20,
  PixelBytes = 4,
  VertexBytes = 16,
  SegmentBytes = 40,
  TriangleBytes = 10,
};

struct Counts {
  u32 markers, styles, icons, pixels, vertices, segments, triangles;
};

// Limits a count to its table: with a capacity of 100, -3 gives 0 and 250 gives 100.
u32 clampCount(i64 count, i64 capacity) { return (u32)(count < 0 ? 0 : count > capacity ? capacity : count); }

// ---- reading ------------------------------------------------------------

struct Reader {
  const u8* bytes;
  u64 length;
  u64 at;
  // Relies on at never passing length. The subtraction then cannot wrap, whereas at + n could for
  // a large n.
  bool has(u64 n) const { return n <= length - at; }
};

// Truncated means that the bytes run out, Corrupted that a value is out of range.
enum Verdict { Fine, Truncated, Corrupted };

// Leaves the reader at the first byte of the warning text, which is known to be complete when the
// result is Fine.
Verdict readHeader(Reader* r, Counts* c, u8* warningLength) {
  if (r->length < (u64)VectorOverlayCacheHeaderBytes) return Truncated;
  // The source time comes first and is read by readVectorOverlayCacheSourceTime instead.
  r->at = 8;
  c->markers = readU32Le(r->bytes, r->length, &r->at);
  c->styles = readU32Le(r->bytes, r->length, &r->at);
  c->icons = readU32Le(r->bytes, r->length, &r->at);
  c->pixels = readU32Le(r->bytes, r->length, &r->at);
  c->vertices = readU32Le(r->bytes, r->length, &r->at);
  c->segments = readU32Le(r->bytes, r->length, &r->at);
  c->triangles = readU32Le(r->bytes, r->length, &r->at);
  *warningLength = readU8(r->bytes, r->length, &r->at);
  if (!r->has(*warningLength)) return Truncated;
  // The counts are checked against the tables' capacities here, so the loops that follow can index
  // by them without further checks.
  if (c->markers > VectorOverlayMarkerCapacity || c->styles > VectorOverlayStyleCapacity ||
      c->icons > VectorOverlayIconCapacity || c->pixels > VectorOverlayIconPixelCapacity ||
      c->vertices > VectorOverlayVertexCapacity || c->segments > VectorOverlaySegmentCapacity ||
      c->triangles > VectorOverlayTriangleCapacity || *warningLength > StringCapacity) {
    return Corrupted;
  }
  return Fine;
}

// An index into a table of count entries; 0 stands for none in an empty one.
bool indexFits(u32 index, u32 count) { return index < count || index == 0; }

bool finite(f64 v) { return std::isfinite(v); }

// Fills the overlay table by table and stops at the first bad value, leaving a part that the
// caller has to clear. The preview after the triangles is not looked at.
Verdict readBody(Reader* r, VectorOverlay* o) {
  Counts c;
  u8 warningLength;
  Verdict header = readHeader(r, &c, &warningLength);
  if (header != Fine) return header;
  o->warning = stringFromBytes(r->bytes + r->at, warningLength);
  r->at += warningLength;

  for (u32 m = 0; m < c.markers; ++m) {
    if (!r->has(MarkerFixedBytes)) return Truncated;
    OverlayMarker* marker = &o->markers[m];
    u8 style = readU8(r->bytes, r->length, &r->at);
    marker->x = readF64Le(r->bytes, r->length, &r->at);
    marker->y = readF64Le(r->bytes, r->length, &r->at);
    marker->nearestMarkerDistance = readF64Le(r->bytes, r->length, &r->at);
    u32 nameLength = readU32Le(r->bytes, r->length, &r->at);
    if (!r->has(nameLength)) return Truncated;
    marker->name = stringFromBytes(r->bytes + r->at, nameLength);
    r->at += nameLength;
    // The styles come later in the file, so the index is checked against the count from the
    // header. The distance may be infinite, only NaN is refused.
    if (!indexFits(style, c.styles) || !finite(marker->x) || !finite(marker->y) ||
        std::isnan(marker->nearestMarkerDistance)) {
      return Corrupted;
    }
    marker->style = style;
    o->markerCount = (i32)m + 1;
  }

  if (!r->has(MarkerStyleBytes * c.styles)) return Truncated;
  for (u32 s = 0; s < c.styles; ++s) {
    OverlayMarkerStyle* style = &o->styles[s];
    u32 icon = readU32Le(r->bytes, r->length, &r->at);
    style->scale = readF32Le(r->bytes, r->length, &r->at);
    style->hotSpotX = readF32Le(r->bytes, r->length, &r->at);
    style->hotSpotXUnits = readU8(r->bytes, r->length, &r->at);
    style->hotSpotY = readF32Le(r->bytes, r->length, &r->at);
    style->hotSpotYUnits = readU8(r->bytes, r->length, &r->at);
    // Checked while still unsigned, before the cast to a signed index.
    if (!indexFits(icon, c.icons)) return Corrupted;
    style->icon = (i32)icon;
    o->styleCount = (i32)s + 1;
  }

  for (u32 i = 0; i < c.icons; ++i) {
    if (!r->has(IconFixedBytes)) return Truncated;
    OverlayIcon* icon = &o->icons[i];
    icon->pixelOffset = readU64Le(r->bytes, r->length, &r->at);
    icon->width = readU32Le(r->bytes, r->length, &r->at);
    icon->height = readU32Le(r->bytes, r->length, &r->at);
    u32 nameLength = readU32Le(r->bytes, r->length, &r->at);
    if (!r->has(nameLength)) return Truncated;
    icon->href = stringFromBytes(r->bytes + r->at, nameLength);
    r->at += nameLength;
    // Neither field is stored: the pixels come with the file, so the icon counts as loaded, and it
    // has no texture yet.
    icon->state = OverlayIconLoaded;
    icon->textureSlot = 0;
    // The icon's pixels lie inside the stored pool (sums in 64 bits, the
    // sizes being 32-bit).
    u64 pixels = (u64)icon->width * icon->height;
    // Compares with what is left after the offset. In a pool of 1000 pixels an icon at 900 may
    // have 10 x 10 pixels, but not 10 x 11.
    if (icon->pixelOffset > c.pixels || pixels > c.pixels - icon->pixelOffset) return Corrupted;
    o->iconCount = (i32)i + 1;
  }

  if (!r->has(PixelBytes * c.pixels)) return Truncated;
  memcpy(o->iconPixels, r->bytes + r->at, PixelBytes * c.pixels);
  r->at += PixelBytes * c.pixels;
  o->iconPixelCount = c.pixels;

  if (!r->has(VertexBytes * c.vertices)) return Truncated;
  memcpy(o->vertices, r->bytes + r->at, VertexBytes * c.vertices);
  r->at += VertexBytes * c.vertices;
  o->vertexCount = (i32)c.vertices;
  // Checked after the block copy, since the vertices are not read one by one.
  for (u32 v = 0; v < c.vertices; ++v) {
    if (!finite(o->vertices[v].x) || !finite(o->vertices[v].y)) return Corrupted;
  }

  if (!r->has(SegmentBytes * c.segments)) return Truncated;
  for (u32 s = 0; s < c.segments; ++s) {
    OverlaySegment* g = &o->segments[s];
    memcpy(g, r->bytes + r->at, SegmentBytes);
    r->at += SegmentBytes;
    if (!finite(g->x0) || !finite(g->y0) || !finite(g->x1) || !finite(g->y1) || !std::isfinite(g->width)) {
      return Corrupted;
    }
  }
  o->segmentCount = (i32)c.segments;

  if (!r->has(TriangleBytes * c.triangles)) return Truncated;
  // The file keeps each colour next to its triangle while memory has two parallel arrays, so this
  // table cannot be copied as a block.
  for (u32 t = 0; t < c.triangles; ++t) {
    OverlayTriangle* triangle = &o->triangles[t];
    for (u16& corner : triangle->vertex) {
      corner = readU16Le(r->bytes, r->length, &r->at);
      // Unlike indexFits this makes no exception for 0, because a triangle needs vertices that
      // exist.
      if (corner >= c.vertices) return Corrupted;
    }
    o->triangleColors[t] = readU32Le(r->bytes, r->length, &r->at);
  }
  o->triangleCount = (i32)c.triangles;
  return Fine;
}

// ---- the preview --------------------------------------------------------

struct Fit {
  f64 sx, ox, sy, oy;
};

struct Box {
  f64 minX, maxX, minY, maxY;
};

// Scales the longer side to the full preview and centres the shorter one. A box 4 wide and 2 high
// gets a scale of size / 4 and fills the rows from size / 4 to 3 * size / 4. The box must not be a
// single point, or the scale would divide by zero; a straight horizontal or vertical line is fine.
Fit fitOverlayBox(Box b) {
  f64 dx = b.maxX - b.minX, dy = b.maxY - b.minY;
  const f64 size = VectorOverlayPreviewSize, half = size / 2;
  Fit f;
  if ((f32)(dy * size) > (f32)(dx * size)) {
    f.sy = f.sx = size / dy;
    f.oy = -b.minY * f.sy;
    f64 w = dx * size / dy;
    f.ox = half - w / 2 - b.minX * f.sx;
  } else {
    f.sx = f.sy = size / dx;
    f.ox = -b.minX * f.sx;
    f64 h = dy * size / dx;
    f.oy = half - h / 2 - b.minY * f.sy;
  }
  return f;
}

// Moves x by whole turns to within half a turn of the reference: 0.95 near 0.1 becomes -0.05. The
// loops are bounded, so they end even for a value too large for a step of 1 to change it.
f64 wrapNear(f64 x, f64 reference) {
  f64 w = x - std::trunc(x - reference);
  for (i32 i = 0; i < 4 && w > reference + 0.5; ++i) w -= 1;
  for (i32 i = 0; i < 4 && w < reference - 0.5; ++i) w += 1;
  return w;
}

void growBox(Box* b, f64 x, f64 y) {
  if (x < b->minX) b->minX = x;
  if (x > b->maxX) b->maxX = x;
  if (y < b->minY) b->minY = y;
  if (y > b->maxY) b->maxY = y;
}

// The marker's icon when the preview draws one: loaded, with pixels.
const OverlayIcon* markerIcon(const VectorOverlay* o, i32 marker, const OverlayMarkerStyle** style) {
  // The indices and the pixel range are checked here too, since the overlay need not come from
  // readBody. The style is set only when an icon is returned.
  i32 s = o->markers[marker].style;
  if (s < 0 || (u32)s >= clampCount(o->styleCount, VectorOverlayStyleCapacity)) return nullptr;
  i32 i = o->styles[s].icon;
  if (i < 0 || (u32)i >= clampCount(o->iconCount, VectorOverlayIconCapacity)) return nullptr;
  const OverlayIcon* icon = &o->icons[i];
  if (icon->state != OverlayIconLoaded || icon->width == 0 || icon->height == 0) return nullptr;
  if (icon->pixelOffset + (u64)icon->width * icon->height > (u64)o->iconPixelCount) return nullptr;
  *style = &o->styles[s];
  return icon;
}

// The mask collects the coverage of shapes of one colour before they are blended into the pixels.
struct Preview {
  u32 pixels[VectorOverlayPreviewSize * VectorOverlayPreviewSize];
  u8 mask[VectorOverlayPreviewSize * VectorOverlayPreviewSize];
};

// Blends the colour once per covered pixel, with the mask value as its opacity, and empties the
// mask for the next colour.
void blendMask(Preview* p, u32 color) {
  for (i32 i = 0; i < VectorOverlayPreviewSize * VectorOverlayPreviewSize; ++i) {
    if (!p->mask[i]) continue;
    p->pixels[i] = blendColorOver(p->pixels[i], (u32)p->mask[i] << 24 | (color & 0xFFFFFF));
    p->mask[i] = 0;
  }
}

// Fits the overlay into the square in two passes, then paints triangles, lines and icons in that
// order, so that the icons end up on top.
void drawPreview(const VectorOverlay* o, Preview* p) {
  const i32 n = VectorOverlayPreviewSize;
  u32 markers = clampCount(o->markerCount, VectorOverlayMarkerCapacity);
  u32 segments = clampCount(o->segmentCount, VectorOverlaySegmentCapacity);
  u32 vertices = clampCount(o->vertexCount, VectorOverlayVertexCapacity);
  u32 triangles = clampCount(o->triangleCount, VectorOverlayTriangleCapacity);
  // One point of the overlay serves as the reference for all x values, which keeps an overlay that
  // crosses the map's edge in one piece.
  f64 ref = 0;
  if (markers) {
    ref = o->markers[0].x;
  } else if (vertices) {
    ref = o->vertices[0].x;
  } else if (segments) {
    ref = o->segments[0].x0;
  }

  // Starts inside out so that the first point sets all four sides. If it is still inside out
  // afterwards, the overlay is empty and gets a default box.
  Box box = {1e300, -1e300, 1e300, -1e300};
  for (u32 s = 0; s < segments; ++s) {
    growBox(&box, wrapNear(o->segments[s].x0, ref), o->segments[s].y0);
    growBox(&box, wrapNear(o->segments[s].x1, ref), o->segments[s].y1);
  }
  for (u32 v = 0; v < vertices; ++v) growBox(&box, wrapNear(o->vertices[v].x, ref), o->vertices[v].y);
  for (u32 m = 0; m < markers; ++m) growBox(&box, wrapNear(o->markers[m].x, ref), o->markers[m].y);
  if (box.minX > box.maxX) box = Box{-1, 1, -1, 1};
  // A single point has no size to scale by, so it is given a tiny box around it.
  if (box.maxX - box.minX == 0 && box.maxY - box.minY == 0) {
    box = Box{box.minX - 0.00001, box.maxX + 0.00001, box.minY - 0.00001, box.maxY + 0.00001};
  }

  // Icons and margin have a fixed size in pixels, so they can only be measured once a scale is
  // known. The first fit supplies it.
  Fit first = fitOverlayBox(box);
  // Three pixels of margin on each side: a drawing that filled size pixels now needs size + 6, so
  // the final scale becomes smaller.
  Box pixels = {box.minX * first.sx + first.ox - 3, box.maxX * first.sx + first.ox + 3,
                box.minY * first.sy + first.oy - 3, box.maxY * first.sy + first.oy + 3};
  for (u32 m = 0; m < markers; ++m) {
    const OverlayMarkerStyle* style;
    const OverlayIcon* icon = markerIcon(o, (i32)m, &style);
    if (!icon) continue;
    f64 size = 16.0 * style->scale;
    f64 cx = wrapNear(o->markers[m].x, ref) * first.sx + first.ox, cy = o->markers[m].y * first.sy + first.oy;
    f64 halfW = size / 2, halfH = size * icon->height / icon->width / 2;
    growBox(&pixels, cx - halfW, cy - halfH);
    growBox(&pixels, cx + halfW, cy + halfH);
  }
  // The enlarged pixel box goes back to map units through the inverse of the first fit, and the
  // final fit is made from that.
  Box back = {(pixels.minX - first.ox) / first.sx, (pixels.maxX - first.ox) / first.sx,
              (pixels.minY - first.oy) / first.sy, (pixels.maxY - first.oy) / first.sy};
  Fit fit = fitOverlayBox(back);
  auto place = [&](f64 x, f64 y) { return Double2{wrapNear(x, ref) * fit.sx + fit.ox, y * fit.sy + fit.oy}; };

  for (u32& pixel : p->pixels) pixel = OverlayPreviewBackgroundColor;
  memset(p->mask, 0, sizeof p->mask);

  for (u32 t = 0; t < triangles; ++t) {
    const OverlayTriangle& tri = o->triangles[t];
    // An overlay can reach this code without the reader's index check, so a triangle with a
    // missing vertex is passed over.
    if (tri.vertex[0] >= vertices || tri.vertex[1] >= vertices || tri.vertex[2] >= vertices) continue;
    u32 color = o->triangleColors[t];
    MapPoint a = o->vertices[tri.vertex[0]], b = o->vertices[tri.vertex[1]], c = o->vertices[tri.vertex[2]];
    // The top byte of the colour is its opacity and is used as the mask value.
    rasterizeTriangle(p->mask, n, n, place(a.x, a.y), place(b.x, b.y), place(c.x, c.y), (u8)(color >> 24));
    // Blends at the end of a run of equal colours, so triangles of a translucent area that touch
    // or overlap do not darken each other. The colours A, A, B are blended after the second and
    // the third triangle. The last triangle is tested first, which keeps t + 1 inside the table.
    if (t + 1 == triangles || o->triangleColors[t + 1] != color) blendMask(p, color);
  }
  for (u32 s = 0; s < segments; ++s) {
    const OverlaySegment& g = o->segments[s];
    // The preview uses one fixed thickness, whatever width the segment has on the map.
    rasterizeThickLine(p->mask, n, n, place(g.x0, g.y0), place(g.x1, g.y1), 0.5, (u8)(g.color >> 24));
    if (s + 1 == segments || o->segments[s + 1].color != g.color) blendMask(p, g.color);
  }
  for (u32 m = 0; m < markers; ++m) {
    const OverlayMarkerStyle* style;
    const OverlayIcon* icon = markerIcon(o, (i32)m, &style);
    if (!icon) continue;
    f64 size = 16.0 * style->scale;
    Double2 c = place(o->markers[m].x, o->markers[m].y);
    // Width follows the style's scale and height the icon's own proportions: a 32 x 64 icon at
    // scale 1 is drawn 16 wide and 32 high. The same sizes were used to enlarge the box above.
    f64 halfW = size / 2, halfH = size * icon->height / icon->width / 2;
    ImageRegion region = {c.x - halfW, c.x + halfW, c.y - halfH, c.y + halfH};
    resampleImageRegion((const u8*)(o->iconPixels + icon->pixelOffset), (i32)icon->width, (i32)icon->height,
                        (i32)icon->width * 4, (u8*)p->pixels, n, n, n * 4, 4, &region);
  }
}

// Host byte order, which the assertion at the top of the file ties to little-endian.
void writeF64(f64 value, ByteWriter* w) { writeBytes(&value, 8, w); }

}  // namespace

void writeVectorOverlayCache(const VectorOverlay* o, ByteWriter* w, u64 sourceTime) {
  // The clamped counts go into the header and also drive the loops below, so that header and
  // tables agree.
  Counts c = {clampCount(o->markerCount, VectorOverlayMarkerCapacity),
              clampCount(o->styleCount, VectorOverlayStyleCapacity),
              clampCount(o->iconCount, VectorOverlayIconCapacity),
              clampCount(o->iconPixelCount, VectorOverlayIconPixelCapacity),
              clampCount(o->vertexCount, VectorOverlayVertexCapacity),
              clampCount(o->segmentCount, VectorOverlaySegmentCapacity),
              clampCount(o->triangleCount, VectorOverlayTriangleCapacity)};
  writeU64Le(sourceTime, w);
  for (u32 count : {c.markers, c.styles, c.icons, c.pixels, c.vertices, c.segments, c.triangles}) writeU32Le(count, w);
  writeByte(o->warning.length, w);
  writeBytes(o->warning.text, o->warning.length, w);
  for (u32 m = 0; m < c.markers; ++m) {
    const OverlayMarker& marker = o->markers[m];
    // The style index has one byte in the file, so it must stay below 256.
    writeByte((u8)marker.style, w);
    writeF64(marker.x, w);
    writeF64(marker.y, w);
    writeF64(marker.nearestMarkerDistance, w);
    writeU32Le(marker.name.length, w);
    writeBytes(marker.name.text, marker.name.length, w);
  }
  for (u32 s = 0; s < c.styles; ++s) {
    const OverlayMarkerStyle& style = o->styles[s];
    writeU32Le((u32)style.icon, w);
    writeF32Le(style.scale, w);
    writeF32Le(style.hotSpotX, w);
    writeByte((u8)style.hotSpotXUnits, w);
    writeF32Le(style.hotSpotY, w);
    writeByte((u8)style.hotSpotYUnits, w);
  }
  for (u32 i = 0; i < c.icons; ++i) {
    const OverlayIcon& icon = o->icons[i];
    writeU64Le(icon.pixelOffset, w);
    writeU32Le(icon.width, w);
    writeU32Le(icon.height, w);
    writeU32Le(icon.href.length, w);
    writeBytes(icon.href.text, icon.href.length, w);
  }
  // The whole pixel pool is written once; the icons refer to it by their offsets, which therefore
  // stay valid after reading.
  writeBytes(o->iconPixels, (i64)PixelBytes * c.pixels, w);
  writeBytes(o->vertices, (i64)VertexBytes * c.vertices, w);
  writeBytes(o->segments, (i64)SegmentBytes * c.segments, w);
  for (u32 t = 0; t < c.triangles; ++t) {
    for (u16 corner : o->triangles[t].vertex) writeU16Le(corner, w);
    writeU32Le(o->triangleColors[t], w);
  }
  static_assert(sizeof(OverlaySegment) == SegmentBytes);

  // The length is filled in once the PNG has been written, and it lets
  // findVectorOverlayCachePreview check that the image is complete.
  LengthFieldMark mark = reserveLengthField(LengthFieldU32Le, w);
  i64 start = w->position;
  // The preview is small enough for the stack of the worker that writes it.
  Preview preview;
  drawPreview(o, &preview);
  String error;
  writePng(&error, (const u8*)preview.pixels, VectorOverlayPreviewSize, VectorOverlayPreviewSize, 1, 4, 4, w);
  patchLengthField(&mark, (u64)(w->position - start));
}

// Clears the overlay first, so nothing from an earlier overlay remains, and returns an empty
// string on success.
String readVectorOverlayCache(const u8* bytes, u64 length, VectorOverlay* overlay) {
  clearVectorOverlay(overlay);
  Reader r = {bytes, length, 0};
  Verdict verdict = readBody(&r, overlay);
  if (verdict == Fine) return emptyString();
  // A file that fails anywhere is not drawn in part.
  clearVectorOverlay(overlay);
  return makeString(verdict == Truncated ? "Truncated file" : "Corrupted file");
}

// Finds the PNG without filling an overlay, so it needs no large tables and checks lengths but not
// the values of the records. The offset and size are set only when it returns true.
bool findVectorOverlayCachePreview(const u8* bytes, u64 length, u64* offset, u64* size) {
  Reader r = {bytes, length, 0};
  Counts c;
  u8 warningLength;
  if (readHeader(&r, &c, &warningLength) != Fine) return false;
  r.at += warningLength;
  for (u32 m = 0; m < c.markers; ++m) {
    if (!r.has(MarkerFixedBytes)) return false;
    // Stops four bytes short of the fixed part, at the name length that ends it; the icons below
    // work the same way.
    r.at += MarkerFixedBytes - 4;
    u32 nameLength = readU32Le(r.bytes, r.length, &r.at);
    if (!r.has(nameLength)) return false;
    r.at += nameLength;
  }
  if (!r.has(MarkerStyleBytes * c.styles)) return false;
  r.at += MarkerStyleBytes * c.styles;
  for (u32 i = 0; i < c.icons; ++i) {
    if (!r.has(IconFixedBytes)) return false;
    r.at += IconFixedBytes - 4;
    u32 nameLength = readU32Le(r.bytes, r.length, &r.at);
    if (!r.has(nameLength)) return false;
    r.at += nameLength;
  }
  // These tables have records of fixed size, so each can be skipped in one step. The order must
  // match the writer's.
  for (u64 block : {PixelBytes * c.pixels, VertexBytes * c.vertices, SegmentBytes * c.segments,
                    TriangleBytes * c.triangles}) {
    if (!r.has(block)) return false;
    r.at += block;
  }
  if (!r.has(4)) return false;
  u32 previewLength = readU32Le(r.bytes, r.length, &r.at);
  // An empty or cut-off image counts as no preview.
  if (previewLength == 0 || !r.has(previewLength)) return false;
  *offset = r.at;
  *size = previewLength;
  return true;
}

// Needs only the first eight bytes, so a caller can compare times without reading the rest.
// Shorter data gives 0, the same as a stored time of 0.
u64 readVectorOverlayCacheSourceTime(const u8* bytes, u64 length) {
  if (length < 8) return 0;
  return loadU64Le(bytes);
}
