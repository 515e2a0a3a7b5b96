// The entry framing and its check value, against constants and against the
// independent python reader and writer (crcmod's CRC-16/MCRF4XX).
#include <cstring>

#include "DroneLink/MavlinkFraming.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Payloads/PayloadState.h"

namespace {

std::string bytesOf(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

// One entry through the logger's append, as a file holds it.
std::string appended(u8 type, i64 time, const std::string& payload) {
  std::vector<u8> buffer(FlightLogEntryOverhead + payload.size());
  u8 framing[FlightLogFramingLength];
  ByteWriter w = makeByteWriter(framing, sizeof framing);
  LengthFieldMark mark = beginFlightLogEntry(&w, time, type);
  patchLengthField(&mark, payload.size());
  u32 fill = appendFlightLogEntry(buffer.data(), 0, framing, sizeof framing, (const u8*)payload.data(),
                                  (i64)payload.size());
  EXPECT_EQ(fill, buffer.size());
  return bytesOf(buffer);
}

}  // namespace

TEST(FlightLogFormat, CheckValueFoldsTheTypeInAfterThePayload) {
  struct Case {
    u8 type;
    std::string payload;
    u16 check;
  } cases[] = {
      {0, "", 0x0F87},
      {7, "", 0x7B38},
      {11, std::string("\x01\x02\x03", 3), 0x3E99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computeFlightLogCheckValue((const u8*)c.payload.data(), (i64)c.payload.size(), nullptr, 0, c.type),
              c.check)
        << (int)c.type;
    // The same in two parts, split anywhere.
    for (size_t split = 0; split <= c.payload.size(); ++split) {
      EXPECT_EQ(computeFlightLogCheckValue((const u8*)c.payload.data(), (i64)split,
                                           (const u8*)c.payload.data() + split, (i64)(c.payload.size() - split),
                                           c.type),
                c.check);
    }
  }
  // The payload alone, as a CRC tool computes it, is not the stored value;
  // nor is the same payload under another type.
  const u8 p[3] = {1, 2, 3};
  EXPECT_EQ(accumulateMavlinkCrc(MavlinkCrcStart, p, 3), 0x62C4);
  EXPECT_NE(computeFlightLogCheckValue(p, 3, nullptr, 0, 12), 0x3E99);
}

// Every length up to some hundreds (the long runs fold sixteen bytes at a
// time, four blocks at once, and the last partial block on its own), from
// the start value and from a checksum carried on, at every alignment.
TEST(FlightLogFormat, TheWideChecksumAgreesWithTheBytewiseOneAtEveryLength) {
  std::vector<u8> data(420);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i * 73 + 11);
  for (u16 start : {(u16)MavlinkCrcStart, (u16)0x1D0F, (u16)0}) {
    for (size_t offset = 0; offset < 16; offset += start == MavlinkCrcStart ? 1 : 5) {
      for (size_t length = 0; length + offset <= data.size(); ++length) {
        u16 bytewise = start;
        for (size_t i = 0; i < length; ++i) bytewise = accumulateMavlinkCrc(bytewise, &data[offset + i], 1);
        EXPECT_EQ(accumulateMavlinkCrc(start, data.data() + offset, (i64)length), bytewise)
            << "start " << start << ", offset " << offset << ", length " << length;
      }
    }
  }
}

// Our framing and python's are the same bytes, and python reads ours whole.
TEST(FlightLogFormat, EntriesMatchThePythonWriterByteForByte) {
  TemporaryHome home;
  struct Case {
    u8 type;
    i64 time;
    std::string payload;
  } cases[] = {
      {0, 1773475507000, ""},
      {7, -5, ""},
      {11, 1, std::string("\x01\x02\x03", 3)},
      {1, 1773475507123, std::string(300, '\xFD')},
      {20, 1773475507124, std::string(65535, 'x')},
  };
  std::string ours;
  std::string json;
  for (const Case& c : cases) {
    std::string e = appended(c.type, c.time, c.payload);
    EXPECT_EQ(e.size(), 13 + c.payload.size());
    ours += e;
    std::vector<u8> p(c.payload.begin(), c.payload.end());
    json += "{\"type\":" + std::to_string(c.type) + ",\"time\":" + std::to_string(c.time) + ",\"payload\":\"" +
            toHex(p.data(), p.size()) + "\"}\n";
  }
  std::string jsonPath = home.home + "/entries.json";
  writeWholeFile(jsonPath, json);
  std::string theirs = home.home + "/python.svlog3";
  svlog3("write '" + theirs + "' < '" + jsonPath + "'");
  EXPECT_TRUE(readWholeFile(theirs) == ours);
  std::string oursPath = home.home + "/ours.svlog3";
  writeWholeFile(oursPath, ours);
  EXPECT_NE(pythonCheck(oursPath).find("\"entries\": 5"), std::string::npos);
}

// The Edit entry the payloads append to a finished log is framed the same way.
TEST(FlightLogFormat, AChargeVerdictIsOneEditEntry) {
  TemporaryHome home;
  RozavazeVozoRadurorer* drops = (RozavazeVozoRadurorer*)calloc(1, sizeof(RozavazeVozoRadurorer));
  drops->realCount = 1;
  drops->times[0] = 1773475000123ull;
  drops->coordinates[0] = StoredMapPoint{-123456, 654321};
  drops->dudBits[0] = 1;
  u8 entry[ChargeVerdictEntryLength];
  buildChargeVerdictEntry(drops, 0, 1773475507000, entry);
  free(drops);
  std::string payload("\x00", 1);
  for (int i = 0; i < 8; ++i) payload += (char)(1773475000123ull >> (8 * i));
  for (i32 v : {-123456, 654321}) {
    for (int i = 0; i < 4; ++i) payload += (char)((u32)v >> (8 * i));
  }
  payload += '\x01';
  EXPECT_EQ(std::string((const char*)entry, sizeof entry), appended(FlightLogEdit, 1773475507000, payload));
  std::string path = home.home + "/edit.svlog3";
  writeWholeFile(path, std::string((const char*)entry, sizeof entry));
  EXPECT_NE(pythonCheck(path).find("\"18\": 1"), std::string::npos);
}

// Long device texts cut the Header at 289 payload bytes, inside a text; the
// entry stays whole and a reader finds every field that fit.
TEST(FlightLogFormat, ALongHeaderIsCutAt289PayloadBytes) {
  TemporaryHome home;
  HeapRecord<Platform> platform;
  platform->osReleaseId = makeString("12");
  platform->osVersion = stringFromCString(std::string(200, 'v').c_str());
  platform->biosMaker = stringFromCString(std::string(100, 'm').c_str());
  platform->biosProduct = makeString("Tablet");
  u8 id[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  u8 header[FlightLogHeaderBufferSize];
  ByteWriter w = makeByteWriter(header, sizeof header);
  writeFlightLogHeaderEntry(&w, 1773475507000, 60, platform.get(), id);
  EXPECT_EQ(w.position, 300);
  EXPECT_EQ(loadU16Le(header + 9), 289);
  u8 file[FlightLogHeaderBufferSize + 2];
  u32 length = appendFlightLogEntry(file, 0, header, w.position, nullptr, 0);
  EXPECT_EQ(length, 302u);
  std::string path = home.home + "/header.svlog3";
  writeWholeFile(path, std::string((const char*)file, length));
  std::string fields = svlog3("header '" + path + "'");
  EXPECT_NE(fields.find("\"shift\": 60"), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"appVersion\": \"3.8.1\""), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"appName\": \"Sorvane Flight\""), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"os\": 0"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("installationId"), std::string::npos) << "cut before the id: " << fields;
  EXPECT_NE(fields.find("\"length\": 289"), std::string::npos) << fields;

  // With short texts every field is there, the build's revision last.
  platform->osVersion = makeString("6.1");
  platform->biosMaker = makeString("Maker");
  w = makeByteWriter(header, sizeof header);
  writeFlightLogHeaderEntry(&w, 1773475507000, -300, platform.get(), id);
  length = appendFlightLogEntry(file, 0, header, w.position, nullptr, 0);
  writeWholeFile(path, std::string((const char*)file, length));
  fields = svlog3("header '" + path + "'");
  EXPECT_NE(fields.find("\"shift\": -300"), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"installationId\": \"0102030405060708\""), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"device\": \"Tablet\""), std::string::npos) << fields;
  size_t commit = fields.find("\"commit\": \"");
  ASSERT_NE(commit, std::string::npos) << fields;
  std::string hash = fields.substr(commit + 11, 40);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
}
