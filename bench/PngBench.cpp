// PNG decoding of 256x256 map tiles: the reader beside libpng, both giving
// 8-bit pixels in the stored layout (palettes expanded).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Foundation/PngReader.h"
#include "../tests/Foundation/PngTestPeer.h"

namespace {

struct Tile {
  std::vector<uint8_t> file;
  uint32_t channels;
};

// Map-like content: land, parks, water, roads and label pixels.
std::vector<uint8_t> tilePixels(uint32_t seed, int channels) {
  // The picture depends only on the seed and the channel count, so every run decodes the same
  // tiles. The order of the draws matters: the road's place first, then the river's, then one draw
  // for each label pixel.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(256 * 256 * channels);
  int roadX = (int)(rng() % 256), riverY = (int)(rng() % 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t c[4] = {238, 234, 226, 255};
      // The layers go from back to front, each overwriting the colour below. Only water changes
      // alpha, to 200, and a road or label drawn over it keeps that alpha.
      if ((x * 7 + y * 3 + (int)seed) % 97 < 30) c[0] = 205, c[1] = 230, c[2] = 190;
      // The river is 11 pixels high and shifts down by 0 to 4 pixels in steps of 8 columns, which
      // gives it a jagged edge.
      if (std::abs(y - riverY - (x / 8) % 5) < 6) c[0] = 170, c[1] = 211, c[2] = 223, c[3] = 200;
      if (std::abs(x - roadX) < 3 || std::abs(x + y - 300) < 2) c[0] = c[1] = c[2] = 255;
      // Blocks of 4x4 pixels along diagonals where the block sum is 0, 61 or 122. Each pixel draws
      // its own grey from 60 to 99, so these areas are noisy and compress less well than the flat
      // ones.
      if ((x / 4 + y / 4) % 61 == 0) c[0] = c[1] = c[2] = (uint8_t)(60 + rng() % 40);
      if (channels == 1) c[0] = (uint8_t)((c[0] + c[1] + c[2]) / 3);
      memcpy(&px[(y * 256 + x) * channels], c, channels);
    }
  }
  return px;
}

// libpng's write callback: the io pointer is the vector that encode passed to png_set_write_fn,
// and it grows with each piece.
void appendData(png_structp png, png_bytep data, png_size_t size) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + size);
}
// A vector has nothing to flush, but a null callback would make libpng fall back on its default,
// which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// libpng at its default compression and filter choice, as tile servers write.
std::vector<uint8_t> encode(const std::vector<uint8_t>& px, int channels, bool palette) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendData, flushNothing);
  // Indexed by channel count, so entry 0 is only a filler.
  static const int Types[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
  std::vector<uint8_t> indexed;
  const std::vector<uint8_t>* rows = &px;
  // This branch reads three bytes a pixel, so it needs pixels made with three channels, as both
  // tile sets give it.
  if (palette) {
    // Quantise to a palette of the distinct colours (few on a map tile).
    std::vector<png_color> colours;
    indexed.resize(256 * 256);
    for (size_t i = 0; i < indexed.size(); ++i) {
      png_color c = {px[3 * i], px[3 * i + 1], px[3 * i + 2]};
      size_t k = 0;
      while (k < colours.size() && memcmp(&colours[k], &c, 3) != 0) ++k;
      // A new colour takes the next index, in order of first appearance. The pictures have at most
      // 44 colours (four flat ones and 40 greys), well under the 256 limit; past it, a pixel would
      // fall back to index 0.
      if (k == colours.size() && colours.size() < 256) colours.push_back(c);
      indexed[i] = (uint8_t)(k < colours.size() ? k : 0);
    }
    png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), (int)colours.size());
    rows = &indexed;
    // The rows are now one byte a pixel, and the row step below is computed from this.
    channels = 1;
  } else {
    png_set_IHDR(png, info, 256, 256, 8, Types[channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  for (int y = 0; y < 256; ++y) png_write_row(png, rows->data() + (size_t)y * 256 * channels);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Built on the first call, which happens before the decoder's timed loop, and then shared. Of the
// eight seeds, 4 and 8 give RGBA, 1 and 5 a palette, and the other four RGB.
const std::vector<Tile>& tiles() {
  static std::vector<Tile> set = [] {
    std::vector<Tile> t;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      int channels = seed % 4 == 0 ? 4 : 3;
      bool palette = seed % 4 == 1;
      t.push_back({encode(tilePixels(seed, channels), channels, palette), (uint32_t)channels});
    }
    return t;
  }();
  return set;
}

// Palette tiles alone, as many tile servers send their maps.
const std::vector<Tile>& paletteTiles() {
  static std::vector<Tile> set = [] {
    std::vector<Tile> t;
    for (uint32_t seed = 11; seed <= 18; ++seed) t.push_back({encode(tilePixels(seed, 3), 3, true), 3u});
    return t;
  }();
  return set;
}

void decodeOurs(benchmark::State& state, const std::vector<Tile>& set) {
  // The pixels have room for the largest tile, 256 x 256 x 4 bytes. The scratch has 263,168 bytes,
  // enough for 256 unfiltered RGBA rows with their filter byte, 256 x 1,025 = 262,400.
  static std::vector<uint8_t> pixels(256 * 256 * 4), scratch(256 * 257 * 4);
  for (auto _ : state) {
    for (const Tile& t : set) {
      ImageDecodeResult r;
      parsePng(&r, t.file.data(), (i64)t.file.size(), pixels.data(), (i64)pixels.size(), 0, 1, scratch.data(),
               scratch.size());
      if (r.error.length) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  // An item is one tile, so the rate reads as tiles a second.
  state.SetItemsProcessed(state.iterations() * (int64_t)set.size());
}

void decodeLibpng(benchmark::State& state, const std::vector<Tile>& set) {
  static std::vector<uint8_t> pixels(256 * 256 * 4);
  std::vector<png_bytep> rows(256);
  for (auto _ : state) {
    for (const Tile& t : set) {
      // A libpng read structure serves one image, so creating and destroying it is part of each
      // tile's timed cost.
      png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      pngpeer::Reader reader{t.file.data(), t.file.size(), 0};
      png_set_read_fn(png, &reader, pngpeer::readCallback);
      png_read_info(png, info);
      // Expands indices to RGB so that both decoders do the same work. It must come before
      // png_read_update_info, which makes the row size below count the expanded pixels: 768 bytes
      // instead of 256.
      if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
      png_read_update_info(png, info);
      size_t rowBytes = png_get_rowbytes(png, info);
      // Set again for each tile, since a row takes 768 bytes in RGB and 1,024 in RGBA.
      for (int y = 0; y < 256; ++y) rows[y] = pixels.data() + y * rowBytes;
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
      png_destroy_read_struct(&png, &info, nullptr);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)set.size());
}

// Each pair runs over the same set, so compare Ours with Libpng within a pair; the mixed and
// palette sets hold different pictures.
void BM_PngDecode_Ours(benchmark::State& s) { decodeOurs(s, tiles()); }
void BM_PngDecode_Libpng(benchmark::State& s) { decodeLibpng(s, tiles()); }
void BM_PngDecode_Ours_Palette(benchmark::State& s) { decodeOurs(s, paletteTiles()); }
void BM_PngDecode_Libpng_Palette(benchmark::State& s) { decodeLibpng(s, paletteTiles()); }
BENCHMARK(BM_PngDecode_Ours);
BENCHMARK(BM_PngDecode_Libpng);
BENCHMARK(BM_PngDecode_Ours_Palette);
BENCHMARK(BM_PngDecode_Libpng_Palette);

}  // namespace
