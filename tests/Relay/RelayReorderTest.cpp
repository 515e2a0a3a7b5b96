// In-order delivery on the listening side, and the relaying side's password
// and controller status as the listener takes them.
#include "Relay/RelayTestSupport.h"

// Checks how the listener puts sealed packets back in order, and how it takes the relaying side's
// controller status and password. Every test starts from a finished handshake, so the peer can
// seal for the client. Packets are sealed first and opened in whatever order the test wants; a
// packet that arrives early stays in the client's reorder buffer until it is taken. Time moves
// only when a test changes the fixture's clock.
struct RelayReorder : RelayPair {
  RelayPeer* peer = nullptr;
  void SetUp() override {
    RelayPair::SetUp();
    peer = handshake();
    ASSERT_NE(peer, nullptr);
  }
  // Seals packets 1..count on a channel up front, so they can arrive in any order.
  std::vector<Bytes> sealed(i32 channel, int count, const char* prefix) {
    std::vector<Bytes> out;
    // Sealing order sets the sequence numbers, so on a fresh channel element 0 carries number 1,
    // element 1 number 2, and so on.
    for (int i = 1; i <= count; i++) out.push_back(sealForListener(peer, payloadOf(prefix + std::to_string(i)), channel));
    return out;
  }
  std::string take(u32 channel) {
    RelayHeldPacket held = takeNextRelayPacket(client.get(), channel, nullptr, &pad, &keys, now);
    return held.data ? std::string((char*)held.data, (size_t)held.length) : std::string();
  }
  // An empty string means nothing was handed on, whether the packet was held, refused or consumed.
  std::string open(const Bytes& bytes, i32 channel = 0) {
    Bytes delivered;
    return listenerOpens(bytes, &delivered, channel) ? std::string(delivered.begin(), delivered.end()) : "";
  }
};

TEST_F(RelayReorder, AnEarlyPacketWaitsForTheOneBeforeIt) {
  std::vector<Bytes> p = sealed(0, 3, "m");
  EXPECT_EQ(open(p[0]), "m1");
  EXPECT_EQ(open(p[2]), "") << "3 is held";
  EXPECT_EQ(take(0), "");
  // Opening the missing packet returns that packet itself. Its successor stays in the buffer until
  // the next take.
  EXPECT_EQ(open(p[1]), "m2");
  EXPECT_EQ(take(0), "m3");
  EXPECT_EQ(take(0), "");
  EXPECT_EQ(client->lost, 0u);
  EXPECT_EQ(client->reorder.position, 0);
}

TEST_F(RelayReorder, AGapIsGivenUpAfterHalfASecond) {
  std::vector<Bytes> p = sealed(0, 3, "m");
  EXPECT_EQ(open(p[0]), "m1");
  EXPECT_EQ(open(p[2]), "");
  now += RelayReorderWait;
  EXPECT_EQ(take(0), "") << "at half a second it still waits";
  // The limit is exclusive: a gap exactly RelayReorderWait old still holds, and one microsecond
  // more gives it up. Number 2 is then counted as lost and 3 is delivered.
  now += 1;
  EXPECT_EQ(take(0), "m3");
  EXPECT_EQ(client->lost, 1u);
  EXPECT_EQ(open(p[1]), "") << "the late packet is stale now";
}

// Both channels use the one reorder buffer. v3 waits in it for v2 while m1 and m2 pass straight
// through on channel 0.
TEST_F(RelayReorder, EntriesOfOneChannelNeverBlockAnother) {
  std::vector<Bytes> video = sealed(1, 3, "v");
  std::vector<Bytes> link = sealed(0, 2, "m");
  EXPECT_EQ(open(video[0], 1), "v1");
  EXPECT_EQ(open(video[2], 1), "");
  EXPECT_EQ(open(link[0], 0), "m1");
  EXPECT_EQ(open(link[1], 0), "m2");
  EXPECT_EQ(take(0), "");
  EXPECT_EQ(take(1), "");
  EXPECT_EQ(open(video[1], 1), "v2");
  EXPECT_EQ(take(1), "v3");
}

TEST_F(RelayReorder, ANearlyFullBufferLetsItsOldestEntryGo) {
  // Packet 1 lost; 2.. arrive and are held until the buffer nears full.
  std::vector<Bytes> p;
  Bytes big(1400, 0x41);
  big[0] = 0xFD;
  for (int i = 0; i < 42; i++) p.push_back(sealForListener(peer, big));
  // With the last delivery set to now and the clock standing still, the half-second limit plays no
  // part; only the fill level can release an entry.
  client->lastDelivery[0] = now;
  // Numbers 2 to 41 arrive, 40 payloads of 1400 bytes or 56000 bytes in all, and each is held
  // because number 1 never came.
  for (int i = 1; i < 41; i++) EXPECT_EQ(listenerOpens(p[i]), 0);
  EXPECT_GE(client->reorder.position, RelayReorderCapacity - 9999);
  RelayHeldPacket held = takeNextRelayPacket(client.get(), 0, nullptr, &pad, &keys, now);
  EXPECT_NE(held.data, nullptr);
  EXPECT_EQ(client->lastAccepted[0], 2u);
}

TEST_F(RelayReorder, ControllerStatusTakesOnlyControllerKeys) {
  // A complete status is 83 bytes plus the name: 83 with no name, 88 with five letters. 82 and 87
  // are one byte short, and 2 ends before the name length byte.
  struct Case {
    int nameLength;
    int length;
    bool taken;
  } cases[] = {{0, 83, true}, {0, 82, false}, {5, 88, true}, {5, 87, false}, {0, 2, false}};
  for (const Case& c : cases) {
    Bytes status(c.length, 0);
    status[0] = RelayPayloadControllerStatus;
    if (c.length > 1) status[1] = 3;
    if (c.length > 2) status[2] = (u8)c.nameLength;
    for (int i = 0; i < c.nameLength && 3 + i < c.length; i++) status[3 + i] = 'A' + i;
    if (c.length >= 83 + c.nameLength) {
      // The key bits follow three leading bytes, the name and eight more bytes: offset 11 without
      // a name, 16 with five letters. The first axis comes right after their 40 bytes.
      size_t keysAt = 3 + c.nameLength + 8;
      for (size_t i = 0; i < 40; i++) status[keysAt + i] = 0xFF;  // every key down
      f32 axis = 0.5f;
      memcpy(&status[keysAt + 40], &axis, 4);
    }
    // The pad and keys carry over from case to case, so a refused status is compared with the
    // state just before it, not with zeros.
    GamePadState before = pad;
    KeyboardState keysBefore = keys;
    Bytes sealedStatus = sealForListener(peer, status);
    EXPECT_EQ(listenerOpens(sealedStatus), 0) << "consumed, never handed on";
    if (!c.taken) {
      EXPECT_EQ(memcmp(&before, &pad, sizeof pad), 0) << c.length;
      EXPECT_EQ(memcmp(&keysBefore, &keys, sizeof keys), 0) << c.length;
      continue;
    }
    EXPECT_EQ(pad.padKind, 3u);
    EXPECT_EQ(pad.holdFlag, 1u);
    EXPECT_EQ(pad.name.length, c.nameLength);
    EXPECT_EQ(pad.axes[0], 0.5f);
    EXPECT_TRUE(isKeyDown(&keys, KeyPadB));
    // 40 bytes hold 320 bits, so 319 is the last key code a status can carry.
    EXPECT_TRUE(isKeyDown(&keys, 319));
    EXPECT_FALSE(isKeyDown(&keys, KeyPadA)) << "key codes below 224 are never touched";
    EXPECT_FALSE(isKeyDown(&keys, 'A'));
    EXPECT_EQ(keys.typedCount, 0);
  }
  u8 ring[16384];
  i64 n = readDebugRing(getDebugOutput(), ring, sizeof ring);
  std::string debug((char*)ring, (size_t)n);
  EXPECT_NE(debug.find("Invalid name length"), std::string::npos);
  EXPECT_NE(debug.find("Invalid payload length"), std::string::npos);
}

TEST_F(RelayReorder, ThePasswordIsKeptAndNeverHandedOn) {
  Bytes password = {RelayPayloadPassword, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(open(sealForListener(peer, password)), "");
  // The eight bytes are read lowest first, so 1 to 8 become 0x0807060504030201. The shorter
  // payload below leaves this value in place.
  EXPECT_EQ(client->password, 0x0807060504030201ull);
  Bytes shortPassword = {RelayPayloadPassword, 9, 9};
  EXPECT_EQ(open(sealForListener(peer, shortPassword)), "");
  EXPECT_EQ(client->password, 0x0807060504030201ull);
  // A video stream (no controller record) hands such payloads on.
  ReceivedPacket packet = datagram(sealForListener(peer, password, 1), relayingAddress);
  // With no pad or keys to fill, the result is 1 and the payload goes to the caller, whereas the
  // same bytes on channel 0 were consumed above.
  EXPECT_EQ(openRelayedPacket(&packet, client.get(), 1, &relayingAddress, nullptr, nullptr, nullptr, now), 1);
  EXPECT_EQ(client->lastVideoPacketTime, now);
}
