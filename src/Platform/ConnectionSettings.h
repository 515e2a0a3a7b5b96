#pragma once
// How the system reaches the drone's MAVLink stream and its live video. Each
// record lives twice in the settings (the live copy the links read every
// frame, and the user's custom one) and once per preset row; the drone setup
// screens compare them byte for byte, so the layouts are fixed and every
// padding byte is zero (records are built from zeroed memory).
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

enum MavlinkConnectionKind : i32 { MavlinkConnectionNone = 0, MavlinkConnectionIp = 1 };
enum MavlinkTransport : i32 { MavlinkTransportUdp = 0, MavlinkTransportTcp = 1 };
enum VideoStreamProtocol : i32 { VideoStreamNone = 0, VideoStreamSv = 1, VideoStreamRtsp = 2 };
// Where a relaying station listens for MAVLink unless its pilot chose another port.
enum : u16 { RelayMavlinkPort = 9876 };

struct MavlinkConnectionSettings {
  i32 kind;                  // MavlinkConnectionKind
  AddressRecord droneAddress;  // family 0: learned from the first sender; port 0: learned too
  i32 transport;             // MavlinkTransport
  u16 localPort;             // 0: the system picks
  String networkInterface;   // by name, or by its address text; empty: any
  // 1: the drone address is another ground station that relays its drone;
  // only such a link speaks the relay's packets (a vehicle's own bytes
  // never do, whatever their first byte).
  u8 throughRelay;
  u8 zeroPadding;  // named, so that copies keep it zero
  i32 droneAddressIsWifiGateway;
};
static_assert(sizeof(MavlinkConnectionSettings) == 296);

// The relay's packets go over UDP only: a byte stream is always the
// vehicle's own.
inline bool isRelayedDroneLink(const MavlinkConnectionSettings& s) {
  return s.kind == MavlinkConnectionIp && s.transport == MavlinkTransportUdp && s.throughRelay != 0 &&
         (s.droneAddress.family == AddressFamilyIpv4 || s.droneAddress.family == AddressFamilyIpv6);
}

struct VideoStreamConnectionSettings {
  i32 protocol;  // VideoStreamProtocol
  AddressRecord serverAddress;
  AddressRecord secondServerAddress;
  String rtspUrl;
  String secondRtspUrl;
  String networkInterface;
  i32 autodetectRtspUrl;  // the first URL a camera reports over MAVLink stands in for rtspUrl
  i32 serverAddressIsWifiGateway;
};
static_assert(sizeof(VideoStreamConnectionSettings) == 828);
