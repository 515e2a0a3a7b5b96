// CPU time of the map's per-frame drawing: a frame of two map views drawing
// 200 cached basemap tiles between them, and one vector overlay of 10,000
// line segments and 2,000 markers. Neither waits on anything: the tiles are
// in the cache and the overlay is in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/PngWriter.h"
#include "Maps/TileMaps.h"
#include "Network/DnsClient.h"
#include "Network/DownloadDriver.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "Maps/VectorOverlay.h"
#include "Network/DownloadTable.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

// Times the per-frame CPU work of map views. MapFrame holds the state one frame needs, with a tile
// cache filled by hand, and the first benchmark draws its two views again and again. The overlay
// benchmark builds its own overlay and renderer. LoadingFrames wraps a MapFrame, empties that
// cache and points the basemap at a given address; its frame() is then driven against a silent
// local server in one benchmark and against PNG files on disk in the other.
struct MapFrame {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  DownloadTable* downloads = (DownloadTable*)calloc(1, sizeof(DownloadTable));
  TileMaps* tiles = (TileMaps*)calloc(1, sizeof(TileMaps));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  PanZoomView views[2] = {};
  MapFrame() {
    setDefaultSettings(preferences);
    const f32 size = 2304;  // nine 256-pixel tiles across, parts of ten
    renderer->halfWindowWidth = renderer->halfWindowHeight = size / 2;
    renderer->windowRect = DrawRect{0, size, 0, size};
    for (i32 v = 0; v < 2; v += 1) {
      PanZoomView& view = views[v];
      view.screenRect = DrawRect{0, size, 0, size};
      view.screenCentre = DrawPoint{size / 2, size / 2};
      view.scale = 256.0 * 16;  // zoom 4
      // The second view lies 0.001 * 4096, about four pixels, to the side, so both need nearly the
      // same tiles.
      view.centre = DrawPoint64{0.1 + 0.001 * v, 0.1};
      // 1152 / 4096 = 0.28125 of the world's width on each side of the centre.
      f64 half = size / 2 / view.scale;
      view.visibleBounds = WorldBox{view.centre.x - half, view.centre.x + half, 0.1 - half, 0.1 + half};
      // The views start zeroed; an unrotated map needs a cosine of 1.
      view.rotationCos = 1;
    }
    // Every tile of both views in the cache.
    i32 slot = 0;
    // With x from -0.5 to 0.5 over 16 columns, the first view begins at (0.1 - 0.28125 + 0.5) * 16
    // = 5.1 and ends at 14.1. Columns 5 to 15 and rows 1 to 11 therefore cover both views with
    // some to spare, 121 tiles if the cache has the slots.
    for (i32 column = 5; column <= 15 && slot < TileCacheSlotCount; column += 1) {
      for (i32 row = 1; row <= 11 && slot < TileCacheSlotCount; row += 1) {
        TileCacheSlot* s = &tiles->cache[slot];
        s->tile = TileRef{4, column, row};
        // Made-up texture numbers, starting at 1 so that no tile gets zero.
        s->texture = (u32)slot + 1;
        s->width = s->height = 256;
        s->channels = 3;
        // One bit per slot in 64-bit words: slot 70 is bit 6 of word 1.
        tiles->cacheOccupancy[slot / 64] |= 1ull << (slot % 64);
        slot += 1;
      }
    }
  }
  // The blocks are owned through raw pointers, so a copy of this struct would free them twice.
  ~MapFrame() {
    free(platform);
    free(renderer);
    free(downloads);
    free(tiles);
    free(preferences);
  }
};

void BM_TileFrameTwoViews_Ours(benchmark::State& state) {
  MapFrame f;
  i32 drawn = 0;
  for (auto _ : state) {
    // Cleared once per frame, not per view, so the count covers both views and does not grow from
    // frame to frame.
    f.renderer->mapTextured2d.triangleCount = 0;
    for (PanZoomView& view : f.views) {
      tileMaps(5, 0, 0.01f, &view, f.platform, f.renderer, f.downloads, f.tiles, f.preferences);
    }
    drawn = f.renderer->mapTextured2d.triangleCount / 2;
    benchmark::DoNotOptimize(drawn);
  }
  // Two views of about 100 tiles each should give nearly 200. A set load bit means that a tile was
  // missing from the cache and its load had begun, which would make this a different measurement.
  if (drawn < 190 || f.tiles->loadOccupancy != 0) state.SkipWithError("the views did not draw cached tiles only");
  state.counters["tiles"] = drawn;
}
BENCHMARK(BM_TileFrameTwoViews_Ours)->Unit(benchmark::kMicrosecond);

void BM_DrawVectorOverlay_Ours(benchmark::State& state) {
  VectorOverlay* overlay = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  // A fixed seed, so each run draws the same overlay.
  srand(1);
  auto random = [] { return (f64)rand() / RAND_MAX; };
  for (i32 i = 0; i < 10000; i += 1) {
    f64 x = 0.1 + 0.01 * random(), y = 0.1 + 0.01 * random();
    overlay->segments[i] = OverlaySegment{x, y, x + 0.0005, y + 0.0003, 0xFF00FFFFu, 2};
  }
  overlay->segmentCount = 10000;
  overlay->iconCount = 1;
  overlay->icons[0] = OverlayIcon{0, 32, 32, 1, 1, {}};
  overlay->styleCount = 1;
  overlay->styles[0] = OverlayMarkerStyle{0, {}, 1, 0.5f, 0, 1, 1};
  for (i32 i = 0; i < 2000; i += 1) {
    overlay->markers[i] =
        OverlayMarker{0, {}, 0.1 + 0.01 * random(), 0.1 + 0.01 * random(), makeString("Marker"), 0.00001};
  }
  overlay->markerCount = 2000;
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  renderer->halfWindowWidth = 960, renderer->halfWindowHeight = 540;
  PanZoomView view = {};
  view.screenRect = DrawRect{0, 1920, 0, 1080};
  view.screenCentre = DrawPoint{960, 540};
  // The window shows 1920 / 150000 = 0.0128 by 0.0072 units around the middle of a square 0.01
  // wide: the whole width of the data, but only about 72% of its height.
  view.scale = 150000;
  view.centre = DrawPoint64{0.105, 0.105};
  view.rotationCos = 1;
  for (auto _ : state) {
    renderer->mapLine2d.vertexCount = renderer->mapLine2d.triangleCount = 0;
    renderer->markerTextured2d.triangleCount = 0;
    drawVectorOverlay(renderer, &view, overlay, 20, 0.31f);
    benchmark::DoNotOptimize(renderer->mapLine2d.vertexCount);
  }
  // About 1,440 of the 2,000 markers lie in view; at two triangles each that is 2,880, well above
  // this limit.
  if (renderer->markerTextured2d.triangleCount < 2000) state.SkipWithError("markers were not drawn");
  free(renderer);
  free(overlay);
}
BENCHMARK(BM_DrawVectorOverlay_Ours)->Arg(0)->Unit(benchmark::kMicrosecond);

// One view's frames while its tiles load: the tile service and the download
// driver, both on the window thread, timed frame by frame on the wall clock;
// the file service's pass (its own thread in the program) runs between
// frames, untimed. Reports the mean frame and the worst one.
struct LoadingFrames {
  MapFrame f;
  DnsLookup* lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
  Socket* sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
  f64 worst = 0;
  LoadingFrames(const std::string& url) {
    const std::string& home = makeBenchHome("tiles");
    f.platform->fileService.documentsPath = stringFromCString((home + "/Documents").c_str());
    f.preferences->basemap.url = stringFromCString(url.c_str());
    f.preferences->basemap.subfolder = makeString("bench");
    f.preferences->basemap.saveAs = 0;  // png
    f.preferences->basemap.maxZoom = 19;
    f.preferences->basemap.minZoom = 0;
    // MapFrame's constructor has filled the cache. Slots and occupancy bits are both cleared, or
    // the tiles would count as present and no load would start.
    for (i32 slot = 0; slot < TileCacheSlotCount; slot += 1) f.tiles->cache[slot] = TileCacheSlot{};
    memset(f.tiles->cacheOccupancy, 0, sizeof f.tiles->cacheOccupancy);
  }
  ~LoadingFrames() {
    for (i32 i = 0; i < DownloadConnectionCount; i += 1) closeSocket(&sockets[i]);
    free(lookups);
    free(sockets);
  }
  f64 frame() {
    auto start = std::chrono::steady_clock::now();
    f.renderer->mapTextured2d.triangleCount = 0;
    tileMaps(5, 0, 0.01f, &f.views[0], f.platform, f.renderer, f.downloads, f.tiles, f.preferences);
    downloadFiles(f.downloads, lookups, sockets, DownloadConnectionCount);
    // The clock stops here, before the file service's pass.
    f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
    if (seconds > worst) worst = seconds;
    runFileServicePass(&f.platform->fileService);
    return seconds;
  }
};

// Eight loads whose downloads hang: the server takes the connections and
// never answers.
void BM_TileFrameEightLoadsStalled_Ours(benchmark::State& state) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free port, and getsockname reads it back for the address
  // below. The system completes connections within the backlog of 16 by itself, so clients connect
  // although accept is never called.
  if (bind(server, (sockaddr*)&address, sizeof address) != 0 || listen(server, 16) != 0 ||
      getsockname(server, (sockaddr*)&address, &length) != 0) {
    state.SkipWithError("no listening socket");
    close(server);
    return;
  }
  LoadingFrames frames("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/{z}/{x}/{y}.png");
  // Up to 2,000 frames a millisecond apart, at least two seconds, for eight loads to start.
  for (i32 i = 0; i < 2000 && __builtin_popcountll(frames.f.tiles->loadOccupancy) < 8; i += 1) {
    frames.frame();
    usleep(1000);
  }
  if (__builtin_popcountll(frames.f.tiles->loadOccupancy) < 8) state.SkipWithError("eight loads did not start");
  // Forgets the frames of the start-up, so the worst one comes from the stalled state alone.
  frames.worst = 0;
  for (auto _ : state) {
    // Only the time frame() returns is counted, not the sleep.
    state.SetIterationTime(frames.frame());
    usleep(1000);
  }
  state.counters["loads"] = __builtin_popcountll(frames.f.tiles->loadOccupancy);
  state.counters["worstFrameMs"] = frames.worst * 1000;
  close(server);
}
// The count is fixed because the library would otherwise repeat these short frames until their own
// time added up to its minimum, with a sleep of a millisecond in each.
BENCHMARK(BM_TileFrameEightLoadsStalled_Ours)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Frames that read the view's hundred tiles from disk and decode them (256 x 256
// PNGs of noise and gradients), from an empty cache until all are drawn.
void BM_TileFrameDecodingTiles_Ours(benchmark::State& state) {
  LoadingFrames frames("https://127.0.0.1:1/{z}/{x}/{y}.png");
  // Has to match the folder the tile service reads: the documents path and subfolder set in
  // LoadingFrames, then the zoom level, 4.
  std::string folder = benchHome().path + "/Documents/Sorvane/Tile Maps/bench/4/";
  std::vector<u8> pixels(256 * 256 * 3);
  std::vector<u8> file(1 << 20);
  u32 seed = 1;
  for (i32 x = 0; x < 16; x += 1) {
    for (i32 y = 0; y < 16; y += 1) {
      for (size_t i = 0; i < pixels.size(); i += 1) {
        seed = seed * 1103515245 + 12345;
        // i / 3 % 256 is the pixel's column, a gradient; the noise adds 0 to 31 and the tile's
        // position shifts the whole. The cast wraps the sum: 200 + 20 + 80 + 20 = 320 is stored as
        // 64.
        pixels[i] = (u8)((i / 3 % 256) + ((seed >> 16) & 31) + x * 8 + y * 4);
      }
      ByteWriter w = makeByteWriter(file.data(), (i64)file.size());
      String error;
      writePng(&error, pixels.data(), 256, 256, 1, 3, 3, &w);
      std::filesystem::create_directories(folder + std::to_string(x));
      // The buffer is reused for each tile, so only the first w.position bytes belong to this one.
      std::ofstream(folder + std::to_string(x) + "/" + std::to_string(y) + ".png", std::ios::binary)
          .write((const char*)file.data(), w.position);
    }
  }
  i32 decoded = 0;
  for (auto _ : state) {
    // A frame whose tile is in the cache draws it; start over once all are.
    if (frames.f.renderer->mapTextured2d.triangleCount >= 2 * 90 && frames.f.tiles->loadOccupancy == 0) {
      resetTileMapsForNewBasemap(frames.f.tiles, frames.f.renderer);
      decoded += frames.f.renderer->mapTextured2d.triangleCount / 2;
    }
    // The reset above lies outside frame(), so its cost is not counted.
    state.SetIterationTime(frames.frame());
  }
  state.counters["tilesDecoded"] = decoded;
  state.counters["worstFrameMs"] = frames.worst * 1000;
}
BENCHMARK(BM_TileFrameDecodingTiles_Ours)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
