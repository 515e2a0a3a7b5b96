/*
 * Feeds hand-built relay payloads to the Sv video handler and checks what they leave in the stream
 * state, the counters and the flight log. A payload starts with a kind byte; H.264 ones follow it
 * with a two-byte sequence number and a unit without its start code. The fixture replaces the
 * global log hook with one that appends to `logged` and puts the default services back when it is
 * destroyed, so a fixture must live for the whole test. The statistics test goes round the
 * handler, calling the interval update directly with the same hook.
 */
#include "Cameras/SvVideoStream.h"
#include "DroneLink/DroneLinkServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cameras/H264TestStreams.h"
#include "Cameras/RtspClient.h"
#include "Platform/Preferences.h"

namespace {

struct LoggedEntry {
  u32 type;
  std::vector<u8> data;
};
std::vector<LoggedEntry> logged;
// The bytes are copied because the caller's buffer need not outlive the call. The hook is a plain
// function without a fixture pointer, hence the global list.
void captureEntry(FlightLogger*, i64, u32 type, const u8* data, i64 length) {
  logged.push_back({type, std::vector<u8>(data, data + length)});
}
// Only has to be non-null and is never dereferenced by the capturing hook; it points at `logged`
// just to have an address.
FlightLogger* const SomeLogger = (FlightLogger*)&logged;

struct SvFixture {
  std::unique_ptr<SvVideoStream> sv = std::make_unique<SvVideoStream>();
  std::unique_ptr<H264StreamState> stream = std::make_unique<H264StreamState>();
  std::unique_ptr<Preferences> preferences = std::make_unique<Preferences>();
  SvFixture() {
    logged.clear();
    droneLinkServices.writeFlightLogEntry = captureEntry;
  }
  ~SvFixture() { droneLinkServices = defaultDroneLinkServices(); }
  void payload(std::vector<u8> bytes, i64 now = 1000) {
    handleSvVideoPayload(sv.get(), bytes.data(), (i64)bytes.size(), stream.get(), nullptr, nullptr,
                         preferences.get(), 0, nullptr, SomeLogger, now);
  }
  // The sequence number goes high byte first: 200 is sent as 0, 200.
  void h264(u16 sequence, std::vector<u8> unit) {
    std::vector<u8> p(3 + unit.size());
    p[0] = RelayVideoH264;
    p[1] = (u8)(sequence >> 8);
    p[2] = (u8)sequence;
    for (size_t i = 0; i < unit.size(); ++i) p[3 + i] = unit[i];
    payload(p);
  }
};

// No terminating zero is sent, so the text's length follows from the payload's size alone.
std::vector<u8> text(u8 kind, const char* s) {
  std::vector<u8> p(1 + strlen(s));
  p[0] = kind;
  for (size_t i = 0; s[i]; ++i) p[1 + i] = (u8)s[i];
  return p;
}

}  // namespace

TEST(SvVideoStream, TextsAndUrlRecords) {
  SvFixture f;
  f.payload(text(RelayVideoStatusText, "Camera \xFF" "ready"));
  EXPECT_STREQ(cString(f.sv->senderText), "Camera ready");  // malformed bytes dropped
  EXPECT_EQ(f.sv->lastTextTime, 1000);
  // Set by hand as a marker: a URL that resets the stream brings it back to 0, one that doesn't
  // leaves it.
  f.stream->width = 640;
  f.payload(text(RelayVideoUrl, "rtsp://10.0.0.5/live"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].type, (u32)FlightLogRtspUrl);
  // Stream index, byte count, the text.
  EXPECT_EQ(std::string(logged[0].data.begin(), logged[0].data.end()), std::string("\0\x14rtsp://10.0.0.5/live", 22));
  EXPECT_EQ(f.stream->width, 0u);  // a new source: sizes come from its SPS
  // The same URL again: no entry, the stream kept.
  f.stream->width = 640;
  f.payload(text(RelayVideoUrl, "rtsp://10.0.0.5/live"), 2000);
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(f.stream->width, 640u);
  EXPECT_EQ(f.sv->pendingUrlRecord.time, 2000);
  // The record is built anew even when it isn't logged: one index byte, one count byte and 20
  // characters make 22.
  EXPECT_EQ(f.sv->pendingUrlRecord.writer.position, 22);
  f.payload(text(RelayVideoUrl, "rtsp://10.0.0.6/live"));
  EXPECT_EQ(logged.size(), 2u);
  f.payload({99, 1, 2});  // another kind: ignored
  EXPECT_EQ(logged.size(), 2u);
}

TEST(SvVideoStream, H264PayloadsAreCountedAndDecodedUnits) {
  SvFixture f;
  TestSps sps;
  sps.cropping = true;
  // H.264 codes whole 16-line macroblock rows, so 1080 lines are coded as 1088; four crop units of
  // two lines each take off the other 8.
  sps.crop[3] = 4;
  std::vector<u8> unit = makeSpsUnit(sps);
  f.h264(65535, std::vector<u8>(unit.begin() + 4, unit.end()));
  EXPECT_EQ(f.stream->width, 1920u);
  EXPECT_EQ(f.stream->height, 1080u);
  f.h264(0, {0x41, 1});  // past the wrap: no loss
  f.h264(5, {0x41, 1});  // 1 to 4 lost, zero or not
  f.h264(5, {0x41, 1});  // a repeat
  f.payload({RelayVideoH264, 0});  // too short for a sequence number
  // Sequence numbers 65535, 0, 5 and 5 again: the repeat counts as a packet but adds no loss, and
  // the two-byte payload counts nowhere.
  EXPECT_EQ(f.sv->statistics.packets, 4);
  EXPECT_EQ(f.sv->statistics.lost, 4);
  // Only unit bytes count, without the three bytes before them: the SPS less its start code, then
  // three units of two bytes.
  EXPECT_EQ(f.sv->statistics.bytes, (i64)(unit.size() - 4) + 6);
  // A jump of more than 100 clears the sizes.
  f.h264(200, {0x41, 1});
  EXPECT_EQ(f.stream->width, 0u);
}

TEST(SvVideoStream, StatisticsIntervals) {
  const struct {
    i64 packets, lost, bytes, elapsed;
    u8 percent;
    i64 bytesPerSecond;
  } cases[] = {
      {90, 10, 1234567, 1000000, 90, 1234567},
      {0, 0, 0, 1000000, 0, 0},
      {50, 0, 1000, 2000000, 100, 500},
  };
  for (const auto& c : cases) {
    logged.clear();
    droneLinkServices.writeFlightLogEntry = captureEntry;
    auto s = std::make_unique<VideoReceiveStatistics>();
    s->lastUpdateTime = 5000000;
    // One microsecond short of the interval. It must also leave lastUpdateTime alone, or the
    // interval read from the record below would not equal c.elapsed.
    updateVideoReceiveStatistics(s.get(), SomeLogger, 642, 362, 5000000 + 999999);
    EXPECT_EQ(logged.size(), 0u);  // not a whole second yet
    s->packets = c.packets;
    s->lost = c.lost;
    s->bytes = c.bytes;
    updateVideoReceiveStatistics(s.get(), SomeLogger, 642, 362, 5000000 + c.elapsed);
    // 90 received and 10 lost give 90 percent; nothing received or lost gives 0, not a division by
    // zero.
    EXPECT_EQ(s->percentReceived, c.percent);
    EXPECT_EQ(s->bytesPerSecond, c.bytesPerSecond);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, (u32)FlightLogVideoStreamStatus);
    ASSERT_EQ(logged[0].data.size(), 32u);
    const u8* r = logged[0].data.data();
    i64 interval, bytes;
    u32 packets, lost;
    i32 width, height;
    // The record is packed as two 8-byte and four 4-byte fields, 32 bytes in all; memcpy reads
    // them without relying on alignment.
    memcpy(&interval, r, 8);
    memcpy(&bytes, r + 8, 8);
    memcpy(&packets, r + 16, 4);
    memcpy(&lost, r + 20, 4);
    memcpy(&width, r + 24, 4);
    memcpy(&height, r + 28, 4);
    EXPECT_EQ(interval, c.elapsed);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ((i64)packets, c.packets);
    EXPECT_EQ((i64)lost, c.lost);
    EXPECT_EQ(width, 642);
    EXPECT_EQ(height, 362);
    // No logger, nothing logged.
    updateVideoReceiveStatistics(s.get(), nullptr, 642, 362, 5000000 + 3 * c.elapsed);
    EXPECT_EQ(logged.size(), 1u);
    droneLinkServices = defaultDroneLinkServices();
  }
}
