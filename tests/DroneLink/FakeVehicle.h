#pragma once
// A fake vehicle of tests/peers/fake-vehicle.js (node-mavlink) on loopback:
// started, commanded with JSON lines, and asked what the ground station sent.
#include "DroneLink/NodePeer.h"

struct FakeVehicle {
  NodePeer node;
  size_t cursor = 0;
  int port = 0;
  bool start(const std::vector<std::string>& arguments) {
    if (!node.start("fake-vehicle.js", arguments)) return false;
    auto ready = node.next("ready", &cursor);
    port = ready ? (int)(*ready)["port"].integer() : 0;
    return port != 0;
  }
  void command(const std::string& json) { node.command(json); }
  // The ground station's packets of one message id that arrived so far.
  std::vector<Json> packets(u32 messageId) {
    std::vector<Json> found;
    for (const Json& p : node.all("packet")) {
      if ((u32)p["msgid"].integer() == messageId) found.push_back(p);
    }
    return found;
  }
};
