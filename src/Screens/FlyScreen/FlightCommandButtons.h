#pragma once
// The row of automatic flight commands under the Fly Screen's top bar
// (openPanel 25) and the emergency-disarm confirmation below it (26). A
// press only raises a request flag in the Drone; the autopilot's per-frame
// controller sends the command. The flight-log viewer passes its replay's
// Drone, where the flags change nothing real.
#include "SourceCommon/UserInterface/Button.h"

struct Drone;
struct Preferences;

enum FlightCommand : u32 {
  FlightCommandTakeOff,
  FlightCommandLand,
  FlightCommandReturn,
  FlightCommandHover,
  FlightCommandDisarm,
  FlightCommandEmergencyDisarm,
};

enum : u32 { FlightCommandCellCapacity = 5 };

struct FlightCommandCell {
  const char* label;
  u32 command;  // FlightCommand
  u32 enabled;
  const char* refusal;  // while disabled: why, as the status line tells it after the label
  DrawRect cell;
  DrawRect box;  // the outline, when enabled, and the button
};

// What one frame shows, before anything is drawn or tapped.
struct FlightCommandLayout {
  u32 shown;
  u32 cellCount;
  FlightCommandCell cells[FlightCommandCellCapacity];
  DrawRect row;
  u32 confirmationShown;
  DrawRect question;
  DrawRect cancelCell, cancelBox;
  DrawRect yesCell, yesBox;
  u32 yesEnabled;  // an autopilot the request can go to is there
  const char* yesRefusal;  // while "Yes" is disabled: why
  f32 cursorAfter;
};

// openPanel as the frame sees it before any tap of this frame; the window
// rectangle gives the row's width.
FlightCommandLayout layoutFlightCommandButtons(u32 openPanel, f32 cursor, f32 rowHeight, const ButtonStyle* style,
                                               const Drone* drone, const Preferences* preferences,
                                               const DrawRect* window, i64 now);

// Draws the row (and the confirmation) when openPanel is 25 or 26, lowers
// *cursor by each band it draws and acts on this frame's taps. A tap on a
// command that cannot act puts why on the status line, as the drone link's
// own texts go.
void drawFlightCommandButtons(u32* openPanel, f32* cursor, f32 rowHeight, const ButtonStyle* style, Drone* drone,
                              const Preferences* preferences, i64 now, UiState* ui, RendererInterface* renderer);
