/*
 * Compresses sample data with writeDeflateBlock and inflates the result twice, with zlib and with
 * the project's own inflate, so that an error shared by the project's two halves still shows. The
 * own decoder leaves the code lengths it read in InflateState, which lets the tests check the
 * chosen Huffman codes as well as the bytes. The remaining tests call the lower layers directly:
 * bit packing, behaviour when the output is full, counting passes and Huffman code lengths.
 */
#include "Foundation/Deflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Foundation/DeflateTestData.h"
#include "Foundation/Inflate.h"

using namespace deflatetest;

namespace {

// One BitWriter runs through all parts, so a block may start in the middle of the byte where the
// previous one ended. Only the last part is written with the final flag. The writer's position
// already counts a partly filled last byte, so the resize keeps it.
std::vector<uint8_t> compressBlocks(const std::vector<std::vector<uint8_t>>& parts) {
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<uint8_t> out(total + total / 4 + 1024);
  ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
  BitWriter bits = makeBitWriter(&w);
  for (size_t k = 0; k < parts.size(); ++k) {
    writeDeflateBlock(parts[k].data(), (i64)parts[k].size(), k + 1 == parts.size(), &bits);
  }
  EXPECT_EQ(w.overflow, 0);
  out.resize((size_t)w.position);
  return out;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& data) { return compressBlocks({data}); }

// Inflates with our decoder; also returns the state for a look at the codes.
std::vector<uint8_t> ourInflate(const std::vector<uint8_t>& z, size_t expected, InflateState* state) {
  // The 16 spare bytes let a stream that decodes to too much produce the excess, which the
  // caller's comparison then catches.
  std::vector<uint8_t> out(expected + 16);
  // Callers reuse one state for several streams, so the position and code lengths of the previous
  // stream must be cleared first.
  memset(state, 0, sizeof(*state));
  state->output = out.data();
  state->capacity = (i64)out.size();
  i64 cursor = 0;
  EXPECT_EQ(inflate(z.data(), &cursor, (i64)z.size(), state), InflateDone);
  EXPECT_EQ(cursor, (i64)z.size());
  out.resize((size_t)state->position);
  return out;
}

}  // namespace

TEST(Deflate, ZlibInflatesOurBlocks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"text", makeText(200000, 21)},
      {"image rows", makeImageRows(200000, 22)},
      {"incompressible", makeRandom(100000, 23)},
      {"empty", {}},
      {"one byte", {42}},
      {"two bytes", {1, 2}},
      {"300 equal bytes", std::vector<uint8_t>(300, 'x')},
      {"zeros", std::vector<uint8_t>(70000, 0)},
  };
  std::unique_ptr<InflateState> state(new InflateState);
  for (const Case& c : cases) {
    std::vector<uint8_t> z = compress(c.data);
    std::vector<uint8_t> back;
    EXPECT_TRUE(zlibInflateRaw(z.data(), z.size(), &back, c.data.size())) << c.what;
    EXPECT_TRUE(back == c.data) << c.what;
    EXPECT_TRUE(ourInflate(z, c.data.size(), state.get()) == c.data) << c.what;
    // The size limit applies to inputs of 100,000 bytes or more and allows 2% growth plus 400
    // bytes: 102,400 for the random data.
    if (c.data.size() >= 100000) {
      EXPECT_LT(z.size(), c.data.size() + c.data.size() / 50 + 400) << c.what;
    }
  }
}

// The last part is empty, so the final flag sits on a block without data, after three blocks that
// must not end the stream.
TEST(Deflate, ConsecutiveBlocksFormOneStream) {
  std::vector<std::vector<uint8_t>> parts = {makeText(65536, 31), makeImageRows(65536, 32), makeText(1000, 33), {}};
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  std::vector<uint8_t> z = compressBlocks(parts);
  std::vector<uint8_t> back;
  EXPECT_TRUE(zlibInflateRaw(z.data(), z.size(), &back, all.size()));
  EXPECT_TRUE(back == all);
  std::unique_ptr<InflateState> state(new InflateState);
  EXPECT_TRUE(ourInflate(z, all.size(), state.get()) == all);
}

TEST(Deflate, BlockShapes) {
  std::unique_ptr<InflateState> s(new InflateState);
  // Empty: only the end-of-block symbol, 257 literal/length lengths and one
  // distance length of 0.
  std::vector<uint8_t> z = compress({});
  EXPECT_TRUE(ourInflate(z, 0, s.get()).empty());
  EXPECT_EQ(s->literalCount, 257);
  EXPECT_EQ(s->distanceCount, 1);
  EXPECT_EQ(s->distanceLengths[0], 0);
  EXPECT_EQ(s->literalLengths[256], 1);

  // 300 equal bytes: a literal, 258 at distance 1, 41 at distance 1
  // (symbol 273); four symbols of two bits, one one-bit distance code.
  std::vector<uint8_t> same(300, 'x');
  ASSERT_TRUE(ourInflate(compress(same), 300, s.get()) == same);
  // Each of the four symbols occurs once, so a balanced tree gives them two bits each, and all
  // other lengths must be 0.
  for (int i = 0; i < 288; ++i) {
    bool used = i == 'x' || i == 256 || i == 273 || i == 285;
    EXPECT_EQ(s->literalLengths[i], used ? 2 : 0) << i;
  }
  EXPECT_EQ(s->distanceCount, 1);
  EXPECT_EQ(s->distanceLengths[0], 1);

  // A repeat 32,767 bytes back is matched (distance symbol 29); 32,768 back
  // is not.
  for (int gap : {32767, 32768}) {
    // Two copies of the mark stand gap bytes apart with zeros between. The zeros can be matched at
    // distance 1, so a code for symbol 29 points to the mark. That symbol also covers distance
    // 32,768, so its absence there shows the match was not taken.
    std::vector<uint8_t> data(gap + 3, 0);
    const uint8_t mark[3] = {0x91, 0x27, 0xC4};
    memcpy(data.data(), mark, 3);
    memcpy(data.data() + gap, mark, 3);
    ASSERT_TRUE(ourInflate(compress(data), data.size(), s.get()) == data);
    EXPECT_EQ(s->distanceCount == 30 && s->distanceLengths[29] != 0, gap == 32767) << gap;
  }
}

TEST(Deflate, WriteBits) {
  u8 buffer[4] = {0x3F, 0xAA, 0xAA, 0xAA};
  ByteWriter w = makeByteWriter(buffer, 4);
  w.position = 1;
  BitWriter bits = {&w, 6, 0};
  // The value 5 is binary 101 and goes out lowest bit first: 0x3F gains bit 6 and becomes 0x7F.
  // The third bit starts a new byte, which replaces the old 0xAA entirely.
  writeBits(5, 3, &bits);  // 1, 0 into bits 6 and 7; 1 into a new byte
  EXPECT_EQ(buffer[0], 0x7F);
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(w.position, 2);
  EXPECT_EQ(bits.bitsUsed, 1u);
  // A write of zero bits must ignore the value and start no byte.
  writeBits(0xFFFF, 0, &bits);
  EXPECT_EQ(w.position, 2);

  // A full writer sets its overflow flag and keeps what fit.
  u8 small[1];
  ByteWriter f = makeByteWriter(small, 1);
  BitWriter fb = makeBitWriter(&f);
  writeBits(0x1FF, 9, &fb);
  EXPECT_EQ(f.overflow, 1);
  EXPECT_EQ(small[0], 0xFF);

  // A counting pass moves the same way.
  ByteWriter c = makeCountingWriter();
  BitWriter cb = makeBitWriter(&c);
  writeBits(0, 13, &cb);
  // 13 bits fill one byte and begin a second, and a begun byte counts in the position.
  EXPECT_EQ(c.position, 2);
}

TEST(Deflate, OverflowIsStickyAndCountingMatches) {
  std::vector<uint8_t> data = makeText(50000, 41);
  std::vector<uint8_t> full = compress(data);
  ByteWriter counting = makeCountingWriter();
  BitWriter cb = makeBitWriter(&counting);
  writeDeflateBlock(data.data(), (i64)data.size(), 1, &cb);
  EXPECT_EQ(counting.position, (i64)full.size());

  // Half the needed room forces the overflow midway. The position must stop at the capacity, and
  // the bytes kept must equal the start of the full stream.
  std::vector<uint8_t> out(full.size() / 2);
  ByteWriter w = makeByteWriter(out.data(), (i64)out.size());
  BitWriter bits = makeBitWriter(&w);
  writeDeflateBlock(data.data(), (i64)data.size(), 1, &bits);
  EXPECT_EQ(w.overflow, 1);
  EXPECT_EQ(w.position, (i64)out.size());
  EXPECT_EQ(0, memcmp(out.data(), full.data(), out.size()));
}

TEST(Deflate, HuffmanCodeLengths) {
  u8 lengths[32];
  u64 codes[32];
  // A lone symbol still gets a one-bit code, while symbols of weight zero get length 0.
  const f32 one[5] = {0, 0, 7, 0, 0};
  computeHuffmanCodeLengths(one, 5, lengths, codes, 15);
  EXPECT_EQ(std::vector<u8>(lengths, lengths + 5), std::vector<u8>({0, 0, 1, 0, 0}));
  EXPECT_EQ(codes[2], 0u);

  const f32 none[3] = {0, 0, 0};
  computeHuffmanCodeLengths(none, 3, lengths, codes, 15);
  EXPECT_EQ(std::vector<u8>(lengths, lengths + 3), std::vector<u8>({0, 0, 0}));

  // Merging 1+1, then 2+2, then 4+4 gives depths 3, 3, 2, 1. Codes are handed out from the
  // shortest length up: 0, 10, 110, 111, which are the values 0, 2, 6, 7.
  const f32 small[4] = {1, 1, 2, 4};
  computeHuffmanCodeLengths(small, 4, lengths, codes, 15);
  EXPECT_EQ(std::vector<u8>(lengths, lengths + 4), std::vector<u8>({3, 3, 2, 1}));
  EXPECT_EQ(std::vector<u64>(codes, codes + 4), std::vector<u64>({6, 7, 2, 0}));

  // Fibonacci weights make a 24-deep tree; the limit keeps the code complete.
  f32 fib[25];
  fib[0] = fib[1] = 1;
  for (int i = 2; i < 25; ++i) fib[i] = fib[i - 1] + fib[i - 2];
  for (int maxLength : {7, 15}) {
    computeHuffmanCodeLengths(fib, 25, lengths, codes, maxLength);
    // The sum of 2^-length is exactly 1 for a complete prefix code: less leaves bit patterns
    // unused, more cannot be decoded. Both limits are below the natural depth of 24, so both force
    // lengths to be rebalanced.
    double kraft = 0;
    for (int i = 0; i < 25; ++i) {
      EXPECT_GE(lengths[i], 1);
      EXPECT_LE(lengths[i], maxLength);
      kraft += 1.0 / (double)(1u << lengths[i]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << maxLength;
  }
}
