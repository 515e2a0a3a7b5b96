// Both the drone link and the video pointed at another device that runs the
// system and relays its drone, in one tap; and the name relay peers see for
// this device.
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/QuickConnectToRelayIpScreen";
static const char* const QuickConnectToRelayIpScreenRegion = "Quick Connect To Relay IP Screen";

// The connect row's status text spells the video port out as a literal, so a change to
// RelayVideoPort has to be made in that string as well.
enum : u16 { RelayVideoPort = 32423, RelayLocalMavlinkPort = 14551 };

// Kept in the screen's scratch memory from frame to frame. The address row and the name row share
// editBuffer, which works because menu.expandedRow holds a single row id.
struct QuickConnectScreenState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  AddressRecord relayAddress;  // family 0 while none was typed
};

void QuickConnectToRelayIpScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                                 ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(QuickConnectToRelayIpScreenRegion);
  QuickConnectScreenState* s = screenState<QuickConnectScreenState>(scratch);
  // Taken before the first-frame block because expandedRow needs the id of a row that has not been
  // drawn yet; the same id is then handed to that row.
  WidgetId addressId = WIDGET_ID(0);
  bool first = beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                               settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  if (first) {
    s->menu.wrapDescriptions = 1;
    s->relayAddress = readWifiGateway(&platform->wifiGateway);
    // The keypad opens at once on the address row, holding the gateway's address.
    s->menu.expandedRow = addressId;
    s->menu.rowJustExpanded = 1;
  }

  String title = makeString("IP Address of other device"), shown;
  // 0x2192 is the Unicode right arrow, put in place of both @1 marks.
  formatChar(&shown, "Find it in APP SETTINGS @1 MAVLink relaying settings @1 Local Network Interface", 0x2192);
  String address = stringFromIpAddress(s->relayAddress);
  EditableRowResult entry = doNumberEntryRow(&title, &shown, &s->editBuffer, &address, KeyboardNumeric, 0, ui,
                                             renderer, textInput, &s->menu, &addressId);
  // Set after the row has run, so the address is what the buffer holds when the first frame ends.
  // Doing this on later frames would overwrite the user's typing.
  if (first) s->editBuffer = address;
  if (entry.submitted) {
    i64 cursor = 0;
    // Stored whatever the parse gives: text that yields no address family leaves the record at
    // AddressFamilyNone, and the connect row below disappears until a usable address is submitted.
    s->relayAddress = parseAddressRecord(s->editBuffer.text, &cursor, s->editBuffer.length);
  }

  if (s->relayAddress.family != AddressFamilyNone) {
    formatStr(&title, "Connect MAVLink and Video to @", stringFromIpAddress(s->relayAddress));
    String status = makeString("MAVLink Port: 9876      Video Port: 32423");
    if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) {
      // Built from a zeroed record and assigned whole, so no field of the previous connection
      // lingers. Any port typed with the address is replaced by the fixed one, here and for the
      // video.
      MavlinkConnectionSettings mavlink = {};
      mavlink.kind = MavlinkConnectionIp;
      mavlink.droneAddress = s->relayAddress;
      mavlink.droneAddress.port = RelayMavlinkPort;
      mavlink.localPort = RelayLocalMavlinkPort;
      mavlink.throughRelay = 1;
      app->preferences.mavlinkConnection = mavlink;
      VideoStreamConnectionSettings video = {};
      video.protocol = VideoStreamSv;
      video.serverAddress = s->relayAddress;
      video.serverAddress.port = RelayVideoPort;
      app->preferences.videoStream = video;
      // Two screens back: past this one and past the MAVLink or video selection screen that pushed
      // it.
      navigation->popCount = 2;
    }
  }

  title = makeString("This Tablet/Computer name");
  String hint = makeString("Enter a unique name for this tablet/computer");
  WidgetId nameId = WIDGET_ID(0);
  if (doNumberEntryRow(&title, &app->relayClient.deviceName, &s->editBuffer, &hint, KeyboardFull, 0, ui, renderer,
                       textInput, &s->menu, &nameId)
          .submitted) {
    // Submitting an empty name brings back the default, made from the device model and the
    // installation id, so the name is not left blank by clearing the field.
    app->relayClient.deviceName = s->editBuffer.length > 0
                                      ? s->editBuffer
                                      : defaultDeviceName(platform->biosProduct, app->installationId);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
