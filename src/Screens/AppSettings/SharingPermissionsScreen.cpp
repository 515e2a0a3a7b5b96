// What this station shares with the stations connected to its relay: control
// of the drone (one station at a time), telemetry and video; how to connect
// while none is; and a warning while the link cannot carry what is shared.
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/Socket.h"
#include "App/Application.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Draws the page anew from the relay's state on each call. While no peer is known it writes one
// line of connection details from this computer's network interfaces and the two listener sockets'
// ports. Otherwise each peer gets a row with its address, ports and traffic, and three toggles
// that act at once on the relay state the application owns, with no separate save step. A warning
// row may follow, and the rows must lie between beginMenuScreen and endScrollMenu.
static const char widgetSourceFile[] = "Screens/AppSettings/SharingPermissionsScreen";
static const char* const SharingScreenRegion = "Sharing Permissions Screen";

enum : i64 { BandwidthWarningMicroseconds = 2000000 };
enum { RelayConnectTextCapacity = 256, LocalAddressListCapacity = 10 };

// Lists the usable addresses first and then the two ports once, because the same ports hold for
// each address. With a count of 0, or with loopback addresses alone, the ports are still written.
void writeRelayConnectText(ByteWriter* w, const AddressRecord* addresses, const String* names, i32 count,
                           u16 mavlinkPort, u16 videoPort) {
  writeCString("Connect to this app at: ", w);
  for (i32 i = 0; i < count; ++i) {
    // An IPv4 address whose first byte is 127 is loopback and reaches only this computer, so it
    // would be no use to another device.
    if (addresses[i].family == AddressFamilyIpv4 && addresses[i].address[0] == 127) continue;
    if (names[i].length) {
      writeStringRef(&names[i], w);
      writeByte(' ', w);
    }
    writeCString(" IP: ", w);
    writeIpAddress(addresses[i], w);
    writeCString("    ", w);
  }
  String ports;
  // The two @ marks are filled in argument order: ports 5000 and 5001 give "MAVLink Port: 5000
  // Video Port: 5001".
  formatIntInt(&ports, "MAVLink Port: @    Video Port: @", mavlinkPort, videoPort);
  writeStringRef(&ports, w);
}

void writeRelayInterfaceText(ByteWriter* w, const AddressRecord& address, const String& error, u16 mavlinkPort,
                             u16 videoPort) {
  writeCString("Connect to this app at: ", w);
  // Family 0 means the lookup gave no address. The error text then takes the address's place and
  // the ports are left out, as there is nothing to pair them with.
  if (address.family == 0) {
    writeStringRef(&error, w);
    return;
  }
  writeCString(" IP: ", w);
  writeIpAddress(address, w);
  String ports;
  formatIntInt(&ports, "    MAVLink Port:  @    Video Port: @", mavlinkPort, videoPort);
  writeStringRef(&ports, w);
}

namespace {

struct PeerToggle {
  const char* top;
  const char* bottom;
};
// The position is the meaning: peerRow uses the same index to choose the state and the action, so
// a change of order here needs the same change in its branches.
const PeerToggle PeerToggles[3] = {{"Grant", "Control"}, {"Share", "Telemetry"}, {"Share", "Video"}};

void peerRow(RelayState* relay, RelayPeer* peer, bool encrypted, UiState* ui, RendererInterface* renderer,
             PanZoomView* view) {
  // Set before the visibility test further down, so a peer whose row is scrolled out of view is
  // marked as well.
  peer->seen = 1;
  u8 bytes[StringCapacity];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  writeIpAddress(peer->address, &w);
  writeByte(':', &w);
  bool first = true;
  // A zero entry is a channel without a port and is skipped. Ports 5000, 0 and 5002 read
  // ":5000,5002", since the comma goes before every port but the first one written.
  for (u16 port : peer->port) {
    if (!port) continue;
    if (!first) writeByte(',', &w);
    String number = stringFromInteger(port);
    writeStringRef(&number, &w);
    first = false;
  }
  // The stored figure is scaled by the length of the measuring interval in microseconds: 50000
  // bytes over 500000 gives 100000 bytes/s. Multiplying first keeps the precision of the integer
  // division, and an interval of 0 shows 0 instead of dividing by it.
  i64 perSecond = relay->statisticsInterval > 0 ? (i64)(peer->bytesPerSecond * 1000000 / (u64)relay->statisticsInterval) : 0;
  String part;
  formatInt(&part, " Receiving @ bytes/s", perSecond);
  writeStringRef(&part, &w);
  if (encrypted && peer->acceptedPerSecond > 0) {
    formatInt(&part, " (@% of packets)", peer->percentReceived);
    writeStringRef(&part, &w);
  }
  String value = stringFromWriterText(&w);
  MenuRow row = doLabelValueRow(&peer->name, &value, 0, renderer, view);
  if (!row.visible) return;

  const DrawRect& R = row.layout.row;
  // The toggles are squares as high as the row less a margin above and below: a row 60 high with
  // margin 5 gives a side of 50 and captions of size 12.5.
  f32 m = view->rowMargin, side = R.top - R.bottom - 2 * m;
  TextStyle caption = makeTextStyle(MenuTextColor, side / 4);
  for (i32 t = 0; t < 3; ++t) {
    // Boxes are placed back from the right edge in steps of side + 2m. With the edge at 1000, side
    // 50 and margin 5 they span 820 to 870, 880 to 930 and 940 to 990.
    DrawRect box = {R.right - (3 - t) * (side + 2 * m), R.right - (3 - t) * (side + 2 * m) + side, R.bottom + m,
                    R.top - m};
    bool on, enabled;
    if (t == 0) {
      // Control is a single pointer for the whole relay, so at most one peer can show this tick.
      on = relay->controllingPeer == peer;
      enabled = peer->port[RelayMavlinkChannel] != 0 || on;
    } else if (t == 1) {
      on = peer->share[RelayMavlinkChannel] != 0;
      // Without a MAVLink port telemetry cannot be switched on, but sharing that is already on
      // stays tappable so that it can be switched off.
      enabled = peer->port[RelayMavlinkChannel] != 0 || on;
    } else {
      // Video covers channels 1 and 2 together. If only one of them is shared the box is unticked,
      // and a tap then shares both; a port on either is enough to enable it.
      on = peer->share[1] && peer->share[2];
      enabled = peer->port[1] != 0 || peer->port[2] != 0 || on;
    }
    drawColoredRect(box, ToggleBoxDepth, view->interactionRect, 1, 2, on ? MenuTickedColor : MenuBackgroundColor,
                    MenuTextColor, &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
    f32 cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2, q = side / 4;
    if (on) {
      DrawPoint bottom = {cx, cy - q};
      drawLine(DrawPoint{cx - q, cy}, bottom, ToggleTickDepth, view->interactionRect, MenuTickMarkColor, 3,
               &renderer->uiLine2d);
      drawLine(bottom, DrawPoint{cx + q, cy + q}, ToggleTickDepth, view->interactionRect, MenuTickMarkColor, 3,
               &renderer->uiLine2d);
    }
    TextLayoutResult layout;
    drawAlignedText(&layout, makeString(PeerToggles[t].top), AnchorBottomCentre, DrawPoint{cx, box.top - side / 3.5f},
                    ToggleCaptionDepth, &box, &caption, renderer);
    drawAlignedText(&layout, makeString(PeerToggles[t].bottom), AnchorTopCentre,
                    DrawPoint{cx, box.bottom + side / 3.5f}, ToggleCaptionDepth, &box, &caption, renderer);
    // The interaction call comes first in the test, so it also runs for a disabled box, whose tap
    // is then dropped.
    if (!interactDragArea(&box, view, ui) || !enabled) continue;
    if (t == 0) grantRelayControl(relay, peer);
    else if (t == 1) peer->share[RelayMavlinkChannel] = !on;
    else peer->share[1] = peer->share[2] = !on;
  }
}

}  // namespace

void SharingPermissionsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                              NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome* chrome,
                              u8* scratch) {
  ProfilingScope region(SharingScreenRegion);
  SharingPermissionsScreenState* s = screenState<SharingPermissionsScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  RelayState* relay = &app->relayState;
  const Preferences& p = app->preferences;

  u16 mavlinkPort = app->mavlinkListenerSocket.localPort, videoPort = app->videoListenerSocket.localPort;
  if (relay->peerCount <= 0) {
    u8 bytes[RelayConnectTextCapacity];
    ByteWriter w = makeByteWriter(bytes, sizeof bytes);
    if (p.relayNetworkInterface.length) {
      String error = emptyString();
      AddressRecord address = findNetworkInterface(p.relayNetworkInterface, 4, &error);
      writeRelayInterfaceText(&w, address, error, mavlinkPort, videoPort);
    } else {
      AddressRecord addresses[LocalAddressListCapacity];
      String names[LocalAddressListCapacity];
      i32 count = listLocalAddresses(addresses, names, LocalAddressListCapacity, 4);
      writeRelayConnectText(&w, addresses, names, count, mavlinkPort, videoPort);
    }
    String title = makeString("There are no devices trying to connect to this app");
    // The row is drawn inside this block, while the stack buffer behind the writer still exists.
    String value = stringFromWriterText(&w);
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  }
  bool encrypted = !p.relayModeDisableEncryption;
  // The second bound keeps the index inside the peer array even if the count exceeds its capacity.
  for (i32 i = 0; i < relay->peerCount && i < RelayPeerCapacity; ++i) {
    peerRow(relay, &relay->peers[i], encrypted, ui, renderer, &s->menu);
  }

  // The relay stamps its shortages on the network stack's clock.
  i64 now = programClock();
  // A time of 0 means it never happened; without that test it would look recent during the clock's
  // first two seconds. A shortage stamped at 10000000 is shown until just before 12000000.
  auto recent = [&](i64 time) { return time != 0 && now - time < BandwidthWarningMicroseconds; };
  // A shortage that reaches the controlling device outranks the general one, so at most one of the
  // two warnings is shown.
  if (recent(relay->controllingDropTime)) {
    String title = makeString("CAUTION: Insufficient bandwidth to share the selected data with just the controlling device");
    String value = makeString("Disable sharing to other devices, and consider piloting from this device");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else if (recent(relay->ringFullTime)) {
    String title = makeString("WARNING: Insufficient bandwidth to share the selected data to all devices");
    String value = makeString("The app will prioritize the controlling device over all others");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
