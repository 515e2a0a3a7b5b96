#pragma once
// Message digests: MD5 (RFC 1321), SHA-1, SHA-256, SHA-384 and SHA-512
// (FIPS 180-4). Contexts are caller-owned plain values. The bytes waiting in
// a context's buffer are (bitCount / 8) mod the block size.
#include "Foundation/Types.h"

struct Md5Context {
  u32 state[4];
  u64 bitCount;
  u8 buffer[64];
};

struct Sha1Context {
  u32 state[5];
  u64 bitCount;
  u8 buffer[64];
};

struct Sha256Context {
  u32 state[8];
  u64 bitCount;
  u8 buffer[64];
};

// SHA-384 and SHA-512 share this context; only the initial value differs.
struct Sha512Context {
  u64 state[8];
  u64 bitCount;
  u8 buffer[128];
};

extern const u32 Md5InitialState[4];
extern const u32 Sha1InitialState[5];
extern const u32 Sha256InitialState[8];
extern const u64 Sha384InitialState[8];
extern const u64 Sha512InitialState[8];

// Writes the initial value and a zero count.
void md5Init(Md5Context* ctx);
void sha1Init(Sha1Context* ctx);
void sha256Init(Sha256Context* ctx);
void sha384Init(Sha512Context* ctx);
void sha512Init(Sha512Context* ctx);

// Fold one whole block into the state.
void md5Transform(u32 state[4], const u8* block);
void sha1Transform(u32 state[5], const u8* block);
void sha256Transform(u32 state[8], const u8* block);
void sha384Transform(u64 state[8], const u8* block);
void sha512Transform(u64 state[8], const u8* block);

void md5Update(Md5Context* ctx, const void* data, u64 length);
void sha1Update(Sha1Context* ctx, const void* data, u64 length);
void sha256Update(Sha256Context* ctx, const void* data, u64 length);
void sha384Update(Sha512Context* ctx, const void* data, u64 length);
void sha512Update(Sha512Context* ctx, const void* data, u64 length);

// MD5's final consumes the context and leaves it initialised; the SHA finals
// work on a copy, so a running hash can be read and then continued.
void md5Final(u8 out[16], Md5Context* ctx);
void sha1Final(u8 out[20], const Sha1Context* ctx);
void sha256Final(u8 out[32], const Sha256Context* ctx);
void sha384Final(u8 out[48], const Sha512Context* ctx);
void sha512Final(u8 out[64], const Sha512Context* ctx);

void md5(u8 out[16], const void* data, u64 length);
void sha1(u8 out[20], const void* data, u64 length);
void sha256(u8 out[32], const void* data, u64 length);
void sha384(u8 out[48], const void* data, u64 length);
void sha512(u8 out[64], const void* data, u64 length);

// A digest described as data, so that one HMAC and one HKDF serve them all.
struct HashDescriptor {
  u32 digestLength;
  u32 blockSize;
  void (*init)(void* context);
  void (*update)(void* context, const void* data, u64 length);
  // The digest of the message so far; the context is left as it was (MD5's
  // too: its final runs on a copy here).
  void (*final)(u8* out, const void* context);
};

extern const HashDescriptor Md5Hash;
extern const HashDescriptor Sha1Hash;
extern const HashDescriptor Sha256Hash;
extern const HashDescriptor Sha384Hash;
extern const HashDescriptor Sha512Hash;

// Room for the context of any of the hashes.
union HashContext {
  Md5Context md5;
  Sha1Context sha1;
  Sha256Context sha256;
  Sha512Context sha512;
};
