/*
 * Writes one rendered map page into a single byte buffer and reads it back as pixels plus a
 * georeferenced mesh. Only the four outer corners of the map's grid are stored, as latitude and
 * longitude, so the reader rebuilds the points between them with a projective transformation of
 * the unit square. The writer lays out the source name, page, time, corners, thumbnail and image
 * in that order, and the reader finds each part by offsets from the name and thumbnail lengths, so
 * the two must change together.
 */
#include "KmzEditor/PdfPageCache.h"

#include <math.h>
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/Formatter.h"
#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Rasteriser.h"

namespace {

// Copies the bits with memcpy, so the value keeps its exact pattern and NaN or negative zero
// survive.
void writeF64Be(f64 value, ByteWriter* w) {
  u64 bits;
  memcpy(&bits, &value, 8);
  writeU64Be(bits, w);
}

f64 pageDistance(Double2 a, Double2 b) { return hypot(b.x - a.x, b.y - a.y); }

// The corners in file order: bottom-left, top-left, top-right, bottom-right.
void cornerIndices(const GeoPdfMap* map, u32 corners[4]) {
  // Row 0 is the top of the page, so the bottom row starts at (rows - 1) * columns: in a grid of 3
  // columns and 4 rows the corners are 9, 0, 2 and 11.
  u32 last = (map->rows - 1) * map->columns;
  corners[0] = last;
  corners[1] = 0;
  corners[2] = map->columns - 1;
  corners[3] = last + map->columns - 1;
}

}  // namespace

// Adds a column at a time until the next size would reach the capacity. With 400 points and an
// aspect of 1 it stops at 19 by 19, since 20 * 20 is no longer below 400.
void chooseRasterMeshSize(f64 aspect, u32* columns, u32* rows) {
  u32 c = 2;
  *columns = 2;
  *rows = 200;
  // Zero, negative, infinite and NaN aspects keep the 2 by 200 mesh set above.
  if (!(aspect > 0) || !isfinite(aspect)) return;
  for (;;) {
    *columns = c;
    f64 next = ceil(c * aspect) + 1;
    // Tests the row count with c + 1 columns, because the column count moves on before these rows
    // are returned.
    if (!(next * (c + 1) < (f64)GeoPdfGridCapacity)) return;
    *rows = (u32)next;
    c += 1;
  }
}

void choosePdfThumbnailSize(u32 width, u32 height, u32* thumbnailWidth, u32* thumbnailHeight) {
  *thumbnailWidth = 0;
  *thumbnailHeight = 0;
  if (width == 0 || height == 0) return;
  u64 w = (u64)width, h = (u64)height;
  // Starts from the width that gives about 65,536 pixels, rounded up; the loop below then narrows
  // it until the bytes fit. A 2000 x 1000 page starts at 363 x 182, which is 264,264 bytes, and
  // ends at 362 x 181, which is 262,088.
  u64 tw = (u64)ceil(sqrt((f64)((65536 * w + h - 1) / h)));
  u64 th = (tw * h + w / 2) / w;
  while (tw > 0 && tw * th * 4 > PdfThumbnailMaxBytes) {
    tw -= 1;
    th = (tw * h + w / 2) / w;
  }
  // A sliver of a page keeps one row or column.
  *thumbnailWidth = (u32)(tw ? tw : 1);
  *thumbnailHeight = (u32)(th ? th : 1);
}

String writePdfPageCache(const String& sourceName, u32 page, u64 sourceUnixMs, const GeoPdfMap* map,
                         const u8* rgba, u32 width, u32 height, u8* thumbnail, ByteWriter* w) {
  writeU32Be(sourceName.length, w);
  writeBytes(sourceName.text, sourceName.length, w);
  writeU32Be(page, w);
  writeU64Be(sourceUnixMs, w);
  // The corners are stored as latitude then longitude, with x brought near 0 first so that the
  // longitude is near zero degrees.
  u32 corners[4];
  cornerIndices(map, corners);
  for (u32 index : corners) {
    MapPoint p = map->grid[index];
    writeF64Be(mapYToLatitude(p.y), w);
    writeF64Be(360 * wrapTurnNear(p.x, 0), w);
  }
  String failure = emptyString();
  u32 tw, th;
  choosePdfThumbnailSize(width, height, &tw, &th);
  resampleImageToFit(rgba, (i32)width, (i32)height, (i32)(4 * width), thumbnail, (i32)tw, (i32)th, (i32)(4 * tw), 4);
  // The PNG's size is unknown until it is written, so its length field is reserved here and filled
  // in afterwards.
  LengthFieldMark mark = reserveLengthField(LengthFieldU32Be, w);
  i64 start = w->position;
  writePng(&failure, thumbnail, (i32)tw, th, 1, 4, 3, w);
  patchLengthField(&mark, (u64)(w->position - start));
  if (failure.length) return failure;
  mark = reserveLengthField(LengthFieldU32Be, w);
  start = w->position;
  writePng(&failure, rgba, (i32)width, height, 4, 4, 3, w);
  patchLengthField(&mark, (u64)(w->position - start));
  return failure;
}

String readPdfPageCache(const String& name, const u8* data, u64 size, GeoPdfMap* map, u8* pixels,
                        u64 pixelCapacity, u32* width, u32* height, u8* scratch, u64 scratchSize) {
  String message = emptyString();
  if (size < PdfPageCacheMinBytes) return *formatStr(&message, "@ is too small to be a .pdfbin file", name);
  u64 l = loadU32Be(data);
  if (size < l + 80) return *formatStr(&message, "@ ended before we got to the lat/lngs", name);
  map->page = loadU32Be(data + 4 + l);
  map->viewportArea = 0;
  // Skips the name length, name, page and source time (4 + l + 4 + 8 bytes). The size check above
  // already covers the 64 bytes of corners.
  u64 cursor = 16 + l;
  Double2 corners[4];
  for (Double2& corner : corners) {
    f64 latitude = readF64Be(data, size, &cursor);
    f64 longitude = readF64Be(data, size, &cursor);
    corner = Double2{longitude, latitude};
  }
  // All four on the side of the antimeridian that corner 0 is on.
  Double2 target[4];
  for (u32 i = 0; i < 4; ++i) {
    f64 x = longitudeToMapX(corners[i].x, i == 0 ? 0 : target[0].x);
    target[i] = Double2{x, latitudeToMapY(corners[i].y)};
  }
  // The unit square runs from the top-left of the page with y downwards, so the corners in file
  // order are rotated by one to match it.
  static const Double2 unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Double2 ordered[4] = {target[1], target[2], target[3], target[0]};
  ProjectiveTransformation t = createProjectiveTransformation(unit, ordered);
  // Map height over width, measured between the midpoints of opposite sides.
  f64 aspect = pageDistance(applyProjectiveCoefficients({0.5, 0}, t.h), applyProjectiveCoefficients({0.5, 1}, t.h)) /
               pageDistance(applyProjectiveCoefficients({0, 0.5}, t.h), applyProjectiveCoefficients({1, 0.5}, t.h));
  chooseRasterMeshSize(aspect, &map->columns, &map->rows);
  bool usable = !t.forwardSingular && isfinite(aspect) && aspect > 0;
  for (u32 r = 0; r < map->rows && usable; ++r) {
    for (u32 k = 0; k < map->columns; ++k) {
      Double2 q = applyProjectiveCoefficients({(f64)k / (map->columns - 1), (f64)r / (map->rows - 1)}, t.h);
      usable = usable && isfinite(q.x) && isfinite(q.y);
      map->grid[r * map->columns + k] = MapPoint{q.x, q.y};
    }
  }
  if (!usable) return *formatStr(&message, "@ has an unusable transformation", name);
  if (size < l + 84) return *formatStr(&message, "@ ended before we got to the image", name);
  u64 a = loadU32Be(data + 80 + l);
  if (size < l + a + 88) return *formatStr(&message, "@ ended before we got to the image", name);
  u64 b = loadU32Be(data + 84 + l + a);
  // The parts must fill the file exactly, so extra bytes after the image are refused as well. The
  // sums are 64-bit and cannot wrap, the lengths being 32-bit.
  if (l + a + 88 + b != size) return *formatStr(&message, "@ ended before the end of the image data", name);
  ImageDecodeResult image = {};
  parsePng(&image, data + 88 + l + a, (i64)b, pixels, (i64)pixelCapacity, 3, 4, scratch, scratchSize);
  if (image.error.length) return *formatStr(&message, "Failed to parse png: @", image.error);
  *width = image.width;
  *height = image.height;
  return message;
}

