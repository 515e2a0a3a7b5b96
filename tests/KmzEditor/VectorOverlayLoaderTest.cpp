// The vector overlay loader with the real file service, job ring and download
// table, run frame by frame on this thread: imports write their caches once
// their marker images are resolved, images come from an HTTPS server on
// loopback (one GET per address, at most five at once), and the setting's
// file is loaded, kept and looked for again while missing, and not retried
// after a failure.
#include "KmzEditor/VectorOverlayLoader.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "../Network/DownloadTestSupport.h"
#include "Foundation/DateTime.h"
#include "KmzEditor/VectorOverlayCache.h"
#include "OverlayTestSupport.h"
#include "Platform/JobRing.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// Holds everything the loader's update needs, in zeroed pages that serve as the starting state,
// and stands in for the program's main loop. GoogleTest builds a new fixture for each test, so no
// request, download or setting carries over. The count of jobs run lets a test notice work that
// left no other trace.
struct VectorOverlayLoaderFixture : ::testing::Test {
  ScratchFolder home;
  std::string app;
  Platform* platform = zeroedPages<Platform>();
  VectorOverlayLoader* loader = zeroedPages<VectorOverlayLoader>();
  TextureUploadTable* textures = zeroedPages<TextureUploadTable>();
  Preferences* preferences = zeroedPages<Preferences>();
  DownloadBox box;
  int jobsRun = 0;

  // The file service is given only the Documents folder; the settings' paths, such as
  // "Overlays/Lake.KMZBIN", are resolved below its Sorvane folder, which is why the tests place
  // their files under app.
  void SetUp() override {
    app = home.path + "/Documents/Sorvane";
    std::filesystem::create_directories(app + "/Overlays");
    platform->fileService.documentsPath = stringFromCString((home.path + "/Documents").c_str());
  }
  void TearDown() override {
    // A test may end with a read or downloads still under way. They go back to their tables first,
    // because the request table lives inside the platform pages freed below and the list of slots
    // inside the loader's.
    if (loader->request) releaseFileRequest(loader->request, &platform->fileService.documentsTable);
    for (u32 k = 0; k < loader->imageDownloads.count; ++k) releaseDownloadSlot(loader->imageDownloads.slots[k], box.table);
    osFreePages(platform);
    osFreePages(loader);
    osFreePages(textures);
    osFreePages(preferences);
  }
  // The loader goes first and queues its work; the file service, the jobs and the downloads then
  // advance, so their results are seen by the loader in the next frame. Draining the job ring on
  // this thread means no job runs alongside the loader, and the test can read its state between
  // frames without locks.
  void frame() {
    updateVectorOverlayLoader(&platform->fileService.documentsTable, &platform->fileService.saveQueue, box.table,
                              &platform->jobRing, loader, preferences, textures, platform->scratch,
                              PlatformScratchSize);
    runFileServicePass(&platform->fileService);
    while (runOneAsyncJob(&platform->jobRing)) ++jobsRun;
    box.frame();
  }
  // Runs at least one frame before asking whether it is done, and returns false once the time is
  // up. The short sleep leaves the image server time to answer; the limit is real time, not a
  // number of frames.
  template <typename Done>
  bool runUntil(Done done, int seconds = 60) {
    i64 end = getMicrosecondsSinceStart() + (i64)seconds * 1000000;
    while (getMicrosecondsSinceStart() < end) {
      frame();
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }
  // Picks a file of the scratch folder as the file picker would hand it over.
  void import(const std::string& name) {
    FileRequest* r = requestSystemFile(stringFromCString(home.at(name).c_str()), VectorOverlayFileMaxBytes, 0,
                                       &platform->fileService.documentsTable);
    ASSERT_TRUE(startVectorOverlayImport(loader, r));
  }
  bool exists(const std::string& relative) { return std::filesystem::exists(app + "/" + relative); }
  std::vector<u8> readApp(const std::string& relative) {
    std::ifstream in(app + "/" + relative, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
};

// Finds an icon by its exact address whatever its state, so failed and missing ones are returned
// too. Null means that no icon was registered under that address.
const OverlayIcon* loadedIconNamed(const VectorOverlay* o, const std::string& href) {
  for (i32 i = 0; i < o->iconCount; ++i) {
    if (str(o->icons[i].href) == href) return &o->icons[i];
  }
  return nullptr;
}

TEST_F(VectorOverlayLoaderFixture, ImportedKmlFetchesItsImagesOnceAndWritesItsCache) {
  // The images cover different outcomes: a PNG with alpha, a JPEG without, and a text file named
  // .png, which has to be judged by its content. The six small extras give the loader more to
  // fetch than it may have under way at once.
  ASSERT_EQ(home.python(R"PY(
import os
from PIL import Image
os.makedirs("icons")
Image.new("RGBA", (4, 6), (0, 0, 255, 255)).save("icons/pin.png")
Image.new("RGB", (8, 8), (200, 100, 0)).save("icons/photo.jpg")
for i in range(6):
    Image.new("RGBA", (2, 2), (i, 0, 0, 255)).save("icons/extra%d.png" % i)
open("icons/notes.png", "w").write("just text")
)PY"),
            0);
  std::string log = home.at("gets.log");
  PeerProcess server;
  const FixtureCertificate& certificate = fixtureCertificate();
  int port = startPythonPeer(&server, readSourceFile("tests/KmzEditor/icon_server.py"),
                             {certificate.cert(), certificate.key(), home.at("icons"), log});
  ASSERT_GT(port, 0);
  std::string base = "https://127.0.0.1:" + std::to_string(port) + "/";
  std::string styles, marks;
  // The id is the length of the style text so far, which grows with each call, so ids never repeat
  // even when the address does: the first is s0, the next s followed by the length of the first
  // style.
  auto add = [&](const std::string& href) {
    std::string id = "s" + std::to_string(styles.size());
    styles += "<Style id=\"" + id + "\"><IconStyle><Icon><href>" + href + "</href></Icon></IconStyle></Style>";
    marks += "<Placemark><styleUrl>#" + id + "</styleUrl><Point><coordinates>1,1</coordinates></Point></Placemark>";
  };
  // Ten styles naming one address register one icon; the icons are all used.
  for (int i = 0; i < 10; ++i) add(base + "pin.png");
  add(base + "photo.jpg");
  add(base + "notes.png");
  add(base + "missing.png");
  for (int i = 0; i < 6; ++i) add(base + "extra" + std::to_string(i) + ".png");
  add("local/only.png");
  home.write("lake.kml", "<kml><Document>" + styles + marks + "</Document></kml>");

  import("lake.kml");
  // The cache is written only after every image is settled, so once the file exists the icon
  // states checked below are final.
  ASSERT_TRUE(runUntil([&] { return exists("Overlays/lake.kmlbin"); })) << str(loader->failedMessage);
  // The server is stopped before its log is read, so no further line can be added while the
  // requests are counted.
  server.stop();
  EXPECT_EQ(loader->loaded, 1u);
  EXPECT_EQ(loader->cacheWritePending, 0u);
  const VectorOverlay* o = &loader->overlay;
  struct {
    std::string href;
    u32 state;
  } const expected[] = {
      {base + "pin.png", OverlayIconLoaded},        {base + "photo.jpg", OverlayIconLoaded},
      {base + "notes.png", OverlayIconUnsupportedType}, {base + "missing.png", OverlayIconDownloadFailed},
      {base + "extra5.png", OverlayIconLoaded},     {"local/only.png", OverlayIconNotFound},
  };
  // Each icon keeps its own reason for failing and none of them holds back the cache. The relative
  // address has no archive to be looked up in, as this is a plain .kml, and ends as not found.
  for (const auto& e : expected) {
    const OverlayIcon* icon = loadedIconNamed(o, e.href);
    ASSERT_TRUE(icon) << e.href;
    EXPECT_EQ(icon->state, e.state) << e.href;
  }
  const OverlayIcon* pin = loadedIconNamed(o, base + "pin.png");
  EXPECT_EQ(pin->width, 4u);
  EXPECT_EQ(pin->height, 6u);
  // Slot 0 stands for no texture, so a loaded icon must have been given another one; nothing in
  // this fixture plays the renderer's part of the upload.
  EXPECT_NE(pin->textureSlot, 0u);
  // Red is in the lowest byte and alpha in the highest, so opaque blue, (0, 0, 255, 255), reads as
  // 0xFFFF0000.
  EXPECT_EQ(o->iconPixels[pin->pixelOffset], 0xFFFF0000u);
  // Pin, photo, notes, missing, the six extras and the local one make 11, although ten styles name
  // the pin.
  EXPECT_EQ(o->iconCount, 11);

  std::ifstream in(log);
  std::map<std::string, int> gets;
  int most = 0;
  // The log has a path and a number for each GET, the number being how many requests were in
  // progress; the largest one is kept.
  for (std::string path; in >> path;) {
    int flight = 0;
    in >> flight;
    gets[path]++;
    most = std::max(most, flight);
  }
  EXPECT_EQ(gets["/pin.png"], 1);
  // Ten of the 11 icons have web addresses; the local one must never reach the server.
  EXPECT_EQ(gets.size(), 10u);
  EXPECT_LE(most, OverlayImageDownloadCapacity);

  // The cache reads back with the downloaded pixels.
  std::vector<u8> cache = readApp("Overlays/lake.kmlbin");
  OverlayBox read;
  ASSERT_EQ(str(readVectorOverlayCache(cache.data(), cache.size(), read.o)), "");
  EXPECT_EQ(read->iconPixelCount, o->iconPixelCount);
  EXPECT_EQ(read->markerCount, o->markerCount);
}

TEST_F(VectorOverlayLoaderFixture, TheSettingsFileIsLoadedKeptWhenMissingAndNotRetriedAfterAFailure) {
  // A cache for the setting to name.
  OverlayBox source;
  // The cache is built without the loader. Its line of two points gives a single segment, which
  // the later checks use to recognise this overlay.
  parseKmlText("<kml><Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark></kml>",
               source.o);
  ByteWriter counter = makeCountingWriter();
  writeVectorOverlayCache(source.o, &counter, 7);
  std::vector<u8> cache((size_t)counter.position);
  ByteWriter w = makeByteWriter(cache.data(), (i64)cache.size());
  writeVectorOverlayCache(source.o, &w, 7);
  // The upper-case extension checks that the file type is recognised regardless of case.
  std::ofstream(app + "/Overlays/Lake.KMZBIN", std::ios::binary).write((const char*)cache.data(), (long)cache.size());
  // Thirty bytes end inside the 37-byte header, so the reader refuses the file as truncated.
  std::ofstream(app + "/Overlays/cut.kmlbin", std::ios::binary).write((const char*)cache.data(), 30);
  // The content is KML, but the name ends in .txt, and the name is what decides.
  std::ofstream(app + "/Overlays/lake.kml.txt") << "<kml/>";

  preferences->vectorOverlayFile = makeString("Overlays/Lake.KMZBIN");
  ASSERT_TRUE(runUntil([&] { return selectedVectorOverlay(loader, preferences) != nullptr; }));
  EXPECT_EQ(loader->overlay.segmentCount, 1);
  // A few more frames give a mistaken write-back the chance to happen before the file is compared.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(loader->cacheWritePending, 0u);
  EXPECT_EQ(readApp("Overlays/Lake.KMZBIN"), cache);  // never written back

  struct Case {
    const char* setting;
    const char* message;
  } cases[] = {
      {"Overlays/cut.kmlbin", "Truncated file"},
      {"Overlays/lake.kml.txt", "Unrecognized file type. Should be .kml or .kmz"},
  };
  for (const Case& c : cases) {
    preferences->vectorOverlayFile = makeString(c.setting);
    // Waiting for this case's own path avoids taking the previous case's failure for the new one.
    ASSERT_TRUE(runUntil([&] { return str(loader->failedPath) == c.setting; })) << c.setting;
    EXPECT_EQ(str(loader->failedMessage), c.message);
    EXPECT_EQ(str(loader->failedPath), c.setting);
    // Lake.KMZBIN was loaded before the first case, so this also shows that a failed selection
    // drops the overlay shown until then.
    EXPECT_EQ(loader->loaded, 0u);
    // With the setting still naming the bad file, a retry would run another job or leave a request
    // open during the next ten frames.
    int jobs = jobsRun;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(jobsRun, jobs) << "read again";
    EXPECT_EQ(loader->request, nullptr);
  }

  // A picked cache is copied into "Overlays" (with its own file's time).
  home.write("picked.kmzbin", std::string(cache.begin(), cache.end()));
  import("picked.kmzbin");
  ASSERT_TRUE(runUntil([&] { return exists("Overlays/picked.kmzbin"); }));
  std::vector<u8> copied = readApp("Overlays/picked.kmzbin");
  ASSERT_EQ(copied.size(), cache.size());
  // The first eight bytes hold the source time, which becomes the picked file's own instead of the
  // 7 written above; everything after it must match.
  EXPECT_TRUE(std::equal(copied.begin() + 8, copied.end(), cache.begin() + 8));

  // A missing file (an unmounted drive, a renamed file) keeps the setting,
  // says it is missing, is looked for again only every so often, and loads
  // once it is back.
  preferences->vectorOverlayFile = makeString("Overlays/gone.kmzbin");
  ASSERT_TRUE(runUntil([&] { return str(loader->failedPath) == "Overlays/gone.kmzbin"; }));
  EXPECT_EQ(str(loader->failedMessage), "File not found: it loads when the file is back");
  EXPECT_EQ(str(preferences->vectorOverlayFile), "Overlays/gone.kmzbin");
  EXPECT_EQ(selectedVectorOverlay(loader, preferences), nullptr);
  int reads = 0;
  i64 start = getMicrosecondsSinceStart();
  // Counts the frames that start with a request open. At about a millisecond each there are
  // hundreds of frames in this half second, so looking every frame would go far past two.
  while (getMicrosecondsSinceStart() - start < 500000) {
    if (loader->request) ++reads;
    frame();
    usleep(1000);
  }
  EXPECT_LE(reads, 2) << "looked for every frame";
  // Only the file comes back; the setting is not touched, so the loader has to find it by its own
  // repeated look, and the message must then be cleared.
  std::filesystem::rename(app + "/Overlays/picked.kmzbin", app + "/Overlays/gone.kmzbin");
  ASSERT_TRUE(runUntil([&] { return selectedVectorOverlay(loader, preferences) != nullptr; }));
  EXPECT_EQ(loader->overlay.segmentCount, 1);
  EXPECT_EQ(str(loader->failedMessage), "");
  EXPECT_EQ(str(preferences->vectorOverlayFile), "Overlays/gone.kmzbin");
}

}  // namespace
