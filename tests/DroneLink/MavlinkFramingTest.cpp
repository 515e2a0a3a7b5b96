/*
 * Checks the MAVLink checksum and the framer that cuts a byte stream into frames. The checksum
 * tests hold the program's routines against a plain bit-at-a-time loop, and a table test pins the
 * extra byte that belongs to each message id. The framer tests build wire bytes with makeFrame,
 * feed them to parseMavlinkBytes directly or through frameInPieces, and read the result from a
 * MavlinkFrame. That record also keeps the bytes of an unfinished frame between calls, so tests
 * that reuse one depend on the order of their calls.
 */
#include "DroneLink/MavlinkFraming.h"

#include <gtest/gtest.h>

#include "DroneLink/MavlinkCrcFolding.h"
#include "DroneLink/MavlinkTestSupport.h"

TEST(MavlinkCrc, IsTheX25ChecksumWithTheExtraByteLast) {
  // CRC-16/MCRF4XX's check value is that of "123456789"; here the last digit
  // comes in as the extra byte.
  const u8 digits[] = "123456789";
  EXPECT_EQ(mavlinkCrc(digits, 0, 8, '9'), 0x6F91);
  // The second and third arguments are a start and an end, not an offset and a length: 3 to 3 is
  // as empty as 0 to 0, and only the extra byte is summed.
  EXPECT_EQ(mavlinkCrc(digits, 3, 3, '4'), mavlinkCrc(digits, 0, 0, '4'));
}

TEST(MavlinkCrc, WholeWordStepsAgreeWithABitwiseReferenceAtEveryLengthAndAlignment) {
  auto reference = [](const u8* bytes, i64 length) {
    u16 crc = MavlinkCrcStart;
    for (i64 i = 0; i < length; ++i) {
      crc ^= bytes[i];
      // Works from the low bit up, so the polynomial stands bit-reversed: 0x1021 becomes 0x8408. A
      // crc of 1 turns into 0x8408 in one step, a crc of 2 into 1.
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0x8408) : (u16)(crc >> 1);
    }
    return crc;
  };
  // The furthest read is offset 7 plus length 64, 71 bytes in.
  u8 bytes[80];
  u32 state = 12345;
  // A fixed seed makes a failure repeat with the same bytes. The shift drops the low bits, which
  // have short periods in a generator that wraps at a power of two.
  for (u8& b : bytes) b = (u8)((state = state * 1103515245u + 12345u) >> 16);
  // Eight neighbouring offsets meet every alignment to an eight-byte word, wherever the array
  // itself begins. Length 0 must hand the start value back unchanged.
  for (i64 offset = 0; offset < 8; ++offset) {
    for (i64 length = 0; length <= 64; ++length) {
      EXPECT_EQ(accumulateMavlinkCrc(MavlinkCrcStart, bytes + offset, length), reference(bytes + offset, length))
          << "offset " << offset << ", length " << length;
    }
  }
}

// Both ways the checksum is computed (folding where the processor has it,
// the tables everywhere) against the bit-at-a-time definition, from any
// running value, over lengths and alignments that reach every table and
// fold constant: each sixteen-byte step, the four-block loop, the tails.
TEST(MavlinkCrc, FoldingAndTablesAgreeWithTheBitwiseDefinitionOverRandomRuns) {
  // Takes the running value as an argument, because the rounds below also continue from values
  // other than MavlinkCrcStart.
  auto reference = [](u16 crc, const u8* bytes, i64 length) {
    for (i64 i = 0; i < length; ++i) {
      crc ^= bytes[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0x8408) : (u16)(crc >> 1);
    }
    return crc;
  };
  // Room for the largest offset and length together, 15 + 1099 = 1114 bytes.
  static u8 bytes[1200];
  u32 state = 2718281;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (u8& b : bytes) b = (u8)next();
  for (int round = 0; round < 3000; ++round) {
    i64 offset = next() % 16;
    // Mostly the lengths of flight-log entries and frames, some long runs.
    i64 length = round % 8 == 0 ? (i64)(next() % 1100) : (i64)(next() % 300);
    u16 start = round % 4 == 0 ? (u16)MavlinkCrcStart : (u16)next();
    u16 expected = reference(start, bytes + offset, length);
    ASSERT_EQ(accumulateMavlinkCrc(start, bytes + offset, length), expected)
        << "offset " << offset << ", length " << length << ", start " << start;
    ASSERT_EQ(accumulateMavlinkCrcByTables(start, bytes + offset, length), expected)
        << "offset " << offset << ", length " << length << ", start " << start;
    u16 folded = 0;
    // False means there is no folded result for this run, so folded is compared only after true.
    if (foldMavlinkCrc(start, bytes + offset, length, &folded)) {
      ASSERT_EQ(folded, expected) << "offset " << offset << ", length " << length << ", start " << start;
    }
  }
}

// An unknown id gives -1, since 0 is a real extra byte (id 395). Callers must therefore test for a
// negative value, not for zero.
TEST(MavlinkCrcExtra, KnownAndUnknownIds) {
  const struct {
    u32 id;
    i32 extra;
  } cases[] = {
      {0, 50},     {1, 124},    {3, -1},     {56, -1},    {76, 152},   {253, 83},   {255, -1},  {282, 123},
      {284, 99},   {395, 0},    {396, 50},   {202, 7},    {203, 85},   {354, 69},   {440, 66},  {441, -1},
      {500, -1},   {12899, -1}, {12900, 114}, {12901, 254}, {12902, 140}, {12903, 249}, {12904, 77},
      {12905, 49}, {12906, -1}, {12918, 139}, {0xFFFFFF, -1}, {0xFFFFFFFFu, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(getMavlinkCrcExtra(c.id), c.extra) << c.id;
  int known = 0;
  // The total over ids 0 to 440 notices an entry added or dropped among ids that the cases above
  // don't name.
  for (u32 id = 0; id < 441; id++) known += getMavlinkCrcExtra(id) >= 0;
  EXPECT_EQ(known, 277);
}

TEST(MavlinkFramer, BackToBackFramesComeOutOneACall) {
  auto a = makeFrame(1, 7, 0x0101, 0, std::vector<u8>(9, 1));
  auto b = makeFrame(2, 8, 0x0203, 33, std::vector<u8>(28, 2));
  auto c = makeFrame(1, 9, 0x0101, 30, std::vector<u8>(28, 3));
  auto bytes = concat({a, b, c});
  auto f = std::make_unique<MavlinkFrame>();
  i32 position = 0;
  // Frame length is header, payload and two checksum bytes: 6 + 9 + 2 = 17, 10 + 28 + 2 = 40, 6 +
  // 28 + 2 = 36.
  const struct {
    int version;
    int sequence;
    u32 id;
    int headerLength;
    int frameLength;
  } expected[] = {{1, 7, 0, 6, 17}, {2, 8, 33, 10, 40}, {1, 9, 30, 6, 36}};
  for (const auto& e : expected) {
    // The returned position is the next call's start; passing 0 again would feed the first frame
    // twice.
    position = parseMavlinkBytes(f.get(), bytes.data(), position, (i32)bytes.size());
    ASSERT_EQ(f->ready, 1);
    EXPECT_EQ(f->version, e.version);
    EXPECT_EQ(f->sequence, e.sequence);
    EXPECT_EQ(f->messageId, e.id);
    EXPECT_EQ(f->headerLength, e.headerLength);
    EXPECT_EQ(f->frameLength, e.frameLength);
  }
  EXPECT_EQ(f->senderIds, 0x0101);
  EXPECT_EQ(parseMavlinkBytes(f.get(), bytes.data(), position, (i32)bytes.size()), (i32)bytes.size());
  // A call that completes no frame clears ready, so a frame has to be used before the next call.
  EXPECT_EQ(f->ready, 0);
  EXPECT_EQ(f->fillCount, 0);
}

TEST(MavlinkFramer, SkipsGarbageFalseStartsAndUnknownOrBadFrames) {
  auto good = makeFrame(2, 1, 0x0A0B, 0, std::vector<u8>(9, 5));
  auto badChecksum = good;
  // Byte 12 is the third payload byte, after the ten-byte header; it goes from 5 to 4 while the
  // checksum stays.
  badChecksum[12] ^= 1;
  const struct {
    const char* what;
    std::vector<u8> before;
  } cases[] = {
      {"garbage", {'n', 'o', 'i', 's', 'e', 0, 1, 2}},
      {"false MAVLink 1 start", {0xFE, 0x05, 0x00}},
      {"false MAVLink 2 starts", {0xFD, 0x03, 0x22, 0xFD, 0x01}},
      {"a frame with a flipped payload bit", badChecksum},
      // Unknown ids are dropped even when the checksum matches some extra byte.
      {"id 3", makeFrame(1, 1, 0x0101, 3, {1, 2, 3}, 0)},
      {"id 56", makeFrame(1, 1, 0x0101, 56, {1, 2, 3}, 77)},
      {"id 500", makeFrame(2, 1, 0x0101, 500, {1, 2, 3}, 12)},
      {"a signed frame's signature",
       concat({makeFrame(2, 1, 0x0101, 1, std::vector<u8>(31, 9)), {0x01, 0xFE, 0x02, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}})},
  };
  for (const auto& c : cases) {
    // The scan must resume just past a false start, not past the length it claims. FE 05 claims 6
    // + 5 + 2 = 13 bytes, ten of them the good frame's, and skipping them all would lose that
    // frame.
    auto frames = frameInPieces(concat({c.before, good}));
    ASSERT_FALSE(frames.empty()) << c.what;
    EXPECT_EQ(frames.back().senderIds, 0x0A0B) << c.what;
    EXPECT_EQ(frames.back().messageId, 0u) << c.what;
    // Only the signed frame itself comes out before the good one.
    EXPECT_EQ(frames.size(), std::string(c.what).find("signed") != std::string::npos ? 2u : 1u) << c.what;
  }
}

// A false start byte whose length byte claims more than is held keeps the
// window until that many bytes have arrived; then the scan moves past it.
TEST(MavlinkFramer, LongFalseStartWaitsThenResynchronises) {
  auto good = makeFrame(1, 1, 0x0A0B, 0, std::vector<u8>(9, 5));
  auto f = std::make_unique<MavlinkFrame>();
  // FD F0 claims 10 + 240 + 2 = 252 bytes, and only 19 are there. The 260 zeros that follow bring
  // the total to 279, enough for the check to fail and the good frame behind it to be found.
  auto first = frameInPieces(concat({{0xFD, 0xF0}, good}), {0}, f.get());
  EXPECT_TRUE(first.empty());
  auto rest = frameInPieces(std::vector<u8>(260, 0), {0}, f.get());
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].senderIds, 0x0A0B);
  EXPECT_EQ(f->fillCount, 0);
}

TEST(MavlinkFramer, ComponentInformationHasExtraZero) {
  auto frames = frameInPieces(makeFrame(2, 1, 0x0101, 395, std::vector<u8>(20, 1), 0));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].messageId, 395u);
}

// Two messages whose CRC_EXTRA changed in the published definitions: frames
// of either value pass, any other does not.
TEST(MavlinkFramer, AcceptsPublishedAndOlderExtraOfTwoMessages) {
  const struct {
    u32 id;
    int extra;
    bool accepted;
  } cases[] = {{282, 123, true}, {282, 252, true}, {282, 50, false}, {396, 50, true}, {396, 129, true},
               {396, 123, false}, {284, 252, false}};
  // An older value counts for its own message only: 252 passes for 282 but not for 284.
  for (const auto& c : cases) {
    auto frames = frameInPieces(makeFrame(2, 1, 0x0101, c.id, std::vector<u8>(20, 3), c.extra));
    EXPECT_EQ(frames.size(), c.accepted ? 1u : 0u) << c.id << " " << c.extra;
  }
}

TEST(MavlinkFramer, ShortMavlink2PayloadReadsZerosAfterItsLength) {
  auto f = std::make_unique<MavlinkFrame>();
  // A full payload first, so the bytes after the short one had been written.
  frameInPieces(makeFrame(2, 1, 0x0101, 30, std::vector<u8>(28, 0xAA)), {0}, f.get());
  // Without clearing, payload bytes 9 to 27 would still read 0xAA from the frame before.
  auto frames = frameInPieces(makeFrame(2, 2, 0x0101, 30, std::vector<u8>(9, 0x55)), {0}, f.get());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payloadLength, 9);
  for (int i = 0; i < 255; i++) EXPECT_EQ(frames[0].payload[i], i < 9 ? 0x55 : 0) << i;
}

TEST(MavlinkFramer, PartialFrameWaitsForItsLastByte) {
  auto frame = makeFrame(1, 3, 0x0101, 0, std::vector<u8>(9, 4));
  auto f = std::make_unique<MavlinkFrame>();
  std::vector<u8> head(frame.begin(), frame.end() - 1);
  std::vector<u8> last(frame.end() - 1, frame.end());
  EXPECT_EQ(parseMavlinkBytes(f.get(), head.data(), 0, (i32)head.size()), (i32)head.size());
  EXPECT_EQ(f->ready, 0);
  EXPECT_EQ(f->fillCount, (i16)head.size());
  // The last byte comes from a buffer of its own, so the other 16 must have been kept in the
  // record.
  EXPECT_EQ(parseMavlinkBytes(f.get(), last.data(), 0, 1), 1);
  EXPECT_EQ(f->ready, 1);
  EXPECT_EQ(f->sequence, 3);
}

TEST(MavlinkFramer, InputWithoutStartByteEmptiesTheWindow) {
  std::vector<u8> noise(300);
  // The values run from 0 to 252, just short of the start bytes 0xFD and 0xFE.
  for (size_t i = 0; i < noise.size(); i++) noise[i] = (u8)(i % 0xFD);
  auto f = std::make_unique<MavlinkFrame>();
  EXPECT_EQ(parseMavlinkBytes(f.get(), noise.data(), 0, 300), 300);
  EXPECT_EQ(f->ready, 0);
  EXPECT_EQ(f->fillCount, 0);
}

TEST(MavlinkFramer, EveryPieceSizeGivesTheSameFrames) {
  std::vector<u8> bytes;
  for (int i = 0; i < 40; i++) {
    auto frame = makeFrame(1 + i % 2, (u8)i, (u16)(0x0100 + i), i % 2 ? 253 : 0, std::vector<u8>(i % 2 ? 54 : 9, (u8)i));
    // FE 42 claims 6 + 66 + 2 = 74 bytes and so reaches over the real frame behind it, which is 17
    // or 66 bytes long.
    bytes.insert(bytes.end(), {0x00, 0xFE, 0x42});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  // After the last false start only 2 + 66 = 68 of its 74 bytes would be there, and the fortieth
  // frame would stay held.
  bytes.insert(bytes.end(), 80, 0);  // lets the last false start fail its check
  auto whole = frameInPieces(bytes);
  ASSERT_EQ(whole.size(), 40u);
  for (int size : {1, 2, 3, 7, 16, 100, 278, 279, 280, 1000}) {
    EXPECT_EQ(frameInPieces(bytes, {size}), whole) << size;
  }
  EXPECT_EQ(frameInPieces(bytes, {1, 5, 2, 300, 3}), whole);
}

TEST(MavlinkFramer, OddArgumentsTakeNoInput) {
  auto frame = makeFrame(1, 3, 0x0101, 0, std::vector<u8>(9, 4));
  auto f = std::make_unique<MavlinkFrame>();
  parseMavlinkBytes(f.get(), frame.data(), 0, (i32)frame.size() - 2);
  EXPECT_EQ(parseMavlinkBytes(f.get(), nullptr, 0, 0), 0);
  // An invalid range returns its end, so a caller that loops until the position reaches the end
  // still stops.
  EXPECT_EQ(parseMavlinkBytes(f.get(), frame.data(), 5, 2), 2);  // start after end
  EXPECT_EQ(parseMavlinkBytes(f.get(), frame.data(), -4, 2), 2);
  EXPECT_EQ(f->ready, 0);
  EXPECT_EQ(f->fillCount, (i16)frame.size() - 2);  // what was held stays
  // A record whose fill count was trampled counts as empty.
  f->fillCount = 30000;
  // The 15 bytes held before are given up along with the count, so the whole frame is fed again.
  EXPECT_EQ(parseMavlinkBytes(f.get(), frame.data(), 0, (i32)frame.size()), (i32)frame.size());
  EXPECT_EQ(f->ready, 1);
}
