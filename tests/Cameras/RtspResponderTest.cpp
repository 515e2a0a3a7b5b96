// The RTSP client against a python3 responder on loopback for what
// gst-rtsp-server does not do: replies split over writes and two in one
// write, absolute controls, no Content-Base with a "*" session control, a
// refused PLAY, an unanswered TEARDOWN, rtspu, and the receiver reports the
// server gets every 3 s while ffmpeg streams to the client.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspResponderPeer.h"
#include "Cameras/RtspTestRig.h"
#include "TestSupport.h"

namespace {

struct LogLine {
  std::string kind;  // "REQ" or "RR"
  double time;
  std::string rest;
};

std::vector<LogLine> readLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::istringstream in(readWholeFile(path));
  std::string line;
  while (std::getline(in, line)) {
    LogLine l;
    std::istringstream fields(line);
    fields >> l.kind >> l.time;
    std::getline(fields, l.rest);
    if (!l.rest.empty() && l.rest[0] == ' ') l.rest.erase(0, 1);
    lines.push_back(l);
  }
  return lines;
}

std::vector<LogLine> linesStarting(const std::vector<LogLine>& log, const std::string& kind, const std::string& prefix) {
  std::vector<LogLine> out;
  for (const LogLine& l : log) {
    if (l.kind == kind && l.rest.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

struct Responder {
  TemporaryFolder folder{"video"};
  PeerProcess peer;
  int port = 0;
  std::string log;
  explicit Responder(const std::string& scenario) {
    std::string stream = folder.path + "/stream.264";
    PeerStream s = {"baseline", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p -g 30 -bf 0", 900, 0};
    if (!makePeerStream(s, stream)) return;
    log = folder.path + "/log.txt";
    port = startRtspResponder(&peer, scenario, stream, log);
  }
  std::string url(const char* scheme = "rtsp") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/live";
  }
};

void startClient(RtspRig* rig, const std::string& url) {
  rig->preferences->videoStream.rtspUrl = makeString(url.c_str());
  rig->preferences->videoStream.protocol = VideoStreamRtsp;
}

}  // namespace

class RtspResponderPlays : public testing::TestWithParam<const char*> {};

TEST_P(RtspResponderPlays, ToPictures) {
  std::string scenario = GetParam();
  Responder responder(scenario);
  ASSERT_GT(responder.port, 0);
  RtspRig rig;
  startClient(&rig, responder.url(scenario == "udp" ? "rtspu" : "rtsp"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
  EXPECT_TRUE(rig.runUntil([&] { return rig.slotsUsed >= 5; }, 30));
  EXPECT_EQ(rig.decoder->width, 320u);
  std::vector<LogLine> log = readLog(responder.log);
  std::vector<LogLine> setups = linesStarting(log, "REQ", "SETUP ");
  std::vector<LogLine> plays = linesStarting(log, "REQ", "PLAY ");
  ASSERT_FALSE(setups.empty());
  ASSERT_FALSE(plays.empty());
  std::string base = responder.url(scenario == "udp" ? "rtspu" : "rtsp");
  if (scenario == "absolute") {
    EXPECT_EQ(setups[0].rest, "SETUP " + responder.url() + "/trackID=1 RTSP/1.0");
    EXPECT_EQ(plays[0].rest, "PLAY " + responder.url() + "/session RTSP/1.0");
  } else {
    // No Content-Base: the DESCRIBE URL is the base; "*" leaves it alone.
    EXPECT_EQ(setups[0].rest, "SETUP " + base + "/trackID=1 RTSP/1.0");
    EXPECT_EQ(plays[0].rest, "PLAY " + base + " RTSP/1.0");
  }
  // The reply split over three writes, or after another in the same write,
  // was read whole: one DESCRIBE was enough.
  EXPECT_EQ(linesStarting(log, "REQ", "DESCRIBE ").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RtspResponderPlays, testing::Values("split", "two", "absolute", "udp"));

TEST(RtspResponder, ReceiverReportsEveryThreeSeconds) {
  Responder responder("plain");
  ASSERT_GT(responder.port, 0);
  RtspRig rig;
  startClient(&rig, responder.url());
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
  std::vector<i64> sentAt;
  ASSERT_TRUE(rig.runUntil([&] {
    noteSendTime(rig.client->lastRequestTime, &sentAt);
    return linesStarting(readLog(responder.log), "RR", "").size() >= 3;
  }, 30));
  std::vector<LogLine> reports = linesStarting(readLog(responder.log), "RR", "");
  ASSERT_GE(sentAt.size(), reports.size());
  EXPECT_GT(shortestSpacing(sentAt), 3000000);
  for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_LT(sentAt[i] - sentAt[i - 1], 4500000) << i;
  // One sender, nothing lost on loopback: "fraction/cumulative".
  EXPECT_EQ(reports.back().rest, "1 0/0");
  EXPECT_EQ(rig.client->statistics.lost, 0);
}

TEST(RtspResponder, RefusedPlayStartsOverWithDescribe) {
  Responder responder("refuseplay");
  ASSERT_GT(responder.port, 0);
  RtspRig rig;
  startClient(&rig, responder.url());
  ASSERT_TRUE(rig.runUntil([&] { return linesStarting(readLog(responder.log), "REQ", "DESCRIBE ").size() >= 2; }, 30));
  std::vector<LogLine> log = readLog(responder.log);
  std::vector<LogLine> plays = linesStarting(log, "REQ", "PLAY ");
  std::vector<LogLine> describes = linesStarting(log, "REQ", "DESCRIBE ");
  ASSERT_FALSE(plays.empty());
  // The next DESCRIBE waits its 3 s from the PLAY.
  EXPECT_GT(describes[1].time - plays[0].time, 2.9);
}

TEST(RtspResponder, UnansweredTeardownCostsOneSecond) {
  Responder responder("noteardown");
  ASSERT_GT(responder.port, 0);
  RtspRig rig;
  startClient(&rig, responder.url());
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
  rig.preferences->videoStream.protocol = VideoStreamNone;
  i64 start = getMicrosecondsSinceStart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspAwaitingTeardown; }, 10));
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspIdle; }, 10));
  EXPECT_GE(getMicrosecondsSinceStart() - start, 1000000);
  EXPECT_FALSE(rig.sawTornDown);
  EXPECT_EQ(linesStarting(readLog(responder.log), "REQ", "TEARDOWN ").size(), 1u);
  EXPECT_STREQ(cString(rig.client->status), "No video stream selected");
}

TEST(RtspResponder, LossDuplicatesAndReorderingCountAsTheyAre) {
  Responder responder("lossy");
  ASSERT_GT(responder.port, 0);
  RtspRig rig;
  startClient(&rig, responder.url());
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->state == RtspPlaying; }, 30)) << cString(rig.client->status);
  ASSERT_TRUE(rig.runUntil([&] { return linesStarting(readLog(responder.log), "RR", "").size() >= 2; }, 30));
  std::vector<LogLine> log = readLog(responder.log);
  size_t drops = linesStarting(log, "DROP", "").size();
  ASSERT_GT(drops, 5u);
  // Late packets count no loss, never the 65,535 a backward step used to
  // count: the totals lose what was dropped; the sender's count, as RFC 3550
  // A.3 has it, also takes back the duplicates (a third as many).
  const RtpSource* source = &rig.client->sources.entries[0];
  EXPECT_EQ(rig.client->sources.count, 1);
  EXPECT_LE(source->lost, drops + 1);
  EXPECT_GE(source->lost * 2 + 4, drops);
  EXPECT_LE(rig.client->statistics.lost, (i64)drops + 1);
  EXPECT_GE(rig.client->statistics.lost + 3, (i64)drops);
  // The reports carry it: fraction near 1/10 of 256, a small cumulative count.
  std::string last = linesStarting(readLog(responder.log), "RR", "").back().rest;
  int count = 0, fraction = 0, cumulative = 0;
  ASSERT_EQ(sscanf(last.c_str(), "%d %d/%d", &count, &fraction, &cumulative), 3) << last;
  EXPECT_EQ(count, 1);
  EXPECT_GT(fraction, 10);
  EXPECT_LT(fraction, 50);
  EXPECT_GT(cumulative, 0);
  EXPECT_LT(cumulative, 1000);
  // Decoding resumes after the losses: pictures keep coming.
  u64 before = rig.slotsUsed;
  EXPECT_TRUE(rig.runUntil([&] { return rig.slotsUsed >= before + 30; }, 30));
}
