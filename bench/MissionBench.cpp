// The mission's per-frame and per-press work: the terrain safety check of a
// 100 km route over a loaded terrain (it runs inside one frame), the
// statistics of 999 waypoints, the map editor's draw list and the side view
// of 999 waypoints,
// and the generation of 500 one-kilometre transect lines; the terrain
// look-ups per second are reported beside them. The terrain is written once
// by python3-gdal and libgeotiff's applygeo, as the mission tests write it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "Maps/GeoTiffReader.h"
#include "Mission/MissionStats.h"
#include "Mission/TransectRegion.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "MapDrawBench.h"
#include "SourceCommon/UserInterface/PanZoomView.h"

namespace {

// Times mission work on one shared fixture: a terrain image loaded into the first elevation slot,
// a waypoint editor, a region, preferences and a vehicle state. The terrain file is generated when
// absent, parsed once and copied into the slot. Each benchmark clears the mission and fills it
// again before its timed loop, while settings it changes stay for the benchmarks that run later.
// Those that need terrain stop with an error when it could not be made. The drawing ones add a
// renderer without a window and reset its batches on each pass.
static const char widgetSourceFile[] = "bench/MissionBench";

// Answers the path of the terrain file, or an empty string when a tool fails. A file already under
// the final name is taken as it is, so a change to the generator or the keys takes effect only
// after that file is deleted.
std::string terrainPath() {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/bench-mission";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/ramp.tif", keys = dir + "/terrain.geo";
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return path;
  // The stream is a temporary that closes at the end of this statement, so the keys are on disk
  // before the command reads them. The tie point puts pixel (0, 0) at 10 east, 45.0399 north, and
  // the scale is 0.0001 degrees, so row 399 lies at 45.0399 - 0.0399 = 45.0.
  std::ofstream(keys) << "Geotiff_Information:\n Version: 1\n Key_Revision: 1.0\n Tagged_Information:\n"
                         "  ModelTiepointTag (2,3):\n   0 0 0\n   10 45.0399 0\n"
                         "  ModelPixelScaleTag (1,3):\n   0.0001 0.0001 0\n  End_Of_Tags.\n Keyed_Information:\n"
                         "  GTModelTypeGeoKey (Short,1): ModelTypeGeographic\n"
                         "  GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint\n"
                         "  GeographicTypeGeoKey (Short,1): GCS_WGS_84\n"
                         "  GeogLinearUnitsGeoKey (Short,1): Linear_Meter\n"
                         "  ProjCoordTransGeoKey (Short,1): CT_Equirectangular\n"
                         "  GeogCitationGeoKey (Ascii,7): \"WGS 84\"\n  End_Of_Keys.\n End_Of_Geotiff.\n";
  // The steps work on a .part.tif name and the rename comes last. A failure on the way therefore
  // leaves nothing under the final name that the next run would take for a finished terrain.
  std::string command = "/usr/bin/python3 '" + std::string(SORVANE_SOURCE_DIR) +
                        "/tests/Mission/make_mission_dem.py' '" + path + ".part.tif' ramp && applygeo '" + keys +
                        "' '" + path + ".part.tif' && mv '" + path + ".part.tif' '" + path + "'";
  if (std::system(command.c_str()) != 0) return std::string();
  return path;
}

// It lives to the end of the program and has no destructor. The constructor leaves early on
// failure with ready still false, but the editor and region are allocated by then in any case.
struct Fixture {
  ElevationMapLoader* loader = (ElevationMapLoader*)osAllocatePages(sizeof(ElevationMapLoader));
  ElevationImage image = {};
  WaypointMissionEditor* editor = (WaypointMissionEditor*)calloc(1, sizeof(WaypointMissionEditor));
  TransectRegion* region = (TransectRegion*)calloc(1, sizeof(TransectRegion));
  Preferences preferences = {};
  VehicleState vehicle = {};
  bool ready = false;
  Fixture() {
    setDefaultSettings(&preferences);
    std::string path = terrainPath();
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty path or an unreadable file also ends here, because the stream iterators then yield
    // no bytes.
    if (file.empty()) return;
    image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, ElevationRowAlignment,
                         LngLatBox{}, nullptr);
    if (image.error.length) return;
    // Whole rows are copied with their padding, so the slot must take over the image's row stride
    // below, not one worked out from its width.
    memcpy(elevationSlotTexels(loader, 0), image.texels, (size_t)image.rowStride * image.height);
    ElevationMapSlot* s = &loader->slots[0];
    s->projection = image.projection;
    s->noDataValue = image.noDataValue;
    s->width = (i32)image.width;
    s->height = (i32)image.height;
    s->rowStride = (i32)image.rowStride;
    s->colorFormat = image.colorFormat;
    loader->loadedMask = 1;
    editor->referenceElevation = 100;
    // One latitude serves for the whole area. The longitude figure shrinks towards the poles and
    // is also what route() measures its legs with, so it must be set before a route is laid.
    editor->metersPerDegreeLatitude = getMetersPerDegreeLatitude(45.02);
    editor->metersPerDegreeLongitude = getMetersPerDegreeLongitude(45.02);
    ready = true;
  }
  // Ids restart and both histories are emptied along with the count, so each benchmark builds its
  // mission from the same state whatever ran before it.
  void clearMission() {
    editor->waypointCount = 0;
    editor->lastId = 0;
    emptyEditHistory(&editor->undo);
    emptyEditHistory(&editor->redo);
  }
  // Legs of about 3 km back and forth across the terrain, high above it.
  void route(f64 kilometres) {
    clearMission();
    f64 total = 0;
    // Stops at the distance or at the capacity, whichever comes first. A leg of 0.037 degrees is
    // about 2.9 km here, so 100 km takes 35 legs and 36 waypoints. The few metres of latitude
    // gained on each leg are not counted.
    for (i32 i = 0; total < kilometres * 1000 && i < WaypointCapacity; ++i) {
      f64 longitude = i % 2 ? 10.038 : 10.001, latitude = 45.001 + 0.00003 * i;
      insertWaypoint(editor, i, MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)}, 500, i % 3 == 0);
      if (i > 0) total += 0.037 * editor->metersPerDegreeLongitude;
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void SafetyCheck100Km(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("no terrain (python3-gdal and applygeo)");
    return;
  }
  f.route(100);
  i64 samples = 0;
  for (auto _ : state) {
    i32 safe = isWaypointMissionSafe(f.editor, f.loader, &f.preferences, &f.vehicle, 1);
    benchmark::DoNotOptimize(safe);
    // The look-ups are not counted by the check itself. Each pass adds a fixed 50,000, one for
    // every 2 m of 100 km, so this figure has to change with the length of the route.
    samples += 50000;
  }
  state.counters["getElevation/s"] = benchmark::Counter((f64)samples, benchmark::Counter::kIsRate);
}
BENCHMARK(SafetyCheck100Km)->Unit(benchmark::kMillisecond);

void MissionStats999(benchmark::State& state) {
  Fixture& f = fixture();
  f.clearMission();
  for (i32 i = 0; i < WaypointCapacity; ++i) {
    insertWaypoint(f.editor, i, MapPoint{longitudeToMapX(10 + 0.001 * (i % 7), 0), latitudeToMapY(45 + 0.0003 * i)},
                   50 + i % 5, i % 4 == 0);
  }
  // The preferences belong to the shared fixture, so this limit stays in force for the benchmarks
  // that follow.
  f.preferences.maxNumberOfWaypointsToUpload = 999;
  f.vehicle.missionTimingFigures[1] = -2;
  f.vehicle.missionTimingFigures[2] = 3;
  f.vehicle.missionTimingFigures[3] = 3;
  for (auto _ : state) {
    MissionStats stats;
    calculateMissionStats(&stats, f.editor, &f.vehicle, &f.preferences);
    benchmark::DoNotOptimize(stats);
  }
}
BENCHMARK(MissionStats999)->Unit(benchmark::kMicrosecond);

void GenerateTransects500(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("no terrain");
    return;
  }
  // A square of about 1 km with lines 2 m apart: 500 one-kilometre lines.
  MapPoint v[4] = {{longitudeToMapX(10.005, 0), latitudeToMapY(45.005)},
                   {longitudeToMapX(10.0177, 0), latitudeToMapY(45.005)},
                   {longitudeToMapX(10.0177, 0), latitudeToMapY(45.014)},
                   {longitudeToMapX(10.005, 0), latitudeToMapY(45.014)}};
  // The corners go round the square in order. Its height of 0.009 degrees is about 1,000 m, which
  // at 2 m spacing gives the 500 lines; 0.0127 degrees of longitude is about the same distance at
  // this latitude.
  f.region->vertexCount = 4;
  memcpy(f.region->vertices, v, sizeof v);
  f.preferences.transectSpacingMeters = 2;
  f.preferences.transectZigZagHeadingDegrees = 0;
  for (auto _ : state) {
    // Each pass has to start from an empty mission, and the clearing is kept off the clock.
    state.PauseTiming();
    f.clearMission();
    state.ResumeTiming();
    generateTransectWaypoints(f.editor, f.region, f.loader, &f.vehicle, &f.preferences);
    benchmark::DoNotOptimize(f.editor->waypointCount);
  }
}
BENCHMARK(GenerateTransects500)->Unit(benchmark::kMillisecond);

void DrawWaypointEditor999(benchmark::State& state) {
  Fixture& f = fixture();
  f.clearMission();
  for (i32 i = 0; i < WaypointCapacity; ++i) {
    // Waypoints alternate between two longitudes 0.01 degrees apart while climbing north. The
    // 999th lies at 45 + 998 * 0.00002 = 45.01996, just inside the content box below, so the
    // fitted view holds them all.
    insertWaypoint(f.editor, i, MapPoint{longitudeToMapX(10 + 0.01 * (i % 2), 0), latitudeToMapY(45 + 0.00002 * i)},
                   50, i % 3 == 0);
  }
  WorldBox content = {longitudeToMapX(10, 0), longitudeToMapX(10.01, 0), latitudeToMapY(45), latitudeToMapY(45.02)};
  MapDrawBench b(WidgetId{1, 0, widgetSourceFile}, &content);
  for (auto _ : state) {
    // Without the reset the vertices of each pass would pile up on those of the one before, and
    // the passes would not do equal work.
    b.resetBatches();
    drawWaypointMissionEditor(f.editor, 0.5f, 22, 1, f.loader, &f.vehicle, &b.view, b.ui, &f.preferences,
                              b.renderer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(DrawWaypointEditor999)->Unit(benchmark::kMicrosecond);

// The side view of 999 waypoints over the terrain in a panel 1,920 pixels
// wide: a look-up per terrain column, the axes, legs, handles and snap marks.
void SideView999(benchmark::State& state) {
  Fixture& f = fixture();
  f.clearMission();
  for (i32 i = 0; i < WaypointCapacity; ++i) {
    MapPoint p = {longitudeToMapX(10.001 + 0.00003 * i, 0), latitudeToMapY(45.02 + 0.00001 * (i % 2))};
    insertWaypoint(f.editor, i, p, 50 + 10 * (i % 3), i % 3 == 0);
  }
  // No content is given, so the view is not fitted to an area; the panel rectangle passed to the
  // call sets where the side view is drawn.
  MapDrawBench b(WidgetId{2, 0, widgetSourceFile}, nullptr);
  DrawRect panel = {0, 1920, 0, 400};
  for (auto _ : state) {
    b.resetBatches();
    waypointMissionSideView(f.editor, f.loader, &f.vehicle, 0, 0, &panel, 0.5f, 22, &b.view, b.ui, &f.preferences,
                            b.renderer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SideView999)->Unit(benchmark::kMicrosecond);

}  // namespace
