#pragma once
// The camera controls column at the window's right edge: feed, configuration,
// photo interval, capture buttons, recording time, counts and storage of the
// camera the drone carries. Every tap leaves a request in the Drone, the
// caller's openPanel word, a setting or the relay's control requests.
#include "DroneLink/Drone.h"
#include "Foundation/String.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Preferences;
struct RelayControlBlock;
struct TextInputState;

// The circular capture button in a cell: 1 when tapped and not blocked.
u32 drawToggleSwitch(DrawRect cell, u32 on, u32 blocked, UiState* ui, RendererInterface* renderer,
                     const WidgetId* id);
// The camera controls column at the window's right edge, from top down to
// bottomOffset above the window's bottom, while openPanel is 19 to 24 or
// "Always show camera control sidebar" is set; its width, 0 when not drawn.
// svStreamAddress: the address the maker's own video stream announced.
f32 drawCameraControls(f32 margin, f32 rowHeight, f32 doubleRowHeight, const TextStyle* labelStyle, u32* openPanel,
                       Preferences* preferences, Drone* drone, u32 photoBlocked, u32 videoBlocked,
                       const String* svStreamAddress, UiState* ui, TextInputState* input, String* entryText,
                       RendererInterface* renderer, RelayControlBlock* relay, f32 top, f32 bottomOffset, i64 now);
