// Rows and entry readers shared by the custom connection screens.
#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Turns typed text into addresses and ports and builds the row that picks a local interface. The
// address test looks at the bytes alone, so a record with a port but no address still counts as
// zero. The entry readers write through the pointers they are given, and the interface row
// rebuilds its list of options on every call.
bool isZeroAddress(const AddressRecord& a) {
  for (u8 b : a.address) {
    if (b != 0) return false;
  }
  return true;
}

String gatewayDescription(const AddressRecord& gateway) {
  String s = makeString("Enable this to connect to whatever the current WiFi gateway is");
  if (gateway.family != AddressFamilyNone) {
    String known;
    formatStr(&known, " (@)", stringFromIpAddress(gateway));
    appendString(&s, known);
  }
  return s;
}

void setAddressKeepingPort(AddressRecord* address, const String& text) {
  i64 cursor = 0;
  AddressRecord typed = parseAddressRecord(text.text, &cursor, text.length);
  // The whole record is replaced next, so the port is saved first. A port typed along with the
  // address is dropped in favour of the saved one.
  u16 port = address->port;
  *address = typed;
  address->port = port;
}

// Accepts digits with blanks around them and writes the port only on success. " 14550 " gives
// 14550, while "14a" stops at the letter and fails, as does an empty entry.
bool parsePortEntry(const String& text, u16* port) {
  i64 i = 0, value = 0, digits = 0;
  while (i < text.length && text.text[i] == ' ') ++i;
  for (; i < text.length && text.text[i] >= '0' && text.text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text.text[i] - '0');
    // Checked after each digit, so value stays at or below 655359 and a long run of digits cannot
    // overflow it.
    if (value > 65535) return false;
  }
  while (i < text.length && text.text[i] == ' ') ++i;
  if (digits == 0 || i != text.length) return false;
  *port = (u16)value;
  return true;
}

void doNetworkInterfaceRow(String* networkInterface, String* options, i32* picked, UiState* ui,
                           RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  AddressRecord addresses[LocalAddressOptionCapacity];
  String names[LocalAddressOptionCapacity];
  i32 count = listLocalAddresses(addresses, names, LocalAddressOptionCapacity, 0);
  if (count < 0) count = 0;
  if (count > LocalAddressOptionCapacity) count = LocalAddressOptionCapacity;
  options[0] = makeString("Any");
  // Starts at -1 when an interface is stored, and stays there if that interface is not present
  // now. Its stored name is then passed to the row as the text for an unknown value.
  i32 current = networkInterface->length == 0 ? 0 : -1;
  String keys[LocalAddressOptionCapacity];
  for (i32 i = 0; i < count; ++i) {
    String text = stringFromIpAddress(addresses[i]);
    if (names[i].length > 0) formatStrStr(&options[i + 1], "@ (@)", names[i], text);
    else options[i + 1] = text;
    // The name is the stored key when there is one, so the choice survives a change of address.
    // Two addresses under one name share a key, and the later one is shown as current.
    keys[i] = names[i].length > 0 ? names[i] : text;
    if (networkInterface->length > 0 && stringsEqual(keys[i], *networkInterface)) current = i + 1;
  }
  String title = makeString("Local Network Interface");
  OptionRowResult row = doChoiceRow(&title, networkInterface, current, picked, options, count + 1, 0, ui, renderer,
                                    view, id);
  // Option 0 is "Any" and is stored as an empty string; option n stands for keys[n - 1], so the
  // range is checked before indexing.
  if (!row.changed || *picked < 0 || *picked > count) return;
  *networkInterface = *picked == 0 ? emptyString() : keys[*picked - 1];
}
