// Any bytes as a raw DEFLATE stream: decoding must stay inside its buffers,
// and feeding the stream in pieces (each piece in its own buffer) or as a
// counting pass must give exactly what one call gives.
#include <cstdlib>
#include <cstring>

#include "Foundation/Inflate.h"

static InflateState whole, pieces, counting;
static u8 outWhole[1 << 17], outPieces[1 << 17];

static void reset(InflateState* s, u8* out, i64 capacity) {
  memset(s, 0, sizeof(*s));
  s->output = out;
  s->capacity = capacity;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 3) return 0;
  // Two bytes choose the output capacity, one the piece sizes.
  i64 capacity = ((i64)data[0] << 9 | (i64)data[1] << 1) % (i64)sizeof(outWhole);
  u32 pieceSeed = data[2];
  data += 3;
  size -= 3;

  u8* exact = (u8*)malloc(size ? size : 1);
  memcpy(exact, data, size);
  reset(&whole, outWhole, capacity);
  i64 cursor = 0;
  i32 r1 = inflate(exact, &cursor, (i64)size, &whole);
  if (cursor > (i64)size || whole.position > capacity) abort();
  i64 wholeCursor = cursor;

  reset(&pieces, outPieces, capacity);
  i64 taken = 0;
  i32 r2 = InflateNeedInput;
  u32 rng = pieceSeed * 2654435761u + 1;
  while (r2 == InflateNeedInput && taken < (i64)size) {
    rng = rng * 1103515245u + 12345u;
    i64 n = 1 + (i64)((rng >> 16) % (pieceSeed % 4 == 0 ? 3 : 64));
    if (n > (i64)size - taken) n = (i64)size - taken;
    u8* piece = (u8*)malloc((size_t)n);
    memcpy(piece, exact + taken, (size_t)n);
    i64 c = 0;
    r2 = inflate(piece, &c, n, &pieces);
    free(piece);
    if (c > n) abort();
    taken += c;
  }
  if (r1 != r2 || whole.position != pieces.position) abort();
  if (memcmp(outWhole, outPieces, (size_t)whole.position) != 0) abort();
  if (r1 == InflateDone && taken != wholeCursor) abort();

  reset(&counting, nullptr, capacity);
  cursor = 0;
  i32 r3 = inflate(exact, &cursor, (i64)size, &counting);
  if (r3 != r1 || counting.position != whole.position) abort();
  free(exact);
  return 0;
}
