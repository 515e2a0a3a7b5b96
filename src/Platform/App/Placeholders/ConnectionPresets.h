#pragma once
// PLACEHOLDER for the preset connection lists of the drone setup screens
// (subsystem 14) until they land: the addresses that follow the Wi-Fi
// gateway, which the application frame rewrites. The connection screens
// replace this file and fill the names and addresses.
#include "Foundation/AddressRecord.h"
#include "Foundation/String.h"

enum { MavlinkConnectionPresetCount = 10, VideoConnectionPresetCount = 19 };

struct MavlinkConnectionSettings {
  AddressRecord address;
  u32 followsWifiGateway;
};
struct VideoConnectionSettings {
  AddressRecord addresses[2];
  u32 followsWifiGateway;
};

struct MavlinkConnectionPreset {
  String name;
  MavlinkConnectionSettings settings;
};
struct VideoConnectionPreset {
  String name;
  VideoConnectionSettings settings;
};

inline MavlinkConnectionPreset mavlinkConnectionPresets[MavlinkConnectionPresetCount];
inline VideoConnectionPreset videoConnectionPresets[VideoConnectionPresetCount];
