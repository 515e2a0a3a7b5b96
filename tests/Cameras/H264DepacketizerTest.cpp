/*
 * Checks how RTP payloads turn into start-coded H.264 units, and how a sequence parameter set
 * turns into coded and displayed picture sizes. Packets are built by hand, passed through the
 * depacketiser with a chosen sequence number, and the resulting bytes compared. The stream state
 * carries the open fragment run, the drop counters and the sizes from one call to the next, so
 * table cases start from a fresh one. Aggregated payloads take a second path: a payload is begun
 * once, then its units are taken until an empty one comes back. The size tests feed built or
 * hand-written parameter sets to the parser, and the last test drives its bit reader directly.
 */
#include "Cameras/H264Depacketizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Cameras/H264TestStreams.h"

namespace {

std::unique_ptr<H264StreamState> makeState() { return std::make_unique<H264StreamState>(); }

// Copies the bytes out, so a result can still be compared after its packet buffer is reused; a
// null span becomes an empty vector.
std::vector<u8> bytesOf(Span s) { return s.data ? std::vector<u8>(s.data, s.data + s.length) : std::vector<u8>(); }

// A packet with a 12-byte RTP header in front of the payload.
std::vector<u8> rtp(std::vector<u8> payload) {
  // The filler is nonzero, so the zeros of a start code found in the header's place must have been
  // written by the conversion.
  std::vector<u8> p(12, 0xEE);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The packet is passed by pointer because the conversion writes into it and may return a span
// pointing inside it: the vector must outlive the span.
Span convert(std::vector<u8>* packet, H264StreamState* state, u16 sequence) {
  return h264ConvertPacketTransportNalUnitToBytestreamNalUnit(packet->data(), 12, (i32)packet->size(), state,
                                                              sequence);
}

// Splits a unit's header byte as FU-A does: the importance bits go in the indicator beside type
// 28, the unit type in the second byte beside the start and end bits. With nri 3, type 5 and start
// set this gives 7C 85, from which the receiver rebuilds 0x65.
std::vector<u8> fuA(u8 nri, u8 type, bool start, bool end, std::vector<u8> body) {
  std::vector<u8> p = {(u8)(nri << 5 | 28), (u8)((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

}  // namespace

TEST(H264Depacketizer, SingleUnitGetsItsStartCodeInPlace) {
  auto state = makeState();
  // 23 is the last single-unit type, as 24 starts the aggregation packets; type 0 is passed
  // through like the rest.
  for (u8 type : {0, 1, 5, 7, 23}) {
    std::vector<u8> packet = rtp({(u8)(0x60 | type), 0x88, 0x84});
    Span unit = convert(&packet, state.get(), 1);
    // The 4-byte start code overwrites the last four header bytes, so the unit begins at 12 - 4 =
    // 8 and the payload isn't moved.
    EXPECT_EQ(unit.data, packet.data() + 8) << (int)type;
    EXPECT_EQ(bytesOf(unit), (std::vector<u8>{0, 0, 0, 1, (u8)(0x60 | type), 0x88, 0x84}));
  }
}

TEST(H264Depacketizer, FragmentsJoinAcrossTheSequenceWrap) {
  auto state = makeState();
  std::vector<u8> first = rtp(fuA(3, 5, true, false, {1, 2, 3}));
  std::vector<u8> last = rtp(fuA(3, 5, false, true, {4, 5}));
  // The sequence number is 16 bits wide, so 0 directly follows 65535 and must not count as a gap.
  // Until the end fragment arrives, each call returns an empty span.
  EXPECT_EQ(convert(&first, state.get(), 65535).length, 0);
  EXPECT_EQ(bytesOf(convert(&last, state.get(), 0)), (std::vector<u8>{0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5}));
  EXPECT_EQ(state->defragmentation.length, 0);
}

TEST(H264Depacketizer, BrokenFragmentRunsYieldNothing) {
  struct Piece {
    std::vector<u8> payload;
    u16 sequence;
  };
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    // Value of droppedPayloads after all the pieces. A fragment that arrives with no run open
    // yields nothing but isn't counted, hence the 0 for an end without start.
    u32 dropped;
  } cases[] = {
      {"gap inside the unit",
       {{fuA(3, 5, true, false, {1}), 10}, {fuA(3, 5, false, false, {2}), 12}, {fuA(3, 5, false, true, {3}), 13}},
       1},
      {"end without start", {{fuA(3, 5, false, true, {3}), 13}}, 0},
      {"FU-A shorter than its header", {{fuA(3, 5, true, false, {1}), 1}, {{0x7C}, 2}, {fuA(3, 5, false, true, {2}), 3}},
       2},
      {"FU-B shorter than its header", {{{0x7D, 0xC5, 0x00}, 4}}, 1},
      {"STAP-B", {{{0x79, 0, 0, 0, 2, 0x65, 1}, 1}}, 1},
      {"MTAP16", {{{0x7A, 0, 0}, 1}}, 1},
      {"reserved type 30", {{{0x7E, 1}, 1}}, 1},
  };
  // Each case needs its own state, or a run left open by one would change the counts of the next.
  for (const auto& c : cases) {
    auto state = makeState();
    for (const Piece& piece : c.pieces) {
      std::vector<u8> packet = rtp(piece.payload);
      EXPECT_EQ(convert(&packet, state.get(), piece.sequence).length, 0) << c.name;
    }
    EXPECT_EQ(state->droppedPayloads, c.dropped) << c.name;
  }
}

TEST(H264Depacketizer, FuBSkipsItsDecodingOrderNumber) {
  auto state = makeState();
  // 0x7D is type 29 with nri 3, and 0xC1 sets both start and end for type 1, so one packet holds
  // the whole unit. The bytes 12 34 are the order number and must not reach the output; the
  // rebuilt header is 0x60 | 1 = 0x61.
  std::vector<u8> packet = rtp({0x7D, 0xC1, 0x12, 0x34, 9, 8});
  EXPECT_EQ(bytesOf(convert(&packet, state.get(), 7)), (std::vector<u8>{0, 0, 0, 1, 0x61, 9, 8}));
}

TEST(H264Depacketizer, UnitTooLargeToRebuildIsDroppedWhole) {
  auto state = makeState();
  std::vector<u8> body(1400, 0xAB);
  // The numbers stay consecutive throughout, so that size alone, not a gap, makes the unit fail.
  u16 sequence = 0;
  std::vector<u8> packet = rtp(fuA(3, 5, true, false, body));
  convert(&packet, state.get(), sequence++);
  // 1405 is what the first fragment leaves in the buffer: 4 bytes of start code, 1 rebuilt header
  // byte and 1400 of body. The loop stops at the last fragment that still fits.
  for (i32 total = 1405; total + 1400 <= H264DefragmentationCapacity; total += 1400) {
    packet = rtp(fuA(3, 5, false, false, body));
    EXPECT_EQ(convert(&packet, state.get(), sequence++).length, 0);
  }
  // Confirms that less than one fragment's room is left, so the next one must overflow.
  EXPECT_GT(state->defragmentation.length, H264DefragmentationCapacity - 1400);
  packet = rtp(fuA(3, 5, false, false, body));
  EXPECT_EQ(convert(&packet, state.get(), sequence++).length, 0);
  // The end fragment of an overflowed unit must not deliver the part gathered so far, nor count
  // the unit a second time.
  packet = rtp(fuA(3, 5, false, true, body));
  EXPECT_EQ(convert(&packet, state.get(), sequence++).length, 0);
  EXPECT_EQ(state->oversizeUnits, 1u);
  // The next unit is rebuilt as usual.
  packet = rtp(fuA(3, 1, true, true, {7}));
  EXPECT_EQ(bytesOf(convert(&packet, state.get(), sequence++)), (std::vector<u8>{0, 0, 0, 1, 0x61, 7}));
}

TEST(H264Depacketizer, StapAGivesEachUnitStartCoded) {
  auto state = makeState();
  // 0x78 is type 24, STAP-A; each unit follows its own 16-bit big-endian size, here 3, 2 and 1.
  std::vector<u8> packet = rtp({0x78, 0, 3, 0x67, 0xA1, 0xA2, 0, 2, 0x68, 0xB1, 0, 1, 0x06});
  H264PayloadUnits units;
  beginH264PayloadUnits(&units, packet.data(), 12, (i32)packet.size(), 5);
  EXPECT_EQ(bytesOf(takeNextH264Unit(&units, state.get())), (std::vector<u8>{0, 0, 0, 1, 0x67, 0xA1, 0xA2}));
  EXPECT_EQ(bytesOf(takeNextH264Unit(&units, state.get())), (std::vector<u8>{0, 0, 0, 1, 0x68, 0xB1}));
  EXPECT_EQ(bytesOf(takeNextH264Unit(&units, state.get())), (std::vector<u8>{0, 0, 0, 1, 0x06}));
  // Running out of units exactly at the payload's end is the normal finish, so nothing is counted
  // as dropped.
  EXPECT_EQ(takeNextH264Unit(&units, state.get()).length, 0);
  EXPECT_EQ(state->droppedPayloads, 0u);

  // A size running past the payload ends it there, counted once.
  packet = rtp({0x78, 0, 2, 0x67, 0xA1, 0, 9, 0x68});
  beginH264PayloadUnits(&units, packet.data(), 12, (i32)packet.size(), 6);
  EXPECT_EQ(bytesOf(takeNextH264Unit(&units, state.get())), (std::vector<u8>{0, 0, 0, 1, 0x67, 0xA1}));
  EXPECT_EQ(takeNextH264Unit(&units, state.get()).length, 0);
  EXPECT_EQ(takeNextH264Unit(&units, state.get()).length, 0);
  EXPECT_EQ(state->droppedPayloads, 1u);

  // Any other payload gives its one unit.
  packet = rtp({0x65, 0x11});
  beginH264PayloadUnits(&units, packet.data(), 12, (i32)packet.size(), 7);
  EXPECT_EQ(bytesOf(takeNextH264Unit(&units, state.get())), (std::vector<u8>{0, 0, 0, 1, 0x65, 0x11}));
  EXPECT_EQ(takeNextH264Unit(&units, state.get()).length, 0);
}

TEST(H264Sps, SizesFromTheParameterSet) {
  TestSps hd;
  hd.cropping = true;
  // The crop order is left, right, top, bottom. In 4:2:0 a unit is 2 pixels, so 4 at the bottom
  // takes 8 rows: 1088 - 8 = 1080.
  hd.crop[3] = 4;
  TestSps high = hd;
  high.profile = 100;
  // The lists are coded ahead of the size fields, so a miscounted delta spoils the width and
  // height. The fourth list ends early too, at its second delta: 8 + 3 - 11 = 0.
  high.scalingMatrix = true;
  // The second list's deltas bring nextScale to 0 early (8 + -8): the rest
  // of that list is not coded, and reading on as if it were would misplace
  // every later field.
  high.scalingDeltas = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {-8}, {}, {3, -11}};
  TestSps field;
  // With field coding a map unit covers two macroblock rows, and the vertical crop unit doubles to
  // 4 rows: 34 * 32 = 1088, less 2 * 4 gives 1080.
  field.frameMbsOnly = false;
  field.heightInMapUnits = 34;
  field.cropping = true;
  field.crop[3] = 2;
  TestSps odd;  // 642 x 362: cropping right and bottom
  odd.profile = 77;
  odd.pocType = 0;
  odd.widthInMbs = 41;
  odd.heightInMapUnits = 23;
  odd.cropping = true;
  // 41 * 16 - 7 * 2 = 642 across, and 23 * 16 - 3 * 2 = 362 down.
  odd.crop[1] = 7;
  odd.crop[3] = 3;
  TestSps chroma422 = hd;
  chroma422.profile = 122;
  // 4:2:2 chroma keeps its full height, so a vertical crop unit is one row and the same crop of 4
  // leaves 1084. Monochrome below also counts single rows.
  chroma422.chromaFormat = 2;
  TestSps mono = hd;
  mono.profile = 100;
  mono.chromaFormat = 0;
  TestSps emulation;  // level 0 and id 63 make the RBSP 42 00 00 02 ...
  emulation.level = 0;
  emulation.spsId = 63;
  emulation.widthInMbs = 1;
  emulation.heightInMapUnits = 1;
  const struct {
    const char* name;
    TestSps sps;
    u32 codedWidth, codedHeight, width, height;
  } cases[] = {
      {"1080p baseline", hd, 1920, 1088, 1920, 1080},
      {"high with scaling lists", high, 1920, 1088, 1920, 1080},
      {"field coded", field, 1920, 1088, 1920, 1080},
      {"odd size", odd, 656, 368, 642, 362},
      {"4:2:2 crop units", chroma422, 1920, 1088, 1920, 1084},
      {"monochrome crop units", mono, 1920, 1088, 1920, 1084},
      {"emulation prevention", emulation, 16, 16, 16, 16},
  };
  for (const auto& c : cases) {
    auto state = makeState();
    std::vector<u8> unit = makeSpsUnit(c.sps);
    if (c.sps.spsId == 63) {
      // Makes sure the built unit really holds an inserted 03; left in while parsing, it would
      // shift the fields after it.
      EXPECT_EQ(std::vector<u8>(unit.begin() + 6, unit.begin() + 9), (std::vector<u8>{0, 0, 3}));
    }
    // 1 reports that the sizes in the state changed.
    EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{unit.data(), (i64)unit.size()}, state.get()), 1)
        << c.name;
    EXPECT_EQ(state->spsSeen, 1u) << c.name;
    EXPECT_EQ(state->codedWidth, c.codedWidth) << c.name;
    EXPECT_EQ(state->codedHeight, c.codedHeight) << c.name;
    EXPECT_EQ(state->width, c.width) << c.name;
    EXPECT_EQ(state->height, c.height) << c.name;
    // The same again changes nothing; a 3-byte start code reads the same.
    std::vector<u8> short3(unit.begin() + 1, unit.end());
    EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{short3.data(), (i64)short3.size()}, state.get()), 0)
        << c.name;
    EXPECT_EQ(state->width, c.width) << c.name;
  }
}

TEST(H264Sps, SizesThatMakeNoPictureKeepTheSizesInUse) {
  TestSps big;  // 4096 x 2304: more than the frame copy holds
  big.widthInMbs = 256;
  big.heightInMapUnits = 144;
  TestSps cropAll;
  cropAll.cropping = true;
  // 960 units of 2 pixels remove the whole 1920 width.
  cropAll.crop[0] = 960;
  TestSps cropPast;
  cropPast.cropping = true;
  // Doubled in 32 bits this would wrap to 0xFFFFFFE0, and subtracting that would make the picture
  // 32 rows taller instead of being refused.
  cropPast.crop[2] = 0xFFFFFFF0u;
  TestSps huge;
  huge.widthInMbs = 0xFFFFFFFFu;
  const TestSps cases[] = {big, cropAll, cropPast, huge};
  for (const TestSps& sps : cases) {
    auto state = makeState();
    // Sizes that none of the cases would produce, so any write by a refused set shows.
    state->codedWidth = 1280;
    state->codedHeight = 720;
    state->width = 1280;
    state->height = 720;
    std::vector<u8> unit = makeSpsUnit(sps);
    EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{unit.data(), (i64)unit.size()}, state.get()), 0);
    EXPECT_EQ(state->width, 1280u);
    EXPECT_EQ(state->height, 720u);
    EXPECT_EQ(state->codedWidth, 1280u);
  }
}

TEST(H264Sps, OtherUnitsAndTruncatedSets) {
  auto state = makeState();
  // 0x68 is type 8, a picture parameter set: it is ignored and not counted in spsSeen.
  std::vector<u8> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{pps.data(), (i64)pps.size()}, state.get()), 0);
  EXPECT_EQ(state->spsSeen, 0u);
  EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{nullptr, 0}, state.get()), 0);
  // Cut after the level: the missing fields read as zeros, one macroblock
  // of field pairs.
  std::vector<u8> cut = {0, 0, 0, 1, 0x67, 66, 0, 40};
  EXPECT_EQ(parseSequenceParameterSetNalUnitForWidthHeight(Span{cut.data(), (i64)cut.size()}, state.get()), 1);
  // The width is coded minus one, so a zero means one macroblock: (0 + 1) * 16.
  EXPECT_EQ(state->width, 16u);
  // A zero frame-only flag doubles the height: 2 * (0 + 1) * 16.
  EXPECT_EQ(state->height, 32u);
}

TEST(H264Sps, BitReaderEdges) {
  const u8 data[] = {0xA5, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF};
  // The length and position are in bits: 8 bytes give 64.
  BitReader r = {data, 64, 0};
  EXPECT_EQ(readBits(&r, 0), 0u);
  EXPECT_EQ(readBits(&r, 3), 5u);
  EXPECT_EQ(readBits(&r, 5), 5u);
  EXPECT_EQ(r.position, 8u);
  // Only 56 bits remain. A read that doesn't fit must leave the position alone, as the next code
  // is read from bit 8.
  EXPECT_EQ(readBits(&r, 57), 0u);  // past the end: nothing read
  EXPECT_EQ(r.position, 8u);
  EXPECT_EQ(readExpGolomb(&r), 29u);  // 0000 1 1110: 15 + 14
  r = {data + 2, 48, 0};
  EXPECT_EQ(readExpGolomb(&r), 0xFFFFFFFFu);  // 39 zeros: too long for 32 bits
  const u8 ones[] = {0x80};
  r = {ones, 8, 0};
  EXPECT_EQ(readExpGolomb(&r), 0u);
  const u8 signedCodes[] = {0x4C, 0x80};  // 010 011 00100 -> ue 1, 2, 3 -> se 1, -1, 2
  r = {signedCodes, 16, 0};
  // Odd codes map to positive values and even ones to negative: 1 gives 1, 2 gives -1, 3 gives 2.
  EXPECT_EQ(readSignedExpGolomb(&r), 1);
  EXPECT_EQ(readSignedExpGolomb(&r), -1);
  EXPECT_EQ(readSignedExpGolomb(&r), 2);
}
