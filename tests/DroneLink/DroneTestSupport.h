#pragma once
// Support for the drone-link tests: payloads laid out at MAVLink's offsets,
// single frames as the framer gives them, a Drone off the heap, the voice
// clips and tones queued in a mixer, and recorders in place of the services
// the link calls above it (flight log, elevation, bindings).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/MavlinkTestSupport.h"
#include "Platform/AudioMixer.h"
#include "Platform/Preferences.h"

// Senders of system 1 as the link and the drivers see them: its autopilot
// (component 1), its camera (100) and its gimbal (154).
inline constexpr u16 AutopilotIds = 1 << 8 | 1;
inline constexpr u16 CameraIds = 1 << 8 | 100;
inline constexpr u16 GimbalIds = 1 << 8 | 154;

// A payload written field by field at the message's offsets.
struct PayloadBytes {
  std::vector<u8> bytes;
  explicit PayloadBytes(size_t length) : bytes(length, 0) {}
  template <typename T>
  PayloadBytes& put(size_t at, T value) {
    if (at + sizeof value > bytes.size()) bytes.resize(at + sizeof value, 0);
    memcpy(bytes.data() + at, &value, sizeof value);
    return *this;
  }
  PayloadBytes& text(size_t at, const std::string& s) {
    if (at + s.size() > bytes.size()) bytes.resize(at + s.size(), 0);
    memcpy(bytes.data() + at, s.data(), s.size());
    return *this;
  }
};

// The one frame the framer makes of these bytes.
inline MavlinkFrame frameOf(u16 senderIds, u32 messageId, const std::vector<u8>& payload, int version = 2,
                            u8 sequence = 0) {
  std::vector<u8> wire = makeFrame(version, sequence, senderIds, messageId, payload);
  MavlinkFrame f = {};
  parseMavlinkBytes(&f, wire.data(), 0, (i32)wire.size());
  EXPECT_TRUE(f.ready) << messageId;
  return f;
}

template <typename T>
struct HeapRecord {
  T* p = (T*)calloc(1, sizeof(T));
  ~HeapRecord() { free(p); }
  T* operator->() { return p; }
  T* get() { return p; }
  T& operator*() { return *p; }
};

// A camera slot announcing a stream address, as its VIDEO_STREAM_INFORMATION
// leaves it.
inline void announceCameraStream(CameraSlot* slot, u16 ids, const char* address) {
  size_t length = strlen(address);
  slot->senderIds = ids;
  slot->streamUriOffset = 20;
  slot->streamUriLength = (u8)length;
  memcpy(slot->streamInformation.bytes + 20, address, length);
  slot->streamInformation.copy.writer.position = (i64)(20 + length);
}

inline Preferences defaultPreferences() {
  Preferences p = {};
  setDefaultSettings(&p);
  return p;
}

// Loaded voice clips with distinct data, so a queued clip tells its index.
struct TestVoiceClips {
  u8 data[32] = {};
  VoiceClip clips[23] = {};
  TestVoiceClips() {
    for (int i = 0; i < 23; ++i) clips[i] = VoiceClip{&data[i], 1};
  }
  // Indexes of the clips queued in the mixer since the last call; takes them.
  std::vector<int> take(AudioMixer* mixer) {
    std::vector<int> out;
    u32 h = mixer->clipRing.header;
    u32 read = h & 0xFFFF, write = h >> 16;
    for (u32 i = read; i != write; i = (i + 1) % ClipRingSize) out.push_back((int)(mixer->clipRing.requests[i].data - data));
    mixer->clipRing.header = write << 16 | write;
    return out;
  }
};

inline int takeTones(AudioMixer* mixer) {
  u32 h = mixer->toneRing.header;
  u32 read = h & 0xFFFF, write = h >> 16;
  mixer->toneRing.header = write << 16 | write;
  return (int)((write + ToneRingSize - read) % ToneRingSize);
}

struct LoggedEntry {
  u32 type;
  std::vector<u8> bytes;
};

// Recorders in place of the services above the link; put back on destruction.
struct RecordedServices {
  static inline std::vector<LoggedEntry>* entries;
  static inline std::vector<const PendingLogEntry*>* items;
  static inline size_t itemCapacity;
  static inline f32 elevation;  // NaN: unknown everywhere
  std::vector<LoggedEntry> ownEntries;
  std::vector<const PendingLogEntry*> ownItems;
  RecordedServices() {
    entries = &ownEntries;
    items = &ownItems;
    itemCapacity = FlightLogPendingCapacity;
    elevation = NAN;
    droneLinkServices = defaultDroneLinkServices();
    droneLinkServices.writeFlightLogEntry = [](FlightLogger*, i64, u32 type, const u8* bytes, i64 length) {
      entries->push_back(LoggedEntry{type, std::vector<u8>(bytes, bytes + length)});
    };
    droneLinkServices.pushPendingLogEntry = [](FlightLogger*, const PendingLogEntry* item) -> u32 {
      if (items->size() >= itemCapacity) return 0;
      items->push_back(item);
      return 1;
    };
    droneLinkServices.getElevation = [](ElevationMapLoader*, const LngLat*, f32 fallback) {
      return std::isnan(elevation) ? fallback : elevation;
    };
  }
  ~RecordedServices() { droneLinkServices = defaultDroneLinkServices(); }
  std::vector<u32> types() const {
    std::vector<u32> t;
    for (const LoggedEntry& e : ownEntries) t.push_back(e.type);
    return t;
  }
};
