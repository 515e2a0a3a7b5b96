#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Foundation/DateTime.h"
#include "MapsTestSupport.h"
#include "Platform/FileService.h"
#include "TestSupport.h"

TEST(TileMaps, ZoomFollowsScaleAndTileSize) {
  const struct {
    u32 tileSize;
    f64 scale;
    i32 zoom;
  } cases[] = {
      {256, 700, 1},           {256, 400, 0},         {256, 511, 0},  {256, 512, 1},
      {256, 1024, 2},          {512, 1024, 1},        {0, 700, 1},    {256, 256.0 * (1 << 20), 21},
      {256, 256.0 * (1 << 20) - 1, 19}, {256, 1e300, 21}, {256, NAN, 0}, {256, -5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseTileZoom(c.tileSize, c.scale), c.zoom) << c.tileSize << " " << c.scale;
}

TEST(TileMaps, MaxZoomOfTheBasemapLimitsTheView) {
  MapBox box;
  box.preferences->basemap.maxZoom = 3;
  box.setView(0.1, 0.1, 256.0 * (1 << 21));
  box.call();
  ASSERT_NE(box.tiles->loadOccupancy, 0u);
  EXPECT_EQ(box.tiles->loads[7].tile.z, 3);
  // Zooms from the settings are capped at 21.
  MapBox deep;
  deep.preferences->basemap.maxZoom = 250;
  deep.setView(0.1, 0.1, 1e12);
  deep.call();
  EXPECT_EQ(deep.tiles->loads[7].tile.z, 21);
}

TEST(TileMaps, HugeOrEmptyViewBoxesListFewTiles) {
  const WorldBox boxes[] = {{-1e300, 1e300, -1e300, 1e300}, {NAN, NAN, NAN, NAN}, {0.2, 0.1, 0.2, 0.1}};
  for (const WorldBox& b : boxes) {
    MapBox box;
    box.setView(0, 0, 100);  // z 0
    box.view.visibleBounds = b;
    box.call();
    EXPECT_LE(__builtin_popcountll(box.tiles->loadOccupancy), 1);
  }
}

TEST(TileMaps, ViewTilesLoadFromTheCentreEightAtATime) {
  MapBox box;
  // z 2 over the whole world: columns and rows 0..4 wrap onto 4 x 4 tiles.
  box.setView(0, 0, 1024);
  box.view.visibleBounds = WorldBox{-0.5, 0.5, -0.5, 0.5};
  box.call();
  EXPECT_EQ(box.tiles->loadOccupancy, 0xFFu);
  // The centre first, into the highest free slot; then east, then north.
  EXPECT_EQ(box.tiles->loads[7].tile.z, 2);
  EXPECT_EQ(box.tiles->loads[7].tile.x, 2);
  EXPECT_EQ(box.tiles->loads[7].tile.y, 2);
  EXPECT_EQ(box.tiles->loads[6].tile.x, 3);
  EXPECT_EQ(box.tiles->loads[6].tile.y, 2);
  EXPECT_EQ(box.tiles->loads[5].tile.x, 3);
  EXPECT_EQ(box.tiles->loads[5].tile.y, 1);
  EXPECT_EQ(text(box.tiles->loads[7].request->path), "Tile Maps/naip/2/2/2.png");
  // Every load reads its file first.
  for (const TileLoadSlot& slot : box.tiles->loads) EXPECT_EQ(slot.state, (u32)TileLoadReading);
  // A second call starts nothing new while the eight are busy.
  box.call();
  EXPECT_EQ(box.tiles->loadOccupancy, 0xFFu);
  EXPECT_EQ(box.tiles->loads[7].tile.x, 2);
}

TEST(TileMaps, CachedAncestorStandsInForMissingTiles) {
  MapBox box;
  box.setView(0.01, 0.01, 1024);  // z 2 around the centre
  box.cacheTile(0, TileRef{1, 1, 0}, 5);
  box.cacheTile(1, TileRef{0, 0, 0}, 6);
  box.call();
  std::vector<u32> drawn = box.drawnTextures();
  // The parent of the centre tile (2, 2, 1) is drawn first; the root after it.
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], 5u);
  EXPECT_EQ(drawn.back(), 6u);
}

TEST(TileMaps, CachedTileIsDrawnOnItsCellAndStamped) {
  MapBox box(512, 512);
  box.setView(0.01, 0.01, 512);  // z 1: 512 px per world
  box.cacheTile(3, TileRef{1, 1, 0}, 9);
  box.call();
  const Textured2dBatch& b = box.renderer->mapTextured2d;
  ASSERT_GE(b.triangleCount, 2);
  EXPECT_EQ(b.keys[Textured2dTriangleCapacity - 1], 9 * 2 + 1);
  // Its north-west corner: x 0 (column 1 at z 1), y 0.5, in clip space.
  const Textured2dVertex& v = b.vertices[(Textured2dTriangleCapacity - 1) * 3];
  f32 px = 256 + (f32)((0 - 0.01) * 512), py = 256 + (f32)((0.5 - 0.01) * 512);
  EXPECT_NEAR(v.x, (px - 256) / 256, 1e-4);
  EXPECT_NEAR(v.y, std::fmin((py - 256) / 256, 1.0f), 1e-4);
  EXPECT_EQ(box.tiles->cache[3].lastUse, box.tiles->useCounter - 0);
}

TEST(TileMaps, ViewAcrossTheAntimeridianUsesWrappedTilesNearTheCentre) {
  MapBox box(512, 512);
  box.setView(0.5, 0.01, 1024);  // z 2, centred on the antimeridian
  box.cacheTile(0, TileRef{2, 0, 1}, 3);  // just east of the antimeridian
  box.cacheTile(1, TileRef{2, 3, 1}, 4);  // just west of it
  box.call();
  std::vector<u32> drawn = box.drawnTextures();
  ASSERT_EQ(drawn.size(), 2u);
  const Textured2dBatch& b = box.renderer->mapTextured2d;
  // Both quads lie on the screen: the western tile left of the centre, the
  // eastern one right of it.
  for (i32 n = 0; n < b.triangleCount; n += 1) {
    i32 slot = Textured2dTriangleCapacity - 1 - n;
    for (i32 k = 0; k < 3; k += 1) {
      const Textured2dVertex& v = b.vertices[slot * 3 + k];
      if (b.keys[slot] / 2 == 3) {
        EXPECT_GE(v.x, -1e-4);
      }
      if (b.keys[slot] / 2 == 4) {
        EXPECT_LE(v.x, 1e-4);
      }
    }
  }
}

TEST(TileMaps, LeastRecentlyDrawnSlotIsReplaced) {
  MapBox box;
  for (i32 i = 0; i < TileCacheSlotCount; i += 1) box.cacheTile(i, TileRef{5, i, 0}, 0, 1000 + (u64)i);
  box.tiles->cache[40].lastUse = 10;
  box.tiles->cache[70].lastUse = 10;
  static u8 pixels[512 * 512 * 3];
  ImageDecodeResult image = {512, 512, 512 * 3, 3, pixels, {}};
  installDecodedTile(box.tiles, TileRef{6, 1, 1}, &image, box.renderer);
  EXPECT_EQ(box.tiles->cache[40].tile.z, 6);
  EXPECT_EQ(box.tiles->cache[70].tile.z, 5);
  EXPECT_EQ(box.tiles->tileSize, 512u);
  EXPECT_NE(box.tiles->cache[40].texture, 0u);
  // The next call chooses one zoom less for the same scale.
  EXPECT_EQ(chooseTileZoom(box.tiles->tileSize, 1024), 1);
}

TEST(TileMaps, BasemapChangeEmptiesCacheAndLogAndDropsLoadsInFlight) {
  MapBox box;
  static u8 pixels[256 * 256 * 3];
  ImageDecodeResult image = {256, 256, 256 * 3, 3, pixels, {}};
  installDecodedTile(box.tiles, TileRef{1, 0, 0}, &image, box.renderer);
  u32 texture = box.tiles->cache[0].texture;
  recordTileFailure(makeString("x"), TileRef{1, 1, 1}, box.tiles);
  box.setView(0.01, 0.01, 700);
  box.call();
  u64 loads = box.tiles->loadOccupancy;
  ASSERT_NE(loads, 0u);
  resetTileMapsForNewBasemap(box.tiles, box.renderer);
  EXPECT_EQ(box.tiles->cacheOccupancy[0], 0u);
  EXPECT_EQ(box.tiles->logWriteIndex, 0);
  EXPECT_EQ(box.renderer->textureUploads.slots[texture - 1].releaseFlag, 1u);
  EXPECT_EQ(box.tiles->loadOccupancy, loads);
  // The reads in flight finish under the old generation: freed, nothing kept.
  for (i32 i = 0; i < TileLoadSlotCount; i += 1) {
    if (loads >> i & 1) box.tiles->loads[i].request->status = FileStatusNotFound;
  }
  box.call();
  for (i32 i = 0; i < TileLoadSlotCount; i += 1) {
    if (loads >> i & 1) {
      EXPECT_EQ(box.tiles->loads[i].state, (u32)TileLoadReading);
    }
  }
  EXPECT_EQ(box.downloads->used, 0u);
}

TEST(TileMaps, FailedTileIsHeldBackAndItsParentLoads) {
  MapBox box;
  box.setView(0.01, 0.01, 700);  // z 1; centre tile (1, 1, 0)
  recordTileFailure(makeString("Failed to download: x"), TileRef{1, 1, 0}, box.tiles);
  box.call();
  bool centre = false, parent = false;
  for (const TileLoadSlot& slot : box.tiles->loads) {
    centre = centre || (slot.tile.z == 1 && slot.tile.x == 1 && slot.tile.y == 0);
    parent = parent || (slot.tile.z == 0);
  }
  EXPECT_FALSE(centre);
  EXPECT_TRUE(parent);
}

TEST(TileMaps, UnsafeFolderReadsNothingAndSaysWhy) {
  const char* folders[] = {"../x", "a/b", "..", "a\\b", "a\nb"};
  for (const char* folder : folders) {
    MapBox box;
    box.preferences->basemap.subfolder = stringFromCString(folder);
    box.setView(0.01, 0.01, 700);
    box.call();
    EXPECT_EQ(box.tiles->loadOccupancy, 0u) << folder;
    EXPECT_EQ(box.platform->fileService.documentsTable.occupied[0], 0u) << folder;
    EXPECT_NE(text(newestTileFailure(box.tiles)).find("Basemap folder"), std::string::npos) << folder;
  }
}

TEST(MapView, RequestLogKeepsThe255Newest) {
  TileMaps* tiles = (TileMaps*)calloc(1, sizeof(TileMaps));
  recordTileFailure(makeString("first"), TileRef{1, 0, 0}, tiles);
  EXPECT_EQ(tiles->logWriteIndex, 1);
  EXPECT_EQ(tiles->logStartIndex, 0);
  for (i32 i = 1; i < 300; i += 1) recordTileFailure(stringFromInteger(i), TileRef{2, i, 0}, tiles);
  EXPECT_EQ((u8)(tiles->logWriteIndex - tiles->logStartIndex), 255);
  EXPECT_EQ(text(newestTileFailure(tiles)), "299");
  EXPECT_EQ(text(tiles->logTexts[tiles->logStartIndex]), "45");
  free(tiles);
}

TEST(OfflineDownload, Http404TextsAreRecognised) {
  const struct {
    const char* text;
    u32 is404;
  } cases[] = {
      {"Failed to download: Server responded with HTTP code: 404", 1},
      {"Failed to download: server responded with http CODE:\t 404", 1},
      {"HTTP code: +404", 1},
      {"HTTP code: 4040", 0},
      {"HTTP code: 403", 0},
      {"HTTP code:", 0},
      {"HTTP code: x 404", 0},
      {"Failed to download: Not found", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(textNamesHttp404(stringFromCString(c.text)), c.is404) << c.text;
}

TEST(OfflineDownload, AreaEnumerationCounts) {
  // An area inside one tile down to z 2.
  f64 x = 0.1, y = 0.1;
  EXPECT_EQ(countOfflineTiles(x, x + 0.01, y, y + 0.01, 2), 3);
  // Across the antimeridian: two columns at every zoom, the eastern one
  // past n - 1 (at z 0 it wraps onto the same tile).
  EXPECT_EQ(countOfflineTiles(0.49, 0.51, 0.1, 0.11, 3), 2 + 2 + 2 + 2);
  // Deeper zooms are capped at 21 and counted in 64 bits.
  EXPECT_EQ(countOfflineTiles(-0.5, 0.4999, -0.4999, 0.5, 200), countOfflineTiles(-0.5, 0.4999, -0.4999, 0.5, 21));
  EXPECT_GT(countOfflineTiles(-0.5, 0.4999, -0.4999, 0.5, 21), (i64)INT32_MAX);
  // Boxes of any size or none at all are counted without overflow.
  EXPECT_GT(countOfflineTiles(-1e300, 1e300, -1e300, 1e300, 21), 0);
  EXPECT_GE(countOfflineTiles(NAN, NAN, NAN, NAN, 5), 0);
  TileRef few[4];
  i64 first = 0;
  EXPECT_EQ(listOfflineTiles(-1e300, 1e300, -1e300, 1e300, 21, 1ll << 40, few, 4, &first), 4);
}

TEST(OfflineDownload, CachedTilesCountDoneAndTheDownloadFinishes) {
  MapBox box;
  f64 x = 0.1, y = 0.1;
  startOfflineDownload(box.tiles, x, x + 0.01, y, y + 0.01, 2);
  // z 0 and z 1 are cached; z 2 is missing.
  box.cacheTile(0, TileRef{0, 0, 0}, 1);
  box.cacheTile(1, TileRef{1, 1, 0}, 2);
  box.call();
  EXPECT_EQ(box.tiles->offlineDoneCount, 2);
  EXPECT_EQ(box.tiles->offlineActive, 1u);
  // The deepest tile is loading, in the highest slot.
  EXPECT_EQ(box.tiles->loads[7].tile.z, 2);
  // Its quads come before the coarser ones: drawn on top.
  std::vector<u32> drawn = box.drawnTextures();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], 2u);
  box.cacheTile(2, TileRef{2, 2, 1}, 3);
  box.call();
  EXPECT_EQ(box.tiles->offlineDoneCount, 3);
  EXPECT_EQ(box.tiles->offlineActive, 0u);
  EXPECT_NE(box.tiles->offlineCompletionTime, 0);
}

TEST(OfflineDownload, A404CountsOnceItsEntryHasExpired) {
  MapBox box;
  f64 x = 0.1, y = 0.1;
  startOfflineDownload(box.tiles, x, x + 0.01, y, y + 0.01, 1);
  box.cacheTile(0, TileRef{0, 0, 0}, 1);
  recordTileFailure(makeString("Failed to download: Server responded with HTTP code: 404"), TileRef{1, 1, 0},
                    box.tiles);
  box.call();
  EXPECT_EQ(box.tiles->offlineDoneCount, 1);
  // Six seconds on, the entry has expired and the tile counts done.
  box.tiles->logTimes[0] -= 6000001;
  box.call();
  EXPECT_EQ(box.tiles->offlineDoneCount, 2);
  EXPECT_EQ(box.tiles->offlineActive, 0u);
}
