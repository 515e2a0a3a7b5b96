/*
 * Checks x25519 and x25519SharedSecret against the RFC 7748 vectors, the Wycheproof set and
 * OpenSSL. Keys, u values and results are 32 bytes, little-endian. Both functions take a writable
 * scalar, and x25519 clamps it in place, so a test that needs the original bytes again must pass a
 * copy. x25519 returns its output pointer, while x25519SharedSecret returns 0 for a usable secret
 * and 1 for an all-zero one.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "Network/X25519.h"

namespace {

// Works on a copy of the scalar, so callers can reuse theirs unclamped.
std::string x25519Hex(const Bytes& scalar, const Bytes& u) {
  Bytes k = scalar;
  u8 out[32];
  EXPECT_EQ(x25519(out, k.data(), u.data()), out);
  return toHex(out, 32);
}

}  // namespace

TEST(X25519, Rfc7748Vectors) {
  EXPECT_EQ(x25519Hex(fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                      fromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  EXPECT_EQ(x25519Hex(fromHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
                      fromHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")),
            "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");

  // Section 5.2's iteration: k and u start at 9; u becomes the old k.
  Bytes k(32, 0), u(32, 0);
  k[0] = u[0] = 9;
  for (int i = 1; i <= 1000; i++) {
    // The call clamps its scalar, but the next u must be k as it was before clamping, so a copy is
    // passed.
    Bytes scalar = k;
    u8 out[32];
    x25519(out, scalar.data(), u.data());
    u = k;
    k.assign(out, out + 32);
    // Checking the first round as well tells a plain error from one that only builds up over the
    // thousand.
    if (i == 1) {
      EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

  // Section 6.1: Alice and Bob.
  Bytes alice = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  Bytes bob = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  Bytes base(X25519BasePoint, X25519BasePoint + 32);
  std::string alicePublic = x25519Hex(alice, base), bobPublic = x25519Hex(bob, base);
  EXPECT_EQ(alicePublic, "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(bobPublic, "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side multiplies the other's public value by its own scalar, and the order of the two
  // multiplications does not matter, so both reach one secret.
  EXPECT_EQ(x25519Hex(alice, fromHex(bobPublic)), shared);
  EXPECT_EQ(x25519Hex(bob, fromHex(alicePublic)), shared);
}

TEST(X25519, ClampingHighBitAndZero) {
  Bytes scalar = fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  Bytes u = fromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  Bytes uCopy = u;
  u8 first[32], second[32];
  x25519(first, scalar.data(), u.data());
  EXPECT_EQ(scalar[0], 0xa0);  // 0xa5 & 0xf8
  EXPECT_EQ(scalar[31], 0x44);  // 0xc4 & 0x3f | 0x40
  EXPECT_EQ(u, uCopy);
  // The scalar is already clamped here, and clamping again must change nothing: 0xa0 & 0xf8 is
  // 0xa0, and 0x44 & 0x3f | 0x40 is 0x44.
  x25519(second, scalar.data(), u.data());
  EXPECT_EQ(toHex(first, 32), toHex(second, 32));

  // Bit 255 of u is ignored.
  Bytes high = u;
  // Turns the last byte from 0x4c into 0xcc; the result must stay the same.
  high[31] |= 0x80;
  x25519(second, scalar.data(), high.data());
  EXPECT_EQ(toHex(first, 32), toHex(second, 32));

  // u = 0 (and u = p, its other spelling) give all zeros, which a key
  // exchange refuses.
  Bytes zero(32, 0), p = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  for (const Bytes& bad : {zero, p}) {
    u8 out[32];
    // The filler shows that the zeros below were written by the call, even though it refuses the
    // secret.
    memset(out, 0xAA, 32);
    EXPECT_EQ(x25519SharedSecret(out, scalar.data(), bad.data()), 1);
    EXPECT_EQ(toHex(out, 32), std::string(64, '0'));
  }
  u8 out[32];
  EXPECT_EQ(x25519SharedSecret(out, scalar.data(), u.data()), 0);
  EXPECT_EQ(toHex(out, 32), toHex(first, 32));
}

TEST(X25519, WycheproofVectors) {
  Json file = readWycheproof("x25519_test.json");
  int refusedZero = 0;
  int n = forEachWycheproofTest(file, [&](const Json&, const Json& t) {
    Bytes scalar = fromHex(t["private"].str()), u = fromHex(t["public"].str());
    std::string expected = t["shared"].str(), result = t["result"].str();
    std::string id = "tcId " + std::to_string(t["tcId"].integer());
    // A failed ASSERT leaves only this lambda, not the whole test, and the id names the vector.
    ASSERT_EQ(scalar.size(), 32u) << id;
    ASSERT_EQ(u.size(), 32u) << id;
    u8 out[32];
    bool accepted = x25519SharedSecret(out, scalar.data(), u.data()) == 0;
    if (accepted) {
      EXPECT_EQ(toHex(out, 32), expected) << id;
    } else {
      // Only all-zero secrets are refused, and only "acceptable" cases have them.
      EXPECT_EQ(expected, std::string(64, '0')) << id;
      EXPECT_EQ(result, "acceptable") << id;
      refusedZero++;
    }
    EXPECT_NE(result, "invalid") << id;
  });
  // These two minimums keep the test from passing on an empty or shortened file, or without
  // reaching the refusal branch.
  EXPECT_GT(n, 500);
  EXPECT_GT(refusedZero, 10);
}

TEST(X25519, RandomKeyPairsAgreeWithOpenssl) {
  TestRandom rng(7748);
  for (int i = 0; i < CRYPTO_ECDH_CASES; i++) {
    // Any 32 bytes serve as a private key, because clamping brings them into the required form.
    Bytes ourPrivate = rng.bytes(32), theirPrivate = rng.bytes(32);
    EVP_PKEY* theirs = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, theirPrivate.data(), 32);
    ASSERT_NE(theirs, nullptr);
    u8 theirPublic[32], ourPublic[32], ourShared[32];
    size_t length = 32;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(theirs, theirPublic, &length), 1);
    // Our public key of their private key is theirs.
    Bytes copy = theirPrivate;
    x25519(ourPublic, copy.data(), X25519BasePoint);
    ASSERT_EQ(toHex(ourPublic, 32), toHex(theirPublic, 32)) << "case " << i;

    copy = ourPrivate;
    x25519(ourPublic, copy.data(), X25519BasePoint);
    // The call above clamped the copy, so it is filled again and the shared secret also starts
    // from unclamped bytes.
    copy = ourPrivate;
    ASSERT_EQ(x25519SharedSecret(ourShared, copy.data(), theirPublic), 0);

    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ourPublic, 32);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(theirs, nullptr);
    u8 theirShared[32];
    // OpenSSL reads this as the room in the buffer and writes back the size used, so it is set
    // again before deriving.
    length = 32;
    ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx, peer), 1);
    ASSERT_EQ(EVP_PKEY_derive(ctx, theirShared, &length), 1);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(theirs);
    ASSERT_EQ(toHex(ourShared, 32), toHex(theirShared, 32)) << "case " << i;
  }
}

TEST(X25519, RandomNonCanonicalPublicValues) {
  // Values at or above p behave as their remainder, as OpenSSL computes them.
  TestRandom rng(25519);
  for (int i = 0; i < 200; i++) {
    Bytes scalar = rng.bytes(32), u(32, 0xff);
    // p is 2^255 - 19, in bytes ed, thirty times ff, then 7f. Adding 0 to 18 to the low byte
    // covers the values from p to 2^255 - 1 without a carry.
    u[0] = (u8)(0xed + rng.below(0x13));
    u[31] = 0x7f;
    Bytes reduced(32, 0);
    // Only the low byte differs from p, so subtracting p leaves one byte: 0xf6 becomes 9, the base
    // point.
    reduced[0] = (u8)(u[0] - 0xed);
    EXPECT_EQ(x25519Hex(scalar, u), x25519Hex(scalar, reduced));
  }
}
