// The client's ECDHE key pairs and the server's key share.
#include <string.h>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/ConstantTime.h"
#include "Network/P256.h"
#include "Network/TlsInternal.h"
#include "Network/X25519.h"
#include "OsLayer/OsLayer.h"

// Shared by every TlsClient and kept until a key exchange has used it, so
// sessions that settle on x25519 never pay for a secp256r1 multiplication.
static struct {
  // The private key doubles as the mark of an empty cache. x and y keep the byte order of the
  // limbs, not the big-endian order of the wire.
  u8 privateKey[32];
  u8 x[32];
  u8 y[32];
} cachedP256KeyPair;

// Eight zero bytes at the front of the private key mean that no pair is held. A real key that
// began so would merely be replaced by a new one.
static bool p256CacheEmpty() {
  u64 head = 0;
  memcpy(&head, cachedP256KeyPair.privateKey, 8);
  return head == 0;
}

// Makes both pairs up front, as the group isn't known until the server answers. Failure shows just
// in randomFailed while the function runs on, so a caller must test that before using the keys.
void makeTlsKeyPairs(TlsClient* tls) {
  if (p256CacheEmpty()) {
    ProfilingScope scope("Generate secp256r1 key for TLS");
    u8 privateKey[32];
    EcPoint publicKey;
    if (generateRandomNumber(privateKey, &secp256r1Curve) == 0 &&
        scalePoint(&publicKey, (const u32*)privateKey, &secp256r1Curve.g, &secp256r1Curve) == 0) {
      // The cache is filled after both steps have succeeded, so a failed attempt leaves it empty
      // and the next call tries again.
      memcpy(cachedP256KeyPair.privateKey, privateKey, 32);
      memcpy(cachedP256KeyPair.x, publicKey.x.limbs, 32);
      memcpy(cachedP256KeyPair.y, publicKey.y.limbs, 32);
    } else {
      tls->randomFailed = 1;
    }
    memset(privateKey, 0, sizeof privateKey);
  }
  memcpy(tls->p256PrivateKey, cachedP256KeyPair.privateKey, 32);
  memcpy(tls->p256PublicX, cachedP256KeyPair.x, 32);
  memcpy(tls->p256PublicY, cachedP256KeyPair.y, 32);

  if (!osRandomBytes(tls->x25519PrivateKey, 32)) tls->randomFailed = 1;
  u8 scalar[32];
  // The multiplication works on a copy, so the stored private key stays as it was for the later
  // exchange.
  memcpy(scalar, tls->x25519PrivateKey, 32);
  x25519(tls->x25519PublicKey, scalar, X25519BasePoint);
  memset(scalar, 0, sizeof scalar);
}

static i32 failOffCurve(TlsClient* tls, u16 group, const u8* x, const u8* y) {
  String text = emptyString();
  FormatHex hex{group, 4};
  FormatBytes xBytes{x, 32};
  FormatBytes yBytes{y, 32};
  void* arguments[] = {&hex, &xBytes, &yBytes};
  const u32 kinds[] = {FormatArgHex, FormatArgHexBytes, FormatArgHexBytes};
  formatArgs(&text, "Elliptic Curve point provided by the server isn't on the curve Group:0x@, x:@, y:@", arguments,
             kinds, 3);
  return tlsFail(tls, text, TlsAlertDecryptError);
}

// key must hold 65 bytes, which the caller has checked: the format byte 4, then x and y of 32
// bytes each.
static i32 p256Exchange(TlsClient* tls, const u8* key) {
  // This session keeps its copy; the next reset makes a new pair.
  memset(&cachedP256KeyPair, 0, sizeof cachedP256KeyPair);
  if (key[0] != 4) {
    String text = emptyString();
    formatHex(&text, "Legacy version byte should be 4. Found 0x@", key[0], 2);
    return tlsFail(tls, text, TlsAlertDecodeError);
  }
  EcPoint peer;
  peer.x = uint256FromBigEndian(key + 1);
  peer.y = uint256FromBigEndian(key + 33);
  // This has to come before the multiplication: scaling a point that is off the curve can give
  // away parts of the private key.
  if (!isPointOnCurve(&peer, &secp256r1Curve)) return failOffCurve(tls, TlsGroupSecp256r1, key + 1, key + 33);
  u32 scalar[8];
  memcpy(scalar, tls->p256PrivateKey, 32);
  EcPoint product;
  i32 infinity = scalePoint(&product, scalar, &peer, &secp256r1Curve);
  memset(scalar, 0, sizeof scalar);
  if (infinity)
    return tlsFailText(tls,
                       "Elliptic Curve Point scaling resulted in the point at infinity. Unlucky. Try again with new "
                       "numbers.",
                       TlsAlertDecryptError);
  // The ECDH secret is the x coordinate alone, in big-endian order.
  uint256ToBigEndian(tls->sharedSecret, &product.x);
  memset(&product, 0, sizeof product);
  return 0;
}

i32 tlsPublicKeyParsingAndCalculations(u16 group, u16 keyLength, TlsClient* tls, TlsReader* r) {
  ProfilingScope scope("TLS public Key parsing and calculations");
  tls->negotiatedGroup = group;
  tls->keyShareTime = programClock();
  const u8* key = readTlsBytes(r, keyLength);
  bool supported = (group == TlsGroupSecp256r1 && keyLength == 65) || (group == TlsGroupX25519 && keyLength == 32);
  if (!supported) {
    String text = emptyString();
    formatHexInt(&text, "Unsupported public key cryptography algorithm. Group 0x@, Length @", group, 4, keyLength);
    return tlsFail(tls, text, TlsAlertHandshakeFailure);
  }
  // A null key means the input ran out. The group test comes first, so an unsupported group is
  // reported as such even then.
  if (!key) return tlsFailText(tls, "Parsed beyond the end of the handshake", TlsAlertInternalError);
  if (group == TlsGroupSecp256r1) {
    if (p256Exchange(tls, key)) return 1;
  } else {
    u8 scalar[32];
    memcpy(scalar, tls->x25519PrivateKey, 32);
    x25519(tls->sharedSecret, scalar, key);
    memset(scalar, 0, sizeof scalar);
  }
  // A low-order x25519 point from the server would make the secret known to all.
  if (constantTimeIsZero(tls->sharedSecret, 32))
    return tlsFailText(tls, "The key exchange gave an all-zero shared secret: the server's key share is invalid",
                       TlsAlertIllegalParameter);
  tls->sharedSecretLength = 32;
  // Runs without a look at the version. TLS 1.2 takes its keys from sharedSecret directly, in
  // deriveTls12Keys.
  computeTls13HandshakeSecrets(tls);
  return 0;
}
