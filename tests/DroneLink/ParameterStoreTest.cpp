// The parameter store: entries per device and name in the store's order,
// the reports of each encoding, wanted values converted to the parameter's
// type, the set and read requests, the fetch of missing parameters and the
// turns of the reads by name.
#include <algorithm>

#include "DroneLink/ParameterTestSupport.h"
#include "DroneLink/Px4ParameterNames.h"
#include "TestSupport.h"

namespace {

// Plays the devices' side of the parameter protocol against the store on a clock the tests advance
// by hand, mostly on a store and vehicle made fresh for each test. Reports go in as built frames
// through the handlers. A later step, or a direct call with a record, lets the store queue at most
// a few requests in the device's socket ring. Taking from that ring both reads and empties it, so
// what a check counts is what was queued since the last take. Time is in microseconds and must
// move on between steps, because the spacing between requests decides whether one is sent at all.
struct StoreFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<ParameterStore> store;
  TestDevice vehicle{1 << 8 | 1};
  // With no record given, the store finds or creates the entry by device and name; a given record
  // is filled directly. The result is null when the report is refused, so callers that go on to
  // use it assert first.
  ParameterRecord* report(TestDevice& d, const std::string& name, f32 value, u16 index, u16 count, i64 now,
                          ParameterRecord* record = nullptr) {
    MavlinkFrame f = paramValueFrame(d.device.targetIds, name, value, index, count);
    return handleParamValue(store.get(), record, now, &f, &d.device);
  }
  // The defaults are the conditions of the fastest fetch: full link quality, disarmed and
  // permitted. Tests of the pace or the permission override them.
  void step(i64 now, i32 quality = 100, u32 modeClass = FlightModeDisarmed, u32 permitted = 1) {
    sendFullParameterListMessagesIfNecessary(store.get(), now, nullptr, quality, modeClass, permitted);
  }
  // Checks neighbours only, which is enough for a total order: target ids fall, and within one
  // device the names fall. Names compare as two 64-bit words, not as text. On a little-endian host
  // the first letter is the lowest byte, so "AB" (0x4241) is greater than "B" (0x42) and comes
  // before it.
  bool sorted() {
    for (i32 i = 1; i < store->entryCount; ++i) {
      u16 a = store->devices[i - 1]->targetIds, b = store->devices[i]->targetIds;
      if (a < b) return false;
      if (a == b && memcmp(store->names[i - 1], store->names[i], 16) != 0) {
        u64 x[2], y[2];
        memcpy(x, store->names[i - 1], 16);
        memcpy(y, store->names[i], 16);
        if (x[0] < y[0] || (x[0] == y[0] && x[1] < y[1])) return false;
      }
    }
    return true;
  }
};

TEST_F(StoreFixture, EntriesPerDeviceAndNameInTheStoreOrder) {
  EXPECT_EQ(report(vehicle, "MPC_XY_P", 1, 5, 5, 10), nullptr);  // index not below count
  EXPECT_EQ(store->entryCount, 0);
  ParameterRecord* r = report(vehicle, "MPC_XY_P", 1, 3, 5, 10);
  ASSERT_NE(r, nullptr);
  // A second report of the same name must return the same record with its value and time
  // overwritten, not add an entry.
  EXPECT_EQ(report(vehicle, "MPC_XY_P", 2, 3, 5, 20), r);
  EXPECT_EQ(store->entryCount, 1);
  EXPECT_EQ(r->currentValue, 2);
  EXPECT_EQ(r->receiveTime, 20);
  EXPECT_EQ(r->encoding, ParameterEncodingCast);
  EXPECT_EQ(r->senderIds, vehicle.device.targetIds);

  TestDevice camera{1 << 8 | 100};
  report(camera, "MPC_XY_P", 7, 0, 1, 30);
  ASSERT_EQ(store->entryCount, 2);
  EXPECT_EQ(store->devices[0], &camera.device);  // greater target ids first
  // The camera was the second entry to arrive, number 1 counting from 0. The number has to move
  // along with the entry when sorting puts it in place 0.
  EXPECT_EQ(store->arrivalNumbers[0], 1);

  // Names in any order come out sorted, greatest first.
  const char* names[] = {"A", "ZZZ", "CAL_MAG0_ID", "CAL_MAG0_IDX", "BAT_V_EMPTY", "\xFF\xFE", "AB", "B"};
  u16 index = 0;
  // CAL_MAG0_ID and CAL_MAG0_IDX share their first eight bytes, so only the second word of the
  // name tells them apart. The bytes 0xFF 0xFE would sort wrongly if characters were compared as
  // signed.
  for (const char* n : names) report(vehicle, n, 1, index++, 60, 40);
  EXPECT_TRUE(sorted());
  EXPECT_EQ(findParameter(store.get(), &vehicle.device, "CAL_MAG0_IDX")->index, 3);
  // A name that is only the beginning of stored names must not match; all 16 bytes count.
  EXPECT_EQ(findParameter(store.get(), &vehicle.device, "CAL_MAG0"), nullptr);
  EXPECT_EQ(findParameter(store.get(), &camera.device, "MPC_XY_P")->currentValue, 7);
  // The wire copy of the last report is kept for the flight log.
  EXPECT_EQ(store->rawCopies[store->entryCount - 1].writer.position, 10 + 25 + 2);
}

TEST_F(StoreFixture, AFullStoreTakesNothingNewButUpdatesWhatItHolds) {
  for (int i = 0; i < ParameterStoreCapacity; ++i) {
    char name[17];
    snprintf(name, sizeof name, "P%05d", i);
    // The count of 5000 has to stay above ParameterStoreCapacity: a report whose index is not
    // below its count is refused, and this assertion would then fail for the wrong reason.
    ASSERT_NE(report(vehicle, name, (f32)i, (u16)i, 5000, 100 + i), nullptr);
  }
  EXPECT_TRUE(sorted());
  // Index 1 of 5000 is valid, so it is the full store that refuses this name.
  EXPECT_EQ(report(vehicle, "NEW", 1, 1, 5000, 9000), nullptr);
  EXPECT_EQ(store->entryCount, ParameterStoreCapacity);
  ParameterRecord* r = report(vehicle, "P00017", 99, 17, 5000, 9001);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->currentValue, 99);
  EXPECT_LE(store->rawBytesUsed, (u32)ParameterRawAreaSize);
}

TEST_F(StoreFixture, ReportsOfEachEncoding) {
  struct Case {
    u8 type;
    std::vector<u8> raw;
    f64 value;
  };
  // Only the type's own low bytes may count. A UINT8 with four 0xFF bytes is 255, and an INT8 of
  // FF 00 00 00 is -1, where reading all four bytes would give 255. The same four 0xFF bytes are
  // 4294967295 as UINT32 and -1 as INT32.
  const Case cases[] = {
      {ParameterTypeInt32, {5, 0, 0, 0}, 5},
      {ParameterTypeReal32, {0, 0, 0x80, 0x3F}, 1.0},
      {ParameterTypeUint8, {0xFF, 0xFF, 0xFF, 0xFF}, 255},
      {ParameterTypeInt8, {0xFF, 0, 0, 0}, -1},
      {ParameterTypeUint16, {0x34, 0x12, 0xFF, 0xFF}, 0x1234},
      {ParameterTypeInt16, {0xFE, 0xFF, 0, 0}, -2},
      {ParameterTypeUint32, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {ParameterTypeInt32, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
  };
  u16 index = 0;
  for (const Case& c : cases) {
    std::string name = "P" + std::to_string(index);
    MavlinkFrame f = px4ParamValueFrame(vehicle.device.targetIds, name, c.raw, index, 100, c.type);
    ParameterRecord* r = handlePx4ParamValue(store.get(), nullptr, 1, &f, &vehicle.device);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->currentValue, c.value) << (int)c.type;
    EXPECT_EQ(r->encoding, ParameterEncodingBytewise);
    ++index;
  }
  // A 64-bit value runs on into param_count and param_index: an INT64 of -3
  // sends count 0xFFFF and index 0xFFFF, so it is no valid report.
  MavlinkFrame wide = px4ParamValueFrame(vehicle.device.targetIds, "W", {0, 0, 0, 0}, 1, 2, ParameterTypeInt64);
  wide.payload[0] = 7;  // value 7 with count 2 and index 1 in the upper bytes
  ParameterRecord* r = handlePx4ParamValue(store.get(), nullptr, 1, &wide, &vehicle.device);
  ASSERT_NE(r, nullptr);
  // Count lies in payload bytes 4 and 5 and index in bytes 6 and 7, so as the upper half of a
  // little-endian 64-bit value they weigh 2^32 and 2^48: 7 + 2 * 2^32 + 2^48 = 281483566645255.
  // That is below 2^53, so the double holds it exactly.
  EXPECT_EQ(r->currentValue, (f64)(7 + ((u64)2 << 32) + ((u64)1 << 48)));

  // PARAM_EXT_VALUE: the value's own bytes at the front of param_value.
  PayloadBytes ext(149);
  // Count at 0, index at 2, name at 4, a 128-byte value field at 20 and the type at 148. Only the
  // first two value bytes matter for an INT16.
  ext.put<u16>(0, 3).put<u16>(2, 2).text(4, "CAM_MODE").put<i16>(20, -300).put<u8>(148, ParameterTypeInt16);
  MavlinkFrame e = frameOf(vehicle.device.targetIds, 322, ext.bytes);
  r = handleParamExtValue(store.get(), nullptr, 1, &e, &vehicle.device);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->currentValue, -300);
  EXPECT_EQ(r->encoding, ParameterEncodingExtended);
}

TEST(ParameterWantedValue, ConvertedToTheParametersType) {
  struct Case {
    u8 type;
    f64 value;
    f64 wanted;
  };
  // Integers drop the fraction, and the 8, 16 and 32-bit types then wrap: 300.7 becomes 300, and
  // 300 - 256 = 44; 40000 - 65536 = -25536. The 64-bit case saturates instead, 1e30 giving the
  // greatest UINT64, and NaN becomes 0. REAL32 rounds to the nearest float, so the wanted value
  // can equal what the device reports back.
  const Case cases[] = {
      {ParameterTypeUint8, 300.7, 44},
      {ParameterTypeInt8, -1, -1},
      {ParameterTypeInt8, 200, -56},
      {ParameterTypeUint16, 70000, 4464},
      {ParameterTypeInt16, 40000, -25536},
      {ParameterTypeUint32, -1, 4294967295.0},
      {ParameterTypeInt32, 3.9, 3},
      {ParameterTypeUint64, 1e30, 18446744073709551615.0},
      {ParameterTypeInt64, NAN, 0},
      {ParameterTypeReal32, 0.1, (f64)0.1f},
      {ParameterTypeReal64, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    ParameterRecord r = {};
    r.type = c.type;
    setWantedParameterValue(&r, c.value, 77);
    EXPECT_EQ(r.wantedValue, c.wanted) << (int)c.type << " " << c.value;
    EXPECT_EQ(r.wantedTime, 77);
  }
  // Differs from the records above only in its type, still 0. Without a type the value cannot be
  // converted, so no wanted time is set and a read is requested instead.
  ParameterRecord never = {};
  setWantedParameterValue(&never, 5, 77);
  EXPECT_EQ(never.wantedTime, 0);
  EXPECT_EQ(never.readRequestTime, 77);
}

TEST_F(StoreFixture, SetRepeatsEveryHalfSecondForThreeSecondsUntilReported) {
  ParameterRecord* r = report(vehicle, "MPC_XY_CRUISE", 5, 2, 10, 1);
  vehicle.take();
  i64 start = 10 * Second;
  setWantedParameterValue(r, 8, start);
  std::vector<i64> sentAt;
  for (i64 now = start; now < start + 5 * Second; now += FrameTime) {
    step(now);
    for (const SentFrame& f : vehicle.take()) {
      // Only one of the vehicle's ten parameters is known, so reads for the missing indexes share
      // the ring with the sets and have to be skipped.
      if (f.messageId != 23) continue;
      // The division rounds down, so a set going out on a frame shortly after its half second
      // still falls in the expected tenth.
      sentAt.push_back((now - start) / 100000);  // tenths of a second
      EXPECT_EQ(f.get<f32>(0), 8.0f);
      EXPECT_EQ(f.get<u8>(4), 1);
      EXPECT_EQ(f.get<u8>(5), 1);
      EXPECT_EQ(f.text(6), "MPC_XY_CRUISE");
      EXPECT_EQ(f.get<u8>(22), ParameterTypeReal32);
    }
  }
  // Six sends, the last at 2.5 s. The loop runs to 5 s to show that none follows at 3.0 s or
  // later.
  EXPECT_EQ(sentAt, (std::vector<i64>{0, 5, 10, 15, 20, 25}));

  // A report of the wanted value after it was set stops the repeats.
  setWantedParameterValue(r, 9, start + 10 * Second);
  step(start + 10 * Second);
  int sets = 0;
  for (const SentFrame& f : vehicle.take()) sets += f.messageId == 23;
  EXPECT_EQ(sets, 1);
  report(vehicle, "MPC_XY_CRUISE", 9, 2, 10, start + 10 * Second + 100000);
  // The steps start 0.1 s late so that the clock does not run behind the report's receive time,
  // and they cover the whole three seconds in which repeats could come.
  for (i64 now = start + 10 * Second; now < start + 13 * Second; now += FrameTime) step(now + 100000);
  for (const SentFrame& f : vehicle.take()) EXPECT_NE(f.messageId, 23u);
}

// A value wanted before the parameter was ever reported is held, converted
// by the type its first report brings, and set then; a report already
// holding it sends nothing.
TEST_F(StoreFixture, AValueWantedBeforeTheFirstReportIsSetByItsType) {
  const struct {
    const char* what;
    f32 reported;
    u8 type;
    f64 wanted;
    int sets;
  } cases[] = {
      {"A_UINT8", 3, ParameterTypeUint8, 44, 1},
      {"HOLDS_IT", 44, ParameterTypeUint8, 44, 0},
      {"A_REAL32", 3, ParameterTypeReal32, (f64)300.7f, 1},
  };
  for (const auto& c : cases) {
    // This record lives outside the store and is handed to the handler directly, so each case
    // starts with a parameter that has no type.
    ParameterRecord r = {};
    i64 start = 10 * Second;
    setWantedParameterValue(&r, 300.7, start);
    EXPECT_EQ(r.wantedTime, 0) << c.what;
    MavlinkFrame f = paramValueFrame(vehicle.device.targetIds, c.what, c.reported, 0, 1, c.type);
    // The report brings the type, and only now is the held 300.7 converted: to 44 for UINT8, which
    // the second case already reports, and to the nearest float for REAL32.
    handleParamValue(store.get(), &r, start + Second, &f, &vehicle.device);
    EXPECT_EQ(r.wantedValue, c.wanted) << c.what;
    int sets = 0;
    // Within the first set's spacing: one set, unanswered yet.
    for (i64 now = start + Second; now < start + Second + Second / 2; now += FrameTime) {
      sendParameterSetIfNecessary(&r, nameBytes(c.what).data(), -1, &vehicle.device, now, ParameterEncodingCast);
      for (const SentFrame& s : vehicle.take()) sets += s.messageId == 23;
    }
    EXPECT_EQ(sets, c.sets) << c.what;
    EXPECT_EQ(r.wishFailed, ParameterWishNotFailed) << c.what;
  }
}

TEST_F(StoreFixture, IntegerAndExtendedSetsCarryTheValuesBytes) {
  MavlinkFrame f =
      px4ParamValueFrame(vehicle.device.targetIds, "SYS_AUTOSTART", {1, 0, 0, 0}, 0, 1, ParameterTypeInt32);
  ParameterRecord* r = handlePx4ParamValue(store.get(), nullptr, 1, &f, &vehicle.device);
  // Sent bytewise, -2 is the integer FE FF FF FF. A value cast to float would put the bytes of
  // -2.0f there and read back as another integer.
  setWantedParameterValue(r, -2, 10 * Second);
  sendParameterSetIfNecessary(r, store->names[0], -1, &vehicle.device, 10 * Second, ParameterEncodingBytewise);
  std::vector<SentFrame> sent = vehicle.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get<i32>(0), -2);

  const u8 name[16] = {'I', 'S', 'O'};
  ParameterRecord ext = {};
  // The type and a nonzero receive time stand in for a report, so the wish leads to a set and not
  // to a read.
  ext.type = ParameterTypeUint16;
  ext.receiveTime = 1;
  setWantedParameterValue(&ext, 400, 10 * Second);
  sendParameterSetIfNecessary(&ext, name, -1, &vehicle.device, 10 * Second, ParameterEncodingExtended);
  sent = vehicle.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, 323u);
  EXPECT_EQ(sent[0].text(2), "ISO");
  // In the extended set the value follows the 16-byte name at offset 18, and the type comes after
  // the 128-byte value field, at 146.
  EXPECT_EQ(sent[0].get<u16>(18), 400);
  EXPECT_EQ(sent[0].get<u8>(146), ParameterTypeUint16);
}

TEST_F(StoreFixture, ANeverReportedParameterIsReadOnceASecondForFiveSeconds) {
  ParameterRecord r = {};
  const u8 name[16] = {'F', 'F', '_', 'I', 'E', 'S', 'C', '_', 'T', 'Y', 'P', 'E'};
  i64 start = 10 * Second;
  setWantedParameterValue(&r, 2, start);
  int reads = 0;
  // Runs three seconds past the request's life to show that the reads end by themselves, after
  // those at about 0, 1, 2, 3 and 4 s.
  for (i64 now = start; now < start + 8 * Second; now += FrameTime) {
    sendParameterSetIfNecessary(&r, name, 64, &vehicle.device, now, ParameterEncodingBytewise);
    for (const SentFrame& f : vehicle.take()) {
      ASSERT_EQ(f.messageId, 20u);
      EXPECT_EQ(f.get<i16>(0), 64);
      EXPECT_EQ(f.text(4), "FF_IESC_TYPE");
      ++reads;
    }
  }
  EXPECT_EQ(reads, 5);

  // Marked as needed: the request lasts 5 s from the first send.
  r.readRequestTime = ParameterReadNotYetSent;
  r.lastReadSent = 0;
  reads = 0;
  i64 later = start + 20 * Second;
  for (i64 now = later; now < later + 8 * Second; now += FrameTime) {
    sendParameterSetIfNecessary(&r, name, 64, &vehicle.device, now, ParameterEncodingBytewise);
    reads += (int)vehicle.take().size();
  }
  EXPECT_EQ(r.readRequestTime, later);
  EXPECT_EQ(reads, 5);
}

// A parameter the device does not have is never answered: once a few reads
// went unanswered while the device spoke, it is taken as absent and read no
// more, however often it is asked for. Reads into a silent link do not
// count, and a report clears the mark.
TEST_F(StoreFixture, AParameterTheDeviceLeavesUnansweredIsReadNoMore) {
  const u8 name[16] = {'F', 'F', '_', 'I', 'N', 'P', 'U', 'T', '_', 'T', 'Y', 'P', 'E'};
  const struct {
    const char* what;
    bool deviceSpeaks;
    int reads;  // in 30 s of being asked for every frame
    u8 absent;
  } cases[] = {
      {"the device speaks", true, ParameterUnansweredReadLimit + 1, 1},
      {"the link is silent", false, 30, 0},
  };
  for (const auto& c : cases) {
    ParameterRecord r = {};
    i64 start = 10 * Second, heard = start;
    int reads = 0;
    for (i64 now = start; now < start + 30 * Second; now += FrameTime) {
      if (c.deviceSpeaks) heard = now;
      // Asking again on each frame keeps the five-second request from expiring, so only the absent
      // mark can end the reads before the 30 s are over.
      requestParameterRead(&r, now);
      // Taken before the send, which may overwrite it: the check needs the time of the earlier
      // read to compare with when the device was last heard. In the silent case that stays at the
      // start, so no read counts as unanswered.
      i64 lastRead = r.lastReadSent;
      sendParameterSetIfNecessary(&r, name, -1, &vehicle.device, now, ParameterEncodingBytewise);
      noteUnansweredParameterRead(&r, lastRead, heard);
      reads += (int)vehicle.take().size();
    }
    EXPECT_EQ(reads, c.reads) << c.what;
    EXPECT_EQ(r.absent, c.absent) << c.what;
    // A value the pilot wants is no reason to read it either, while absent.
    setWantedParameterValue(&r, 1, start + 31 * Second);
    sendParameterSetIfNecessary(&r, name, -1, &vehicle.device, start + 31 * Second, ParameterEncodingBytewise);
    EXPECT_EQ(vehicle.take().size(), c.absent ? 0u : 1u) << c.what;
  }
  // Reported after all: present again, and read when asked.
  ParameterRecord r = {};
  r.absent = 1;
  r.unansweredReads = ParameterUnansweredReadLimit;
  MavlinkFrame f = paramValueFrame(vehicle.device.targetIds, "FF_INPUT_TYPE", 3, 0, 1);
  handleParamValue(store.get(), &r, 50 * Second, &f, &vehicle.device);
  EXPECT_EQ(r.absent, 0);
  EXPECT_EQ(r.unansweredReads, 0);
  EXPECT_EQ(r.currentValue, 3);
}

TEST_F(StoreFixture, MissingIndexesAreFetchedInTurn) {
  for (u16 i = 0; i < 10; ++i) report(vehicle, "P" + std::to_string(i), 0, i, 12, 1 * Second);
  vehicle.take();
  std::vector<int> asked;
  i64 now = 1 * Second;
  for (int frame = 0; frame < 30; ++frame) {
    step(now += FrameTime);
    for (const SentFrame& f : vehicle.take()) {
      EXPECT_EQ(f.messageId, 20u);
      EXPECT_EQ(f.text(4), "");
      asked.push_back(f.get<i16>(0));
    }
  }
  ASSERT_GE(asked.size(), 4u);
  // Indexes 0 to 9 of 12 are held, so the fetch alternates between 10 and 11 and starts over for
  // as long as they stay missing.
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 4), (std::vector<int>{10, 11, 10, 11}));
  report(vehicle, "P10", 0, 10, 12, now);
  report(vehicle, "P11", 0, 11, 12, now);
  for (int frame = 0; frame < 100; ++frame) step(now += FrameTime);
  EXPECT_TRUE(vehicle.take().empty());
}

TEST_F(StoreFixture, ThePaceFollowsTheLinkQualityAndTheMode) {
  struct Case {
    i32 quality;
    u32 modeClass;
    i64 sinceNewEntry;
    i64 period;
  };
  // While disarmed the period grows by 9800 us for each percent of quality lost: 20000 + 10 * 9800
  // = 118000 at 90, and 20000 + 100 * 9800 = 1000000 at 0. Flying at full quality slows it to 100
  // ms. Once the last new entry is more than a second old, the period is 3 s.
  const Case cases[] = {
      {100, FlightModeDisarmed, 0, 20000},
      {90, FlightModeDisarmed, 0, 118000},
      {0, FlightModeDisarmed, 0, 1000000},
      {100, FlightModeFlying, 0, 100000},
      {100, FlightModeDisarmed, 1000001, 3000000},
  };
  for (const Case& c : cases) {
    HeapRecord<ParameterStore> s;
    TestDevice d{1 << 8 | 1};
    MavlinkFrame f = paramValueFrame(d.device.targetIds, "A", 0, 0, 500);
    i64 t0 = 100 * Second;
    handleParamValue(s.get(), nullptr, t0, &f, &d.device);
    // A new entry just now, or none for a while.
    s->lastChangeTime = c.sinceNewEntry ? t0 - c.sinceNewEntry : t0 + c.period;
    s->lastRequestTime = t0;
    // Nothing at the period itself, one request just after it.
    sendFullParameterListMessagesIfNecessary(s.get(), t0 + c.period, nullptr, c.quality, c.modeClass, 1);
    EXPECT_TRUE(d.take().empty()) << c.quality << " " << c.modeClass;
    sendFullParameterListMessagesIfNecessary(s.get(), t0 + c.period + 1, nullptr, c.quality, c.modeClass, 1);
    EXPECT_EQ(d.take().size(), 1u) << c.quality << " " << c.modeClass;
  }
}

TEST_F(StoreFixture, WithoutPermissionOnlyTheFirst78AreFetched) {
  report(vehicle, "A", 0, 0, 500, 1);
  vehicle.take();
  i64 now = 1;
  int highest = -1, requests = 0;
  for (int i = 0; i < 400; ++i) {
    // Each step is just longer than the slowest period of 3 s, so each one sends exactly one
    // request. The 400 requests pass over the 77 missing indexes 1 to 77 about five times, enough
    // to show that the fetch wraps and does not go on to 78.
    step(now += 3 * Second + 1, 100, FlightModeDisarmed, 0);
    for (const SentFrame& f : vehicle.take()) {
      highest = std::max(highest, (int)f.get<i16>(0));
      ++requests;
    }
  }
  EXPECT_EQ(requests, 400);
  EXPECT_EQ(highest, 77);
}

TEST_F(StoreFixture, ASecondIdentityOfTheVehicleAsksForNothingTheFirstHolds) {
  // The same target ids as the vehicle but another sender. Nine indexes come from one and the
  // tenth from the other, so the list is complete only when entries are counted by target ids and
  // not by device record.
  TestDevice block{1 << 8 | 1, 200 << 8};
  for (u16 i = 0; i < 9; ++i) report(vehicle, "P" + std::to_string(i), 0, i, 10, 1);
  report(block, "CBRK_PARAMBLOCK", 0, 9, 10, 1);
  for (int i = 0; i < 50; ++i) step(1 + (i + 1) * (3 * Second + 1));
  EXPECT_TRUE(vehicle.take().empty());
  EXPECT_TRUE(block.take().empty());
}

TEST_F(StoreFixture, ReadsByNameTakeTurns) {
  TestDevice camera{1 << 8 | 100};
  // The vehicle holds all 3 of its 3 parameters; the camera holds nothing.
  for (u16 i = 0; i < 3; ++i) report(vehicle, "V" + std::to_string(i), 0, i, 3, 1);
  const u8 names[3][16] = {{'A'}, {'B'}, {'C'}};
  i64 now = 10 * Second;
  // One frame of the program: the devices state what they want in the given order, then a single
  // step sends. Moving on by more than 3 s keeps the spacing from holding the request back.
  auto frame = [&](bool vehicleFirst) {
    now += 3 * Second + 1;
    if (vehicleFirst) fullParameterListByName(store.get(), nullptr, 1, &vehicle.device, 0);
    fullParameterListByName(store.get(), names, 3, &camera.device, 2);
    if (!vehicleFirst) fullParameterListByName(store.get(), nullptr, 1, &vehicle.device, 0);
    step(now);
  };
  std::vector<std::string> asked;
  for (int i = 0; i < 4; ++i) {
    frame(true);
    EXPECT_TRUE(vehicle.take().empty());
    for (const SentFrame& f : camera.take()) {
      EXPECT_EQ(f.messageId, 320u);
      // Index -1 makes the device look the parameter up by its name.
      EXPECT_EQ(f.get<i16>(0), -1);
      asked.push_back(f.text(4));
    }
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "B", "C", "A"}));

  // The camera first and incomplete: the vehicle's check waits its turn.
  u64 rounds = store->namedRequestRounds;
  frame(false);
  EXPECT_EQ(camera.take().size(), 1u);
  EXPECT_EQ(store->namedRequestRounds, rounds);

  // With only positions 0 and 2 missing, rotation 0 asks for 2, rotation 1 for 0.
  HeapRecord<ParameterStore> s;
  MavlinkFrame b = paramValueFrame(camera.device.targetIds, "B", 0, 0, 5);
  handleParamValue(s.get(), nullptr, 1, &b, &camera.device);
  for (u64 rotation : {0, 1}) {
    s->namedRequestRounds = rotation;
    // No step runs between these calls, so the state of the named request is cleared by hand;
    // otherwise the request chosen in the previous round would still be standing.
    s->namedReadsSent = s->namedReadsWanted = 0;
    s->namedRequestDevice = nullptr;
    fullParameterListByName(s.get(), names, 3, &camera.device, 2);
    EXPECT_EQ(std::string((const char*)s->namedRequestName), rotation == 0 ? "C" : "A");
  }
}

TEST_F(StoreFixture, AConstantNameTableAsksWhatAFreshSearchWould) {
  // Two stores fed alike: one keeps what it found of the table between
  // frames, the other searches it every time. Entries come and a device's
  // target ids change between the asks; rotations reach across bitmap words.
  HeapRecord<ParameterStore> kept, searched;
  TestDevice other{2 << 8 | 1};
  // Feeds the same report to both stores, so a difference in their answers can come only from what
  // one of them kept. A table name may fill all 16 bytes without a terminator, hence the bounded
  // length.
  auto add = [&](TestDevice& d, i32 name) {
    std::string text((const char*)px4ParameterNames[name], strnlen((const char*)px4ParameterNames[name], 16));
    MavlinkFrame f = paramValueFrame(d.device.targetIds, text, 0, (u16)name, 2000);  // never complete by index
    handleParamValue(kept.get(), nullptr, 1, &f, &d.device);
    handleParamValue(searched.get(), nullptr, 1, &f, &d.device);
  };
  auto ask = [&](ParameterStore* s, ParameterNamesKind kind, u64 round) {
    s->namedRequestRounds = round;
    s->namedReadsSent = s->namedReadsWanted = 0;
    s->namedRequestDevice = nullptr;
    fullParameterListByName(s, px4ParameterNames, Px4ParameterNameCount, &vehicle.device, 0, kind);
    return std::string((const char*)s->namedRequestName, 16);
  };
  auto compare = [&](const char* when) {
    // The rounds lie on both sides of the 64-bit word boundary at 64, at the table's last position
    // 909, and at 2000, beyond its end, where the rotation has to wrap.
    for (u64 round : {0, 1, 63, 64, 65, 500, 845, 908, 909, 2000}) {
      // The second ask changes nothing in the store, so it tests the answer drawn from what the
      // first one left behind.
      for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(ask(kept.get(), ParameterNamesConstant, round), ask(searched.get(), ParameterNamesMayChange, round))
            << when << ", round " << round;
      }
    }
  };
  compare("empty");
  add(other, 5);
  compare("another device's entry");
  // The ids change in the device record itself, without any report reaching the store. Its entry
  // for name 5 now counts for the vehicle, so what was kept from the table must notice a change
  // that no new entry announces.
  other.device.targetIds = vehicle.device.targetIds;
  compare("that device now answers for the vehicle");
  other.device.targetIds = 2 << 8 | 1;
  compare("and no longer");
  // 0, 63, 64 and 127 are the first and last bits of the first two 64-bit words, and 909 is the
  // last name of the table.
  for (i32 name : {0, 63, 64, 127, 500, 909}) add(vehicle, name);
  compare("six names");
  for (i32 name = 0; name < Px4ParameterNameCount; ++name) {
    // With only name 700 missing, each rotation has to arrive at it: bit 60 of word 10, since 700
    // = 10 * 64 + 60.
    if (name != 700) add(vehicle, name);
  }
  compare("all but one");
}

TEST_F(StoreFixture, IndexCompletenessNeedsOneCountAndEveryIndex) {
  // Counts 512, 512 and 511: never complete by index, so a name is asked.
  report(vehicle, "A", 0, 0, 512, 1);
  report(vehicle, "B", 0, 1, 512, 1);
  report(vehicle, "C", 0, 2, 511, 1);
  const u8 names[1][16] = {{'Z'}};
  fullParameterListByName(store.get(), names, 1, &vehicle.device, 0);
  EXPECT_EQ(store->namedRequestDevice, &vehicle.device);

  // No names: a device with any parameter is complete, one with none gets a
  // request with an empty name, sent with index 0.
  HeapRecord<ParameterStore> s;
  TestDevice camera{1 << 8 | 100};
  fullParameterListByName(s.get(), nullptr, 1, &camera.device, 1);
  EXPECT_EQ(s->namedRequestDevice, &camera.device);
  sendFullParameterListMessagesIfNecessary(s.get(), 10 * Second, nullptr, 100, FlightModeDisarmed, 1);
  std::vector<SentFrame> sent = camera.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, 20u);
  EXPECT_EQ(sent[0].get<i16>(0), 0);
}

TEST(Px4ParameterNameTable, NineHundredTenSortedDistinctNames) {
  std::vector<std::string> names;
  for (int i = 0; i < Px4ParameterNameCount; ++i) {
    names.push_back(std::string((const char*)px4ParameterNames[i], strnlen((const char*)px4ParameterNames[i], 16)));
  }
  // The order matters beyond tidiness: the duplicate check compares neighbours only, and the
  // binary search further down gives no reliable answer on an unsorted list.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(names.front(), "BAT_ADC_CHANNEL");
  EXPECT_EQ(names.back(), "WEST_EN");
  // The table carries at least two zeroed rows after its last name, and Px4ParameterNameCount
  // leaves them out.
  EXPECT_EQ(px4ParameterNames[Px4ParameterNameCount][0], 0);
  EXPECT_EQ(px4ParameterNames[Px4ParameterNameCount + 1][0], 0);
  auto has = [&](const char* n) { return std::binary_search(names.begin(), names.end(), std::string(n)); };
  for (const char* n : {"CBRK_PARAMBLOCK", "FF_IESC_TYPE", "MPC_Z_VEL_MAX_DN", "TC_A2_X3_2", "RC18_TRIM"}) {
    EXPECT_TRUE(has(n)) << n;
  }
  for (const char* n : {"COM_FAIL_ACT_T", "MNT_MODE_OUT", "FF_INPUT_TYPE", "COM_WIND_MAX_ACT", "SER_URT6_BAUD"}) {
    EXPECT_FALSE(has(n)) << n;
  }
}

}  // namespace

namespace {

TEST_F(StoreFixture, EveryWireCopyGoesToTheFlightLogWhileItsListHasRoom) {
  for (u16 i = 0; i < 5; ++i) report(vehicle, "P" + std::to_string(i), 0, i, 5, 1);
  step(10 * Second);
  ASSERT_EQ(services.ownItems.size(), 5u);
  // The log's list gets the address of the store's own copy, so the copy has to stay in place for
  // as long as the list is in use.
  EXPECT_EQ(services.ownItems[0], &store->rawCopies[0]);
  services.ownItems.clear();
  // Room for three of the five copies: the step queues as many as fit and leaves out the rest.
  // That any are queued at all shows that copies are offered again on a later step.
  RecordedServices::itemCapacity = 3;
  step(11 * Second);
  EXPECT_EQ(services.ownItems.size(), 3u);
}

}  // namespace
