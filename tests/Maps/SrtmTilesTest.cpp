/*
 * Tests how SRTM tiles are named, chosen, marked absent and handed over once downloaded. A region
 * becomes at most four one-degree cells, each named by its south-west corner and flagged by
 * whether the coverage record still counts it as present. The same name goes into the download
 * URL, and a finished body is registered in the file request table as though it had been read from
 * disk. Coverage starts zeroed, meaning no cell is known to be absent.
 */
#include "Maps/ElevationTiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OsLayer/PageAllocation.h"
#include "TestSupport.h"

namespace {

// Returns the names in the order they were chosen, so comparisons check the order too. When inSet
// is given, it receives one flag per name in the same order.
std::vector<std::string> wantedNames(LngLatBox region, u32 ocean, const SrtmCoverage* coverage,
                                     std::vector<u32>* inSet = nullptr) {
  ElevationTile tiles[4];
  i32 count = chooseElevationTiles(region, ocean, coverage, tiles);
  std::vector<std::string> names;
  for (i32 k = 0; k < count; ++k) {
    names.push_back(text(tiles[k].name));
    if (inSet) inSet->push_back(tiles[k].inSrtmSet);
  }
  return names;
}

}  // namespace

TEST(SrtmTiles, NamesAndUrls) {
  struct Case {
    i32 latitude, longitude;
    const char* name;
    const char* url;
  };
  // Zero counts as north and east, and the sign of the longitude picks the west or east folder.
  // Latitude is padded to two digits and longitude to three, so -3, 7 becomes s03_e007.
  const Case cases[] = {
      {45, -123, "n45_w123_1arc_v3_bil.zip", "https://dem.test:8443/elevation_maps/srtm/west/n45_w123_1arc_v3_bil.zip"},
      {-3, 7, "s03_e007_1arc_v3_bil.zip", "https://dem.test:8443/elevation_maps/srtm/east/s03_e007_1arc_v3_bil.zip"},
      {0, 0, "n00_e000_1arc_v3_bil.zip", "https://dem.test:8443/elevation_maps/srtm/east/n00_e000_1arc_v3_bil.zip"},
      {-56, -180, "s56_w180_1arc_v3_bil.zip",
       "https://dem.test:8443/elevation_maps/srtm/west/s56_w180_1arc_v3_bil.zip"},
  };
  for (const Case& c : cases) {
    String name = srtmTileName(c.latitude, c.longitude);
    EXPECT_EQ(text(name), c.name);
    u8 buffer[300];
    ByteWriter url = {0, sizeof(buffer), 0, buffer};
    ASSERT_TRUE(writeSrtmTileUrl(makeString("dem.test:8443"), name, &url));
    // The buffer is not initialised, so the text's length has to come from the writer's position.
    EXPECT_EQ(std::string((const char*)buffer, (size_t)url.position), c.url);
  }
  // A host too long for the buffer is refused, not cut.
  u8 small[40];
  ByteWriter url = {0, sizeof(small), 0, small};
  EXPECT_FALSE(writeSrtmTileUrl(makeString("dem.test"), srtmTileName(45, -123), &url));
}

TEST(SrtmTiles, WantedTilesNearestTheCentre) {
  SrtmCoverage coverage = {};
  // Each minimum lies above its maximum, so the box holds no point.
  const LngLatBox empty = {1e12, -1e12, 1e12, -1e12};
  struct Case {
    const char* name;
    LngLatBox region;
    u32 ocean;
    std::vector<std::string> expected;
  };
  // Boxes are west, east, south, north. In the first case the centre is 45.3, -122.4, so n45_w123
  // comes first as the cell holding it. Next comes the diagonal cell on the nearer sides,
  // n44_w122, then the neighbour at the same latitude and last the one at the same longitude.
  const Case cases[] = {
      {"four cells around 45.3, -122.4",
       {-122.9, -121.9, 44.8, 45.8},
       0,
       {"n45_w123_1arc_v3_bil.zip", "n44_w122_1arc_v3_bil.zip", "n45_w122_1arc_v3_bil.zip",
        "n44_w123_1arc_v3_bil.zip"}},
      {"inside one cell", {-122.5, -122.3, 45.2, 45.4}, 0, {"n45_w123_1arc_v3_bil.zip"}},
      {"nothing wanted", empty, 0, {}},
      {"ocean with nothing wanted",
       empty,
       1,
       {"n00_e000_1arc_v3_bil.zip", "s01_w001_1arc_v3_bil.zip", "n00_w001_1arc_v3_bil.zip",
        "s01_e000_1arc_v3_bil.zip"}},
      {"north of 60", {10, 12, 60.2, 61}, 0, {}},
      {"south of -56 edge", {10.2, 10.4, -56.4, -55.6}, 0, {"s56_e010_1arc_v3_bil.zip"}},
      // Across the antimeridian, -181 and 180 wrap into -180..179.
      {"antimeridian east of the centre",
       {179.6, 180.4, 10.6, 10.8},
       0,
       {"n10_w180_1arc_v3_bil.zip", "n10_e179_1arc_v3_bil.zip"}},
      {"antimeridian west of the centre",
       {-180.35, -179.75, 10.6, 10.8},
       0,
       {"n10_e179_1arc_v3_bil.zip", "n10_w180_1arc_v3_bil.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u32> inSet;
    EXPECT_EQ(wantedNames(c.region, c.ocean, &coverage, &inSet), c.expected);
    // Nothing is marked absent here, so region tiles carry 1, while the tiles chosen for the ocean
    // carry 0 even though their cells are covered.
    for (u32 bit : inSet) EXPECT_EQ(bit, c.ocean ? 0u : 1u);
  }
}

// Cells run from latitude -56 to 59 and longitude -180 to 179, each number being a south or west
// edge. Latitude 60 is therefore outside, since cell 59 already reaches up to 60.
TEST(SrtmTiles, CoverageAnswersAbsentCellsOnceTheServerSaidSo) {
  SrtmCoverage coverage = {};
  EXPECT_TRUE(isSrtmCellCovered(&coverage, 45, -123));
  EXPECT_TRUE(isSrtmCellCovered(&coverage, -56, -180));
  EXPECT_TRUE(isSrtmCellCovered(&coverage, 59, 179));
  EXPECT_FALSE(isSrtmCellCovered(&coverage, 60, 0));
  EXPECT_FALSE(isSrtmCellCovered(&coverage, -57, 0));
  EXPECT_FALSE(isSrtmCellCovered(&coverage, 0, 180));
  // Indices start at the south-west corner cell and end at the north-east one.
  EXPECT_EQ(srtmCellIndex(-56, -180), 0);
  EXPECT_EQ(srtmCellIndex(59, 179), SrtmCellCount - 1);
  markSrtmCellAbsent(&coverage, 45, -123);
  markSrtmCellAbsent(&coverage, 75, 0);  // outside: ignored
  EXPECT_FALSE(isSrtmCellCovered(&coverage, 45, -123));
  EXPECT_TRUE(isSrtmCellCovered(&coverage, 45, -122));
  std::vector<u32> inSet;
  wantedNames(LngLatBox{-122.9, -121.9, 44.8, 45.8}, 0, &coverage, &inSet);
  // An absent cell keeps its place in the list, here the first, and only its flag drops to 0.
  EXPECT_EQ(inSet, (std::vector<u32>{0, 1, 1, 1}));
}

TEST(SrtmTiles, DownloadedBodiesRegisterAsFinishedReads) {
  static FileRequestTable table;
  // The table is static, so it is cleared by hand before use.
  memset(&table, 0, sizeof(table));
  // The body must come from allocatePages, because ownership passes to the table, which frees it
  // on release.
  u8* body = (u8*)allocatePages(100);
  ASSERT_NE(body, nullptr);
  // The 1 after the size hands over ownership. The folder part of the path is dropped from
  // baseName.
  FileRequest* request = registerElevationMapFile(body, 100, 1, makeString("Elevation Maps/SRTM/n45_w123_1arc_v3_bil.zip"),
                                                  1234, &table);
  ASSERT_EQ(request, &table.records[0]);
  EXPECT_EQ(text(request->baseName), "n45_w123_1arc_v3_bil.zip");
  EXPECT_EQ(request->status, (u32)FileStatusSuccess);
  EXPECT_EQ(request->bytesRead, 100u);
  EXPECT_EQ(request->fileSize, 100u);
  EXPECT_EQ(request->lastWriteTime, 1234u);
  EXPECT_EQ(request->data, body);
  EXPECT_EQ(table.occupied[0], 1u);
  // Releasing it frees the owned body (the leak checker watches).
  releaseFileRequest(request, &table);
  EXPECT_EQ(table.occupied[0], 0u);

  // A full table frees the owned body and answers the shared failure.
  memset(table.occupied, 0xFF, sizeof(table.occupied));
  // Ownership passes even when registration fails, so the test must not free or read this body
  // afterwards.
  u8* second = (u8*)allocatePages(100);
  FileRequest* failure = registerElevationMapFile(second, 100, 1, makeString("x.zip"), 1, &table);
  EXPECT_EQ(failure, &table.sharedFailure);
  EXPECT_EQ(failure->status, (u32)FileStatusTooManyOpenFiles);
  EXPECT_EQ(failure->data, nullptr);
  // The next free slot, lowest bit of the first word with one.
  table.occupied[3] = ~((u64)1 << 5);
  u8 notOwned[4];
  // Ownership flag 0, since notOwned is a stack array that must not be freed as pages.
  FileRequest* third = registerElevationMapFile(notOwned, 4, 0, makeString("SRTM/y.zip"), 1, &table);
  EXPECT_EQ(third, &table.records[3 * 64 + 5]);
  EXPECT_EQ(third->ownsBuffer, 0u);
}
