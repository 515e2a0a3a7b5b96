#include "Network/Hmac.h"

#include <string.h>

// Key block XOR a pad byte, sixteen bytes at a time (block sizes are 64 or 128).
static void xorPad(u8* out, const u8* keyBlock, u64 blockSize, u8 pad) {
  u64 padWord = 0x0101010101010101ULL * pad;
  for (u64 i = 0; i < blockSize; i += 16) {
    u64 w[2];
    memcpy(w, keyBlock + i, 16);
    w[0] ^= padWord;
    w[1] ^= padWord;
    memcpy(out + i, w, 16);
  }
}

// The key padded with zeros to the block, or its digest when it is longer.
static void loadKeyBlock(u8* keyBlock, u64 blockSize, const void* key, u64 keyLength,
                         void (*digest)(u8*, const void*, u64)) {
  memset(keyBlock, 0, blockSize);
  if (keyLength > blockSize) {
    digest(keyBlock, key, keyLength);
  } else if (keyLength) {
    memcpy(keyBlock, key, keyLength);
  }
}

void hmacSha1Init(HmacSha1Context* ctx, const void* key, u64 keyLength) {
  loadKeyBlock(ctx->keyBlock, sizeof ctx->keyBlock, key, keyLength, sha1);
  u8 padded[64];
  xorPad(padded, ctx->keyBlock, 64, 0x36);
  sha1Init(&ctx->inner);
  sha1Update(&ctx->inner, padded, 64);
}

void hmacSha256Init(HmacSha256Context* ctx, const void* key, u64 keyLength) {
  loadKeyBlock(ctx->keyBlock, sizeof ctx->keyBlock, key, keyLength, sha256);
  u8 padded[64];
  xorPad(padded, ctx->keyBlock, 64, 0x36);
  sha256Init(&ctx->inner);
  sha256Update(&ctx->inner, padded, 64);
}

void hmacSha384Init(HmacSha384Context* ctx, const void* key, u64 keyLength) {
  loadKeyBlock(ctx->keyBlock, sizeof ctx->keyBlock, key, keyLength, sha384);
  u8 padded[128];
  xorPad(padded, ctx->keyBlock, 128, 0x36);
  sha384Init(&ctx->inner);
  sha384Update(&ctx->inner, padded, 128);
}

void hmacSha512Init(HmacSha512Context* ctx, const void* key, u64 keyLength) {
  loadKeyBlock(ctx->keyBlock, sizeof ctx->keyBlock, key, keyLength, sha512);
  u8 padded[128];
  xorPad(padded, ctx->keyBlock, 128, 0x36);
  sha512Init(&ctx->inner);
  sha512Update(&ctx->inner, padded, 128);
}

void hmacSha1Final(u8 out[20], const HmacSha1Context* ctx) {
  u8 innerDigest[20], padded[64];
  sha1Final(innerDigest, &ctx->inner);
  xorPad(padded, ctx->keyBlock, 64, 0x5c);
  Sha1Context outer;
  sha1Init(&outer);
  sha1Update(&outer, padded, 64);
  sha1Update(&outer, innerDigest, 20);
  sha1Final(out, &outer);
}

void hmacSha256Final(u8 out[32], const HmacSha256Context* ctx) {
  u8 innerDigest[32], padded[64];
  sha256Final(innerDigest, &ctx->inner);
  xorPad(padded, ctx->keyBlock, 64, 0x5c);
  Sha256Context outer;
  sha256Init(&outer);
  sha256Update(&outer, padded, 64);
  sha256Update(&outer, innerDigest, 32);
  sha256Final(out, &outer);
}

void hmacSha384Final(u8 out[48], const HmacSha384Context* ctx) {
  u8 innerDigest[48], padded[128];
  sha384Final(innerDigest, &ctx->inner);
  xorPad(padded, ctx->keyBlock, 128, 0x5c);
  Sha512Context outer;
  sha384Init(&outer);
  sha384Update(&outer, padded, 128);
  sha384Update(&outer, innerDigest, 48);
  sha384Final(out, &outer);
}

void hmacSha512Final(u8 out[64], const HmacSha512Context* ctx) {
  u8 innerDigest[64], padded[128];
  sha512Final(innerDigest, &ctx->inner);
  xorPad(padded, ctx->keyBlock, 128, 0x5c);
  Sha512Context outer;
  sha512Init(&outer);
  sha512Update(&outer, padded, 128);
  sha512Update(&outer, innerDigest, 64);
  sha512Final(out, &outer);
}

void hmacMd5(u8 out[16], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  u8 keyBlock[64] = {0};
  if (keyLength > 64) {
    md5(keyBlock, key, keyLength);
  } else if (keyLength) {
    memcpy(keyBlock, key, keyLength);
  }
  u8 padded[64], innerDigest[16];
  Md5Context ctx;
  xorPad(padded, keyBlock, 64, 0x36);
  md5Init(&ctx);
  md5Update(&ctx, padded, 64);
  md5Update(&ctx, data, dataLength);
  md5Final(innerDigest, &ctx);
  xorPad(padded, keyBlock, 64, 0x5c);
  md5Update(&ctx, padded, 64);
  md5Update(&ctx, innerDigest, 16);
  md5Final(out, &ctx);
}

void hmacSha256(u8 out[32], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  HmacSha256Context ctx;
  hmacSha256Init(&ctx, key, keyLength);
  sha256Update(&ctx.inner, data, dataLength);
  hmacSha256Final(out, &ctx);
}

void hmacSha384(u8 out[48], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  HmacSha384Context ctx;
  hmacSha384Init(&ctx, key, keyLength);
  sha384Update(&ctx.inner, data, dataLength);
  hmacSha384Final(out, &ctx);
}

void hmacSha512(u8 out[64], const void* key, u64 keyLength, const void* data, u64 dataLength) {
  HmacSha512Context ctx;
  hmacSha512Init(&ctx, key, keyLength);
  sha512Update(&ctx.inner, data, dataLength);
  hmacSha512Final(out, &ctx);
}

void hkdfExpandSha256(const u8 prk[32], const void* info, u64 infoLength, u8* out, u64 length) {
  HmacSha256Context keyed;
  hmacSha256Init(&keyed, prk, 32);
  u8 block[32];
  u64 written = 0;
  for (u32 counter = 1; written < length; counter++) {
    HmacSha256Context ctx = keyed;
    if (counter > 1) sha256Update(&ctx.inner, block, 32);
    sha256Update(&ctx.inner, info, infoLength);
    u8 c = (u8)counter;
    sha256Update(&ctx.inner, &c, 1);
    hmacSha256Final(block, &ctx);
    u64 take = length - written < 32 ? length - written : 32;
    memcpy(out + written, block, take);
    written += take;
  }
}

void hkdfExpandSha384(const u8 prk[48], const void* info, u64 infoLength, u8* out, u64 length) {
  HmacSha384Context keyed;
  hmacSha384Init(&keyed, prk, 48);
  u8 block[48];
  u64 written = 0;
  for (u32 counter = 1; written < length; counter++) {
    HmacSha384Context ctx = keyed;
    if (counter > 1) sha384Update(&ctx.inner, block, 48);
    sha384Update(&ctx.inner, info, infoLength);
    u8 c = (u8)counter;
    sha384Update(&ctx.inner, &c, 1);
    hmacSha384Final(block, &ctx);
    u64 take = length - written < 48 ? length - written : 48;
    memcpy(out + written, block, take);
    written += take;
  }
}

i64 buildHkdfLabel(u8* out, u64 length, const char* label, const void* context, u8 contextLength) {
  u64 labelLength = strlen(label);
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
  if (contextLength) memcpy(out + n, context, contextLength);
  n += contextLength;
  return n;
}

void hkdfExpandLabelSha256(const u8 secret[32], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length) {
  u8 hkdfLabel[514];
  i64 n = buildHkdfLabel(hkdfLabel, length, label, context, contextLength);
  hkdfExpandSha256(secret, hkdfLabel, (u64)n, out, length);
}

void hkdfExpandLabelSha384(const u8 secret[48], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length) {
  u8 hkdfLabel[514];
  i64 n = buildHkdfLabel(hkdfLabel, length, label, context, contextLength);
  hkdfExpandSha384(secret, hkdfLabel, (u64)n, out, length);
}
