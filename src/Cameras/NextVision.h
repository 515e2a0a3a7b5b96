#pragma once
// The NextVision gimbal camera: its telemetry in V2_EXTENSION from 255/190,
// and the per-frame driver that points it, zooms it and turns the pilot's
// requests into its DO_DIGICAM_CONTROL commands.
#include "Foundation/Types.h"

struct Drone;
struct MavlinkFrame;
struct Preferences;
struct RecentCaptures;
struct CameraDriverLink;

enum : u32 {
  NextVisionSenderIds = 255 << 8 | 190,
  NextVisionHistoryLength = 10,
};

struct NextVisionSample {
  i64 time;  // 0 = none
  f32 value;
};

struct NextVisionState {
  // Telemetry.
  f32 elevation;  // degrees
  f32 azimuth;
  f32 roll;
  u8 irActive;  // the thermal picture is shown
  f32 statusValue;  // the camera's temperature, degrees Celsius
  u8 storagePresent;  // SD card
  u8 indicatorA, indicatorB;  // recording of channel 0 and 1
  i64 indicatorATime, indicatorBTime;
  f32 storageValue1, storageValue2;  // the second: free MiB
  i64 type0Time, type1Time, type2Time, type6Time;
  u32 altConvention;
  u8 byte44;
  f32 horizontalFov;  // degrees
  u8 holding;         // keeps a pointing request in force
  i64 textATime, textBTime;
  // Driver.
  i64 streamTick, pointTick, zoomTick;
  f64 lastZoomWanted;
  f32 zoomDirection;  // 0 none, 1 in, 2 out
  f32 pitchTarget, yawTarget;  // degrees; yaw relative to the vehicle
  u32 pointing;
  i64 pointingTime;
  i64 lastPhotoRequest;
  NextVisionSample pitchHistory[NextVisionHistoryLength];  // newest first
  f32 pitchRate;  // degrees per second
  NextVisionSample yawHistory[NextVisionHistoryLength];
  f32 yawRate;
  f32 lastPitchInput, lastYawInput;
  f32 lastMode, lastParam3, lastParam4;
  // One-shot requests of the camera controls and bindings.
  u32 nucRequest, irRequest, visibleRequest, pointRequest;
  f32 pointX, pointY;  // in a 1280 x 720 picture from the top left
  u32 yawFlag;  // the sticks may yaw the gimbal
};

// 1 when the frame is a V2_EXTENSION from the camera (taken whatever its type).
u32 handleNextVisionMessage(const MavlinkFrame* frame, NextVisionState* state, RecentCaptures* captures, i64 now);
void controlNextVision(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now);
