// The records the client writes without protection: ClientHello,
// ClientKeyExchange, ChangeCipherSpec (a constant in TlsClient.cpp) and alert.
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Network/AddressText.h"
#include "Network/TlsInternal.h"
#include "Network/TlsServerVerification.h"

const u16 TlsOfferedCipherSuites[7] = {0x1301, 0x1302, 0xC013, 0xC014, 0xC027, 0xC028, 0xC030};

u8 readTlsU8(TlsReader* r) {
  u8 value = 0;
  if (r->position >= 0 && r->position < r->length)
    value = r->data[r->position];
  else
    r->overrun = 1;
  r->position++;
  return value;
}

// Byte by byte, so a value cut off by the end keeps its bytes before it (a
// braced list reads them in order).
u16 readTlsU16(TlsReader* r) {
  const u8 bytes[2] = {readTlsU8(r), readTlsU8(r)};
  return loadU16Be(bytes);
}

u32 readTlsU24(TlsReader* r) {
  const u8 bytes[3] = {readTlsU8(r), readTlsU8(r), readTlsU8(r)};
  return loadU24Be(bytes);
}

const u8* readTlsBytes(TlsReader* r, i64 count) {
  const u8* p = nullptr;
  if (count >= 0 && r->position >= 0 && r->position <= r->length && count <= r->length - r->position)
    p = r->data + r->position;
  else
    r->overrun = 1;
  r->position += count;
  return p;
}

static void writeBigEndian32(const u8 littleEndian[32], ByteWriter* w) {
  u8 bytes[32];
  for (int i = 0; i < 32; i++) bytes[i] = littleEndian[31 - i];
  writeBytes(bytes, 32, w);
}

static void writeKeyShareEntry(const TlsClient* tls, u16 group, ByteWriter* w) {
  if (group == TlsGroupX25519) {
    writeU16Be(TlsGroupX25519, w);
    writeU16Be(32, w);
    writeBytes(tls->x25519PublicKey, 32, w);
  } else {
    writeU16Be(TlsGroupSecp256r1, w);
    writeU16Be(65, w);
    writeByte(4, w);
    writeBigEndian32(tls->p256PublicX, w);
    writeBigEndian32(tls->p256PublicY, w);
  }
}

// RFC 6066 section 3: a literal IPv4 or IPv6 address is no host name and
// never goes into server_name (strict servers end the handshake over it). No
// DNS name holds a colon, so any text with one is taken as an IPv6 address,
// in whatever spelling.
static bool isAddressLiteral(const String* name) {
  if (memchr(name->text, ':', name->length)) return true;
  return parseAddressText(name->text, name->length).family == AddressFamilyIpv4;
}

void writeClientHello(TlsClient* tls, ByteWriter* w, const String* serverName) {
  i64 start = w->position;
  writeByte(TlsContentHandshake, w);
  writeU16Be(0x0301, w);
  LengthFieldMark recordLength = reserveLengthField(LengthFieldU16Be, w);
  writeByte(TlsClientHelloMessage, w);
  LengthFieldMark handshakeLength = reserveLengthField(LengthFieldU24Be, w);
  writeU16Be(0x0303, w);
  writeBytes(tls->clientRandom, 32, w);
  writeByte(32, w);
  writeBytes(tls->sessionId, 32, w);
  writeU16Be(2 * ARRAY_COUNT(TlsOfferedCipherSuites), w);
  for (u16 suite : TlsOfferedCipherSuites) writeU16Be(suite, w);
  writeByte(1, w);
  writeByte(0, w);
  LengthFieldMark extensionsLength = reserveLengthField(LengthFieldU16Be, w);

  // The name is kept for the certificate check whether or not it is sent.
  tls->serverName = *serverName;
  if (!isAddressLiteral(serverName)) {
    u8 n = serverName->length;
    writeU16Be(0x0000, w);  // server_name
    writeU16Be((u16)(n + 5), w);
    writeU16Be((u16)(n + 3), w);
    writeByte(0, w);
    writeU16Be(n, w);
    writeBytes(serverName->text, n, w);
  }

  static const u8 fixedExtensions[] = {
      0x00, 0x0B, 0x00, 0x02, 0x01, 0x00,                          // ec_point_formats: uncompressed
      0x00, 0x0A, 0x00, 0x06, 0x00, 0x04, 0x00, 0x1D, 0x00, 0x17,  // supported_groups
      0x00, 0x23, 0x00, 0x00,                                      // session_ticket
      0x00, 0x16, 0x00, 0x00,                                      // encrypt_then_mac
      0x00, 0x17, 0x00, 0x00,                                      // extended_master_secret
  };
  writeBytes(fixedExtensions, sizeof fixedExtensions, w);

  writeU16Be(0x000D, w);  // signature_algorithms: those the server verification checks
  writeU16Be(2 + 2 * TlsVerifiableSignatureAlgorithmCount, w);
  writeU16Be(2 * TlsVerifiableSignatureAlgorithmCount, w);
  for (u16 algorithm : TlsVerifiableSignatureAlgorithms) writeU16Be(algorithm, w);

  static const u8 versionsAndModes[] = {
      // supported_versions: TLS 1.3, then TLS 1.2; a server that reads this
      // extension takes the version only from it.
      0x00, 0x2B, 0x00, 0x05, 0x04, 0x03, 0x04, 0x03, 0x03,
      0x00, 0x2D, 0x00, 0x02, 0x01, 0x01,        // psk_key_exchange_modes: psk_dhe_ke
  };
  writeBytes(versionsAndModes, sizeof versionsAndModes, w);

  static const char* protocols[] = {"http/1.1"};
  writeU16Be(0x0010, w);  // application_layer_protocol_negotiation
  LengthFieldMark alpnLength = reserveLengthField(LengthFieldU16Be, w);
  LengthFieldMark alpnListLength = reserveLengthField(LengthFieldU16Be, w);
  i64 alpnStart = w->position;
  for (const char* protocol : protocols) {
    u8 length = (u8)strlen(protocol);
    writeByte(length, w);
    writeBytes(protocol, length, w);
  }
  patchLengthField(&alpnListLength, (u64)(w->position - alpnStart));
  patchLengthField(&alpnLength, (u64)(w->position - alpnStart + 2));

  // After a HelloRetryRequest that names a group only that group's share goes.
  writeU16Be(0x0033, w);  // key_share
  LengthFieldMark keyShareLength = reserveLengthField(LengthFieldU16Be, w);
  LengthFieldMark sharesLength = reserveLengthField(LengthFieldU16Be, w);
  i64 sharesStart = w->position;
  if (tls->retryGroup == 0 || tls->retryGroup == TlsGroupX25519) writeKeyShareEntry(tls, TlsGroupX25519, w);
  if (tls->retryGroup == 0 || tls->retryGroup == TlsGroupSecp256r1) writeKeyShareEntry(tls, TlsGroupSecp256r1, w);
  patchLengthField(&sharesLength, (u64)(w->position - sharesStart));
  patchLengthField(&keyShareLength, (u64)(w->position - sharesStart + 2));

  if (tls->cookieLength) {
    writeU16Be(0x002C, w);  // cookie, echoed from the HelloRetryRequest
    writeU16Be((u16)(tls->cookieLength + 2), w);
    writeU16Be(tls->cookieLength, w);
    writeBytes(tls->cookie, tls->cookieLength, w);
  }

  patchLengthField(&extensionsLength, (u64)(w->position - extensionsLength.position));
  patchLengthField(&handshakeLength, (u64)(w->position - handshakeLength.position));
  patchLengthField(&recordLength, (u64)(w->position - recordLength.position));
  if (!w->overflow && w->buffer) hashTlsHandshake(tls, w->buffer + start + 5, w->position - start - 5);
}

void writeClientKeyExchange(TlsClient* tls, ByteWriter* w) {
  if (tls->certificateRequested) {
    static const u8 emptyCertificate[12] = {TlsContentHandshake, 0x03, 0x03, 0x00, 0x07, TlsCertificate,
                                            0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    writeBytes(emptyCertificate, 12, w);
    hashTlsHandshake(tls, emptyCertificate + 5, 7);
  }
  i64 start = w->position;
  writeByte(TlsContentHandshake, w);
  writeU16Be(0x0303, w);
  LengthFieldMark recordLength = reserveLengthField(LengthFieldU16Be, w);
  writeByte(TlsClientKeyExchange, w);
  LengthFieldMark handshakeLength = reserveLengthField(LengthFieldU24Be, w);
  if (tls->negotiatedGroup == TlsGroupSecp256r1) {
    writeByte(65, w);
    writeByte(4, w);
    writeBigEndian32(tls->p256PublicX, w);
    writeBigEndian32(tls->p256PublicY, w);
  } else if (tls->negotiatedGroup == TlsGroupX25519) {
    writeByte(32, w);
    writeBytes(tls->x25519PublicKey, 32, w);
  }
  patchLengthField(&handshakeLength, (u64)(w->position - handshakeLength.position));
  patchLengthField(&recordLength, (u64)(w->position - recordLength.position));
  if (!w->overflow && w->buffer) hashTlsHandshake(tls, w->buffer + start + 5, w->position - start - 5);
}

void writeAlertRecord(const TlsClient* tls, ByteWriter* w) {
  const u8 record[7] = {TlsContentAlert, 0x03, 0x03, 0x00, 0x02, tls->alertLevel, tls->alertDescription};
  writeBytes(record, 7, w);
}
