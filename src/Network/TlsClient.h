#pragma once
// The TLS 1.3 / TLS 1.2 client over one TCP-client Socket. Never blocks: the
// caller calls tlsClient once per frame; each call makes one pass of sending
// and one of receiving and hands back the application data that arrived.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"
#include "Network/Aes.h"
#include "Network/Hash.h"
#include "Network/Socket.h"

struct TlsVerificationInput;
struct TlsServerVerdict;

enum {
  // Raw records as they arrive: room for several whole records (16,645
  // bytes at most each), so one socket read takes as many as a frame's
  // download work can open, and a record is never longer than the buffer.
  TlsReceiveBufferSize = 65536,
  // The application data opened from one call's records: never more than
  // the records' own bytes.
  TlsPlaintextBufferSize = TlsReceiveBufferSize,
  TlsSendQueueBlockCount = 8,
  TlsSendBlockCapacity = 16384,
  // One server handshake message, header included, reassembled from its
  // records; certificate chains are the large ones.
  TlsHandshakeMessageCapacity = 65536,
  TlsCookieCapacity = 2048,
};

enum TlsState : u32 {
  TlsStateReset = 0,
  TlsStateIdle = 1,
  TlsStateFailed = 2,  // alert pending
  TlsStateClosed = 3,  // alert sent, or the server's alert received
  TlsStateClientHelloPending = 4,
  TlsStateServerFlight = 5,
  TlsStateKeyExchangePending = 6,      // TLS 1.2: ServerHelloDone read
  TlsStateChangeCipherSpecPending = 7,
  TlsStateFinishedPending = 8,
  TlsStateAwaitChangeCipherSpec = 9,   // TLS 1.2
  TlsStateAwaitServerFinished = 10,    // TLS 1.2
  TlsStateEstablished = 11,
};

enum TlsCipherMode : u32 { TlsCipherGcm = 0, TlsCipherCbc = 1 };

// The next server handshake message the client will take; anything else ends
// the session, so no message the server must send can be left out.
enum TlsServerStep : u32 {
  TlsExpectServerHello = 0,
  TlsExpectEncryptedExtensions = 1,  // TLS 1.3
  TlsExpectCertificate = 2,
  TlsExpectCertificateVerify = 3,    // TLS 1.3
  TlsExpectServerKeyExchange = 4,    // TLS 1.2
  TlsExpectServerHelloDone = 5,      // TLS 1.2
  TlsExpectFinished = 6,
  TlsExpectPostHandshake = 7,
};

struct TlsClient {
  // resetTlsClient zeroes from here up to and including receiveCount.
  String status;
  u32 state;
  AddressRecord serverAddress;
  u32 tls13;
  u8 clientRandom[32];
  u8 sessionId[32];
  i64 statusTime;
  u8 alertLevel;
  u8 alertDescription;
  i64 resetTime;
  // secp256r1 numbers little-endian (P256.h's digit order); x25519 as RFC 7748 strings.
  u8 p256PrivateKey[32];
  u8 p256PublicX[32];
  u8 p256PublicY[32];
  u8 x25519PrivateKey[32];
  u8 x25519PublicKey[32];
  i64 keyShareTime;
  u32 aesKeyLength;
  u32 hashBits;
  u32 cipherMode;
  Sha256Context transcript256;
  Sha512Context transcript384;
  u32 fixedIvs;
  // The replayed self-test transcripts come from a throwaway recording
  // server whose certificate is no authority's: the self-test puts its own
  // check here after each reset. Null (always, in production) is
  // verifyTlsServer.
  i32 (*replayVerification)(const TlsVerificationInput* proof, TlsServerVerdict* verdict);
  u8 serverRandom[32];
  u32 extendedMasterSecret;
  u32 encryptThenMac;
  u16 negotiatedGroup;
  u8 sharedSecretLength;
  u8 sharedSecret[32];
  u8 masterSecret[48];
  u32 macLength;
  u8 clientMacKey[64];
  u8 serverMacKey[64];
  AesKeySchedule clientWriteKey;
  AesKeySchedule serverWriteKey;
  u64 clientSequence;
  u64 serverSequence;
  u8 clientSalt[4];
  u8 serverSalt[4];
  u8 derivedSecret256[32];
  u8 handshakeSecret256[32];
  u8 clientHandshakeSecret256[32];
  u8 serverHandshakeSecret256[32];
  u8 derivedSecret384[48];
  u8 handshakeSecret384[48];
  u8 clientHandshakeSecret384[48];
  u8 serverHandshakeSecret384[48];
  u8 clientHandshakeIv[12];
  AesKeySchedule clientHandshakeKey;
  u8 serverHandshakeIv[12];
  AesKeySchedule serverHandshakeKey;
  u64 clientHandshakeSequence;
  u64 serverHandshakeSequence;
  u8 clientApplicationIv[12];
  AesKeySchedule clientApplicationKey;
  u8 serverApplicationIv[12];
  AesKeySchedule serverApplicationKey;
  u64 clientApplicationSequence;
  u64 serverApplicationSequence;
  String serverName;          // as the ClientHello sent it
  u16 cipherSuite;
  u16 serverVersion;          // the version the server chose (0x0303 or 0x0304)
  u32 serverStep;             // TlsServerStep
  u32 randomFailed;           // the system's generator failed at reset: no handshake
  // HelloRetryRequest: 1 = a second ClientHello is due, 2 = it has been sent.
  u32 helloRetry;
  u16 retryGroup;             // the group the server asked for; 0 = the same shares
  // The server asked for a client certificate: an empty Certificate answers.
  u32 certificateRequested;
  u8 certificateRequestContextLength;
  u8 certificateRequestContext[255];
  u16 cookieLength;
  i64 sendOffset;             // bytes of the block at the read index already sent
  i64 handshakeLength;        // bytes of the current message in handshakeMessage
  i64 certificateLength;      // the server's Certificate message in serverCertificate
  // Set by a reset, which makes the key pairs: the call that opens the TCP
  // connection is the next one, so the two never share a frame's budget.
  u32 keyPairsJustMade;
  // The session failed because the server's first bytes were no TLS record:
  // it speaks something else on that port (plain HTTP, say).
  u32 answerNotTls;
  i64 receiveCount;
  u8 receiveBuffer[TlsReceiveBufferSize];
  u8 plaintext[TlsPlaintextBufferSize];
  u8 cookie[TlsCookieCapacity];
  u8 handshakeMessage[TlsHandshakeMessageCapacity];
  u8 serverCertificate[TlsHandshakeMessageCapacity];
};

struct TlsResult {
  u32 closed;    // this call failed or received an alert: the connection is over
  u32 received;  // this call delivered application data
  ByteWriter plaintext;
};

struct TlsSendBlock {
  ByteWriter writer;
  u8 data[TlsSendBlockCapacity];
};

struct TlsSendQueue {
  u8 writeIndex;
  u8 readIndex;
  u8 count;
  TlsSendBlock blocks[TlsSendQueueBlockCount];
};

TlsResult* tlsClient(TlsResult* result, TlsClient* tls, Socket* socket, const AddressRecord* serverAddress,
                     const String* serverName, TlsSendQueue* queue);
void resetTlsClient(TlsClient* tls);
// Ends the session with a reason; level 2 for every failure of the client.
void endTlsSession(TlsClient* tls, String text, u8 level, u8 description);
// The oldest queued block, or null.
TlsSendBlock* tlsRecordBuffer(TlsSendQueue* queue);
// Takes the block at the write index for the caller to fill (position 0,
// capacity 16,384) and counts it as queued; null while 8 are queued.
ByteWriter* takeTlsSendBlock(TlsSendQueue* queue);
// The name of an alert description ("Unknown" for values not in the table).
const char* tlsAlertName(u8 description);
