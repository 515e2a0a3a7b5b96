#pragma once
// A ground station of the relay tests as bare records: its drone link, relay
// records and sockets, advanced one frame at a time, without the rest of the
// program.
#include <sys/random.h>

#include <cstring>

#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"

// A relay port in 20000..59999 chosen at random, so parallel tests rarely meet.
inline u16 randomRelayPort() {
  u32 value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = (u32)osMonotonicMicroseconds();
  return (u16)(20000 + value % 40000);
}

inline AddressRecord ipv4(u8 last, u16 port) {
  const u8 bytes[4] = {127, 0, 0, last};
  return makeAddressRecord(AddressFamilyIpv4, bytes, port);
}

// A relaying station's settings: its drone at the fake vehicle's port, and
// relay mode listening on 127.0.0.1 at the relay port.
inline void relayFakeVehicle(Preferences* relaying, u16 vehiclePort, u16 relayPort) {
  relaying->mavlinkConnection.kind = 1;  // "IP"
  relaying->mavlinkConnection.droneAddress = ipv4(1, vehiclePort);
  relaying->relayModePort = relayPort;
  relaying->relayNetworkInterface = makeString("127.0.0.1");
}
// A listening station's settings: its drone link aimed at the relaying
// station as a relay link, from 127.0.0.2.
inline void listenToRelay(Preferences* listening, u16 relayPort) {
  listening->mavlinkConnection.kind = 1;
  listening->mavlinkConnection.droneAddress = ipv4(1, relayPort);
  listening->mavlinkConnection.throughRelay = 1;
  listening->mavlinkConnection.networkInterface = makeString("127.0.0.2");
}

// One ground station: its drone link, relay records and sockets.
struct RelayStation {
  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket, relayServer;
  HeapRecord<AudioMixer> mixer;
  HeapRecord<KeyboardState> keys;
  HeapRecord<RelayState> relay;
  HeapRecord<RelayClient> client;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  GamePadState previous = {}, controller = {};
  bool relaying = false;
  explicit RelayStation(const char* name) {
    preferences.mavlinkConnection.kind = 1;
    preferences.mavlinkConnection.droneAddress.family = AddressFamilyIpv4;
    String deviceName = makeString(name);
    initRelayState(relay.get());
    initRelayClient(client.get(), &deviceName);
  }
  ~RelayStation() {
    for (Socket* s : {droneSocket.get(), cameraSocket.get(), relayServer.get()}) {
      if (s->initialised) closeSocket(s);
    }
  }
  void frame() {
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), relaying ? relayServer.get() : nullptr, mixer.get(),
                    clips.clips, nullptr, nullptr, nullptr, LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &preferences, nullptr, link.get(), drone.get(), relay.get(), client.get(), &previous, &controller,
                    keys.get(), osMonotonicMicroseconds(), 0);
    previous = controller;
    memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
  }
};

