// CPU time of the terrain's per-frame work over SRTM-sized maps (3601 x 3601
// texels of hills): the elevation manager's frame once its four maps are in,
// the copy of one parsed tile into its slot (the frame that stores a map),
// the mesh and quadtree of one tile on one worker, rays cast into it, the
// video drape with its two footprint rays, and the terrain overlay set-up of
// four maps. Nothing here waits on anything.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BenchHome.h"
#include "HillsTile.h"
#include "Maps/ElevationManager.h"
#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"
#include "Maps/TerrainOverlay.h"
#include "Platform/JobRing.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "Foundation/MathConstants.h"

namespace {

Tile& tile() {
  static Tile t;
  return t;
}

RendererInterface* frameRenderer() {
  static RendererInterface* r = [] {
    RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
    renderer->windowWidth = renderer->windowHeight = 2000;
    renderer->halfWindowWidth = renderer->halfWindowHeight = 1000;
    renderer->windowRect = DrawRect{0, 2000, 0, 2000};
    return renderer;
  }();
  return r;
}

PanZoomView mapView(MapPoint centre, f64 metresAcross) {
  PanZoomView view = makePanZoomView(WidgetId{});
  view.centre = DrawPoint64{centre.x, centre.y};
  view.scale = 2000 / (metresAcross / 28000000);
  view.screenRect = DrawRect{0, 2000, 0, 2000};
  view.screenCentre = DrawPoint{1000, 1000};
  return view;
}

void BM_BuildTileMesh_Ours(benchmark::State& state) {
  Tile& t = tile();
  GeocentricMesh mesh = {};
  for (auto _ : state) {
    buildElevationQuadtree(&mesh, &t.image, nullptr, nullptr);
    benchmark::DoNotOptimize(mesh.levels[0]->minimum[0]);
    state.PauseTiming();
    freeGeocentricMesh(&mesh);
    state.ResumeTiming();
  }
  state.counters["blockMB"] = (f64)geocentricMeshBlockSize(TileSide, TileSide) / 1e6;
}

// Rays from 50 to 1,000 m above the ground, from straight down to 60
// degrees off it, in every direction.
void BM_RaycastTile_Ours(benchmark::State& state) {
  const GeocentricMesh* meshes = tile().meshes();
  std::mt19937 random(204);
  std::uniform_real_distribution<f64> unit(0, 1);
  struct Ray {
    f64 origin[3], direction[3];
  };
  std::vector<Ray> rays(1024);
  for (Ray& ray : rays) {
    LngLat p = {TileWest + 0.1 + 0.8 * unit(random), TileSouth + 0.1 + 0.8 * unit(random)};
    EcefPosition o = lngLatToEcef(p, tile().heightAt(p.longitude, p.latitude) + 50 + 950 * unit(random));
    f64 tilt = unit(random) * Pi / 3, heading = unit(random) * 2 * Pi;
    Vector3 local = {std::sin(tilt) * std::sin(heading), std::sin(tilt) * std::cos(heading), -std::cos(tilt)};
    Vector3 d = rotateByQuaternion(local, getLocalFrameQuaternion(p));
    ray = Ray{{o.x, o.y, o.z}, {d.x, d.y, d.z}};
  }
  size_t next = 0, hits = 0;
  for (auto _ : state) {
    Ray ray = rays[next++ % rays.size()];
    f64 t = raycastToGeocentricMesh(meshes, 1, ray.origin, ray.direction);
    hits += std::isfinite(t);
    benchmark::DoNotOptimize(t);
  }
  state.counters["hitShare"] = (f64)hits / (f64)(next ? next : 1);
}

// The fly screen's drape: a camera 120 m over the tile looking 40 degrees
// down with a 60 x 45 degree view of a 1280 x 720 video frame.
void BM_DrapeVideoOverTile_Ours(benchmark::State& state) {
  const GeocentricMesh* meshes = tile().meshes();
  RendererInterface* r = frameRenderer();
  static std::vector<u8> picture(1280 * 1080, 128);
  u32 video = requestTextureUpload(picture.data(), 1280, 720, 12, &r->textureUploads);
  LngLat p = {TileWest + 0.5, TileSouth + 0.5};
  EcefPosition e = lngLatToEcef(p, tile().heightAt(p.longitude, p.latitude) + 120);
  f64 camera[3] = {e.x, e.y, e.z};
  Quaternion orientation = multiplyQuaternions(makeAxisAngleQuaternion(Vector3{1, 0, 0}, -40 * Pi / 180),
                                               getLocalFrameQuaternion(p));
  PanZoomView view = mapView(MapPoint{longitudeToMapX(p.longitude, 0), latitudeToMapY(p.latitude)}, 2500);
  f64 tanV = std::tan(22.5 * Pi / 180);
  i32 triangles = 0;
  for (auto _ : state) {
    r->mapTextured2d.triangleCount = 0;
    r->mapLine2d.vertexCount = r->mapLine2d.triangleCount = 0;
    projectToGeocentricMesh(meshes, 1, &view, camera, orientation, tanV, ImageCoverage{0, 1, 0, 1}, 1, (i32)video,
                            0.2f, r);
    triangles = r->mapTextured2d.triangleCount;
  }
  state.counters["triangles"] = triangles;
  r->textureUploads.occupied[(video - 1) / 64] &= ~(1ull << ((video - 1) % 64));
}

struct FourMaps {
  ElevationMapLoader* loader = (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  FourMaps() {
    for (i32 s = 0; s < 4; ++s) {
      ElevationMapSlot* slot = &loader->slots[s];
      f64 west = TileWest + (s & 1), south = TileSouth - (s >> 1);
      slot->projection.kind = GeoRasterEquirectangular;
      slot->projection.equirectangular = EquirectangularFields{west, west + 1, south, south + 1, 3600, 3600, 0};
      slot->width = slot->height = TileSide;
      slot->noDataValue = -32768;
      slot->colorFormat = ElevationTexelI16;
      slot->textureId = (u32)s + 1;
      buildElevationMapOutlineGrid(slot, 1);
    }
    loader->loadedMask = 0xF;
    preferences->topographicOverlay = 1;
    preferences->showLowAltitudeOverlay = 1;
    preferences->showHillSlopeOverlay = 1;
  }
  ~FourMaps() {
    free(loader);
    free(preferences);
  }
};

// The whole 2 x 2 block in view, as the offline area's map shows it.
void BM_SetupTerrainOverlayFourMaps_Ours(benchmark::State& state) {
  FourMaps maps;
  RendererInterface* r = frameRenderer();
  PanZoomView view = mapView(MapPoint{longitudeToMapX(TileWest + 1, 0), latitudeToMapY(TileSouth)}, 200000);
  for (auto _ : state) {
    r->mapTextured2d.triangleCount = 0;
    setupTerrainOverlayDraw(300, 0, maps.loader, 0.3f, 1, maps.preferences, &view, r);
    benchmark::DoNotOptimize(r->mapTextured2d.triangleCount);
  }
  state.counters["triangles"] = r->mapTextured2d.triangleCount;
}

// The copy the manager makes of a parsed tile into its slot, the one frame
// that takes longer: 26 MB per tile (a custom file copies up to 104 MB).
void BM_StoreTileTexels_Ours(benchmark::State& state) {
  static ElevationMapLoader* loader = (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader));
  Tile& t = tile();
  for (auto _ : state) {
    for (i32 y = 0; y < TileSide; ++y) {
      size_t row = (size_t)y * t.image.rowStride;
      memcpy(elevationSlotTexels(loader, 1) + row, t.texels.data() + row, (size_t)t.image.rowStride);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((i64)state.iterations() * (i64)t.texels.size());
}

// The manager with its four maps loaded (the "Ocean" source, four flat
// maps with their meshes), kept for the whole run: Google
// Benchmark calls the benchmark again for each trial count and repetition,
// and each call loaded the four maps and built their meshes again, seconds
// for a frame of microseconds. Nothing of it changes between frames.
struct LoadedMaps {
  Platform* platform = (Platform*)allocatePages(sizeof(Platform));
  ElevationMapLoader* loader = (ElevationMapLoader*)allocatePages(sizeof(ElevationMapLoader));
  TextureUploadTable* textures = (TextureUploadTable*)calloc(1, sizeof(TextureUploadTable));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  LoadedMaps() {
    const std::string& home = makeBenchHome("terrain");
    platform->fileService.documentsPath = stringFromCString((home + "/Documents").c_str());
    loader->parseIndex = -1;
    preferences->customElevationDataFile = makeString("Ocean");
    loader->wantedRegion = LngLatBox{0.2, 0.4, 0.2, 0.4};
    for (i32 i = 0; i < 1000 && loader->loadedMask != 0xF; ++i) {
      manageElevationMaps(loader, platform, nullptr, textures, preferences);
      runFileServicePass(&platform->fileService);
      while (runOneAsyncJob(&platform->jobRing)) {
      }
    }
  }
};

// The manager's frame once its four maps are loaded: what every later frame
// costs while nothing changes.
void BM_ManageElevationMapsFrame_Ours(benchmark::State& state) {
  static LoadedMaps* maps = new LoadedMaps;
  if (maps->loader->loadedMask != 0xF) return state.SkipWithError("the four maps did not load");
  for (auto _ : state) {
    manageElevationMaps(maps->loader, maps->platform, nullptr, maps->textures, maps->preferences);
  }
}

}  // namespace

BENCHMARK(BM_BuildTileMesh_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RaycastTile_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrapeVideoOverTile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupTerrainOverlayFourMaps_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreTileTexels_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManageElevationMapsFrame_Ours)->Unit(benchmark::kMicrosecond);
