/*
 * Tests the LZW decoder on three sources: short hand-packed code streams, a generated stream that
 * fills the code table, and strips compressed by the tiffcp tool. Codes are packed into bytes and
 * decoded through a ByteWriter, and the return value is either the number of input bytes consumed
 * or an error code. For the tiffcp test the file writes a raw TIFF, lets the tool compress it,
 * finds the strips through their tags and compares the joined output with the original pixels.
 * That test needs tiffcp on the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/LzwDecoder.h"
#include "TestSupport.h"

namespace {

// Packs codes most significant bit first at the widths given.
std::vector<u8> pack(const std::vector<std::pair<int, int>>& codes) {
  std::vector<u8> out;
  u64 bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    // Bits already written stay above the pending ones; the u8 cast below cuts them off. Fewer
    // than 8 bits are pending between codes.
    bits = bits << width | (u64)code;
    count += width;
    while (count >= 8) {
      out.push_back((u8)(bits >> (count - 8)));
      count -= 8;
    }
  }
  // The last byte is padded with zero bits: five 9-bit codes make 45 bits, so 6 bytes with 3 bits
  // of padding.
  if (count) out.push_back((u8)(bits << (8 - count)));
  return out;
}

struct Output {
  i64 result;
  std::vector<u8> bytes;
  bool overflow;
};

// The default capacity exceeds the largest decoded strip here, 300 * 200 * 3 = 180000 bytes.
Output decompress(const std::vector<u8>& input, i64 capacity = 1 << 20) {
  std::vector<u8> buffer((size_t)capacity);
  ByteWriter w = makeByteWriter(buffer.data(), capacity);
  i64 result = decompressLzw(input.data(), input.size(), &w);
  buffer.resize((size_t)w.position);
  return Output{result, buffer, w.overflow != 0};
}

void put16(std::vector<u8>* v, u32 x) {
  v->push_back((u8)x);
  v->push_back((u8)(x >> 8));
}
void put32(std::vector<u8>* v, u32 x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
u32 get16(const std::vector<u8>& v, size_t at) { return v[at] | (u32)v[at + 1] << 8; }
u32 get32(const std::vector<u8>& v, size_t at) { return get16(v, at) | get16(v, at + 2) << 16; }

// A little-endian uncompressed 8-bit RGB TIFF with one strip.
std::vector<u8> makeTiff(int width, int height, const std::vector<u8>& pixels) {
  std::vector<u8> t = {'I', 'I', 42, 0};
  put32(&t, 8);
  struct Entry {
    u16 tag, type;
    u32 count, value;
  };
  u32 entries = 10;
  // Header, entry count, entries and next-directory offset: 8 + 2 + 120 + 4 = 134. The three
  // 16-bit sample depths follow, so pixels start at 140. The entry count must match the rows of e,
  // or both offsets are wrong.
  u32 bitsOffset = 8 + 2 + entries * 12 + 4;
  u32 dataOffset = bitsOffset + 6;
  // TIFF wants entries in ascending tag order. Tag 258 has three SHORTs, 6 bytes, too many for the
  // 4-byte value field, so it stores an offset.
  Entry e[] = {{256, 4, 1, (u32)width},      {257, 4, 1, (u32)height},   {258, 3, 3, bitsOffset},
               {259, 3, 1, 1},               {262, 3, 1, 2},             {273, 4, 1, dataOffset},
               {277, 3, 1, 3},               {278, 4, 1, (u32)height},   {279, 4, 1, (u32)pixels.size()},
               {284, 3, 1, 1}};
  put16(&t, entries);
  for (const Entry& x : e) {
    put16(&t, x.tag);
    put16(&t, x.type);
    put32(&t, x.count);
    if (x.type == 3 && x.count == 1) {
      put16(&t, x.value);
      put16(&t, 0);
    } else {
      put32(&t, x.value);
    }
  }
  put32(&t, 0);
  for (int i = 0; i < 3; ++i) put16(&t, 8);
  t.insert(t.end(), pixels.begin(), pixels.end());
  return t;
}

// The values of a SHORT or LONG tag of the first IFD.
std::vector<u32> tagValues(const std::vector<u8>& t, u16 tag) {
  size_t ifd = get32(t, 4);
  u32 count = get16(t, ifd);
  for (u32 i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12 * i;
    if (get16(t, e) != tag) continue;
    u32 type = get16(t, e + 2), n = get32(t, e + 4);
    size_t size = type == 3 ? 2 : 4;
    // Values that fit in 4 bytes sit in the entry itself; longer lists are stored elsewhere and
    // the entry holds their offset. One LONG is inline, while 13 strip offsets are not.
    size_t at = n * size <= 4 ? e + 8 : get32(t, e + 8);
    std::vector<u32> values;
    for (u32 k = 0; k < n; ++k) values.push_back(type == 3 ? get16(t, at + k * 2) : get32(t, at + k * 4));
    return values;
  }
  return {};
}

}  // namespace

TEST(LzwDecoder, SmallStreams) {
  // 256 clears the table and 257 ends the stream. Reading 66 after 65 creates entry 258 as "65
  // 66", which the fourth code then repeats.
  Output a = decompress(pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}));
  EXPECT_EQ(a.result, 6);
  EXPECT_EQ(a.bytes, (std::vector<u8>{65, 66, 65, 66}));

  // 258 is the next free entry: the previous string plus its first byte.
  Output b = decompress(pack({{256, 9}, {65, 9}, {258, 9}}));
  EXPECT_EQ(b.bytes, (std::vector<u8>{65, 65, 65}));
  EXPECT_EQ(b.result, 4) << "no end code: the whole input is consumed";

  // After one literal the next free entry is 258, the highest code the decoder can accept, so 300
  // is an error.
  EXPECT_EQ(decompress(pack({{256, 9}, {65, 9}, {300, 9}})).result, LzwCodeBeyondTable);
  EXPECT_EQ(decompress(pack({{256, 9}, {258, 9}})).result, LzwCodeBeyondTable) << "no previous string to extend";
  EXPECT_EQ(decompress({}).result, 0);

  // A full writer keeps decoding and reports through its flag.
  Output c = decompress(pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}), 3);
  EXPECT_EQ(c.result, 6);
  EXPECT_TRUE(c.overflow);

  // Until full: decoding stops at the code that filled the writer (the
  // fourth, whose two bytes found room for one), or goes on to the end when
  // the writer holds everything; a counting writer with a capacity measures
  // as far as it.
  std::vector<u8> stream = pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}});
  // Stopping at the fourth code has used 36 bits, which rounds up to 5 bytes; running through the
  // end code uses 45 bits, hence 6.
  struct Case {
    i64 capacity;
    bool buffer;
    i64 result, position;
    bool overflow;
  } cases[] = {{3, true, 5, 3, true}, {4, true, 6, 4, false}, {3, false, 5, 3, true}, {100, false, 6, 4, false}};
  for (const Case& k : cases) {
    u8 buffer[100];
    ByteWriter w = {0, k.capacity, 0, k.buffer ? buffer : nullptr};
    EXPECT_EQ(decompressLzwUntilFull(stream.data(), stream.size(), &w), k.result) << k.capacity;
    EXPECT_EQ(w.position, k.position) << k.capacity;
    EXPECT_EQ(w.overflow != 0, k.overflow) << k.capacity;
  }
}

TEST(LzwDecoder, TableFillsToItsLastEntry) {
  // Each literal after the first adds one entry; widths grow one code early.
  auto stream = [](int literals, bool clearAtEnd) {
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    int count = 258;
    for (int i = 0; i < literals; ++i) {
      // count is the decoder's next free entry when it reads this code. Width 10 starts at 511
      // rather than 512, first reached at i = 254.
      int width = count < 511 ? 9 : count < 1023 ? 10 : count < 2047 ? 11 : 12;
      // The remainder keeps every code a plain literal, so the output has one byte per literal.
      codes.push_back({i % 256, width});
      if (i > 0) ++count;
    }
    // With the table full, a clear code is still accepted, but another literal would need entry
    // 4096 and fails. The clear resets the width, so the end code after it is 9 bits.
    codes.push_back({clearAtEnd ? 256 : 65, 12});
    codes.push_back({257, 9});
    return pack(codes);
  };
  // 4096 - 258 + 1 literals fill the table with entry 4095 as the last.
  Output full = decompress(stream(4096 - 258 + 1, true));
  EXPECT_GT(full.result, 0);
  EXPECT_EQ(full.bytes.size(), (size_t)(4096 - 258 + 1));
  Output over = decompress(stream(4096 - 258 + 1, false));
  EXPECT_EQ(over.result, LzwTableFull);
}

TEST(LzwDecoder, StripsWrittenByTiffcp) {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/lzw-test";
  std::system(("mkdir -p '" + dir + "'").c_str());
  const int width = 300, height = 200;
  std::vector<u8> pixels((size_t)width * height * 3);
  u32 seed = 7;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The seed advances for every byte, used or not, and wraps modulo 2^32. The noise takes the
    // top byte because the low bits of such a generator repeat quickly.
    seed = seed * 1664525 + 1013904223;
    size_t x = (i / 3) % width, y = i / 3 / width;
    // Runs, gradients and noise, so that the table fills and is cleared.
    pixels[i] = (u8)(y < 60 ? (x / 10) * 20 : y < 120 ? (seed >> 24) : (x + y) & 0xFF);
  }
  std::vector<u8> raw = makeTiff(width, height, pixels);
  std::ofstream(dir + "/raw.tif", std::ios::binary).write((const char*)raw.data(), (std::streamsize)raw.size());
  // 16 rows per strip gives 13 strips, the last with 8 rows; 200 puts the whole image in one
  // strip.
  for (const char* rows : {"16", "200"}) {
    std::string out = dir + "/lzw-" + rows + ".tif";
    ASSERT_EQ(std::system(("tiffcp -c lzw -r " + std::string(rows) + " '" + dir + "/raw.tif' '" + out + "'").c_str()),
              0);
    std::vector<u8> tiff = readFile(out);
    // Compression 5 is LZW, so this proves the tool really compressed the image.
    ASSERT_EQ(tagValues(tiff, 259), std::vector<u32>{5});
    std::vector<u32> offsets = tagValues(tiff, 273), sizes = tagValues(tiff, 279);
    ASSERT_EQ(offsets.size(), sizes.size());
    ASSERT_FALSE(offsets.empty());
    std::vector<u8> decoded;
    for (size_t s = 0; s < offsets.size(); ++s) {
      std::vector<u8> strip(tiff.begin() + offsets[s], tiff.begin() + offsets[s] + sizes[s]);
      Output o = decompress(strip);
      ASSERT_GT(o.result, 0) << "strip " << s;
      // Decoding stops at the end code, so it may consume less than the strip holds but never
      // more.
      EXPECT_LE(o.result, (i64)sizes[s]);
      decoded.insert(decoded.end(), o.bytes.begin(), o.bytes.end());
    }
    // Strips were joined in order and nothing here undoes a predictor, so the tiffcp command must
    // not ask for one.
    EXPECT_EQ(decoded, pixels) << rows;
  }
}
