/*
 * Tests the P-256 code from the bottom up: 256-bit integers and division first, then modular
 * inverses, point operations and scalar multiplication, and last the shared secret. Lower layers
 * are checked by identities such as quotient x divisor + remainder, and the two scalar
 * multiplications are checked against each other. OpenSSL and the Wycheproof vectors then judge
 * the whole path from outside. Numbers travel as limbs with the least significant first, and the
 * helpers turn them into big-endian bytes for hex, encoded points and peers. The TestRandom cases
 * repeat from fixed seeds, while generated keys differ from run to run.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "Network/P256.h"

namespace {

const EcCurve& curve = secp256r1Curve;

std::string hex256(const Uint256& v) {
  u8 b[32];
  uint256ToBigEndian(b, &v);
  return toHex(b, 32);
}

// Views the four 64-bit limbs as eight 32-bit digits, least significant first, which holds only on
// a little-endian machine. The pointer leads into v, so v has to outlive its use.
const u32* digits(const Uint256& v) { return (const u32*)v.limbs; }

// Comparing bytes is enough only because both points are affine with coordinates reduced below p,
// so equal points have one representation.
bool samePoint(const EcPoint& a, const EcPoint& b) { return memcmp(&a, &b, sizeof a) == 0; }

EcPoint negate(const EcPoint& p) {
  EcPoint r = p;
  // The negative of (x, y) is (x, p - y). A y of zero would give p itself, which is not a reduced
  // coordinate.
  sub256(&r.y, &curve.p, &p.y);
  return r;
}

Uint256 randomBelow(TestRandom& rng, const Uint256& limit) {
  while (true) {
    Uint256 v;
    for (auto& l : v.limbs) l = rng.next();
    Uint256 scratch;
    // sub256 answers 0 when it had to borrow, so 0 means v is below the limit. Larger values are
    // drawn again rather than reduced, which keeps the distribution even. Zero is a possible
    // result.
    if (!sub256(&scratch, &v, &limit)) return v;
  }
}

Bytes encodePoint(const EcPoint& p) {
  Bytes out(65);
  out[0] = 4;
  uint256ToBigEndian(out.data() + 1, &p.x);
  uint256ToBigEndian(out.data() + 33, &p.y);
  return out;
}

// Skips the leading format byte without looking at it, so callers must already know that 65 bytes
// of an uncompressed point are there.
EcPoint decodePoint(const u8* bytes) {
  EcPoint p;
  p.x = uint256FromBigEndian(bytes + 1);
  p.y = uint256FromBigEndian(bytes + 33);
  return p;
}

}  // namespace

TEST(P256, IntegerArithmetic) {
  Uint256 max = {{~0ULL, ~0ULL, ~0ULL, ~0ULL}}, one = {{1, 0, 0, 0}}, out;
  EXPECT_EQ(add256(&out, &max, &one), 1u);
  EXPECT_EQ(hex256(out), std::string(64, '0'));
  // The two return values run opposite ways: add256 answers 1 for a carry out, sub256 answers 1
  // when there was no borrow. Here 1 - (2^256 - 1) borrows and wraps to 2.
  EXPECT_EQ(sub256(&out, &one, &max), 0u);
  EXPECT_EQ(out.limbs[0], 2u);
  EXPECT_EQ(sub256(&out, &max, &one), 1u);

  // p x p + 5 divided by p: quotient p, remainder 5.
  Uint512 product;
  multiply256(&product, &curve.p, &curve.p);
  u64 carry = 5;
  for (int i = 0; i < 8 && carry; i++) {
    product.limbs[i] += carry;
    // After the addition a limb smaller than what was added has wrapped, so 1 moves on to the next
    // limb.
    carry = product.limbs[i] < carry;
  }
  u32 q[16], r[18];
  divide512(q, r, &product, &curve.pDivisor);
  EXPECT_EQ(r[0], 5u);
  for (int i = 1; i < 8; i++) EXPECT_EQ(r[i], 0u);
  EXPECT_EQ(memcmp(q, digits(curve.p), 32), 0);
  for (int i = 8; i < 16; i++) EXPECT_EQ(q[i], 0u);

  DivisorInfo info;
  makeDivisorInfo(&info, &curve.p);
  // The divisor data stored with the curve must match, byte for byte, what makeDivisorInfo works
  // out from p.
  EXPECT_EQ(memcmp(&info, &curve.pDivisor, sizeof info), 0);
  Uint256 zero = {};
  makeDivisorInfo(&info, &zero);
  EXPECT_EQ(info.zero, 1u);
}

TEST(P256, DivisionOfRandomValuesChecksOut) {
  TestRandom rng(431);
  for (int i = 0; i < 3000; i++) {
    Uint512 numerator;
    // The random shift varies the bit length of each limb, so numerators with leading zeros and
    // short limbs turn up too.
    for (auto& l : numerator.limbs) l = rng.next() >> rng.below(64);
    Uint256 divisor;
    int top = (int)rng.below(8);  // divisors of every digit length
    for (int d = 0; d < 8; d++) {
      u32 digit = d <= top ? (u32)(rng.next() >> rng.below(32)) : 0;
      // A nonzero top digit keeps the divisor from being zero and fixes its length: top = 2 fills
      // digits 0 to 2 and leaves 3 to 7 zero, a divisor below 2^96.
      if (d == top && digit == 0) digit = 1;
      ((u32*)divisor.limbs)[d] = digit;
    }
    DivisorInfo info;
    makeDivisorInfo(&info, &divisor);
    u32 q[16], r[18];
    divide512(q, r, &numerator, &info);
    // remainder < divisor and quotient x divisor + remainder = numerator.
    Uint256 rem, scratch;
    memcpy(rem.limbs, r, 32);
    ASSERT_EQ(sub256(&scratch, &rem, &divisor), 0u) << i;
    // Rebuilds the numerator by schoolbook multiplication. It needs eight limbs, and the ninth
    // must end up zero.
    u64 check[9] = {0};
    for (int a = 0; a < 8; a++) {
      u64 carry = 0;
      for (int b = 0; b < 4; b++) {
        if (a + b > 8) break;
        // The sum cannot overflow 128 bits: with every operand at its maximum, (2^64 - 1)^2 +
        // 2(2^64 - 1) is exactly 2^128 - 1.
        unsigned __int128 t = (unsigned __int128)((const u64*)q)[a] * divisor.limbs[b] + check[a + b] + carry;
        check[a + b] = (u64)t;
        carry = (u64)(t >> 64);
      }
      for (int k = a + 4; carry && k < 9; k++) {
        check[k] += carry;
        carry = check[k] < carry;
      }
    }
    u64 carry = 0;
    for (int k = 0; k < 9; k++) {
      unsigned __int128 t = (unsigned __int128)check[k] + (k < 4 ? rem.limbs[k] : 0) + carry;
      check[k] = (u64)t;
      carry = (u64)(t >> 64);
    }
    ASSERT_EQ(memcmp(check, numerator.limbs, 64), 0) << i;
    ASSERT_EQ(check[8], 0u) << i;
  }
}

TEST(P256, ExtendedEuclidGivesInverses) {
  TestRandom rng(11);
  for (int i = 0; i < 200; i++) {
    Uint256 a = randomBelow(rng, curve.p);
    Uint256 one = {{1, 0, 0, 0}};
    // The first two rounds use 1 and p - 1, the ends of the range, each of which is its own
    // inverse modulo p.
    if (i == 0) a = one;
    if (i == 1) sub256(&a, &curve.p, &one);
    // Zero has no inverse, so such a draw is passed over.
    if ((a.limbs[0] | a.limbs[1] | a.limbs[2] | a.limbs[3]) == 0) continue;
    Uint256 gcd, x, work;
    extendedEuclideanAlgorithm(&gcd, &x, &work, &a, &curve.p);
    EXPECT_EQ(hex256(gcd), hex256(Uint256{{1, 0, 0, 0}}));
    // The coefficient may come back negative in two's complement, shown by its top bit. Adding p
    // and letting the carry fall away gives the same residue as a positive number: -1 becomes p -
    // 1.
    if (x.limbs[3] >> 63) add256(&x, &x, &curve.p);
    Uint512 product;
    multiply256(&product, &a, &x);
    u32 q[16], r[18];
    divide512(q, r, &product, &curve.pDivisor);
    EXPECT_EQ(r[0], 1u) << i;
    for (int k = 1; k < 8; k++) EXPECT_EQ(r[k], 0u) << i;
  }
}

TEST(P256, PointOperationEdges) {
  const EcPoint& g = curve.g;
  EXPECT_EQ(isPointOnCurve(&g, &curve), 1);
  EcPoint bad = g;
  bad.x.limbs[1] ^= 1u << 7;
  EXPECT_EQ(isPointOnCurve(&bad, &curve), 0);
  EcPoint minusG = negate(g);
  EXPECT_EQ(isPointOnCurve(&minusG, &curve), 1);
  // Coordinates at or above p are refused even when they reduce to a point.
  EcPoint alias = g;
  u32 aliasCarry = add256(&alias.y, &g.y, &curve.p);
  if (!aliasCarry) {
    EXPECT_EQ(isPointOnCurve(&alias, &curve), 0);
  }

  EcPoint out, doubled;
  // A result of 1 stands for the point at infinity, which has no affine coordinates. G + (-G)
  // gives it, and so does doubling a point with y = 0, whose tangent is vertical.
  EXPECT_EQ(addDifferentPoints(&out, &g, &minusG, &curve), 1);
  EXPECT_EQ(doublePoint(&doubled, &g, &curve), 0);
  // For equal inputs the chord slope would divide by x - x = 0, so this call has to produce the
  // doubling result instead.
  EXPECT_EQ(addDifferentPoints(&out, &g, &g, &curve), 0);
  EXPECT_TRUE(samePoint(out, doubled));
  EcPoint zeroY = g;
  zeroY.y = Uint256{};
  EXPECT_EQ(doublePoint(&out, &zeroY, &curve), 1);

  Uint256 one = {{1, 0, 0, 0}}, two = {{2, 0, 0, 0}}, zero = {}, nMinus1;
  sub256(&nMinus1, &curve.n, &one);
  // Both multiplications must agree at the ends of the scalar range: n - 1 gives -G, while 0 and n
  // give infinity.
  for (auto scale : {scalePoint, scalePointAffine}) {
    EXPECT_EQ(scale(&out, digits(one), &g, &curve), 0);
    EXPECT_TRUE(samePoint(out, g));
    EXPECT_EQ(scale(&out, digits(two), &g, &curve), 0);
    EXPECT_TRUE(samePoint(out, doubled));
    EXPECT_EQ(scale(&out, digits(nMinus1), &g, &curve), 0);
    EXPECT_TRUE(samePoint(out, minusG));
    EXPECT_EQ(scale(&out, digits(zero), &g, &curve), 1);
    EXPECT_EQ(scale(&out, digits(curve.n), &g, &curve), 1);
  }
  // A scalar above the order gives the product of its remainder.
  Uint256 nPlus2;
  add256(&nPlus2, &curve.n, &two);
  EXPECT_EQ(scalePoint(&out, digits(nPlus2), &g, &curve), 0);
  EXPECT_TRUE(samePoint(out, doubled));
}

TEST(P256, ConstantTimeLadderMatchesAffineDoubleAndAdd) {
  TestRandom rng(256);
  for (int i = 0; i < 6; i++) {
    Uint256 k = randomBelow(rng, curve.n), k2 = randomBelow(rng, curve.n);
    EcPoint p, fast, slow;
    // Multiplying G by a random k2 first gives a base point other than the generator, so nothing
    // that holds for G alone can make the comparison pass.
    ASSERT_EQ(scalePoint(&p, digits(k2), &curve.g, &curve), 0);
    ASSERT_EQ(scalePoint(&fast, digits(k), &p, &curve), 0);
    ASSERT_EQ(scalePointAffine(&slow, digits(k), &p, &curve), 0);
    EXPECT_TRUE(samePoint(fast, slow)) << i;
    EXPECT_EQ(isPointOnCurve(&fast, &curve), 1);
  }
}

// Scalars whose signed 5-bit windows sit on the digit limits (+-16, 0, a
// carry into the next window) and near the order, against the affine
// double-and-add.
TEST(P256, WindowEdgeScalarsMatchAffineDoubleAndAdd) {
  Uint256 one = {{1, 0, 0, 0}}, sixteen = {{16, 0, 0, 0}}, seventeen = {{17, 0, 0, 0}};
  Uint256 nMinus16, nMinus17;
  sub256(&nMinus16, &curve.n, &sixteen);
  sub256(&nMinus17, &curve.n, &seventeen);
  // With digits limited to +-16, 17 has to be written as 32 - 15: digit -15 and a carry of 1 into
  // the next window. No scalar here may be a multiple of n, since both calls are expected to
  // answer 0.
  const Uint256 cases[] = {
      {{15, 0, 0, 0}},
      {{16, 0, 0, 0}},
      {{17, 0, 0, 0}},
      {{31, 0, 0, 0}},
      {{32, 0, 0, 0}},
      {{33, 0, 0, 0}},
      {{0x3ff, 0, 0, 0}},                            // two windows of all ones
      {{0x8421084210842108ULL, 0x4210842108421084ULL, 0x2108421084210842ULL, 0x1084210842108421ULL}},
      {{0xffffffffffffffffULL, 0xffffffffffffffffULL, 0, 0}},
      {{0, 0, 0, 0x8000000000000000ULL}},            // only the top bit
      {{0, 0, 0, 0x4000000000000000ULL}},            // the top window's carry bit
      {{0xffffffffffffffffULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL, 0x7fffffffffffffffULL}},
      nMinus16,
      nMinus17,
      one,
  };
  TestRandom rng(2560);
  Uint256 k2 = randomBelow(rng, curve.n);
  EcPoint p;
  ASSERT_EQ(scalePoint(&p, digits(k2), &curve.g, &curve), 0);
  for (const Uint256& k : cases) {
    SCOPED_TRACE(hex256(k));
    // The cast gives both pointers the same const type; without it the element type of the braced
    // list could not be deduced.
    for (const EcPoint* base : {&curve.g, (const EcPoint*)&p}) {
      EcPoint fast, slow;
      ASSERT_EQ(scalePoint(&fast, digits(k), base, &curve), 0);
      ASSERT_EQ(scalePointAffine(&slow, digits(k), base, &curve), 0);
      EXPECT_TRUE(samePoint(fast, slow));
    }
  }
}

TEST(P256, GeneratedScalarsStayBelowTheOrder) {
  for (int i = 0; i < 2000; i++) {
    u8 out[32];
    ASSERT_EQ(generateRandomNumber(out, &curve), 0);
    Uint256 v, scratch;
    // The generated number is already in limb order, so it is copied as it is and not read as
    // big-endian.
    memcpy(v.limbs, out, 32);
    EXPECT_EQ(sub256(&scratch, &v, &curve.n), 0u);
    EXPECT_NE(v.limbs[0] | v.limbs[1] | v.limbs[2] | v.limbs[3], 0u);
  }
}

TEST(P256, SharedSecretRefusals) {
  u8 key[32], out[32];
  ASSERT_EQ(generateRandomNumber(key, &curve), 0);
  EcPoint bad = curve.g;
  bad.y.limbs[0] ^= 1;
  EXPECT_EQ(p256SharedSecret(out, (const u32*)key, &bad), 1);
  // A refused peer point must leave the output zeroed, so a caller that overlooks the result holds
  // no partial secret.
  EXPECT_EQ(toHex(out, 32), std::string(64, '0'));
  // (0, 0) does not satisfy the curve equation, because the constant term of P-256 is not zero.
  EcPoint origin = {};
  EXPECT_EQ(p256SharedSecret(out, (const u32*)key, &origin), 1);
  EXPECT_EQ(p256SharedSecret(out, (const u32*)key, &curve.g), 0);
  // A zero key gives infinity, refused as well.
  u32 zero[8] = {0};
  EXPECT_EQ(p256SharedSecret(out, zero, &curve.g), 1);
}

TEST(P256, RandomKeyPairsAgreeWithOpenssl) {
  for (int i = 0; i < CRYPTO_ECDH_CASES; i++) {
    EVP_PKEY* theirs = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(theirs, nullptr);
    u8 theirPublic[65];
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(theirs, OSSL_PKEY_PARAM_PUB_KEY, theirPublic, 65, &length), 1);
    ASSERT_EQ(length, 65u);
    BIGNUM* bn = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(theirs, OSSL_PKEY_PARAM_PRIV_KEY, &bn), 1);
    u8 theirPrivateBe[32];
    // Padding to 32 bytes keeps leading zeros; a shorter private value would otherwise shift when
    // read as a fixed-width number.
    BN_bn2binpad(bn, theirPrivateBe, 32);
    BN_clear_free(bn);

    // Our public key of their private key is theirs.
    Uint256 theirPrivate = uint256FromBigEndian(theirPrivateBe);
    EcPoint pub;
    ASSERT_EQ(scalePoint(&pub, digits(theirPrivate), &curve.g, &curve), 0);
    ASSERT_EQ(toHex(encodePoint(pub)), toHex(theirPublic, 65)) << "case " << i;

    u8 ourPrivate[32];
    ASSERT_EQ(generateRandomNumber(ourPrivate, &curve), 0);
    EcPoint ourPublic;
    ASSERT_EQ(scalePoint(&ourPublic, (const u32*)ourPrivate, &curve.g, &curve), 0);
    u8 ourShared[32];
    EcPoint peer = decodePoint(theirPublic);
    ASSERT_EQ(p256SharedSecret(ourShared, (const u32*)ourPrivate, &peer), 0);

    Bytes encoded = encodePoint(ourPublic);
    // OpenSSL gets our public key as a group name plus the encoded point, so its own decoding of
    // our bytes is tested as well.
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peerKey = nullptr;
    ASSERT_EQ(EVP_PKEY_fromdata_init(fromData), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(fromData, &peerKey, EVP_PKEY_PUBLIC_KEY, params), 1);
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(theirs, nullptr);
    u8 theirShared[32];
    // The length goes in as the room in the buffer and comes out as the size written, so it is set
    // again after its earlier use for the public key.
    length = 32;
    ASSERT_EQ(EVP_PKEY_derive_init(derive), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(derive, peerKey), 1);
    ASSERT_EQ(EVP_PKEY_derive(derive, theirShared, &length), 1);
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peerKey);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_free(theirs);
    ASSERT_EQ(toHex(ourShared, 32), toHex(theirShared, 32)) << "case " << i;
  }
}

TEST(P256, WycheproofEcdhVectors) {
  Json file = readWycheproof("ecdh_secp256r1_test.json");
  // Our interface takes the uncompressed point; other encodings (compressed
  // points, other curves, broken ASN.1) never reach it, so they count as refused.
  const std::string prefix = "3059301306072a8648ce3d020106082a8648ce3d03010703420004";
  int accepted = 0;
  forEachWycheproofTest(file, [&](const Json&, const Json& t) {
    std::string pub = t["public"].str(), result = t["result"].str();
    std::string id = "tcId " + std::to_string(t["tcId"].integer());
    Bytes priv = fromHex(t["private"].str());
    while (priv.size() > 32 && priv[0] == 0) priv.erase(priv.begin());
    ASSERT_LE(priv.size(), 32u) << id;
    // Leading zeros beyond 32 bytes are gone by now, and short keys are padded on the left: 33
    // bytes starting with 00 become 32, and a single byte 03 becomes 31 zeros and 03.
    priv.insert(priv.begin(), 32 - priv.size(), 0);
    bool ok = false;
    u8 shared[32];
    if (pub.size() == prefix.size() + 128 && pub.compare(0, prefix.size(), prefix) == 0) {
      // The 04 marker is the last byte of the prefix, so it is put back to form the 65 bytes
      // decodePoint expects.
      Bytes point = fromHex("04" + pub.substr(prefix.size()));
      EcPoint peer = decodePoint(point.data());
      Uint256 key = uint256FromBigEndian(priv.data());
      ok = p256SharedSecret(shared, digits(key), &peer) == 0;
    }
    // A shared x of zero is refused on purpose, even from a point on the curve.
    bool zeroSecret = t["shared"].str() == std::string(64, '0');
    // Only "valid" and "invalid" dictate the outcome. Any other result may go either way, but an
    // accepted secret still has to match the file.
    if (result == "valid") {
      EXPECT_EQ(ok, !zeroSecret) << id;
    }
    if (result == "invalid") {
      EXPECT_FALSE(ok) << id;
    }
    if (ok) {
      EXPECT_EQ(toHex(shared, 32), t["shared"].str()) << id;
      accepted++;
    }
  });
  // Without a minimum, a run that refused or skipped nearly everything could still pass.
  EXPECT_GE(accepted, 329);
}
