#pragma once
// A strict reader of ASN.1 DER (X.690) over caller-owned bytes: one-byte
// tags, definite minimal lengths, nothing read past the enclosing element.
// Any violation marks the reader failed; later reads then find nothing.
#include "Foundation/Types.h"

enum DerTag : u8 {
  DerBoolean = 0x01,
  DerInteger = 0x02,
  DerBitString = 0x03,
  DerOctetString = 0x04,
  DerNull = 0x05,
  DerObjectIdentifier = 0x06,
  DerUtf8String = 0x0C,
  DerPrintableString = 0x13,
  DerIa5String = 0x16,
  DerUtcTime = 0x17,
  DerGeneralizedTime = 0x18,
  DerSequence = 0x30,
  DerSet = 0x31,
};

// Context-specific tags: [n] primitive and [n] constructed.
static inline u8 derContext(u8 n) { return (u8)(0x80 | n); }
static inline u8 derContextConstructed(u8 n) { return (u8)(0xA0 | n); }

struct DerElement {
  u8 tag;
  const u8* start;  // the tag byte: start .. content + length is the whole element
  const u8* content;
  i64 length;
};

struct DerReader {
  const u8* position;
  const u8* end;
  u32 failed;
};

DerReader derReaderOver(const u8* data, i64 length);
DerReader derReaderInside(const DerElement* element);
// 1 when the reader has bytes left and has not failed.
bool derMore(const DerReader* reader);
// The tag of the next element, or 0 when there is none.
u8 derPeekTag(const DerReader* reader);
// Reads the next element; false (reader failed) when it is malformed or missing.
bool derRead(DerReader* reader, DerElement* out);
// Reads the next element and demands its tag.
bool derReadTag(DerReader* reader, u8 tag, DerElement* out);
// Reads the next element only when it carries this tag; false otherwise,
// without failing the reader.
bool derReadOptional(DerReader* reader, u8 tag, DerElement* out);
// Marks the reader failed unless every byte was read.
bool derFinish(DerReader* reader);

// A non-negative INTEGER in minimal form: its magnitude without the sign
// byte. False for negative values or padding.
bool derUnsignedInteger(const DerElement* element, const u8** magnitude, i64* length);
// A small non-negative INTEGER; false when negative, not minimal or above max.
bool derSmallInteger(const DerElement* element, u64 max, u64* value);
// TRUE (FF) or FALSE (00) only.
bool derBoolean(const DerElement* element, bool* value);
// A BIT STRING's bytes with no unused bits.
bool derWholeBitString(const DerElement* element, const u8** bytes, i64* length);
// 1 when an OBJECT IDENTIFIER's content equals the given encoded bytes.
bool derOidIs(const DerElement* element, const u8* oid, i64 oidLength);
bool derSame(const DerElement* a, const DerElement* b);
