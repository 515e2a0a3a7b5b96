/*
 * Tests saving chosen members of Application to a cache file and loading them again.
 * fillApplication prepares a state, fileBytes gives the bytes the writer produces for it, and
 * record builds single records by hand for odd or damaged input. Some tests pass bytes straight to
 * readAppCacheRecords; others go through the frame calls, where a load or save is first queued and
 * then carried out by a pass. After a change they therefore run further frames before looking at
 * the file.
 */
#include <string.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "AppTestSupport.h"
#include "Foundation/DebugOutput.h"

using AppCacheTest = AppFixture;

// Distinct contents in every kept member.
static void fillApplication(Application* a, u32 seed) {
  // A member set in this function must also be kept in the file, because the round-trip test
  // compares the entire Application afterwards.
  for (int i = 0; i < 32; ++i) a->installationId[i] = (u8)(seed + i);
  formatInt(&a->relayClient.deviceName, "Tablet @", seed);
  memcpy(&a->relayClient.password, "pass1234", 8);
  a->relayState.controllingListener.family = AddressFamilyIpv4;
  a->relayState.controllingListener.port = 9876;
  a->relayState.controllingListener.address[0] = 10;
  memcpy(&a->relayState.password, "list5678", 8);
  a->aurexDrops.lastKnownDropCount = 7 + seed;
  a->aurexDrops.takeoffDropCount = 3;
  // One hundred drops need more than one 64-bit word of flags, so the second word of nimbrilBits
  // is exercised too.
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
  // Ten drops use bits 0 to 9. 0x2A5 sets bits 0, 2, 5, 7 and 9, so the last drop's flag is
  // covered; a bit above 9 would lie beyond the count.
  a->kobaDrops.armedBits[0] = 0x2A5;
  a->kobaDrops.bayBits[0] = 0x155;
  a->kobaDrops.dudBits[0] = 0x3;
  a->arduCopterId.idType = 2;
  // 19 characters and the terminator make the 20 bytes.
  memcpy(a->arduCopterId.id, "ARDU-0123456789-XYZ", 20);
  u8* takeoff = (u8*)&a->droneLinkState.takeoffLocation;  // the row is kept byte for byte
  for (int i = 0; i < 32; ++i) takeoff[i] = (u8)(0xF0 ^ i);
}

static std::string fileBytes(const Application* a) {
  // Runs the writer twice: once to count, once into a buffer of exactly that size. Both runs must
  // see the same state, or the second would not fit.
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
  // The layout is one byte of name length, the name without a terminator, two 8-byte integers,
  // then the data. "KOBA Armed" with 10 data bytes takes 1 + 10 + 8 + 8 + 10 = 37 bytes. In these
  // tests the element size is 0 for members kept as one block, 8 for coordinate and time arrays
  // and -1 for flag bits.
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
  // Compares all of Application, so members that are not kept must be equal in both as well.
  EXPECT_EQ(memcmp(loaded, app, sizeof(Application)), 0);
  osFreePages(loaded);

  // A second run reads it back and writes nothing more.
  resetAppCacheState();
  Application* second = (Application*)osAllocatePages(sizeof(Application));
  // The first call returns 0 because the load is still waiting; once runPass has carried it out,
  // the next call returns 1.
  EXPECT_EQ(updateAppCache(second, platform), 0);
  runPass();
  EXPECT_EQ(updateAppCache(second, platform), 1);
  EXPECT_EQ(memcmp(second, app, sizeof(Application)), 0);
  EXPECT_EQ(appCacheState()->saveResult.size, 0u);
  osFreePages(second);
}

TEST_F(AppCacheTest, DamagedRecordsStopReadingAndForceARewrite) {
  fillApplication(app, 1);
  std::string good = fileBytes(app);
  Application* source = (Application*)osAllocatePages(sizeof(Application));
  memcpy(source, app, sizeof(Application));
  // Cleared so that whatever app holds later can only have come from the file.
  memset(app, 0, sizeof(Application));
  std::string first = record("Installation ID", 0, 32, std::string((const char*)source->installationId, 32));
  std::string second = record("Device Name", 0, 256, std::string((const char*)&source->relayClient.deviceName, 256));
  std::string third = record("Takeoff\x7F" "Location", 0, 32, std::string(32, 'x'));
  // The control byte in the third name ends the reading, unlike an unknown but readable name,
  // which RecordRules shows is skipped. The complete valid file placed after it must therefore
  // have no effect.
  writeWholeFile(appPath(appCacheFileName), first + second + third + good);
  appCacheFrame();
  EXPECT_EQ(appCacheFrame(), 1);
  EXPECT_EQ(memcmp(app->installationId, source->installationId, 32), 0);
  EXPECT_TRUE(stringsEqual(app->relayClient.deviceName, source->relayClient.deviceName));
  EXPECT_EQ(app->aurexDrops.realCount, 0);  // nothing after the damaged record
  appCacheFrame();
  // Rewritten at once with every row.
  u8 rows[AppCacheEntryCount] = {};
  std::string rewritten = readWholeFile(appPath(appCacheFileName));
  Application* check = (Application*)osAllocatePages(sizeof(Application));
  readAppCacheRecords(check, (const u8*)rewritten.data(), (i64)rewritten.size(), rows);
  // Most members of app are still zero at this point, so this also shows that rows without drops
  // are written.
  for (int i = 0; i < AppCacheEntryCount; ++i) EXPECT_EQ(rows[i], 1);
  osFreePages(check);
  osFreePages(source);
}

TEST_F(AppCacheTest, RecordRules) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // 300000 bytes are 37500 coordinates of 8 bytes, more than the 32768 that are kept. The surplus
  // is dropped and the row still loads.
  std::string coordinates300k(300000, '\x01');
  // Flag data is counted in bits but stored with one byte per bit counted: ten drops give ten
  // bytes, of which only the first two hold flags.
  std::string armedData = std::string("\xFF\x02", 2) + std::string(8, '\0');
  Application* a = app;
  u8 rows[AppCacheEntryCount] = {};
  // A name of 255 bytes' data for a 256-byte member is skipped; reading goes on.
  std::string file = record("Device Name", 0, 255, std::string(255, 'd')) +
                     record("Aurex Drop Coordinates", 8, 12, std::string(12, '\x02')) +
                     record("Unknown Row", 0, 4, "abcd") + record("Takeoff Location", 4, 32, std::string(32, 't')) +
                     record("Aurex Drop Coordinates", 8, 300000, coordinates300k) +
                     record("KOBA Armed", -1, 10, armedData);
  readAppCacheRecords(a, (const u8*)file.data(), (i64)file.size(), rows);
  EXPECT_EQ(a->relayClient.deviceName.length, 0);
  EXPECT_EQ(rows[1], 0);
  EXPECT_EQ(rows[20], 0);  // right name, wrong element size
  // The earlier record of the same name had 12 bytes, not a multiple of 8. It was passed over
  // without spoiling this one.
  EXPECT_EQ(a->aurexDrops.realCount, 32768);
  EXPECT_EQ(a->aurexDrops.coordinates[32767].x, 0x01010101);
  EXPECT_EQ(a->aurexDrops.coordinates[32767].y, 0x01010101);
  // No other KOBA record is in the file, so the count comes from the flag row's length alone.
  EXPECT_EQ(a->kobaDrops.realCount, 10);
  // The lowest drops come first: byte FF fills bits 0 to 7 and byte 02 sets bit 9, giving 0x2FF.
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
  // 24 bytes are 3 entries, and the file's count replaces the 2 already there.
  EXPECT_EQ(c->kobaDrops.realCount, 3);
  static u8 ring[DebugOutputSize];
  std::string ringText((const char*)ring, (size_t)readDebugRing(getDebugOutput(), ring, sizeof ring));
  EXPECT_NE(ringText.find("Loading cached KOBA Drop Coordinates, found 3 cached entries, but there's already 2\n"),
            std::string::npos);
  EXPECT_EQ(ringText.find("Loading cached KOBA Drop Times"), std::string::npos);
  osFreePages(c);

  // Truncated files: every cut keeps what came before and never reads past the end.
  std::string whole = fileBytes(a);
  // The step grows with the position: 0, 1, 2, 3, 5, 7, 10, 14 and so on. The first record is cut
  // almost everywhere and the rest of a large file in few rounds.
  for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 3) {
    Application* b = (Application*)osAllocatePages(sizeof(Application));
    u8 loaded[AppCacheEntryCount] = {};
    // Each cut gets an allocation of its own, so a read past the end leaves the vector instead of
    // landing in the remaining valid bytes.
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
  // A moved drop is given 40 frames to reach the file, while the changes below must be there after
  // two.
  for (int i = 0; i < 40; ++i) appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));

  // Two changes whose XOR fold cancels are still saved.
  u8* name = app->relayClient.deviceName.text;
  // The two bytes are eight apart, so they fall in the same place of a 64-bit XOR and swapping
  // them leaves the fold unchanged.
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
  // fileBytes includes the new id, so a difference means that no save took place.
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
  // Carries out the first save. The frame after it must notice that the id has since become 10 and
  // save again.
  runPass();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(appPath(appCacheFileName)), fileBytes(app));

  std::string path = appPath(appCacheFileName);
  std::filesystem::remove(path);
  // A directory in the file's place makes the save fail. It has to stay empty, because the remove
  // below cannot delete a directory with contents.
  std::filesystem::create_directories(path);
  app->arduCopterId.idType = 11;
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(saveResultStatus(&appCacheState()->saveResult), 8u);
  std::filesystem::remove(path);
  // Lets real time pass before the next attempt. Nothing in app changes after the 11, so the file
  // can only come from retrying the failed save.
  usleep(1100000);
  appCacheFrame();
  appCacheFrame();
  EXPECT_EQ(readWholeFile(path), fileBytes(app));
}

// Random and mutated files never read outside the data or the members.
TEST_F(AppCacheTest, NoiseNeverEscapesTheBuffers) {
  fillApplication(app, 4);
  std::string valid = fileBytes(app);
  // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 random(99);
  Application* target = (Application*)osAllocatePages(sizeof(Application));
  // The target is not cleared between rounds, so later files are also loaded over counts and
  // contents left by earlier ones.
  for (int round = 0; round < 400; ++round) {
    std::vector<u8> bytes(valid.begin(), valid.end());
    int flips = 1 + (int)(random() % 8);
    for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = (u8)random();
    // Every fourth round also cuts the file to a random shorter length, possibly to nothing.
    if (round % 4 == 0) bytes.resize(random() % bytes.size());
    u8 rows[AppCacheEntryCount] = {};
    readAppCacheRecords(target, bytes.data(), (i64)bytes.size(), rows);
    // Damaged lengths may change the counts, but never beyond the arrays that the counts index.
    EXPECT_LE(target->aurexDrops.realCount, AurexDropCapacity);
    EXPECT_LE(target->kobaDrops.realCount, KobaDropCapacity);
  }
  osFreePages(target);
}
