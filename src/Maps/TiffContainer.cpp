/*
 * Finds the image directory (IFD) in a TIFF or BigTIFF file that carries a GeoKey directory, and
 * collects what is needed to read its elevation samples. findGeoTiffIfd reads the header for byte
 * order and offset width, then follows the chain, decoding each directory with readTiffIfd and
 * testing its sample type with checkSamples. Failures return false with a message in image->error.
 * Strip, tile and GeoKey arrays are only noted by position and count, without a range check here,
 * so whoever reads them must check.
 */
#include "Maps/TiffContainer.h"

#include <cmath>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"

static bool failTiff(ElevationImage* image, const char* text) {
  image->error = makeString(text);
  return false;
}

static bool failInt(ElevationImage* image, const char* pattern, i64 value) {
  formatInt(&image->error, pattern, value);
  return false;
}

bool readTiffHeader(const u8* bytes, i64 length, ElevationImage* image, TiffHeader* header) {
  *header = TiffHeader{};
  if (!bytes) return failTiff(image, "TIFF bytes pointer was NULL");
  if (length < 8) return failTiff(image, "TIFF bytes length was too small for the file header");
  // The byte order comes first because every later number depends on it: "II" is little-endian,
  // "MM" big-endian.
  if (bytes[0] == 0x49 && bytes[1] == 0x49) {
    header->bigEndian = 0;
  } else if (bytes[0] == 0x4D && bytes[1] == 0x4D) {
    header->bigEndian = 1;
  } else {
    formatHex(&image->error, "Incorrect Start Bytes @, should be 0x4949 or 0x4D4D", loadU16Be(bytes), 4);
    return false;
  }
  u8 be = header->bigEndian;
  u16 version = tiffU16(bytes + 2, be);
  u64 countSize;
  // 42 is classic TIFF with 32-bit offsets, 43 is BigTIFF with 64-bit ones. countSize is the width
  // of the entry count that opens an IFD.
  if (version == 42) {
    header->firstIfdOffset = tiffU32(bytes + 4, be);
    countSize = 2;
  } else if (version == 43) {
    header->bigTiff = 1;
    u16 offsetSize = tiffU16(bytes + 4, be);
    if (offsetSize != 8) return failInt(image, "Offset byte size was @, but only 8 is supported", offsetSize);
    u16 zero = tiffU16(bytes + 6, be);
    if (zero != 0) {
      formatHex(&image->error, "Expected 0 after offset byte size, but found 0x@", zero, 4);
      return false;
    }
    // The first-IFD offset of a BigTIFF header fills bytes 8 to 15.
    if (length < 16) return failTiff(image, "TIFF bytes length was too small for the file header");
    header->firstIfdOffset = tiffU64(bytes + 8, be);
    countSize = 8;
  } else {
    return failInt(image, "Magic number was supposed to be 42 or 43, found @", version);
  }
  u64 offset = header->firstIfdOffset;
  // Testing the offset against the length first keeps the subtraction from wrapping. In a classic
  // file of 100 bytes, offset 98 leaves 2 and is refused, while 97 passes. Offset 0 passes too and
  // is left to findGeoTiffIfd.
  if (offset >= (u64)length || (u64)length - offset <= countSize) {
    formatIntInt(&image->error, "Offset to first IFD doesn't leave enough room for the IFD. Offset = @, Size = @",
                 (i64)offset, length);
    return false;
  }
  return true;
}

static u64 tiffTypeSize(u16 type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    // Byte and text types, and unknown ones. The size is never 0, which decodeEntry relies on when
    // it divides by it.
    default:
      return 1;
  }
}

struct TiffEntry {
  u16 tag;
  u16 type;
  u64 count;
  // Position from the start of the file, whether the values sit inside the entry or elsewhere.
  u64 valuePosition;
  // Stays 0 unless there is exactly one value, it lies inside the file and its type is an integer.
  i64 scalar;
  bool valuesInFile;  // all count values lie inside the file
};

// The caller must have checked that the whole entry lies inside the file.
static TiffEntry decodeEntry(const u8* bytes, i64 length, u8 be, u8 bigTiff, u64 position) {
  const u8* p = bytes + position;
  TiffEntry e = {};
  e.tag = tiffU16(p, be);
  e.type = tiffU16(p + 2, be);
  e.count = bigTiff ? tiffU64(p + 4, be) : tiffU32(p + 4, be);
  u64 fieldPosition = position + (bigTiff ? 12 : 8);
  u64 fieldSize = bigTiff ? 8 : 4;
  u64 size = tiffTypeSize(e.type);
  // Values that fit are stored in the entry itself; otherwise the field holds their offset. A
  // classic field of 4 bytes takes two 16-bit values but no double. Dividing the field size avoids
  // multiplying a count from the file, which could overflow.
  bool inField = e.count <= fieldSize / size;
  if (inField) e.valuePosition = fieldPosition;
  else e.valuePosition = bigTiff ? tiffU64(bytes + fieldPosition, be) : tiffU32(bytes + fieldPosition, be);
  e.valuesInFile = tiffRangeInFile(e.valuePosition, e.count, size, length);
  if (e.count == 1 && e.valuesInFile) {
    const u8* v = bytes + e.valuePosition;
    switch (e.type) {
      case 1: e.scalar = v[0]; break;
      case 3: e.scalar = tiffU16(v, be); break;
      case 4: e.scalar = tiffU32(v, be); break;
      case 6: e.scalar = (i8)v[0]; break;
      // The cast through the signed type extends the sign: 0xFFFF becomes -1.
      case 8: e.scalar = (i16)tiffU16(v, be); break;
      case 9: e.scalar = (i32)tiffU32(v, be); break;
      case 16:
      case 17:
      case 18: e.scalar = (i64)tiffU64(v, be); break;
      default: break;
    }
  }
  return e;
}

static bool valuesOutsideFile(ElevationImage* image, u16 tag) {
  return failInt(image, "Values of TIFF tag @ lie outside the file", tag);
}

// The value is stored as text, and the caller has checked that it lies inside the file. "-9999"
// with its NUL has count 6, so five characters are parsed.
static bool readNoDataValue(const u8* bytes, const TiffEntry& e, ElevationImage* image, GeoTiffIfd* ifd) {
  i64 cursor = 0;
  // Up to, not including, the last byte (the terminating NUL).
  i64 textLength = e.count > 0 ? (i64)e.count - 1 : 0;
  f64 value = parseDouble(bytes + e.valuePosition, &cursor, textLength, 0);
  // A NaN fails this test and the next one, and so ends at the out-of-range message.
  if (value == std::round(value) && value >= -2147483648.0 && value <= 2147483647.0) {
    ifd->noDataValue = (i32)value;
    return true;
  }
  if (std::fabs(value) < 2147483648.0) {
    // Passed as millionths to show six decimals; below 2^31 in size, the product still fits in 64
    // bits.
    formatDec(&image->error, "No-data value must be an integer. Found @", (i64)(value * 1000000), 6);
    return false;
  }
  // Float elevation files often mark no data with -3.4e38, which no texel
  // comparison of an i32 could represent.
  formatStr(&image->error, "No-data value @ is outside the 32-bit integer range", stringFromDoubleTrimmed(value, 6));
  return false;
}

bool readTiffIfd(const u8* bytes, i64 length, u8 be, u8 bigTiff, u64 ifdOffset, ElevationImage* image,
                 GeoTiffIfd* ifd) {
  // The size survives the reset, so an IFD without width or height tags keeps that of the IFD read
  // before it.
  u32 width = ifd->width, height = ifd->height;
  *ifd = GeoTiffIfd{};
  ifd->width = width;
  ifd->height = height;
  // Values for absent tags: no predictor, unsigned integers, and -32768 for no data.
  ifd->predictor = 1;
  ifd->sampleFormat = 1;
  ifd->noDataValue = -32768;
  ifd->bigEndian = be;
  ifd->bigTiff = bigTiff;

  u64 countSize = bigTiff ? 8 : 2;
  // Tag and type take 2 bytes each, then count and value field take 4 each in classic files and 8
  // each in BigTIFF.
  u64 entrySize = bigTiff ? 20 : 12;
  u64 nextSize = bigTiff ? 8 : 4;
  if (!tiffRangeInFile(ifdOffset, 1, countSize, length)) {
    return failInt(image, "IFD at offset @ lies outside the file", (i64)ifdOffset);
  }
  u64 entryCount = bigTiff ? tiffU64(bytes + ifdOffset, be) : tiffU16(bytes + ifdOffset, be);
  u64 position = ifdOffset + countSize;
  // The entry count comes from the file and may be huge; the space test in the loop ends it at the
  // file's end.
  for (u64 i = 0; i < entryCount; ++i, position += entrySize) {
    // position never passes length here: the previous entry ended before it.
    if (position + entrySize >= (u64)length) return failTiff(image, "Insufficient space for next IFD Entry");
    TiffEntry e = decodeEntry(bytes, length, be, bigTiff, position);
    switch (e.tag) {
      case 256: ifd->width = (u32)e.scalar; break;
      case 257: ifd->height = (u32)e.scalar; break;
      case 258: ifd->bitsPerSample = (u32)e.scalar; break;
      case 259: ifd->compression = (u32)e.scalar; break;
      case 273:
        ifd->stripOffsetsType = e.type;
        ifd->stripOffsetsPosition = e.valuePosition;
        ifd->stripOffsetsCount = e.count;
        break;
      case 278: ifd->rowsPerStrip = e.scalar; break;
      case 317: ifd->predictor = (u16)e.scalar; break;
      case 322: ifd->tileWidth = e.scalar; break;
      case 323: ifd->tileLength = e.scalar; break;
      case 324:
        ifd->tileOffsetsType = e.type;
        ifd->tileOffsetsPosition = e.valuePosition;
        ifd->tileOffsetsCount = e.count;
        break;
      case 339: ifd->sampleFormat = (u16)e.scalar; break;
      case 33550:
        if (!tiffRangeInFile(e.valuePosition, 2, 8, length)) return valuesOutsideFile(image, e.tag);
        ifd->pixelScaleX = tiffF64(bytes + e.valuePosition, be);
        ifd->pixelScaleY = tiffF64(bytes + e.valuePosition + 8, be);
        break;
      case 33922: {
        // A tie point is six doubles, and a remainder is dropped: 13 values give two points. The
        // limit is tested before points is multiplied or used as an index.
        u64 points = e.count / 6;
        if (points > GeoTiffMaxTiePoints) {
          return failInt(image, "More than 3 tie points is not supported. Found @.", (i64)points);
        }
        if (!tiffRangeInFile(e.valuePosition, points * 6, 8, length)) return valuesOutsideFile(image, e.tag);
        ifd->tiePointCount = (i32)points;
        for (u64 k = 0; k < points; ++k) {
          const u8* v = bytes + e.valuePosition + k * 48;
          // The doubles at 16 and 40, the heights of the raster and model points, are skipped.
          ifd->tiePoints[k] = GeoTiffTiePoint{tiffF64(v, be), tiffF64(v + 8, be), tiffF64(v + 24, be),
                                              tiffF64(v + 32, be)};
        }
        break;
      }
      case 34735:
        ifd->geoKeyDirectoryPosition = e.valuePosition;
        ifd->geoKeyDirectoryCount = e.count;
        break;
      case 34736:
        ifd->geoDoubleParamsPosition = e.valuePosition;
        ifd->geoDoubleParamsCount = e.count;
        break;
      case 34737:
        ifd->geoAsciiParamsPosition = e.valuePosition;
        ifd->geoAsciiParamsCount = e.count;
        break;
      case 42113:
        if (!e.valuesInFile) return valuesOutsideFile(image, e.tag);
        if (!readNoDataValue(bytes, e, image, ifd)) return false;
        break;
      // Known tags that aren't used here, listed to keep them out of the debug output.
      case 262: case 274: case 277: case 279: case 282: case 283:
      case 284: case 296: case 325: case 340: case 341:
        break;
      default: {
        String line;
        formatInt(&line, "Unrecognized Tiff Tag @\n", e.tag);
        appendStringToDebugOutput(&line);
        break;
      }
    }
  }
  if (!tiffRangeInFile(position, 1, nextSize, length)) {
    return failInt(image, "Next-IFD offset after the IFD at @ lies outside the file", (i64)ifdOffset);
  }
  ifd->nextIfdOffset = bigTiff ? tiffU64(bytes + position, be) : tiffU32(bytes + position, be);
  return true;
}

// Accepts 16-bit integers and 32-bit floats, and sets the texel format and sample size only once
// the bit depth matches.
static bool checkSamples(ElevationImage* image, GeoTiffIfd* ifd) {
  static const char* const names[] = {"Unsigned Integer", "Signed Integer", "Floating Point"};
  u32 required, colorFormat;
  switch (ifd->sampleFormat) {
    case 1: required = 16; colorFormat = ElevationTexelU16; break;
    case 2: required = 16; colorFormat = ElevationTexelI16; break;
    case 3: required = 32; colorFormat = ElevationTexelF32; break;
    default: return failInt(image, "Unrecognized SampleFormat @", ifd->sampleFormat);
  }
  if (ifd->bitsPerSample != required) {
    // Formats other than 1 to 3 have already returned, so the index stays inside names.
    formatCStrInt(&image->error, "@ with @ bits per sample isn't supported. Use Float 32 instead.",
                  names[ifd->sampleFormat - 1], ifd->bitsPerSample);
    return false;
  }
  ifd->colorFormat = colorFormat;
  ifd->bytesPerSample = required / 8;
  return true;
}

// The first IFD with a GeoKey directory wins. An IFD that can't be read or has unsupported samples
// ends the search, even if others follow.
bool findGeoTiffIfd(const u8* bytes, i64 length, ElevationImage* image, GeoTiffIfd* ifd) {
  TiffHeader header;
  if (!readTiffHeader(bytes, length, image, &header)) return false;
  if (header.firstIfdOffset == 0) return failTiff(image, "TIFF file didn't contain any images");
  *ifd = GeoTiffIfd{};
  // Offsets already walked: a chain that comes back, or runs on past the
  // limit, ends as a file without a GeoKey directory.
  u64 visited[TiffMaxIfdsWalked];
  i32 visitedCount = 0;
  u64 offset = header.firstIfdOffset;
  for (;;) {
    for (i32 i = 0; i < visitedCount; ++i) {
      // No message is set here or at the limit below: the one from the previous IFD, that there is
      // no GeoKey directory, still stands.
      if (visited[i] == offset) return false;
    }
    if (visitedCount == TiffMaxIfdsWalked) return false;
    visited[visitedCount++] = offset;
    if (!readTiffIfd(bytes, length, header.bigEndian, header.bigTiff, offset, image, ifd)) return false;
    if (!checkSamples(image, ifd)) return false;
    if (ifd->geoKeyDirectoryPosition != 0) {
      // Clears the message left by earlier IFDs that had no GeoKey directory.
      image->error = emptyString();
      return true;
    }
    image->error = makeString("Tiff does not contain a Geo Key Directory");
    if (ifd->nextIfdOffset == 0) return false;
    offset = ifd->nextIfdOffset;
  }
}
