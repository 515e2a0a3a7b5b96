// The relaying side's peers: who they are, their keys from hellos, and the
// receive operation for every datagram on the relay sockets.
#include <string.h>

#include "Foundation/ByteReader.h"
#include "Network/ConstantTime.h"
#include "Network/Socket.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"
#include "Relay/RelayInternal.h"

enum { HelloBodyOffset = 1 + RelayKeyLength, HelloFixedBody = 11, NameLimit = 253 };

static bool isKeyed(const RelayPeer* peer) { return peer->keys.receive.cipher.roundCount != 0; }

static i64 lastHeard(const RelayPeer* peer) {
  i64 latest = 0;
  for (i32 c = 0; c < RelayChannelCount; c++) {
    if (peer->lastReceiveTime[c] > latest) latest = peer->lastReceiveTime[c];
  }
  return latest;
}

// A table slot for a new listener: the next free one, or with six known one
// that never completed a hello and has been silent a while, so stray
// datagrams cannot lock every listener out. Never the controlling peer.
static RelayPeer* newPeerSlot(RelayState* relay, i64 now) {
  if (relay->peerCount < RelayPeerCapacity) return &relay->peers[relay->peerCount++];
  for (i32 i = 0; i < relay->peerCount; i++) {
    RelayPeer* peer = &relay->peers[i];
    if (peer == relay->controllingPeer || isKeyed(peer)) continue;
    if (now - lastHeard(peer) >= RelayStrayPeerSilence) return peer;
  }
  return nullptr;
}

// The peer of the source's host; its ports are the caller's to move.
static RelayPeer* findPeer(RelayState* relay, const AddressRecord& source, i32 channel, i64 now) {
  for (i32 i = 0; i < relay->peerCount; i++) {
    RelayPeer* peer = &relay->peers[i];
    if (isSameRelayHost(peer->address, source)) return peer;
  }
  RelayPeer* peer = newPeerSlot(relay, now);
  if (!peer) return nullptr;
  memset(peer, 0, sizeof *peer);
  peer->address = source;
  peer->port[channel] = source.port;
  peer->firstHeardTime = now;
  return peer;
}

void applyRelayControlPayload(RelayControlBlock* control, const u8* payload, i64 length) {
  if (length < 2 || payload[0] != RelayPayloadControl) return;
  switch (payload[1]) {
    case 0: {
      i64 textLength = length >= 3 ? payload[2] : 0;
      if (textLength > RelayControlTextCapacity) textLength = RelayControlTextCapacity;
      if (textLength > length - 3) textLength = length - 3 > 0 ? length - 3 : 0;
      control->text = stringFromBytes(payload + 3, textLength);
      control->textPending = 1;
      break;
    }
    case 1:
      // The value needs all eight bytes; a shorter packet gives its third
      // byte times -90 (the old form), never bytes past its end.
      if (length >= 11) {
        control->value = loadF64Be(payload + 3);
      } else if (length >= 3) {
        control->value = payload[2] * -90.0;
      } else {
        return;
      }
      control->valuePending = 1;
      break;
    case 2:
      if (length < 3) return;
      control->byteValue = payload[2];
      control->bytePending = 1;
      break;
    default:
      break;
  }
}

// A hello: the listener's key (new keys only when allowed and authenticated)
// and its check value, password echo and name. false when refused.
static bool takeHello(RelayPeer* peer, RelayState* relay, u8* data, i64 length, i32 channel, i64 now) {
  i64 bodyLength = length - HelloBodyOffset - RelayTagLength;
  if (bodyLength < 16 || bodyLength % 16 != 0) return false;
  const u8* key = data + 1;
  bool sameKey = isKeyed(peer) && memcmp(key, peer->publicKey, RelayKeyLength) == 0;
  RelayKeys fresh;
  const RelayKeys* keys = &peer->keys;
  if (!sameKey) {
    if (isReplacedRelayKey(&relay->replacedKeys, key)) return false;
    if (isKeyed(peer) && peer->lastAuthenticatedTime != 0 && now - peer->lastAuthenticatedTime < RelayKeyHoldTime) {
      return false;
    }
    if (!deriveRelayKeys(&fresh, relay->privateKey, relay->publicKey, key, true)) return false;
    keys = &fresh;
  }
  if (!checkRelayTag(&keys->receive.mac, channel, data, length)) return false;
  if (!sameKey) {
    if (relay->controllingPeer == peer) relay->controllingPeer = nullptr;
    if (isKeyed(peer)) rememberReplacedRelayKey(&relay->replacedKeys, peer->publicKey);
    memcpy(peer->publicKey, key, RelayKeyLength);
    peer->keys = fresh;
    for (i32 c = 0; c < RelayChannelCount; c++) peer->lastAccepted[c] = 0;
  }
  memset(&fresh, 0, sizeof fresh);
  peer->lastAuthenticatedTime = now;
  u8* body = data + HelloBodyOffset;
  u8 iv[16] = {};
  aesCbcDecrypt(body, body, bodyLength, iv, &peer->keys.receive.cipher);
  peer->checkValue = loadU16Le(body);
  peer->passwordEcho = loadU64Le(body + 2);
  i64 nameLength = body[10];
  if (nameLength > NameLimit) nameLength = NameLimit;
  if (HelloFixedBody + nameLength <= bodyLength) peer->name = stringFromBytes(body + HelloFixedBody, nameLength);
  return true;
}

// A sealed packet of the controlling peer: its payload, or nothing. true
// when its tag proved it the peer's.
static bool takeSealed(RelayPeerPacket* result, RelayPeer* peer, RelayState* relay, u8* data, i64 length,
                       i32 channel, i64 now) {
  result->kind = 0;
  i64 bodyLength = length - 1 - RelayTagLength;
  if (bodyLength < 16 || bodyLength % 16 != 0 || !isKeyed(peer)) return false;
  if (!checkRelayTag(&peer->keys.receive.mac, channel, data, length)) {
    peer->rejected++;
    return false;
  }
  peer->lastAuthenticatedTime = now;
  // Only the controlling peer's data is ever opened.
  if (relay->controllingPeer != peer) {
    result->kind = RelaySealed;
    return true;
  }
  u8 iv[16] = {};
  aesCbcDecrypt(data + 1, data + 1, bodyLength, iv, &peer->keys.receive.cipher);
  u16 check = loadU16Le(data + 1);
  u64 sequence = loadU64Le(data + 3);
  u64 last = peer->lastAccepted[channel];
  if (check != peer->checkValue || sequence <= last) return true;
  if (last != 0) peer->lost += (u32)(sequence - last - 1);
  peer->accepted++;
  peer->lastAccepted[channel] = sequence;
  i64 payloadLength = loadU16Le(data + 11);
  if (RelayHeaderLength + payloadLength > 1 + bodyLength || payloadLength < 1) return true;
  u8* payload = data + RelayHeaderLength;
  u32 kind = payload[0];
  if (kind == RelayHello || kind == RelaySealed) return true;
  if (kind == RelayPayloadControl && channel == RelayMavlinkChannel) {
    applyRelayControlPayload(&relay->control, payload, payloadLength);
    return true;
  }
  result->kind = kind;
  result->payload = payload;
  result->payloadLength = (u32)payloadLength;
  return true;
}

RelayPeerPacket* openRelayPeerPacket(RelayPeerPacket* result, const ReceivedPacket* datagram, i32 channel,
                                     RelayState* relay, const Preferences* preferences, i64 now) {
  *result = RelayPeerPacket{};
  if (!relay || !datagram || channel < 0 || channel >= RelayChannelCount) return result;
  RelayPeer* peer = findPeer(relay, datagram->source, channel, now);
  if (!peer) return result;
  result->peer = peer;
  peer->bytesReceived += datagram->length;
  peer->lastReceiveTime[channel] = now;
  bool plainMode = preferences->relayModeDisableEncryption != 0;
  // Where a keyed peer's traffic goes moves only with a datagram that proves
  // itself the peer's, while the peer proves itself: another host cannot
  // take its telemetry by sending from its address and another port. One
  // silent for the key's hold time may be a restarted listener, to be
  // reached where it now sends from; a channel's first port is taken as it
  // comes.
  bool provenLately = isKeyed(peer) && peer->lastAuthenticatedTime != 0 &&
                      now - peer->lastAuthenticatedTime < RelayKeyHoldTime && peer->port[channel] != 0;
  bool authenticated = false;
  bool authenticatedHello = false;
  u8* data = datagram->data;
  i64 length = datagram->length;
  if (length >= 2 && data) {
    result->kind = data[0];
    if (data[0] == RelayHello) {
      authenticatedHello = length >= HelloBodyOffset && takeHello(peer, relay, data, length, channel, now);
      authenticated = authenticatedHello;
      if (!authenticatedHello) {
        peer->rejected++;
        result->kind = 0;
      }
    } else if (data[0] == RelaySealed) {
      authenticated = takeSealed(result, peer, relay, data, length, channel, now);
    } else if (plainMode) {
      result->payload = data;
      result->payloadLength = (u32)length;
    } else {
      // With encryption on, a plain datagram only makes its sender known.
      peer->rejected++;
      result->kind = 0;
    }
  }
  if (authenticated || plainMode || !provenLately) peer->port[channel] = datagram->source.port;
  if (isSameRelayHost(datagram->source, relay->controllingListener) && relay->controllingPeer != peer) {
    bool grant = plainMode || (authenticatedHello && relay->password != 0 && peer->passwordEcho == relay->password);
    if (grant) {
      relay->controllingPeer = peer;
      peer->seen = 1;
      for (i32 c = 0; c < RelayChannelCount; c++) peer->share[c] = 1;
    }
  }
  return result;
}

u32 relayPeerNeedsAttention(const RelayState* relay, const Preferences* preferences) {
  if (!relay) return 0;
  for (i32 i = 0; i < relay->peerCount; i++) {
    const RelayPeer* peer = &relay->peers[i];
    if (peer->seen) continue;
    if (!isSameRelayHost(peer->address, relay->controllingListener) || isKeyed(peer) ||
        peer->announcementCount >= 3 || preferences->relayModeDisableEncryption) {
      return 1;
    }
  }
  return 0;
}

i64 controllingRelayPeerHeardTime(const RelayState* relay) {
  if (!relay || !relay->controllingPeer) return 0;
  return relay->controllingPeer->lastReceiveTime[RelayMavlinkChannel];
}

void grantRelayControl(RelayState* relay, RelayPeer* peer) {
  if (relay->controllingPeer == peer) {
    relay->controllingPeer = nullptr;
    relay->controllingListener = AddressRecord{};
  } else {
    relay->controllingPeer = peer;
    relay->controllingListener = peer->address;
    for (u32& share : peer->share) share = 1;
  }
  u64 id = 0;
  if (osRandomBytes(&id, sizeof id)) relay->password = id;
}
