// The relay's packet layer: keys, sealing, the tag, and the listening side's
// receive operation.
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Network/Address.h"
#include "Network/ConstantTime.h"
#include "Network/Socket.h"
#include "Network/X25519.h"
#include "OsLayer/OsLayer.h"
#include "Relay/Relay.h"
#include "Relay/RelayInternal.h"

// Derives the relay's session keys, seals payloads into datagrams and, on the listening side,
// turns received datagrams back into payloads. An announcement from the relaying side gives the
// listener its keys; until then plain datagrams pass through, and afterwards they are refused. A
// sealed datagram must pass the tag, the check value and the sequence test, in that order. The
// next packet in sequence goes on at once, while one that arrives early waits in the reorder
// buffer. Both sides share the sealing code, each channel with its own counter.
static void logNoControllerState(FlightLogger*, const GamePadState*, const KeyboardState*) {}
void (*relayLogControllerState)(FlightLogger*, const GamePadState*, const KeyboardState*) = logNoControllerState;

// Ours alone: no other program derives relay keys from these bytes.
static const char RelayKeyLabel[] = "Sorvane Flight relay keys 1";

bool isSameRelayHost(const AddressRecord& a, const AddressRecord& b) {
  if (a.family != b.family) return false;
  return memcmp(a.address, b.address, a.family == AddressFamilyIpv4 ? 4 : 16) == 0;
}

bool initRelayState(RelayState* relay) {
  memset(relay, 0, sizeof *relay);
  // One draw serves both secrets: bytes 0 to 31 become the private key, bytes 32 to 39 the
  // password. The record is already zeroed, so a failed draw leaves no partial key in it.
  u8 random[RelayKeyLength + 8];
  if (!osRandomBytes(random, sizeof random)) return false;
  memcpy(relay->privateKey, random, RelayKeyLength);
  memcpy(&relay->password, random + RelayKeyLength, 8);
  u8 scalar[RelayKeyLength];
  memcpy(scalar, relay->privateKey, RelayKeyLength);
  x25519(relay->publicKey, scalar, X25519BasePoint);
  memset(random, 0, sizeof random);
  memset(scalar, 0, sizeof scalar);
  return true;
}

bool initRelayClient(RelayClient* client, const String* deviceName) {
  memset(client, 0, sizeof *client);
  // The writer points into this same record, so a RelayClient copied elsewhere would still append
  // to the first one's area.
  client->reorder = makeByteWriter(client->reorderArea, RelayReorderCapacity);
  if (deviceName) client->deviceName = *deviceName;
  u8 random[RelayKeyLength + 2];
  if (!osRandomBytes(random, sizeof random)) return false;
  memcpy(client->privateKey, random, RelayKeyLength);
  client->checkValue = loadU16Le(random + RelayKeyLength);
  u8 scalar[RelayKeyLength];
  memcpy(scalar, client->privateKey, RelayKeyLength);
  x25519(client->publicKey, scalar, X25519BasePoint);
  memset(random, 0, sizeof random);
  memset(scalar, 0, sizeof scalar);
  return true;
}

bool deriveRelayKeys(RelayKeys* keys, const u8 ownPrivate[32], const u8 relayingPublic[32],
                     const u8 listenerPublic[32], bool relayingSide) {
  u8 scalar[RelayKeyLength], shared[RelayKeyLength];
  memcpy(scalar, ownPrivate, RelayKeyLength);
  // Each side combines its own private key with the other's public key, which gives both the same
  // secret.
  i32 lowOrder = x25519SharedSecret(shared, scalar, relayingSide ? listenerPublic : relayingPublic);
  memset(scalar, 0, sizeof scalar);
  // This returns before anything is written to the caller's keys.
  if (lowOrder) {
    memset(shared, 0, sizeof shared);
    return false;
  }
  // HKDF-SHA-256: extract with the all-zero salt, expand with our label and
  // both public keys, relaying side first.
  u8 zeroSalt[32] = {};
  u8 prk[32];
  hmacSha256(prk, zeroSalt, sizeof zeroSalt, shared, sizeof shared);
  // The label goes in without its terminating zero: 27 bytes and two 32-byte keys make 91. The
  // order of the public keys is the same on both sides, since a different order would give each
  // side different keys.
  u8 info[sizeof RelayKeyLabel - 1 + 2 * RelayKeyLength];
  memcpy(info, RelayKeyLabel, sizeof RelayKeyLabel - 1);
  memcpy(info + sizeof RelayKeyLabel - 1, relayingPublic, RelayKeyLength);
  memcpy(info + sizeof RelayKeyLabel - 1 + RelayKeyLength, listenerPublic, RelayKeyLength);
  // Relaying side to listener: AES 0..15, HMAC 32..63; listener to relaying
  // side: AES 16..31, HMAC 64..95.
  u8 material[96];
  hkdfExpandSha256(prk, info, sizeof info, material, sizeof material);
  // The roles are mirrored here: what the relaying side sends with is what the listener receives
  // with, so both must agree on which block of the material serves which direction.
  RelayDirectionKeys* down = relayingSide ? &keys->send : &keys->receive;
  RelayDirectionKeys* up = relayingSide ? &keys->receive : &keys->send;
  expandAesKey(&down->cipher, 16, material);
  expandAesKey(&up->cipher, 16, material + 16);
  hmacSha256Init(&down->mac, material + 32, 32);
  hmacSha256Init(&up->mac, material + 64, 32);
  memset(shared, 0, sizeof shared);
  memset(prk, 0, sizeof prk);
  memset(material, 0, sizeof material);
  return true;
}

void relayTag(u8 tag[RelayTagLength], const HmacSha256Context* mac, i32 channel, const u8* data, i64 length) {
  // The keyed context is copied, so the key is set up once and the stored context stays ready for
  // the next datagram.
  HmacSha256Context running = *mac;
  u8 channelByte = (u8)channel;
  // With the channel hashed first, a datagram sealed for channel 1 fails the check on channel 2.
  sha256Update(&running.inner, &channelByte, 1);
  sha256Update(&running.inner, data, (u64)length);
  u8 full[32];
  hmacSha256Final(full, &running);
  memcpy(tag, full, RelayTagLength);
}

i32 checkRelayTag(const HmacSha256Context* mac, i32 channel, const u8* datagram, i64 length) {
  if (length < RelayTagLength) return 0;
  u8 expected[RelayTagLength];
  relayTag(expected, mac, channel, datagram, length - RelayTagLength);
  return constantTimeEqual(expected, datagram + length - RelayTagLength, RelayTagLength);
}

bool isReplacedRelayKey(const RelayReplacedKeys* ring, const u8 key[RelayKeyLength]) {
  // The count keeps growing past the capacity: after 20 keys it is 20, but only 16 entries exist
  // to compare.
  u32 stored = ring->count < RelayReplacedKeyCapacity ? ring->count : (u32)RelayReplacedKeyCapacity;
  for (u32 i = 0; i < stored; i++) {
    if (memcmp(ring->keys[i], key, RelayKeyLength) == 0) return true;
  }
  return false;
}

void rememberReplacedRelayKey(RelayReplacedKeys* ring, const u8 key[RelayKeyLength]) {
  if (constantTimeIsZero(key, RelayKeyLength)) return;
  // The 17th key is written with count 16, so it lands on index 0 and replaces the oldest.
  memcpy(ring->keys[ring->count % RelayReplacedKeyCapacity], key, RelayKeyLength);
  ring->count++;
}

i64 sealedRelayLength(i64 payloadLength) {
  // The 12 are the encrypted header bytes: check value, sequence number and length. A payload of 4
  // bytes fills one block and gives 1 + 16 + 16 = 33; one of 5 needs a second block and gives 49.
  // The largest, 5956, fills 373 blocks exactly and gives 5985.
  return 1 + 16 * ((12 + payloadLength + 15) / 16) + RelayTagLength;
}

void sealRelayPayload(ByteWriter* slot, u16 checkValue, u64* counter, const RelayDirectionKeys* keys, i32 channel) {
  i64 length = slot->position;
  // Everything is tested before a byte moves or the counter advances, so a refused payload uses up
  // no sequence number.
  if (slot->overflow || length > RelayMaxPayload || sealedRelayLength(length) > slot->capacity) {
    slot->overflow = 1;
    slot->position = 0;
    return;
  }
  u8* data = slot->buffer;
  // The payload shifts 13 bytes within its own buffer to make way for the header; the ranges can
  // overlap, hence memmove.
  memmove(data + RelayHeaderLength, data, (size_t)length);
  // Counting up first makes 1 the first number sent. The receiver starts with 0 as its last
  // accepted number and would refuse a packet numbered 0.
  u64 sequence = ++*counter;
  data[0] = RelaySealed;
  data[1] = (u8)checkValue;
  data[2] = (u8)(checkValue >> 8);
  for (i32 i = 0; i < 8; i++) data[3 + i] = (u8)(sequence >> (8 * i));
  data[11] = (u8)length;
  data[12] = (u8)(length >> 8);
  i64 bodyLength = 16 * ((12 + length + 15) / 16);
  // A payload of 10 bytes has a body of 32, so 1 + 32 - 13 - 10 = 10 zero bytes follow it. Without
  // this, old slot bytes would be encrypted and sent as padding.
  memset(data + RelayHeaderLength + length, 0, (size_t)(1 + bodyLength - RelayHeaderLength - length));
  u8 iv[16] = {}, work[16];
  // The IV is the same for each packet; the sequence number in the first block is what makes equal
  // payloads on one channel encrypt differently.
  aesCbcEncrypt(work, data + 1, data + 1, bodyLength, iv, &keys->cipher);
  // The tag covers the kind byte and the encrypted body, so it must be computed after the
  // encryption. The receiver can then check it before decrypting anything.
  relayTag(data + 1 + bodyLength, &keys->mac, channel, data, 1 + bodyLength);
  slot->position = 1 + bodyLength + RelayTagLength;
}

void sealRelayPacket(RelayPeer* peer, i32 channel, ByteWriter* slot) {
  if (!peer || channel < 0 || channel >= RelayChannelCount) return;
  sealRelayPayload(slot, peer->checkValue, &peer->sendCounter[channel], &peer->keys.send, channel);
}

void encryptQueuedRelayPackets(RelayClient* client, Socket* socket, i32 channel) {
  // Until the first announcement has given keys, the queue is left as it is.
  if (!client || !socket || client->keys.send.cipher.roundCount == 0) return;
  if (channel < 0 || channel >= RelayChannelCount) return;
  for (u8 i = socket->readIndex; i != socket->writeIndex; i = (u8)((i + 1) % SendRingSlotCount)) {
    SendSlot* slot = &socket->sendRing[i];
    if (slot->writer.position <= 0) continue;
    u8 first = slot->data[0];
    // Packets sealed by an earlier call can still be waiting in the ring; sealing them again would
    // make them unreadable to the other side. A hello carries its own encryption.
    if (first == RelayHello || first == RelaySealed) continue;
    sealRelayPayload(&slot->writer, client->checkValue, &client->sendCounter[channel], &client->keys.send, channel);
    // A payload too large to seal never leaves, plain or half sealed.
    if (slot->writer.overflow) slot->destination.family = AddressFamilyNone;
  }
}

static void appendDebugText(const String& text) { appendStringToDebugOutput(&text); }

static void markLastPacket(RelayClient* client, const GamePadState* controller, i64 now) {
  if (controller) client->lastPacketTime = now;
  else client->lastVideoPacketTime = now;
}

static i32 takeAnnouncement(const ReceivedPacket* datagram, RelayClient* client, const AddressRecord* relayingSide,
                            i64 now) {
  // Announcements are plain: only the address this side is aimed at may
  // give one.
  if (!relayingSide || !isSameAddress(datagram->source, *relayingSide)) {
    client->rejected++;
    return 0;
  }
  client->plain = 0;
  if (datagram->length != RelayAnnouncementLength) return 0;
  const u8* key = datagram->data + 1;
  bool keyed = client->keys.receive.cipher.roundCount != 0;
  // The relaying side repeats its announcement, so the known key only refreshes the time. Taking
  // it as new would reset the sequence numbers in the middle of a session.
  if (keyed && memcmp(key, client->relayingPublicKey, RelayKeyLength) == 0) {
    client->lastAnnouncementTime = now;
    return 0;
  }
  // A key replaced earlier never comes back (its sequence numbers would
  // start over and old packets could be replayed), and a working session is
  // not cut by a stranger's announcement.
  if (isReplacedRelayKey(&client->replacedKeys, key) ||
      (keyed && client->lastAuthenticatedTime != 0 && now - client->lastAuthenticatedTime < RelayKeyHoldTime)) {
    client->rejected++;
    return 0;
  }
  // The keys are derived into a local, so a key that proves unusable leaves the current session as
  // it was.
  RelayKeys keys;
  if (!deriveRelayKeys(&keys, client->privateKey, key, client->publicKey, false)) {
    client->rejected++;
    return 0;
  }
  // The old key must be remembered before the next line overwrites it.
  if (keyed) rememberReplacedRelayKey(&client->replacedKeys, client->relayingPublicKey);
  memcpy(client->relayingPublicKey, key, RelayKeyLength);
  client->keys = keys;
  memset(&keys, 0, sizeof keys);
  // Sequence numbers start over with the new key, and packets held under the old one no longer
  // belong to any sequence here.
  for (i32 c = 0; c < RelayChannelCount; c++) client->lastAccepted[c] = 0;
  client->reorder.position = 0;
  // Zero means never: the hold time protects the new key only once a datagram has been
  // authenticated under it.
  client->lastAuthenticatedTime = 0;
  client->lastAnnouncementTime = now;
  return 0;
}

i32 openRelayedPacket(ReceivedPacket* datagram, RelayClient* client, i32 channel, const AddressRecord* relayingSide,
                      FlightLogger* logger, GamePadState* controller, KeyboardState* keys, i64 now) {
  // Without a relay client the datagram is handed back untouched for the caller to process.
  if (!client) return 1;
  client->bytesReceived += datagram->length;
  if (datagram->length < 2 || !datagram->data || channel < 0 || channel >= RelayChannelCount) return 0;
  u8* data = datagram->data;
  i64 length = datagram->length;
  if (data[0] == RelayKeyAnnouncement) return takeAnnouncement(datagram, client, relayingSide, now);
  if (data[0] != RelaySealed) {
    // Once keyed, everything from the relaying side comes sealed.
    if (client->keys.receive.cipher.roundCount != 0) {
      client->rejected++;
      return 0;
    }
    client->plain = 1;
    markLastPacket(client, controller, now);
    return 1;
  }
  client->plain = 0;
  // A sealed datagram that arrives before the announcement cannot be opened and is dropped without
  // being counted as rejected.
  if (client->keys.receive.cipher.roundCount == 0) return 0;
  // The kind byte and the tag are not encrypted: a datagram of 49 bytes has a body of 32.
  i64 bodyLength = length - 1 - RelayTagLength;
  if (bodyLength < 0 || bodyLength % 16 != 0) {
    appendCStringToDebugOutput("Number of encrypted bytes is not a multiple of 16\n");
    return 0;
  }
  // A multiple of 16 below 16 can only be 0, a datagram of kind byte and tag alone, which has no
  // header to read.
  if (bodyLength < 16) {
    appendCStringToDebugOutput("Insufficient bytes for header\n");
    return 0;
  }
  if (!checkRelayTag(&client->keys.receive.mac, channel, data, length)) {
    client->rejected++;
    appendCStringToDebugOutput("Relay packet failed its authentication check\n");
    return 0;
  }
  u8 iv[16] = {};
  // Decryption is in place, so the header fields below are read from the datagram's own buffer.
  aesCbcDecrypt(data + 1, data + 1, bodyLength, iv, &client->keys.receive.cipher);
  u16 check = loadU16Le(data + 1);
  if (check != client->checkValue) {
    String text;
    formatIntInt(&text, "Incorrect decryption check value. Found @, expected @\n", check, client->checkValue);
    appendDebugText(text);
    return 0;
  }
  client->lastAuthenticatedTime = now;
  u64 sequence = loadU64Le(data + 3);
  i64 payloadLength = loadU16Le(data + 11);
  // With 7 accepted last, 7 and lower are refused here, 8 is handed on and 9 is held until 8
  // arrives or its wait ends.
  if (sequence <= client->lastAccepted[channel]) {
    String text;
    i64 values[4] = {now, channel, (i64)sequence, (i64)client->lastAccepted[channel]};
    void* arguments[4] = {&values[0], &values[1], &values[2], &values[3]};
    const u32 kinds[4] = {FormatArgInt, FormatArgInt, FormatArgInt, FormatArgInt};
    formatArgs(&text, "@ @ Seq @ is a duplicate or severely lagged! Last processed is @\n", arguments, kinds, 4);
    appendDebugText(text);
    return 0;
  }
  // The payload must lie inside the decrypted bytes, whether it is handed on
  // now or held back.
  if (RelayHeaderLength + payloadLength > 1 + bodyLength) return 0;
  u8* payload = data + RelayHeaderLength;
  // An entry takes 19 bytes besides its payload: 1000 payload bytes still fit at position 64517
  // but not at 64518.
  bool noRoom = client->reorder.position + RelayReorderEntryHeader + payloadLength > client->reorder.capacity;
  // With no room to hold it, an early packet is handed on at once despite the gap before it,
  // instead of being lost.
  if (sequence == client->lastAccepted[channel] + 1 || noRoom) {
    // The datagram is aimed at the payload inside its own buffer, so the caller goes on with the
    // opened bytes and no copy is made.
    datagram->data = payload;
    datagram->length = (u32)payloadLength;
    return handleRelayPayload(client, channel, sequence, payload, (i32)payloadLength, logger, controller, keys, now);
  }
  // The held entry is given no address, so the source is kept once per channel, for when the
  // packet is released.
  client->sender[channel] = datagram->source;
  appendHeldRelayPacket(client, channel, sequence, payload, payloadLength, now);
  return 0;
}
