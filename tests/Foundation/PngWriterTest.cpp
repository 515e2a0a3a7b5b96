/*
 * Checks writePng by writing images from generated pixels and reading them back by separate
 * routes. Each image is written twice by write(), first to a counting writer to learn the size and
 * then to a buffer of that size. The resulting file must satisfy the pngcheck tool, and both
 * libpng and our own parsePng must decode it to the pixels that converted() predicts. Refused
 * arguments are checked by their error text, and a full output buffer by the writer's overflow
 * flag.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/PngReader.h"
#include "Foundation/PngWriter.h"
#include "PngTestPeer.h"
#include "TestSupport.h"

namespace {

// Fills rows padded to `alignment`, with the padding left at 0. The value depends on the position
// and channel: at x = 14, y = 3, channel 1 it is 2 * 13 + 3 * 2 = 32. Where x + y is a multiple of
// 11, a pseudo-random number is added, and the sum is cut to 8 bits.
std::vector<u8> makePixels(i32 width, u32 height, u32 channels, u32 alignment, u32 seed) {
  u32 stride = (width * channels + alignment - 1) / alignment * alignment;
  std::vector<u8> px((size_t)stride * height);
  for (u32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      // Advances once per pixel, so all channels of a noisy pixel get the same addition.
      seed = seed * 1103515245 + 12345;
      for (u32 c = 0; c < channels; ++c) {
        // Flat areas, gradients and some noise.
        u8 v = (u8)((x / 7) * 13 + y * (c + 1) + ((x + (i32)y) % 11 == 0 ? (seed >> 16) : 0));
        px[(size_t)y * stride + x * channels + c] = v;
      }
    }
  }
  return px;
}

struct Written {
  String error;
  std::vector<u8> file;
  i64 measured;
};

// The error and size come from the counting pass. The second pass must repeat both, also for
// refused arguments, so a writer whose output depends on the kind of ByteWriter fails here.
Written write(const std::vector<u8>& pixels, i32 width, u32 height, i32 alignment, u32 from, i32 to) {
  Written w;
  ByteWriter counter = makeCountingWriter();
  writePng(&w.error, pixels.data(), width, height, alignment, from, to, &counter);
  w.measured = counter.position;
  w.file.assign((size_t)counter.position, 0);
  // The buffer has no spare room, so even one byte more than was counted shows up as overflow.
  ByteWriter real = makeByteWriter(w.file.data(), (i64)w.file.size());
  String error;
  writePng(&error, pixels.data(), width, height, alignment, from, to, &real);
  EXPECT_EQ(text(error), text(w.error));
  EXPECT_EQ(real.position, counter.position);
  EXPECT_FALSE(real.overflow);
  return w;
}

// True only if pngcheck exits with status 0, so a machine without the tool gets false as well. The
// name goes into a single-quoted shell argument and must not contain a quote.
bool pngcheckAccepts(const std::vector<u8>& file, const std::string& name) {
  std::string path = std::string(SORVANE_BINARY_DIR) + "/png-writer-" + name + ".png";
  // The stream is a temporary that ends with this statement, which flushes and closes the file
  // before pngcheck opens it.
  std::ofstream(path, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
  return std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// The pixel written for one source pixel, by the writer's conversion.
void converted(const u8* s, u32 from, u32 to, u8* out) {
  u32 r, g, b, a;
  switch (from) {
    case 4: r = s[0], g = s[1], b = s[2], a = s[3]; break;
    case 3: r = s[0], g = s[1], b = s[2], a = 255; break;
    case 2: r = g = b = s[0], a = s[1]; break;
    default: r = g = b = s[0], a = 255; break;
  }
  // The average is rounded down: 10, 20 and 25 give 55 / 3 = 18. A grey source has r = g = b and
  // so keeps its value. Alpha takes no part; when the target has no alpha channel it is dropped,
  // not blended.
  u8 grey = (u8)((r + g + b) / 3);
  switch (to) {
    case 4: out[0] = (u8)r, out[1] = (u8)g, out[2] = (u8)b, out[3] = (u8)a; break;
    case 3: out[0] = (u8)r, out[1] = (u8)g, out[2] = (u8)b; break;
    case 2: out[0] = grey, out[1] = (u8)a; break;
    default: out[0] = grey; break;
  }
}

}  // namespace

TEST(PngWriter, FilesCheckAndDecodeToTheConvertedPixels) {
  // The cases mix channel conversions with padded and packed sources, and go from a single pixel
  // up to 16383, the greatest width the writer accepts.
  struct Case {
    i32 width;
    u32 height;
    i32 alignment;
    u32 from;
    i32 to;
  } cases[] = {
      {64, 64, 1, 4, 4},  {300, 301, 4, 3, 3}, {17, 9, 4, 1, 3},  {17, 9, 1, 3, 1},  {33, 20, 4, 2, 4},
      {5, 200, 1, 4, 2},  {1, 1, 1, 1, 1},     {16383, 2, 1, 4, 4}, {40, 1700, 1, 3, 3},
  };
  static std::vector<u8> scratch(1 << 24);
  for (const Case& c : cases) {
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.from) +
                       "to" + std::to_string(c.to);
    std::vector<u8> pixels = makePixels(c.width, c.height, c.from, (u32)c.alignment, c.width * 31 + c.height);
    Written w = write(pixels, c.width, c.height, c.alignment, c.from, c.to);
    ASSERT_EQ(text(w.error), "") << name;
    EXPECT_TRUE(pngcheckAccepts(w.file, name)) << name;
    pngpeer::Decoded peer = pngpeer::decode(w.file);
    ASSERT_TRUE(peer.ok) << name;
    ASSERT_EQ(peer.channels, (u32)c.to);
    ASSERT_EQ(peer.depth, 8u);
    ImageDecodeResult ours;
    std::vector<u8> decoded((size_t)c.width * c.height * c.to);
    // Asks for the stored channels and packed rows, so `decoded` has the same layout as the peer's
    // samples and one index serves both.
    parsePng(&ours, w.file.data(), (i64)w.file.size(), decoded.data(), (i64)decoded.size(), 0, 1, scratch.data(),
             scratch.size());
    ASSERT_EQ(text(ours.error), "") << name;
    // Must match the stride used in makePixels: 17 grey pixels with alignment 4 take 20 bytes per
    // row.
    u32 sourceStride = (c.width * c.from + c.alignment - 1) / c.alignment * c.alignment;
    for (u32 y = 0; y < c.height; ++y) {
      for (i32 x = 0; x < c.width; ++x) {
        u8 expected[4];
        converted(&pixels[(size_t)y * sourceStride + x * c.from], c.from, (u32)c.to, expected);
        size_t at = ((size_t)y * c.width + x) * c.to;
        for (i32 k = 0; k < c.to; ++k) {
          // Two independent readers look at the same file. If only the second check fails, the
          // fault lies with parsePng and not with the writer.
          ASSERT_EQ(peer.samples[at + k], expected[k]) << name << " " << x << "," << y;
          ASSERT_EQ(decoded[at + k], expected[k]) << name << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(PngWriter, Refusals) {
  // Large enough for the widest call below, which describes 16384 * 4 = 65536 bytes.
  std::vector<u8> pixels(16384 * 4 * 2, 7);
  Written wide = write(pixels, 16384, 1, 1, 4, 4);
  EXPECT_EQ(text(wide.error), "Png is too wide. Can't be more than 16383 (was 16384).");
  EXPECT_EQ(text(write(pixels, 4, 4, 1, 4, 5).error), "Unsupported saveAsColorFormat 5");
  EXPECT_EQ(text(write(pixels, 4, 4, 1, 6, 4).error), "Unsupported colorFormat 6");
  EXPECT_EQ(text(write(pixels, 4, 0, 1, 4, 4).error), "Png width and height must be at least 1 (was 4x0)");
  EXPECT_EQ(text(write(pixels, 0, 4, 1, 4, 4).error), "Png width and height must be at least 1 (was 0x4)");
  EXPECT_EQ(text(write(pixels, 4, 4, 0, 4, 4).error), "Unsupported rowAlignment 0");
  // A writer too small reports through its flag.
  u8 small[100];
  ByteWriter w = makeByteWriter(small, sizeof small);
  String error;
  writePng(&error, pixels.data(), 64, 64, 1, 4, 4, &w);
  // Lack of room leaves the error text empty, so a caller has to test the overflow flag as well as
  // the error.
  EXPECT_EQ(text(error), "");
  EXPECT_TRUE(w.overflow);
}
