#pragma once
// The container layer of the GeoTIFF reader: the TIFF or BigTIFF header of a
// file held whole in memory, the chain of image file directories, and the
// tag values an elevation raster needs, kept in a GeoTiffIfd. Every value is
// read in the byte order the header names, and never outside the file.
#include <cstring>

#include "Foundation/ByteReader.h"
#include "Maps/ElevationMaps.h"

enum { GeoTiffMaxTiePoints = 3, TiffMaxIfdsWalked = 1024 };

struct GeoTiffTiePoint {
  f64 rasterI;  // texel column
  f64 rasterJ;  // texel row
  f64 modelX;
  f64 modelY;
};

struct TiffHeader {
  u8 bigEndian;
  u8 bigTiff;
  u64 firstIfdOffset;
};

struct GeoTiffIfd {
  u32 width;   // kept from the previous IFD when a later one lacks it
  u32 height;
  u32 bitsPerSample;
  u32 compression;
  u16 predictor;
  u16 sampleFormat;
  i64 rowsPerStrip;
  u16 stripOffsetsType;
  u64 stripOffsetsPosition;
  u64 stripOffsetsCount;
  i64 tileWidth;  // 0 means a strip image
  i64 tileLength;
  u16 tileOffsetsType;
  u64 tileOffsetsPosition;
  u64 tileOffsetsCount;
  u64 geoKeyDirectoryPosition;  // 0 means none
  u64 geoKeyDirectoryCount;
  u64 geoDoubleParamsPosition;
  u64 geoDoubleParamsCount;
  u64 geoAsciiParamsPosition;
  u64 geoAsciiParamsCount;
  f64 pixelScaleX, pixelScaleY;
  i32 tiePointCount;
  GeoTiffTiePoint tiePoints[GeoTiffMaxTiePoints];
  i32 noDataValue;
  u32 colorFormat;
  u32 bytesPerSample;
  u64 nextIfdOffset;
  u8 bigEndian;
  u8 bigTiff;
};

// Reading values in a file's byte order; callers check the range first.
inline u16 tiffU16(const u8* p, u8 bigEndian) { return bigEndian ? loadU16Be(p) : loadU16Le(p); }
inline u32 tiffU32(const u8* p, u8 bigEndian) { return bigEndian ? loadU32Be(p) : loadU32Le(p); }
inline u64 tiffU64(const u8* p, u8 bigEndian) { return bigEndian ? loadU64Be(p) : loadU64Le(p); }
inline f64 tiffF64(const u8* p, u8 bigEndian) { return bigEndian ? loadF64Be(p) : loadF64Le(p); }
// True when `count` values of `size` bytes from `position` lie inside a file
// of `length` bytes (no product or sum can wrap).
inline bool tiffRangeInFile(u64 position, u64 count, u64 size, i64 length) {
  if (length < 0 || position > (u64)length) return false;
  u64 room = (u64)length - position;
  return size == 0 || count <= room / size;
}

bool readTiffHeader(const u8* bytes, i64 length, ElevationImage* image, TiffHeader* header);
bool readTiffIfd(const u8* bytes, i64 length, u8 bigEndian, u8 bigTiff, u64 ifdOffset, ElevationImage* image,
                 GeoTiffIfd* ifd);
// The first IFD of the chain that carries a GeoKey directory, its samples
// checked against the three texel encodings.
bool findGeoTiffIfd(const u8* bytes, i64 length, ElevationImage* image, GeoTiffIfd* ifd);
