#pragma once
// The Pixy U gimbal that carries the Workswell camera (component 154): its
// attitude, its firmware version and stream parameters, and the per-frame
// driver that integrates the stick rates into pointing commands.
#include "DroneLink/CameraRecords.h"

struct Drone;
struct MavlinkFrame;
struct FlightLogger;

// The names of PixyUState.parameters, in order, with their indexes.
extern const char* const PixyUParameterNames[PixyUParameterCount];
extern const u16 PixyUParameterIndexes[PixyUParameterCount];

// Frames of component 154 only: 1 when taken (a gimbal HEARTBEAT is
// recorded and left to the others).
u32 handlePixyUMessage(const MavlinkFrame* frame, PixyUState* state, ParameterStore* store, i64 now);
// logger may be null (a replay that does not log).
void controlPixyU(Drone* drone, const CameraDriverLink* link, FlightLogger* logger, i64 now);
// The firmware's version as XXYYZZ, 0 until its three parts arrived.
i32 pixyUFirmwareVersion(const PixyUState* state);
