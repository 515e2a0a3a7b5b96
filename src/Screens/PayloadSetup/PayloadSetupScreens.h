#pragma once
// The payload setup screens: the list of payloads reachable now (over the
// drone's radio or a paired Bluetooth device), the Aurex 2 control panel and
// its two screens, and the Talvik, router board and strobe screens. Screens
// only change payload state and settings; the payload drivers send.
#include "Payloads/PayloadState.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/UiState.h"

void SelectAurexSetupConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                      NavigationRequest* navigation, TextInputState* textInput,
                                      OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void SetupBluetoothDeviceScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                ScreenChrome* chrome, u8* scratch);
void SetupAttachedAurex2Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);
void SetupAttachedTalvikScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);
void SetupAttachedRouterBoardScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                    NavigationRequest* navigation, TextInputState* textInput,
                                    OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void SetupAttachedStrobeScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);

// How fresh a payload's last message must be for the list to offer it.
enum : i64 {
  AttachedAurexFreshMicroseconds = 1000000,
  AttachedTalvikFreshMicroseconds = 1000000,
  AttachedStrobeFreshMicroseconds = 1100000,
  AttachedRouterFreshMicroseconds = 10000000,
};

struct Aurex2ControlPanelState {
  PanZoomView infoView;
  u32 initialised;
  f32 infoTextHeight;
  u32 editingValue;
  u32 confirmingStart;
  u32 confirmingDrop2;
  String editText;
};

// Draws the panel into the content area and applies this frame's presses to
// the Aurex state and the settings; it never asks for navigation.
void doAurex2ControlPanel(Aurex2ControlPanelState* panel, AurexState* aurex, Application* app,
                          Preferences* preferences, Platform* platform, RendererInterface* renderer, UiState* ui,
                          TextInputState* textInput, ScreenChrome* chrome);

// What the Bluetooth device screen gives the dispatcher and the driver hub
// in place of a drone: zeroed drop records, a vehicle that never reported,
// and a link socket whose send ring the screen drains itself.
struct BluetoothPayloadWorkBlock;
struct BluetoothDeviceScreenState {
  u32 initialised;
  Aurex2ControlPanelState panel;
  u32 payloadKind;  // stands in for "Most recent payload type"
  PayloadState payload;
  AddressRecord zeroAddress;
  u8 mavlinkSequence;
  BluetoothPayloadWorkBlock* workBlock;
};
// The work block's size, as the failure message names it.
i32 bluetoothPayloadWorkBlockSize();

struct TalvikSetupScreenState {
  PanZoomView reportView;
  u32 initialised;
  f32 reportHeight;
  u32 spare;
  u32 pendingCommand;  // 0 none, 1 open front, 2 open back, 3 safe mode, 4 ditch
};

struct RouterConsoleScreenState {
  u32 initialised;
  PanZoomView consoleView;
  String inputText;
  f64 consoleHeight;
};

struct StrobeSetupScreenState {
  PanZoomView infoView;
  u32 initialised;
  f32 infoTextHeight;
};

// The strobe screen's information text (at most the writer's room).
void writeStrobeInformation(const StrobeState* strobe, ByteWriter* w);

// The white outlined text style of the setup screens' texts.
TextStyle payloadSetupTextStyle(f32 lineHeight);
// The largest label size, up to lineHeight, at which every label fits the
// cell (inset left and right), wrapped at its spaces; a screen's buttons
// share it.
f32 fittedLabelSize(const char* const* labels, i32 count, const DrawRect* cell, f32 inset, f32 lineHeight,
                    const u8* fontMetrics);
// Text drawn wrapped in a scrolling area from its top, inset three margins
// on the left and inset on the right; answers the drawn height. The view
// scrolls a content of the larger of the area's height and contentHeight.
f32 drawScrollingText(const ByteWriter* text, PanZoomView* view, const DrawRect* area, f64 contentHeight,
                      f32 rightInset, u32 scrollbar, const TextStyle* style, Platform* platform, UiState* ui,
                      RendererInterface* renderer, f32 margin);
