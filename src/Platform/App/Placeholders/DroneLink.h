#pragma once
// PLACEHOLDER for the relay to other ground stations until it lands: the
// least of its records that the application frame, the App Cache, the debug
// report and the Main Screen touch. The drone link's own records are in
// Drone/; the relay replaces this file with its own headers.
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "Platform/Preferences.h"

enum { RelayOutgoingBufferSize = 65536 };

// Another ground station this one relays with.
struct RelayPeer {
  i64 lastReceiveTime;  // program microseconds of its last packet
  AddressRecord address;
  String name;  // empty when unnamed
};

// This station's side of the relay to other ground stations.
struct RelayState {
  u8 privateKey[32];
  u8 publicKey[32];
  AddressRecord controllingListener;
  u8 controllingListenerPassword[8];
  RelayPeer* relayedControlPeer;  // the peer whose control is relayed here, null when none
};

// This station as the client of another station.
struct RelayClientState {
  String deviceName;
  u8 privateKey[32];
  u8 randomBytes[2];
  u8 publicKey[32];
  u8 relayPassword[8];
  ByteWriter outgoing;
  u8 outgoingBuffer[RelayOutgoingBufferSize];
  u32 relayMode;
  // Program microseconds of what last came from the other station.
  i64 lastPacketTime;
  i64 lastTelemetryTime;
  i64 lastVideoTime;
  i64 lastControlGrantTime;
};

// With no relay peers yet, only switched-off relay encryption needs the
// user's attention.
inline u32 relayPeerNeedsAttention(const RelayState*, const Preferences* preferences) {
  return preferences->relayModeDisableEncryption != 0;
}
