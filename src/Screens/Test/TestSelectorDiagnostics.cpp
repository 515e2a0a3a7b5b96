// Rows 25 to 49 of the developer menu: the drone link's lag with the setting
// that governs reboot detection, the file service's occupancy, the system's
// own MAVLink ids, the platform's texts, the installation id and relay
// password, the network interfaces, the gateway and the device's sensors.
#include <cmath>

#include "Foundation/BitSet.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/TextParsing.h"
#include "Network/Address.h"
#include "App/Application.h"
#include "Platform/DisplayUnitSettings.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Each call draws the rows one after another into the menu's PanZoomView, so the order of the
// calls is the order on screen, and the shown values are read afresh from the platform, drone and
// application. Three settings can be changed here, the lag checkbox and the two ids, and all go
// straight into the application's preferences. What must survive between frames, such as the
// half-typed ids and their focus flags, lives in TestSelectorScreenState. The id parser and the
// orientation formatter work on their arguments alone, apart from any drawing.
static const char widgetSourceFile[] = "Screens/Test/TestSelectorDiagnostics";

namespace {

// FileSlotWords is the slot count as 64-bit words, 1024 / 64 = 16, so the slot count must stay a
// multiple of 64.
enum : i32 { InterfaceCapacity = 10, FileSlotCount = 1024, FileSlotWords = FileSlotCount / 64 };

void diagnosticsLabelRow(const char* label, const String& value, RendererInterface* renderer, PanZoomView* menu) {
  String title = makeString(label);
  doLabelValueRow(&title, &value, 0, renderer, menu);
}

// The pointer carries no length: the bit set must hold at least FileSlotWords words. Three set
// bits read "3 / 1024".
String occupancyText(const u64* occupied) {
  String text;
  return *formatIntInt(&text, "@ / @", countSetBits(occupied, FileSlotWords), FileSlotCount);
}

// A quantity in tenths, cut toward zero; 0 for what is not a number.
i64 tenths(f64 value) {
  // -0.57 gives -5.7 and then -5, so small negative values move toward zero rather than down to
  // -6.
  f64 t = std::trunc(value * 10);
  // Written as a negated range test because every comparison with NaN is false, which sends NaN
  // here along with infinities and huge values. Converting any of those to i64 would be undefined.
  if (!(t > -1e15 && t < 1e15)) return 0;
  return (i64)t;
}

String vectorText(f64 a, f64 b, f64 c) {
  String text;
  return *formatDecDecDec(&text, "@ @ @", tenths(a), 1, tenths(b), 1, tenths(c), 1);
}

// One id row: the field edits the row's own text; a confirmed text that is
// an id in range is stored, any other leaves the setting as it was.
void doIdRow(TestSelectorScreenState* s, i32 row, const char* label, u8* setting, i32 minimum, UiState* ui,
             RendererInterface* renderer, TextInputState* textInput, const WidgetId* id) {
  String title = makeString(label);
  String value = stringFromInteger(*setting);
  String hint = emptyString();
  // The typed text is kept apart from the setting, so a half-typed id never reaches the
  // preferences.
  String* edit = &s->idEdit[row];
  EditableRowResult r = doNumberEntryRow(&title, &value, edit, &hint, KeyboardNumeric, 0, ui, renderer, textInput,
                                         &s->menu, id);
  // A line feed pasted into the field confirms it, as Enter does.
  bool enter = false;
  // The text is cut at the first line feed and the rest is dropped: "12", a line feed and "34"
  // leave "12".
  for (i32 i = 0; i < edit->length; i++) {
    if (edit->text[i] != '\n') continue;
    *edit = stringFromBytes(edit->text, i);
    enter = true;
    break;
  }
  // Clearing r.focused as well records the field as unfocused below, so the next frame does not
  // take the dropped focus for a second confirmation.
  if (enter && r.focused) {
    dropTextFieldFocus(textInput);
    r.focused = 0;
  }
  // Must be worked out before idFocused is overwritten, as it compares the last frame's focus with
  // this one's.
  bool lostFocus = s->idFocused[row] && !r.focused;
  s->idFocused[row] = r.focused;
  if (!(r.submitted || enter || lostFocus)) return;
  // A rejected text comes back as -1, and an accepted one is at most 255, so the cast to u8 loses
  // nothing.
  i32 entered = parseMavlinkIdText(*edit, minimum);
  if (entered >= 0) *setting = (u8)entered;
}

void doNetworkInterfacesRow(TestSelectorScreenState* s, UiState* ui, RendererInterface* renderer) {
  AddressRecord addresses[InterfaceCapacity];
  String names[InterfaceCapacity];
  i32 count = listLocalAddresses(addresses, names, InterfaceCapacity, 0);
  // The count is forced into 0 to InterfaceCapacity, so a negative result lists just "Any" and the
  // loop stays inside the arrays.
  if (count < 0) count = 0;
  if (count > InterfaceCapacity) count = InterfaceCapacity;
  // One entry more than the interfaces: "Any" takes index 0 and interface i sits at i + 1, hence
  // count + 1 is passed to the row.
  String options[InterfaceCapacity + 1];
  options[0] = makeString("Any");
  for (i32 i = 0; i < count; i++) {
    String address = emptyString();
    ByteWriter w = beginStringWriter(&address);
    writeIpAddress(addresses[i], &w);
    finishStringWriter(&address, &w);
    formatStrStr(&options[i + 1], "@ (@)", names[i], address);
  }
  String title = makeString("Network Interfaces");
  String description;
  formatInt(&description, "@", 0);
  // The choice is not kept: the row only lists the interfaces.
  doDescribedChoiceRow(&title, &description, 0, &s->interfaceChoice, options, count + 1, 0, ui, renderer,
                       &s->menu, idOf(WIDGET_ID(0)));
}

void doSensorRows(const Platform* platform, const Preferences* preferences, RendererInterface* renderer,
                  PanZoomView* menu) {
  // The presence bit decides whether the reading is used, so an absent sensor shows as unknown
  // instead of as a number.
  String value = platform->sensorPresence & SensorAmbientTemperature
                     ? formatTemperature((f64)platform->ambientTemperature, preferences)
                     : formatUnknownTemperature(preferences);
  diagnosticsLabelRow("Ambient Temperature", value, renderer, menu);
  if (platform->sensorPresence & SensorAirPressure) {
    // The pressure is passed in whole thousandths with 3 decimals: 1013.25 hPa becomes 1013250.
    formatDec(&value, "@ hPa", (i64)std::trunc(platform->airPressureHpa * 1000), 3);
  } else {
    value = makeString("? hPa");
  }
  diagnosticsLabelRow("Pressure", value, renderer, menu);
  AddressRecord gateway = readWifiGateway(&platform->wifiGateway);
  value = emptyString();
  ByteWriter w = beginStringWriter(&value);
  writeIpAddress(gateway, &w);
  finishStringWriter(&value, &w);
  diagnosticsLabelRow("Gateway", value, renderer, menu);
  OrientationTexts o = formatOrientationTexts(platform->deviceOrientation, platform->screenOrientation);
  diagnosticsLabelRow("Device Orientation", o.deviceOrientation, renderer, menu);
  diagnosticsLabelRow("Device Back", o.deviceBack, renderer, menu);
  diagnosticsLabelRow("Window Vector", o.windowVector, renderer, menu);
  diagnosticsLabelRow("Heading", o.heading, renderer, menu);
  diagnosticsLabelRow("Screen Orientation", stringFromInteger(platform->screenOrientation), renderer, menu);
}

}  // namespace

i32 parseMavlinkIdText(const String& text, i32 minimum) {
  i64 cursor = 0, end = text.length;
  while (cursor < end && text.text[cursor] == ' ') cursor++;
  while (end > cursor && text.text[end - 1] == ' ') end--;
  // Blank text is refused, and so is anything over three characters, leading zeros included: "007"
  // is 7 but "0007" is -1. The limit also keeps the number far from overflow.
  if (cursor == end || end - cursor > 3) return -1;
  // Signs, decimal points and inner spaces are refused here, so "+5" and "1 2" give -1 rather than
  // a partly read number.
  for (i64 i = cursor; i < end; i++) {
    if (text.text[i] < '0' || text.text[i] > '9') return -1;
  }
  i64 value = parseInteger(text.text, &cursor, end, -1);
  return value >= minimum && value <= 255 ? (i32)value : -1;
}

OrientationTexts formatOrientationTexts(Quaternion q, i32 screenOrientation) {
  OrientationTexts t;
  YawPitchRoll angles = quaternionToYawPitchRoll(q);
  t.deviceOrientation = vectorText(angles.yawDegrees, angles.pitchDegrees, angles.rollDegrees);
  // Takes the device's negative z axis, out of its back, into world directions. Held upright, this
  // is also the direction the window faces.
  Vector3 back = rotateByQuaternion(Vector3{0, 0, -1}, q);
  t.deviceBack = vectorText(back.x, back.y, back.z);
  Vector3 window = back;
  // Lying rather flat, the window's up edge points where the screen's
  // orientation turns it.
  if (back.z < -0.5 || back.z > 0.5) {
    // The mask keeps the index within 0 to 3 for any orientation value. Orientation 1 gives -1 & 3
    // = 3, the device's +x axis, and orientation 3 gives 1, its -x axis.
    const Vector3 up[4] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    window = rotateByQuaternion(up[(u32)(-screenOrientation) & 3], q);
  }
  t.windowVector = vectorText(window.x, window.y, window.z);
  // With x before y the angle is measured from +y toward +x: (0, 1) gives 0, (1, 0) gives 90 and
  // (-1, 0) gives -90.
  f64 heading = std::trunc(std::atan2(window.x, window.y) * RadiansToDegrees);
  // A heading that is not finite is shown as 0, since converting it to an integer would be
  // undefined.
  formatInt(&t.heading, "@", std::isfinite(heading) ? (i64)heading : 0);
  return t;
}

void doTestSelectorDiagnostics(TestSelectorScreenState* s, Platform* platform, UiState* ui,
                               RendererInterface* renderer, Application* app, TextInputState* textInput) {
  PanZoomView* menu = &s->menu;
  Preferences* preferences = &app->preferences;
  const VehicleState& vehicle = app->drone.vehicle;
  String value;
  // The difference is passed as an integer with 6 decimals, so 5250000 reads as five and a
  // quarter.
  formatDec(&value, "@", vehicle.bootTimeEstimate - vehicle.bootTimeReference, 6);
  diagnosticsLabelRow("Lag", value, renderer, menu);
  String title = makeString("Dont use lag to detect new drone");
  String text = makeString(
      "Normally, if there's more than 5 seconds of lag, the app thinks the drone has been power-cycled");
  if (doCheckboxRow(&title, &text, 0, preferences->dontUseLagToDetectNewDrone, ui, renderer, menu).tapped) {
    preferences->dontUseLagToDetectNewDrone = !preferences->dontUseLagToDetectNewDrone;
  }
  const FileService& files = platform->fileService;
  diagnosticsLabelRow("Persistent File Writes", occupancyText(files.saveQueue.occupied), renderer, menu);
  diagnosticsLabelRow("Persistent File Loads", occupancyText(files.documentsTable.occupied), renderer, menu);
  diagnosticsLabelRow("Asset File Loads", occupancyText(files.assetTable.occupied), renderer, menu);

  // The minimum is 1 because system id 0 is MAVLink's broadcast address; the component row below
  // accepts 0.
  doIdRow(s, 0, "System ID", &preferences->appSystemId, 1, ui, renderer, textInput, idOf(WIDGET_ID(0)));
  doIdRow(s, 1, "Component ID", &preferences->appComponentId, 0, ui, renderer, textInput, idOf(WIDGET_ID(0)));

  diagnosticsLabelRow("Sound system error", platform->soundSystemError, renderer, menu);
  diagnosticsLabelRow("OS Release Version", platform->osReleaseId, renderer, menu);
  diagnosticsLabelRow("OS Incremental Version", platform->osVersion, renderer, menu);
  diagnosticsLabelRow("Manufacturer", platform->biosMaker, renderer, menu);
  diagnosticsLabelRow("Device", platform->biosProduct, renderer, menu);
  diagnosticsLabelRow("Windows User Name", platform->userName, renderer, menu);
  diagnosticsLabelRow("Windows Computer Name", platform->computerName, renderer, menu);
  // Two halves of 32 digits, so a narrow window wraps the id rather than cut it.
  String id = stringFromHexBytes(app->installationId, 16);
  appendCString(&id, " ");
  appendString(&id, stringFromHexBytes(app->installationId + 16, 16));
  diagnosticsLabelRow("Installation ID", id, renderer, menu);
  formatHex(&value, "@", app->relayClient.password, 16);
  diagnosticsLabelRow("Control Password", value, renderer, menu);
  doNetworkInterfacesRow(s, ui, renderer);
  doSensorRows(platform, preferences, renderer, menu);
}
