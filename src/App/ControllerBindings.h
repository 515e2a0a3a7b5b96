#pragma once
// Bound controls read each frame: a ControllerInput id names a game-pad
// axis, a button of a game pad or handheld controller (a key code of the
// key-down set) or one of the 18 RC channels the autopilot reports; ids 57
// and up are the same inputs inverted. Pure reads of this frame's inputs,
// apart from the caller's press history word of each bound button.
#include "DroneLink/DroneLinkServices.h"

struct VehicleState;
struct GamePadState;
struct KeyboardState;

enum : i32 { ControllerInputPlainCount = 57, ControllerInputSourceCount = 39, RcChannelInputFirst = 39 };

// Where plain ids 0 to 38 are read: -1 nowhere, 0 to 19 an axis of the game
// pad, 20 and up a key code.
extern const i32 controllerInputSources[ControllerInputSourceCount];

// The input's analog value this frame: dead zone 0.04 on axes, RC channels
// around 1500 us (no value once the latest sample is 3 s old).
f32 getBoundAxisValue(i32 input, const VehicleState* vehicle, const GamePadState* pad, const KeyboardState* keys,
                      i64 now);

// Bit 63 of the history: held at the last evaluation; bits 0 to 62 the press
// time; 0 while the input is up. The keys hold this and the previous
// frame's key-down sets.
BoundButtonState getBoundButtonState(i32 input, const VehicleState* vehicle, const GamePadState* previousPad,
                                     const GamePadState* pad, const KeyboardState* keys, BoundButtonHistory* history, i64 now);

// The drone link's calls, over the vehicle of its Drone.
f32 getBoundAxisValueForDroneLink(i32 input, const Drone* drone, const GamePadState* pad,
                                  const KeyboardState* keys, i64 now);
BoundButtonState getBoundButtonStateForDroneLink(i32 input, const Drone* drone, const GamePadState* previousPad,
                                                 const GamePadState* pad, const KeyboardState* keys,
                                                 BoundButtonHistory* history, i64 now);

// Whether the autopilot's FF_INPUT_TYPE suits the controller connected here
// (by its game-pad name): false while the autopilot has not reported it, and
// the parameter is then asked for.
struct Px4ControlState;
struct String;
bool isControllerInputTypeMismatched(Px4ControlState* px4, const String& gamePadName, i64 now);
// The tracked record of a PX4 parameter by name; null for an untracked one.
struct ParameterRecord;
ParameterRecord* px4TrackedRecord(Px4ControlState* px4, const char* name);
