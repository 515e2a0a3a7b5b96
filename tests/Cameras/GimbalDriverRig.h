/*
 * Lets a test run a camera driver against a heap Drone and a test socket and then read back what
 * was queued. The driver gets link(), whose pointers lead into this rig, so the rig must outlive
 * it. frames() and commands() empty the same device, so one call takes what the other would have
 * returned.
 */
#pragma once
// A Drone whose camera driver queues into a test-mode socket, and the
// COMMAND_LONGs taken back from it.
#include <cmath>
#include <vector>

#include "DroneLink/ParameterTestSupport.h"

struct SentCommand {
  u16 command;
  int target;
  int senderIds;
  f32 params[7];
};

struct GimbalDriverRig {
  HeapRecord<Drone> drone;
  TestDevice device{1 << 8};
  Preferences preferences = defaultPreferences();
  CameraDriverLink link() {
    return CameraDriverLink{device.socket.get(), drone->linkAddress, &device.sequence, 183 << 8,
                            device.statistics.get(), nullptr};
  }
  std::vector<SentFrame> frames() { return device.take(); }
  std::vector<SentCommand> commands() {
    std::vector<SentCommand> out;
    for (const SentFrame& f : device.take()) {
      if (f.messageId != 76) continue;
      // The target packs system and component as system << 8 | component.
      SentCommand c = {f.get<u16>(28), f.payload[30] << 8 | f.payload[31], f.senderIds, {}};
      for (int i = 0; i < 7; ++i) c.params[i] = f.get<f32>((size_t)i * 4);
      out.push_back(c);
    }
    return out;
  }
};

// Parameters compared with NaN standing for "not given".
inline bool sameParams(const SentCommand& c, std::vector<f32> want) {
  // Padding with NaN means {1, 2} also demands that parameters 3 to 7 be NaN.
  want.resize(7, NAN);
  for (int i = 0; i < 7; ++i) {
    if (std::isnan(want[i]) != std::isnan(c.params[i])) return false;
    if (!std::isnan(want[i]) && std::fabs(want[i] - c.params[i]) > 1e-4f) return false;
  }
  return true;
}

inline std::string describe(const SentCommand& c) {
  std::string s = std::to_string(c.command) + "(";
  for (f32 p : c.params) s += std::to_string(p) + ",";
  return s + ")";
}
