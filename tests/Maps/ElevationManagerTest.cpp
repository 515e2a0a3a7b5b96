#include "Maps/ElevationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "../Network/DownloadTestSupport.h"
#include "Foundation/DateTime.h"
#include "GdalFixtures.h"
#include "Network/DownloadTable.h"
#include "Platform/JobRing.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "TemporaryFolder.h"

using namespace maps_fixtures;

namespace {

// text(String) comes with the socket test helpers.

void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

template <typename T>
T* zeroedPages() {
  T* p = (T*)osAllocatePages(sizeof(T));
  EXPECT_NE(p, nullptr);
  return p;
}

// The manager's clock: the program's, moved on by the tests that would
// otherwise wait out the 10 s before a failed read or download is tried again.
i64 elevationClockShift = 0;
i64 shiftedElevationClock() { return getMicrosecondsSinceStart() + elevationClockShift; }

// The manager with the real file service and job ring, both run on this
// thread between frames.
struct ManagerFixture : ::testing::Test {
  TemporaryHome home;
  Platform* platform = zeroedPages<Platform>();
  ElevationMapLoader* loader = zeroedPages<ElevationMapLoader>();
  DownloadTable* downloads = zeroedPages<DownloadTable>();
  TextureUploadTable* textures = zeroedPages<TextureUploadTable>();
  Preferences* preferences = zeroedPages<Preferences>();
  int jobsRun = 0;

  void SetUp() override {
    elevationClockShift = 0;
    programClock = shiftedElevationClock;
    platform->fileService.documentsPath = stringFromCString(home.documents.c_str());
    loader->parseIndex = -1;
  }
  void TearDown() override {
    programClock = getMicrosecondsSinceStart;
    for (GeocentricMesh& m : loader->quadtrees) freeGeocentricMesh(&m);
    freeGeocentricMesh(&loader->parseJob.quadtree);
    if (loader->parseJob.image.texels) osFreePages(loader->parseJob.image.texels);
    for (FileRequest* r : loader->fileRequests)
      if (r) releaseFileRequest(r, &platform->fileService.documentsTable);
    osFreePages(platform);
    osFreePages(loader);
    osFreePages(downloads);
    osFreePages(textures);
    osFreePages(preferences);
  }
  void frame() {
    manageElevationMaps(loader, platform, downloads, textures, preferences);
    runFileServicePass(&platform->fileService);
    while (runOneAsyncJob(&platform->jobRing)) ++jobsRun;
  }
  // Frames until the status text reads `wanted` (at most 200).
  bool runUntil(const char* wanted) {
    for (int i = 0; i < 200; ++i) {
      frame();
      if (text(loader->statusText) == wanted) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(ManagerFixture, CustomGeoTiffFillsSlotZeroAlone) {
  std::string log;
  GeoTiffKind kind = {"i16-none", "Int16", "-co COMPRESS=NONE", Equirectangular};
  std::string fixture = geoTiffFixture(kind, 120, 90, &log);
  ASSERT_FALSE(fixture.empty()) << log;
  std::filesystem::create_directories(home.appFolder + "/Elevation Maps");
  std::filesystem::copy_file(fixture, home.appFolder + "/Elevation Maps/terrain.tif");
  preferences->customElevationDataFile = makeString("terrain.tif");
  loader->wantedRegion = LngLatBox{-119.99, -119.95, 39.95, 39.99};

  ASSERT_TRUE(runUntil("Succesfully parsed")) << text(loader->statusText);
  EXPECT_EQ(loader->loadedMask, 1u);
  EXPECT_EQ(text(loader->slotNames[0]), "Elevation Maps/terrain.tif");
  LngLatBox r = loader->slotRegions[0];
  EXPECT_EQ(r.west, -360);
  EXPECT_EQ(r.east, 360);
  EXPECT_EQ(r.south, -100);
  EXPECT_EQ(r.north, 100);
  EXPECT_EQ(loader->slots[0].width, 120);
  EXPECT_NE(loader->slots[0].textureId, 0u);
  EXPECT_NE(loader->quadtrees[0].block, nullptr);
  // A custom map gets the adaptive outline grid.
  EXPECT_GT(loader->slots[0].meshColumns, 2);
  // The store answers with the file's texels.
  LngLat texel = {EquirectangularWest + 10 * EquirectangularSpacing, EquirectangularNorth - 20 * EquirectangularSpacing};
  bool ok = true;
  std::vector<double> gdal = gdalValues(fixture, {{10, 20}}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(gdal.size(), 1u);
  EXPECT_NEAR(getElevation(loader, &texel, -1), gdal[0], 1e-3);

  int jobs = jobsRun;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(text(loader->statusText), "Loaded and Parsed");
  EXPECT_EQ(jobsRun, jobs) << "parsed again";
}

TEST_F(ManagerFixture, CustomFileErrorsShowTheirText) {
  std::filesystem::create_directories(home.appFolder + "/Elevation Maps");
  writeWholeFile(home.appFolder + "/Elevation Maps/picture.png", "not elevation");
  preferences->customElevationDataFile = makeString("picture.png");
  loader->wantedRegion = LngLatBox{1, 2, 1, 2};
  ASSERT_TRUE(runUntil("Unrecognized file extension")) << text(loader->statusText);
  EXPECT_EQ(loader->loadedMask, 0u);
  int jobs = jobsRun;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(text(loader->statusText), "Unrecognized file extension");
  EXPECT_EQ(jobsRun, jobs) << "parsed again";

  // A file that is not there shows the file service's text.
  preferences->customElevationDataFile = makeString("missing.tif");
  ASSERT_TRUE(runUntil(text(fileResultToString(FileStatusNotFound)).c_str())) << text(loader->statusText);
}

TEST_F(ManagerFixture, OceanGivesFourFlatMaps) {
  preferences->customElevationDataFile = makeString("Ocean");
  // Nothing wanted: the four cells around 0, 0.
  ASSERT_TRUE(runUntil("4 file(s) loaded")) << text(loader->statusText);
  EXPECT_EQ(loader->loadedMask, 0xFu);
  std::vector<std::string> names;
  for (const String& name : loader->slotNames) names.push_back(text(name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"n00_e000_1arc_v3_bil.zip", "n00_w001_1arc_v3_bil.zip",
                                             "s01_e000_1arc_v3_bil.zip", "s01_w001_1arc_v3_bil.zip"}));
  // Sea level needs no detail: each map with its mesh takes a few
  // megabytes, not the 280 MB of a 1" grid.
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(loader->slots[s].width, 361);
    EXPECT_EQ(loader->slots[s].height, 361);
    EXPECT_EQ(loader->slots[s].meshColumns, 2);
    EXPECT_EQ(loader->slots[s].meshRows, 50);
    EXPECT_NE(loader->quadtrees[s].block, nullptr);
    EXPECT_LT(loader->quadtrees[s].blockSize + (u64)loader->slots[s].rowStride * 361, 8u << 20);
  }
  // 0 everywhere, and straight down from 1 km the flat sea is 1 km away to
  // within a few centimetres, at texels, between them and at the cells'
  // edges.
  const LngLat places[] = {{0.5, 0.5}, {0.3, -0.4}, {-0.99861, 0.00139}, {0.0013, 0.9987}, {-0.5, -0.5}, {0, 0}};
  for (LngLat p : places) {
    EXPECT_EQ(getElevation(loader, &p, -1), 0) << p.longitude << " " << p.latitude;
    EcefPosition o = lngLatToEcef(p, 1000);
    f64 origin[3] = {o.x, o.y, o.z};
    EcefPosition ground = lngLatToEcef(p, 0);
    f64 down[3] = {ground.x - o.x, ground.y - o.y, ground.z - o.z};
    EXPECT_NEAR(raycastToGeocentricMesh(loader->quadtrees, loader->loadedMask, origin, down), 1000, 0.03)
        << p.longitude << " " << p.latitude;
  }
}

TEST_F(ManagerFixture, MissingTileWithoutServerSaysSo) {
  loader->wantedRegion = LngLatBox{-122.5, -122.3, 45.2, 45.4};
  ASSERT_TRUE(runUntil("Elevation server not set")) << text(loader->statusText);
  EXPECT_EQ(loader->srtmDownload, nullptr);
  EXPECT_EQ(loader->loadedMask, 0u);
}

namespace {

// A 361 x 361 tile (10" spacing) of the synthetic terrain over a cell, in
// GDAL's EHdr form zipped under the tile's name (GDAL reads it back through
// /vsizip/).
std::string tileZip(i32 latitude, i32 longitude, std::string* log) {
  std::string name = text(srtmTileName(latitude, longitude));
  std::ostringstream command;
  command.precision(17);
  command << "mkdir -p \"$OUT.d\"\n"
          << python() << " '" << scriptPath("make_dem.py") << "' \"$OUT.d/base.tif\" 361 361 EPSG:4326 "
          << longitude - 1 / 720.0 << ' ' << latitude + 1 + 1 / 720.0 << ' ' << 1 / 360.0 << "\n"
          << "gdal_translate -q -of EHdr -ot Int16 \"$OUT.d/base.tif\" \"$OUT.d/tile.bil\"\n"
          << "(cd \"$OUT.d\" && zip -q -9 tile.zip tile.hdr tile.bil)\nmv \"$OUT.d/tile.zip\" \"$OUT\"\n"
          << "rm -rf \"$OUT.d\"";
  return makeFixture("srtm-" + name, command.str(), log);
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ServerFixture : ManagerFixture {
  DownloadBox box;
  PeerProcess server;
  TemporaryFolder tilesFolder{"srtm"};
  std::string tiles = tilesFolder.path;
  int port = 0;
  void SetUp() override {
    ManagerFixture::SetUp();
    osFreePages(downloads);
    downloads = nullptr;
    const FixtureCertificate& certificate = fixtureCertificate();
    port = startPythonPeer(&server, readSourceFile("tests/Maps/srtm_server.py"),
                           {certificate.cert(), certificate.key(), tiles, "sorvane_elev", "Pa55word!xyz"});
    ASSERT_GT(port, 0);
    preferences->elevationServerHost = stringFromCString(("127.0.0.1:" + std::to_string(port)).c_str());
    preferences->elevationServerUserName = makeString("sorvane_elev");
    preferences->elevationServerPassword = makeString("Pa55word!xyz");
  }
  void TearDown() override {
    if (loader->srtmDownload) releaseDownloadSlot(loader->srtmDownload, box.table);
    downloads = zeroedPages<DownloadTable>();
    ManagerFixture::TearDown();
    server.stop();
  }
  void serverFrame() {
    manageElevationMaps(loader, platform, box.table, textures, preferences);
    runFileServicePass(&platform->fileService);
    while (runOneAsyncJob(&platform->jobRing)) ++jobsRun;
    box.frame();
  }
  bool runUntilLoaded(const char* wanted, int seconds = 120) {
    i64 end = getMicrosecondsSinceStart() + (i64)seconds * 1000000;
    while (getMicrosecondsSinceStart() < end) {
      serverFrame();
      if (text(loader->statusText) == wanted) return true;
      usleep(1000);
    }
    return false;
  }
};

}  // namespace

TEST_F(ServerFixture, TilesAreDownloadedOnceSavedAndLoaded) {
  std::string log;
  const i32 present[3][2] = {{45, -123}, {44, -122}, {45, -122}};
  for (const auto& cell : present) {
    std::string zip = tileZip(cell[0], cell[1], &log);
    ASSERT_FALSE(zip.empty()) << log;
    std::filesystem::copy_file(zip, tiles + "/" + text(srtmTileName(cell[0], cell[1])));
  }
  loader->wantedRegion = LngLatBox{-122.89, -121.91, 44.81, 45.79};
  ASSERT_TRUE(runUntilLoaded("4 file(s) loaded")) << text(loader->statusText);

  std::vector<std::string> expected = {
      "/elevation_maps/srtm/west/n45_w123_1arc_v3_bil.zip 1", "/elevation_maps/srtm/west/n44_w122_1arc_v3_bil.zip 1",
      "/elevation_maps/srtm/west/n45_w122_1arc_v3_bil.zip 1", "/elevation_maps/srtm/west/n44_w123_1arc_v3_bil.zip 1"};
  EXPECT_EQ(readLines(tiles + "/requests.log"), expected);
  for (const auto& cell : present) {
    std::string name = text(srtmTileName(cell[0], cell[1]));
    // Saves finish on the file service's passes.
    for (int i = 0; i < 100 && !fileExists(home.appFolder + "/SRTM/" + name); ++i) serverFrame();
    EXPECT_EQ(readWholeFile(home.appFolder + "/SRTM/" + name), readWholeFile(tiles + "/" + name)) << name;
  }
  EXPECT_FALSE(fileExists(home.appFolder + "/SRTM/n44_w123_1arc_v3_bil.zip"));
  // The store answers GDAL's value at a texel centre; the 404 cell is flat.
  std::string bil = "/vsizip/" + fixtureDirectory() + "/srtm-n45_w123_1arc_v3_bil.zip/tile.bil";
  bool ok = true;
  std::vector<double> gdal = gdalValues(bil, {{100, 200}}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(gdal.size(), 1u);
  LngLat texel = {-123 + 100 / 360.0, 46 - 200 / 360.0};
  EXPECT_NEAR(getElevation(loader, &texel, -1), gdal[0], 1e-3);
  LngLat flat = {-122.5, 44.5};
  EXPECT_EQ(getElevation(loader, &flat, -1), 0);

  // A new run on the same home reads the three saved tiles from disk; only
  // the cell the server lacks is asked again.
  for (GeocentricMesh& m : loader->quadtrees) freeGeocentricMesh(&m);
  for (FileRequest* r : loader->fileRequests)
    if (r) releaseFileRequest(r, &platform->fileService.documentsTable);
  memset(loader, 0, sizeof(*loader));
  loader->parseIndex = -1;
  loader->wantedRegion = LngLatBox{-122.89, -121.91, 44.81, 45.79};
  ASSERT_TRUE(runUntilLoaded("4 file(s) loaded")) << text(loader->statusText);
  expected.push_back("/elevation_maps/srtm/west/n44_w123_1arc_v3_bil.zip 1");
  EXPECT_EQ(readLines(tiles + "/requests.log"), expected);
}

TEST_F(ServerFixture, WrongCredentialsStoreNothingAndWait) {
  preferences->elevationServerPassword = makeString("wrong");
  loader->wantedRegion = LngLatBox{-122.5, -122.3, 45.2, 45.4};
  // Refused: shown as a loading error of the tile, nothing saved.
  i64 end = getMicrosecondsSinceStart() + 60000000;
  while (getMicrosecondsSinceStart() < end && readLines(tiles + "/requests.log").empty()) {
    serverFrame();
    usleep(1000);
  }
  for (int i = 0; i < 200 && loader->srtmDownload; ++i) {
    serverFrame();
    usleep(1000);
  }
  EXPECT_EQ(readLines(tiles + "/requests.log"),
            std::vector<std::string>{"/elevation_maps/srtm/west/n45_w123_1arc_v3_bil.zip 0"});
  // The next try waits 10 s: a second of frames asks nothing more.
  for (int i = 0; i < 300; ++i) {
    serverFrame();
    usleep(1000);
  }
  EXPECT_EQ(readLines(tiles + "/requests.log").size(), 1u);
  EXPECT_EQ(loader->loadedMask, 0u);
  EXPECT_FALSE(fileExists(home.appFolder + "/SRTM/n45_w123_1arc_v3_bil.zip"));
}

TEST_F(ManagerFixture, FailedReadIsTriedAgainAfterTenSeconds) {
  preferences->customElevationDataFile = makeString("later.tif");
  loader->wantedRegion = LngLatBox{-119.99, -119.95, 39.95, 39.99};
  std::string notFound = text(fileResultToString(FileStatusNotFound));
  ASSERT_TRUE(runUntil(notFound.c_str())) << text(loader->statusText);
  // The read went through the first request slot, the only one in use.
  i64 failed = loader->requestTimes[0];
  // The file appears; the failed read stands until its 10 s are over.
  std::string log;
  GeoTiffKind kind = {"i16-none", "Int16", "-co COMPRESS=NONE", Equirectangular};
  std::string fixture = geoTiffFixture(kind, 120, 90, &log);
  ASSERT_FALSE(fixture.empty()) << log;
  std::filesystem::create_directories(home.appFolder + "/Elevation Maps");
  std::filesystem::copy_file(fixture, home.appFolder + "/Elevation Maps/later.tif");
  for (int i = 0; i < 100; ++i) frame();
  // (Unless making the file took the machine the whole 10 s.)
  if (programClock() - failed < 9000000) {
    EXPECT_EQ(text(loader->statusText), notFound);
  }
  // Half a second before the 10 s are over (the frames below take far less
  // than that of the program's clock).
  elevationClockShift = failed + 9500000 - getMicrosecondsSinceStart();
  for (int i = 0; i < 100; ++i) frame();
  // (Unless the machine was too slow to tell.)
  if (programClock() - failed < 10000000) {
    EXPECT_EQ(text(loader->statusText), notFound);
  }
  elevationClockShift = failed + 10000001 - getMicrosecondsSinceStart();
  i64 end = getMicrosecondsSinceStart() + 60000000;
  while (getMicrosecondsSinceStart() < end && text(loader->statusText) != "Succesfully parsed") {
    frame();
    usleep(1000);
  }
  EXPECT_EQ(text(loader->statusText), "Succesfully parsed");
  EXPECT_GE(programClock() - failed, 10000000);
  EXPECT_EQ(loader->loadedMask, 1u);
}

TEST_F(ServerFixture, FailedDownloadIsTriedAgainAfterTenSeconds) {
  preferences->elevationServerPassword = makeString("wrong");
  loader->wantedRegion = LngLatBox{-122.5, -122.3, 45.2, 45.4};
  i64 end = getMicrosecondsSinceStart() + 60000000;
  while (getMicrosecondsSinceStart() < end && readLines(tiles + "/requests.log").empty()) {
    serverFrame();
    usleep(1000);
  }
  ASSERT_EQ(readLines(tiles + "/requests.log").size(), 1u);
  // The refusal is taken after the request was logged.
  i64 firstRequest = programClock();
  for (int i = 0; i < 2000 && loader->srtmDownload; ++i) {
    serverFrame();
    usleep(1000);
  }
  ASSERT_EQ(loader->srtmDownload, nullptr);
  std::string log;
  std::string zip = tileZip(45, -123, &log);
  ASSERT_FALSE(zip.empty()) << log;
  std::filesystem::copy_file(zip, tiles + "/n45_w123_1arc_v3_bil.zip");
  preferences->elevationServerPassword = makeString("Pa55word!xyz");
  // Half a second before the 10 s after the refusal are over, nothing is
  // asked (the frames below take far less than that of the program's clock).
  elevationClockShift += loader->downloadRetryTime - 500000 - programClock();
  for (int i = 0; i < 300; ++i) {
    serverFrame();
    usleep(1000);
  }
  // (Unless the machine was too slow to tell.)
  if (programClock() < loader->downloadRetryTime) {
    EXPECT_EQ(readLines(tiles + "/requests.log").size(), 1u);
  }
  elevationClockShift += std::max<i64>(0, loader->downloadRetryTime - programClock());
  end = getMicrosecondsSinceStart() + 60000000;
  while (getMicrosecondsSinceStart() < end && readLines(tiles + "/requests.log").size() < 2) {
    serverFrame();
    usleep(1000);
  }
  EXPECT_GE(programClock() - firstRequest, 10000000);
  ASSERT_EQ(readLines(tiles + "/requests.log"),
            (std::vector<std::string>{"/elevation_maps/srtm/west/n45_w123_1arc_v3_bil.zip 0",
                                      "/elevation_maps/srtm/west/n45_w123_1arc_v3_bil.zip 1"}));
  // The tile now loads and is saved.
  ASSERT_TRUE(runUntilLoaded("1 file(s) loaded")) << text(loader->statusText);
  for (int i = 0; i < 100 && !fileExists(home.appFolder + "/SRTM/n45_w123_1arc_v3_bil.zip"); ++i) serverFrame();
  EXPECT_TRUE(fileExists(home.appFolder + "/SRTM/n45_w123_1arc_v3_bil.zip"));
}
