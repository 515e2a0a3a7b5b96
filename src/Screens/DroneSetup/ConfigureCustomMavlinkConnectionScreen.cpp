// The user's own drone connection, field by field: protocol, the drone's
// address (or the Wi-Fi gateway) and port, the local port and interface, and
// whether the address is another station's relay.
// Changes go straight into the custom record; the selection screen makes it
// live.
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Draws the rows that edit app->preferences.customMavlinkConnection and writes every accepted
// entry into that record at once. The rows run in a fixed order each frame, and later ones depend
// on earlier ones: the gateway checkbox decides whether the address can be edited, and the
// protocol decides whether the relay row appears. Once the rows are done, the kind of the
// connection is derived again from the address and the local port, so no row has to maintain it.
static const char widgetSourceFile[] = "Screens/DroneSetup/ConfigureCustomMavlinkConnectionScreen";
static const char* const ConfigureCustomMavlinkConnectionScreenRegion = "Configure Custom Mavlink Connection Screen";

// Kept in the scratch memory of the screen. One editBuffer serves the address and both port rows,
// and one picked serves the protocol and interface rows, so each result has to be taken right
// after its row. The extra interface option is the leading "Any".
struct CustomMavlinkConnectionScreenState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  i32 picked;
  String protocolNames[2];
  String interfaceOptions[LocalAddressOptionCapacity + 1];
};

static const char* const AutodetectNoPort =
    "Autodetect. This won't work if you don't specify a well-known port for the app to listen on.";

void ConfigureCustomMavlinkConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                            Application* app, NavigationRequest*, TextInputState* textInput,
                                            OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(ConfigureCustomMavlinkConnectionScreenRegion);
  CustomMavlinkConnectionScreenState* s = screenState<CustomMavlinkConnectionScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
    s->protocolNames[0] = makeString("UDP");
    s->protocolNames[1] = makeString("TCP");
  }
  MavlinkConnectionSettings& c = app->preferences.customMavlinkConnection;
  AddressRecord gateway = readWifiGateway(&platform->wifiGateway);

  String title = makeString("Protocol"), unknown;
  formatInt(&unknown, "Unknown Value (@)", c.transport);
  WidgetId protocolId = WIDGET_ID(0);
  OptionRowResult protocol = doChoiceRow(&title, &unknown, c.transport, &s->picked, s->protocolNames, 2, 0, ui,
                                         renderer, &s->menu, &protocolId);
  // The row index is stored directly as the transport, so the order of protocolNames has to follow
  // the transport numbers. An index outside the two names leaves the record alone.
  if (protocol.changed && (s->picked == 0 || s->picked == 1)) c.transport = s->picked;

  title = makeString("Use WiFi Gateway as Drone IP Address");
  String description = gatewayDescription(gateway);
  if (doCheckboxRow(&title, &description, 0, c.droneAddressIsWifiGateway != 0, ui, renderer, &s->menu).tapped) {
    c.droneAddressIsWifiGateway = c.droneAddressIsWifiGateway ? 0 : 1;
  }

  // Looks at the address bytes alone, not the port. It is read before the address row, so an
  // address submitted in this frame changes the "Autodetect" texts in the next one.
  bool zero = isZeroAddress(c.droneAddress);
  String autodetect = makeString(c.localPort == 0 ? AutodetectNoPort : "Autodetect");
  title = makeString("Drone IP Address");
  if (!c.droneAddressIsWifiGateway) {
    String address = stringFromIpAddress(c.droneAddress);
    String shown = zero ? autodetect : address;
    WidgetId id = WIDGET_ID(0);
    EditableRowResult row = doNumberEntryRow(&title, &shown, &s->editBuffer, &address, KeyboardNumeric, 0, ui,
                                             renderer, textInput, &s->menu, &id);
    // Replaces the address but keeps the drone port, which has its own row below.
    if (row.submitted) setAddressKeepingPort(&c.droneAddress, s->editBuffer);
  } else {
    String value = gateway.family ? stringFromIpAddress(gateway) : makeString("WiFi gateway unknown");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  }

  title = makeString("Drone Port");
  String port = stringFromInteger(c.droneAddress.port);
  // Without an address the port has no use of its own, so "Autodetect" is shown even if a port is
  // stored. The stored number still goes to the row separately, as the text to edit.
  String shown = zero || c.droneAddress.port == 0 ? autodetect : port;
  WidgetId portId = WIDGET_ID(0);
  if (doNumberEntryRow(&title, &shown, &s->editBuffer, &port, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu,
                       &portId)
          .submitted) {
    // The result can be ignored because a rejected entry leaves the port as it was. Clearing the
    // field is rejected too; going back to autodetect takes a typed 0.
    parsePortEntry(s->editBuffer, &c.droneAddress.port);
  }

  title = makeString("Local Port");
  String local = stringFromInteger(c.localPort);
  shown = c.localPort == 0 ? makeString("Let operating system pick") : local;
  WidgetId localId = WIDGET_ID(0);
  if (doNumberEntryRow(&title, &shown, &s->editBuffer, &local, KeyboardNumeric, 0, ui, renderer, textInput, &s->menu,
                       &localId)
          .submitted) {
    parsePortEntry(s->editBuffer, &c.localPort);
  }

  WidgetId interfaceId = WIDGET_ID(0);
  doNetworkInterfaceRow(&c.networkInterface, s->interfaceOptions, &s->picked, ui, renderer, &s->menu, &interfaceId);

  // Choosing TCP hides this row but leaves throughRelay as it was, so the setting is there again
  // on return to UDP.
  if (c.transport == MavlinkTransportUdp) {
    title = makeString("Through another station's relay");
    description = makeString("The drone IP address and port are those of a ground station that relays its drone");
    if (doCheckboxRow(&title, &description, 0, c.throughRelay != 0, ui, renderer, &s->menu).tapped) {
      c.throughRelay = c.throughRelay ? 0 : 1;
    }
  }
  endScrollMenu(ui, renderer, &s->menu);

  // Has to come after the rows so that entries of this frame count. An all-zero address with local
  // port 14550 gives an IP connection, because listening is enough; with local port 0 as well, the
  // connection is none. A drone port alone does not count.
  c.kind = !isZeroAddress(c.droneAddress) || c.localPort != 0 ? MavlinkConnectionIp : MavlinkConnectionNone;
}
