/*
 * Turns the bytes of a TIFF elevation file into an ElevationImage whose texels are already cropped
 * and thinned. parseGeoTiff opens the profiling region and hands over to parseGeoTiffInRegion,
 * which finds the image directory, builds the projection, fixes the output window and checks every
 * size before it allocates. One block holds the output rows followed by scratch space for a single
 * decompressed strip or tile, and both loops find that scratch space from image->texelBytes.
 * readTiffTexels then picks the strip or the tile loop, which copies the kept samples row by row.
 * A failure puts its text in image->error and ends the read.
 */
#include "Maps/GeoTiffReader.h"

#include <cstring>

#include "Foundation/DebugOutput.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/LzwDecoder.h"
#include "Foundation/Profiler.h"
#include "Maps/TexelRows.h"
#include "OsLayer/OsLayer.h"

// Region names are told apart by address, so each is one object.
static const char* const ParseGeoTiffRegion = "Parse GEOTIFF";
static const char* const DecompressLzwRegion = "Decompress LZW";
static const char* const ReadTexelsRegion = "Read Tiff Texels";

// Returns false so that a caller can record the error and leave in one statement.
static bool failGeoTiff(ElevationImage* image, const char* text) {
  image->error = makeString(text);
  return false;
}


// Bytes per entry of the offset array. 0 marks a type the loops cannot read, and they must test
// for it before calling readOffset.
static i64 offsetValueSize(u16 type) {
  switch (type) {
    case 3: return 2;   // SHORT
    case 4: return 4;   // LONG
    case 16: return 8;  // LONG8 (BigTIFF)
    default: return 0;
  }
}

// Takes a size from offsetValueSize and checks no bounds itself: the loops have already checked
// the whole array against the file. Anything but 2 or 4 is read as 8 bytes.
static u64 readOffset(const u8* bytes, u64 position, i64 size, u8 be) {
  if (size == 2) return tiffU16(bytes + position, be);
  if (size == 4) return tiffU32(bytes + position, be);
  return tiffU64(bytes + position, be);
}

// What the strips or tiles of one file may decompress to together: the
// image budget, or for a large file as much as this many times its size. A
// small file whose strips all point at one stream of runs would otherwise
// inflate gigabytes (LZW turns 6 KB into 7 MB); real elevation data
// compresses a few times at most.
enum : i64 { TiffInflationPerFileByte = 64 };

// Running total for one readTiffTexels call, shared by its strips or tiles. Only LZW data adds to
// it.
struct TiffInflation {
  i64 allowed;
  i64 used;
};

static void refuseInflation(ElevationImage* image, const TiffInflation* inflation) {
  formatStr(&image->error, "Strips/tiles would decompress to more than the @ allowed",
            formatByteCount(inflation->allowed));
}

// The bytes of one strip or tile: in place, or LZW-decoded into the scratch
// area. Null with the image's error set on a failure.
static const u8* stripOrTileData(const u8* bytes, i64 length, const GeoTiffIfd* ifd, u64 offset, i64 expected,
                                 const char* kind, i64 index, u8* scratch, i64 scratchCapacity,
                                 TiffInflation* inflation, ElevationImage* image) {
  // Uncompressed data is returned as a pointer into the file, so the whole expected range has to
  // lie inside it: nothing after this checks the rows again.
  if (ifd->compression == 1) {
    if (!tiffRangeInFile(offset, (u64)expected, 1, length)) {
      formatCStrInt(&image->error, "@ @ lies outside the file", kind, index);
      return nullptr;
    }
    return bytes + offset;
  }
  if (ifd->compression != 5) {
    formatInt(&image->error, "Unsupported Compression Method @", ifd->compression);
    return nullptr;
  }
  // Keeps the subtraction below from wrapping around. An offset equal to the length passes and
  // leaves the decoder zero bytes, which then shows up as a decoding error or a short strip.
  if (offset > (u64)length) {
    formatCStrInt(&image->error, "@ @ lies outside the file", kind, index);
    return nullptr;
  }
  // The region has to be closed on each way out, which is why the refusal inside the second pass
  // ends it before returning.
  beginProfilingRegionWithStackCheck(DecompressLzwRegion);
  ByteWriter out = makeByteWriter(scratch, scratchCapacity);
  i64 consumed = decompressLzwUntilFull(bytes + offset, (u64)length - offset, &out);
  inflation->used += out.position;
  i64 written = out.position;
  if (consumed >= 0 && out.overflow) {
    // Only the scratch area's worth was kept: the rest is counted for the
    // note, as far as the file's allowance goes.
    ByteWriter counter = {0, inflation->allowed - inflation->used, 0, nullptr};
    // Decodes again from the start of the stream, so both passes are charged: a stream of 1500
    // bytes with a scratch area of 1000 adds 1000 and then 1500 to the total.
    consumed = decompressLzwUntilFull(bytes + offset, (u64)length - offset, &counter);
    inflation->used += counter.position;
    written = counter.position;
    if (consumed >= 0 && counter.overflow) {
      endProfilingRegion(DecompressLzwRegion);
      refuseInflation(image, inflation);
      return nullptr;
    }
  }
  endProfilingRegion(DecompressLzwRegion);
  if (consumed < 0) {
    image->error = makeString("Error decompressing LZW");
    return nullptr;
  }
  // One text serves two outcomes. Too few bytes is an error, since the end of the scratch area
  // would still hold an earlier strip or nothing at all; too many is only noted, because the
  // expected part is complete.
  String text;
  formatIntInt(&text, "Decompressed strip/tile was @ bytes long. Expected @ bytes.", written, expected);
  if (written < expected) {
    image->error = text;
    return nullptr;
  }
  if (written > expected) {
    appendCString(&text, "\n");
    appendStringToDebugOutput(&text);
  }
  return scratch;
}

// Visits the strips from top to bottom and writes each output row from the one strip that holds
// its file row. A strip outside the window is never decoded, so a bad offset there does no harm.
static bool readStrips(const u8* bytes, i64 length, const GeoTiffIfd* ifd, const GeoRaster* raster,
                       ElevationImage* image, u8* progress, i64 imageBytes, TiffInflation* inflation) {
  i64 width = ifd->width, height = ifd->height, bps = ifd->bytesPerSample;
  i64 rowsPerStrip = ifd->rowsPerStrip;
  // Missing, 0, or more than the height (libtiff writes 2^32 - 1): one strip.
  if (rowsPerStrip <= 0 || rowsPerStrip > height) rowsPerStrip = height > 0 ? height : 1;
  // Rounds up, so a shorter last strip counts: 10 rows at 4 per strip give (9 + 4) / 4 = 3 strips.
  i64 stripCount = (height - 1 + rowsPerStrip) / rowsPerStrip;
  if (height == 0) stripCount = 0;
  if (stripCount == 0) return true;

  i64 offsetSize = offsetValueSize(ifd->stripOffsetsType);
  if (offsetSize == 0) {
    formatInt(&image->error, "Unsupported Strip Offsets Type @", ifd->stripOffsetsType);
    return false;
  }
  if (ifd->stripOffsetsCount < (u64)stripCount) {
    formatIntInt(&image->error, "StripOffsets holds @ offsets for @ strips", (i64)ifd->stripOffsetsCount, stripCount);
    return false;
  }
  // Checks the whole offset array once, which lets the loop read entries without a test of its
  // own. The count check above does not replace it, as the count is only what the directory
  // claims.
  if (!tiffRangeInFile(ifd->stripOffsetsPosition, (u64)stripCount, (u64)offsetSize, length)) {
    return failGeoTiff(image, "StripOffsets lie outside the file");
  }

  u8* texels = image->texels;
  // The scratch area starts right behind the output rows. For an uncompressed file its capacity is
  // 0, and it is not touched.
  u8* scratch = texels + imageBytes;
  i64 scratchCapacity = image->texelBytes - imageBytes;
  RowCopier copy = chooseRowCopier((u32)bps, ifd->bigEndian, ifd->predictor == 2);
  i64 step = raster->step, outWidth = raster->outputWidth, outHeight = raster->outputHeight;
  i64 rowStart = raster->firstRow, rowEnd = raster->endRow;
  i64 columnStart = raster->firstColumn, columnEnd = raster->endColumn;
  i64 stride = raster->outputRowStride;
  i64 rowBytes = width * bps;

  for (i64 s = 0; s < stripCount; ++s) {
    setProgress(progress, 100 * s / stripCount);
    u64 offset = readOffset(bytes, ifd->stripOffsetsPosition + (u64)(s * offsetSize), offsetSize, ifd->bigEndian);
    i64 top = s * rowsPerStrip;
    i64 bottom = top + rowsPerStrip < height ? top + rowsPerStrip : height;
    if (!(top < rowEnd && bottom > rowStart && columnEnd > 0 && width > columnStart)) continue;
    // The last strip is only expected to hold the rows that are left: with 10 rows at 4 per strip,
    // strip 2 covers rows 8 and 9.
    const u8* data = stripOrTileData(bytes, length, ifd, offset, (bottom - top) * rowBytes, "Strip", s, scratch,
                                     scratchCapacity, inflation, image);
    if (!data) return false;

    beginProfilingRegionWithStackCheck(ReadTexelsRegion);
    // First output row whose file row is at or below the strip's top, rounded up. With rowStart 5,
    // step 3 and top 12 this is (7 + 2) / 3 = 3, file row 14; output row 2 is file row 11 and came
    // from the strip before.
    i64 y = top > rowStart ? (top - rowStart + step - 1) / step : 0;
    for (; y < outHeight; ++y) {
      i64 r = rowStart + y * step;
      if (r >= bottom) break;
      // The copier gets the start of the file row and the first column separately: with
      // differencing each sample builds on the one to its left, so the columns before the window
      // still matter.
      copy(data + (r - top) * rowBytes, columnStart, step, outWidth, texels + y * stride);
    }
    endProfilingRegion(ReadTexelsRegion);
  }
  return true;
}

// Works like readStrips, but a tile supplies only part of each output row, so the output columns
// it covers are worked out as well. Tiles are numbered row by row from the top left.
static bool readTiles(const u8* bytes, i64 length, const GeoTiffIfd* ifd, const GeoRaster* raster,
                      ElevationImage* image, u8* progress, i64 imageBytes, TiffInflation* inflation) {
  if (ifd->predictor == 2) return failGeoTiff(image, "Differencing LZW Predictor is not supported with tiled images");
  i64 width = ifd->width, height = ifd->height, bps = ifd->bytesPerSample;
  i64 tileWidth = ifd->tileWidth, tileLength = ifd->tileLength;
  if (width == 0 || height == 0) return true;
  // Partly filled tiles at the right and bottom count as whole ones: 1000 columns in tiles of 256
  // need (999 + 256) / 256 = 4.
  i64 across = (width - 1 + tileWidth) / tileWidth;
  i64 down = (height - 1 + tileLength) / tileLength;
  i64 tileCount = across * down;

  i64 offsetSize = offsetValueSize(ifd->tileOffsetsType);
  if (offsetSize == 0) {
    formatInt(&image->error, "Unsupported Strip Offsets Type @", ifd->tileOffsetsType);
    return false;
  }
  if (ifd->tileOffsetsCount < (u64)tileCount) {
    formatIntInt(&image->error, "TileOffsets holds @ offsets for @ tiles", (i64)ifd->tileOffsetsCount, tileCount);
    return false;
  }
  if (!tiffRangeInFile(ifd->tileOffsetsPosition, (u64)tileCount, (u64)offsetSize, length)) {
    return failGeoTiff(image, "TileOffsets lie outside the file");
  }

  u8* texels = image->texels;
  u8* scratch = texels + imageBytes;
  i64 scratchCapacity = image->texelBytes - imageBytes;
  RowCopier copy = chooseRowCopier((u32)bps, ifd->bigEndian, false);
  i64 step = raster->step, outWidth = raster->outputWidth, outHeight = raster->outputHeight;
  i64 rowStart = raster->firstRow, rowEnd = raster->endRow;
  i64 columnStart = raster->firstColumn, columnEnd = raster->endColumn;
  i64 stride = raster->outputRowStride;
  i64 tileRowBytes = tileWidth * bps;
  // TIFF pads the tiles at the right and bottom edges to full size, so unlike a last strip each
  // tile must yield the same number of bytes.
  i64 expected = tileLength * tileRowBytes;

  for (i64 t = 0; t < tileCount; ++t) {
    setProgress(progress, 100 * t / tileCount);
    u64 offset = readOffset(bytes, ifd->tileOffsetsPosition + (u64)(t * offsetSize), offsetSize, ifd->bigEndian);
    // With 4 tiles across, tile 5 is in tile row 1 and tile column 1.
    i64 top = (t / across) * tileLength;
    i64 left = (t % across) * tileWidth;
    if (!(top < rowEnd && top + tileLength > rowStart && left < columnEnd && left + tileWidth > columnStart)) continue;
    const u8* data =
        stripOrTileData(bytes, length, ifd, offset, expected, "Tile", t, scratch, scratchCapacity, inflation, image);
    if (!data) return false;

    // Output columns whose file column lies in this tile and in the image.
    i64 right = left + tileWidth < width ? left + tileWidth : width;
    // The range is x0 up to but not including x1. With columnStart 100, step 3 and a tile from 256
    // to 512, x0 is 158 / 3 = 52 (file column 256) and x1 is 414 / 3 = 138, so the last one taken
    // is 137 (file column 511).
    i64 x0 = left > columnStart ? (left - columnStart + step - 1) / step : 0;
    i64 x1 = right > columnStart ? (right - columnStart + step - 1) / step : 0;
    if (x1 > outWidth) x1 = outWidth;
    // When thinning skips many columns, a narrow tile can fall between two kept ones.
    if (x0 >= x1) continue;
    i64 bottom = top + tileLength < height ? top + tileLength : height;

    beginProfilingRegionWithStackCheck(ReadTexelsRegion);
    i64 y = top > rowStart ? (top - rowStart + step - 1) / step : 0;
    for (; y < outHeight; ++y) {
      i64 r = rowStart + y * step;
      if (r >= bottom) break;
      // The source column is counted from the tile's left edge and the target from the start of
      // the output row, so neighbouring tiles fill the same row side by side.
      copy(data + (r - top) * tileRowBytes, columnStart + x0 * step - left, step, x1 - x0,
           texels + y * stride + x0 * bps);
    }
    endProfilingRegion(ReadTexelsRegion);
  }
  return true;
}

// Sizes come from the file, so a product may not fit. Overflow and negative factors both become
// INT64_MAX, which the limit checks then refuse.
static i64 multiplySaturating(i64 a, i64 b) {
  i64 r;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

// The largest of three amounts: the output image, the fixed budget, and the file length times
// TiffInflationPerFileByte.
static i64 tiffInflationAllowed(i64 imageBytes, i64 length) {
  i64 limit = imageBytes > ElevationCustomTexelBudget ? imageBytes : (i64)ElevationCustomTexelBudget;
  i64 byLength = multiplySaturating(length, TiffInflationPerFileByte);
  return byLength > limit ? byLength : limit;
}

// What the strips or tiles inside the kept window decompress to together, as
// the file describes them.
static i64 windowInflation(const GeoTiffIfd* ifd, const GeoRaster* raster) {
  i64 width = ifd->width, height = ifd->height, bps = ifd->bytesPerSample;
  // The same window test as in the loops: they would skip everything here, so nothing is
  // decompressed.
  if (width == 0 || height == 0 || raster->endRow <= raster->firstRow || raster->endColumn <= 0 ||
      width <= raster->firstColumn) {
    return 0;
  }
  if (ifd->tileWidth == 0) {
    i64 rowsPerStrip = ifd->rowsPerStrip;
    if (rowsPerStrip <= 0 || rowsPerStrip > height) rowsPerStrip = height;
    // Whole strips are decompressed even when the window needs a few rows of them. Rows 10 to 20
    // with 8 per strip count as rows 8 to 24, three strips.
    i64 top = raster->firstRow / rowsPerStrip * rowsPerStrip;
    i64 bottom = (raster->endRow - 1) / rowsPerStrip * rowsPerStrip + rowsPerStrip;
    if (bottom > height) bottom = height;
    return multiplySaturating(multiplySaturating(width, bps), bottom - top);
  }
  i64 tileWidth = ifd->tileWidth, tileLength = ifd->tileLength;
  i64 across = (width - 1 + tileWidth) / tileWidth;
  // A window may start left of the image or end right of it; both ends are pulled back to tiles
  // that exist.
  i64 firstColumn = raster->firstColumn > 0 ? raster->firstColumn / tileWidth : 0;
  i64 lastColumn = (raster->endColumn - 1) / tileWidth;
  if (lastColumn >= across) lastColumn = across - 1;
  i64 tiles = multiplySaturating((raster->endRow - 1) / tileLength - raster->firstRow / tileLength + 1,
                                 lastColumn - firstColumn + 1);
  return multiplySaturating(multiplySaturating(tiles, tileWidth * tileLength), bps);
}

// Needs image->texels and image->texelBytes set, with the output rows first and room for one whole
// strip or tile behind them if the data is LZW.
bool readTiffTexels(const u8* bytes, i64 length, const GeoTiffIfd* ifd, const GeoRaster* raster,
                    ElevationImage* image, u8* progress) {
  i64 imageBytes = (i64)raster->outputRowStride * raster->outputHeight;
  TiffInflation inflation = {tiffInflationAllowed(imageBytes, length), 0};
  if (ifd->tileWidth == 0) return readStrips(bytes, length, ifd, raster, image, progress, imageBytes, &inflation);
  return readTiles(bytes, length, ifd, raster, image, progress, imageBytes, &inflation);
}

// Kept apart from parseGeoTiff so that its many early returns all pass the end of the profiling
// region. Until the allocation a returned image has no texels.
static ElevationImage parseGeoTiffInRegion(const u8* bytes, i64 length, i64 texelBudget, u32 rowAlignment,
                                           LngLatBox cropBox, u8* progress) {
  ElevationImage image = {};
  GeoTiffIfd ifd;
  if (!findGeoTiffIfd(bytes, length, &image, &ifd)) return image;
  // Filled in early so that an image returned with a later error still describes its file. Width
  // and height are replaced by the output size at the end.
  image.width = ifd.width;
  image.height = ifd.height;
  image.noDataValue = ifd.noDataValue;
  image.colorFormat = ifd.colorFormat;

  GeoKeyValues keys;
  GeoRasterProjection whole;
  if (!readGeoKeyDirectory(bytes, length, &ifd, &keys, &image)) return image;
  if (!buildGeoTiffProjection(&ifd, &keys, &image, &whole)) return image;

  if (ifd.predictor != 1 && ifd.predictor != 2) {
    formatInt(&image.error, "Unrecognized LZW Predictor @", ifd.predictor);
    return image;
  }
  // Has to come before the casts to i32 in the initGeoRaster call.
  if (ifd.width > INT32_MAX || ifd.height > INT32_MAX) {
    formatIntInt(&image.error, "Image of @ x @ texels is too large", ifd.width, ifd.height);
    return image;
  }
  // A tile width of 0 means strips. Otherwise both sizes become divisors in the tile loop, so
  // neither may be 0 or negative.
  if (ifd.tileWidth != 0 && (ifd.tileWidth < 0 || ifd.tileLength <= 0)) {
    formatIntInt(&image.error, "Tiled image has unusable tile size @ x @", ifd.tileWidth, ifd.tileLength);
    return image;
  }

  GeoRaster raster = initGeoRaster(whole, (i32)ifd.width, (i32)ifd.height, (i32)ifd.bytesPerSample,
                                   (i32)rowAlignment, texelBudget, cropBox);
  image.projection = raster.projection;
  image.rowStride = (u32)raster.outputRowStride;

  // The image part, then room for one decompressed strip or tile: only LZW
  // needs it, uncompressed samples are read in place.
  i64 imageBytes = (i64)raster.outputRowStride * raster.outputHeight;
  i64 scratchBytes = 0;
  if (ifd.compression == 5) {
    if (ifd.tileWidth == 0) {
      i64 rowsPerStrip = ifd.rowsPerStrip;
      // The same rule for a missing or oversized value as in readStrips. The two must agree, or
      // the scratch area would be too small for a strip.
      if (rowsPerStrip <= 0 || rowsPerStrip > (i64)ifd.height) rowsPerStrip = ifd.height;
      scratchBytes = multiplySaturating(multiplySaturating(ifd.width, ifd.bytesPerSample), rowsPerStrip);
    } else {
      scratchBytes = multiplySaturating(multiplySaturating(ifd.tileWidth, ifd.tileLength), ifd.bytesPerSample);
    }
    // A strip's size is only what the file claims: a small file must not
    // take more memory than the largest image may (a thinned read of a
    // small budget still decompresses whole strips).
    i64 limit = texelBudget > ElevationCustomTexelBudget ? texelBudget : (i64)ElevationCustomTexelBudget;
    if (scratchBytes > limit) {
      formatStrStr(&image.error, "Strip/tile would decompress to @, more than the @ allowed",
                   formatByteCount(scratchBytes), formatByteCount(limit));
      return image;
    }
  }
  if (ifd.compression == 5) {
    // The strips or tiles together, refused before anything is inflated.
    i64 inflated = windowInflation(&ifd, &raster), allowed = tiffInflationAllowed(imageBytes, length);
    if (inflated > allowed) {
      formatStrStr(&image.error, "Strips/tiles would decompress to @, more than the @ allowed",
                   formatByteCount(inflated), formatByteCount(allowed));
      return image;
    }
  }
  i64 total = scratchBytes > INT64_MAX - imageBytes ? INT64_MAX : imageBytes + scratchBytes;
  image.texels = (u8*)osAllocatePages((u64)total);
  if (!image.texels) {
    formatStr(&image.error, "Failed to allocate @ of temporary buffer for image and decompression",
              formatByteCount(total));
    return image;
  }
  // The loops take the scratch capacity from this total less the output rows, so it has to be set
  // before readTiffTexels.
  image.texelBytes = total;

  if (!readTiffTexels(bytes, length, &ifd, &raster, &image, progress)) return image;

  // From here on the size is that of the cropped and thinned output, matching the row stride and
  // projection set above.
  image.width = (u32)raster.outputWidth;
  image.height = (u32)raster.outputHeight;
  computeElevationImageMinMax(&image, image.texels, rowAlignment);
  setProgress(progress, 100);
  return image;
}

ElevationImage parseGeoTiff(const u8* bytes, i64 length, i64 texelBudget, u32 rowAlignment, LngLatBox cropBox,
                            u8* progress) {
  // Stands in for a missing progress pointer, so the code below can store progress without testing
  // for null.
  u8 unused;
  if (!progress) progress = &unused;
  beginProfilingRegionWithStackCheck(ParseGeoTiffRegion);
  setProgress(progress, 0);
  ElevationImage image = parseGeoTiffInRegion(bytes, length, texelBudget, rowAlignment, cropBox, progress);
  endProfilingRegion(ParseGeoTiffRegion);
  return image;
}
