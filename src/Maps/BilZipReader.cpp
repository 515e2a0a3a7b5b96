/*
 * Turns a zip archive holding a .hdr text and a .bil raster into an elevation image of 16-bit
 * texels, cropped and thinned to a texel budget. parseBilZip wraps the real work in a profiling
 * region. That work checks the archive's entries, reads and validates the header, lays out the
 * output raster, unpacks the samples and copies the chosen rows. Each check guards the arithmetic
 * or reads after it, so their order matters. Failures are reported in the image's error text, and
 * the texels are handed to the caller.
 */
#include "Maps/BilZipReader.h"

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Foundation/Zip.h"
#include "Maps/TexelRows.h"
#include "OsLayer/OsLayer.h"

static const char* const ParseBilZipRegion = "Parse Bil Zip";

// One slice per percent: unpacking reports 0 to 94, row copying 95 to 99, and the end 100.
enum { BilInflateSlices = 95 };


// The first entry whose upper-cased name ends with the suffix.
static const ZipEntry* findEntry(const ZipDirectory* directory, const char* suffix) {
  for (i32 i = 0; i < directory->count; ++i) {
    const ZipEntry* e = &directory->entries[i];
    String upper = toUpperAscii(e->name);
    if (endsWithIgnoringCase(upper.text, upper.length, suffix)) return e;
  }
  return nullptr;
}

// The cursor just after the first occurrence of key in the text, or -1.
static i64 findKey(const u8* text, i64 length, const char* key) {
  // For the text "NROWS 6000" and the key "NROWS" this returns 5, where the value's leading space
  // starts. A text shorter than the key gives -1 without a comparison.
  i64 keyLength = (i64)strlen(key);
  for (i64 i = 0; i + keyLength <= length; ++i) {
    if (memcmp(text + i, key, (size_t)keyLength) == 0) return i + keyLength;
  }
  return -1;
}

// Converting an out-of-range double to an integer is undefined, so limits are applied first and
// NaN becomes 0. With 32-bit limits 1e10 gives 2147483647 and -9999.7 gives -9999.
static i64 truncateSaturating(f64 v, i64 low, i64 high) {
  if (!(v == v)) return 0;
  if (v <= (f64)low) return low;
  if (v >= (f64)high) return high;
  return (i64)v;
}

struct BilHeader {
  u8 byteOrder;
  i64 rows, columns, bits;
  String pixelType;
  // The first sample's longitude and latitude, the spacing in degrees, and the sample value that
  // marks missing data.
  f64 ulxmap, ulymap, xdim, ydim, nodata;
};

// Reads the keys in order; false with the missing key's message.
static bool readBilHeader(const u8* text, i64 length, BilHeader* h, String* error) {
  // The default when the key is absent. Later code only asks whether this is 'I', so any other
  // character selects the other byte order.
  h->byteOrder = 'I';
  i64 at = findKey(text, length, "BYTEORDER");
  if (at >= 0) {
    skipSpacesAndTabs(text, &at, length);
    if (at < length) h->byteOrder = text[at];
  }
  struct IntegerKey {
    const char* key;
    i64* value;
  } integers[] = {{"NROWS", &h->rows}, {"NCOLS", &h->columns}, {"NBITS", &h->bits}};
  // Each search starts again at the top of the text, so the file may list its keys in any order;
  // the order here only decides which missing key is reported.
  for (IntegerKey& k : integers) {
    at = findKey(text, length, k.key);
    if (at < 0) {
      formatCStr(error, ".hdr file doesn't specify @", k.key);
      return false;
    }
    *k.value = parseInteger(text, &at, length, 0);
  }
  h->pixelType = makeString("SIGNEDINT");
  at = findKey(text, length, "PIXELTYPE");
  if (at >= 0) {
    skipSpacesAndTabs(text, &at, length);
    // The value runs to a carriage return or line feed, so both line-ending styles work.
    i64 end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    h->pixelType = stringFromBytes(text + at, end - at);
  }
  struct RealKey {
    const char* key;
    f64* value;
  } reals[] = {{"ULXMAP", &h->ulxmap}, {"ULYMAP", &h->ulymap}, {"XDIM", &h->xdim},
               {"YDIM", &h->ydim},     {"NODATA", &h->nodata}};
  for (RealKey& k : reals) {
    at = findKey(text, length, k.key);
    if (at < 0) {
      formatCStr(error, ".hdr file doesn't specify @", k.key);
      return false;
    }
    *k.value = parseDouble(text, &at, length, 0);
  }
  return true;
}

// The start is checked before the remaining length is computed. With an archive of 150 bytes and
// data at 100, 50 bytes remain, and a compressed size of 51 is refused.
static bool entryInArchive(const ZipEntry* e, const u8* zip, i64 size) {
  return e->data >= zip && e->data <= zip + size && (i64)e->compressedSize <= zip + size - e->data;
}

static ElevationImage parseBilZipInRegion(const u8* zip, i64 size, i64 texelBudget, u32 rowAlignment,
                                          LngLatBox cropBox, u8* progress) {
  ElevationImage image = {};
  if (!zip) {
    image.error = makeString("zipBytes pointer was NULL");
    return image;
  }
  ZipDirectory directory;
  readZipDirectory(&directory, zip, size);
  if (directory.error.length > 0) {
    image.error = directory.error;
    return image;
  }
  // Every entry is checked, so one bad entry refuses the archive even if it is unrelated. Later
  // reads of compressed data rely on this.
  for (i32 i = 0; i < directory.count; ++i) {
    if (!entryInArchive(&directory.entries[i], zip, size)) {
      formatStr(&image.error, "@ lies outside the zip file", directory.entries[i].name);
      return image;
    }
  }

  const ZipEntry* hdr = findEntry(&directory, ".HDR");
  if (!hdr) {
    image.error = makeString("Couldn't find .hdr file");
    return image;
  }
  const u8* text;
  i64 textLength;
  u8* inflatedHeader = nullptr;
  // In the zip format method 0 is stored and 8 is deflate.
  if (hdr->method == 0) {
    text = hdr->data;
    textLength = hdr->compressedSize;
  } else if (hdr->method == 8) {
    inflatedHeader = (u8*)osAllocatePages(hdr->uncompressedSize);
    if (!inflatedHeader) {
      formatStr(&image.error, "Failed to allocate @ for decompressed .hdr file", formatByteCount(hdr->uncompressedSize));
      return image;
    }
    InflateState state = {};
    state.output = inflatedHeader;
    state.capacity = hdr->uncompressedSize;
    i64 cursor = 0;
    if (inflate(hdr->data, &cursor, hdr->compressedSize, &state) != InflateDone) {
      osFreePages(inflatedHeader);
      image.error = makeString("Error decompressing .hdr file");
      return image;
    }
    text = inflatedHeader;
    // The length is what was really unpacked, which may be less than the size the directory gives.
    textLength = state.position;
  } else {
    formatInt(&image.error, ".hdr file is compressed with unsupported zip compression method @", hdr->method);
    return image;
  }
  BilHeader h = {};
  bool headerRead = readBilHeader(text, textLength, &h, &image.error);
  osFreePages(inflatedHeader);
  if (!headerRead) return image;

  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(h.ulxmap >= -180 && h.ulxmap <= 180)) {
    formatDec(&image.error, "ULXMAP is @, expected longitude", truncateSaturating(h.ulxmap * 100, INT64_MIN, INT64_MAX), 2);
    return image;
  }
  if (!(h.ulymap >= -90 && h.ulymap <= 90)) {
    formatDec(&image.error, "ULYMAP is @, expected latitude", truncateSaturating(h.ulymap * 100, INT64_MIN, INT64_MAX), 2);
    return image;
  }
  if (h.bits != 16 || !equalsIgnoringCase("SIGNEDINT", h.pixelType.text, h.pixelType.length)) {
    image.error = makeString("Only 16-bit signed integer data format is supported");
    return image;
  }
  image.colorFormat = ElevationTexelI16;

  // A raster of fewer than two samples a side, or without a positive
  // spacing, has no georeferencing to speak of (and would divide by zero).
  if (h.rows < 2) {
    formatInt(&image.error, "NROWS is @, expected at least 2", h.rows);
    return image;
  }
  if (h.columns < 2) {
    formatInt(&image.error, "NCOLS is @, expected at least 2", h.columns);
    return image;
  }
  if (!(std::isfinite(h.xdim) && h.xdim > 0)) {
    formatStr(&image.error, "XDIM is @, expected a positive number of degrees", stringFromDoubleTrimmed(h.xdim, 8));
    return image;
  }
  if (!(std::isfinite(h.ydim) && h.ydim > 0)) {
    formatStr(&image.error, "YDIM is @, expected a positive number of degrees", stringFromDoubleTrimmed(h.ydim, 8));
    return image;
  }

  const ZipEntry* bil = findEntry(&directory, ".BIL");
  if (!bil) {
    image.error = makeString("Couldn't find .bil file");
    return image;
  }
  // Two bytes a sample: 6000 x 6000 needs 72,000,000. An overflowing product becomes the largest
  // value, which no entry can hold, so the size check refuses it.
  i64 needed;
  if (__builtin_mul_overflow(h.rows, h.columns, &needed) || __builtin_mul_overflow(needed, (i64)2, &needed)) {
    needed = INT64_MAX;
  }
  if (bil->method == 0 || bil->method == 8) {
    // Stored samples are read in place, so the size checked against the archive counts; for
    // deflate it is the size of the buffer to be allocated.
    i64 held = bil->method == 0 ? bil->compressedSize : bil->uncompressedSize;
    if (held < needed) {
      formatIntIntIntInt(&image.error, ".bil file holds @ bytes, but @ rows of @ columns need @", held, h.rows,
                         h.columns, needed);
      return image;
    }
  }
  // From here rows x columns x 2 fits the entry's 32-bit size.
  i32 rows = (i32)h.rows, columns = (i32)h.columns;

  GeoRasterProjection whole = {};
  whole.kind = GeoRasterEquirectangular;
  whole.equirectangular.west = h.ulxmap;
  // Edges pass through sample positions, so N columns span N - 1 steps: from 10 with 3 columns 0.5
  // apart, east is 11. Row 0 is the northernmost.
  whole.equirectangular.east = h.ulxmap + (columns - 1) * h.xdim;
  whole.equirectangular.north = h.ulymap;
  whole.equirectangular.south = h.ulymap - (rows - 1) * h.ydim;
  whole.equirectangular.width = columns - 1;
  whole.equirectangular.height = rows - 1;
  GeoRaster raster = initGeoRaster(whole, columns, rows, 2, (i32)rowAlignment, texelBudget, cropBox);
  image.width = (u32)raster.outputWidth;
  image.height = (u32)raster.outputHeight;
  image.rowStride = (u32)raster.outputRowStride;
  image.projection = raster.projection;

  // Widened before multiplying, so the byte count is computed in 64 bits.
  i64 imageBytes = (i64)raster.outputRowStride * raster.outputHeight;
  image.texels = (u8*)osAllocatePages((u64)imageBytes);
  if (!image.texels) {
    formatStr(&image.error, "Failed to allocate @ of temporary buffer for image", formatByteCount(imageBytes));
    return image;
  }
  image.texelBytes = imageBytes;

  const u8* samples;
  u8* inflatedSamples = nullptr;
  if (bil->method == 0) {
    samples = bil->data;
  } else if (bil->method == 8) {
    inflatedSamples = (u8*)osAllocatePages(bil->uncompressedSize);
    if (!inflatedSamples) {
      formatStr(&image.error, "Failed to allocate @ for decompressed .bil file", formatByteCount(bil->uncompressedSize));
      return image;
    }
    InflateState inflater = {};
    InflateState* state = &inflater;
    state->output = inflatedSamples;
    state->capacity = bil->uncompressedSize;
    i64 cursor = 0;
    bool ok = true;
    // Slices only serve the progress display.
    for (i64 k = 1; k <= BilInflateSlices && ok; ++k) {
      // The limit grows while cursor and state carry on from the last call. For 1000 bytes it is
      // 10, then 21, and exactly 1000 at slice 95.
      i64 available = k * (i64)bil->compressedSize / BilInflateSlices;
      i32 result = inflate(bil->data, &cursor, available, state);
      // The stream has to end in the last slice: running out of input is expected before it and an
      // error in it.
      ok = result == (k < BilInflateSlices ? InflateNeedInput : InflateDone);
      if (ok) setProgress(progress, k - 1);
    }
    // The earlier size check used the directory's figure; this one uses the bytes really produced,
    // which the row copy depends on.
    if (ok && state->position < needed) ok = false;
    if (!ok) {
      osFreePages(inflatedSamples);
      image.error = makeString("Error decompressing .bil file");
      return image;
    }
    samples = inflatedSamples;
  } else {
    formatInt(&image.error, ".bil file is compressed with unsupported zip compression method @", bil->method);
    return image;
  }

  setProgress(progress, 95);
  RowCopier copy = chooseRowCopier(2, h.byteOrder != 'I', false);
  i64 step = raster.step, outWidth = raster.outputWidth, outHeight = raster.outputHeight;
  for (i64 r = 0; r < outHeight; ++r) {
    setProgress(progress, 95 + 5 * r / outHeight);
    // Output row r comes from source row firstRow + r * step: with firstRow 10, step 4 and 6000
    // columns, r = 2 reads row 18, at byte 216,000.
    const u8* sourceRow = samples + (raster.firstRow + r * step) * (i64)columns * 2;
    copy(sourceRow, raster.firstColumn, step, outWidth, image.texels + r * raster.outputRowStride);
  }
  osFreePages(inflatedSamples);

  // Set before the minimum and maximum are computed, as that call is given the image along with
  // its finished texels.
  image.noDataValue = (i32)truncateSaturating(h.nodata, INT32_MIN, INT32_MAX);
  computeElevationImageMinMax(&image, image.texels, rowAlignment);
  setProgress(progress, 100);
  return image;
}

ElevationImage parseBilZip(const u8* zipBytes, i64 zipSize, i64 texelBudget, u32 rowAlignment, LngLatBox cropBox,
                           u8* progress) {
  u8 unused;
  // A null progress pointer is redirected to a local byte, so the code below can report without
  // testing it.
  if (!progress) progress = &unused;
  beginProfilingRegionWithStackCheck(ParseBilZipRegion);
  setProgress(progress, 0);
  // The work sits in its own function so that each of its early returns still reaches the end of
  // the profiling region.
  ElevationImage image = parseBilZipInRegion(zipBytes, zipSize, texelBudget, rowAlignment, cropBox, progress);
  endProfilingRegion(ParseBilZipRegion);
  return image;
}
