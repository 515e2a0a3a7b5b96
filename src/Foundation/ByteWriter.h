#pragma once
// A cursor over a caller-owned buffer with a fixed capacity and a sticky
// overflow flag. A null buffer makes a counting pass that only moves the
// position, so a producer can size its output with the same code. Beside it,
// the store writers: fixed-width values put at a place the caller has
// already checked to hold them, as ByteReader.h's load readers take them.
#include <cstring>

#include "Foundation/Types.h"

struct String;

struct ByteWriter {
  i64 position;
  i64 capacity;
  u8 overflow;
  u8* buffer;
};

enum LengthFieldKind : u32 {
  LengthFieldNone = 0,
  LengthFieldU8 = 1,
  LengthFieldU16Be = 2,
  LengthFieldU16Le = 3,
  LengthFieldU24Be = 4,
  LengthFieldU24Le = 5,
  LengthFieldU32Be = 6,
  LengthFieldU32Le = 7,
};

struct LengthFieldMark {
  ByteWriter* writer;
  i64 position;  // just after the field
  u32 kind;
};

inline ByteWriter makeByteWriter(void* buffer, i64 capacity) {
  return ByteWriter{0, capacity, 0, (u8*)buffer};
}
inline ByteWriter makeCountingWriter() { return ByteWriter{0, INT64_MAX, 0, nullptr}; }

void writeBytes(const void* data, i64 length, ByteWriter* w);
void writeCString(const char* text, ByteWriter* w);
void writeString(String text, ByteWriter* w);
void writeStringRef(const String* text, ByteWriter* w);
void writeByte(u8 value, ByteWriter* w);
void writeCodePoint(i32 codePoint, ByteWriter* w);
void writeUtf8Text(const u8* data, i64 length, ByteWriter* w);
void writeHexDigits(u64 value, i64 digits, ByteWriter* w);
void writeHexBytes(const u8* data, i64 length, ByteWriter* w);
void writeU16Be(u16 value, ByteWriter* w);
void writeU16Le(u16 value, ByteWriter* w);
void writeU32Be(u32 value, ByteWriter* w);
void writeU32Le(u32 value, ByteWriter* w);
void writeU64Be(u64 value, ByteWriter* w);
void writeU64Le(u64 value, ByteWriter* w);
void writeI32Le(i32 value, ByteWriter* w);
void writeI64Le(i64 value, ByteWriter* w);
void writeF32Le(f32 value, ByteWriter* w);
void writeCStringRightAligned(const char* text, i64 column, ByteWriter* w);
void writeDecimalRightAligned(i64 value, i64 column, ByteWriter* w);
void writeTextRightAligned(const ByteWriter* source, i64 column, ByteWriter* w);

inline void storeU16Le(u8* p, u16 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
}
inline void storeU32Le(u8* p, u32 v) {
  for (i32 i = 0; i < 4; ++i) p[i] = (u8)(v >> 8 * i);
}
inline void storeU64Le(u8* p, u64 v) {
  for (i32 i = 0; i < 8; ++i) p[i] = (u8)(v >> 8 * i);
}
inline void storeF32Le(u8* p, f32 v) {
  u32 bits;
  memcpy(&bits, &v, 4);
  storeU32Le(p, bits);
}
inline void storeF64Le(u8* p, f64 v) {
  u64 bits;
  memcpy(&bits, &v, 8);
  storeU64Le(p, bits);
}

// Writes a zero placeholder of the kind's width and returns its mark; kind 0
// when it did not fit.
LengthFieldMark reserveLengthField(u32 kind, ByteWriter* w);
void patchLengthField(LengthFieldMark* mark, u64 value);
