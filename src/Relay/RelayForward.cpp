// The relaying side's copies of the drone link and video to its listeners.
#include <string.h>

#include "Foundation/DateTime.h"
#include "Network/Socket.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"

// Copies each outgoing drone link or video packet into the socket's send ring, once for every
// listener that shares the channel and has been heard on it. Outside plain mode each copy is
// sealed with that listener's keys. When the ring is full the copy is dropped, except for the
// controlling peer, for which makeRoomForPeer gives up another listener's newest waiting packet.
static u8 previousIndex(u8 index) { return (u8)((index + SendRingSlotCount - 1) % SendRingSlotCount); }
static u8 nextIndex(u8 index) { return (u8)((index + 1) % SendRingSlotCount); }

ByteWriter* makeRoomForPeer(const AddressRecord* destination, Socket* socket) {
  if (!destination || !socket || socket->readIndex == socket->writeIndex) return nullptr;
  // The controlling peer's packets move one place towards the front; the
  // slot being sent (the read index) never moves.
  u8 first = nextIndex(nextIndex(socket->readIndex));
  u8 newest = previousIndex(socket->writeIndex);
  // With fewer than two slots waiting behind the one being sent there is nothing to swap, and the
  // loop would start past its end. Waiting A, B, P, B becomes A, P, B, B for peer P; the last B is
  // then overwritten.
  if (socket->readIndex != newest && nextIndex(socket->readIndex) != newest) {
    for (u8 i = first;; i = nextIndex(i)) {
      SendSlot* slot = &socket->sendRing[i];
      SendSlot* before = &socket->sendRing[previousIndex(i)];
      if (isSameRelayHost(slot->destination, *destination) && !isSameRelayHost(before->destination, *destination)) {
        static SendSlot swap;  // one slot-sized temporary, off the stack
        swap = *slot;
        *slot = *before;
        *before = swap;
        // The struct copy also swapped the buffer pointers, so each writer must be aimed at its
        // own slot's bytes again.
        slot->writer.buffer = slot->data;
        before->writer.buffer = before->data;
      }
      if (i == newest) break;
    }
  }
  SendSlot* last = &socket->sendRing[newest];
  // After the pass the last slot is this peer's only if all waiting slots are; its own packets are
  // not overwritten.
  if (newest == socket->readIndex || isSameRelayHost(last->destination, *destination)) return nullptr;
  last->destination = *destination;
  last->writer = makeByteWriter(last->data, SendSlotCapacity);
  return &last->writer;
}

void forwardToRelayPeers(RelayState* relay, Socket* socket, i32 channel, const Preferences* preferences,
                         const ByteWriter* bytes) {
  if (!relay || !socket || !bytes || relay->peerCount == 0) return;
  if (channel < 0 || channel >= RelayChannelCount) return;
  bool plainMode = preferences->relayModeDisableEncryption != 0;
  // What cannot be sealed whole is refused before it takes a slot.
  if (!plainMode && bytes->position > RelayMaxPayload) return;
  for (i32 i = 0; i < relay->peerCount; i++) {
    RelayPeer* peer = &relay->peers[i];
    if (!peer->share[channel] || peer->lastReceiveTime[channel] == 0) continue;
    // Before its first hello a peer has no keys and is skipped, not sent a plain copy.
    if (!plainMode && peer->keys.send.cipher.roundCount == 0) continue;
    AddressRecord destination = peer->address;
    destination.port = peer->port[channel];
    ByteWriter* w = allocSendSlot(destination, socket);
    if (!w) {
      relay->ringFullTime = programClock();
      if (peer != relay->controllingPeer) continue;
      w = makeRoomForPeer(&destination, socket);
      if (!w) {
        relay->controllingDropTime = relay->ringFullTime;
        continue;
      }
    }
    writeBytes(bytes->buffer, bytes->position, w);
    if (!plainMode) sealRelayPacket(peer, channel, w);
  }
}
