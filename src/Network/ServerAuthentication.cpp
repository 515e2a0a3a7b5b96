/*
 * Decides whether a TLS server is who it claims to be. authenticateTlsServer first parses the
 * Certificate message into a list on its stack, then has the chain checked against the trust
 * anchors and host name, and last verifies the handshake signature with the key of the first
 * certificate. That order matters: the key means nothing until its chain is trusted. A failing
 * step fills the verdict with a text and a TLS alert number and returns 1 at once; success returns
 * 0 with an empty text and alert 0. The two build functions lay out the bytes a server signs in
 * TLS 1.3 and TLS 1.2.
 */
#include "Network/ServerAuthentication.h"

#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"

// Walks the body with one offset, at, and compares each length field with length - at, the bytes
// still left, before moving on, so no read passes the end. Records are parsed in place into the
// list, and count grows after a successful parse, so on failure it still gives the number of
// readable records before the bad one.
i32 parseCertificateMessage(CertificateList* list, const u8* body, i64 length, u32 tls13) {
  list->count = 0;
  i64 at = 0;
  // The TLS 1.3 request context is one length byte and that many bytes; its content is skipped. A
  // context of length 0 puts at on 1.
  if (tls13) {
    if (length < 1 || 1 + (i64)body[0] > length) return CertificateMessageMalformed;
    at = 1 + body[0];
  }
  if (length - at < 3) return CertificateMessageMalformed;
  i64 listLength = loadU24Be(body + at);
  at += 3;
  // The list has to fill the rest of the body exactly, so trailing bytes are malformed too. In TLS
  // 1.2, one certificate of 1000 bytes gives a list length of 1003 and a body of 1006.
  if (listLength != length - at) return CertificateMessageMalformed;
  if (listLength == 0) return CertificateMessageEmpty;
  while (at < length) {
    if (length - at < 3) return CertificateMessageMalformed;
    i64 certificateLength = loadU24Be(body + at);
    at += 3;
    if (certificateLength == 0 || certificateLength > length - at) return CertificateMessageMalformed;
    const u8* der = body + at;
    at += certificateLength;
    // TLS 1.3 puts a 2-byte length and extensions after each certificate. They are stepped over
    // without being interpreted, but their length must still fit in what is left.
    if (tls13) {
      if (length - at < 2) return CertificateMessageMalformed;
      i64 extensionsLength = loadU16Be(body + at);
      if (extensionsLength > length - at - 2) return CertificateMessageMalformed;
      at += 2 + extensionsLength;
    }
    // Tested before the parse writes to certificates[count], which keeps the index below the
    // capacity. An eleventh entry with sound framing ends here; one with broken framing has
    // already been reported as malformed.
    if (list->count >= CertificateListCapacity) return CertificateMessageTooMany;
    if (parseX509Certificate(&list->certificates[list->count], der, certificateLength) != X509Parsed) {
      return CertificateMessageUnreadable;
    }
    list->count++;
  }
  return CertificateMessageRead;
}

// ---- Signature schemes (RFC 8446 section 4.2.3) -------------------------------------------------

struct SchemeInfo {
  u16 scheme;
  // kind and hash are handed on to verifyWithPublicKey; keyKind is compared with the certificate's
  // key first.
  u32 kind;
  u32 hash;
  u32 keyKind;  // PublicKeyRsa, PublicKeyRsaPss, or an EC key kind
  u32 tls13Ok;  // PKCS#1 v1.5 is for TLS 1.2 only
};

// In the order the ClientHello offers them: ECDSA, RSA-PSS, then PKCS#1
// v1.5, which only TLS 1.2 servers may use.
static constexpr SchemeInfo Schemes[] = {
    {0x0403, SignatureEcdsa, SignatureHashSha256, PublicKeyP256, 1},
    {0x0503, SignatureEcdsa, SignatureHashSha384, PublicKeyP384, 1},
    {0x0804, SignatureRsaPss, SignatureHashSha256, PublicKeyRsa, 1},
    {0x0805, SignatureRsaPss, SignatureHashSha384, PublicKeyRsa, 1},
    {0x0806, SignatureRsaPss, SignatureHashSha512, PublicKeyRsa, 1},
    {0x0809, SignatureRsaPss, SignatureHashSha256, PublicKeyRsaPss, 1},
    {0x080A, SignatureRsaPss, SignatureHashSha384, PublicKeyRsaPss, 1},
    {0x080B, SignatureRsaPss, SignatureHashSha512, PublicKeyRsaPss, 1},
    {0x0401, SignatureRsaPkcs1, SignatureHashSha256, PublicKeyRsa, 0},
    {0x0501, SignatureRsaPkcs1, SignatureHashSha384, PublicKeyRsa, 0},
    {0x0601, SignatureRsaPkcs1, SignatureHashSha512, PublicKeyRsa, 0},
};

// A constexpr array has internal linkage by default; extern lets other source files link to this
// one.
extern constexpr u16 TlsVerifiableSignatureAlgorithms[TlsVerifiableSignatureAlgorithmCount] = {
    0x0403, 0x0503, 0x0804, 0x0805, 0x0806, 0x0809, 0x080A, 0x080B, 0x0401, 0x0501, 0x0601};

// Runs at compile time. Adding, dropping or reordering a scheme in one of the two arrays alone
// stops the build.
static constexpr bool offerMatchesSchemes() {
  // The counts are compared first so that the loop cannot index past the end of Schemes.
  if (ARRAY_COUNT(Schemes) != TlsVerifiableSignatureAlgorithmCount) return false;
  for (int i = 0; i < TlsVerifiableSignatureAlgorithmCount; i++) {
    if (Schemes[i].scheme != TlsVerifiableSignatureAlgorithms[i]) return false;
  }
  return true;
}
static_assert(offerMatchesSchemes(), "the ClientHello offers exactly the schemes this file verifies");

// Returns null for an unknown scheme, which the caller must test before using the entry.
static const SchemeInfo* findScheme(u16 scheme) {
  for (const SchemeInfo& s : Schemes) {
    if (s.scheme == scheme) return &s;
  }
  return nullptr;
}

// Returns 1, the failure result of authenticateTlsServer, so that a caller can fill the verdict
// and leave in one statement.
static i32 refuse(TlsServerVerdict* verdict, const char* pattern, String host, u8 alert) {
  formatStr(&verdict->text, pattern, host);
  verdict->description = alert;
  return 1;
}

static i32 refuseAlgorithm(TlsServerVerdict* verdict, const char* pattern, String host, u16 scheme, u8 alert) {
  formatCStrHex(&verdict->text, pattern, cString(host), scheme, 4);
  verdict->description = alert;
  return 1;
}

i32 authenticateTlsServer(const TlsVerificationInput* proof, TlsServerVerdict* verdict, const TrustStore* store, i64 now) {
  ProfilingScope profilingScope("Authenticate TLS server");
  verdict->description = 0;
  verdict->text = emptyString();
  String host = proof->hostName;
  u32 tls13 = proof->version == 0x0304;
  // Without anchors no chain can end in a trusted certificate, so this is reported as unknown_ca
  // (48) before any parsing.
  if (store->state != TrustStoreReady || store->anchorCount == 0) {
    return refuse(verdict, "Certificate for @ cannot be checked: no trusted authorities are loaded", host, 48);
  }
  // The message comes with its 4-byte handshake header.
  CertificateList list;
  // The length test comes first because subtracting 4 from a shorter message would give a negative
  // length. In that case list stays unset, which is harmless since the switch below returns.
  i32 read = proof->certificateLength < 4
                 ? (i32)CertificateMessageMalformed
                 : parseCertificateMessage(&list, proof->certificateMessage + 4, proof->certificateLength - 4, tls13);
  switch (read) {
    case CertificateMessageRead:
      break;
    case CertificateMessageEmpty:
      return refuse(verdict, "Server @ sent no certificate", host, 50);
    case CertificateMessageTooMany:
      return refuse(verdict, "Server @ sent more certificates than this client takes", host, 42);
    case CertificateMessageUnreadable:
      return refuse(verdict, "Certificate for @ could not be read", host, 42);
    default:
      return refuse(verdict, "Certificate message of @ is malformed", host, 50);
  }
  ChainVerification chain;
  u32 failure =
      verifyCertificateChain(&chain, list.certificates, list.count, store->anchors, store->anchorCount, host, now);
  // Nothing from the certificates is used as a key before this test has passed.
  if (failure != ChainTrusted) {
    verdict->text = chainFailureText(failure, host);
    verdict->description = chainFailureAlert(failure);
    return 1;
  }

  // The handshake signature, by the key of the server's own certificate.
  u16 scheme = proof->signatureAlgorithm;
  bool offered = false;
  for (i32 i = 0; i < proof->offeredSignatureAlgorithmCount; i++) {
    offered |= proof->offeredSignatureAlgorithms[i] == scheme;
  }
  // An empty offer refuses every scheme. The server may choose only from what the client sent,
  // hence illegal_parameter (47).
  if (!offered) {
    return refuseAlgorithm(verdict, "Server @ signed with algorithm 0x@, which was not offered", host, scheme, 47);
  }
  const SchemeInfo* info = findScheme(scheme);
  const CertificatePublicKey* key = &list.certificates[0].publicKey;
  // The null test must stay first, as info is dereferenced from here on. Being offered is not
  // enough: 0x0401 is in the offer for TLS 1.2 servers, yet a TLS 1.3 server that uses it is
  // refused here.
  if (!info || (tls13 && !info->tls13Ok)) {
    return refuseAlgorithm(verdict, "Server @ signed with algorithm 0x@, which this client cannot verify", host, scheme,
                           40);
  }
  // In TLS 1.2 an ECDSA scheme names only the hash; in TLS 1.3 it also names
  // the curve of the key.
  bool keyFits = info->keyKind == key->kind ||
                 (!tls13 && info->kind == SignatureEcdsa && (key->kind == PublicKeyP256 || key->kind == PublicKeyP384));
  // For example, 0x0403 with a P-384 key passes in TLS 1.2 and is refused in TLS 1.3. RSA has no
  // such latitude: 0x0804 needs a PublicKeyRsa key and 0x0809 a PublicKeyRsaPss key in both
  // versions.
  if (!keyFits) {
    return refuseAlgorithm(verdict, "Server @ signed with algorithm 0x@, which does not fit its certificate's key",
                           host, scheme, 47);
  }
  // Must outlive the verification below, since signedContent may point to it. The longest content
  // is 64 + 34 + 64 = 162 bytes, with a 64-byte transcript hash.
  u8 content[200];
  const u8* signedContent = proof->signedParams;
  i64 signedLength = proof->signedParamsLength;
  if (tls13) {
    // Keeps the copy inside content; a negative length would turn into a huge size_t in memcpy.
    if (proof->transcriptHashLength < 0 || proof->transcriptHashLength > SignatureHashMaxLength) {
      return refuse(verdict, "Handshake signature of @ does not verify", host, 51);
    }
    signedContent = content;
    signedLength = buildTls13ServerSignedContent(content, proof->transcriptHash, proof->transcriptHashLength);
  }
  // The third member is the digest length, which is also the salt length TLS prescribes for
  // RSA-PSS.
  SignatureAlgorithm algorithm = {info->kind, info->hash, (u32)signatureHashLength(info->hash)};
  if (!verifyWithPublicKey(key, &algorithm, signedContent, signedLength, proof->signature, proof->signatureLength)) {
    return refuse(verdict, "Handshake signature of @ does not verify", host, 51);
  }
  return 0;
}

// The spaces fill bytes 0 to 63, the context text and its zero byte 64 to 97, and the hash starts
// at 98. A 32-byte hash gives 130 bytes in all. The caller has to bound hashLength, as it is not
// checked here.
i64 buildTls13ServerSignedContent(u8* out, const u8* transcriptHash, i64 hashLength) {
  static const char Context[] = "TLS 1.3, server CertificateVerify";
  memset(out, 0x20, 64);
  memcpy(out + 64, Context, sizeof Context);  // with its terminating zero byte
  memcpy(out + 64 + sizeof Context, transcriptHash, (size_t)hashLength);
  return 64 + (i64)sizeof Context + hashLength;
}

// parametersLength must not be negative, and out must not overlap the inputs because memcpy is
// used. An X25519 key, for example, has 1 + 2 + 1 + 32 = 36 bytes of parameters, so 100 bytes are
// signed.
i64 buildTls12ServerSignedContent(u8* out, const u8 clientRandom[32], const u8 serverRandom[32], const u8* parameters,
                                  i64 parametersLength) {
  memcpy(out, clientRandom, 32);
  memcpy(out + 32, serverRandom, 32);
  memcpy(out + 64, parameters, (size_t)parametersLength);
  return 64 + parametersLength;
}
