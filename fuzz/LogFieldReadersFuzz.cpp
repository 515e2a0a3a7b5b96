// The viewer's field readers at every cursor of any bytes: none reads past
// the data, each moves the cursor by its width or to the end, and a value
// past the end reads as 0.
#include <stdlib.h>
#include <string.h>

#include "Foundation/ByteReader.h"

namespace {

template <typename T>
void check(T (*reader)(const u8*, u64, u64*), u64 width, const u8* data, u64 length, u64 start) {
  u64 cursor = start;
  T value = reader(data, length, &cursor);
  bool fits = start <= length && width <= length - start;
  if (fits ? cursor != start + width : (cursor != length || value != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  u8* bytes = (u8*)malloc(size ? size : 1);
  memcpy(bytes, data, size);
  for (u64 start = 0; start <= size + 9; ++start) {
    check<u16>(readU16Le, 2, bytes, size, start);
    check<u16>(readU16Be, 2, bytes, size, start);
    check<u32>(readU32Le, 4, bytes, size, start);
    check<u64>(readU64Le, 8, bytes, size, start);
    check<u64>(readU64Be, 8, bytes, size, start);
    check<f32>(readF32Le, 4, bytes, size, start);
    check<f64>(readF64Le, 8, bytes, size, start);
    u8 out[16];
    i64 count = (i64)(start % 17);
    u64 cursor = start;
    readBytes(out, count, bytes, size, &cursor);
    bool fits = start <= size && (u64)count <= size - start;
    if (count > 0 && (fits ? cursor != start + (u64)count : cursor != size)) abort();
  }
  free(bytes);
  return 0;
}
