#pragma once
// The Fly Screen's two mission settings panels (waypoints and transect
// region) with the camera coverage rows, and the drone heading options the
// waypoint panel offers.
#include "Foundation/String.h"
#include "SourceCommon/Renderer/Renderer.h"

struct Application;
struct FlyScreenState;
struct Platform;
struct UiState;
struct RendererInterface;
struct TextInputState;
struct ParameterRecord;

// ---- Heading options --------------------------------------------------------

enum : u32 { DroneHeadingOptionCapacity = 10 };

struct DroneHeadingOption {
  String label;
  i32 mode;
  ParameterRecord* parameter;  // null: the option sets no parameter
  f64 value;
  f64 preview;  // degrees from north; NaN for none
};

// The last heading the pilot picked, kept in the Fly Screen state.
struct DroneHeadingChoice {
  u32 mode;
  ParameterRecord* parameter;
  f64 value;
};

// firmware: "Most recent flight controller firmware type" (1 PX4); yawMode
// is the PX4's tracked "MPC_YAW_MODE" or null.
i32 buildDroneHeadingOptions(DroneHeadingOption* out, u32 firmware, f64 zigZagDegrees, f64 customHeading,
                             ParameterRecord* yawMode);
// The option shown for the stored mode, -1 for none ("Unknown"); stamps the
// in-use time of each examined option's parameter.
i32 findShownHeadingOption(const DroneHeadingOption* options, i32 count, u32 storedMode,
                           const DroneHeadingChoice* last, i64 now);

// ---- Settings panels --------------------------------------------------------

void drawWaypointSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now);
void drawTransectSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now);
