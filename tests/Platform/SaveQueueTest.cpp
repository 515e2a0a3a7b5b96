#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "Foundation/DebugOutput.h"
#include "Platform/FileService.h"
#include "Platform/SaveQueue.h"
#include "OsLayer/PageAllocation.h"
#include "Platform/ServiceBells.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"

using SaveQueueTest = FileServiceFixture;

static void queueText(SaveQueue* queue, const char* path, const std::string& text, u32 mode, SaveResult* result) {
  String p = stringFromCString(path);
  u8* data = nullptr;
  if (!text.empty()) {
    data = (u8*)allocatePages((i32)text.size());
    memcpy(data, text.data(), text.size());
  }
  queueFileSave(&p, "text/plain", data, (u32)text.size(), (u32)text.size(), 1, mode, queue, result);
}

TEST_F(SaveQueueTest, OverwriteCreatesFoldersPrivately) {
  SaveResult result = {};
  queueText(&service->saveQueue, "Folder A/Folder B/x.txt", "content", SaveModeOverwrite, &result);
  EXPECT_EQ(saveResultStatus(&result), 0u);
  runPass();
  EXPECT_EQ(saveResultStatus(&result), 2u);
  EXPECT_EQ(result.size, 7u);
  EXPECT_EQ(result.written, 7u);
  EXPECT_EQ(readWholeFile(appPath("Folder A/Folder B/x.txt")), "content");
  EXPECT_EQ(modeBits(temporaryHome.appFolder), 0700u);
  EXPECT_EQ(modeBits(appPath("Folder A/Folder B/x.txt")), 0600u);
  // No temporary file is left beside it.
  EXPECT_FALSE(fileExists(appPath("Folder A/Folder B/.x.txt.saving")));
}

// A report rewritten each second is read back by nobody: its save does not
// wake the window thread for a frame. One whose caller waits on a result does.
TEST_F(SaveQueueTest, OnlySavesReadBackWakeTheWindowThread) {
  u32 rings = osBellRings(&windowThreadBell);
  for (i32 second = 0; second < 10; second += 1) {
    queueText(&service->saveQueue, "Debug/Report.txt", "report " + std::to_string(second), SaveModeOverwrite, nullptr);
    runPass();
  }
  EXPECT_EQ(readWholeFile(appPath("Debug/Report.txt")), "report 9");
  EXPECT_EQ(osBellRings(&windowThreadBell), rings);
  SaveResult result = {};
  queueText(&service->saveQueue, "Missions/m.csv", "mission", SaveModeOverwrite, &result);
  runPass();
  EXPECT_EQ(saveResultStatus(&result), 2u);
  EXPECT_EQ(osBellRings(&windowThreadBell), rings + 1);
}

TEST_F(SaveQueueTest, DeleteAppendAndEmptyAppend) {
  SaveResult r1 = {}, r2 = {}, r3 = {}, r4 = {};
  writeWholeFile(appPath("old.txt"), "old");
  queueText(&service->saveQueue, "old.txt", "", SaveModeOverwrite, &r1);
  queueText(&service->saveQueue, "never.txt", "", SaveModeOverwrite, &r2);
  queueText(&service->saveQueue, "Logs/empty.log", "", SaveModeAppend, &r3);
  queueText(&service->saveQueue, "Logs/log.txt", "a", SaveModeAppend, &r4);
  runPass();
  EXPECT_EQ(saveResultStatus(&r1), 2u);
  EXPECT_FALSE(fileExists(appPath("old.txt")));
  EXPECT_EQ(saveResultStatus(&r2), 9u);
  EXPECT_EQ(saveResultStatus(&r3), 2u);
  EXPECT_TRUE(fileExists(appPath("Logs/empty.log")));
  EXPECT_EQ(readWholeFile(appPath("Logs/empty.log")), "");
  queueText(&service->saveQueue, "Logs/log.txt", "b", SaveModeAppend, &r4);
  runPass();
  EXPECT_EQ(readWholeFile(appPath("Logs/log.txt")), "ab");
}

TEST_F(SaveQueueTest, SamePathRunsInQueueOrder) {
  SaveResult first = {}, second = {};
  // The second job takes a lower slot than the first, so slot order alone
  // would run it first.
  SaveResult filler = {};
  queueText(&service->saveQueue, "filler.txt", "f", SaveModeOverwrite, &filler);
  queueText(&service->saveQueue, "same.txt", "first", SaveModeOverwrite, &first);
  runPass();
  queueText(&service->saveQueue, "same.txt", "second", SaveModeOverwrite, &second);
  SaveResult third = {};
  queueText(&service->saveQueue, "same.txt", "third", SaveModeOverwrite, &third);
  EXPECT_EQ(service->saveQueue.jobs[0].sequence, 2u);
  runPass();
  EXPECT_EQ(readWholeFile(appPath("same.txt")), "third");
  EXPECT_EQ(saveResultStatus(&second), 2u);
}

TEST_F(SaveQueueTest, ThousandQueuedWritesLandInOrder) {
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string line = std::to_string(i) + "\n";
    expected += line;
    queueText(&service->saveQueue, "order.txt", line, SaveModeAppend, nullptr);
    if (i % 97 == 0) runPass();
  }
  runPass();
  EXPECT_EQ(readWholeFile(appPath("order.txt")), expected);
}

TEST_F(SaveQueueTest, FullQueueReportsTooManyOpenFiles) {
  SaveResult results[SaveJobCount] = {};
  for (int i = 0; i < SaveJobCount; ++i) {
    queueText(&service->saveQueue, "full.txt", "x", SaveModeAppend, &results[i]);
  }
  SaveResult extra = {};
  String path = makeString("full.txt");
  u8 data[1] = {'y'};
  queueFileSave(&path, "text/plain", data, 1, 1, 0, SaveModeAppend, &service->saveQueue, &extra);
  EXPECT_EQ(saveResultStatus(&extra), 5u);
  EXPECT_EQ(extra.size, 1u);
  runPass();
  EXPECT_EQ(readWholeFile(appPath("full.txt")).size(), (size_t)SaveJobCount);
  // Finished jobs are reclaimed by the next call.
  queueFileSave(&path, "text/plain", data, 1, 1, 0, SaveModeAppend, &service->saveQueue, &extra);
  EXPECT_EQ(saveResultStatus(&extra), 0u);
  runPass();
  EXPECT_EQ(saveResultStatus(&extra), 2u);
}

TEST_F(SaveQueueTest, RenameNeverReplacesAndTakesOneName) {
  writeWholeFile(appPath("Drawn/a.kmz"), "A");
  writeWholeFile(appPath("Drawn/b.kmz"), "B");
  struct Case {
    const char* from;
    const char* to;
    u32 status;
  } cases[] = {
      {"Drawn/a.kmz", "b.kmz", 23},  // the new name is taken: both files stay
      {"Drawn/a.kmz", "../a.kmz", 10},
      {"Drawn/a.kmz", "sub/a.kmz", 10},
      {"Drawn/a.kmz", "..", 10},
      {"Drawn/a.kmz", ".", 10},
      {"Drawn/a.kmz", "", 10},
      {"Drawn/missing.kmz", "m.kmz", 9},
      {"Drawn/a.kmz", "c.kmz", 2},
  };
  for (const Case& c : cases) {
    SaveResult result = {};
    String path = stringFromCString(c.from);
    queueFileSave(&path, "application/vnd.google-earth.zip", (u8*)c.to, (u32)strlen(c.to), (u32)strlen(c.to), 0,
                  SaveModeRename, &service->saveQueue, &result);
    runPass();
    EXPECT_EQ(saveResultStatus(&result), c.status) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(readWholeFile(appPath("Drawn/b.kmz")), "B");
  EXPECT_EQ(readWholeFile(appPath("Drawn/c.kmz")), "A");
  EXPECT_FALSE(fileExists(appPath("Drawn/a.kmz")));
}

TEST_F(SaveQueueTest, RenameWaitsForEarlierWriteOfSamePath) {
  SaveResult write = {}, rename = {};
  queueText(&service->saveQueue, "Exports/tmp.csv", "rows", SaveModeOverwrite, &write);
  String path = makeString("Exports/tmp.csv");
  queueFileSave(&path, "text/csv", (u8*)"final.csv", 9, 9, 0, SaveModeRename, &service->saveQueue, &rename);
  runPass();
  EXPECT_EQ(saveResultStatus(&rename), 2u);
  EXPECT_EQ(readWholeFile(appPath("Exports/final.csv")), "rows");
}

TEST_F(SaveQueueTest, PathsOutsideTheAppFolderAreRefused) {
  const char* paths[] = {"../escape.txt", "a/../../escape.txt", "/tmp/escape.txt", "\\escape.txt", "a\\..\\..\\e", ""};
  for (const char* p : paths) {
    SaveResult result = {};
    queueText(&service->saveQueue, p, "x", SaveModeOverwrite, &result);
    runPass();
    EXPECT_EQ(saveResultStatus(&result), 10u) << p;
  }
  EXPECT_FALSE(fileExists(temporaryHome.documents + "/escape.txt"));
  SaveResult none = {};
  String p = makeString("x.txt");
  performFileSave(nullptr, &p, "text/plain", (u8*)"x", 1, SaveModeOverwrite, &none, nullptr);
  EXPECT_EQ(none.status, 3u);
  EXPECT_TRUE(isSafeRelativePath(makeString("a/..b/c..")));
  EXPECT_FALSE(isSafeFileName((const u8*)"a\0b", 3));
}

// A writer killed at any moment leaves each file either absent (never
// written) or whole: one of the versions it wrote, never empty or partial.
static std::string versionText(const char* name, int version) {
  std::string text = std::string(name) + " version " + std::to_string(version) + "\n";
  std::mt19937 random((unsigned)version);
  size_t length = 3000 + (size_t)(random() % 20000);
  while (text.size() < length) text += (char)('a' + random() % 26);
  return text + "\nend " + std::to_string(version) + "\n";
}

static bool isWholeVersion(const char* name, const std::string& text) {
  std::string prefix = std::string(name) + " version ";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  int version = atoi(text.c_str() + prefix.size());
  return text == versionText(name, version);
}

TEST_F(SaveQueueTest, KilledWriterLeavesOldOrNewFile) {
  const char* names[] = {"Preferences.txt", "Sorvane Flight App Cache.bin"};
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      for (int version = round * 100000; version < round * 100000 + 100000; ++version) {
        for (const char* name : names) queueText(&service->saveQueue, name, versionText(name, version), 0, nullptr);
        runFileServicePass(service);
        // After the first whole pass the parent starts its countdown, so
        // the kill lands among later writes however slow this build is.
        if (version == round * 100000 && write(ready[1], "r", 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(random() % 5000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (const char* name : names) {
      std::string path = appPath(name);
      ASSERT_TRUE(fileExists(path));
      EXPECT_TRUE(isWholeVersion(name, readWholeFile(path))) << name << " after round " << round;
    }
  }
  EXPECT_TRUE(fileExists(appPath("Preferences.txt")));
}

// fsync of this process, counted on its way to the C library's: the save
// queue's only caller of it is the replace of a whole file.
static std::atomic<int> fsyncCalls{0};
extern "C" int fsync(int fd) {
  static int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  fsyncCalls.fetch_add(1);
  return next(fd);
}

// Each mode by what it leaves on the disk: a replace is whole and private
// and leaves no temporary file; user files are flushed to the disk (the file
// and its folder), the debug report's mode is not; modes the queue does not
// name append, making their folders as an append does.
TEST_F(SaveQueueTest, ModesByWhatTheyLeaveAndFlush) {
  struct Case {
    u32 mode;
    const char* before;  // null: no file yet
    const char* data;
    const char* after;   // null: no file after
    int fsyncs;
  } cases[] = {
      {SaveModeOverwrite, "old text", "new", "new", 2},
      {SaveModeOverwrite, "old text", "", nullptr, 0},
      {SaveModeReplaceUnflushed, "old text", "new", "new", 0},
      {SaveModeReplaceUnflushed, nullptr, "first", "first", 0},
      {SaveModeReplaceUnflushed, "old text", "", "", 0},
      {SaveModeAppend, "old", "+1", "old+1", 0},
      {7, "old", "+7", "old+7", 0},
      {7, nullptr, "+7", "+7", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string relative = "Case " + std::to_string(index++) + "/file.txt";
    if (c.before) writeWholeFile(appPath(relative), c.before);
    SaveResult result = {};
    int fsyncsBefore = fsyncCalls.load();
    queueText(&service->saveQueue, relative.c_str(), c.data, c.mode, &result);
    runPass();
    std::string name = "mode " + std::to_string(c.mode) + " on " + relative;
    EXPECT_EQ(saveResultStatus(&result), 2u) << name;
    EXPECT_EQ(fsyncCalls.load() - fsyncsBefore, c.fsyncs) << name;
    EXPECT_EQ(fileExists(appPath(relative)), c.after != nullptr) << name;
    if (c.after) {
      EXPECT_EQ(readWholeFile(appPath(relative)), c.after) << name;
      if (!c.before) {
        EXPECT_EQ(modeBits(appPath(relative)), 0600u) << name;
      }
    }
    EXPECT_EQ(std::filesystem::directory_iterator(std::filesystem::path(appPath(relative)).parent_path()) ==
                  std::filesystem::directory_iterator(),
              c.after == nullptr)
        << name << ": only the file itself is left in its folder";
  }
}

static size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A home or app folder that cannot be written is told once, with its path
// and the system's reason, on standard error and in the debug output; saves
// fail with their statuses and nothing else stops. (A file in the way of a
// folder refuses every user, root as well.)
TEST_F(SaveQueueTest, UnwritableFolderIsToldOnce) {
  struct Case {
    const char* blocked;  // made a file, relative to the home folder
    bool documentsKnown;  // false: the Documents folder is looked up first
    const char* told;     // the line, after the home folder
    u32 debugStatus, settingsStatus;
  } cases[] = {
      {"Documents/Sorvane", true,
       "/Documents/Sorvane/Debug: Could not create sub directory (Not a directory)\n", 18, 9},
      {"Documents", true, "/Documents/Sorvane: Could not create app directory (Not a directory)\n", 17, 17},
      {"Documents", false, "/Documents: Documents directory doesn't exist (Not a directory)\n", 3, 3},
  };
  for (const Case& c : cases) {
    TemporaryHome home;
    std::filesystem::remove_all(home.documents);
    std::filesystem::create_directories(home.home);
    writeWholeFile(home.home + "/" + c.blocked, "in the way");
    memset(&service->saveQueue, 0, sizeof service->saveQueue);
    service->documentsPath = c.documentsKnown ? stringFromCString(home.documents.c_str()) : emptyString();
    std::string line = "Could not write " + home.home + c.told;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
      SaveResult debug = {}, settings = {};
      queueText(&service->saveQueue, "Debug/DebugReport.txt", "report", SaveModeReplaceUnflushed, &debug);
      queueText(&service->saveQueue, "Preferences.txt", "Units: Metric (m/s)\n", SaveModeOverwrite, &settings);
      runPass();
      EXPECT_EQ(saveResultStatus(&debug), c.debugStatus) << c.blocked;
      EXPECT_EQ(saveResultStatus(&settings), c.settingsStatus) << c.blocked;
    }
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "Sorvane Flight: " + line) << c.blocked;
    EXPECT_EQ(countOf(debugRingText(), line), 1u) << c.blocked;
  }
}
