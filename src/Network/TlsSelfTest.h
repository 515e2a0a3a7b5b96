#pragma once
// End-to-end checks of the TLS client without the network. Each replays a
// recorded handshake whose client secrets are known, compares every record the
// client sends with the recorded one and the plaintext it opens with the
// server's; 0 when all hold, else the code of the first comparison that failed.
#include "Network/TlsClient.h"

i32 testTls13(TlsClient* tls);
i32 testTls12Basic(TlsClient* tls);
i32 testTls12Extended(TlsClient* tls);

struct TlsTranscriptBytes {
  const u8* data;
  i64 length;
};

struct TlsSelfTestTranscript {
  const u8* clientPrivateKey;  // x25519, 32 bytes
  const u8* clientRandom;      // 32 bytes
  const char* serverName;
  TlsTranscriptBytes clientHello;  // the handshake message, without its record header
  // What the server sent, in the pieces the test feeds, and the client's
  // records in the order they take the send slots (ClientHello not included).
  TlsTranscriptBytes serverFlights[4];
  TlsTranscriptBytes clientRecords[4];
};

extern const TlsSelfTestTranscript TlsSelfTestTranscript13;
extern const TlsSelfTestTranscript TlsSelfTestTranscript12Basic;
extern const TlsSelfTestTranscript TlsSelfTestTranscript12Extended;
