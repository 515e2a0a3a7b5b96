#pragma once
// The certificates of the server authentication tests, made by OpenSSL's
// command-line tools (make_test_certificates.sh) once per build folder.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CryptoTestSupport.h"
#include "Network/ServerAuthentication.h"

inline const std::string& testCertificateDir() {
  static std::string dir;
  if (dir.empty()) {
    std::string path = std::string(SORVANE_BINARY_DIR) + "/test-certificates";
    std::string command =
        "bash '" + std::string(SORVANE_SOURCE_DIR) + "/tests/Network/make_test_certificates.sh' '" + path + "'";
    if (system(command.c_str()) != 0) throw std::runtime_error("making the test certificates failed");
    dir = path;
  }
  return dir;
}

inline Bytes readTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return Bytes(s.begin(), s.end());
}

// DER of a test certificate by name; the bytes stay put for the whole run.
inline const Bytes& testCertificate(const std::string& name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, readTestFile(testCertificateDir() + "/" + name + ".der")).first;
  return it->second;
}

inline std::string testPath(const std::string& file) { return testCertificateDir() + "/" + file; }

// Adds a certificate to the process-wide trust store the TLS client checks
// servers against, once; the store is then ready.
inline void trustTestCertificate(const Bytes& der) {
  TrustStore* store = getTrustStore();
  bool present = false;
  for (i32 i = 0; i < store->anchorCount; i++) {
    present |=
        store->anchors[i].derLength == (i64)der.size() && memcmp(store->anchors[i].der, der.data(), der.size()) == 0;
  }
  if (!present && !addTrustAnchor(store, der.data(), (i64)der.size())) throw std::runtime_error("unreadable anchor");
  store->state = TrustStoreReady;
}

// The process-wide store with the two test roots among its anchors.
inline TrustStore* testTrustStore() {
  trustTestCertificate(testCertificate("root"));
  trustTestCertificate(testCertificate("ec-root"));
  return getTrustStore();
}

// A Certificate handshake body of either version holding the named DERs.
inline Bytes certificateMessage(const std::vector<Bytes>& ders, bool tls13) {
  Bytes list;
  for (const Bytes& der : ders) {
    list.push_back((u8)(der.size() >> 16));
    list.push_back((u8)(der.size() >> 8));
    list.push_back((u8)der.size());
    list.insert(list.end(), der.begin(), der.end());
    if (tls13) list.insert(list.end(), {0, 0});
  }
  Bytes body;
  if (tls13) body.push_back(0);
  body.push_back((u8)(list.size() >> 16));
  body.push_back((u8)(list.size() >> 8));
  body.push_back((u8)list.size());
  body.insert(body.end(), list.begin(), list.end());
  return body;
}

// Signs with a test key as the TLS scheme says (PSS salts are the digest's
// length, as TLS requires).
inline Bytes signWithTestKey(const std::string& keyName, u16 scheme, const Bytes& content) {
  FILE* file = fopen(testPath(keyName + ".key").c_str(), "r");
  if (!file) throw std::runtime_error("no key " + keyName);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  fclose(file);
  const EVP_MD* md = (scheme & 0xFF00) == 0x0500 || scheme == 0x0805   ? EVP_sha384()
                     : (scheme & 0xFF00) == 0x0600 || scheme == 0x0806 ? EVP_sha512()
                                                                       : EVP_sha256();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit(ctx, &pctx, md, nullptr, key);
  if ((scheme & 0xFF00) == 0x0800) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
  }
  size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, content.data(), content.size());
  Bytes sig(length);
  EVP_DigestSign(ctx, sig.data(), &length, content.data(), content.size());
  sig.resize(length);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return sig;
}
