/*
 * Picks the 1-degree tiles for a load region, builds their names and server paths, and enters
 * downloaded bytes in the file table as a finished read. chooseElevationTiles flags each tile
 * through isSrtmCellCovered, so a cell recorded by markSrtmCellAbsent loses its flag in later
 * choices. Both coverage functions find their bit with srtmCellIndex.
 */
#include "Maps/ElevationTiles.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Foundation/BitSet.h"
#include "OsLayer/PageAllocation.h"

i32 srtmCellIndex(i32 latitude, i32 longitude) {
  if (latitude < SrtmSouthernmostCell || latitude > SrtmNorthernmostCell || longitude < -180 || longitude > 179) {
    return -1;
  }
  // 20340 is 56 * 360 + 180, which puts cell (-56, -180) at 0 and cell (59, 179) at 41759, the
  // last of the 41760 bits.
  return longitude + 360 * latitude + 20340;
}

u32 isSrtmCellCovered(const SrtmCoverage* coverage, i32 latitude, i32 longitude) {
  i32 index = srtmCellIndex(latitude, longitude);
  if (index < 0) return 0;
  // A set bit means absent, so a zeroed record counts every cell in range as covered.
  return ((coverage->absent[index / 64] >> (index % 64)) & 1) == 0;
}

void markSrtmCellAbsent(SrtmCoverage* coverage, i32 latitude, i32 longitude) {
  i32 index = srtmCellIndex(latitude, longitude);
  // Cells outside the range have no bit and are ignored.
  if (index >= 0) coverage->absent[index / 64] |= (u64)1 << (index % 64);
}

// The letters carry the signs and the digits the absolute values: cell (-1, 5) gives
// "s01_e005_1arc_v3_bil.zip".
String srtmTileName(i32 latitude, i32 longitude) {
  char text[48];
  snprintf(text, sizeof(text), "%c%02d_%c%03d_1arc_v3_bil.zip", latitude >= 0 ? 'n' : 's', std::abs(latitude),
           longitude >= 0 ? 'e' : 'w', std::abs(longitude));
  return stringFromCString(text);
}

bool writeSrtmTileUrl(String host, String name, ByteWriter* url) {
  writeCString("https://", url);
  writeString(host, url);
  writeCString("/elevation_maps/srtm/", url);
  // Index 4 is the longitude letter, straight after a latitude part such as "n45_".
  writeCString(name.length > 4 && name.text[4] == 'w' ? "west/" : "east/", url);
  writeString(name, url);
  return !url->overflow;
}

// 180 becomes -180 and -181 becomes 179. It steps one turn at a time, so callers must pass values
// of modest size.
static i32 wrapCellLongitude(i32 longitude) {
  while (longitude < -180) longitude += 360;
  while (longitude > 179) longitude -= 360;
  return longitude;
}

// The tiles array needs room for four entries; the return value tells how many were filled.
i32 chooseElevationTiles(LngLatBox region, u32 ocean, const SrtmCoverage* coverage, ElevationTile* tiles) {
  f64 longitude = (region.west + region.east) / 2;
  // A bounded wrap: an absurd region cannot keep the loop going.
  if (!std::isfinite(longitude) || std::fabs(longitude) > 1e6) longitude = 0;
  // Kept for the overlap test, which has to work in the region's own longitudes.
  f64 unwrapped = longitude;
  while (longitude <= -180) longitude += 360;
  while (longitude > 180) longitude -= 360;
  f64 latitude = (region.south + region.north) / 2;
  if (!std::isfinite(latitude) || std::fabs(latitude) > 1e6) latitude = 0;
  i32 lat0 = (i32)std::floor(latitude), lon0 = (i32)std::floor(longitude);
  // Must be taken before lon0 turns from 180 into -180, or the difference would be 360 and pick
  // the wrong half.
  bool eastHalf = longitude - lon0 >= 0.5;
  if (lon0 == 180) lon0 = -180;
  // The second row and column lie on the side the centre leans to: 45.3 N, 122.4 W is in cell (45,
  // -123) and adds row 44 and column -122.
  i32 lat1 = latitude - lat0 < 0.5 ? lat0 - 1 : lat0 + 1;
  i32 lon1 = eastHalf ? lon0 + 1 : lon0 - 1;
  // The centre's own cell comes first, then the diagonal one, then the neighbours in longitude and
  // in latitude.
  i32 candidates[4][2] = {{lat0, lon0}, {lat1, lon1}, {lat0, lon1}, {lat1, lon0}};
  i32 count = 0;
  for (i32 k = 0; k < 4; ++k) {
    i32 lat = candidates[k][0], lon = candidates[k][1];
    u32 inSet = 0;
    if (!ocean) {
      if (lat < SrtmSouthernmostCell || lat > SrtmNorthernmostCell) continue;
      // The cell is tested for overlap where the region lies (whole turns
      // away near the antimeridian).
      f64 west = lon + 360 * std::round((unwrapped - (lon + 0.5)) / 360);
      // For a region from 179.8 to 180.6, cell -180 is tested at 180. The comparisons are strict,
      // so a cell that only touches the region is left out.
      if (!(region.east > west && west + 1 > region.west && region.north > lat && lat + 1 > region.south)) continue;
      inSet = isSrtmCellCovered(coverage, lat, wrapCellLongitude(lon));
    }
    // lon1 can be -181 or 180 here, which would give a wrong name.
    lon = wrapCellLongitude(lon);
    tiles[count] = ElevationTile{lat, lon, inSet, srtmTileName(lat, lon)};
    ++count;
  }
  return count;
}

// Owned data passes to the table, or is freed when the table is full; data that is not owned is
// never freed here. The failure record is shared, so the next failure overwrites it.
FileRequest* registerElevationMapFile(u8* data, u64 size, u32 owned, String path, u64 lastWriteTime,
                                      FileRequestTable* table) {
  i32 index = findFirstClearBit(table->occupied, FileRequestWords);
  if (index < 0) {
    if (owned && data) freePages(data);
    FileRequest* failure = &table->sharedFailure;
    __atomic_store_n(&failure->status, (u32)FileStatusTooManyOpenFiles, __ATOMIC_RELEASE);
    failure->bytesRead = 0;
    failure->fileSize = 0;
    failure->lastWriteTime = 0;
    failure->data = nullptr;
    return failure;
  }
  FileRequest* record = &table->records[index];
  // The status only changes through atomic stores (the file thread may still
  // look at the record's previous life).
  memset(record, 0, offsetof(FileRequest, status));
  memset(&record->command, 0, sizeof(FileRequest) - offsetof(FileRequest, command));
  record->baseName = getBaseName(path);
  record->path = path;
  record->bytesRead = record->fileSize = record->maxBytes = size;
  record->lastWriteTime = lastWriteTime;
  record->data = data;
  record->command = FileCommandRead;
  record->reserve = 0;
  record->ownsBuffer = owned;
  // The release store comes after the other fields, so a thread that sees Success through an
  // acquire load also sees them filled in.
  __atomic_store_n(&record->status, (u32)FileStatusSuccess, __ATOMIC_RELEASE);
  __atomic_fetch_or(&table->occupied[index / 64], (u64)1 << (index % 64), __ATOMIC_RELEASE);
  return record;
}
