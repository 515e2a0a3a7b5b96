// The raster overlay loader with the real file service (poppler rendering
// the pages), job ring and save queue, run frame by frame on this thread,
// with the renderer's texture uploads played by the test: a GDAL GeoPDF
// whose maps lie on pages 0 and 3 is cached page by page, the caches load
// again, and broken caches fail with their texts.
#include "KmzEditor/RasterOverlayLoader.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "Foundation/DateTime.h"
#include "Foundation/PngWriter.h"
#include "OverlayTestSupport.h"
#include "Platform/JobRing.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

struct RasterOverlayLoaderFixture : ::testing::Test {
  ScratchFolder home;
  std::string app;
  Platform* platform = zeroedPages<Platform>();
  RasterOverlayLoader* loader = zeroedPages<RasterOverlayLoader>();
  TextureUploadTable* textures = zeroedPages<TextureUploadTable>();
  Preferences* preferences = zeroedPages<Preferences>();
  std::vector<std::string> written;  // cache files in the order they appeared

  void SetUp() override {
    app = home.path + "/Documents/Sorvane";
    std::filesystem::create_directories(app + "/Overlays");
    platform->fileService.documentsPath = stringFromCString((home.path + "/Documents").c_str());
  }
  void TearDown() override {
    if (loader->request) releaseFileRequest(loader->request, &platform->fileService.documentsTable);
    releasePdfDocument(&platform->fileService.pdf);
    osFreePages(platform);
    osFreePages(loader);
    osFreePages(textures);
    osFreePages(preferences);
  }
  // What the renderer does with the uploads between two frames.
  void serveUploads() {
    for (u32 i = 0; i < TextureUploadSlotCount; ++i) {
      u64 bit = 1ull << (i % 64);
      if (!(textures->occupied[i / 64] & bit)) continue;
      TextureUploadSlot* slot = &textures->slots[i];
      if (slot->releaseFlag) {
        textures->occupied[i / 64] &= ~bit;
      } else if (!slot->texture) {
        slot->texture = i + 1;
      }
    }
  }
  void frame() {
    updateRasterOverlayLoader(&platform->fileService.documentsTable, &platform->fileService.saveQueue,
                              &platform->fileService.pdf.pages, &platform->jobRing, loader, preferences, textures);
    runFileServicePass(&platform->fileService);
    while (runOneAsyncJob(&platform->jobRing)) {
    }
    serveUploads();
    for (const auto& entry : std::filesystem::directory_iterator(app + "/Overlays")) {
      std::string name = entry.path().filename();
      if (std::find(written.begin(), written.end(), name) == written.end()) written.push_back(name);
    }
  }
  template <typename Done>
  bool runUntil(Done done, int seconds = 300) {
    i64 end = getMicrosecondsSinceStart() + (i64)seconds * 1000000;
    while (getMicrosecondsSinceStart() < end) {
      frame();
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }
  bool idle() {
    return __atomic_load_n(&loader->loadState, __ATOMIC_ACQUIRE) == RasterOverlayIdle && !loader->request;
  }
  // Hands a file of the scratch folder over as the overlays screen does with a pick.
  void import(const std::string& name) {
    loader->request = requestSystemFile(stringFromCString(home.at(name).c_str()), RasterOverlayFileMaxBytes, 0,
                                        &platform->fileService.documentsTable);
  }
  // Selects a cache file by the setting and waits for the outcome.
  void select(const std::string& name) {
    preferences->rasterOverlayFile = stringFromCString(name.c_str());
    runUntil([&] { return !loader->request && idle(); });
    frame();
    runUntil([&] { return idle(); });
  }
  std::vector<u8> readApp(const std::string& relative) {
    std::ifstream in(app + "/" + relative, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
  void writeApp(const std::string& relative, const std::vector<u8>& bytes) {
    std::ofstream(app + "/" + relative, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  // A width x height GeoPDF made by gdal_translate.
  bool makeGeoPdf(const std::string& name, int width, int height, const std::string& ullr) {
    std::string script =
        "from osgeo import gdal\nimport numpy as np\n"
        "ds = gdal.GetDriverByName('GTiff').Create('" + name + ".tif', " + std::to_string(width) + ", " +
        std::to_string(height) + ", 3, gdal.GDT_Byte)\n"
        "y, x = np.indices((" + std::to_string(height) + ", " + std::to_string(width) + "))\n"
        "for b, a in enumerate([x * 255 // (x.max()), y * 255 // (y.max()), ((x // 8 + y // 8) % 2) * 255]):\n"
        "    ds.GetRasterBand(b + 1).WriteArray(a.astype('uint8'))\n"
        "ds = None\n";
    return home.python(script) == 0 &&
           home.run("gdal_translate -q -of PDF -co GEO_ENCODING=ISO32000 -a_srs EPSG:4326 -a_ullr " + ullr + " " +
                    name + ".tif " + name + ".pdf") == 0;
  }
  std::vector<double> gdalCorners(const std::string& pdf) {
    home.run("gdalinfo -json " + pdf +
             " | /usr/bin/python3 -c \"import json, sys; c = json.load(sys.stdin)['cornerCoordinates']; "
             "print(*c['lowerLeft'], *c['upperLeft'], *c['upperRight'], *c['lowerRight'])\" > corners.txt");
    std::vector<u8> bytes = home.read("corners.txt");
    std::string text(bytes.begin(), bytes.end());
    std::vector<double> values;
    const char* p = text.c_str();
    char* end;
    for (double v = strtod(p, &end); end != p; v = strtod(p, &end)) values.push_back(v), p = end;
    return values;
  }
};

// The corners of a map in the cache's order (bottom-left, top-left,
// top-right, bottom-right) against gdalinfo's.
void expectPageCorners(const GeoPdfMap& map, const std::vector<double>& gdal, const std::string& what) {
  ASSERT_EQ(gdal.size(), 8u) << what;
  u32 last = map.columns * map.rows - 1;
  const MapPoint ours[4] = {map.grid[last + 1 - map.columns], map.grid[0], map.grid[map.columns - 1], map.grid[last]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(360 * wrapTurnNear(ours[i].x, 0), gdal[2 * i], 1e-6) << what << " corner " << i;
    EXPECT_NEAR(mapYToLatitude(ours[i].y), gdal[2 * i + 1], 1e-6) << what << " corner " << i;
  }
}

TEST(RasterOverlayLoader, MeshAndThumbnailSizes) {
  struct Mesh {
    f64 aspect;
    u32 columns, rows;
  } meshes[] = {{1, 19, 19}, {2, 14, 27}, {100, 2, 200}, {NAN, 2, 200}};
  for (const Mesh& m : meshes) {
    u32 columns, rows;
    chooseRasterMeshSize(m.aspect, &columns, &rows);
    EXPECT_EQ(columns, m.columns) << m.aspect;
    EXPECT_EQ(rows, m.rows) << m.aspect;
    EXPECT_LE(columns * rows, 400u);
  }
  struct Thumbnail {
    u32 width, height, thumbnailWidth, thumbnailHeight;
  } thumbnails[] = {{4000, 3000, 295, 221}, {256, 256, 256, 256}, {100000, 1, 65536, 1}};
  for (const Thumbnail& t : thumbnails) {
    u32 w, h;
    choosePdfThumbnailSize(t.width, t.height, &w, &h);
    EXPECT_EQ(w, t.thumbnailWidth) << t.width << " x " << t.height;
    EXPECT_EQ(h, t.thumbnailHeight) << t.width << " x " << t.height;
    EXPECT_LE((u64)w * h * 4, 262144u);
  }
}

// A cache file made by hand: corners as given, a 2 x 2 page image.
std::vector<u8> cacheBytes(const double corners[8], const char* name = "hand.pdf") {
  std::vector<u8> png(4096);
  const u8 pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
  ByteWriter pw = makeByteWriter(png.data(), (i64)png.size());
  String failure;
  writePng(&failure, pixels, 2, 2, 4, 3, 3, &pw);
  png.resize((size_t)pw.position);
  std::vector<u8> out;
  auto u32be = [&](u32 v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back((u8)(v >> s));
  };
  u32be((u32)strlen(name));
  out.insert(out.end(), name, name + strlen(name));
  u32be(2);
  u32be(0), u32be(1000);
  for (int i = 0; i < 8; ++i) {
    u64 bits;
    memcpy(&bits, &corners[i], 8);
    u32be((u32)(bits >> 32)), u32be((u32)bits);
  }
  u32be((u32)png.size());
  out.insert(out.end(), png.begin(), png.end());
  u32be((u32)png.size());
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

TEST_F(RasterOverlayLoaderFixture, CachesLoadAndBrokenCachesFail) {
  // Straddling the antimeridian: every corner stays next to corner 0.
  const double across[8] = {-16, 179.5, -15, 179.5, -15, -179.5, -16, -179.5};
  writeApp("Overlays/across.pdf_2.pdfbin", cacheBytes(across));
  select("across.pdf_2.pdfbin");
  ASSERT_EQ(loader->loaded, 1u) << cString(loader->failedMessage);
  EXPECT_EQ(loader->bytesPerPixel, 3u);
  EXPECT_EQ(loader->width, 2u);
  EXPECT_EQ(loader->currentMap.page, 2u);
  EXPECT_STREQ(cString(preferences->rasterOverlayFile), "across.pdf_2.pdfbin");
  EXPECT_EQ(loader->pixels[3], 0);  // the second pixel, green, after the first's three bytes
  EXPECT_EQ(loader->pixels[4], 255);
  EXPECT_EQ(loader->pixels[8], 0);  // rows aligned to 4 bytes: the second row at 8
  EXPECT_EQ(loader->pixels[10], 255);
  const GeoPdfMap& map = loader->currentMap;
  for (u32 i = 0; i < map.columns * map.rows; ++i) EXPECT_LT(std::fabs(map.grid[i].x - map.grid[0].x), 0.5);
  EXPECT_NEAR(map.grid[map.columns - 1].x - map.grid[0].x, 1.0 / 360, 1e-9);
  EXPECT_NE(loader->texture, 0u);

  std::vector<u8> good = cacheBytes(across);
  std::vector<u8> longer = good;
  longer.push_back(0);
  // The page image's IHDR width set to 0 (the thumbnail is the same image).
  std::vector<u8> badPng = good;
  size_t pngSize = (good.size() - 88 - 8) / 2;
  for (size_t i = 0; i < 4; ++i) badPng[88 + 8 + pngSize + 16 + i] = 0;
  const double nowhere[8] = {NAN, 0, 1, 0, 1, 1, 0, 1};
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* message;
  } cases[] = {
      {"a.pdf_0.pdfbin", std::vector<u8>(good.begin(), good.begin() + 79), "a.pdf_0.pdfbin is too small to be a .pdfbin file"},
      {"b.pdf_0.pdfbin", [] { std::vector<u8> b(100); b[3] = 60; return b; }(),
       "b.pdf_0.pdfbin ended before we got to the lat/lngs"},
      {"c.pdf_0.pdfbin", std::vector<u8>(good.begin(), good.begin() + 90), "c.pdf_0.pdfbin ended before we got to the image"},
      {"d.pdf_0.pdfbin", longer, "d.pdf_0.pdfbin ended before the end of the image data"},
      {"e.pdf_0.pdfbin", std::vector<u8>(good.begin(), good.end() - 1), "e.pdf_0.pdfbin ended before the end of the image data"},
      {"f.pdf_0.pdfbin", badPng, nullptr},
      {"g.pdf_0.pdfbin", cacheBytes(nowhere), "g.pdf_0.pdfbin has an unusable transformation"},
      {"h.txt", good, "h.txt isn't a pdf file"},
  };
  for (const Case& c : cases) {
    writeApp(std::string("Overlays/") + c.name, c.bytes);
    select(c.name);
    EXPECT_EQ(loader->loaded, 0u) << c.name;
    EXPECT_STREQ(cString(loader->failedName), c.name);
    if (c.message) {
      EXPECT_STREQ(cString(loader->failedMessage), c.message);
    } else {
      EXPECT_EQ(str(loader->failedMessage).rfind("Failed to parse png: ", 0), 0u) << str(loader->failedMessage);
    }
    // The setting is emptied and the file is not read again.
    EXPECT_STREQ(cString(preferences->rasterOverlayFile), "") << c.name;
  }

  // A selected cache that is gone empties the setting without a message.
  select("across.pdf_2.pdfbin");
  ASSERT_EQ(loader->loaded, 1u);
  select("gone.pdf_0.pdfbin");
  EXPECT_STREQ(cString(preferences->rasterOverlayFile), "");
  EXPECT_STREQ(cString(loader->failedMessage), "");

  // A failed read says which path failed: a setting written with the folder,
  // as the vector overlay's is, names a file that exists, but not where the
  // loader looks; a picked file that cannot be read names itself.
  select("Overlays/across.pdf_2.pdfbin");
  EXPECT_STREQ(cString(loader->failedName), "across.pdf_2.pdfbin");
  EXPECT_STREQ(cString(loader->failedMessage), "File not found: Overlays/Overlays/across.pdf_2.pdfbin");
  for (int i = 0; i < 10; ++i) {
    frame();
    EXPECT_EQ(loader->request, nullptr) << "read again";
  }
  import("no such.pdf");
  runUntil([&] { return idle(); });
  EXPECT_STREQ(cString(loader->failedName), "no such.pdf");
  EXPECT_EQ(str(loader->failedMessage), "File not found: " + home.at("no such.pdf"));
}

TEST_F(RasterOverlayLoaderFixture, ImportedPdfIsCachedPageByPageAndLoadsAgain) {
  ASSERT_TRUE(makeGeoPdf("a", 160, 120, "-10.5 60.25 -9.5 59.75"));
  ASSERT_TRUE(makeGeoPdf("b", 60, 90, "150 -30 151 -32"));
  ASSERT_EQ(home.run(std::string("/usr/bin/python3 '") + SORVANE_SOURCE_DIR +
                     "/tests/Platform/make_vector_pdf.py' plain.pdf"),
            0);
  ASSERT_EQ(home.run("qpdf --empty --pages a.pdf plain.pdf b.pdf -- X.pdf"), 0);

  // A PDF without maps fails and leaves no setting.
  preferences->rasterOverlayFile = makeString("old.pdf_0.pdfbin");
  import("plain.pdf");
  ASSERT_TRUE(runUntil([&] { return idle(); }));
  EXPECT_STREQ(cString(loader->failedName), "plain.pdf");
  EXPECT_STREQ(cString(loader->failedMessage), "Didn't contain any georeferenced maps");
  EXPECT_STREQ(cString(preferences->rasterOverlayFile), "");

  import("X.pdf");
  ASSERT_TRUE(runUntil([&] { return idle(); }));
  EXPECT_STREQ(cString(loader->failedMessage), "");
  // The highest page first; the lowest stays loaded and selected.
  ASSERT_EQ(written, (std::vector<std::string>{"X.pdf_3.pdfbin", "X.pdf_0.pdfbin"}));
  EXPECT_STREQ(cString(preferences->rasterOverlayFile), "X.pdf_0.pdfbin");
  EXPECT_STREQ(cString(loader->loadedName), "X.pdf_0.pdfbin");
  EXPECT_EQ(loader->loaded, 1u);
  EXPECT_EQ(loader->bytesPerPixel, 4u);
  EXPECT_EQ(loader->currentMap.page, 0u);
  u32 renderedWidth = loader->width, renderedHeight = loader->height;
  EXPECT_LE((u64)renderedWidth * renderedHeight, 16000000u);
  EXPECT_GT((u64)renderedWidth * renderedHeight, 15000000u);

  // Python's struct reads the same header, and pngcheck passes both images.
  for (const char* name : {"X.pdf_0.pdfbin", "X.pdf_3.pdfbin"}) {
    std::string script = std::string(
        "import struct, subprocess, os\n"
        "d = open('") + app + "/Overlays/" + name + "', 'rb').read()\n"
        "l, = struct.unpack('>I', d[:4]); name = d[4:4 + l].decode()\n"
        "page, t = struct.unpack('>IQ', d[4 + l:16 + l]); corners = struct.unpack('>8d', d[16 + l:80 + l])\n"
        "a, = struct.unpack('>I', d[80 + l:84 + l]); b, = struct.unpack('>I', d[84 + l + a:88 + l + a])\n"
        "assert name == 'X.pdf' and 88 + l + a + b == len(d), (name, len(d))\n"
        "assert abs(t - os.path.getmtime('X.pdf') * 1000) < 2000, t\n"
        "open('thumbnail.png', 'wb').write(d[84 + l:84 + l + a]); open('page.png', 'wb').write(d[88 + l + a:])\n"
        "subprocess.run(['pngcheck', '-q', 'thumbnail.png', 'page.png'], check=True)\n"
        "open('header.txt', 'w').write('%d %s' % (page, ' '.join(repr(c) for c in corners)))\n";
    ASSERT_EQ(home.python(script), 0) << name;
    std::vector<u8> header = home.read("header.txt");
    EXPECT_EQ(header[0], name[6]) << name;
  }

  // Page 3 from its cache: the corners gdalinfo gives for the second map.
  select("X.pdf_3.pdfbin");
  ASSERT_EQ(loader->loaded, 1u) << cString(loader->failedMessage);
  EXPECT_EQ(loader->bytesPerPixel, 3u);
  EXPECT_EQ(loader->currentMap.page, 3u);
  expectPageCorners(loader->currentMap, gdalCorners("b.pdf"), "page 3");
  // Its mesh: a map twice as tall as wide in degrees, taller still on the map.
  EXPECT_LE(loader->currentMap.columns * loader->currentMap.rows, 400u);
  EXPECT_GT(loader->currentMap.rows, loader->currentMap.columns);

  // Page 0 from its cache: corners and pixels as pdftoppm renders the page.
  select("X.pdf_0.pdfbin");
  ASSERT_EQ(loader->loaded, 1u) << cString(loader->failedMessage);
  expectPageCorners(loader->currentMap, gdalCorners("a.pdf"), "page 0");
  ASSERT_EQ(loader->width, renderedWidth);
  ASSERT_EQ(loader->height, renderedHeight);
  ASSERT_EQ(home.run("pdftoppm -f 1 -l 1 -scale-to-x " + std::to_string(renderedWidth) + " -scale-to-y " +
                     std::to_string(renderedHeight) + " -singlefile X.pdf reference"),
            0);
  std::vector<u8> ppm = home.read("reference.ppm");
  std::string head(ppm.begin(), ppm.begin() + 40);
  u32 w = 0, h = 0, maxValue = 0;
  int used = 0;
  ASSERT_EQ(sscanf(head.c_str(), "P6 %u %u %u%n", &w, &h, &maxValue, &used), 3);
  ASSERT_EQ(w, renderedWidth);
  ASSERT_EQ(h, renderedHeight);
  const u8* reference = ppm.data() + used + 1;
  u64 stride = (3 * (u64)w + 3) / 4 * 4;
  f64 total = 0;
  for (u64 y = 0; y < h; ++y) {
    for (u64 x = 0; x < 3 * (u64)w; ++x) total += std::abs((int)loader->pixels[y * stride + x] - (int)reference[y * 3 * w + x]);
  }
  EXPECT_LT(total / (3.0 * w * h), 1.0);
}

}  // namespace
