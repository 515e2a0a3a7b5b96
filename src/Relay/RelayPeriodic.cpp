// The packets that keep a relay connection going (key announcements, hellos,
// the password, the controller status), the control packets a listener
// hands its relaying side, and both sides' once-a-second statistics.
#include <math.h>
#include <string.h>

#include "Network/Socket.h"
#include "Platform/Preferences.h"
#include "Platform/RtspUrl.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"


// Spreads the relay's upkeep over repeated calls that each get the current time and compare it
// with stored times to see what is due. The key announcement goes first, sendRelayHello answers
// with the listener's key, check value and password, and sendRelayIdAndStatus repeats the password
// until a hello echoes the current one. Packets are written straight into a slot from
// allocSendSlot; when that gives null, the timestamp or pending flag is left as it was, so a later
// call tries again. The statistics are taken from running totals before any check on sockets or
// keys.
static u32 percentOf(u32 accepted, u32 lost) {
  // Zero accepted gives 0 even when packets were lost, and it keeps 0 / 0 out of the division
  // below.
  if (accepted == 0) return 0;
  // Widened to 64 bits first, since a u32 times 100 overflows above about 42.9 million. 30
  // accepted and 10 lost give 3000 / 40 = 75.
  return (u32)((u64)accepted * 100 / ((u64)accepted + lost));
}

// The statistics pass covers the whole table whichever channel is passed, while the announcements
// below use only the given channel. lastStatisticsTime is shared, so calls for several channels
// still make one pass per interval.
void updateRelayPeerStatistics(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                               i64 now) {
  if (!relay || channel < 0 || channel >= RelayChannelCount) return;
  if (now - relay->lastStatisticsTime >= RelayStatisticsInterval) {
    for (i32 i = 0; i < relay->peerCount; i++) {
      RelayPeer* peer = &relay->peers[i];
      // The totals keep running; a rate is their growth since the last pass, so 5000 bytes then
      // and 7500 now give 2500.
      peer->bytesPerSecond = peer->bytesReceived - peer->bytesAtLastPass;
      peer->acceptedPerSecond = peer->accepted - peer->acceptedAtLastPass;
      peer->lostPerSecond = peer->lost - peer->lostAtLastPass;
      peer->bytesAtLastPass = peer->bytesReceived;
      peer->acceptedAtLastPass = peer->accepted;
      peer->lostAtLastPass = peer->lost;
      peer->percentReceived = percentOf(peer->acceptedPerSecond, peer->lostPerSecond);
    }
    // The real span the counts above cover, which is longer than the interval when the call comes
    // late.
    relay->statisticsInterval = now - relay->lastStatisticsTime;
    relay->lastStatisticsTime = now;
  }
  if (preferences->relayModeDisableEncryption || relay->peerCount == 0 || !socket) return;
  for (i32 i = 0; i < relay->peerCount; i++) {
    RelayPeer* peer = &relay->peers[i];
    // Once a second to a peer heard on this channel in the last 3 s: it
    // needs the key there, and its port there is known.
    if (now - peer->lastAnnouncementTime <= RelayAnnouncementInterval) continue;
    i64 heard = peer->lastReceiveTime[channel];
    // Zero means nothing has come from the peer on this channel, so there is no port to send to.
    if (heard == 0 || now - heard >= RelayHeardWindow) continue;
    AddressRecord destination = peer->address;
    destination.port = peer->port[channel];
    ByteWriter* w = allocSendSlot(destination, socket);
    if (!w) continue;
    writeByte(RelayKeyAnnouncement, w);
    writeBytes(relay->publicKey, RelayKeyLength, w);
    // From the third announcement on, relayPeerNeedsAttention reports an unseen peer on the
    // controlling listener's host even if it has no keys yet.
    peer->announcementCount++;
    peer->lastAnnouncementTime = now;
  }
}

void sendRelayHello(RelayClient* client, const AddressRecord* relayingSide, Socket* socket, i32 channel, i64 now) {
  if (!client) return;
  if (now - client->lastStatisticsTime >= RelayStatisticsInterval) {
    client->bytesPerSecond = client->bytesReceived - client->bytesAtLastPass;
    client->acceptedPerSecond = client->accepted - client->acceptedAtLastPass;
    client->lostPerSecond = client->lost - client->lostAtLastPass;
    client->bytesAtLastPass = client->bytesReceived;
    client->acceptedAtLastPass = client->accepted;
    client->lostAtLastPass = client->lost;
    client->percentReceived = percentOf(client->acceptedPerSecond, client->lostPerSecond);
    client->statisticsInterval = now - client->lastStatisticsTime;
    client->lastStatisticsTime = now;
  }
  // A round count of 0 marks keys that are not derived yet; without them the body could be neither
  // encrypted nor tagged.
  if (client->keys.send.cipher.roundCount == 0 || !socket || !relayingSide) return;
  if (channel < 0 || channel >= RelayChannelCount) return;
  i64 lastPacket = client->lastPacketTime > client->lastVideoPacketTime ? client->lastPacketTime
                                                                         : client->lastVideoPacketTime;
  // handleRelayPayload sets these times for accepted packets, so a hello goes out only when
  // neither kind has arrived within the window, or none ever has.
  if (lastPacket != 0 && now - lastPacket <= RelayHeardWindow) return;
  if (client->lastHelloTime != 0 && now - client->lastHelloTime <= RelayHelloInterval) return;
  ByteWriter* w = allocSendSlot(*relayingSide, socket);
  if (!w) return;
  client->lastHelloTime = now;
  writeByte(RelayHello, w);
  writeBytes(client->publicKey, RelayKeyLength, w);
  // The layout has to match takeHello: check value at 0, password at 2, name length at 10, name
  // from 11.
  i64 bodyStart = w->position;
  writeU16Le(client->checkValue, w);
  writeU64Le(client->password, w);
  writeByte(client->deviceName.length, w);
  writeBytes(client->deviceName.text, client->deviceName.length, w);
  while ((w->position - bodyStart) % 16 != 0) writeByte(0, w);
  // The zero padding makes this a multiple of 16, which the cipher and takeHello both need: a
  // 10-byte name gives 21 bytes, padded to 32.
  i64 bodyLength = w->position - bodyStart;
  u8 iv[16] = {}, work[16];
  aesCbcEncrypt(work, w->buffer + bodyStart, w->buffer + bodyStart, bodyLength, iv, &client->keys.send.cipher);
  u8 tag[RelayTagLength];
  // Tagged after encryption, over the type byte, the key and the encrypted body, because takeHello
  // checks the tag before it decrypts.
  relayTag(tag, &client->keys.send.mac, channel, w->buffer, w->position);
  writeBytes(tag, RelayTagLength, w);
}

// The port in peer->address is that of the peer's first datagram on whichever channel, so it is
// replaced by the one tracked for this channel.
static ByteWriter* slotForPeer(const RelayPeer* peer, Socket* socket) {
  AddressRecord destination = peer->address;
  destination.port = peer->port[RelayMavlinkChannel];
  return allocSendSlot(destination, socket);
}

void sendRelayIdAndStatus(RelayState* relay, Socket* socket, const GamePadState* controller,
                          const KeyboardState* keys, const Preferences* preferences, i64 now) {
  if (!relay || !socket || preferences->relayModeDisableEncryption) return;
  RelayPeer* peer = relay->controllingPeer;
  if (!peer || peer->port[RelayMavlinkChannel] == 0 || peer->keys.send.cipher.roundCount == 0) return;
  i64 heard = peer->lastReceiveTime[RelayMavlinkChannel];
  if (heard == 0 || now - heard >= RelayHeardWindow) return;
  // takeHello stores the echo; grantRelayControl draws a new password, which makes the two differ
  // and starts the sending again.
  if (peer->passwordEcho != relay->password && now - relay->lastPasswordTime > RelayPasswordInterval) {
    ByteWriter* w = slotForPeer(peer, socket);
    if (w) {
      writeByte(RelayPayloadPassword, w);
      writeU64Le(relay->password, w);
      sealRelayPacket(peer, RelayMavlinkChannel, w);
      relay->lastPasswordTime = now;
    }
  }
  if (controller && keys && now - relay->lastControllerStatusTime > RelayControllerStatusInterval) {
    ByteWriter* w = slotForPeer(peer, socket);
    if (!w) return;
    writeByte(RelayPayloadControllerStatus, w);
    writeByte((u8)controller->padKind, w);
    writeByte(controller->name.length, w);
    writeBytes(controller->name.text, controller->name.length, w);
    // The listener uses this time only to notice a change; it stamps the report with its own
    // clock.
    writeU64Le((u64)controller->lastReportTime, w);
    // Only the controller's buttons (key codes 224-319): what the user types
    // on this side's keyboard stays here.
    u64 words[5] = {0, 0, 0, keys->keyDown[3] & 0xFFFFFFFF00000000ull, keys->keyDown[4]};
    // Five words go out although three are zero, so that the listener can index them by key / 64.
    // Key 224 is bit 32 of word 3.
    for (u64 word : words) writeU64Le(word, w);
    for (f32 axis : controller->axes) {
      u32 bits;
      memcpy(&bits, &axis, 4);
      writeU32Le(bits, w);
    }
    sealRelayPacket(peer, RelayMavlinkChannel, w);
    relay->lastControllerStatusTime = now;
  }
}

void setRelayControlText(RelayControlBlock* control, const u8* text, i32 length) {
  if (!control || !text || length < 0) return;
  String next = stringFromBytes(text, length > RelayControlTextCapacity ? RelayControlTextCapacity : length);
  // Compared after the cut to capacity, so an overlong text that is set again still equals its
  // stored form and is not queued twice.
  if (next.length == control->text.length && memcmp(next.text, control->text.text, next.length) == 0) return;
  control->text = next;
  control->textPending = 1;
}

// Writes one control packet; false when the ring had no room (the item stays
// pending).
static bool queueControl(RelayClient* client, const AddressRecord* remote, Socket* socket, const u8* payload,
                         i64 length) {
  // Returning true with nobody to send to lets the caller clear the pending flag and still apply
  // the item to its own preferences.
  bool keyed = client && client->keys.send.cipher.roundCount != 0;
  if (!keyed || !socket || !remote) return true;  // written nowhere and discarded
  ByteWriter* w = allocSendSlot(*remote, socket);
  if (!w) return false;
  writeBytes(payload, length, w);
  return true;
}

// The three items are independent: one without a slot stays pending while the others go. The byte
// layout is the one applyRelayControlPayload reads.
void queueRelayControlPackets(RelayControlBlock* control, RelayClient* client, const AddressRecord* remote,
                              Socket* droneSocket, Preferences* preferences) {
  if (!control) return;
  u8 payload[3 + RelayControlTextCapacity];
  if (control->textPending) {
    i64 textLength = control->text.length > (i64)RelayControlTextCapacity ? (i64)RelayControlTextCapacity : (i64)control->text.length;
    payload[0] = RelayPayloadControl;
    payload[1] = 0;
    payload[2] = (u8)textLength;
    memcpy(payload + 3, control->text.text, (size_t)textLength);
    if (queueControl(client, remote, droneSocket, payload, 3 + textLength)) {
      control->textPending = 0;
      // An address from another station is taken only as a camera's would be.
      if (preferences->videoStream.protocol == VideoStreamRtsp &&
          isAcceptableRtspUrl(control->text.text, control->text.length)) {
        preferences->videoStream.rtspUrl = control->text;
      }
    }
  }
  if (control->valuePending) {
    payload[0] = RelayPayloadControl;
    payload[1] = 1;
    // The third byte is the short form, which the receiver multiplies by -90: -60 is sent as 1 and
    // read as -90, -30 as 0.
    payload[2] = control->value < -45.0 ? 1 : 0;
    u64 bits;
    memcpy(&bits, &control->value, 8);
    // Highest byte first, as loadF64Be expects on the other side.
    for (i32 i = 0; i < 8; i++) payload[3 + i] = (u8)(bits >> (56 - 8 * i));
    if (queueControl(client, remote, droneSocket, payload, 11)) {
      control->valuePending = 0;
      if (isfinite(control->value)) preferences->fpvCameraOrientation = control->value;
    }
  }
  if (control->bytePending) {
    payload[0] = RelayPayloadControl;
    payload[1] = 2;
    payload[2] = (u8)control->byteValue;
    if (queueControl(client, remote, droneSocket, payload, 3)) {
      control->bytePending = 0;
      preferences->automaticallyChainHomeToGCSPosition = control->byteValue;
    }
  }
}
