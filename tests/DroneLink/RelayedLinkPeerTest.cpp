// Two ground stations in one process, each with its own drone link and
// sockets on loopback: the relaying one connected to a node-mavlink fake
// vehicle, the listening one (on 127.0.0.2) aimed at the relaying one's relay
// port. Telemetry goes through the key exchange and sealed packets; the
// listener's own commands reach the vehicle only once it holds control.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/FakeVehicle.h"
#include "DroneLink/RelayStation.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "TestSupport.h"

namespace {

const u8 ListenerSystemId = 200;

struct RelayedLink : ::testing::Test {
  RecordedServices services;
  RelayStation relaying{"Relaying Station"};
  RelayStation listener{"Listener Station"};
  FakeVehicle fake;
  u16 relayPort = 0;

  void SetUp() override {
    relayPort = randomRelayPort();
    relaying.relaying = true;
    relaying.preferences.relayModePort = relayPort;
    relaying.preferences.relayNetworkInterface = makeString("127.0.0.1");
    listenToRelay(&listener.preferences, relayPort);
    listener.preferences.appSystemId = ListenerSystemId;
    ASSERT_TRUE(fake.start({"--udp"}));
    ASSERT_TRUE(runUntil([&] { return relaying.droneSocket->actualLocalPort != 0; }));
    fake.command("{\"op\":\"target\",\"port\":" + std::to_string(relaying.droneSocket->actualLocalPort) + "}");
    fake.command("{\"op\":\"stream\",\"rate\":100}");
  }

  // Both stations frame by frame; the sharing screen's part is played here:
  // a listener that appears may have the telemetry.
  void frames() {
    relaying.frame();
    listener.frame();
    for (i32 i = 0; i < relaying.relay->peerCount; i++) relaying.relay->peers[i].share[0] = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  bool runUntil(const std::function<bool()>& condition, double seconds = DeadlineSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frames();
      if (condition()) return true;
    }
    return condition();
  }
  void runFor(double seconds) { runUntil([] { return false; }, seconds); }
  size_t packetsFrom(u8 systemId) {
    size_t n = 0;
    for (const Json& p : fake.node.all("packet")) n += p["sysid"].integer() == systemId;
    return n;
  }
  const RelayPeer* peer() { return relaying.relay->peerCount ? &relaying.relay->peers[0] : nullptr; }
};

TEST_F(RelayedLink, TelemetryReachesTheListenerSealedAndInOrder) {
  const VehicleState& v = listener.drone->vehicle;
  ASSERT_TRUE(runUntil([&] { return v.positionTime != 0 && v.homeTime != 0 && v.sysStatusTime != 0; }));
  EXPECT_DOUBLE_EQ(v.position.latitude, 64.8);
  EXPECT_NE(listener.client->keys.receive.cipher.roundCount, 0u) << "the announcement keyed the listener";
  ASSERT_NE(peer(), nullptr);
  EXPECT_TRUE(isSameRelayHost(peer()->address, ipv4(2, 0))) << "known by its own address";
  EXPECT_EQ(std::string((char*)peer()->name.text, peer()->name.length), "Listener Station");
  EXPECT_GT(listener.client->lastAccepted[RelayMavlinkChannel], 10u);
  EXPECT_EQ(listener.client->lost, 0u);
  EXPECT_EQ(listener.client->rejected, 0u);
  EXPECT_EQ(listener.client->plain, 0u);
}

// Aimed at a relaying station without being marked as a relay link, the
// link takes no key from it and says that what it hears is not MAVLink.
TEST_F(RelayedLink, ALinkNotMarkedAsARelayLinkTakesNoKeyAndSaysItHearsNoMavlink) {
  listener.preferences.mavlinkConnection.throughRelay = 0;
  ASSERT_TRUE(runUntil([&] { return droneLinkCarriesNoMavlink(listener.link.get(), osMonotonicMicroseconds()); }));
  EXPECT_EQ(listener.client->keys.receive.cipher.roundCount, 0u);
  EXPECT_EQ(listener.drone->vehicle.lastMessageTime, 0);
  // Marked, the same link is keyed and carries the vehicle.
  listener.preferences.mavlinkConnection.throughRelay = 1;
  ASSERT_TRUE(runUntil([&] { return listener.drone->vehicle.positionTime != 0; }));
  EXPECT_NE(listener.client->keys.receive.cipher.roundCount, 0u);
  EXPECT_FALSE(droneLinkCarriesNoMavlink(listener.link.get(), osMonotonicMicroseconds()));
}

TEST_F(RelayedLink, TheListenersCommandsReachTheVehicleOnlyOnceItHoldsControl) {
  RelayState* relay = relaying.relay.get();
  relay->controllingListener = ipv4(2, 0);
  listener.client->password = relay->password ^ 0x55;  // not the current password
  ASSERT_TRUE(runUntil([&] { return listener.drone->vehicle.positionTime != 0; }));
  runFor(2.5);
  EXPECT_EQ(relay->controllingPeer, nullptr);
  EXPECT_EQ(packetsFrom(ListenerSystemId), 0u) << "its HEARTBEATs stay at the relaying station";
  EXPECT_GT(packetsFrom(183), 0u);

  // Plain MAVLink from the controlling listener's address is refused too.
  int raw = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  ASSERT_EQ(bind(raw, (sockaddr*)&from, sizeof from), 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(relayPort);
  to.sin_addr.s_addr = htonl(0x7F000001);
  std::vector<u8> heartbeat = makeFrame(2, 0, 77 << 8, 0, std::vector<u8>(9, 0));
  for (int i = 0; i < 5; i++) {
    sendto(raw, heartbeat.data(), heartbeat.size(), 0, (sockaddr*)&to, sizeof to);
    runFor(0.1);
  }
  close(raw);

  // With the current password its next hello (sent once no data arrives for
  // 3 s) gives it control.
  listener.client->password = relay->password;
  fake.command("{\"op\":\"stop\"}");
  ASSERT_TRUE(runUntil([&] { return relay->controllingPeer != nullptr; }));
  fake.command("{\"op\":\"stream\",\"rate\":100}");
  ASSERT_TRUE(runUntil([&] { return packetsFrom(ListenerSystemId) > 0; }));
  EXPECT_EQ(packetsFrom(77), 0u) << "the plain datagrams never reached the vehicle";
  EXPECT_GE(relay->peers[0].rejected, 5u);
  // The relaying side's controller status now reaches the listener.
  ASSERT_TRUE(runUntil([&] { return listener.client->lastControllerStatusTime != 0; }));
  EXPECT_EQ(listener.controller.holdFlag, 1u);
}

}  // namespace
