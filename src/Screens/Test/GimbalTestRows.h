#pragma once
// The rows the Pixy U and Gremsy Vio test screens share: the same screen
// over two gimbal records of the drone.
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

struct UiMetrics;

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
