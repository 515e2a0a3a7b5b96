// The index of a log file, against fixtures the python writer makes and the
// entries the python reader finds: damage, cuts, flipped bytes, the head's
// order and the sort.
#include <algorithm>
#include <cstring>
#include <random>

#include "FlightLog/FlightLogTestSupport.h"

namespace {

const i64 Day = 86400000;

// The index order the rules give for python's entries (file order): the head
// up to the first Header in file order with Preferences first, then a
// stable sort on time.
std::vector<PythonEntry> expectedOrder(std::vector<PythonEntry> entries) {
  size_t headerEnd = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type == FlightLogHeader) {
      headerEnd = i + 1;
      break;
    }
  }
  if (headerEnd > 0) {
    std::stable_partition(entries.begin(), entries.begin() + (long)headerEnd - 1,
                          [](const PythonEntry& e) { return e.type == FlightLogPreference; });
  }
  std::stable_sort(entries.begin() + (long)headerEnd, entries.end(),
                   [](const PythonEntry& a, const PythonEntry& b) { return a.time < b.time; });
  return entries;
}

void expectIndexHolds(const LoadedLog& log, const std::vector<PythonEntry>& expected, const char* what) {
  ASSERT_EQ(log.index.entryCount, (i64)expected.size()) << what << ": " << cString(log.index.errorText);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.index.entryTypes[i], expected[i].type) << what << " " << i;
    EXPECT_EQ(flightLogEntryTime(&log.index, (i64)i), expected[i].time) << what << " " << i;
    EXPECT_EQ(log.payload((i64)i), expected[i].payload) << what << " " << i;
  }
}

}  // namespace

TEST(FlightLogIndex, HeadTimesAndSummaryOfAWholeLog) {
  TemporaryHome home;
  std::vector<u8> header = {0x3C, 0, 0, 0, 5, '3', '.', '8', '.', '1', 14};
  for (char c : std::string("Sorvane Flight")) header.push_back((u8)c);
  std::vector<PlannedEntry> plannedEntries = {
      entry(FlightLogPreference, T0, filled(20, 1)),
      entry(FlightLogKeptMavlink, T0 - 5000, filled(30, 2)),  // kept from before the log
      entry(FlightLogPreference, T0, filled(25, 3)),           // after another type: moves up
      entry(FlightLogAugmentedPosition, T0 - 9000, filled(36, 4)),
      entry(FlightLogHeader, T0, header),
      entry(FlightLogIncomingMavlink, T0 + 30, filled(40, 5)),
      entry(FlightLogOutgoingDroneMavlink, T0 + 10, filled(12, 6)),
      entry(FlightLogIncomingMavlink, T0 + 10, filled(41, 7)),  // equal times keep file order
      entry(FlightLogButtonPressed, T0 + 10, {5, 0}),
      entry(FlightLogRtspUrl, T0 + 20, {}),  // empty payload
      entry(FlightLogEdit, T0 + 3 * Day, editPayload(1)),  // a verdict appended days later
  };
  std::string path = writeWithPython(home, plannedEntries, "whole.svlog3");
  LoadedLog log(readWholeFile(path));
  PythonScan scan = pythonDump(path);
  expectIndexHolds(log, expectedOrder(scan.entries), "whole log");
  EXPECT_EQ(log.index.headerEnd, 5);
  EXPECT_EQ(log.types()[0], (u32)FlightLogPreference);
  EXPECT_EQ(log.types()[1], (u32)FlightLogPreference);
  EXPECT_EQ(log.index.skippedBytes, 0);
  EXPECT_EQ(log.index.baseTime, T0 - 1728000000);
  EXPECT_EQ(log.index.startTime, T0);
  EXPECT_EQ(log.index.endTime, T0 + 30) << "the verdict days later is not the log's end";
  EXPECT_EQ(log.index.timeShiftMs, 60 * 60000);
  EXPECT_STREQ(cString(log.index.appVersion), "3.8.1");
  EXPECT_STREQ(cString(log.index.appName), "Sorvane Flight");
  EXPECT_EQ(log.index.payloadBase, log.data + 13 * log.index.entryCount);
  EXPECT_EQ(log.index.payloadEnd - log.index.payloadBase, 20 + 30 + 25 + 36 + 25 + 40 + 12 + 41 + 2 + 0 + 18);
}

// One-entry logs, a log without a Header (all sorted), a Header that is too
// short for its texts, a zero-length entry ending the file, and the failures.
TEST(FlightLogIndex, SmallLogsAndFailures) {
  TemporaryHome home;
  struct Case {
    const char* what;
    std::vector<PlannedEntry> plannedEntries;
    i64 startTime, endTime, headerEnd;
  } cases[] = {
      {"one entry", {entry(FlightLogIncomingMavlink, T0, filled(3, 1))}, T0, T0, 0},
      {"one Header", {entry(FlightLogHeader, T0, {0x10})}, T0, T0, 1},
      {"no Header",
       {entry(FlightLogPreference, T0 + 5, filled(3, 1)), entry(FlightLogKeptMavlink, T0 - 5, filled(3, 1))},
       T0 - 5,
       T0 + 5,
       0},
      {"empty last entry", {entry(FlightLogIncomingMavlink, T0, filled(3, 1)), entry(FlightLogRtspUrl, T0 + 1)},
       T0,
       T0 + 1,
       0},
  };
  for (const Case& c : cases) {
    std::string path = writeWithPython(home, c.plannedEntries, "small.svlog3");
    LoadedLog log(readWholeFile(path));
    expectIndexHolds(log, expectedOrder(pythonDump(path).entries), c.what);
    EXPECT_EQ(log.index.startTime, c.startTime) << c.what;
    EXPECT_EQ(log.index.endTime, c.endTime) << c.what;
    EXPECT_EQ(log.index.headerEnd, c.headerEnd) << c.what;
    EXPECT_EQ(log.index.appName.length, 0) << c.what;
  }

  LoadedLog garbage(std::string(5000, '\x55'));
  EXPECT_STREQ(cString(garbage.index.errorText), "Didn't parse any entries");
  EXPECT_EQ(garbage.index.entryCount, 0);
  LoadedLog empty("");
  EXPECT_STREQ(cString(empty.index.errorText), "Didn't parse any entries");

  u8* block = (u8*)allocatePages(64);
  FlightLogIndex misaligned = optimizeFlightLogFile(block + 4, 32);
  char expected[80];
  snprintf(expected, sizeof expected, "logBytes pointer (0x%016llX) is not aligned to 8-bytes",
           (unsigned long long)(uintptr_t)(block + 4));
  EXPECT_STREQ(cString(misaligned.errorText), expected);
  freePages(block);
}

// Damage between entries is skipped byte by byte and counted; a candidate in
// it whose check value matches but whose time is more than a day off is not
// taken; before the first entry no time rule applies.
TEST(FlightLogIndex, DamageIsSkippedAndCounted) {
  TemporaryHome home;
  std::string fake;
  {
    std::vector<PlannedEntry> one = {entry(FlightLogIncomingMavlink, T0 + 2 * Day, filled(9, 9))};
    fake = readWholeFile(writeWithPython(home, one, "fake.svlog3"));
  }
  std::string junk = std::string("\xFF\x00\x13garbage", 10) + fake + std::string(7, '\xAB');
  std::vector<PlannedEntry> plannedEntries = {
      damage(std::string("leading damage", 14)),
      entry(FlightLogIncomingMavlink, T0, filled(10, 1)),
      damage(junk),
      entry(FlightLogIncomingMavlink, T0 + 100, filled(11, 2)),
      entry(FlightLogIncomingMavlink, T0 + 200, filled(12, 3)),
  };
  std::string path = writeWithPython(home, plannedEntries, "damaged.svlog3");
  LoadedLog log(readWholeFile(path));
  EXPECT_EQ(log.index.skippedBytes, 14 + (i64)junk.size());
  EXPECT_EQ(log.times(), (std::vector<i64>{T0, T0 + 100, T0 + 200}));
  // The python scan, which knows no time rule, takes the fake entry.
  EXPECT_EQ(pythonDump(path).entries.size(), 4u);
}

// Edit entries appended days later, after a crashed session's cut entry,
// are kept (their check value must still match); one a month later, past
// the index's reach, sorts after everything before it.
TEST(FlightLogIndex, LateEditEntriesAreKeptInTheirPlace) {
  TemporaryHome home;
  std::string partial =
      readWholeFile(writeWithPython(home, {entry(FlightLogIncomingMavlink, T0 + 50, filled(200, 5))}, "cut.svlog3"))
          .substr(0, 120);
  std::vector<u8> badEdit = editPayload(9);
  std::string badEditBytes = entryBytes(FlightLogEdit, T0 + 3 * Day, std::string(badEdit.begin(), badEdit.end()), 1);
  std::vector<PlannedEntry> plannedEntries = {
      entry(FlightLogPreference, T0, filled(8, 1)),
      entry(FlightLogHeader, T0, {0, 0, 0, 0}),
      entry(FlightLogIncomingMavlink, T0 + 10, filled(20, 2)),
      damage(partial),  // the crashed session's last entry, cut
      entry(FlightLogEdit, T0 + 3 * Day, editPayload(1)),
      damage(badEditBytes),  // a verdict whose check value is wrong
      entry(FlightLogEdit, T0 + 31 * Day, editPayload(2)),
      entry(FlightLogEdit, T0 + 40 * Day, editPayload(3)),
  };
  std::string path = writeWithPython(home, plannedEntries, "edits.svlog3");
  LoadedLog log(readWholeFile(path));
  EXPECT_EQ(log.types(), (std::vector<u32>{FlightLogPreference, FlightLogHeader, FlightLogIncomingMavlink,
                                           FlightLogEdit, FlightLogEdit, FlightLogEdit}));
  EXPECT_EQ(log.payload(3), editPayload(1));
  EXPECT_EQ(log.payload(4), editPayload(2));
  EXPECT_EQ(log.payload(5), editPayload(3));
  EXPECT_EQ(log.index.skippedBytes, (i64)(partial.size() + badEditBytes.size()));
  EXPECT_EQ(log.index.endTime, T0 + 10);
}

// A candidate timed before 2000 or from 2100 on is no entry, at the cursor
// too: the first entries of a file, the one right after a valid entry and
// the last one. Each case reads as the python scan's entries in range.
TEST(FlightLogIndex, TimesOutsideTheRangeAreNoEntries) {
  TemporaryHome home;
  const i64 Year1970 = unixMsOf(1970, 1, 30, 0, 0, 0);
  const i64 Year2200 = unixMsOf(2200, 1, 1, 0, 0, 0);
  auto shortLog = [](std::vector<PlannedEntry> before, std::vector<PlannedEntry> middle) {
    std::vector<PlannedEntry> planned = std::move(before);
    planned.push_back(entry(FlightLogPreference, T0, filled(12, 1)));
    planned.push_back(entry(FlightLogHeader, T0, {0, 0, 0, 0}));
    for (int i = 1; i <= 13; ++i) {
      planned.push_back(entry(FlightLogIncomingMavlink, T0 + 50 * i, filled(30, (u8)i)));
      if (i == 6) planned.insert(planned.end(), middle.begin(), middle.end());
    }
    return planned;
  };
  std::vector<PlannedEntry> run2200;
  for (int i = 0; i < 40; ++i) run2200.push_back(entry(FlightLogIncomingMavlink, Year2200 + i * 20, filled(25, 9)));
  struct Case {
    const char* what;
    std::vector<PlannedEntry> planned;
    int flippedBitOfLastTime;  // -1: none
  } cases[] = {
      {"the last entry's time with bit 62 flipped", shortLog({}, {}), 62},
      {"the last entry's time with its sign flipped", shortLog({}, {}), 63},
      {"two entries of 1970 first",
       shortLog({entry(FlightLogKeptMavlink, Year1970, filled(20, 3)), entry(FlightLogKeptMavlink, Year1970 + 5, filled(20, 4))},
                {}),
       -1},
      {"a run of 2200 in the middle", shortLog({}, run2200), -1},
  };
  for (const Case& c : cases) {
    std::string path = writeWithPython(home, c.planned, "range.svlog3");
    std::string file = readWholeFile(path);
    PythonScan scan = pythonDump(path);
    if (c.flippedBitOfLastTime >= 0) {
      i64 at = scan.entries.back().offset + 1 + c.flippedBitOfLastTime / 8;
      file[(size_t)at] ^= (char)(1 << (c.flippedBitOfLastTime % 8));
      writeWholeFile(path, file);
      scan = pythonDump(path);
    }
    std::vector<PythonEntry> inRange;
    i64 outside = 0;
    for (const PythonEntry& e : scan.entries) {
      if (e.time >= FlightLogEarliestTime && e.time < FlightLogLatestTime) inRange.push_back(e);
      else outside += 13 + (i64)e.payload.size();
    }
    ASSERT_GT(outside, 0) << c.what;
    LoadedLog log(file);
    expectIndexHolds(log, expectedOrder(inRange), c.what);
    EXPECT_EQ(log.index.skippedBytes, outside) << c.what;
    EXPECT_EQ(log.index.startTime, T0) << c.what;
    EXPECT_EQ(log.index.endTime, c.flippedBitOfLastTime >= 0 ? T0 + 50 * 12 : T0 + 50 * 13) << c.what;
  }
}

// Runs of entries that arrive minutes late among thousands in order, equal
// times, and a verdict days later (times that need every digit of the
// sort): the index is python's entries in a stable sort on time, the head
// left in its order.
TEST(FlightLogIndex, LateRunsSortIntoPlaceAndEqualTimesKeepFileOrder) {
  TemporaryHome home;
  std::mt19937 random(11);
  std::vector<PlannedEntry> planned = {entry(FlightLogPreference, T0, filled(9, 1)),
                                       entry(FlightLogKeptMavlink, T0 - 300000, filled(12, 2)),
                                       entry(FlightLogHeader, T0, {0, 0, 0, 0})};
  for (int i = 0; i < 20000; ++i) {
    i64 time = T0 + 7 * i - (i % 5 == 0 ? 7 : 0);  // every fifth shares its time with the one before
    if (i % 1000 >= 970) time -= 360000 - 5000 * (i % 1000 - 970);  // a late run, up to six minutes late
    planned.push_back(entry(i % 3 ? FlightLogIncomingMavlink : FlightLogAugmentedPosition, time,
                            filled(random() % 60, (u8)i)));
    if (i == 12345) planned.push_back(entry(FlightLogEdit, T0 + 3 * Day, editPayload(4)));
  }
  // The same entries with the second half of the flight first in the file
  // (a log reopened after its clock went back): half the tail is late.
  std::vector<PlannedEntry> swapped(planned.begin(), planned.begin() + 3);
  swapped.insert(swapped.end(), planned.begin() + 3 + 10000, planned.end());
  swapped.insert(swapped.end(), planned.begin() + 3, planned.begin() + 3 + 10000);
  i64 latest = 0;
  for (const PlannedEntry& e : planned) latest = e.type != FlightLogEdit && e.time > latest ? e.time : latest;
  for (const auto& [what, entries] : {std::pair{"late runs", planned}, std::pair{"halves swapped", swapped}}) {
    std::string path = writeWithPython(home, entries, "late.svlog3");
    LoadedLog log(readWholeFile(path));
    expectIndexHolds(log, expectedOrder(pythonDump(path).entries), what);
    EXPECT_EQ(log.index.headerEnd, 3) << what;
    EXPECT_EQ(log.index.skippedBytes, 0) << what;
    EXPECT_EQ(log.index.endTime, latest) << what << ": the verdict days later is not the end";
  }
}

// The log job keeps the index's room from one log to the next: whatever an
// earlier log left in it, each index is the one a room of its own gives; a
// room too small for the next log is replaced, and one that has grown past
// the limit goes back to the system.
TEST(FlightLogIndex, AKeptRoomServesLogAfterLog) {
  TemporaryHome home;
  std::vector<PlannedEntry> inOrder, lateRuns;
  for (int i = 0; i < 6000; ++i) {
    i64 time = T0 + 11 * i;
    inOrder.push_back(entry(FlightLogIncomingMavlink, time, filled(10 + i % 40, (u8)i)));
    if (i % 1000 >= 900) time -= 200000;
    lateRuns.push_back(entry(i % 4 ? FlightLogIncomingMavlink : FlightLogAugmentedPosition, time,
                             filled(30 + i % 17, (u8)(i * 3))));
  }
  std::string shortLog = writeWithPython(home, {inOrder.begin(), inOrder.begin() + 500}, "short.svlog3");
  std::string late = writeWithPython(home, lateRuns, "lateruns.svlog3");
  std::string ordered = writeWithPython(home, inOrder, "inorder.svlog3");
  FlightLogIndexRoom room = {(u8*)reservePages(4096), 4096, 0};
  ASSERT_NE(room.memory, nullptr);
  u8* first = nullptr;
  // The late runs twice: the second finds the sort's lists of the first.
  for (const std::string& path : {shortLog, late, ordered, late, shortLog}) {
    if (room.memory) memset(room.memory, 0xA5, (size_t)room.size);
    LoadedLog log(readWholeFile(path), &room);
    expectIndexHolds(log, expectedOrder(pythonDump(path).entries), path.c_str());
    if (!first) first = room.memory;
    EXPECT_EQ(room.memory, first) << path << ": the room was not kept";
    EXPECT_GE(room.size, 13 * (log.size / 13)) << path;
  }
  EXPECT_GT(room.size, 4096) << "the first log's room replaces the smaller one";

  room.backed = FlightLogKeptRoomLimit + 1;
  LoadedLog over(readWholeFile(shortLog), &room);
  EXPECT_EQ(over.index.entryCount, 500);
  EXPECT_EQ(room.memory, nullptr);
  EXPECT_EQ(room.size, 0);
  releaseFlightLogIndexRoom(&room);
}

// One flipped time that stays in range passes the check value; followed by
// damage it would carry every later entry away. The suspect alone goes.
TEST(FlightLogIndex, OneBadTimeCostsOnlyItsEntry) {
  TemporaryHome home;
  std::vector<PlannedEntry> plannedEntries;
  for (int i = 0; i < 1000; ++i) {
    plannedEntries.push_back(entry(FlightLogIncomingMavlink, T0 + i * 20, filled(20 + i % 50, (u8)i)));
  }
  const std::string original = readWholeFile(writeWithPython(home, plannedEntries, "flip.svlog3"));
  std::vector<PythonEntry> entries = pythonDump(home.home + "/flip.svlog3").entries;
  const size_t flipped = 300;
  i64 at = entries[flipped].offset;
  std::string file = original;
  file[(size_t)at + 1 + 4] ^= 0x10;  // bit 36 of the time: about 2.2 years later, still in range
  size_t end = (size_t)entries[flipped + 1].offset;
  std::string damaged = file.substr(0, end) + std::string("\x11\x22\x33\x44\x55", 5) + file.substr(end);
  LoadedLog log(damaged);
  EXPECT_EQ(log.index.entryCount, 999);
  EXPECT_EQ(log.index.skippedBytes, (i64)(entries[flipped + 1].offset - entries[flipped].offset) + 5);
  std::vector<i64> times = log.times();
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(times.back(), T0 + 999 * 20);

  // The first entry of a file flipped: the next two agree without it.
  std::string first = original;
  first[1 + 6] ^= 0x01;
  LoadedLog headFlip(first);
  EXPECT_EQ(headFlip.index.entryCount, 999);
  EXPECT_EQ(headFlip.index.baseTime, T0 + 20 - 1728000000);
}

// python writes the log, the test cuts it at every byte and flips sampled
// bytes: every whole entry before the cut and around the damage is kept,
// and the skipped bytes are the damage.
TEST(FlightLogIndex, CutsAndFlippedBytesLoseOnlyTheDamage) {
  TemporaryHome home;
  std::vector<PlannedEntry> plannedEntries = {entry(FlightLogPreference, T0, filled(30, 1))};
  std::vector<u8> header = {0, 0, 0, 0};
  plannedEntries.push_back(entry(FlightLogHeader, T0, header));
  for (int i = 0; i < 120; ++i) {
    plannedEntries.push_back(entry(i % 5 == 0 ? FlightLogAugmentedPosition : FlightLogIncomingMavlink, T0 + 7 * i,
                          filled((size_t)(i * 37 % 90), (u8)(i * 3))));
  }
  std::string path = writeWithPython(home, plannedEntries, "crash.svlog3");
  std::string file = readWholeFile(path);
  std::vector<PythonEntry> entries = pythonDump(path).entries;
  ASSERT_EQ(entries.size(), plannedEntries.size());
  auto endOf = [&](size_t i) { return (i64)(entries[i].offset + 13 + (i64)entries[i].payload.size()); };

  // Every byte over the head and the first entries, then a sample.
  for (i64 cut = 1; cut <= (i64)file.size(); cut += cut < 2500 ? 1 : 11) {
    std::vector<PythonEntry> whole;
    i64 kept = 0;
    for (size_t i = 0; i < entries.size() && endOf(i) <= cut; ++i) {
      whole.push_back(entries[i]);
      kept = endOf(i);
    }
    LoadedLog log(file.substr(0, (size_t)cut));
    if (whole.empty()) {
      EXPECT_EQ(log.index.entryCount, 0) << cut;
      continue;
    }
    ASSERT_EQ(log.index.entryCount, (i64)whole.size()) << "cut at " << cut;
    EXPECT_EQ(log.index.skippedBytes, cut - kept) << "cut at " << cut;
    if (cut % 97 == 0) expectIndexHolds(log, expectedOrder(whole), "cut");
  }

  std::mt19937 random(47);
  for (int trial = 0; trial < 400; ++trial) {
    size_t at = random() % file.size();
    u8 bit = (u8)(1u << (random() % 8));
    std::string flipped = file;
    flipped[at] ^= (char)bit;
    size_t k = 0;
    while (endOf(k) <= (i64)at) ++k;
    i64 offsetInEntry = (i64)at - entries[k].offset;
    std::vector<PythonEntry> expected = entries;
    i64 skipped = endOf(k) - entries[k].offset;
    if (offsetInEntry >= 1 && offsetInEntry < 9) {
      // The time field: not covered by the check value. A far time is told
      // from what follows it; the last entry has nothing after it, so only
      // the range tells there.
      i64 time = (i64)((u64)entries[k].time ^ ((u64)bit << (8 * (offsetInEntry - 1))));
      u64 change = (u64)bit << (8 * (offsetInEntry - 1));  // the flip moves the time by one bit's value
      bool near = change <= (u64)Day;
      bool inRange = time >= FlightLogEarliestTime && time < FlightLogLatestTime;
      if (!near && inRange && k + 1 == entries.size()) continue;
      if (near) {
        expected[k].time = time;
        skipped = 0;
      } else {
        expected.erase(expected.begin() + (long)k);
      }
    } else {
      expected.erase(expected.begin() + (long)k);
    }
    LoadedLog log(flipped);
    expectIndexHolds(log, expectedOrder(expected), "flip");
    EXPECT_EQ(log.index.skippedBytes, skipped) << "flip at " << at;
  }
}
