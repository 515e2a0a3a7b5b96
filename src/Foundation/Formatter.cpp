/*
 * Expands a pattern with "@" placeholders into a String. The typed entries put pointers to their
 * arguments in one array and matching kind tags in another, then hand both to formatArgs, which
 * walks the pattern once. Literal runs go straight to a ByteWriter opened on the output, while
 * each placeholder goes to writeArgument, which uses the tag to cast the untyped pointer back. The
 * tags are the only type information left at that point, so tag and pointer must agree in every
 * entry.
 */
#include "Foundation/Formatter.h"

#include "Foundation/DecimalText.h"

// For FormatArgCStr the argument is the string pointer itself; the other kinds get the address of
// a value or struct, read at the exact width of the cast: i32 for a char, i64 for an int. An
// unknown kind writes nothing.
static void writeArgument(void* argument, u32 kind, ByteWriter* w) {
  switch (kind) {
    case FormatArgStr: writeStringRef((const String*)argument, w); break;
    case FormatArgText: {
      // The text is what this writer holds up to its position, so no terminator is needed.
      const ByteWriter* text = (const ByteWriter*)argument;
      writeUtf8Text(text->buffer, text->position, w);
    } break;
    case FormatArgCStr: writeCString((const char*)argument, w); break;
    case FormatArgChar: writeCodePoint(*(const i32*)argument, w); break;
    case FormatArgInt: writeSignedDecimal(*(const i64*)argument, w); break;
    case FormatArgHex: {
      const FormatHex* h = (const FormatHex*)argument;
      writeHexDigits(h->value, h->digits, w);
    } break;
    case FormatArgDec: {
      const FormatDec* d = (const FormatDec*)argument;
      writeFixedPoint(d->value, d->decimals, w);
    } break;
    case FormatArgBytes: {
      const FormatBytes* b = (const FormatBytes*)argument;
      writeBytes(b->data, b->length, w);
    } break;
    // Takes the same struct as FormatArgBytes; the tag alone decides between the two outputs.
    case FormatArgHexBytes: {
      const FormatBytes* b = (const FormatBytes*)argument;
      writeHexBytes(b->data, b->length, w);
    } break;
    default: break;
  }
}

// The counter also goes up for numbered placeholders, so a bare "@" takes the argument at its own
// place in the pattern: in "@2 @" both placeholders give the second argument. "@0" does not count
// as a place.
String* formatArgs(String* out, const char* pattern, void** arguments, const u32* kinds, i32 count) {
  *out = emptyString();
  ByteWriter w = beginStringWriter(out);
  i32 counter = 0;
  const u8* p = (const u8*)pattern;
  while (true) {
    // Literal text up to the next "@" or the end, copied as one-byte writes
    // would copy it.
    const u8* run = p;
    while (*p && *p != '@') ++p;
    if (p > run) writeBytes(run, p - run, &w);
    // Tested after the run is written, so that text behind the last placeholder is kept.
    if (*p == 0) break;
    // When the pattern ends in "@", c is the terminator: this is a bare placeholder, p stays on
    // the zero and the next round ends the loop. In the same way "@@" is two bare placeholders,
    // since p still stands on the second "@".
    u8 c = *++p;  // the byte after "@"
    if (c == '0') {
      writeByte('@', &w);
      writeByte('0', &w);
      ++p;
      continue;
    }
    i32 index = counter;
    bool numbered = c >= '1' && c <= '9';
    // Only one digit is taken: "@12" gives the first argument followed by a literal "2".
    if (numbered) {
      index = c - '1';
      ++p;
    }
    // A placeholder without an argument leaves a visible marker and formatting goes on; the bound
    // also keeps both arrays from being read past count.
    if (index >= count) writeCString("@ParameterIndexError", &w);
    else writeArgument(arguments[index], kinds[index], &w);
    ++counter;
  }
  finishStringWriter(out, &w);
  return out;
}

// Typed entries: each keeps its arguments on its own stack.
#define ARGS(...)                           \
  void* arguments[] = {__VA_ARGS__};        \
  return formatArgs(out, pattern, arguments, kinds, (i32)ARRAY_COUNT(kinds))

// Short tags for the kinds arrays below. ARGS picks up the locals out, pattern and kinds by name
// and takes the count from kinds, so that array and the ARGS list must have the same length and
// order.
static const u32 S = FormatArgStr, C = FormatArgCStr, I = FormatArgInt, H = FormatArgHex, D = FormatArgDec,
                 K = FormatArgChar;

// The address of a by-value parameter stays good until formatArgs has returned, which is all the
// array needs.
String* formatStr(String* out, const char* pattern, String a) {
  const u32 kinds[] = {S};
  ARGS(&a);
}
String* formatStrStr(String* out, const char* pattern, String a, String b) {
  const u32 kinds[] = {S, S};
  ARGS(&a, &b);
}
String* formatStrCStr(String* out, const char* pattern, String a, const char* b) {
  const u32 kinds[] = {S, C};
  // A C string goes in as b, not &b: with the address, writeArgument would treat the bytes of the
  // pointer as text.
  ARGS(&a, (void*)b);
}
String* formatStrInt(String* out, const char* pattern, String a, i64 b) {
  const u32 kinds[] = {S, I};
  ARGS(&a, &b);
}
String* formatStrIntInt(String* out, const char* pattern, String a, i64 b, i64 c) {
  const u32 kinds[] = {S, I, I};
  ARGS(&a, &b, &c);
}
String* formatStrChar(String* out, const char* pattern, String a, i32 b) {
  const u32 kinds[] = {S, K};
  ARGS(&a, &b);
}
String* formatCStr(String* out, const char* pattern, const char* a) {
  const u32 kinds[] = {C};
  ARGS((void*)a);
}
String* formatCStrCStr(String* out, const char* pattern, const char* a, const char* b) {
  const u32 kinds[] = {C, C};
  ARGS((void*)a, (void*)b);
}
String* formatCStrCStrCStr(String* out, const char* pattern, const char* a, const char* b, const char* c) {
  const u32 kinds[] = {C, C, C};
  ARGS((void*)a, (void*)b, (void*)c);
}
String* formatCStrStr(String* out, const char* pattern, const char* a, String b) {
  const u32 kinds[] = {C, S};
  ARGS((void*)a, &b);
}
String* formatCStrInt(String* out, const char* pattern, const char* a, i64 b) {
  const u32 kinds[] = {C, I};
  ARGS((void*)a, &b);
}
String* formatCStrIntStr(String* out, const char* pattern, const char* a, i64 b, String c) {
  const u32 kinds[] = {C, I, S};
  ARGS((void*)a, &b, &c);
}
String* formatCStrIntInt(String* out, const char* pattern, const char* a, i64 b, i64 c) {
  const u32 kinds[] = {C, I, I};
  ARGS((void*)a, &b, &c);
}
String* formatCStrHex(String* out, const char* pattern, const char* a, u64 value, i64 digits) {
  const u32 kinds[] = {C, H};
  // Value and digits become one argument, so the hex number is "@2" and the digit count has no
  // number of its own.
  FormatHex h{value, digits};
  ARGS((void*)a, &h);
}
String* formatInt(String* out, const char* pattern, i64 a) {
  const u32 kinds[] = {I};
  ARGS(&a);
}
String* formatIntStr(String* out, const char* pattern, i64 a, String b) {
  const u32 kinds[] = {I, S};
  ARGS(&a, &b);
}
String* formatIntCStr(String* out, const char* pattern, i64 a, const char* b) {
  const u32 kinds[] = {I, C};
  ARGS(&a, (void*)b);
}
String* formatIntStrInt(String* out, const char* pattern, i64 a, String b, i64 c) {
  const u32 kinds[] = {I, S, I};
  ARGS(&a, &b, &c);
}
String* formatIntInt(String* out, const char* pattern, i64 a, i64 b) {
  const u32 kinds[] = {I, I};
  ARGS(&a, &b);
}
String* formatIntIntStr(String* out, const char* pattern, i64 a, i64 b, String c) {
  const u32 kinds[] = {I, I, S};
  ARGS(&a, &b, &c);
}
String* formatIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c) {
  const u32 kinds[] = {I, I, I};
  ARGS(&a, &b, &c);
}
String* formatIntIntIntStr(String* out, const char* pattern, i64 a, i64 b, i64 c, String d) {
  const u32 kinds[] = {I, I, I, S};
  ARGS(&a, &b, &c, &d);
}
String* formatIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d) {
  const u32 kinds[] = {I, I, I, I};
  ARGS(&a, &b, &c, &d);
}
String* formatIntIntIntIntCStrCStr(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, const char* e,
                                   const char* f) {
  const u32 kinds[] = {I, I, I, I, C, C};
  ARGS(&a, &b, &c, &d, (void*)e, (void*)f);
}
String* formatIntIntIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) {
  const u32 kinds[] = {I, I, I, I, I, I};
  ARGS(&a, &b, &c, &d, &e, &f);
}
String* formatIntIntIntIntIntIntInt(String* out, const char* pattern, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f,
                                    i64 g) {
  const u32 kinds[] = {I, I, I, I, I, I, I};
  ARGS(&a, &b, &c, &d, &e, &f, &g);
}
String* formatIntHex(String* out, const char* pattern, i64 a, u64 value, i64 digits) {
  const u32 kinds[] = {I, H};
  FormatHex h{value, digits};
  ARGS(&a, &h);
}
String* formatIntChar(String* out, const char* pattern, i64 a, i32 b) {
  const u32 kinds[] = {I, K};
  ARGS(&a, &b);
}
String* formatIntCharInt(String* out, const char* pattern, i64 a, i32 b, i64 c) {
  const u32 kinds[] = {I, K, I};
  ARGS(&a, &b, &c);
}
String* formatDec(String* out, const char* pattern, i64 value, i64 decimals) {
  const u32 kinds[] = {D};
  FormatDec d{value, decimals};
  ARGS(&d);
}
String* formatDecDec(String* out, const char* pattern, i64 v1, i64 d1, i64 v2, i64 d2) {
  const u32 kinds[] = {D, D};
  // Four parameters make two arguments: "@1" is v1 with d1, "@2" is v2 with d2.
  FormatDec a{v1, d1}, b{v2, d2};
  ARGS(&a, &b);
}
String* formatDecDecDec(String* out, const char* pattern, i64 v1, i64 d1, i64 v2, i64 d2, i64 v3, i64 d3) {
  const u32 kinds[] = {D, D, D};
  FormatDec a{v1, d1}, b{v2, d2}, c{v3, d3};
  ARGS(&a, &b, &c);
}
String* formatDecChar(String* out, const char* pattern, i64 value, i64 decimals, i32 c) {
  const u32 kinds[] = {D, K};
  FormatDec d{value, decimals};
  ARGS(&d, &c);
}
String* formatHex(String* out, const char* pattern, u64 value, i64 digits) {
  const u32 kinds[] = {H};
  FormatHex h{value, digits};
  ARGS(&h);
}
String* formatHexInt(String* out, const char* pattern, u64 value, i64 digits, i64 b) {
  const u32 kinds[] = {H, I};
  FormatHex h{value, digits};
  ARGS(&h, &b);
}
String* formatHexIntInt(String* out, const char* pattern, u64 value, i64 digits, i64 b, i64 c) {
  // Parameter positions and placeholder numbers differ here: b is "@2" and c is "@3", because
  // value and digits share "@1".
  const u32 kinds[] = {H, I, I};
  FormatHex h{value, digits};
  ARGS(&h, &b, &c);
}
String* formatChar(String* out, const char* pattern, i32 a) {
  const u32 kinds[] = {K};
  ARGS(&a);
}
String* formatCharChar(String* out, const char* pattern, i32 a, i32 b) {
  const u32 kinds[] = {K, K};
  ARGS(&a, &b);
}
// The writer is passed by its own pointer and read during the call, so it contributes what it
// holds at that moment.
String* formatText(String* out, const char* pattern, const ByteWriter* a) {
  const u32 kinds[] = {FormatArgText};
  ARGS((void*)a);
}
String* formatBytes(String* out, const char* pattern, const u8* data, i64 length) {
  const u32 kinds[] = {FormatArgBytes};
  FormatBytes b{data, length};
  ARGS(&b);
}
String* formatHexBytes(String* out, const char* pattern, const u8* data, i64 length) {
  const u32 kinds[] = {FormatArgHexBytes};
  // Only pointer and length are stored here; the bytes are read from the caller's memory while
  // formatting.
  FormatBytes b{data, length};
  ARGS(&b);
}
