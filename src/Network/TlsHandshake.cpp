// The server's handshake messages: reassembled from their records, taken in
// the order the protocol fixes, checked, and added to the transcript.
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Network/TlsInternal.h"
#include "Network/TlsServerVerification.h"

// Gathers handshake record content into whole messages and moves the session through the handshake
// one message at a time. processTlsHandshakeContent collects bytes in tls->handshakeMessage and
// passes each finished message to processServerMessage, which asks expectedNow, runs the handler
// for the type, then hashes the message and starts any key change. The shared state lives in
// TlsClient: serverStep says which message may come next, and the running transcripts feed
// signatures and keys. That order matters: a proof is checked against the transcript before its
// own message, while keys are derived with the message included. A failure ends the session and
// travels up as 1.
struct TlsSuite {
  u16 suite;
  // Has to equal the negotiated version: processServerHello refuses a suite whose flag differs,
  // such as 0x1301 with TLS 1.2 or 0xC030 with TLS 1.3.
  u32 tls13;
  // 256 or 384. It picks the hash for the transcript, so a digest is 32 or 48 bytes long.
  u32 hashBits;
  // In bytes, 16 or 32.
  u32 aesKeyLength;
  u32 cipherMode;
  // In bytes, and 0 for the GCM suites, whose tag takes the place of a separate MAC.
  u32 macLength;
};

// Exactly the suites the ClientHello offers.
static const TlsSuite Suites[] = {
    {0x1301, 1, 256, 16, TlsCipherGcm, 0},  {0x1302, 1, 384, 32, TlsCipherGcm, 0},
    {0xC013, 0, 256, 16, TlsCipherCbc, 20}, {0xC014, 0, 256, 32, TlsCipherCbc, 20},
    {0xC027, 0, 256, 16, TlsCipherCbc, 32}, {0xC028, 0, 384, 32, TlsCipherCbc, 48},
    {0xC030, 0, 384, 32, TlsCipherGcm, 0},
};

// SHA-256 of "HelloRetryRequest": the random of a HelloRetryRequest.
static const u8 HelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                        0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                        0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// The last 8 bytes of a server random when a TLS 1.3 server answers with an
// older version: a TLS 1.3 client that sees them is being downgraded.
static const u8 DowngradeTls12[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
// Differs from DowngradeTls12 in the last byte alone. Either ending stops a TLS 1.2 handshake,
// because this client always offers TLS 1.3.
static const u8 DowngradeTls11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};

// Tells the shared extension parser which message it is reading. supported_versions is passed over
// in EncryptedExtensions, a cookie is taken only from a HelloRetryRequest, and key_share there is
// a bare group number instead of a group with a key.
enum HelloKind : u32 { HelloServer = 0, HelloRetry = 1, HelloEncryptedExtensions = 2 };

// What one extension block said, for the caller to judge once the whole block is read. It must
// start zeroed, since 0 stands for "did not come" in its fields.
struct HelloExtensions {
  u32 supportedVersions;  // 1 when the extension came
  u16 selectedVersion;
  // Set only after the server's key has been accepted, so a key_share body shorter than 4 bytes
  // leaves it 0 and a TLS 1.3 ServerHello then fails for want of a share.
  u32 keyShare;
  u16 keyShareGroup;
  // Filled only from a HelloRetryRequest; 0 means that it named no group and may have brought just
  // a cookie.
  u16 retryGroup;
};

static i32 failBeyondHandshake(TlsClient* tls) {
  return tlsFailText(tls, "Parsed beyond the end of the handshake", TlsAlertInternalError);
}

// The length bytes at the reader as a String (253 kept at most).
static String copyTlsName(TlsReader* r, i64 length) {
  // The start is saved because readTlsBytes moves the position even when it fails. A name cut off
  // by the end yields the bytes that are there, and the reader's overrun flag makes the caller
  // fail afterwards.
  i64 start = r->position;
  const u8* bytes = readTlsBytes(r, length);
  if (!bytes) {
    i64 available = r->length - start;
    return available > 0 ? stringFromBytes(r->data + start, available) : emptyString();
  }
  return stringFromBytes(bytes, length);
}

// Walks the extension block, storing some answers in seen and others straight in tls. It returns 1
// when the session has already been failed, so callers must return at once without reporting a
// second error. Unknown types are skipped, and a repeated extension is simply processed again.
static i32 parseServerHelloExtensions(TlsClient* tls, TlsReader* r, u32 kind, HelloExtensions* seen) {
  if (r->position >= r->length) return 0;  // no extension block at all
  u16 blockLength = readTlsU16(r);
  i64 blockEnd = r->position + blockLength;
  if (blockEnd > r->length)
    return tlsFailText(tls, "Extensions extend beyond the end of the handshake", TlsAlertDecodeError);
  // A tail too short for a header is caught too. With 3 bytes left, reading type and length moves
  // the position 4 on, so extensionEnd is at least one past blockEnd and the length check below
  // fails.
  while (r->position < blockEnd) {
    u16 type = readTlsU16(r);
    u16 length = readTlsU16(r);
    i64 extensionEnd = r->position + length;
    if (extensionEnd > blockEnd) {
      String text = emptyString();
      formatIntInt(&text, "Extension extends beyond the extents of the extensions: Extension @, Length @", type,
                   length);
      return tlsFail(tls, text, TlsAlertDecodeError);
    }
    // Each extension gets a reader of its own, so a bad inner length can't run into the next
    // extension. It sets e.overrun instead, which is tested after the switch.
    TlsReader e = makeTlsReader(r->data + r->position, length);
    switch (type) {
      case 43:  // supported_versions
        if (kind == HelloEncryptedExtensions) break;
        seen->supportedVersions = 1;
        while (e.position + 2 <= e.length) {
          u16 version = readTlsU16(&e);
          // TLS 1.3 wins wherever it stands; otherwise the first version is kept. For 0x0303,
          // 0x0304 the result is 0x0304, and for 0x0303, 0x0302 it is 0x0303.
          if (version == 0x0304 || seen->selectedVersion == 0) seen->selectedVersion = version;
        }
        break;
      case 16:  // application_layer_protocol_negotiation
        if (length >= 2) {
          u16 listLength = readTlsU16(&e);
          if (listLength > length - 2) {
            String text = emptyString();
            formatIntInt(&text,
                         "ALPN Extension length extends beyond the extension length in its header. Header: @, "
                         "ALPN: @ (should be 2 less than header)",
                         length, listLength);
            return tlsFail(tls, text, TlsAlertDecodeError);
          }
          // The position counts from the start of the extension, so the list ends at 2 +
          // listLength. Each round consumes at least the length byte, so even empty names can't
          // keep the loop going.
          while (e.position < 2 + (i64)listLength) {
            u8 nameLength = readTlsU8(&e);
            copyTlsName(&e, nameLength);
          }
        }
        break;
      case 51:  // key_share
        if (kind == HelloRetry) {
          if (length >= 2) seen->retryGroup = readTlsU16(&e);
        } else if (length >= 4) {
          u16 group = readTlsU16(&e);
          u16 keyLength = readTlsU16(&e);
          // The key parser reads the key from e and records the outcome in tls. A nonzero answer
          // means that it has failed the session.
          if (tlsPublicKeyParsingAndCalculations(group, keyLength, tls, &e)) return 1;
          seen->keyShare = 1;
          seen->keyShareGroup = group;
        }
        break;
      case 44:  // cookie
        if (kind == HelloRetry && length >= 2) {
          u16 cookieLength = readTlsU16(&e);
          // Checked before the copy because the cookie is stored in a fixed array. It has to be
          // kept whole, since the second ClientHello echoes it.
          if (cookieLength > TlsCookieCapacity) {
            String text = emptyString();
            formatIntInt(&text, "The HelloRetryRequest cookie of @ bytes is longer than the @ bytes we can hold",
                         cookieLength, TlsCookieCapacity);
            return tlsFail(tls, text, TlsAlertInternalError);
          }
          const u8* cookie = readTlsBytes(&e, cookieLength);
          if (cookie) {
            memcpy(tls->cookie, cookie, cookieLength);
            tls->cookieLength = cookieLength;
          }
        }
        break;
      case 0:  // server_name
        if (length >= 3) {
          u8 nameType = readTlsU8(&e);
          if (nameType != 0) {
            String text = emptyString();
            formatHex(&text, "Unrecognized name_type: 0x@ in server name extension, expected 0 (host_name)",
                      nameType, 2);
            return tlsFail(tls, text, TlsAlertDecodeError);
          }
          u16 nameLength = readTlsU16(&e);
          copyTlsName(&e, nameLength);
        }
        break;
      case 11:  // ec_point_formats
        if (length >= 1) {
          u8 count = readTlsU8(&e);
          if (count > length - 1)
            return tlsFailText(tls, "Elliptic curve point formats length extends beyond its extension length",
                               TlsAlertDecodeError);
          bool uncompressed = false;
          // Reads the full list instead of stopping at the first match, and one 0 among the
          // formats is enough. An empty list therefore fails, while an absent extension is
          // accepted.
          for (u8 i = 0; i < count; i++) uncompressed |= readTlsU8(&e) == 0;
          if (!uncompressed)
            return tlsFailText(tls, "Server does not support uncompressed elliptic curve point format",
                               TlsAlertHandshakeFailure);
        }
        break;
      case 23: tls->extendedMasterSecret = 1; break;
      case 22: tls->encryptThenMac = 1; break;
      default: break;
    }
    if (e.overrun) return tlsFailText(tls, "Parsed beyond the end of the extension", TlsAlertInternalError);
    // Jumps to the declared end whatever the case consumed, so ignored types and unread trailing
    // bytes don't put the next header out of step.
    r->position = extensionEnd;
  }
  r->position = blockEnd;
  return 0;
}

static const TlsSuite* findSuite(u16 suite) {
  for (const TlsSuite& s : Suites) {
    if (s.suite == suite) return &s;
  }
  return nullptr;
}

// Copies the suite's parameters into the session, where the hashing and key code finds them. The
// suite's tls13 flag is left out because processServerHello sets tls->tls13 from the version.
static void takeSuite(TlsClient* tls, const TlsSuite* suite) {
  tls->cipherSuite = suite->suite;
  tls->hashBits = suite->hashBits;
  tls->aesKeyLength = suite->aesKeyLength;
  tls->cipherMode = suite->cipherMode;
  tls->macLength = suite->macLength;
}

// The first ClientHello gives way to a message_hash holding its digest, in
// both transcripts, since the suite is not settled until the ServerHello.
static void replaceFirstClientHello(TlsClient* tls) {
  u8 header[4] = {TlsMessageHash, 0, 0, 32};
  u8 digest[48];
  sha256Final(digest, &tls->transcript256);
  sha256Init(&tls->transcript256);
  sha256Update(&tls->transcript256, header, 4);
  sha256Update(&tls->transcript256, digest, 32);
  header[3] = 48;
  sha384Final(digest, &tls->transcript384);
  sha384Init(&tls->transcript384);
  sha384Update(&tls->transcript384, header, 4);
  sha384Update(&tls->transcript384, digest, 48);
}

// Accepts one HelloRetryRequest per session and stores what the second ClientHello needs.
// serverStep is left alone, so a ServerHello is still the next message expected.
static i32 processHelloRetry(TlsClient* tls, const TlsSuite* suite, const HelloExtensions* seen) {
  if (tls->helloRetry)
    return tlsFailText(tls, "The server sent a second HelloRetryRequest", TlsAlertUnexpectedMessage);
  if (seen->retryGroup && seen->retryGroup != TlsGroupX25519 && seen->retryGroup != TlsGroupSecp256r1) {
    String text = emptyString();
    formatHex(&text, "The HelloRetryRequest asks for group 0x@, which wasn't offered", seen->retryGroup, 4);
    return tlsFail(tls, text, TlsAlertIllegalParameter);
  }
  // Without a new group or a cookie the second ClientHello would repeat the first, so the request
  // is refused. cookieLength was set just before by the extension parser.
  if (!seen->retryGroup && !tls->cookieLength)
    return tlsFailText(tls, "The HelloRetryRequest asks for no change", TlsAlertIllegalParameter);
  takeSuite(tls, suite);
  tls->retryGroup = seen->retryGroup;
  tls->helloRetry = 1;
  replaceFirstClientHello(tls);
  return 0;
}

// Handles both a ServerHello and a HelloRetryRequest, which share a message type and layout; only
// the random tells them apart. The suite is taken over and the step advanced at the very end,
// after the checks have passed.
static i32 processServerHello(TlsClient* tls, const u8* message, i64 length, bool* retry) {
  TlsReader r = makeTlsReader(message + 4, length - 4);
  u16 legacyVersion = readTlsU16(&r);
  const u8* random = readTlsBytes(&r, 32);
  u8 sessionIdLength = readTlsU8(&r);
  readTlsBytes(&r, sessionIdLength);
  u16 suiteNumber = readTlsU16(&r);
  u8 compression = readTlsU8(&r);
  // Must come before random is used, because readTlsBytes answers null when the message is too
  // short for it.
  if (r.overrun) return failBeyondHandshake(tls);
  *retry = memcmp(random, HelloRetryRandom, 32) == 0;
  // A HelloRetryRequest's random is a fixed marker, so it must not be stored as the server's
  // random.
  if (!*retry) memcpy(tls->serverRandom, random, 32);
  const TlsSuite* suite = findSuite(suiteNumber);
  if (!suite) {
    String text = emptyString();
    formatHex(&text, "Unsupported cipher suite 0x@", suiteNumber, 4);
    return tlsFail(tls, text, TlsAlertIllegalParameter);
  }
  if (compression != 0) {
    String text = emptyString();
    formatHex(&text, "Unrecognized compressionMethod: 0x@, expected 0 (no compression)", compression, 2);
    return tlsFail(tls, text, TlsAlertDecodeError);
  }
  HelloExtensions seen = {};
  if (parseServerHelloExtensions(tls, &r, *retry ? HelloRetry : HelloServer, &seen)) return 1;
  if (r.overrun) return failBeyondHandshake(tls);

  // The version comes from supported_versions, or from the legacy field when
  // a TLS 1.2 server leaves that out; the suite must belong to it.
  u16 version = seen.supportedVersions ? seen.selectedVersion : legacyVersion;
  if (version != 0x0304 && version != 0x0303) {
    String text = emptyString();
    formatHex(&text, "Unsupported TLS version 0x@", version, 4);
    // The alert depends on where the version came from: a bad choice in supported_versions is an
    // illegal parameter, while a bad legacy field means that the server speaks no version offered
    // here.
    return tlsFail(tls, text, seen.supportedVersions ? TlsAlertIllegalParameter : TlsAlertProtocolVersion);
  }
  u32 tls13 = version == 0x0304;
  if (suite->tls13 != tls13) {
    String text = emptyString();
    formatHexInt(&text, "Cipher suite 0x@ can't be used with TLS 1.@", suiteNumber, 4, tls13 ? 3 : 2);
    return tlsFail(tls, text, TlsAlertIllegalParameter);
  }
  tls->tls13 = tls13;
  tls->serverVersion = version;
  if (*retry) {
    if (!tls13) return tlsFailText(tls, "A HelloRetryRequest must select TLS 1.3", TlsAlertIllegalParameter);
    return processHelloRetry(tls, suite, &seen);
  }
  if (tls->helloRetry) {
    // The transcript and the second ClientHello already rest on the retry's choices, so the real
    // ServerHello may not change version or suite. For example, 0x1302 after a retry that chose
    // 0x1301 fails.
    if (!tls13 || suiteNumber != tls->cipherSuite)
      return tlsFailText(tls, "The server hello doesn't keep what its HelloRetryRequest chose",
                         TlsAlertIllegalParameter);
    if (tls->retryGroup && seen.keyShareGroup != tls->retryGroup)
      return tlsFailText(tls, "The server hello's key share isn't of the group its HelloRetryRequest asked for",
                         TlsAlertIllegalParameter);
  }
  // Applies only when TLS 1.2 was chosen. The marker sits in bytes 24 to 31 of the 32-byte random.
  if (!tls13 && (memcmp(random + 24, DowngradeTls12, 8) == 0 || memcmp(random + 24, DowngradeTls11, 8) == 0))
    return tlsFailText(tls, "The server's random says that TLS 1.3 was taken out of the handshake",
                       TlsAlertIllegalParameter);
  if (tls13 && !seen.keyShare)
    return tlsFailText(tls, "The server hello has no key share", TlsAlertMissingExtension);
  takeSuite(tls, suite);
  tls->serverStep = tls13 ? TlsExpectEncryptedExtensions : TlsExpectCertificate;
  return 0;
}

// Completes a proof whose kind, signature and signed data the caller has filled in, then has it
// judged. The proof points at the caller's local buffers and the session's stored certificate, so
// it is good only for the duration of this call.
static i32 callServerVerification(TlsClient* tls, TlsVerificationInput* proof) {
  proof->version = tls->serverVersion;
  proof->cipherSuite = tls->cipherSuite;
  proof->hostName = tls->serverName;
  proof->certificateMessage = tls->serverCertificate;
  proof->certificateLength = tls->certificateLength;
  proof->offeredSignatureAlgorithms = TlsVerifiableSignatureAlgorithms;
  proof->offeredSignatureAlgorithmCount = TlsVerifiableSignatureAlgorithmCount;
  TlsServerVerdict verdict = {};
  // A replayVerification function set on the session takes the place of verifyTlsServer. Either
  // way, a nonzero answer ends the session with the text and alert from the verdict.
  i32 (*verify)(const TlsVerificationInput*, TlsServerVerdict*) =
      tls->replayVerification ? tls->replayVerification : verifyTlsServer;
  if (verify(proof, &verdict)) return tlsFail(tls, verdict.text, verdict.description);
  return 0;
}

static i32 processCertificateVerify(TlsClient* tls, const u8* message, i64 length) {
  TlsReader r = makeTlsReader(message + 4, length - 4);
  TlsVerificationInput proof = {};
  proof.kind = TlsProofCertificateVerify;
  proof.signatureAlgorithm = readTlsU16(&r);
  proof.signatureLength = readTlsU16(&r);
  proof.signature = readTlsBytes(&r, proof.signatureLength);
  if (r.overrun) return failBeyondHandshake(tls);
  u8 hash[48];
  proof.transcriptHash = hash;
  // The signature covers the messages up to and including Certificate. This message is hashed only
  // after the handler returns, so the digest taken here doesn't contain it yet.
  proof.transcriptHashLength = tlsTranscriptHash(tls, hash);
  return callServerVerification(tls, &proof);
}

// Takes the server's ephemeral key for TLS 1.2 and checks the signature that ties it to this
// connection. The key is parsed first because the signature fields start where the key parser
// leaves the reader.
static i32 processServerKeyExchange(TlsClient* tls, const u8* message, i64 length) {
  TlsReader r = makeTlsReader(message + 4, length - 4);
  u8 curveType = readTlsU8(&r);
  if (curveType != 3) {
    String text = emptyString();
    formatHex(&text, "Unrecognized curve type: 0x@. Expected 3 (named Curve)", curveType, 2);
    return tlsFail(tls, text, TlsAlertDecodeError);
  }
  u16 group = readTlsU16(&r);
  u8 keyLength = readTlsU8(&r);
  if (r.overrun || r.position + keyLength > r.length)
    return tlsFailText(tls, "The Server key exchange key is longer than the handshake message", TlsAlertDecodeError);
  if (tlsPublicKeyParsingAndCalculations(group, keyLength, tls, &r)) return 1;
  // Counts from the curve type to the end of the key. For a 32-byte key that is 1 + 2 + 1 + 32 =
  // 36 bytes, so 100 bytes are signed in all.
  i64 paramsLength = r.position;
  TlsVerificationInput proof = {};
  proof.kind = TlsProofServerKeyExchange;
  proof.signatureAlgorithm = readTlsU16(&r);
  proof.signatureLength = readTlsU16(&r);
  proof.signature = readTlsBytes(&r, proof.signatureLength);
  if (r.overrun)
    return tlsFailText(tls, "The Server key exchange signature is longer than the handshake message",
                       TlsAlertDecodeError);
  // Client random, server random and parameters, in the order in which the server signed them. The
  // size covers the two randoms, the 4 bytes before the key, and the longest key that a one-byte
  // length can state.
  u8 signedParams[64 + 4 + 255];
  memcpy(signedParams, tls->clientRandom, 32);
  memcpy(signedParams + 32, tls->serverRandom, 32);
  memcpy(signedParams + 64, message + 4, (size_t)paramsLength);
  proof.signedParams = signedParams;
  proof.signedParamsLength = 64 + paramsLength;
  return callServerVerification(tls, &proof);
}

// Whether a message of this type may come now; the types that stay in the
// same step (CertificateRequest, NewSessionTicket) are skipped by the caller.
static bool expectedNow(const TlsClient* tls, u8 type) {
  // A step without a case falls to the default and refuses every message. The version matters in
  // three steps: CertificateRequest precedes Certificate only in TLS 1.3, NewSessionTicket
  // precedes Finished only in TLS 1.2, and the messages accepted after the handshake differ.
  switch (tls->serverStep) {
    case TlsExpectServerHello: return type == TlsServerHelloMessage;
    case TlsExpectEncryptedExtensions: return type == TlsEncryptedExtensions;
    case TlsExpectCertificate: return type == TlsCertificate || (tls->tls13 && type == TlsCertificateRequest);
    case TlsExpectCertificateVerify: return type == TlsCertificateVerify;
    case TlsExpectServerKeyExchange: return type == TlsServerKeyExchange;
    case TlsExpectServerHelloDone: return type == TlsServerHelloDone || type == TlsCertificateRequest;
    case TlsExpectFinished: return type == TlsFinished || (!tls->tls13 && type == TlsNewSessionTicket);
    case TlsExpectPostHandshake:
      return tls->tls13 ? type == TlsNewSessionTicket || type == TlsKeyUpdate || type == TlsCertificateRequest
                        : type == TlsHelloRequest;
    default: return false;
  }
}

// One whole message, header included. keyChange is set when the server's
// keys change after it, so nothing more may follow in the same record.
static i32 processServerMessage(TlsClient* tls, const u8* message, i64 length, bool* keyChange) {
  u8 type = message[0];
  if (!expectedNow(tls, type)) {
    String text = emptyString();
    formatIntInt(&text, "Unexpected handshake message of type @ in handshake step @", type, tls->serverStep);
    return tlsFail(tls, text, TlsAlertUnexpectedMessage);
  }
  bool retry = false;
  switch (type) {
    case TlsServerHelloMessage:
      if (processServerHello(tls, message, length, &retry)) return 1;
      break;
    case TlsEncryptedExtensions: {
      TlsReader r = makeTlsReader(message + 4, length - 4);
      HelloExtensions seen = {};
      if (parseServerHelloExtensions(tls, &r, HelloEncryptedExtensions, &seen)) return 1;
      if (r.overrun) return failBeyondHandshake(tls);
      tls->serverStep = TlsExpectCertificate;
    } break;
    case TlsCertificate:
      // Copied because message points into the reassembly buffer, which the next message
      // overwrites, while the certificate is needed later when the signature is checked. The
      // 4-byte header is kept with it.
      memcpy(tls->serverCertificate, message, (size_t)length);
      tls->certificateLength = length;
      tls->serverStep = tls->tls13 ? TlsExpectCertificateVerify : TlsExpectServerKeyExchange;
      break;
    case TlsCertificateVerify:
      if (processCertificateVerify(tls, message, length)) return 1;
      tls->serverStep = TlsExpectFinished;
      break;
    case TlsServerKeyExchange:
      if (processServerKeyExchange(tls, message, length)) return 1;
      tls->serverStep = TlsExpectServerHelloDone;
      break;
    case TlsServerHelloDone:
      // The server's flight is over and the client's key exchange is due. Finished is the next
      // message expected, but in TLS 1.2 it is refused until state has reached
      // TlsStateAwaitServerFinished.
      tls->state = TlsStateKeyExchangePending;
      tls->serverStep = TlsExpectFinished;
      break;
    case TlsFinished:
      if (tls->tls13) {
        if (checkTls13ServerFinished(tls, message + 4, length - 4)) return 1;
      } else {
        if (tls->state != TlsStateAwaitServerFinished)
          return tlsFailText(tls, "The server's Finished came before its ChangeCipherSpec",
                             TlsAlertUnexpectedMessage);
        if (checkTls12ServerFinished(tls, message + 4, length - 4)) return 1;
      }
      tls->serverStep = TlsExpectPostHandshake;
      break;
    case TlsCertificateRequest:
      // During the handshake it is answered with an empty Certificate; after
      // it (post-handshake authentication, never offered) it is ignored.
      if (tls->serverStep != TlsExpectPostHandshake) {
        // Recorded so that the client's flight includes a Certificate message;
        // writeClientKeyExchange puts an empty one first when this is set.
        tls->certificateRequested = 1;
        if (tls->tls13) {
          TlsReader r = makeTlsReader(message + 4, length - 4);
          u8 contextLength = readTlsU8(&r);
          const u8* context = readTlsBytes(&r, contextLength);
          // Null means that the context was cut off. An empty context gives a valid pointer and a
          // length of 0, so it passes.
          if (!context) return failBeyondHandshake(tls);
          memcpy(tls->certificateRequestContext, context, contextLength);
          tls->certificateRequestContextLength = contextLength;
        }
      }
      break;
    default:  // NewSessionTicket, KeyUpdate, HelloRequest: not acted on
      break;
  }

  // Runs after the handler, so a Finished or CertificateVerify is checked against the transcript
  // without itself. Messages after the handshake stay out of it. The test compares state values by
  // size and so relies on their order in the enum.
  if (tls->state <= TlsStateServerFlight || (!tls->tls13 && tls->state <= TlsStateAwaitServerFinished))
    hashTlsHandshake(tls, message, length);

  if (type == TlsServerHelloMessage && !retry) {
    // Comes after the hashing above because the TLS 1.3 handshake secrets cover the transcript
    // through the ServerHello. A HelloRetryRequest is excluded, since it settles no shared key.
    deriveTls13HandshakeKeys(tls);
    *keyChange = tls->tls13 != 0;
  } else if (type == TlsFinished) {
    if (tls->tls13) {
      // The application secrets cover the server's Finished, so this too has to follow the
      // hashing. In TLS 1.3 the client's own flight is still to be sent, whereas in TLS 1.2 the
      // server's Finished completes the handshake.
      deriveTls13ApplicationKeys(tls);
      tls->state = TlsStateChangeCipherSpecPending;
      *keyChange = true;
    } else {
      tls->state = TlsStateEstablished;
    }
  }
  return 0;
}

// Feeds in one record's content; a message may span several records and a record may hold several
// messages. Partial progress stays in tls->handshakeMessage and tls->handshakeLength between
// calls, so records must be passed in the order received.
i32 processTlsHandshakeContent(TlsClient* tls, const u8* content, i64 length) {
  i64 offset = 0;
  while (offset < length) {
    u8* message = tls->handshakeMessage;
    // The header is completed first because the total length is unknown without it. If a record
    // ends after 2 header bytes, the next call takes the other 2 from its start.
    if (tls->handshakeLength < 4) {
      i64 take = 4 - tls->handshakeLength;
      if (take > length - offset) take = length - offset;
      memcpy(message + tls->handshakeLength, content + offset, (size_t)take);
      tls->handshakeLength += take;
      offset += take;
      if (tls->handshakeLength < 4) break;
    }
    i64 total = 4 + (i64)loadU24Be(message + 1);
    // Tested before any body bytes are copied, so a declared length can't carry the copy past the
    // buffer. The total includes the 4-byte header.
    if (total > TlsHandshakeMessageCapacity) {
      String text = emptyString();
      formatIntInt(&text, "A handshake message of @ bytes is longer than the @ bytes we can hold", total,
                   TlsHandshakeMessageCapacity);
      return tlsFail(tls, text, TlsAlertInternalError);
    }
    // Zero for a message without a body, such as ServerHelloDone: its total is 4, so it is
    // processed in this same round even when the record ends with its header.
    i64 take = total - tls->handshakeLength;
    if (take > length - offset) take = length - offset;
    memcpy(message + tls->handshakeLength, content + offset, (size_t)take);
    tls->handshakeLength += take;
    offset += take;
    if (tls->handshakeLength < total) break;
    // Reset before processing so that the next message starts at the front of the buffer. The
    // bytes themselves stay in place, and the handlers still read them through message.
    tls->handshakeLength = 0;
    bool keyChange = false;
    if (processServerMessage(tls, message, total, &keyChange)) return 1;
    // Bytes after this point would have arrived under the old keys, though the server must already
    // be using the new ones. A record that ends exactly with the message is fine.
    if (keyChange && offset < length)
      return tlsFailText(tls, "Handshake data followed a change of keys in the same record",
                         TlsAlertUnexpectedMessage);
  }
  return 0;
}
