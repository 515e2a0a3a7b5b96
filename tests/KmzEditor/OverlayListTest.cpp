// The overlay list over a real "Overlays" folder served by the file service:
// entries with their texts and previews, names it cannot use, files that go
// away, and a full list.
#include "KmzEditor/OverlayList.h"

#include <cstring>
#include <filesystem>

#include "Foundation/ByteWriter.h"
#include "Foundation/DateTime.h"
#include "Foundation/PngWriter.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "OverlayTestSupport.h"
#include "Platform/FileService.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// Drives the real list and file service on the test's own thread, one frame at a time. The three
// records are large and expected to start zeroed, so they come from pages and not from the fixture
// object itself.
struct OverlayListFixture : ::testing::Test {
  ScratchFolder home;
  std::string folder;
  Platform* platform = (Platform*)osAllocatePages(sizeof(Platform));
  OverlayList* list = (OverlayList*)osAllocatePages(sizeof(OverlayList));
  TextureUploadTable* textures = (TextureUploadTable*)osAllocatePages(sizeof(TextureUploadTable));

  void SetUp() override {
    // The list looks below the service's documents path, so the folder must exist there before the
    // first frame runs.
    folder = home.path + "/Documents/Sorvane/Overlays";
    std::filesystem::create_directories(folder);
    platform->fileService.documentsPath = stringFromCString((home.path + "/Documents").c_str());
  }
  void TearDown() override {
    // The request table lives inside platform, so requests still open must be released before its
    // pages are freed.
    FileRequestTable* table = &platform->fileService.documentsTable;
    if (list->listing) releaseFileRequest(list->listing, table);
    if (list->read) releaseFileRequest(list->read, table);
    osFreePages(platform);
    osFreePages(list);
    osFreePages(textures);
  }
  void frame() {
    // The list asks first and the file service answers afterwards, so a request made in this frame
    // can be served in the same frame and its answer is seen in the next.
    updateOverlayList(list, &platform->fileService.documentsTable, textures, platform->scratch, PlatformScratchSize);
    runFileServicePass(&platform->fileService);
  }
  // Frames until the list holds `count` entries and nothing is being read.
  bool settle(u32 count, int seconds = 30) {
    // The deadline is in microseconds: 30 seconds become 30,000,000. The cast comes first so that
    // the product is computed in 64 bits.
    i64 end = getMicrosecondsSinceStart() + (i64)seconds * 1000000;
    while (getMicrosecondsSinceStart() < end) {
      frame();
      // The right count alone is not enough: an entry may be listed while its file is still being
      // read, with its text and preview not yet filled in.
      if (entries() == count && !list->read) return true;
      usleep(1000);
    }
    return false;
  }
  u32 entries() const {
    u32 n = 0;
    for (u32 i = 0; i < OverlayListCapacity; ++i) n += isOverlayListEntryUsed(list, i);
    return n;
  }
  const OverlayListEntry* entry(const std::string& fileName) const {
    for (u32 i = 0; i < OverlayListCapacity; ++i) {
      // Slots not in use are skipped, since their names mean nothing. The result points into the
      // list and should be looked up again after more frames.
      if (isOverlayListEntryUsed(list, i) && str(list->entries[i].fileName) == fileName) return &list->entries[i];
    }
    return nullptr;
  }
  void write(const std::string& name, const std::vector<u8>& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next frame can list it.
    std::ofstream(folder + "/" + name, std::ios::binary).write((const char*)bytes.data(), (long)bytes.size());
  }
};

std::vector<u8> vectorCache(const char* kml) {
  OverlayBox o;
  parseKmlText(kml, o.o);
  // The first pass only counts bytes, and the second writes into a buffer of exactly that size.
  // Both must get the same overlay and the same source time, 1234, which the test later expects in
  // the entry.
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(o.o, &counter, 1234);
  std::vector<u8> bytes((size_t)counter.position);
  ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
  writeVectorOverlayCache(o.o, &w, 1234);
  return bytes;
}

// A page cache as the list reads it: a big-endian length L at 0, the
// preview's length at 80 + L and an RGB PNG after it.
std::vector<u8> pageCache() {
  u8 pixels[8 * 4 * 3];
  for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = (u8)(i * 5);
  std::vector<u8> png(4096);
  ByteWriter w = makeByteWriter(png.data(), (i64)png.size());
  String error;
  writePng(&error, pixels, 8, 4, 1, 3, 3, &w);
  png.resize((size_t)w.position);
  // With L = 4 the preview's length sits at 80 + 4 = 84 and takes four bytes, so the PNG starts at
  // 88, the size given here.
  std::vector<u8> bytes(84 + 4, 0);
  bytes[3] = 4;  // L = 4
  u32 n = (u32)png.size();
  bytes[84] = (u8)(n >> 24), bytes[85] = (u8)(n >> 16), bytes[86] = (u8)(n >> 8), bytes[87] = (u8)n;
  size_t at = bytes.size();
  bytes.resize(at + png.size() + 16);  // the page image would follow
  memcpy(bytes.data() + at, png.data(), png.size());
  return bytes;
}

TEST_F(OverlayListFixture, CacheFilesAreListedWithTheirTextsAndPreviews) {
  write("lake.kmlbin", vectorCache("<kml><Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString>"
                                   "</Placemark></kml>"));
  std::string many;
  // 2100 markers exceed the 2000 an overlay holds, so the cache carries a warning that must reach
  // the entry's text.
  for (int i = 0; i < 2100; ++i) many += "<Placemark><Point><coordinates>1,1</coordinates></Point></Placemark>";
  write("crowd.kmzbin", vectorCache(("<kml>" + many + "</kml>").c_str()));
  write("map.pdf_0.pdfbin", pageCache());
  write("map.pdf.pdfbin", pageCache());
  std::vector<u8> cut = vectorCache("<kml/>");
  // Dropping the last ten bytes leaves the file listed but its preview incomplete.
  cut.resize(cut.size() - 10);
  write("cut.kmlbin", cut);
  std::ofstream(folder + "/notes.txt") << "notes";
  std::filesystem::create_directories(folder + "/sub");
  // Six files are expected: the subfolder gets no entry, while files with unusable names do.
  ASSERT_TRUE(settle(6));

  // Python works out the local time independently. Only the minutes are padded, giving text such
  // as 2001-2-3   4:05.
  ASSERT_EQ(home.python("import time, os\n"
                        "t = time.localtime(os.path.getmtime('Documents/Sorvane/Overlays/lake.kmlbin'))\n"
                        "open('date.txt', 'w').write('%d-%d-%d   %d:%02d' % t[:5])\n"),
            0);
  std::vector<u8> dateBytes = home.read("date.txt");
  std::string date(dateBytes.begin(), dateBytes.end());

  const OverlayListEntry* lake = entry("lake.kmlbin");
  ASSERT_TRUE(lake);
  EXPECT_EQ(lake->kind, (u32)OverlayEntryVector);
  EXPECT_EQ(str(lake->sourceName), "lake.kml");
  EXPECT_EQ(lake->sourceTime, 1234u);
  EXPECT_EQ(str(lake->text), date);
  EXPECT_NE(lake->texture, 0u);
  EXPECT_EQ(lake->width, 64u);
  EXPECT_EQ(lake->channels, 4u);

  const OverlayListEntry* crowd = entry("crowd.kmzbin");
  ASSERT_TRUE(crowd);
  EXPECT_EQ(str(crowd->text), date + "   File contained 2100 markers but our buffer can only hold 2000");

  const OverlayListEntry* page = entry("map.pdf_0.pdfbin");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->kind, (u32)OverlayEntryPdfPage);
  EXPECT_EQ(str(page->sourceName), "map.pdf");
  // The file name counts pages from zero and the text from one, so _0 reads as page 1.
  EXPECT_EQ(str(page->text), date + "   page 1");
  EXPECT_EQ(page->width, 8u);
  EXPECT_EQ(page->channels, 3u);
  EXPECT_NE(page->texture, 0u);

  struct {
    const char* file;
    const char* text;
  } const unusable[] = {
      {"map.pdf.pdfbin", "Improperly formatted name. Should encode the page number, like: X.pdf_2.pdfbin"},
      {"notes.txt", "Unrecognized file extension. (Should be .kmlbin, .kmzbin, or .pdfbin)."},
  };
  for (const auto& u : unusable) {
    const OverlayListEntry* e = entry(u.file);
    ASSERT_TRUE(e) << u.file;
    EXPECT_EQ(str(e->text), u.text);
    EXPECT_EQ(e->kind, (u32)OverlayEntryOther);
  }
  EXPECT_EQ(entry("cut.kmlbin")->texture, 0u);  // a preview past the end is none
  EXPECT_EQ(entry("notes.txt")->texture, 0u);

  // A deletion through the screen shows at once.
  std::filesystem::remove(folder + "/lake.kmlbin");
  // The file was removed directly, so the test sets the result that a finished deletion would
  // leave. The short limit of five seconds checks that the list reacts to it.
  list->saveResult.status = FileStatusSuccess;
  ASSERT_TRUE(settle(5, 5));
  EXPECT_FALSE(entry("lake.kmlbin"));
}

TEST_F(OverlayListFixture, AFullListReadsNoFurtherFile) {
  std::ofstream(folder + "/a.kmlbin") << "";
  // With a.kmlbin this makes 131 files, which must stay above OverlayListCapacity for the list to
  // fill up.
  for (int i = 0; i < 130; ++i) std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << i;
  ASSERT_TRUE(settle(OverlayListCapacity, 60));
  for (int i = 0; i < 200; ++i) {
    frame();
    // Checked after every frame, because a read that started and finished between two checks would
    // otherwise go unseen.
    EXPECT_EQ(list->read, nullptr);
  }
  EXPECT_EQ(entries(), OverlayListCapacity);
}

}  // namespace
