// Any bytes, cut into up to three blocks, compress and inflate back to
// themselves; a counting pass sizes the output exactly, and a writer too
// small for it overflows without writing past its end.
#include <cstdlib>
#include <cstring>

#include "Foundation/Deflate.h"
#include "Foundation/Inflate.h"

static InflateState state;
static u8 packed[1 << 18], unpacked[1 << 17];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2 || size > sizeof(unpacked)) return 0;
  size_t cut1 = data[0] * size / 256, cut2 = cut1 + (size - cut1) * data[1] / 256;
  const i64 bounds[4] = {2, (i64)(cut1 < 2 ? 2 : cut1), (i64)(cut2 < 2 ? 2 : cut2), (i64)size};

  ByteWriter counting = makeCountingWriter();
  BitWriter cb = makeBitWriter(&counting);
  ByteWriter w = makeByteWriter(packed, sizeof(packed));
  BitWriter bits = makeBitWriter(&w);
  for (int k = 0; k < 3; ++k) {
    i64 n = bounds[k + 1] - bounds[k];
    writeDeflateBlock(data + bounds[k], n < 0 ? 0 : n, k == 2, &cb);
    writeDeflateBlock(data + bounds[k], n < 0 ? 0 : n, k == 2, &bits);
  }
  if (w.overflow || counting.position != w.position) abort();

  memset(&state, 0, sizeof(state));
  state.output = unpacked;
  state.capacity = (i64)size - 2;
  i64 cursor = 0;
  if (inflate(packed, &cursor, w.position, &state) != InflateDone) abort();
  if (cursor != w.position || state.position != (i64)size - 2) abort();
  if (memcmp(unpacked, data + 2, size - 2) != 0) abort();

  // Too small by a byte: overflow, and nothing written beyond.
  i64 room = w.position - 1;
  u8* tight = (u8*)malloc((size_t)(room > 0 ? room : 1));
  ByteWriter t = makeByteWriter(tight, room);
  BitWriter tb = makeBitWriter(&t);
  for (int k = 0; k < 3; ++k) {
    i64 n = bounds[k + 1] - bounds[k];
    writeDeflateBlock(data + bounds[k], n < 0 ? 0 : n, k == 2, &tb);
  }
  if (!t.overflow || t.position != room) abort();
  free(tight);
  return 0;
}
