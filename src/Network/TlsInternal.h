#pragma once
// What the TLS client's component files share; not an interface for callers.
#include "Network/TlsClient.h"

enum TlsContentType : u8 {
  TlsContentChangeCipherSpec = 20,
  TlsContentAlert = 21,
  TlsContentHandshake = 22,
  TlsContentApplicationData = 23,
};

enum TlsHandshakeType : u8 {
  TlsHelloRequest = 0,
  TlsClientHelloMessage = 1,
  TlsServerHelloMessage = 2,
  TlsNewSessionTicket = 4,
  TlsEncryptedExtensions = 8,
  TlsCertificate = 11,
  TlsServerKeyExchange = 12,
  TlsCertificateRequest = 13,
  TlsServerHelloDone = 14,
  TlsCertificateVerify = 15,
  TlsClientKeyExchange = 16,
  TlsFinished = 20,
  TlsKeyUpdate = 24,
  TlsMessageHash = 254,
};

enum TlsAlertDescription : u8 {
  TlsAlertCloseNotify = 0,
  TlsAlertUnexpectedMessage = 10,
  TlsAlertBadRecordMac = 20,
  TlsAlertHandshakeFailure = 40,
  TlsAlertIllegalParameter = 47,
  TlsAlertDecodeError = 50,
  TlsAlertDecryptError = 51,
  TlsAlertProtocolVersion = 70,
  TlsAlertInternalError = 80,
  TlsAlertMissingExtension = 109,
};

enum TlsGroup : u16 { TlsGroupSecp256r1 = 23, TlsGroupX25519 = 29 };

// Bounds-checked reading of server bytes: reads past the end give zeros and
// set overrun, and the position still moves, so length checks can compare it.
struct TlsReader {
  const u8* data;
  i64 length;
  i64 position;
  u32 overrun;
};

inline TlsReader makeTlsReader(const u8* data, i64 length) { return TlsReader{data, length, 0, 0}; }
u8 readTlsU8(TlsReader* r);
u16 readTlsU16(TlsReader* r);
u32 readTlsU24(TlsReader* r);
// A pointer to count bytes at the position, or null (and overrun) when they
// are not all there; the position moves either way.
const u8* readTlsBytes(TlsReader* r, i64 count);

// Failure of the session: endTlsSession with level 2; answers 1 so callers
// can return it.
i32 tlsFail(TlsClient* tls, const String& text, u8 description);
i32 tlsFailText(TlsClient* tls, const char* text, u8 description);

// Both running transcripts take every handshake message.
void hashTlsHandshake(TlsClient* tls, const void* data, i64 length);
// Digest of a copy of the suite's transcript; answers its length (32 or 48).
i64 tlsTranscriptHash(const TlsClient* tls, u8 out[48]);
// HMAC with the suite's hash; answers the length written.
i64 tlsHmac(u32 hashBits, u8* out, const void* key, u64 keyLength, const void* data, u64 dataLength);
inline i64 tlsHashLength(u32 hashBits) { return hashBits == 384 ? 48 : 32; }

// The cipher suites the ClientHello offers, in its order.
extern const u16 TlsOfferedCipherSuites[7];

// Client messages (ClientHello, ClientKeyExchange, alert).
void writeClientHello(TlsClient* tls, ByteWriter* w, const String* serverName);
void writeClientKeyExchange(TlsClient* tls, ByteWriter* w);
void writeAlertRecord(const TlsClient* tls, ByteWriter* w);

// Key shares.
void makeTlsKeyPairs(TlsClient* tls);
i32 tlsPublicKeyParsingAndCalculations(u16 group, u16 keyLength, TlsClient* tls, TlsReader* r);

// TLS 1.3 key schedule.
void startTls13KeySchedule(TlsClient* tls);
void computeTls13HandshakeSecrets(TlsClient* tls);
void deriveTls13HandshakeKeys(TlsClient* tls);
i32 checkTls13ServerFinished(TlsClient* tls, const u8* body, i64 length);
void deriveTls13ApplicationKeys(TlsClient* tls);
void writeTls13ClientFinished(TlsClient* tls, ByteWriter* w);

// TLS 1.2 keys and Finished.
void deriveTls12Keys(TlsClient* tls);
void writeTls12ClientFinished(TlsClient* tls, ByteWriter* w);
i32 checkTls12ServerFinished(TlsClient* tls, const u8* body, i64 length);
void tlsPrf(u32 hashBits, const u8* secret, i64 secretLength, const char* label, const u8* seed, i64 seedLength,
            u8* out, i64 length);

// Record layer. type is the content type; the fixed IV (16 bytes) replaces a
// random CBC IV, or is null.
void writeProtectedRecord(TlsClient* tls, ByteWriter* w, u8 type, const u8* data, i64 length, const u8* fixedIv);
// One TLS 1.3 record: data and inner type sealed with the key and IV given;
// the key's sequence number goes up by one.
void writeTls13Record(ByteWriter* w, u8 innerType, const u8* data, i64 length, const u8 iv[12],
                      const AesKeySchedule* key, u64* sequence);
// Largest plaintext that fits one send slot with any suite's overhead.
enum { TlsMaxPlaintextPerSlot = SendSlotCapacity - 96 };
// Processes every complete record in the receive buffer; 1 when the session
// ended (failure or alert).
i32 processTlsRecords(TlsClient* tls, TlsResult* result);

// Handshake messages of one handshake record's content (reassembled across
// records); 1 when the session ended.
i32 processTlsHandshakeContent(TlsClient* tls, const u8* content, i64 length);

// The fixed CBC IVs of the self-test transcripts.
extern const u8 TlsFixedFinishedIv[16];
extern const u8 TlsFixedApplicationIv[16];
