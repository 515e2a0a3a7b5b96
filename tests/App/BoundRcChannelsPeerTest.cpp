// Bound RC channels end to end: a node-mavlink fake vehicle sends
// RC_CHANNELS over loopback UDP, the drone link keeps its two latest
// samples, and the bindings read axes and buttons from them: one press per
// flip of a switch, however many frames pass before the next sample.
#include <gtest/gtest.h>

#include <string>

#include "DroneLink/FakeVehicle.h"
#include "DroneLink/LinkRig.h"
#include "App/ControllerBindings.h"

namespace {

i32 rc(i32 channel) { return RcChannelInputFirst + channel - 1; }
i32 inverted(i32 input) { return input + ControllerInputPlainCount; }

struct RcPeer {
  LinkRig rig;
  FakeVehicle fake;
  i64 start = 0;
  bool open() {
    if (!fake.start({"--udp"})) return false;
    u16 ours = rig.localPort();
    fake.command("{\"op\":\"target\",\"port\":" + std::to_string(ours) + "}");
    start = rig.now();
    // The link takes telemetry from the autopilot its HEARTBEAT names.
    fake.command("{\"op\":\"send\",\"frames\":[{\"msg\":\"HEARTBEAT\",\"fields\":{\"type\":2,\"autopilot\":12}}]}");
    return rig.runUntil([&] { return rig.drone->vehicle.autopilotSenderIds != 0; });
  }
  // One RC_CHANNELS of these raw values (channel 1 first), taken in by the
  // link; its boot time follows the link's clock so that no jump of it
  // reads as a reboot.
  bool send(i32 count, std::initializer_list<u16> raw) {
    std::string fields = "\"time_boot_ms\":" + std::to_string(60000 + (rig.now() - start) / 1000) +
                         ",\"chancount\":" + std::to_string(count);
    i32 channel = 1;
    for (u16 v : raw) fields += ",\"chan" + std::to_string(channel++) + "_raw\":" + std::to_string(v);
    i64 before = rig.drone->vehicle.rcTime;
    fake.command("{\"op\":\"send\",\"frames\":[{\"msg\":\"RC_CHANNELS\",\"fields\":{" + fields + "}}]}");
    return rig.runUntil([&] { return rig.drone->vehicle.rcTime != before; });
  }
  f32 axis(i32 input, i64 age) {
    const VehicleState& v = rig.drone->vehicle;
    return getBoundAxisValue(input, &v, &rig.controller, rig.keys.get(), v.rcTime + age);
  }
  BoundButtonState button(i32 input, BoundButtonHistory* history, i64 age) {
    const VehicleState& v = rig.drone->vehicle;
    return getBoundButtonState(input, &v, &rig.previous, &rig.controller, rig.keys.get(), history, v.rcTime + age);
  }
};

TEST(BoundRcChannelsPeer, AxesButtonsAgesAndGates) {
  RcPeer p;
  ASSERT_TRUE(p.open());
  // Ten channels reported; channel 11 carries a value past the count.
  ASSERT_TRUE(p.send(10, {1480, 1520, 2000, 1000, 2100, 1600, 1601, 1399, 1400, 1500, 2000}));
  struct AxisCase {
    i32 input;
    i64 age;
    f32 value;
  };
  const AxisCase axes[] = {
      {rc(1), 0, 0},           {rc(2), 0, 0},   {rc(3), 0, 1},      {rc(4), 0, -1},
      {rc(5), 0, 580.0f / 480}, {inverted(rc(3)), 0, -1}, {rc(11), 0, 0},  {rc(10), 0, 0},
      {rc(3), 2900000, 1},     {rc(3), 3000000, 0},
  };
  for (const AxisCase& c : axes) {
    EXPECT_FLOAT_EQ(p.axis(c.input, c.age), c.value) << "input " << c.input << " at age " << c.age;
  }
  struct ButtonCase {
    i32 input;
    i64 age;
    u32 down;
  };
  const ButtonCase buttons[] = {
      {rc(6), 0, 0},       {rc(7), 0, 1},       {inverted(rc(8)), 0, 1},  {inverted(rc(9)), 0, 0},
      {rc(11), 0, 0},      {rc(7), 1900000, 1}, {rc(7), 2000000, 0},
  };
  for (const ButtonCase& c : buttons) {
    BoundButtonHistory history = 0;
    EXPECT_EQ(p.button(c.input, &history, c.age).down, c.down) << "input " << c.input << " at age " << c.age;
  }

  // Samples in quick succession: the switch's edge is a press, and a
  // second later it is held.
  ASSERT_TRUE(p.send(10, {1500, 1500, 1500, 1500, 1500, 1500, 1000}));
  BoundButtonHistory history = 0;
  EXPECT_EQ(p.button(rc(7), &history, 0).down, 0u);
  ASSERT_TRUE(p.send(10, {1500, 1500, 1500, 1500, 1500, 1500, 2000}));
  BoundButtonState s = p.button(rc(7), &history, 0);
  EXPECT_EQ(s.pressed, 1u);
  EXPECT_EQ(s.pressedOrRepeat, 1u);
  // Frames before the next sample see the same two samples: one press.
  s = p.button(rc(7), &history, 16000);
  EXPECT_EQ(s.pressed + s.pressedOrRepeat, 0u);
  EXPECT_EQ(s.down, 1u);
  s = p.button(rc(7), &history, 1000000);
  EXPECT_EQ(s.pressed, 0u);
  EXPECT_EQ(s.held, 1u);
  EXPECT_EQ(s.longPressStarted, 1u);

  // Released, then the samples stop for 2.5 s and resume with the switch
  // on: no edge is seen across the gap, so the switch is only down.
  ASSERT_TRUE(p.send(10, {1500, 1500, 1500, 1500, 1500, 1500, 1000}));
  s = p.button(rc(7), &history, 0);
  EXPECT_EQ(s.down, 0u);
  EXPECT_EQ(s.tapped, 1u);  // the release came within a second of the press
  EXPECT_EQ(history, 0u);
  EXPECT_EQ(p.button(rc(7), &history, 16000).tapped, 0u);
  p.rig.clockShiftMicroseconds += 2500000;
  ASSERT_TRUE(p.send(10, {1500, 1500, 1500, 1500, 1500, 1500, 2000}));
  EXPECT_GE(p.rig.drone->vehicle.rcTime - p.rig.drone->vehicle.previousRcTime, 2000000);
  for (i64 age : {0, 1000000, 1900000}) {
    s = p.button(rc(7), &history, age);
    EXPECT_EQ(s.down, 1u) << age;
    EXPECT_EQ(s.pressed + s.pressedOrRepeat + s.held + s.longPressStarted + s.tapped, 0u) << age;
  }
}

}  // namespace
