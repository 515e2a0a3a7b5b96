#pragma once
// The one place where the TLS client decides whether the server is who it
// claims to be. The handshake calls verifyTlsServer once per session, at the
// message that carries the server's signature, with everything a check needs;
// a refusal ends the handshake with the verdict's alert and text.
#include "Foundation/String.h"

enum TlsVerificationKind : u32 {
  // TLS 1.3: the signature of the CertificateVerify message over the
  // transcript hash through the Certificate message.
  TlsProofCertificateVerify = 1,
  // TLS 1.2: the signature of the ServerKeyExchange over client random,
  // server random and the server's ECDH parameters.
  TlsProofServerKeyExchange = 2,
};

struct TlsVerificationInput {
  u32 kind;  // TlsVerificationKind
  u16 version;      // 0x0304 or 0x0303
  u16 cipherSuite;
  String hostName;  // the name the ClientHello sent in server_name
  // The server's whole Certificate handshake message, 4-byte header included,
  // reassembled from its records (parseCertificateMessage takes it from
  // byte 4 on).
  const u8* certificateMessage;
  i64 certificateLength;
  // The signature_algorithms the ClientHello offered, in its order.
  const u16* offeredSignatureAlgorithms;
  i32 offeredSignatureAlgorithmCount;
  u16 signatureAlgorithm;  // as the server named it
  const u8* signature;
  i64 signatureLength;
  // TLS 1.3: the transcript hash the CertificateVerify covers (32 bytes for
  // SHA-256 suites, 48 for SHA-384).
  const u8* transcriptHash;
  i64 transcriptHashLength;
  // TLS 1.2: the signed bytes: client random (32), server random (32), then
  // the ServerECDHParams as received (curve type, named group, public key).
  const u8* signedParams;
  i64 signedParamsLength;
};

// Filled when verifyTlsServer refuses: the alert description to send and the
// failure text the caller shows.
struct TlsServerVerdict {
  u8 description;
  String text;
};

// The signature schemes verifyTlsServer can check (RFC 8446 section 4.2.3),
// in the client's order of preference. The ClientHello offers exactly these,
// so a server never picks a scheme the client would then have to refuse.
enum { TlsVerifiableSignatureAlgorithmCount = 11 };
extern const u16 TlsVerifiableSignatureAlgorithms[TlsVerifiableSignatureAlgorithmCount];

// 0 when the server is accepted, 1 when it is refused (verdict filled):
// its certificates must chain to one of the trust anchors and name the host,
// and its signature must verify under an offered algorithm.
i32 verifyTlsServer(const TlsVerificationInput* proof, TlsServerVerdict* verdict);

// The process-wide trust anchors verifyTlsServer checks against: the system's
// CA bundle, loaded at start (TrustStore.h). Only the window thread loads and
// reads it.
struct TrustStore;
TrustStore* getTrustStore();
