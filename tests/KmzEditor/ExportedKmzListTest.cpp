// The list of saved drawings follows "Drawn Kmzs" through the file service
// (run pass by pass here) and the save queue of a temporary app folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "Foundation/DateTime.h"
#include "KmzEditor/ExportedKmzList.h"
#include "KmzEditor/KmzExportSupport.h"
#include "Platform/PeerTools.h"

namespace {

const u32 Background = 0xFF303030u;

struct ListBench : KmzExportBench {
  FileService* service = (FileService*)calloc(1, sizeof(FileService));
  ExportedKmzList* list = (ExportedKmzList*)calloc(1, sizeof(ExportedKmzList));
  TextureUploadTable* uploads = (TextureUploadTable*)calloc(1, sizeof(TextureUploadTable));
  std::vector<u8> listScratch = std::vector<u8>(20000000);

  ListBench() {
    service->documentsPath = stringFromCString(home.documents.c_str());
    loadMarkerImages();
    std::filesystem::create_directories(home.appFolder + "/Drawn Kmzs");
  }
  ~ListBench() {
    // Let go of what the list still holds.
    if (list->read) releaseFileRequest(list->read, &service->documentsTable);
    if (list->listing) releaseFileRequest(list->listing, &service->documentsTable);
    free(service);
    free(list);
    free(uploads);
  }
  void frame() {
    updateExportedKmzList(list, &service->documentsTable, uploads, renderer, queue, Background, listScratch.data(),
                          (i64)listScratch.size());
    runFileServicePass(service);
    String documents = stringFromCString(home.documents.c_str());
    serviceSaveQueue(queue, &documents);
  }
  const ExportedKmz* entry(const std::string& name) {
    for (u32 i = 0; i < ExportedKmzCapacity; ++i) {
      const ExportedKmz& e = list->entries[i];
      if (((list->occupied[i / 64] >> (i % 64)) & 1) &&
          std::string((const char*)e.fileName.text, (size_t)e.fileName.length) == name) {
        return &e;
      }
    }
    return nullptr;
  }
  // Frames (as the program runs them, about 60 a second) until the test
  // holds, within a generous deadline.
  template <typename Test>
  bool runUntil(Test test, f64 seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<f64>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (test()) return true;
      osSleepMilliseconds(16);
    }
    return false;
  }
  std::string text(const ExportedKmz* e) { return std::string((const char*)e->text.text, (size_t)e->text.length); }
};

TEST(ExportedKmzList, FollowsTheFolder) {
  ListBench b;
  Drawing d;
  // One line from west to east.
  d.point(mapPointAt(8.50, 47.3).x, mapPointAt(8.50, 47.3).y, KmzRed);
  d.point(mapPointAt(8.60, 47.3).x, mapPointAt(8.60, 47.3).y, KmzRed);
  ASSERT_FALSE(b.write(d.e, "line.kmz").empty());
  writeWholeFile(b.path("notes.txt"), "not a drawing");
  writeWholeFile(b.path("broken.kmz"), "not a zip either");
  std::filesystem::create_directories(b.path("folder.kmz"));

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.runUntil([&] { return b.entry("line.kmz") && b.entry("notes.txt") && b.entry("broken.kmz"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const ExportedKmz* line = b.entry("line.kmz");
  EXPECT_TRUE(std::regex_match(b.text(line), std::regex("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}   [0-9]{1,2}:[0-9]{2}")))
      << b.text(line);
  EXPECT_NE(line->texture, 0u);
  EXPECT_EQ(line->retryTime, ExportedKmzFinal);
  EXPECT_EQ(b.text(b.entry("notes.txt")), "Unrecognized file extension. (Should be .kmz).");
  EXPECT_FALSE(b.text(b.entry("broken.kmz")).empty());
  EXPECT_EQ(b.entry("broken.kmz")->texture, 0u);

  // The preview: the line spans the width (after the 3-pixel margins),
  // centred in height, over the background.
  auto pixel = [&](i32 x, i32 y) {
    u32 p;
    memcpy(&p, line->preview + 4 * (y * KmzPreviewSize + x), 4);
    return p;
  };
  EXPECT_EQ(pixel(1, 32), Background);
  EXPECT_EQ(pixel(32, 2), Background);
  EXPECT_EQ(pixel(32, 60), Background);
  i32 covered = 0;
  for (i32 x = 0; x < (i32)KmzPreviewSize; ++x) covered += pixel(x, 32) != Background || pixel(x, 31) != Background;
  EXPECT_GE(covered, 56);
  EXPECT_LE(covered, 60);

  // Its picture is written as "Debug/line.kmz.png".
  std::string png = b.home.appFolder + "/Debug/line.kmz.png", out;
  ASSERT_TRUE(b.runUntil([&] { return fileExists(png); }));
  EXPECT_TRUE(runPeer("pngcheck '" + png + "'", &out)) << out;
  EXPECT_NE(out.find("(64x64,"), std::string::npos) << out;
  EXPECT_FALSE(fileExists(b.home.appFolder + "/Debug/notes.txt.png"));

  // A directory is never read.
  for (i32 i = 0; i < 30; ++i) b.frame();
  EXPECT_EQ(b.entry("folder.kmz"), nullptr);

  // Rewritten: the entry is dropped and made again.
  u32 oldId = line->id;
  d.point(mapPointAt(8.60, 47.4).x, mapPointAt(8.60, 47.4).y, KmzBlue);
  ASSERT_FALSE(b.write(d.e, "line.kmz").empty());
  std::filesystem::last_write_time(b.path("line.kmz"),
                                   std::filesystem::last_write_time(b.path("line.kmz")) + std::chrono::seconds(60));
  ASSERT_TRUE(b.runUntil([&] { return b.entry("line.kmz") && b.entry("line.kmz")->id != oldId; }));

  // Deleted: gone at the next listing.
  std::filesystem::remove(b.path("notes.txt"));
  ASSERT_TRUE(b.runUntil([&] { return !b.entry("notes.txt"); }));
  EXPECT_NE(b.entry("line.kmz"), nullptr);
}

// A single point or marker has a box of no size: the preview still fits it.
TEST(ExportedKmzList, PreviewOfOneItem) {
  KmzExportBench bench;
  bench.loadMarkerImages();
  for (bool marker : {false, true}) {
    Drawing d;
    if (marker) {
      d.marker(0.1, 0.1, KmzIconFlag);
    } else {
      d.lonePoint(0.1, 0.1, KmzWhite);
    }
    u8 pixels[KmzPreviewSize * KmzPreviewSize * 4];
    drawKmzPreview(d.e, pixels, Background, bench.renderer, bench.scratch.data(), (i64)bench.scratch.size());
    // Drawn in the middle: within 8 pixels of the centre, and nowhere else.
    i32 inside = 0, outside = 0;
    for (i32 y = 0; y < (i32)KmzPreviewSize; ++y) {
      for (i32 x = 0; x < (i32)KmzPreviewSize; ++x) {
        u32 p;
        memcpy(&p, pixels + 4 * (y * KmzPreviewSize + x), 4);
        bool near = std::abs(x - 32) <= 8 && std::abs(y - 32) <= 8;
        (near ? inside : outside) += p != Background;
      }
    }
    EXPECT_GT(inside, 0) << (marker ? "marker" : "point");
    EXPECT_EQ(outside, 0) << (marker ? "marker" : "point");
    u32 corner;
    memcpy(&corner, pixels, 4);
    EXPECT_EQ(corner, Background) << (marker ? "marker" : "point");
  }
}

}  // namespace

namespace {

// With all 128 entries in use no further file is read.
TEST(ExportedKmzList, FullListReadsNothing) {
  ListBench b;
  writeWholeFile(b.path("other.kmz"), "x");
  writeWholeFile(b.path("new.kmz"), "x");
  // Every entry stands for "other.kmz" as listed, so none is dropped.
  FileRequest* listing = requestDirectoryListing(makeString("Drawn Kmzs"), &b.service->documentsTable);
  for (i32 i = 0; i < 100 && fileRequestStatus(listing) < FileStatusSuccess; ++i) runFileServicePass(b.service);
  ASSERT_EQ(fileRequestStatus(listing), (u32)FileStatusSuccess);
  const DirectoryEntry* items = (const DirectoryEntry*)(listing->data + listing->reserve);
  u64 time = 0;
  for (u64 k = 0; k < listing->fileSize / DirectoryEntrySize; ++k) {
    if (std::string((const char*)items[k].name.text, (size_t)items[k].name.length) == "other.kmz") {
      time = items[k].lastWriteTime;
    }
  }
  releaseFileRequest(listing, &b.service->documentsTable);
  ASSERT_NE(time, 0u);
  for (u64& word : b.list->occupied) word = ~0ull;
  for (u32 i = 0; i < ExportedKmzCapacity; ++i) {
    b.list->entries[i].fileName = makeString("other.kmz");
    b.list->entries[i].lastWriteTime = time;
    b.list->entries[i].retryTime = ExportedKmzFinal;
  }
  for (i32 i = 0; i < 60; ++i) {
    b.frame();
    ASSERT_EQ(b.list->read, nullptr) << "frame " << i;
    osSleepMilliseconds(5);
  }
  EXPECT_EQ(b.entry("new.kmz"), nullptr);
}

}  // namespace
