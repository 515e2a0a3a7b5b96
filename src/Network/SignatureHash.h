/*
 * Lets a caller hash data with SHA-256, SHA-384 or SHA-512, picked at run time by a number. Init
 * stores the choice in the context, and update and final read it back from there, so both must
 * follow an init and run the same algorithm. signatureDigest chains the three steps for data that
 * is already in one piece.
 */
#pragma once
// The digests that signatures are made over, chosen by a kind field.
#include "Network/Hash.h"

enum SignatureHash : u32 {
  SignatureHashNone = 0,
  SignatureHashSha256 = 1,
  SignatureHashSha384 = 2,
  SignatureHashSha512 = 3,
};

enum { SignatureHashMaxLength = 64 };

struct SignatureHashContext {
  u32 hash;
  Sha256Context sha256;
  Sha512Context sha512;  // SHA-384 and SHA-512
};

// Gives 0 for None and for unknown kinds, while init, update and final take their default branch,
// SHA-512, for the same values.
static inline i32 signatureHashLength(u32 hash) {
  switch (hash) {
    case SignatureHashSha256:
      return 32;
    case SignatureHashSha384:
      return 48;
    case SignatureHashSha512:
      return 64;
    default:
      return 0;
  }
}

static inline void signatureHashInit(SignatureHashContext* ctx, u32 hash) {
  ctx->hash = hash;
  switch (hash) {
    case SignatureHashSha256:
      sha256Init(&ctx->sha256);
      break;
    case SignatureHashSha384:
      sha384Init(&ctx->sha512);
      break;
    default:
      sha512Init(&ctx->sha512);
      break;
  }
}

static inline void signatureHashUpdate(SignatureHashContext* ctx, const void* data, u64 length) {
  switch (ctx->hash) {
    case SignatureHashSha256:
      sha256Update(&ctx->sha256, data, length);
      break;
    case SignatureHashSha384:
      sha384Update(&ctx->sha512, data, length);
      break;
    default:
      sha512Update(&ctx->sha512, data, length);
      break;
  }
}

static inline void signatureHashFinal(u8* out, const SignatureHashContext* ctx) {
  switch (ctx->hash) {
    case SignatureHashSha256:
      sha256Final(out, &ctx->sha256);
      break;
    case SignatureHashSha384:
      sha384Final(out, &ctx->sha512);
      break;
    default:
      sha512Final(out, &ctx->sha512);
      break;
  }
}

// out needs room for the whole digest, for example 48 bytes for kind 2; SignatureHashMaxLength
// bytes fit each kind.
static inline void signatureDigest(u8* out, u32 hash, const void* data, u64 length) {
  SignatureHashContext ctx;
  signatureHashInit(&ctx, hash);
  signatureHashUpdate(&ctx, data, length);
  signatureHashFinal(out, &ctx);
}
