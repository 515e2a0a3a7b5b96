/*
 * Parses DER-encoded RSA public keys and verifies PKCS #1 v1.5 and PSS signatures with them.
 * Parsing fills the key with a prepared Montgomery modulus, its byte length and the exponent. Both
 * verifiers raise the signature to the public exponent through rsaPublicOperation and then judge
 * the resulting block: PKCS #1 by rebuilding the expected block, PSS by unmasking it and
 * recomputing its hash.
 */
#include "Network/Rsa.h"

#include <string.h>

#include "Network/DerReader.h"

i32 parseRsaPublicKey(RsaPublicKey* key, const u8* der, i64 length) {
  // A key that fails to parse keeps modulusBytes at 0, which rsaPublicOperation refuses.
  memset(key, 0, sizeof *key);
  DerReader outer = derReaderOver(der, length);
  DerElement sequence, modulus, exponent;
  // derFinish demands that nothing follows the sequence; the same is asked after the two integers
  // inside it.
  if (!derReadTag(&outer, DerSequence, &sequence) || !derFinish(&outer)) return RsaKeyMalformed;
  DerReader inner = derReaderInside(&sequence);
  if (!derReadTag(&inner, DerInteger, &modulus) || !derReadTag(&inner, DerInteger, &exponent) || !derFinish(&inner)) {
    return RsaKeyMalformed;
  }
  const u8 *n, *e;
  i64 nLength, eLength;
  if (!derUnsignedInteger(&modulus, &n, &nLength) || !derUnsignedInteger(&exponent, &e, &eLength)) {
    return RsaKeyMalformed;
  }
  // Sizes are bounded before anything is copied: the modulus has to fit limbs, and an exponent
  // over 8 bytes would overflow the u64 below.
  if (nLength > RsaMaxBits / 8 || nLength < RsaMinBits / 8 || eLength > 8) return RsaKeyUnsupported;
  u64 limbs[BigNumberMaxLimbs];
  u32 limbCount = (u32)((nLength + 7) / 8);
  bigFromBytes(limbs, limbCount, n, nLength);
  u32 bits = bigBitLength(limbs, limbCount);
  // The byte count alone is too coarse: a modulus whose leading byte is 0x01 has 7 bits fewer than
  // its bytes suggest.
  if (bits < RsaMinBits || bits > RsaMaxBits) return RsaKeyUnsupported;
  u64 exponentValue = 0;
  // Big-endian bytes 01 00 01 give 1, then 256, then 65537.
  for (i64 i = 0; i < eLength; i++) exponentValue = (exponentValue << 8) | e[i];
  // An even exponent shares the factor 2 with the group order and has no matching private
  // exponent; 1 would leave the signature unchanged.
  if (exponentValue < 3 || !(exponentValue & 1)) return RsaKeyUnsupported;
  if (!setupMontgomery(&key->modulus, limbs, limbCount)) return RsaKeyUnsupported;
  key->modulusBytes = (bits + 7) / 8;
  key->exponent = exponentValue;
  return RsaKeyValid;
}

// The encoded message s^e mod n as modulusBytes bytes; false when the
// signature has the wrong length or is not below the modulus.
static bool rsaPublicOperation(u8* out, const RsaPublicKey* key, const u8* signature, i64 signatureLength) {
  if (key->modulusBytes == 0 || signatureLength != key->modulusBytes) return false;
  const MontgomeryModulus* m = &key->modulus;
  u64 s[BigNumberMaxLimbs], result[BigNumberMaxLimbs];
  if (!bigFromBytes(s, m->limbCount, signature, signatureLength)) return false;
  // s and s + n give the same power, so only the representative below n is accepted.
  if (bigCompare(s, m->modulus, m->limbCount) >= 0) return false;
  modularPower(result, s, key->exponent, m);
  return bigToBytes(out, key->modulusBytes, result, m->limbCount);
}

static const u8 DigestInfoSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
static const u8 DigestInfoSha384[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
static const u8 DigestInfoSha512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

bool verifyRsaPkcs1(const RsaPublicKey* key, u32 hash, const u8* digest, const u8* signature, i64 signatureLength) {
  const u8* prefix;
  i64 prefixLength;
  switch (hash) {
    case SignatureHashSha256:
      prefix = DigestInfoSha256, prefixLength = sizeof DigestInfoSha256;
      break;
    case SignatureHashSha384:
      prefix = DigestInfoSha384, prefixLength = sizeof DigestInfoSha384;
      break;
    case SignatureHashSha512:
      prefix = DigestInfoSha512, prefixLength = sizeof DigestInfoSha512;
      break;
    default:
      return false;
  }
  u8 em[RsaMaxBits / 8];
  if (!rsaPublicOperation(em, key, signature, signatureLength)) return false;
  // The whole expected encoding is rebuilt and compared, so no parser of the
  // padding can be tricked (00 01 FF .. FF 00 DigestInfo digest).
  i64 k = key->modulusBytes, digestLength = signatureHashLength(hash);
  // Index of the zero byte that ends the padding. For a 256-byte modulus and SHA-256 it is 256 -
  // 19 - 32 - 1 = 204: FF fills 2 to 203, the prefix 205 to 223, the digest 224 to 255. RsaMinBits
  // must keep padEnd at 2 or more, or the memset length would wrap.
  i64 padEnd = k - prefixLength - digestLength - 1;
  u8 expected[RsaMaxBits / 8];
  expected[0] = 0;
  expected[1] = 1;
  memset(expected + 2, 0xFF, (size_t)(padEnd - 2));
  expected[padEnd] = 0;
  memcpy(expected + padEnd + 1, prefix, (size_t)prefixLength);
  memcpy(expected + padEnd + 1 + prefixLength, digest, (size_t)digestLength);
  return memcmp(em, expected, (size_t)k) == 0;
}

// out ^= MGF1(seed) over length bytes.
static void applyMgf1(u8* out, i64 length, u32 hash, const u8* seed, i64 seedLength) {
  i64 hLength = signatureHashLength(hash);
  u8 block[SignatureHashMaxLength];
  // Block number counter is the hash of the seed followed by the counter in big-endian. The last
  // block may be cut short: 223 bytes with a 32-byte hash take six full blocks and 31 bytes of a
  // seventh. A hash length of 0 would never end the loop, so verifyRsaPss rejects it first.
  for (u32 counter = 0; (i64)counter * hLength < length; counter++) {
    u8 c[4] = {(u8)(counter >> 24), (u8)(counter >> 16), (u8)(counter >> 8), (u8)counter};
    SignatureHashContext ctx;
    signatureHashInit(&ctx, hash);
    signatureHashUpdate(&ctx, seed, (u64)seedLength);
    signatureHashUpdate(&ctx, c, 4);
    signatureHashFinal(block, &ctx);
    for (i64 i = 0; i < hLength && counter * hLength + i < length; i++) out[counter * hLength + i] ^= block[i];
  }
}

// The digest must be as long as the output of hash, which also drives MGF1. The salt length is set
// by the caller, and a signature made with another length fails.
bool verifyRsaPss(const RsaPublicKey* key, u32 hash, const u8* digest, u32 saltLength, const u8* signature,
                  i64 signatureLength) {
  i64 hLength = signatureHashLength(hash);
  if (hLength == 0) return false;
  u8 decoded[RsaMaxBits / 8];
  if (!rsaPublicOperation(decoded, key, signature, signatureLength)) return false;
  // EMSA-PSS-VERIFY with emBits = modBits - 1: when modBits - 1 is a multiple
  // of eight the top byte of the decoded value must be zero and is dropped.
  i64 emBits = key->modulus.bitCount - 1;
  // A 2048-bit modulus gives emBits 2047 and emLength 256, the full block. With 2049 bits emLength
  // is still 256 but the block has 257 bytes, so em starts at decoded + 1.
  i64 emLength = (emBits + 7) / 8;
  const u8* em = decoded + (key->modulusBytes - emLength);
  if (key->modulusBytes != emLength && decoded[0] != 0) return false;
  // Guarantees that zeros below is not negative.
  if (emLength < hLength + (i64)saltLength + 2) return false;
  if (em[emLength - 1] != 0xBC) return false;
  i64 dbLength = emLength - hLength - 1;
  u8 db[RsaMaxBits / 8];
  memcpy(db, em, (size_t)dbLength);
  const u8* h = em + dbLength;
  // Bits of the first byte that lie within emBits: 0x7F for a 2048-bit modulus, 0xFF for 2049
  // bits.
  u8 topMask = (u8)(0xFF >> (8 * emLength - emBits));
  if (db[0] & ~topMask) return false;
  applyMgf1(db, dbLength, hash, h, hLength);
  // The mask stream covers whole bytes, so the unused top bits, zero before unmasking, have to be
  // cleared again.
  db[0] &= topMask;
  // db is now zeros, a 01 byte, then the salt. With 223 bytes and a 32-byte salt, zeros is 190,
  // the 01 sits at index 190 and the salt fills 191 to 222.
  i64 zeros = dbLength - (i64)saltLength - 1;
  for (i64 i = 0; i < zeros; i++) {
    if (db[i] != 0) return false;
  }
  if (db[zeros] != 1) return false;
  u8 eightZeros[8] = {0};
  u8 check[SignatureHashMaxLength];
  SignatureHashContext ctx;
  // The signer's hash covers eight zero bytes, the digest and the salt; recomputing it with the
  // recovered salt must reproduce h.
  signatureHashInit(&ctx, hash);
  signatureHashUpdate(&ctx, eightZeros, 8);
  signatureHashUpdate(&ctx, digest, (u64)hLength);
  signatureHashUpdate(&ctx, db + zeros + 1, saltLength);
  signatureHashFinal(check, &ctx);
  return memcmp(check, h, (size_t)hLength) == 0;
}
