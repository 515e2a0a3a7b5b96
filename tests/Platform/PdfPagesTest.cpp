#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "PlatformTestSupport.h"
#include "Platform/PdfPages.h"

namespace {

struct PdfFixture : FileServiceFixture {
  void TearDown() override {
    releasePdfDocument(&service->pdf);
    FileServiceFixture::TearDown();
  }
  PdfPageTable* pages() { return &service->pdf.pages; }

  // Reads a PDF of the app folder through the Documents table.
  FileRequest* read(const std::string& relative) {
    FileRequest* r = requestFile(stringFromCString(relative.c_str()), 1 << 24, 0, documentsTable());
    runPass();
    EXPECT_EQ(fileRequestStatus(r), (u32)FileStatusSuccess) << relative;
    return r;
  }
  u32 load(const std::string& relative) {
    FileRequest* r = read(relative);
    u32 id = r->pdfDocumentId;
    EXPECT_STREQ(cString(r->message), "") << relative;
    releaseFileRequest(r, documentsTable());
    return id;
  }
  std::string copyIn(const std::string& source, const std::string& relative) {
    writeWholeFile(appPath(relative), readWholeFile(source));
    return appPath(relative);
  }
};

// A binary PPM as pdftoppm writes it: RGB rows.
struct Rgb {
  u32 width = 0, height = 0;
  std::vector<u8> pixels;
};

Rgb readPpm(const std::string& path) {
  Rgb image;
  std::string bytes = readWholeFile(path);
  u32 maxValue = 0;
  int used = 0;
  if (sscanf(bytes.c_str(), "P6 %u %u %u%n", &image.width, &image.height, &maxValue, &used) != 3) return image;
  image.pixels.assign(bytes.begin() + used + 1, bytes.end());
  if (image.pixels.size() != (size_t)image.width * image.height * 3) image.width = image.height = 0;
  return image;
}

// pdftoppm's rendering of a page at exactly width x height (sized as shown,
// after the page's rotation).
Rgb pdftoppm(const std::string& pdf, u32 page, u32 width, u32 height, const std::string& folder) {
  std::string base = folder + "/reference";
  std::string output;
  bool ok = runPeer("pdftoppm -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
                        " -scale-to-x " + std::to_string(width) + " -scale-to-y " + std::to_string(height) +
                        " -scale-dimension-before-rotation -singlefile '" + pdf + "' '" + base + "'",
                    &output);
  EXPECT_TRUE(ok) << output;
  return readPpm(base + ".ppm");
}

// Ours against pdftoppm: the mean channel difference and the share of
// pixels with any channel off by more than 48.
void expectMatches(const std::vector<u8>& rgba, u32 width, u32 height, const Rgb& reference, const char* what) {
  ASSERT_EQ(reference.width, width) << what;
  ASSERT_EQ(reference.height, height) << what;
  f64 total = 0;
  u64 off = 0;
  for (u64 i = 0; i < (u64)width * height; ++i) {
    i32 worst = 0;
    for (u32 c = 0; c < 3; ++c) {
      i32 d = std::abs((i32)rgba[i * 4 + c] - (i32)reference.pixels[i * 3 + c]);
      total += d;
      worst = std::max(worst, d);
    }
    EXPECT_EQ(rgba[i * 4 + 3], 255) << what << " pixel " << i;
    if (worst > 48) ++off;
  }
  f64 mean = total / ((f64)width * height * 3);
  EXPECT_LT(mean, 1.0) << what;
  EXPECT_LT((f64)off / ((f64)width * height), 0.002) << what;
}

// A page rendered through the slots.
std::vector<u8> renderThroughSlot(PdfFixture* f, u32 id, u32 page, i64 maxPixels, u32* width, u32* height) {
  std::vector<u8> pixels((size_t)maxPixels * 4, 0);
  PdfPageRequest* slot = requestPdfPage(pixels.data(), id, page, maxPixels, f->pages());
  f->runPass();
  EXPECT_EQ(pdfPageStatus(slot), (u32)PdfPageDone) << cString(slot->message);
  *width = slot->width;
  *height = slot->height;
  releasePdfPageSlot(slot, f->pages());
  pixels.resize((size_t)*width * *height * 4);
  return pixels;
}

}  // namespace

TEST(PdfPageSize, LargestSizeWithThePageAspect) {
  struct Case {
    f32 w, h;
    i64 maxPixels;
    u32 width, height;
  } cases[] = {
      {612, 792, 16000000, 3502, 4532},  // 17 : 22 exactly, below the first estimate of 3,516
      {160, 120, 120000, 400, 300},
      {100, 141.42f, 20000, 118, 166},   // no exact ratio: the first width that fits
      {612, 792, 0, 0, 0},
      {612, 792, 1, 0, 0},
      {0, 792, 1000, 0, 0},
      {1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    u32 w = 99, h = 99;
    choosePdfPageSize(c.w, c.h, c.maxPixels, &w, &h);
    EXPECT_EQ(w, c.width) << c.w << " x " << c.h << " in " << c.maxPixels;
    EXPECT_EQ(h, c.height) << c.w << " x " << c.h << " in " << c.maxPixels;
    EXPECT_LE((i64)w * h, c.maxPixels);
  }
}

// A georeferenced PDF made by GDAL from an image of ours.
TEST_F(PdfFixture, GdalPdfMatchesPdftoppm) {
  std::string ppm = temporaryHome.home + "/map.ppm";
  std::string header = "P6 160 120 255\n";
  std::string body;
  for (u32 y = 0; y < 120; ++y) {
    for (u32 x = 0; x < 160; ++x) {
      bool square = x > 40 && x < 90 && y > 30 && y < 70;
      body += (char)(square ? 200 : x * 255 / 159);
      body += (char)(square ? 30 : y * 255 / 119);
      body += (char)((x / 8 + y / 8) % 2 ? 220 : 60);
    }
  }
  writeWholeFile(ppm, header + body);
  std::string pdf = appPath("Overlays/map.pdf");
  std::filesystem::create_directories(temporaryHome.appFolder + "/Overlays");
  std::string output;
  ASSERT_TRUE(runPeer("gdal_translate -q -of PDF -a_srs EPSG:4326 -a_ullr 10 50 11 49 '" + ppm + "' '" + pdf + "'",
                      &output))
      << output;
  u32 id = load("Overlays/map.pdf");
  ASSERT_EQ(id, 1u);
  u32 width = 0, height = 0;
  std::vector<u8> pixels = renderThroughSlot(this, id, 0, 400 * 300, &width, &height);
  EXPECT_EQ(width, 400u);
  EXPECT_EQ(height, 300u);
  expectMatches(pixels, width, height, pdftoppm(pdf, 0, width, height, temporaryHome.home), "GDAL page");
}

// Paths, fills and text from a PDF that python writes, one page turned.
TEST_F(PdfFixture, VectorPdfMatchesPdftoppm) {
  std::string pdf = appPath("vector.pdf");
  std::filesystem::create_directories(temporaryHome.appFolder);
  std::string output;
  ASSERT_TRUE(runPeer(std::string("/usr/bin/python3 '") + SORVANE_SOURCE_DIR + "/tests/Platform/make_vector_pdf.py' '" +
                          pdf + "'",
                      &output))
      << output;
  u32 id = load("vector.pdf");
  ASSERT_NE(id, 0u);
  u32 width = 0, height = 0;
  // The first page is 300 x 200 points turned by 90 degrees: shown upright.
  std::vector<u8> turned = renderThroughSlot(this, id, 0, 60000, &width, &height);
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(height, 300u);
  expectMatches(turned, width, height, pdftoppm(pdf, 0, width, height, temporaryHome.home), "turned page");
  std::vector<u8> second = renderThroughSlot(this, id, 1, 200000, &width, &height);
  EXPECT_EQ(width, 391u);
  EXPECT_EQ(height, 506u);
  expectMatches(second, width, height, pdftoppm(pdf, 1, width, height, temporaryHome.home), "second page");
}

TEST_F(PdfFixture, StatusesOfDocumentsAndPages) {
  std::filesystem::create_directories(temporaryHome.appFolder);
  std::string made = temporaryHome.home + "/made.pdf";
  std::string output;
  ASSERT_TRUE(runPeer(std::string("/usr/bin/python3 '") + SORVANE_SOURCE_DIR + "/tests/Platform/make_vector_pdf.py' '" +
                          made + "'",
                      &output))
      << output;
  copyIn(made, "first.pdf");
  copyIn(made, "x.PDF");

  // The suffix test ignores letter case; every load gets the next id.
  u32 first = load("first.pdf");
  EXPECT_EQ(first, 1u);

  // Pages of a document that is no longer current end with status 4.
  std::vector<u8> pixels(100 * 100 * 4);
  PdfPageRequest* queued = requestPdfPage(pixels.data(), first, 0, 100 * 100, pages());
  PdfPageRequest* pastTheEnd = requestPdfPage(pixels.data(), first, 2, 100 * 100, pages());
  FileRequest* second = requestFile(makeString("x.PDF"), 1 << 24, 0, documentsTable());
  runPass();
  EXPECT_EQ(second->pdfDocumentId, 2u);
  EXPECT_EQ(pdfPageStatus(queued), (u32)PdfPageNotLoaded);
  EXPECT_STREQ(cString(queued->message), "Pdf is no longer loaded in memory");
  EXPECT_EQ(pdfPageStatus(pastTheEnd), (u32)PdfPageNotLoaded);
  releasePdfPageSlot(queued, pages());
  releasePdfPageSlot(pastTheEnd, pages());
  releaseFileRequest(second, documentsTable());

  // A page past the last one fails with the page-lookup text.
  PdfPageRequest* missing = requestPdfPage(pixels.data(), 2, 2, 100 * 100, pages());
  runPass();
  EXPECT_EQ(pdfPageStatus(missing), (u32)PdfPageFailed);
  EXPECT_STREQ(cString(missing->message), "PdfDocument.GetPage() returned E_INVALIDARG");
  releasePdfPageSlot(missing, pages());
  // A buffer too small for any size with the page's aspect.
  PdfPageRequest* tiny = requestPdfPage(pixels.data(), 2, 0, 0, pages());
  runPass();
  EXPECT_EQ(pdfPageStatus(tiny), (u32)PdfPageFailed);
  releasePdfPageSlot(tiny, pages());

  // A damaged file is read, but not loaded; the current document stays.
  writeWholeFile(appPath("broken.pdf"), "%PDF-1.4\nthis is not a document\n");
  FileRequest* broken = read("broken.pdf");
  EXPECT_EQ(broken->pdfDocumentId, 0u);
  EXPECT_STREQ(cString(broken->message), "IPdfDocumentStatics.LoadFromFileAsync() terminated with an error");
  releaseFileRequest(broken, documentsTable());
  u32 width = 0, height = 0;
  renderThroughSlot(this, 2, 1, 5000, &width, &height);
  EXPECT_GT(width, 0u);

  // A full table answers with the shared failure record, which releasing
  // leaves alone; a slot is not given back before its final status.
  std::vector<PdfPageRequest*> slots;
  for (i32 i = 0; i < PdfPageSlotCount; ++i) slots.push_back(requestPdfPage(pixels.data(), 2, 0, 100, pages()));
  EXPECT_EQ(pages()->occupied, ~(u64)0);
  PdfPageRequest* failure = requestPdfPage(pixels.data(), 2, 0, 100, pages());
  EXPECT_EQ(failure, &pages()->sharedFailure);
  EXPECT_EQ(pdfPageStatus(failure), 5u);
  EXPECT_STREQ(cString(failure->message), "Too many open files");
  releasePdfPageSlot(failure, pages());
  releasePdfPageSlot(slots[5], pages());
  EXPECT_EQ(pages()->occupied, ~(u64)0);
  runPass();
  for (PdfPageRequest* slot : slots) {
    EXPECT_EQ(pdfPageStatus(slot), (u32)PdfPageDone);
    releasePdfPageSlot(slot, pages());
  }
  EXPECT_EQ(pages()->occupied, 0u);
}
