#pragma once
// A scripted server for the TLS client: the client runs over a test-mode
// Socket (nothing leaves the process), its records are read from the send
// ring, and the server's bytes, built here with the crypto primitives, are
// put straight into its receive buffer.
#include <string.h>

#include <vector>

#include "Network/HashCommon.h"
#include "Network/Hmac.h"
#include "Network/P256.h"
#include "Network/TlsInternal.h"
#include "Network/TlsTestSupport.h"
#include "Network/X25519.h"

typedef std::vector<u8> Bytes;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes be16(u32 v) { return {(u8)(v >> 8), (u8)v}; }
inline Bytes be24(u32 v) { return {(u8)(v >> 16), (u8)(v >> 8), (u8)v}; }
inline Bytes filled(size_t n, u8 value) { return Bytes(n, value); }
inline Bytes tlsRecord(u8 type, const Bytes& body) { return Bytes{type, 3, 3} + be16((u32)body.size()) + body; }
inline Bytes handshakeMessage(u8 type, const Bytes& body) { return Bytes{type} + be24((u32)body.size()) + body; }
inline Bytes extension(u16 type, const Bytes& data) { return be16(type) + be16((u32)data.size()) + data; }
inline Bytes x25519Share(const u8 key[32]) { return extension(51, be16(29) + be16(32) + Bytes(key, key + 32)); }
inline Bytes versionTls13() { return extension(43, be16(0x0304)); }

inline Bytes serverHelloBody(const Bytes& random, u16 suite, const Bytes& extensions, u16 legacyVersion = 0x0303) {
  Bytes body = be16(legacyVersion) + random + Bytes{32} + filled(32, 0xAB) + be16(suite) + Bytes{0};
  return body + be16((u32)extensions.size()) + extensions;
}

struct TlsHarness : TlsSession {
  MovableClock clock;

  TlsHarness() {
    socket->testMode = 1;
    socket->mode = SocketModeTcpClient;
  }

  // Every record the client has queued since the last call.
  std::vector<Bytes> takeSent() {
    std::vector<Bytes> records;
    while (socket->readIndex != socket->writeIndex) {
      SendSlot* slot = &socket->sendRing[socket->readIndex];
      records.push_back(Bytes(slot->data, slot->data + slot->writer.position));
      socket->readIndex = (u8)((socket->readIndex + 1) % SendRingSlotCount);
    }
    return records;
  }

  // A fresh session that has sent its ClientHello; answers the handshake
  // message (without the record header).
  Bytes startHandshake() {
    resetTlsClient(tls);
    tls->state = TlsStateClientHelloPending;
    tls->resetTime -= 1000000;
    step();
    std::vector<Bytes> sent = takeSent();
    if (sent.size() != 1 || sent[0].size() < 5) return {};
    return Bytes(sent[0].begin() + 5, sent[0].end());
  }

  void feed(const Bytes& bytes) {
    memcpy(tls->receiveBuffer + tls->receiveCount, bytes.data(), bytes.size());
    tls->receiveCount += (i64)bytes.size();
  }
  TlsResult feedAndStep(const Bytes& bytes) {
    feed(bytes);
    return step();
  }
};

// The server half of a TLS 1.3 handshake with TLS_AES_128_GCM_SHA256.
struct Tls13Server {
  Sha256Context transcript;
  u8 handshakeSecret[32];
  u8 clientSecret[32];
  u8 serverSecret[32];
  u8 serverIv[12];
  AesKeySchedule serverKey;
  u64 serverSequence = 0;
  u8 applicationIv[12];
  AesKeySchedule applicationKey;
  u64 applicationSequence = 0;

  Tls13Server() { sha256Init(&transcript); }
  void hash(const Bytes& message) { sha256Update(&transcript, message.data(), message.size()); }
  void transcriptHash(u8 out[32]) const { sha256Final(out, &transcript); }

  // After a HelloRetryRequest the first ClientHello is replaced by its digest.
  void replaceWithMessageHash() {
    u8 digest[32];
    sha256Final(digest, &transcript);
    sha256Init(&transcript);
    hash(Bytes{254, 0, 0, 32} + Bytes(digest, digest + 32));
  }

  static void trafficKey(const u8 secret[32], u8 iv[12], AesKeySchedule* key) {
    hkdfExpandLabelSha256(secret, "iv", nullptr, 0, iv, 12);
    u8 bytes[16];
    hkdfExpandLabelSha256(secret, "key", nullptr, 0, bytes, 16);
    expandAesKey(key, 16, bytes);
  }

  // Once ClientHello and ServerHello are in the transcript.
  void deriveHandshakeKeys(const u8 shared[32]) {
    u8 zeros[32] = {};
    u8 early[32], derived[32], emptyHash[32], hash[32];
    hmacSha256(early, zeros, 32, zeros, 32);
    sha256(emptyHash, "", 0);
    hkdfExpandLabelSha256(early, "derived", emptyHash, 32, derived, 32);
    hmacSha256(handshakeSecret, derived, 32, shared, 32);
    transcriptHash(hash);
    hkdfExpandLabelSha256(handshakeSecret, "c hs traffic", hash, 32, clientSecret, 32);
    hkdfExpandLabelSha256(handshakeSecret, "s hs traffic", hash, 32, serverSecret, 32);
    trafficKey(serverSecret, serverIv, &serverKey);
  }

  // Once the server Finished is in the transcript.
  void deriveApplicationKeys() {
    u8 zeros[32] = {};
    u8 emptyHash[32], derived[32], master[32], hash[32], secret[32];
    sha256(emptyHash, "", 0);
    hkdfExpandLabelSha256(handshakeSecret, "derived", emptyHash, 32, derived, 32);
    hmacSha256(master, derived, 32, zeros, 32);
    transcriptHash(hash);
    hkdfExpandLabelSha256(master, "s ap traffic", hash, 32, secret, 32);
    trafficKey(secret, applicationIv, &applicationKey);
  }

  Bytes finishedBody(const u8 trafficSecret[32]) const {
    u8 key[32], hash[32], mac[32];
    hkdfExpandLabelSha256(trafficSecret, "finished", nullptr, 0, key, 32);
    transcriptHash(hash);
    hmacSha256(mac, key, 32, hash, 32);
    return Bytes(mac, mac + 32);
  }

  static Bytes seal(u8 innerType, const Bytes& content, size_t padding, const u8 iv[12], const AesKeySchedule* key,
                    u64* sequence) {
    Bytes plain = content + Bytes{innerType} + filled(padding, 0);
    Bytes record = Bytes{23, 3, 3} + be16((u32)(plain.size() + 16)) + plain + filled(16, 0);
    u8 nonce[12];
    memcpy(nonce, iv, 12);
    for (int i = 0; i < 8; i++) nonce[4 + i] ^= (u8)(*sequence >> (56 - 8 * i));
    encryptAesGcm(record.data() + 5 + plain.size(), record.data() + 5, record.data() + 5, (i64)plain.size(), nonce,
                  record.data(), 5, key);
    *sequence += 1;
    return record;
  }
  Bytes sealHandshake(const Bytes& content, size_t padding = 0) {
    return seal(22, content, padding, serverIv, &serverKey, &serverSequence);
  }
  Bytes sealApplication(u8 type, const Bytes& content, size_t padding = 0) {
    return seal(type, content, padding, applicationIv, &applicationKey, &applicationSequence);
  }
};

// The body of a ClientHello handshake message's extension, found by walking
// past the random, session id, suites and compression methods; false when it
// is absent.
inline bool findExtension(const Bytes& clientHello, u16 wanted, size_t* start, size_t* length) {
  size_t p = 4 + 2 + 32;
  p += 1 + clientHello[p];
  p += 2 + ((clientHello[p] << 8) | clientHello[p + 1]);
  p += 1 + clientHello[p];
  size_t end = p + 2 + ((clientHello[p] << 8) | clientHello[p + 1]);
  p += 2;
  while (p + 4 <= end) {
    u16 type = (u16)((clientHello[p] << 8) | clientHello[p + 1]);
    size_t n = (clientHello[p + 2] << 8) | clientHello[p + 3];
    if (type == wanted) {
      *start = p + 4;
      *length = n;
      return true;
    }
    p += 4 + n;
  }
  return false;
}

inline bool hasExtension(const Bytes& clientHello, u16 wanted) {
  size_t start, length;
  return findExtension(clientHello, wanted, &start, &length);
}

// The key share the ClientHello offers for group, empty when there is none.
inline Bytes clientKeyShare(const Bytes& clientHello, u16 group) {
  size_t start, length;
  if (!findExtension(clientHello, 51, &start, &length)) return {};
  for (size_t q = start + 2; q + 4 <= start + length;) {
    u16 g = (u16)((clientHello[q] << 8) | clientHello[q + 1]);
    size_t n = (clientHello[q + 2] << 8) | clientHello[q + 3];
    if (g == group) return Bytes(clientHello.begin() + (long)q + 4, clientHello.begin() + (long)(q + 4 + n));
    q += 4 + n;
  }
  return {};
}
