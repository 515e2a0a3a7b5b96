#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Foundation/DebugOutput.h"

using AppCacheTest = AppFixture;

// Distinct contents in every kept member.
static void fillApplication(Application* a, u32 seed) {
  for (int i = 0; i < 32; ++i) a->installationId[i] = (u8)(seed + i);
  formatInt(&a->relayClient.deviceName, "Tablet @", seed);
  memcpy(&a->relayClient.password, "pass1234", 8);
  a->relayState.controllingListener.family = AddressFamilyIpv4;
  a->relayState.controllingListener.port = 9876;
  a->relayState.controllingListener.address[0] = 10;
  memcpy(&a->relayState.password, "list5678", 8);
  a->aurexDrops.lastKnownDropCount = 7 + seed;
  a->aurexDrops.takeoffDropCount = 3;
  a->aurexDrops.realCount = 100;
  for (int i = 0; i < 100; ++i) {
    a->aurexDrops.coordinates[i] = StoredMapPoint{(i32)(i * 1000 + seed), 0};
    a->aurexDrops.times[i] = 13300000000000 + i;
  }
  a->aurexDrops.nimbrilBits[0] = 0x5555;
  a->aurexDrops.nimbrilBits[1] = 0x800000001ull;  // drops 64 and 99
  a->kobaDrops.realCount = 10;
  for (int i = 0; i < 10; ++i) {
    a->kobaDrops.coordinates[i] = StoredMapPoint{(i32)(-i), 0};
    a->kobaDrops.times[i] = i * 7;
    a->kobaDrops.logNameHashes[i] = 0xABCD0000u + i;
    a->kobaDrops.payloadIds[i] = 40 + i;
    a->kobaDrops.weights[i] = (u8)(200 + i);
  }
  a->kobaDrops.armedBits[0] = 0x2A5;
  a->kobaDrops.bayBits[0] = 0x155;
  a->kobaDrops.dudBits[0] = 0x3;
  a->arduCopterId.idType = 2;
  memcpy(a->arduCopterId.id, "ARDU-0123456789-XYZ", 20);
  u8* takeoff = (u8*)&a->droneLinkState.takeoffLocation;  // the row is kept byte for byte
  for (int i = 0; i < 32; ++i) takeoff[i] = (u8)(0xF0 ^ i);
}

static std::string fileBytes(const Application* a) {
  ByteWriter counter = makeCountingWriter();
  writeAppCacheFile(a, &counter);
  std::string bytes((size_t)counter.position, '\0');
  ByteWriter w = makeByteWriter(bytes.data(), counter.position);
  writeAppCacheFile(a, &w);
  return bytes;
}

// One record as the file holds it.
static std::string record(const char* name, i64 elementSize, i64 dataLength, const std::string& data) {
  std::string r;
  r.push_back((char)strlen(name));
  r += name;
  r.append((const char*)&elementSize, 8);
  r.append((const char*)&dataLength, 8);
  return r + data;
}

TEST_F(AppCacheTest, FirstRunWritesEveryRowAndAllRowsRoundTrip) {
  fillApplication(app, 5);
  appCacheFrame();
  appCacheFrame();
  std::string path = appPath(appCacheFileName);
  ASSERT_TRUE(fileExists(path));
  EXPECT_EQ(modeBits(path), 0600u);
  std::string bytes = readWholeFile(path);
  EXPECT_EQ(bytes, fileBytes(app));
  Application* loaded = (Application*)osAllocatePages(sizeof(Application));
  u8 rows[AppCacheEntryCount] = {};
  readAppCacheRecords(loaded, (const u8*)bytes.data(), (i64)bytes.size(), rows);
  for (int i = 0; i < AppCacheEntryCount; ++i) EXPECT_EQ(rows[i], 1) << appCacheEntries[i].name;
  EXPECT_EQ(memcmp(loaded, app, sizeof(Application)), 0);
  osFreePages(loaded);

  // A second run reads it back and writes nothing more.
  resetAppCacheState();
  Application* second = (Application*)osAllocatePages(sizeof(Application));
  EXPECT_EQ(updateAppCache(second, platform), 0);
  runPass();
  EXPECT_EQ(updateAppCache(second, platform), 1);
  EXPECT_EQ(memcmp(second, app, sizeof(Application)), 0);
  EXPECT_EQ(appCacheState()->saveResult.size, 0u);
  osFreePages(second);
}

// Past a damaged record the reader goes on at the next record of a known
// row: what still reads is loaded, the file goes aside unchanged, and the
// rewrite that follows holds every row.
TEST_F(AppCacheTest, DamagedRecordsAreSkippedAndTheFileKeptAside) {
  fillApplication(app, 1);
  std::string good = fileBytes(app);
  Application* source = (Application*)osAllocatePages(sizeof(Application));
  memcpy(source, app, sizeof(Application));
  memset(app, 0, sizeof(Application));
  std::string first = record("Installation ID", 0, 32, std::string((const char*)source->installationId, 32));
  std::string second = record("Device Name", 0, 256, std::string((const char*)&source->relayClient.deviceName, 256));
  std::string third = record("Takeoff\x7F" "Location", 0, 32, std::string(32, 'x'));
  std::string damaged = first + second + third + good;
  writeWholeFile(appPath(appCacheFileName), damaged);
  appCacheFrame();
  EXPECT_EQ(appCacheFrame(), 1);
  EXPECT_EQ(memcmp(app->installationId, source->installationId, 32), 0);
  EXPECT_TRUE(stringsEqual(app->relayClient.deviceName, source->relayClient.deviceName));
  EXPECT_EQ(app->aurexDrops.realCount, 100);  // read on past the damaged record
  EXPECT_EQ(memcmp(app->aurexDrops.coordinates, source->aurexDrops.coordinates, 100 * 8), 0);
  EXPECT_EQ(memcmp(app->arduCopterId.id, source->arduCopterId.id, 20), 0);
  for (int i = 0; i < 4; ++i) appCacheFrame();
  EXPECT_EQ(readWholeFile(appPath(std::string(appCacheFileName) + ".bad")), damaged);
  // Rewritten at once with every row.
  u8 rows[AppCacheEntryCount] = {};
  std::string rewritten = readWholeFile(appPath(appCacheFileName));
  Application* check = (Application*)osAllocatePages(sizeof(Application));
  AppCacheReading reading = readAppCacheRecords(check, (const u8*)rewritten.data(), (i64)rewritten.size(), rows);
  for (int i = 0; i < AppCacheEntryCount; ++i) EXPECT_EQ(rows[i], 1);
  EXPECT_EQ(reading.damaged, 0);
  osFreePages(check);
  osFreePages(source);
}

// Each way a file is damaged: what is read back, and the file kept aside
// byte for byte before the rewrite (a copy kept earlier is never replaced).
TEST_F(AppCacheTest, DamagedFilesAreKeptAsideAndWhatStillReadsIsLoaded) {
  fillApplication(app, 7);
  const std::string good = fileBytes(app);
  Application* source = (Application*)osAllocatePages(sizeof(Application));
  memcpy(source, app, sizeof(Application));
  size_t coordinates = good.find("Aurex Drop Coordinates") - 1;
  size_t arduId = good.find("ArduCopter ID\0", 0, 14) - 1;
  // Cut in half inside the drop times: the drops that kept their time stay.
  size_t half = good.size() / 2;
  size_t timesData = good.find("Aurex Drop Times") + 16 + 16;
  ASSERT_GT(half, timesData);
  ASSERT_LT(half, timesData + 800);
  u32 timedDrops = (u32)((half - timesData) / 8);
  auto flipped = [&](size_t at, char to) {
    std::string bytes = good;
    bytes[at] = to;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    i64 extraZeros;  // appended as a hole, past the size limit
    i32 rowsRead;
    u32 aurexDrops;  // read back
    bool remoteId;   // the ArduCopter ID read back
  } cases[] = {
      {"cut in half", good.substr(0, half), 0, 9, timedDrops, false},
      // Drops whose places were lost are dropped whole.
      {"a name byte flipped to another letter", flipped(coordinates + 2, 'b'), 0, 20, 0, true},
      {"a name byte flipped to a control byte", flipped(arduId + 3, '\x01'), 0, 20, 100, false},
      {"a name length flipped", flipped(coordinates, 30), 0, 20, 0, true},
      {"an element size flipped", flipped(coordinates + 1 + 22, 9), 0, 20, 0, true},
      {"a data length flipped higher", flipped(coordinates + 1 + 22 + 8 + 2, 0x7F), 0, 20, 0, true},
      {"over its size limit", good, AppCacheMaxFileBytes, AppCacheEntryCount, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temporaryHome.appFolder);
    resetAppCacheState();
    memset(app, 0, sizeof(Application));
    std::string path = appPath(appCacheFileName);
    writeWholeFile(path, c.bytes);
    if (c.extraZeros) std::filesystem::resize_file(path, c.bytes.size() + (size_t)c.extraZeros);
    writeWholeFile(path + ".bad", "kept by an earlier run");
    std::string before = readWholeFile(path);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i) appCacheFrame();
    std::string errors = testing::internal::GetCapturedStderr();
    const AppCacheState* s = appCacheState();
    EXPECT_TRUE(s->damaged);
    EXPECT_EQ((i32)s->rowsRead, c.rowsRead);
    EXPECT_EQ(app->aurexDrops.realCount, c.aurexDrops);
    if (c.aurexDrops) {
      EXPECT_EQ(memcmp(app->aurexDrops.times, source->aurexDrops.times, c.aurexDrops * 8), 0);
    }
    EXPECT_EQ(memcmp(app->arduCopterId.id, source->arduCopterId.id, 20) == 0, c.remoteId);
    EXPECT_EQ(readWholeFile(path + ".bad"), "kept by an earlier run");
    EXPECT_EQ(readWholeFile(path + ".2.bad"), before);
    EXPECT_EQ(s->kept.state, (u32)KeptAsideDone);
    EXPECT_EQ(std::string(cString(s->kept.keptName)), std::string(appCacheFileName) + ".2.bad");
    EXPECT_EQ(readWholeFile(path), fileBytes(app));
    std::string told = std::string("Sorvane Flight: ") + appCacheFileName + " could not be read whole (" +
                       (c.extraZeros ? "File is larger than allowed" : "damaged") + "): " +
                       std::to_string(s->rowsRead) + " of 21 records read back; the file was kept as " +
                       appCacheFileName + ".2.bad\n";
    EXPECT_EQ(errors, told);
  }
  osFreePages(source);
}

// A whole file is neither kept aside nor told, also with a record of a name
// no row has (a row of another version); a file that cannot be read is kept
// aside; where no name is free it is not overwritten.
TEST_F(AppCacheTest, WhatIsAndIsNotKeptAside) {
  fillApplication(app, 8);
  const std::string good = fileBytes(app);
  std::string path = appPath(appCacheFileName);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool damaged;
    u32 keptState;
  } cases[] = {
      {"whole", [&] { writeWholeFile(path, good); }, false, KeptAsideNone},
      {"whole, a row of another version",
       [&] { writeWholeFile(path, good + record("Future Row", 0, 3, "abc")); }, false, KeptAsideNone},
      {"missing", [&] {}, false, KeptAsideNone},
      {"a folder in its place", [&] { writeWholeFile(path + "/inside", "x"); }, true, KeptAsideDone},
      {"no free name",
       [&] {
         writeWholeFile(path, good.substr(0, 100));
         writeWholeFile(path + ".bad", "1");
         for (int n = 2; n <= KeptAsideMaximumNumber; ++n) writeWholeFile(path + "." + std::to_string(n) + ".bad", "n");
       },
       true, KeptAsideFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temporaryHome.appFolder);
    std::filesystem::create_directories(temporaryHome.appFolder);
    resetAppCacheState();
    c.prepare();
    std::string before = readWholeFile(path);
    testing::internal::CaptureStderr();
    for (int i = 0; i < KeptAsideMaximumNumber + 4; ++i) appCacheFrame();
    std::string errors = testing::internal::GetCapturedStderr();
    const AppCacheState* s = appCacheState();
    EXPECT_EQ((bool)s->damaged, c.damaged);
    EXPECT_EQ(s->kept.state, c.keptState);
    EXPECT_EQ(errors.empty(), !c.damaged) << errors;
    if (c.keptState == KeptAsideFailed) {
      EXPECT_EQ(readWholeFile(path), before);
      EXPECT_NE(errors.find("nor kept aside, so it is not overwritten"), std::string::npos) << errors;
    } else {
      EXPECT_TRUE(std::filesystem::is_regular_file(path));
    }
    EXPECT_EQ(fileExists(path + ".bad"), c.damaged);
  }
}

TEST_F(AppCacheTest, RecordRules) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string coordinates300k(300000, '\x01');
  std::string armedData = std::string("\xFF\x02", 2) + std::string(8, '\0');
  Application* a = app;
  u8 rows[AppCacheEntryCount] = {};
  // A name of 255 bytes' data for a 256-byte member is skipped; reading goes
  // on. Records that do not fit their row are damage.
  std::string misfits = record("Device Name", 0, 255, std::string(255, 'd')) +
                        record("Aurex Drop Coordinates", 8, 12, std::string(12, '\x02')) +
                        record("Unknown Row", 0, 4, "abcd") + record("Takeoff Location", 4, 32, std::string(32, 't'));
  AppCacheReading reading = readAppCacheRecords(a, (const u8*)misfits.data(), (i64)misfits.size(), rows);
  EXPECT_EQ(reading.damaged, 4);  // three misfits, and rows missing beside an unknown name
  EXPECT_EQ(reading.unknown, 1);
  EXPECT_EQ(a->relayClient.deviceName.length, 0);
  EXPECT_EQ(rows[1], 0);
  EXPECT_EQ(rows[7], 0);
  EXPECT_EQ(rows[20], 0);  // right name, wrong element size
  std::string file = record("Aurex Drop Coordinates", 8, 300000, coordinates300k) + record("KOBA Armed", -1, 10, armedData);
  reading = readAppCacheRecords(a, (const u8*)file.data(), (i64)file.size(), rows);
  EXPECT_EQ(reading.damaged, 0);
  EXPECT_EQ(a->aurexDrops.realCount, 32768);
  EXPECT_EQ(a->aurexDrops.coordinates[32767].x, 0x01010101);
  EXPECT_EQ(a->aurexDrops.coordinates[32767].y, 0x01010101);
  EXPECT_EQ(a->kobaDrops.realCount, 10);
  EXPECT_EQ(a->kobaDrops.armedBits[0], 0x2FFu);
  EXPECT_EQ(rows[13], 1);
  // Written back, ten bits take ten bytes.
  std::string written = fileBytes(a);
  std::string armed = record("KOBA Armed", -1, 10, std::string("\xFF\x02", 2) + std::string(8, '\0'));
  EXPECT_NE(written.find(armed), std::string::npos);

  // Drops already in memory when the file's arrive are reported, once for
  // the rows that share the count.
  Application* c = (Application*)osAllocatePages(sizeof(Application));
  c->kobaDrops.realCount = 2;
  u8 loadedRows[AppCacheEntryCount] = {};
  std::string koba = record("KOBA Drop Coordinates", 8, 24, std::string(24, 'k')) +
                     record("KOBA Drop Times", 8, 24, std::string(24, 't'));
  readAppCacheRecords(c, (const u8*)koba.data(), (i64)koba.size(), loadedRows);
  EXPECT_EQ(c->kobaDrops.realCount, 3);
  static u8 ring[DebugOutputSize];
  std::string ringText((const char*)ring, (size_t)readDebugRing(getDebugOutput(), ring, sizeof ring));
  EXPECT_NE(ringText.find("Loading cached KOBA Drop Coordinates, found 3 cached entries, but there's already 2\n"),
            std::string::npos);
  EXPECT_EQ(ringText.find("Loading cached KOBA Drop Times"), std::string::npos);
  osFreePages(c);

  // Truncated files: every cut keeps what came before and never reads past the end.
  std::string whole = fileBytes(a);
  for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 3) {
    Application* b = (Application*)osAllocatePages(sizeof(Application));
    u8 loaded[AppCacheEntryCount] = {};
    std::vector<u8> part(whole.begin(), whole.begin() + (long)cut);
    readAppCacheRecords(b, part.data(), (i64)part.size(), loaded);
    osFreePages(b);
  }
}

TEST_F(AppCacheTest, SavesWhenAnyKeptByteChanges) {
  fillApplication(app, 2);
  appCacheFrame();
  appCacheFrame();
  std::string path = appPath(appCacheFileName);
  std::string before = readWholeFile(path);
  // Nothing changed: nothing written.
  for (int i = 0; i < 5; ++i) appCacheFrame();
  EXPECT_EQ(readWholeFile(path), before);

  // Moving an existing drop (the count stays) is saved too.
  app->aurexDrops.coordinates[99].x += 1;
  for (int i = 0; i < 40; ++i) appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));

  // Two changes whose XOR fold cancels are still saved.
  u8* name = app->relayClient.deviceName.text;
  std::swap(name[0], name[8]);
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));

  // Adding a drop changes the shared count.
  app->aurexDrops.coordinates[100] = StoredMapPoint{(i32)(5), 0};
  app->aurexDrops.realCount = 101;
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));

  // The installation id alone is not watched.
  app->installationId[0] ^= 1;
  for (int i = 0; i < 40; ++i) appCacheFrame();
  EXPECT_NE(readWholeFile(path), fileBytes(app));
}

TEST_F(AppCacheTest, ChangesWaitForASaveInFlightAndFailedSavesAreRetried) {
  fillApplication(app, 3);
  appCacheFrame();
  appCacheFrame();
  app->arduCopterId.idType = 9;
  updateAppCache(app, platform);  // queued, not yet written
  app->arduCopterId.idType = 10;
  updateAppCache(app, platform);  // waits for the first
  EXPECT_EQ(saveResultStatus(&appCacheState()->saveResult), 0u);
  runPass();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(appPath(appCacheFileName)), fileBytes(app));

  std::string path = appPath(appCacheFileName);
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  app->arduCopterId.idType = 11;
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(saveResultStatus(&appCacheState()->saveResult), 8u);
  std::filesystem::remove(path);
  usleep(1100000);
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));
}

// Random and mutated files never read outside the data or the members.
TEST_F(AppCacheTest, NoiseNeverEscapesTheBuffers) {
  fillApplication(app, 4);
  std::string valid = fileBytes(app);
  std::mt19937 random(99);
  Application* target = (Application*)osAllocatePages(sizeof(Application));
  for (int round = 0; round < 400; ++round) {
    std::vector<u8> bytes(valid.begin(), valid.end());
    int flips = 1 + (int)(random() % 8);
    for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = (u8)random();
    if (round % 4 == 0) bytes.resize(random() % bytes.size());
    u8 rows[AppCacheEntryCount] = {};
    readAppCacheRecords(target, bytes.data(), (i64)bytes.size(), rows);
    EXPECT_LE(target->aurexDrops.realCount, AurexDropCapacity);
    EXPECT_LE(target->kobaDrops.realCount, KobaDropCapacity);
  }
  osFreePages(target);
}
