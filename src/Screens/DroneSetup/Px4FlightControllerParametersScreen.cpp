// The PX4 parameters the station treats as setup choices rather than tuning:
// reboot, on-board logging, the Astro's payload configurations and
// controller type, the gimbal input, and the three MAVLink serial ports.
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "App/ControllerBindings.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Lays out one scrolling menu per frame, each row built from the parameter records the drone has
// reported so far. Drawing a parameter row also requests the read it needs, so values fill in
// while the screen is open. A choice is stored as a wanted value on the record, a reboot as a
// request flag, and a tapped link row as a screen to push. The rows share one context with the
// menu and the frame's time, so it must be filled after beginMenuScreen and before the first row.
static const char widgetSourceFile[] = "Screens/DroneSetup/Px4FlightControllerParametersScreen";
static const char* const Px4FlightControllerScreenRegion = "Px4 Flight Controller Screen";

namespace {

// Decides whether the payload row is shown at all, since a choice there overwrites a whole group
// of parameters.
const u16 AstroVendorId = 0x3185;

// The number is what goes to the drone, and it differs from the position in the list: a reported 0
// is shown as the entry at index 1, and picking index 0 writes -1.
const ParameterOption sdLoggingOptions[] = {
    {-1, "Disabled"},       {0, "Arm to Disarm"}, {1, "Boot to Disarm"}, {2, "Boot to Shutdown"},
    {3, "Depending on AUX1 RC channel"}, {4, "From first Arm to Shutdown"},
};
const ParameterOption controllerTypeOptions[] = {
    {0, "Unconfigured"},
    {1, "Standard RC"},
    {2, "UXV controller"},
    {3, "Freefly Systems Pilot Pro (Herelink radio)"},
    {4, "Freefly Systems Pilot Pro (RFD900 radio)"},
    {5, "Freefly Systems Pilot Pro (Doodle radio)"},
    {6, "CubePilot Herelink"},
};
const ParameterOption gimbalInputOptions[] = {
    {-1, "None (App will send commands to the gimbal directly. Recommended for Pixy U)"},
    {0, "Autodetect"},
    {1, "RC Channels"},
    {2, "MAVLink Lat/Lng targets (Not supported by this app)"},
    {3, "MAVLink Gimbal Protocol v1 (Not supported by this app)"},
    {4, "MAVLink Gimbal Protocol v2 (Recommended for Astro mapping kit)"},
};
// The reboot row: its texts above a button that raises the one-shot request.
// With no PX4 there the button looks disabled and a tap says why, rather than
// leave a reboot waiting for whichever PX4 connects next.
void rebootRow(Px4ControlState* px4, bool present, u32* refused, const Px4ParameterRowContext* c, f32 lineHeight) {
  PanZoomView* view = c->menu;
  f32 u = view->rowUnit, m = view->rowMargin;
  // Cleared before the description is chosen, so the ordinary text returns in the same frame that
  // a PX4 appears.
  if (present) *refused = 0;
  String title = makeString("Reboot flight controller");
  String description =
      makeString(*refused ? "No PX4 drone connected: nothing to reboot" : "Applies parameter changes");
  MenuRow row = doTallLabelRow(&title, &description, 3 * u, 0, c->renderer, view);
  // A row scrolled out of view gets no button and so cannot be tapped.
  if (!row.visible) return;
  const DrawRect& R = row.layout.row;
  f32 left = row.layout.title.left;
  // Ten units wide, or whatever fits up to the right margin: with a unit of 40, a margin of 10,
  // left at 20 and the row ending at 360, it is 330 rather than 400.
  f32 width = 10 * u < R.right - m - left ? 10 * u : R.right - m - left;
  // Fills the 3 * u of extra height requested from doTallLabelRow above; change both together.
  DrawRect button = {left, left + width, R.bottom + m, R.bottom + 3 * u - m};
  TextStyle label = makeTextStyle(present ? TextColor : DisabledButtonTextColor, lineHeight);
  ButtonStyle style = makeButtonStyle(&label, m, m, ButtonFillColor, ButtonPressedColor, 0);
  WidgetId id = WIDGET_ID(0);
  if (doButton(makeString("REBOOT"), &button, &view->interactionRect, ButtonDepth, &style, c->renderer, c->ui, &id)
          .clicked) {
    if (present) px4->commandRequests[Px4RequestReboot] = 1;
    else *refused = 1;
  }
}

// The Astro's configurations as one option row over its 14 records.
void astroRow(Px4ControlState* px4, Px4FlightControllerScreenState* s, const String* note,
              const Px4ParameterRowContext* c) {
  // This call also requests the reads for the records it compares, so it has to run each frame
  // even while nothing matches.
  i32 current = currentAstroConfiguration(px4, c->now);
  String options[AstroConfigurationCount];
  // The @ is replaced by the character with this Unicode code point, the Greek small alpha.
  formatChar(&options[0], "LR1, @17R, Wiris Pro", 0x03B1);
  options[1] = makeString("NextVision");
  options[2] = makeString("Lynx");
  options[3] = makeString("SV Wiris Pro");
  // The lookup returns -1 when no set matches, including while values are still arriving, and that
  // must not index the names.
  String shown = current >= 0 ? options[current] : makeString("Unrecognized configuration");
  // Until the user picks, the selection follows what the drone reports; afterwards it stays on the
  // pick, while the shown text goes on reporting the drone's actual state.
  if (!s->astro.picked) s->astro.selected = current;
  String title = makeString("Quick-configure Astro for payload");
  WidgetId id = WIDGET_ID(0);
  OptionRowResult r = doMarkedOptionRow(&title, &shown, note, s->astro.selected, &s->astro.selected, options,
                                        AstroConfigurationCount, 0, c->ui, c->renderer, c->menu, &id);
  i32 set = s->astro.selected;
  // The selection can be -1, so its range is checked before it indexes the configuration table.
  if (!r.changed || set < 0 || set >= AstroConfigurationCount) return;
  s->astro.picked = 1;
  // Each pair names its own record, because the sets do not all use the same port's baud
  // parameter. The row names the new set only once all the reported values match it.
  for (const AstroParameterValue& pair : astroPayloadConfigurations[set]) {
    setWantedParameterValue(px4TrackedRecord(px4, pair.tracked), (f64)pair.value, c->now);
  }
}

// "Mavlink Connection n": which port instance n is on, and at what baud.
String serialConnectionText(Px4ControlState* px4, i32 instance, i64 now) {
  // Relies on the three config records being tracked one after another, with instance running from
  // 0 to 2.
  ParameterRecord* config = px4TrackedRecord(px4, Px4Mav0Config + instance);
  requestParameterRead(config, now);
  String text;
  if (config->receiveTime == 0) return makeString("Unknown");
  i32 code = (i32)config->currentValue;
  i32 row = serialPortRow(code);
  if (row < 0) {
    formatInt(&text, "Unrecognized Serial Port Code: @", code);
    return text;
  }
  // The disabled entry has no baud record; going on would index one before the first.
  if (row == 0) return makeString(serialPortNames[0]);
  // Baud records follow the order of the port table without its first entry. Code 102 is row 3, so
  // its rate is at Px4SerialBaudFirst + 2.
  ParameterRecord* baud = px4TrackedRecord(px4, Px4SerialBaudFirst + row - 1);
  requestParameterRead(baud, now);
  if (baud->receiveTime == 0) return makeString(serialPortNames[row]);
  i64 rate = (i64)baud->currentValue;
  if (rate == 0) return *formatCStr(&text, "@    Auto baud", serialPortNames[row]);
  return *formatCStrInt(&text, "@    @ Hz", serialPortNames[row], rate);
}

}  // namespace

void Px4FlightControllerParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                         Application* app, NavigationRequest* navigation, TextInputState*,
                                         OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(Px4FlightControllerScreenRegion);
  Px4FlightControllerScreenState* s = screenState<Px4FlightControllerScreenState>(scratch);
  Px4ControlState* px4 = &app->drone.px4;
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  // The clock is read once so that the rows of a frame agree on the time.
  Px4ParameterRowContext c = {ui, renderer, &s->menu, getMicrosecondsSinceStart()};

  bool present = isAutopilotPresent(&app->drone, c.now) && app->drone.vehicle.autopilotKind == AutopilotPx4;
  rebootRow(px4, present, &s->rebootRefused, &c, app->uiMetrics.lineHeight);
  WidgetId id = WIDGET_ID(0);
  doParameterOptionRow("SD Logging mode", nullptr, px4TrackedRecord(px4, Px4SdlogMode), sdLoggingOptions,
                       ARRAY_COUNT(sdLoggingOptions), &s->sdLogging, 0, &c, &id);
  String rebootHint = makeString("Reboot flight controller to apply changes");
  if (app->drone.vehicle.vendorId == AstroVendorId) astroRow(px4, s, &rebootHint, &c);
  // Marked while the configured type does not suit the controller in hand.
  u32 mismatch = isControllerInputTypeMismatched(px4, platform->input.gamePad.name, c.now);
  id = WIDGET_ID(0);
  OptionRowResult controller =
      doParameterOptionRow("Controller Type (for Freefly Astro)", &rebootHint, px4TrackedRecord(px4, Px4FfInputType),
                           controllerTypeOptions, ARRAY_COUNT(controllerTypeOptions), &s->controllerType, mismatch, &c, &id);
  // Drawn only for a visible row, whose layout holds the icon's place; the same mismatch flag
  // asked the row to reserve it.
  if (mismatch && controller.visible) drawRowCaution(controller.layout.icon, &c);
  id = WIDGET_ID(0);
  doParameterOptionRow("Gimbal control signals the flight controller expects to receive from the GCS", nullptr,
                       px4TrackedRecord(px4, Px4MntModeIn), gimbalInputOptions, ARRAY_COUNT(gimbalInputOptions),
                       &s->gimbalInput, 0, &c, &id);

  static const ScreenFunction serialScreens[3] = {Px4SerialPort0Screen, Px4SerialPort1Screen, Px4SerialPort2Screen};
  // Titles count from 1 but instances from 0: "Mavlink Connection 1" describes instance 0 and
  // opens Px4SerialPort0Screen.
  for (i32 n = 0; n < 3; ++n) {
    String title;
    formatInt(&title, "Mavlink Connection @", n + 1);
    String status = serialConnectionText(px4, n, c.now);
    if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) navigation->push = serialScreens[n];
  }
  String title = makeString("SV Alta X setup");
  String status = makeString("Parameters to sorvanize a stock Alta X");
  if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) navigation->push = Px4SvSetupScreen;
  // Closes the menu begun above, so new rows belong before this call.
  endScrollMenu(ui, renderer, &s->menu);
}
