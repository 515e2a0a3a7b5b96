#pragma once
// A node-mavlink peer on loopback UDP and the socket the code under test
// speaks to it through, run frame by frame as the drone link runs it: the
// peer's address from its "ready" event, the datagrams that arrived handed
// over whole or frame by frame, and frames run until a condition holds.
// A rig derives from NodePeerRig<Rig> and gives its own frame().
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/NodePeer.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "TestSupport.h"

inline const double NodePeerRigDeadline = 120;  // a loaded two-core machine under the sanitizers

template <typename Rig>
struct NodePeerRig {
  NodePeer node;
  size_t cursor = 0;
  HeapRecord<Socket> socket;
  HeapRecord<MavlinkFrame> framer;
  AddressRecord peer = {};

  ~NodePeerRig() {
    node.stop();
    if (socket->initialised) closeSocket(socket.get());
  }

  // Starts tests/peers/<script>. A peer that sends first is told the port
  // the socket bound (--gcs-port ahead of the arguments); one that only
  // answers learns it from the first datagram.
  bool startPeer(const std::string& script, const std::vector<std::string>& arguments, bool tellPort) {
    std::vector<std::string> all;
    if (tellPort) {
      for (int i = 0; i < 1000 && socket->actualLocalPort == 0; ++i) {
        ReceivedPacket packet;
        serviceSocket(&packet, socket.get(), AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (socket->actualLocalPort == 0) return false;
      all = {"--gcs-port", std::to_string(socket->actualLocalPort)};
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!node.start(script, all)) return false;
    auto ready = node.next("ready", &cursor);
    if (!ready) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    peer = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)(*ready)["port"].integer());
    return true;
  }

  // Sends what is queued and hands over every datagram that has arrived.
  template <typename Handle>
  void receivePackets(Handle handle) {
    for (;;) {
      ReceivedPacket packet;
      serviceSocket(&packet, socket.get(), AddressFamilyIpv4, SocketModeUdp, 0, nullptr, nullptr);
      if (!packet.received) return;
      handle(packet);
    }
  }

  // The same, every MAVLink frame of each datagram handed over in turn.
  template <typename Handle>
  void receiveFrames(Handle handle) {
    receivePackets([&](const ReceivedPacket& packet) {
      memset(framer.get(), 0, sizeof(MavlinkFrame));
      i32 at = 0;
      for (;;) {
        at = parseMavlinkBytes(framer.get(), packet.data, at, (i32)packet.length);
        if (!framer->ready) break;
        handle(framer.get());
      }
    });
  }

  bool runUntil(const std::function<bool()>& condition, double seconds = NodePeerRigDeadline) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      static_cast<Rig*>(this)->frame();
      if (condition()) return true;
    }
    return condition();
  }
  void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
  }

  // Every event of the kind whose field has the value.
  std::vector<Json> eventsWith(const std::string& kind, const char* field, i64 value) {
    std::vector<Json> out;
    for (const Json& e : node.all(kind)) {
      if (e[field].integer() == value) out.push_back(e);
    }
    return out;
  }
};
