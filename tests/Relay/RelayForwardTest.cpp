// Forwarding to peers and the packets that keep the relay going.
#include <math.h>

#include "Relay/RelayTestSupport.h"

// Adds to RelayPair what the tests below need on the relaying side: a sample datagram, a way to
// forward bytes to the peers, and a way to fill the send ring. Each test then empties the ring
// with takeQueued and judges the forwarding by the order, destinations and bytes it finds there.
struct RelayForward : RelayPair {
  // Laid out as a MAVLink 2 frame of 17 bytes: ten of header, whose second byte gives the payload
  // length 5, then the five payload bytes and two in the checksum's place.
  Bytes telemetry = {0xFD, 5, 0, 0, 1, 1, 1, 0, 0, 0, 1, 2, 3, 4, 5, 0xAA, 0xBB};
  void forward(const Bytes& bytes, i32 channel = 0) {
    // The 100 spare bytes leave room for a payload of RelayMaxPayload + 1, so that the refusal
    // comes from the forwarding code. The memcpy checks no bound itself: callers must stay within
    // this array.
    u8 copy[SendSlotCapacity + 100];
    memcpy(copy, bytes.data(), bytes.size());
    ByteWriter w = makeByteWriter(copy, sizeof copy);
    // Setting the position by hand makes the writer look as if the bytes had been written through
    // it; it is what tells the forwarding how long the datagram is.
    w.position = (i64)bytes.size();
    forwardToRelayPeers(relay.get(), relaySocket.get(), channel, preferences.get(), &w);
  }
  // Each slot gets one byte, its index within this call, so that a test can recognise a slot after
  // the ring was rearranged. A failed assertion leaves only this helper, not the test that called
  // it.
  void fillRing(const AddressRecord& to, int count) {
    for (int i = 0; i < count; i++) {
      ByteWriter* w = allocSendSlot(to, relaySocket.get());
      ASSERT_NE(w, nullptr);
      writeByte((u8)i, w);
    }
  }
};

// The conditions are met one after the other: first a peer that shares both channels but has no
// key, then a key but only channel 0 heard, then channel 1 heard as well. Each step forwards the
// same bytes, so a change in the queue comes from the condition just met.
TEST_F(RelayForward, OnlyKeyedPeersHeardOnTheChannelGetItsData) {
  relayOpens({0xFD, 0});
  // Both share flags are set by hand, which leaves the missing key as the reason why nothing is
  // forwarded.
  relay->peers[0].share[0] = relay->peers[0].share[1] = 1;
  forward(telemetry);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty()) << "no hello yet";
  RelayPeer* peer = handshake();
  forward(telemetry);
  forward(telemetry, 1);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 1u) << "never heard on channel 1: no video";
  EXPECT_EQ(out[0].destination.port, listenerAddress.port);
  Bytes delivered;
  // The return value 1 means the listener hands the payload on to its caller. Opening the datagram
  // also shows that it left sealed and not as a plain copy.
  EXPECT_EQ(listenerOpens(out[0].bytes, &delivered), 1);
  EXPECT_EQ(delivered, telemetry);
  // Heard on channel 1 from another port: video goes there.
  AddressRecord videoPort = listenerAddress;
  // Only the port differs from the listener's other address, so the destination found below shows
  // that the peer keeps one address for each channel.
  videoPort.port = 40002;
  relayOpens({0xFD, 0}, 1, &videoPort);
  forward(telemetry, 1);
  out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].destination.port, 40002);
  // The counter of channel 1 stands at 1 although this is the second forward on it: the one made
  // before the channel was heard used up no sequence number.
  EXPECT_EQ(peer->sendCounter[1], 1u);
  // A payload too large to seal is refused before it takes a slot.
  forward(Bytes(RelayMaxPayload + 1, 0xFD));
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty());
}

// No handshake takes place here. The peer is known from one plain datagram, and what is queued for
// it equals the input byte for byte, with no header or tag around it.
TEST_F(RelayForward, WithEncryptionOffPlainCopiesGoAsSoonAsAPeerIsHeard) {
  preferences->relayModeDisableEncryption = 1;
  relayOpens({0xFD, 0});
  relay->peers[0].share[0] = 1;
  forward(telemetry);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, telemetry);
}

// Shows what forwarding does when no slot is free: the controlling peer's queued packets move one
// place towards the front, and its new copy replaces the newest slot if that belongs to someone
// else. The ring never grows, so another peer's packet is what gets lost.
TEST_F(RelayForward, AFullRingServesTheControllingPeerFirst) {
  relay->controllingListener = listenerAddress;
  // With its address named as the controlling listener and the right password in its hello, the
  // peer becomes the controlling one during the handshake.
  client->password = relay->password;
  RelayPeer* controlling = handshake();
  ASSERT_EQ(relay->controllingPeer, controlling);
  AddressRecord other = ipv4(127, 0, 0, 3, 5000);
  AddressRecord controllingDestination = listenerAddress;
  // 62 slots for another address, one for the controlling peer in the middle.
  fillRing(other, 30);
  fillRing(controllingDestination, 1);
  fillRing(other, 32);
  // 30 + 1 + 32 slots make 63, and the next request gets none: the ring is full at 63 datagrams.
  ASSERT_EQ(allocSendSlot(other, relaySocket.get()), nullptr);
  forward(telemetry);
  EXPECT_NE(relay->ringFullTime, 0);
  // The full ring is noted, but no drop for the controlling peer, because its packet found a
  // place.
  EXPECT_EQ(relay->controllingDropTime, 0);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 63u);
  EXPECT_TRUE(isSameRelayHost(out[29].destination, controllingDestination)) << "moved one place forward";
  // The controlling peer's slot was at index 30 and is now at 29. Its byte is 0, the index within
  // its own fillRing call, so the contents moved along with the address.
  EXPECT_EQ(out[29].bytes, Bytes{0});
  EXPECT_TRUE(isSameRelayHost(out[62].destination, controllingDestination)) << "took the newest slot's place";
  Bytes delivered;
  EXPECT_EQ(listenerOpens(out[62].bytes, &delivered), 1);
  EXPECT_EQ(delivered, telemetry);

  // When the newest is still the controlling peer's after its packets moved
  // forward (here: all of them are its), the new copy is dropped.
  fillRing(controllingDestination, 63);
  forward(telemetry);
  // Here the drop is recorded, and the ring still holds the same number of datagrams: a
  // controlling packet never pushes out an earlier one of its own.
  EXPECT_NE(relay->controllingDropTime, 0);
  EXPECT_EQ(takeQueued(relaySocket.get()).size(), 63u);
}

// Times are in microseconds. The first announcement goes at once; after that the interval must be
// exceeded, not just reached, which is why the test stops at exactly RelayAnnouncementInterval and
// then adds 1.
TEST_F(RelayForward, AnnouncementsOnceASecondToPeersHeardOnTheChannel) {
  relayOpens({0xFD, 0});
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 0, preferences.get(), now);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, announcement());
  now += RelayAnnouncementInterval;
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 0, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty());
  now += 1;
  // Channel 1 is asked first, at a time when an announcement is due. It sends nothing and must not
  // use up the turn either, since channel 0 still sends at the same moment.
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 1, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty()) << "not heard on channel 1";
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 0, preferences.get(), now);
  EXPECT_EQ(takeQueued(relaySocket.get()).size(), 1u);
  EXPECT_EQ(relay->peers[0].announcementCount, 2u);
  now += RelayHeardWindow;
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 0, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty()) << "silent for 3 s";
  preferences->relayModeDisableEncryption = 1;
  relayOpens({0xFD, 0});
  // Two seconds lie within the three for which a peer counts as heard, and an announcement is
  // overdue, so only the switched-off encryption keeps the queue empty.
  now += 2 * RelayAnnouncementInterval;
  updateRelayPeerStatistics(relay.get(), relaySocket.get(), 0, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty());
}

// The socket is null, so that only the figures are computed. They come from the growth since the
// last update: 30 accepted and 10 lost give 30 / 40 = 75 percent.
TEST_F(RelayForward, StatisticsCountTheLastSecondsGrowth) {
  RelayPeer* peer = handshake();
  peer->accepted = 30;
  peer->lost = 10;
  updateRelayPeerStatistics(relay.get(), nullptr, 0, preferences.get(), now);
  EXPECT_EQ(peer->acceptedPerSecond, 30u);
  EXPECT_EQ(peer->percentReceived, 75u);
  peer->accepted = 40;
  updateRelayPeerStatistics(relay.get(), nullptr, 0, preferences.get(), now + 500000);
  EXPECT_EQ(peer->acceptedPerSecond, 30u) << "not a second yet";
  // Unlike the announcements, the figures are renewed at exactly one second. Accepted grew from 30
  // to 40 and lost stayed at 10, so 10 of 10 arrived: 100 percent, whatever was lost earlier.
  updateRelayPeerStatistics(relay.get(), nullptr, 0, preferences.get(), now + 1000000);
  EXPECT_EQ(peer->acceptedPerSecond, 10u);
  EXPECT_EQ(peer->lostPerSecond, 0u);
  EXPECT_EQ(peer->percentReceived, 100u);
  EXPECT_EQ(relay->statisticsInterval, 1000000);
}

// A hello needs the relaying side's key, which the listener learns from an announcement. From then
// on one goes whenever more than RelayHelloInterval has passed, unless sealed data was accepted
// lately.
TEST_F(RelayForward, HellosOnceASecondWhileNothingArrives) {
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_TRUE(takeQueued(clientSocket.get()).empty()) << "no key yet";
  listenerOpens(announcement());
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_EQ(takeQueued(clientSocket.get()).size(), 1u);
  now += RelayHelloInterval;
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_TRUE(takeQueued(clientSocket.get()).empty());
  now += 1;
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_EQ(takeQueued(clientSocket.get()).size(), 1u);
  // Sealed data arriving stops them.
  RelayPeer* peer = &relay->peers[0];
  // The relaying side must know the peer and have its key before it can seal anything for it: the
  // plain datagram creates the record, the hello brings the key.
  relayOpens({0xFD, 0});
  relayOpens(hello());
  listenerOpens(sealForListener(peer, telemetry));
  // A hello would be due again after two seconds, but the sealed packet is still within the heard
  // window. Once that has passed as well, five seconds after the packet, hellos start again.
  now += 2 * RelayHelloInterval;
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_TRUE(takeQueued(clientSocket.get()).empty());
  now += RelayHeardWindow;
  sendRelayHello(client.get(), &relayingAddress, clientSocket.get(), 0, now);
  EXPECT_EQ(takeQueued(clientSocket.get()).size(), 1u);
}

// Two timers run side by side: the status has its own short interval, the password goes once a
// second and stops when a hello returns it. The fixture's pad and keys serve both as the relaying
// side's source and as the listener's record.
TEST_F(RelayForward, ThePasswordGoesOnceASecondUntilEchoedAndTheStatusEvery30ms) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* peer = handshake();
  ASSERT_EQ(relay->controllingPeer, peer);
  // XOR with a nonzero value is certain to give another password, so the one the listener holds is
  // out of date and has to be sent anew.
  relay->password ^= 0x1234;  // control granted anew on the sharing screen
  pad.padKind = 1;
  pad.name = makeString("Pad");
  pad.axes[2] = -1.0f;
  keys.keyDown[0] = ~0ull;  // keyboard keys: never sent
  keys.keyDown[3] = 1ull << 32;  // key 256 - 32 = 224
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  ASSERT_EQ(out.size(), 2u);
  for (const QueuedDatagram& d : out) EXPECT_EQ(listenerOpens(d.bytes), 0) << "consumed by the listener";
  EXPECT_EQ(client->password, relay->password);
  EXPECT_EQ(pad.holdFlag, 1u) << "the listener's record took the status";
  EXPECT_TRUE(isKeyDown(&keys, KeyPadB));

  now += RelayControllerStatusInterval;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty());
  now += 1;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  EXPECT_EQ(takeQueued(relaySocket.get()).size(), 1u) << "status only: the password went less than 1 s ago";
  now += RelayPasswordInterval;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  EXPECT_EQ(takeQueued(relaySocket.get()).size(), 2u);
  // Its next hello echoes the password: no more password packets.
  relayOpens(hello());
  // Two seconds make a password packet due but keep the peer within its three seconds, so the
  // single datagram is the status and the echo is what stopped the password.
  now += 2 * RelayPasswordInterval;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  EXPECT_EQ(takeQueued(relaySocket.get()).size(), 1u);
  // Not heard for 3 s: nothing at all.
  now += RelayHeardWindow;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  EXPECT_TRUE(takeQueued(relaySocket.get()).empty());
}

// With every key bit set, the words that arrive show exactly which bits the sender lets through.
TEST_F(RelayForward, TheControllerStatusCarriesOnlyControllerKeys) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* peer = handshake();
  ASSERT_EQ(relay->controllingPeer, peer);
  for (u64& w : keys.keyDown) w = ~0ull;
  sendRelayIdAndStatus(relay.get(), relaySocket.get(), &pad, &keys, preferences.get(), now);
  std::vector<QueuedDatagram> out = takeQueued(relaySocket.get());
  // The listener already has the password, so the status goes alone.
  ASSERT_EQ(out.size(), 1u);
  // Open it by hand as the listener would, to read the key words.
  Bytes sealed = out[0].bytes;
  u8 iv[16] = {};
  // The type byte in front and the 16 tag bytes at the end are not encrypted, hence the size less
  // 17.
  aesCbcDecrypt(sealed.data() + 1, sealed.data() + 1, (i64)sealed.size() - 17, iv, &client->keys.receive.cipher);
  const u8* payload = sealed.data() + RelayHeaderLength;
  ASSERT_EQ(payload[0], RelayPayloadControllerStatus);
  // The third payload byte is a length to skip, and eight more bytes follow before the five key
  // words.
  const u8* words = payload + 3 + payload[2] + 8;
  u64 w[5];
  memcpy(w, words, 40);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[2], 0u);
  // Word 3 covers keys 192 to 255 and only its upper half passes, so the first key sent is 192 +
  // 32 = 224; word 4 passes whole, up to key 319.
  EXPECT_EQ(w[3], 0xFFFFFFFF00000000ull);
  EXPECT_EQ(w[4], ~0ull);
}

// Each pending item is both stored in the settings here and queued for the other side. The client
// has a key, yet the packets are still plain in the ring: sealing is a separate pass over it.
TEST_F(RelayForward, ControlItemsTravelAndApplyAndWaitForRoom) {
  listenerOpens(announcement());
  RelayControlBlock control = {};
  preferences->videoStream.protocol = 2;
  control.textPending = 1;
  control.text = makeString("rtsp://192.168.144.25:8554/main.264");
  control.valuePending = 1;
  control.value = -90.0;
  control.bytePending = 1;
  control.byteValue = 1;
  queueRelayControlPackets(&control, client.get(), &relayingAddress, clientSocket.get(), preferences.get());
  std::vector<QueuedDatagram> out = takeQueued(clientSocket.get());
  ASSERT_EQ(out.size(), 3u);
  // The value travels as a big-endian double after three leading bytes: -90.0 is C0 56 80 followed
  // by five zero bytes, 11 bytes in all.
  EXPECT_EQ(out[1].bytes, (Bytes{8, 1, 1, 0xC0, 0x56, 0x80, 0, 0, 0, 0, 0}));
  EXPECT_EQ(out[2].bytes, (Bytes{8, 2, 1}));
  EXPECT_EQ(std::string((char*)preferences->videoStream.rtspUrl.text, preferences->videoStream.rtspUrl.length),
            "rtsp://192.168.144.25:8554/main.264");
  EXPECT_EQ(preferences->fpvCameraOrientation, -90.0);
  EXPECT_EQ(preferences->automaticallyChainHomeToGCSPosition, 1u);

  // The relaying side: texts that are no camera address never become the URL.
  struct Case {
    Bytes payload;
    const char* url;
  } cases[] = {
      {payloadOf(std::string("\x08\x00\x0A", 3) + "rtsp://h/x"), "rtsp://h/x"},
      {payloadOf(std::string("\x08\x00\x09", 3) + "file:///x"), "rtsp://h/x"},
      {payloadOf(std::string("\x08\x00\x0B", 3) + "rtsp://h/x\n"), "rtsp://h/x"},
      {payloadOf(std::string("\x08\x00\xFF", 3) + "rtsp://g/y"), "rtsp://g/y"},
  };
  for (const Case& c : cases) {
    RelayControlBlock block = {};
    applyRelayControlPayload(&block, c.payload.data(), (i64)c.payload.size());
    // Even a refused text is pending at first: the address is checked when the item is applied to
    // the settings, not when the packet is read.
    EXPECT_EQ(block.textPending, 1u);
    queueRelayControlPackets(&block, nullptr, nullptr, nullptr, preferences.get());
    EXPECT_EQ(std::string((char*)preferences->videoStream.rtspUrl.text, preferences->videoStream.rtspUrl.length), c.url);
  }
  // Short value packets: the third byte's flag, never bytes past the end.
  RelayControlBlock block = {};
  Bytes shortValue = {8, 1, 1, 0x40};
  // A whole value packet has 11 bytes. With four there is no double to read, and the flag 1 gives
  // -90.0.
  applyRelayControlPayload(&block, shortValue.data(), 4);
  EXPECT_EQ(block.value, -90.0);
  Bytes nan = {8, 1, 0, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
  applyRelayControlPayload(&block, nan.data(), (i64)nan.size());
  queueRelayControlPackets(&block, nullptr, nullptr, nullptr, preferences.get());
  EXPECT_EQ(preferences->fpvCameraOrientation, -90.0) << "no NaN in the settings";

  // A full ring keeps an item pending for a later frame.
  fillRingOf(clientSocket.get(), relayingAddress);
  control.bytePending = 1;
  // With no free slot the flag must stay set, or the item would be lost. The same call after the
  // ring was emptied sends it and clears the flag.
  queueRelayControlPackets(&control, client.get(), &relayingAddress, clientSocket.get(), preferences.get());
  EXPECT_EQ(control.bytePending, 1u);
  takeQueued(clientSocket.get());
  queueRelayControlPackets(&control, client.get(), &relayingAddress, clientSocket.get(), preferences.get());
  EXPECT_EQ(control.bytePending, 0u);
}

// The text last set is remembered apart from the pending flag. Clearing the flag stands for the
// item having been sent; setting the same text again then raises nothing, while an address of
// equal length with one digit changed does.
TEST(RelayControl, ACameraAddressIsHandedOverOnceEachTimeItChanges) {
  RelayControlBlock control = {};
  const char* first = "rtsp://10.0.0.1/live0";
  setRelayControlText(&control, (const u8*)first, (i32)strlen(first));
  EXPECT_EQ(control.textPending, 1u);
  control.textPending = 0;
  setRelayControlText(&control, (const u8*)first, (i32)strlen(first));
  EXPECT_EQ(control.textPending, 0u);
  setRelayControlText(&control, (const u8*)"rtsp://10.0.0.2/live0", 21);
  EXPECT_EQ(control.textPending, 1u);
}
