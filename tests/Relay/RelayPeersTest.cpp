// The relaying side's peers: hellos and keys, control, the table of six, and
// the attention check.
#include "Relay/RelayTestSupport.h"

using RelayPeers = RelayPair;

TEST_F(RelayPeers, AHelloKeysThePeerWithItsCheckValuePasswordAndName) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(relay->peerCount, 1);
  EXPECT_EQ(peer->checkValue, client->checkValue);
  EXPECT_EQ(std::string((char*)peer->name.text, peer->name.length), "Listener One");
  EXPECT_EQ(memcmp(peer->publicKey, client->publicKey, 32), 0);
  EXPECT_NE(peer->keys.send.cipher.roundCount, 0u);
  // A 40-byte name: body 51 bytes padded to 64, with the tag 113 bytes.
  client->deviceName = stringFromBytes("0123456789012345678901234567890123456789", 40);
  EXPECT_EQ(hello().size(), 113u);
}

TEST_F(RelayPeers, MalformedOrForgedHellosChangeNothing) {
  relayOpens({0xFD, 0});
  listenerOpens(announcement());
  Bytes good = hello();
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no body", Bytes(good.begin(), good.begin() + 33)},
      {"a body without its tag", Bytes(good.begin(), good.end() - 16)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"one byte more", [&] { Bytes b = good; b.push_back(0); return b; }()},
      {"a flipped key bit", [&] { Bytes b = good; b[5] ^= 1; return b; }()},
      {"a flipped body bit", [&] { Bytes b = good; b[40] ^= 0x80; return b; }()},
      {"a flipped tag bit", [&] { Bytes b = good; b.back() ^= 1; return b; }()},
  };
  for (const Case& c : cases) {
    RelayPeerPacket opened = relayOpens(c.bytes);
    EXPECT_EQ(opened.kind, 0u) << c.what;
    EXPECT_EQ(relay->peers[0].keys.send.cipher.roundCount, 0u) << c.what;
  }
  // The same hello on another channel has another tag.
  EXPECT_EQ(relayOpens(good, 1).kind, 0u);
  EXPECT_EQ(relayOpens(good, 0).kind, (u32)RelayHello);
}

TEST_F(RelayPeers, OneHostWithManyPortsIsOnePeer) {
  AddressRecord a = ipv4(127, 0, 0, 2, 5000), b = ipv4(127, 0, 0, 2, 5001);
  relayOpens({0xFD, 0}, 0, &a);
  relayOpens({0xFD, 0}, 0, &b);
  relayOpens({0xFD, 0}, 1, &a);
  EXPECT_EQ(relay->peerCount, 1);
  EXPECT_EQ(relay->peers[0].port[0], 5001);
  EXPECT_EQ(relay->peers[0].port[1], 5000);
  EXPECT_EQ(relay->peers[0].bytesReceived, 6u);
}

// Datagrams from a keyed listener's host and another port that do not prove
// themselves its own never move where its telemetry goes; its own sealed
// datagrams do (its port changed), and so does anything from its host once
// it has proved nothing for the key's hold time (a restarted listener).
TEST_F(RelayPeers, OnlyAProvenDatagramMovesWhereAPeersTelemetryGoes) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* peer = handshake();
  ASSERT_EQ(relay->controllingPeer, peer);
  relayOpens(sealForRelay({0xFD, 1}));
  auto telemetryPort = [&] {
    u8 frame[] = {0xFD, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    ByteWriter bytes = makeByteWriter(frame, sizeof frame);
    bytes.position = sizeof frame;
    forwardToRelayPeers(relay.get(), relaySocket.get(), 0, preferences.get(), &bytes);
    std::vector<QueuedDatagram> queued = takeQueued(relaySocket.get());
    return queued.size() == 1 ? (int)queued[0].destination.port : -1;
  };
  ASSERT_EQ(telemetryPort(), listenerAddress.port);

  HeapRecord<RelayClient> stranger;
  String name = makeString("spoof");
  ASSERT_TRUE(initRelayClient(stranger.get(), &name));
  ReceivedPacket announced = datagram(announcement(), relayingAddress);
  openRelayedPacket(&announced, stranger.get(), 0, &relayingAddress, nullptr, &pad, &keys, now);
  HeapRecord<Socket> strangerSocket;
  sendRelayHello(stranger.get(), &relayingAddress, strangerSocket.get(), 0, now);
  Bytes strangersHello = takeQueued(strangerSocket.get()).at(0).bytes;
  Bytes forged = sealForRelay({0xFD, 2});
  forged.back() ^= 1;
  AddressRecord elsewhere = listenerAddress;
  elsewhere.port = 40999;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"plain MAVLink", {0xFD, 9, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"a key announcement's shape", announcement()},
      {"another key's hello", strangersHello},
      {"a sealed packet with a wrong tag", forged},
      {"two bytes", {3, 0}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 20; i++) relayOpens(c.bytes, 0, &elsewhere);
    EXPECT_EQ(telemetryPort(), listenerAddress.port) << c.what;
    EXPECT_EQ(relay->controllingPeer, peer) << c.what;
  }

  // Its own sealed datagram from a new port moves it there.
  AddressRecord moved = listenerAddress;
  moved.port = 40002;
  relayOpens(sealForRelay({0xFD, 3}), 0, &moved);
  EXPECT_EQ(telemetryPort(), 40002);
  // Silent for the hold time, it may have restarted: its host's next datagram
  // shows where it is.
  now += RelayKeyHoldTime;
  relayOpens({0xFD, 9, 0, 0, 0, 1, 1, 0, 0, 0}, 0, &elsewhere);
  EXPECT_EQ(telemetryPort(), elsewhere.port);
}

TEST_F(RelayPeers, ControlNeedsTheCurrentPasswordInAHelloFromTheControllingAddress) {
  relay->controllingListener = listenerAddress;
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(relay->controllingPeer, nullptr) << "no password yet";
  // Plain MAVLink from the controlling address gives nothing.
  RelayPeerPacket plain = relayOpens({0xFD, 9, 0, 0, 0, 1, 1});
  EXPECT_EQ(plain.payload, nullptr);
  EXPECT_EQ(relay->controllingPeer, nullptr);
  // A listener holding another password is not granted control.
  client->password = relay->password ^ 1;
  relayOpens(hello());
  EXPECT_EQ(relay->controllingPeer, nullptr);
  client->password = relay->password;
  relayOpens(hello());
  EXPECT_EQ(relay->controllingPeer, peer);
  EXPECT_EQ(peer->seen, 1u);
  EXPECT_EQ(peer->share[1], 1u);
  // Now its sealed MAVLink is opened and delivered; control packets apply.
  RelayPeerPacket opened = relayOpens(sealForRelay({0xFD, 1, 2, 3}));
  ASSERT_NE(opened.payload, nullptr);
  EXPECT_EQ(opened.kind, 0xFDu);
  EXPECT_EQ(Bytes(opened.payload, opened.payload + opened.payloadLength), (Bytes{0xFD, 1, 2, 3}));
  EXPECT_EQ(relayOpens(sealForRelay({8, 2, 1})).payload, nullptr);
  EXPECT_EQ(relay->control.bytePending, 1u);
  EXPECT_EQ(relay->control.byteValue, 1u);
  // A replay of that packet, or one altered in transit, is refused.
  Bytes sealed = sealForRelay({0xFD, 4});
  Bytes flipped = sealed;
  flipped[20] ^= 4;
  EXPECT_EQ(relayOpens(flipped).payload, nullptr);
  EXPECT_NE(relayOpens(sealed).payload, nullptr);
  EXPECT_EQ(relayOpens(sealed).payload, nullptr);
}

TEST_F(RelayPeers, GrantingControlSharesEverythingAndATakenBackGrantLeavesTheOldIdUseless) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  peer->share[1] = 0;
  u64 before = relay->password;
  grantRelayControl(relay.get(), peer);
  EXPECT_EQ(relay->controllingPeer, peer);
  EXPECT_TRUE(isSameRelayHost(relay->controllingListener, peer->address));
  EXPECT_EQ(peer->share[0] + peer->share[1] + peer->share[2], 3u);
  u64 granted = relay->password;
  EXPECT_NE(granted, before);
  grantRelayControl(relay.get(), peer);
  EXPECT_EQ(relay->controllingPeer, nullptr);
  EXPECT_EQ(relay->controllingListener.family, AddressRecord{}.family);
  EXPECT_NE(relay->password, granted);
  // The station that held it cannot take control back with the old id.
  client->password = granted;
  relayOpens(hello());
  EXPECT_EQ(relay->controllingPeer, nullptr);
}

TEST_F(RelayPeers, ASpoofedHelloCannotEndControlNorAnOldKeyReturn) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* peer = handshake();
  ASSERT_EQ(relay->controllingPeer, peer);
  relayOpens(sealForRelay({0xFD, 1}));  // authenticated traffic under its key

  // A stranger's hello from the listener's address, with its own key.
  HeapRecord<RelayClient> stranger;
  String name = makeString("spoof");
  ASSERT_TRUE(initRelayClient(stranger.get(), &name));
  ReceivedPacket announced = datagram(announcement(), relayingAddress);
  openRelayedPacket(&announced, stranger.get(), 0, &relayingAddress, nullptr, &pad, &keys, now);
  HeapRecord<Socket> strangerSocket;
  sendRelayHello(stranger.get(), &relayingAddress, strangerSocket.get(), 0, now);
  Bytes spoofed = takeQueued(strangerSocket.get()).at(0).bytes;
  EXPECT_EQ(relayOpens(spoofed).kind, 0u);
  EXPECT_EQ(relay->controllingPeer, peer);
  EXPECT_EQ(memcmp(peer->publicKey, client->publicKey, 32), 0);

  // After 3 s without the listener's traffic a new key (a restart) is taken
  // and control ends until a hello brings the current password.
  now += RelayKeyHoldTime;
  EXPECT_EQ(relayOpens(spoofed).kind, (u32)RelayHello);
  EXPECT_EQ(relay->controllingPeer, nullptr);
  EXPECT_EQ(peer->lastAccepted[0], 0u);
  // The listener's old key, replaced, is refused for the rest of the run.
  now += RelayKeyHoldTime;
  EXPECT_EQ(relayOpens(hello()).kind, 0u);
  EXPECT_EQ(relay->controllingPeer, nullptr);
}

TEST_F(RelayPeers, AListenerThatRestartsIsKeyedAgainAndRegainsControlWithThePassword) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* peer = handshake();
  ASSERT_EQ(relay->controllingPeer, peer);
  relayOpens(sealForRelay({0xFD, 1}));
  EXPECT_EQ(peer->lastAccepted[0], 1u);
  // The restarted listener: new key pair and check value, password from its
  // App Cache.
  now += RelayKeyHoldTime;
  u64 password = client->password;
  String name = makeString("Listener One");
  ASSERT_TRUE(initRelayClient(client.get(), &name));
  client->password = password;
  listenerOpens(announcement());
  relayOpens(hello());
  EXPECT_EQ(relay->controllingPeer, peer);
  EXPECT_EQ(peer->checkValue, client->checkValue);
  EXPECT_EQ(peer->lastAccepted[0], 0u);
  EXPECT_NE(relayOpens(sealForRelay({0xFD, 2})).payload, nullptr) << "its sequence numbers start over";
}

TEST_F(RelayPeers, WithEncryptionOffAnyDatagramFromTheControllingAddressTakesControl) {
  preferences->relayModeDisableEncryption = 1;
  relay->controllingListener = listenerAddress;
  RelayPeerPacket opened = relayOpens({0xFD, 1, 2});
  EXPECT_EQ(relay->controllingPeer, &relay->peers[0]);
  ASSERT_NE(opened.payload, nullptr);
  EXPECT_EQ(opened.payloadLength, 3u);
  AddressRecord other = ipv4(127, 0, 0, 3, 1);
  relayOpens({0xFD, 1, 2}, 0, &other);
  EXPECT_EQ(relay->controllingPeer, &relay->peers[0]);
}

TEST_F(RelayPeers, StrayAddressesCannotLockOutASeventhListener) {
  relay->controllingListener = listenerAddress;
  client->password = relay->password;
  RelayPeer* controlling = handshake();
  ASSERT_EQ(relay->controllingPeer, controlling);
  for (u8 i = 0; i < 5; i++) {
    AddressRecord stray = ipv4(127, 0, 1, i, 7000);
    relayOpens({0xFD, 0}, 0, &stray);
  }
  EXPECT_EQ(relay->peerCount, 6);
  AddressRecord seventh = ipv4(127, 0, 0, 7, 7000);
  EXPECT_EQ(relayOpens({0xFD, 0}, 0, &seventh).peer, nullptr) << "six known, none silent long enough";
  now += RelayStrayPeerSilence;
  // The controlling peer, silent as long, keeps its place.
  RelayPeerPacket opened = relayOpens({0xFD, 0}, 0, &seventh);
  ASSERT_NE(opened.peer, nullptr);
  EXPECT_NE(opened.peer, controlling);
  EXPECT_TRUE(isSameRelayHost(opened.peer->address, seventh));
  EXPECT_EQ(relay->controllingPeer, controlling);
  EXPECT_EQ(relay->peerCount, 6);
}

TEST_F(RelayPeers, OnlyTheControllingPeersSealedDataIsOpened) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  RelayPeerPacket opened = relayOpens(sealForRelay({0xFD, 1}));
  EXPECT_EQ(opened.kind, (u32)RelaySealed);
  EXPECT_EQ(opened.payload, nullptr);
  EXPECT_EQ(peer->accepted, 0u);
}

TEST_F(RelayPeers, AttentionIsAskedForUnseenListenersOtherThanTheControllingOne) {
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 0u);
  relay->controllingListener = listenerAddress;
  relayOpens({0xFD, 0});
  RelayPeer* peer = &relay->peers[0];
  peer->announcementCount = 2;
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 0u);
  peer->announcementCount = 3;
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 1u);
  peer->announcementCount = 0;
  preferences->relayModeDisableEncryption = 1;
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 1u);
  preferences->relayModeDisableEncryption = 0;
  AddressRecord other = ipv4(127, 0, 0, 3, 1);
  relayOpens({0xFD, 0}, 0, &other);
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 1u);
  relay->peers[1].seen = 1;
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 0u);
  listenerOpens(announcement());
  relayOpens(hello());
  EXPECT_EQ(relayPeerNeedsAttention(relay.get(), preferences.get()), 1u) << "keyed by a hello";
}
