#pragma once
// The PX4 compass calibration: START asks the controller to calibrate, six
// pictures of the drone show the sides still to hold down, a status line and
// voice clips say what to do next. It works on whatever Drone it is given:
// the live one, or a replayed log's.
#include "DroneLink/CompassCalibrationStatus.h"
#include "Screens/DroneSetup/DroneModel.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Drone;

void Px4CompassCalibrationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 Drone* drone, NavigationRequest* navigation, TextInputState* textInput,
                                 OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
// The screen over the live drone.
void Px4CompassCalibrationScreenEntry(Platform* platform, UiState* ui, RendererInterface* renderer,
                                      Application* app, NavigationRequest* navigation, TextInputState* textInput,
                                      OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);

struct CompassSideInfo {
  const char* label;
  const char* clip;
};
extern const CompassSideInfo compassCalibrationSides[CompassSideCount];

const i64 CompassSpinMicroseconds = 10000000;  // one turn of the pictures

struct Px4CompassCalibrationScreenState {
  u32 setUp;
  i32 lastCurrentSide;
  f32 animation;  // 0..1: how far the last current side is in focus
  u32 notFirstFrame;
  String previousStatus;
  i64 previousTime;
  u32 refusedWithoutDrone;  // START or STOP tapped while no PX4 was there
  DroneModel model;
};

// The voice clip a new status line asks for, or null: by the outcome when
// not calibrating, the first pending side's between sides, the turning
// clip on a side.
const char* compassCalibrationClip(const CompassCalibrationStatus* status, const String* line);
