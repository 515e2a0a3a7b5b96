// The MAVLink code against node-mavlink, the independent encoder and decoder
// (tests/peers), over loopback UDP and TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkNames.h"
#include "DroneLink/MavlinkTestSupport.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/NodePeer.h"
#include "DroneLink/StatusText.h"

namespace {

// Generous: a loaded two-core machine under the sanitizers.
const int DeadlineMs = 60000;

// Port and address go in network byte order. Port 0 is meaningful to bind, which then picks a free
// port.
sockaddr_in loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((u16)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A UDP socket on 127.0.0.1 at a port the system picks.
struct UdpEnd {
  int fd = -1;
  int port = 0;
  UdpEnd() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Asks for a 1 MiB receive buffer, because several tests wait for the peer's report before
    // they read, and hundreds of datagrams can queue up meanwhile. The system may grant less.
    int size = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = loopback(0);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t length = sizeof a;
    // The port was bound as 0, so the number actually chosen has to be read back before the peer
    // can be told where to send.
    getsockname(fd, (sockaddr*)&a, &length);
    port = ntohs(a.sin_port);
  }
  // The struct owns the descriptor. Helpers take a pointer to it, since a copy would close the
  // same descriptor a second time.
  ~UdpEnd() { close(fd); }
  void sendTo(int to, const std::vector<u8>& bytes) {
    sockaddr_in a = loopback(to);
    sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&a, sizeof a);
  }
  // The next datagram, or nothing by the deadline.
  std::optional<std::vector<u8>> receive(int timeoutMs = DeadlineMs) {
    pollfd p = {fd, POLLIN, 0};
    // poll gives 0 on a timeout and -1 on an error; both end as an empty result, so callers see a
    // missing datagram and not the cause.
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    // 65536 bytes exceed the largest UDP datagram, so recv cannot cut one short.
    std::vector<u8> bytes(65536);
    ssize_t n = recv(fd, bytes.data(), bytes.size(), 0);
    if (n < 0) return std::nullopt;
    bytes.resize((size_t)n);
    return bytes;
  }
};

// Pads the decoded bytes with zeros to the full payload size, so that a whole payload buffer can
// be compared at once. "0102" becomes 1, 2 and then zeros, which also checks that a cut version-2
// payload is filled up with zeros.
std::vector<u8> payloadOfHex(const std::string& hex) {
  Bytes b = fromHex(hex);
  b.resize(MavlinkMaxPayloadLength, 0);
  return b;
}

// Receives datagrams from the peer and frames each with a fresh record, as a
// datagram link does, until `count` frames have come out.
std::vector<MavlinkFrame> receiveFrames(UdpEnd* end, size_t count) {
  std::vector<MavlinkFrame> frames;
  // A datagram is drained completely before the count is tested again, so the result can hold more
  // than `count` frames. After a timeout it holds fewer. Callers therefore assert the exact size.
  while (frames.size() < count) {
    auto datagram = end->receive();
    if (!datagram) break;
    // A new record for each datagram keeps an unfinished frame at the end of one from swallowing
    // the start of the next.
    auto f = std::make_unique<MavlinkFrame>();
    i32 position = 0;
    for (;;) {
      // Each call resumes at the position the last one returned. A call that leaves `ready` unset
      // has used up the datagram without completing another frame.
      position = parseMavlinkBytes(f.get(), datagram->data(), position, (i32)datagram->size());
      if (!f->ready) break;
      frames.push_back(*f);
    }
  }
  return frames;
}

// Builds the JSON description of one frame for the peer. `fields` must already be JSON members
// without the outer braces, and may be empty; nothing is escaped. The text ends in the closing
// brace, which lets a caller insert further members just before it.
std::string frameSpec(const std::string& msg, const std::string& fields, int sysid, int compid, int seq, int version = 1) {
  return "{\"msg\":\"" + msg + "\",\"fields\":{" + fields + "},\"sysid\":" + std::to_string(sysid) +
         ",\"compid\":" + std::to_string(compid) + ",\"seq\":" + std::to_string(seq) +
         ",\"version\":" + std::to_string(version) + "}";
}

}  // namespace

// Compares our CRC_EXTRA values and names with the peer's tables, one id at a time. Ids that only
// one side knows are skipped, so minimum counts at the end of each pass keep an empty or misread
// table from passing.
TEST(MavlinkPeer, TablesAgreeWithNodeMavlink) {
  NodePeer peer;
  ASSERT_TRUE(peer.start("mavlink-tables.js", {}));
  size_t cursor = 0;
  auto tables = peer.next("tables", &cursor);
  ASSERT_TRUE(tables);
  // These are references into `tables`, which has to outlive them.
  const Json& magic = (*tables)["magic"];
  const Json& older = (*tables)["olderMagic"];

  // The mappings carry older definitions of two messages whose fields (and so
  // CRC_EXTRA) changed since: BATTERY_STATUS_V2 (node-mavlink) and ESC_INFO
  // (mavlink-mappings 1.0.0).
  const std::set<u32> newerDefinitions = {290, 369};
  int compared = 0;
  auto check = [&](const std::string& key, i64 nodeValue, const char* which) {
    u32 id = (u32)std::stoul(key);
    i32 ours = getMavlinkCrcExtra(id);
    bool inOurRuns = ours >= 0;
    if (!inOurRuns) return;  // ids outside the known runs stay unknown
    if (newerDefinitions.count(id)) {
      // The two values must differ here. Should the mappings catch up with the newer definition,
      // this fails and shows that the exception is no longer needed.
      EXPECT_NE(ours, nodeValue) << id;
      return;
    }
    EXPECT_EQ(ours, nodeValue) << which << " id " << id;
    compared++;
  };
  // The older mappings only fill in ids that node-mavlink lacks, so an id is compared once and
  // `compared` counts distinct ids.
  for (const auto& [key, value] : magic.fields) check(key, value.integer(), "node-mavlink");
  for (const auto& [key, value] : older.fields) {
    if (!magic.has(key)) check(key, value.integer(), "mavlink-mappings 1.0.0");
  }
  EXPECT_GE(compared, 260);
  // Ids the mappings know but the link does not: unknown.
  for (u32 id : {220u, 221u, 277u, 296u, 371u, 386u, 420u, 512u, 12915u}) EXPECT_EQ(getMavlinkCrcExtra(id), -1) << id;
  // The two mended rows are those node-mavlink uses.
  EXPECT_EQ(getMavlinkCrcExtra(282), magic["282"].integer());
  EXPECT_EQ(getMavlinkCrcExtra(396), magic["396"].integer());

  // Names wherever both name an id, except the rows shown differently.
  const std::set<i64> shownDifferently = {332, 12900};
  int named = 0;
  for (const auto& [key, names] : (*tables)["messageNames"].fields) {
    i64 id = std::stoll(key);
    String ours = getMavlinkMessageName(id);
    if (stringEqualsCString(ours, "Unrecognized message") || shownDifferently.count(id)) continue;
    bool found = false;
    // The peer may list several names for one id; matching one of them is enough.
    for (const Json& n : names.items) found |= stringEqualsCString(ours, n.str().c_str());
    EXPECT_TRUE(found) << id << " " << cString(ours);
    named++;
  }
  EXPECT_GE(named, 250);
  int commands = 0;
  for (const auto& [key, names] : (*tables)["commandNames"].fields) {
    const char* ours = getMavCmdName(std::stoll(key));
    // A command we do not name is not an error here; only names that we do give are held against
    // the peer's.
    if (!ours) continue;
    bool found = false;
    for (const Json& n : names.items) found |= n.str() == ours;
    EXPECT_TRUE(found) << key << " " << ours;
    commands++;
  }
  EXPECT_GE(commands, 150);
}

// node-mavlink writes a long stream over TCP: MAVLink 1 and 2 frames of every
// kind it knows, version-2 payloads cut, random sender ids and sequences,
// signed frames, garbage and false start bytes. Framed in random read sizes,
// exactly its frames come out, in order.
TEST(MavlinkPeer, StreamFromNodeMavlinkFramesExactly) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--tcp-listen"}, &cursor);
  ASSERT_GT(port, 0);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  ASSERT_EQ(connect(fd, (sockaddr*)&a, sizeof a), 0);
  // Waits until the peer has accepted the connection before asking it to write the stream.
  ASSERT_TRUE(peer.next("connected", &cursor));
  // The fixed seed makes the same stream come back on each run, so a failure can be repeated.
  peer.command("{\"op\":\"mixed-stream\",\"count\":4000,\"seed\":20261214}");
  std::vector<u8> stream;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, DeadlineMs), 1);
    u8 buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GE(n, 0);
    // Zero bytes means that the peer has closed its side, which is how the end of the stream is
    // known.
    if (n == 0) break;
    stream.insert(stream.end(), buffer, buffer + n);
  }
  close(fd);
  auto sent = peer.next("sent", &cursor);
  ASSERT_TRUE(sent);
  // Settles that the whole stream arrived before any framing is judged; otherwise lost bytes would
  // look like a framing error.
  ASSERT_EQ((size_t)(*sent)["bytes"].integer(), stream.size());
  std::vector<Json> all = peer.all("expected");
  ASSERT_EQ(all.size(), 4000u);
  // Frames of ids the link does not know, or knows with another CRC_EXTRA,
  // are skipped like garbage.
  std::vector<Json> expected;
  for (const Json& e : all) {
    // An unknown id gives -1, which equals no CRC_EXTRA byte, so this one comparison drops both
    // unknown ids and ids with another value.
    if (e.has("extra") && getMavlinkCrcExtra((u32)e["msgid"].integer()) == e["extra"].integer()) expected.push_back(e);
  }
  EXPECT_GT(expected.size(), 3000u);

  // Read sizes from one byte up, mostly small.
  TestRandom random(7);
  std::vector<int> pieces;
  // Three pieces in four are 1 to 16 bytes and the rest 1 to 600, so cuts fall inside headers,
  // payloads and checksums as well as across several frames. The added 1 rules out empty reads.
  for (int i = 0; i < 5000; i++) pieces.push_back(1 + (int)random.below(random.below(4) ? 16 : 600));
  auto frames = frameInPieces(stream, pieces);
  ASSERT_EQ(frames.size(), expected.size());
  // Indexed by the version number itself, 1 or 2; slot 0 stays unused.
  int versions[3] = {};
  for (size_t i = 0; i < frames.size(); i++) {
    const Json& e = expected[i];
    const FramedMessage& f = frames[i];
    ASSERT_EQ(f.version, e["version"].integer()) << i;
    EXPECT_EQ(f.sequence, e["seq"].integer()) << i;
    // The system id is the high byte and the component id the low one: system 1, component 1 gives
    // 257.
    EXPECT_EQ(f.senderIds, e["sysid"].integer() << 8 | e["compid"].integer()) << i;
    EXPECT_EQ(f.messageId, (u32)e["msgid"].integer()) << i;
    EXPECT_EQ(f.payload, payloadOfHex(e["payload"].str())) << i;
    // The peer's hex text has two characters per byte. This is the length on the wire, without the
    // zeros that fill the buffer.
    EXPECT_EQ(f.payloadLength, (int)e["payload"].str().size() / 2) << i;
    EXPECT_EQ(f.checksum, e["checksum"].integer()) << i;
    versions[f.version]++;
  }
  // Both versions must be well represented, or the checks above would say little about one of
  // them.
  EXPECT_GT(versions[1], 500);
  EXPECT_GT(versions[2], 2000);
}

// Our writer's frames, sent over UDP, decode in node-mavlink with the same
// fields; sequence numbers run on across the wrap.
TEST(MavlinkPeer, NodeMavlinkDecodesWhatWeWrite) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  u8 buffer[1000];
  ByteWriter out = makeByteWriter(buffer, sizeof buffer);
  // Five frames from 253 get the numbers 253, 254, 255, 0 and 1, so the wrap falls in the middle.
  u8 sequence = 253;
  const u16 senderIds = (183 << 8) | 0;
  auto stats = std::make_unique<LinkStatistics>();
  // Fields lie in wire order: four bytes of custom mode, then type 6, autopilot 8, base mode 192,
  // status 4 and version 3.
  u8 heartbeat[9] = {0, 0, 0, 0, 6, 8, 192, 4, 3};
  ByteWriter heartbeatPayload = makeByteWriter(heartbeat, 9);
  // The array was filled directly, so the position is moved past its nine bytes by hand, as if
  // they had been written through the writer.
  heartbeatPayload.position = 9;
  writeMavlinkMessage(0, 0, &heartbeatPayload, &out, &sequence, senderIds, stats.get(), 1);
  sendCommandLong(400, 1, 21196, 0, 0, 0, 0, 0, 0x0101, &out, &sequence, senderIds, stats.get(), 2);
  // Both coordinates are too large for a 32-bit float to hold exactly, so passing them through one
  // on the way would change them and fail the comparison below.
  sendCommandInt(192, -1, 0, 0, 0, 473977418, 85455939, 488.5f, 0x0101, 6, 0, 1, &out, &sequence, senderIds,
                 stats.get(), 3);
  // The target packs both ids: 0x0154 is system 1, component 0x54, which is 84. The NaN rate has
  // to survive as NaN.
  sendGimbalDeviceSetAttitude(0.7071f, 0, 0.7071f, 0, NAN, 0.25f, -0.5f, 12, 0x0154, &out, &sequence, senderIds,
                              stats.get(), 4);
  // GIMBAL_MANAGER_SET_ATTITUDE (282): flags, q[4], three rates, target, device.
  u8 manager[35] = {};
  // The size is 4 bytes of flags, 7 floats of 4 bytes and 3 single bytes: 4 + 28 + 3 = 35.
  ByteWriter managerPayload = makeByteWriter(manager, sizeof manager);
  writeU32Le(4, &managerPayload);
  for (f32 v : {1.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.2f, 0.3f}) writeF32Le(v, &managerPayload);
  writeByte(1, &managerPayload);
  writeByte(154, &managerPayload);
  writeByte(0, &managerPayload);
  writeMavlinkMessage(0, 282, &managerPayload, &out, &sequence, senderIds, stats.get(), 5);
  // All five frames travel in one datagram, so the peer also has to find where each ends.
  us.sendTo(port, std::vector<u8>(buffer, buffer + out.position));

  std::vector<Json> packets;
  for (int i = 0; i < 5; i++) {
    auto p = peer.next("packet", &cursor);
    ASSERT_TRUE(p) << "node-mavlink received " << i << " packets";
    packets.push_back(*p);
  }
  EXPECT_TRUE(peer.all("crc-error").empty());
  const struct {
    int msgid;
    int version;
    int payloadLength;
  } framing[] = {{0, 1, 9}, {76, 1, 33}, {75, 1, 35}, {284, 2, 32}, {282, 2, 35}};
  // Ids above 255 do not fit the one-byte id of version 1, hence version 2 for 284 and 282. The 35
  // bytes expected of 282 include its last byte, a zero, so the writer is held to sending payloads
  // uncut.
  for (int i = 0; i < 5; i++) {
    const Json& p = packets[(size_t)i];
    EXPECT_EQ(p["msgid"].integer(), framing[i].msgid);
    EXPECT_EQ(p["version"].integer(), framing[i].version);
    EXPECT_EQ(p["payloadLength"].integer(), framing[i].payloadLength);
    EXPECT_EQ(p["seq"].integer(), (253 + i) % 256);
    EXPECT_EQ(p["sysid"].integer(), 183);
    EXPECT_EQ(p["compid"].integer(), 0);
  }
  const Json& hb = packets[0]["fields"];
  EXPECT_EQ(hb["type"].integer(), 6);
  EXPECT_EQ(hb["autopilot"].integer(), 8);
  EXPECT_EQ(hb["base_mode"].integer(), 192);
  EXPECT_EQ(hb["system_status"].integer(), 4);
  EXPECT_EQ(hb["mavlink_version"].integer(), 3);
  const Json& longCommand = packets[1]["fields"];
  EXPECT_EQ(longCommand["command"].integer(), 400);
  EXPECT_EQ(longCommand["param1"].number, 1);
  EXPECT_EQ(longCommand["param2"].number, 21196);
  EXPECT_EQ(longCommand["target_system"].integer(), 1);
  EXPECT_EQ(longCommand["target_component"].integer(), 1);
  EXPECT_EQ(longCommand["confirmation"].integer(), 0);
  const Json& intCommand = packets[2]["fields"];
  EXPECT_EQ(intCommand["command"].integer(), 192);
  EXPECT_EQ(intCommand["param1"].number, -1);
  EXPECT_EQ(intCommand["x"].integer(), 473977418);
  EXPECT_EQ(intCommand["y"].integer(), 85455939);
  EXPECT_EQ(intCommand["z"].number, 488.5);
  EXPECT_EQ(intCommand["frame"].integer(), 6);
  EXPECT_EQ(intCommand["current"].integer(), 0);
  EXPECT_EQ(intCommand["autocontinue"].integer(), 1);
  const Json& gimbal = packets[3]["fields"];
  // 0.7071 has no exact binary form, so the float sent differs slightly from the double here.
  // Values such as 0.25 and 488.5 are exact and are compared for equality.
  EXPECT_NEAR(gimbal["q"].items[0].number, 0.7071, 1e-6);
  EXPECT_NEAR(gimbal["q"].items[2].number, 0.7071, 1e-6);
  // JSON has no NaN number, so the peer reports it as a string.
  EXPECT_EQ(gimbal["angular_velocity_x"].str(), "NaN");
  EXPECT_EQ(gimbal["angular_velocity_y"].number, 0.25);
  EXPECT_EQ(gimbal["angular_velocity_z"].number, -0.5);
  EXPECT_EQ(gimbal["flags"].integer(), 12);
  EXPECT_EQ(gimbal["target_system"].integer(), 1);
  EXPECT_EQ(gimbal["target_component"].integer(), 0x54);
  const Json& managerFields = packets[4]["fields"];
  EXPECT_EQ(managerFields["flags"].integer(), 4);
  EXPECT_EQ(managerFields["target_component"].integer(), 154);
  // The writer enters its own frames in the statistics it is given; all five carry the same sender
  // ids and so share one entry.
  EXPECT_EQ(stats->entries[0].received, 5u);
}

// node-mavlink's GIMBAL_MANAGER_SET_ATTITUDE passes our checksum, with its
// published CRC_EXTRA and with the older 252.
TEST(MavlinkPeer, GimbalManagerSetAttitudeFromNodeMavlinkPassesOurs) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  std::string fields = "\"flags\":4,\"target_system\":1,\"target_component\":154,\"q\":[1,0,0,0]";
  std::string published = frameSpec("GIMBAL_MANAGER_SET_ATTITUDE", fields, 1, 1, 10, 2);
  std::string older = published;
  // Inserted before the closing brace, this member makes the peer compute the checksum with the
  // given CRC_EXTRA in place of its own.
  older.insert(older.size() - 1, ",\"magic\":252");
  std::string wrong = published;
  wrong.insert(wrong.size() - 1, ",\"magic\":7");
  peer.command("{\"op\":\"send\",\"to\":" + std::to_string(us.port) + ",\"frames\":[" + published + "," + wrong + "," +
               older + "]}");
  // If the wrong frame were accepted, three would come out: either this returns more than two, or
  // one is left for the last check to find.
  auto frames = receiveFrames(&us, 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].messageId, 282u);
  EXPECT_EQ(frames[1].messageId, 282u);
  // Flags take 4 bytes, the quaternion 16 and the rates 12, so the target system is at 32 and the
  // target component at 33.
  EXPECT_EQ(frames[1].payload[33], 154);
  // The wrong one, between them, was dropped: nothing else is waiting.
  EXPECT_FALSE(us.receive(200));
}

// Texts of up to 256 characters in 50-character chunks from two senders,
// interleaved, come back whole.
TEST(MavlinkPeer, StatusTextChunksFromTwoSendersJoin) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  std::string longText;
  for (int i = 0; longText.size() < 256; i++) longText += "Preflight check " + std::to_string(i) + "; ";
  // Exactly 256 characters need six chunks, five of 50 and a last one of 6.
  longText.resize(256);
  const struct {
    int sysid;
    std::string text;
    int id;
  } texts[] = {
      {1, longText, 11},
      {2, std::string(120, 'x') + " done", 12},
      {1, "Armed", 0},
      {2, std::string(50, 'y'), 13},
      {1, "EKF3 IMU0 is using GPS", 14},
  };
  std::string list;
  for (const auto& t : texts) {
    if (!list.empty()) list += ",";
    // The texts go into the JSON unescaped, so they must not contain quotes or backslashes.
    list += "{\"sysid\":" + std::to_string(t.sysid) + ",\"compid\":1,\"id\":" + std::to_string(t.id) +
            ",\"severity\":4,\"text\":\"" + t.text + "\"}";
  }
  peer.command("{\"op\":\"statustext\",\"to\":" + std::to_string(us.port) + ",\"texts\":[" + list + "]}");
  // The peer reports how many frames it made of the texts, which spares the test from repeating
  // the chunking rule.
  auto done = peer.next("texts", &cursor);
  ASSERT_TRUE(done);
  auto frames = receiveFrames(&us, (size_t)(*done)["frames"].integer());
  ASSERT_EQ(frames.size(), (size_t)(*done)["frames"].integer());
  auto ring = std::make_unique<StatusTextRing>();
  for (const MavlinkFrame& f : frames) {
    ASSERT_EQ(f.messageId, 253u);
    // In STATUSTEXT the severity is byte 0, the text bytes 1 to 50, the id bytes 51 and 52 with
    // the low byte first, and the chunk number byte 53. A sender may cut trailing zeros, so this
    // relies on the payload being zero past its length.
    appendStatusTextChunk(f.senderIds, (u16)(f.payload[51] | f.payload[52] << 8), f.payload[53], f.payload[0],
                          f.payload + 1, ring.get(), 1);
  }
  // Interleaving decides which text is finished first, so order is ignored. A multiset still
  // notices a text that is missing, doubled or unexpected.
  std::multiset<std::pair<int, std::string>> got, want;
  // The index is a u8 that goes from 255 back to 0, so the walk tests for inequality with `head`,
  // not for being below it.
  for (u8 i = ring->tail; i != ring->head; i++) {
    const StatusTextEntry& e = ring->entries[i];
    got.insert({e.senderIds >> 8, std::string((const char*)e.text, e.length)});
    EXPECT_EQ(e.severity, 4);
  }
  for (const auto& t : texts) want.insert({t.sysid, t.text});
  EXPECT_EQ(got, want);
}

// 900 frames with every tenth number left out span about 1000 numbers, hence a share of 90
// percent.
TEST(MavlinkPeer, LinkStatisticsOfAPeerThatSkipsEveryTenthNumber) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  peer.command("{\"op\":\"sequence\",\"to\":" + std::to_string(us.port) +
               ",\"count\":900,\"skip\":10,\"msg\":\"HEARTBEAT\",\"sysid\":1,\"compid\":1}");
  auto frames = receiveFrames(&us, 900);
  ASSERT_EQ(frames.size(), 900u);
  auto stats = std::make_unique<LinkStatistics>();
  // The two updates enclose a measuring interval of one second, in microseconds. Frames have to be
  // recorded between them to count towards its share and rate.
  updateLinkStatistics(stats.get(), 1000000);
  for (const MavlinkFrame& f : frames) {
    recordMavlinkMessageStats(f.senderIds, f.sequence, f.messageId, f.payload, f.payloadLength, f.frameLength,
                              stats.get(), 1500000);
  }
  updateLinkStatistics(stats.get(), 2000000);
  EXPECT_EQ(stats->entries[0].receivedPercentage, 90);
  EXPECT_EQ(stats->entries[0].received, 900u);
  // A version-1 HEARTBEAT is 17 bytes long: 6 of header, 9 of payload and 2 of checksum. That
  // makes 15300 bytes in the one second.
  EXPECT_EQ(stats->entries[0].bytesPerSecond, 900 * 17);
}

// A link that swaps and doubles frames: lost are only the numbers the peer
// never sent; the late and the copies are counted apart and raise no share.
TEST(MavlinkPeer, LinkStatisticsOfAPeerThatSwapsAndDoublesFrames) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  peer.command("{\"op\":\"sequence\",\"to\":" + std::to_string(us.port) +
               ",\"count\":900,\"skip\":10,\"swap\":20,\"duplicate\":25,\"msg\":\"HEARTBEAT\"}");
  auto sent = peer.next("sent", &cursor);
  ASSERT_TRUE(sent);
  // The peer's own counts are the reference, so the test need not work out where skips, swaps and
  // copies fall.
  i64 skipped = (*sent)["skipped"].integer(), swapped = (*sent)["swapped"].integer();
  i64 duplicated = (*sent)["duplicated"].integer();
  // Without at least one swap and one copy, the comparisons below could pass with zeros on both
  // sides.
  ASSERT_GT(swapped, 0);
  ASSERT_GT(duplicated, 0);
  // Copies are complete frames and come out of the framing like the rest.
  auto frames = receiveFrames(&us, (size_t)(900 + duplicated));
  ASSERT_EQ(frames.size(), (size_t)(900 + duplicated));
  auto stats = std::make_unique<LinkStatistics>();
  updateLinkStatistics(stats.get(), 1000000);
  for (const MavlinkFrame& f : frames) {
    recordMavlinkMessageStats(f.senderIds, f.sequence, f.messageId, f.payload, f.payloadLength, f.frameLength,
                              stats.get(), 1500000);
  }
  updateLinkStatistics(stats.get(), 2000000);
  const LinkStatsEntry& e = stats->entries[0];
  // A swapped frame first leaves a gap, as 6 does in the order 5, 7, 6. Once it arrives it must no
  // longer count as lost, which leaves just the skipped numbers.
  EXPECT_EQ(e.lost, (u32)skipped);
  EXPECT_EQ(e.late, (u32)swapped);
  EXPECT_EQ(e.duplicates, (u32)duplicated);
  EXPECT_EQ(e.received, (u32)(900 + duplicated));
  // Copies are in `received` but not in the share: 36 of them among 1000 numbers would otherwise
  // raise it from 90 to 93.
  EXPECT_EQ(e.receivedPercentage, 90);
}

// 21 senders, 51 kinds of message from one sender, and COMMAND_LONGs split
// by command and target, all written by node-mavlink.
TEST(MavlinkPeer, LinkStatisticsRecycleSendersAndKinds) {
  NodePeer peer;
  size_t cursor = 0;
  int port = startMavlinkPeer(&peer, {"--udp"}, &cursor);
  ASSERT_GT(port, 0);
  UdpEnd us;
  std::string frames;
  // Puts a comma before each frame but the first, so that the list can be placed between JSON
  // brackets.
  auto add = [&](const std::string& frame) { frames += (frames.empty() ? "" : ",") + frame; };
  for (int sender = 1; sender <= 21; sender++) add(frameSpec("HEARTBEAT", "", sender, 1, 0));
  // Sender 50 sends 51 kinds: the first message id again last but one.
  const char* kinds[] = {"SYS_STATUS", "SYSTEM_TIME", "GPS_RAW_INT", "ATTITUDE", "GLOBAL_POSITION_INT", "VFR_HUD"};
  int sequence = 0;
  for (int i = 0; i < 50; i++) {
    std::string fields = "\"command\":" + std::to_string(1000 + i) + ",\"target_system\":1";
    // Six different messages and then 44 COMMAND_ACKs, for commands 1006 to 1049, make 50 kinds:
    // acknowledgements of different commands count as different kinds.
    add(i < 6 ? frameSpec(kinds[i], "", 50, 1, sequence++) : frameSpec("COMMAND_ACK", fields, 50, 1, sequence++));
  }
  add(frameSpec("SYS_STATUS", "", 50, 1, sequence++));
  // The 51st kind, one more than an entry keeps. SYS_STATUS was just seen again, so SYSTEM_TIME is
  // now the kind unseen for longest.
  add(frameSpec("HEARTBEAT", "", 50, 1, sequence++));
  // Four frames but three kinds: 400 to system 1 comes twice, while another command or another
  // target system starts a kind of its own.
  for (auto [command, target] : {std::pair{400, 1}, {511, 1}, {400, 1}, {400, 2}}) {
    add(frameSpec("COMMAND_LONG",
                  "\"command\":" + std::to_string(command) + ",\"target_system\":" + std::to_string(target) +
                      ",\"target_component\":1",
                  60, 1, sequence++));
  }
  peer.command("{\"op\":\"send\",\"to\":" + std::to_string(us.port) + ",\"datagrams\":\"one\",\"frames\":[" + frames +
               "]}");
  auto received = receiveFrames(&us, 21 + 52 + 4);
  ASSERT_EQ(received.size(), 21u + 52u + 4u);
  auto stats = std::make_unique<LinkStatistics>();
  u64 now = 1000;
  for (const MavlinkFrame& f : received) {
    // The time advances with each frame, so which sender or kind is the oldest is never a tie.
    recordMavlinkMessageStats(f.senderIds, f.sequence, f.messageId, f.payload, f.payloadLength, f.frameLength,
                              stats.get(), now++);
  }
  // 23 senders were heard and 20 entries are kept, so three had to give way.
  EXPECT_EQ(stats->entryCount, 20);
  std::set<int> senders;
  for (int i = 0; i < stats->entryCount; i++) senders.insert(stats->entries[i].senderIds >> 8);
  // Sender 1 made room for 21, then 2 for 50 and 3 for 60.
  EXPECT_EQ(senders.count(1) + senders.count(2) + senders.count(3), 0u);
  EXPECT_EQ(senders.count(21) + senders.count(50) + senders.count(60), 3u);
  const LinkStatsEntry* fifty = nullptr;
  const LinkStatsEntry* sixty = nullptr;
  // Recycling decides where an entry ends up, so both are looked up by system id and not by a
  // fixed index.
  for (int i = 0; i < stats->entryCount; i++) {
    if (stats->entries[i].senderIds >> 8 == 50) fifty = &stats->entries[i];
    if (stats->entries[i].senderIds >> 8 == 60) sixty = &stats->entries[i];
  }
  ASSERT_TRUE(fifty && sixty);
  EXPECT_EQ(fifty->kindCount, 50);
  EXPECT_EQ(fifty->kinds[0].messageId, 1u);  // SYS_STATUS seen again kept its place
  EXPECT_EQ(fifty->kinds[0].count, 2u);
  EXPECT_EQ(fifty->kinds[1].messageId, 0u);  // the HEARTBEAT took SYSTEM_TIME's
  EXPECT_EQ(fifty->heartbeatSeen, 1);
  EXPECT_EQ(sixty->kindCount, 3);
  // The repeated command 400 to system 1 is counted in its first slot and opens no new one.
  EXPECT_EQ(sixty->kinds[0].count, 2u);
  EXPECT_EQ(sixty->kinds[0].detail, 400);
  EXPECT_EQ(sixty->kinds[1].detail, 511);
  // The third kind is command 400 again, told apart by its target: 0x0201 is system 2, component
  // 1.
  EXPECT_EQ(sixty->kinds[2].targetIds, 0x0201);
}
