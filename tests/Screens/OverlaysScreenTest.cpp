// The Overlays Screen and the View Overlay Screen in whole frames of the
// program's own application update, reached from the Main Screen by scripted
// clicks: picked files handed to the loader, the list with its previews,
// "View" fitting the overlay, "Delete", failure rows; with screenshots.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Foundation/ByteWriter.h"
#include "KmzEditor/KmlReader.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "Screens/OverlaysScreen.h"
#include "Screens/ViewOverlayScreen.h"
#include "Screens/ProgramScreenBench.h"

namespace {

struct OverlayScreensBench : ProgramScreenBench {
  i32 mapTriangles = 0;  // textured map triangles of the last frame
  static void keepDrawing(ScreenBench* bench) {
    keepGlyphs(bench);
    ((OverlayScreensBench*)bench)->mapTriangles = bench->ri->mapTextured2d.triangleCount;
  }
  // Hands a file to the screen as the file picker would.
  void pick(const std::string& absolutePath) {
    app->overlayList.pickerRequest = requestSystemFile(stringFromCString(absolutePath.c_str()), 200000000, 0,
                                                       &platform->fileService.documentsTable);
  }
};

std::string lakeKml() {
  return "<kml><Document><Style id=\"s\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle>"
         "<PolyStyle><color>800000ff</color></PolyStyle></Style><Placemark><name>Lake</name><styleUrl>#s</styleUrl>"
         "<Polygon><outerBoundaryIs><LinearRing><coordinates>7.40,46.60 7.50,46.60 7.50,46.70 7.40,46.70 7.40,46.60"
         "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>7.42,46.62 7.46,46.62"
         " 7.44,46.66 7.42,46.62</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>"
         "<Placemark><name>Shore</name><styleUrl>#s</styleUrl><LineString><coordinates>7.38,46.58 7.52,46.72"
         "</coordinates></LineString></Placemark></Document></kml>";
}

std::vector<u8> cacheOf(const std::string& kml) {
  VectorOverlay* o = (VectorOverlay*)calloc(1, sizeof(VectorOverlay));
  parseKml((const u8*)kml.data(), kml.size(), o);
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(o, &counter, 0);
  std::vector<u8> bytes((size_t)counter.position);
  ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
  writeVectorOverlayCache(o, &w, 0);
  free(o);
  return bytes;
}

TEST(OverlaysScreen, ImportsListsViewsAndDeletes) {
  OverlayScreensBench b;
  ASSERT_TRUE(b.openProgram(1280, 800)) << statusText(b.r);
  std::vector<u8> lake = cacheOf(lakeKml());
  writeWholeFile(b.appPath("Overlays/lake.kmzbin"), std::string(lake.begin(), lake.end()));
  writeWholeFile(b.appPath("Overlays/broken.kmlbin"), std::string(lake.begin(), lake.begin() + 60));
  writeWholeFile(b.appPath("Overlays/readme.txt"), "x");
  writeWholeFile(b.home.home + "/park.kml", lakeKml());
  writeWholeFile(b.home.home + "/notes.txt", "notes");

  ASSERT_TRUE(b.clickText("MAP OVERLAYS", [&] { return b.ui->depth == 2; }));
  EXPECT_EQ(b.ui->stack[1], (ScreenFunction)OverlaysScreen);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Import new overlay file") && b.drew("lake.kmz") && b.drew("readme.txt"); }));
  EXPECT_TRUE(b.drew("kmz, kml, pdf"));
  EXPECT_TRUE(b.drew("Unrecognized file extension. (Should be .kmlbin, .kmzbin, or .pdfbin)."));

  // A picked KML is parsed and cached; a picked text file gets its row.
  b.pick(b.home.home + "/park.kml");
  ASSERT_TRUE(b.framesUntil([&] { return std::filesystem::exists(b.appPath("Overlays/park.kmlbin")); }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("park.kml") && b.drew("Import new overlay file"); }));
  b.pick(b.home.home + "/notes.txt");
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Unrecognized file type, should be .pdf, .kml, or .kmz"); }));
  // Until the list holds the new cache and has settled.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("park.kml") && !b.app->overlayList.read; }));
  b.frames(30);
  b.screenshot("OverlaysScreen.png");

  // "View" on the KMZ cache opens the view fitted to it.
  ASSERT_TRUE(b.clickText("lake.kmz", [&] { return b.drew("View") && b.drew("Delete"); }));
  ASSERT_TRUE(b.clickText("View", [&] { return b.app->preferences.vectorOverlayFile.length > 0; }));
  EXPECT_STREQ(cString(b.app->preferences.vectorOverlayFile), "Overlays/lake.kmzbin");
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 3; }));
  EXPECT_EQ(b.ui->stack[2], (ScreenFunction)ViewVectorOverlayScreen);
  b.frames(5);
  EXPECT_EQ(b.ri->clearColor, 0xFFE9EFF2u);
  EXPECT_EQ(b.app->vectorOverlayLoader.overlay.triangleCount, 7);  // 9 vertices with the bridge
  b.screenshot("ViewOverlayScreen.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 2; }));

  // A damaged cache shows its failure row and is not drawn.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("broken.kml"); }));
  ASSERT_TRUE(b.clickText("broken.kml", [&] { return b.drew("View"); }));
  ASSERT_TRUE(b.clickText("View", [&] { return b.app->preferences.vectorOverlayFile.length > 0; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Truncated file"); }));
  EXPECT_TRUE(b.drew("Overlays/broken.kmlbin"));
  EXPECT_EQ(b.ui->depth, 2);

  // "Delete" removes the file and its entry.
  b.frames(5);
  ASSERT_TRUE(b.clickText("Delete", [&] { return true; }));
  ASSERT_TRUE(b.framesUntil([&] { return !std::filesystem::exists(b.appPath("Overlays/broken.kmlbin")); }));
  ASSERT_TRUE(b.framesUntil([&] {
    for (u32 i = 0; i < OverlayListCapacity; ++i) {
      const OverlayList& list = b.app->overlayList;
      if (isOverlayListEntryUsed(&list, i) && stringEqualsCString(list.entries[i].fileName, "broken.kmlbin")) {
        return false;
      }
    }
    return true;
  }));
}

// A GeoPDF picked on the Overlays Screen is rendered and cached; its page is
// listed with its preview and "View" shows it fitted over the basemap.
TEST(OverlaysScreen, ImportsAndViewsAGeoPdf) {
  OverlayScreensBench b;
  ASSERT_TRUE(b.openProgram(1280, 800)) << statusText(b.r);
  b.afterScreen = OverlayScreensBench::keepDrawing;
  std::string folder = b.home.home;
  std::string make = "cd '" + folder + "' && /usr/bin/python3 -c \"from osgeo import gdal\nimport numpy as np\n"
                     "ds = gdal.GetDriverByName('GTiff').Create('map.tif', 120, 90, 3)\n"
                     "y, x = np.indices((90, 120))\n"
                     "[ds.GetRasterBand(b + 1).WriteArray(a.astype('uint8')) for b, a in "
                     "enumerate([x * 2, y * 2, ((x // 10 + y // 10) % 2) * 255])]\n"
                     "ds = None\" && gdal_translate -q -of PDF -co GEO_ENCODING=ISO32000 -a_srs EPSG:4326 "
                     "-a_ullr 7.40 46.70 7.52 46.61 map.tif map.pdf";
  ASSERT_EQ(std::system(make.c_str()), 0);

  ASSERT_TRUE(b.clickText("MAP OVERLAYS", [&] { return b.ui->depth == 2; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Import new overlay file"); }));
  b.pick(folder + "/map.pdf");
  ASSERT_TRUE(b.framesUntil([&] { return std::filesystem::exists(b.appPath("Overlays/map.pdf_0.pdfbin")); }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("map.pdf") && b.drew("Import new overlay file"); }));
  EXPECT_STREQ(cString(b.app->preferences.rasterOverlayFile), "map.pdf_0.pdfbin");
  EXPECT_STREQ(cString(b.app->rasterOverlayLoader.failedMessage), "");
  ASSERT_TRUE(b.framesUntil([&] {
    for (u32 i = 0; i < OverlayListCapacity; ++i) {
      const OverlayList& list = b.app->overlayList;
      const OverlayListEntry& e = list.entries[i];
      if (isOverlayListEntryUsed(&list, i) && e.kind == OverlayEntryPdfPage && e.texture != 0) return true;
    }
    return false;
  }));
  b.frames(10);
  b.screenshot("OverlaysScreenPdf.png");

  ASSERT_TRUE(b.clickText("map.pdf", [&] { return b.drew("View"); }));
  ASSERT_TRUE(b.clickText("View", [&] { return b.ui->depth == 3; }));
  EXPECT_EQ(b.ui->stack[2], (ScreenFunction)ViewRasterOverlayScreen);
  b.frames(10);
  // The page is drawn as its mesh's quads, two triangles each.
  const GeoPdfMap& map = b.app->rasterOverlayLoader.currentMap;
  EXPECT_GE(map.columns * map.rows, 300u);
  EXPECT_GE(b.mapTriangles, (i32)(2 * (map.columns - 1) * (map.rows - 1)));
  b.screenshot("ViewOverlayScreenPdf.png");
}

// The overlays chosen in the settings, one missing (an unmounted drive, a
// renamed file) and one under a setting that names its folder: each row says
// what failed, whole at every size; the missing one keeps its setting and is
// drawn once the file is back.
TEST(OverlaysScreen, MissingAndUnreadableOverlaysSayWhatFailed) {
  struct Size {
    i32 width, height;
  } sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.width);
    OverlayScreensBench b;
    ASSERT_TRUE(b.openProgram(size.width, size.height)) << statusText(b.r);
    writeWholeFile(b.appPath("Overlays/readme.txt"), "x");
    b.app->preferences.vectorOverlayFile = makeString("Overlays/gone.kmzbin");
    b.app->preferences.rasterOverlayFile = makeString("Overlays/readme.txt");
    ASSERT_TRUE(b.clickText("MAP OVERLAYS", [&] { return b.ui->depth == 2; }));
    ASSERT_TRUE(b.framesUntil([&] {
      return b.drew("File not found: it loads when the file is back") &&
             b.drew("File not found: Overlays/Overlays/readme.txt");
    }));
    EXPECT_TRUE(b.drew("Overlays/gone.kmzbin"));
    EXPECT_STREQ(cString(b.app->preferences.vectorOverlayFile), "Overlays/gone.kmzbin");
    b.frames(10);
    std::string name = "OverlaysScreenMissing" + std::to_string(size.width) + ".png";
    b.screenshot(name.c_str());

    std::vector<u8> lake = cacheOf(lakeKml());
    writeWholeFile(b.appPath("Overlays/gone.kmzbin"), std::string(lake.begin(), lake.end()));
    ASSERT_TRUE(b.framesUntil(
        [&] { return selectedVectorOverlay(&b.app->vectorOverlayLoader, &b.app->preferences) != nullptr; }));
    b.frames(5);
    EXPECT_FALSE(b.drew("File not found: it loads when the file is back"));
  }
}

// With no overlays and no desktop portal, at every window size: the empty
// list says so and where files go, and the failed pick's advice is drawn
// whole, path and all.
TEST(OverlaysScreen, AnEmptyListAndAFailedPickSayWhatToDoWhole) {
  struct Size {
    i32 width, height;
  } sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  // No session bus: no file chooser can answer. The bus of the test's
  // surroundings comes back for the tests after this one.
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string before = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.width);
    OverlayScreensBench b;
    ASSERT_TRUE(b.openProgram(size.width, size.height)) << statusText(b.r);
    ASSERT_TRUE(b.clickText("MAP OVERLAYS", [&] { return b.ui->depth == 2; }));
    std::string folder = b.home.appFolder + "/Overlays";
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("No overlays yet"); })) << b.glyphText;
    EXPECT_TRUE(b.drew("Import a kmz, kml or pdf file above, or copy one into " + folder)) << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("OverlaysScreenEmpty" + std::to_string(size.width) + ".png").c_str());

    ASSERT_TRUE(b.clickText("Import new overlay file", [&] { return b.drew("No file chooser answered"); }));
    b.frames(2);
    EXPECT_TRUE(b.drew("No file chooser answered on this desktop: copy kmz, kml or pdf files into " + folder +
                       " instead and import them from this list"))
        << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("OverlaysScreenNoPortal" + std::to_string(size.width) + ".png").c_str());
  }
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
