// The map download screens in whole frames of the program's own application
// update, reached from the Main Screen by scripted clicks, with screenshots.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KmzEditor/KmlReader.h"
#include "Maps/MapLayersMenu.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "Screens/MapDownloadScreens.h"
#include "Screens/ProgramScreenBench.h"

namespace {

using MapScreensBench = ProgramScreenBench;

TEST(DownloadMapsScreen, RowsSourcesAndTheCustomBasemapScreen) {
  MapScreensBench b;
  ASSERT_TRUE(b.openProgram(1280, 800)) << statusText(b.r);
  std::filesystem::create_directories(b.appPath("Elevation Maps/d.zip"));
  for (const char* name : {"A.TIF", "b.zip", "c.txt"}) writeWholeFile(b.appPath(std::string("Elevation Maps/") + name), "x");
  ASSERT_TRUE(b.clickText("DOWNLOAD MAPS", [&] { return b.ui->depth == 2; }));
  EXPECT_EQ(b.ui->stack[1], (ScreenFunction)DownloadMapsScreen);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download basemaps and SRTM elevation maps"); }));
  EXPECT_TRUE(b.drew("Download Alaska elevation maps"));
  EXPECT_TRUE(b.drew("Elevation Data Source"));
  EXPECT_TRUE(b.drew("Copernicus configuration Id"));
  EXPECT_TRUE(b.drew("Custom basemap source"));
  // The source options: SRTM, Ocean and the two elevation files in listing order.
  ASSERT_TRUE(b.clickText("Elevation Data Source", [&] { return b.drew("Ocean (0 MSL everywhere)"); }));
  EXPECT_TRUE(b.drew("Put your own GeoTiff or Bil Zip elevation data files in:"));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("A.TIF") && b.drew("b.zip"); }));
  EXPECT_FALSE(b.drew("c.txt"));
  EXPECT_FALSE(b.drew("d.zip"));
  b.screenshot("DownloadMapsScreen.png");
  ASSERT_TRUE(b.clickText("Ocean (0 MSL everywhere)", [&] {
    return stringEqualsCString(b.app->preferences.customElevationDataFile, "Ocean");
  }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download basemaps") && !b.drew("SRTM elevation maps"); }));
  // A file added to the folder is offered within about 3 s.
  writeWholeFile(b.appPath("Elevation Maps/e.tiff"), "x");
  b.frames(3);
  if (!b.drew("A.TIF")) {
    ASSERT_TRUE(b.clickText("Elevation Data Source", [&] { return b.drew("A.TIF"); }));
  }
  EXPECT_TRUE(b.framesUntil([&] { return b.drew("e.tiff"); }, 2000));

  ASSERT_TRUE(b.clickText("Custom basemap source", [&] { return b.ui->depth == 3; }));
  EXPECT_EQ(b.ui->stack[2], (ScreenFunction)CustomBasemapScreen);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Maximum zoom level"); }));
  for (const char* row : {"Name", "URL", "Save images as", "Minimum zoom level", "Extra HTTP Header"}) {
    EXPECT_TRUE(b.drew(row)) << row;
  }
  // The fallback row shows only with a minimum zoom above 0.
  EXPECT_FALSE(b.drew("Low zoom fallback"));
  b.app->preferences.customBasemap.minZoom = 5;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Low zoom fallback"); }));
  b.screenshot("CustomBasemapScreen.png");
  // The custom basemap in use follows the screen's edits.
  b.app->preferences.basemap = b.app->preferences.customBasemap;
  ASSERT_TRUE(b.clickText("URL", [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("https://tiles.example/");
  b.frames(1);
  b.text("{z}/{x}/{y}.png");
  b.frames(2);
  ASSERT_TRUE(b.clickText("Done", [&] { return b.app->preferences.customBasemap.url.length > 0; }));
  EXPECT_STREQ(cString(b.app->preferences.customBasemap.url), "https://tiles.example/{z}/{x}/{y}.png");
  EXPECT_STREQ(cString(b.app->preferences.basemap.url), "https://tiles.example/{z}/{x}/{y}.png");
}

// The line over the button strip and the basemap's attribution share a
// height: in a narrow window the line keeps clear of the attribution instead
// of running over it.
TEST(DownloadOfflineAreaScreen, TheLineKeepsClearOfTheAttributionInEveryWindow) {
  const std::string line = "Zoom in to frame the area you want to download";
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    MapScreensBench b;
    ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
    ASSERT_TRUE(b.clickText("DOWNLOAD MAPS", [&] { return b.ui->depth == 2; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download basemaps and SRTM elevation maps"); }));
    ASSERT_TRUE(b.clickText("Download basemaps and SRTM elevation maps", [&] { return b.ui->depth == 3; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(line); })) << size;
    b.frames(2);
    const std::string attribution = cString(b.app->preferences.basemap.attribution);
    ASSERT_FALSE(attribution.empty());
    DrawRect text, credit;
    ASSERT_TRUE(b.glyphBounds(line, &text)) << size;
    ASSERT_TRUE(b.glyphBounds(attribution, &credit)) << size << ": " << attribution;
    bool apart = text.left >= credit.right || credit.left >= text.right || text.bottom >= credit.top ||
                 credit.bottom >= text.top;
    EXPECT_TRUE(apart) << size << ": [" << text.left << " " << text.right << " " << text.bottom << " " << text.top
                       << "] over [" << credit.left << " " << credit.right << " " << credit.bottom << " "
                       << credit.top << "]";
    b.screenshot(("DownloadOfflineAreaLine" + size + ".png").c_str());
  }
}

TEST(DownloadOfflineAreaScreen, MapButtonsAndTheLayersMenu) {
  MapScreensBench b;
  ASSERT_TRUE(b.openProgram(1280, 800)) << statusText(b.r);
  b.app->preferences.basemap.maxZoom = 17;
  ASSERT_TRUE(b.clickText("DOWNLOAD MAPS", [&] { return b.ui->depth == 2; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download basemaps and SRTM elevation maps"); }));
  ASSERT_TRUE(b.clickText("Download basemaps and SRTM elevation maps", [&] { return b.ui->depth == 3; }));
  EXPECT_EQ(b.ui->stack[2], (ScreenFunction)DownloadOfflineAreaScreen);
  // The whole world: far more than 2,000 tiles below level 10? No: levels 0
  // to 10 of the world are 1.4 million tiles, so no basemap button.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Zoom in to frame the area you want to download"); }));
  EXPECT_EQ(b.ri->clearColor, 0xFFE9EFF2u);
  b.screenshot("DownloadOfflineAreaScreen.png");
  // The layers menu opens from its button and back closes it, not the screen.
  f32 side = b.app->uiMetrics.doubleRowHeight, m = b.app->uiMetrics.margin;
  ASSERT_TRUE(b.clickFor(2 * m + side / 2, (f32)b.height - 2 * m - side / 2, [&] {
    b.frames(2);
    return b.drew("Hill slope overlay - SRTM");
  }));
  EXPECT_TRUE(b.drew("Terrain warning overlay - SRTM"));
  EXPECT_TRUE(b.drew("National Agriculture Imagery Program"));
  EXPECT_FALSE(b.drew("Copernicus True Color"));
  EXPECT_STREQ(cString(b.app->preferences.basemap.subfolder), "naip");
  b.screenshot("MapLayersMenu.png");
  // A basemap click empties the cache and the log.
  recordTileFailure(makeString("x"), TileRef{1, 0, 0}, &b.app->tileMaps);
  u8 generation = b.app->tileMaps.generation;
  ASSERT_TRUE(b.clickText("OpenStreetMap Carto", [&] { return b.app->tileMaps.generation != generation; }));
  EXPECT_STREQ(cString(b.app->preferences.basemap.subfolder), "osm-carto");
  EXPECT_EQ(b.app->tileMaps.logWriteIndex, 0);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frames(3);
  EXPECT_EQ(b.ui->depth, 3);
  EXPECT_FALSE(b.drew("Hill slope overlay - SRTM"));
}

TEST(DownloadOfflineAreaScreen, ElevationAndBasemapDownloadsOfAFramedArea) {
  MapScreensBench b;
  ASSERT_TRUE(b.openProgram(1280, 800)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  p->basemap.maxZoom = 17;
  // Tiles go nowhere: a closed port on this machine.
  p->basemap.url = makeString("https://127.0.0.1:1/{z}/{x}/{y}.png");
  // A vector overlay whose markers frame about 0.9 x 0.4 degrees around
  // 45 N, 122 W: the view then touches the four cells of 44..46 N,
  // 123..121 W.
  VectorOverlayLoader* loader = &b.app->vectorOverlayLoader;
  VectorOverlay* overlay = &loader->overlay;
  clearVectorOverlay(overlay);
  overlay->markerCount = 2;
  overlay->markers[0].style = overlay->markers[1].style = -1;
  overlay->markers[0].x = -122.42 / 360, overlay->markers[0].y = latitudeToMapY(44.85);
  overlay->markers[1].x = -121.58 / 360, overlay->markers[1].y = latitudeToMapY(45.15);
  p->vectorOverlayFile = makeString("Overlays/frame.kml");
  loader->loaded = 1;
  loader->loadedPath = p->vectorOverlayFile;
  ASSERT_TRUE(b.clickText("DOWNLOAD MAPS", [&] { return b.ui->depth == 2; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download basemaps and SRTM elevation maps"); }));
  ASSERT_TRUE(b.clickText("Download basemaps and SRTM elevation maps", [&] { return b.ui->depth == 3; }));
  bool offered = b.framesUntil([&] { return b.drew("Download elevation (4 files)"); });
  b.screenshot("DownloadOfflineAreaFramed.png");
  ASSERT_TRUE(offered) << b.glyphText;
  EXPECT_TRUE(b.drew("Download Basemap at Zoom"));
  EXPECT_TRUE(b.drew("Current zoom level:"));
  b.screenshot("DownloadOfflineAreaFramed.png");

  // The button writes the framed area into the elevation loader, which asks
  // the elevation server for the tiles: one that takes the connection and
  // never answers, so the loader's progress replaces the button.
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, (sockaddr*)&address, sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, (sockaddr*)&address, &length), 0);
  p->elevationServerHost = makeString(("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str());
  ASSERT_TRUE(b.clickText("Download elevation", [&] { return b.app->elevationMaps.wantedRegion.north != 0; }));
  LngLatBox wanted = b.app->elevationMaps.wantedRegion;
  EXPECT_GT(wanted.west, -122.5);
  EXPECT_LT(wanted.west, -122.4);
  EXPECT_GT(wanted.east, -121.6);
  EXPECT_LT(wanted.east, -121.5);
  EXPECT_GT(wanted.south, 44);
  EXPECT_LT(wanted.north, 46);
  EXPECT_TRUE(b.framesUntil([&] { return b.drew("Elevation Downloading"); }));
  EXPECT_FALSE(b.drew("Download elevation"));
  close(server);

  // While the map framing holds the waypoints, the download is refused and
  // the loader's area is the framing's.
  b.app->missionEditor.waypointCount = 1;
  b.app->missionEditor.waypoints[0].point = MapPoint{10.0 / 360, latitudeToMapY(10)};
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Delete waypoints to download elevation"); }));
  EXPECT_FALSE(b.drew("Download elevation"));
  EXPECT_NEAR(b.app->elevationMaps.wantedRegion.west, 10, 1e-6);
  b.app->missionEditor.waypointCount = 0;

  // The first basemap button starts the offline download; "Stop download"
  // ends it.
  ASSERT_TRUE(b.clickText("Download Basemap at Zoom", [&] { return b.app->tileMaps.offlineActive != 0; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Stop download"); }));
  EXPECT_TRUE(b.drew("Basemap download"));
  ASSERT_TRUE(b.clickText("Stop download", [&] { return b.app->tileMaps.offlineActive == 0; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Download Basemap at Zoom"); }));
  EXPECT_FALSE(b.drew("Base map download complete"));
}

}  // namespace

TEST(OfflineAreaElevation, CellsOfTheFramedArea) {
  std::unique_ptr<ElevationMapLoader, decltype(&free)> loader(
      (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader)), free);
  auto x = [](f64 longitude) { return longitude / 360; };
  auto y = [](f64 latitude) { return latitudeToMapY(latitude); };
  struct Case {
    const char* name;
    f64 west, east, south, north;
    i32 count;
    f64 areaEast;
  };
  const Case cases[] = {
      {"2 x 2 cells", -122.9, -121.1, 44.2, 45.8, 4, -121.1},
      {"one cell", 10.2, 10.8, 20.2, 20.8, 1, 10.8},
      {"2.4 degrees over three columns", 10.5, 12.9, 20.2, 20.8, 0, 12.9},
      {"three rows", 10.2, 10.8, 20.5, 22.5, 0, 10.8},
      {"across the antimeridian", 179.5, -179.5, 10.2, 10.8, 2, 180.5},
      {"north of 59", 10.2, 10.8, 59.5, 60.5, 1, 10.8},
      {"south of -56", 10.2, 10.8, -57.5, -56.5, 0, 10.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineElevationCells cells =
        countMissingElevationCells(x(c.west), x(c.east), y(c.south), y(c.north), loader.get());
    EXPECT_EQ(cells.count, c.count);
    EXPECT_NEAR(cells.area.west, c.west, 1e-9);
    EXPECT_NEAR(cells.area.east, c.areaEast, 1e-9);
    EXPECT_NEAR(cells.area.south, c.south, 1e-9);
    EXPECT_NEAR(cells.area.north, c.north, 1e-9);
  }
  // Loaded tiles and cells the server lacks are not counted.
  loader->loadedMask = 0x4;
  loader->slotNames[2] = makeString("n45_w122_1arc_v3_bil.zip");
  loader->slotNames[1] = makeString("n44_w122_1arc_v3_bil.zip");  // not loaded
  markSrtmCellAbsent(&loader->srtmCoverage, 44, -123);
  EXPECT_EQ(countMissingElevationCells(x(-122.9), x(-121.1), y(44.2), y(45.8), loader.get()).count, 2);
  // Across the antimeridian the cell of 180 is the one of -180.
  loader->loadedMask = 0x1;
  loader->slotNames[0] = makeString("n10_w180_1arc_v3_bil.zip");
  EXPECT_EQ(countMissingElevationCells(x(179.5), x(-179.5), y(10.2), y(10.8), loader.get()).count, 1);
  // A box that is not a number counts nothing.
  EXPECT_EQ(countMissingElevationCells(NAN, 0.1, 0, 0.1, loader.get()).count, 0);
}

TEST(OfflineAreaZooms, LimitsOfTheBasemapButtons) {
  // A small area: every level to 17 fits.
  f64 x = 0.1, y = 0.1;
  OfflineZoomChoice small = chooseOfflineZooms(x, x + 1e-5, y, y + 1e-5, 17);
  EXPECT_EQ(small.limitZoom, 16);
  EXPECT_LT(small.allTiles, 2000);
  // An area that needs more than 2,000 tiles by level 14 stops the first
  // button at 13 and offers no second.
  OfflineZoomChoice big = chooseOfflineZooms(x, x + 0.002, y, y + 0.002, 17);
  EXPECT_LE(big.limitTiles, 2000);
  EXPECT_GE(big.allTiles, 2000);
  EXPECT_GT(big.limitZoom, 10);
  EXPECT_LT(big.limitZoom, 16);
  // Max zoom 0: no lower level to offer.
  OfflineZoomChoice none = chooseOfflineZooms(x, x + 1e-5, y, y + 1e-5, 0);
  EXPECT_EQ(none.limitZoom, -1);
  EXPECT_EQ(none.allTiles, 1);
  // Zooms from the settings stop at 21.
  EXPECT_EQ(chooseOfflineZooms(x, x + 1e-7, y, y + 1e-7, 250).limitZoom, 20);
}
