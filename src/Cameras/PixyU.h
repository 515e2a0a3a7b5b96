#pragma once
// The Pixy U gimbal that carries the Workswell camera (component 154): its
// attitude, its firmware version and stream parameters, and the per-frame
// driver that integrates the stick rates into pointing commands.
#include "DroneLink/MavlinkDevice.h"
#include "DroneLink/MessageRates.h"
#include "DroneLink/ParameterStore.h"

struct Drone;
struct MavlinkFrame;
struct CameraDriverLink;
struct FlightLogger;

enum : u32 {
  PixyUParameterCount = 9,
  PixyURateCount = 4,
  PixyUHeartbeatCapacity = 21,
};

// The names of PixyUState.parameters, in order, with their indexes.
extern const char* const PixyUParameterNames[PixyUParameterCount];
extern const u16 PixyUParameterIndexes[PixyUParameterCount];

// The gimbal's last HEARTBEAT in wire form, for the flight log.
struct PixyUHeartbeat {
  PendingLogEntry copy;
  u8 bytes[PixyUHeartbeatCapacity];
};

struct PixyUState {
  u16 sender;  // system << 8 | component; 0 until its HEARTBEAT
  MavlinkDevice link;
  // VERSION_X, VERSION_Y, VERSION_Z, HEARTBEAT_EMIT, STATUS_RATE,
  // ENC_CNT_RATE, ENC_TYPE_SEND, ORIEN_RATE, IMU_RATE.
  ParameterRecord parameters[PixyUParameterCount];
  i64 heartbeatTime;
  MessageArrivalTrack rates[PixyURateCount];  // RAW_IMU, MOUNT_STATUS, MOUNT_ORIENTATION, attitude status
  PixyUHeartbeat heartbeat;
  i64 orientationTime;
  f32 roll, pitch, yaw, yawAbsolute;  // degrees
  i64 lastTime;
  f32 pitchTarget, yawTarget;  // degrees
  i64 lastCommandTime;
  f32 presetPitch, presetYaw, presetRoll;
  u32 presetRequest;
};

// Frames of component 154 only: 1 when taken (a gimbal HEARTBEAT is
// recorded and left to the others).
u32 handlePixyUMessage(const MavlinkFrame* frame, PixyUState* state, ParameterStore* store, i64 now);
// logger may be null (a replay that does not log).
void controlPixyU(Drone* drone, const CameraDriverLink* link, FlightLogger* logger, i64 now);
// The firmware's version as XXYYZZ, 0 until its three parts arrived.
i32 pixyUFirmwareVersion(const PixyUState* state);
