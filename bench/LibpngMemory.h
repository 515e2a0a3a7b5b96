#pragma once
// libpng reading a file already in memory, for the benchmarks that time
// libpng beside our own reader.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct PngMemoryReader {
  const uint8_t* data;
  size_t size, at;
};

inline void readPngFromMemory(png_structp png, png_bytep out, png_size_t length) {
  PngMemoryReader* m = (PngMemoryReader*)png_get_io_ptr(png);
  if (m->at + length > m->size) png_error(png, "short");
  memcpy(out, m->data + m->at, length);
  m->at += length;
}
