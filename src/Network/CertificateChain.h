#pragma once
// Server certificate validation (RFC 5280 path validation, RFC 6125 host
// names): a path from the server's certificate through the certificates it
// sent to one of the trust anchors, every signature verified, every
// certificate within its validity period, CA rights and path lengths
// honoured, and the host named in the subjectAltName extension.
#include "Foundation/String.h"
#include "Network/X509Certificate.h"

enum { CertificateChainMaxLength = 8 };

enum ChainFailure : u32 {
  ChainTrusted = 0,
  ChainUnreadable = 1,
  ChainUnknownIssuer = 2,
  ChainSelfSigned = 3,
  ChainBadSignature = 4,
  ChainIssuerNotCa = 5,
  ChainPathTooLong = 6,
  ChainExpired = 7,
  ChainNotYetValid = 8,
  ChainWrongHost = 9,
  ChainNameNotPermitted = 10,
  ChainCriticalExtension = 11,
  ChainNotForServers = 12,
  ChainUnsupportedKey = 13,
  ChainNoTrustAnchors = 14,
};

struct ChainVerification {
  u32 failure;
  i32 length;  // certificates in the path, the trust anchor last
  const X509Certificate* path[CertificateChainMaxLength];
};

// certificates[0] is the server's own; the rest may come in any order and
// may include certificates that are not needed. now is milliseconds since
// 1601-01-01 UTC. Returns out->failure.
u32 verifyCertificateChain(ChainVerification* out, const X509Certificate* certificates, i32 count,
                           const X509Certificate* anchors, i32 anchorCount, String host, i64 now);

// 1 when a dNSName (at most one wildcard, as the whole leftmost label) or,
// for an address text, an iPAddress of the certificate names the host. The
// subject's common name is never used.
bool certificateNamesHost(const X509Certificate* certificate, String host);

// The TLS alert that reports the failure, and the text naming it and the host.
u8 chainFailureAlert(u32 failure);
String chainFailureText(u32 failure, String host);
