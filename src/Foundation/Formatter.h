/*
 * Declares the argument tags, the structs that bundle two-part arguments, and one entry for each
 * supported combination of types. An entry's name lists its argument types in order, and it builds
 * the two arrays that formatArgs takes. Each entry replaces *out and returns the same pointer, so
 * a call can stand inside a larger expression. Nothing checks the pattern against the arguments at
 * compile time: a missing one shows up as "@ParameterIndexError" in the text, and a surplus one is
 * ignored.
 */
#pragma once
// The "@" formatter: a pattern where "@" stands for an argument ("@1".."@9"
// pick one by number, "@0" is literal) and an array of typed arguments.
#include "Foundation/String.h"

// Tells writeArgument how to cast the matching void*. The fixed u32 type matches the plain u32
// arrays that carry the tags. A new kind needs its own case there, or it prints nothing.
enum FormatArgKind : u32 {
  FormatArgStr = 0,
  FormatArgText = 1,
  FormatArgCStr = 2,
  FormatArgChar = 3,
  FormatArgInt = 4,
  FormatArgHex = 5,
  FormatArgDec = 6,
  FormatArgBytes = 7,
  FormatArgHexBytes = 8,
};

// Bundles the two inputs of writeHexDigits, so that they fill one slot of the argument array.
struct FormatHex {
  u64 value;
  i64 digits;
};
// An integer with its count of decimals; no floating-point value passes through the formatter.
struct FormatDec {
  i64 value;
  i64 decimals;
};
// Borrowed bytes with an explicit length, used by both byte kinds. The memory must stay valid
// until the format call returns.
struct FormatBytes {
  const u8* data;
  i64 length;
};

// The two arrays run in parallel and need count entries each; entry 0 is "@1". The pattern must
// end in a zero byte.
String* formatArgs(String* out, const char* pattern, void** arguments, const u32* kinds, i32 count);

String* formatStr(String* out, const char* pattern, String a);
String* formatStrStr(String* out, const char* pattern, String a, String b);
String* formatStrCStr(String* out, const char* pattern, String a, const char* b);
String* formatStrInt(String* out, const char* pattern, String a, i64 b);
String* formatStrIntInt(String* out, const char* pattern, String a, i64 b, i64 c);
String* formatStrChar(String* out, const char* pattern, String a, i32 b);
String* formatCStr(String* out, const char* pattern, const char* a);
String* formatCStrCStr(String* out, const char* pattern, const char* a, const char* b);
String* formatCStrCStrCStr(String* out, const char* pattern, const char* a, const char* b, const char* c);
String* formatCStrStr(String* out, const char* pattern, const char* a, String b);
String* formatCStrInt(String* out, const char* pattern, const char* a, i64 b);
String* formatCStrIntStr(String* out, const char* pattern, const char* a, i64 b, String c);
String* formatCStrIntInt(String* out, const char* pattern, const char* a, i64 b, i64 c);
// The digits parameter belongs to value and takes no placeholder of its own.
String* formatCStrHex(String* out, const char* pattern, const char* a, u64 value, i64 digits);
String* formatInt(String* out, const char* pattern, i64 a);
String* formatIntStr(String* out, const char* pattern, i64 a, String b);
String* formatIntCStr(String* out, const char* pattern, i64 a, const char* b);
String* formatIntStrInt(String* out, const char* pattern, i64 a, String b, i64 c);
String* formatIntInt(String* out, const char* pattern, i64 a, i64 b);
String* formatIntIntStr(String* out, const char* pattern, i64 a, i64 b, String c);
String* formatIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c);
String* formatIntIntIntStr(String* out, const char* pattern, i64 a, i64 b, i64 c, String d);
String* formatIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d);
String* formatIntIntIntIntCStrCStr(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, const char* e,
                                   const char* f);
String* formatIntIntIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f);
String* formatIntIntIntIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f,
                                    i64 g);
String* formatIntHex(String* out, const char* pattern, i64 a, u64 value, i64 digits);
String* formatIntChar(String* out, const char* pattern, i64 a, i32 b);
String* formatIntCharInt(String* out, const char* pattern, i64 a, i32 b, i64 c);
String* formatDec(String* out, const char* pattern, i64 value, i64 decimals);
// Each value is followed by its own decimals, so the pattern has two arguments, not four.
String* formatDecDec(String* out, const char* pattern, i64 v1, i64 d1, i64 v2, i64 d2);
String* formatDecDecDec(String* out, const char* pattern, i64 v1, i64 d1, i64 v2, i64 d2, i64 v3, i64 d3);
String* formatDecChar(String* out, const char* pattern, i64 value, i64 decimals, i32 c);
String* formatHex(String* out, const char* pattern, u64 value, i64 digits);
String* formatHexInt(String* out, const char* pattern, u64 value, i64 digits, i64 b);
String* formatHexIntInt(String* out, const char* pattern, u64 value, i64 digits, i64 b, i64 c);
String* formatChar(String* out, const char* pattern, i32 a);
String* formatCharChar(String* out, const char* pattern, i32 a, i32 b);
// Inserts the content of another writer without first turning it into a String.
String* formatText(String* out, const char* pattern, const ByteWriter* a);
String* formatBytes(String* out, const char* pattern, const u8* data, i64 length);
String* formatHexBytes(String* out, const char* pattern, const u8* data, i64 length);
