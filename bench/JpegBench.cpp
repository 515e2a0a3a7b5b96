// JPEG decoding of 256x256 aerial-photo-like tiles (4:2:0, quality 85): the
// reader beside libjpeg-turbo, both giving RGB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "Foundation/JpegReader.h"

namespace {

// Times two JPEG decoders on the same eight generated tiles, writing RGB into a fixed 256x256
// buffer. Seeded random numbers give each tile repeatable pixels, libjpeg compresses them once,
// and both benchmarks then walk the shared list. One pass decodes all eight tiles and counts them
// as eight items, so the reported rates are tiles per second.
std::vector<uint8_t> photoPixels(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(256 * 256 * 3);
  double fx = 0.02 + (rng() % 100) * 0.0005, fy = 0.03 + (rng() % 100) * 0.0004;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      double field = std::sin(x * fx) * std::cos(y * fy);
      int noise = (int)(rng() % 31) - 15;
      int base = (x / 32 + y / 32) % 3 == 0 ? 40 : 0;  // fields and roofs
      int r = 110 + (int)(50 * field) + noise + base, g = 130 + (int)(40 * field) + noise, b = 90 + noise - base / 2;
      uint8_t* p = &px[(y * 256 + x) * 3];
      p[0] = (uint8_t)std::clamp(r, 0, 255), p[1] = (uint8_t)std::clamp(g, 0, 255), p[2] = (uint8_t)std::clamp(b, 0, 255);
    }
  }
  return px;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& px) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be attached before the create call, which can already report through
  // it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 256;
  c.image_height = 256;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults follow from the input colour space, so that is set first; they choose YCbCr with
  // halved chroma. The quality comes after them because they would set the quantisation tables
  // again.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < 256; ++y) {
    JSAMPROW row = (JSAMPROW)&px[y * 256 * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Buffer and size are final only after the finish call. The memory was allocated by libjpeg and
  // is not released by the destroy call, so it is copied and then freed here.
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

const std::vector<std::vector<uint8_t>>& tiles() {
  static std::vector<std::vector<uint8_t>> set = [] {
    std::vector<std::vector<uint8_t>> t;
    for (uint32_t seed = 1; seed <= 8; ++seed) t.push_back(encode(photoPixels(seed)));
    return t;
  }();
  return set;
}

void BM_JpegDecode_Ours(benchmark::State& state) {
  static std::vector<uint8_t> pixels(256 * 256 * 3);
  for (auto _ : state) {
    for (const auto& t : tiles()) {
      ImageDecodeResult r;
      parseJpeg(&r, t.data(), (i64)t.size(), pixels.data(), (i64)pixels.size(), 3, 1);
      if (r.error.length) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)tiles().size());
}
BENCHMARK(BM_JpegDecode_Ours);

// libjpeg-turbo as configured: 0 its defaults (integer transform, smooth
// upsampling); 1 the reader's own choices (float transform, repeated chroma).
void BM_JpegDecode_LibjpegTurbo(benchmark::State& state) {
  static std::vector<uint8_t> pixels(256 * 256 * 3);
  bool sameWork = state.range(0) == 1;
  for (auto _ : state) {
    for (const auto& t : tiles()) {
      jpeg_decompress_struct d;
      jpeg_error_mgr err;
      d.err = jpeg_std_error(&err);
      jpeg_create_decompress(&d);
      jpeg_mem_src(&d, t.data(), (unsigned long)t.size());
      jpeg_read_header(&d, TRUE);
      // Reading the header fills in the default decoding parameters, so these choices must come
      // after it and before decoding starts.
      d.out_color_space = JCS_RGB;
      if (sameWork) {
        d.dct_method = JDCT_FLOAT;
        d.do_fancy_upsampling = FALSE;
      }
      jpeg_start_decompress(&d);
      // Reading a row advances output_scanline, which also places the next one: row 2 starts at
      // byte 2 * 768 = 1536. The finish call requires that all rows have been read.
      while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + d.output_scanline * 256 * 3;
        jpeg_read_scanlines(&d, &row, 1);
      }
      jpeg_finish_decompress(&d);
      jpeg_destroy_decompress(&d);
      benchmark::DoNotOptimize(pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)tiles().size());
}
BENCHMARK(BM_JpegDecode_LibjpegTurbo)->Arg(0)->Arg(1);

}  // namespace
