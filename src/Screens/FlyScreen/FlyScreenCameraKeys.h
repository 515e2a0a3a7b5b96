#pragma once
// The exposure keypad and the menu cross drawn over the video: each press
// leaves one request in the Drone for the camera driver.
#include "DroneLink/Drone.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/UserInterface/UiState.h"

enum : u32 { ExposureKeyCount = 15 };

// One keypad button: its label (empty for an arrow), the camera key code it
// asks for, its row (0 at the top, of 7) and square (0 to 2 from the left).
struct ExposureKey {
  const char* label;
  u32 code;
  u8 row, square;
  i8 arrowX, arrowY;  // the arrow's direction, 0 0 for a text button
};
extern const ExposureKey exposureKeys[ExposureKeyCount];

// The keypad over the video: freeArea is the area beside the panels; a tap
// writes its key's code into drone->cameraKeyCode (the last tap of a frame
// wins). A press between the keys reaches what lies under them.
void drawExposureKeypad(DrawRect freeArea, f32 lineHeight, Drone* drone, UiState* ui, RendererInterface* renderer);
// The column of freeArea the keypad's keys lie in; empty where it has no room.
DrawRect exposureKeypadColumn(DrawRect freeArea, f32 lineHeight);

// The four-way menu cross at the bottom-right of the video's area: keys up,
// cancel (left), down and enter (right) set the drone's menu-key flags.
void drawCameraMenuCross(DrawRect videoArea, f32 lineHeight, Drone* drone, UiState* ui, RendererInterface* renderer);
