#pragma once
// PLACEHOLDER for the drone link and relay (subsystem 5) until it lands: the
// least of its records that the application frame, the App Cache and the
// debug report touch, and its per-frame call doing nothing. The drone link
// replaces this file with its own headers; the members keep their order.
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"
#include "Platform/Preferences.h"

struct Socket;
struct AudioMixer;
struct VoiceClip;
struct ElevationMapLoader;
struct WaypointMissionEditor;
struct KmzEditor;
struct TransectRegion;
struct AurexGeofence;
struct AurexDropLocations;
struct RozavazeVozoRadurorer;
struct FlightLogger;
struct Preferences;
struct VideoRecords;
struct GamePadState;
struct KeyboardState;

enum { RelayOutgoingBufferSize = 65536, CameraSlotCount = 3 };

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

struct ArduCopterIdentification {
  u32 idType;
  u8 id[20];
};

// The drone link's state that the Fly Screen also reads.
struct DroneLinkState {
  u32 unused;
};

struct VehicleState {
  i64 lastMessageTime;  // program microseconds, 0 = never
  i32 flightState;      // 3 and up: flying
  u32 positionValid;
  i32 latitudeE7;
  i32 longitudeE7;
  f64 latitudeCorrection;
  f64 longitudeCorrection;
  u32 homeValid;
  f64 homeLongitude;
  f64 homeLatitude;
  f64 relativeAltitude;  // metres above home
  f64 velocity[3];       // m/s
  f64 missionSpeeds[4];  // cruise, descent, climb, and the fourth of the set
};

struct CameraSlot {
  const u8* videoStreamAddress;
  u8 videoStreamAddressLength;
  u32 inUse;
};

struct Drone {
  AddressRecord linkAddress;
  VehicleState vehicle;
  CameraSlot cameras[CameraSlotCount];
  String connectionStatus;
};

// With no relay peers yet, only switched-off relay encryption needs the
// user's attention.
inline u32 relayPeerNeedsAttention(const RelayState*, const Preferences* preferences) {
  return preferences->relayModeDisableEncryption != 0;
}

inline void updateDroneLink(u16, Socket*, Socket*, Socket*, AudioMixer*, VoiceClip*, ElevationMapLoader*,
                            WaypointMissionEditor*, KmzEditor*, LngLat, TransectRegion*, AurexGeofence*,
                            AurexDropLocations*, RozavazeVozoRadurorer*, FlightLogger*, Preferences*, VideoRecords*,
                            DroneLinkState*, Drone*, RelayState*, RelayClientState*, const GamePadState*,
                            const GamePadState*, KeyboardState*, i64, i64) {}
