/*
 * Checks RTP header parsing, RTCP reports and sequence tracking on hand-built bytes, with no
 * socket and with the time passed in as a number. Two trackers are covered: RtpSource keeps the
 * per-sender counts that the receiver reports are written from, while VideoSequence decides for
 * each packet whether the picture stream goes on, is cleared or ignores it. The report test
 * carries state from one report to the next, so its steps must stay in order.
 */
#include "Cameras/RtpReceive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Foundation/ByteWriter.h"

namespace {

// Writes the 12 fixed header bytes, big-endian with a zero timestamp. CSRCs, extension and padding
// belong in rest, and the caller must set the matching bits in first.
std::vector<u8> rtpPacket(u8 first, u16 sequence, u32 ssrc, std::vector<u8> rest) {
  std::vector<u8> p = {first, 96, (u8)(sequence >> 8), (u8)sequence, 0, 0, 0, 0,
                       (u8)(ssrc >> 24), (u8)(ssrc >> 16), (u8)(ssrc >> 8), (u8)ssrc};
  p.insert(p.end(), rest.begin(), rest.end());
  return p;
}

// Has no bounds check, so the size of a report is asserted before its words are read.
u32 be32(const std::vector<u8>& b, size_t at) {
  return (u32)b[at] << 24 | (u32)b[at + 1] << 16 | (u32)b[at + 2] << 8 | b[at + 3];
}

// Feeds sequence numbers to a fresh source (after its probation packets).
RtpSource sourceAfter(const std::vector<int>& sequences) {
  RtpSource s{};
  for (int sequence : sequences) updateRtpSourceSequence(&s, (u16)sequence);
  return s;
}

// Writing a report also moves the table on: the next one covers only what has arrived since, so
// two calls in a row give different bytes.
std::vector<u8> report(RtpSourceTable* table, u64 now) {
  std::vector<u8> out(6000);
  ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
  writeRtcpReceiverReport(table, 0x80000001u, now, &w);
  out.resize((size_t)w.position);
  return out;
}

}  // namespace

TEST(RtpReceive, HeaderGivesThePayloadBounds) {
  // The end is exclusive. With two CSRCs and a 2-word extension the payload starts at 12 + 2 * 4 +
  // 4 + 2 * 4 = 32; with a padding count of 3 a 17-byte packet ends at 14.
  const struct {
    const char* name;
    std::vector<u8> packet;
    i32 start, end;
  } cases[] = {
      {"plain", rtpPacket(0x80, 1, 7, {0x65, 1, 2}), 12, 15},
      {"two CSRCs and an extension of 2 words",
       rtpPacket(0x92, 1, 7, {0, 0, 0, 1, 0, 0, 0, 2, 0xBE, 0xDE, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x65, 9}), 32, 34},
      {"padding", rtpPacket(0xA0, 1, 7, {0x65, 9, 0, 0, 3}), 12, 14},
      {"padding covering the payload", rtpPacket(0xA0, 1, 7, {0x65, 2}), 12, 12},
      {"padding count past the start", rtpPacket(0xA0, 1, 7, {0x65, 200}), 12, 12},
      {"CSRC count past the end", rtpPacket(0x8F, 1, 7, {0x65}), 12, 13},
      {"extension length past the end", rtpPacket(0x90, 1, 7, {0, 0, 0xFF, 0xFF, 0x65}), 17, 17},
  };
  // Counts that overrun the packet still return 1 but keep the bounds inside it: too much padding
  // gives an empty payload at 12, 15 CSRCs in 13 bytes are passed over, and an overlong extension
  // leaves start and end both at 17.
  for (const auto& c : cases) {
    RtpPacketView v;
    ASSERT_EQ(readRtpPacket(c.packet.data(), (i32)c.packet.size(), &v), 1) << c.name;
    EXPECT_EQ(v.sequence, 1) << c.name;
    EXPECT_EQ(v.ssrc, 7u) << c.name;
    EXPECT_EQ(v.start, c.start) << c.name;
    EXPECT_EQ(v.end, c.end) << c.name;
  }
  std::vector<u8> shortOne(11, 0x80);
  RtpPacketView v;
  EXPECT_EQ(readRtpPacket(shortOne.data(), 11, &v), 0);
}

TEST(RtpReceive, SenderSequenceAccounting) {
  const struct {
    const char* name;
    std::vector<int> sequences;
    // In the gap case counting begins at 2, so 2 to 8 spans 7 numbers, of which 3 arrived and 4
    // are lost. A repeat counts as received, which makes 4 against a span of 3, and lost stays at
    // 0 instead of wrapping below it.
    u32 received, lost, cycles, highest;
  } cases[] = {
      {"probation holds the first packet back", {10, 11, 12}, 2, 0, 0, 12},
      {"wrap counts no loss", {65534, 65535, 0, 1}, 3, 0, 1, 1},
      {"gap", {1, 2, 3, 8}, 3, 4, 0, 8},
      {"repeat counts no loss", {1, 2, 3, 3, 4}, 4, 0, 0, 4},
      {"reordering counts no loss", {1, 2, 3, 5, 4, 6}, 5, 0, 0, 6},
      {"a stray far packet is held back", {1, 2, 3, 40000, 4}, 3, 0, 0, 4},
      {"two after a far jump restart the count", {1, 2, 3, 40000, 40001, 40002}, 2, 0, 0, 40002},
      {"a broken probation starts again", {5, 9, 10, 11}, 2, 0, 0, 11},
  };
  // A far number waits for its successor: 40000 alone changes nothing, but 40001 after it restarts
  // the count at 1 and 40002 makes it 2.
  for (const auto& c : cases) {
    RtpSource s = sourceAfter(c.sequences);
    EXPECT_EQ(s.received, c.received) << c.name;
    EXPECT_EQ(s.lost, c.lost) << c.name;
    EXPECT_EQ(s.cycles, c.cycles) << c.name;
    EXPECT_EQ(s.highestSequence, c.highest) << c.name;
  }
}

TEST(RtpReceive, ReceiverReportBlocks) {
  auto table = std::make_unique<RtpSourceTable>();
  RtpSource* a = findOrAddRtpSource(table.get(), 0xA);
  RtpSource* b = findOrAddRtpSource(table.get(), 0xB);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(findOrAddRtpSource(table.get(), 0xA), a);
  // A: 90 of 100 arrive (every tenth lost); B: 5 in order.
  updateRtpSourceSequence(a, 999);
  // 999 is used up by probation. Numbers ending in 5 are skipped, so the last one, 1099, does
  // arrive and is the highest.
  for (int i = 0; i < 100; ++i) {
    if (i % 10 != 5) updateRtpSourceSequence(a, (u16)(1000 + i));
  }
  // 65533 goes to probation; 65534, 65535, 0, 1 and 2 are the five counted, with one wrap among
  // them.
  for (int i = 0; i < 6; ++i) updateRtpSourceSequence(b, (u16)(65533 + i));
  // A sender report for B: LSR is the middle 32 bits, DLSR 1/65536 s units.
  std::vector<u8> sr = {0x80, 200, 0, 6, 0, 0, 0, 0xB, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<u8> compound = {0x81, 202, 0, 1, 0, 0, 0, 0xC};  // SDES before it
  compound.insert(compound.end(), sr.begin(), sr.end());
  // The length field counts 32-bit words less one: 1 steps over the 8 bytes of SDES, and 6 covers
  // the 28 of the sender report. The SDES sender 0xC gets no entry in the table.
  readRtcpPackets(table.get(), compound.data(), (i32)compound.size(), 1000000);
  EXPECT_EQ(table->count, 2);
  std::vector<u8> rr = report(table.get(), 1500000);
  ASSERT_EQ(rr.size(), 8u + 2 * 24);
  EXPECT_EQ(rr[0], 0x82);
  EXPECT_EQ(rr[1], 201);
  EXPECT_EQ(rr[2] << 8 | rr[3], 13);
  EXPECT_EQ(be32(rr, 4), 0x80000001u);
  EXPECT_EQ(be32(rr, 8), 0xAu);
  EXPECT_EQ(rr[12], 10 * 256 / 100);
  EXPECT_EQ(be32(rr, 12) & 0xFFFFFF, 10u);
  EXPECT_EQ(be32(rr, 16), 1099u);          // cycles 0, highest 1099
  EXPECT_EQ(be32(rr, 24), 0u);             // LSR: no sender report from A
  EXPECT_EQ(be32(rr, 28), 0u);
  EXPECT_EQ(be32(rr, 32), 0xBu);
  EXPECT_EQ(rr[36], 0);
  EXPECT_EQ(be32(rr, 40), 0x10002u);       // one wrap, highest 2
  EXPECT_EQ(be32(rr, 48), 0x33445566u);
  // 1024 / 15625 is 65536 / 1000000 in lowest terms, which keeps the product within 32 bits; half
  // a second gives 32768.
  EXPECT_EQ(be32(rr, 52), 500000u * 1024 / 15625);

  // Only B hears more: one block, and A's fraction counts from the last report.
  updateRtpSourceSequence(b, 3);
  rr = report(table.get(), 2000000);
  ASSERT_EQ(rr.size(), 8u + 24);
  EXPECT_EQ(rr[0], 0x81);
  EXPECT_EQ(be32(rr, 8), 0xBu);
  EXPECT_EQ(rr.size(), 32u);
  // Nobody was heard since the last report, so only the 8-byte header with a block count of 0 is
  // written.
  rr = report(table.get(), 2500000);
  EXPECT_EQ(rr.size(), 8u);
  EXPECT_EQ(rr[0], 0x80);
}

TEST(RtpReceive, TableHoldsThirtyTwoSenders) {
  auto table = std::make_unique<RtpSourceTable>();
  for (u32 i = 0; i < RtpSourceCapacity; ++i) EXPECT_NE(findOrAddRtpSource(table.get(), i), nullptr);
  EXPECT_EQ(findOrAddRtpSource(table.get(), 99), nullptr);
  // A sender report from an unknown sender must not grow a full table either.
  std::vector<u8> sr(28, 0);
  sr[0] = 0x80;
  sr[1] = 200;
  sr[3] = 6;
  sr[7] = 99;
  readRtcpPackets(table.get(), sr.data(), (i32)sr.size(), 5);
  EXPECT_EQ(table->count, RtpSourceCapacity);
}

TEST(RtpReceive, VideoSequenceSteps) {
  const struct {
    const char* name;
    std::vector<int> sequences;
    std::vector<u32> steps;
    i64 lost;
    int clears;
  } cases[] = {
      {"wrap", {65535, 0}, {VideoSequenceInOrder, VideoSequenceInOrder}, 0, 0},
      {"zero is an ordinary number", {0, 5}, {VideoSequenceInOrder, VideoSequenceInOrder}, 4, 0},
      {"repeat", {7, 7}, {VideoSequenceInOrder, VideoSequenceLate}, 0, 0},
      {"late makes good its loss", {1, 3, 2}, {VideoSequenceInOrder, VideoSequenceInOrder, VideoSequenceLate}, 0, 0},
      {"gap of 100 keeps the stream", {1, 102}, {VideoSequenceInOrder, VideoSequenceInOrder}, 100, 0},
      {"gap above 100 clears it", {1, 103}, {VideoSequenceInOrder, VideoSequenceInOrder}, 101, 1},
      {"stray then back", {1, 30000, 2}, {VideoSequenceInOrder, VideoSequenceStray, VideoSequenceInOrder}, 0, 0},
      {"restart", {1, 30000, 30001, 30002},
       {VideoSequenceInOrder, VideoSequenceStray, VideoSequenceRestart, VideoSequenceInOrder}, 0, 1},
  };
  for (const auto& c : cases) {
    // Unlike RtpSource there is no probation: the first number is in order at once, even when it
    // is 0.
    VideoSequence s{};
    i64 lost = 0;
    int clears = 0;
    for (size_t i = 0; i < c.sequences.size(); ++i) {
      VideoSequenceResult r = stepVideoSequence(&s, (u16)c.sequences[i]);
      EXPECT_EQ(r.step, c.steps[i]) << c.name << " #" << i;
      lost += r.lostChange;
      // A late packet takes back one loss, so 1, 3, 2 goes up to 1 and down to 0. The floor keeps
      // a late packet with no loss before it from leaving a negative total.
      if (lost < 0) lost = 0;
      clears += r.clearStream ? 1 : 0;
    }
    EXPECT_EQ(lost, c.lost) << c.name;
    EXPECT_EQ(clears, c.clears) << c.name;
  }
}
