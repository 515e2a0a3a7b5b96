// Relay datagrams into both sides' open operations and the reorder buffer.
// The input is a list of steps: [step byte][u16 length][bytes]. With the
// pair's keys known, some steps seal the fuzzed bytes first, so the opened
// payloads (and held packets) are fuzzed too, not only rejected.
#include <stdlib.h>
#include <string.h>

#include "Network/Address.h"
#include "Network/Socket.h"
#include "Network/X25519.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"

namespace {

struct Pair {
  RelayState relay;
  RelayClient client;
  Preferences preferences;
};

AddressRecord ipv4(u8 last, u16 port) {
  const u8 bytes[4] = {127, 0, 0, last};
  return makeAddressRecord(4, bytes, port);
}

const AddressRecord RelayingSide = ipv4(1, 9876);
const AddressRecord Listener = ipv4(2, 40000);

// A keyed pair with the listener as controlling peer, built once.
Pair* makeTemplate() {
  Pair* p = (Pair*)calloc(1, sizeof(Pair));
  String name = makeString("fuzz");
  initRelayClient(&p->client, &name);
  initRelayState(&p->relay);
  p->relay.controllingListener = Listener;
  u8 announcement[33] = {RelayKeyAnnouncement};
  memcpy(announcement + 1, p->relay.publicKey, 32);
  ReceivedPacket packet = {};
  packet.data = announcement;
  packet.length = 33;
  packet.source = RelayingSide;
  openRelayedPacket(&packet, &p->client, 0, &RelayingSide, nullptr, nullptr, nullptr, 0);
  // The hello, built as sendRelayHello builds it, through a socket ring.
  Socket* socket = (Socket*)calloc(1, sizeof(Socket));
  p->client.password = p->relay.password;
  sendRelayHello(&p->client, &RelayingSide, socket, 0, 10000000);
  SendSlot* slot = &socket->sendRing[socket->readIndex];
  packet.data = slot->data;
  packet.length = (u32)slot->writer.position;
  packet.source = Listener;
  RelayPeerPacket opened;
  openRelayPeerPacket(&opened, &packet, 0, &p->relay, &p->preferences, 10000000);
  free(socket);
  if (!p->relay.controllingPeer) abort();
  for (u32& share : p->relay.controllingPeer->share) share = 1;
  return p;
}

void checkInside(const u8* data, i64 length, const u8* begin, i64 size) {
  if (length < 0 || (length > 0 && (data < begin || data + length > begin + size))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static Pair* prepared = makeTemplate();
  static Pair* p = (Pair*)malloc(sizeof(Pair));
  memcpy(p, prepared, sizeof(Pair));
  p->client.reorder.buffer = p->client.reorderArea;
  p->relay.controllingPeer = &p->relay.peers[prepared->relay.controllingPeer - prepared->relay.peers];
  RelayPeer* peer = p->relay.controllingPeer;
  GamePadState pad = {};
  KeyboardState keys = {};
  i64 now = 20000000;
  static u8 datagram[SendSlotCapacity + 64];

  size_t at = 0;
  while (at + 3 <= size) {
    u8 step = data[at];
    size_t length = (size_t)(data[at + 1] | data[at + 2] << 8) % (SendSlotCapacity + 1);
    at += 3;
    if (length > size - at) length = size - at;
    const u8* bytes = data + at;
    at += length;
    i32 channel = (step >> 3) % RelayChannelCount;
    now += (step >> 5) * 200000;
    memcpy(datagram, bytes, length);
    ReceivedPacket packet = {};
    packet.data = datagram;
    packet.length = (u32)length;
    switch (step % 6) {
      case 0:  // a raw datagram to the listener
      case 1: {
        packet.source = step % 6 ? RelayingSide : ipv4(9, 9876);
        if (openRelayedPacket(&packet, &p->client, channel, &RelayingSide, nullptr, &pad, &keys, now)) {
          checkInside(packet.data, packet.length, datagram, (i64)length);
        }
        break;
      }
      case 2: {  // a raw datagram to the relaying side
        packet.source = (step & 0x40) ? Listener : ipv4((u8)(3 + (step >> 6)), 5000);
        RelayPeerPacket opened;
        openRelayPeerPacket(&opened, &packet, channel, &p->relay, &p->preferences, now);
        if (opened.payload) checkInside(opened.payload, opened.payloadLength, datagram, (i64)length);
        break;
      }
      case 3: {  // fuzzed plaintext sealed for the listener, sometimes skipping ahead
        peer->sendCounter[channel] += (step >> 6);
        ByteWriter w = makeByteWriter(datagram, SendSlotCapacity);
        w.position = (i64)length;
        sealRelayPacket(peer, channel, &w);
        packet.length = (u32)w.position;
        packet.source = RelayingSide;
        if (openRelayedPacket(&packet, &p->client, channel, &RelayingSide, nullptr, &pad, &keys, now)) {
          checkInside(packet.data, packet.length, datagram, w.position);
        }
        break;
      }
      case 4: {  // fuzzed plaintext sealed by the listener for the relaying side
        ByteWriter w = makeByteWriter(datagram, SendSlotCapacity);
        w.position = (i64)length;
        sealRelayPayload(&w, p->client.checkValue, &p->client.sendCounter[channel], &p->client.keys.send, channel);
        packet.length = (u32)w.position;
        packet.source = Listener;
        RelayPeerPacket opened;
        openRelayPeerPacket(&opened, &packet, channel, &p->relay, &p->preferences, now);
        if (opened.payload) checkInside(opened.payload, opened.payloadLength, datagram, w.position);
        break;
      }
      default: {  // release what the reorder buffer holds
        RelayHeldPacket held = takeNextRelayPacket(&p->client, (u32)channel, nullptr, &pad, &keys, now);
        checkInside(held.data, held.length, p->client.reorderArea, RelayReorderCapacity);
        break;
      }
    }
    if (p->client.reorder.position < 0 || p->client.reorder.position > RelayReorderCapacity) abort();
    if (p->relay.peerCount < 0 || p->relay.peerCount > RelayPeerCapacity) abort();
  }
  // Control items the relaying side took are applied as a pilot's would be.
  queueRelayControlPackets(&p->relay.control, nullptr, nullptr, nullptr, &p->preferences);
  return 0;
}
