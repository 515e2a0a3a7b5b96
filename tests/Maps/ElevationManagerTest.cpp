#include "Maps/ElevationManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../Platform/PlatformTestSupport.h"
#include "GdalFixtures.h"
#include "Network/DownloadTable.h"
#include "Platform/JobRing.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

using namespace maps_fixtures;

namespace {

std::string text(String s) { return std::string((const char*)s.text, s.length); }

template <typename T>
T* zeroedPages() {
  T* p = (T*)osAllocatePages(sizeof(T));
  EXPECT_NE(p, nullptr);
  return p;
}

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
    platform->fileService.documentsPath = stringFromCString(home.documents.c_str());
    loader->parseIndex = -1;
  }
  void TearDown() override {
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
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(loader->slots[s].width, 3601);
    EXPECT_EQ(loader->slots[s].meshColumns, 2);
    EXPECT_EQ(loader->slots[s].meshRows, 50);
    EXPECT_NE(loader->quadtrees[s].block, nullptr);
  }
  LngLat p = {0.5, 0.5};
  EXPECT_EQ(getElevation(loader, &p, -1), 0);
  // Straight down from 1 km onto the flat sea.
  EcefPosition o = lngLatToEcef(LngLat{0.3, -0.4}, 1000);
  f64 origin[3] = {o.x, o.y, o.z};
  f64 down[3] = {-o.x, -o.y, -o.z};
  EXPECT_NEAR(raycastToGeocentricMesh(loader->quadtrees, loader->loadedMask, origin, down), 1000, 1);
}

TEST_F(ManagerFixture, MissingTileWithoutServerSaysSo) {
  loader->wantedRegion = LngLatBox{-122.5, -122.3, 45.2, 45.4};
  ASSERT_TRUE(runUntil("Elevation server not set")) << text(loader->statusText);
  EXPECT_EQ(loader->srtmDownload, nullptr);
  EXPECT_EQ(loader->loadedMask, 0u);
}
