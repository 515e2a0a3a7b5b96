#pragma once
// The records of the Gremsy payloads a Drone may carry: the Lynx and the Vio
// (gimbal, camera and onboard computer each) and the T3V3 gimbal at component
// 154. Camera-definition parameters are kept as indexes into the drone's first
// definition (-1 when it has none), so a copied Drone stays whole.
#include "DroneLink/CameraRecords.h"

enum {
  LynxRateCount = 5,
  VioRateCount = 4,
  T3v3RateCount = 3,
  GimbalHeartbeatCapacity = 21,
};

// The gimbal's last HEARTBEAT in wire form, for the flight log.
struct GimbalHeartbeatCopy {
  PendingLogEntry copy;
  u8 bytes[GimbalHeartbeatCapacity];
};

struct GremsyLynxState {
  MavlinkDevice onboardComputer;  // 1/26
  ParameterRecord irTempMin, irTempMean, irTempMax;
  MavlinkDevice gimbal;  // 1/154
  ParameterRecord versionX, versionY, versionZ;
  u16 cameraIds;  // the camera slot's sender; 0 = none
  MavlinkDevice camera;
  i16 sourceParameter, thermalZoomParameter, visibleZoomParameter, gimbalModeParameter;
  MessageArrivalTrack rates[LynxRateCount];
  u16 definitionVersion;  // as the camera reports it
  i64 nextPhotoTime;
  i64 statusPollTime;
  i64 captureStatusTime;
  u32 recording;
  u32 imageCount;
  u32 recordingTimeMs;
  u32 intervalCaptureActive;
  u32 infraredActive;  // the thermal picture is shown
  f32 storageFreeBytes;
  u32 infraredRequest, visibleRequest;
  i64 zoomTime;
  i64 orientationTime;
  f32 roll, pitch, yaw, yawAbsolute;  // degrees; yaw relative to the vehicle
  // The gimbal's yaw against north, estimated from its relative and absolute yaws.
  f32 yawSample, yawWeight, yawOffset, yawTotalWeight;
  i64 yawSampleTime, yawDecayTime;
  i64 integrationTime;
  f32 pitchTarget, yawTarget;  // degrees
  i64 attitudeCommandTime;
  u32 targetFlagSent;
};

struct GremsyT3v3State {
  u16 gimbalIds;  // from its HEARTBEAT; 0 = no gimbal
  MavlinkDevice gimbal;  // also keys the gimbal's parameters
  i64 heartbeatTime;
  MessageArrivalTrack rates[T3v3RateCount];
  GimbalHeartbeatCopy heartbeat;
  i64 orientationTime;
  f32 roll, pitch, yaw, yawAbsolute;  // degrees
  f32 yawOffset;  // whole turns that keep yaw + offset continuous
  i64 integrationTime;
  f32 pitchTarget, yawTarget;  // degrees
  u16 commandIds;  // 0/0: no operation changes them
  u8 commandSequence;
  i64 mountCommandTime;
};

enum { VioGimbalParameterCount = 61, VioOnboardParameterCount = 25 };

struct GremsyVioState {
  u16 gimbalIds;
  MavlinkDevice gimbal;
  ParameterRecord versionX, versionY, versionZ;
  i64 heartbeatTime;
  GimbalHeartbeatCopy heartbeat;
  MessageArrivalTrack rates[VioRateCount];
  i64 orientationTime;
  f32 roll, pitch, yaw, yawAbsolute;  // degrees
  f32 yawOffset;
  i64 integrationTime;
  f32 pitchTarget, yawTarget;
  i64 attitudeCommandTime;
  f32 goToPitch, goToYaw, goToRoll;  // degrees
  u32 goToRequest;
  u32 parameterListRequest;
  i64 heartbeatSentTime;  // our own HEARTBEAT and SYSTEM_TIME
  u32 model;  // 0 F1, 1 G1
  u16 definitionVersion;  // as the camera reports it
  u16 fileVersion;        // of the definition loaded for it
  u16 cameraIds;
  MavlinkDevice camera;
  i16 sourceParameter, thermalZoomParameter, zoomModeParameter, combinedZoomParameter, superResolutionParameter,
      gimbalModeParameter, thermalConstantParameter, thermalAgcParameter, thermalAgcLinearParameter;
  u32 thermalConfigured;  // sticky
  i64 zoomTime;
  i64 captureStatusTime;
  u32 imageCount;
  u32 recordingTimeMs;
  u32 recording;
  i64 statusPollTime;
  u32 microSdPresent;
  f32 microSdFreeBytes;
  u32 infraredActive;
  u32 infraredRequest, visibleRequest;
  u32 intervalCaptureActive;
  u32 gimbalModeSet;  // sticky
  i64 nextPhotoTime;
  u16 onboardComputerIds;
  MavlinkDevice onboardComputer;
  ParameterRecord irTempMin, irTempMean, irTempMax, lrfRange;
  // LRF_RANGE as the screens show it: metres and the time it arrived.
  f64 rangefinderDistance;
  i64 rangefinderTime;
};
