// Any bytes as a ZIP archive: the listing stays inside the buffer, every
// entry's data lies within it, and inflating a listed entry stays in bounds.
#include <cstdlib>
#include <cstring>

#include "Foundation/Inflate.h"
#include "Foundation/Zip.h"

static ZipDirectory directory;
static InflateState state;
static u8 out[1 << 16];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  u8* exact = (u8*)malloc(size ? size : 1);
  memcpy(exact, data, size);
  readZipDirectory(&directory, exact, (i64)size);
  if (directory.count < 0 || directory.count > ZipMaxEntries) abort();
  if (directory.error.length > StringCapacity) abort();
  for (i32 i = 0; i < directory.count; ++i) {
    const ZipEntry& e = directory.entries[i];
    if (e.name.length > StringCapacity) abort();
    if (e.data != exact + e.dataOffset || e.dataOffset + e.compressedSize > size) abort();
    if (e.method == 8) {
      memset(&state, 0, sizeof(state));
      state.output = out;
      state.capacity = e.uncompressedSize < sizeof(out) ? e.uncompressedSize : sizeof(out);
      i64 cursor = 0;
      inflate(e.data, &cursor, e.compressedSize, &state);
    }
  }
  free(exact);
  return 0;
}
