// The one-line summaries of logged datagrams, over packets that node-mavlink
// encodes (MAVLink 1 and 2, with MAVLink 2's trailing zeros cut), with the
// gimbal's angles checked against scipy's reading of the same quaternion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExportSupport.h"
#include "Screens/ViewFlightLogScreen/EntrySummaries.h"

namespace {

// Turns short JSON descriptions of MAVLink messages into real datagrams, has each one summarised,
// and compares the text and the reported sender, sequence and packet count with expected values.
// The path is the same in every test: frame() writes the JSON, the suite's encode() makes bytes of
// it, and summarize() runs buildMavlinkEntrySummary over them and gathers both outputs here. The
// key table decides which packets are shown; it starts empty, so nothing is hidden until a test
// fills it through firstKey(). The encoder has to be ready before the first encode(), which is why
// each test asserts that first.
struct Summary {
  std::string text;
  MavlinkEntrySummary result;
};

// The autopilot is given as a packed sender id, system in the high byte and component in the low
// one. With the defaults no autopilot has announced a capability, so parameter values are read by
// their declared type.
Summary summarize(const std::vector<u8>& datagram, const LogMessageKeyTable* filter,
                  u8 type = FlightLogIncomingMavlink, u16 autopilot = 0, u64 capabilities = 0) {
  u8 buffer[MavlinkEntrySummaryCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  MavlinkFieldsContext context = {autopilot, capabilities, 0, 0};
  // A copy allocated for just these bytes, so that a read past the datagram's end leaves the heap
  // block and shows under the address sanitizer.
  std::vector<u8> exact(datagram);
  Summary s;
  s.result = buildMavlinkEntrySummary(type, exact.data(), (u16)exact.size(), filter, &context, &w);
  // The length comes from the writer's position, not from a terminating zero, so the buffer needs
  // no clearing and an empty summary gives an empty string.
  s.text.assign((const char*)buffer, (size_t)w.position);
  return s;
}

// One message as a JSON object without surrounding brackets, so several can be joined with ","
// into one datagram. The fields text goes in as it is and must already be valid JSON, with quotes
// around its strings.
std::string frame(const std::string& msg, const std::string& fields, int sysid = 1, int compid = 1, int seq = 0,
                  int version = 2) {
  return "{\"msg\":\"" + msg + "\",\"fields\":" + fields + ",\"sysid\":" + std::to_string(sysid) +
         ",\"compid\":" + std::to_string(compid) + ",\"seq\":" + std::to_string(seq) +
         ",\"version\":" + std::to_string(version) + "}";
}

// The key of the first packet of a datagram.
LogMessageKey firstKey(const std::vector<u8>& datagram, u8 type = FlightLogIncomingMavlink) {
  MavlinkFrame f = {};
  i32 at = 0;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one. On a failure the test is marked failed and the key is still
  // built from the frame as it stands.
  EXPECT_TRUE(nextDatagramFrame(&f, datagram.data(), (u16)datagram.size(), &at));
  return makeLogMessageKey(type, &f);
}

class EntrySummaries : public SharedMavlinkEncoderSuite<EntrySummaries> {
 protected:
  // A member and not a static: gtest builds a new fixture object for each test, so keys counted or
  // hidden in one test do not reach the next.
  LogMessageKeyTable filter = {};
};

TEST_F(EntrySummaries, PiecesByMessage) {
  ASSERT_TRUE(encoder->ready);
  // The quotes belong to the string, since it is pasted into JSON as a value. The URL is 210
  // characters long, more by itself than the 200 bytes a summary may take.
  const char* maxUrl =
      "\"https://example.org/a/very/long/path/to/the/image/that/the/camera/captured/and/stored/on/its/card/"
      "with/a/name/that/goes/on/and/on/and/on/until/it/fills/the/whole/field/of/two/hundred/and/five/bytes/"
      "IMG_0001.JPG\"";
  // The order of the table matters at both ends: after the loop, cases[0] is reused as the
  // heartbeat with sequence 7 and the last element as the summary that gets cut. Add new cases
  // between them.
  struct Case {
    const char* name;
    std::string frames;
    // The kind of log entry the datagram was stored under. It is passed beside the bytes because
    // the packets themselves do not say whether they were received or sent.
    u8 type;
    // The whole expected line, including its runs of three spaces and the newline that ends a
    // formatted parameter value. Numbers are worked out from the fields: servo outputs of 1500,
    // 1500, 1500 and 1501 average 1500.25 and show as 1500. Null means that the loop does not
    // compare the text; those cases are examined separately below it.
    const char* text;
  } cases[] = {
      // PX4 quadrotor, active, position mode (main mode 3).
      {"px4 heartbeat",
       frame("HEARTBEAT", "{\"type\":2,\"autopilot\":12,\"base_mode\":129,\"custom_mode\":196608,\"system_status\":4}",
             1, 1, 7),
       FlightLogIncomingMavlink, "HEARTBEAT (0)   ACTIVE - POSCTL"},
      {"ground station heartbeat", frame("HEARTBEAT", "{\"type\":6,\"autopilot\":8}", 255, 190),
       FlightLogOutgoingDroneMavlink, "HEARTBEAT (0)"},
      {"px4 gimbal heartbeat", frame("HEARTBEAT", "{\"type\":26,\"autopilot\":12}"), FlightLogIncomingMavlink,
       "HEARTBEAT (0)"},
      {"three packets",
       frame("ATTITUDE", "{\"roll\":0.1}") + "," + frame("HEARTBEAT", "{\"type\":6,\"autopilot\":8}") + "," +
           frame("SYS_STATUS", "{}", 1, 1, 0, 1),
       FlightLogIncomingMavlink, "ATTITUDE (30) + 2 more mavlink packets"},
      {"ack failed", frame("COMMAND_ACK", "{\"command\":400,\"result\":4}"), FlightLogIncomingMavlink,
       "COMMAND_ACK (77)   COMPONENT_ARM_DISARM Failed"},
      {"ack unknown result", frame("COMMAND_ACK", "{\"command\":400,\"result\":200}"), FlightLogIncomingMavlink,
       "COMMAND_ACK (77)   COMPONENT_ARM_DISARM Unrecognized Result 200"},
      {"ack accepted, MAVLink 1", frame("COMMAND_ACK", "{\"command\":400,\"result\":0}", 1, 1, 0, 1),
       FlightLogIncomingMavlink, "COMMAND_ACK (77)   COMPONENT_ARM_DISARM Accepted"},
      {"param read by name", frame("PARAM_REQUEST_READ",
                                   "{\"target_system\":1,\"target_component\":1,\"param_id\":\"MPC_XY_VEL\","
                                   "\"param_index\":-1}"),
       FlightLogOutgoingDroneMavlink, "PARAM_REQUEST_READ (20)   1.1 MPC_XY_VEL"},
      {"param read by index", frame("PARAM_REQUEST_READ",
                                    "{\"target_system\":1,\"target_component\":1,\"param_id\":\"\","
                                    "\"param_index\":5}"),
       FlightLogOutgoingDroneMavlink, "PARAM_REQUEST_READ (20)   1.1 Param #5"},
      {"param read both", frame("PARAM_REQUEST_READ",
                                "{\"target_system\":1,\"target_component\":1,\"param_id\":\"SYS_AUTOSTART\","
                                "\"param_index\":12}"),
       FlightLogOutgoingDroneMavlink, "PARAM_REQUEST_READ (20)   1.1 Param #12 (SYS_AUTOSTART)"},
      // 42 as the bits of a float: an integer parameter as PX4 sends it.
      {"param value integer",
       frame("PARAM_VALUE", "{\"param_id\":\"SYS_AUTOSTART\",\"param_value\":5.885453550164232e-44,\"param_type\":6}"),
       FlightLogIncomingMavlink, "PARAM_VALUE (22)   SYS_AUTOSTART = 42\n"},
      {"param value float", frame("PARAM_VALUE", "{\"param_id\":\"MPC_XY_VEL\",\"param_value\":1.5,\"param_type\":9}"),
       FlightLogIncomingMavlink, "PARAM_VALUE (22)   MPC_XY_VEL = 1.500000\n"},
      {"param value 64-bit type", frame("PARAM_VALUE", "{\"param_id\":\"X\",\"param_value\":1.5,\"param_type\":8}"),
       FlightLogIncomingMavlink, "PARAM_VALUE (22)   X"},
      {"servo average",
       frame("SERVO_OUTPUT_RAW", "{\"servo1_raw\":1500,\"servo2_raw\":1500,\"servo3_raw\":1500,\"servo4_raw\":1501}"),
       FlightLogIncomingMavlink, "SERVO_OUTPUT_RAW (36)   Quad Avg: 1500 us"},
      {"digicam to a camera", frame("COMMAND_LONG", "{\"command\":203,\"target_system\":1,\"target_component\":100,"
                                                    "\"param2\":2.5}"),
       FlightLogOutgoingDroneMavlink, "COMMAND_LONG (76)   DO_DIGICAM_CONTROL   2.5"},
      {"digicam received", frame("COMMAND_LONG", "{\"command\":203,\"target_system\":1,\"target_component\":0,"
                                                 "\"param1\":23,\"param2\":0.25}"),
       FlightLogIncomingMavlink, "COMMAND_LONG (76)   DO_DIGICAM_CONTROL   0.25"},
      {"arm", frame("COMMAND_LONG", "{\"command\":400,\"target_system\":1,\"target_component\":1,\"param1\":1}"),
       FlightLogOutgoingDroneMavlink, "COMMAND_LONG (76)   COMPONENT_ARM_DISARM"},
      {"nextvision command out of range",
       frame("COMMAND_LONG", "{\"command\":203,\"target_system\":1,\"target_component\":0,\"param1\":74}"),
       FlightLogOutgoingCameraMavlink, "COMMAND_LONG (76)   DO_DIGICAM_CONTROL"},
      {"nextvision command NaN",
       frame("COMMAND_LONG", "{\"command\":203,\"target_system\":1,\"target_component\":0,\"param1\":\"NaN\"}"),
       FlightLogOutgoingCameraMavlink, "COMMAND_LONG (76)   DO_DIGICAM_CONTROL"},
      {"v2 extension unnamed", frame("V2_EXTENSION", "{\"message_type\":3}"), FlightLogIncomingMavlink,
       "V2_EXTENSION (248)"},
      {"v2 extension 4", frame("V2_EXTENSION", "{\"message_type\":4}"), FlightLogIncomingMavlink,
       "V2_EXTENSION (248)"},
      {"v2 extension snap shot", frame("V2_EXTENSION", "{\"message_type\":5}"), FlightLogIncomingMavlink,
       "V2_EXTENSION (248)   Snap Shot"},
      {"v2 extension system", frame("V2_EXTENSION", "{\"message_type\":0}", 1, 100), FlightLogIncomingMavlink,
       "V2_EXTENSION (248)   System Report"},
      {"encapsulated foreign", frame("ENCAPSULATED_DATA", "{\"seqnr\":12}"), FlightLogIncomingMavlink,
       "ENCAPSULATED_DATA (131)"},
      {"status text", frame("STATUSTEXT", "{\"severity\":6,\"text\":\"Takeoff detected\"}"),
       FlightLogIncomingMavlink, "STATUSTEXT (253)   2: Takeoff detected"},
      {"status text of 50", frame("STATUSTEXT", "{\"severity\":6,\"text\":\"" + std::string(50, 'w') + "\"}"),
       FlightLogIncomingMavlink, nullptr},
      {"debug", frame("DEBUG", "{\"ind\":3,\"value\":1.5}"), FlightLogIncomingMavlink, "DEBUG (254)   Var 3: 1.5"},
      {"camera zoom", frame("CAMERA_SETTINGS", "{\"mode_id\":1,\"zoomLevel\":2.75}", 1, 100),
       FlightLogIncomingMavlink, "CAMERA_SETTINGS (260)   zoom: 2.75"},
      {"ext read by name",
       frame("PARAM_EXT_REQUEST_READ", "{\"target_system\":1,\"target_component\":100,\"param_id\":\"CAM_MODE\","
                                       "\"param_index\":-1}"),
       FlightLogOutgoingCameraMavlink, "PARAM_EXT_REQUEST_READ (320)   1.100   CAM_MODE"},
      {"ext read by index",
       frame("PARAM_EXT_REQUEST_READ", "{\"target_system\":1,\"target_component\":100,\"param_index\":9}"),
       FlightLogOutgoingCameraMavlink, "PARAM_EXT_REQUEST_READ (320)   1.100   Param #9"},
      {"ext set text type", frame("PARAM_EXT_SET", "{\"param_id\":\"NAME\",\"param_value\":\"abc\",\"param_type\":11}"),
       FlightLogOutgoingCameraMavlink, "PARAM_EXT_SET (323)   NAME"},
      {"cut at 200", frame("CAMERA_IMAGE_CAPTURED", std::string("{\"file_url\":") + maxUrl + "}") + "," +
                         frame("ATTITUDE", "{}"),
       FlightLogIncomingMavlink, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<u8> datagram = encode(c.frames);
    Summary s = summarize(datagram, &filter, c.type);
    // Comparing a std::string with a null char pointer is undefined, so cases without an expected
    // text must skip this.
    if (c.text) {
      EXPECT_EQ(s.text, c.text) << c.name;
    }
    EXPECT_GE(s.result.shownPackets, 1) << c.name;
  }
  // Sender and sequence of the first shown packet.
  Summary heartbeat = summarize(encode(cases[0].frames), &filter);
  // Both ids are 1 here, so this cannot tell their order; the test with hidden packets uses 3 and
  // 4 for that.
  EXPECT_EQ(heartbeat.result.senderIds, 0x0101);
  EXPECT_EQ(heartbeat.result.sequence, 7);

  // Fifty characters and no zero byte: the whole text.
  EXPECT_EQ(summarize(encode(frame("STATUSTEXT", "{\"text\":\"" + std::string(50, 'w') + "\"}")), &filter).text,
            "STATUSTEXT (253)   2: " + std::string(50, 'w'));

  // The summary stops at 200 bytes, the count of further packets with it.
  Summary cut = summarize(encode(cases[std::size(cases) - 1].frames), &filter);
  // The name, number and spacing take 30 bytes, which leaves 170 for the URL. The limit is met
  // exactly, with no byte lost before it.
  EXPECT_EQ(cut.text.size(), 200u);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(cut.text.rfind("CAMERA_IMAGE_CAPTURED (263)   https://example.org/", 0), 0u);
  EXPECT_EQ(cut.text.find("more mavlink packets"), std::string::npos);
  // The packet count does not depend on the text: ATTITUDE is still counted although its mention
  // no longer fits.
  EXPECT_EQ(cut.result.shownPackets, 2);
}

TEST_F(EntrySummaries, ParameterValuesByTheAutopilotsEncoding) {
  ASSERT_TRUE(encoder->ready);
  // Bit 17 of the autopilot's capabilities, MAVLink's flag for parameters sent as plain floats
  // whatever their declared type.
  const u64 CCast = 1ull << 17;
  // The type says i32 while the value is a float, so the two encodings give different texts. The
  // bits of 1.5f are 0x3FC00000, which read as an i32 are 1069547520.
  std::vector<u8> float15 =
      encode(frame("PARAM_VALUE", "{\"param_id\":\"MPC_XY_VEL\",\"param_value\":1.5,\"param_type\":6}"));
  // From the autopilot that announced C-cast encoding: the float, whatever the type.
  EXPECT_EQ(summarize(float15, &filter, FlightLogIncomingMavlink, 0x0101, CCast).text,
            "PARAM_VALUE (22)   MPC_XY_VEL = 1.500000\n");
  // Another sender, or no such capability: by the type (6, i32 of the bits).
  EXPECT_EQ(summarize(float15, &filter, FlightLogIncomingMavlink, 0x0201, CCast).text,
            "PARAM_VALUE (22)   MPC_XY_VEL = 1069547520\n");
  // The sender matches this time and only the capability is absent, so each of the two conditions
  // is tested on its own.
  EXPECT_EQ(summarize(float15, &filter, FlightLogIncomingMavlink, 0x0101, 0).text,
            "PARAM_VALUE (22)   MPC_XY_VEL = 1069547520\n");
  // A float no integer holds prints its name, clean under the sanitizers.
  std::vector<u8> nan = encode(frame("PARAM_VALUE", "{\"param_id\":\"N\",\"param_value\":\"NaN\",\"param_type\":9}"));
  EXPECT_EQ(summarize(nan, &filter).text, "PARAM_VALUE (22)   N = NaN\n");
  // 1e30 is finite and well within a float's range, yet far above the largest i64 of about 9.2e18,
  // so it is expected to print as inf.
  std::vector<u8> huge = encode(frame("PARAM_VALUE", "{\"param_id\":\"H\",\"param_value\":1e30,\"param_type\":9}"));
  EXPECT_EQ(summarize(huge, &filter, FlightLogIncomingMavlink, 0x0101, CCast).text, "PARAM_VALUE (22)   H = inf\n");
}

TEST_F(EntrySummaries, HiddenPacketsAndDatagramsWithoutPackets) {
  ASSERT_TRUE(encoder->ready);
  // The two packets differ in system, component and sequence, so the result shows which of them
  // supplied its sender fields.
  std::vector<u8> heartbeat = encode(frame("HEARTBEAT", "{\"type\":6,\"autopilot\":8}", 3, 4, 9));
  std::vector<u8> attitude = encode(frame("ATTITUDE", "{}", 1, 1, 21));
  std::vector<u8> both = heartbeat;
  both.insert(both.end(), attitude.begin(), attitude.end());
  // Both keys have to be in the table before one can be hidden, because hiding works by a key's
  // position there.
  countLogMessageKey(firstKey(heartbeat), &filter);
  countLogMessageKey(firstKey(attitude), &filter);
  // Each bit of hiddenKeys stands for the key at the same index: 1 hides keys[0], and the 3 set
  // further down hides keys[0] and keys[1].
  filter.hiddenKeys[0] = 1;  // the first key, the one that sorts lowest
  LogMessageKey hidden = filter.keys[0];
  ASSERT_EQ(isLogMessageKeyShown(hidden, &filter), 0);
  // The first packet hidden, the second summarised with its own sender and sequence.
  Summary s = summarize(both, &filter);
  // The test does not assume which message sorts first; it looks up which one was hidden and
  // expects the other.
  bool heartbeatHidden = hidden == firstKey(heartbeat);
  EXPECT_EQ(s.result.shownPackets, 1);
  EXPECT_EQ(s.text, heartbeatHidden ? "ATTITUDE (30)" : "HEARTBEAT (0)");
  // System 3 and component 4 give 0x0304: the system id is the high byte.
  EXPECT_EQ(s.result.senderIds, heartbeatHidden ? 0x0101 : 0x0304);
  EXPECT_EQ(s.result.sequence, heartbeatHidden ? 21 : 9);
  // Every packet hidden, noise, a bad checksum, a cut packet: nothing shown.
  filter.hiddenKeys[0] = 3;
  std::vector<u8> badChecksum = attitude;
  // The packet is unsigned, so its last byte belongs to the checksum, and an XOR with a nonzero
  // value is certain to change it.
  badChecksum.back() ^= 0x55;
  std::vector<u8> cutPacket(attitude.begin(), attitude.end() - 3);
  // 0xFD is the MAVLink 2 start byte and the 0x09 after it reads as a payload length, so this
  // looks like the beginning of a packet but ends before its header is complete.
  std::vector<u8> noise = {0x00, 0x11, 0xFD, 0x09, 0x55};
  LogMessageKeyTable open = {};
  const std::vector<u8>* datagrams[] = {&both, &badChecksum, &cutPacket, &noise};
  for (const std::vector<u8>* d : datagrams) {
    // Only the intact datagram uses the table with hidden keys. The damaged ones get an open
    // table, so that their empty result comes from the bytes and not from the filter.
    Summary none = summarize(*d, d == &both ? &filter : &open);
    EXPECT_EQ(none.result.shownPackets, 0);
    EXPECT_EQ(none.text, "");
  }
  // Noise before a packet: the packet.
  std::vector<u8> noisy = noise;
  // The real packet starts three bytes after the stray 0xFD, inside the stretch that the false
  // header claims. The search must therefore resume just behind a rejected start and not skip its
  // claimed length.
  noisy.insert(noisy.end(), attitude.begin(), attitude.end());
  EXPECT_EQ(summarize(noisy, &open).text, "ATTITUDE (30)");
}

// scipy's yaw, pitch and roll (intrinsic z-y-x of the north-east-down
// quaternion) beside the summary's.
TEST_F(EntrySummaries, GimbalAnglesAgainstScipy) {
  ASSERT_TRUE(encoder->ready);
  struct Angles {
    // In degrees, in the order scipy's 'ZYX' takes them. Pitch stays between -30 and 35, far from
    // 90 either way, where yaw and roll are no longer unique and the comparison would mean
    // nothing.
    f64 yaw, pitch, roll;
  } cases[] = {{0, 0, 0}, {90, 0, 0}, {-135, 20, 10}, {45, -30, -15}, {170, 35, 40}, {-60, 10, -35}};
  // One python run for every case: scipy's quaternion and its angles.
  std::ostringstream script;
  // The script is passed to the shell inside double quotes, so it may hold only single quotes and
  // no character that the shell expands there.
  script << "from scipy.spatial.transform import Rotation as R\n";
  for (const Angles& a : cases) {
    // scipy returns a quaternion as x, y, z, w while MAVLink's q begins with w, hence q[3] is
    // printed first. Seventeen significant digits carry a double through text unchanged.
    script << "q = R.from_euler('ZYX', [" << a.yaw << "," << a.pitch << "," << a.roll << "], degrees=True).as_quat()\n"
           << "e = R.from_quat(q).as_euler('ZYX', degrees=True)\n"
           << "print('%.17g %.17g %.17g %.17g %.17g %.17g %.17g' % (q[3], q[0], q[1], q[2], e[0], e[1], e[2]))\n";
  }
  std::string out;
  ASSERT_TRUE(runPeer("/usr/bin/python3 -c \"" + script.str() + "\"", &out)) << out;
  std::istringstream values(out);
  for (size_t i = 0; i < std::size(cases); ++i) {
    f64 w, x, y, z, yaw, pitch, roll;
    ASSERT_TRUE(values >> w >> x >> y >> z >> yaw >> pitch >> roll) << out;
    std::ostringstream fields;
    // The stream's default of six digits would round the quaternion before it is encoded and add
    // an error of the test's own.
    fields.precision(17);
    fields << "{\"q\":[" << w << "," << x << "," << y << "," << z << "],\"flags\":12}";
    Summary s = summarize(encode(frame("GIMBAL_DEVICE_ATTITUDE_STATUS", fields.str(), 1, 154)), &filter);
    const char* prefix = "GIMBAL_DEVICE_ATTITUDE_STATUS (285)   ";
    // This must end the test on a mismatch, since the parsing below relies on the prefix being
    // there.
    ASSERT_EQ(s.text.rfind(prefix, 0), 0u) << s.text;
    std::string rest = s.text.substr(strlen(prefix));
    f64 got[3];
    size_t at = 0;
    for (f64& g : got) {
      size_t degree = rest.find("\u00B0", at);
      ASSERT_NE(degree, std::string::npos) << s.text;
      g = std::stod(rest.substr(at, degree - at));
      // The degree sign takes two bytes in UTF-8. The next number starts behind them, and stod
      // skips the spaces before it.
      at = degree + 2;
    }
    // The tolerance lies just above 0.005, the most that rounding to hundredths can shift a value.
    // Angles are compared without wrapping, so -135 must not appear as 225.
    EXPECT_NEAR(got[0], yaw, 0.006) << s.text;
    EXPECT_NEAR(got[1], pitch, 0.006) << s.text;
    EXPECT_NEAR(got[2], roll, 0.006) << s.text;
    // Three spaces, six characters of hexadecimal and the newline make the ten compared; the flags
    // were sent as 12, which is 0x000C.
    EXPECT_EQ(rest.substr(rest.size() - 10), "   0x000C\n") << s.text;
  }
}

}  // namespace
