// The user's own video connection: protocol, the RTSP URL or the SV server's
// address (or the Wi-Fi gateway) and port, and the local interface. Changes
// go straight into the custom record; the selection screen makes it live.
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Draws the rows that edit app->preferences.customVideoStream, writing accepted entries into it at
// once. The protocol row comes first because its value selects the rest: RTSP shows the URL
// settings, SV shows the server address and port, and no protocol shows nothing more. Settings of
// the protocol that is not selected stay in the record untouched, so switching back and forth
// loses nothing. The network interface row is shared by both protocols and comes last.
static const char widgetSourceFile[] = "Screens/DroneSetup/ConfigureCustomVideoStreamConnectionScreen";
static const char* const ConfigureCustomVideoStreamConnectionScreenRegion =
    "Configure Custom Video Stream Connection Screen";

// Kept in the scratch memory of the screen. The URL, address and port rows share editBuffer, and
// the protocol and interface rows share picked, so each value is consumed before the next row
// runs. The option array has one place more than the address capacity because "Any" takes the
// first.
struct CustomVideoConnectionScreenState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  i32 picked;
  String protocolNames[3];
  String interfaceOptions[LocalAddressOptionCapacity + 1];
};

void ConfigureCustomVideoStreamConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                                Application* app, NavigationRequest*, TextInputState* textInput,
                                                OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(ConfigureCustomVideoStreamConnectionScreenRegion);
  CustomVideoConnectionScreenState* s = screenState<CustomVideoConnectionScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
    // The index of a name is the protocol number stored in the record, so this order must agree
    // with the VideoStream constants compared below.
    s->protocolNames[0] = makeString("N/A");
    s->protocolNames[1] = makeString("SV");
    s->protocolNames[2] = makeString("RTSP");
  }
  VideoStreamConnectionSettings& c = app->preferences.customVideoStream;
  AddressRecord gateway = readWifiGateway(&platform->wifiGateway);

  String title = makeString("Protocol"), unknown;
  formatInt(&unknown, "Unknown Value (@)", c.protocol);
  WidgetId protocolId = WIDGET_ID(0);
  OptionRowResult protocol = doChoiceRow(&title, &unknown, c.protocol, &s->picked, s->protocolNames, 3, 0, ui,
                                         renderer, &s->menu, &protocolId);
  // Applied before the branches below, so the rows of the new protocol show in the same frame. An
  // index outside 0 to 2 is ignored.
  if (protocol.changed && s->picked >= 0 && s->picked <= 2) c.protocol = s->picked;

  if (c.protocol == VideoStreamRtsp) {
    title = makeString("Autodetect URL via MAVLink");
    String description = makeString("Works with Astro cameras and Vio");
    if (doCheckboxRow(&title, &description, 0, c.autodetectRtspUrl != 0, ui, renderer, &s->menu).tapped) {
      c.autodetectRtspUrl = c.autodetectRtspUrl ? 0 : 1;
    }
    // The typed URL is kept while autodetection is on and comes back when it is switched off.
    if (!c.autodetectRtspUrl) {
      title = makeString("RTSP URL");
      WidgetId id = WIDGET_ID(0);
      if (doNumberEntryRow(&title, &c.rtspUrl, &s->editBuffer, &c.rtspUrl, KeyboardFull, 0, ui, renderer, textInput,
                           &s->menu, &id)
              .submitted) {
        // Stored exactly as typed; unlike the address and port entries, nothing is parsed here.
        c.rtspUrl = s->editBuffer;
      }
    }
  } else if (c.protocol == VideoStreamSv) {
    title = makeString("Use WiFi Gateway as Server IP Address");
    String description = gatewayDescription(gateway);
    if (doCheckboxRow(&title, &description, 0, c.serverAddressIsWifiGateway != 0, ui, renderer, &s->menu).tapped) {
      c.serverAddressIsWifiGateway = c.serverAddressIsWifiGateway ? 0 : 1;
    }
    title = makeString("Server IP Address");
    if (!c.serverAddressIsWifiGateway) {
      String address = stringFromIpAddress(c.serverAddress);
      // The address row shows "Unspecified" for an all-zero address, but hands over the address
      // text itself for editing.
      String shown = isZeroAddress(c.serverAddress) ? makeString("Unspecified") : address;
      WidgetId id = WIDGET_ID(0);
      if (doNumberEntryRow(&title, &shown, &s->editBuffer, &address, KeyboardNumeric, 0, ui, renderer, textInput,
                           &s->menu, &id)
              .submitted) {
        // Leaves the server port alone, since it is edited in the next row.
        setAddressKeepingPort(&c.serverAddress, s->editBuffer);
      }
    } else {
      String value = gateway.family ? stringFromIpAddress(gateway) : makeString("WiFi gateway unknown");
      doLabelValueRow(&title, &value, 0, renderer, &s->menu);
    }
    title = makeString("Server Port");
    String port = stringFromInteger(c.serverAddress.port);
    String shown = c.serverAddress.port == 0 ? makeString("Unspecified") : port;
    WidgetId portId = WIDGET_ID(0);
    if (doNumberEntryRow(&title, &shown, &s->editBuffer, &port, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu,
                         &portId)
            .submitted) {
      // An entry that is not a number from 0 to 65535 leaves the old port in place. Typing 0
      // brings back "Unspecified".
      parsePortEntry(s->editBuffer, &c.serverAddress.port);
    }
  }
  // A stored protocol number outside the three names draws neither branch above but still gets
  // this row.
  if (c.protocol != VideoStreamNone) {
    WidgetId interfaceId = WIDGET_ID(0);
    doNetworkInterfaceRow(&c.networkInterface, s->interfaceOptions, &s->picked, ui, renderer, &s->menu, &interfaceId);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
