// The HEARTBEAT keeper on a real UDP socket, heard by the node-mavlink
// listener of tests/peers/heartbeat-listener.js: lent the drone socket, it
// sends the ground station's HEARTBEAT once none went for its delay, with the
// link's next sequence number, and only until its lease ends; taken back, its
// HEARTBEATs are in the statistics, the counter and the flight log, and it
// sends nothing; a stream socket is lent only once connected and with
// nothing of its own in flight, so the vehicle's TCP server reads whole frames.
#include <thread>

#include "DroneLink/ControlIpDrone.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/HeartbeatKeeper.h"
#include "DroneLink/HeartbeatKeeperThread.h"
#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/NodePeer.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/CryptoTestSupport.h"
#include "Network/SocketIo.h"
#include "Network/SocketService.h"
#include "Platform/StateBlock.h"

namespace {

struct KeeperRig {
  NodePeer listener;
  size_t cursor = 0;
  HeapRecord<Socket> socket;
  HeapRecord<HeartbeatKeeper> keeper;
  HeapRecord<LinkStatistics> statistics;
  AddressRecord vehicle = {};
  ~KeeperRig() {
    if (socket->initialised) closeSocket(socket.get());
  }
  bool start(u32 mode = SocketModeUdp) {
    bool stream = mode == SocketModeTcpClient;
    if (!listener.start("heartbeat-listener.js", stream ? std::vector<std::string>{"--tcp"}
                                                        : std::vector<std::string>{})) {
      return false;
    }
    auto ready = listener.next("ready", &cursor);
    if (!ready) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    vehicle = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)(*ready)["port"].integer());
    u32 wanted = stream ? SocketStageConnected : SocketStageServe;
    for (int i = 0; i < 2000 && socket->stage < wanted; ++i) {
      ReceivedPacket packet;
      serviceSocket(&packet, socket.get(), AddressFamilyIpv4, mode, 0, nullptr, stream ? &vehicle : nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return socket->stage >= wanted;
  }
};

TEST(HeartbeatKeeper, SendsWhileLentAfterItsDelayAndOnlyWithinTheLease) {
  RecordedServices services;
  KeeperRig rig;
  ASSERT_TRUE(rig.start());
  HeartbeatKeeper* k = rig.keeper.get();
  const i64 t0 = 100000000;
  const u16 ownIds = 183 << 8;
  lendHeartbeat(k, rig.socket.get(), rig.vehicle, ownIds, 41, t0, t0);
  EXPECT_FALSE(keepHeartbeat(k, t0 + HeartbeatKeeperDelay - 1));
  EXPECT_TRUE(keepHeartbeat(k, t0 + HeartbeatKeeperDelay));
  EXPECT_FALSE(keepHeartbeat(k, t0 + HeartbeatKeeperDelay + 500000));
  EXPECT_TRUE(keepHeartbeat(k, t0 + 2 * HeartbeatKeeperDelay));
  // Past the lease the window thread counts as hung.
  EXPECT_FALSE(keepHeartbeat(k, t0 + HeartbeatLeaseMicroseconds));

  auto first = rig.listener.next("heartbeat", &rig.cursor, 30);
  auto second = rig.listener.next("heartbeat", &rig.cursor, 30);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["seq"].integer(), 41);
  EXPECT_EQ((*second)["seq"].integer(), 42);
  EXPECT_EQ((*first)["sysid"].integer(), 183);
  // The listener took them as a vehicle would; now the window thread takes
  // everything back.
  u8 sequence = 41;
  i64 last = t0;
  EXPECT_TRUE(takeHeartbeatBack(k, rig.socket.get(), &sequence, &last, rig.statistics.get(), nullptr));
  EXPECT_EQ(sequence, 43);
  // Logged as the station's outgoing datagrams, byte for byte what was heard.
  ASSERT_EQ(services.ownEntries.size(), 2u);
  const std::optional<Json>* heard[2] = {&first, &second};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(services.ownEntries[i].type, (u32)FlightLogOutgoingDroneMavlink);
    EXPECT_EQ(toHex(services.ownEntries[i].bytes.data(), services.ownEntries[i].bytes.size()),
              (**heard[i])["datagram"].str());
  }
  EXPECT_EQ(last, t0 + 2 * HeartbeatKeeperDelay);
  ASSERT_EQ(rig.statistics->entryCount, 1);
  EXPECT_EQ(rig.statistics->entries[0].senderIds, ownIds);
  EXPECT_EQ(rig.statistics->entries[0].received, 2u);
  EXPECT_EQ(rig.statistics->entries[0].lost, 0u);
  EXPECT_EQ(rig.statistics->entries[0].kinds[0].messageId, 0u);
  // Held by the window thread: nothing goes, and a second take-back is empty.
  EXPECT_FALSE(keepHeartbeat(k, t0 + 5 * HeartbeatKeeperDelay));
  EXPECT_FALSE(takeHeartbeatBack(k, rig.socket.get(), &sequence, &last, rig.statistics.get(), nullptr));

  // Lent again with a HEARTBEAT of the window thread's own just sent.
  lendHeartbeat(k, rig.socket.get(), rig.vehicle, ownIds, sequence, t0 + 6 * HeartbeatKeeperDelay,
                t0 + 6 * HeartbeatKeeperDelay);
  EXPECT_FALSE(keepHeartbeat(k, t0 + 6 * HeartbeatKeeperDelay + 1));
  EXPECT_FALSE(takeHeartbeatBack(k, rig.socket.get(), &sequence, &last, rig.statistics.get(), nullptr));

  // A stream socket is never lent.
  rig.socket->mode = SocketModeTcpClient;
  lendHeartbeat(k, rig.socket.get(), rig.vehicle, ownIds, sequence, t0, t0);
  EXPECT_FALSE(keepHeartbeat(k, t0 + 2 * HeartbeatKeeperDelay));
  rig.socket->mode = SocketModeUdp;
}

// Each look tells the keeper's thread when to look again: when the next
// HEARTBEAT falls due, or never (0, until the next lend) with nothing to keep.
TEST(HeartbeatKeeper, EachLookSaysWhenTheNextHeartbeatIsDue) {
  KeeperRig rig;
  ASSERT_TRUE(rig.start());
  HeartbeatKeeper* k = rig.keeper.get();
  const i64 t0 = 100000000, d = HeartbeatKeeperDelay;
  const u16 ownIds = 183 << 8;
  struct Look {
    i64 at;
    bool sent;
    i64 next;
  };
  lendHeartbeat(k, rig.socket.get(), rig.vehicle, ownIds, 1, t0, t0);
  const Look looks[] = {
      {t0 + 1, false, t0 + d},          // the window thread's own went at t0
      {t0 + d, true, t0 + 2 * d},       // its own went now
      {t0 + d + 5, false, t0 + 2 * d},  // woken early: the same time
      {t0 + 9 * d, true, 0},            // the next would fall past the lease
      {t0 + HeartbeatLeaseMicroseconds, false, 0},
  };
  for (const Look& look : looks) {
    i64 next = -1;
    EXPECT_EQ(keepHeartbeatAndPlan(k, look.at, &next), look.sent) << look.at - t0;
    EXPECT_EQ(next, look.next) << look.at - t0;
  }
  u8 sequence = 1;
  i64 last = t0;
  takeHeartbeatBack(k, rig.socket.get(), &sequence, &last, rig.statistics.get(), nullptr);
  i64 next = -1;
  EXPECT_FALSE(keepHeartbeatAndPlan(k, t0, &next));
  EXPECT_EQ(next, 0) << "nothing lent";
}

// The keeper's thread sleeps until a HEARTBEAT is due instead of looking
// every few tens of milliseconds; with nothing lent it sleeps until a lend.
TEST(HeartbeatKeeper, TheThreadLooksOnlyWhenAHeartbeatIsDueOrOnALend) {
  RecordedServices services;
  KeeperRig rig;
  ASSERT_TRUE(rig.start());
  HeartbeatKeeper* k = rig.keeper.get();
  HeapRecord<WindowsAndApplicationMemory> block;
  setSystemRunning(block.get(), true);
  gStateBlock = block.get();
  std::thread keeper([k] { runHeartbeatKeeper(k); });
  // Nothing lent: the thread waits for the lend.
  for (int i = 0; i < 5000 && !heartbeatKeeperAwaitsLend(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(heartbeatKeeperAwaitsLend());
  i64 now = getMicrosecondsSinceStart();
  lendHeartbeat(k, rig.socket.get(), rig.vehicle, 183 << 8, 1, now - HeartbeatKeeperDelay / 2, now);
  u32 looksAtLend = heartbeatKeeperLooks();
  // Two HEARTBEATs: half a delay, then a whole one.
  auto first = rig.listener.next("heartbeat", &rig.cursor, 10);
  auto second = rig.listener.next("heartbeat", &rig.cursor, 10);
  u32 looks = heartbeatKeeperLooks() - looksAtLend;
  setSystemRunning(block.get(), false);
  keeper.join();
  gStateBlock = nullptr;
  ASSERT_TRUE(first && second);
  // The lend's look, one at each HEARTBEAT, and a few a loaded machine may
  // add (a wait's early return); looking every 50 ms would be about 30.
  EXPECT_LE(looks, 6u);
  EXPECT_GE(looks, 2u);
}

// The first frames after a vehicle is heard can hold the window thread for
// seconds; over TCP the vehicle must go on hearing the station meanwhile.
TEST(HeartbeatKeeper, KeepsAConnectedTcpStreamWithItsOwnFramesWhole) {
  RecordedServices services;
  KeeperRig rig;
  ASSERT_TRUE(rig.start(SocketModeTcpClient));
  HeartbeatKeeper* k = rig.keeper.get();
  Socket* socket = rig.socket.get();
  const i64 t0 = 100000000;
  const u16 ownIds = 183 << 8;
  // The window thread's own HEARTBEAT still queued: the keeper's could land
  // in front of it or inside it, so nothing is lent.
  u8 sequence = 40;
  ByteWriter* own = allocSendSlotToPeer(0, socket);
  ASSERT_NE(own, nullptr);
  u8 payload[MavlinkHeartbeatPayloadLength];
  ByteWriter w = makeByteWriter(payload, sizeof payload);
  writeGroundStationHeartbeatPayload(&w);
  writeMavlinkMessage(0, HeartbeatId, &w, own, &sequence, ownIds, nullptr, (u64)t0);
  lendHeartbeat(k, socket, rig.vehicle, ownIds, sequence, t0, t0);
  EXPECT_FALSE(keepHeartbeat(k, t0 + HeartbeatKeeperDelay));
  i64 last = t0;
  EXPECT_FALSE(takeHeartbeatBack(k, socket, &sequence, &last, rig.statistics.get(), nullptr));

  // Sent at once, the queue is empty and the stream is lent.
  EXPECT_FALSE(sendQueuedDatagrams(socket));
  EXPECT_EQ(socket->readIndex, socket->writeIndex);
  lendHeartbeat(k, socket, rig.vehicle, ownIds, sequence, t0, t0);
  EXPECT_TRUE(keepHeartbeat(k, t0 + HeartbeatKeeperDelay));
  auto first = rig.listener.next("heartbeat", &rig.cursor, 30);
  auto second = rig.listener.next("heartbeat", &rig.cursor, 30);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["seq"].integer(), 40);
  EXPECT_EQ((*second)["seq"].integer(), 41);
  EXPECT_TRUE(takeHeartbeatBack(k, socket, &sequence, &last, rig.statistics.get(), nullptr));
  EXPECT_EQ(sequence, 42);
  EXPECT_EQ(last, t0 + HeartbeatKeeperDelay);
  EXPECT_EQ(socket->readIndex, socket->writeIndex);  // the frame went whole: nothing left to finish
  ASSERT_EQ(services.ownEntries.size(), 1u);
  // The read it came in may hold the window thread's frame before it.
  std::string kept = toHex(services.ownEntries[0].bytes.data(), services.ownEntries[0].bytes.size());
  std::string read = (*second)["datagram"].str();
  ASSERT_GE(read.size(), kept.size());
  EXPECT_EQ(read.substr(read.size() - kept.size()), kept);
}

}  // namespace
