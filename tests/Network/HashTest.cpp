#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "CryptoTestSupport.h"
#include "Network/CryptoCpu.h"
#include "Network/Hash.h"

namespace {

// One digest seen through a common shape, so tables of cases cover all five.
struct Digest {
  const char* name;
  size_t size;
  size_t block;
  const EVP_MD* (*openssl)();
  void (*oneShot)(u8*, const void*, u64);
  // Hashes `data` in the given pieces through init/update/final.
  void (*pieces)(u8*, const Bytes&, const std::vector<size_t>&);
};

template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const void*, u64),
          void (*Final)(u8*, const Ctx*)>
void hashInPieces(u8* out, const Bytes& data, const std::vector<size_t>& cuts) {
  Ctx ctx;
  Init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    Update(&ctx, data.data() + at, cut - at);
    at = cut;
  }
  Update(&ctx, data.data() + at, data.size() - at);
  Final(out, &ctx);
}

void md5Pieces(u8* out, const Bytes& data, const std::vector<size_t>& cuts) {
  Md5Context ctx;
  md5Init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    md5Update(&ctx, data.data() + at, cut - at);
    at = cut;
  }
  md5Update(&ctx, data.data() + at, data.size() - at);
  md5Final(out, &ctx);
}

const Digest Digests[] = {
    {"MD5", 16, 64, EVP_md5, md5, md5Pieces},
    {"SHA-1", 20, 64, EVP_sha1, sha1, hashInPieces<Sha1Context, sha1Init, sha1Update, sha1Final>},
    {"SHA-256", 32, 64, EVP_sha256, sha256,
     hashInPieces<Sha256Context, sha256Init, sha256Update, sha256Final>},
    {"SHA-384", 48, 128, EVP_sha384, sha384,
     hashInPieces<Sha512Context, sha384Init, sha384Update, sha384Final>},
    {"SHA-512", 64, 128, EVP_sha512, sha512,
     hashInPieces<Sha512Context, sha512Init, sha512Update, sha512Final>},
};

Bytes opensslDigest(const Digest& d, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, d.openssl(), nullptr), 1);
  out.resize(n);
  return out;
}

Bytes ours(const Digest& d, const Bytes& data) {
  Bytes out(d.size);
  d.oneShot(out.data(), data.data(), data.size());
  return out;
}

}  // namespace

TEST(Hash, PublishedDigests) {
  struct Case {
    const char* algorithm;
    std::string message;
    const char* digest;
  } cases[] = {
      {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"MD5", std::string(8 * 10, ' '), nullptr},
      {"SHA-1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-384", "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384", "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-512", "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
      {"SHA-512", "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    if (!c.digest) continue;
    for (const Digest& d : Digests) {
      if (std::string(d.name) != c.algorithm) continue;
      Bytes msg(c.message.begin(), c.message.end());
      EXPECT_EQ(toHex(ours(d, msg)), c.digest) << d.name << " of \"" << c.message << "\"";
    }
  }
}

TEST(Hash, PaddingBoundariesMatchOpenssl) {
  for (const Digest& d : Digests) {
    size_t b = d.block;
    size_t lengths[] = {0, 1, b - 9, b - 8, b - 7, b - 1, b, b + 1, 2 * b - 9, 2 * b - 8, 2 * b};
    if (b == 128) {
      // The 128-bit length field: 111, 112, 127, 128.
      lengths[2] = 111, lengths[3] = 112, lengths[4] = 113;
    } else {
      lengths[2] = 55, lengths[3] = 56, lengths[4] = 57;
    }
    TestRandom rng(b);
    for (size_t n : lengths) {
      Bytes msg = rng.bytes(n);
      EXPECT_EQ(toHex(ours(d, msg)), toHex(opensslDigest(d, msg))) << d.name << " length " << n;
    }
  }
}

TEST(Hash, ShaFinalLeavesRunningHashAndMd5FinalRestarts) {
  Sha256Context ctx;
  sha256Init(&ctx);
  sha256Update(&ctx, "hello ", 6);
  u8 first[32], second[32], joined[32], whole[32];
  sha256Final(first, &ctx);
  sha256Final(second, &ctx);
  EXPECT_EQ(toHex(first, 32), toHex(second, 32));
  sha256(whole, "hello ", 6);
  EXPECT_EQ(toHex(first, 32), toHex(whole, 32));
  sha256Update(&ctx, "world", 5);
  sha256Final(joined, &ctx);
  sha256(whole, "hello world", 11);
  EXPECT_EQ(toHex(joined, 32), toHex(whole, 32));

  Sha512Context c384;
  sha384Init(&c384);
  sha384Update(&c384, "abc", 3);
  u8 a[48], b[48];
  sha384Final(a, &c384);
  sha384Update(&c384, "def", 3);
  sha384Final(b, &c384);
  u8 expect[48];
  sha384(expect, "abcdef", 6);
  EXPECT_EQ(toHex(b, 48), toHex(expect, 48));

  Md5Context m;
  md5Init(&m);
  md5Update(&m, "first message", 13);
  u8 d1[16], d2[16], fresh[16];
  md5Final(d1, &m);
  md5Update(&m, "abc", 3);
  md5Final(d2, &m);
  md5(fresh, "abc", 3);
  EXPECT_EQ(toHex(d2, 16), toHex(fresh, 16));
  EXPECT_EQ(toHex(d2, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hash, PiecesGiveTheSameDigest) {
  TestRandom rng(7);
  for (const Digest& d : Digests) {
    Bytes msg = rng.bytes(3 * d.block + 17);
    Bytes expected = ours(d, msg);
    std::vector<size_t> byteByByte;
    for (size_t i = 1; i < msg.size(); i++) byteByByte.push_back(i);
    std::vector<std::vector<size_t>> splits = {
        byteByByte, {d.block - 1, d.block + 1}, {d.block}, {5, 2 * d.block + 3}, {0, 0, msg.size()}};
    for (const auto& cuts : splits) {
      Bytes out(d.size);
      d.pieces(out.data(), msg, cuts);
      EXPECT_EQ(toHex(out), toHex(expected)) << d.name;
    }
  }
}

TEST(Hash, RandomMessagesMatchOpenssl) {
  TestRandom rng(12345);
  for (const Digest& d : Digests) {
    for (int i = 0; i < CRYPTO_RANDOM_CASES; i++) {
      Bytes msg = rng.bytes(rng.length());
      std::vector<size_t> cuts;
      if (i % 3 == 0 && !msg.empty()) {
        size_t at = rng.below(msg.size());
        cuts.push_back(at);
        cuts.push_back(at + rng.below(msg.size() - at));
      }
      Bytes out(d.size);
      d.pieces(out.data(), msg, cuts);
      Bytes expected = opensslDigest(d, msg);
      ASSERT_EQ(toHex(out), toHex(expected)) << d.name << " case " << i << " length " << msg.size();
    }
  }
}

// Each digest that uses the CPU's extensions gives the same digest with
// them and without them (SHA-256's SHA extensions, the AVX-512 rotations of
// SHA-384's and SHA-512's message schedule), and OpenSSL's.
TEST(Hash, PortableDigestsMatchTheExtensions) {
  TestRandom rng(99);
  for (const Digest& d : {Digests[2], Digests[3], Digests[4]}) {
    for (int i = 0; i < 300; i++) {
      Bytes msg = rng.bytes(rng.length());
      Bytes fast(d.size), portable(d.size);
      setCryptoHardwareAllowed(1);
      d.oneShot(fast.data(), msg.data(), msg.size());
      setCryptoHardwareAllowed(0);
      d.oneShot(portable.data(), msg.data(), msg.size());
      setCryptoHardwareAllowed(1);
      ASSERT_EQ(toHex(fast), toHex(portable)) << d.name;
      ASSERT_EQ(toHex(portable), toHex(opensslDigest(d, msg))) << d.name;
    }
  }
}
