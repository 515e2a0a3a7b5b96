#pragma once
// The 1-degree elevation tiles the manager loads around the work area: their
// SRTM names and server paths, which cells the SRTM set may cover (every cell
// from 56 S to 59 N until the server says it lacks one), the 2 x 2 block
// nearest the area's centre, and the hand-over of a downloaded tile to the
// file service as if it had been read from disk.
#include "Foundation/ByteWriter.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"
#include "Platform/FileService.h"

enum : i32 {
  SrtmSouthernmostCell = -56,
  SrtmNorthernmostCell = 59,
  SrtmCellCount = 41760,  // 116 latitudes x 360 longitudes
  SrtmCellWords = (SrtmCellCount + 63) / 64,
};

// Cells the elevation server answered 404 for; cleared when the program
// starts.
struct SrtmCoverage {
  u64 absent[SrtmCellWords];
};

struct ElevationTile {
  i32 latitude;   // southern edge
  i32 longitude;  // western edge, -180..179
  u32 inSrtmSet;
  String name;
};

// Bit of a cell, -1 outside -56..59 and -180..179.
i32 srtmCellIndex(i32 latitude, i32 longitude);
// The one coverage query: 1 when the server may hold the cell's tile.
u32 isSrtmCellCovered(const SrtmCoverage* coverage, i32 latitude, i32 longitude);
void markSrtmCellAbsent(SrtmCoverage* coverage, i32 latitude, i32 longitude);

// "n45_w123_1arc_v3_bil.zip" for the cell 45..46 N, 123..122 W.
String srtmTileName(i32 latitude, i32 longitude);
// "https://host/elevation_maps/srtm/west/<name>" (east/ for an 'e' tile);
// false when it does not fit the writer.
bool writeSrtmTileUrl(String host, String name, ByteWriter* url);

// The wanted tiles of a load region, nearest the centre first: four with
// `ocean` (none of them in the SRTM set), else those that lie in the SRTM
// latitudes and overlap the region. Longitudes wrap into -180..179.
i32 chooseElevationTiles(LngLatBox loadRegion, u32 ocean, const SrtmCoverage* coverage, ElevationTile* tiles);

// Hands bytes that arrived by download to the file service as a finished
// read of `path`. With a full table the owned data is freed and the table's
// shared failure record (status 5) answered.
FileRequest* registerElevationMapFile(u8* data, u64 size, u32 owned, String path, u64 lastWriteTime,
                                      FileRequestTable* table);
