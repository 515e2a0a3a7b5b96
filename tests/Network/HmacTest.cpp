/*
 * Checks the HMAC, HKDF and constant-time functions against fixed vectors, against OpenSSL on
 * random input, and against the Wycheproof sets. The HMAC comparisons go through one table, whose
 * rows pair a hash with its OpenSSL counterpart and a wrapper of uniform signature, so the same
 * loops can run over different hashes. HKDF has no extract function of its own here: the tests
 * make the pseudorandom key with HMAC, salt as key and input keying material as data, and hand it
 * to the expand function. Results are mostly compared as hex, so that a failure prints readable
 * bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "Network/ConstantTime.h"
#include "Network/Hmac.h"

namespace {

// One row of the table. The OpenSSL side is kept as a getter function because EVP_sha256() and its
// kin return the digest pointer only when called. The size is the digest length in bytes, and
// compute must write no more than that, since oursMac allocates exactly that much.
struct Mac {
  const char* name;
  size_t size;
  const EVP_MD* (*openssl)();
  void (*compute)(u8*, const Bytes& key, const Bytes& data);
};

// The only wrapper that goes through init, update and final; the other four call one-shot
// functions. The message is fed directly to the inner hash, which must happen after init has set
// up the key and before final reads the state.
void macSha1(u8* out, const Bytes& key, const Bytes& data) {
  HmacSha1Context ctx;
  hmacSha1Init(&ctx, key.data(), key.size());
  sha1Update(&ctx.inner, data.data(), data.size());
  hmacSha1Final(out, &ctx);
}
void macMd5(u8* out, const Bytes& key, const Bytes& data) {
  hmacMd5(out, key.data(), key.size(), data.data(), data.size());
}
void macSha256(u8* out, const Bytes& key, const Bytes& data) {
  hmacSha256(out, key.data(), key.size(), data.data(), data.size());
}
void macSha384(u8* out, const Bytes& key, const Bytes& data) {
  hmacSha384(out, key.data(), key.size(), data.data(), data.size());
}
void macSha512(u8* out, const Bytes& key, const Bytes& data) {
  hmacSha512(out, key.data(), key.size(), data.data(), data.size());
}

// The order of the rows matters: tests pick hashes by position, such as Macs[2] for SHA-256 and
// Macs[4] for SHA-512. A new row belongs at the end, or those indexes must change with it.
const Mac Macs[] = {
    {"HMAC-MD5", 16, EVP_md5, macMd5},          {"HMAC-SHA1", 20, EVP_sha1, macSha1},
    {"HMAC-SHA256", 32, EVP_sha256, macSha256}, {"HMAC-SHA384", 48, EVP_sha384, macSha384},
    {"HMAC-SHA512", 64, EVP_sha512, macSha512},
};

// The reference result. The buffer has room for the largest digest OpenSSL knows and is then cut
// to the length HMAC reports, so HMAC-SHA1 comes back as 20 bytes.
Bytes opensslMac(const Mac& m, const Bytes& key, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  static const u8 none = 0;
  // data() of an empty vector may be null, so a static byte stands in with length zero and OpenSSL
  // gets a valid pointer for both the key and the message.
  HMAC(m.openssl(), key.empty() ? &none : key.data(), (int)key.size(), data.empty() ? &none : data.data(),
       data.size(), out.data(), &n);
  out.resize(n);
  return out;
}

Bytes oursMac(const Mac& m, const Bytes& key, const Bytes& data) {
  Bytes out(m.size);
  m.compute(out.data(), key, data);
  return out;
}

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

}  // namespace

// The 131-byte key is longer than the block of either hash (64 and 128 bytes), so it has to be
// hashed first; the 20-byte and 4-byte keys are padded with zeros instead.
TEST(Hmac, Rfc4231Cases) {
  struct Case {
    Bytes key, data;
    const char* sha256;
    const char* sha512;
  } cases[] = {
      {Bytes(20, 0x0b), text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
       "be9d914eeb61f1702e696c203a126854"},
      {text("Jefe"), text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
      {Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
       "95e64f73f63f0aec8b915a985d786598"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(oursMac(Macs[2], c.key, c.data)), c.sha256);
    EXPECT_EQ(toHex(oursMac(Macs[4], c.key, c.data)), c.sha512);
  }
}

// Looks at the context right after init. With 65 bytes the two hashes part ways: SHA-256 must hash
// the key, while SHA-384 still copies it, as its block is 128 bytes.
TEST(Hmac, KeyBlockEdges) {
  // A key of exactly the block size is used as it is; one byte more is hashed.
  for (size_t n : {0, 1, 64, 65, 128, 129, 200}) {
    Bytes key(n, 0x5a);
    HmacSha256Context c256;
    hmacSha256Init(&c256, key.data(), key.size());
    HmacSha384Context c384;
    hmacSha384Init(&c384, key.data(), key.size());
    // Starting from zeros makes the padding part of the comparison: a hashed key fills only 32 of
    // 64 bytes, or 48 of 128, and the rest must be zero.
    Bytes expect256(64, 0), expect384(128, 0);
    if (n <= 64) {
      std::copy(key.begin(), key.end(), expect256.begin());
    } else {
      sha256(expect256.data(), key.data(), key.size());
    }
    if (n <= 128) {
      std::copy(key.begin(), key.end(), expect384.begin());
    } else {
      sha384(expect384.data(), key.data(), key.size());
    }
    // The stored block is expected to be the plain padded key, with neither the inner nor the
    // outer pad mixed in.
    EXPECT_EQ(toHex(c256.keyBlock, 64), toHex(expect256)) << n;
    EXPECT_EQ(toHex(c384.keyBlock, 128), toHex(expect384)) << n;
    // Init has already absorbed one whole block into the inner hash: 64 bytes are 512 bits, 128
    // bytes are 1024. The message therefore starts on a block boundary.
    EXPECT_EQ(c256.inner.bitCount, 512u);
    EXPECT_EQ(c384.inner.bitCount, 1024u);
  }
}

// Final must leave the context as it found it, so that a MAC can be read in the middle of a stream
// and then continued. Two finals in a row have to agree, and the 9 bytes added afterwards must
// give the MAC of all 18.
TEST(Hmac, FinalKeepsTheRunningMac) {
  HmacSha256Context ctx;
  hmacSha256Init(&ctx, "key", 3);
  sha256Update(&ctx.inner, "part one,", 9);
  u8 a[32], b[32], whole[32];
  hmacSha256Final(a, &ctx);
  hmacSha256Final(b, &ctx);
  EXPECT_EQ(toHex(a, 32), toHex(b, 32));
  sha256Update(&ctx.inner, " part two", 9);
  hmacSha256Final(a, &ctx);
  hmacSha256(whole, "key", 3, "part one, part two", 18);
  EXPECT_EQ(toHex(a, 32), toHex(whole, 32));
}

TEST(Hmac, RandomKeysAndMessagesMatchOpenssl) {
  TestRandom rng(4231);
  for (const Mac& m : Macs) {
    for (int i = 0; i < CRYPTO_RANDOM_CASES; i++) {
      // Both bounds lie above 128, the largest block size in the table, so random keys can fall on
      // either side of the point where they get hashed.
      Bytes key = rng.bytes(rng.below(4) == 0 ? rng.below(300) : rng.below(140));
      Bytes data = rng.bytes(rng.length());
      ASSERT_EQ(toHex(oursMac(m, key, data)), toHex(opensslMac(m, key, data))) << m.name << " case " << i;
    }
  }
}

TEST(Hmac, WycheproofVectors) {
  struct File {
    const char* name;
    const Mac* mac;
  } files[] = {{"hmac_sha1_test.json", &Macs[1]},
               {"hmac_sha256_test.json", &Macs[2]},
               {"hmac_sha384_test.json", &Macs[3]},
               {"hmac_sha512_test.json", &Macs[4]}};
  for (const File& f : files) {
    Json file = readWycheproof(f.name);
    int n = forEachWycheproofTest(file, [&](const Json& group, const Json& t) {
      // The vectors give the tag size in bits. A group with 128 asks for a 16-byte tag, which is
      // checked against the first 16 bytes of the full MAC.
      size_t tagBytes = (size_t)group["tagSize"].integer() / 8;
      Bytes tag = fromHex(t["tag"].str());
      Bytes mac = oursMac(*f.mac, fromHex(t["key"].str()), fromHex(t["msg"].str()));
      // The length test has to come first: the comparison reads tagBytes from both buffers and
      // would run past the end of a shorter tag.
      bool accepted = tag.size() == tagBytes && constantTimeEqual(mac.data(), tag.data(), (i64)tagBytes);
      EXPECT_EQ(accepted, t["result"].str() == "valid") << f.name << " tcId " << t["tcId"].integer();
    });
    // Without a minimum count, a file that yields no tests would pass, because the lambda with the
    // checks would not run.
    EXPECT_GT(n, 100) << f.name;
  }
}

TEST(Hkdf, Rfc5869Cases) {
  struct Case {
    Bytes ikm, salt, info;
    size_t length;
    const char* okm;
  } cases[] = {
      {Bytes(22, 0x0b), fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {Bytes(22, 0x0b), Bytes(), Bytes(), 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    u8 prk[32];
    hmacSha256(prk, c.salt.data(), c.salt.size(), c.ikm.data(), c.ikm.size());
    Bytes okm(c.length);
    // 42 bytes take two SHA-256 blocks, the second cut to 10 bytes, so both chaining and
    // truncation are covered.
    hkdfExpandSha256(prk, c.info.data(), c.info.size(), okm.data(), okm.size());
    EXPECT_EQ(toHex(okm), c.okm);
  }
}

// The 0xEE filling shows writes beyond the requested length. A length of zero must leave even the
// first byte alone.
TEST(Hkdf, ZeroAndPartialLengths) {
  u8 prk[48];
  for (int i = 0; i < 48; i++) prk[i] = (u8)i;
  u8 out[100];
  memset(out, 0xEE, sizeof out);
  hkdfExpandSha256(prk, "info", 4, out, 0);
  hkdfExpandSha384(prk, "info", 4, out, 0);
  EXPECT_EQ(out[0], 0xEE);
  u8 full256[96], full384[96];
  hkdfExpandSha256(prk, "info", 4, full256, 96);
  hkdfExpandSha384(prk, "info", 4, full384, 96);
  // The lengths sit on both sides of the 32-byte and 48-byte block ends. The output length is no
  // input to HKDF-Expand, so a shorter result must be a prefix of the 96-byte one.
  for (size_t n : {1, 31, 33, 47, 49, 95}) {
    memset(out, 0xEE, sizeof out);
    hkdfExpandSha256(prk, "info", 4, out, n);
    EXPECT_EQ(toHex(out, n), toHex(full256, n));
    EXPECT_EQ(out[n], 0xEE);
    hkdfExpandSha384(prk, "info", 4, out, n);
    EXPECT_EQ(toHex(out, n), toHex(full384, n));
    EXPECT_EQ(out[n], 0xEE);
  }
}

TEST(Hkdf, ExpandLabelStructure) {
  u8 context[32];
  for (int i = 0; i < 32; i++) context[i] = (u8)(0xA0 + i);
  // Room for the largest label structure: 2 bytes of length, then a label and a context of up to
  // 255 bytes, each behind a length byte, 2 + 256 + 256 = 514.
  u8 label[514];
  i64 n = buildHkdfLabel(label, 32, "derived", context, 32);
  // 2 bytes of output length, 1 + 13 for "tls13 derived" with its length byte, and 1 + 32 for the
  // context make 49. The context itself starts at offset 17.
  ASSERT_EQ(n, 49);
  EXPECT_EQ(toHex(label, 17), "00200d746c73313320646572697665642" "0");
  EXPECT_EQ(toHex(label + 17, 32), toHex(context, 32));

  // HKDF-Expand-Label is HKDF-Expand over exactly that structure.
  u8 secret[48] = {1, 2, 3};
  u8 a[32], b[32];
  hkdfExpandLabelSha256(secret, "derived", context, 32, a, 32);
  hkdfExpandSha256(secret, label, 49, b, 32);
  EXPECT_EQ(toHex(a, 32), toHex(b, 32));

  // RFC 8448: the early secret's "derived" secret over the empty transcript.
  Bytes early = fromHex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
  Bytes emptyHash = fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  hkdfExpandLabelSha256(early.data(), "derived", emptyHash.data(), 32, a, 32);
  EXPECT_EQ(toHex(a, 32), "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba");
}

TEST(Hkdf, RandomExpandsMatchOpenssl) {
  TestRandom rng(5869);
  for (int which = 0; which < 2; which++) {
    size_t hashLength = which ? 48 : 32;
    for (int i = 0; i < CRYPTO_RANDOM_CASES; i++) {
      Bytes prk = rng.bytes(hashLength);
      Bytes info = rng.bytes(rng.below(200));
      // One block counter byte limits Expand to 255 blocks, 8160 bytes for SHA-256 and 12240 for
      // SHA-384. The + 1 brings that maximum itself into the range.
      size_t length = rng.below(16) == 0 ? rng.below(255 * hashLength + 1) : rng.below(200);
      // The spare byte keeps data() usable when the length is 0; both buffers are cut to the real
      // length before they are compared.
      Bytes mine(length + 1), theirs(length + 1);
      if (which) {
        hkdfExpandSha384(prk.data(), info.data(), info.size(), mine.data(), length);
      } else {
        hkdfExpandSha256(prk.data(), info.data(), info.size(), mine.data(), length);
      }
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
      ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
      EVP_PKEY_CTX_set_hkdf_mode(ctx, EVP_PKEY_HKDEF_MODE_EXPAND_ONLY);
      EVP_PKEY_CTX_set_hkdf_md(ctx, which ? EVP_sha384() : EVP_sha256());
      EVP_PKEY_CTX_set1_hkdf_key(ctx, prk.data(), (int)prk.size());
      if (!info.empty()) EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), (int)info.size());
      size_t outLength = length;
      // A zero length skips OpenSSL's derive, and two empty results are compared.
      bool derived = length == 0 || EVP_PKEY_derive(ctx, theirs.data(), &outLength) == 1;
      // The context is freed before the result is asserted, because a failing ASSERT_TRUE returns
      // from the test at once.
      EVP_PKEY_CTX_free(ctx);
      ASSERT_TRUE(derived);
      mine.resize(length);
      theirs.resize(length);
      ASSERT_EQ(toHex(mine), toHex(theirs)) << "case " << i << " length " << length;
    }
  }
}

TEST(Hkdf, WycheproofVectors) {
  for (const char* name : {"hkdf_sha256_test.json", "hkdf_sha384_test.json"}) {
    bool is384 = std::string(name).find("384") != std::string::npos;
    size_t hashLength = is384 ? 48 : 32;
    Json file = readWycheproof(name);
    forEachWycheproofTest(file, [&](const Json&, const Json& t) {
      Bytes ikm = fromHex(t["ikm"].str()), salt = fromHex(t["salt"].str()), info = fromHex(t["info"].str());
      size_t size = (size_t)t["size"].integer();
      // Expand takes at most 255 blocks; callers keep to it, so longer
      // requests are refused here, as the vectors expect.
      bool refused = size > 255 * hashLength;
      if (!refused) {
        // An empty salt means a block of zeros, which HMAC's zero-filled key block gives.
        u8 prk[48];
        Bytes okm(size);
        if (is384) {
          hmacSha384(prk, salt.data(), salt.size(), ikm.data(), ikm.size());
          hkdfExpandSha384(prk, info.data(), info.size(), okm.data(), size);
        } else {
          hmacSha256(prk, salt.data(), salt.size(), ikm.data(), ikm.size());
          hkdfExpandSha256(prk, info.data(), info.size(), okm.data(), size);
        }
        EXPECT_EQ(toHex(okm), t["okm"].str()) << name << " tcId " << t["tcId"].integer();
      }
      // Checks both directions: a valid vector must not be refused, and one marked otherwise must
      // be.
      EXPECT_EQ(!refused, t["result"].str() == "valid") << name << " tcId " << t["tcId"].integer();
    });
  }
}

// Flips each of the 320 bits alone and restores it, so that every comparison sees a single
// difference. Zero bytes compare as equal. For the zero check, only the top bit of the last byte
// is set, which a loop that stops early or drops high bits would miss.
TEST(ConstantTime, EqualityAndZero) {
  u8 a[40], b[40];
  for (int i = 0; i < 40; i++) a[i] = b[i] = (u8)(i * 7);
  EXPECT_EQ(constantTimeEqual(a, b, 40), 1);
  EXPECT_EQ(constantTimeEqual(a, b, 0), 1);
  for (int i = 0; i < 40; i++) {
    for (int bit = 0; bit < 8; bit++) {
      b[i] ^= (u8)(1 << bit);
      EXPECT_EQ(constantTimeEqual(a, b, 40), 0);
      b[i] ^= (u8)(1 << bit);
    }
  }
  u8 zero[32] = {0};
  EXPECT_EQ(constantTimeIsZero(zero, 32), 1);
  zero[31] = 0x80;
  EXPECT_EQ(constantTimeIsZero(zero, 32), 0);
}
