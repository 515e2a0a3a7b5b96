#pragma once
// The fixed-capacity text value: 256 bytes, passed by value, never allocates.
#include "Foundation/ByteWriter.h"

enum { StringCapacity = 253 };

struct String {
  u8 length;
  u8 truncated;
  u8 text[254];
};
static_assert(sizeof(String) == 256);

// A view of bytes owned by someone else.
struct Span {
  u8* data;
  i64 length;
};

// A writer over the string's text, starting at its end. After writing, call
// finishStringWriter to store length and truncated flag back.
ByteWriter beginStringWriter(String* s);
void finishStringWriter(String* s, const ByteWriter* w);

String emptyString();
String stringFromCString(const char* text);
String makeString(const char* literal);
String stringFromBytes(const void* data, i64 length);
String stringFromUtf8(const u8* data, i64 bound);
String stringFromUtf8Bytes(const u8* data, i64 length);
String stringFromWriterText(const ByteWriter* w);
String stringFromCodePoint(i32 codePoint);
String stringFromInteger(i64 value);
String stringFromFixedPoint(i64 value, i64 decimals);
// A float already scaled by 10^decimals, cut toward zero and written with
// that many decimals; one that no i64 holds prints "NaN", "inf" or "-inf".
String stringFromTruncatedFixedPoint(f64 scaled, i64 decimals);
String stringFromDouble(f64 value, u32 decimals);
String stringFromDoubleTrimmed(f64 value, u32 decimals);
String stringFromHex(u64 value, i64 digits);
String stringFromHexBytes(const u8* data, i64 length);

// Appends to an existing string (nothing once it is truncated).
void appendCString(String* s, const char* text);
void appendString(String* s, String text);

String getBaseName(String path);
String splitFirstPathComponent(String* path);
String toResourceName(String s);
String toUpperAscii(String s);

bool stringsEqual(const String& a, const String& b);
bool stringEqualsCString(const String& a, const char* text);
// NUL-terminated view of the text (constructors leave zero bytes behind it).
inline const char* cString(const String& s) { return (const char*)s.text; }
inline Span spanOf(String* s) { return Span{s->text, s->length}; }
