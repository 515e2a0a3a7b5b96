#pragma once
// The elevation store: up to four loaded elevation maps ("slots") with the
// state of the one parse job that fills them, the image record every
// elevation reader returns, and getElevation, which answers the terrain
// height at a position from the first slot that holds data there.
#include "Foundation/Projections.h"
#include "Maps/ElevationTiles.h"
#include "Maps/GeocentricMesh.h"
#include "Platform/FileService.h"

struct DownloadSlot;

enum : u32 {
  ElevationTexelI16 = 37316,
  ElevationTexelF32 = 37332,
  ElevationTexelU16 = 37416,  // read by no lookup
};

enum : i64 {
  ElevationMapSlotCount = 4,
  ElevationFileRequestCount = 4,
  ElevationMeshPointCapacity = 400,
  // 3601 rows of 3601 signed 16-bit samples, rows aligned to 4 bytes.
  ElevationTileTexelBudget = 25941604,
  ElevationTexelAreaBytes = ElevationTileTexelBudget + 4,
  // A custom file runs on from slot 0's area over the other three.
  ElevationCustomTexelBudget = 103786252,
  ElevationTexelArenaBytes = ElevationCustomTexelBudget > ElevationMapSlotCount * ElevationTexelAreaBytes
                                 ? ElevationCustomTexelBudget
                                 : ElevationMapSlotCount * ElevationTexelAreaBytes,
  ElevationRowAlignment = 4,
};

// What every elevation reader returns. The texels are a page allocation that
// belongs to the caller once the reader returns, also after a failure.
struct ElevationImage {
  u32 width;
  u32 height;
  u32 rowStride;
  i32 noDataValue;
  f32 minimumElevation;
  f32 maximumElevation;
  u32 colorFormat;
  String error;  // empty on success
  GeoRasterProjection projection;
  u8* texels;
  i64 texelBytes;
};

// One loaded map. Its texels are the slot's window of the loader's arena
// (elevationSlotTexels).
struct ElevationMapSlot {
  GeoRasterProjection projection;
  i32 noDataValue;
  i32 width;
  i32 height;  // row 0 is the northern edge
  i32 rowStride;
  u32 textureId;  // texture-upload slot + 1, 0 when none
  f32 minimumElevation;
  f32 maximumElevation;
  u32 colorFormat;
  i32 meshColumns;
  i32 meshRows;
  MapPoint meshPoints[ElevationMeshPointCapacity];
};

// The one parse job: written by its worker, read by the window thread once
// `done` is seen (the progress bytes meanwhile, for the status text). `done`
// and the three progress bytes are only stored and loaded atomically
// (__atomic builtins), so the record stays plain bytes.
struct ElevationParseJob {
  u32 done;
  String error;
  u8 parsePercent;
  u8 meshPercent;
  u8 boundingBoxPercent;
  LngLatBox box;
  ElevationImage image;
  FileRequest* fileRequest;
  i64 texelBudget;
  GeocentricMesh quadtree;
};

struct ElevationMapLoader {
  LngLatBox wantedRegion;  // written by the map framing; all 0 = nothing wanted
  LngLatBox loadRegion;
  String statusText;
  ElevationParseJob parseJob;
  DownloadSlot* srtmDownload;
  i64 requestTimes[ElevationFileRequestCount];
  i32 parseIndex;  // -1 none, 0 to 3 a file request, 4 the ocean request
  FileRequest* fileRequests[ElevationFileRequestCount];
  FileRequest oceanRequest;  // only its base name and path are used
  u64 loadedMask;
  LngLatBox slotRegions[ElevationMapSlotCount];
  String slotNames[ElevationMapSlotCount];
  ElevationMapSlot slots[ElevationMapSlotCount];
  // Slot s's texels start s texel areas in; a custom file in slot 0 may use
  // the whole arena.
  alignas(64) u8 texelArena[ElevationTexelArenaBytes];
  GeocentricMesh quadtrees[ElevationMapSlotCount];
  // Cells the server said it lacks, and when a failed download may be tried
  // again (program time in microseconds).
  SrtmCoverage srtmCoverage;
  i64 downloadRetryTime;
  SaveResult tileSave;  // of the last downloaded tile's save
  // Tiles whose parse failed: not parsed again while wanted.
  String failedTileNames[ElevationMapSlotCount];
  String failedTileErrors[ElevationMapSlotCount];
};

inline u8* elevationSlotTexels(ElevationMapLoader* loader, i64 slot) {
  return loader->texelArena + slot * ElevationTexelAreaBytes;
}
inline const u8* elevationSlotTexels(const ElevationMapLoader* loader, i64 slot) {
  return loader->texelArena + slot * ElevationTexelAreaBytes;
}
// Bytes a slot's image may take: its own area and, for slot 0, the others'.
inline i64 elevationSlotCapacity(i64 slot) { return ElevationTexelArenaBytes - slot * ElevationTexelAreaBytes; }

// Terrain elevation in metres at a position from the first loaded slot (in
// slot order) whose four texels around it all hold data, bilinearly
// interpolated; `fallback` when none does or the loader is missing.
f32 getElevation(const ElevationMapLoader* loader, const LngLat* point, f32 fallback);

// A slot takes a parsed image's description (its texels are copied to the
// slot's window apart).
void describeElevationSlot(ElevationMapSlot* slot, const ElevationImage* image);

// Smallest and largest texel that is not the no-data value, over width x
// height texels whose rows are aligned to rowAlignment bytes. An unknown
// colour format sets the image's error instead.
void computeElevationImageMinMax(ElevationImage* image, const u8* texels, u32 rowAlignment);

// Bytes of one texel of a colour format, 0 for an unknown one.
u32 elevationTexelSize(u32 colorFormat);
