// Our primitives beside OpenSSL's in the same run: digests, AES-GCM and
// AES-CBC on 16 KB buffers, and X25519 / P-256 key agreements per second;
// the self-tests' timed decryption and digest sizes beside `openssl speed`.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Network/Aes.h"
#include "Network/Ecdsa.h"
#include "Network/CryptoSelfTest.h"
#include "Network/Hash.h"
#include "Network/Hmac.h"
#include "Network/P256.h"
#include "Network/Rsa.h"
#include "Network/X25519.h"

// 16 KB is the largest plaintext of a TLS record. It is also 1024 whole AES blocks, so the CBC
// benchmarks can run without padding.
static const size_t BufferSize = 16384;

// A repeatable pattern instead of random bytes, so every run and both sides get the same input. It
// starts 7, 138, 13 (2 * 131 + 7 = 269, less 256) and repeats after 256 bytes. Two buffers made
// here agree over their common length, so a key equals the start of the data.
static std::vector<u8> buffer(size_t n) {
  std::vector<u8> b(n);
  for (size_t i = 0; i < n; i++) b[i] = (u8)(i * 131 + 7);
  return b;
}

static void digestOurs(benchmark::State& state, void (*hash)(u8*, const void*, u64)) {
  std::vector<u8> data = buffer(BufferSize);
  // Room for any SHA-2 digest; the two hashes passed in need 32 and 48 bytes.
  u8 out[64];
  for (auto _ : state) {
    hash(out, data.data(), data.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

static void digestOpenssl(benchmark::State& state, const EVP_MD* md) {
  std::vector<u8> data = buffer(BufferSize);
  u8 out[64];
  unsigned n;
  for (auto _ : state) {
    // The one-shot call sets up and releases its digest context each time, so that cost is part of
    // OpenSSL's figure.
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

static void BM_Sha256_Ours(benchmark::State& s) { digestOurs(s, sha256); }
static void BM_Sha256_OpenSSL(benchmark::State& s) { digestOpenssl(s, EVP_sha256()); }
static void BM_Sha384_Ours(benchmark::State& s) { digestOurs(s, sha384); }
static void BM_Sha384_OpenSSL(benchmark::State& s) { digestOpenssl(s, EVP_sha384()); }
BENCHMARK(BM_Sha256_Ours);
BENCHMARK(BM_Sha256_OpenSSL);
BENCHMARK(BM_Sha384_Ours);
BENCHMARK(BM_Sha384_OpenSSL);

// HMACs as the TLS client makes them: a 64-byte handshake value (PRF and key
// schedule steps) and a 16 KB record (CBC suites' MACs).
static void hmacOurs(benchmark::State& state, void (*mac)(u8*, const void*, u64, const void*, u64)) {
  // The message length comes from the row's Arg. A 48-byte key is shorter than the hash block of
  // SHA-256 (64) and of SHA-384 (128), so HMAC pads it and does not have to hash it first.
  std::vector<u8> data = buffer((size_t)state.range(0)), key = buffer(48);
  u8 out[64];
  for (auto _ : state) {
    mac(out, key.data(), 48, data.data(), data.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

static void hmacOpenssl(benchmark::State& state, const EVP_MD* md) {
  std::vector<u8> data = buffer((size_t)state.range(0)), key = buffer(48);
  u8 out[64];
  unsigned n;
  for (auto _ : state) {
    HMAC(md, key.data(), 48, data.data(), data.size(), out, &n);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

static void BM_HmacSha256_Ours(benchmark::State& s) { hmacOurs(s, hmacSha256); }
static void BM_HmacSha256_OpenSSL(benchmark::State& s) { hmacOpenssl(s, EVP_sha256()); }
static void BM_HmacSha384_Ours(benchmark::State& s) { hmacOurs(s, hmacSha384); }
static void BM_HmacSha384_OpenSSL(benchmark::State& s) { hmacOpenssl(s, EVP_sha384()); }
BENCHMARK(BM_HmacSha256_Ours)->Arg(64)->Arg(16384);
BENCHMARK(BM_HmacSha256_OpenSSL)->Arg(64)->Arg(16384);
BENCHMARK(BM_HmacSha384_Ours)->Arg(64)->Arg(16384);
BENCHMARK(BM_HmacSha384_OpenSSL)->Arg(64)->Arg(16384);

// The TLS 1.3 key schedule's step: one traffic key of 16 bytes from a secret.
static void BM_HkdfExpandLabelSha256_Ours(benchmark::State& state) {
  std::vector<u8> secret = buffer(32), hash = buffer(32);
  u8 out[32];
  for (auto _ : state) {
    // 32 output bytes are one SHA-256 digest, which HKDF-Expand makes with a single HMAC.
    hkdfExpandLabelSha256(secret.data(), "c hs traffic", hash.data(), 32, out, 32);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_HkdfExpandLabelSha256_Ours);

static void BM_Aes128Gcm_Ours(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), out(BufferSize), key = buffer(16), iv = buffer(12), aad = buffer(13);
  AesKeySchedule s;
  // The key is expanded once outside the loop, as the OpenSSL benchmark does, so the rows compare
  // the work per record and not the key setup.
  expandAesKey(&s, 16, key.data());
  u8 tag[16];
  for (auto _ : state) {
    encryptAesGcm(tag, data.data(), out.data(), (i64)data.size(), iv.data(), aad.data(), 13, &s);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

static void BM_Aes128Gcm_OpenSSL(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), out(BufferSize), key = buffer(16), iv = buffer(12), aad = buffer(13);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Cipher and key are set here without an IV; each pass then gives only the IV, which starts a
  // new message and keeps the expanded key.
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), nullptr);
  u8 tag[16];
  for (auto _ : state) {
    int n;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    // A null output marks these bytes as additional data: they are authenticated but not
    // encrypted, and have to come before the message.
    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), 13);
    EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), (int)data.size());
    // n still holds the 16384 bytes already written, so the call points at the end of the output.
    // GCM has no padding and writes nothing here, but the tag can be read only after this step.
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(tag);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}
BENCHMARK(BM_Aes128Gcm_Ours);
BENCHMARK(BM_Aes128Gcm_OpenSSL);

// Decryption with the tag check, as the TLS client opens every record.
static void BM_Aes128GcmDecrypt_Ours(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), sealed(BufferSize), out(BufferSize), key = buffer(16), iv = buffer(12),
                  aad = buffer(13);
  AesKeySchedule s;
  expandAesKey(&s, 16, key.data());
  u8 tag[16];
  // Sealed once before the timing starts, so that the loop opens a record whose tag fits.
  encryptAesGcm(tag, data.data(), sealed.data(), (i64)data.size(), iv.data(), aad.data(), 13, &s);
  i64 failures = 0;
  for (auto _ : state) {
    // The results are summed and looked at after the loop, which keeps the check out of the
    // measured work; a non-zero sum means that a tag was refused.
    failures += decryptAesGcm(sealed.data(), out.data(), (i64)sealed.size(), iv.data(), aad.data(), 13, &s, tag);
    benchmark::DoNotOptimize(out.data());
  }
  if (failures) state.SkipWithError("tag mismatch");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

static void BM_Aes128GcmDecrypt_OpenSSL(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), sealed(BufferSize), out(BufferSize), key = buffer(16), iv = buffer(12),
                  aad = buffer(13);
  AesKeySchedule s;
  expandAesKey(&s, 16, key.data());
  u8 tag[16];
  // Our own encryption makes the record that OpenSSL opens, so this row also fails when the two
  // disagree on ciphertext or tag.
  encryptAesGcm(tag, data.data(), sealed.data(), (i64)data.size(), iv.data(), aad.data(), 13, &s);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key.data(), nullptr);
  i64 failures = 0;
  for (auto _ : state) {
    int n;
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), 13);
    EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), (int)sealed.size());
    // The expected tag has to be in place before EVP_DecryptFinal_ex, which does the comparison
    // and returns 1 only when it matches.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    failures += EVP_DecryptFinal_ex(ctx, out.data() + n, &n) != 1;
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  if (failures) state.SkipWithError("tag mismatch");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}
BENCHMARK(BM_Aes128GcmDecrypt_Ours);
BENCHMARK(BM_Aes128GcmDecrypt_OpenSSL);

static void BM_Aes256CbcEncrypt_Ours(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), out(BufferSize), key = buffer(32), iv = buffer(16);
  AesKeySchedule s;
  expandAesKey(&s, 32, key.data());
  u8 work[16];
  for (auto _ : state) {
    u8 chain[16];
    // A fresh copy of the IV, so each pass starts from the same chaining value whatever the call
    // leaves in it.
    memcpy(chain, iv.data(), 16);
    aesCbcEncrypt(work, data.data(), out.data(), (i64)data.size(), chain, &s);
    benchmark::DoNotOptimize(work);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

// encrypt is 1 to encrypt and 0 to decrypt. Decryption runs on the plain pattern instead of real
// ciphertext: CBC checks nothing, and the work per block does not depend on the bytes.
static void cbcOpenssl(benchmark::State& state, int encrypt) {
  // EVP_CipherUpdate may write up to one block more than its input, hence the 16 spare bytes.
  std::vector<u8> data = buffer(BufferSize), out(BufferSize + 16), key = buffer(32), iv = buffer(16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt);
  // Without padding, the 1024 whole blocks all come out of EVP_CipherUpdate and no final call is
  // needed. With it, decryption would hold back the last block and expect valid padding there.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n;
    // Null cipher and key keep those already set; only the chaining value goes back to the IV.
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), encrypt);
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), (int)data.size());
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}

static void BM_Aes256CbcDecrypt_Ours(benchmark::State& state) {
  std::vector<u8> data = buffer(BufferSize), out(BufferSize), key = buffer(32), iv = buffer(16);
  AesKeySchedule s;
  expandAesKey(&s, 32, key.data());
  for (auto _ : state) {
    aesCbcDecrypt(data.data(), out.data(), (i64)data.size(), iv.data(), &s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BufferSize);
}
static void BM_Aes256CbcEncrypt_OpenSSL(benchmark::State& s) { cbcOpenssl(s, 1); }
static void BM_Aes256CbcDecrypt_OpenSSL(benchmark::State& s) { cbcOpenssl(s, 0); }
BENCHMARK(BM_Aes256CbcEncrypt_Ours);
BENCHMARK(BM_Aes256CbcEncrypt_OpenSSL);
BENCHMARK(BM_Aes256CbcDecrypt_Ours);
BENCHMARK(BM_Aes256CbcDecrypt_OpenSSL);

// One key agreement: the peer's public value times our private key.
static void BM_X25519Ecdh_Ours(benchmark::State& state) {
  std::vector<u8> priv = buffer(32), peerPriv = buffer(32);
  // Both private keys come from the same pattern and would be equal. X25519 ignores the lowest
  // three bits of the first byte, so the change has to reach higher ones: 0x07 ^ 0x55 = 0x52,
  // which counts as 0x50, while the unchanged 0x07 counts as 0x00.
  peerPriv[0] ^= 0x55;
  u8 peer[32], out[32];
  x25519(peer, peerPriv.data(), X25519BasePoint);
  for (auto _ : state) {
    u8 k[32];
    // The agreement works on a copy, so every pass starts from the same private key even if the
    // call changes its argument.
    memcpy(k, priv.data(), 32);
    benchmark::DoNotOptimize(x25519SharedSecret(out, k, peer));
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

// Times the derivation alone: the context and the peer's key are set up once before the loop. Both
// keys stay the caller's, who frees them afterwards.
static void ecdhOpenssl(benchmark::State& state, EVP_PKEY* ours, EVP_PKEY* peer) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(ours, nullptr);
  EVP_PKEY_derive_init(ctx);
  EVP_PKEY_derive_set_peer(ctx, peer);
  u8 out[32];
  for (auto _ : state) {
    // The length goes in as the size of the buffer and comes back as the size of the secret, so it
    // is set again for each pass.
    size_t n = 32;
    EVP_PKEY_derive(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_CTX_free(ctx);
  state.SetItemsProcessed((int64_t)state.iterations());
}

static void BM_X25519Ecdh_OpenSSL(benchmark::State& state) {
  EVP_PKEY* ours = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  ecdhOpenssl(state, ours, peer);
  EVP_PKEY_free(ours);
  EVP_PKEY_free(peer);
}

static void BM_P256Ecdh_Ours(benchmark::State& state) {
  u8 priv[32], peerPriv[32], out[32];
  generateRandomNumber(priv, &secp256r1Curve);
  generateRandomNumber(peerPriv, &secp256r1Curve);
  EcPoint peer;
  // The peer's public point is its private number times the curve's base point, worked out before
  // the timing starts.
  scalePoint(&peer, (const u32*)peerPriv, &secp256r1Curve.g, &secp256r1Curve);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p256SharedSecret(out, (const u32*)priv, &peer));
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

static void BM_P256Ecdh_OpenSSL(benchmark::State& state) {
  EVP_PKEY* ours = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ecdhOpenssl(state, ours, peer);
  EVP_PKEY_free(ours);
  EVP_PKEY_free(peer);
}
BENCHMARK(BM_X25519Ecdh_Ours);
BENCHMARK(BM_X25519Ecdh_OpenSSL);
BENCHMARK(BM_P256Ecdh_Ours);
BENCHMARK(BM_P256Ecdh_OpenSSL);

// ---- A handshake's other public-key steps ---------------------------------------------
// The client's two key pairs (made in the frame that sends the ClientHello)
// and the signature checks of the server's chain and CertificateVerify, each
// beside OpenSSL's same operation on the same key and digest.

static void BM_X25519KeyPair_Ours(benchmark::State& state) {
  // The private key is a fixed pattern, so the loop times the copy and the multiplication of the
  // base point, with no random numbers drawn.
  std::vector<u8> priv = buffer(32);
  u8 pub[32];
  for (auto _ : state) {
    u8 k[32];
    memcpy(k, priv.data(), 32);
    benchmark::DoNotOptimize(x25519(pub, k, X25519BasePoint));
  }
}

// curve is null for a type that names its own curve, such as X25519; "EC" needs the group name as
// a further argument. Creating and freeing the key object are both in the measured time.
static void keyPairOpenssl(benchmark::State& state, const char* type, const char* curve) {
  for (auto _ : state) {
    EVP_PKEY* key = curve ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve) : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
    if (!key) state.SkipWithError("OpenSSL made no key");
    EVP_PKEY_free(key);
  }
}

static void BM_X25519KeyPair_OpenSSL(benchmark::State& state) { keyPairOpenssl(state, "X25519", nullptr); }

static void BM_P256KeyPair_Ours(benchmark::State& state) {
  for (auto _ : state) {
    u8 priv[32];
    EcPoint pub;
    // Drawing the private number is inside the loop, so this row covers the whole making of a
    // pair, as OpenSSL's key generation does.
    generateRandomNumber(priv, &secp256r1Curve);
    benchmark::DoNotOptimize(scalePoint(&pub, (const u32*)priv, &secp256r1Curve.g, &secp256r1Curve));
  }
}

static void BM_P256KeyPair_OpenSSL(benchmark::State& state) { keyPairOpenssl(state, "EC", "P-256"); }
BENCHMARK(BM_X25519KeyPair_Ours);
BENCHMARK(BM_X25519KeyPair_OpenSSL);
BENCHMARK(BM_P256KeyPair_Ours);
BENCHMARK(BM_P256KeyPair_OpenSSL);

// A signature made once by OpenSSL over a fixed SHA-256 digest, with the
// public key in the form our verifier takes (the uncompressed point, or the
// RSAPublicKey DER).
struct SignedDigest {
  // Non-null once the entry has been made. The key is kept for the rest of the run, because
  // verifyOpenssl uses it again.
  EVP_PKEY* key = nullptr;
  std::vector<u8> publicKey, signature;
  // Sized for SHA-384; with the other two kinds only the first 32 bytes are used.
  u8 digest[48] = {};
  i64 digestLength = 32;
};

// Each kind is made at its first use and then shared by our benchmark and OpenSSL's, so both check
// the same signature. A failure to make the key or the signature ends the program, so no caller
// gets an entry without them.
static const SignedDigest& signedDigest(int kind) {  // 0 RSA-2048 PSS, 1 P-256, 2 P-384
  static SignedDigest made[3];
  SignedDigest& d = made[kind];
  if (d.key) return d;
  // The RSA size is read from a variable argument list as a size_t, so the cast is needed: a plain
  // int may have another width there.
  d.key = kind == 0   ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", (size_t)2048)
          : kind == 1 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  if (!d.key) abort();
  d.digestLength = kind == 2 ? 48 : 32;
  // Not the hash of any message, only fixed bytes (1, 38, 75 and so on). Signing and verifying
  // take the digest as given, so no message is needed.
  for (i64 i = 0; i < d.digestLength; i++) d.digest[i] = (u8)(i * 37 + 1);
  if (kind == 0) {
    unsigned char* der = nullptr;
    // With a null der, OpenSSL allocates the output itself, so it has to be released with
    // OPENSSL_free after the copy.
    int n = i2d_PublicKey(d.key, &der);
    if (n <= 0) abort();
    d.publicKey.assign(der, der + n);
    OPENSSL_free(der);
  } else {
    size_t n = 0;
    // The first call only asks for the length, the second fills the buffer. An uncompressed point
    // is one format byte and two coordinates: 65 bytes for P-256, 97 for P-384.
    EVP_PKEY_get_octet_string_param(d.key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &n);
    d.publicKey.resize(n);
    EVP_PKEY_get_octet_string_param(d.key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, d.publicKey.data(), n, &n);
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(d.key, nullptr);
  EVP_PKEY_sign_init(ctx);
  if (kind == 0) {
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    // The salt is as long as the SHA-256 digest. The padding mode has to be set first, as a salt
    // length is accepted only for PSS, and verifyOpenssl has to use the same values.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 32);
  }
  EVP_PKEY_CTX_set_signature_md(ctx, kind == 2 ? EVP_sha384() : EVP_sha256());
  size_t n = 0;
  // Without an output buffer this gives only the largest possible length. An ECDSA signature is
  // DER with two integers of varying length, so the real one can be shorter, and the vector is cut
  // to it after signing.
  EVP_PKEY_sign(ctx, nullptr, &n, d.digest, (size_t)d.digestLength);
  d.signature.resize(n);
  if (EVP_PKEY_sign(ctx, d.signature.data(), &n, d.digest, (size_t)d.digestLength) != 1) abort();
  d.signature.resize(n);
  EVP_PKEY_CTX_free(ctx);
  return d;
}

// Padding, salt length and digest type repeat those signedDigest signed with; any difference would
// make OpenSSL refuse the signature. The context is set up once and used again for every check.
static void verifyOpenssl(benchmark::State& state, int kind) {
  const SignedDigest& d = signedDigest(kind);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(d.key, nullptr);
  EVP_PKEY_verify_init(ctx);
  if (kind == 0) {
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 32);
  }
  EVP_PKEY_CTX_set_signature_md(ctx, kind == 2 ? EVP_sha384() : EVP_sha256());
  for (auto _ : state) {
    if (EVP_PKEY_verify(ctx, d.signature.data(), d.signature.size(), d.digest, (size_t)d.digestLength) != 1) {
      state.SkipWithError("OpenSSL refused its own signature");
    }
  }
  EVP_PKEY_CTX_free(ctx);
}

static void BM_RsaPss2048Verify_Ours(benchmark::State& state) {
  const SignedDigest& d = signedDigest(0);
  for (auto _ : state) {
    // The key is parsed for each check, as a handshake parses the server's.
    RsaPublicKey key;
    parseRsaPublicKey(&key, d.publicKey.data(), (i64)d.publicKey.size());
    if (!verifyRsaPss(&key, SignatureHashSha256, d.digest, 32, d.signature.data(), (i64)d.signature.size())) {
      state.SkipWithError("refused OpenSSL's signature");
    }
  }
}

// Takes kinds 1 and 2 only. The public key goes in as the encoded point on every call, while
// OpenSSL's row works from a key object that is already loaded.
static void ecdsaOurs(benchmark::State& state, int kind) {
  const SignedDigest& d = signedDigest(kind);
  for (auto _ : state) {
    if (!verifyEcdsa(kind == 1 ? EcdsaP256 : EcdsaP384, d.publicKey.data(), (i64)d.publicKey.size(), d.digest,
                     d.digestLength, d.signature.data(), (i64)d.signature.size())) {
      state.SkipWithError("refused OpenSSL's signature");
    }
  }
}

static void BM_RsaPss2048Verify_OpenSSL(benchmark::State& state) { verifyOpenssl(state, 0); }
static void BM_EcdsaP256Verify_Ours(benchmark::State& state) { ecdsaOurs(state, 1); }
static void BM_EcdsaP256Verify_OpenSSL(benchmark::State& state) { verifyOpenssl(state, 1); }
static void BM_EcdsaP384Verify_Ours(benchmark::State& state) { ecdsaOurs(state, 2); }
static void BM_EcdsaP384Verify_OpenSSL(benchmark::State& state) { verifyOpenssl(state, 2); }
BENCHMARK(BM_RsaPss2048Verify_Ours);
BENCHMARK(BM_RsaPss2048Verify_OpenSSL);
BENCHMARK(BM_EcdsaP256Verify_Ours);
BENCHMARK(BM_EcdsaP256Verify_OpenSSL);
BENCHMARK(BM_EcdsaP384Verify_Ours);
BENCHMARK(BM_EcdsaP384Verify_OpenSSL);

// ---- The self-tests' figures ----------------------------------------------------------
// testAesGcm times one decryption of 20,000 bytes (AES-128, the key of the
// GCM test cases; AES-256 beside it), and sha256TestSuite hashes messages of
// 3 and 56 bytes among its HMAC and HKDF vectors. The peer is `openssl speed`
// itself, one second per row on the same size: its bytes per second give the
// time of one operation.
static double opensslSpeedSeconds(const char* algorithm, int bytes, bool decrypt) {
  // Gives the seconds for one operation on the given number of bytes, or 0 when the tool could not
  // be started or printed no usable rate. For example, 20000 bytes at 4,000,000,000 bytes per
  // second give 0.000005 s, or 5 microseconds.
  char command[200];
  snprintf(command, sizeof command, "openssl speed -evp %s %s-bytes %d -seconds 1 -mr 2>/dev/null", algorithm,
           decrypt ? "-decrypt " : "", bytes);
  FILE* p = popen(command, "r");
  if (!p) return 0;
  double perSecond = 0;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    // With -mr the tool prints colon-separated lines for programs to read. The result line starts
    // with +F: and its last field is the rate; other lines are passed over.
    if (strncmp(line, "+F:", 3) != 0) continue;
    const char* value = strrchr(line, ':');
    if (value) perSecond = atof(value + 1);
  }
  pclose(p);
  return perSecond > 0 ? bytes / perSecond : 0;
}

static void BM_GcmDecrypt20000_Ours(benchmark::State& state) {
  std::vector<u8> key = buffer(32), iv = buffer(12), aad = buffer(20), input(20000), output(20000);
  u8 tag[16] = {};
  AesKeySchedule schedule;
  // The argument is the key size in bits: 128 gives 16 bytes and 256 gives 32. The key buffer
  // holds the longer one, and the shorter uses its first half.
  expandAesKey(&schedule, (i32)state.range(0) / 8, key.data());
  for (auto _ : state) {
    // The result is only kept from being optimized away; this row measures time and does not check
    // the tag, which BM_Aes128GcmDecrypt_Ours does.
    benchmark::DoNotOptimize(decryptAesGcm(input.data(), output.data(), 20000, iv.data(), aad.data(), 20, &schedule,
                                           tag));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 20000);
}

static void BM_GcmDecrypt20000_OpenSslSpeed(benchmark::State& state) {
  const char* algorithm = state.range(0) == 128 ? "aes-128-gcm" : "aes-256-gcm";
  for (auto _ : state) {
    double seconds = opensslSpeedSeconds(algorithm, 20000, true);
    if (seconds <= 0) state.SkipWithError("openssl speed gave no figure");
    // The process runs for about a second, so the time of one operation worked out from its rate
    // is reported in place of the elapsed time.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_GcmDecrypt20000_Ours)->Arg(128)->Arg(256);
// One iteration is fixed because the library would otherwise repeat until the reported times add
// up to its minimum. At a few microseconds each, that would mean starting the tool many thousands
// of times.
BENCHMARK(BM_GcmDecrypt20000_OpenSslSpeed)->Arg(128)->Arg(256)->UseManualTime()->Iterations(1);

static void BM_Sha256Message_Ours(benchmark::State& state) {
  std::vector<u8> data = buffer((size_t)state.range(0));
  u8 out[32];
  for (auto _ : state) {
    sha256(out, data.data(), data.size());
    benchmark::DoNotOptimize(out);
  }
}

static void BM_Sha256Message_OpenSslSpeed(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = opensslSpeedSeconds("sha256", (int)state.range(0), false);
    if (seconds <= 0) state.SkipWithError("openssl speed gave no figure");
    state.SetIterationTime(seconds);
  }
}
// The two lengths differ in blocks as well as bytes. SHA-256 adds at least 9 bytes of padding and
// length, so 3 bytes fit one 64-byte block (3 + 9 = 12) while 56 need two (56 + 9 = 65).
BENCHMARK(BM_Sha256Message_Ours)->Arg(3)->Arg(56);
BENCHMARK(BM_Sha256Message_OpenSslSpeed)->Arg(3)->Arg(56)->UseManualTime()->Iterations(1);

// The whole suites as the Test Screen runs them, alone.
static void BM_Sha256TestSuite(benchmark::State& state) {
  // The suite's result is not checked here, only kept alive so that the call stays in the loop; a
  // failing suite would still give a time.
  for (auto _ : state) benchmark::DoNotOptimize(sha256TestSuite());
}
static void BM_AesGcmTestSuite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(testAesGcm());
}
BENCHMARK(BM_Sha256TestSuite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AesGcmTestSuite)->Unit(benchmark::kMicrosecond);
