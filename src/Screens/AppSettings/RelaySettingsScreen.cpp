// Relay mode: this station relays its drone to other ground stations that
// send UDP MAVLink to its local port. Turning it off, the port, the network
// interface, encryption, RTK forwarding, and the sharing permissions.
#include <cmath>

#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Edits the relay preferences in place, one row at a time, with the port doubling as the on/off
// switch: 0 means relay mode is off. The interface list is rebuilt from the machine's current
// addresses on each pass and matched against the stored text, so an interface that has gone away
// can still be shown. Two rows lead elsewhere: disabling relay mode closes the screen, and the
// sharing row opens the permissions screen.
static const char widgetSourceFile[] = "Screens/AppSettings/RelaySettingsScreen";
static const char* const RelaySettingsScreenRegion = "Relay Settings Screen";

// One entry for "Any" plus up to ten addresses.
enum { RelayInterfaceOptionCapacity = 11 };

// Leaves *port untouched when it returns false. "14550" is accepted; "0", "70000" and "80.5" are
// refused.
bool parseEnteredPort(const String& text, u16* port) {
  i64 cursor = 0;
  while (cursor < text.length && text.text[cursor] == ' ') ++cursor;
  // The fallback of -1 lies outside the port range, so text without a number fails the test below.
  // That test is written as a negated range so that NaN, which fails both comparisons, is refused
  // too.
  f64 v = parseDouble(text.text, &cursor, text.length, -1);
  // Only a whole port number: 70000 or text would otherwise wrap or turn relay
  // mode off, which only "Disable Relay mode" does.
  if (!(v >= 1 && v <= 65535) || v != std::floor(v)) return false;
  *port = (u16)v;
  return true;
}

void RelaySettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                         NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                         ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(RelaySettingsScreenRegion);
  RelaySettingsScreenState* s = screenState<RelaySettingsScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  Preferences& p = app->preferences;

  String title = makeString("Disable Relay mode");
  String text = makeString("This app will send its own MAVLink packets");
  if (doNavigationRow(&title, &text, 0, ui, renderer, &s->menu).tapped) {
    // Port 0 is what relayRow on the settings menu tests to offer relaying again.
    p.relayModePort = 0;
    navigation->popCount = 1;
  }

  title = makeString("Local Port");
  String value = stringFromInteger(p.relayModePort);
  String hint = makeString("The other GCS app should send UDP MAVLink packets to this port");
  WidgetId portId = WIDGET_ID(0);
  EditableRowResult port = doEditableRow(&title, &value, &s->editBuffer, &value, &hint, KeyboardNumeric, 0, ui,
                                         renderer, textInput, &s->menu, &portId);
  if (port.submitted) parseEnteredPort(s->editBuffer, &p.relayModePort);

  // "Any", then each local IPv4 address by its interface.
  AddressRecord addresses[RelayInterfaceOptionCapacity - 1];
  // Both arrays are one shorter than the option list, because option 0 is not an address.
  String names[RelayInterfaceOptionCapacity - 1];
  i32 count = listLocalAddresses(addresses, names, RelayInterfaceOptionCapacity - 1, 4);
  String options[RelayInterfaceOptionCapacity];
  // Holds the text to be saved for each option, at the same index as its label. Entry 0 is not
  // filled in; the choice handling below maps it to an empty string.
  String stored[RelayInterfaceOptionCapacity];
  options[0] = makeString("Any");
  // An empty preference means "Any", index 0. Otherwise -1 marks "not found yet" until the loop
  // meets a match.
  i32 current = p.relayNetworkInterface.length == 0 ? 0 : -1;
  for (i32 i = 0; i < count; ++i) {
    String address = stringFromIpAddress(addresses[i]);
    // The name is preferred to the address, so the setting still matches after the interface gets
    // a different address.
    stored[i + 1] = names[i].length ? names[i] : address;
    if (names[i].length) formatStrStr(&options[i + 1], "@ (@)", names[i], address);
    else options[i + 1] = address;
    // Testing current first keeps "Any" selected and, if one interface has several addresses under
    // the same name, settles on the first of them.
    if (current < 0 && stringsEqual(stored[i + 1], p.relayNetworkInterface)) current = i + 1;
  }
  title = makeString("Local Network Interface");
  // A stored interface that is not present now is shown by its saved text with index -1, and the
  // preference stays as it is until another option is picked.
  String shown = current < 0 ? p.relayNetworkInterface : options[current];
  WidgetId interfaceId = WIDGET_ID(0);
  OptionRowResult choice = doChoiceRow(&title, &shown, current, &s->choice, options, count + 1, 0, ui, renderer,
                                       &s->menu, &interfaceId);
  if (choice.changed) p.relayNetworkInterface = s->choice == 0 ? emptyString() : stored[s->choice];

  title = makeString("Disable encryption");
  text = makeString("Only disable encryption if you want to relay to a GCS app other than Sorvane Flight");
  if (doCheckboxRow(&title, &text, 0, p.relayModeDisableEncryption, ui, renderer, &s->menu).tapped) {
    p.relayModeDisableEncryption = p.relayModeDisableEncryption ? 0 : 1;
  }
  // These conditions decide whether the row is shown; hiding it does not change the stored
  // forwarding flag.
  if (p.developerMode && p.relayModeDisableEncryption) {
    title = makeString("Enable RTK Forwarding Mode");
    text = makeString("Restricts the control granted to another device to RTK correction messages. This app will "
                      "retain control over the drone");
    if (doCheckboxRow(&title, &text, 0, p.enableRTKForwarding, ui, renderer, &s->menu).tapped) {
      p.enableRTKForwarding = p.enableRTKForwarding ? 0 : 1;
    }
  }
  // Draws nothing and returns false while no peer is connected.
  if (doSharingPermissionsRow(&app->relayState, &p, interfaceNow(), ui, renderer, &s->menu)) {
    navigation->push = SharingPermissionsScreen;
  }
  endScrollMenu(ui, renderer, &s->menu);
}
