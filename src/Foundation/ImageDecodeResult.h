#pragma once
// What the image readers hand back: the layout of the pixels they wrote into
// the caller's buffer, or the text of the first failure.
#include "Foundation/String.h"

struct ImageDecodeResult {
  u32 width;
  u32 height;
  u32 stride;    // bytes from one output row to the next
  u32 channels;  // bytes per output pixel, 1 to 4
  u8* pixels;    // the caller's buffer; null when nothing was written
  String error;  // empty exactly on success
};

// Bytes a decode of this layout needs, saturated at INT64_MAX. Layouts above
// INT32_MAX bytes are refused whatever the capacity, so that row offsets
// computed in 32 bits elsewhere can never wrap.
inline i64 imageBytesRequired(u64 stride, u64 height) {
  if (height != 0 && stride > (u64)INT64_MAX / height) return INT64_MAX;
  return (i64)(stride * height);
}
inline bool imageFitsCapacity(i64 required, i64 capacity) { return required <= INT32_MAX && required <= capacity; }
