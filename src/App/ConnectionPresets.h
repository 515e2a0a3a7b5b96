#pragma once
// The named connections of the radio and camera set-ups the system knows, and
// the one-line description of any connection record. Choosing a preset copies
// its record into the live settings; the tables are writable because the
// Wi-Fi gateway substitution rewrites the rows that follow the gateway.
#include "Platform/ConnectionSettings.h"

struct Platform;

enum { MavlinkConnectionPresetCount = 10, VideoStreamConnectionPresetCount = 19 };

struct MavlinkConnectionPreset {
  const char* name;
  u32 iconImage;  // image asset index; 0: no icon
  MavlinkConnectionSettings settings;
};
struct VideoStreamConnectionPreset {
  const char* name;
  u32 iconImage;
  VideoStreamConnectionSettings settings;
};

extern MavlinkConnectionPreset mavlinkConnectionPresets[MavlinkConnectionPresetCount];
extern VideoStreamConnectionPreset videoStreamConnectionPresets[VideoStreamConnectionPresetCount];

// Both read the gateway only to name it; an unknown one is left out.
String describeMavlinkConnection(const MavlinkConnectionSettings& settings, const AddressRecord& wifiGateway);
String describeVideoStreamConnection(const VideoStreamConnectionSettings& settings, const AddressRecord& wifiGateway);
String describeMavlinkConnection(const MavlinkConnectionSettings& settings, const Platform* platform);
String describeVideoStreamConnection(const VideoStreamConnectionSettings& settings, const Platform* platform);
