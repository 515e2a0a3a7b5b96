#pragma once
// Fixed-width values read from caller-owned bytes, the byte order in every
// name (Le, Be).
//
// The load readers take a pointer the caller has already checked to hold the
// whole value. The cursor readers check for themselves: they take the bytes,
// their length and a cursor, and move the cursor past what they read. A value
// that would pass the end is not read: the reader yields 0 (readBytes fills
// zeros) and leaves the cursor at the end, so a short or hostile record can
// never be read beyond, and every later read of it yields 0 too.
#include <cstring>

#include "Foundation/Types.h"

inline u16 loadU16Le(const u8* p) { return (u16)(p[0] | p[1] << 8); }
inline u16 loadU16Be(const u8* p) { return (u16)(p[0] << 8 | p[1]); }
inline u32 loadU24Le(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16; }
inline u32 loadU24Be(const u8* p) { return (u32)p[0] << 16 | (u32)p[1] << 8 | (u32)p[2]; }
inline u32 loadU32Le(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
inline u32 loadU32Be(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | (u32)p[3]; }
inline u64 loadU64Le(const u8* p) { return (u64)loadU32Le(p) | (u64)loadU32Le(p + 4) << 32; }
inline u64 loadU64Be(const u8* p) { return (u64)loadU32Be(p) << 32 | (u64)loadU32Be(p + 4); }
inline i16 loadI16Le(const u8* p) { return (i16)loadU16Le(p); }
inline i16 loadI16Be(const u8* p) { return (i16)loadU16Be(p); }
inline i32 loadI32Le(const u8* p) { return (i32)loadU32Le(p); }
inline i32 loadI32Be(const u8* p) { return (i32)loadU32Be(p); }
inline i64 loadI64Le(const u8* p) { return (i64)loadU64Le(p); }
inline f32 loadF32Le(const u8* p) {
  u32 bits = loadU32Le(p);
  f32 value;
  memcpy(&value, &bits, 4);
  return value;
}
inline f32 loadF32Be(const u8* p) {
  u32 bits = loadU32Be(p);
  f32 value;
  memcpy(&value, &bits, 4);
  return value;
}
inline f64 loadF64Le(const u8* p) {
  u64 bits = loadU64Le(p);
  f64 value;
  memcpy(&value, &bits, 8);
  return value;
}
inline f64 loadF64Be(const u8* p) {
  u64 bits = loadU64Be(p);
  f64 value;
  memcpy(&value, &bits, 8);
  return value;
}

// True when width bytes lie at the cursor; else the cursor goes to the end.
inline bool takeBytes(u64 width, u64 length, u64* cursor) {
  if (*cursor <= length && width <= length - *cursor) return true;
  *cursor = length;
  return false;
}

// count bytes to the destination (nothing when count <= 0); zeros when they
// are not all there.
inline void readBytes(void* destination, i64 count, const u8* data, u64 length, u64* cursor) {
  if (count <= 0) return;
  u64 at = *cursor;
  if (takeBytes((u64)count, length, cursor)) {
    memcpy(destination, data + at, (size_t)count);
    *cursor += (u64)count;
  } else {
    memset(destination, 0, (size_t)count);
  }
}

#define SORVANE_CURSOR_READER(type, name, width, load)                    \
  inline type name(const u8* data, u64 length, u64* cursor) {             \
    if (!takeBytes(width, length, cursor)) return 0;                      \
    type value = load(data + *cursor);                                    \
    *cursor += width;                                                     \
    return value;                                                         \
  }
inline u8 loadU8(const u8* p) { return p[0]; }
inline i8 loadI8(const u8* p) { return (i8)p[0]; }
SORVANE_CURSOR_READER(u8, readU8, 1, loadU8)
SORVANE_CURSOR_READER(i8, readI8, 1, loadI8)
SORVANE_CURSOR_READER(u16, readU16Le, 2, loadU16Le)
SORVANE_CURSOR_READER(u16, readU16Be, 2, loadU16Be)
SORVANE_CURSOR_READER(u32, readU24Le, 3, loadU24Le)
SORVANE_CURSOR_READER(u32, readU24Be, 3, loadU24Be)
SORVANE_CURSOR_READER(u32, readU32Le, 4, loadU32Le)
SORVANE_CURSOR_READER(u32, readU32Be, 4, loadU32Be)
SORVANE_CURSOR_READER(u64, readU64Le, 8, loadU64Le)
SORVANE_CURSOR_READER(u64, readU64Be, 8, loadU64Be)
SORVANE_CURSOR_READER(i16, readI16Le, 2, loadI16Le)
SORVANE_CURSOR_READER(i16, readI16Be, 2, loadI16Be)
SORVANE_CURSOR_READER(i32, readI32Le, 4, loadI32Le)
SORVANE_CURSOR_READER(i32, readI32Be, 4, loadI32Be)
SORVANE_CURSOR_READER(i64, readI64Le, 8, loadI64Le)
SORVANE_CURSOR_READER(f32, readF32Le, 4, loadF32Le)
SORVANE_CURSOR_READER(f32, readF32Be, 4, loadF32Be)
SORVANE_CURSOR_READER(f64, readF64Le, 8, loadF64Le)
SORVANE_CURSOR_READER(f64, readF64Be, 8, loadF64Be)
#undef SORVANE_CURSOR_READER
