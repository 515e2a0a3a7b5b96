/*
 * Writes MAVLink messages into buffers of a chosen size and checks the bytes, the overflow flag
 * and the sequence counter that result. Many cases pass through writeOne and then frameInPieces,
 * so the parser for incoming bytes decides whether the output is a valid frame. The sequence
 * counter belongs to the caller and is passed by pointer, which lets a test carry it across
 * several messages or start it just before it wraps. The last two tests leave writeOne's path: one
 * packs three commands into a shared buffer and reads the statistics they left, the other copies a
 * parsed frame back to bytes.
 */
#include "DroneLink/MavlinkWriter.h"

#include <gtest/gtest.h>

#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkTestSupport.h"

namespace {

struct Written {
  std::vector<u8> bytes;
  u8 overflow;
};

// The default capacity of 300 holds the longest unsigned frame, 10 + 255 + 2 = 267 bytes, so
// overflow appears only where a test passes a smaller capacity or an oversized payload.
Written writeOne(u32 forceVersion2, u32 id, const std::vector<u8>& payloadBytes, u8* sequence, i64 capacity = 300) {
  std::vector<u8> buffer((size_t)capacity);
  ByteWriter out = makeByteWriter(buffer.data(), capacity);
  std::vector<u8> copy = payloadBytes;
  ByteWriter payload = makeByteWriter(copy.data(), (i64)copy.size());
  // The payload bytes are already in place, so the position is moved to the end by hand; left at
  // the start, the payload would count as empty.
  payload.position = (i64)copy.size();
  writeMavlinkMessage(forceVersion2, id, &payload, &out, sequence, 0xB700, nullptr, 0);
  // Trimmed to what was written, so that bytes.size() is the frame's length and no unused zeros
  // reach the framer.
  buffer.resize((size_t)out.position);
  return Written{buffer, out.overflow};
}

}  // namespace

// Expected lengths are header + payload + 2 checksum bytes, with a header of 6 in version 1 and 10
// in version 2: id 76 takes 6 + 33 + 2 = 41, or 45 when forced. Ids 254 and 256 stand on either
// side of the largest id that version 1's single id byte can hold.
TEST(MavlinkWriter, FramingFollowsIdAndForcedVersion) {
  const struct {
    u32 force;
    u32 id;
    size_t payload;
    u8 startByte;
    size_t length;
  } cases[] = {
      {0, 76, 33, 0xFE, 41},  {0, 284, 32, 0xFD, 44}, {1, 76, 33, 0xFD, 45},
      {0, 254, 0, 0xFE, 8},   {0, 256, 3, 0xFD, 15},  {1, 0, 9, 0xFD, 21},
  };
  for (const auto& c : cases) {
    u8 sequence = 0;
    Written w = writeOne(c.force, c.id, std::vector<u8>(c.payload, 0), &sequence);
    ASSERT_EQ(w.bytes.size(), c.length) << c.id;
    EXPECT_EQ(w.bytes[0], c.startByte) << c.id;
    EXPECT_EQ(w.bytes[1], c.payload) << c.id;
    EXPECT_EQ(w.overflow, 0) << c.id;
  }
}

// MAVLink 1 has no extension fields, and a receiver that checks lengths drops
// a frame that carries them. Extension bytes of zero are left off (a
// receiver reads zero for them anyway); extension fields that say something
// go out in MAVLink 2. A shorter payload is left as it is (the payload
// boards' packets in ENCAPSULATED_DATA).
TEST(MavlinkWriter, MavlinkOneFramesHaveTheirMessagesBaseLength) {
  const struct {
    const char* what;
    u32 id;
    std::vector<u8> payload;
    u8 version;
    size_t payloadLength;
  } cases[] = {
      {"MISSION_REQUEST_LIST of the mission", 43, {1, 1, 0}, 1, 2},
      {"MISSION_REQUEST_LIST of every type", 43, {1, 1, 255}, 2, 3},
      {"MISSION_COUNT of the mission", 44, {5, 0, 1, 1, 0}, 1, 4},
      {"MISSION_ITEM_INT of the mission", 73, std::vector<u8>(38, 0), 1, 37},
      {"MISSION_ACK without its type", 47, {1, 1, 15}, 1, 3},
      {"MISSION_ACK of the mission", 47, {1, 1, 15, 0}, 1, 3},
      {"COMMAND_ACK naming its station", 77, {16, 0, 0, 0, 0, 0, 0, 0, 255, 190}, 2, 10},
      {"ENCAPSULATED_DATA holding a short packet", 131, {0xA5, 5, 1, 2, 3}, 1, 5},
      {"HEARTBEAT", 0, std::vector<u8>(9, 3), 1, 9},
  };
  for (const auto& c : cases) {
    u8 sequence = 0;
    auto frames = frameInPieces(writeOne(0, c.id, c.payload, &sequence).bytes);
    ASSERT_EQ(frames.size(), 1u) << c.what;
    EXPECT_EQ(frames[0].version, c.version) << c.what;
    EXPECT_EQ((size_t)frames[0].payloadLength, c.payloadLength) << c.what;
    // Compares the whole payload array, not just the sent part: a byte that was left off, and
    // everything after it, must read as zero.
    for (size_t i = 0; i < 255; i++) {
      u8 wanted = i < c.payload.size() && i < c.payloadLength ? c.payload[i] : 0;
      ASSERT_EQ(frames[0].payload[i], wanted) << c.what << " byte " << i;
    }
  }
}

TEST(MavlinkWriter, SequenceNumbersAreConsecutiveAndWrap) {
  u8 sequence = 254;
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    // i % 2 alternates the two versions, which shows that both draw on the same counter.
    auto frames = frameInPieces(writeOne(i % 2, 0, std::vector<u8>(9, 1), &sequence).bytes);
    ASSERT_EQ(frames.size(), 1u);
    seen.push_back(frames[0].sequence);
  }
  EXPECT_EQ(seen, (std::vector<int>{254, 255, 0, 1}));
  EXPECT_EQ(sequence, 2);
}

TEST(MavlinkWriter, FramerReadsBackWhatWasWritten) {
  std::vector<u8> payload(28);
  // Runs from 1 to 27 * 7 + 1 = 190 without repeating or reaching zero, so a shifted, swapped or
  // dropped byte changes the comparison.
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (u8)(i * 7 + 1);
  for (u32 force : {0u, 1u}) {
    u8 sequence = 42;
    auto frames = frameInPieces(writeOne(force, 30, payload, &sequence).bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].version, force ? 2 : 1);
    EXPECT_EQ(frames[0].sequence, 42);
    EXPECT_EQ(frames[0].senderIds, 0xB700);
    EXPECT_EQ(frames[0].messageId, 30u);
    EXPECT_EQ(std::vector<u8>(frames[0].payload.begin(), frames[0].payload.begin() + 28), payload);
  }
}

// Without a known checksum seed the frame ends after its 6 header and 3 payload bytes. The length
// byte still says 3, yet the framer must produce nothing from it.
TEST(MavlinkWriter, UnknownIdGetsNoChecksum) {
  u8 sequence = 0;
  Written w = writeOne(0, 3, {1, 2, 3}, &sequence);
  EXPECT_EQ(w.bytes.size(), 6u + 3u);
  EXPECT_EQ(w.bytes[1], 3);
  EXPECT_TRUE(frameInPieces(w.bytes).empty());
}

// Each capacity cuts the 41-byte frame at another place. With 20 bytes, 6 go to the header and 14
// to the payload, and the length byte says 14 instead of 33. With 40 bytes one is left after the
// payload, but the checksum is not split, so 39 are written.
TEST(MavlinkWriter, FullWriterKeepsWhatFitsAndFlagsIt) {
  const struct {
    i64 capacity;
    size_t written;
    u8 lengthByte;  // the payload bytes that fitted
  } cases[] = {
      {0, 0, 0},    // nothing fits
      {1, 1, 0},    // the start byte alone
      {4, 4, 0},    // header cut off
      {6, 6, 0},    // header whole, no payload
      {20, 20, 14},  // payload cut
      {40, 39, 33},  // payload whole, checksum does not fit
  };
  for (const auto& c : cases) {
    u8 sequence = 9;
    Written w = writeOne(0, 76, std::vector<u8>(33, 0x11), &sequence, c.capacity);
    EXPECT_EQ(w.bytes.size(), c.written) << c.capacity;
    EXPECT_EQ(w.overflow, 1) << c.capacity;
    EXPECT_EQ(sequence, 10) << "the counter moves on even when nothing fits";
    // The length is the second byte, so it can be read only when at least two were written.
    if (w.bytes.size() > 1) {
      EXPECT_EQ(w.bytes[1], c.lengthByte) << c.capacity;
    }
  }
  // A payload longer than a frame can say is refused rather than cut.
  u8 sequence = 0;
  // The capacity of 400 would hold all 10 + 256 + 2 bytes, so the overflow here comes from the
  // payload's length and not from lack of room.
  Written w = writeOne(1, 0, std::vector<u8>(256, 1), &sequence, 400);
  EXPECT_EQ(w.overflow, 1);
  EXPECT_TRUE(frameInPieces(w.bytes).empty());
}

TEST(MavlinkWriter, CommandSendersPackTheirPayloads) {
  u8 buffer[200];
  ByteWriter out = makeByteWriter(buffer, sizeof buffer);
  u8 sequence = 5;
  auto stats = std::make_unique<LinkStatistics>();
  sendCommandLong(400, 1, 2, 3, 4, 5, 6, 7, 0x0102, &out, &sequence, 0xB700, stats.get(), 1000);
  sendCommandInt(192, 1.5f, 2, 3, 4, -123456789, 987654321, 50.25f, 0x0304, 6, 1, 1, &out, &sequence, 0xB700,
                 stats.get(), 2000);
  sendGimbalDeviceSetAttitude(1, 0, 0, 0, 0.1f, 0.2f, 0.3f, 12, 0x0105, &out, &sequence, 0xB700, stats.get(), 3000);
  // The first two go out as version 1 (6 + 33 + 2 and 6 + 35 + 2), the third as version 2 (10 + 32
  // + 2) because its id is above 255.
  ASSERT_EQ(out.position, 41 + 43 + 44);
  auto frames = frameInPieces(std::vector<u8>(buffer, buffer + out.position));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].messageId, 76u);
  EXPECT_EQ(frames[0].payloadLength, 33);
  // Fields are little-endian, so the low byte comes first. The target 0x0102 is split into its
  // high byte, 1, at offset 30 and its low byte, 2, at offset 31.
  EXPECT_EQ(frames[0].payload[28] | frames[0].payload[29] << 8, 400);
  EXPECT_EQ(frames[0].payload[30], 1);
  EXPECT_EQ(frames[0].payload[31], 2);
  EXPECT_EQ(frames[1].messageId, 75u);
  EXPECT_EQ(frames[1].payloadLength, 35);
  i32 x;
  memcpy(&x, &frames[1].payload[16], 4);
  // This value must survive exactly, which it would not if it passed through a 32-bit float on the
  // way.
  EXPECT_EQ(x, -123456789);
  EXPECT_EQ(frames[1].payload[32], 6);  // frame
  EXPECT_EQ(frames[2].messageId, 284u);
  EXPECT_EQ(frames[2].version, 2);
  EXPECT_EQ(frames[2].payload[28], 12);
  EXPECT_EQ(frames[2].payload[30], 1);
  EXPECT_EQ(frames[2].payload[31], 5);
  EXPECT_EQ((std::vector<int>{frames[0].sequence, frames[1].sequence, frames[2].sequence}),
            (std::vector<int>{5, 6, 7}));
  // Each went into the outgoing statistics under its command and target.
  ASSERT_EQ(stats->entryCount, 1);
  // All three share the sender 0xB700 and so fall into one entry, whose 128 bytes are 41 + 43 +
  // 44; the kinds stand in the order of sending.
  const LinkStatsEntry& e = stats->entries[0];
  EXPECT_EQ(e.senderIds, 0xB700);
  EXPECT_EQ(e.received, 3u);
  EXPECT_EQ(e.bytes, 128u);
  ASSERT_EQ(e.kindCount, 3);
  EXPECT_EQ(e.kinds[0].detail, 400);
  EXPECT_EQ(e.kinds[0].targetIds, 0x0102);
  EXPECT_EQ(e.kinds[1].detail, 192);
  EXPECT_EQ(e.kinds[1].targetIds, 0x0304);
  EXPECT_EQ(e.kinds[2].messageId, 284u);
}

// The 21 bytes are 10 of header, 9 of payload and 2 of checksum. Capacity 17 ends inside the
// payload and 10 right after the header; in each case the copy must be a prefix of the original
// bytes with overflow set.
TEST(MavlinkWriter, CopyOfAFrameIsItsWireForm) {
  u8 sequence = 0;
  Written heartbeat = writeOne(1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, &sequence);
  ASSERT_EQ(heartbeat.bytes.size(), 21u);
  auto f = std::make_unique<MavlinkFrame>();
  parseMavlinkBytes(f.get(), heartbeat.bytes.data(), 0, 21);
  ASSERT_EQ(f->ready, 1);
  const struct {
    i64 capacity;
    i64 copied;
    u8 overflow;
  } cases[] = {{21, 21, 0}, {100, 21, 0}, {17, 17, 1}, {10, 10, 1}, {0, 0, 1}};
  for (const auto& c : cases) {
    // At least one byte is allocated so that data() points at real memory even for capacity 0; the
    // copy is still told the true capacity.
    std::vector<u8> buffer((size_t)std::max<i64>(c.capacity, 1));
    PendingLogEntry copy = copyMavlinkFrame(f.get(), buffer.data(), c.capacity, 77);
    EXPECT_EQ(copy.time, 77);
    EXPECT_EQ(copy.type, 0u);
    EXPECT_EQ(copy.writer.position, c.copied) << c.capacity;
    EXPECT_EQ(copy.writer.overflow, c.overflow) << c.capacity;
    EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + copy.writer.position),
              std::vector<u8>(heartbeat.bytes.begin(), heartbeat.bytes.begin() + c.copied));
  }
}
