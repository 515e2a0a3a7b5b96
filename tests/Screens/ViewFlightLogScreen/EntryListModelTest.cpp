// The entry filter's tree of rows over a log's message keys, the hidden bits
// that leaving the filter recomputes, and the time column's four formats
// (the clock times checked against python's datetime).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExportSupport.h"
#include "Screens/ViewFlightLogScreen/EntryListModel.h"

namespace {

// A small index over entries held by the test: types, times and payloads.
struct TestIndex {
  std::vector<u8> types;
  std::vector<u32> times;
  std::vector<u64> offsets;
  std::vector<u8> payloads;
  FlightLogIndex index = {};
  void add(u8 type, const std::vector<u8>& payload, u32 time = 0) {
    offsets.push_back((u64)payloads.size() << 16 | payload.size());
    payloads.insert(payloads.end(), payload.begin(), payload.end());
    types.push_back(type);
    times.push_back(time);
  }
  const FlightLogIndex* finish() {
    payloads.push_back(0);
    index.entryCount = (i64)types.size();
    index.entryTypes = types.data();
    index.entryTimes = times.data();
    index.entryOffsets = offsets.data();
    index.payloadBase = payloads.data();
    return &index;
  }
};

struct Row {
  int level;
  std::string label;
};

std::vector<Row> rowsOf(const LogMessageKeyTable* table) {
  static EntryFilterRow rows[EntryFilterRowCapacity];
  i32 count = buildEntryFilterRows(table, rows, EntryFilterRowCapacity);
  std::vector<Row> out;
  for (i32 i = 0; i < count; ++i) out.push_back({rows[i].level, cString(entryFilterRowLabel(&rows[i]))});
  return out;
}

void countEntry(u8 type, const std::vector<u8>& payload, LogMessageKeyTable* table) {
  if (type > FlightLogOutgoingRelayedCameraMavlink) {
    countLogMessageKey(logMessageKeyPrefix(type), table);
    return;
  }
  MavlinkFrame f = {};
  for (i32 at = 0; nextDatagramFrame(&f, payload.data(), (u16)payload.size(), &at);) {
    countLogMessageKey(makeLogMessageKey(type, &f), table);
  }
}

// Hides the keys a row of the filter governs, as a tap on a ticked row does.
void hideRow(LogMessageKeyTable* table, LogMessageKey key, u64 mask) {
  for (i32 i = 0; i < table->keyCount; ++i) {
    if ((table->keys[i] & mask) == (key & mask)) table->hiddenKeys[i / 64] |= 1ull << (i % 64);
  }
}

class EntryListModel : public SharedMavlinkEncoderSuite<EntryListModel> {};

TEST_F(EntryListModel, FilterRowsOfATwoPacketLog) {
  ASSERT_TRUE(encoder->ready);
  LogMessageKeyTable table = {};
  countEntry(FlightLogIncomingMavlink, encode(frameSpec("HEARTBEAT", "{\"type\":2,\"autopilot\":12}")), &table);
  countEntry(FlightLogOutgoingDroneMavlink,
             encode(frameSpec("COMMAND_LONG", "{\"command\":400,\"target_system\":1,\"param1\":1}", 255, 190)), &table);
  std::vector<Row> rows = rowsOf(&table);
  std::vector<Row> expected = {{0, "All"},           {1, "Incoming MAVLink"}, {2, "1.1"},
                               {3, "HEARTBEAT (0)"}, {1, "Outgoing MAVLink"}, {2, "255.190"},
                               {3, "COMMAND_LONG (76)"}, {4, "COMPONENT_ARM_DISARM (400)"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].level, expected[i].level) << i;
    EXPECT_EQ(rows[i].label, expected[i].label) << i;
  }
}

TEST_F(EntryListModel, FilterRowLabelsOfEntryTypesAndSubKinds) {
  LogMessageKeyTable table = {};
  for (u8 type : {FlightLogHeader, FlightLogButtonReleased, FlightLogButtonPressed, FlightLogSilvusRssiReport,
                  FlightLogMicroSharkCommand, FlightLogEdit}) {
    countLogMessageKey(logMessageKeyPrefix(type), &table);
  }
  auto key = [](u64 cls, u64 sender, u64 message, u64 sub) { return cls << 56 | sender << 40 | message << 16 | sub; };
  // A NextVision camera command, a payload packet, a NextVision report from
  // the ground sender and one from another sender.
  countLogMessageKey(key(3, 0xFFBE, 76, 20323), &table);
  countLogMessageKey(key(3, 0xFFBE, 76, 12345), &table);
  countLogMessageKey(key(1, 0x0101, 131, 5), &table);
  countLogMessageKey(key(1, 0xFFBE, 248, 6), &table);
  countLogMessageKey(key(1, 0xFFBE, 248, 40), &table);
  countLogMessageKey(key(1, 0x0164, 248, 0), &table);
  std::vector<Row> rows = rowsOf(&table);
  std::vector<std::string> labels;
  for (const Row& r : rows) labels.push_back(std::to_string(r.level) + " " + r.label);
  std::vector<std::string> expected = {"0 All",
                                       "1 Incoming MAVLink",
                                       "2 1.1",
                                       "3 ENCAPSULATED_DATA (131)",
                                       "4 Aurex 2 Status (0x05)",
                                       "2 1.100",
                                       "3 V2_EXTENSION (248)",
                                       "2 255.190",
                                       "3 V2_EXTENSION (248)",
                                       "4 SD Card (6)",
                                       "4 Unrecognized Command 40",
                                       "1 Outgoing MAVLink",
                                       "2 255.190",
                                       "3 COMMAND_LONG (76)",
                                       "4 Unrecognized Command 12345",
                                       std::string("4 ") + "",  // filled below
                                       "1 Header",
                                       "1 Button Pressed/Released",
                                       "1 Edit",
                                       "1 Unrecognized log entry type 19",
                                       "1 Unrecognized log entry type 20"};
  ASSERT_EQ(labels.size(), expected.size());
  // NextVision command 23 reads by its own number.
  EXPECT_EQ(labels[15].substr(labels[15].size() - 5), " (23)") << labels[15];
  expected[15] = labels[15];
  EXPECT_EQ(labels, expected);
  // One row for both button kinds, and no "Other" while every key is listed.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "1 Button Pressed/Released"), 1);
}

TEST_F(EntryListModel, KeysBeyondTheTableGoToOther) {
  LogMessageKeyTable table = {};
  for (u64 i = 0; i < 321; ++i) countLogMessageKey((u64)1 << 56 | (i + 1) << 16, &table);
  EXPECT_EQ(table.keyCount, 320);
  EXPECT_EQ(table.otherKeyCount, 1u);
  std::vector<Row> rows = rowsOf(&table);
  EXPECT_EQ(rows.back().label, "Other");
  EXPECT_EQ(rows.back().level, 1);
  // All, the class row, one sender row and 320 message rows, a sub-kind row
  // under each of COMMAND_INT, COMMAND_LONG, COMMAND_ACK and
  // ENCAPSULATED_DATA, then Other.
  EXPECT_EQ(rows.size(), 1u + 1 + 1 + 320 + 4 + 1);
}

TEST_F(EntryListModel, HiddenBitsAfterLeavingTheFilter) {
  ASSERT_TRUE(encoder->ready);
  std::vector<u8> heartbeat = encode(frameSpec("HEARTBEAT", "{\"type\":2,\"autopilot\":12}"));
  std::vector<u8> attitude = encode(frameSpec("ATTITUDE", "{}"));
  std::vector<u8> both = heartbeat;
  both.insert(both.end(), attitude.begin(), attitude.end());
  std::vector<u8> noPacket(attitude.begin(), attitude.end() - 3);
  std::vector<u8> sent = encode(frameSpec("COMMAND_LONG", "{\"command\":400}", 255, 190));
  TestIndex t;
  t.add(FlightLogHeader, {0, 0, 3, 0});
  t.add(FlightLogIncomingMavlink, heartbeat);
  t.add(FlightLogIncomingMavlink, both);
  t.add(FlightLogIncomingMavlink, noPacket);
  t.add(FlightLogOutgoingDroneMavlink, sent);
  t.add(FlightLogOutgoingDroneMavlink, noPacket);
  t.add(FlightLogButtonReleased, {3, 0});
  const FlightLogIndex* index = t.finish();
  LogMessageKeyTable table = {};
  for (i64 i = 0; i < index->entryCount; ++i) {
    std::vector<u8> p(flightLogEntryPayload(index, i), flightLogEntryPayload(index, i) + flightLogEntryLength(index, i));
    countEntry(index->entryTypes[i], p, &table);
  }
  u64 bits[1] = {~0ull};
  auto hiddenEntries = [&]() {
    recomputeEntryHiddenBits(index, &table, bits, 1);
    std::string s;
    for (i64 i = 0; i < index->entryCount; ++i) s += ((bits[0] >> i) & 1) ? 'H' : '.';
    return s;
  };
  // Nothing hidden: every entry listed, the datagrams without a packet too.
  EXPECT_EQ(hiddenEntries(), ".......");
  // HEARTBEAT hidden: the datagram that also holds ATTITUDE stays.
  hideRow(&table, (u64)1 << 56 | (u64)0x0101 << 40 | 0 << 16, LogKeyMaskExact);
  EXPECT_EQ(hiddenEntries(), ".H.....");
  // Incoming MAVLink off: every received datagram, the broken one with them;
  // the sent broken datagram stays while a sent key is shown.
  hideRow(&table, (u64)1 << 56, LogKeyMaskClass);
  EXPECT_EQ(hiddenEntries(), ".HHH...");
  hideRow(&table, (u64)3 << 56, LogKeyMaskClass);
  EXPECT_EQ(hiddenEntries(), ".HHHHH.");
  // Button Released is governed by the Button Pressed key.
  hideRow(&table, logMessageKeyPrefix(FlightLogButtonPressed), LogKeyMaskExact);
  EXPECT_EQ(hiddenEntries(), ".HHHHHH");
  // No bits allocated: nothing to do, nothing read.
  recomputeEntryHiddenBits(index, &table, nullptr, 0);
}

TEST_F(EntryListModel, TimeColumnTexts) {
  const i64 start = 1700000000000;
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeFlight, start, start, 0))), "0.000 s");
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeFlight, start + 61234, start, 0))), "61.234 s");
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeFlight, start - 5, start, 0))), "-0.005 s");
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimePosix, 1500, start, 0))), "1.500 s");
  // 22:13:20.123 UTC.
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeUtc, 80000123, start, 0))), "22:13:20.123");
  EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeUtc, 25509042, start, 0))), "7:05:09.042");
  const char* names[] = {"Flight Time", "Local Time", "UTC Time", "Posix Time"};
  for (u32 i = 0; i < 4; ++i) EXPECT_STREQ(entryTimeFormatName(i), names[i]);
  EXPECT_FLOAT_EQ(entryTimeColumnWidth(EntryTimePosix), 6);
  EXPECT_FLOAT_EQ(entryTimeColumnWidth(EntryTimeFlight), 4);
  EXPECT_FLOAT_EQ(entryTimeColumnWidth(EntryTimeUtc), 4.5f);

  // Local time by the log's own offset, for logs recorded on either side of
  // New York's change to summer time (2024-03-10, 07:00 UTC), against python.
  struct Case {
    i64 unixMs;
    i64 offsetMinutes;
  } cases[] = {{1710053999999, -300}, {1710054000000, -240}, {1710050400456, -300}, {1710057600007, -240},
               {1730613600000, -240}, {1730617200500, -300}};
  std::ostringstream script;
  script << "import datetime as d\n";
  for (const Case& c : cases) {
    script << "t = d.datetime.fromtimestamp(" << c.unixMs << " / 1000, d.timezone(d.timedelta(minutes=" << c.offsetMinutes
           << ")))\nprint('%d:%02d:%02d.%03d' % (t.hour, t.minute, t.second, " << c.unixMs % 1000 << "))\n";
  }
  std::string out;
  ASSERT_TRUE(runPeer("/usr/bin/python3 -c \"" + script.str() + "\"", &out)) << out;
  std::istringstream lines(out);
  for (const Case& c : cases) {
    std::string expected;
    std::getline(lines, expected);
    EXPECT_EQ(std::string(cString(entryTimeText(EntryTimeLocal, c.unixMs, start, c.offsetMinutes * 60000))), expected)
        << c.unixMs;
  }
}

}  // namespace
