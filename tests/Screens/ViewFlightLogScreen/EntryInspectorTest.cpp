// The selected entry's detail text: packets of a node-mavlink datagram as
// blocks, the filter's hidden packets left out, bytes of no packet only in
// the hexadecimal dump, and the 6,000-byte cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkNames.h"
#include "FlightLog/FlightLogExportSupport.h"
#include "Screens/ViewFlightLogScreen/EntryInspector.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

std::string hexOf(const std::vector<u8>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

std::string detailsOf(u8 type, const std::vector<u8>& payload, const LogMessageKeyTable* filter) {
  static u8 buffer[EntryDetailCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  MavlinkFieldsContext context = testFieldsContext();
  std::vector<u8> exact(payload);
  appendEntryDetails(type, exact.data(), (u16)exact.size(), &w, filter, &context);
  return std::string((const char*)buffer, (size_t)w.position);
}

// The field lines one packet gets, decoded alone.
std::string fieldsOf(const std::vector<u8>& datagram) {
  MavlinkFrame f = {};
  i32 at = 0;
  EXPECT_TRUE(nextDatagramFrame(&f, datagram.data(), (u16)datagram.size(), &at));
  static u8 buffer[EntryDetailCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  MavlinkFieldsContext context = testFieldsContext();
  appendMavlinkMessageFields(&f, &context, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

std::vector<u8> join(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> all;
  for (const std::vector<u8>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class EntryInspector : public SharedMavlinkEncoderSuite<EntryInspector> {
 protected:
  LogMessageKeyTable filter = {};
};

TEST_F(EntryInspector, LogEntriesShowTheirLinesThenTheirBytes) {
  EXPECT_EQ(detailsOf(FlightLogStartedMission, {0x01, 0x0A, 0xFF}, &filter), "01 0A FF");
  EXPECT_EQ(detailsOf(FlightLogRtspUrl, {'r', 't', 's', 'p'}, &filter), "72 74 73 70");
  EXPECT_EQ(detailsOf(21, {}, &filter), "");
  std::vector<u8> axes = {1, 0, 0, 0, 0x80, 0x3F};  // type 1, not emulated, leftStickX 1.0
  EXPECT_EQ(detailsOf(FlightLogControllerAxes, axes, &filter),
            "type: 1\nisEmulated: 0\nleftStickX: 1.000\n01 00 00 00 80 3F");
}

TEST_F(EntryInspector, DatagramPacketsAsBlocks) {
  ASSERT_TRUE(encoder->ready);
  std::vector<u8> heartbeat =
      encode("{\"msg\":\"HEARTBEAT\",\"fields\":{\"type\":2,\"autopilot\":12},\"sysid\":1,\"compid\":1,\"seq\":7}");
  std::vector<u8> attitude = encode(frameSpec("ATTITUDE", "{\"roll\":0.5,\"time_boot_ms\":12345}", 1, 1));
  // RAW_IMU has no decoder: its header line and the empty line.
  std::vector<u8> rawImu = encode(frameSpec("RAW_IMU", "{\"xacc\":3}", 1, 1));

  std::string one = detailsOf(FlightLogIncomingMavlink, heartbeat, &filter);
  EXPECT_EQ(one, "1.1 Seq: 7  HEARTBEAT\n" + fieldsOf(heartbeat) + "\n" + hexOf(heartbeat));

  std::vector<u8> two = join({heartbeat, attitude});
  EXPECT_EQ(detailsOf(FlightLogIncomingMavlink, two, &filter),
            "1.1 Seq: 7  HEARTBEAT\n" + fieldsOf(heartbeat) + "\n1.1 Seq: 0  ATTITUDE\n" + fieldsOf(attitude) +
                "\n" + hexOf(two));
  EXPECT_EQ(detailsOf(FlightLogOutgoingDroneMavlink, rawImu, &filter), "1.1 Seq: 0  RAW_IMU\n\n" + hexOf(rawImu));

  // Garbage before a packet, a bad checksum, a cut packet: only the whole
  // packet's block, every byte in hexadecimal.
  std::vector<u8> broken = attitude;
  broken[broken.size() - 1] ^= 0x5A;
  std::vector<u8> cut(heartbeat.begin(), heartbeat.end() - 4);
  std::vector<u8> noisy = join({{0x00, 0xFD, 0x13, 0xFE}, broken, attitude, cut});
  EXPECT_EQ(detailsOf(FlightLogIncomingMavlink, noisy, &filter),
            "1.1 Seq: 0  ATTITUDE\n" + fieldsOf(attitude) + "\n" + hexOf(noisy));
  // No packet at all: the bytes alone.
  EXPECT_EQ(detailsOf(FlightLogIncomingMavlink, cut, &filter), hexOf(cut));

  // A hidden packet is left out; its bytes stay.
  MavlinkFrame f = {};
  i32 at = 0;
  ASSERT_TRUE(nextDatagramFrame(&f, heartbeat.data(), (u16)heartbeat.size(), &at));
  countLogMessageKey(makeLogMessageKey(FlightLogIncomingMavlink, &f), &filter);
  filter.hiddenKeys[0] = 1;
  EXPECT_EQ(detailsOf(FlightLogIncomingMavlink, two, &filter),
            "1.1 Seq: 0  ATTITUDE\n" + fieldsOf(attitude) + "\n" + hexOf(two));
  // The same key sent is another key: shown.
  EXPECT_EQ(detailsOf(FlightLogOutgoingDroneMavlink, heartbeat, &filter).rfind("1.1 Seq: 7  HEARTBEAT\n", 0), 0u);
}

TEST_F(EntryInspector, TheDetailTextStopsAtSixThousandBytes) {
  ASSERT_TRUE(encoder->ready);
  std::string frames;
  for (int i = 0; i < 300; ++i) {
    if (i) frames += ",";
    frames += "{\"msg\":\"SYSTEM_TIME\",\"fields\":{\"time_unix_usec\":" + std::to_string(1700000000000000ll + i) +
              ",\"time_boot_ms\":" + std::to_string(i) + "},\"sysid\":1,\"compid\":1,\"seq\":" +
              std::to_string(i & 255) + ",\"version\":1}";
  }
  std::vector<u8> datagram = encode(frames);
  ASSERT_LE(datagram.size(), 65535u);
  std::string text = detailsOf(FlightLogIncomingMavlink, datagram, &filter);
  EXPECT_EQ(text.size(), (size_t)EntryDetailCapacity);
  // Cut inside the packets: no hexadecimal byte made it.
  EXPECT_EQ(text.find(hexOf(std::vector<u8>(datagram.begin(), datagram.begin() + 8))), std::string::npos);
  EXPECT_EQ(text.rfind("1.1 Seq: 0  SYSTEM_TIME\n", 0), 0u);
  // A payload of 65,535 bytes of one entry type: cut the same way.
  std::vector<u8> big(65535, 0xAB);
  std::string bytes = detailsOf(FlightLogEdit, big, &filter);
  EXPECT_EQ(bytes.size(), (size_t)EntryDetailCapacity);
  EXPECT_EQ(bytes.substr(0, 9), "AB AB AB ");
}

TEST_F(EntryInspector, NameOfTheHeaderLine) {
  EXPECT_EQ(std::string(cString(getMavlinkMessageName(0))), "HEARTBEAT");
  EXPECT_EQ(std::string(cString(getMavlinkMessageName(0xFFFFFF))), "Unrecognized message");
}

}  // namespace
