// Record protection: TLS 1.3 AES-GCM, TLS 1.2 AES-GCM with an explicit nonce,
// TLS 1.2 AES-CBC with HMAC (MAC-then-encrypt or encrypt-then-MAC). Records
// are sealed in place in the send slot and opened in place in the receive
// buffer.
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/Formatter.h"
#include "Network/ConstantTime.h"
#include "Network/HashCommon.h"
#include "Network/Hmac.h"
#include "Network/TlsInternal.h"
#include "OsLayer/OsLayer.h"

// XORs the big-endian sequence number into the last eight bytes of the IV, so each record under
// one key gets its own nonce. Sequence 0x0102 changes nonce[10] by 01 and nonce[11] by 02 and
// leaves the rest alone.
static void makeNonce(u8 nonce[12], const u8 iv[12], u64 sequence) {
  memcpy(nonce, iv, 12);
  for (int i = 0; i < 8; i++) nonce[4 + i] ^= (u8)(sequence >> (56 - 8 * i));
}

// Room for `total` bytes at the writer's position, or overflow.
static u8* reserveRecord(ByteWriter* w, i64 total) {
  // The position isn't moved here; the writers add the size once the record is sealed. While
  // overflow is set, later reservations fail too, so no record can follow a gap.
  if (w->overflow || !w->buffer || w->capacity - w->position < total) {
    w->overflow = 1;
    return nullptr;
  }
  return w->buffer + w->position;
}

static void storeRecordHeader(u8* record, u8 type, u16 version, i64 length) {
  record[0] = type;
  record[1] = (u8)(version >> 8);
  record[2] = (u8)version;
  record[3] = (u8)(length >> 8);
  record[4] = (u8)length;
}

void writeTls13Record(ByteWriter* w, u8 innerType, const u8* data, i64 length, const u8 iv[12],
                      const AesKeySchedule* key, u64* sequence) {
  // Header, data, one byte for the real content type and the 16-byte tag. A 36-byte Finished
  // message gives a header length of 53 and 58 bytes in all.
  i64 total = 5 + length + 1 + 16;
  u8* record = reserveRecord(w, total);
  if (!record) return;
  // The header is the additional data of the seal, so it has to be complete before encryptAesGcm
  // reads it.
  storeRecordHeader(record, TlsContentApplicationData, 0x0303, length + 17);
  memmove(record + 5, data, (size_t)length);
  record[5 + length] = innerType;
  u8 nonce[12];
  makeNonce(nonce, iv, *sequence);
  encryptAesGcm(record + 5 + length + 1, record + 5, record + 5, length + 1, nonce, record, 5, key);
  *sequence += 1;
  w->position += total;
}

// The MAC of a TLS 1.2 CBC record: HMAC over the 13-byte pseudo-header and
// the data, with the hash the MAC length names.
static void recordMac(u32 macLength, const u8* key, const u8 header[13], const u8* data, i64 length, u8* out) {
  // A macLength other than 20 or 48 selects SHA-256. The key is as long as the digest, and
  // keyBlock fits the 128-byte block of SHA-384, the largest of the three.
  const HashDescriptor* hash = macLength == 20 ? &Sha1Hash : macLength == 48 ? &Sha384Hash : &Sha256Hash;
  u8 keyBlock[128];
  HashContext inner;
  hmacInit(hash, keyBlock, &inner, key, hash->digestLength);
  hash->update(&inner, header, 13);
  hash->update(&inner, data, (u64)length);
  hmacFinal(hash, out, keyBlock, &inner);
}

// Eight bytes of sequence number, then type, version and length as in a record header. The length
// depends on the mode: the plaintext's for GCM and MAC-then-encrypt, that of IV plus ciphertext
// for encrypt-then-MAC.
static void macHeader(u8 header[13], u64 sequence, u8 type, u16 version, i64 length) {
  storeBe64(header, sequence);
  storeRecordHeader(header + 8, type, version, length);
}

static void writeTls12Record(TlsClient* tls, ByteWriter* w, u8 type, const u8* data, i64 length, const u8* fixedIv) {
  u8 header[13];
  if (tls->cipherMode == TlsCipherGcm) {
    i64 total = 5 + 8 + length + 16;
    u8* record = reserveRecord(w, total);
    if (!record) return;
    storeRecordHeader(record, type, 0x0303, total - 5);
    // The sequence number serves as the explicit nonce, which keeps the nonce unique under one
    // key; the receiver reads it from the record.
    storeBe64(record + 5, tls->clientSequence);
    memmove(record + 13, data, (size_t)length);
    u8 nonce[12];
    memcpy(nonce, tls->clientSalt, 4);
    memcpy(nonce + 4, record + 5, 8);
    // The authenticated header gives the plaintext length, not the longer one stored in the
    // record.
    macHeader(header, tls->clientSequence, type, 0x0303, length);
    encryptAesGcm(record + 13 + length, record + 13, record + 13, length, nonce, header, 13, &tls->clientWriteKey);
    tls->clientSequence++;
    w->position += total;
    return;
  }
  i64 mac = tls->macLength;
  i64 padded = tls->encryptThenMac ? length : length + mac;
  // Between 1 and 16 bytes, as the pad length byte must be there even when the data fills its
  // blocks. A 16-byte message with a 20-byte MAC makes 36, so 12 bytes of value 11 follow and 48
  // are encrypted.
  i64 padding = 16 - padded % 16;
  i64 total = 5 + 16 + padded + padding + (tls->encryptThenMac ? mac : 0);
  u8* record = reserveRecord(w, total);
  if (!record) return;
  u8 iv[16];
  if (fixedIv)
    memcpy(iv, fixedIv, 16);
  else
    osRandomBytes(iv, 16);
  memcpy(record + 5, iv, 16);
  u8* body = record + 21;
  memmove(body, data, (size_t)length);
  // For MAC-then-encrypt the MAC goes right behind the data and ahead of the padding, so it is
  // encrypted with both.
  if (!tls->encryptThenMac) {
    macHeader(header, tls->clientSequence, type, 0x0303, length);
    recordMac(tls->macLength, tls->clientMacKey, header, body, length, body + length);
  }
  memset(body + padded, (int)(padding - 1), (size_t)padding);
  u8 work[16];
  aesCbcEncrypt(work, body, body, padded + padding, iv, &tls->clientWriteKey);
  // Encrypt-then-MAC covers the IV and the ciphertext, so it has to wait until here, and the MAC
  // itself isn't encrypted.
  if (tls->encryptThenMac) {
    i64 sealed = 16 + padded + padding;
    macHeader(header, tls->clientSequence, type, 0x0303, sealed);
    recordMac(tls->macLength, tls->clientMacKey, header, record + 5, sealed, record + 5 + sealed);
  }
  storeRecordHeader(record, type, 0x0303, total - 5);
  tls->clientSequence++;
  w->position += total;
}

// Uses the application keys in TLS 1.3, so messages under the handshake keys go to
// writeTls13Record directly. fixedIv has an effect in TLS 1.2 CBC mode alone.
void writeProtectedRecord(TlsClient* tls, ByteWriter* w, u8 type, const u8* data, i64 length, const u8* fixedIv) {
  if (tls->tls13)
    writeTls13Record(w, type, data, length, tls->clientApplicationIv, &tls->clientApplicationKey,
                     &tls->clientApplicationSequence);
  else
    writeTls12Record(tls, w, type, data, length, fixedIv);
}

// ---- Receiving ----------------------------------------------------------------------

// An opened record: where its content is and what type it carries.
struct OpenedRecord {
  // Points into the receive buffer, so it holds until dropTakenRecords moves the bytes.
  u8* content;
  i64 length;
  u8 type;
};

static i32 openTls13(TlsClient* tls, u8* record, i64 length, OpenedRecord* out) {
  if (length < 16)
    return tlsFailText(tls, "The record length is insufficient to hold an AES GCM authentication block",
                       TlsAlertDecodeError);
  // The state picks the key set: handshake keys up to and including the server's flight,
  // application keys after it. Each set counts its own records.
  bool application = tls->state > TlsStateServerFlight;
  const u8* iv = application ? tls->serverApplicationIv : tls->serverHandshakeIv;
  const AesKeySchedule* key = application ? &tls->serverApplicationKey : &tls->serverHandshakeKey;
  u64* sequence = application ? &tls->serverApplicationSequence : &tls->serverHandshakeSequence;
  u8 nonce[12];
  makeNonce(nonce, iv, *sequence);
  u8* body = record + 5;
  // Decrypts in place, with the tag in the last 16 bytes. A record that fails returns before the
  // sequence number moves.
  if (decryptAesGcm(body, body, length - 16, nonce, record, 5, key, body + length - 16))
    return tlsFailText(tls, "AES GCM authentication failed", TlsAlertBadRecordMac);
  *sequence += 1;
  // Zero padding follows the content type.
  i64 n = length - 16;
  while (n > 0 && body[n - 1] == 0) n--;
  if (n == 0) return tlsFailText(tls, "The record holds no content type, only padding", TlsAlertUnexpectedMessage);
  out->content = body;
  // The last nonzero byte is the type, so the content is one shorter. For 5 data bytes, the type
  // and 3 zeros, n ends at 6 and the length is 5.
  out->length = n - 1;
  out->type = body[n - 1];
  return 0;
}

static i32 openTls12Gcm(TlsClient* tls, u8* record, i64 length, OpenedRecord* out) {
  // 8 bytes of explicit nonce and 16 of tag; a record of exactly 24 has empty content.
  if (length < 24)
    return tlsFailText(tls,
                       "The record's encrypted data isn't long enough for the explicit nonce and authentication block",
                       TlsAlertDecodeError);
  u8* body = record + 5;
  u8 nonce[12];
  memcpy(nonce, tls->serverSalt, 4);
  memcpy(nonce + 4, body, 8);
  u8 header[13];
  // Rebuilds the sender's additional data from our own count of records, so one that is repeated
  // or out of order fails the tag.
  macHeader(header, tls->serverSequence, record[0], loadU16Be(record + 1), length - 24);
  if (decryptAesGcm(body + 8, body + 8, length - 24, nonce, header, 13, &tls->serverWriteKey, body + length - 16))
    return tlsFailText(tls, "AES GCM authentication failed", TlsAlertBadRecordMac);
  tls->serverSequence++;
  out->content = body + 8;
  out->length = length - 24;
  out->type = record[0];
  return 0;
}

// 1 when the last pad + 1 bytes of data all hold pad; reads the same bytes
// whatever their values (at most 256).
static u32 paddingIsWellFormed(const u8* data, i64 length, u32 pad) {
  u32 bad = 0;
  i64 scan = length < 256 ? length : 256;
  for (i64 i = 0; i < scan; i++) {
    // With pad 3, i from 0 to 3 leaves the sign bit clear and gives 1; i = 4 makes -1, whose sign
    // bit gives 0. A branch here would let the timing depend on pad.
    u32 inPadding = (u32)((u64)((i64)pad - i) >> 63) ^ 1u;  // 1 while i <= pad
    bad |= inPadding & (u32)(data[length - 1 - i] != pad);
  }
  // The first test refuses padding that needs more bytes than there are: pad 15 takes 16 bytes,
  // its own length byte included.
  return (u32)(pad < (u64)scan) & (bad ^ 1u);
}

static i32 failBlocks(TlsClient* tls) {
  return tlsFailText(tls, "The record's encrypted data isn't a whole number of AES blocks", TlsAlertDecodeError);
}

static i32 openTls12Cbc(TlsClient* tls, u8* record, i64 length, OpenedRecord* out) {
  if (length < 16)
    return tlsFailText(tls, "The record length is insufficient to hold an AES CBC initialization vector",
                       TlsAlertDecodeError);
  u8* body = record + 5;
  i64 mac = tls->macLength;
  u16 version = loadU16Be(record + 1);
  u8 header[13];
  u8 computed[48];
  if (tls->encryptThenMac) {
    if (length < 16 + 16 + mac)
      return tlsFailText(tls, "The record's encrypted data isn't long enough for the padding and message mac",
                         TlsAlertDecodeError);
    i64 sealed = length - mac;
    if ((sealed - 16) % 16) return failBlocks(tls);
    // Here the MAC is checked over IV and ciphertext before anything is decrypted, the reverse of
    // the other branch.
    macHeader(header, tls->serverSequence, record[0], version, sealed);
    recordMac(tls->macLength, tls->serverMacKey, header, body, sealed, computed);
    if (!constantTimeEqual(computed, body + sealed, mac)) {
      String text = emptyString();
      formatHexBytes(&text, "Mismatched MAC. Found @", body + sealed, mac);
      return tlsFail(tls, text, TlsAlertBadRecordMac);
    }
    i64 cipherLength = sealed - 16;
    aesCbcDecrypt(body + 16, body + 16, cipherLength, body, &tls->serverWriteKey);
    u32 pad = body[16 + cipherLength - 1];
    // The MAC already vouches for these bytes, so checking them reveals nothing.
    if (!paddingIsWellFormed(body + 16, cipherLength, pad))
      return tlsFailText(tls, "AES CBC authentication failed", TlsAlertBadRecordMac);
    out->content = body + 16;
    out->length = cipherLength - pad - 1;
  } else {
    i64 cipherLength = length - 16;
    if (cipherLength % 16) return failBlocks(tls);
    // Room for the MAC and one pad length byte, so plainLength below can't go negative.
    if (cipherLength < mac + 1)
      return tlsFailText(tls, "The record's encrypted data isn't long enough for the padding and message mac",
                         TlsAlertDecodeError);
    u8 iv[16];
    memcpy(iv, body, 16);
    aesCbcDecrypt(body + 16, body + 16, cipherLength, iv, &tls->serverWriteKey);
    u8* plain = body + 16;
    u32 pad = plain[cipherLength - 1];
    // Bad padding is treated as none and fails with the MAC, with one
    // message, so neither the text nor the path tells them apart.
    u32 good = paddingIsWellFormed(plain, cipherLength, pad) & (u32)((i64)pad + 1 + mac <= cipherLength);
    // A 48-byte ciphertext with a 20-byte MAC and pad 11 leaves 48 - 20 - 12 = 16 bytes. With bad
    // padding the length is taken as 28, the MAC is still computed, and good fails the record
    // whatever the MAC says.
    i64 plainLength = cipherLength - mac - (good ? (i64)pad + 1 : 0);
    macHeader(header, tls->serverSequence, record[0], version, plainLength);
    recordMac(tls->macLength, tls->serverMacKey, header, plain, plainLength, computed);
    u32 macOk = (u32)constantTimeEqual(computed, plain + plainLength, mac);
    if (!(good & macOk)) return tlsFailText(tls, "AES CBC authentication failed", TlsAlertBadRecordMac);
    out->content = plain;
    out->length = plainLength;
  }
  // Reached once a record has passed its checks, so the count stays in step with the records
  // accepted.
  tls->serverSequence++;
  out->type = record[0];
  return 0;
}

// An alert of either level ends the session, an orderly close included, and the return of 1 stops
// the record loop.
static i32 receiveAlert(TlsClient* tls, const OpenedRecord* record) {
  if (record->length < 2) return tlsFailText(tls, "The alert record is shorter than 2 bytes", TlsAlertDecodeError);
  u8 level = record->content[0];
  u8 description = record->content[1];
  String text = emptyString();
  formatIntStrInt(&text, "Received server alert: @ @ (@)", level, stringFromCString(tlsAlertName(description)), description);
  endTlsSession(tls, text, level, description);
  tls->state = TlsStateClosed;
  return 1;
}

static i32 unexpectedRecord(TlsClient* tls) {
  return tlsFailText(tls, "A record arrived in the middle of a handshake message", TlsAlertUnexpectedMessage);
}

// The buffer's taken records go in one move once every whole record is
// processed, not one move of the rest after each record.
static void dropTakenRecords(TlsClient* tls, i64 taken) {
  if (taken <= 0) return;
  if (taken > tls->receiveCount) taken = tls->receiveCount;
  memmove(tls->receiveBuffer, tls->receiveBuffer + taken, (size_t)(tls->receiveCount - taken));
  tls->receiveCount -= taken;
}

static i32 processRecordsFrom(TlsClient* tls, TlsResult* result, i64* taken);

// Works through the whole records in the buffer and leaves a partial one at the front for the next
// call. The result is nonzero when the session has failed or an alert has ended it.
i32 processTlsRecords(TlsClient* tls, TlsResult* result) {
  i64 taken = 0;
  i32 failed = processRecordsFrom(tls, result, &taken);
  // A failure reset the session, and the buffer with it.
  if (!failed) dropTakenRecords(tls, taken);
  return failed;
}

static i32 processRecordsFrom(TlsClient* tls, TlsResult* result, i64* taken) {
  while (tls->receiveCount - *taken >= 5) {
    u8* record = tls->receiveBuffer + *taken;
    u8 type = record[0];
    i64 length = loadU16Be(record + 3);
    // A server that does not speak TLS answers the ClientHello in its own
    // words ("HTTP/1.1 400 ..."): no record has such a type or version, and
    // waiting for the length its bytes would give only holds the caller up.
    if (tls->serverStep == TlsExpectServerHello && tls->handshakeLength == 0 &&
        (type < TlsContentChangeCipherSpec || type > TlsContentApplicationData || record[1] != 3)) {
      tlsFailText(tls, "The server's answer isn't TLS", TlsAlertUnexpectedMessage);
      tls->answerNotTls = 1;
      return 1;
    }
    // The record isn't whole yet, so its bytes stay untouched until more arrive.
    if (tls->receiveCount - *taken < length + 5) break;

    OpenedRecord opened{record + 5, length, type};
    if (!tls->tls13 && type == TlsContentApplicationData && tls->state < TlsStateAwaitServerFinished)
      return tlsFailText(tls, "Application data arrived before the server's handshake finished",
                         TlsAlertUnexpectedMessage);
    // In TLS 1.3 a protected record shows application data as its outer type; in TLS 1.2
    // protection starts with the state that ChangeCipherSpec sets. Opening replaces opened.type
    // with the real type, which the switch goes by.
    if (tls->state >= TlsStateAwaitServerFinished || type == TlsContentApplicationData) {
      i32 failed = tls->tls13                           ? openTls13(tls, record, length, &opened)
                   : tls->cipherMode == TlsCipherGcm ? openTls12Gcm(tls, record, length, &opened)
                                                        : openTls12Cbc(tls, record, length, &opened);
      if (failed) return 1;
    } else if (tls->tls13 && type == TlsContentHandshake && tls->serverStep != TlsExpectServerHello) {
      return tlsFailText(tls, "The server sent a handshake record in the clear after its hello",
                         TlsAlertUnexpectedMessage);
    }

    switch (opened.type) {
      case TlsContentAlert:
        return receiveAlert(tls, &opened);
      case TlsContentChangeCipherSpec:
        if (tls->handshakeLength) return unexpectedRecord(tls);
        // From the next record on, TLS 1.2 records are opened with the server's keys, so
        // deriveTls12Keys must have run by then.
        if (tls->state == TlsStateAwaitChangeCipherSpec) tls->state = TlsStateAwaitServerFinished;
        break;
      case TlsContentApplicationData:
        if (tls->handshakeLength) return unexpectedRecord(tls);
        // Data before the server's Finished comes from a server not yet
        // authenticated by the handshake.
        if (tls->state < (tls->tls13 ? TlsStateChangeCipherSpecPending : TlsStateEstablished))
          return tlsFailText(tls, "Application data arrived before the server's handshake finished",
                             TlsAlertUnexpectedMessage);
        writeBytes(opened.content, opened.length, &result->plaintext);
        result->received = 1;
        break;
      case TlsContentHandshake:
        if (processTlsHandshakeContent(tls, opened.content, opened.length)) return 1;
        break;
      // A record of another type is ignored, but its bytes still count as taken.
      default:
        break;
    }

    *taken += length + 5;
  }
  return 0;
}
