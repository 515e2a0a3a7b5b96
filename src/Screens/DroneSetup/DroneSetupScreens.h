#pragma once
// The drone setup screens: the hub the Main Screen opens, the advanced
// configuration below it, the MAVLink statistics, the parameter lists, and
// the choice and editing of the drone and video connections. They keep no
// drone data: every frame each row is rebuilt from the settings, the Drone
// and a fresh parameter validation.
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/UiState.h"

struct Application;
struct Drone;
struct ParameterStore;
struct Platform;

void DroneSetupScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                      ScreenChrome* chrome, u8* scratch);
void VideoStreamScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch);
void AdvancedConfigurationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                 ScreenChrome* chrome, u8* scratch);
void MavlinkCommunicationsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                 ScreenChrome* chrome, u8* scratch);
void UnrecommendedParameterListScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                      NavigationRequest* navigation, TextInputState* textInput,
                                      OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void FullParameterListScreenEntry(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                  NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                  ScreenChrome* chrome, u8* scratch);
void SelectMavlinkConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                   NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                   ScreenChrome* chrome, u8* scratch);
void SelectVideoStreamConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                       NavigationRequest* navigation, TextInputState* textInput,
                                       OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void ConfigureCustomMavlinkConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                            Application* app, NavigationRequest* navigation, TextInputState* textInput,
                                            OnScreenKeyboard* keyboard, ScreenChrome* chrome, u8* scratch);
void ConfigureCustomVideoStreamConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                                Application* app, NavigationRequest* navigation,
                                                TextInputState* textInput, OnScreenKeyboard* keyboard,
                                                ScreenChrome* chrome, u8* scratch);
void QuickConnectToRelayIpScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                                 ScreenChrome* chrome, u8* scratch);

// The full parameter list over any store: the live drone's (editable, with
// the export row) or a copy's (read only).
struct FullParameterListState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  i32 level;  // 0 devices; 1 one device; n >= 2 the first n name segments
  u16 componentIds;
  u8 prefixMask[16];
  u8 prefixValue[16];
  u16 order[4096];
  i32 previousLevel;
};
void FullParameterListScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, FullParameterListState* state, ParameterStore* store,
                             Drone* drone);

// ---- Shared by the drone setup screens -----------------------------------------------
struct ParameterRecord;
struct UnrecommendedParameters;
// A flagged parameter's row text: "value (should be recommended. why)".
String recommendationText(const ParameterRecord* r, const UnrecommendedParameters& findings, i32 finding);
// A committed entry: sent only when it is a number the parameter's type
// holds; the entry buffer is emptied either way.
void commitParameterEntry(ParameterRecord* r, String* entry, i64 now);
// Text centred in a row's icon cell, for a connection without an image.
void drawIconCellText(const MenuRow& row, const char* text, RendererInterface* renderer, const PanZoomView* view);
// One of the device rules that decide which presets are offered, 1 to 5.
i32 connectionDeviceCase(const Platform* platform);
// The custom connection screens' rows.
enum { LocalAddressOptionCapacity = 10 };
struct AddressRecord;
struct OptionRowResult;
// No address bytes at all, whatever the family and port.
bool isZeroAddress(const AddressRecord& a);
// "Enable this to connect to whatever the current WiFi gateway is", naming a known gateway.
String gatewayDescription(const AddressRecord& gateway);
// A typed address replaces the family and address; the port stays. A
// malformed address stores none.
void setAddressKeepingPort(AddressRecord* address, const String& text);
// A typed port of digits up to 65,535; anything else is refused and the port
// keeps its value.
bool parsePortEntry(const String& text, u16* port);
// "Local Network Interface": "Any" or one of the machine's addresses.
void doNetworkInterfaceRow(String* networkInterface, String* options, i32* picked, UiState* ui,
                           RendererInterface* renderer, PanZoomView* view, const WidgetId* id);
// The MAVLink statistics' texts: a received sender's title, and one kind's
// line ("NAME (id)", the command or extension, the target).
struct LinkStatsEntry;
struct LinkStatsKind;
String mavlinkSenderTitle(const Application* app, const LinkStatsEntry& e);
String mavlinkKindText(u16 senderIds, const LinkStatsKind& k);
// The parameter store entry's name as text (at most 16 bytes).
String parameterNameText(const u8* name);
// The "http://host" a camera page row opens, only for a host that is an IP
// address or a DNS name; false otherwise.
bool cameraPageAddress(const String& rtspUrl, u16 defaultPort, String* host);
