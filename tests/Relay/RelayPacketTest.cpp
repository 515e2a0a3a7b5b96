// The packet layer: sealed sizes, sequence numbers, the listener's open
// operation and what it refuses.
#include "Relay/RelayTestSupport.h"

// A sealed packet is one type byte, whole 16-byte blocks and a 16-byte tag. The blocks begin with
// 12 header bytes: 4 payload bytes fill one block, 1 + 16 + 16 = 33, and a fifth needs a second,
// 49. For 1400 it is 1412, rounded up to 1424, plus 17 = 1441.
TEST(RelaySeal, SealedSizesGrowByWholeBlocksAndTheTag) {
  struct Case {
    i64 payload;
    i64 sealed;
  } cases[] = {{0, 33}, {4, 33}, {5, 49}, {20, 49}, {21, 65}, {1400, 1441}, {RelayMaxPayload, 5985}};
  RelayKeys keys = {};
  u8 a[32] = {1}, b[32] = {2}, pa[32], pb[32];
  x25519(pa, a, X25519BasePoint);
  x25519(pb, b, X25519BasePoint);
  u8 relayingPrivate[32] = {1};
  ASSERT_TRUE(deriveRelayKeys(&keys, relayingPrivate, pa, pb, true));
  for (const Case& c : cases) {
    u8 slot[SendSlotCapacity];
    memset(slot, 0xAA, sizeof slot);
    ByteWriter w = makeByteWriter(slot, sizeof slot);
    // Only the length matters here, so the payload is whatever the memset left in the slot.
    w.position = c.payload;
    u64 counter = 0;
    sealRelayPayload(&w, 7, &counter, &keys.send, 0);
    EXPECT_EQ(w.position, c.sealed) << c.payload;
    EXPECT_EQ(w.overflow, 0) << c.payload;
    EXPECT_EQ(slot[0], RelaySealed);
    EXPECT_EQ(counter, 1u);
  }
  // One byte more than fits a slot is refused whole: nothing half sealed leaves.
  u8 slot[SendSlotCapacity];
  ByteWriter w = makeByteWriter(slot, sizeof slot);
  w.position = RelayMaxPayload + 1;
  u64 counter = 0;
  sealRelayPayload(&w, 7, &counter, &keys.send, 0);
  EXPECT_EQ(w.overflow, 1);
  // The position falls back to 0 and the counter stays, so a refused payload leaves no gap in the
  // sequence numbers that the listener would count as lost.
  EXPECT_EQ(w.position, 0);
  EXPECT_EQ(counter, 0u);
}

// Both sides pass the two public keys in the same order and differ only in their private key and
// the last argument, which says who is the relaying side. What one sends with, the other must
// receive with.
TEST(RelayKeys, BothSidesDeriveMatchingDirectionsAndRefuseALowOrderKey) {
  u8 relayingPrivate[32], listenerPrivate[32], relayingPublic[32], listenerPublic[32], scalar[32];
  for (int i = 0; i < 32; i++) relayingPrivate[i] = (u8)(i * 7 + 1), listenerPrivate[i] = (u8)(i * 13 + 5);
  // The multiplication is given a copy, so the private keys reach deriveRelayKeys exactly as
  // filled in above.
  memcpy(scalar, relayingPrivate, 32);
  x25519(relayingPublic, scalar, X25519BasePoint);
  memcpy(scalar, listenerPrivate, 32);
  x25519(listenerPublic, scalar, X25519BasePoint);
  RelayKeys relaying, listener;
  ASSERT_TRUE(deriveRelayKeys(&relaying, relayingPrivate, relayingPublic, listenerPublic, true));
  ASSERT_TRUE(deriveRelayKeys(&listener, listenerPrivate, relayingPublic, listenerPublic, false));
  EXPECT_EQ(memcmp(&relaying.send.cipher, &listener.receive.cipher, sizeof(AesKeySchedule)), 0);
  EXPECT_EQ(memcmp(&relaying.receive.cipher, &listener.send.cipher, sizeof(AesKeySchedule)), 0);
  EXPECT_NE(memcmp(&relaying.send.cipher, &relaying.receive.cipher, sizeof(AesKeySchedule)), 0);
  // Compares the tag keys through what they produce: the same three bytes on the same channel give
  // equal tags only where the keys match.
  auto tagOf = [](const RelayDirectionKeys& k) {
    u8 tag[RelayTagLength];
    relayTag(tag, &k.mac, 0, (const u8*)"abc", 3);
    return Bytes(tag, tag + RelayTagLength);
  };
  EXPECT_EQ(tagOf(relaying.send), tagOf(listener.receive));
  EXPECT_EQ(tagOf(relaying.receive), tagOf(listener.send));
  EXPECT_NE(tagOf(relaying.send), tagOf(relaying.receive));
  // The identity point gives an all-zero secret.
  u8 lowOrder[32] = {};
  RelayKeys refused = {};
  EXPECT_FALSE(deriveRelayKeys(&refused, relayingPrivate, relayingPublic, lowOrder, true));
  // These tests read a roundCount of 0 as having no key, so a refused derivation must leave it at
  // that.
  EXPECT_EQ(refused.send.cipher.roundCount, 0u);
}

using RelayListener = RelayPair;

// Each channel has its own sequence, so the first video packet is number 1 although channel 0 has
// already used that number. The accepted and lost counts are kept for both channels together.
TEST_F(RelayListener, ChannelsCountIndependentlyFromOne) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  Bytes delivered;
  // The literal is split because a hex escape takes in every hex digit after it, and the letter a
  // is one.
  EXPECT_EQ(listenerOpens(sealForListener(peer, payloadOf("\xFD" "a"), 0), &delivered, 0), 1);
  EXPECT_EQ(delivered, payloadOf("\xFD" "a"));
  EXPECT_EQ(client->lastAccepted[0], 1u);
  EXPECT_EQ(listenerOpens(sealForListener(peer, payloadOf("video"), 1), &delivered, 1), 1);
  EXPECT_EQ(client->lastAccepted[1], 1u);
  EXPECT_EQ(listenerOpens(sealForListener(peer, payloadOf("\xFD" "b"), 0), &delivered, 0), 1);
  EXPECT_EQ(client->lastAccepted[0], 2u);
  EXPECT_EQ(client->accepted, 3u);
  EXPECT_EQ(client->lost, 0u);
}

// A packet that is refused must leave the listener's state alone, above all the last accepted
// number. If an altered copy moved it on, the genuine packet would then be taken for a duplicate.
TEST_F(RelayListener, AReplayedOrAlteredPacketChangesNothing) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  Bytes sealed = sealForListener(peer, payloadOf("\xFD telemetry bytes"));
  Bytes copy = sealed;
  EXPECT_EQ(listenerOpens(sealed), 1);
  EXPECT_EQ(listenerOpens(copy), 0) << "a replay is a duplicate";
  EXPECT_EQ(client->accepted, 1u);

  Bytes next = sealForListener(peer, payloadOf("\xFD next"));
  for (size_t i = 0; i < next.size(); i++) {
    // The lowest and the highest bit of each byte are tried, which covers the type byte, the
    // encrypted blocks and the tag.
    for (u8 bit : {0x01, 0x80}) {
      Bytes flipped = next;
      flipped[i] ^= bit;
      EXPECT_EQ(listenerOpens(flipped), 0) << "byte " << i;
    }
  }
  EXPECT_EQ(client->lastAccepted[0], 1u);
  EXPECT_EQ(listenerOpens(next), 1) << "the untouched packet still goes through";
  // Cut short or grown by a byte: never opened.
  Bytes shortened(next.begin(), next.end() - 1);
  EXPECT_EQ(listenerOpens(shortened), 0);
}

// The relaying side seals with the right keys but a changed check value, so the tag holds and the
// packet decrypts. The debug text shows that the comparison after decryption dropped it.
TEST_F(RelayListener, AWrongCheckValueIsDropped) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  peer->checkValue ^= 0x5555;
  EXPECT_EQ(listenerOpens(sealForListener(peer, payloadOf("\xFD" "x"))), 0);
  EXPECT_EQ(client->accepted, 0u);
  u8 ring[8192];
  i64 n = readDebugRing(getDebugOutput(), ring, sizeof ring);
  EXPECT_NE(std::string((char*)ring, (size_t)n).find("Incorrect decryption check value. Found "), std::string::npos);
}

TEST_F(RelayListener, APayloadLengthPastTheDecryptedBytesIsRefusedHeldOrNot) {
  RelayPeer* peer = handshake();
  ASSERT_NE(peer, nullptr);
  // Sealed by hand with a length field far past the packet, for sequence 1
  // (delivered at once) and sequence 3 (would be held).
  for (u64 sequence : {1ull, 3ull}) {
    u8 slot[64] = {};
    // Filled in as the sealing lays it out: type, check value in two bytes and sequence in eight,
    // both with the low byte first, then the length in two. The length says 65535, while 32
    // decrypted bytes less 12 of header leave room for 20.
    slot[0] = RelaySealed;
    slot[1] = (u8)client->checkValue;
    slot[2] = (u8)(client->checkValue >> 8);
    slot[3] = (u8)sequence;
    slot[11] = 0xFF;
    slot[12] = 0xFF;
    u8 iv[16] = {}, work[16];
    aesCbcEncrypt(work, slot + 1, slot + 1, 32, iv, &peer->keys.send.cipher);
    // The tag covers the type byte and the 32 encrypted bytes and is valid, so the length check
    // has to refuse the packet. 33 + 16 gives the 49 bytes passed on.
    relayTag(slot + 33, &peer->keys.send.mac, 0, slot, 33);
    EXPECT_EQ(listenerOpens(Bytes(slot, slot + 49)), 0) << sequence;
  }
  // Sequence 3 leaves a gap and would go to the reorder buffer, so the length must be checked
  // before a packet is held, not only on delivery.
  EXPECT_EQ(client->reorder.position, 0);
  EXPECT_EQ(client->accepted, 0u);
}

// Follows the listener's key through its life: first taken, repeated, offered in wrong forms,
// replaced after a quiet time, and never taken back.
TEST_F(RelayListener, AnnouncementsCountOnlyFromTheRelayingSideAndOldKeysNeverReturn) {
  EXPECT_EQ(listenerOpens(announcement()), 0);
  ASSERT_NE(client->keys.receive.cipher.roundCount, 0u);
  u8 firstKey[32];
  memcpy(firstKey, client->relayingPublicKey, 32);

  // A repeated key only moves its time.
  now += 1000;
  // The 9 is a marker: taking a key sets the counters to 0, so its survival shows that the
  // repeated announcement did not start a new session.
  client->lastAccepted[0] = 9;
  EXPECT_EQ(listenerOpens(announcement()), 0);
  EXPECT_EQ(client->lastAnnouncementTime, now);
  EXPECT_EQ(client->lastAccepted[0], 9u);

  // The wrong length, or another address, is ignored.
  Bytes longer = announcement();
  longer.push_back(0);
  RelayState other;
  ASSERT_TRUE(initRelayState(&other));
  Bytes stranger = announcement();
  // The key follows the type byte, so this is a well-formed announcement of another relaying
  // side's key.
  memcpy(stranger.data() + 1, other.publicKey, 32);
  AddressRecord elsewhere = ipv4(127, 0, 0, 9, 9876);
  AddressRecord otherPort = ipv4(127, 0, 0, 1, 9877);
  EXPECT_EQ(listenerOpens(longer), 0);
  EXPECT_EQ(listenerOpens(stranger, nullptr, 0, &elsewhere), 0);
  EXPECT_EQ(listenerOpens(stranger, nullptr, 0, &otherPort), 0);
  EXPECT_EQ(memcmp(client->relayingPublicKey, firstKey, 32), 0);

  // A new key from the relaying side (it restarted): taken once the old key
  // has been quiet, resetting the channels and the reorder buffer.
  client->reorder.position = 40;
  client->lastAuthenticatedTime = now;
  EXPECT_EQ(listenerOpens(stranger), 0);
  EXPECT_EQ(memcmp(client->relayingPublicKey, firstKey, 32), 0) << "a working session is not cut";
  // Reaching the hold time exactly is enough. The counters must start from 0 again, because the
  // new side numbers its packets from 1 and they would otherwise pass for old ones.
  now += RelayKeyHoldTime;
  EXPECT_EQ(listenerOpens(stranger), 0);
  EXPECT_EQ(memcmp(client->relayingPublicKey, other.publicKey, 32), 0);
  EXPECT_EQ(client->lastAccepted[0], 0u);
  EXPECT_EQ(client->reorder.position, 0);

  // The replaced key announced again is refused for the rest of the run.
  now += RelayKeyHoldTime;
  // The hold time has passed once more, so the current key's recent use is no reason to refuse;
  // the memory of replaced keys is.
  EXPECT_EQ(listenerOpens(announcement()), 0);
  EXPECT_EQ(memcmp(client->relayingPublicKey, other.publicKey, 32), 0);
}

TEST_F(RelayListener, PlainDatagramsPassOnlyUntilAKeyExists) {
  Bytes delivered;
  Bytes mavlink = {0xFD, 9, 0, 0, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(listenerOpens(mavlink, &delivered), 1);
  EXPECT_EQ(delivered, mavlink);
  EXPECT_EQ(client->plain, 1u);
  EXPECT_EQ(client->lastPacketTime, now);
  EXPECT_EQ(listenerOpens(Bytes{0xFD}), 0) << "below two bytes";
  listenerOpens(announcement());
  // Taking a key also clears the count of plain datagrams.
  EXPECT_EQ(client->plain, 0u);
  EXPECT_EQ(listenerOpens(mavlink), 0) << "a keyed listener refuses plain MAVLink";
  // Sealed packets without a key are dropped.
  HeapRecord<RelayClient> fresh;
  String name = makeString("x");
  ASSERT_TRUE(initRelayClient(fresh.get(), &name));
  // 49 is a valid sealed size, so the missing key and not the length is why the packet is dropped.
  // Without any client the result is 1: the caller goes on with the datagram as usual.
  ReceivedPacket packet = datagram(Bytes(49, RelaySealed), relayingAddress);
  EXPECT_EQ(openRelayedPacket(&packet, fresh.get(), 0, &relayingAddress, nullptr, &pad, &keys, now), 0);
  EXPECT_EQ(openRelayedPacket(&packet, nullptr, 0, &relayingAddress, nullptr, &pad, &keys, now), 1);
}

// The first byte decides what happens to a queued slot, and an empty one has none to look at. The
// second pass finds its own results marked as sealed and must leave them, or the listener would
// open them to another sealed packet.
TEST_F(RelayListener, QueuedPacketsAreSealedOnceAndHellosAndSealedOnesLeftAlone) {
  encryptQueuedRelayPackets(client.get(), clientSocket.get(), 0);  // no key: nothing to do
  listenerOpens(announcement());
  auto queue = [&](const Bytes& bytes) {
    ByteWriter* w = allocSendSlot(relayingAddress, clientSocket.get());
    ASSERT_NE(w, nullptr);
    writeBytes(bytes.data(), (i64)bytes.size(), w);
  };
  queue({0xFD, 1, 2, 3});
  queue({RelayHello, 1, 2});
  queue({RelaySealed, 4, 5});
  queue({8, 2, 1});
  queue({});
  encryptQueuedRelayPackets(client.get(), clientSocket.get(), 0);
  encryptQueuedRelayPackets(client.get(), clientSocket.get(), 0);
  std::vector<QueuedDatagram> out = takeQueued(clientSocket.get());
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].bytes.size(), 33u);
  EXPECT_EQ(out[0].bytes[0], RelaySealed);
  EXPECT_EQ(out[1].bytes, (Bytes{RelayHello, 1, 2}));
  EXPECT_EQ(out[2].bytes, (Bytes{RelaySealed, 4, 5}));
  EXPECT_EQ(out[3].bytes.size(), 33u);
  EXPECT_EQ(out[4].bytes.size(), 0u);
  // Two numbers were used for two packets, the telemetry and the control item, which also shows
  // that the second pass sealed nothing.
  EXPECT_EQ(client->sendCounter[0], 2u);
}
