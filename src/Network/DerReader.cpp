/*
 * Steps through tag, length and content in the caller's bytes, handing out pointers into them
 * rather than copies, so the bytes must outlive readers and elements. derRead does the parsing,
 * and the typed functions decode an element it has filled in. Failure is sticky, so several reads
 * can be made in a row and judged at the end with derFinish. A reader opened inside an element has
 * its own flag, which does not reach the outer reader.
 */
#include "Network/DerReader.h"

#include <string.h>

DerReader derReaderOver(const u8* data, i64 length) {
  DerReader r;
  r.position = data;
  // A negative length counts as empty.
  r.end = data + (length > 0 ? length : 0);
  r.failed = data == nullptr && length > 0;
  return r;
}

DerReader derReaderInside(const DerElement* element) { return derReaderOver(element->content, element->length); }

bool derMore(const DerReader* reader) { return !reader->failed && reader->position < reader->end; }

u8 derPeekTag(const DerReader* reader) { return derMore(reader) ? reader->position[0] : 0; }

static bool fail(DerReader* reader) {
  reader->failed = 1;
  return false;
}

bool derRead(DerReader* reader, DerElement* out) {
  if (!derMore(reader)) return fail(reader);
  const u8* p = reader->position;
  i64 left = reader->end - p;
  u8 tag = p[0];
  // High tag numbers (low five bits all set) never occur in what we read.
  if ((tag & 0x1F) == 0x1F || left < 2) return fail(reader);
  i64 header = 2;
  i64 length = p[1];
  if (length & 0x80) {
    i64 count = length & 0x7F;
    // Indefinite lengths (count 0) are BER only; four bytes is far beyond any
    // element a certificate holds.
    if (count == 0 || count > 4 || left < 2 + count) return fail(reader);
    // A leading zero byte means the length was not written in its shortest form.
    if (p[2] == 0) return fail(reader);
    length = 0;
    // For the length bytes 82 01 0A, count is 2, length becomes 0x010A = 266 and header 4.
    for (i64 i = 0; i < count; i++) length = (length << 8) | p[2 + i];
    // Lengths below 128 must use the short form, so 81 7F is refused.
    if (length < 0x80) return fail(reader);
    header += count;
  }
  // Compares sizes before any pointer past the content is formed. Until this passes, neither out
  // nor the position changes.
  if (length > left - header) return fail(reader);
  out->tag = tag;
  out->start = p;
  out->content = p + header;
  out->length = length;
  reader->position = p + header + length;
  return true;
}

bool derReadTag(DerReader* reader, u8 tag, DerElement* out) {
  if (derPeekTag(reader) != tag) return fail(reader);
  return derRead(reader, out);
}

bool derReadOptional(DerReader* reader, u8 tag, DerElement* out) {
  if (derPeekTag(reader) != tag) return false;
  return derRead(reader, out);
}

bool derFinish(DerReader* reader) {
  if (reader->failed || reader->position != reader->end) return fail(reader);
  return true;
}

bool derUnsignedInteger(const DerElement* element, const u8** magnitude, i64* length) {
  if (element->tag != DerInteger || element->length < 1) return false;
  const u8* c = element->content;
  i64 n = element->length;
  if (c[0] & 0x80) return false;
  // A leading zero is allowed only where the next byte would otherwise read as a sign: 00 80 gives
  // the magnitude 80, 00 7F is refused, and a lone 00 stays as zero.
  if (n > 1 && c[0] == 0 && !(c[1] & 0x80)) return false;
  if (n > 1 && c[0] == 0) {
    c++;
    n--;
  }
  *magnitude = c;
  *length = n;
  return true;
}

bool derSmallInteger(const DerElement* element, u64 max, u64* value) {
  const u8* m;
  i64 n;
  // Counts bytes after the sign byte is gone, so the full u64 range fits.
  if (!derUnsignedInteger(element, &m, &n) || n > 8) return false;
  u64 v = 0;
  for (i64 i = 0; i < n; i++) v = (v << 8) | m[i];
  if (v > max) return false;
  *value = v;
  return true;
}

bool derBoolean(const DerElement* element, bool* value) {
  if (element->tag != DerBoolean || element->length != 1) return false;
  u8 b = element->content[0];
  if (b != 0 && b != 0xFF) return false;
  *value = b == 0xFF;
  return true;
}

bool derWholeBitString(const DerElement* element, const u8** bytes, i64* length) {
  // The first content byte counts the unused bits.
  if (element->tag != DerBitString || element->length < 1 || element->content[0] != 0) return false;
  *bytes = element->content + 1;
  *length = element->length - 1;
  return true;
}

bool derOidIs(const DerElement* element, const u8* oid, i64 oidLength) {
  return element->tag == DerObjectIdentifier && element->length == oidLength &&
         memcmp(element->content, oid, (size_t)oidLength) == 0;
}

bool derSame(const DerElement* a, const DerElement* b) {
  // Compares tag and length bytes too, so equal text under different string types differs.
  i64 la = a->content + a->length - a->start, lb = b->content + b->length - b->start;
  return la == lb && memcmp(a->start, b->start, (size_t)la) == 0;
}
