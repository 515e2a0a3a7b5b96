#pragma once
// A relaying side and a listener in one process, their records on the heap,
// with datagrams handed across by hand (queued slots taken off a socket's
// ring) so each step can be looked at or tampered with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Foundation/DebugOutput.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "Network/X25519.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "TestSupport.h"

using Bytes = std::vector<u8>;

template <typename T>
struct HeapRecord {
  T* p;
  HeapRecord() : p((T*)calloc(1, sizeof(T))) {}
  ~HeapRecord() { free(p); }
  HeapRecord(const HeapRecord&) = delete;
  HeapRecord& operator=(const HeapRecord&) = delete;
  T* operator->() { return p; }
  T* get() { return p; }
};

struct QueuedDatagram {
  AddressRecord destination;
  Bytes bytes;
};

// Takes every queued slot off the ring, oldest first.
inline std::vector<QueuedDatagram> takeQueued(Socket* socket) {
  std::vector<QueuedDatagram> out;
  while (socket->readIndex != socket->writeIndex) {
    SendSlot* slot = &socket->sendRing[socket->readIndex];
    out.push_back({slot->destination, Bytes(slot->data, slot->data + slot->writer.position)});
    socket->readIndex = (u8)((socket->readIndex + 1) % SendRingSlotCount);
  }
  return out;
}

// Queues one-byte datagrams until the ring is full (63 slots).
inline void fillRingOf(Socket* socket, const AddressRecord& to) {
  while (ByteWriter* w = allocSendSlot(to, socket)) writeByte(0xFD, w);
}

inline Bytes payloadOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct RelayPair : ::testing::Test {
  HeapRecord<RelayState> relay;
  HeapRecord<RelayClient> client;
  HeapRecord<Preferences> preferences;
  HeapRecord<Socket> relaySocket;   // the relaying side's channel socket
  HeapRecord<Socket> clientSocket;  // the listener's link socket
  GamePadState pad = {};
  KeyboardState keys = {};
  AddressRecord relayingAddress = ipv4(127, 0, 0, 1, 9876);
  AddressRecord listenerAddress = ipv4(127, 0, 0, 2, 40001);
  i64 now = 1000000000;
  Bytes buffer;  // the last datagram handed to an open operation

  void SetUp() override {
    ASSERT_TRUE(initRelayState(relay.get()));
    String name = makeString("Listener One");
    ASSERT_TRUE(initRelayClient(client.get(), &name));
  }

  ReceivedPacket datagram(const Bytes& bytes, const AddressRecord& source) {
    buffer = bytes;
    ReceivedPacket packet = {};
    packet.received = 1;
    packet.data = buffer.data();
    packet.length = (u32)buffer.size();
    packet.source = source;
    return packet;
  }

  // The listener's side of one datagram; the payload (or the datagram) when
  // it is to be processed, nullopt-like empty flag otherwise.
  i32 listenerOpens(const Bytes& bytes, Bytes* delivered = nullptr, i32 channel = 0,
                    const AddressRecord* source = nullptr) {
    AddressRecord from = source ? *source : relayingAddress;
    ReceivedPacket packet = datagram(bytes, from);
    i32 result = openRelayedPacket(&packet, client.get(), channel, &relayingAddress, nullptr, &pad, &keys, now);
    if (delivered) *delivered = result ? Bytes(packet.data, packet.data + packet.length) : Bytes();
    return result;
  }

  RelayPeerPacket relayOpens(const Bytes& bytes, i32 channel = 0, const AddressRecord* source = nullptr) {
    ReceivedPacket packet = datagram(bytes, source ? *source : listenerAddress);
    RelayPeerPacket result;
    openRelayPeerPacket(&result, &packet, channel, relay.get(), preferences.get(), now);
    return result;
  }

  Bytes announcement() {
    Bytes a(1 + RelayKeyLength);
    a[0] = RelayKeyAnnouncement;
    memcpy(a.data() + 1, relay->publicKey, RelayKeyLength);
    return a;
  }

  Bytes hello(i32 channel = 0) {
    client->lastHelloTime = 0;
    client->lastPacketTime = client->lastVideoPacketTime = 0;
    sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), channel, now);
    std::vector<QueuedDatagram> queued = takeQueued(clientSocket.get());
    EXPECT_EQ(queued.size(), 1u);
    return queued.empty() ? Bytes() : queued[0].bytes;
  }

  // Listener heard, announced to, keyed by its hello; the peer shares channel 0.
  RelayPeer* handshake() {
    relayOpens({0xFD, 0x00}, 0);  // any first datagram makes the listener known
    EXPECT_EQ(listenerOpens(announcement()), 0);
    RelayPeerPacket opened = relayOpens(hello());
    EXPECT_EQ(opened.kind, (u32)RelayHello);
    EXPECT_NE(opened.peer, nullptr);
    if (opened.peer) opened.peer->share[0] = 1;
    return opened.peer;
  }

  // One sealed datagram from the relaying side to the peer on a channel.
  Bytes sealForListener(RelayPeer* peer, const Bytes& payload, i32 channel = 0) {
    u8 slot[SendSlotCapacity];
    ByteWriter w = makeByteWriter(slot, sizeof slot);
    writeBytes(payload.data(), (i64)payload.size(), &w);
    sealRelayPacket(peer, channel, &w);
    return Bytes(slot, slot + w.position);
  }

  // One sealed datagram from the listener.
  Bytes sealForRelay(const Bytes& payload, i32 channel = 0) {
    u8 slot[SendSlotCapacity];
    ByteWriter w = makeByteWriter(slot, sizeof slot);
    writeBytes(payload.data(), (i64)payload.size(), &w);
    sealRelayPayload(&w, client->checkValue, &client->sendCounter[channel], &client->keys.send, channel);
    return Bytes(slot, slot + w.position);
  }
};
