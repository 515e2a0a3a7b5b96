/*
 * Adapts each typed digest to the untyped calls of HashDescriptor, so that code such as HMAC can
 * run with whichever hash it is handed. Each adapter only casts the context pointer back and
 * forwards, so a context must stay with the descriptor that initialised it.
 */
#include "Network/Hash.h"

static void md5InitAny(void* c) { md5Init((Md5Context*)c); }
static void md5UpdateAny(void* c, const void* data, u64 length) { md5Update((Md5Context*)c, data, length); }
// md5Final consumes its context, so it gets a copy and the caller's running hash can continue as
// with the SHA finals.
static void md5FinalAny(u8* out, const void* c) {
  Md5Context copy = *(const Md5Context*)c;
  md5Final(out, &copy);
}

static void sha1InitAny(void* c) { sha1Init((Sha1Context*)c); }
static void sha1UpdateAny(void* c, const void* data, u64 length) { sha1Update((Sha1Context*)c, data, length); }
static void sha1FinalAny(u8* out, const void* c) { sha1Final(out, (const Sha1Context*)c); }

static void sha256InitAny(void* c) { sha256Init((Sha256Context*)c); }
static void sha256UpdateAny(void* c, const void* data, u64 length) { sha256Update((Sha256Context*)c, data, length); }
static void sha256FinalAny(u8* out, const void* c) { sha256Final(out, (const Sha256Context*)c); }

static void sha384InitAny(void* c) { sha384Init((Sha512Context*)c); }
static void sha384UpdateAny(void* c, const void* data, u64 length) { sha384Update((Sha512Context*)c, data, length); }
static void sha384FinalAny(u8* out, const void* c) { sha384Final(out, (const Sha512Context*)c); }

static void sha512InitAny(void* c) { sha512Init((Sha512Context*)c); }
static void sha512UpdateAny(void* c, const void* data, u64 length) { sha512Update((Sha512Context*)c, data, length); }
static void sha512FinalAny(u8* out, const void* c) { sha512Final(out, (const Sha512Context*)c); }

// Digest length comes first, then block size, both in bytes. The header's extern declarations give
// these const objects external linkage.
const HashDescriptor Md5Hash = {16, 64, md5InitAny, md5UpdateAny, md5FinalAny};
const HashDescriptor Sha1Hash = {20, 64, sha1InitAny, sha1UpdateAny, sha1FinalAny};
const HashDescriptor Sha256Hash = {32, 64, sha256InitAny, sha256UpdateAny, sha256FinalAny};
const HashDescriptor Sha384Hash = {48, 128, sha384InitAny, sha384UpdateAny, sha384FinalAny};
const HashDescriptor Sha512Hash = {64, 128, sha512InitAny, sha512UpdateAny, sha512FinalAny};
