/*
 * Turns PEM or DER certificates into parsed anchors held in one fixed store. Base64 text is
 * decoded into the free tail of the byte array, where addTrustAnchor parses it and commits it by
 * raising bytesUsed and anchorCount. Parsed anchors point into those bytes, so committed bytes
 * must neither move nor be overwritten while the anchors are in use.
 */
#include "Network/TrustStore.h"

#include <string.h>

const char* const SystemCaBundlePath = "/etc/ssl/certs/ca-certificates.crt";

void clearTrustStore(TrustStore* store) {
  store->state = TrustStoreNotLoaded;
  store->status = emptyString();
  store->request = nullptr;
  store->anchorCount = 0;
  store->skippedCount = 0;
  store->bytesUsed = 0;
}

bool addTrustAnchor(TrustStore* store, const u8* der, i64 length) {
  if (store->anchorCount >= TrustAnchorCapacity || length > TrustStoreByteCapacity - store->bytesUsed) {
    store->skippedCount++;
    return false;
  }
  u8* copy = store->bytes + store->bytesUsed;
  // addPemTrustAnchors passes bytes that already lie at this very place, so source and target may
  // overlap, which memcpy does not allow.
  memmove(copy, der, (size_t)length);
  X509Certificate* anchor = &store->anchors[store->anchorCount];
  // The counters move only after a successful parse, so the bytes and the slot of a rejected
  // certificate are reused by the next one.
  if (parseX509Certificate(anchor, copy, length) != X509Parsed) {
    store->skippedCount++;
    return false;
  }
  store->bytesUsed += length;
  store->anchorCount++;
  return true;
}

static i32 base64Value(u8 c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 with line breaks into out; -1 on anything else or when it
// does not fit.
static i64 decodeBase64(const u8* text, i64 length, u8* out, i64 capacity) {
  u32 bits = 0;
  i32 bitCount = 0;
  i64 written = 0;
  i32 padding = 0;
  for (i64 i = 0; i < length; i++) {
    u8 c = text[i];
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padding++;
      continue;
    }
    i32 v = base64Value(c);
    if (v < 0 || padding) return -1;
    bits = (bits << 6) | (u32)v;
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      if (written >= capacity) return -1;
      out[written++] = (u8)(bits >> bitCount);
    }
  }
  // Left-over bits short of a byte are dropped. "TWE=" gives 18 bits, so two bytes and 2 bits
  // over; a lone last character would leave 6 bits and is refused.
  if (padding > 2 || bitCount >= 6) return -1;
  return written;
}

static const u8* findText(const u8* from, const u8* end, const char* text) {
  i64 n = (i64)strlen(text);
  for (const u8* p = from; end - p >= n; p++) {
    p = (const u8*)memchr(p, text[0], (size_t)(end - p));
    if (!p || end - p < n) return nullptr;
    if (memcmp(p, text, (size_t)n) == 0) return p;
  }
  return nullptr;
}

i32 addPemTrustAnchors(TrustStore* store, const u8* pem, i64 length) {
  static const char Begin[] = "-----BEGIN CERTIFICATE-----";
  static const char End[] = "-----END CERTIFICATE-----";
  const u8* p = pem;
  const u8* end = pem + length;
  i32 added = 0;
  while (true) {
    const u8* begin = findText(p, end, Begin);
    if (!begin) break;
    const u8* body = begin + sizeof Begin - 1;
    const u8* stop = findText(body, end, End);
    if (!stop) break;
    // Moves past the block before decoding it, so that a bad one is skipped and the search goes on
    // behind it.
    p = stop + sizeof End - 1;
    // Decoded straight into the free part of the store, where it stays.
    i64 free = TrustStoreByteCapacity - store->bytesUsed;
    i64 n = decodeBase64(body, stop - body, store->bytes + store->bytesUsed, free);
    if (n <= 0) {
      store->skippedCount++;
      continue;
    }
    if (addTrustAnchor(store, store->bytes + store->bytesUsed, n)) added++;
  }
  return added;
}
