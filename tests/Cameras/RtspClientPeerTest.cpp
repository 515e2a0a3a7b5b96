// The RTSP client against gst-rtsp-server on loopback: it plays within
// seconds, pictures of the stream's size reach texture slots, a protocol or
// URL change tears the stream down with TEARDOWN, and 10 s of silence starts
// it over.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Cameras/H264Decoder.h"
#include "Foundation/DateTime.h"
#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspClient.h"
#include "Cameras/RtspServerPeer.h"
#include "Cameras/RtspTestRig.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

struct GstServer {
  TemporaryFolder folder{"video"};
  PeerProcess peer;
  int port = 0;
  GstServer() {
    // 20 s of a 642 x 362 baseline stream, one IDR a second (each session
    // plays the file from its start).
    std::string path = folder.path + "/stream.264";
    PeerStream s = {"baseline", 642, 362, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p -g 30 -bf 0", 600, 0};
    if (!makePeerStream(s, path)) return;
    std::string other = folder.path + "/other.264";
    PeerStream o = {"other", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p -g 30 -bf 0", 600, 0};
    if (!makePeerStream(o, other)) return;
    port = startGstRtspServer(&peer, {"/test=" + path, "/other=" + other});
  }
};

// Whether the process reached the stopped state ('T' in /proc) in time.
bool waitUntilStopped(pid_t pid, double seconds) {
  i64 end = osMonotonicMicroseconds() + (i64)(seconds * 1e6);
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  while (osMonotonicMicroseconds() < end) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') return true;
    osSleepMilliseconds(5);
  }
  return false;
}

}  // namespace

TEST(RtspClientPeer, PlaysTearsDownAndStartsOver) {
  GstServer server;
  ASSERT_GT(server.port, 0);
  RtspRig rig;
  std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/test";
  rig.preferences->videoStream.rtspUrl = makeString(url.c_str());
  rig.preferences->videoStream.protocol = VideoStreamRtsp;

  i64 start = osMonotonicMicroseconds();
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
  i64 playing = osMonotonicMicroseconds() - start;
  RecordProperty("MicrosecondsToPlaying", (int)playing);
  EXPECT_TRUE(rig.runUntil([&] { return rig.slotsUsed >= 10; }, 30));
  EXPECT_EQ(rig.decoder->width, 642u);
  EXPECT_EQ(rig.decoder->height, 362u);
  EXPECT_EQ(rig.stream->width, 642u);
  EXPECT_EQ(rig.decoder->lastError.length, 0) << cString(rig.decoder->lastError);
  // A whole statistics interval on a loopback stream: nothing lost.
  EXPECT_TRUE(rig.runUntil([&] { return std::string(cString(rig.client->status)).rfind("Receiving 100% of RTP packets ", 0) == 0; }, 10))
      << cString(rig.client->status);
  EXPECT_GT(rig.client->statistics.bytesPerSecond, 0);
  EXPECT_EQ(rig.client->statistics.lost, 0);

  // Another URL while playing: TEARDOWN answered, then the new stream.
  std::string other = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/other";
  rig.preferences->videoStream.rtspUrl = makeString(other.c_str());
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying && stringsEqual(rig.client->url, rig.preferences->videoStream.rtspUrl); }, 30))
      << cString(rig.client->status);
  EXPECT_TRUE(rig.sawTornDown);
  EXPECT_TRUE(rig.runUntil([&] { return rig.decoder->width == 320; }, 30));

  // Protocol away: TEARDOWN, its reply, then idle with the sockets closed.
  rig.sawTornDown = false;
  rig.preferences->videoStream.protocol = VideoStreamSv;
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspIdle; }, 10));
  EXPECT_TRUE(rig.sawTornDown);
  EXPECT_STREQ(cString(rig.client->status), "Different protocol selected");
  EXPECT_EQ(rig.rtsp->family, 0);
  EXPECT_EQ(rig.rtp->family, 0);

  // 10 s of silence while playing: torn down and started over. The server
  // is stopped for sure before the clock moves, and what it sent before it
  // stopped is taken first: a packet taken after the move would be news and
  // restart the silence.
  rig.preferences->videoStream.protocol = VideoStreamRtsp;
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30));
  kill(server.peer.pid, SIGSTOP);
  ASSERT_TRUE(waitUntilStopped(server.peer.pid, 30));
  rig.frame();
  clockOffset += 11000000;
  bool left = rig.runUntil([&] { return rig.client->state != RtspPlaying; }, 5);
  u32 stateAfterSilence = rig.client->state;
  bool described = rig.runUntil([&] { return rig.client->state == RtspDescribing; }, 10);
  kill(server.peer.pid, SIGCONT);
  EXPECT_TRUE(left);
  EXPECT_GE(stateAfterSilence, (u32)RtspTearingDown);
  EXPECT_TRUE(described);
  EXPECT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
}
