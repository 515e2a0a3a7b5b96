#pragma once
// The Workswell WIRIS Pro camera on the Pixy U gimbal: the geometry of its
// visible and thermal pictures, its status polls, and its photo, video, zoom
// and picture commands.
#include "Foundation/Types.h"

struct Drone;
struct Preferences;
struct CameraDriverLink;
struct MavlinkCameraStatus;

// The picture the video shows large, by the camera's mode and its layout.
bool workswellThermalIsMain(const MavlinkCameraStatus* status);
void controlWorkswellCamera(Drone* drone, const CameraDriverLink* link, const Preferences* preferences, i64 now);
