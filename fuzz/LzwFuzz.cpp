// Any bytes as a TIFF LZW strip: the decoder must stay inside the writer and
// its table, and report consumption within the input; stopped at a full
// writer, it agrees with the whole decode up to there.
#include <cstdlib>
#include <cstring>

#include "Foundation/LzwDecoder.h"

static u8 output[1 << 16];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1) return 0;
  i64 capacity = (i64)data[0] * 256;
  data += 1;
  size -= 1;
  u8* input = (u8*)malloc(size ? size : 1);
  memcpy(input, data, size);
  ByteWriter w = makeByteWriter(output, capacity);
  i64 consumed = decompressLzw(input, size, &w);
  if (consumed > (i64)size || consumed < LzwTableFull) abort();
  if (w.position > capacity) abort();
  // Stopping at a full writer consumes no more, and writes no more.
  ByteWriter bounded = makeByteWriter(output, capacity);
  i64 stopped = decompressLzwUntilFull(input, size, &bounded);
  if (stopped > (i64)size || stopped < LzwTableFull || bounded.position > capacity) abort();
  if (consumed >= 0 && !bounded.overflow && (stopped != consumed || bounded.position != w.position)) abort();
  free(input);
  return 0;
}
