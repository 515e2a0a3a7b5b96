/*
 * Builds a window, a view and zeroed records for driving tileMaps without a real renderer or
 * network. A test places the view with setView, fills cache slots with cacheTile, runs call and
 * then reads the result back from the renderer's triangle batch with drawnTextures. The box owns
 * its records, and they persist between calls, so triangles and cache state carry over from one
 * call to the next.
 */
#pragma once
// The records one tileMaps call reads, on the heap (they are large), and a
// plain north-up view over a window.
#include <stdlib.h>

#include <vector>

#include "Foundation/ImageDecodeResult.h"
#include "Maps/TileMaps.h"
#include "Network/DownloadTable.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

struct MapBox {
  Platform* platform;
  RendererInterface* renderer;
  DownloadTable* downloads;
  TileMaps* tiles;
  Preferences* preferences;
  PanZoomView view;
  MapBox(f32 width = 1000, f32 height = 800) {
    platform = (Platform*)calloc(1, sizeof(Platform));
    renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
    downloads = (DownloadTable*)calloc(1, sizeof(DownloadTable));
    tiles = (TileMaps*)calloc(1, sizeof(TileMaps));
    preferences = (Preferences*)calloc(1, sizeof(Preferences));
    setDefaultSettings(preferences);
    renderer->windowWidth = (i32)width, renderer->windowHeight = (i32)height;
    renderer->halfWindowWidth = width / 2, renderer->halfWindowHeight = height / 2;
    renderer->windowRect = DrawRect{0, width, 0, height};
    view = PanZoomView{};
    view.rotationCos = 1;
    view.screenRect = DrawRect{0, width, 0, height};
    view.screenCentre = DrawPoint{width / 2, height / 2};
    // Must come after screenRect is set, since setView derives the visible box from it. With the
    // default 1000 by 800 window at scale 1000, the box reaches 0.5 either side of the centre and
    // 0.4 above and below.
    setView(0, 0, 1000);
  }
  ~MapBox() {
    for (i32 i = 0; i < TileCacheSlotCount; i += 1) {
      if (tiles->cache[i].pixels) freePages(tiles->cache[i].pixels);
    }
    free(platform);
    free(renderer);
    free(downloads);
    free(tiles);
    free(preferences);
  }
  // A copy would hold the same pointers and free them a second time.
  MapBox(const MapBox&) = delete;
  MapBox& operator=(const MapBox&) = delete;
  // Centre and scale; the visible box follows from the window.
  void setView(f64 x, f64 y, f64 scale) {
    view.centre = DrawPoint64{x, y};
    view.scale = scale;
    f64 halfWidth = (view.screenRect.right - view.screenRect.left) / 2 / scale;
    f64 halfHeight = (view.screenRect.top - view.screenRect.bottom) / 2 / scale;
    view.visibleBounds = WorldBox{x - halfWidth, x + halfWidth, y - halfHeight, y + halfHeight};
  }
  // A tile in cache slot i, as if decoded, with texture handle texture.
  void cacheTile(i32 i, TileRef t, u32 texture, u64 lastUse = 0) {
    // The slot's pixels pointer is left alone, so the destructor frees nothing for a tile placed
    // here.
    TileCacheSlot* slot = &tiles->cache[i];
    slot->tile = t;
    slot->texture = texture;
    slot->width = slot->height = 256;
    slot->channels = 3;
    slot->lastUse = lastUse;
    // One occupancy bit per slot, 64 to a word: slot 70 is bit 6 of word 1.
    tiles->cacheOccupancy[i / 64] |= 1ull << (i % 64);
  }
  void call() { tileMaps(5, 0, 0.01f, &view, platform, renderer, downloads, tiles, preferences); }
  // Texture handles drawn by the calls so far, oldest quad first.
  std::vector<u32> drawnTextures() const {
    std::vector<u32> out;
    const Textured2dBatch& b = renderer->mapTextured2d;
    for (i32 n = 0; n < b.triangleCount; n += 1) {
      // The batch fills from the end of its arrays, so triangle 0 has the last key. Halving drops
      // the key's low bit and leaves the texture handle.
      u32 handle = b.keys[Textured2dTriangleCapacity - 1 - n] / 2;
      // Folds a quad's two triangles into one entry; neighbouring quads that share a texture merge
      // as well.
      if (out.empty() || out.back() != handle) out.push_back(handle);
    }
    return out;
  }
};
