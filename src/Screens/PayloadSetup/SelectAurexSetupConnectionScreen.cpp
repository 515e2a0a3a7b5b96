// The list of every way to reach one of the maker's payloads right now: the
// payloads of the connected drone that answered recently, and the paired
// Bluetooth devices that offer a serial service.
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "App/Application.h"
#include "Platform/BluetoothDiscovery.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"

static const char widgetSourceFile[] = "Screens/PayloadSetup/SelectAurexSetupConnectionScreen";
static const char* const ConnectionScreenRegion = "Select Aurex Setup Connection Screen";

namespace {

struct ConnectionScreenState {
  u32 initialised;
  PanZoomView menu;
};

// Service classes, in the byte order of their written form.
const u8 SerialPortService[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
const u8 IsscUartService[16] = {0x49, 0x53, 0x53, 0x43, 0xFE, 0x7D, 0x4A, 0xE5,
                                0x8F, 0xA9, 0x9F, 0xAF, 0xD2, 0x05, 0xE4, 0x55};
const u8 NoService[16] = {};

// True when the time is set and less than period ago: with a period of 1000000, an age of 999999
// passes and 1000000 does not. The zero test matters just after start, when now is itself small
// and a payload never heard from would otherwise look fresh.
bool aurexHeardWithin(i64 then, i64 now, i64 period) { return then != 0 && now - then < period; }

}  // namespace

// Rebuilds the whole list every frame from current state, so a payload that falls silent or a
// device that is no longer listed loses its row without any clean-up. A tap only sets
// navigation->push, and for Bluetooth also the device to connect to.
void SelectAurexSetupConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                      NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*,
                                      ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(ConnectionScreenRegion);
  ConnectionScreenState* s = screenState<ConnectionScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  // The Bluetooth link lives only while the device screen is on top.
  memset(&app->selectedBluetoothDevice, 0, sizeof app->selectedBluetoothDevice);
  // Servicing the socket with no family and no peer withdraws the device it was given before. The
  // selection has to be cleared ahead of the rows, because a tap further down writes the new
  // choice, which must last until the device screen runs.
  ReceivedPacket closed;
  String noInterface = emptyString();
  serviceSocket(&closed, &platform->payloadBluetoothSocket, 0, SocketModeBluetoothClient, 0, &noInterface, nullptr);


  String title = makeString("Bluetooth Settings");
  // Where the system has no settings page to open, the layer answers its
  // advice on pairing, which the row shows as its status.
  String settings = makeString("BluetoothSettings");
  String advice = openExternalLink(settings);
  MenuRow row;
  if (bluetoothIsUnavailable()) {
    // Nothing to open or pair on this computer: the row says so and leads
    // nowhere.
    row = doLabelValueRow(&title, &advice, 0, renderer, &s->menu);
  } else {
    row = doNavigationRow(&title, &advice, 0, ui, renderer, &s->menu);
    if (row.tapped) openExternalLink(settings);
  }

  // Read once, so that every payload below is judged against the same moment.
  i64 now = getMicrosecondsSinceStart();
  const PayloadState& payload = app->drone.payload;
  const Preferences& preferences = app->preferences;
  struct Attached {
    const char* title;
    bool shown;
    ScreenFunction screen;
  };
  // Aurex and Talvik must also be the most recent payload type, while the strobe and the router
  // board need only a fresh message, so several rows can show at once. For Talvik one of its two
  // boards is enough. An Aurex last heard 1.2 seconds ago is left out, but a router board of the
  // same age stays.
  const Attached attached[] = {
      {"Attached Aurex 2",
       preferences.mostRecentPayloadType == PayloadKindAurex &&
           aurexHeardWithin(payload.aurexState.lastStatusTime, now, AttachedAurexFreshMicroseconds),
       SetupAttachedAurex2Screen},
      {"Attached Talvik",
       preferences.mostRecentPayloadType == PayloadKindTalvik &&
           (aurexHeardWithin(payload.talvikState.boards[0].lastStatusTime, now, AttachedTalvikFreshMicroseconds) ||
            aurexHeardWithin(payload.talvikState.boards[1].lastStatusTime, now, AttachedTalvikFreshMicroseconds)),
       SetupAttachedTalvikScreen},
      {"Attached Strobe", aurexHeardWithin(payload.strobeState.lastStatusTime, now, AttachedStrobeFreshMicroseconds),
       SetupAttachedStrobeScreen},
      {"Attached Router Board",
       aurexHeardWithin(payload.routerBoard.lastMessageTime, now, AttachedRouterFreshMicroseconds),
       SetupAttachedRouterBoardScreen},
  };
  String radio = makeString("Communicate over the drone's radio");
  for (const Attached& a : attached) {
    if (!a.shown) continue;
    title = makeString(a.title);
    row = doNavigationRow(&title, &radio, 1, ui, renderer, &s->menu);
    // Drawn after the row because its place comes from the layout the row call returns.
    drawMenuRowIcon(row, row.layout.icon, "controller.png", MenuDepth, &s->menu, renderer);
    if (row.tapped) navigation->push = a.screen;
  }

  // The list pointer may be null, so it is tested before any branch reads the count.
  const BluetoothDeviceList* devices = platform->bluetoothDevices;
  if (!devices) {
    title = makeString("Aurex Bluetooth Setup");
    String value = makeString("Aurex Bluetooth setup is not yet implemented. Please install 2.20.4 on a separate device");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else if (devices->count == 0 && bluetoothIsUnavailable()) {
    // This case comes before the general empty list, so that the advice to pair a device is not
    // given where Bluetooth is unavailable.
    title = makeString("No Bluetooth on this computer");
    String value = makeString("Reach the payload over the drone's radio, or pair it on a computer with Bluetooth");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else if (devices->count == 0) {
    title = makeString("No paired Bluetooth devices");
    String value = makeString("Click Bluetooth Settings above to pair your tablet to a nearby Aurex");
    doLabelValueRow(&title, &value, 0, renderer, &s->menu);
  } else {
    // Limited to the capacity so the loop stays inside the entries even if the reported count is
    // larger.
    u32 count = devices->count < (u32)BluetoothDeviceCapacity ? devices->count : (u32)BluetoothDeviceCapacity;
    for (u32 i = 0; i < count; ++i) {
      const BluetoothDeviceEntry& entry = devices->entries[i];
      // Only for this family are the address bytes read as a 16-byte service class below.
      if (entry.address.family != AddressFamilyBluetooth) continue;
      const u8* service = entry.address.address;
      bool serial = memcmp(service, SerialPortService, 16) == 0;
      bool uart = memcmp(service, IsscUartService, 16) == 0;
      // Both services lead to the same screen; only the status text differs.
      if (serial || uart) {
        String status = makeString(serial ? "Connect to this paired Bluetooth device (make sure it's on and nearby)"
                                          : "Connect to this Bluetooth device");
        row = doNavigationRow(&entry.name, &status, 1, ui, renderer, &s->menu);
        drawMenuRowIcon(row, row.layout.icon, "bluetooth.png", MenuDepth, &s->menu, renderer);
        if (row.tapped) {
          // The device screen hands this address to the socket every frame, so it is kept in the
          // Application and not in this screen's scratch state.
          app->selectedBluetoothDevice = entry.address;
          navigation->push = SetupBluetoothDeviceScreen;
        }
      } else if (memcmp(service, NoService, 16) == 0) {
        String value = makeString("Something failed while pairing this device. Unpair and try again.");
        row = doLabelValueRow(&entry.name, &value, 1, renderer, &s->menu);
        drawMenuRowIcon(row, row.layout.icon, "bluetooth.png", MenuDepth, &s->menu, renderer);
      } else if (preferences.developerMode) {
        // Devices with some other service are hidden from ordinary users. In developer mode they
        // get a label row, which shows the address but leads nowhere.
        String value;
        formatStr(&value, "Unsupported device: @", stringFromSocketAddress(entry.address));
        row = doLabelValueRow(&entry.name, &value, 1, renderer, &s->menu);
        drawMenuRowIcon(row, row.layout.icon, "bluetooth.png", MenuDepth, &s->menu, renderer);
      }
    }
  }
  // Has to follow the last row, as it closes the menu that beginMenuScreen opened.
  endScrollMenu(ui, renderer, &s->menu);
}
