/*
 * Does the socket bookkeeping that needs no socket call: queueing datagrams in the send ring,
 * limiting how often the status text changes, and keeping traffic rates per peer. A sender
 * reserves a slot and then fills it through the returned writer. The slot counts as queued from
 * the reservation on, because the write index moves before any data is written.
 */
#include "Network/Socket.h"

#include <string.h>

#include "Foundation/DateTime.h"
#include "OsLayer/OsLayer.h"

// Until start-up hands over the job ring, every job is refused as if the
// ring were full.
static i32 refuseNetworkJob(NetworkJobFunction, void*) { return 0; }
i32 (*pushNetworkJob)(NetworkJobFunction function, void* argument) = refuseNetworkJob;

// One slot stays empty so that equal indices can only mean an empty ring: with readIndex 0 and
// writeIndex 63, next is 0 and the call returns null.
ByteWriter* reserveRingSlot(const AddressRecord& destination, SendSlot* ring, u8* writeIndex, u8 readIndex) {
  u8 next = (u8)((*writeIndex + 1) % SendRingSlotCount);
  if (next == readIndex) return nullptr;
  SendSlot* slot = &ring[*writeIndex];
  slot->destination = destination;
  // Field by field: a whole-record copy may carry stack bytes into the
  // writer's padding, and a replayed state is compared by its bytes.
  slot->writer.position = 0;
  slot->writer.capacity = SendSlotCapacity;
  slot->writer.overflow = 0;
  slot->writer.buffer = slot->data;
  *writeIndex = next;
  return &slot->writer;
}

ByteWriter* allocSendSlot(const AddressRecord& destination, Socket* socket) {
  return reserveRingSlot(destination, socket->sendRing, &socket->writeIndex, socket->readIndex);
}

ByteWriter* allocSendSlotToPeer(i32 peerIndex, Socket* socket) {
  bool inRange = peerIndex >= 0 && peerIndex < SocketPeerCapacity;
  switch (socket->mode) {
    case SocketModeUdp:
      // The range test must come first, since a shift by a negative index is undefined.
      if (!inRange || !(socket->udp.peerMask & (1u << peerIndex))) return nullptr;
      return allocSendSlot(socket->udp.peers[peerIndex].address, socket);
    case SocketModeTcpServer:
      if (!inRange || !(socket->server.clientMask & (1u << peerIndex))) return nullptr;
      return allocSendSlot(socket->server.clients[peerIndex].peer.address, socket);
    case SocketModeTcpClient:
    case SocketModeBluetoothClient: {
      // Only the family is filled in: the send path puts the server's address in its place.
      AddressRecord destination = {};
      destination.family = socket->family;
      return allocSendSlot(destination, socket);
    }
    default:
      return nullptr;
  }
}

void setSocketStatus(Socket* socket, const String* candidate) {
  i64 now = programClock();
  // A text refused here is not kept; it gets in only if a later call offers it again.
  if (socket->statusTime != 0 && now - socket->statusTime <= StatusChangeIntervalMicroseconds) return;
  if (stringsEqual(*candidate, socket->status)) return;
  socket->status = *candidate;
  socket->statusTime = now;
}

void updateSocketRates(SocketPeer* peer) {
  i64 now = programClock();
  i64 elapsed = now - peer->rateTime;
  if (elapsed < 1000000) return;
  peer->rateTime = now;
  // Scaled by the time that really passed: 3000 bytes in 1500000 microseconds give 3000 * 1000000
  // / 1500000 = 2000 per second.
  peer->bytesReceivedPerSecond = (peer->bytesReceived - peer->previousBytesReceived) * 1000000 / elapsed;
  peer->packetsReceivedPerSecond = (peer->packetsReceived - peer->previousPacketsReceived) * 1000000 / elapsed;
  peer->bytesSentPerSecond = (peer->bytesSent - peer->previousBytesSent) * 1000000 / elapsed;
  peer->packetsSentPerSecond = (peer->packetsSent - peer->previousPacketsSent) * 1000000 / elapsed;
  peer->previousBytesReceived = peer->bytesReceived;
  peer->previousPacketsReceived = peer->packetsReceived;
  peer->previousBytesSent = peer->bytesSent;
  peer->previousPacketsSent = peer->packetsSent;
}

void resetSocketPeer(SocketPeer* peer, const AddressRecord& address) {
  AddressRecord copy = address;  // may be the peer's own address
  i64 resetCount = peer->resetCount + 1;
  // Clears the totals and their previous values together, so the next rate cannot come out
  // negative.
  memset(peer, 0, sizeof *peer);
  peer->resetCount = resetCount;
  peer->lastHeard = programClock();
  peer->rateTime = peer->lastHeard;
  peer->address = copy;
}
