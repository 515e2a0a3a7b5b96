// The mission library follows "Missions" of a temporary app folder through
// the file service, run pass by pass.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Mission/MissionFile.h"
#include "Mission/MissionList.h"
#include "MissionTestSupport.h"
#include "Platform/FileService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/PlatformTestSupport.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

// The three structures start as zeroed memory. The home is declared first because members are
// initialised in order and the folder path is built from it.
struct Library {
  TemporaryHome home;
  FileService* service = (FileService*)calloc(1, sizeof(FileService));
  MissionList* list = (MissionList*)calloc(1, sizeof(MissionList));
  TextureUploadTable* uploads = (TextureUploadTable*)calloc(1, sizeof(TextureUploadTable));
  std::string folder = home.appFolder + "/Missions";

  Library() {
    service->documentsPath = stringFromCString(home.documents.c_str());
    std::filesystem::create_directories(folder);
  }
  ~Library() {
    // Requests still in flight are released through the table inside the service, so this has to
    // come before the service is freed.
    if (list->read) releaseFileRequest(list->read, &service->documentsTable);
    if (list->listing) releaseFileRequest(list->listing, &service->documentsTable);
    free(service);
    free(list);
    free(uploads);
  }
  void frame() {
    // The list goes first, so a request it makes is handled by the pass of the same frame; what
    // that pass produces is seen by the list in the next frame.
    updateMissionList(list, &service->documentsTable, uploads);
    runFileServicePass(service);
  }
  // Runs frames about 16 ms apart until the condition holds, and returns false when the time is
  // up. With a condition that stays false it simply lets the library run for a given time.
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
  const MissionListEntry* entry(const std::string& name) {
    for (u32 i = 0; i < MissionListCapacity; ++i) {
      const MissionListEntry& e = list->entries[i];
      // One bit per slot in 64-bit words: slot 70 is bit 6 of word 1. The bit is checked before
      // the name, and the name is compared by its length.
      if (((list->occupied[i / 64] >> (i % 64)) & 1) &&
          std::string((const char*)e.fileName.text, e.fileName.length) == name) {
        return &e;
      }
    }
    return nullptr;
  }
  void write(const std::string& name, const std::string& text) {
    // The text is written under another name in the same folder and then renamed, so a listing
    // cannot find a half-written file under the final name.
    std::string temporary = folder + "/.part";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, folder + "/" + name);
  }
};

// A mission file made by the writer.
std::string missionText(i32 waypoints, i32 fence, u32 ignite, f64 longitude = 10) {
  Zeroed<WaypointMissionEditor> e;
  Zeroed<TransectRegion> r;
  Zeroed<AurexGeofence> g;
  Preferences p = testPreferences();
  for (i32 i = 0; i < waypoints; ++i) insertWaypoint(e.get(), i, at(longitude + 0.001 * i, 45 + 0.0005 * (i % 2)), 30, ignite);
  for (i32 i = 0; i < fence; ++i) {
    MapPoint v = at(longitude + 0.002 * (i % 2), 45 + 0.002 * (i / 2));
    EditResult result;
    addGeofenceVertex(&result, g.get(), &v, sizeof v, &g->undo);
  }
  // The first pass only counts the bytes, the second writes into a text of exactly that size. Both
  // must be given the same documents and preferences.
  ByteWriter count = makeCountingWriter();
  writeMissionCsv(e.get(), r.get(), g.get(), &p, &count);
  std::string text((size_t)count.position, '\0');
  ByteWriter w = makeByteWriter(text.data(), (i64)text.size());
  writeMissionCsv(e.get(), r.get(), g.get(), &p, &w);
  return text;
}

// Pixels of the preview by colour: white, blue and yellow ones counted.
struct PreviewColours {
  int white = 0, blue = 0, yellow = 0, other = 0;
};
PreviewColours coloursOf(const MissionListEntry* e) {
  PreviewColours c;
  for (u32 i = 0; i < MissionPreviewSize * MissionPreviewSize; ++i) {
    u8 r = e->preview[4 * i], g = e->preview[4 * i + 1], b = e->preview[4 * i + 2], a = e->preview[4 * i + 3];
    // Fully transparent pixels are background. Blended edge shades that miss the three thresholds
    // go to other, so they do not count as a route colour.
    if (a == 0) continue;
    if (r > 200 && g > 200 && b > 200) {
      ++c.white;
    } else if (b > 150 && r < 60) {
      ++c.blue;
    } else if (r > 150 && g > 150 && b < 60) {
      ++c.yellow;
    } else {
      ++c.other;
    }
  }
  return c;
}

TEST(MissionList, FollowsTheFolder) {
  Library b;
  b.write("plain.csv", missionText(5, 0, 0));
  b.write("fenced.csv", missionText(0, 4, 0));
  b.write("ignited.csv", missionText(4, 0, 1));
  b.write("broken.csv", "WP Lat,WP Lng,WP Alt\n45,ten,5\n");
  // The unreadable file is waited for as well, since it gets an entry that carries its error
  // message.
  ASSERT_TRUE(b.runUntil([&] { return b.entry("plain.csv") && b.entry("fenced.csv") && b.entry("ignited.csv") &&
                                      b.entry("broken.csv"); }));
  const MissionListEntry* plain = b.entry("plain.csv");
  EXPECT_EQ(5u, plain->waypointCount);
  EXPECT_EQ(0u, plain->hasGeofence);
  EXPECT_NE(0u, plain->previewTexture);
  PreviewColours c = coloursOf(plain);
  EXPECT_GT(c.blue, 20);
  EXPECT_EQ(0, c.yellow);
  c = coloursOf(b.entry("fenced.csv"));
  EXPECT_GT(c.white, 20);
  EXPECT_EQ(0, c.blue + c.yellow) << "a geofence alone: a white outline, no route";
  c = coloursOf(b.entry("ignited.csv"));
  EXPECT_GT(c.yellow, 20);
  EXPECT_EQ(0, c.blue);
  const MissionListEntry* broken = b.entry("broken.csv");
  EXPECT_STREQ("Mission file not loaded: row 2, column 2 (WP Lng) is not a number", cString(broken->message));
  EXPECT_EQ(0u, broken->waypointCount);

  // Deleted: gone at the next listing. Touched: read again with a new number.
  u32 number = b.entry("fenced.csv")->number;
  std::filesystem::remove(b.folder + "/plain.csv");
  // The contents stay the same; only the time moves, by a full hour, so the change shows even
  // where file times are coarse.
  std::filesystem::last_write_time(b.folder + "/fenced.csv",
                                   std::filesystem::last_write_time(b.folder + "/fenced.csv") + std::chrono::hours(1));
  // The fenced entry was there before, so its name alone proves nothing; a different number shows
  // that the file was read again.
  ASSERT_TRUE(b.runUntil([&] {
    return !b.entry("plain.csv") && b.entry("fenced.csv") && b.entry("fenced.csv")->number != number;
  }));
}

TEST(MissionList, FailedReadsKeepAnEntryAndLaterFilesAreRead) {
  Library b;
  // Ten bytes over the limit, under a name that sorts ahead of the small file, which must still be
  // read.
  b.write("a-huge.csv", std::string(MissionFileMaxBytes + 10, 'x'));
  b.write("b-small.csv", missionText(3, 0, 0));
  ASSERT_TRUE(b.runUntil([&] { return b.entry("a-huge.csv") && b.entry("b-small.csv"); }));
  EXPECT_NE(0, b.entry("a-huge.csv")->message.length);
  EXPECT_EQ(3u, b.entry("b-small.csv")->waypointCount);
}

TEST(MissionList, SavesRenewTheListingAndAFullLibraryReadsNothing) {
  Library b;
  ASSERT_TRUE(b.runUntil([&] { return b.list->listing != nullptr; }));
  // Gives the first listing time to finish, so that the file is saved after it.
  b.runUntil([&] { return false; }, 0.2);
  b.write("saved.csv", missionText(2, 0, 0));
  // Setting the status by hand stands in for a completed save, which makes the list ask for a new
  // listing at once.
  b.list->saveResult.status = FileStatusSuccess;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.runUntil([&] { return b.entry("saved.csv") != nullptr; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
      << "without waiting for the next listing";

  // With each occupied bit set there is no free slot for more.csv, so no read may be in flight
  // after 1.5 seconds of frames.
  for (u64& word : b.list->occupied) word = ~0ull;
  for (MissionListEntry& e : b.list->entries) {
    if (!e.fileName.length) e.fileName = makeString("elsewhere.csv");
    e.retryTime = MissionListFinal;
  }
  b.write("more.csv", missionText(1, 0, 0));
  b.runUntil([&] { return false; }, 1.5);
  EXPECT_EQ(nullptr, b.list->read);
}

TEST(MissionList, AntimeridianPreviewIsCompact) {
  Zeroed<WaypointMissionEditor> e;
  Zeroed<TransectRegion> r;
  Zeroed<AurexGeofence> g;
  // The longitudes run from 179.999 to 180.002, across the antimeridian. Taken as plain numbers
  // from both sides of it, they would span nearly 360 degrees and shrink the route to dots at the
  // edges.
  for (i32 i = 0; i < 4; ++i) insertWaypoint(e.get(), i, at(179.999 + 0.001 * i, 10 + 0.001 * (i % 2)), 30, 0);
  Zeroed<MissionListEntry> entry;
  Zeroed<TextureUploadTable> uploads;
  // The entry is filled directly from the documents, without a folder or a file service.
  fillMissionListEntry(entry.get(), 1, 0, e.get(), r.get(), g.get(), makeString("x.csv"), uploads.get());
  PreviewColours c = coloursOf(entry.get());
  EXPECT_GT(c.blue, 60) << "one route across the picture, not two specks";
}

}  // namespace
