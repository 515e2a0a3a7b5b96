/*
 * Draws a tiled basemap for a pan and zoom view and keeps its tiles on disk. A call of tileMaps
 * lists the wanted tiles, from the view or from an offline area, draws those in the memory cache,
 * starts file reads for others and then advances the loads. A tile missing on disk is downloaded,
 * checked and saved, and reaches the cache when a later call reads the file back. Failures go into
 * a ring log that holds off new attempts for a while. The state lives in TileMaps, and all decodes
 * share the Platform's scratch, so they must run one after the other.
 */
#include "Maps/TileMaps.h"

#include <cmath>
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Network/DownloadTable.h"
#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

// The decode area is the Platform's scratch, used by one decode at a time.
static_assert((i64)TileDecodeAreaSize <= (i64)PlatformScratchSize);

// ---- Basemap records and URLs -------------------------------------------------

i32 basemapFallbackRow(u32 fallback) {
  // 0, 1, 2 and 3 give rows 0, 1, 3 and 4, so row 2 is never chosen here; a larger value takes row
  // 0 instead of reading past the table.
  static const i32 rows[4] = {0, 1, 3, 4};
  return fallback < 4 ? rows[fallback] : 0;
}

static i32 cappedZoom(u8 zoom) { return zoom < TileDeepestZoom ? (i32)zoom : (i32)TileDeepestZoom; }

// Below the record's lowest zoom a built-in basemap stands in. Folder, URL and file type must all
// come from the record this answers for the tile's own zoom, or a tile would be saved under one
// source and looked up under another.
const BasemapRecord* basemapForZoom(const BasemapRecord* basemap, i32 z) {
  if (z < cappedZoom(basemap->minZoom)) return &builtInBasemaps[basemapFallbackRow(basemap->minZoomFallback)];
  return basemap;
}

String basemapFolderName(const BasemapRecord* record) {
  return record->subfolder.length ? record->subfolder : makeString("default");
}

// The name becomes one path component, so separators, control characters, an empty or cut-off
// name, a lone dot and two dots in a row are refused. "v1.2" passes, "a..b" does not.
bool isSafeBasemapFolder(const String& folder) {
  if (folder.length == 0 || folder.truncated) return false;
  for (i32 i = 0; i < folder.length; i += 1) {
    u8 c = folder.text[i];
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    if (c == '.' && i + 1 < folder.length && folder.text[i + 1] == '.') return false;
  }
  return !(folder.length == 1 && folder.text[0] == '.');
}

String tileFilePath(const BasemapRecord* record, TileRef tile) {
  String path;
  String folder = basemapFolderName(record);
  // Each kinds entry says how to read the args pointer at the same index, so the two lists must
  // change together. Tile 3/4/2 of a record without a subfolder becomes "Tile
  // Maps/default/3/4/2.png" unless saveAs is 1.
  void* args[5];
  i64 z = tile.z, x = tile.x, y = tile.y;
  const char* extension = record->saveAs == 1 ? "jpg" : "png";
  args[0] = &folder, args[1] = &z, args[2] = &x, args[3] = &y, args[4] = (void*)extension;
  const u32 kinds[5] = {FormatArgStr, FormatArgInt, FormatArgInt, FormatArgInt, FormatArgCStr};
  return *formatArgs(&path, "Tile Maps/@/@/@/@.@", args, kinds, 5);
}

String replaceAllInString(const String& text, const String& pattern, const String& replacement) {
  String s = text;
  if (pattern.length == 0) return s;
  i32 length = s.length;
  i32 i = 0;
  while (i + pattern.length <= length) {
    if (memcmp(s.text + i, pattern.text, pattern.length) != 0) {
      i += 1;
      continue;
    }
    // With "{z}" replaced by "12" in "a{z}b", i is 1, the tail is the one byte "b", the new length
    // is 4 and the tail moves from index 4 to index 3, giving "a12b".
    i32 tail = length - (i + pattern.length);
    i32 newLength = length - pattern.length + replacement.length;
    if (newLength > StringCapacity) {
      newLength = StringCapacity;
      s.truncated = 1;
    }
    // The tail moves first, then the replacement goes in; both are cut at
    // the capacity.
    i32 tailTarget = i + replacement.length;
    if (tailTarget < StringCapacity) {
      i32 keep = tail < StringCapacity - tailTarget ? tail : StringCapacity - tailTarget;
      memmove(s.text + tailTarget, s.text + i + pattern.length, (size_t)keep);
    }
    i32 copy = replacement.length < StringCapacity - i ? replacement.length : StringCapacity - i;
    memcpy(s.text + i, replacement.text, (size_t)copy);
    length = newLength;
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not expanded again.
    i += replacement.length;
  }
  s.length = (u8)length;
  s.text[length] = 0;
  return s;
}

String expandTileUrl(const BasemapRecord* record, TileRef tile, const String& apiKey, const String& copernicusId) {
  String z = stringFromInteger(tile.z), x = stringFromInteger(tile.x), y = stringFromInteger(tile.y);
  // The subfolder goes in first, so placeholders inside it are expanded by the steps below. The
  // closing brace in the patterns keeps "{z}" from matching the start of "{z+1}", which for zoom 7
  // becomes 8.
  String s = replaceAllInString(record->url, makeString("{name}"), record->subfolder);
  s = replaceAllInString(s, makeString("{z}"), z);
  s = replaceAllInString(s, makeString("{TileMatrix}"), z);
  s = replaceAllInString(s, makeString("{z+1}"), stringFromInteger(tile.z + 1));
  s = replaceAllInString(s, makeString("{x}"), x);
  s = replaceAllInString(s, makeString("{TileCol}"), x);
  s = replaceAllInString(s, makeString("{y}"), y);
  s = replaceAllInString(s, makeString("{TileRow}"), y);
  s = replaceAllInString(s, makeString("{svgeoapifykey}"), apiKey);
  s = replaceAllInString(s, makeString("{copernicusId}"), copernicusId);
  return s;
}

static bool containsText(const String& text, const char* pattern) {
  i32 n = (i32)strlen(pattern);
  for (i32 i = 0; i + n <= text.length; i += 1) {
    if (memcmp(text.text + i, pattern, (size_t)n) == 0) return true;
  }
  return false;
}

u32 textNamesHttp404(const String& text) {
  static const char key[] = "http code:";
  const i32 n = (i32)sizeof key - 1;
  for (i32 i = 0; i + n <= text.length; i += 1) {
    if (!equalsIgnoringCase(key, text.text + i, n)) continue;
    i64 cursor = i + n;
    skipSpacesAndTabs(text.text, &cursor, text.length);
    i64 start = cursor;
    if (cursor < text.length && (text.text[cursor] == '+' || text.text[cursor] == '-')) cursor += 1;
    // A digit must follow, or the search moves on to a later occurrence. The cursor then goes back
    // to the sign, so that it is parsed as part of the number.
    if (cursor >= text.length || text.text[cursor] < '0' || text.text[cursor] > '9') continue;
    cursor = start;
    if (parseInteger(text.text, &cursor, text.length, -1) == 404) return 1;
  }
  return 0;
}

// ---- Request log ------------------------------------------------------------------------

void recordTileFailure(String text, TileRef tile, TileMaps* tiles) {
  // The log is a ring whose byte indices wrap from 255 to 0. Equal indices mean empty, so when the
  // write index catches up with the start, the oldest entry is given up; at most 255 entries are
  // live.
  u8 w = tiles->logWriteIndex;
  tiles->logTimes[w] = getMicrosecondsSinceStart();
  tiles->logTexts[w] = text;
  tiles->logTiles[w] = tile;
  tiles->logWriteIndex = (u8)(w + 1);
  if (tiles->logWriteIndex == tiles->logStartIndex) tiles->logStartIndex = (u8)(tiles->logStartIndex + 1);
}

String newestTileFailure(const TileMaps* tiles) {
  if (tiles->logWriteIndex == tiles->logStartIndex) return emptyString();
  return tiles->logTexts[(u8)(tiles->logWriteIndex - 1)];
}

static void expireRequestLog(TileMaps* tiles, i64 now) {
  // Entries lie in order of time, so the first one still young enough ends the walk. Only the
  // start index moves: the texts stay in the ring, where tileMaps reads them during an offline
  // download.
  while (tiles->logStartIndex != tiles->logWriteIndex &&
         now - tiles->logTimes[tiles->logStartIndex] > TileFailureHoldMicroseconds) {
    tiles->logStartIndex = (u8)(tiles->logStartIndex + 1);
  }
}

static bool sameTile(TileRef a, TileRef b) { return a.z == b.z && a.x == b.x && a.y == b.y; }

// A live entry blocks a new load of its tile; its expiry is what allows the next attempt.
static bool tileInLiveLog(const TileMaps* tiles, TileRef tile) {
  for (u8 i = tiles->logStartIndex; i != tiles->logWriteIndex; i = (u8)(i + 1)) {
    if (sameTile(tiles->logTiles[i], tile)) return true;
  }
  return false;
}

static void debugLine(const String& line) { appendStringToDebugOutput(&line); }

// ---- Cache ----------------------------------------------------------------------------------

static void releaseTexture(u32 texture, RendererInterface* renderer) {
  // A texture number is its upload slot's index plus one: 5 flags slots[4], and 0 means no
  // texture.
  if (texture == 0 || texture > TextureUploadSlotCount) return;
  renderer->textureUploads.slots[texture - 1].releaseFlag = 1;
}

static i32 findCachedTile(const TileMaps* tiles, TileRef tile) {
  for (i32 i = 0; i < TileCacheSlotCount; i += 1) {
    // Occupancy is one bit per slot in 64-bit words: slot 70 is bit 6 of word 1. A slot with a
    // clear bit may still name an old tile and must be passed over.
    if (!(tiles->cacheOccupancy[i / 64] >> (i % 64) & 1)) continue;
    if (sameTile(tiles->cache[i].tile, tile)) return i;
  }
  return -1;
}

// The decoded tile goes into the first free slot, or the least recently used.
void installDecodedTile(TileMaps* tiles, TileRef tile, const ImageDecodeResult* image, RendererInterface* renderer) {
  i32 chosen = -1;
  for (i32 i = 0; i < TileCacheSlotCount && chosen < 0; i += 1) {
    if (!(tiles->cacheOccupancy[i / 64] >> (i % 64) & 1)) chosen = i;
  }
  if (chosen < 0) {
    chosen = 0;
    for (i32 i = 1; i < TileCacheSlotCount; i += 1) {
      if (tiles->cache[i].lastUse < tiles->cache[chosen].lastUse) chosen = i;
    }
  }
  TileCacheSlot* slot = &tiles->cache[chosen];
  releaseTexture(slot->texture, renderer);
  slot->texture = 0;
  u64 bytes = (u64)image->stride * image->height;
  u64 oldBytes = (u64)slot->rowStride * slot->height;
  // Pages are reused when the new image needs exactly as many bytes; otherwise they are freed and
  // allocated anew. The old size comes from the slot, so it has to be read before the fields are
  // overwritten below.
  if (slot->pixels && bytes != oldBytes) {
    freePages(slot->pixels);
    slot->pixels = nullptr;
  }
  if (!slot->pixels) slot->pixels = bytes <= (u64)INT32_MAX ? (u8*)allocatePages((i32)bytes) : nullptr;
  if (!slot->pixels) {
    // No room for its pixels: the slot is left free.
    slot->rowStride = slot->height = 0;
    // The slot may have been in use until now, and its texture and pixels are already gone; a bit
    // left set would make findCachedTile offer it.
    tiles->cacheOccupancy[chosen / 64] &= ~(1ull << (chosen % 64));
    return;
  }
  // The decoded pixels lie in the scratch area, which the next decode overwrites, so the slot
  // needs its own copy.
  memcpy(slot->pixels, image->pixels, bytes);
  slot->tile = tile;
  slot->width = image->width;
  slot->height = image->height;
  slot->rowStride = image->stride;
  slot->channels = image->channels;
  slot->lastUse = tiles->useCounter;
  slot->texture =
      requestTextureUpload(slot->pixels, image->width, image->height, image->channels, &renderer->textureUploads);
  tiles->cacheOccupancy[chosen / 64] |= 1ull << (chosen % 64);
  tiles->tileSize = image->width;
}

void resetTileMapsForNewBasemap(TileMaps* tiles, RendererInterface* renderer) {
  // Loads in flight are not cancelled. They carry the generation they started with, and
  // advanceLoad drops a read or download whose generation no longer matches, so the old basemap's
  // images stay out of the emptied cache.
  tiles->generation = (u8)(tiles->generation + 1);
  for (i32 i = 0; i < TileCacheSlotCount; i += 1) {
    TileCacheSlot* slot = &tiles->cache[i];
    if (!(tiles->cacheOccupancy[i / 64] >> (i % 64) & 1)) continue;
    releaseTexture(slot->texture, renderer);
    if (slot->pixels) freePages(slot->pixels);
    slot->texture = 0;
    slot->pixels = nullptr;
    slot->rowStride = slot->height = 0;
  }
  tiles->cacheOccupancy[0] = tiles->cacheOccupancy[1] = 0;
  tiles->logWriteIndex = tiles->logStartIndex = 0;
}

// ---- Loads ------------------------------------------------------------------------------------

struct TileCallContext {
  Platform* platform;
  RendererInterface* renderer;
  DownloadTable* downloads;
  TileMaps* tiles;
  const Preferences* preferences;
  const BasemapRecord* basemap;
  u32 noFurtherLoads;
};

// Clears the bit and nothing else: a file request or download the slot still points at must be
// released by the caller.
static void freeLoadSlot(TileMaps* tiles, i32 index) { tiles->loadOccupancy &= ~(1ull << index); }

// 1 when the tile is loading (already, or from now on).
static u32 startTileLoad(TileCallContext* c, TileRef tile) {
  TileMaps* tiles = c->tiles;
  // This comes before the search for a free slot, so that a tile already on its way answers 1 even
  // when all slots are taken.
  for (i32 i = 0; i < TileLoadSlotCount; i += 1) {
    if ((tiles->loadOccupancy >> i & 1) && sameTile(tiles->loads[i].tile, tile)) return 1;
  }
  i32 free = -1;
  for (i32 i = TileLoadSlotCount - 1; i >= 0 && free < 0; i -= 1) {
    if (!(tiles->loadOccupancy >> i & 1)) free = i;
  }
  if (free < 0) {
    c->noFurtherLoads = 1;
    return 0;
  }
  if (tileInLiveLog(tiles, tile)) return 0;
  const BasemapRecord* record = basemapForZoom(c->basemap, tile.z);
  String folder = basemapFolderName(record);
  if (!isSafeBasemapFolder(folder)) {
    // A folder name that would leave "Tile Maps/" reads, writes and deletes
    // nothing; the log tells why the map stays empty.
    String text;
    recordTileFailure(*formatStr(&text, "Basemap folder is not a single folder name: @", folder), tile, tiles);
    return 0;
  }
  TileLoadSlot* slot = &tiles->loads[free];
  *slot = TileLoadSlot{};
  slot->tile = tile;
  slot->generation = tiles->generation;
  slot->state = TileLoadReading;
  slot->request = requestFile(tileFilePath(record, tile), TileMaximumBytes, 0,
                              &c->platform->fileService.documentsTable);
  tiles->loadOccupancy |= 1ull << free;
  return 1;
}

static void startTileDownload(TileCallContext* c, i32 index) {
  TileMaps* tiles = c->tiles;
  TileLoadSlot* slot = &tiles->loads[index];
  const BasemapRecord* record = basemapForZoom(c->basemap, slot->tile.z);
  // Only a URL that names the key needs it. Logging the failure also keeps the tile from being
  // tried again until the entry expires.
  if (c->preferences->basemapApiKey.length == 0 && containsText(record->url, "{svgeoapifykey}")) {
    recordTileFailure(makeString("Basemap API key is not set: enter the key as \"Basemap API key\" in Preferences.txt"),
                      slot->tile, tiles);
    freeLoadSlot(tiles, index);
    return;
  }
  String url = expandTileUrl(record, slot->tile, c->preferences->basemapApiKey, c->preferences->copernicusConfigId);
  ByteWriter urlWriter = makeByteWriter(url.text, url.length);
  // The URL is already complete in the buffer, so the position is put at its end as if the writer
  // had produced it.
  urlWriter.position = url.length;
  u8 headerBuffer[TileExtraHeaderCapacity];
  ByteWriter headers = makeByteWriter(headerBuffer, sizeof headerBuffer);
  if (record->extraHeader.length) {
    writeBytes(record->extraHeader.text, record->extraHeader.length, &headers);
    writeBytes((const u8*)"\r\n", 2, &headers);
  }
  slot->download = startHttpGet(&urlWriter, &headers, TileMaximumBytes, c->downloads);
  slot->state = TileLoadDownloading;
}

static void advanceLoad(TileCallContext* c, i32 index) {
  TileMaps* tiles = c->tiles;
  TileLoadSlot* slot = &tiles->loads[index];
  TileRef t = slot->tile;
  // The record belongs to the basemap in force now, perhaps not the one the load began with. The
  // generation comparisons below therefore come before any use of it.
  const BasemapRecord* record = basemapForZoom(c->basemap, t.z);
  FileRequestTable* documents = &c->platform->fileService.documentsTable;
  SaveQueue* saves = &c->platform->fileService.saveQueue;
  String text;
  switch (slot->state) {
    case TileLoadReading: {
      u32 status = fileRequestStatus(slot->request);
      if (status < FileStatusSuccess) return;
      FileRequest* request = slot->request;
      // The bytes decoded below belong to the request, so its release comes last, after all the
      // branches.
      slot->request = nullptr;
      if (slot->generation != tiles->generation) {
        freeLoadSlot(tiles, index);
      } else if (status == FileStatusSuccess) {
        u8* area = c->platform->scratch;
        ImageDecodeResult image = {};
        const u8* bytes = request->data + request->reserve;
        i64 size = (i64)request->bytesRead;
        if (record->saveAs == 1) {
          parseJpeg(&image, bytes, size, area, TileDecodeAreaSize, 3, 4);
        } else {
          parsePng(&image, bytes, size, area, TilePngPixelCapacity, 3, 4, area + TilePngPixelCapacity,
                   TileDecodeAreaSize - TilePngPixelCapacity);
        }
        if (image.error.length == 0) {
          installDecodedTile(tiles, t, &image, c->renderer);
          freeLoadSlot(tiles, index);
        } else {
          String path = tileFilePath(record, t);
          // A save without data deletes the unreadable file. The slot stays occupied until that
          // has finished, so no new read of the same tile starts meanwhile.
          queueFileSave(&path, record->saveAs == 1 ? "image/jpeg" : "image/png", nullptr, 0, 0, 0,
                        SaveModeOverwrite, saves, &slot->saveResult);
          formatIntIntIntStr(&text, "File @/@/@ is corrupted: @\n", t.z, t.x, t.y, image.error);
          debugLine(text);
          slot->state = TileLoadDeleting;
        }
      } else if (status == FileStatusNotFound) {
        startTileDownload(c, index);
      } else {
        formatIntIntIntStr(&text, "Failed to load @/@/@: @", t.z, t.x, t.y, fileResultToString(status));
        recordTileFailure(text, t, tiles);
        appendCString(&text, "\n");
        debugLine(text);
        freeLoadSlot(tiles, index);
      }
      releaseFileRequest(request, documents);
      return;
    }
    // The answer arrives in slot->saveResult, so the slot may not be freed and reused before a
    // final status. Nothing is installed here: the tile is still uncached, and the next call that
    // wants it starts a new read.
    case TileLoadDeleting:
    case TileLoadSaving: {
      u32 status = saveResultStatus(&slot->saveResult);
      if (status < FileStatusSuccess) return;
      if (status != FileStatusSuccess) {
        formatIntIntIntStr(&text, "Failed to save @/@/@: @\n", t.z, t.x, t.y, fileResultToString(status));
        debugLine(text);
      }
      freeLoadSlot(tiles, index);
      return;
    }
    case TileLoadDownloading: {
      DownloadSlot* download = slot->download;
      if (download->status < DownloadSucceeded) return;
      if (slot->generation != tiles->generation) {
        freeLoadSlot(tiles, index);
      } else if (download->status != DownloadSucceeded) {
        recordTileFailure(*formatStr(&text, "Failed to download: @", download->statusText), t, tiles);
        freeLoadSlot(tiles, index);
      } else {
        TileBodyCheck check = checkDownloadedTile(download->body, download->stored, record->saveAs, c->platform->scratch);
        if (check.error.length) {
          recordTileFailure(check.error, t, tiles);
          freeLoadSlot(tiles, index);
        } else {
          // After a conversion the new pages are saved and the body stays with the download slot.
          // Otherwise the body's pointer is cleared below, so that releaseDownloadSlot does not
          // find a buffer the save job still needs.
          u8* data = check.converted;
          if (!data) {
            // The save job takes the body's buffer.
            data = download->body;
            download->body = nullptr;
          }
          String path = tileFilePath(record, t);
          slot->saveResult = SaveResult{};
          queueFileSave(&path, check.mimeType, data, check.size, check.size, 1, SaveModeOverwrite, saves,
                        &slot->saveResult);
          slot->state = TileLoadSaving;
        }
      }
      releaseDownloadSlot(download, c->downloads);
      slot->download = nullptr;
      return;
    }
    default:
      freeLoadSlot(tiles, index);
  }
}

// ---- The wanted list ----------------------------------------------------------------------------

struct WantedList {
  // The list is also a work queue: tileMaps appends parents at its end while walking it. hold[i]
  // is 1 when a tile's child is already loading, so that the parent is not fetched as well.
  i32 count;
  TileRef tiles[TileWantedListCapacity];
  u8 hold[TileWantedListCapacity];
};

static i32 findWanted(const WantedList* list, TileRef t) {
  for (i32 i = 0; i < list->count; i += 1) {
    if (sameTile(list->tiles[i], t)) return i;
  }
  return -1;
}

// The comparisons are negated so that NaN, which fails every comparison, takes the first return.
// Converting NaN or a value outside 64 bits to an integer would be undefined.
static i64 floorToTile(f64 v) {
  if (!(v > -1e15)) return (i64)-1e15;
  if (!(v < 1e15)) return (i64)1e15;
  return (i64)std::floor(v);
}
static i64 ceilToTile(f64 v) {
  if (!(v > -1e15)) return (i64)-1e15;
  if (!(v < 1e15)) return (i64)1e15;
  return (i64)std::ceil(v);
}

static i32 wrapIndex(i64 v, i64 n) {
  // The remainder of a negative number is negative or zero: -1 % 8 is -1, and adding 8 gives 7,
  // the last column of the world to the west.
  i64 r = v % n;
  return (i32)(r < 0 ? r + n : r);
}

struct TileRange {
  i64 c0, c1, r0, r1;
};

// The area's columns and rows at a zoom of n tiles a side. An area from the
// outside (a view's box) may be any size: it is kept within a world on
// either side, so that the counts stay far inside 64 bits.
static TileRange offlineRange(f64 west, f64 east, f64 south, f64 north, i64 n) {
  // The world spans -0.5 to 0.5 on both axes and rows count down from the north. A box of -0.25 to
  // 0.25 each way at n = 4 covers columns and rows 1 to 3, both ends included.
  TileRange r = {floorToTile((west + 0.5) * (f64)n), floorToTile((east + 0.5) * (f64)n),
                 floorToTile((0.5 - north) * (f64)n), floorToTile((0.5 - south) * (f64)n)};
  if (r.c0 < -n) r.c0 = -n;
  if (r.c1 > 2 * n) r.c1 = 2 * n;
  if (r.r0 < -n) r.r0 = -n;
  if (r.r1 > 2 * n) r.r1 = 2 * n;
  return r;
}

static void buildViewList(WantedList* list, const PanZoomView* view, i32 z) {
  i64 n = 1ll << z;
  const WorldBox& box = view->visibleBounds;
  i64 firstColumn = floorToTile((box.left + 0.5) * (f64)n), lastColumn = ceilToTile((box.right + 0.5) * (f64)n);
  i64 firstRow = floorToTile((0.5 - box.top) * (f64)n), lastRow = ceilToTile((0.5 - box.bottom) * (f64)n);
  // A box of several worlds shows the same tiles again: a world on either
  // side is enough, and keeps the spiral's walk short.
  if (firstColumn < -n) firstColumn = -n;
  if (lastColumn > 2 * n) lastColumn = 2 * n;
  if (firstRow < -n) firstRow = -n;
  if (lastRow > 2 * n) lastRow = 2 * n;
  if (lastColumn < firstColumn || lastRow < firstRow) return;
  // The walk starts at the middle cell and spirals outward, so tiles near the centre come first in
  // the list. They get the free load slots first and, through lastUse, count as the most recently
  // used.
  i64 cx = (firstColumn + lastColumn) / 2, cy = (firstRow + lastRow) / 2;
  // These are the lines at which the legs turn, each pushed out by one when reached. From (5, 5)
  // the walk goes to (6, 5), (6, 4), (5, 4), (4, 4), (4, 5), (4, 6) and on to (5, 6).
  i64 right = cx + 1, top = cy - 1, left = cx - 1, bottom = cy + 1;
  i64 column = cx, row = cy;
  i32 direction = 0;  // east, north, west, south
  i32 viewCount = 0;
  for (;;) {
    bool inside = column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
    // The walk may leave the range and come back on another side, so one cell outside is not the
    // end. All four turning lines must lie beyond the range as well.
    if (top < firstRow && bottom > lastRow && left < firstColumn && right > lastColumn && !inside) break;
    // Once the list is full no later cell adds anything.
    if (viewCount >= TileViewListCapacity) break;
    if (inside) {
      TileRef t = {(u8)z, wrapIndex(column, n), wrapIndex(row, n)};
      // Different columns can wrap to the same tile: at zoom 0 every cell is 0/0/0.
      if (findWanted(list, t) < 0) {
        list->tiles[list->count] = t;
        list->hold[list->count] = 0;
        list->count += 1;
        viewCount += 1;
      }
    }
    switch (direction) {
      case 0:
        column += 1;
        if (column == right) direction = 1, right += 1;
        break;
      case 1:
        row -= 1;
        if (row == top) direction = 2, top -= 1;
        break;
      case 2:
        column -= 1;
        if (column == left) direction = 3, left -= 1;
        break;
      default:
        row += 1;
        if (row == bottom) direction = 0, bottom += 1;
    }
  }
}

i64 countOfflineTiles(f64 west, f64 east, f64 south, f64 north, i32 highestZoom) {
  // This has to stay in step with listOfflineTiles, since the done count is an index into that
  // sequence. A box of -0.25 to 0.25 each way up to zoom 2 has 1 + 4 + 9 = 14 tiles.
  i64 total = 0;
  if (highestZoom > TileDeepestZoom) highestZoom = TileDeepestZoom;
  for (i32 z = 0; z <= highestZoom; z += 1) {
    i64 n = 1ll << z;
    TileRange range = offlineRange(west, east, south, north, n);
    i64 c0 = range.c0, c1 = range.c1, r0 = range.r0, r1 = range.r1;
    if (c1 < c0 || r1 < r0) continue;
    total += (c1 - c0 + 1) * (r1 - r0 + 1);
  }
  return total;
}

i32 listOfflineTiles(f64 west, f64 east, f64 south, f64 north, i32 highestZoom, i64 from, TileRef* out,
                     i32 capacity, i64* firstIndex) {
  // Tiles are numbered in one sequence across the zooms, column by column and north to south
  // within a column. For a box of -0.25 to 0.25 each way and from = 3, zoom 0 is skipped with its
  // 1 tile, and zoom 1 starts at k = 2, which with 2 rows is column 1, row 0; firstIndex is 3.
  i32 count = 0;
  *firstIndex = -1;
  if (from < 0) from = 0;
  // Whole zooms before the start are skipped without visiting their tiles.
  i64 skipped = 0;
  if (highestZoom > TileDeepestZoom) highestZoom = TileDeepestZoom;
  for (i32 z = 0; z <= highestZoom && count < capacity; z += 1) {
    i64 n = 1ll << z;
    TileRange range = offlineRange(west, east, south, north, n);
    i64 c0 = range.c0, c1 = range.c1, r0 = range.r0, r1 = range.r1;
    if (c1 < c0 || r1 < r0) continue;
    i64 rows = r1 - r0 + 1, tilesInZoom = (c1 - c0 + 1) * rows;
    if (skipped + tilesInZoom <= from) {
      skipped += tilesInZoom;
      continue;
    }
    for (i64 k = from > skipped ? from - skipped : 0; k < tilesInZoom && count < capacity; k += 1) {
      if (*firstIndex < 0) *firstIndex = skipped + k;
      out[count] = TileRef{(u8)z, wrapIndex(c0 + k / rows, n), wrapIndex(r0 + k % rows, n)};
      count += 1;
    }
    skipped += tilesInZoom;
  }
  return count;
}

// Lists up to 128 tiles from 64 before the done count on; answers the list
// position of the done count's tile.
static i32 buildOfflineList(WantedList* list, const TileMaps* tiles) {
  // At a done count of 200 the list starts with tile 136 and the answer is 64; at 10 it starts
  // with tile 0 and the answer is 10.
  i64 first = -1;
  list->count = listOfflineTiles(tiles->offlineWest, tiles->offlineEast, tiles->offlineSouth, tiles->offlineNorth,
                                 tiles->offlineHighestZoom, (i64)tiles->offlineDoneCount - 64, list->tiles,
                                 TileViewListCapacity, &first);
  for (i32 i = 0; i < list->count; i += 1) list->hold[i] = 0;
  if (first < 0) return 0;
  return (i32)(tiles->offlineDoneCount - first);
}

void startOfflineDownload(TileMaps* tiles, f64 west, f64 east, f64 south, f64 north, i32 highestZoom) {
  tiles->offlineWest = west, tiles->offlineEast = east, tiles->offlineSouth = south, tiles->offlineNorth = north;
  tiles->offlineHighestZoom = highestZoom < 0 ? 0 : highestZoom > TileDeepestZoom ? TileDeepestZoom : highestZoom;
  tiles->offlineDoneCount = 0;
  tiles->offlineBatchMask = 0;
  tiles->offlineCompletionTime = 0;
  // Recent failures no longer hold tiles back, so the new run can ask for them at once.
  tiles->logWriteIndex = tiles->logStartIndex = 0;
  tiles->offlineActive = 1;
}

void stopOfflineDownload(TileMaps* tiles) { tiles->offlineActive = 0; }

i32 chooseTileZoom(u32 tileSize, f64 scale) {
  f64 t = tileSize ? tileSize : 256;
  if (t * std::ldexp(1.0, 20) <= scale) return 21;
  if (!(t * 2 <= scale)) return 0;
  // scale is the width of the world in pixels. With 256 texel tiles and a scale of 3000, 256 * 8 =
  // 2048 fits and 4096 does not, giving zoom 3.
  i32 z = 1;
  while (z < 20 && t * std::ldexp(1.0, z + 1) <= scale) z += 1;
  return z;
}

// ---- Drawing -------------------------------------------------------------------------------------

static void drawTile(const TileCacheSlot* slot, const PanZoomView* view, f32 depth, RendererInterface* renderer) {
  f64 n = std::ldexp(1.0, slot->tile.z);
  f64 x0 = slot->tile.x / n - 0.5, x1 = (slot->tile.x + 1) / n - 0.5;
  f64 south = 0.5 - (slot->tile.y + 1) / n, north = 0.5 - slot->tile.y / n;
  f64 cx = (x0 + x1) / 2;
  // The tile is drawn once, at the copy of the world nearest the view's centre. Both edges shift
  // by the same amount, so it keeps its width.
  f64 moved = wrapTurnNear(cx, view->centre.x);
  // Half a turn exactly east of the centre stays there.
  if (moved <= view->centre.x - 0.5) moved += 1;
  x0 += moved - cx, x1 += moved - cx;
  const DrawPoint64 world[4] = {{x0, north}, {x0, south}, {x1, south}, {x1, north}};
  DrawPoint corners[4];
  for (i32 i = 0; i < 4; i += 1) {
    // The centre is subtracted in f64 before narrowing to f32; at deep zooms the absolute
    // coordinates differ too little for f32 to tell them apart.
    f64 dx = world[i].x - view->centre.x, dy = world[i].y - view->centre.y;
    corners[i] = DrawPoint{(f32)(view->screenCentre.x + view->scale * (dx * view->rotationCos - dy * view->rotationSin)),
                           (f32)(view->screenCentre.y + view->scale * (dx * view->rotationSin + dy * view->rotationCos))};
  }
  static const DrawPoint texCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  drawTexturedQuad(1, slot->texture, (i32)slot->channels, (i32)slot->width, (i32)slot->height, corners, texCoords,
                   view->screenRect, depth, renderer->halfWindowWidth, renderer->halfWindowHeight,
                   &renderer->mapTextured2d, 0);
}

// The triangles this call added, newest first in the batch, put in the
// opposite order: in the offline mode the deepest zoom comes out on top.
static void reverseAddedTriangles(Textured2dBatch* batch, i32 before) {
  // The batch fills from the end of its arrays towards the front. With 10 triangles before and 14
  // now, lo and hi enclose the four added, and the earlier ten stay untouched.
  i32 lo = Textured2dTriangleCapacity - batch->triangleCount;
  i32 hi = Textured2dTriangleCapacity - 1 - before;
  while (lo < hi) {
    TextureKey key = batch->keys[lo];
    batch->keys[lo] = batch->keys[hi];
    batch->keys[hi] = key;
    for (i32 v = 0; v < 3; v += 1) {
      Textured2dVertex vertex = batch->vertices[lo * 3 + v];
      batch->vertices[lo * 3 + v] = batch->vertices[hi * 3 + v];
      batch->vertices[hi * 3 + v] = vertex;
    }
    lo += 1, hi -= 1;
  }
}

static DrawRect drawAttribution(f32 x, f32 y, f32 depth, const PanZoomView* view, RendererInterface* renderer,
                                const BasemapRecord* record) {
  // An empty rectangle tells the caller that no text was drawn.
  if (record->attribution.length == 0) return DrawRect{};
  // Outlined in white, so it reads over any tiles or none.
  TextStyle style = {};
  style.color = TextOnLightColor;
  style.outlineColor = LightTextOutlineColor;
  style.selectionColor = TextSelectionColor;
  style.size = 20;
  style.outlineWidth = 0.12f;
  TextLayoutResult result;
  DrawPoint at = {view->screenRect.left + x + 2, view->screenRect.bottom + y};
  drawAlignedText(&result, record->attribution, AnchorBottomLeft, at, depth + 0.01953125f, &view->screenRect, &style,
                  renderer);
  return result.bounds;
}

DrawRect tileMaps(f32 attributionX, f32 attributionY, f32 depth, const PanZoomView* view, Platform* platform,
                  RendererInterface* renderer, DownloadTable* downloads, TileMaps* tiles,
                  const Preferences* preferences) {
  beginProfilingRegionWithStackCheck("Tile Maps");
  TileCallContext c = {platform, renderer, downloads, tiles, preferences, &preferences->basemap, 0};
  i64 now = getMicrosecondsSinceStart();
  if (tiles->tileSize == 0) tiles->tileSize = 256;
  if (!tiles->nomediaWritten) {
    // On Android a .nomedia file keeps the media scanner from listing a folder's images. The flag
    // is set first because its own byte is the file's content; a local variable could be gone
    // before the queue gets to it.
    tiles->nomediaWritten = 1;
    String path = makeString("Tile Maps/.nomedia");
    queueFileSave(&path, "application/octet-stream", (u8*)&tiles->nomediaWritten, 1, 1, 0, SaveModeOverwrite,
                  &platform->fileService.saveQueue, nullptr);
  }
  expireRequestLog(tiles, now);
  tiles->offlineBatchMask = 0;

  static WantedList list;  // window thread only; cleared each call
  list.count = 0;
  i32 offset = 0;
  i32 z = 0;
  if (tiles->offlineActive) {
    offset = buildOfflineList(&list, tiles);
    // In this mode z only picks the record for the attribution at the end.
    z = tiles->offlineHighestZoom + 1;
  } else {
    z = chooseTileZoom(tiles->tileSize, view->scale);
    i32 maxZoom = cappedZoom(c.basemap->maxZoom);
    if (z > maxZoom) z = maxZoom;
    buildViewList(&list, view, z);
  }
  // The counter moves on by as much as the list can hold. lastUse is the new counter minus the
  // list position, so even the last tile of this call ranks above those of the call before, and
  // earlier positions rank above later ones.
  tiles->useCounter += TileWantedListCapacity;
  i32 trianglesBefore = renderer->mapTextured2d.triangleCount;

  // list.count grows during the loop: while there is room an uncached tile appends its parent, so
  // coarser tiles stand in until one is cached or zoom 0 is reached.
  for (i32 i = 0; i < list.count; i += 1) {
    TileRef t = list.tiles[i];
    i32 cached = findCachedTile(tiles, t);
    if (cached >= 0) {
      // Bit k stands for the tile k places after the done count. A cached tile was read back from
      // its file, so it is on disk.
      if (tiles->offlineActive && i >= offset && i - offset < 64) tiles->offlineBatchMask |= 1ull << (i - offset);
      TileCacheSlot* slot = &tiles->cache[cached];
      if (slot->texture) drawTile(slot, view, depth, renderer);
      slot->lastUse = tiles->useCounter - (u64)i;
      continue;
    }
    u32 loading = 0;
    if (list.count <= TileWantedListCapacity - 1) {
      u32 hold = list.hold[i];
      if (c.noFurtherLoads || hold) {
        loading = hold;
      } else {
        loading = startTileLoad(&c, t);
      }
    }
    if (t.z > 0) {
      TileRef parent = {(u8)(t.z - 1), t.x / 2, t.y / 2};
      i32 at = findWanted(&list, parent);
      if (at < 0) {
        if (list.count < TileWantedListCapacity) {
          list.tiles[list.count] = parent;
          list.hold[list.count] = (u8)loading;
          list.count += 1;
        }
      } else if (!loading) {
        // Up to four children share a parent; one that is not loading is enough to lift the hold.
        list.hold[at] = 0;
      }
    }
  }

  if (tiles->offlineActive) {
    reverseAddedTriangles(&renderer->mapTextured2d, trianglesBefore);
    // The expired entries: from the write index up to the start index, the
    // whole ring when no entry is live.
    i32 expired = (u8)(tiles->logStartIndex - tiles->logWriteIndex);
    if (expired == 0) expired = TileRequestLogCount;
    for (i32 k = 0; k < expired; k += 1) {
      u8 e = (u8)(tiles->logWriteIndex + k);
      // A tile answered with 404 does not exist on the server, so it counts as done; waiting for
      // it would keep the run from finishing.
      if (!textNamesHttp404(tiles->logTexts[e])) continue;
      for (i32 i = offset; i < list.count && i - offset < 64; i += 1) {
        if (sameTile(tiles->logTiles[e], list.tiles[i])) tiles->offlineBatchMask |= 1ull << (i - offset);
      }
    }
    // Only an unbroken run from the lowest bit moves the count. A mask of 1011 in binary moves it
    // by 2 and leaves 10: the tile behind the gap waits until the gap is filled.
    while (tiles->offlineBatchMask & 1) {
      tiles->offlineBatchMask >>= 1;
      tiles->offlineDoneCount += 1;
    }
    i64 total = countOfflineTiles(tiles->offlineWest, tiles->offlineEast, tiles->offlineSouth, tiles->offlineNorth,
                                  tiles->offlineHighestZoom);
    // An area without tiles has a total of 0 and is complete in the first call.
    if (tiles->offlineDoneCount >= total) {
      tiles->offlineActive = 0;
      tiles->offlineCompletionTime = now;
    }
  }

  // Loads advance after the drawing, since installing a tile may push another out of the cache and
  // release its texture. A tile installed here is first drawn by a later call.
  for (i32 i = 0; i < TileLoadSlotCount; i += 1) {
    if (tiles->loadOccupancy >> i & 1) advanceLoad(&c, i);
  }

  // A built-in basemap may stand in at this zoom, and then its attribution is the one shown.
  DrawRect attribution = drawAttribution(attributionX, attributionY, depth, view, renderer, basemapForZoom(c.basemap, z));
  endProfilingRegion("Tile Maps");
  return attribution;
}
