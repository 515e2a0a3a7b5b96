// Bound controls: axis values of game-pad axes, keys and RC channels with
// their dead zones, inversion and stale samples, and the button states a
// press, a tap, a hold and its repeats give over time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DroneLink/Drone.h"
#include "App/ControllerBindings.h"
#include "Platform/NeighbourRecords.h"
#include "Platform/WindowInput.h"
#include "TestSupport.h"

namespace {

const i64 Now = 100 * Second;

struct Inputs {
  VehicleState* vehicle = (VehicleState*)calloc(1, sizeof(VehicleState));
  GamePadState previousPad = {};
  GamePadState pad = {};
  KeyboardState keys = {};
  ~Inputs() { free(vehicle); }
  void rc(i64 time, u32 count, u16 value, i32 channel = 0) {
    vehicle->previousRcTime = vehicle->rcTime;
    vehicle->previousRcChannelCount = vehicle->rcChannelCount;
    for (i32 i = 0; i < RcChannelCount; i += 1) vehicle->previousRcChannels[i] = vehicle->rcChannels[i];
    vehicle->rcTime = time;
    vehicle->rcChannelCount = count;
    vehicle->rcChannels[channel] = value;
  }
  f32 axis(i32 input, i64 now = Now) { return getBoundAxisValue(input, vehicle, &pad, &keys, now); }
};

const i32 PilotProLeftRocker = 1, PilotProL1 = 3, Rc1 = 39, Inverted = 57;

TEST(ControllerBindings, AxisValues) {
  struct Case {
    const char* name;
    i32 input;
    f32 padValue;
    u16 rcValue;
    i64 rcAge;
    f32 expected;
  } const cases[] = {
      {"axis in the dead zone", PilotProLeftRocker, 0.04f, 0, 0, 0},
      {"axis past it", PilotProLeftRocker, 0.05f, 0, 0, (0.05f - 0.04f) / 0.96f},
      {"axis full", PilotProLeftRocker, 1, 0, 0, 1},
      {"axis negative", PilotProLeftRocker, -1, 0, 0, -1},
      {"axis inverted", PilotProLeftRocker + Inverted, 1, 0, 0, -1},
      {"RC 1480", Rc1, 0, 1480, 1, 0},
      {"RC 1500", Rc1, 0, 1500, 1, 0},
      {"RC 1520", Rc1, 0, 1520, 1, 0},
      {"RC 2000", Rc1, 0, 2000, 1, 1},
      {"RC 1000", Rc1, 0, 1000, 1, -1},
      {"RC 2100", Rc1, 0, 2100, 1, 580.0f / 480},
      {"RC inverted", Rc1 + Inverted, 0, 2000, 1, -1},
      {"RC 2.9 s old", Rc1, 0, 2000, 2900000, 1},
      {"RC 3.0 s old", Rc1, 0, 2000, 3 * Second, 0},
      {"unbound", 0, 1, 0, 0, 0},
      {"unbound inverted", Inverted, 1, 0, 0, 0},
      {"out of range", 500, 1, 0, 0, 0},
      {"negative", -3, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Inputs in;
    in.pad.axes[6] = c.padValue;
    if (c.rcAge) in.rc(Now - c.rcAge, 8, c.rcValue);
    EXPECT_FLOAT_EQ(in.axis(c.input), c.expected) << c.name;
  }
  Inputs in;
  in.rc(Now - 1, 4, 2000, 5);  // a channel beyond the reported count
  EXPECT_EQ(in.axis(Rc1 + 5), 0);
  EXPECT_EQ(in.axis(PilotProL1), 0);
  setKeyState(242, &in.keys, 1);
  EXPECT_EQ(in.axis(PilotProL1), 1);
  EXPECT_EQ(in.axis(PilotProL1 + Inverted), -1);
}

// A key bound input over frames: the key is down where the pattern has '1'.
std::string buttonTrace(i32 input, const char* pattern, i64 step) {
  Inputs in;
  u64 history = 0;
  std::string out;
  bool before = false;
  for (i32 i = 0; pattern[i]; i += 1) {
    bool down = pattern[i] == '1';
    setKeyState(242, &in.keys, before);
    for (i32 w = 0; w < 5; w += 1) in.keys.previousKeyDown[w] = in.keys.keyDown[w];
    setKeyState(242, &in.keys, down);
    BoundButtonState s = getBoundButtonState(input, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history,
                                             Now + i * step);
    out += (s.pressed ? "P" : "") + std::string(s.pressedOrRepeat ? "R" : "") + (s.tapped ? "T" : "") +
           (s.down ? "D" : "") + (s.held ? "H" : "") + (s.longPressStarted ? "L" : "") + " ";
    before = down;
    if (down == (input > Inverted) && history != 0) return "history kept while up";
  }
  return out;
}

TEST(ControllerBindings, ButtonPressTapHoldAndRepeats) {
  const i64 Tenth = 100000;
  // Pressed and released within 0.99 s: a tap.
  EXPECT_EQ(buttonTrace(PilotProL1, "0111111111100", 99000), " PRD D D D D D D D D D T  ");
  // Released after 1 s: no tap; held and its start at 1 s.
  EXPECT_EQ(buttonTrace(PilotProL1, "0111111111110", Tenth), " PRD D D D D D D D D D DHL  ");
  // Held: repeats at 2 s, 3 s and 4 s; held from 1 s, its start once.
  std::string held = buttonTrace(PilotProL1, "01111111", Second / 2);
  EXPECT_EQ(held, " PRD D DHL DH RDH DH RDH ");
  // An inverted key is down while it is not pressed. Found down without a
  // seen press (as a binding moved onto a held button is) it is only down,
  // however long it stays so: no repeat, hold or long press fires.
  EXPECT_EQ(buttonTrace(PilotProL1 + Inverted, "0001", Tenth), "D D D  ");
  EXPECT_EQ(buttonTrace(PilotProL1 + Inverted, "00000", Second), "D D D D D ");
  // Released and pressed again, it acts as any press does.
  EXPECT_EQ(buttonTrace(PilotProL1 + Inverted, "0010000", Second / 2), "D D  PRD D DHL DH ");
  EXPECT_EQ(buttonTrace(0, "0110", Tenth), "    ");
  EXPECT_EQ(buttonTrace(Inverted, "0110", Tenth), "    ");
}

TEST(ControllerBindings, RcAndAxisButtons) {
  struct Case {
    const char* name;
    i32 input;
    u16 value;
    bool down;
  } const cases[] = {
      {"RC 1600", Rc1, 1600, false},
      {"RC 1601", Rc1, 1601, true},
      {"RC inverted 1399", Rc1 + Inverted, 1399, true},
      {"RC inverted 1400", Rc1 + Inverted, 1400, false},
  };
  for (const Case& c : cases) {
    Inputs in;
    u64 history = 0;
    in.rc(Now - 200000, 8, 1500);
    in.rc(Now - 100000, 8, c.value);
    BoundButtonState s = getBoundButtonState(c.input, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now);
    EXPECT_EQ(s.down != 0, c.down) << c.name;
    EXPECT_EQ(s.pressed != 0, c.down) << c.name;
  }
  // Samples 2 s or more apart: no edge; the latest 2 s old: no level.
  Inputs in;
  u64 history = 0;
  in.rc(Now - 3 * Second, 8, 1500);
  in.rc(Now - 500000, 8, 2000);
  BoundButtonState s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now);
  EXPECT_FALSE(s.pressed);
  EXPECT_TRUE(s.down);
  EXPECT_FALSE(s.pressedOrRepeat || s.held || s.longPressStarted);
  history = 0;
  s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now + 2 * Second);
  EXPECT_FALSE(s.down);
  // A switch already on when samples resume is only down, on every later
  // sample too, until it is switched off and on again.
  history = 0;
  for (i64 t = 0; t < 4; t += 1) {
    in.rc(Now + t * Second - 100000, 8, 2000);
    s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now + t * Second);
    EXPECT_TRUE(s.down) << t;
    EXPECT_FALSE(s.pressed || s.pressedOrRepeat || s.held || s.longPressStarted) << t;
  }
  in.rc(Now + 4 * Second, 8, 1500);
  s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now + 4 * Second);
  EXPECT_EQ(history, 0u);
  in.rc(Now + 4 * Second + 100000, 8, 2000);
  s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now + 4 * Second + 100000);
  EXPECT_TRUE(s.pressed && s.pressedOrRepeat && s.down);
  in.rc(Now + 5 * Second + 100000, 8, 2000);
  s = getBoundButtonState(Rc1, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now + 5 * Second + 100000);
  EXPECT_TRUE(s.held && s.longPressStarted);
  // A rocker bound to a button: down past 0.2, its edge from the previous frame's pad.
  in.previousPad.axes[7] = 0.1f;
  in.pad.axes[7] = 0.3f;
  history = 0;
  s = getBoundButtonState(2, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now);
  EXPECT_TRUE(s.pressed && s.down);
  s = getBoundButtonState(2 + Inverted, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now);
  EXPECT_FALSE(s.down);
}

// A binding stored by its name reads that button: the name's id leads to
// the button's own key code (a shifted name table once bound "Gamepad A" to
// the pad's left button).
TEST(ControllerBindings, NamedButtonsReadTheirOwnKeys) {
  struct Case {
    const char* name;
    i32 key;
  } const cases[] = {
      {"Pilot Pro R1", 244},  {"Pilot Pro L2", 243},   {"Pilot Pro A4", 240},  {"Herelink A", 251},
      {"Herelink Home", 255}, {"Herelink Trigger", 256}, {"Tomahawk Y", 260},  {"Tomahawk RT", 264},
      {"Gamepad A", KeyPadA}, {"Gamepad Left", 227},   {"Gamepad Select", 236},
  };
  for (const Case& c : cases) {
    i32 id = -1;
    for (i32 i = 0; i < ControllerInputCount; ++i) {
      if (strcmp(controllerInputNames[i], c.name) == 0) id = i;
    }
    ASSERT_GE(id, 0) << c.name;
    EXPECT_EQ(std::string(controllerInputNames[id + Inverted]), std::string(c.name) + " (inverted)");
    Inputs in;
    in.keys.keyDown[c.key / 64] |= 1ull << (c.key % 64);
    u64 history = 0;
    BoundButtonState s = getBoundButtonState(id, in.vehicle, &in.previousPad, &in.pad, &in.keys, &history, Now);
    EXPECT_TRUE(s.pressed && s.down) << c.name;
  }
}

}  // namespace
