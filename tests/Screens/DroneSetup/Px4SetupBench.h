#pragma once
// The whole program with a PX4 setup screen on the stack: tracked records
// written by the test, or a node-mavlink fake PX4 (tests/peers/fake-px4.js)
// on loopback that the program's drone link talks to.
#include <string.h>

#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "DroneLink/FakeAutopilot.h"
#include "App/ControllerBindings.h"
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
  // A parameter in the drone's store as the autopilot (1.1) reported it,
  // bound to its tracked record when it has one.
  ParameterRecord* store(const char* name, f64 value, u8 type = ParameterTypeReal32, u16 count = 1000) {
    Drone* d = &app->drone;
    d->px4.autopilot.targetIds = 0x0101;
    u8 key[ParameterNameLength] = {};
    memcpy(key, name, strnlen(name, ParameterNameLength));
    ParameterRecord* tracked = px4TrackedRecord(&d->px4, name);
    return storeParameter(&d->parameters, tracked, 1, nullptr, (u16)d->parameters.entryCount, count, type, key, value,
                          ParameterEncodingBytewise, &d->px4.autopilot);
  }
  // An AUTOPILOT_VERSION of a PX4 1.14.3 from this vendor.
  void identifyPx4(u16 vendor) {
    VehicleState& v = app->drone.vehicle;
    v.autopilotKind = AutopilotPx4;
    v.autopilotSenderIds = 0x0101;
    v.autopilotVersionReceived = 1;
    v.vendorId = vendor;
    v.flightSoftwareVersion = 1u << 24 | 14u << 16 | 3u << 8 | 255u;
    v.uid = 0x0123456789ABCDEFull;
    app->drone.px4.autopilot.name = makeString("Flight Controller");
  }
  // The images drawn in the last frame.
  i32 imagesDrawn() const {
    i32 n = 0;
    for (u32 i = 0; i < drawnLog->count; ++i) n += drawnLog->boxes[i].kind == DrawnBoxImage;
    return n;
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
