// Secrets of both versions: the TLS 1.3 key schedule without pre-shared keys,
// the TLS 1.2 PRF, master secret and key block, and every Finished message.
#include <string.h>

#include "Network/ConstantTime.h"
#include "Network/Hmac.h"
#include "Network/TlsInternal.h"

// Context for the "derived" label, which TLS 1.3 binds to the hash of no messages; each digest
// size has its own table.
static const u8 EmptyHash256[32] = {0xE3, 0xB0, 0xC4, 0x42, 0x98, 0xFC, 0x1C, 0x14, 0x9A, 0xFB, 0xF4,
                                    0xC8, 0x99, 0x6F, 0xB9, 0x24, 0x27, 0xAE, 0x41, 0xE4, 0x64, 0x9B,
                                    0x93, 0x4C, 0xA4, 0x95, 0x99, 0x1B, 0x78, 0x52, 0xB8, 0x55};
static const u8 EmptyHash384[48] = {0x38, 0xB0, 0x60, 0xA7, 0x51, 0xAC, 0x96, 0x38, 0x4C, 0xD9, 0x32, 0x7E,
                                    0xB1, 0xB1, 0xE3, 0x6A, 0x21, 0xFD, 0xB7, 0x11, 0x14, 0xBE, 0x07, 0x43,
                                    0x4C, 0x0C, 0xC7, 0xBF, 0x63, 0xF6, 0xE1, 0xDA, 0x27, 0x4E, 0xDE, 0xBF,
                                    0xE7, 0x6F, 0x65, 0xFB, 0xD5, 0x1A, 0xD2, 0xF1, 0x48, 0x98, 0xB9, 0x5B};

// Both running hashes take the bytes, because the first messages go in before the server has
// picked a suite. Order matters: each Finished value covers what was added before it.
void hashTlsHandshake(TlsClient* tls, const void* data, i64 length) {
  sha256Update(&tls->transcript256, data, (u64)length);
  sha384Update(&tls->transcript384, data, (u64)length);
}

// Writes the digest of the handshake so far and returns its size. The client is const, so the
// running hash stays open and later messages can still be added.
i64 tlsTranscriptHash(const TlsClient* tls, u8 out[48]) {
  if (tls->hashBits == 384) {
    sha384Final(out, &tls->transcript384);
    return 48;
  }
  sha256Final(out, &tls->transcript256);
  return 32;
}

static const HashDescriptor* suiteHash(u32 hashBits) { return hashBits == 384 ? &Sha384Hash : &Sha256Hash; }

i64 tlsHmac(u32 hashBits, u8* out, const void* key, u64 keyLength, const void* data, u64 dataLength) {
  const HashDescriptor* hash = suiteHash(hashBits);
  hmac(hash, out, key, keyLength, data, dataLength);
  return hash->digestLength;
}

static void expandLabel(u32 hashBits, const u8* secret, const char* label, const u8* context, i64 contextLength,
                        u8* out, i64 length) {
  hkdfExpandLabel(suiteHash(hashBits), secret, label, context, (u8)contextLength, out, (u64)length);
}

// ---- TLS 1.3 ----------------------------------------------------------------------

void startTls13KeySchedule(TlsClient* tls) {
  // Without a pre-shared key the extract step takes a zero key and zero input, each as long as the
  // digest. hashBits isn't consulted, so both variants are ready before a suite is known.
  u8 zeros[48] = {};
  u8 early[48];
  hmacSha256(early, zeros, 32, zeros, 32);
  hkdfExpandLabelSha256(early, "derived", EmptyHash256, 32, tls->derivedSecret256, 32);
  hmacSha384(early, zeros, 48, zeros, 48);
  hkdfExpandLabelSha384(early, "derived", EmptyHash384, 48, tls->derivedSecret384, 48);
}

// The HKDF extract step that mixes in the ECDHE secret: the derived secret is the HMAC key,
// sharedSecret the data. It needs startTls13KeySchedule to have run and sharedSecretLength to be
// set.
void computeTls13HandshakeSecrets(TlsClient* tls) {
  hmacSha256(tls->handshakeSecret256, tls->derivedSecret256, 32, tls->sharedSecret, tls->sharedSecretLength);
  hmacSha384(tls->handshakeSecret384, tls->derivedSecret384, 48, tls->sharedSecret, tls->sharedSecretLength);
}

static u8* handshakeSecret(TlsClient* tls) {
  return tls->hashBits == 384 ? tls->handshakeSecret384 : tls->handshakeSecret256;
}
static u8* clientHandshakeSecret(TlsClient* tls) {
  return tls->hashBits == 384 ? tls->clientHandshakeSecret384 : tls->clientHandshakeSecret256;
}
static u8* serverHandshakeSecret(TlsClient* tls) {
  return tls->hashBits == 384 ? tls->serverHandshakeSecret384 : tls->serverHandshakeSecret256;
}

static void trafficKey(TlsClient* tls, const u8* secret, u8 iv[12], AesKeySchedule* key) {
  expandLabel(tls->hashBits, secret, "iv", nullptr, 0, iv, 12);
  u8 keyBytes[32];
  expandLabel(tls->hashBits, secret, "key", nullptr, 0, keyBytes, tls->aesKeyLength);
  expandAesKey(key, (i32)tls->aesKeyLength, keyBytes);
  memset(keyBytes, 0, sizeof keyBytes);
}

// The transcript must end with the ServerHello here, since its hash is the context of both traffic
// secrets. Those stay in the client because finishedVerifyData expands its keys from them later.
void deriveTls13HandshakeKeys(TlsClient* tls) {
  u8 hash[48];
  i64 length = tlsTranscriptHash(tls, hash);
  expandLabel(tls->hashBits, handshakeSecret(tls), "c hs traffic", hash, length, clientHandshakeSecret(tls), length);
  expandLabel(tls->hashBits, handshakeSecret(tls), "s hs traffic", hash, length, serverHandshakeSecret(tls), length);
  trafficKey(tls, clientHandshakeSecret(tls), tls->clientHandshakeIv, &tls->clientHandshakeKey);
  trafficKey(tls, serverHandshakeSecret(tls), tls->serverHandshakeIv, &tls->serverHandshakeKey);
}

// An HMAC over the transcript as it stands, keyed with a "finished" key expanded from one side's
// handshake traffic secret. The caller picks the moment: the Finished being made or checked must
// not be hashed yet.
static i64 finishedVerifyData(TlsClient* tls, const u8* trafficSecret, u8 out[48]) {
  i64 length = tlsHashLength(tls->hashBits);
  u8 finishedKey[48];
  expandLabel(tls->hashBits, trafficSecret, "finished", nullptr, 0, finishedKey, length);
  u8 hash[48];
  tlsTranscriptHash(tls, hash);
  tlsHmac(tls->hashBits, out, finishedKey, (u64)length, hash, (u64)length);
  memset(finishedKey, 0, sizeof finishedKey);
  return length;
}

i32 checkTls13ServerFinished(TlsClient* tls, const u8* body, i64 length) {
  u8 expected[48];
  i64 expectedLength = finishedVerifyData(tls, serverHandshakeSecret(tls), expected);
  // The length is compared first, so constantTimeEqual reads no more of body than the message
  // holds.
  if (length != expectedLength || !constantTimeEqual(body, expected, expectedLength))
    return tlsFailText(tls, "Server Finished verify data did not match what we hashed", TlsAlertDecryptError);
  return 0;
}

// Call this once the server's Finished is in the transcript and before any client message follows:
// the application secrets cover the handshake up to there, and writeTls13ClientFinished may hash a
// Certificate.
void deriveTls13ApplicationKeys(TlsClient* tls) {
  i64 length = tlsHashLength(tls->hashBits);
  u8 hash[48];
  tlsTranscriptHash(tls, hash);
  u8 derived[48];
  expandLabel(tls->hashBits, handshakeSecret(tls), "derived", tls->hashBits == 384 ? EmptyHash384 : EmptyHash256,
              length, derived, length);
  u8 zeros[48] = {};
  u8 master[48];
  // No new key material enters at this stage, so the extract step for the master secret gets zeros
  // as its data.
  tlsHmac(tls->hashBits, master, derived, (u64)length, zeros, (u64)length);
  u8 secret[48];
  expandLabel(tls->hashBits, master, "c ap traffic", hash, length, secret, length);
  trafficKey(tls, secret, tls->clientApplicationIv, &tls->clientApplicationKey);
  expandLabel(tls->hashBits, master, "s ap traffic", hash, length, secret, length);
  trafficKey(tls, secret, tls->serverApplicationIv, &tls->serverApplicationKey);
  memset(master, 0, sizeof master);
  memset(secret, 0, sizeof secret);
}

void writeTls13ClientFinished(TlsClient* tls, ByteWriter* w) {
  // A certificate request must be answered even with none to offer: the reply echoes the request's
  // context and carries an empty list.
  if (tls->certificateRequested) {
    u8 certificate[4 + 1 + 255 + 3];
    u8 n = tls->certificateRequestContextLength;
    certificate[0] = TlsCertificate;
    certificate[1] = 0;
    certificate[2] = 0;
    // The body is the context length byte, the context and three zero bytes of list length. With
    // no context that is 4, and the whole message is 8 bytes.
    certificate[3] = (u8)(n + 4);
    certificate[4] = n;
    memcpy(certificate + 5, tls->certificateRequestContext, n);
    memset(certificate + 5 + n, 0, 3);
    // Hashed before finishedVerifyData runs below, since the client's Finished has to cover this
    // message.
    hashTlsHandshake(tls, certificate, 8 + n);
    writeTls13Record(w, TlsContentHandshake, certificate, 8 + n, tls->clientHandshakeIv, &tls->clientHandshakeKey,
                     &tls->clientHandshakeSequence);
  }
  u8 message[4 + 48];
  i64 length = finishedVerifyData(tls, clientHandshakeSecret(tls), message + 4);
  message[0] = TlsFinished;
  message[1] = 0;
  message[2] = 0;
  message[3] = (u8)length;
  writeTls13Record(w, TlsContentHandshake, message, 4 + length, tls->clientHandshakeIv, &tls->clientHandshakeKey,
                   &tls->clientHandshakeSequence);
}

// ---- TLS 1.2 ----------------------------------------------------------------------

void tlsPrf(u32 hashBits, const u8* secret, i64 secretLength, const char* label, const u8* seed, i64 seedLength,
            u8* out, i64 length) {
  // label + seed, then A(i) + label + seed for each output block.
  u8 buffer[48 + 64 + 96];
  i64 labelLength = (i64)strlen(label);
  i64 hashLength = tlsHashLength(hashBits);
  // A label and seed of more than 160 bytes leave out untouched, with no error. The longest pair
  // in this file is 77 bytes: a 13-byte label and 64 bytes of randoms.
  if (labelLength + seedLength > 64 + 96) return;
  // Label and seed sit at hashLength, so each round can copy the current A(i) in front without
  // moving them.
  memcpy(buffer + hashLength, label, (size_t)labelLength);
  memcpy(buffer + hashLength + labelLength, seed, (size_t)seedLength);
  i64 labelSeedLength = labelLength + seedLength;
  u8 a[48];
  tlsHmac(hashBits, a, secret, (u64)secretLength, buffer + hashLength, (u64)labelSeedLength);
  for (i64 done = 0; done < length; done += hashLength) {
    memcpy(buffer, a, (size_t)hashLength);
    u8 block[48];
    tlsHmac(hashBits, block, secret, (u64)secretLength, buffer, (u64)(hashLength + labelSeedLength));
    // For 48 bytes with SHA-256 the loop runs twice: the first round takes 32 bytes, the second
    // the remaining 16.
    i64 take = length - done < hashLength ? length - done : hashLength;
    memcpy(out + done, block, (size_t)take);
    tlsHmac(hashBits, a, secret, (u64)secretLength, a, (u64)hashLength);
  }
}

void deriveTls12Keys(TlsClient* tls) {
  u8 randoms[64];
  // The extended form binds the master secret to the handshake hash instead of the two randoms, so
  // the ClientKeyExchange must already be in the transcript.
  if (tls->extendedMasterSecret) {
    u8 sessionHash[48];
    i64 length = tlsTranscriptHash(tls, sessionHash);
    tlsPrf(tls->hashBits, tls->sharedSecret, tls->sharedSecretLength, "extended master secret", sessionHash, length,
           tls->masterSecret, 48);
  } else {
    memcpy(randoms, tls->clientRandom, 32);
    memcpy(randoms + 32, tls->serverRandom, 32);
    tlsPrf(tls->hashBits, tls->sharedSecret, tls->sharedSecretLength, "master secret", randoms, 64,
           tls->masterSecret, 48);
  }
  // Key expansion wants the server's random first, the reverse of the master secret's order;
  // otherwise the two sides would get different keys.
  memcpy(randoms, tls->serverRandom, 32);
  memcpy(randoms + 32, tls->clientRandom, 32);
  // Covers the largest split below: two 48-byte MAC keys and two 32-byte AES keys take 160 bytes.
  u8 keyBlock[192];
  tlsPrf(tls->hashBits, tls->masterSecret, 48, "key expansion", randoms, 64, keyBlock, 192);
  u8* p = keyBlock;
  if (tls->cipherMode == TlsCipherCbc) {
    memcpy(tls->clientMacKey, p, tls->macLength);
    p += tls->macLength;
    memcpy(tls->serverMacKey, p, tls->macLength);
    p += tls->macLength;
  }
  expandAesKey(&tls->clientWriteKey, (i32)tls->aesKeyLength, p);
  p += tls->aesKeyLength;
  expandAesKey(&tls->serverWriteKey, (i32)tls->aesKeyLength, p);
  p += tls->aesKeyLength;
  // GCM takes a 4-byte salt per side as the fixed part of its nonce. CBC needs nothing more, since
  // its records carry their own IV.
  if (tls->cipherMode == TlsCipherGcm) {
    memcpy(tls->clientSalt, p, 4);
    memcpy(tls->serverSalt, p + 4, 4);
  }
  memset(keyBlock, 0, sizeof keyBlock);
}

void writeTls12ClientFinished(TlsClient* tls, ByteWriter* w) {
  u8 hash[48];
  i64 hashLength = tlsTranscriptHash(tls, hash);
  u8 message[16] = {TlsFinished, 0, 0, 12};
  tlsPrf(tls->hashBits, tls->masterSecret, 48, "client finished", hash, hashLength, message + 4, 12);
  writeProtectedRecord(tls, w, TlsContentHandshake, message, 16, tls->fixedIvs ? TlsFixedFinishedIv : nullptr);
  // The server's Finished covers this message too, so it joins the transcript, but only after its
  // own verify data is made.
  hashTlsHandshake(tls, message, 16);
}

i32 checkTls12ServerFinished(TlsClient* tls, const u8* body, i64 length) {
  if (length != 12)
    return tlsFailText(tls, "The Server handshake finished verify data field should be 12 bytes long",
                       TlsAlertDecodeError);
  // This hash must include the client's Finished and leave out the server's, so the check runs
  // before the received message is hashed.
  u8 hash[48];
  i64 hashLength = tlsTranscriptHash(tls, hash);
  u8 expected[12];
  tlsPrf(tls->hashBits, tls->masterSecret, 48, "server finished", hash, hashLength, expected, 12);
  if (!constantTimeEqual(body, expected, 12))
    return tlsFailText(tls, "Server Finished verify data did not match what we hashed", TlsAlertDecryptError);
  return 0;
}
