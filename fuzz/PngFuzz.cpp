// Any bytes as a PNG file: decoding must stay inside the pixel and scratch
// buffers whatever the sizes claim, for every channel count and alignment.
#include <cstdlib>
#include <cstring>

#include "Foundation/PngReader.h"

static u8 pixels[1 << 18];
static u8 scratch[1 << 18];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  u32 channels = data[0] % 5;
  u8 alignment = (u8)(1 + (data[0] >> 3) % 8);
  i64 capacity = (i64)(data[1] * 1024) % (i64)sizeof(pixels);
  data += 2;
  size -= 2;
  // An exact copy, so that reads past the end are caught.
  u8* file = (u8*)malloc(size ? size : 1);
  memcpy(file, data, size);
  ImageDecodeResult result;
  parsePng(&result, file, (i64)size, pixels, capacity, channels, alignment, scratch, sizeof scratch);
  if (result.error.length == 0) {
    if ((u64)result.stride * result.height > (u64)capacity) abort();
    if (result.channels < 1 || result.channels > 4) abort();
  }
  free(file);
  return 0;
}
