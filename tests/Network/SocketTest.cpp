/*
 * Checks a socket's bookkeeping on zeroed records, with no servicing call: the tests set mode,
 * masks and ring indices by hand, then ask for send slots, status texts and rates. Within a slot
 * test each granted slot moves writeIndex on, so later checks depend on how many were granted
 * before. The timing tests put a movable clock in place before their first timed call, and advance
 * it instead of sleeping.
 */
#include "Network/Socket.h"

#include <gtest/gtest.h>

#include "Network/SocketTestSupport.h"

namespace {

TEST(Socket, RingHoldsSixtyThreeAndWraps) {
  SocketBox box;
  AddressRecord to = loopback(9);
  // The ring has 64 slots and one stays free, so that equal indices can mean empty and not full:
  // with readIndex 0, writeIndex stops at 63.
  for (int i = 0; i < 63; i++) ASSERT_NE(allocSendSlot(to, box.s), nullptr) << i;
  EXPECT_EQ(allocSendSlot(to, box.s), nullptr);
  EXPECT_EQ(box->writeIndex, 63);
  box->readIndex = 1;  // one slot sent
  ByteWriter* w = allocSendSlot(to, box.s);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(box->writeIndex, 0);  // wrapped from 63 to 0
  EXPECT_EQ(w->buffer, box->sendRing[63].data);
  EXPECT_EQ(w->capacity, 6000);
  EXPECT_EQ(allocSendSlot(to, box.s), nullptr);

  // A datagram written past 6,000 bytes keeps the first 6,000 and the flag.
  static u8 big[7000];
  writeBytes(big, sizeof big, w);
  EXPECT_EQ(w->position, 6000);
  EXPECT_EQ(w->overflow, 1);
}

TEST(Socket, AllocToPeerByMode) {
  SocketBox box;
  box->mode = SocketModeUdp;
  box->family = 4;
  EXPECT_EQ(allocSendSlotToPeer(0, box.s), nullptr);  // free peer slot
  box->udp.peerMask = 1;
  box->udp.peers[0].address = loopback(5);
  ByteWriter* w = allocSendSlotToPeer(0, box.s);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(isSameAddress(box->sendRing[0].destination, loopback(5)));
  EXPECT_EQ(allocSendSlotToPeer(4, box.s), nullptr);
  EXPECT_EQ(allocSendSlotToPeer(-1, box.s), nullptr);

  box->mode = SocketModeTcpClient;
  EXPECT_NE(allocSendSlotToPeer(3, box.s), nullptr);
  EXPECT_NE(allocSendSlotToPeer(-7, box.s), nullptr);
  // Slot 0 went to the UDP peer and the refused calls took none, so the two client calls, whose
  // index isn't checked, got slots 1 and 2.
  EXPECT_EQ(box->sendRing[2].destination.family, 4);

  box->mode = SocketModeRawUdp;
  EXPECT_EQ(allocSendSlotToPeer(0, box.s), nullptr);

  box->mode = SocketModeTcpServer;
  EXPECT_EQ(allocSendSlotToPeer(1, box.s), nullptr);
  // Bit n of the mask marks client n as present: 2 is 1 << 1.
  box->server.clientMask = 2;
  box->server.clients[1].peer.address = loopback(77);
  EXPECT_NE(allocSendSlotToPeer(1, box.s), nullptr);
  EXPECT_EQ(box->sendRing[3].destination.port, 77);
}

TEST(Socket, StatusChangesAtMostTwiceASecond) {
  MovableClock clock;
  SocketBox box;
  String first = stringFromCString("first"), second = stringFromCString("second");
  setSocketStatus(box.s, &first);
  EXPECT_EQ(text(box->status), "first");
  clock.advance(200000);
  setSocketStatus(box.s, &second);
  EXPECT_EQ(text(box->status), "first");
  clock.advance(200000);
  setSocketStatus(box.s, &second);
  EXPECT_EQ(text(box->status), "first");
  clock.advance(200000);  // 0.6 s after the first change
  setSocketStatus(box.s, &second);
  EXPECT_EQ(text(box->status), "second");
  i64 changed = box->statusTime;
  clock.advance(600000);
  setSocketStatus(box.s, &second);  // same text: no change, no new time
  EXPECT_EQ(box->statusTime, changed);
}

TEST(Socket, RatesOncePerSecondOverTheWholeGap) {
  MovableClock clock;
  SocketPeer peer = {};
  resetSocketPeer(&peer, loopback(1));
  EXPECT_EQ(peer.resetCount, 1);
  peer.bytesReceived = 1000;
  peer.packetsSent = 10;
  updateSocketRates(&peer);
  EXPECT_EQ(peer.bytesReceivedPerSecond, 0);  // not a second yet
  clock.advance(2000000);
  updateSocketRates(&peer);
  // 1000 bytes and 10 packets over about 2 s. The clock still runs in real time under the offset,
  // hence the tolerance.
  EXPECT_NEAR((double)peer.bytesReceivedPerSecond, 500, 2);
  EXPECT_NEAR((double)peer.packetsSentPerSecond, 5, 1);
  peer.bytesReceived = 5000;
  updateSocketRates(&peer);  // within the second: nothing changes
  EXPECT_NEAR((double)peer.bytesReceivedPerSecond, 500, 2);
  resetSocketPeer(&peer, loopback(2));
  EXPECT_EQ(peer.resetCount, 2);
  EXPECT_EQ(peer.bytesReceived, 0);
  EXPECT_EQ(peer.bytesReceivedPerSecond, 0);
}

}  // namespace
