#pragma once
// The NextVision gimbal camera: its telemetry in V2_EXTENSION from 255/190,
// and the per-frame driver that points it, zooms it and turns the pilot's
// requests into its DO_DIGICAM_CONTROL commands.
#include "DroneLink/CameraRecords.h"

struct Drone;
struct MavlinkFrame;
struct Preferences;

// 1 when the frame is a V2_EXTENSION from the camera (taken whatever its type).
u32 handleNextVisionMessage(const MavlinkFrame* frame, NextVisionState* state, RecentCaptures* captures, i64 now);
void controlNextVision(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now);
