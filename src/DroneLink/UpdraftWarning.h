#pragma once
// A multirotor hovering in rising air throttles down; when it keeps climbing
// with little throttle, or falls fast soon after the autopilot wrongly
// reported a landing, the pilot hears "updraft_throttle_up.sac1" (at most
// once every 3 s, on the frame the condition starts).
#include "Foundation/Types.h"

struct AudioMixer;
struct VoiceClip;
struct VehicleState;
struct ElevationMapLoader;

struct UpdraftWarningState {
  u16 averageMotorOutput;  // mean motor PWM output
  i64 averageTime;         // 0 = no average yet
  i64 lastSoundTime;       // 0 = never sounded
  i64 lastInAirTime;
  i64 lastWarningTime;
  u32 warningFlag;  // this frame
};

void checkUpdraftWarning(UpdraftWarningState* state, i64 now, u16 motorThreshold, AudioMixer* sound,
                         const VoiceClip* voiceClips, const VehicleState* vehicle, ElevationMapLoader* elevationMaps);
