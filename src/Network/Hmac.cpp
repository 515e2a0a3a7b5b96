/*
 * Computes HMAC over any HashDescriptor and builds HKDF-Expand and the TLS 1.3 labelled form on
 * top of it. hmacInit leaves the padded key in keyBlock and a hash that has already absorbed the
 * inner pad; message bytes then go straight into that hash, and hmacFinal wraps its digest in the
 * outer hash. Both calls need the same descriptor and keyBlock. The named forms only fix the
 * descriptor.
 */
#include "Network/Hmac.h"

#include <string.h>

// Sized for the largest hash described, SHA-512, with 128-byte blocks and 64-byte digests; a
// larger hash would overrun the stack buffers below.
enum { HmacMaxBlock = 128, HmacMaxDigest = 64 };

// Key block XOR a pad byte, sixteen bytes at a time (block sizes are 64 or 128).
static void xorPad(u8* out, const u8* keyBlock, u64 blockSize, u8 pad) {
  // The multiplication repeats the pad in all eight bytes: 0x36 gives 0x3636363636363636, so byte
  // order doesn't matter.
  u64 padWord = 0x0101010101010101ULL * pad;
  for (u64 i = 0; i < blockSize; i += 16) {
    u64 w[2];
    // memcpy lets keyBlock and out have any alignment.
    memcpy(w, keyBlock + i, 16);
    w[0] ^= padWord;
    w[1] ^= padWord;
    memcpy(out + i, w, 16);
  }
}

void hmacInit(const HashDescriptor* hash, u8* keyBlock, void* inner, const void* key, u64 keyLength) {
  // The key padded with zeros to the block, or its digest when it is longer.
  memset(keyBlock, 0, hash->blockSize);
  // A key of exactly the block size is used as it stands. A 100-byte key with SHA-256 becomes its
  // 32-byte digest followed by 32 of the zeros set above.
  if (keyLength > hash->blockSize) {
    HashContext keyHash;
    hash->init(&keyHash);
    hash->update(&keyHash, key, keyLength);
    hash->final(keyBlock, &keyHash);
  } else if (keyLength) {
    memcpy(keyBlock, key, keyLength);
  }
  u8 padded[HmacMaxBlock];
  xorPad(padded, keyBlock, hash->blockSize, 0x36);
  hash->init(inner);
  // The inner pad fills exactly one block, so the message starts on a block boundary.
  hash->update(inner, padded, hash->blockSize);
}

void hmacFinal(const HashDescriptor* hash, u8* out, const u8* keyBlock, const void* inner) {
  u8 innerDigest[HmacMaxDigest], padded[HmacMaxBlock];
  // The hash's final leaves inner as it was, so the caller can add more data and finish again.
  hash->final(innerDigest, inner);
  xorPad(padded, keyBlock, hash->blockSize, 0x5c);
  HashContext outer;
  hash->init(&outer);
  hash->update(&outer, padded, hash->blockSize);
  hash->update(&outer, innerDigest, hash->digestLength);
  hash->final(out, &outer);
}

void hmac(const HashDescriptor* hash, u8* out, const void* key, u64 keyLength, const void* data, u64 dataLength) {
  u8 keyBlock[HmacMaxBlock];
  HashContext inner;
  hmacInit(hash, keyBlock, &inner, key, keyLength);
  hash->update(&inner, data, dataLength);
  hmacFinal(hash, out, keyBlock, &inner);
}

// In each named context the size of keyBlock must equal its descriptor's blockSize, since hmacInit
// clears that many bytes.
void hmacSha1Init(HmacSha1Context* ctx, const void* key, u64 keyLength) {
  hmacInit(&Sha1Hash, ctx->keyBlock, &ctx->inner, key, keyLength);
}
void hmacSha256Init(HmacSha256Context* ctx, const void* key, u64 keyLength) {
  hmacInit(&Sha256Hash, ctx->keyBlock, &ctx->inner, key, keyLength);
}
void hmacSha384Init(HmacSha384Context* ctx, const void* key, u64 keyLength) {
  hmacInit(&Sha384Hash, ctx->keyBlock, &ctx->inner, key, keyLength);
}
void hmacSha512Init(HmacSha512Context* ctx, const void* key, u64 keyLength) {
  hmacInit(&Sha512Hash, ctx->keyBlock, &ctx->inner, key, keyLength);
}

void hmacSha1Final(u8 out[20], const HmacSha1Context* ctx) { hmacFinal(&Sha1Hash, out, ctx->keyBlock, &ctx->inner); }
void hmacSha256Final(u8 out[32], const HmacSha256Context* ctx) {
  hmacFinal(&Sha256Hash, out, ctx->keyBlock, &ctx->inner);
}
void hmacSha384Final(u8 out[48], const HmacSha384Context* ctx) {
  hmacFinal(&Sha384Hash, out, ctx->keyBlock, &ctx->inner);
}
void hmacSha512Final(u8 out[64], const HmacSha512Context* ctx) {
  hmacFinal(&Sha512Hash, out, ctx->keyBlock, &ctx->inner);
}

void hmacMd5(u8 out[16], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  hmac(&Md5Hash, out, key, keyLength, data, dataLength);
}
void hmacSha256(u8 out[32], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  hmac(&Sha256Hash, out, key, keyLength, data, dataLength);
}
void hmacSha384(u8 out[48], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  hmac(&Sha384Hash, out, key, keyLength, data, dataLength);
}
void hmacSha512(u8 out[64], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  hmac(&Sha512Hash, out, key, keyLength, data, dataLength);
}

void hkdfExpand(const HashDescriptor* hash, const u8* prk, const void* info, u64 infoLength, u8* out, u64 length) {
  u8 keyBlock[HmacMaxBlock];
  HashContext keyed;
  // The key is absorbed once; each round starts from a copy of this state instead of hashing the
  // padded key again.
  hmacInit(hash, keyBlock, &keyed, prk, hash->digestLength);
  u8 block[HmacMaxDigest];
  u64 digestLength = hash->digestLength;
  u64 written = 0;
  for (u32 counter = 1; written < length; counter++) {
    HashContext inner = keyed;
    // The first block has no predecessor. Later ones absorb the previous output here, before
    // hmacFinal overwrites block.
    if (counter > 1) hash->update(&inner, block, digestLength);
    hash->update(&inner, info, infoLength);
    // The counter enters the hash as one byte, starting at 1, which is why the output is limited
    // to 255 digests.
    u8 c = (u8)counter;
    hash->update(&inner, &c, 1);
    hmacFinal(hash, block, keyBlock, &inner);
    // The last block may be cut: 42 bytes with SHA-256 take 32, then 10.
    u64 take = length - written < digestLength ? length - written : digestLength;
    memcpy(out + written, block, take);
    written += take;
  }
}

void hkdfExpandSha256(const u8 prk[32], const void* info, u64 infoLength, u8* out, u64 length) {
  hkdfExpand(&Sha256Hash, prk, info, infoLength, out, length);
}
void hkdfExpandSha384(const u8 prk[48], const void* info, u64 infoLength, u8* out, u64 length) {
  hkdfExpand(&Sha384Hash, prk, info, infoLength, out, length);
}

// Label "key", length 16 and no context give 00 10, 09, "tls13 key", 00: 13 bytes in all.
i64 buildHkdfLabel(u8* out, u64 length, const char* label, const void* context, u8 contextLength) {
  u64 labelLength = strlen(label);
  // With the six bytes of "tls13 " the length stays within 255, the most its byte can hold.
  if (labelLength > 249) labelLength = 249;
  i64 n = 0;
  out[n++] = (u8)(length >> 8);
  out[n++] = (u8)length;
  out[n++] = (u8)(labelLength + 6);
  memcpy(out + n, "tls13 ", 6);
  n += 6;
  memcpy(out + n, label, labelLength);
  n += (i64)labelLength;
  out[n++] = contextLength;
  // An empty context may come with a null pointer, which memcpy must not be given.
  if (contextLength) memcpy(out + n, context, contextLength);
  n += contextLength;
  return n;
}

void hkdfExpandLabel(const HashDescriptor* hash, const u8* secret, const char* label, const void* context,
                     u8 contextLength, u8* out, u64 length) {
  // The largest label structure: 2 length bytes, 1 + 255 for the label and 1 + 255 for the
  // context.
  u8 hkdfLabel[514];
  i64 n = buildHkdfLabel(hkdfLabel, length, label, context, contextLength);
  hkdfExpand(hash, secret, hkdfLabel, (u64)n, out, length);
}

void hkdfExpandLabelSha256(const u8 secret[32], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length) {
  hkdfExpandLabel(&Sha256Hash, secret, label, context, contextLength, out, length);
}
void hkdfExpandLabelSha384(const u8 secret[48], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length) {
  hkdfExpandLabel(&Sha384Hash, secret, label, context, contextLength, out, length);
}
