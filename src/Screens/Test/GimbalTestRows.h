#pragma once
// The rows the Pixy U and Gremsy Vio test screens share: the same screen
// over two gimbal records of the drone.
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

struct UiMetrics;
struct VehicleState;
struct HudState;

struct GimbalTestRows {
  const char* sourceFile;  // of the screen: its widget ids name it
  ParameterRecord *versionX, *versionY, *versionZ;
  f32 reportedPitch, reportedRoll, reportedYaw, reportedYawFromNorth;
  f32 *pitch, *yaw, *roll;  // to command
  u32* sendRequest;
};

// Background, menu and the version parameters wanted this frame.
void beginGimbalTestRows(const GimbalTestRows& rows, GimbalTestScreenState* s, Platform* platform,
                         RendererInterface* renderer, const ScreenChrome* chrome, const UiMetrics* metrics);
// Rows 1 to 9: firmware, reported angles, the command angles, "Send Command".
void doGimbalTestRows(const GimbalTestRows& rows, GimbalTestScreenState* s, UiState* ui, RendererInterface* renderer,
                      TextInputState* textInput);

// ---- Attitude panels over the video -------------------------------------------------
// The Debug NV and Vio orientation screens list angles beside the live video
// and its head-up display.

// One "Label:\t@\n" line of an angle in degrees with 3 decimals, truncated
// toward zero (a value no line can hold, NaN included, saturates or reads 0).
void writeDegreesLine(const char* pattern, f32 degrees, ByteWriter* w);
// "Drone Yaw", "Drone Pitch" and "Drone Roll".
void writeDroneAttitudeLines(const VehicleState* vehicle, ByteWriter* w);
// The decoded video fitted into the usable rectangle, the head-up display
// over it; non-zero when the display was tapped. Nothing without video.
u32 drawVideoWithHud(HudState* hud, Platform* platform, UiState* ui, RendererInterface* renderer, Application* app);
