// Any bytes as number texts: every reader stops inside the text, a real
// reads as the nearest double wherever the standard library reads the same
// bytes as a number, and the shortest text of what was read reads back to
// the very same double.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "Foundation/DecimalText.h"
#include "Foundation/TextParsing.h"

static bool sameBits(f64 a, f64 b) { return memcmp(&a, &b, 8) == 0; }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  // A copy of exactly the input's length, so a read past the end is caught.
  u8* text = (u8*)malloc(size ? size : 1);
  memcpy(text, data, size);
  i64 length = (i64)size;
  for (i64 from = 0; from < length && from < 64; ++from) {
    i64 cursor = from;
    f64 v = parseDouble(text, &cursor, length, -7.5);
    if (cursor < from || cursor > length) abort();
    f64 library;
    std::from_chars_result r = std::from_chars((const char*)text + from, (const char*)text + length, library);
    if (r.ec == std::errc() && r.ptr == (const char*)text + cursor && !sameBits(v, library)) abort();
    if (!__builtin_isnan(v)) {
      u8 written[64];
      ByteWriter w = makeByteWriter(written, sizeof written);
      writeShortestDouble(v, &w);
      if (w.overflow) abort();
      if (__builtin_isfinite(v)) {
        i64 back = 0;
        if (!sameBits(parseDouble(written, &back, w.position, 0), v) || back != w.position) abort();
      }
    }
    cursor = from;
    parseInteger(text, &cursor, length, 0);
    if (cursor < from || cursor > length) abort();
    cursor = from;
    parseHex(text, &cursor, length, 0);
    if (cursor < from || cursor > length) abort();
    cursor = from;
    parseDegreesMinutesSeconds(text, length, &cursor, 0);
    if (cursor < from || cursor > length) abort();
    cursor = from;
    parseAddressRecord(text, &cursor, length);
    if (cursor < from || cursor > length) abort();
  }
  free(text);
  return 0;
}
