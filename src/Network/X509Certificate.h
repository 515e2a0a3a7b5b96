#pragma once
// X.509 certificates (RFC 5280) read from DER in place: the record points
// into the caller's bytes, which must outlive it. Only what server
// authentication needs is taken; everything is bounds-checked and strict.
#include "Network/DerReader.h"
#include "Network/SignatureHash.h"

enum PublicKeyKind : u32 {
  PublicKeyNone = 0,
  PublicKeyRsa = 1,     // rsaEncryption: an RSAPublicKey structure
  PublicKeyRsaPss = 2,  // id-RSASSA-PSS: the same structure, for PSS only
  PublicKeyP256 = 3,    // id-ecPublicKey on prime256v1: the point bytes
  PublicKeyP384 = 4,    // id-ecPublicKey on secp384r1: the point bytes
  PublicKeyUnsupported = 5,
};

struct CertificatePublicKey {
  u32 kind;
  const u8* data;
  i64 length;
};

enum SignatureKind : u32 {
  SignatureUnsupported = 0,
  SignatureRsaPkcs1 = 1,
  SignatureRsaPss = 2,
  SignatureEcdsa = 3,
};

struct SignatureAlgorithm {
  u32 kind;
  u32 hash;  // SignatureHash
  u32 saltLength;
};

// keyUsage bits as numbered in RFC 5280 (bit 0 digitalSignature).
enum KeyUsageBit : u32 {
  KeyUsageDigitalSignature = 1u << 0,
  KeyUsageKeyCertSign = 1u << 5,
};

enum X509ParseResult : i32 {
  X509Parsed = 0,
  X509Malformed = 1,
};

struct X509Certificate {
  const u8* der;
  i64 derLength;
  const u8* signedPart;  // the TBSCertificate element, header included
  i64 signedLength;
  DerElement issuer;
  DerElement subject;
  i64 notBefore;  // milliseconds since 1601-01-01 UTC
  i64 notAfter;
  u32 version;  // 1, 2 or 3
  SignatureAlgorithm signatureAlgorithm;
  const u8* signature;
  i64 signatureLength;
  CertificatePublicKey publicKey;
  u32 hasBasicConstraints;
  u32 isCa;
  u32 hasPathLength;
  u32 pathLength;
  u32 hasKeyUsage;
  u32 keyUsage;
  u32 hasExtendedKeyUsage;
  u32 serverAuthAllowed;  // the extended key usage names serverAuth or any use
  u32 hasSubjectAltNames;
  DerElement subjectAltNames;  // the GeneralNames SEQUENCE
  u32 hasNameConstraints;
  DerElement permittedSubtrees;  // content of [0], length 0 when absent
  DerElement excludedSubtrees;   // content of [1]
  u32 unhandledCriticalExtension;
};

// Parses exactly one certificate spanning all `length` bytes.
i32 parseX509Certificate(X509Certificate* out, const u8* der, i64 length);
// Milliseconds since 1601 of a UTCTime or GeneralizedTime element in the
// forms RFC 5280 allows (seconds, "Z"); false otherwise.
bool parseCertificateTime(const DerElement* element, i64* millisecondsSince1601);
// Reads an AlgorithmIdentifier of a signature; unknown ones are
// SignatureUnsupported, malformed parameters false.
bool parseSignatureAlgorithm(const DerElement* algorithmIdentifier, SignatureAlgorithm* out);
bool isSelfIssued(const X509Certificate* certificate);

// Verifies `signature` over `message` with the key; kinds that do not fit
// each other, unsupported keys and malformed signatures all answer false.
bool verifyWithPublicKey(const CertificatePublicKey* key, const SignatureAlgorithm* algorithm, const u8* message,
                         i64 messageLength, const u8* signature, i64 signatureLength);
// The certificate's own signature checked with the issuer's key.
bool verifyCertificateSignature(const X509Certificate* certificate, const CertificatePublicKey* issuerKey);
