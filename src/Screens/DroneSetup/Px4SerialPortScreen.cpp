// One of the flight controller's three MAVLink instances: the serial port it
// runs on and its baud, forwarding, message set and transmission rate.
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "App/Application.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws one menu page per frame for a MAVLink instance and turns taps and typed text into wanted
// parameter values. Three thin entry points fix the instance number, which the shared screen
// function adds to the first instance's parameter indices. The upper rows feed the lower ones: the
// reported port selects the baud record, and the baud gives the byte rate from which the rate row
// works out its default. What has to outlast a frame, such as picks, the typed rate and the baud
// labels, lives in the screen state kept in scratch.
static const char widgetSourceFile[] = "Screens/DroneSetup/Px4SerialPortScreen";
static const char* const Px4SerialPortScreenRegion = "Px4 Serial Port Screen";

// Index 0 stands for automatic. The order is shared with baudTexts, so an index picked in the baud
// row can be used directly in this table.
const i32 serialBaudRates[SerialBaudRateCount] = {0,      9600,   19200,  38400,  57600,  115200,
                                                  230400, 460800, 500000, 921600, 1500000};

// The casts keep the low 32 bits of the parsed number, so 4294967297 comes out as 1. There is no
// range check, and a minus sign is carried through to the caller.
i32 parseRateEntry(const String* text) {
  i64 cursor = 0;
  skipSpacesAndTabs(text->text, &cursor, text->length);
  return (i32)(u32)(u64)parseInteger(text->text, &cursor, text->length, 0);
}

namespace {

const ParameterOption forwardOptions[] = {{1, "Enabled"}, {0, "Disabled"}};
const ParameterOption radioControlOptions[] = {{0, "Disabled"}, {1, "Enabled"}};
// The codes leave out 6 and 9, so code 7 sits at index 6 and code 10 at index 8. An option has to
// be found by its value, not by its place.
const ParameterOption messageSetOptions[] = {
    {0, "Normal (Standard set of messages for a GCS)"},
    {1, "Custom (No messages)"},
    {2, "Onboard (Standard set of messages for a companion computer)"},
    {3, "OSD (Standard set of messages for an On-Screen-Display device)"},
    {4, "Magic (No messages)"},
    {5, "Config (Standard set of messages and rate configuration for a fast link (e.g. USB))"},
    {7, "Minimal (Minimal set of messages for use with a high latency GCS link)"},
    {8, "External Vision (Messages for offboard vision system)"},
    {10, "Astro Mapping Kit Gimbal"},
};
// The baud row: a rate outside the list still reads as a rate. Answers the
// link's byte rate (0 when unknown or automatic).
i64 baudRow(Px4ControlState* px4, ParameterRecord* baud, Px4SerialPortScreenState* s,
            const Px4ParameterRowContext* c) {
  String shown = makeString("Unknown");
  // Stays -1 for an unreported baud and for a rate missing from the list, such as 100000, which is
  // still shown as "100000 Hz" with no option marked.
  i32 current = -1;
  i64 byteRate = 0;
  if (baud) requestParameterRead(baud, c->now);
  if (baud && baud->receiveTime != 0) {
    i64 rate = (i64)baud->currentValue;
    formatInt(&shown, "@ Hz", rate);
    for (i32 i = 0; i < SerialBaudRateCount; ++i) {
      if (serialBaudRates[i] == rate) current = i;
    }
    // Rate 0 is the automatic setting, so its label replaces the "0 Hz" formatted above.
    if (current == 0) shown = s->baudTexts[0];
    // With its start and stop bit a byte takes ten bits on the line, so 57600 gives 5760 bytes per
    // second.
    byteRate = rate / 10;
  }
  (void)px4;
  // The mark follows the reported rate until the first pick; from then on the pick stays marked
  // even while the old rate is still being reported.
  if (!s->baud.picked) s->baud.selected = current;
  String title = makeString("Baud Rate");
  WidgetId id = WIDGET_ID(0);
  OptionRowResult r = doMarkedOptionRow(&title, &shown, nullptr, s->baud.selected, &s->baud.selected, s->baudTexts,
                                        SerialBaudRateCount, 0, c->ui, c->renderer, c->menu, &id);
  if (r.changed && s->baud.selected >= 0 && s->baud.selected < SerialBaudRateCount) {
    // Without a port's baud parameter a pick changes nothing, so it marks nothing.
    if (!baud) {
      // The row has already stored the tapped index through the pointer it was given, so the mark
      // is put back by hand.
      s->baud.selected = current;
    } else {
      s->baud.picked = 1;
      setWantedParameterValue(baud, (f64)serialBaudRates[s->baud.selected], c->now);
    }
  }
  return byteRate;
}

}  // namespace

void Px4SerialPortScreen(i32 instance, Platform* platform, UiState* ui, RendererInterface* renderer,
                         Application* app, NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*,
                         ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(Px4SerialPortScreenRegion);
  Px4SerialPortScreenState* s = screenState<Px4SerialPortScreenState>(scratch);
  // The instance is added to table indices below: a 3 would turn Px4Mav0Config (43) into
  // Px4Mav0Forward (46).
  if (instance < 0 || instance > 2) instance = 0;
  Px4ControlState* px4 = &app->drone.px4;
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->baudTexts[0] = makeString("Auto");
    // The labels are kept in the screen state because baudRow needs them every frame, while they
    // are built only when beginMenuScreen returns true.
    for (i32 i = 1; i < SerialBaudRateCount; ++i) formatInt(&s->baudTexts[i], "@ Hz", serialBaudRates[i]);
  }
  Px4ParameterRowContext c = {ui, renderer, &s->menu, getMicrosecondsSinceStart()};

  ParameterOption ports[SerialPortCount];
  for (i32 i = 0; i < SerialPortCount; ++i) ports[i] = ParameterOption{serialPortCodes[i], serialPortNames[i]};
  ParameterRecord* config = px4TrackedRecord(px4, Px4Mav0Config + instance);
  WidgetId id = WIDGET_ID(0);
  doParameterOptionRow("Serial Port", nullptr, config, ports, SerialPortCount, &s->port, 0, &c, &id);
  // Goes by the reported port and not by the pick, so the baud row belongs to the port the vehicle
  // has confirmed.
  i32 row = config->receiveTime != 0 ? serialPortRow((i32)config->currentValue) : -1;
  // Row 0 has no baud parameter, and -1 means no known port; both leave baud null, which baudRow
  // accepts. Row 2 gives 32 + 2 - 1 = 33, which is Px4SerTel1Baud.
  ParameterRecord* baud = row >= 1 ? px4TrackedRecord(px4, Px4SerialBaudFirst + row - 1) : nullptr;
  i64 byteRate = baudRow(px4, baud, s, &c);

  id = WIDGET_ID(0);
  doParameterOptionRow("Forward messages to/from other MAVLink devices", nullptr,
                       px4TrackedRecord(px4, Px4Mav0Forward + instance), forwardOptions, ARRAY_COUNT(forwardOptions),
                       &s->forward, 0, &c, &id);
  id = WIDGET_ID(0);
  doParameterOptionRow("Telemetry messages sent by the flight controller", nullptr,
                       px4TrackedRecord(px4, Px4Mav0Mode + instance), messageSetOptions, ARRAY_COUNT(messageSetOptions),
                       &s->mode, 0, &c, &id);

  ParameterRecord* rate = px4TrackedRecord(px4, Px4Mav0Rate + instance);
  // The editable row is not given the record, so the parameter has to be asked for here, unlike in
  // the option rows.
  requestParameterRead(rate, c.now);
  String value, hint, fieldText;
  i64 reported = rate->receiveTime != 0 ? (i64)(i32)rate->currentValue : 0;
  // A reported 0 means the default, shown as half the link's byte rate: at 57600 baud that is 5760
  // / 2 = 2880. Without a byte rate only the word is shown.
  if (rate->receiveTime == 0) value = makeString("Unknown");
  else if (reported != 0) formatInt(&value, "@ bytes/sec", reported);
  else if (byteRate == 0) value = makeString("Default");
  else formatInt(&value, "Default (@ bytes/sec)", byteRate / 2);
  if (byteRate == 0) hint = makeString("Set to 0 for default");
  else formatInt(&hint, "Set to 0 for default (@ bytes/sec)", byteRate / 2);
  formatInt(&fieldText, "@", reported);
  String title = makeString("Max transmission rate of flight controller");
  id = WIDGET_ID(0);
  EditableRowResult entry = doEditableRow(&title, &value, &s->rateText, &fieldText, &hint, KeyboardNumeric, 0, ui,
                                          renderer, textInput, &s->menu, &id);
  // An entry without digits parses to 0 and so asks for the default.
  if (entry.submitted) setWantedParameterValue(rate, (f64)parseRateEntry(&s->rateText), c.now);

  id = WIDGET_ID(0);
  doParameterOptionRow("Additionally throttle transmission rate according to radio connection quality", nullptr,
                       px4TrackedRecord(px4, Px4Mav0RadioCtl + instance), radioControlOptions,
                       ARRAY_COUNT(radioControlOptions), &s->radioControl, 0, &c, &id);
  endScrollMenu(ui, renderer, &s->menu);
}

void Px4SerialPort0Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch) {
  Px4SerialPortScreen(0, platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch);
}

void Px4SerialPort1Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch) {
  Px4SerialPortScreen(1, platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch);
}

void Px4SerialPort2Screen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                          NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                          ScreenChrome* chrome, u8* scratch) {
  Px4SerialPortScreen(2, platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch);
}
