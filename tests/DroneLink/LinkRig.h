#pragma once
// The program's side of a drone-link peer test: a Drone and its link,
// advanced frame by frame in real time (or ahead of it, by a shift of the
// clock the link is handed), with the link's statistics read back.
#include <chrono>
#include <functional>
#include <thread>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "TestSupport.h"

// Generous: a loaded two-core machine under the sanitizers.

inline AddressRecord loopback(u16 port) {
  const u8 bytes[4] = {127, 0, 0, 1};
  return makeAddressRecord(AddressFamilyIpv4, bytes, port);
}

struct LinkRig {
  RecordedServices services;
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<AudioMixer> mixer;
  HeapRecord<KeyboardState> keys;
  // The listening side's records, in every link step as the program has them.
  HeapRecord<RelayClient> relayClient;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  i64 frameSpacingMicroseconds = 5000;
  // Added to the monotonic clock: a jump stands for a gap the link lived through.
  i64 clockShiftMicroseconds = 0;
  LinkRig() {
    preferences.mavlinkConnection.kind = 1;
    preferences.mavlinkConnection.droneAddress.family = AddressFamilyIpv4;  // any address, learned
    String name = makeString("Link Rig");
    initRelayClient(relayClient.get(), &name);
  }
  ~LinkRig() {
    // A Socket never serviced holds no handle yet (its zero is not one).
    for (Socket* s : {droneSocket.get(), cameraSocket.get()}) {
      if (s->initialised) closeSocket(s);
    }
  }
  i64 now() const { return osMonotonicMicroseconds() + clockShiftMicroseconds; }
  void frame() {
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, mixer.get(), clips.clips, nullptr, nullptr,
                    nullptr, LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr, &preferences, nullptr, link.get(),
                    drone.get(), nullptr, relayClient.get(), &previous, &controller, keys.get(), now(), 0);
    previous = controller;
    memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
    std::this_thread::sleep_for(std::chrono::microseconds(frameSpacingMicroseconds));
  }
  // Frames until the condition holds; false at the deadline.
  bool runUntil(const std::function<bool()>& condition, double seconds = DeadlineSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (condition()) return true;
    }
    return condition();
  }
  void runFor(double seconds) {
    runUntil([] { return false; }, seconds);
  }
  u16 localPort() {
    runUntil([&] { return droneSocket->actualLocalPort != 0; });
    return droneSocket->actualLocalPort;
  }
  const LinkStatsEntry* received(u16 senderIds) {
    const LinkStatistics& in = link->statistics[StatsDroneIn];
    for (i32 i = 0; i < in.entryCount; ++i) {
      if (in.entries[i].senderIds == senderIds) return &in.entries[i];
    }
    return nullptr;
  }
  u32 receivedCount(u16 senderIds, u32 messageId) {
    const LinkStatsEntry* e = received(senderIds);
    if (!e) return 0;
    for (i32 i = 0; i < e->kindCount; ++i) {
      if (e->kinds[i].messageId == messageId) return e->kinds[i].count;
    }
    return 0;
  }
};

