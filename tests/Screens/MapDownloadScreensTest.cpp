// The map download screens in whole frames of the program's own application
// update, reached from the Main Screen by scripted clicks, with screenshots.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Maps/MapLayersMenu.h"
#include "Platform/App/Application.h"
#include "Platform/App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "Screens/MapDownloadScreens.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

namespace {

struct MapScreensBench : ScreenBench {
  Application* app = nullptr;
  // The glyph quads of the last frame, kept before the renderer flushes them.
  std::vector<SdfVertex> glyphs;
  static void keepGlyphs(ScreenBench* bench) {
    MapScreensBench* b = (MapScreensBench*)bench;
    b->glyphs.assign(b->ri->sdfText.vertices, b->ri->sdfText.vertices + 4 * b->ri->sdfText.glyphCount);
  }
  static void runUpdate(Platform* platform, RendererInterface* renderer, void* application) {
    updateApplication(platform, renderer, (Application*)application);
    currentScreenBench->afterUpdate();
  }
  bool openProgram(i32 w, i32 h) {
    // Each program of the test process reads its settings afresh.
    resetPreferencesFileState();
    if (!start(w, h, programStartUpOptions())) return false;
    app = getApplication(block);
    app->rootScreen = MainScreen;
    ui = &app->uiState;
    r->services.updateApplication = runUpdate;
    r->services.application = app;
    afterScreen = keepGlyphs;
    if (!waitUntilReady()) return false;
    for (i32 i = 0; i < 2000 && r->nextImageAsset < (u32)ImageAssetCount; i += 1) {
      frame();
      osSleepMilliseconds(1);
    }
    frame();
    return true;
  }
  // The window point of the first glyph of a text drawn in the last frame
  // (spaces left out), or {-1, -1}.
  DrawPoint where(const std::string& text) {
    std::string packed;
    for (char c : text) {
      if (c != ' ' && c != '\n') packed.push_back(c);
    }
    std::string drawn;
    std::vector<i32> glyphOfByte;
    for (i32 g = 0; g < (i32)glyphs.size() / 4; g += 1) {
      i32 c = codePointOf(&glyphs[4 * (size_t)g]);
      char utf8[8];
      ByteWriter w = makeByteWriter(utf8, sizeof utf8);
      writeCodePoint(c ? c : '?', &w);
      for (i64 k = 0; k < w.position; k += 1) glyphOfByte.push_back(g);
      drawn.append(utf8, (size_t)w.position);
    }
    size_t at = drawn.find(packed);
    if (at == std::string::npos) return DrawPoint{-1, -1};
    const SdfVertex* q = &glyphs[4 * (size_t)glyphOfByte[at]];
    f32 x = 0, y = 0;
    for (i32 k = 0; k < 4; k += 1) x += q[k].x / 4, y += q[k].y / 4;
    return DrawPoint{(x + 1) * ri->halfWindowWidth, (y + 1) * ri->halfWindowHeight};
  }
  // Clicks a drawn text and runs frames until done() holds.
  template <typename Done>
  bool clickText(const std::string& text, Done done) {
    DrawPoint p = where(text);
    if (p.x < 0) return false;
    return clickFor(p.x, p.y, [&] {
      frames(2);
      return done();
    });
  }
  bool framesUntil(const std::function<bool()>& done, i32 count = 600) {
    for (i32 i = 0; i < count; i += 1) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  }
  std::string appPath(const std::string& relative) { return home.appFolder + "/" + relative; }
};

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

}  // namespace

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
