#pragma once
// libpng and zlib as peers of the PNG reader and writer tests: libpng
// decodes a file to its stored layout, zlib builds hand-made files.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/Types.h"

namespace pngpeer {

// A decode by libpng: palettes expanded (with alpha when a tRNS chunk is
// present), grey below 8 bits widened to 8, 16-bit samples kept as they are.
struct Decoded {
  bool ok = false;
  u32 width = 0, height = 0, channels = 0, depth = 0;
  std::vector<u16> samples;  // width x height x channels
};

struct Reader {
  const u8* data;
  size_t size, offset;
};

inline void readCallback(png_structp png, png_bytep out, png_size_t count) {
  Reader* r = (Reader*)png_get_io_ptr(png);
  if (r->offset + count > r->size) png_error(png, "read past end");
  memcpy(out, r->data + r->offset, count);
  r->offset += count;
}

inline void silentWarning(png_structp, png_const_charp) {}

// Plain-data locals only: libpng reports errors by longjmp.
inline bool decodeInto(const u8* data, size_t size, Decoded* out, std::vector<u8>* raw) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, silentWarning);
  png_infop info = png_create_info_struct(png);
  Reader reader{data, size, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, readCallback);
  png_read_info(png, info);
  int colorType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->channels = png_get_channels(png, info);
  out->depth = png_get_bit_depth(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  raw->assign(rowBytes * out->height, 0);
  for (u32 y = 0; y < out->height; ++y) png_read_row(png, raw->data() + y * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

inline Decoded decode(const std::vector<u8>& file) {
  Decoded d;
  std::vector<u8> raw;
  d.ok = decodeInto(file.data(), file.size(), &d, &raw);
  if (!d.ok) return d;
  size_t count = (size_t)d.width * d.height * d.channels;
  d.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    d.samples[i] = d.depth == 16 ? (u16)(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
  return d;
}

// The 8-bit pixel the reader is expected to give for one pixel of libpng's
// decode, in `channels` output channels (1-4), by the reader's table.
inline void expectedPixel(const Decoded& d, size_t pixel, u32 channels, u8* out) {
  u32 v[4];
  for (u32 c = 0; c < d.channels; ++c) {
    u32 s = d.samples[pixel * d.channels + c];
    v[c] = d.depth == 16 ? s * 255 / 65535 : s;
  }
  u32 r, g, b, a;
  switch (d.channels) {
    case 1: r = g = b = v[0], a = 255; break;
    case 2: r = g = b = v[0], a = v[1]; break;
    case 3: r = v[0], g = v[1], b = v[2], a = 255; break;
    default: r = v[0], g = v[1], b = v[2], a = v[3]; break;
  }
  u8 grey = (u8)((r + g + b) / 3);
  switch (channels) {
    case 1: out[0] = grey; break;
    case 2: out[0] = grey, out[1] = (u8)a; break;
    case 3: out[0] = (u8)r, out[1] = (u8)g, out[2] = (u8)b; break;
    default: out[0] = (u8)r, out[1] = (u8)g, out[2] = (u8)b, out[3] = (u8)a; break;
  }
}

// --- Hand-made files ---------------------------------------------------------

inline void put32(std::vector<u8>* v, u32 x) {
  for (int s = 24; s >= 0; s -= 8) v->push_back((u8)(x >> s));
}

inline void chunk(std::vector<u8>* file, const char* type, const std::vector<u8>& data) {
  put32(file, (u32)data.size());
  size_t start = file->size();
  file->insert(file->end(), type, type + 4);
  file->insert(file->end(), data.begin(), data.end());
  put32(file, (u32)crc32(0, file->data() + start, (uInt)(data.size() + 4)));
}

inline std::vector<u8> header(u32 width, u32 height, u8 depth, u8 colorType, u8 interlace = 0) {
  std::vector<u8> h;
  put32(&h, width);
  put32(&h, height);
  h.insert(h.end(), {depth, colorType, 0, 0, interlace});
  return h;
}

inline std::vector<u8> zlibCompress(const std::vector<u8>& data, int level = 6) {
  uLongf size = compressBound((uLong)data.size());
  std::vector<u8> out(size);
  compress2(out.data(), &size, data.data(), (uLong)data.size(), level);
  out.resize(size);
  return out;
}

inline std::vector<u8> signature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

}  // namespace pngpeer
