// The tile loads against a real HTTPS server on loopback, with the file
// service's own pass and the download driver run each frame as the program
// runs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/PngWriter.h"
#include "MapsTestSupport.h"
#include "Network/DnsClient.h"
#include "Network/DownloadDriver.h"
#include "Network/HttpFixture.h"
#include "Network/SocketService.h"
#include "Platform/FileService.h"
#include "TemporaryFolder.h"
#include "TestSupport.h"

// A file that cannot be opened reads as an empty string. That lets requests() be compared with ""
// when no log exists, but a missing file and an empty one look the same here.
static std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
static void putFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 256 x 256 tile whose pixels depend on its z/x/y, as PNG.
static std::string pngTile(int z, int x, int y) {
  std::vector<u8> rgb(256 * 256 * 3);
  // Column times z + 1, plus steps for x, y and colour channel, cut to 8 bits. In tile 1/1/0 the
  // third byte of column 10 is 10 x 2 + 40 + 0 + 120 = 180. The same z/x/y gives the same PNG
  // again, so a test calls pngTile() to get the file it expects.
  for (size_t i = 0; i < rgb.size(); i += 1) rgb[i] = (u8)((i / 3 % 256) * (z + 1) + x * 40 + y * 90 + i % 3 * 60);
  std::vector<u8> out(400000);
  ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
  String error;
  writePng(&error, rgb.data(), 256, 256, 1, 3, 3, &w);
  return std::string((const char*)out.data(), (size_t)w.position);
}

// Gives each test its own Python tile server, a box with the tile state, and the lookups and
// sockets of the download driver. A test picks a basemap, calls frame() directly or through
// runUntil(), and then looks at the tile cache, the saved files and the server's request log. The
// files all lie under the temporary home folder.
struct TileServerTest : ::testing::Test {
  TemporaryFolder homeFolder{"tiles"};
  std::string home = homeFolder.path, served, logPath;
  PeerProcess peer;
  int port = 0;
  MapBox* box = nullptr;
  DnsLookup* lookups = nullptr;
  Socket* sockets = nullptr;

  void SetUp() override {
    served = home + "/served";
    logPath = home + "/requests.log";
    std::filesystem::create_directories(home + "/Documents");
    for (int z = 0; z <= 1; z += 1) {
      for (int x = 0; x < (1 << z); x += 1) {
        for (int y = 0; y < (1 << z); y += 1) {
          putFile(served + "/tiles/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                  pngTile(z, x, y));
        }
      }
    }
    port = startPythonPeer(&peer, readSourceFile("tests/Maps/tile_server.py"),
                           {fixtureCertificate().cert(), fixtureCertificate().key(), served, logPath});
    // A failed assertion leaves SetUp here with box still null, which TearDown has to allow for.
    ASSERT_GT(port, 0);
    box = new MapBox();
    box->platform->fileService.documentsPath = stringFromCString((home + "/Documents").c_str());
    lookups = (DnsLookup*)calloc(DnsLookupCount, sizeof(DnsLookup));
    sockets = (Socket*)calloc(DownloadConnectionCount, sizeof(Socket));
    useBasemap("/tiles/{z}/{x}/{y}.png", 0);
    box->setView(0.01, 0.01, 700);  // z 1, centre tile (1, 1, 0)
  }
  void TearDown() override {
    if (box) {
      // used is a bit mask of slots. Those still busy are released while the box that holds them
      // exists, and before the sockets are closed.
      for (i32 i = 0; i < DownloadSlotCount; i += 1) {
        if (box->downloads->used >> i & 1) releaseDownloadSlot(&box->downloads->slots[i], box->downloads);
      }
      for (i32 i = 0; i < DownloadConnectionCount; i += 1) closeSocket(&sockets[i]);
      // Saves still queued are written before the folder goes.
      for (int i = 0; i < 10; i += 1) runFileServicePass(&box->platform->fileService);
      // The file service lives in the box's platform, so the passes above must come before this.
      delete box;
    }
    free(lookups);
    free(sockets);
    peer.stop();
  }
  void useBasemap(const std::string& path, u32 saveAs, const std::string& folder = "test") {
    BasemapRecord& b = box->preferences->basemap;
    // The record is cleared first, so no setting of an earlier basemap stays; a test that wants an
    // extra header sets it after this call.
    b = BasemapRecord{};
    b.saveAs = saveAs;
    b.maxZoom = 1;
    b.url = stringFromCString(("https://127.0.0.1:" + std::to_string(port) + path).c_str());
    b.subfolder = stringFromCString(folder.c_str());
    b.attribution = makeString("Test tiles");
  }
  std::string tilePath(const std::string& relative) { return home + "/Documents/Sorvane/Tile Maps/" + relative; }
  void frame() {
    // Zeroed here so that the count seen after frame() comes from this frame's drawing alone.
    box->renderer->mapTextured2d.triangleCount = 0;
    box->call();
    runFileServicePass(&box->platform->fileService);
    downloadFiles(box->downloads, lookups, sockets, DownloadConnectionCount);
  }
  // Frames until the condition holds, up to about the given time.
  bool runUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    // This counts frames, each followed by a sleep of 1 ms, so the default waits at least 20
    // seconds, plus the time the frames take. done() is first asked after one frame.
    for (int i = 0; i < milliseconds; i += 1) {
      frame();
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }
  bool cached(TileRef t) {
    for (i32 i = 0; i < TileCacheSlotCount; i += 1) {
      const TileCacheSlot& s = box->tiles->cache[i];
      // A slot counts only if its occupancy bit is set, because a free slot may still hold an old
      // tile. Slot 70 would be bit 6 of word 1.
      if ((box->tiles->cacheOccupancy[i / 64] >> (i % 64) & 1) && s.tile.z == t.z && s.tile.x == t.x && s.tile.y == t.y)
        return true;
    }
    return false;
  }
  bool loadsIdle() { return box->tiles->loadOccupancy == 0; }
  std::string requests() { return fileBytes(logPath); }
};

TEST_F(TileServerTest, MissingTileIsDownloadedSavedAndReadBack) {
  ASSERT_TRUE(runUntil([&] { return cached(TileRef{1, 1, 0}); }));
  EXPECT_EQ(fileBytes(tilePath("test/1/1/0.png")), pngTile(1, 1, 0));
  EXPECT_EQ(fileBytes(tilePath(".nomedia")), std::string(1, '\1'));
  EXPECT_NE(requests().find("GET /tiles/1/1/0.png HTTP/1.1"), std::string::npos);
  EXPECT_EQ(box->tiles->tileSize, 256u);
  // Drawn once cached, with the attribution.
  frame();
  EXPECT_GT(box->renderer->mapTextured2d.triangleCount, 0);
}

TEST_F(TileServerTest, ExtraHeaderGoesWithEveryRequest) {
  // Set before the first frame, so no request goes out without it.
  box->preferences->basemap.extraHeader = makeString("Authorization: Basic dGVzdDp0ZXN0");
  ASSERT_TRUE(runUntil([&] { return cached(TileRef{1, 1, 0}); }));
  std::string log = requests();
  EXPECT_NE(log.find("Authorization: Basic dGVzdDp0ZXN0"), std::string::npos);
  EXPECT_NE(log.find("User-Agent:"), std::string::npos);
}

TEST_F(TileServerTest, RefusedBodiesAreLoggedAndNothingIsSaved) {
  struct Case {
    const char* path;
    u32 saveAs;
    const char* log;
  };
  const Case cases[] = {
      {"/html/{z}/{x}/{y}", 0, "Failed to parse download: Unrecognized start bytes: 3C68"},
      {"/tiles/{z}/{x}/{y}.png", 1, "Converting from png to jpeg isn't supported"},
      {"/missing/{z}/{x}/{y}", 0, "Failed to download: "},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, refused0 to refused2, so the check below cannot be
    // misled by another case.
    useBasemap(c.path, c.saveAs, std::string("refused") + std::to_string(&c - cases));
    resetTileMapsForNewBasemap(box->tiles, box->renderer);
    // The three messages differ, so a failure kept from the case before cannot end the wait.
    ASSERT_TRUE(runUntil([&] { return text(newestTileFailure(box->tiles)).find(c.log) == 0; })) << c.path;
    EXPECT_FALSE(std::filesystem::exists(tilePath(text(box->preferences->basemap.subfolder)))) << c.path;
  }
  EXPECT_NE(text(newestTileFailure(box->tiles)).find("404"), std::string::npos);
}

TEST_F(TileServerTest, EmptyApiKeyOrUnsafeFolderRequestNothing) {
  useBasemap("/tiles/{z}/{x}/{y}.png?apiKey={svgeoapifykey}", 0);
  ASSERT_TRUE(runUntil([&] { return text(newestTileFailure(box->tiles)) ==
                                 "Basemap API key is not set: enter the key as \"Basemap API key\" in Preferences.txt"; }));
  useBasemap("/tiles/{z}/{x}/{y}.png", 0, "../escape");
  resetTileMapsForNewBasemap(box->tiles, box->renderer);
  // Nothing is expected to happen, so there is no condition to wait for; 50 frames give a wrong
  // request time to go out.
  for (int i = 0; i < 50; i += 1) frame();
  EXPECT_NE(text(newestTileFailure(box->tiles)).find("../escape"), std::string::npos);
  // The log covers the whole test, so neither of the two basemaps sent anything.
  EXPECT_EQ(requests(), "");
  // Seen from Sorvane/Tile Maps, ../escape is Sorvane/escape.
  EXPECT_FALSE(std::filesystem::exists(home + "/Documents/Sorvane/escape"));
}

TEST_F(TileServerTest, ZeroByteFileIsDeletedAndFetchedAgain) {
  // Written before the first frame, so the loader meets the empty file before any download.
  putFile(tilePath("test/1/1/0.png"), "");
  ASSERT_TRUE(runUntil([&] { return cached(TileRef{1, 1, 0}); }));
  EXPECT_EQ(fileBytes(tilePath("test/1/1/0.png")), pngTile(1, 1, 0));
}

TEST_F(TileServerTest, JpegAnswerForAPngBasemapIsSavedAsPng) {
  // The JPEG is served under a .png name, so the name says nothing true about the format.
  std::string ppm = home + "/t.ppm", jpg = served + "/jpeg/1/1/0.png";
  std::string pixels = "P6\n16 16\n255\n" + std::string(16 * 16 * 3, '\x80');
  putFile(ppm, pixels);
  std::filesystem::create_directories(served + "/jpeg/1/1");
  ASSERT_EQ(std::system(("cjpeg -outfile '" + jpg + "' '" + ppm + "'").c_str()), 0);
  useBasemap("/jpeg/{z}/{x}/{y}.png", 0);
  ASSERT_TRUE(runUntil([&] { return cached(TileRef{1, 1, 0}); }));
  std::string saved = fileBytes(tilePath("test/1/1/0.png"));
  ASSERT_GT(saved.size(), 8u);
  EXPECT_EQ(saved.substr(0, 4), "\x89PNG");
  EXPECT_EQ(std::system(("pngcheck -q '" + tilePath("test/1/1/0.png") + "' >/dev/null").c_str()), 0);
}

TEST_F(TileServerTest, BasemapChangeMidDownloadSavesNothing) {
  i32 downloading = -1;
  ASSERT_TRUE(runUntil([&] {
    // Stops in the first frame that shows a load downloading and keeps its slot number, the
    // highest one if there are several.
    for (i32 i = 0; i < TileLoadSlotCount; i += 1) {
      if ((box->tiles->loadOccupancy >> i & 1) && box->tiles->loads[i].state == TileLoadDownloading) downloading = i;
    }
    return downloading >= 0;
  }));
  resetTileMapsForNewBasemap(box->tiles, box->renderer);
  useBasemap("/missing/{z}/{x}/{y}", 0, "other");
  // The load cut off by the reset keeps its slot until it has ended. The extra frames then let any
  // save it queued reach the disk, where it would create the old basemap's folder.
  ASSERT_TRUE(runUntil([&] { return !(box->tiles->loadOccupancy >> downloading & 1); }));
  for (int i = 0; i < 20; i += 1) frame();
  EXPECT_FALSE(std::filesystem::exists(tilePath("test")));
}

// gdal2tiles.py --xyz over a GeoTIFF of the same bounds writes the same tiles
// the offline download enumerates.
TEST(OfflineDownload, EnumerationMatchesGdal2tiles) {
  TemporaryFolder folder("gdal2tiles");
  const std::string& dir = folder.path;
  // Circumference of the earth at the equator in metres. The area bounds are fractions of it, and
  // the product is the EPSG:3857 coordinate.
  const f64 earth = 40075016.68557849;
  struct Area {
    f64 west, east, south, north;  // map units
    int zoom;
    int rows;  // of 64 columns; gdal2tiles takes pixels to be square
  };
  Area areas[] = {{0.1003, 0.1171, 0, 0.2163, 6, 57}, {-0.3301, -0.2104, 0, 0.0415, 5, 87}};
  for (Area& a : areas) {
    // South follows from square pixels: the first area is 0.0168 wide, a pixel is 0.0168 / 64 =
    // 0.0002625, and 57 rows reach down from 0.2163 to 0.2013375.
    a.south = a.north - (a.east - a.west) / 64 * a.rows;
    std::string tif = dir + "/area.tif", out = dir + "/tiles";
    // Both areas write to this folder, and tiles left by the first would be counted with the
    // second.
    std::filesystem::remove_all(out);
    char bounds[200];
    // The -a_ullr option takes the upper left corner and then the lower right, hence north before
    // south.
    snprintf(bounds, sizeof bounds, "%.6f %.6f %.6f %.6f", a.west * earth, a.north * earth, a.east * earth,
             a.south * earth);
    std::string make = "gdal_create -q -of GTiff -outsize 64 " + std::to_string(a.rows) + " -bands 3 -ot Byte -burn 128 -a_srs EPSG:3857 -a_ullr " +
                       std::string(bounds) + " '" + tif + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string tile = "/usr/bin/python3 /usr/bin/gdal2tiles.py -q --xyz -w none -z 0-" + std::to_string(a.zoom) +
                       " '" + tif + "' '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(tile.c_str()), 0);
    std::set<std::string> gdal, ours;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      if (entry.path().extension() != ".png") continue;
      std::string relative = std::filesystem::relative(entry.path(), out).string();
      // Cutting off .png leaves z/x/y, the form in which ours is built.
      gdal.insert(relative.substr(0, relative.size() - 4));
    }
    static TileRef list[100000];
    i64 first = 0;
    i32 count = listOfflineTiles(a.west, a.east, a.south, a.north, a.zoom, 0, list, 100000, &first);
    EXPECT_EQ(count, countOfflineTiles(a.west, a.east, a.south, a.north, a.zoom));
    for (i32 i = 0; i < count; i += 1) {
      ours.insert(std::to_string(list[i].z) + "/" + std::to_string(list[i].x) + "/" + std::to_string(list[i].y));
    }
    EXPECT_EQ(ours, gdal);
    // Two empty sets would also be equal, so a minimum is required.
    EXPECT_GE(gdal.size(), 10u);
  }
}
