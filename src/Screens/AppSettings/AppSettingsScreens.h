#pragma once
// The application's own settings: the Settings Screen and the screens it
// opens (controller bindings, takeoff elevation, warning sounds, relay and
// sharing, the simulator). Every change goes straight into the settings
// block or the state it names; there is no save step.
#include "Foundation/AddressRecord.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/String.h"
#include "Maps/MapCamera.h"
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Preferences;
struct Platform;
struct Application;
struct RelayState;
struct VehicleState;

void SettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                    ScreenChrome* chrome, u8* scratch);
void ViewAppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                        ScreenChrome* chrome, u8* scratch);
void CustomizeAppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch);
void CalculateTakeoffElevationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                     NavigationRequest* navigation, TextInputState* textInput,
                                     OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void RelaySettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                         ScreenChrome* chrome, u8* scratch);
void SharingPermissionsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                              NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                              ScreenChrome* chrome, u8* scratch);
void SimulatorSettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch);
void SelectSimulatorTakeoffLocationScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                          Application* app, NavigationRequest* navigation, TextInputState* textInput,
                                          OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void TestSoundsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                      ScreenChrome* chrome, u8* scratch);

// The App Binds Screen's two modes.
enum AppBindsMode : u32 { AppBindsCustomize = 0, AppBindsView = 1 };
void AppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                    ScreenChrome* chrome, u8* scratch, u32 mode);

// ---- Shared by the settings screens ----------------------------------------------------
// The once-a-second pulse over a row while a relay peer needs attention.
void drawAttentionPulse(const DrawRect& row, i64 now, const PanZoomView* view, RendererInterface* renderer);

// The "Sharing permissions" row of the Settings and Relay Settings screens:
// only while a peer is known; pulses while one needs attention. True when
// tapped.
bool doSharingPermissionsRow(const RelayState* relay, const Preferences* preferences, i64 now, UiState* ui,
                             RendererInterface* renderer, PanZoomView* view);

// The Settings Screen's preview of the Fly Screen's bottom telemetry line.
String telemetryPreview(const Preferences* preferences);

// Takeoff coordinates the map can place: a latitude within the Web-Mercator
// limit and a longitude within a turn, both finite.
bool isPlaceableLatitude(f64 degrees);
bool isPlaceableLongitude(f64 degrees);

// The standard-atmosphere altitude (metres) of a pressure under an
// altimeter setting, both in hPa.
f64 indicatedAltitude(f64 altimeterSettingHpa, f64 pressureHpa);
// An entered pressure in hPa (inHg converted when units is above 1); false
// for text that is no number above 0, which leaves the value as it was.
bool parseEnteredPressure(const String& text, u32 units, f64* hectopascals);
// An entered relay port: 1 to 65,535; false leaves the port as it was.
bool parseEnteredPort(const String& text, u16* port);

// The no-peer text of the sharing screen: every local IPv4 address but the
// loopback ones, or the chosen interface's address (its lookup's error when
// it has none, family 0), then the relay's two listening ports.
void writeRelayConnectText(ByteWriter* w, const AddressRecord* addresses, const String* names, i32 count,
                           u16 mavlinkPort, u16 videoPort);
void writeRelayInterfaceText(ByteWriter* w, const AddressRecord& address, const String& error, u16 mavlinkPort,
                             u16 videoPort);
// Map tap to takeoff coordinates: x wrapped into a turn, y to latitude.
void mapPointToTakeoff(f64 x, f64 y, f64* latitude, f64* longitude);

// The ids of the rows a caller may open: the telemetry row of the Settings
// Screen, and row n (0 to 24, in the screen's order) of the App Binds Screen.
WidgetId settingsTelemetryRowId();
WidgetId appBindsRowId(i32 row);

// ---- Screen states (the per-screen scratch area) ---------------------------------------
struct SettingsScreenState {
  u32 initialised;
  i32 choice;  // the open choice row's pick
  PanZoomView menu;
  String editBuffer;
  String unitNames[5];
  String latLngFormatNames[3];
  String droneColourNames[2];
  String payloadKindNames[4];
  String bindingProfileNames[6];
};

struct AppBindsScreenState {
  u32 initialised;
  i32 choice;
  PanZoomView menu;
  String editBuffer;
};

struct TakeoffElevationScreenState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  f64 inputPressure;  // hPa
};

struct RelaySettingsScreenState {
  u32 initialised;
  i32 choice;
  PanZoomView menu;
  String editBuffer;
};

struct SharingPermissionsScreenState {
  u32 initialised;
  PanZoomView menu;
};

struct SimulatorSettingsScreenState {
  u32 initialised;
  i32 choice;
  PanZoomView menu;
  String editBuffer;
  String payloadNames[4];
};

struct SelectTakeoffLocationScreenState {
  u32 initialised;
  NorthUpAnimation northUp;
  PanZoomView view;
};

struct TestSoundsScreenState {
  u32 initialised;
  PanZoomView menu;
  i32 unheardRow;  // 1 + the row last tapped while no sound device plays; 0 none
};
