/*
 * Feeds reply text to the RTSP client and reads back the requests it would write, all without a
 * socket. A reply moves the client's state and fills fields such as the session id and the
 * controls; the request writer builds its text from those fields, so a DESCRIBE reply is judged by
 * the SETUP and PLAY lines that follow from it. Cutting the byte stream into replies is checked
 * apart from acting on them. Since nothing is really sent, the tests set the state by hand before
 * each exchange.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cameras/RtspClient.h"

namespace {

std::unique_ptr<RtspClient> makeClient(const char* url) {
  auto c = std::make_unique<RtspClient>();
  c->url = makeString(url);
  parseRtspUrl(&c->url, &c->server, &c->transport);
  return c;
}

// The 1000 is the arrival time, which comes back as lastReplyTime.
void reply(RtspClient* c, const std::string& text) {
  handleRtspReply(c, (const u8*)text.data(), (i64)text.size(), 1000);
}

std::string request(const RtspClient* c, u32 kind) {
  u8 buffer[RtspRequestCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeRtspRequest(c, kind, 50000, 50001, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

// Takes replies until the buffer has no whole one left. The bar after each shows where it was cut,
// so two replies run together would not compare equal.
std::string takeAll(RtspReplyBuffer* b) {
  std::string replies;
  for (Span s = takeRtspReply(b); s.data; s = takeRtspReply(b)) replies += std::string((const char*)s.data, s.length) + "|";
  return replies;
}

// The audio section comes first and has its own control, so taking the first media control in
// place of the video one would show as stream=9. The session-level * stands for the base URL
// itself.
const std::string Sdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\na=control:*\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:stream=9\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";

// Content-Length is worked out from the body, so a case can change the SDP freely. Each line in
// headers must bring its own line end.
std::string describeReply(const std::string& headers, const std::string& sdp) {
  return "RTSP/1.0 200 OK\r\nCSeq: 0\r\n" + headers + "Content-Type: application/sdp\r\nContent-Length: " +
         std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

}  // namespace

TEST(RtspReplies, StreamIsCutIntoWholeReplies) {
  std::string a = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
  std::string b = describeReply("", Sdp);
  // The blank line between the replies belongs to neither and must be skipped.
  std::string both = a + "\r\n" + b;
  // Every split of the two replies into two reads gives the same two.
  for (size_t cut = 0; cut <= both.size(); ++cut) {
    // A cut at 0 or at the full length makes one append empty; a cut inside the SDP shows that a
    // reply is held until its whole Content-Length has come in.
    auto buffer = std::make_unique<RtspReplyBuffer>();
    std::string got;
    appendRtspStreamBytes(buffer.get(), (const u8*)both.data(), (i64)cut);
    got += takeAll(buffer.get());
    appendRtspStreamBytes(buffer.get(), (const u8*)both.data() + cut, (i64)(both.size() - cut));
    got += takeAll(buffer.get());
    ASSERT_EQ(got, a + "|" + b + "|") << cut;
  }
  // A reply that cannot fit is dropped whole, and the next one read.
  auto buffer = std::make_unique<RtspReplyBuffer>();
  // The announced length alone condemns this reply: it is dropped before a byte of its body
  // arrives.
  std::string huge = "RTSP/1.0 200 OK\r\nContent-Length: 99999\r\n\r\n";
  appendRtspStreamBytes(buffer.get(), (const u8*)huge.data(), (i64)huge.size());
  EXPECT_EQ(takeAll(buffer.get()), "");
  EXPECT_EQ(buffer->length, 0);
  // Fills the buffer to its last byte with no end of headers. The append still succeeds, but no
  // reply could ever be completed, so taking one empties the buffer and makes room for the next.
  std::string endless(RtspReplyCapacity, 'x');
  EXPECT_EQ(appendRtspStreamBytes(buffer.get(), (const u8*)endless.data(), (i64)endless.size()), 1);
  EXPECT_EQ(takeAll(buffer.get()), "");
  EXPECT_EQ(buffer->length, 0);
  EXPECT_EQ(appendRtspStreamBytes(buffer.get(), (const u8*)a.data(), (i64)a.size()), 1);
  EXPECT_EQ(takeAll(buffer.get()), a + "|");
}

TEST(RtspReplies, DescribeGivesTheControls) {
  const struct {
    const char* name;
    std::string reply;
    u32 state;
    // SETUP goes to the video control and PLAY to the session's. A relative control is joined to
    // the content base, or to the DESCRIBE URL with a slash put between; an absolute one replaces
    // the base, whatever the case of its scheme. A control ends at its first space, so "v1
    // RTSP/1.0" gives just v1.
    const char* setup;  // request line of the SETUP that follows
    const char* play;
  } cases[] = {
      {"content base", describeReply("Content-Base: rtsp://127.0.0.1:8554/test/\r\n", Sdp), RtspSettingUp,
       "SETUP rtsp://127.0.0.1:8554/test/stream=0 RTSP/1.0", "PLAY rtsp://127.0.0.1:8554/test/ RTSP/1.0"},
      {"no content base: the DESCRIBE URL", describeReply("", Sdp), RtspSettingUp,
       "SETUP rtsp://127.0.0.1:8554/test/stream=0 RTSP/1.0", "PLAY rtsp://127.0.0.1:8554/test RTSP/1.0"},
      {"absolute controls",
       describeReply("Content-Base: rtsp://127.0.0.1:8554/other/\r\n",
                     "v=0\r\na=control:rtsp://10.0.0.1/s\r\nm=video 0 RTP/AVP 96\r\na=control:RTSP://10.0.0.1/v\r\n"),
       RtspSettingUp, "SETUP RTSP://10.0.0.1/v RTSP/1.0", "PLAY rtsp://10.0.0.1/s RTSP/1.0"},
      {"no video", describeReply("", "v=0\r\nm=audio 0 RTP/AVP 0\r\na=control:a\r\n"), RtspDescribing, "", ""},
      {"video without control", describeReply("", "v=0\r\nm=video 0 RTP/AVP 96\r\nm=audio 0 RTP/AVP 0\r\na=control:a\r\n"),
       RtspDescribing, "", ""},
      {"bare line ends and a hostile control",
       describeReply("", "v=0\nm=video 0 RTP/AVP 96\na=control:v1 RTSP/1.0\r\nX-Injected: 1\n"), RtspSettingUp,
       "SETUP rtsp://127.0.0.1:8554/test/v1 RTSP/1.0", "PLAY rtsp://127.0.0.1:8554/test RTSP/1.0"},
      // 0xC0 0x8A: an overlong UTF-8 form of a line break, no UTF-8 at all; the
      // base is not taken.
      {"a content base hiding a line break",
       describeReply("Content-Base: rtsp://127.0.0.1:8554/x\xC0\x8AX-Injected:1/\r\n", Sdp), RtspSettingUp,
       "SETUP rtsp://127.0.0.1:8554/test/stream=0 RTSP/1.0", "PLAY rtsp://127.0.0.1:8554/test RTSP/1.0"},
      {"not a reply", "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 4\r\n\r\n", RtspDescribing, "", ""},
      {"refused", "RTSP/1.0 404 Stream Not Found\r\nCSeq: 0\r\n\r\n", RtspDescribing, "", ""},
  };
  for (const auto& c : cases) {
    auto client = makeClient("rtsp://127.0.0.1:8554/test");
    client->state = RtspDescribing;
    // Any value but 0 will do: it lets the reset to 0 after a good DESCRIBE be seen.
    client->lastRequestTime = 5;
    reply(client.get(), c.reply);
    EXPECT_EQ(client->state, c.state) << c.name;
    // The other cases stay in RtspDescribing and have no requests to compare, hence their empty
    // strings.
    if (c.state != RtspSettingUp) continue;
    EXPECT_EQ(client->lastRequestTime, 0) << c.name;
    std::string setup = request(client.get(), RtspSetup);
    EXPECT_EQ(setup.substr(0, setup.find("\r\n")), c.setup) << c.name;
    std::string play = request(client.get(), RtspPlay);
    EXPECT_EQ(play.substr(0, play.find("\r\n")), c.play) << c.name;
  }
}

TEST(RtspReplies, SetupPlayAndTeardown) {
  auto c = makeClient("rtsp://127.0.0.1:8554/test");
  c->state = RtspSettingUp;
  reply(c.get(), "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 7f3a\r\n\r\n");  // no Transport: not the SETUP reply
  EXPECT_EQ(c->state, RtspSettingUp);
  // The session id loses the space and tab before it and ends at the line break. The lines X and
  // ;timeout=60 have no colon and must not disturb the headers around them.
  reply(c.get(),
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP;unicast;client_port=50000-50001;server_port=6970-6971\r\n"
        "Session: \t7f3a\r\nX\r\n;timeout=60\r\n\r\n");
  EXPECT_EQ(c->state, RtspSetUp);
  EXPECT_STREQ(cString(c->sessionId), "7f3a");
  EXPECT_EQ(c->serverRtpPort, 6970);
  EXPECT_EQ(c->serverRtcpPort, 6971);
  EXPECT_EQ(c->ownSsrc, 0x80000001u);

  c->state = RtspStartingPlay;
  // CSeq is 2 here and in the next reply, so the headers decide: a 200 with Transport but no
  // Session or Range is not taken as the answer to PLAY.
  reply(c.get(), "RTSP/1.0 200 OK\r\nCSeq: 2\r\nTransport: x\r\n\r\n");
  EXPECT_EQ(c->state, RtspStartingPlay);
  reply(c.get(), "RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: 7f3a\r\nRange: npt=0-\r\n\r\n");
  EXPECT_EQ(c->state, RtspPlaying);
  EXPECT_STREQ(cString(c->reasonPhrase), "OK");
  EXPECT_EQ(c->lastReplyTime, 1000);

  c->state = RtspAwaitingTeardown;
  // Here CSeq does count: 4 is an answer to some earlier request, and only 5 ends the wait.
  c->teardownCseq = 5;
  reply(c.get(), "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n");
  EXPECT_EQ(c->state, RtspAwaitingTeardown);
  reply(c.get(), "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n");
  EXPECT_EQ(c->state, RtspTornDown);

  // Any refusal starts over with DESCRIBE.
  c->state = RtspStartingPlay;
  reply(c.get(), "RTSP/1.0 454 Session Not Found\r\nCSeq: 6\r\n\r\n");
  EXPECT_EQ(c->state, RtspDescribing);
  EXPECT_STREQ(cString(c->reasonPhrase), "Session Not Found");
  EXPECT_EQ(c->statusCode, 454);
}

TEST(RtspReplies, RequestsByteForByte) {
  auto c = makeClient("rtsp://127.0.0.1:8554/test");
  // The writer takes the client as const, so all four requests carry 3; moving the number on is
  // not its job.
  c->cseq = 3;
  c->contentBase = makeString("rtsp://127.0.0.1:8554/test/");
  c->mediaControl = makeString("stream=0");
  c->sessionId = makeString("abc");
  EXPECT_EQ(request(c.get(), RtspDescribe),
            "DESCRIBE rtsp://127.0.0.1:8554/test RTSP/1.0\r\nCSeq: 3\r\nAccept: application/sdp\r\n\r\n");
  EXPECT_EQ(request(c.get(), RtspSetup),
            "SETUP rtsp://127.0.0.1:8554/test/stream=0 RTSP/1.0\r\nCSeq: 3\r\nTransport: "
            "RTP/AVP/UDP;unicast;client_port=50000-50001\r\n\r\n");
  EXPECT_EQ(request(c.get(), RtspPlay),
            "PLAY rtsp://127.0.0.1:8554/test/ RTSP/1.0\r\nCSeq: 3\r\nSession: abc\r\nRange: npt=0.000-\r\n\r\n");
  // TEARDOWN and DESCRIBE use the URL as given, whereas PLAY uses the content base with its
  // closing slash.
  EXPECT_EQ(request(c.get(), RtspTeardown),
            "TEARDOWN rtsp://127.0.0.1:8554/test RTSP/1.0\r\nCSeq: 3\r\nSession: abc\r\n\r\n");
  // A leading slash does not restart at the root of the server: the control is still added after
  // /test, with one slash between them.
  c->mediaControl = makeString("/track1");
  c->contentBase = emptyString();
  std::string setup = request(c.get(), RtspSetup);
  EXPECT_EQ(setup.substr(0, setup.find("\r\n")), "SETUP rtsp://127.0.0.1:8554/test/track1 RTSP/1.0");
}

TEST(RtspReplies, UrlSchemeHostAndPort) {
  const struct {
    const char* url;
    u32 transport;
    // 0 when the URL names no port; no default is filled in here. Likewise the family is 0 when
    // the host is a name, not a numeric address, since parsing does not look names up.
    u16 port;
    u8 family;
  } cases[] = {
      {"rtsp://127.0.0.1:8554/test", 1, 8554, 4},
      {"rtspu://127.0.0.1:8554/test", 0, 8554, 4},
      {"rtsp://192.168.1.10/live", 1, 0, 4},
      {"rtsp://[0:0:0:0:0:0:0:1]:554/x", 1, 554, 6},
      {"rtsp://camera.local/x", 1, 0, 0},
      {"rtsp", 1, 0, 0},
  };
  for (const auto& c : cases) {
    String url = makeString(c.url);
    AddressRecord server;
    // Passed in without a value, so the parser has to set it for every URL, even the bare "rtsp".
    u32 transport;
    parseRtspUrl(&url, &server, &transport);
    EXPECT_EQ(transport, c.transport) << c.url;
    EXPECT_EQ(server.port, c.port) << c.url;
    EXPECT_EQ(server.family, c.family) << c.url;
  }
}
