#pragma once
// The web-tile basemap under every map view: tiles chosen for the view's
// scale, drawn from a cache of 128 textures, a coarser cached tile standing
// in for each missing one, and eight loads that read a tile's file under
// "Tile Maps/" or download, check and save it first. One record serves every
// map view; the offline-area download is a mode of the same service.
#include "Foundation/String.h"
#include "Maps/TileBody.h"
#include "Platform/NeighbourRecords.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/Renderer.h"

struct PanZoomView;
struct Platform;
struct RendererInterface;
struct DownloadTable;
struct DownloadSlot;
struct FileRequest;
struct Preferences;

enum : i32 {
  TileCacheSlotCount = 128,
  TileLoadSlotCount = 8,
  TileRequestLogCount = 256,
  TileViewListCapacity = 128,
  TileWantedListCapacity = 256,
  // Zooms from the settings are outside input: deeper ones are not asked for.
  TileDeepestZoom = 21,
  TileMaximumBytes = 800000,
  TileExtraHeaderCapacity = 2000,
};

// A failed tile stays held back, and its text shown, this long.
constexpr i64 TileFailureHoldMicroseconds = 6000000;

struct TileRef {
  u8 z;
  i32 x;  // column from the west, modulo 2^z
  i32 y;  // row from the north, modulo 2^z
};
// The request log's key of a failed tile.
static_assert(sizeof(TileRef) == 12);

enum TileLoadState : u32 {
  TileLoadDownloading = 0,
  TileLoadDeleting = 1,
  TileLoadSaving = 2,
  TileLoadReading = 3,
};

struct TileLoadSlot {
  TileRef tile;
  u8 generation;
  u32 state;
  DownloadSlot* download;
  FileRequest* request;
  SaveResult saveResult;
};

struct TileCacheSlot {
  TileRef tile;
  u64 lastUse;
  u32 texture;  // upload handle, 0 when none
  u32 width;
  u32 height;
  u32 rowStride;
  u32 channels;
  u8* pixels;  // page allocation of rowStride x height bytes, owned by the slot
};

struct TileMaps {
  u32 nomediaWritten;
  u32 tileSize;
  u64 useCounter;
  u8 generation;
  u32 offlineActive;
  i64 offlineCompletionTime;
  f64 offlineWest, offlineEast, offlineSouth, offlineNorth;  // map units
  i32 offlineHighestZoom;
  i32 offlineDoneCount;
  u64 offlineBatchMask;
  u64 cacheOccupancy[2];
  u64 loadOccupancy;
  u8 logWriteIndex;
  u8 logStartIndex;
  TileRef logTiles[TileRequestLogCount];
  i64 logTimes[TileRequestLogCount];
  String logTexts[TileRequestLogCount];
  TileLoadSlot loads[TileLoadSlotCount];
  TileCacheSlot cache[TileCacheSlotCount];
};

// Draws the basemap under the view and keeps its tiles coming; see the
// header's note. depth is the tile quads'; the attribution goes at the view
// rectangle's bottom left, moved by the offsets. Returns where the
// attribution was drawn (empty when the basemap has none), for texts that
// must keep clear of it.
DrawRect tileMaps(f32 attributionX, f32 attributionY, f32 depth, const PanZoomView* view, Platform* platform,
                  RendererInterface* renderer, DownloadTable* downloads, TileMaps* tiles,
                  const Preferences* preferences);

// Appends one failure to the request log; a full log drops its oldest entry,
// so the 255 newest stay live.
void recordTileFailure(String text, TileRef tile, TileMaps* tiles);
// The newest live entry's text, empty when none.
String newestTileFailure(const TileMaps* tiles);

// After the basemap in use changed: new generation, empty cache and log.
void resetTileMapsForNewBasemap(TileMaps* tiles, RendererInterface* renderer);

// Starts the offline download of the area up to the zoom (capped at 21), or
// stops it.
void startOfflineDownload(TileMaps* tiles, f64 west, f64 east, f64 south, f64 north, i32 highestZoom);
void stopOfflineDownload(TileMaps* tiles);
// The offline area's tiles in their fixed order (zoom by zoom; columns west
// to east, in each the rows north to south), from running index from on, at
// most capacity; firstIndex gets the running index of the first, -1 when
// none. Column and row numbers are wrapped.
i32 listOfflineTiles(f64 west, f64 east, f64 south, f64 north, i32 highestZoom, i64 from, TileRef* out,
                     i32 capacity, i64* firstIndex);
// Tiles of the offline area from zoom 0 to the highest zoom, in 64 bits.
i64 countOfflineTiles(f64 west, f64 east, f64 south, f64 north, i32 highestZoom);

// ---- Pieces of the service, for its screens and tests -------------------------
struct ImageDecodeResult;
// Puts a decoded tile into the first free cache slot, or in place of the
// least recently drawn one (the lower slot of equals), with a texture.
void installDecodedTile(TileMaps* tiles, TileRef tile, const ImageDecodeResult* image, RendererInterface* renderer);
// The zoom a view of this scale uses (before the basemap's max zoom).
i32 chooseTileZoom(u32 tileSize, f64 scale);
// The record a tile of zoom z uses: the basemap, or its fallback row below
// its min zoom.
const BasemapRecord* basemapForZoom(const BasemapRecord* basemap, i32 z);
// The built-in row a fallback value selects (0..3 give rows 0, 1, 3, 4).
i32 basemapFallbackRow(u32 fallback);
// The basemap's folder under "Tile Maps/" ("default" for an empty subfolder).
String basemapFolderName(const BasemapRecord* record);
// One path component: no "/", "\", "..", control byte or empty text.
bool isSafeBasemapFolder(const String& folder);
// "Tile Maps/<folder>/<z>/<x>/<y>.<png|jpg>".
String tileFilePath(const BasemapRecord* record, TileRef tile);
// The URL of one tile from the record's template. The key stands in for
// "{svgeoapifykey}", the id for "{copernicusId}".
String expandTileUrl(const BasemapRecord* record, TileRef tile, const String& apiKey, const String& copernicusId);
// Every occurrence of pattern replaced, the inserted text not searched again;
// the result is cut at 253 bytes with the truncated flag set.
String replaceAllInString(const String& text, const String& pattern, const String& replacement);
// 1 when the text names HTTP code 404 ("http code:" in any case, blanks, an
// optional sign and the digits).
u32 textNamesHttp404(const String& text);
