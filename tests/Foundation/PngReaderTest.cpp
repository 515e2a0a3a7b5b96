/*
 * Checks parsePng against libpng, pixel by pixel, and against exact error texts. The input comes
 * from four places: files built in memory by generate(), chunks put together by hand, images
 * written by a Python script, and the PngSuite directory. For accepted files, decode() supplies
 * libpng's samples and expectSameAsLibpng() repeats our decode for a given channel count and row
 * alignment, then compares size, stride and pixels. Refused files go through decodeOurs() and the
 * error string is compared as a whole, so a changed wording in the reader fails here too.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Foundation/PngReader.h"
#include "PngTestPeer.h"
#include "TestSupport.h"

using namespace pngpeer;

namespace {

// One decode by our reader. The pixel buffer has the full capacity given to the reader, not the
// image's size, so bytes the reader left alone can be inspected as well.
struct Ours {
  ImageDecodeResult result;
  std::vector<u8> pixels;
};

// Runs parsePng with a pixel buffer of exactly `capacity` bytes. The default of 65536 appears in
// the expected texts of RefusedFiles, so changing it breaks those cases.
Ours decodeOurs(const std::vector<u8>& file, u32 channels, u8 alignment = 1, i64 capacity = 1 << 16,
                u64 scratchCapacity = 1 << 22) {
  // Shared by all calls and never cleared between them. `scratchCapacity` may claim less than
  // these 4 MiB, to provoke a refusal, but must not claim more, as the reader would then be told
  // of memory that isn't there.
  static std::vector<u8> scratch(1 << 22);
  Ours o;
  // 0xAB marks untouched bytes; expectSameAsLibpng looks for it in the row padding.
  o.pixels.assign((size_t)capacity, 0xAB);
  parsePng(&o.result, file.data(), (i64)file.size(), o.pixels.data(), capacity, channels, alignment, scratch.data(),
           scratchCapacity);
  return o;
}

// Compares our decode in `channels` (0 = stored layout) with libpng's.
void expectSameAsLibpng(const std::vector<u8>& file, const Decoded& peer, u32 channels, u8 alignment,
                        const std::string& what) {
  u32 wanted = channels ? channels : peer.channels;
  // Rounds the packed row up to a multiple of `alignment`: 13 pixels of 3 channels are 39 bytes,
  // and with alignment 4 this gives (39 + 3) / 4 * 4 = 40. An alignment of 0 would divide by zero.
  u32 stride = (wanted * peer.width + alignment - 1) / alignment * alignment;
  // The 16 spare bytes mean that a correct decode never fails for lack of room; exact capacity
  // limits are tested in RefusedFiles.
  Ours o = decodeOurs(file, channels, alignment, (i64)stride * peer.height + 16);
  // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on with
  // its next channel count or file. The size and stride checks must come before the loops, which
  // index by those values.
  ASSERT_EQ(text(o.result.error), "") << what;
  ASSERT_EQ(o.result.width, peer.width) << what;
  ASSERT_EQ(o.result.height, peer.height) << what;
  ASSERT_EQ(o.result.channels, wanted) << what;
  ASSERT_EQ(o.result.stride, stride) << what;
  for (u32 y = 0; y < peer.height; ++y) {
    for (u32 x = 0; x < peer.width; ++x) {
      u8 expected[4];
      // The peer's pixels are numbered without padding, while our buffer is indexed through the
      // stride, so the two positions differ as soon as rows are aligned.
      expectedPixel(peer, (size_t)y * peer.width + x, wanted, expected);
      for (u32 c = 0; c < wanted; ++c) {
        ASSERT_EQ(o.pixels[(size_t)y * stride + x * wanted + c], expected[c])
            << what << " channels " << channels << " at " << x << "," << y << " channel " << c;
      }
    }
    // Looks at the first padding byte of each row, the one a row copy that runs too far would hit
    // first. With alignment 1 there is no padding and the check is skipped.
    if (stride > wanted * peer.width) {
      ASSERT_EQ(o.pixels[(size_t)y * stride + wanted * peer.width], 0xAB);
    }
  }
}

// Applies PNG filter `type` to one packed row.
std::vector<u8> filterRow(int type, const std::vector<u8>& row, const std::vector<u8>& up, size_t distance) {
  std::vector<u8> out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    int a = i >= distance ? row[i - distance] : 0, b = up.empty() ? 0 : up[i];
    int c = (i >= distance && !up.empty()) ? up[i - distance] : 0;
    int predictor = 0;
    if (type == 1) predictor = a;
    if (type == 2) predictor = b;
    // The sum is an int, so it can't wrap: 200 and 100 average to 150, where an 8-bit sum would
    // give 22.
    if (type == 3) predictor = (a + b) / 2;
    if (type == 4) {
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Takes the neighbour nearest to p, with ties going to a, then b, then c. For a = 20, b = 5,
      // c = 10, p is 15 and the distances are 5, 10 and 5, so a wins over c.
      predictor = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
    }
    // The difference is kept modulo 256, so 3 minus a predictor of 5 is stored as 254 and the
    // decoder's addition wraps back to 3.
    out[i] = (u8)(row[i] - predictor);
  }
  return out;
}

// Settings for generate(). Colour type 3 needs at least one palette entry, because indices are
// reduced modulo that count, and idatPieces must be at least 1 because it is a divisor. The
// defaults give a 13x7 RGB image whose inflated data is 7 * (1 + 39) = 280 bytes, a number
// RefusedFiles depends on.
struct Generated {
  u32 width = 13, height = 7;
  u8 depth = 8, colorType = 2;
  int paletteEntries = 0;  // 0: none
  int transparencyEntries = -1;  // -1: no tRNS chunk
  int idatPieces = 2;
  u32 seed = 1;
};

// Builds a whole PNG from pseudo-random samples, the same for the same settings. If `idatData` is
// given, it receives the full zlib stream before it is cut into chunks, so a test can cut it in
// other ways.
std::vector<u8> generate(const Generated& g, std::vector<u8>* idatData = nullptr) {
  // Samples per pixel, indexed by colour type. Types 1 and 5 don't exist in PNG and hold 0, so
  // they must not be asked for.
  static const int Samples[7] = {1, 0, 3, 1, 2, 0, 4};
  int samples = Samples[g.colorType];
  size_t rowBytes = ((size_t)g.depth * g.width * samples + 7) / 8;
  // Filters work on bytes, so the left neighbour is one whole pixel back but at least one byte: 6
  // for 16-bit RGB, and 1 for 1-bit grey, where 1 * 1 / 8 would give 0.
  size_t distance = std::max<size_t>(1, (size_t)g.depth * samples / 8);
  u32 seed = g.seed;
  // The comma makes this return the upper 16 bits of the new state, enough for the deepest sample.
  // Palette and tRNS bytes are drawn from the same sequence after the pixels.
  auto next = [&]() { return seed = seed * 1103515245 + 12345, seed >> 16; };
  std::vector<u8> raw, previous;
  for (u32 y = 0; y < g.height; ++y) {
    std::vector<u8> row(rowBytes, 0);
    for (size_t s = 0; s < (size_t)g.width * samples; ++s) {
      u32 value = next() & ((1u << std::min<int>(g.depth, 16)) - 1);
      // Keeps each index inside the palette, which matters when the palette has fewer entries than
      // the depth could address.
      if (g.colorType == 3) value %= (u32)g.paletteEntries;
      if (g.depth == 16) {
        row[2 * s] = (u8)(value >> 8), row[2 * s + 1] = (u8)value;
      } else if (g.depth == 8) {
        row[s] = (u8)value;
      } else {
        size_t bit = s * g.depth;
        // Packs from the high bits down. At depth 2, sample 1 starts at bit 2 and is shifted left
        // by 8 - 2 - 2 = 4, landing in bits 5 and 4.
        row[bit / 8] |= (u8)(value << (8 - g.depth - bit % 8));
      }
    }
    // Cycles through the five filter types, so an image of five or more rows uses all of them,
    // starting with type 0.
    int type = (int)(y % 5);
    raw.push_back((u8)type);
    std::vector<u8> f = filterRow(type, row, previous, distance);
    raw.insert(raw.end(), f.begin(), f.end());
    // Keeps the raw row, not the filtered one, because the decoder predicts from bytes it has
    // already restored.
    previous = row;
  }
  std::vector<u8> z = zlibCompress(raw);
  if (idatData) *idatData = z;
  std::vector<u8> file = signature();
  chunk(&file, "IHDR", header(g.width, g.height, g.depth, g.colorType));
  if (g.paletteEntries) {
    std::vector<u8> palette;
    for (int i = 0; i < 3 * g.paletteEntries; ++i) palette.push_back((u8)next());
    chunk(&file, "PLTE", palette);
  }
  // tRNS has to follow PLTE and precede the first IDAT, so the order of these blocks matters.
  if (g.transparencyEntries >= 0) {
    std::vector<u8> t;
    for (int i = 0; i < g.transparencyEntries; ++i) t.push_back((u8)next());
    chunk(&file, "tRNS", t);
  }
  // Rounds up so that no bytes are left over. A very short stream may give fewer chunks than
  // asked: 4 bytes in 3 pieces become two chunks of 2.
  size_t piece = (z.size() + g.idatPieces - 1) / g.idatPieces;
  for (size_t at = 0; at < z.size(); at += piece)
    chunk(&file, "IDAT", std::vector<u8>(z.begin() + (long)at, z.begin() + (long)std::min(z.size(), at + piece)));
  chunk(&file, "IEND", {});
  return file;
}

// Appends the bare names of the .png entries, without the directory. readdir gives no particular
// order, so the names are sorted to make runs repeatable.
bool listDirectory(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".png") names->push_back(n);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

}  // namespace

TEST(PngReader, EveryColourTypeAndDepthMatchesLibpng) {
  struct Kind {
    u8 colorType, depth;
  } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
               {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Kind& k : kinds) {
    // Variant 0 is 13x7 with three IDAT pieces, so that rows of low depth end inside a byte.
    // Variant 1 is one pixel wide with a single IDAT and adds tRNS where the type allows it; its
    // five rows still meet each filter type.
    for (int variant = 0; variant < 2; ++variant) {
      Generated g;
      g.colorType = k.colorType;
      g.depth = k.depth;
      g.seed = 17 * k.depth + k.colorType + 1000 * variant;
      g.width = variant ? 1 : 13;
      g.height = variant ? 5 : 7;
      g.idatPieces = variant ? 1 : 3;
      if (k.colorType == 3) {
        // Variant 1 leaves the palette one entry short of what the depth can address: 255 at depth
        // 8, and a single entry at depth 1, where every index is then 0. The tRNS below covers
        // about half the entries, and the others stay opaque.
        g.paletteEntries = std::min(256, (1 << k.depth) - variant);
        if (variant) g.transparencyEntries = std::max(1, g.paletteEntries / 2);
      } else if (variant && (k.colorType == 0 || k.colorType == 2)) {
        g.transparencyEntries = k.colorType == 0 ? 2 : 6;  // ignored by the reader
      }
      std::vector<u8> file = generate(g);
      Decoded peer = decode(file);
      ASSERT_TRUE(peer.ok);
      std::string what = "type " + std::to_string(k.colorType) + " depth " + std::to_string(k.depth) +
                         " variant " + std::to_string(variant);
      // libpng adds alpha for tRNS of grey and truecolour images only when
      // asked, matching the reader ignoring it there.
      for (u32 channels = 0; channels <= 4; ++channels) expectSameAsLibpng(file, peer, channels, 1, what);
      expectSameAsLibpng(file, peer, 0, 4, what + " aligned");
    }
  }
}

TEST(PngReader, ImagesWrittenByPython) {
  std::string dir = std::string(SORVANE_BINARY_DIR) + "/png-pil";
  // The old directory is removed first, so images left by an earlier run can't be compared or
  // counted. Any failing step in the && chain makes the status nonzero and stops the test.
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && /usr/bin/python3 '" SORVANE_SOURCE_DIR
                         "/tests/Foundation/png_pil_images.py' '" + dir + "'")
                            .c_str()),
            0);
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir, &names));
  // Without a minimum count, a script that wrote nothing would let the loop pass without comparing
  // a single image.
  ASSERT_GE(names.size(), 15u);
  for (const std::string& name : names) {
    std::vector<u8> file = readFile(dir + "/" + name);
    Decoded peer = decode(file);
    ASSERT_TRUE(peer.ok) << name;
    for (u32 channels = 0; channels <= 4; ++channels) expectSameAsLibpng(file, peer, channels, 4, name);
  }
}

TEST(PngReader, PngSuite) {
  std::string dir = std::string(SORVANE_TESTDATA_DIR) + "/pngsuite";
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir, &names)) << dir;
  ASSERT_GT(names.size(), 150u);
  // Corrupt files refused, with the text of their fault. A bad chunk CRC is
  // not checked, so those two decode.
  std::map<std::string, std::string> refused = {
      {"xc1n0g08.png", "Unsupported color type (1)"},
      {"xc9n2c08.png", "Unsupported color type (9)"},
      {"xcrn0g04.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 137 80 78 71 13 13 26 13, Expected 137 80 78 71 "
       "13 10 26 10"},
      {"xd0n2c08.png", "Unsupported bit depth 0 for color type 2"},
      {"xd3n2c08.png", "Unsupported bit depth 3 for color type 2"},
      {"xd9n2c08.png", "Unsupported bit depth 99 for color type 2"},
      {"xdtn0g01.png", "Reached the end of the deflated data, but there were still more IDAT chunks"},
      {"xlfn0g04.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 137 80 78 71 10 10 26 10, Expected 137 80 78 71 "
       "13 10 26 10"},
      {"xs1n0g01.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 9 80 78 71 13 10 26 10, Expected 137 80 78 71 "
       "13 10 26 10"},
      {"xs2n0g01.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 137 81 78 71 13 10 26 10, Expected 137 80 78 71 "
       "13 10 26 10"},
      {"xs4n0g01.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 137 80 78 103 13 10 26 10, Expected 137 80 78 71 "
       "13 10 26 10"},
      {"xs7n0g01.png",
       "PNG does not begin with the correct 8-byte sequence. Found: 137 80 78 71 13 10 32 10, Expected 137 80 78 71 "
       "13 10 26 10"},
  };
  // Counted so that the test can't pass by sending nearly all files down one of the other
  // branches.
  int compared = 0, interlaced = 0;
  for (const std::string& name : names) {
    std::vector<u8> file = readFile(dir + "/" + name);
    // Names starting with x are the corrupt files. They are not given to libpng; the expected
    // outcome is fixed by the table and the two exceptions below.
    if (name[0] == 'x') {
      Ours o = decodeOurs(file, 0);
      if (name == "xcsn0g01.png" || name == "xhdn0g08.png") {
        EXPECT_EQ(text(o.result.error), "") << name;
      } else {
        // Must come before refused[name], which would insert an empty text for an unknown name.
        ASSERT_TRUE(refused.count(name)) << name << ": " << text(o.result.error);
        EXPECT_EQ(text(o.result.error), refused[name]) << name;
      }
      continue;
    }
    // The fourth letter tells interlaced (i) from non-interlaced files. The reader is expected to
    // refuse the former, so there are no pixels to compare.
    if (name[3] == 'i') {
      EXPECT_EQ(text(decodeOurs(file, 0).result.error), "Unsupported PNG interlace method (1)") << name;
      ++interlaced;
      continue;
    }
    Decoded peer = decode(file);
    ASSERT_TRUE(peer.ok) << name;
    expectSameAsLibpng(file, peer, 0, 1, name);
    expectSameAsLibpng(file, peer, 1, 4, name);
    expectSameAsLibpng(file, peer, 4, 1, name);
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(interlaced, 20);
}

TEST(PngReader, SamplesAndLayout) {
  // A 1x1 depth-1 grey image whose sample is the top bit: 255, whatever the
  // low bits hold.
  std::vector<u8> one = signature();
  chunk(&one, "IHDR", header(1, 1, 1, 0));
  chunk(&one, "IDAT", zlibCompress({0, 0x87}));
  chunk(&one, "IEND", {});
  Ours a = decodeOurs(one, 0);
  ASSERT_EQ(text(a.result.error), "");
  EXPECT_EQ(a.pixels[0], 255);

  // 16-bit grey 0x1234 gives 0x1234 * 255 / 65535 = 18.
  std::vector<u8> deep = signature();
  chunk(&deep, "IHDR", header(1, 1, 16, 0));
  chunk(&deep, "IDAT", zlibCompress({0, 0x12, 0x34}));
  chunk(&deep, "IEND", {});
  EXPECT_EQ(decodeOurs(deep, 0).pixels[0], 18);

  // Indexed: 4 channels with tRNS, 3 without.
  Generated g;
  g.colorType = 3;
  g.paletteEntries = 200;
  EXPECT_EQ(decodeOurs(generate(g), 0).result.channels, 3u);
  g.transparencyEntries = 10;
  Ours withAlpha = decodeOurs(generate(g), 0);
  EXPECT_EQ(withAlpha.result.channels, 4u);

  // Width 3, 3 channels, rows on multiples of 4: stride 12.
  Generated w3;
  w3.width = 3;
  Ours aligned = decodeOurs(generate(w3), 3, 4);
  EXPECT_EQ(aligned.result.stride, 12u);

  // A bad chunk CRC, a wrong FCHECK and a wrong Adler-32 do not matter.
  std::vector<u8> z = zlibCompress({0, 1, 2, 3});
  // FCHECK is the low five bits of the second header byte and makes the two bytes a multiple of
  // 31. Flipping the lowest bit breaks that without touching the dictionary flag or the level.
  z[1] ^= 0x01;
  z[z.size() - 1] ^= 0xFF;
  std::vector<u8> sloppy = signature();
  chunk(&sloppy, "IHDR", header(3, 1, 8, 0));
  chunk(&sloppy, "IDAT", z);
  // At this point the last byte belongs to the CRC of the IDAT chunk. Done after the next call, it
  // would damage the CRC of IEND instead.
  sloppy[sloppy.size() - 1] ^= 0xFF;
  chunk(&sloppy, "IEND", {});
  Ours s = decodeOurs(sloppy, 0);
  EXPECT_EQ(text(s.result.error), "");
  EXPECT_EQ(std::vector<u8>(s.pixels.begin(), s.pixels.begin() + 3), (std::vector<u8>{1, 2, 3}));

  // The zlib header split over one-byte IDAT chunks.
  std::vector<u8> split = signature();
  chunk(&split, "IHDR", header(3, 1, 8, 0));
  std::vector<u8> zz = zlibCompress({0, 7, 8, 9});
  // The deflate data and the Adler-32 are cut into single bytes too, so every step from one stream
  // byte to the next crosses a chunk boundary.
  for (u8 b : zz) chunk(&split, "IDAT", {b});
  chunk(&split, "IEND", {});
  Ours sp = decodeOurs(split, 0);
  EXPECT_EQ(text(sp.result.error), "");
  EXPECT_EQ(std::vector<u8>(sp.pixels.begin(), sp.pixels.begin() + 3), (std::vector<u8>{7, 8, 9}));
}

TEST(PngReader, RefusedFiles) {
  Generated base;
  std::vector<u8> z;
  std::vector<u8> good = generate(base, &z);
  // Puts the signature and the given chunks together with correct lengths and CRCs. Several cases
  // leave out IEND, because the expected error concerns something else in the file.
  auto withChunks = [](const std::vector<std::pair<const char*, std::vector<u8>>>& chunks) {
    std::vector<u8> f = signature();
    for (auto& [type, data] : chunks) chunk(&f, type, data);
    return f;
  };
  // Has to describe the same image as `base`, since the cases pair it with the stream in `z`.
  std::vector<u8> ihdr = header(13, 7, 8, 2);
  std::vector<u8> firstHalf(z.begin(), z.begin() + (long)z.size() / 2), secondHalf(z.begin() + (long)z.size() / 2, z.end());
  std::vector<u8> garbage = good;
  garbage.push_back(0);
  std::vector<u8> longRow(41, 1);  // filter 0, then forty indices with one beyond the palette
  longRow[0] = 0;
  // Element 33 is pixel 32 once the filter byte is taken off. The palette has two entries, so the
  // surrounding index 1 is valid and 2 is the first one that isn't.
  longRow[33] = 2;
  // Each case pairs a file with its full error text. In "huge", 2^31 * 2^31 * 4 is 2^64, and the
  // text must show the largest signed 64-bit value instead. In "wrap to small", 2^30 * 4 * 4 is
  // 2^34, which would be 0 in 32 bits and appear to fit.
  struct Case {
    const char* what;
    std::vector<u8> file;
    const char* error;
    // Only the "scratch" case changes this, to 279, one byte less than the 280 its rows inflate
    // to.
    u64 scratch = 1 << 22;
  } cases[] = {
      {"short", std::vector<u8>(good.begin(), good.begin() + 19), "PNG was too small (19 bytes)"},
      {"garbage after", garbage, "PNG terminated unexpectedly (@ bytes)"},
      {"IDAT first", withChunks({{"IDAT", z}, {"IHDR", ihdr}}), "IHDR Chunk was not the first chunk (found 49444154)"},
      {"IHDR small", withChunks({{"IHDR", std::vector<u8>(12, 1)}}), "IHDR Chunk is too small (12 bytes)"},
      {"zero width", withChunks({{"IHDR", header(0, 7, 8, 2)}}), "Width or height is 0 (0x7)"},
      {"filter", withChunks({{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 1, 0}}}), "Unsupported PNG filter method (1)"},
      {"compression", withChunks({{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 3, 0, 0}}}),
       "Unsupported PNG compression method (3)"},
      {"depth", withChunks({{"IHDR", header(1, 1, 16, 3)}}), "Unsupported bit depth 16 for color type 3"},
      {"depth of rgb", withChunks({{"IHDR", header(1, 1, 4, 2)}}), "Unsupported bit depth 4 for color type 2"},
      {"cut stream", withChunks({{"IHDR", ihdr}, {"IDAT", firstHalf}, {"IEND", {}}}),
       "Reached the end of the deflated data, but there were still more IDAT chunks"},
      {"stream done early", withChunks({{"IHDR", ihdr}, {"IDAT", z}, {"IDAT", {1, 2, 3, 4, 5}}, {"IEND", {}}}),
       "Reached the end of the deflated data, but there were still more bytes before the Zlib crc"},
      {"no IDAT", withChunks({{"IHDR", ihdr}, {"IEND", {}}}),
       "Reached the end of the deflated data, but there were still more IDAT chunks"},
      {"big palette", withChunks({{"IHDR", header(1, 1, 8, 3)}, {"PLTE", std::vector<u8>(771, 0)}}),
       "PLTE chunk is too large (771 bytes, at most 768)"},
      {"big tRNS", withChunks({{"IHDR", header(1, 1, 8, 3)}, {"tRNS", std::vector<u8>(257, 0)}}),
       "tRNS chunk is too large (257 bytes, at most 256)"},
      {"short data", withChunks({{"IHDR", ihdr}, {"IDAT", zlibCompress(std::vector<u8>(100, 0))}, {"IEND", {}}}),
       "PNG image data is too short (100 bytes, the rows need 280)"},
      {"palette index",
       withChunks({{"IHDR", header(2, 1, 8, 3)}, {"PLTE", {1, 2, 3}}, {"IDAT", zlibCompress({0, 0, 1})}}),
       "Palette index 1 is beyond palette length 1"},
      {"palette index in a run of four-bit indices",
       withChunks({{"IHDR", header(20, 1, 4, 3)},
                   {"PLTE", {1, 2, 3, 4, 5, 6}},
                   {"IDAT", zlibCompress({0, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0x05, 0})}}),
       "Palette index 5 is beyond palette length 2"},
      {"palette index in a long run",
       withChunks({{"IHDR", header(40, 1, 8, 3)},
                   {"PLTE", {1, 2, 3, 4, 5, 6}},
                   {"IDAT", zlibCompress(longRow)}}),
       "Palette index 2 is beyond palette length 2"},
      {"filter type", withChunks({{"IHDR", header(1, 1, 8, 0)}, {"IDAT", zlibCompress({5, 0})}}),
       "Unsupported row filter type 5"},
      {"huge", withChunks({{"IHDR", header(0x80000000u, 0x80000000u, 8, 6)}}),
       "2147483648x2147483648 image with 4 channels and with rows starting on multiples of 1 bytes requires "
       "9223372036854775807 bytes of memory. imageBufferCapacity was only 65536"},
      {"wrap to small", withChunks({{"IHDR", header(0x40000000u, 4, 8, 6)}}),
       "1073741824x4 image with 4 channels and with rows starting on multiples of 1 bytes requires 17179869184 "
       "bytes of memory. imageBufferCapacity was only 65536"},
      {"scratch", good, "Inflated data didn't fit in the scratch memory", 279},
      {"bad zlib method", withChunks({{"IHDR", ihdr}, {"IDAT", {0x77, 0x01}}}),
       "Invalid Zlib compression method (found 7, should be 8)"},
      {"bad window", withChunks({{"IHDR", ihdr}, {"IDAT", {0x88, 0x01}}}),
       "PNG spec forbids LZ77 window sizes greater than 32768 (CINFO was 8)"},
      {"dictionary", withChunks({{"IHDR", ihdr}, {"IDAT", {0x78, 0x20}}}),
       "PNG spec forbids Zlib dictionaries (FLAGS was 0x20)"},
      {"malformed", withChunks({{"IHDR", ihdr}, {"IDAT", {0x78, 0x01, 0xFF, 0xFF}}}),
       "Deflated data was incorrectly formatted"},
  };
  for (Case& c : cases) {
    std::string expected = c.error;
    // The file's size depends on how well zlib compresses, so its text carries an @ that is
    // replaced by the real size here.
    size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, std::to_string(c.file.size()));
    EXPECT_EQ(text(decodeOurs(c.file, 0, 1, 1 << 16, c.scratch).result.error), expected) << c.what;
  }
  ImageDecodeResult r;
  parsePng(&r, nullptr, 100, nullptr, 0, 0, 1, nullptr, 0);
  EXPECT_EQ(text(r.error), "PNG bytes pointer was NULL");
  std::vector<u8> interlaced = withChunks({{"IHDR", header(1, 1, 8, 0, 1)}});
  EXPECT_EQ(text(decodeOurs(interlaced, 0).result.error), "Unsupported PNG interlace method (1)");
  // One byte too little pixel memory.
  Ours small = decodeOurs(good, 3, 4, 279);
  EXPECT_EQ(text(small.result.error),
            "13x7 image with 3 channels and with rows starting on multiples of 4 bytes requires 280 bytes of memory. "
            "imageBufferCapacity was only 279");
}
