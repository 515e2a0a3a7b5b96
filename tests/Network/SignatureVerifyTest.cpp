// RSA and ECDSA verification: the Wycheproof vectors, then random keys and
// messages signed by OpenSSL's libcrypto.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>

#include "CryptoTestSupport.h"
#include "Network/BigNumber.h"
#include "Network/Ecdsa.h"
#include "Network/Rsa.h"

namespace {

// A name outside these three gives SignatureHashNone instead of a test failure, so a vector file
// that uses another digest needs its own line here first.
u32 hashFromName(const std::string& name) {
  if (name == "SHA-256") return SignatureHashSha256;
  if (name == "SHA-384") return SignatureHashSha384;
  if (name == "SHA-512") return SignatureHashSha512;
  return SignatureHashNone;
}

// The buffer is sized from the hash id before signatureDigest writes into it, so both functions
// must agree on the length of each hash.
Bytes digestOf(u32 hash, const Bytes& message) {
  Bytes out((size_t)signatureHashLength(hash));
  signatureDigest(out.data(), hash, message.data(), message.size());
  return out;
}

// Counts what the vectors expect, not how they turned out: a vector that breaks its expectation is
// still counted, so the totals show whether the file was read in full.
struct Tally {
  int valid = 0, invalid = 0, acceptable = 0;
};

// Valid vectors must verify and invalid ones must not; "acceptable" ones
// (legacy encodings) may go either way.
void expectResult(const Json& test, bool verified, Tally* tally) {
  const std::string& result = test["result"].str();
  if (result == "valid") {
    tally->valid++;
    EXPECT_TRUE(verified) << "tcId " << test["tcId"].integer() << " " << test["comment"].str();
  } else if (result == "invalid") {
    tally->invalid++;
    EXPECT_FALSE(verified) << "tcId " << test["tcId"].integer() << " " << test["comment"].str();
  } else {
    tally->acceptable++;
  }
}

// The curve comes from the caller and is not compared with the file, so name and curve must be
// passed as a matching pair.
void runEcdsaFile(const char* name, u32 curve, int expectedTests) {
  Json file = readWycheproof(name);
  Tally tally;
  int count = forEachWycheproofTest(file, [&](const Json& group, const Json& test) {
    Bytes point = fromHex(group["publicKey"]["uncompressed"].str());
    Bytes digest = digestOf(hashFromName(group["sha"].str()), fromHex(test["msg"].str()));
    Bytes sig = fromHex(test["sig"].str());
    // The signature goes in as raw bytes, so badly encoded vectors exercise the parsing inside
    // verifyEcdsa as well as its arithmetic.
    bool ok = verifyEcdsa(curve, point.data(), (i64)point.size(), digest.data(), (i64)digest.size(), sig.data(),
                          (i64)sig.size());
    expectResult(test, ok, &tally);
  });
  // The exact count catches a file that was cut short or groups that were skipped, which would
  // otherwise pass with fewer checks. The two lower bounds make sure that both accepting and
  // refusing were exercised.
  EXPECT_EQ(count, expectedTests);
  EXPECT_GT(tally.valid, 100);
  EXPECT_GT(tally.invalid, 100);
}

}  // namespace

TEST(Ecdsa, WycheproofP256Sha256) { runEcdsaFile("ecdsa_secp256r1_sha256_test.json", EcdsaP256, 484); }

TEST(Ecdsa, WycheproofP384Sha384) { runEcdsaFile("ecdsa_secp384r1_sha384_test.json", EcdsaP384, 504); }

TEST(Rsa, WycheproofPkcs1Sha256) {
  Json file = readWycheproof("rsa_signature_2048_sha256_test.json");
  Tally tally;
  int count = forEachWycheproofTest(file, [&](const Json& group, const Json& test) {
    Bytes keyDer = fromHex(group["publicKeyAsn"].str());
    RsaPublicKey key;
    // ASSERT_EQ returns from the lambda, not from the test, so a key that fails to parse ends the
    // work on this vector alone.
    ASSERT_EQ(parseRsaPublicKey(&key, keyDer.data(), (i64)keyDer.size()), RsaKeyValid);
    u32 hash = hashFromName(group["sha"].str());
    Bytes digest = digestOf(hash, fromHex(test["msg"].str()));
    Bytes sig = fromHex(test["sig"].str());
    expectResult(test, verifyRsaPkcs1(&key, hash, digest.data(), sig.data(), (i64)sig.size()), &tally);
  });
  EXPECT_EQ(count, 259);
  // Too few vectors are valid here for a lower bound like the ECDSA one, so the number is pinned
  // exactly; the other 250 are invalid or acceptable.
  EXPECT_EQ(tally.valid, 9);
}

TEST(Rsa, WycheproofPssSha256Salt32) {
  Json file = readWycheproof("rsa_pss_2048_sha256_mgf1_32_test.json");
  Tally tally;
  int count = forEachWycheproofTest(file, [&](const Json& group, const Json& test) {
    Bytes keyDer = fromHex(group["publicKeyAsn"].str());
    RsaPublicKey key;
    ASSERT_EQ(parseRsaPublicKey(&key, keyDer.data(), (i64)keyDer.size()), RsaKeyValid);
    u32 hash = hashFromName(group["sha"].str());
    // verifyRsaPss takes a single hash, used for the message and for the mask generation, so a
    // group that mixes two hashes could not be expressed in the call below.
    ASSERT_EQ(group["mgfSha"].str(), group["sha"].str());
    Bytes digest = digestOf(hash, fromHex(test["msg"].str()));
    Bytes sig = fromHex(test["sig"].str());
    bool ok = verifyRsaPss(&key, hash, digest.data(), (u32)group["sLen"].integer(), sig.data(), (i64)sig.size());
    expectResult(test, ok, &tally);
  });
  EXPECT_EQ(count, 108);
  EXPECT_EQ(tally.valid, 63);
}

TEST(Rsa, KeysOutsideTheSupportedRangeAreRefused) {
  // 1024-bit modulus and exponent 1, 2 and 65537 on a 2048-bit modulus.
  auto keyDer = [](int bits, u64 exponent) {
    // 0xC5 is 11000101 in binary: the set top bit gives the modulus exactly the requested bit
    // length, and the set low bit makes it odd.
    Bytes n((size_t)bits / 8, 0xC5);
    n.back() |= 1;
    Bytes e;
    // Writes the exponent big-endian without leading zero bytes. Once a byte has been stored,
    // later zeros are kept: 65537 becomes 01 00 01.
    for (int i = 7; i >= 0; i--) {
      if (!e.empty() || (u8)(exponent >> (8 * i))) e.push_back((u8)(exponent >> (8 * i)));
    }
    auto element = [](u8 tag, const Bytes& v) {
      Bytes out = {tag};
      // DER lengths from 256 up take 0x82 and two bytes, those from 128 to 255 take 0x81 and one,
      // shorter ones a single byte. The shared push_back below supplies the low byte in each case:
      // a 257-byte integer starts 02 82 01 01.
      if (v.size() >= 256)
        out.push_back(0x82), out.push_back((u8)(v.size() >> 8));
      else if (v.size() >= 128)
        out.push_back(0x81);
      out.push_back((u8)v.size());
      out.insert(out.end(), v.begin(), v.end());
      return out;
    };
    auto integer = [&](Bytes v) {
      // DER integers are signed, so a set top bit would read as negative. The 256-byte modulus
      // starting with 0xC5 grows to 257 bytes, while 65537 stays at three.
      if (v[0] & 0x80) v.insert(v.begin(), 0);
      return element(0x02, v);
    };
    Bytes body = integer(n), ex = integer(e);
    body.insert(body.end(), ex.begin(), ex.end());
    Bytes out = element(0x30, body);
    return out;
  };
  RsaPublicKey key;
  Bytes der = keyDer(2048, 65537);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyValid);
  der = keyDer(1024, 65537);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyUnsupported);
  der = keyDer(4608, 65537);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyUnsupported);
  der = keyDer(2048, 1);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyUnsupported);
  // 65536 is even, and an RSA exponent must be odd because it may share no factor with the even
  // numbers p - 1 and q - 1.
  der = keyDer(2048, 65536);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyUnsupported);
  der = keyDer(2048, 65537);
  // A byte after the outer sequence is a fault of structure, hence Malformed, whereas the
  // well-formed keys above with values out of range are Unsupported.
  der.push_back(0);
  EXPECT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyMalformed);
}

// ---- Against OpenSSL on random keys and messages -------------------------------------

namespace {

const EVP_MD* mdFor(u32 hash) {
  switch (hash) {
    case SignatureHashSha256:
      return EVP_sha256();
    case SignatureHashSha384:
      return EVP_sha384();
    default:
      return EVP_sha512();
  }
}

// pssSalt < 0 signs PKCS#1 v1.5.
Bytes opensslSign(EVP_PKEY* key, u32 hash, const Bytes& message, int pssSalt) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // pctx belongs to ctx and is released with it, so it is not freed separately. It exists only
  // after this call, which is why the padding is set afterwards.
  EXPECT_EQ(EVP_DigestSignInit(ctx, &pctx, mdFor(hash), nullptr, key), 1);
  // Zero is a real PSS salt length, so only a negative value means no PSS. ECDSA keys are signed
  // with -1 too, since RSA padding settings do not apply to them.
  if (pssSalt >= 0) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, pssSalt);
  }
  size_t length = 0;
  // With a null buffer the call only reports the largest possible size. The second call stores the
  // real length, which can be smaller for a DER-encoded ECDSA signature, hence the resize.
  EVP_DigestSign(ctx, nullptr, &length, message.data(), message.size());
  Bytes sig(length);
  EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &length, message.data(), message.size()), 1);
  sig.resize(length);
  EVP_MD_CTX_free(ctx);
  return sig;
}

// With a null pointer i2d_PublicKey allocates the output, which must go back through OPENSSL_free.
// An RSA key gives the DER modulus and exponent, an EC key the bare point: the forms
// parseRsaPublicKey and verifyEcdsa take.
Bytes publicKeyBytes(EVP_PKEY* key) {
  unsigned char* out = nullptr;
  int length = i2d_PublicKey(key, &out);
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

}  // namespace

TEST(Rsa, AgreesWithOpenSslOnRandomKeys) {
  // The seed repeats the messages and choices, but OpenSSL generates the keys itself, so a failure
  // cannot be replayed from the seed alone.
  TestRandom rng(0x5a17);
  const int sizes[] = {2048, 3072, 4096};
  const int rounds = CRYPTO_RANDOM_CASES / 500;
  for (int bits : sizes) {
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)bits);
    ASSERT_NE(pkey, nullptr);
    Bytes der = publicKeyBytes(pkey);
    RsaPublicKey key;
    ASSERT_EQ(parseRsaPublicKey(&key, der.data(), (i64)der.size()), RsaKeyValid);
    for (int round = 0; round < rounds; round++) {
      // Relies on the three hash ids being 1, 2 and 3, as does the rotation hash % 3 + 1 below.
      u32 hash = 1 + (u32)(round % 3);
      Bytes message = rng.bytes(rng.length());
      Bytes digest = digestOf(hash, message);
      // Half the cases use the digest length as salt length, the others 0 to 39, so an empty salt
      // comes up too.
      int salt = (int)rng.below(2) ? signatureHashLength(hash) : (int)rng.below(40);
      Bytes pkcs1 = opensslSign(pkey, hash, message, -1);
      Bytes pss = opensslSign(pkey, hash, message, salt);
      EXPECT_TRUE(verifyRsaPkcs1(&key, hash, digest.data(), pkcs1.data(), (i64)pkcs1.size()));
      EXPECT_TRUE(verifyRsaPss(&key, hash, digest.data(), (u32)salt, pss.data(), (i64)pss.size()));
      // Wrong salt length, wrong hash, one flipped bit: refused.
      EXPECT_FALSE(verifyRsaPss(&key, hash, digest.data(), (u32)salt + 1, pss.data(), (i64)pss.size()));
      // The rotation takes 1 to 2, 2 to 3 and 3 to 1, never back to the same hash. The message is
      // digested again to match, so the digest is right for the hash named and only the signature
      // disagrees.
      EXPECT_FALSE(
          verifyRsaPkcs1(&key, hash % 3 + 1, digestOf(hash % 3 + 1, message).data(), pkcs1.data(), (i64)pkcs1.size()));
      // XOR with a single set bit is sure to change the byte. It alters the signatures in place,
      // so the checks that need them intact come first.
      pkcs1[rng.below(pkcs1.size())] ^= (u8)(1 << rng.below(8));
      pss[rng.below(pss.size())] ^= (u8)(1 << rng.below(8));
      EXPECT_FALSE(verifyRsaPkcs1(&key, hash, digest.data(), pkcs1.data(), (i64)pkcs1.size()));
      EXPECT_FALSE(verifyRsaPss(&key, hash, digest.data(), (u32)salt, pss.data(), (i64)pss.size()));
    }
    EVP_PKEY_free(pkey);
  }
}

TEST(Ecdsa, AgreesWithOpenSslOnRandomKeys) {
  TestRandom rng(0xecd5a);
  struct Case {
    const char* group;
    u32 curve;
  } cases[] = {{"P-256", EcdsaP256}, {"P-384", EcdsaP384}};
  const int keys = 8, perKey = CRYPTO_RANDOM_CASES / 200;
  for (const Case& c : cases) {
    for (int k = 0; k < keys; k++) {
      EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", c.group);
      ASSERT_NE(pkey, nullptr);
      Bytes point = publicKeyBytes(pkey);
      // One format byte and two coordinates: 1 + 2 * 32 = 65 for P-256 and 1 + 2 * 48 = 97 for
      // P-384.
      ASSERT_EQ(point.size(), c.curve == EcdsaP256 ? 65u : 97u);
      for (int i = 0; i < perKey; i++) {
        // Every digest with every curve: the certificates of a chain mix them.
        u32 hash = 1 + (u32)rng.below(3);
        Bytes message = rng.bytes(rng.length());
        Bytes digest = digestOf(hash, message);
        Bytes sig = opensslSign(pkey, hash, message, -1);
        EXPECT_TRUE(verifyEcdsa(c.curve, point.data(), (i64)point.size(), digest.data(), (i64)digest.size(), sig.data(),
                                (i64)sig.size()));
        Bytes other = digest;
        // Only the leftmost bits that fit the order count.
        other[rng.below(std::min(other.size(), point.size() / 2))] ^= 0x10;
        EXPECT_FALSE(verifyEcdsa(c.curve, point.data(), (i64)point.size(), other.data(), (i64)other.size(), sig.data(),
                                 (i64)sig.size()));
        Bytes bad = sig;
        // The first four bytes are the sequence header and the header of the first integer.
        // Skipping them aims the flip at the numbers themselves or the second integer's header.
        bad[4 + rng.below(bad.size() - 4)] ^= (u8)(1 << rng.below(8));
        EXPECT_FALSE(verifyEcdsa(c.curve, point.data(), (i64)point.size(), digest.data(), (i64)digest.size(),
                                 bad.data(), (i64)bad.size()));
      }
      EVP_PKEY_free(pkey);
    }
  }
}

TEST(Ecdsa, MalformedPointsAreRefused) {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  Bytes point = publicKeyBytes(pkey);
  Bytes message = {1, 2, 3};
  Bytes digest = digestOf(SignatureHashSha256, message);
  Bytes sig = opensslSign(pkey, SignatureHashSha256, message, -1);
  auto verify = [&](const Bytes& p) {
    return verifyEcdsa(EcdsaP256, p.data(), (i64)p.size(), digest.data(), (i64)digest.size(), sig.data(),
                       (i64)sig.size());
  };
  // The untouched point must pass first, so that the refusals below can be put down to the changed
  // point and not to the signature.
  EXPECT_TRUE(verify(point));
  Bytes compressed(point.begin(), point.begin() + 33);
  // The prefix is 2 for an even y and 3 for an odd one, so this names the same valid point and is
  // refused for its format alone.
  compressed[0] = (u8)(2 + (point[64] & 1));
  EXPECT_FALSE(verify(compressed));
  Bytes offCurve = point;
  // For a given x only y and p - y lie on the curve, so in practice changing the last bit of y
  // leaves it.
  offCurve[64] ^= 1;
  EXPECT_FALSE(verify(offCurve));
  Bytes longer = point;
  longer.push_back(0);
  EXPECT_FALSE(verify(longer));
  Bytes wrongCurve = point;
  EXPECT_FALSE(verifyEcdsa(EcdsaP384, wrongCurve.data(), (i64)wrongCurve.size(), digest.data(), (i64)digest.size(),
                           sig.data(), (i64)sig.size()));
  EVP_PKEY_free(pkey);
}

TEST(BigNumber, MontgomeryArithmeticMatchesSmallCases) {
  // m = 2^127 - 1 (a Mersenne prime): 3^(m-1) = 1 and 3 * 3^-1 = 1.
  u64 m[2] = {~0ULL, 0x7fffffffffffffffULL};
  MontgomeryModulus mod;
  ASSERT_TRUE(setupMontgomery(&mod, m, 2));
  u64 three[2] = {3, 0}, out[2], inverse[2];
  modularPower(out, three, ~0ULL, &mod);
  u64 check[2];
  ASSERT_TRUE(modularInverse(inverse, three, &mod));
  modularMultiply(check, inverse, three, &mod);
  EXPECT_EQ(check[0], 1u);
  EXPECT_EQ(check[1], 0u);
  u64 even[2] = {4, 0};
  // Montgomery reduction needs the modulus inverted modulo a power of two, which an even number
  // does not allow. mod is reused here, so the checks that need the prime come before.
  EXPECT_FALSE(setupMontgomery(&mod, even, 2));
  i8 digits[140];
  u64 seven[2] = {7, 0};
  // Width 5 allows odd digits from -15 to 15, so 7 is a single digit, while 31 is too large and
  // has to be split.
  i32 n = computeWnaf(digits, seven, 2, 5);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(digits[0], 7);
  u64 big[2] = {0x1f, 0};  // 31 = 32 - 1: digits -1, 0, 0, 0, 0, 1
  n = computeWnaf(digits, big, 2, 5);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(digits[0], -1);
  EXPECT_EQ(digits[5], 1);
}
