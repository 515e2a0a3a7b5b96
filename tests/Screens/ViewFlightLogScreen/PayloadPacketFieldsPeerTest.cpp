// The inspector's lines of payload packets carried in ENCAPSULATED_DATA and
// of NextVision reports carried in V2_EXTENSION, from frames that
// tests/peers/inspector-payloads.js builds with the payload boards' packet
// writer and node-mavlink: each frame through the framer and the decoder,
// the whole text against the packet's fields as the tables print them.
#include "DroneLink/NodePeer.h"
#include "Screens/ViewFlightLogScreen/MavlinkFieldsTestSupport.h"

namespace {

// The script's frames, made once for the tests of this file.
const std::vector<Json>& payloadPeerFrames() {
  static std::vector<Json> frames;
  // Set before the script is started, so a failed start is not tried again by later calls. The
  // empty list cannot serve as this mark, because a failure leaves it empty too.
  static bool loaded = false;
  if (loaded) return frames;
  loaded = true;
  NodePeer peer;
  size_t cursor = 0;
  // The frames are collected only once the script has reported "done". If it does not start or
  // does not finish in time, the list stays empty, and the tests stop at their first assertion.
  if (peer.start("inspector-payloads.js", {}) && peer.next("done", &cursor, 60)) frames = peer.all("frame");
  return frames;
}

// Decodes each cached frame under the given context and returns the texts by case name. The script
// runs only once, so calling this again with other units costs just the decoding.
std::map<std::string, std::string> decodedCases(const MavlinkFieldsContext& context) {
  std::map<std::string, std::string> texts;
  static MavlinkFrame frame;
  for (const Json& e : payloadPeerFrames()) {
    std::vector<u8> bytes;
    const std::string& hex = e["frame"].str();
    // Two hex digits make one byte: "fd" becomes 253. The bound `i + 1` keeps the loop from
    // reading half a pair at the end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
    // The frame is static and reused, so it is cleared before each case; otherwise the parser
    // state and `ready` of the previous case would carry over.
    memset(&frame, 0, sizeof frame);
    parseMavlinkBytes(&frame, bytes.data(), 0, (i32)bytes.size());
    if (!frame.ready) {
      // A marker instead of an empty text, because empty is a valid result: the two split halves
      // are framed correctly and print nothing.
      texts[e["case"].str()] = "<not framed>";
      continue;
    }
    static u8 buffer[6000];
    // A new writer starts at position 0 of the shared buffer, and the text is copied out by length
    // below, so leftovers of a longer earlier text do not show.
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    appendMavlinkMessageFields(&frame, &context, &w);
    texts[e["case"].str()] = std::string((const char*)buffer, (size_t)w.position);
  }
  return texts;
}

// The three lines that the 12-byte, 13-byte and full packets have in common. The 8-byte packet
// carries only the first two and spells them out in its own row.
const std::string Rangefinders12 =
    "forward rangefinder: 12.34 m\ndownward rangefinder: -0.01 m\ncamera rangefinder: 2.50 m\n";

TEST(PayloadPacketFieldsPeer, PayloadPacketsPrintTheirFields) {
  std::map<std::string, std::string> texts = decodedCases(testFieldsContext());
  // Stops the test when the script gave nothing. Without it, looking up a name in the empty map
  // would yield an empty text, just what the split halves expect.
  ASSERT_FALSE(texts.empty()) << "no frames from tests/peers/inspector-payloads.js";
  struct Expected {
    const char* name;
    std::string text;
  };
  // Packets of different lengths show where lines end: 13 bytes bring in the turbo mode, and the
  // fields after it print as zero. In "damaged-then-good" only the packet with sequence 11 prints,
  // so the damaged one leaves no lines and does not stop the parser from finding the next.
  const Expected cases[] = {
      {"range-finders-after-noise", "Seq: 0  Range Finders\n" + Rangefinders12},
      {"range-finders-13", "Seq: 1  Range Finders\n" + Rangefinders12 +
                               "turbo mode: 1\nphoto period: 0.000 s\nmessage timestamp: 0 ms\n"
                               "last photo timestamp: 0 ms\nphoto count: 0 photos\n"},
      {"range-finders-full", "Seq: 2  Range Finders\n" + Rangefinders12 +
                                 "turbo mode: 1\nphoto period: 1.500 s\nmessage timestamp: 1700000000123 ms\n"
                                 "last photo timestamp: 1700000000000 ms\nphoto count: 42 photos\n"},
      {"range-finders-8", "Seq: 3  Range Finders\nforward rangefinder: 12.34 m\ndownward rangefinder: -0.01 m\n"},
      {"aurex-status",
       "Seq: 4  Aurex 2 Status\nstopping reason: 0x21\ndrop count A: 12 spheres\ndrop count B: -3 spheres\n"
       "injected count A: 7 spheres\ninjected count B: 0 spheres\nbattery voltage: 12.3 V\n"
       "injection amount: 0.45 ml\ndropper target mode: 0x0F\ndrop time A: -100\ndrop time B: 250\n"
       "Chute Temp: 31 C\nAmbient Temp: 22 C\nInternal Temp: 40 C\nLOW BATTERY\nUNKNOWN FAULT (1 << 40)\n"
       "UNABLE TO START DROPPING\n"},
      {"koba-status",
       "Seq: 5  KOBA Status\nFlags: 00000001\nHard Faults: DEADBEEF\nSoft Faults: 00000010\n"
       "First Hard Fault: 00000004\nIgniter Latch A State: 02\nDrop Latch A State: 03\n"
       "Igniter Servo A Position (depricated): -1500\nDrop Servo A Position (depricated): 1500\n"
       "Igniter Latch B State: 0A\nDrop Latch B State: 0B\nIgniter Servo B Position (depricated): 0\n"
       "Drop Servo B Position (depricated): 32767\n"},
      {"router-information", "Seq: 6  Router Information\nCompile Time: abc\nProgram Version: 1.2\n"},
      {"console-output-no-nul", "Seq: 7  Router Console Output\noverflow: 1\nconsole output: ls -l /tmp\n"},
      {"console-input", "Seq: 8  Router Console Input\nkeep alive: 30 s\nconsole input: reboot\n"},
      {"aurex-information", "Seq: 9  Aurex 2 Information\n"},
      {"damaged-then-good", "Seq: 11  Router Console Input\nkeep alive: 5 s\nconsole input: ok\n"},
      // The inspector's parser starts empty for every message.
      {"split-first-half", ""},
      {"split-second-half", ""},
  };
  for (const Expected& c : cases) EXPECT_EQ(texts[c.name], c.text) << c.name;
}

TEST(PayloadPacketFieldsPeer, NextVisionReportsPrintTheirFields) {
  // A `std::string`, since two string literals or character pointers cannot be joined with a plus
  // sign.
  const std::string degree = Degree;
  std::string systemReport =
      "Report type: 0\nRoll: 1.500000" + degree + "\nPitch: -2.250000" + degree + "\nFOV: 30.000000" + degree +
      "\nTracker status: 1\nRecording status: 0x0A\nActive Sensor: 2\nI/R Sensor polarity: 1\nSystem mode: 4\n"
      "Laser status: 0\nTracker ROI x: 640\nTracker ROI y: 480\nSingle Yaw Command: -90.500000" + degree +
      "\nSnapshot status: 0x81\nCPU Temperature: 46 " + degree + "C\nCamera Version Number: 2.100\n"
      "TRIP Version Number: 1.2.3\nTRIP Capabilities: 0x7F\nBIT Report: 0x0102\nStatus Flags: 0x33\n"
      "Camera Type: 5\nRoll Rate: 0.250000" + degree + "/s\nPitch Rate: -0.125000" + degree +
      "/s\nCamera Temperature: 0 " + degree + "C\nRoll Derotation angle: 12.000000" + degree + "\nNetwork Type: 3\n";
  std::map<std::string, std::string> metric = decodedCases(testFieldsContext());
  ASSERT_FALSE(metric.empty());
  EXPECT_EQ(metric["nextvision-system"], systemReport);
  // 24 letters S and the 24 characters after them fill the 48 bytes of the name, so it ends
  // without a zero byte and the channel must not run into it.
  EXPECT_EQ(metric["nextvision-snapshot"], "Report type: 5\nSnapshot Filename: " + std::string(24, 'S') +
                                               "napshot_2024_0101_120000\nSnapshot Video Channel: 2\n");
  EXPECT_EQ(metric["nextvision-sd-card"],
            "Report type: 6\nSD Card Detected: 1\nSD Card Total Capacity: 29.500000 MiB\n"
            "SD Card Available Capacity: 1.250000 MiB\n");
  // This report type has no field lines, so its type alone is printed.
  EXPECT_EQ(metric["nextvision-los"], "Report type: 1\n");
  // The temperatures follow the "Units" setting: imperial and nautical in
  // Fahrenheit.
  for (u32 units : {2u, 3u, 4u}) {
    MavlinkFieldsContext context = testFieldsContext();
    context.units = units;
    // Only the units differ from the metric run; the frames are the same.
    std::string text = decodedCases(context)["nextvision-system"];
    // The conversion comes before the rounding: the 46 shown in Celsius would give 114.8 and print
    // as 115. In the same way a shown 0 would give 32 for the camera, but its value just below
    // zero gives 31.
    EXPECT_EQ(lineValue(text, "CPU Temperature"), "114 " + degree + "F") << units;
    EXPECT_EQ(lineValue(text, "Camera Temperature"), "31 " + degree + "F") << units;
  }
}

}  // namespace
