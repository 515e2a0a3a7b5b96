/*
 * Moves the bytes of a Socket that is already set up: it works off the send ring in order, then
 * tries to receive and hands over at most one packet. A slot is passed over once it is sent in
 * full or dropped, so a stream that took part of one is resumed from the stored handle and offset
 * before anything newer goes out. Errors are settled by mode: a failing client of a TCP server is
 * dropped alone, while a fatal error in the other modes closes the whole Socket. The packet record
 * carries data and closures back to the owner.
 */
#include "Network/SocketIo.h"

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"

// Oversized datagrams dropped in one call before the others get their turn.
static const i32 MaxOversizeDropsPerCall = 16;
// The platform's "connection closed by remote host" (a reset, or a send after
// the peer closed).
static const i32 ConnectionResetError = 10054;

// Restores the length along with the buffer, which matters after a call that lent the operation a
// buffer of another size.
void setReceiveIdle(ReceiveOperation* operation, u8* buffer) {
  operation->pendingHandle = -1;
  operation->bufferLength = ReceiveBufferSize;
  operation->buffer = buffer;
  operation->flags = 0;
}

static bool isClientMode(u32 mode) { return mode == SocketModeTcpClient || mode == SocketModeBluetoothClient; }
static bool isStreamMode(u32 mode) { return mode != SocketModeUdp && mode != SocketModeRawUdp; }

static i32 findClientByAddress(Socket* socket, const AddressRecord& address) {
  for (i32 i = 0; i < SocketPeerCapacity; i++) {
    if ((socket->server.clientMask & (1u << i)) && isSameAddress(socket->server.clients[i].peer.address, address))
      return i;
  }
  return -1;
}

static i32 findUdpPeer(Socket* socket, const AddressRecord& address) {
  for (i32 i = 0; i < SocketPeerCapacity; i++) {
    if ((socket->udp.peerMask & (1u << i)) && isSameAddress(socket->udp.peers[i].address, address)) return i;
  }
  return -1;
}

// Null when the destination is not a current peer; what was sent to it is then counted for nobody.
static SocketPeer* peerForDestination(Socket* socket, const AddressRecord& destination) {
  if (isClientMode(socket->mode)) return &socket->client.server;
  if (socket->mode == SocketModeTcpServer) {
    i32 index = findClientByAddress(socket, destination);
    return index < 0 ? nullptr : &socket->server.clients[index].peer;
  }
  i32 index = findUdpPeer(socket, destination);
  return index < 0 ? nullptr : &socket->udp.peers[index];
}

static void advanceReadIndex(Socket* socket) { socket->readIndex = (u8)((socket->readIndex + 1) % SendRingSlotCount); }

static void completeSend(Socket* socket, const AddressRecord& destination, u32 length) {
  advanceReadIndex(socket);
  SocketPeer* peer = peerForDestination(socket, destination);
  if (peer) {
    peer->bytesSent += length;
    peer->packetsSent += 1;
  }
}

// The server of a client Socket ended the connection: the owner learns it
// from the packet and from the Socket's state, and the Socket starts over.
static void noteServerClosed(ReceivedPacket* packet, Socket* socket, u32 how) {
  packet->reset = closeSocket(socket);
  packet->closed = 1;
  // closeSocket leaves this field and the count alone, so the owner can still read them after the
  // reset.
  socket->client.peerClosed = how;
  socket->client.peerCloseCount++;
}

static void failCall(ReceivedPacket* packet, Socket* socket, const char* pattern, i32 error) {
  formatStr(&socket->candidateStatus, pattern, socketErrorText(error));
  // Offered here and not left to the end of the service call, because sendQueuedDatagrams can also
  // get here and offers no status afterwards.
  setSocketStatus(socket, &socket->candidateStatus);
  // Only a reset counts as the server's doing; any other error closes the Socket without touching
  // peerClosed.
  if (isClientMode(socket->mode) && error == ConnectionResetError)
    noteServerClosed(packet, socket, SocketPeerReset);
  else
    packet->reset = closeSocket(socket);
}

// Bounds the writer's position to the slot: 7000 becomes 6000, and a negative position becomes 0.
static u32 slotLength(const SendSlot* slot) {
  i64 length = slot->writer.position;
  if (length < 0) length = 0;
  if (length > SendSlotCapacity) length = SendSlotCapacity;
  return (u32)length;
}

void closeTcpClient(Socket* socket, i32 index) {
  TcpClientSlot* client = &socket->server.clients[index];
  // A partly sent slot to this client cannot go on: it is dropped.
  if (socket->pendingSendHandle != -1 && socket->pendingSendHandle == client->handle) {
    socket->pendingSendHandle = -1;
    socket->pendingSendOffset = 0;
    // Only the slot at the read index can be partly sent, so one step drops exactly that slot.
    advanceReadIndex(socket);
    socket->sendDrops++;
  }
  if (client->handle != -1) osSocketClose(client->handle);
  client->handle = -1;
  setReceiveIdle(&client->receive, socket->server.buffers[index]);
  socket->server.clientMask &= (u8)~(1u << index);
}

// A failing TCP-server client takes only its own connection down: one client
// must not end the others' sessions. The packet names it.
static void dropFailedClient(ReceivedPacket* packet, Socket* socket, i32 handle) {
  for (i32 i = 0; i < SocketPeerCapacity; i++) {
    if ((socket->server.clientMask & (1u << i)) && socket->server.clients[i].handle == handle) {
      packet->closed = 1;
      packet->peerIndex = i;
      packet->source = socket->server.clients[i].peer.address;
      closeTcpClient(socket, i);
    }
  }
}

// Steps 1 and 2. False when the call ends here.
static bool sendQueued(ReceivedPacket* packet, Socket* socket) {
  bool stream = isStreamMode(socket->mode);
  if (socket->pendingSendHandle != -1) {
    SendSlot* slot = &socket->sendRing[socket->readIndex];
    u32 length = slotLength(slot);
    u32 sent = 0;
    i32 error = osSocketSend(socket->pendingSendHandle, slot->data + socket->pendingSendOffset,
                             length - socket->pendingSendOffset, nullptr, &sent);
    // The slot and its offset stay as they are, and true lets the call go on to receiving.
    if (error == OsSocketWouldBlock) return true;
    if (error == 0) {
      socket->pendingSendOffset += sent;
      // With length 6000 and offset 4096, another 1000 bytes make 5096, which is still short, so
      // the remaining 904 wait for a later call.
      if (socket->pendingSendOffset < length) return true;
      socket->pendingSendHandle = -1;
      socket->pendingSendOffset = 0;
      completeSend(socket, socket->pendingSendDestination, length);
    } else if (socket->mode == SocketModeTcpServer) {
      // By way of closeTcpClient this also clears pendingSendHandle and steps past the slot, so
      // the loop below can go on with the next one.
      dropFailedClient(packet, socket, socket->pendingSendHandle);
    } else {
      failCall(packet, socket, "Error writing packet: @", error);
      return false;
    }
  }

  // A partly sent slot holds back the whole ring, including slots for other clients, because the
  // ring is worked off strictly in order.
  while (socket->pendingSendHandle == -1 && socket->readIndex != socket->writeIndex) {
    SendSlot* slot = &socket->sendRing[socket->readIndex];
    AddressRecord destination = slot->destination;
    i32 handle = socket->handle;
    // Client modes are exempt, since their slot's destination is replaced by the server's address
    // below.
    if (!isClientMode(socket->mode) && destination.family != socket->family) {
      advanceReadIndex(socket);
      socket->sendDrops++;
      continue;
    }
    if (socket->mode == SocketModeTcpServer) {
      i32 index = findClientByAddress(socket, destination);
      // The client may have gone since the slot was queued; its data is dropped and the rest of
      // the queue goes on.
      if (index < 0) {
        advanceReadIndex(socket);
        socket->sendDrops++;
        continue;
      }
      handle = socket->server.clients[index].handle;
    } else if (isClientMode(socket->mode)) {
      destination = socket->client.server.address;
    }
    u32 length = slotLength(slot);
    u32 sent = 0;
    // A stream passes no address, since the connection already fixes its peer; a datagram has to
    // name one.
    i32 error = osSocketSend(handle, slot->data, length, stream ? nullptr : &destination, &sent);
    // An empty slot that is sent without error counts as complete too (0 >= 0), so it cannot block
    // the ring.
    if (error == 0 && sent >= length) {
      completeSend(socket, destination, length);
      continue;
    }
    if (error == 0) {  // a stream took part of it
      socket->pendingSendHandle = handle;
      socket->pendingSendDestination = destination;
      socket->pendingSendOffset = sent;
      return true;
    }
    // The slot stays queued and is offered again from its first byte on the next call.
    if (error == OsSocketWouldBlock) return true;
    // One destination without a route does not cost a UDP socket its peers and queue: this
    // datagram is dropped, and the slots behind it wait for the next call.
    if (error == OsSocketNetworkUnreachable && socket->mode == SocketModeUdp) {
      advanceReadIndex(socket);
      socket->sendDrops++;
      return true;
    }
    if (socket->mode == SocketModeTcpServer) {
      // Stepped past here because closeTcpClient only drops a slot that is already partly sent,
      // and in this loop pendingSendHandle is -1.
      advanceReadIndex(socket);
      socket->sendDrops++;
      dropFailedClient(packet, socket, handle);
      continue;
    }
    failCall(packet, socket, "Error writing packet: @", error);
    return false;
  }
  return true;
}

// Fills in the packet and credits the sender's record. In the UDP modes an unknown sender takes
// the lowest free peer index. When all four are taken, only peer 0 can be replaced, and only if it
// has been silent for longer than peerTimeout. Failing that, the packet is still delivered, with
// peerIndex -1, and counted for nobody.
static void deliver(ReceivedPacket* packet, Socket* socket, ReceiveOperation* operation, u32 length,
                    const AddressRecord& source, i32 clientIndex) {
  i64 now = programClock();
  operation->pendingHandle = -1;
  packet->received = 1;
  packet->data = operation->buffer;
  packet->length = length;
  SocketPeer* peer = nullptr;
  if (socket->mode == SocketModeTcpServer) {
    packet->peerIndex = clientIndex;
    packet->source = source;
    peer = &socket->server.clients[clientIndex].peer;
  } else if (isClientMode(socket->mode)) {
    packet->peerIndex = 0;
    packet->source = socket->mode == SocketModeBluetoothClient ? socket->client.server.address : source;
    peer = &socket->client.server;
  } else {
    packet->source = source;
    i32 index = findUdpPeer(socket, source);
    if (index < 0) {
      for (i32 i = 0; i < SocketPeerCapacity && index < 0; i++) {
        if (!(socket->udp.peerMask & (1u << i))) index = i;
      }
      if (index < 0 && now - socket->udp.peers[0].lastHeard > socket->peerTimeout) index = 0;
      if (index >= 0) {
        socket->udp.peerMask |= (u8)(1u << index);
        // Has to run before the counting below, because it zeroes the counters.
        resetSocketPeer(&socket->udp.peers[index], source);
      }
    }
    packet->peerIndex = index;
    if (index >= 0) peer = &socket->udp.peers[index];
  }
  if (peer) {
    peer->lastHeard = now;
    peer->bytesReceived += length;
    peer->packetsReceived += 1;
  }
}

// ReceiveEnded: the call ends without a packet (an error, or a peer's close).
enum ReceiveOutcome { ReceiveNothing, ReceiveDelivered, ReceiveEnded };

static ReceiveOutcome receiveOn(ReceivedPacket* packet, Socket* socket, i32 handle, ReceiveOperation* operation,
                                i32 clientIndex) {
  // Attempts run from 0 to 16, so 17 oversized datagrams in a row end the call with nothing
  // delivered.
  for (i32 attempt = 0; attempt <= MaxOversizeDropsPerCall; attempt++) {
    u32 received = 0;
    AddressRecord source = {};
    operation->pendingHandle = handle;
    i32 error = osSocketReceive(handle, socket->mode, socket->family, operation->buffer, operation->bufferLength,
                                &received, &source);
    operation->pendingHandle = -1;
    if (error == 0) {
      if (received == 0) {
        // An empty datagram is nothing. On a stream it is the peer's orderly
        // close, which no later receive would report: without it a download
        // cut short would wait for a time-out, and a link would look alive.
        if (!isStreamMode(socket->mode)) return ReceiveNothing;
        if (socket->mode == SocketModeTcpServer) {
          // Names the client in the packet, so the owner learns which session ended.
          dropFailedClient(packet, socket, handle);
          return ReceiveEnded;
        }
        formatStr(&socket->candidateStatus, "Connection closed by @",
                  stringFromSocketAddress(socket->client.server.address));
        setSocketStatus(socket, &socket->candidateStatus);
        noteServerClosed(packet, socket, SocketPeerClosed);
        return ReceiveEnded;
      }
      operation->source = source;
      deliver(packet, socket, operation, received, source, clientIndex);
      return ReceiveDelivered;
    }
    if (error == OsSocketWouldBlock) return ReceiveNothing;
    if (error == OsSocketMessageTooLong) {
      // Closing the socket for it would lose the queue and the peers, and
      // any sender could make us do it: drop the datagram and count it.
      socket->oversizeReceiveDrops++;
      continue;
    }
    if (socket->mode == SocketModeTcpServer) {
      dropFailedClient(packet, socket, handle);
      return ReceiveEnded;
    }
    failCall(packet, socket, "Error reading packet: @", error);
    return ReceiveEnded;
  }
  return ReceiveNothing;
}

bool sendQueuedDatagrams(Socket* socket) {
  if (socket->testMode || socket->handle < 0) return false;
  // A Socket that was not serviced yet is all zero, so its handle passes the test above; its
  // stage, still 0, stops it here. A TCP server and a raw UDP socket are not sent for either, and
  // their queue waits for the service call.
  bool ready = isClientMode(socket->mode) ? socket->stage == SocketStageConnected
                                          : socket->mode == SocketModeUdp && socket->stage >= SocketStageServe;
  if (!ready) return false;
  // Serves only as a place where sendQueued can note a close, which the return value then passes
  // on.
  ReceivedPacket packet = {};
  sendQueued(&packet, socket);
  return packet.reset || packet.closed;
}

void serviceSocketInputOutput(ReceivedPacket* packet, Socket* socket) {
  // False means the Socket was just closed, so there is no handle left to receive on.
  if (!sendQueued(packet, socket)) return;
  if (socket->mode == SocketModeTcpServer) {
    for (i32 i = 0; i < SocketPeerCapacity; i++) {
      if (!(socket->server.clientMask & (1u << i))) continue;
      TcpClientSlot* client = &socket->server.clients[i];
      // The first client that delivers or is dropped ends the call. With data waiting at clients 0
      // and 1, client 1 is read only in a call where client 0 has nothing.
      if (receiveOn(packet, socket, client->handle, &client->receive, i) != ReceiveNothing) return;
    }
    return;
  }
  ReceiveOperation* operation = isClientMode(socket->mode) ? &socket->client.receive : &socket->udp.receive;
  receiveOn(packet, socket, socket->handle, operation, 0);
}
