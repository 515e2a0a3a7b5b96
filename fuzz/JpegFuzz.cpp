// Any bytes as a JPEG file: decoding must stay inside the pixel buffer and
// the reader's own tables whatever the headers claim.
#include <cstdlib>
#include <cstring>

#include "Foundation/JpegReader.h"

static u8 pixels[1 << 18];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  u32 channels = data[0] % 5;
  u8 alignment = (u8)(1 + (data[0] >> 3) % 8);
  i64 capacity = (i64)(data[1] * 1024) % (i64)sizeof(pixels);
  data += 2;
  size -= 2;
  u8* file = (u8*)malloc(size ? size : 1);
  memcpy(file, data, size);
  ImageDecodeResult result;
  parseJpeg(&result, file, (i64)size, pixels, capacity, channels, alignment);
  if (result.error.length == 0 && result.pixels && (u64)result.stride * result.height > (u64)capacity) abort();
  free(file);
  return 0;
}
