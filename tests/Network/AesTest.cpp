/*
 * Holds the AES block cipher, CBC and GCM to published vectors, to OpenSSL on random input and to
 * the Wycheproof sets. The helpers give both libraries the same shape of result, ciphertext
 * followed by tag for GCM and unpadded blocks for CBC, so whole buffers can be compared as hex.
 * The tests share one piece of state, the switch that allows the hardware path; those that turn it
 * off turn it on again at their end, because later tests rely on it.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"
#include "Network/Aes.h"
#include "Network/CryptoCpu.h"

namespace {

// Every test runs the AES-NI path (where the CPU has it) and the portable one.
struct BothPaths {
  // Calls f twice, first with hardware allowed and then without, and passes it the flag so that a
  // test can do less work on the portable pass. The trace lasts for one pass and names the path in
  // any failure message. The switch ends up on, whatever the last pass used.
  template <typename F>
  static void run(F f) {
    for (u32 hardware : {1u, 0u}) {
      setCryptoHardwareAllowed(hardware);
      SCOPED_TRACE(hardware ? "AES-NI" : "portable");
      f(hardware);
    }
    setCryptoHardwareAllowed(1);
  }
};

// Takes the key length in bytes from the buffer, so the key must be 16, 24 or 32 bytes long; other
// lengths are not reported here.
AesKeySchedule schedule(const Bytes& key) {
  AesKeySchedule s;
  expandAesKey(&s, (i32)key.size(), key.data());
  return s;
}

// Any length other than 16 or 24 selects AES-256, for which OpenSSL reads 32 key bytes, so callers
// must not pass a shorter odd-sized key.
const EVP_CIPHER* gcmCipher(size_t keyBytes) {
  return keyBytes == 16 ? EVP_aes_128_gcm() : keyBytes == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}
const EVP_CIPHER* cbcCipher(size_t keyBytes) {
  return keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

// OpenSSL's AES-GCM encryption: ciphertext followed by the 16-byte tag.
Bytes opensslGcmSeal(const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, gcmCipher(key.size()), nullptr, key.data(), iv.data());
  int n = 0;
  // A null output pointer tells OpenSSL that these bytes are additional data, to be authenticated
  // but not encrypted. They have to go in before the plaintext.
  if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), (int)aad.size());
  Bytes out(plain.size() + 16);
  int total = 0;
  if (!plain.empty()) {
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), (int)plain.size());
    total = n;
  }
  // GCM adds no padding, so this writes no further bytes, but it completes the tag, which can only
  // be fetched afterwards.
  EVP_EncryptFinal_ex(ctx, out.data() + total, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Runs CBC in either direction with whole blocks only: the input length must be a multiple of 16,
// and the result has the same length.
Bytes opensslCbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cbcCipher(key.size()), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // With padding left on, encryption would append an extra block and decryption would try to strip
  // one, and neither would match the raw block functions under test.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // The spare block gives OpenSSL room to work in and is cut off again on return.
  Bytes out(in.size() + 16);
  int n = 0, total = 0;
  if (!in.empty()) {
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size());
    total = n;
  }
  EVP_CipherFinal_ex(ctx, out.data() + total, &n);
  EVP_CIPHER_CTX_free(ctx);
  return Bytes(out.begin(), out.begin() + (std::ptrdiff_t)in.size());
}

// Puts the tag straight after the ciphertext, the same layout as opensslGcmSeal, so the two
// results compare as one buffer. The IV must hold 12 bytes.
Bytes gcmSeal(const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& plain) {
  AesKeySchedule s = schedule(key);
  Bytes out(plain.size() + 16);
  encryptAesGcm(out.data() + plain.size(), plain.data(), out.data(), (i64)plain.size(), iv.data(),
                aad.data(), (i64)aad.size(), &s);
  return out;
}

}  // namespace

TEST(Aes, Fips197BlockVectorsAndKeySchedule) {
  Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  BothPaths::run([&](u32) {
    for (const Case& c : cases) {
      Bytes key = fromHex(c.key);
      AesKeySchedule s = schedule(key);
      // The round count follows from the key length: 16 bytes give 10 rounds, 24 give 12 and 32
      // give 14.
      EXPECT_EQ(s.roundCount, key.size() / 4 + 6);
      u8 block[16];
      memcpy(block, plain.data(), 16);
      aesEncryptBlock(block, &s);
      EXPECT_EQ(toHex(block, 16), c.cipher);
      aesDecryptBlock(block, &s);
      EXPECT_EQ(toHex(block, 16), toHex(plain));
    }
    // FIPS 197 appendix A.1: w[4] and w[43] of the example key; the rest is zero.
    AesKeySchedule s = schedule(fromHex("2b3f4c92420bce57e3989dce43c2c7c5"));
    // Words are four bytes each, so w[4] sits at offset 16, the first word derived after the key
    // itself, and w[43] at offset 172.
    EXPECT_EQ(toHex(s.roundKeys + 16, 4), "a0fafe17");
    EXPECT_EQ(toHex(s.roundKeys + 172, 4), "b6630ca6");
    // AES-128 uses 11 round keys of 16 bytes, which end at 176; the array has room for the 15 that
    // AES-256 needs, 240 bytes.
    for (int i = 176; i < 240; i++) EXPECT_EQ(s.roundKeys[i], 0);
    // A.3: w[59] of the 256-bit example key.
    s = schedule(fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
    EXPECT_EQ(toHex(s.roundKeys + 236, 4), "706c631e");
  });
  // 20 bytes is no AES key length. A round count of 0 is how the expansion reports that, since it
  // is the only sign checked here.
  AesKeySchedule bad;
  u8 key[20] = {1};
  expandAesKey(&bad, 20, key);
  EXPECT_EQ(bad.roundCount, 0u);
}

TEST(Aes, Sp80038aCbcVectors) {
  Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
  Bytes plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"2b3f4c92420bce57e3989dce43c2c7c5",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  BothPaths::run([&](u32) {
    for (const Case& c : cases) {
      AesKeySchedule s = schedule(fromHex(c.key));
      Bytes out(64), chain = iv;
      u8 work[16];
      // Encryption leaves the last ciphertext block in two places: in work, whose address it
      // returns, and in the IV buffer, ready for a following call. That is why the IV is copied
      // into chain first.
      u8* last = aesCbcEncrypt(work, plain.data(), out.data(), 64, chain.data(), &s);
      EXPECT_EQ(last, work);
      EXPECT_EQ(toHex(out), c.cipher);
      EXPECT_EQ(toHex(chain), toHex(out.data() + 48, 16));
      EXPECT_EQ(toHex(work, 16), toHex(out.data() + 48, 16));

      // Two calls with the IV carried over equal one call.
      Bytes split(64);
      chain = iv;
      // After this call chain holds the first ciphertext block, which the second call needs in
      // order to continue at byte 16.
      aesCbcEncrypt(work, plain.data(), split.data(), 16, chain.data(), &s);
      aesCbcEncrypt(work, plain.data() + 16, split.data() + 16, 48, chain.data(), &s);
      EXPECT_EQ(toHex(split), c.cipher);

      // Decryption into a second buffer and in place; the IV stays as it was.
      Bytes back(64);
      aesCbcDecrypt(out.data(), back.data(), 64, iv.data(), &s);
      EXPECT_EQ(toHex(back), toHex(plain));
      Bytes inPlace = out;
      Bytes ivCopy = iv;
      // In place, each ciphertext block is overwritten by its plaintext although the next block
      // still needs it for chaining, so the code has to keep a copy.
      aesCbcDecrypt(inPlace.data(), inPlace.data(), 64, ivCopy.data(), &s);
      EXPECT_EQ(toHex(inPlace), toHex(plain));
      EXPECT_EQ(toHex(ivCopy), toHex(iv));

      // A length of 0 or less does nothing; a short length rounds up to a block.
      Bytes untouched(32, 0xEE);
      chain = iv;
      aesCbcEncrypt(work, plain.data(), untouched.data(), 0, chain.data(), &s);
      aesCbcEncrypt(work, plain.data(), untouched.data(), -5, chain.data(), &s);
      EXPECT_EQ(toHex(untouched), std::string(64, 'e'));
      EXPECT_EQ(toHex(chain), toHex(iv));
      // The result equals the first block of the full message, so all 16 input bytes were read
      // although the length said 3. Callers with a short last block must supply a full block of
      // readable input and room for a full block of output.
      aesCbcEncrypt(work, plain.data(), untouched.data(), 3, chain.data(), &s);
      EXPECT_EQ(toHex(untouched.data(), 16), toHex(out.data(), 16));
      EXPECT_EQ(untouched[16], 0xEE);
    }
  });
}

// Test cases 1 to 4, 13, 14 and 16 of McGrew and Viega's paper that defines GCM.
TEST(Aes, McGrewViegaGcmTestCases) {
  struct Case {
    const char *key, *iv, *plain, *aad, *cipher, *tag;
  } cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
       "", "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
       "b16aedf5aa0de657ba637b391aafd255",
       "",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
       "1ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
       "b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
       "1ba30b396a0aac973d58e091",
       "5bc94fbc3221a5db94fae95ae7121a47"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
       "b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
       "c5f61e6393ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  BothPaths::run([&](u32) {
    for (const Case& c : cases) {
      Bytes key = fromHex(c.key), iv = fromHex(c.iv), plain = fromHex(c.plain), aad = fromHex(c.aad);
      // The plaintext length is where ciphertext ends and tag begins; for the empty messages the
      // buffer is the tag alone.
      Bytes sealed = gcmSeal(key, iv, aad, plain);
      EXPECT_EQ(toHex(sealed.data(), plain.size()), c.cipher);
      EXPECT_EQ(toHex(sealed.data() + plain.size(), 16), c.tag);

      AesKeySchedule s = schedule(key);
      Bytes opened(plain.size());
      // Returns 0 when the tag matches. The additional data must be the same as for sealing, as it
      // goes into the tag too.
      EXPECT_EQ(decryptAesGcm(sealed.data(), opened.data(), (i64)plain.size(), iv.data(), aad.data(),
                              (i64)aad.size(), &s, sealed.data() + plain.size()),
                0);
      EXPECT_EQ(toHex(opened), c.plain);
    }
  });
}

TEST(Aes, GcmEmptyTagIsTheFirstCounterBlockAndBadTagsStillDecrypt) {
  BothPaths::run([&](u32) {
    Bytes key = fromHex("7fddb57453c241d03efbed3ac44e371c"), iv = fromHex("ee283a3fc75575e33efd4887");
    AesKeySchedule s = schedule(key);
    u8 tag[16], j0[16];
    encryptAesGcm(tag, nullptr, nullptr, 0, iv.data(), nullptr, 0, &s);
    // The first counter block is the 12-byte IV followed by the big-endian number 1. With no
    // message and no additional data GHASH yields zero, so the tag is simply this block encrypted.
    memcpy(j0, iv.data(), 12);
    j0[12] = j0[13] = j0[14] = 0;
    j0[15] = 1;
    aesEncryptBlock(j0, &s);
    EXPECT_EQ(toHex(tag, 16), toHex(j0, 16));

    // 17 bytes: two counter blocks and a zero-filled last GHASH block.
    Bytes plain = fromHex("d5de42b461646c255c87bd2962d3b9a2aa"), aad = fromHex("0102");
    Bytes sealed = gcmSeal(key, iv, aad, plain);
    EXPECT_EQ(toHex(sealed), toHex(opensslGcmSeal(key, iv, aad, plain)));
    // Spoils one tag byte at a time, so a comparison that overlooked any of the 16 positions would
    // be caught.
    for (int byte = 0; byte < 16; byte++) {
      Bytes badTag(sealed.begin() + 17, sealed.end());
      badTag[byte] ^= 0x01;
      Bytes out(17, 0);
      // A wrong tag returns 1, yet the plaintext has been written all the same. Callers must check
      // the result before they use the output.
      EXPECT_EQ(decryptAesGcm(sealed.data(), out.data(), 17, iv.data(), aad.data(), 2, &s, badTag.data()), 1);
      EXPECT_EQ(toHex(out), toHex(plain));
    }
  });
}

// Compares the two multiplications with each other on random operands, and with known answers in
// the first two rounds: zero times h is zero, and one times h is h. GHASH keeps the lowest
// coefficient in the top bit of the first byte, so one is written as 80 followed by zeros.
TEST(Aes, GhashMultiplyBothPathsAgree) {
  TestRandom rng(38);
  for (int i = 0; i < 500; i++) {
    Bytes x = rng.bytes(16), h = rng.bytes(16);
    if (i == 0) x.assign(16, 0);
    if (i == 1) x = fromHex("80000000000000000000000000000000");  // the field's 1
    u8 fast[16], portable[16];
    setCryptoHardwareAllowed(1);
    EXPECT_EQ(ghashMultiply(fast, x.data(), h.data()), fast);
    setCryptoHardwareAllowed(0);
    ghashMultiply(portable, x.data(), h.data());
    // Switched back before the assertion, because a failed ASSERT leaves the test at once and
    // would otherwise leave later tests on the portable path.
    setCryptoHardwareAllowed(1);
    ASSERT_EQ(toHex(fast, 16), toHex(portable, 16));
    if (i == 0) {
      EXPECT_EQ(toHex(fast, 16), std::string(32, '0'));
    }
    if (i == 1) {
      EXPECT_EQ(toHex(fast, 16), toHex(h));
    }
  }
}

TEST(Aes, RandomGcmMatchesOpenssl) {
  TestRandom rng(80038);
  for (int i = 0; i < CRYPTO_RANDOM_CASES; i++) {
    // Every third case uses a 32-byte key and the others 16 bytes; 24-byte keys get their random
    // cases in PortablePathMatchesOpenssl.
    size_t keyBytes = i % 3 == 2 ? 32 : 16;
    Bytes key = rng.bytes(keyBytes), iv = rng.bytes(12), plain = rng.bytes(rng.length());
    Bytes aad = rng.bytes(rng.below(3) == 0 ? rng.below(600) : rng.below(40));
    Bytes expected = opensslGcmSeal(key, iv, aad, plain);
    // Odd cases run in place.
    AesKeySchedule s = schedule(key);
    // Encryption always runs in place here, with the tag going into the 16 bytes added behind the
    // message. Odd and even cases differ only in where the decryption below writes.
    Bytes buffer = plain;
    buffer.resize(plain.size() + 16);
    encryptAesGcm(buffer.data() + plain.size(), buffer.data(), buffer.data(), (i64)plain.size(), iv.data(),
                  aad.data(), (i64)aad.size(), &s);
    ASSERT_EQ(toHex(buffer), toHex(expected)) << "case " << i << " length " << plain.size();
    Bytes opened(plain.size());
    u8* out = i % 2 ? buffer.data() : opened.data();
    // Checks against OpenSSL's tag, so this also shows that a message sealed elsewhere opens here.
    ASSERT_EQ(decryptAesGcm(buffer.data(), out, (i64)plain.size(), iv.data(), aad.data(), (i64)aad.size(), &s,
                            expected.data() + plain.size()),
              0);
    ASSERT_EQ(toHex(out, plain.size()), toHex(plain));
  }
}

TEST(Aes, RandomCbcMatchesOpenssl) {
  TestRandom rng(80038 + 1);
  for (int i = 0; i < CRYPTO_RANDOM_CASES; i++) {
    size_t keyBytes = i % 3 == 2 ? 32 : 16;
    Bytes key = rng.bytes(keyBytes), iv = rng.bytes(16);
    // Rounds down to whole blocks, for example 37 to 32, because neither side pads.
    Bytes plain = rng.bytes(rng.length() / 16 * 16);
    Bytes expected = opensslCbc(key, iv, plain, true);
    AesKeySchedule s = schedule(key);
    // Encryption moves the IV on, so it works on a copy; the original is needed again for both
    // decryptions below.
    Bytes out(plain.size()), chain = iv;
    u8 work[16];
    aesCbcEncrypt(work, plain.data(), out.data(), (i64)plain.size(), chain.data(), &s);
    ASSERT_EQ(toHex(out), toHex(expected)) << "case " << i;
    Bytes back = out;
    aesCbcDecrypt(back.data(), back.data(), (i64)back.size(), iv.data(), &s);
    ASSERT_EQ(toHex(back), toHex(plain)) << "case " << i;
    // The other direction: OpenSSL must be able to read this code's ciphertext.
    ASSERT_EQ(toHex(opensslCbc(key, iv, out, false)), toHex(plain));
  }
}

TEST(Aes, PortablePathMatchesOpenssl) {
  setCryptoHardwareAllowed(0);
  TestRandom rng(197);
  for (int i = 0; i < 300; i++) {
    // Cycles through 16, 24 and 32 bytes, so all three key lengths are covered without hardware
    // help.
    size_t keyBytes = 16 + 8 * (i % 3);
    Bytes key = rng.bytes(keyBytes), iv = rng.bytes(12), plain = rng.bytes(rng.below(200));
    Bytes aad = rng.bytes(rng.below(40));
    ASSERT_EQ(toHex(gcmSeal(key, iv, aad, plain)), toHex(opensslGcmSeal(key, iv, aad, plain))) << i;
    // A length of zero blocks can be drawn too, in which case both calls must leave the empty
    // buffers alone.
    Bytes cbcIv = rng.bytes(16), blocks = rng.bytes(rng.below(8) * 16);
    AesKeySchedule s = schedule(key);
    Bytes out(blocks.size()), chain = cbcIv;
    u8 work[16];
    aesCbcEncrypt(work, blocks.data(), out.data(), (i64)blocks.size(), chain.data(), &s);
    ASSERT_EQ(toHex(out), toHex(opensslCbc(key, cbcIv, blocks, true))) << i;
    aesCbcDecrypt(out.data(), out.data(), (i64)out.size(), cbcIv.data(), &s);
    ASSERT_EQ(toHex(out), toHex(blocks)) << i;
  }
  setCryptoHardwareAllowed(1);
}

TEST(Aes, WycheproofGcmVectors) {
  Json file = readWycheproof("aes_gcm_test.json");
  BothPaths::run([&](u32 hardware) {
    int checked = 0;
    forEachWycheproofTest(file, [&](const Json& group, const Json& t) {
      // Only 96-bit IVs exist in this system's GCM; other IV sizes cannot be
      // expressed through its interface.
      if (group["ivSize"].integer() != 96) return;
      Bytes key = fromHex(t["key"].str()), iv = fromHex(t["iv"].str()), aad = fromHex(t["aad"].str());
      Bytes msg = fromHex(t["msg"].str()), ct = fromHex(t["ct"].str()), tag = fromHex(t["tag"].str());
      // The portable pass leaves out longer messages, and they do not add to the count checked
      // below.
      if (!hardware && msg.size() > 200) return;
      AesKeySchedule s = schedule(key);
      Bytes out(ct.size());
      // The tag length is tested first because decryptAesGcm takes no length for the tag and
      // expects 16 bytes. A tag of another size counts as refused without a call.
      bool accepted = tag.size() == 16 && decryptAesGcm(ct.data(), out.data(), (i64)ct.size(), iv.data(),
                                                        aad.data(), (i64)aad.size(), &s, tag.data()) == 0;
      std::string id = "tcId " + std::to_string(t["tcId"].integer());
      EXPECT_EQ(accepted, t["result"].str() == "valid") << id;
      if (t["result"].str() == "valid") {
        EXPECT_EQ(toHex(out), toHex(msg)) << id;
        // Sealing the same message again must give the vector's ciphertext and tag exactly. This
        // runs for valid vectors only, as the others may carry altered data.
        EXPECT_EQ(toHex(gcmSeal(key, iv, aad, msg)), toHex(ct) + toHex(tag)) << id;
      }
      checked++;
    });
    // Guards against passing on nothing: if the file were empty or the filters above dropped too
    // much, no other check would fail.
    EXPECT_GT(checked, 150);
  });
}

TEST(Aes, WycheproofCbcVectors) {
  Json file = readWycheproof("aes_cbc_pkcs5_test.json");
  BothPaths::run([&](u32) {
    forEachWycheproofTest(file, [&](const Json&, const Json& t) {
      Bytes key = fromHex(t["key"].str()), iv = fromHex(t["iv"].str());
      Bytes msg = fromHex(t["msg"].str()), ct = fromHex(t["ct"].str());
      std::string id = "tcId " + std::to_string(t["tcId"].integer());
      AesKeySchedule s = schedule(key);
      // PKCS #5 padding is the caller's; here the test plays the caller.
      bool accepted = !ct.empty() && ct.size() % 16 == 0;
      // An empty ciphertext or one with a partial block is refused before decryption, since
      // aesCbcDecrypt must only see whole blocks here and plain.back() needs at least one byte.
      Bytes plain(ct.size());
      if (accepted) {
        aesCbcDecrypt(ct.data(), plain.data(), (i64)ct.size(), iv.data(), &s);
        u8 pad = plain.back();
        accepted = pad >= 1 && pad <= 16;
        // The last byte gives the padding length, and that many bytes at the end must all hold the
        // same value: a final 03 requires 03 03 03. The range check before it keeps the index
        // inside the buffer, which holds at least 16 bytes.
        for (size_t i = 0; accepted && i < pad; i++) accepted = plain[plain.size() - 1 - i] == pad;
        if (accepted) plain.resize(plain.size() - pad);
      }
      EXPECT_EQ(accepted, t["result"].str() == "valid") << id;
      if (t["result"].str() == "valid") {
        EXPECT_EQ(toHex(plain), toHex(msg)) << id;
        Bytes padded = msg;
        // Padding is never empty: a 13-byte message gets three bytes of 03, and a 16-byte message
        // gets a whole block of 10 in hex.
        padded.insert(padded.end(), 16 - msg.size() % 16, (u8)(16 - msg.size() % 16));
        Bytes out(padded.size()), chain = iv;
        u8 work[16];
        aesCbcEncrypt(work, padded.data(), out.data(), (i64)padded.size(), chain.data(), &s);
        EXPECT_EQ(toHex(out), toHex(ct)) << id;
      }
    });
  });
}
