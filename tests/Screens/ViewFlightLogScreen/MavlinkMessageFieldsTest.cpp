// The inspector's field lines of single MAVLink messages: the edge cases of
// each message group as one table of (message, payload, label, value), whole
// texts where the line breaks matter, and the mended cases (FTP data area,
// 64-bit battery energy, float-to-integer values that no i64 holds).
#include <cmath>
#include <functional>

#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

// One row of the line table: message `id` is decoded from `payload()`, and the first line that
// starts with `label` and a colon must carry exactly `value`. Rows are filled in member order, so
// the last two members can be left out, and a row that sets `sender` has to give `context` as
// well. `what` is printed only when the row fails.
struct LineCase {
  const char* what;
  u32 id;
  // A function rather than a payload, so a row stores a small builder and the full byte array
  // exists only while that row runs. The setter chain yields a reference to a temporary; the
  // lambda returns a copy of it before the temporary ends.
  std::function<TestPayload()> payload;
  const char* label;
  std::string value;
  // Rows that leave this out get ids 0x0101 and zero in the other members, with which temperatures
  // print in Celsius.
  MavlinkFieldsContext context = testFieldsContext();
  // Equal to the id pair in the contexts used here. A row sets another sender, such as 0x0102, to
  // show that what the context knows about 0x0101 is not applied to messages from elsewhere.
  u16 sender = 0x0101;
};

// Starts a row's payload with all bytes zero and length 0. Each setter raises the length to the
// end of the field it wrote, so a row names just the fields that matter and the rest of the
// message reads as zero.
TestPayload p() { return TestPayload(); }

// With bit 17 set, message 22 of type 6 takes the float as the value itself: 5.0f prints as
// 5.000000 under the label "param_value (float)". From sender 0x0102 the same bytes are read as an
// integer, and 5.0f is 0x40A00000, which is 1084227584.
const MavlinkFieldsContext CCastAutopilot{0x0101, 1ull << 17, 0, 0};
// The third value selects the units. Both 2 and 4 must give Fahrenheit: 45.5 degrees Celsius are
// 45.5 * 9 / 5 + 32 = 113.9, printed as 114.
const MavlinkFieldsContext Imperial{0x0101, 0, 2, 0};
const MavlinkFieldsContext Nautical{0x0101, 0, 4, 0};

// Takes the number as text, so a row also fixes how many decimals are printed, such as the seven
// of a latitude against the two of a heading.
std::string deg(const std::string& number) { return number + Degree; }

// Builds long expected texts from a short piece: "AB" taken 18 times gives the 36 hex digits of an
// 18-byte id. A count of zero gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Offsets in the rows are positions on the wire, where MAVLink puts the larger base field types
// first and extension fields last, so they do not follow the order of a message's definition. A
// `cutTo` after `fill` takes bytes away again: "MAVLink 1 status" fills 43 bytes with 0xFF and
// keeps 31, and the extension field behind them must then print as 0x00000000, not as 0xFFFFFFFF.
const std::vector<LineCase>& lineCases() {
  // Built once, on the first call. Many rows turn on sign, scale or width: 0xFFFF hundredths of an
  // ampere are -1, so -0.01 A; 2147483647 steps of 100 J make 214748364700 J, which needs 64 bits;
  // 0.5 rad prints as 28.647890 degrees. Cells 1 to 10 take two bytes each from offset 10, while
  // cells 11 to 14 start at offset 41, which puts cell 14 at 41 + 3 * 2 = 47.
  static const std::vector<LineCase> cases = {
      // Status, parameters, position.
      {"volts", 1, [] { return p().u16At(14, 12345).u16At(16, 0xFFFF); }, "voltage_battery", "12.345 V"},
      {"centiamps", 1, [] { return p().u16At(14, 12345).u16At(16, 0xFFFF); }, "current_battery", "-0.01 A"},
      {"MAVLink 1 status", 1, [] { return p().fill(0, 0xFF, 43).cutTo(31); },
       "onboard_control_sensors_health_extended", "0x00000000"},
      {"south", 24, [] { return p().u32At(8, (u32)-125000000); }, "lat", deg("-12.5000000")},
      {"roll in degrees", 30, [] { return p().f32At(4, 0.5f); }, "roll", deg("28.647890")},
      {"c-cast float", 22, [] { return p().f32At(0, 5.0f).u8At(24, 6); }, "param_value (float)", "5.000000",
       CCastAutopilot},
      {"c-cast other sender", 22, [] { return p().f32At(0, 5.0f).u8At(24, 6); }, "param_value", "1084227584",
       CCastAutopilot, 0x0102},
      {"real64", 22, [] { return p().f32At(0, 1.5f).u8At(24, 10); },
       "param_value (unrecognized type, assuming float)", "1.500000"},
      {"int8", 22, [] { return p().u8At(0, 0xFE).u8At(24, 2); }, "param_value", "-2"},
      {"index -1", 20, [] { return p().u16At(0, 0xFFFF); }, "param_index", "-1"},
      {"16-char id", 20, [] { return p().textAt(4, "ABCDEFGHIJKLMNOP").u8At(20, 'Z'); }, "param_id",
       "ABCDEFGHIJKLMNOP"},
      {"5-char id", 22, [] { return p().textAt(8, "MC_PR"); }, "param_id", "MC_PR"},
      {"servo time", 36, [] { return p().u32At(0, 1500000); }, "time_usec", "1.500000 s"},
      {"servo 16 of MAVLink 1", 36, [] { return p().fill(0, 0x11, 37).cutTo(21); }, "servo16_raw", "0 us"},
      // Missions and commands.
      {"float x", 39, [] { return p().f32At(16, 46.5f); }, "lat", "46.5"},
      {"integer x", 73, [] { return p().u32At(16, 465000000); }, "lat", "46.5000000"},
      {"param1 1", 76, [] { return p().f32At(0, 1.0f).f32At(4, 0.5f); }, "param1", "1"},
      {"param2 0.5", 76, [] { return p().f32At(0, 1.0f).f32At(4, 0.5f); }, "param2", "0.5"},
      {"ack param2", 77, [] { return p().u32At(4, 0xFFFFFFFF); }, "result_param2", "-1"},
      {"ack target", 77, [] { return p().u8At(8, 255).u8At(9, 190); }, "target", "255.190"},
      {"no opaque id", 47, [] { return p().fill(0, 3, 4).u32At(4, 77).cutTo(4); }, "opaque_id", "0"},
      {"request target", 40, [] { return p().u8At(2, 1).u8At(3, 1); }, "target", "1.1"},
      {"count opaque id", 44, [] { return p().u32At(5, 4000000000u); }, "opaque_id", "4000000000"},
      {"OpenFileRO", 110, [] { return p().u8At(6, 4).u8At(7, 9).textAt(15, "/fs/a.txt"); }, "path", "/fs/a.txt"},
      {"ReadFile reply", 110, [] { return p().u8At(6, 128).u8At(7, 3).u8At(15, 0xDE).u8At(16, 0xAD).u8At(17, 1); },
       "data", "DEAD01"},
      // Sensors, battery, versions, traffic, events.
      {"distance", 132, [] { return p().u16At(8, 1234).u16At(4, 5); }, "current_distance", "12.34 m"},
      {"min distance", 132, [] { return p().u16At(8, 1234).u16At(4, 5); }, "min_distance", "0.05 m"},
      {"altitude time", 141, [] { return p().u64At(0, 1500000); }, "time", "1.500000 s"},
      {"amsl", 141, [] { return p().f32At(12, 12.25f); }, "altitude_amsl", "12.25 m"},
      {"amsl 100", 141, [] { return p().f32At(12, 100.0f); }, "altitude_amsl", "100 m"},
      {"battery temperature", 147, [] { return p().u16At(8, 2512); }, "temperature", std::string("25.12 ") + Degree + "C"},
      {"no energy estimate", 147, [] { return p().u32At(4, 0xFFFFFFFF); }, "energy_consumed", "-100 J"},
      {"energy beyond 32 bits", 147, [] { return p().u32At(4, 2147483647); }, "energy_consumed", "214748364700 J"},
      {"remaining -1", 147, [] { return p().u8At(35, 0xFF); }, "battery_remaining", "-1%"},
      {"absent cell", 147, [] { return p().u16At(10, 65535); }, "cell 1", "65.535 V"},
      {"extended cell", 147, [] { return p().u16At(47, 4200); }, "cell 14", "4.200 V"},
      {"consumed", 147, [] { return p().u32At(0, 1500); }, "current_consumed", "1.500 A"},
      {"official", 148, [] { return p().u32At(16, 0x010E00FF); }, "flight_sw_version", "1.14.0 Official (0x010E00FF)"},
      {"no release name", 148, [] { return p().u32At(16, 0x010E0005); }, "flight_sw_version", "1.14.0  (0x010E0005)"},
      {"uid2", 148, [] { return p().fill(60, 0xAB, 18); }, "uid2", "0x" + repeat("AB", 18)},
      {"ICAO", 246, [] { return p().u32At(0, 0xABCDEF); }, "ICAO_address", "0xABCDEF"},
      {"ICAO 7 digits", 246, [] { return p().u32At(0, 0x1ABCDEF); }, "ICAO_address", "0xABCDEF"},
      {"9-letter callsign", 246, [] { return p().textAt(27, "ABCDEFGHI").u8At(36, 14); }, "callsign", "ABCDEFGHI"},
      {"heading", 246, [] { return p().u16At(16, 900); }, "heading", deg("9.00")},
      {"event internal level", 410, [] { return p().u8At(12, 0x64); }, "log_level (internal)", "6"},
      {"event external level", 410, [] { return p().u8At(12, 0x64); }, "log_level (external)", "4 (Warning)"},
      {"event unnamed level", 410, [] { return p().u8At(12, 0x0C); }, "log_level (external)", "12"},
      {"event sequence", 410, [] { return p().u16At(8, 7); }, "sequence", "7 s"},
      {"event target", 410, [] { return p().u8At(10, 2).u8At(11, 1); }, "target", "1.2"},
      {"event arguments", 410, [] { return p().fill(13, 0x5A, 40).cutTo(53); }, "arguments", repeat("5A", 40)},
      // Gimbal control, ESCs, extended parameters, odometry.
      {"ESC failure flags", 290, [] { return p().u16At(26, 65); }, "failure_flags[0]", "0x0041"},
      {"ESC temperature", 290, [] { return p().u16At(34, (u16)-512); }, "temperature[0]", "-512"},
      {"ESC index 4", 291, [] { return p().u8At(56, 4).u32At(8, 1200); }, "rpm[4]", "1200 rotations/min"},
      {"ESC voltage", 291, [] { return p().f32At(24, 16.2f).u8At(56, 4); }, "voltage[4]", "16.200001 V"},
      {"ESC last current", 291, [] { return p().u8At(56, 4); }, "current[7]", "0 A"},
      {"ext float", 322, [] { return p().f32At(20, 0.1f).u8At(148, 9); }, "value", "0.1"},
      {"ext u64", 322, [] { return p().fill(20, 0xFF, 8).u8At(148, 7); }, "value", "-1"},
      {"ext double", 322, [] { return p().f64At(20, -2.25).u8At(148, 10); }, "value", "-2.25"},
      {"ext unsigned index", 322, [] { return p().u16At(2, 0xFFFF); }, "param_index", "65535"},
      {"ext request index", 320, [] { return p().u16At(0, 0xFFFF); }, "param_index", "-1"},
      {"ext ack result", 324, [] { return p().u8At(144, 6).u32At(16, 9).u8At(145, 2); }, "result", "2"},
      {"ext ack value", 324, [] { return p().u8At(144, 6).u32At(16, (u32)-9); }, "value", "-9"},
      {"ext set target", 323, [] { return p().u8At(0, 1).u8At(1, 100); }, "target", "1.100"},
      {"manual control flags", 288, [] { return p().u32At(0, 12); }, "flags", "0x0000000C"},
      {"manual control pitch", 288, [] { return p().f32At(4, -0.25f); }, "pitch", "-0.25"},
      {"odometry rate", 331, [] { return p().f32At(48, 1.0f); }, "rollspeed", std::string("57.295780 ") + Degree + "/s"},
      {"odometry vx", 331, [] { return p().f32At(36, 1.5f); }, "vx", "1.5 m/s"},
      {"odometry NaN covariance", 331, [] { return p().f32At(60, NAN).f32At(64, 0.5f); }, "x pose variance", "NaN"},
      {"odometry after NaN", 331, [] { return p().f32At(60, NAN).f32At(64, 0.5f); }, "x & y pose covariance", "0.5"},
      {"odometry last velocity", 331, [] { return p().f32At(224, 2.0f); }, "yaw velocity variance", "2"},
      {"odometry short", 331, [] { return p().fill(0, 1, 233).cutTo(228); }, "quality", "0%"},
      {"odometry quality -1", 331, [] { return p().u8At(232, 0xFF); }, "quality", "-1%"},
      // Cameras and gimbals.
      {"boot 5 ms", 259, [] { return p().u32At(0, 5); }, "time_boot", "0.005 s"},
      {"boot 123456 ms", 281, [] { return p().u32At(0, 123456); }, "time_boot", "123.456 s"},
      {"recording time", 262, [] { return p().u32At(8, 2500); }, "recording_time", "2.500 s"},
      {"image count -1", 262, [] { return p().u32At(18, 0xFFFFFFFF); }, "image_count", "-1"},
      {"settings MAVLink 1", 260, [] { return p().u32At(0, 9).u8At(4, 1).cutTo(5); }, "zoomLevel", "0.000000%"},
      {"captured lat", 263, [] { return p().u32At(12, (u32)-337000000); }, "lat", deg("-33.7000000")},
      {"captured alt", 263, [] { return p().u32At(20, 1500); }, "alt", "1.500 m"},
      {"captured relative", 263, [] { return p().u32At(24, (u32)-250); }, "relative_alt", "-0.250 m"},
      {"captured result", 263, [] { return p().u8At(49, 0xFF); }, "capture_success", "255"},
      {"captured url", 263, [] { return p().fill(50, 'u', 205); }, "url", std::string(205, 'u')},
      {"storage capacity", 261, [] { return p().f32At(4, 1024.5f); }, "total_capacity", "1024.5 MiB"},
      {"storage name 32", 261, [] { return p().fill(28, 'n', 32).u8At(60, 3); }, "name", std::string(32, 'n')},
      {"framerate", 269, [] { return p().f32At(0, 30.0f); }, "framerate", "30.000000 Hz"},
      {"stream flags", 269, [] { return p().u16At(8, 1); }, "flags", "0x0001"},
      {"camera name 32", 259, [] { return p().fill(30, 'v', 32).u8At(62, 'm'); }, "vendor_name", std::string(32, 'v')},
      {"empty model", 259, [] { return p(); }, "model_name", ""},
      {"roll_min", 283, [] { return p().f32At(20, (f32)(-M_PI / 2)); }, "roll_min", deg("-90.000003")},
      {"firmware 0", 283, [] { return p(); }, "firmware_version", "0.0.0 Dev (0x00000000)"},
      {"firmware official", 283, [] { return p().u32At(12, 0x010203FF); }, "firmware_version",
       "1.2.3 Official (0x010203FF)"},
      {"firmware alpha", 283, [] { return p().u32At(12, 0x01020340); }, "firmware_version", "1.2.3 Alpha (0x01020340)"},
      {"hardware no name", 283, [] { return p().u32At(16, 0x01020305); }, "hardware_version", "1.2.3  (0x01020305)"},
      {"gimbal uid", 283, [] { return p().u64At(0, 1); }, "uid", "0x0000000000000001"},
      {"manager flags", 281, [] { return p().u32At(4, 12); }, "flags", "0x0000000C"},
      {"mount roll", 265, [] { return p().f32At(4, 12.5f); }, "roll", deg("12.5")},
      {"no extensions", 285, [] { return p().f32At(4, 1.0f).cutTo(40); }, "delta_yaw", "0 rad"},
      // Heartbeat, NextVision, status text, debug.
      {"custom mode", 0, [] { return p().u8At(2, 4).u8At(3, 4); }, "custom_mode", "67371008"},
      {"main mode", 0, [] { return p().u8At(2, 4).u8At(3, 4); }, "px4_main_mode", "4"},
      {"sub mode", 0, [] { return p().u8At(2, 4).u8At(3, 4); }, "px4_sub_mode", "4"},
      {"ArduPilot mode", 0, [] { return p().u32At(0, 5).u8At(5, 3); }, "px4_main_mode", "0"},
      {"base mode", 0, [] { return p().u8At(6, 0x81); }, "base_mode", "129"},
      {"TRIP version", 248, [] { return p().u8At(37, 3).u8At(38, 2).u8At(39, 1); }, "TRIP Version Number", "1.2.3"},
      {"BIT report", 248, [] { return p().u8At(41, 2).u8At(42, 1); }, "BIT Report", "0x0102"},
      {"CPU metric", 248, [] { return p().f32At(29, 45.5f); }, "CPU Temperature", std::string("46 ") + Degree + "C"},
      {"CPU imperial", 248, [] { return p().f32At(29, 45.5f); }, "CPU Temperature", std::string("114 ") + Degree + "F",
       Imperial},
      {"CPU nautical", 248, [] { return p().f32At(29, 45.5f); }, "CPU Temperature", std::string("114 ") + Degree + "F",
       Nautical},
      {"camera -0.4", 248, [] { return p().f32At(53, -0.4f); }, "Camera Temperature", std::string("0 ") + Degree + "C"},
      {"camera version", 248, [] { return p().f32At(33, 2.1f); }, "Camera Version Number", "2.100"},
      {"zero roll", 248, [] { return p(); }, "Roll", deg("0.000000")},
      {"roll rate", 248, [] { return p().f32At(45, 1.5f); }, "Roll Rate", deg("1.500000") + "/s"},
      {"network type", 248, [] { return p().u8At(61, 7); }, "Network Type", "7"},
      {"snapshot name", 248, [] { return p().u16At(0, 5).fill(2, 'f', 48).u8At(50, 2); }, "Snapshot Filename",
       std::string(48, 'f')},
      {"snapshot channel", 248, [] { return p().u16At(0, 5).u8At(50, 2); }, "Snapshot Video Channel", "2"},
      {"SD available", 248, [] { return p().u16At(0, 6).f32At(7, 1.25f); }, "SD Card Available Capacity",
       "1.250000 MiB"},
      {"status text 50", 253, [] { return p().fill(1, 't', 50).u16At(51, 9); }, "text", std::string(50, 't')},
      {"status text MAVLink 1", 253, [] { return p().u8At(0, 6).textAt(1, "hi").u16At(51, 9).cutTo(51); }, "id", "0"},
      {"debug value", 254, [] { return p().f32At(4, 1.5f); }, "value", "1.500000"},
      {"debug time", 254, [] { return p().u32At(0, 61000); }, "time_boot", "61.000 s"},
  };
  // The reference stays valid until the program ends. Packed values among the rows: level byte
  // 0x64 holds 6 (internal) in its high half and 4 (external) in its low half. Version 0x010E00FF
  // is 1, 14, 0 and the release byte 0xFF, "Official"; release byte 0x05 has no name, which leaves
  // two spaces before the bracket. Bytes of 4 at offsets 2 and 3 of the heartbeat make custom mode
  // 4 * 65536 + 4 * 16777216 = 67371008.
  return cases;
}

// Checks one line per row and ignores the others, so a row keeps passing when a decoder gains a
// line with a different label. Line breaks and line counts are left to the two tests that follow.
TEST(MavlinkMessageFields, EachMessageLinePrintsItsFieldByItsStyle) {
  for (const LineCase& c : lineCases()) {
    // The builder runs here, once per row, so no row can see bytes set by another.
    std::string text = decodeFields(c.id, c.payload(), c.context, c.sender);
    // The label must be followed directly by a colon and a space, so "param_value" does not match
    // a line labelled "param_value (float)". A label that is not found gives "<no line ...>",
    // which fails the comparison and names the label. The whole decoded text is added to the
    // failure message.
    EXPECT_EQ(lineValue(text, c.label), c.value) << c.what << " (id " << c.id << ")\n" << text;
  }
}

// Pairs a message id with the number of line breaks expected in its text. A change that adds or
// drops a printed field of that message has to change the number here.
struct CountCase {
  u32 id;
  i32 lines;
};

// Each decoder's line count as its table gives it, on a full payload of ones
// (the count of "\n"; the two messages whose last line has no line break
// count one fewer).
TEST(MavlinkMessageFields, EachDecoderPrintsTheLinesOfItsTable) {
  // Messages 169, 171 and 248 are not listed, because their lines depend on a packet or report
  // type inside the payload; other tests cover them. Message 410 has 7 lines here since a full
  // payload includes its arguments; cut to 13 bytes it has 6.
  const CountCase cases[] = {
      {1, 16},  {2, 2},    {8, 11},   {20, 3},   {22, 5},   {24, 16},  {30, 7},   {32, 7},   {33, 9},
      {36, 18}, {39, 14},  {40, 3},   {43, 2},   {44, 4},   {46, 1},   {47, 4},   {51, 3},   {65, 21},
      {73, 14}, {75, 12},  {76, 10},  {77, 5},   {83, 10},  {110, 11}, {132, 6},  {141, 7},  {147, 26},
      {148, 12}, {231, 9}, {242, 14}, {245, 2},  {246, 13}, {340, 18}, {410, 7},  {12900, 4}, {12904, 14},
      {12918, 1}, {288, 7}, {290, 18}, {291, 14}, {320, 3},  {322, 5},  {323, 4},  {324, 4},  {331, 61},
      {259, 14}, {260, 4}, {261, 12}, {262, 7},  {263, 14}, {265, 5},  {269, 14}, {281, 7},  {283, 16},
      {284, 9},  {285, 17}, {0, 8},   {253, 4},  {254, 3},
  };
  for (const CountCase& c : cases) {
    TestPayload payload;
    // Filling up to the maximum length makes extension fields present too. The value 1 also
    // matters for text fields: copied into the output it is not a line break, whereas a fill of 10
    // would be counted as one.
    payload.fill(0, 1, MavlinkMaxPayloadLength);
    std::string text = decodeFields(c.id, payload);
    // Counting the break characters instead of splitting into lines is what shows a missing final
    // break: `splitLines` returns the same lines with or without it.
    EXPECT_EQ((i32)std::count(text.begin(), text.end(), '\n'), c.lines) << "id " << c.id << "\n" << text;
  }
}

TEST(MavlinkMessageFields, WholeTextsKeepTheirLineBreaks) {
  // The payload is held by value: the setter chain in each row returns a reference to a temporary,
  // which is copied into the row before it ends.
  struct WholeCase {
    const char* what;
    u32 id;
    TestPayload payload;
    std::string text;
  };
  // The arrays print at full size, zeros included: "READABLE-ID" is 11 bytes, so `uas_id` shows 22
  // hex digits and then 9 zero bytes, 20 bytes in all. In the EVENT row, level byte 0x46 gives
  // internal 4 and external 6, and 13 bytes end right after it, where the arguments would begin.
  // The rows for 169 and 171 differ from the packets that do print in a single byte: the packet
  // type at offset 3, or the type at offset 0.
  const WholeCase cases[] = {
      {"a report without decoder shows its type alone", 248, TestPayload().u16At(0, 1).fill(2, 9, 40),
       "Report type: 1\n"},
      {"Remote ID uas_id ends without a line break", 12900, TestPayload().textAt(24, "READABLE-ID"),
       "target: 0.0\nid_or_mac: 0000000000000000000000000000000000000000\nid_type: 0\nua_type: 0\n"
       "uas_id: 5245414441424C452D4944" + repeat("00", 9)},
      {"an empty arm error is the label alone", 12918, TestPayload().u8At(0, 1), "status: 1\nerror: "},
      {"AirCommander data of another packet type prints nothing", 169,
       TestPayload().u8At(2, 0xAC).u8At(3, 0xA0), ""},
      {"DATA64 of the logging packet type prints nothing", 171, TestPayload().u8At(2, 0xAC).u8At(3, 0xA9), ""},
      {"DATA16 of another type prints nothing", 169, TestPayload().u8At(0, 1).u8At(2, 0xAC).u8At(3, 0xA9), ""},
      {"an id without decoder prints nothing", 12, TestPayload().fill(0, 1, 20), ""},
      {"an EVENT cut to 13 bytes has no arguments line", 410, TestPayload().u8At(12, 0x46).cutTo(13),
       "id: 0\nevent_time_boot: 0.000 s\nsequence: 0 s\ntarget: 0.0\nlog_level (internal): 4\n"
       "log_level (external): 6 (Info)\n"},
  };
  // The full text is compared, so a stray or missing break at the end fails here although
  // `lineValue` would not notice it.
  for (const WholeCase& c : cases) EXPECT_EQ(decodeFields(c.id, c.payload), c.text) << c.what;
}

// The counterpart of the rows that print nothing: message 169 needs 0xAC and 0xA9 at offsets 2 and
// 3, message 171 needs 0xAC and 0xA0. Swapping the last byte between the two gives an empty text.
TEST(MavlinkMessageFields, AirCommanderPacketsPrintTheirLines) {
  // The payload ends at byte 8, after the photo count at offset 6. The 8 lines are still complete,
  // because fields past the received length read as zero.
  std::string logging = decodeFields(169, TestPayload().u8At(1, 10).u8At(2, 0xAC).u8At(3, 0xA9).u16At(6, 321));
  EXPECT_EQ(std::count(logging.begin(), logging.end(), '\n'), 8);
  EXPECT_EQ(lineValue(logging, "AirCommander Sign"), "0xAC");
  EXPECT_EQ(lineValue(logging, "Detected photos in session"), "321 photos");
  // Offset 23 lies well inside the packet, so the value 4242 also shows that the fields before it
  // have the right sizes; an error of one byte would print another number.
  std::string status = decodeFields(171, TestPayload().u8At(2, 0xAC).u8At(3, 0xA0).u16At(23, 4242));
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 24);
  EXPECT_EQ(lineValue(status, "Focus Distance (PhaseOne Industrial)"), "4242");
}

TEST(MavlinkMessageFields, RcChannelsPrintEighteenChannelsWhateverTheCount) {
  // Channels are two bytes each from offset 4, so offset 38 is channel (38 - 4) / 2 + 1 = 18. The
  // count byte says 8, yet channel 18 must still print its 1900.
  std::string text = decodeFields(65, TestPayload().u16At(38, 1900).u8At(40, 8));
  EXPECT_EQ(lineValue(text, "chan18_raw"), "1900 us");
  EXPECT_EQ(lineValue(text, "chancount"), "8");
}

// A type 11 value has no number form, so its 128 bytes from offset 20 up to the type byte at 148
// print as 256 hex digits.
TEST(MavlinkMessageFields, ExtendedParameterOfCustomTypePrintsAllBytesOnOneLine) {
  std::string text = decodeFields(322, TestPayload().fill(20, 0x3C, 128).u8At(148, 11));
  // The search text includes the break before "value" and the "type" line after it, so digits
  // wrapped onto a second line or cut short would not match.
  EXPECT_NE(text.find("\nvalue: " + repeat("3C", 128) + "\ntype: 11\n"), std::string::npos) << text;
}

// The derived attitude of the gimbal: north-east-down as sent.
TEST(MavlinkMessageFields, GimbalAttitudeStatusDerivesYawPitchAndRoll) {
  // A quaternion holds the sine and cosine of half the angle. A yaw of 90 degrees has a half angle
  // of 45, where both are equal, so this one number fills w and z.
  const f32 s45 = (f32)std::sin(M_PI / 4);
  // Half angle 10 degrees, for a roll of 20 degrees about x.
  const f32 c10 = (f32)std::cos(10 * M_PI / 180), s10 = (f32)std::sin(10 * M_PI / 180);
  struct AttitudeCase {
    f32 w, x, y, z;
    const char *yaw, *pitch, *roll;
  };
  // Each case turns about one axis at most, so the other two angles must print as a plain 0 with
  // no minus sign or rounding rest. The roll prints as 20.000001 because the sine and cosine were
  // rounded to f32 before the angle was taken back from them.
  const AttitudeCase cases[] = {
      {1, 0, 0, 0, "0", "0", "0"},
      {s45, 0, 0, s45, "90", "0", "0"},
      {0, 0, 0, 1, "180", "0", "0"},
      {c10, s10, 0, 0, "0", "0", "20.000001"},
  };
  for (const AttitudeCase& c : cases) {
    // Message 285 has its quaternion at offset 4, in the order w, x, y, z, and its flags at offset
    // 36.
    TestPayload payload = TestPayload().f32At(4, c.w).f32At(8, c.x).f32At(12, c.y).f32At(16, c.z).u16At(36, 4);
    std::string text = decodeFields(285, payload);
    // The direction words are part of the value and stay the same for zero, so an angle of 0
    // prints as "0", the degree sign and " right".
    EXPECT_EQ(lineValue(text, "yaw"), deg(c.yaw) + " right") << text;
    EXPECT_EQ(lineValue(text, "pitch"), deg(c.pitch) + " up") << text;
    EXPECT_EQ(lineValue(text, "roll"), deg(c.roll) + " right") << text;
    // The flags do not change the conversion.
    payload.u16At(36, 12);
    // The flags went from 4 to 12, which keeps bit 2 and adds bit 3. The quaternion bytes are
    // untouched, so a different yaw could come only from the flags.
    std::string other = decodeFields(285, payload);
    EXPECT_EQ(lineValue(other, "yaw"), lineValue(text, "yaw"));
  }
  // The same four floats print the same quaternion lines in the set message.
  std::string set = decodeFields(284, TestPayload().f32At(0, 0.5f).f32At(4, 0.25f));
  // Here the quaternion starts at offset 0, not 4 as in message 285. Reading it at the other
  // offset would print 0.25 as w.
  EXPECT_EQ(lineValue(set, "q.w"), "0.5");
  EXPECT_EQ(lineValue(set, "q.x"), "0.25");
  // The marker that `lineValue` returns for a missing label is the expected result: this message
  // prints the quaternion without a derived yaw.
  EXPECT_EQ(lineValue(set, "yaw"), "<no line yaw>");
}

// The timestamp counts seconds from the start of 2019, so 0 prints as 2019/1/1.
TEST(MavlinkMessageFields, RemoteIdDateUsesTheLocalOffset) {
  MavlinkFieldsContext utc = testFieldsContext();
  EXPECT_EQ(lineValue(decodeFields(12904, TestPayload(), utc), "timestamp"), "0 s (2019/1/1 0:00:00)");
  MavlinkFieldsContext east = utc;
  // The offset is in milliseconds: 2 h 30 min are 9000000.
  east.localTimeOffsetMs = 2 * 3600000 + 30 * 60000;
  // 31 days and 59 seconds are 2678459 s, which is February 1 at 0:00:59; the offset moves the
  // date text to 2:30:59. The seconds printed before it stay as sent.
  EXPECT_EQ(lineValue(decodeFields(12904, TestPayload().u32At(20, 86400 * 31 + 59), east), "timestamp"),
            "2678459 s (2019/2/1 2:30:59)");
}

// Mended: the size byte never reads past the FTP data area, whatever it says.
TEST(MavlinkMessageFields, FileTransferReadsAtMostTheDataArea) {
  // Byte 6 is the opcode, byte 7 the size and the data starts at offset 15. The data area holds
  // 239 bytes, so a size of 255 claims 16 more than there are.
  TestPayload payload = TestPayload().u8At(6, 4).u8At(7, 255).fill(15, 'p', 239);
  std::string path = lineValue(decodeFields(110, payload), "path");
  EXPECT_EQ(path, std::string(239, 'p'));
  // The same bytes under opcode 5 print as hex data instead of as a path, which takes the other
  // way through the size limit.
  payload.u8At(6, 5);
  std::string text = decodeFields(110, payload);
  // 239 bytes are 478 digits: the line is cut at 253 bytes with its label,
  // in the middle of a byte's two digits.
  std::string data = text.substr(text.find("data: "));
  // The letter p is 0x70. The label takes 6 of the 253 characters and leaves 247 digits: 123 whole
  // bytes and the 7 of the next one, hence 124 pieces cut by one digit. The text is taken up to
  // its end, so this also shows that no line break follows the cut.
  EXPECT_EQ(data, "data: " + repeat("70", 124).substr(0, 247));
}

// Mended: float-to-integer values that no 64-bit integer holds print as words.
TEST(MavlinkMessageFields, FloatValuesBeyondIntegersPrintAsWords) {
  struct WordCase {
    f32 value;
    const char* text;
  };
  // Printing six decimals through an integer scales the value by a million: 1e13 would need 1e19,
  // above the i64 limit of about 9.22e18, and so prints as "inf" although the float is finite. The
  // last case keeps its minus sign even though the whole part is zero.
  const WordCase cases[] = {
      {NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {1e30f, "inf"}, {-1e30f, "-inf"},
      {1.5f, "1.500000"}, {1e13f, "inf"}, {-1e13f, "-inf"}, {-0.0000015f, "-0.000001"},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(lineValue(decodeFields(22, TestPayload().f32At(0, c.value).u8At(24, 9)), "param_value"), c.text);
  }
  // The two temperatures go through the Fahrenheit conversion first. 3e38 is a finite f32, but
  // times 9 / 5 it is 5.4e38, beyond the f32 range.
  for (f32 value : {NAN, INFINITY, 3e38f}) {
    std::string text = decodeFields(248, TestPayload().f32At(29, value).f32At(53, -INFINITY), Imperial);
    // NaN is unequal to itself, so the case is chosen with `isnan` and not by comparing with
    // `NAN`.
    EXPECT_EQ(lineValue(text, "CPU Temperature"), std::isnan(value) ? "NaN" : "inf");
    EXPECT_EQ(lineValue(text, "Camera Temperature"), "-inf");
  }
}

// Calls the decoder directly, since `decodeFields` brings its own buffer of 6000 bytes, in which
// this message fits.
TEST(MavlinkMessageFields, AFullDetailTextDropsTheRestSilently) {
  static MavlinkFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.messageId = 331;
  frame.payloadLength = 233;
  // Far too small for the 61 lines of message 331, so the writer runs full in the middle of the
  // text.
  u8 buffer[300];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  MavlinkFieldsContext context = testFieldsContext();
  appendMavlinkMessageFields(&frame, &context, &w);
  // The position stops exactly at the buffer size: output is kept up to the last byte and none is
  // counted beyond it. The overflow flag is then the one sign that text was lost.
  EXPECT_EQ(w.position, 300);
  EXPECT_TRUE(w.overflow);
}

}  // namespace
