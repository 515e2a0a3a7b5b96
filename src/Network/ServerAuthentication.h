#pragma once
// Authentication of a TLS server: the certificates of its Certificate
// message checked against the trust anchors and the host name, and its
// handshake signature (TLS 1.3 CertificateVerify, TLS 1.2 ServerKeyExchange)
// checked with the key of its certificate, under an algorithm the
// ClientHello offered.
#include "Network/CertificateChain.h"
#include "Network/TlsServerVerification.h"
#include "Network/TrustStore.h"

enum { CertificateListCapacity = 10 };

struct CertificateList {
  i32 count;
  X509Certificate certificates[CertificateListCapacity];
};

enum CertificateMessageResult : i32 {
  CertificateMessageRead = 0,
  CertificateMessageMalformed = 1,  // the TLS structure does not hold together
  CertificateMessageEmpty = 2,
  CertificateMessageTooMany = 3,     // more than CertificateListCapacity
  CertificateMessageUnreadable = 4,  // a certificate is not valid DER X.509
};

// body: the Certificate handshake message without its 4-byte header, in the
// TLS 1.2 form (a list of certificates) or the TLS 1.3 form (request context,
// then entries with extensions). The records point into body.
i32 parseCertificateMessage(CertificateList* list, const u8* body, i64 length, u32 tls13);

// The check behind verifyTlsServer, against the given trust anchors and
// clock (milliseconds since 1601-01-01 UTC): 0 when the server is
// authenticated; 1 with the verdict's alert description and a text that says
// why and names the host.
i32 authenticateTlsServer(const TlsVerificationInput* proof, TlsServerVerdict* verdict, const TrustStore* store, i64 now);

// The TLS 1.3 server CertificateVerify input: 64 spaces, the context text,
// a zero byte and the transcript hash (out holds at least 162 bytes).
i64 buildTls13ServerSignedContent(u8* out, const u8* transcriptHash, i64 hashLength);
// The TLS 1.2 ServerKeyExchange input: both randoms and the ECDH parameters
// as sent (curve type, group, key length and key); out holds 64 + length.
i64 buildTls12ServerSignedContent(u8* out, const u8 clientRandom[32], const u8 serverRandom[32], const u8* parameters,
                                  i64 parametersLength);
