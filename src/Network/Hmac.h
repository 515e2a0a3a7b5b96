#pragma once
// HMAC (RFC 2104) over the digests of Hash.h, HKDF-Expand (RFC 5869) and the
// TLS 1.3 HKDF-Expand-Label (RFC 8446 section 7.1). Data goes into an HMAC
// context through the digest's own update on the `inner` member; a final never
// changes the context, so a running MAC can be read and continued.
#include "Network/Hash.h"

// The key block holds the key zero-filled to the block size, or the digest of
// a key longer than the block; the pads are applied when needed.
struct HmacSha1Context {
  u8 keyBlock[64];
  Sha1Context inner;
};

struct HmacSha256Context {
  u8 keyBlock[64];
  Sha256Context inner;
};

struct HmacSha384Context {
  u8 keyBlock[128];
  Sha512Context inner;
};

struct HmacSha512Context {
  u8 keyBlock[128];
  Sha512Context inner;
};

// The one HMAC, over any hash of Hash.h. keyBlock holds the hash's block
// size in bytes and inner is a context of that hash; the named forms below
// pass their own members.
void hmacInit(const HashDescriptor* hash, u8* keyBlock, void* inner, const void* key, u64 keyLength);
void hmacFinal(const HashDescriptor* hash, u8* out, const u8* keyBlock, const void* inner);
void hmac(const HashDescriptor* hash, u8* out, const void* key, u64 keyLength, const void* data, u64 dataLength);
// The first `length` bytes of HKDF-Expand with a pseudorandom key of the
// hash's digest length; length must not exceed 255 digests.
void hkdfExpand(const HashDescriptor* hash, const u8* prk, const void* info, u64 infoLength, u8* out, u64 length);
void hkdfExpandLabel(const HashDescriptor* hash, const u8* secret, const char* label, const void* context,
                     u8 contextLength, u8* out, u64 length);

void hmacSha1Init(HmacSha1Context* ctx, const void* key, u64 keyLength);
void hmacSha256Init(HmacSha256Context* ctx, const void* key, u64 keyLength);
void hmacSha384Init(HmacSha384Context* ctx, const void* key, u64 keyLength);
void hmacSha512Init(HmacSha512Context* ctx, const void* key, u64 keyLength);

void hmacSha1Final(u8 out[20], const HmacSha1Context* ctx);
void hmacSha256Final(u8 out[32], const HmacSha256Context* ctx);
void hmacSha384Final(u8 out[48], const HmacSha384Context* ctx);
void hmacSha512Final(u8 out[64], const HmacSha512Context* ctx);

void hmacMd5(u8 out[16], const void* key, u64 keyLength, const void* data, u64 dataLength);
void hmacSha256(u8 out[32], const void* key, u64 keyLength, const void* data, u64 dataLength);
void hmacSha384(u8 out[48], const void* key, u64 keyLength, const void* data, u64 dataLength);
void hmacSha512(u8 out[64], const void* key, u64 keyLength, const void* data, u64 dataLength);

// The first `length` bytes of HKDF-Expand; length must not exceed 255 times
// the digest length (8,160 or 12,240 bytes).
void hkdfExpandSha256(const u8 prk[32], const void* info, u64 infoLength, u8* out, u64 length);
void hkdfExpandSha384(const u8 prk[48], const void* info, u64 infoLength, u8* out, u64 length);

// HKDF-Expand-Label(secret, "tls13 " + label, context, length). Labels longer
// than 249 bytes are cut there (the label field is one byte).
void hkdfExpandLabelSha256(const u8 secret[32], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length);
void hkdfExpandLabelSha384(const u8 secret[48], const char* label, const void* context,
                           u8 contextLength, u8* out, u64 length);

// Builds the HkdfLabel structure into `out` (at least 514 bytes) and returns
// its length.
i64 buildHkdfLabel(u8* out, u64 length, const char* label, const void* context, u8 contextLength);
