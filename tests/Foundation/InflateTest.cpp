#include "Foundation/Inflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Foundation/DeflateTestData.h"

using namespace deflatetest;

namespace {

struct Inflater {
  std::unique_ptr<InflateState> state{new InflateState()};
  std::vector<uint8_t> out;
  Inflater(size_t capacity, bool counting = false) : out(capacity, 0xEE) {
    memset(state.get(), 0, sizeof(InflateState));
    state->output = counting ? nullptr : out.data();
    state->capacity = (i64)capacity;
  }
  std::vector<uint8_t> produced() const { return std::vector<uint8_t>(out.begin(), out.begin() + state->position); }
};

// Packs bits least significant first; Huffman codes go in most significant
// bit first.
struct BitPacker {
  std::vector<uint8_t> bytes;
  int used = 8;
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
      ++used;
    }
  }
  void code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) bits((code >> i) & 1, 1);
  }
  void align() { used = 8; }
  // Fixed-code literal/length symbol.
  void fixedSymbol(int s) {
    if (s < 144) code(0x30 + s, 8);
    else if (s < 256) code(0x190 + s - 144, 9);
    else if (s < 280) code(s - 256, 7);
    else code(0xC0 + s - 280, 8);
  }
};

i32 inflateAll(Inflater* f, const std::vector<uint8_t>& in, i64* cursor) {
  return inflate(in.data(), cursor, (i64)in.size(), f->state.get());
}

std::vector<uint8_t> sampleData() {
  std::vector<uint8_t> data = makeText(90000, 1);
  std::vector<uint8_t> rows = makeImageRows(90000, 2);
  std::vector<uint8_t> noise = makeRandom(20000, 3);
  data.insert(data.end(), rows.begin(), rows.end());
  data.insert(data.end(), noise.begin(), noise.end());
  return data;
}

}  // namespace

TEST(Inflate, ZlibStreamsAtEveryLevelAndStrategyFedWholeAndInPieces) {
  const std::vector<uint8_t> data = sampleData();
  struct Setting {
    int level, strategy;
  };
  std::vector<Setting> settings;
  for (int level = 0; level <= 9; ++level) settings.push_back({level, Z_DEFAULT_STRATEGY});
  for (int s : {Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY, Z_FILTERED}) settings.push_back({6, s});
  std::mt19937 rng(7);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(testing::Message() << "level " << setting.level << " strategy " << setting.strategy);
    const std::vector<uint8_t> z = zlibDeflateRaw(data, setting.level, setting.strategy);

    Inflater whole(data.size());
    i64 cursor = 0;
    EXPECT_EQ(inflateAll(&whole, z, &cursor), InflateDone);
    EXPECT_EQ(cursor, (i64)z.size());
    EXPECT_TRUE(whole.produced() == data);

    // Random pieces, each in its own buffer, as IDAT chunks arrive.
    Inflater pieces(data.size());
    size_t at = 0;
    i32 r = InflateNeedInput;
    while (r == InflateNeedInput && at < z.size()) {
      size_t n = std::min(z.size() - at, (size_t)(1 + rng() % 3000));
      std::vector<uint8_t> piece(z.begin() + at, z.begin() + at + n);
      i64 c = 0;
      r = inflate(piece.data(), &c, (i64)n, pieces.state.get());
      if (r == InflateNeedInput) {
        EXPECT_EQ(c, (i64)n);
      }
      at += (size_t)c;
    }
    EXPECT_EQ(r, InflateDone);
    EXPECT_EQ(at, z.size());
    EXPECT_TRUE(pieces.produced() == data);

    // A counting pass learns the size with the same code.
    Inflater counting(0, true);
    counting.state->capacity = INT64_MAX;
    cursor = 0;
    EXPECT_EQ(inflateAll(&counting, z, &cursor), InflateDone);
    EXPECT_EQ(counting.state->position, (i64)data.size());
  }
}

TEST(Inflate, OneByteAtATimeEqualsOneCall) {
  std::vector<uint8_t> data = makeText(12000, 4);
  std::vector<uint8_t> rows = makeImageRows(12000, 5);
  std::vector<uint8_t> noise = makeRandom(1000, 6);
  data.insert(data.end(), rows.begin(), rows.end());
  data.insert(data.end(), noise.begin(), noise.end());
  struct Setting {
    int level, strategy;
  };
  std::vector<Setting> settings;
  for (int level = 0; level <= 9; ++level) settings.push_back({level, Z_DEFAULT_STRATEGY});
  for (int s : {Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY}) settings.push_back({6, s});
  for (const Setting& setting : settings) {
    SCOPED_TRACE(testing::Message() << "level " << setting.level << " strategy " << setting.strategy);
    const std::vector<uint8_t> z = zlibDeflateRaw(data, setting.level, setting.strategy);
    Inflater f(data.size());
    i64 cursor = 0;
    i32 r = InflateNeedInput;
    for (i64 limit = 1; limit <= (i64)z.size(); ++limit) {
      r = inflate(z.data(), &cursor, limit, f.state.get());
      EXPECT_EQ(cursor, limit);
      if (r != InflateNeedInput) {
        EXPECT_EQ(limit, (i64)z.size());
        break;
      }
    }
    EXPECT_EQ(r, InflateDone);
    EXPECT_TRUE(f.produced() == data);
  }
}

TEST(Inflate, StoredBlocks) {
  // Empty final stored block: no output.
  {
    std::vector<uint8_t> in = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    Inflater f(4);
    i64 cursor = 0;
    EXPECT_EQ(inflateAll(&f, in, &cursor), InflateDone);
    EXPECT_EQ(f.state->position, 0);
    EXPECT_EQ(cursor, 5);
    // Calling again returns at once, taking nothing.
    EXPECT_EQ(inflateAll(&f, in, &cursor), InflateDone);
    EXPECT_EQ(cursor, 5);
  }
  // NLEN that is not the complement of LEN.
  {
    std::vector<uint8_t> in = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'};
    Inflater f(4);
    i64 cursor = 0;
    EXPECT_EQ(inflateAll(&f, in, &cursor), InflateMalformed);
  }
  // Output smaller than the block.
  {
    std::vector<uint8_t> in = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    Inflater f(2);
    i64 cursor = 0;
    EXPECT_EQ(inflateAll(&f, in, &cursor), InflateOutputFull);
    Inflater g(3);
    cursor = 0;
    EXPECT_EQ(inflateAll(&g, in, &cursor), InflateDone);
    EXPECT_EQ(g.produced(), std::vector<uint8_t>({'a', 'b', 'c'}));
  }
}

TEST(Inflate, MatchesAtTheCapacityAndLongDistances) {
  // 'a', then length 10 at distance 1: 11 bytes.
  BitPacker p;
  p.bits(1, 1);
  p.bits(1, 2);
  p.fixedSymbol('a');
  p.fixedSymbol(264);  // length 10
  p.code(0, 5);        // distance 1
  p.fixedSymbol(256);
  Inflater exact(11);
  i64 cursor = 0;
  EXPECT_EQ(inflateAll(&exact, p.bytes, &cursor), InflateDone);
  EXPECT_EQ(exact.produced(), std::vector<uint8_t>(11, 'a'));
  Inflater shorter(10);
  cursor = 0;
  EXPECT_EQ(inflateAll(&shorter, p.bytes, &cursor), InflateOutputFull);
  EXPECT_EQ(shorter.state->position, 1);
  EXPECT_EQ(shorter.out[1], 0xEE);  // nothing of the match written

  // Distance 1, length 258.
  BitPacker q;
  q.bits(1, 1);
  q.bits(1, 2);
  q.fixedSymbol('z');
  q.fixedSymbol(285);
  q.code(0, 5);
  q.fixedSymbol(256);
  Inflater run(259);
  cursor = 0;
  EXPECT_EQ(inflateAll(&run, q.bytes, &cursor), InflateDone);
  EXPECT_EQ(run.produced(), std::vector<uint8_t>(259, 'z'));

  // A stored block of 40,000 bytes, then a fixed block reaching 40,000 back
  // (distance symbol 30, beyond the usual window).
  BitPacker s;
  s.bits(0, 1);
  s.bits(0, 2);
  s.align();
  std::vector<uint8_t> block = makeRandom(40000, 9);
  s.bits(40000, 16);
  s.bits(0xFFFF ^ 40000, 16);
  s.bytes.insert(s.bytes.end(), block.begin(), block.end());
  s.bits(1, 1);
  s.bits(1, 2);
  s.fixedSymbol(257);         // length 3
  s.code(30, 5);              // base 32769
  s.bits(40000 - 32769, 14);  // distance 40,000
  s.fixedSymbol(256);
  Inflater far(40003);
  cursor = 0;
  EXPECT_EQ(inflateAll(&far, s.bytes, &cursor), InflateDone);
  ASSERT_EQ(far.state->position, 40003);
  EXPECT_EQ(0, memcmp(far.out.data() + 40000, block.data(), 3));

  // The same reach with one byte less history fails.
  BitPacker t;
  t.bits(1, 1);
  t.bits(1, 2);
  t.fixedSymbol('a');
  t.fixedSymbol(257);
  t.code(1, 5);  // distance 2 with only 1 byte produced
  t.fixedSymbol(256);
  Inflater early(16);
  cursor = 0;
  EXPECT_EQ(inflateAll(&early, t.bytes, &cursor), InflateMalformed);
}

namespace {

// A dynamic header whose literal/length code is {0, 254, 255, 256} at 2 bits
// and whose distance code is distanceCount symbols at 2 bits. The lengths of
// 255 and 256 and the distance lengths come from one code-16 run of
// `repeat` that crosses the boundary. `codeLengthLengths` for 2, 16 and 18.
BitPacker dynamicBlock(int distanceCount, int repeat, int len2, int len16, int len18) {
  BitPacker p;
  p.bits(1, 1);
  p.bits(2, 2);
  p.bits(0, 5);                  // 257 literal/length lengths
  p.bits(distanceCount - 1, 5);  // distance lengths
  p.bits(12, 4);                 // 16 code-length lengths: up to symbol 2
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int k = 0; k < 16; ++k) {
    int s = order[k];
    p.bits(s == 2 ? len2 : s == 16 ? len16 : s == 18 ? len18 : 0, 3);
  }
  // Canonical codes for lengths {2:1, 16:2, 18:2}: 2 -> 0, 16 -> 10, 18 -> 11.
  p.code(0, 1);  // symbol 0: length 2
  p.code(3, 2);  // 18: 138 zeros
  p.bits(127, 7);
  p.code(3, 2);  // 18: 115 zeros (symbols 139-253)
  p.bits(104, 7);
  p.code(0, 1);  // symbol 254: length 2
  p.code(2, 2);  // 16: repeat
  p.bits(repeat - 3, 2);
  // Data: literal 0 (code 00), end of block (code 11).
  p.code(0, 2);
  p.code(3, 2);
  return p;
}

}  // namespace

TEST(Inflate, DynamicHeaderRunsAcrossTheDistanceLengths) {
  BitPacker ok = dynamicBlock(4, 6, 1, 2, 2);
  Inflater f(4);
  i64 cursor = 0;
  EXPECT_EQ(inflateAll(&f, ok.bytes, &cursor), InflateDone);
  EXPECT_EQ(f.produced(), std::vector<uint8_t>({0}));
  EXPECT_EQ(f.state->literalLengths[255], 2);
  EXPECT_EQ(f.state->literalLengths[256], 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.state->distanceLengths[i], 2);

  // The same run with only three distance lengths passes the end.
  BitPacker past = dynamicBlock(3, 6, 1, 2, 2);
  Inflater g(4);
  cursor = 0;
  EXPECT_EQ(inflateAll(&g, past.bytes, &cursor), InflateMalformed);
}

TEST(Inflate, BrokenCodesAreMalformed) {
  struct Case {
    const char* what;
    BitPacker stream;
  } cases[] = {
      // Code-length code with three one-bit codes.
      {"over-subscribed code-length code", dynamicBlock(4, 6, 1, 1, 1)},
      // Code-length code {1, 2, 3}: half of the codes unused.
      {"incomplete code-length code", dynamicBlock(4, 6, 1, 2, 3)},
      // Run of 5 over 255, 256 and three distance lengths of 2 bits.
      {"incomplete distance code", dynamicBlock(3, 5, 1, 2, 2)},
  };
  for (Case& c : cases) {
    Inflater f(16);
    i64 cursor = 0;
    EXPECT_EQ(inflateAll(&f, c.stream.bytes, &cursor), InflateMalformed) << c.what;
  }
  // Block type 3.
  std::vector<uint8_t> reserved = {0x07, 0, 0, 0};
  Inflater f(16);
  i64 cursor = 0;
  EXPECT_EQ(inflateAll(&f, reserved, &cursor), InflateMalformed);
}

TEST(Inflate, GarbageNeverOverrunsOrHangs) {
  std::mt19937 rng(11);
  const std::vector<uint8_t> good = zlibDeflateRaw(makeText(5000, 12), 6, Z_DEFAULT_STRATEGY);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> in;
    if (round % 2) {
      in = makeRandom(1 + rng() % 400, (uint32_t)round);
    } else {
      in = good;
      for (int k = 0; k < 1 + (int)(rng() % 4); ++k) in[rng() % in.size()] ^= (uint8_t)(1 << (rng() % 8));
    }
    std::vector<uint8_t> exact(in);  // heap copy sized exactly, so ASan sees overreads
    Inflater f(1 + rng() % 6000);
    i64 cursor = 0;
    i32 r = inflate(exact.data(), &cursor, (i64)exact.size(), f.state.get());
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 3);
    EXPECT_LE(cursor, (i64)exact.size());
    EXPECT_LE(f.state->position, f.state->capacity);
  }
}

TEST(Inflate, BuildHuffmanDecodeTree) {
  const u8 lengths[4] = {2, 1, 3, 3};
  i32 slots[8];
  for (i32& s : slots) s = 99;
  EXPECT_EQ(buildHuffmanDecodeTree(lengths, 4, slots, 8), 6);
  const i32 expected[6] = {-1, 2, 0, 4, -2, -3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slots[i], expected[i]) << i;
  EXPECT_EQ(slots[6], 99);

  const u8 zeros[5] = {};
  EXPECT_EQ(buildHuffmanDecodeTree(zeros, 5, slots, 8), 0);

  // Levels past the capacity are counted, not written.
  for (i32& s : slots) s = 99;
  EXPECT_EQ(buildHuffmanDecodeTree(lengths, 4, slots, 4), 6);
  EXPECT_EQ(slots[4], 99);

  // Over-subscribed and very long lengths stay within the slots.
  const u8 over[6] = {1, 1, 1, 1, 200, 255};
  for (i32& s : slots) s = 99;
  buildHuffmanDecodeTree(over, 6, slots, 8);
  const u8 deep[2] = {1, 255};
  EXPECT_EQ(buildHuffmanDecodeTree(deep, 2, slots, 8), INT32_MAX);
}
