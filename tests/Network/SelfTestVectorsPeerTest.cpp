// The vectors the AES and curve self-tests hold, checked by other
// implementations: openssl enc for AES-128-CBC, Debian's python3-cryptography
// for AES-GCM, X25519 and ECDH on P-256. The tests read the vectors through
// the self-tests' own accessors, so no copy of them is made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Foundation/MathsPeer.h"
#include "Network/CryptoSelfTest.h"
#include "Network/CryptoTestSupport.h"
#include "Network/PeerProcess.h"

namespace {

std::string hex(const u8* data, i64 length) { return toHex(data, (size_t)length); }

// Answers one line per request line: "gcm key iv aad plaintext" gives
// "ciphertext tag"; "x25519 private" the public value; "x25519dh private
// peer" the shared secret; "p256 private" the point "x y"; "p256dh private
// x y" the shared x. Empty fields are written "-".
const char* CryptographyScript = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

def b(field):
    return b'' if field == '-' else bytes.fromhex(field)

for line in sys.stdin:
    f = line.split()
    if f[0] == 'gcm':
        sealed = AESGCM(b(f[1])).encrypt(b(f[2]), b(f[4]), b(f[3]) or None)
        print(sealed[:-16].hex() or '-', sealed[-16:].hex())
    elif f[0] == 'x25519':
        key = X25519PrivateKey.from_private_bytes(b(f[1]))
        print(key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex())
    elif f[0] == 'x25519dh':
        print(X25519PrivateKey.from_private_bytes(b(f[1])).exchange(X25519PublicKey.from_public_bytes(b(f[2]))).hex())
    elif f[0] == 'p256':
        n = ec.derive_private_key(int(f[1], 16), ec.SECP256R1()).public_key().public_numbers()
        print('%064x %064x' % (n.x, n.y))
    elif f[0] == 'p256dh':
        key = ec.derive_private_key(int(f[1], 16), ec.SECP256R1())
        peer = ec.EllipticCurvePublicNumbers(int(f[2], 16), int(f[3], 16), ec.SECP256R1()).public_key()
        print(key.exchange(ec.ECDH(), peer).hex())
)";

std::string field(const u8* data, i64 length) { return length > 0 ? hex(data, length) : "-"; }

}  // namespace

TEST(SelfTestVectorsPeer, CbcVectorAgreesWithOpensslEnc) {
  const AesSelfTestVectors* v = aesSelfTestVectors();
  std::string plainPath = maths_peer::workFile("cbc-plaintext");
  ASSERT_TRUE(maths_peer::writeText(plainPath, std::string((const char*)v->cbcPlaintext, 32)));
  bool ok = true;
  std::string cipher = maths_peer::run("openssl enc -aes-128-cbc -nopad -K " + hex(v->cbcKey, 16) + " -iv " +
                                  hex(v->cbcIv, 16) + " -in " + plainPath, &ok);
  std::remove(plainPath.c_str());
  ASSERT_TRUE(ok);
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(hex((const u8*)cipher.data(), 32), hex(v->cbcCiphertext, 32));
}

TEST(SelfTestVectorsPeer, GcmAndCurveVectorsAgreeWithPythonCryptography) {
  const AesSelfTestVectors* v = aesSelfTestVectors();
  const EccSelfTestVectors* e = eccSelfTestVectors();
  std::vector<const AesGcmVector*> gcm = {&v->tlsRecord};
  for (const AesGcmVector& c : v->gcmCases) gcm.push_back(&c);
  std::string input;
  for (const AesGcmVector* c : gcm) {
    input += "gcm " + hex(c->key, c->keyLength) + " " + hex(c->iv, 12) + " " +
             field(c->additionalData, c->additionalLength) + " " + field(c->plaintext, c->length) + "\n";
  }
  input += "x25519 " + hex(e->alicePrivate, 32) + "\n";
  input += "x25519 " + hex(e->bobPrivate, 32) + "\n";
  input += "x25519dh " + hex(e->alicePrivate, 32) + " " + hex(e->bobPublic, 32) + "\n";
  input += "p256 " + hex(e->initiatorPrivate, 32) + "\n";
  input += "p256 " + hex(e->responderPrivate, 32) + "\n";
  input += "p256dh " + hex(e->initiatorPrivate, 32) + " " + hex(e->responderPublicX, 32) + " " +
           hex(e->responderPublicY, 32) + "\n";
  std::vector<std::string> lines = runPythonLines(CryptographyScript, input);
  ASSERT_EQ(lines.size(), gcm.size() + 6);
  for (size_t i = 0; i < gcm.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i], field(gcm[i]->ciphertext, gcm[i]->length) + " " + hex(gcm[i]->tag, 16));
  }
  size_t k = gcm.size();
  EXPECT_EQ(lines[k++], hex(e->alicePublic, 32));
  EXPECT_EQ(lines[k++], hex(e->bobPublic, 32));
  EXPECT_EQ(lines[k++], hex(e->sharedSecret, 32));
  EXPECT_EQ(lines[k++], hex(e->initiatorPublicX, 32) + " " + hex(e->initiatorPublicY, 32));
  EXPECT_EQ(lines[k++], hex(e->responderPublicX, 32) + " " + hex(e->responderPublicY, 32));
  EXPECT_EQ(lines[k++], hex(e->sharedX, 32));
}
