#include "App/ControllerBindings.h"

#include <string.h>

#include "DroneLink/Drone.h"
#include "DroneLink/Px4TrackedRecord.h"
#include "Platform/NeighbourRecords.h"
#include "Platform/WindowInput.h"

const i32 controllerInputSources[ControllerInputSourceCount] = {
    -1,                                                    // Unbound
    6,   7,   242, 244, 243, 245, 246, 247, 248, 249, 237, 240,  // Pilot Pro
    6,   251, 252, 255, 253, 254, 256,                     // Herelink
    260, 261, 262, 263, 264,                               // Tomahawk
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236,  // Gamepad
};

struct DecodedInput {
  bool inverted;
  f32 sign;
  i32 source;      // -1 none
  i32 rcChannel;   // -1 when not an RC channel
};

static DecodedInput decodeInput(i32 input) {
  DecodedInput d = {input > ControllerInputPlainCount, 1, -1, -1};
  i32 base = d.inverted ? input - ControllerInputPlainCount : input;
  if (d.inverted) d.sign = -1;
  if (input < 0 || input >= ControllerInputCount) return d;
  if (base >= 0 && base < ControllerInputSourceCount) d.source = controllerInputSources[base];
  if (base - RcChannelInputFirst >= 0 && base - RcChannelInputFirst < RcChannelCount) {
    d.rcChannel = base - RcChannelInputFirst;
  }
  return d;
}

static const i64 RcAxisFreshMicroseconds = 3000000;
static const i64 RcButtonFreshMicroseconds = 2000000;
static const i64 TapMicroseconds = 1000000;
static const i64 HoldMicroseconds = 1000000;
static const i64 RepeatStartMicroseconds = 2000000;
static const u64 HeldBit = 1ull << 63;

f32 getBoundAxisValue(i32 input, const VehicleState* vehicle, const GamePadState* pad, const KeyboardState* keys,
                      i64 now) {
  DecodedInput d = decodeInput(input);
  if (d.rcChannel >= 0) {
    if (vehicle->rcTime == 0 || now - vehicle->rcTime >= RcAxisFreshMicroseconds) return 0;
    if ((u32)d.rcChannel >= vehicle->rcChannelCount) return 0;
    f32 v = vehicle->rcChannels[d.rcChannel];
    if (v > 1520) return d.sign * (v - 1520) / 480;
    if (v >= 1480) return 0;
    return d.sign * (v - 1480) / 480;
  }
  if (d.source >= 20) return isKeyDown(keys, d.source) ? d.sign : 0;
  if (d.source >= 0 && pad) {
    f32 a = pad->axes[d.source];
    if (a > 0.04f) return (a - 0.04f) * d.sign / 0.96f;
    if (a < -0.04f) return (a + 0.04f) * d.sign / 0.96f;
  }
  return 0;
}

static bool isPreviousKeyDown(const KeyboardState* keys, i32 key) {
  return key >= 0 && key < KeyCodeCount && (keys->previousKeyDown[key / 64] >> (key % 64)) & 1;
}

static bool isRcDown(const DecodedInput& d, u32 count, const u16* channels) {
  if ((u32)d.rcChannel >= count || (u32)d.rcChannel >= RcChannelCount) return false;
  return d.inverted ? channels[d.rcChannel] < 1400 : channels[d.rcChannel] > 1600;
}

BoundButtonState getBoundButtonState(i32 input, const VehicleState* vehicle, const GamePadState* previousPad,
                                     const GamePadState* pad, const KeyboardState* keys, BoundButtonHistory* history, i64 now) {
  DecodedInput d = decodeInput(input);
  bool downNow = false, downBefore = false, edgeGate = true, levelGate = true;
  if (d.rcChannel >= 0) {
    downNow = isRcDown(d, vehicle->rcChannelCount, vehicle->rcChannels);
    downBefore = isRcDown(d, vehicle->previousRcChannelCount, vehicle->previousRcChannels);
    edgeGate = vehicle->rcTime - vehicle->previousRcTime < RcButtonFreshMicroseconds;
    levelGate = now - vehicle->rcTime < RcButtonFreshMicroseconds;
  } else if (d.source >= 20) {
    downNow = isKeyDown(keys, d.source) != d.inverted;
    downBefore = isPreviousKeyDown(keys, d.source) != d.inverted;
  } else if (d.source >= 0) {
    downNow = pad && d.sign * pad->axes[d.source] > 0.2f;
    downBefore = previousPad && d.sign * previousPad->axes[d.source] > 0.2f;
  }
  BoundButtonState s = {};
  // Bits 0 to 62 as a signed 63-bit time; 0 while no press was seen.
  i64 pressTime = (i64)(*history << 1) >> 1;
  bool wasHeld = (*history & HeldBit) != 0;
  // An RC edge lies between two samples, which stay the same over the
  // frames until the next one arrives: it is a press only for the first
  // evaluation, the one that finds this caller's history still up, so one
  // flip of a switch drops one payload, not one a frame.
  bool rcPressTaken = d.rcChannel >= 0 && *history != 0;
  if (edgeGate) {
    if (downNow && !downBefore && !rcPressTaken) {
      pressTime = now;
      s.pressed = s.pressedOrRepeat = 1;
    } else if (!downNow && downBefore && pressTime != 0 && now - pressTime < TapMicroseconds) {
      s.tapped = 1;
    }
  }
  if (levelGate) {
    s.down = downNow;
    // An input found down without its press (a binding moved onto a held
    // button, an RC switch already on when samples resume) is only down:
    // no hold, long press or repeat, so nothing fires until it is released
    // and pressed again.
    if (pressTime != 0) {
      if (now - pressTime >= RepeatStartMicroseconds) {
        s.pressedOrRepeat = downNow;
        pressTime = now - HoldMicroseconds;
      }
      bool held = downNow && now - pressTime >= HoldMicroseconds;
      s.held = held;
      s.longPressStarted = held && !wasHeld;
      wasHeld = held;
    }
  }
  *history = downNow ? ((u64)pressTime & ~HeldBit) | (wasHeld ? HeldBit : 0) : 0;
  return s;
}

f32 getBoundAxisValueForDroneLink(i32 input, const Drone* drone, const GamePadState* pad,
                                  const KeyboardState* keys, i64 now) {
  return getBoundAxisValue(input, &drone->vehicle, pad, keys, now);
}

BoundButtonState getBoundButtonStateForDroneLink(i32 input, const Drone* drone, const GamePadState* previousPad,
                                                 const GamePadState* pad, const KeyboardState* keys,
                                                 BoundButtonHistory* history, i64 now) {
  return getBoundButtonState(input, &drone->vehicle, previousPad, pad, keys, history, now);
}

ParameterRecord* px4TrackedRecord(Px4ControlState* px4, const char* name) {
  for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
    if (strcmp(px4TrackedIntegerNames[i], name) == 0) return px4TrackedRecord(px4, i);
  }
  for (i32 i = 0; i < Px4TrackedRealCount; ++i) {
    if (strcmp(px4TrackedRealNames[i], name) == 0) return px4TrackedRecord(px4, Px4TrackedIntegerCount + i);
  }
  return nullptr;
}

bool isControllerInputTypeMismatched(Px4ControlState* px4, const String& gamePadName, i64 now) {
  ParameterRecord* r = px4TrackedRecord(px4, "FF_INPUT_TYPE");
  if (r->receiveTime == 0) {
    requestParameterRead(r, now);
    return false;
  }
  f64 v = r->currentValue;
  i64 t = v > -1e18 && v < 1e18 ? (i64)v : 0;  // a wild report is no input type
  if (stringEqualsCString(gamePadName, "mlx_joystick")) return t != 6;
  if (stringEqualsCString(gamePadName, "STMicroelectronics Freefly Systems Controller")) return t < 3 || t > 5;
  return t < 1;
}
