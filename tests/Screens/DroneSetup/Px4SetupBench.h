#pragma once
// The whole program with a PX4 setup screen on the stack: tracked records
// written by the test, or a node-mavlink fake PX4 (tests/peers/fake-px4.js)
// on loopback that the program's drone link talks to.
#include <string>
#include <vector>

#include "DroneLink/FakeAutopilot.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/AppSettings/AppSettingsBench.h"

struct Px4SetupBench : AppSettingsBench {
  Px4ControlState& px4() { return app->drone.px4; }
  ParameterRecord* record(i32 tracked) { return px4TrackedRecord(&px4(), tracked); }
  // A report as the drone link stores it.
  void report(i32 tracked, f64 value) {
    ParameterRecord* r = record(tracked);
    r->receiveTime = 1;
    r->currentValue = value;
    r->type = tracked < Px4TrackedIntegerCount ? ParameterTypeInt32 : ParameterTypeReal32;
  }
  void connect(int port) {
    u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  }
  // Scrolls a drawn text into view, taps it and runs frames until done() holds.
  bool tapText(const std::string& text, const std::function<bool()>& done) { return tapRow(text, done); }
  bool waitFor(const std::function<bool()>& done, i32 frames = 6000) { return framesUntil(done, frames); }
};

// The fake PX4 and what it received.
using FakePx4 = FakeAutopilot;

// The param_id of a PARAM_SET and its value read from the payload's own
// bytes as the parameter's type (PX4 carries them bytewise).
struct SetParameter {
  std::string name;
  double value;
};
inline SetParameter setParameterOf(const Json& packet) {
  std::string hex = packet["payload"].str();
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
  bytes.resize(23, 0);
  u32 raw = (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
  std::string name = packet["fields"]["param_id"].str();
  i64 type = packet["fields"]["param_type"].integer();
  double value;
  if (type == 9) {
    f32 f;
    memcpy(&f, &raw, 4);
    value = f;
  } else {
    value = (double)(i32)raw;
  }
  return SetParameter{name, value};
}
