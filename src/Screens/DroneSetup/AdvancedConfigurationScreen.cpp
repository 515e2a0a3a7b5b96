// The second level of the drone setup: the MAVLink statistics, the flight
// controller and gimbal parameter screens, the full and the unrecommended
// parameter lists, a flight log started by hand, and the WIRIS lens and FPV
// camera mounting.
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "App/Application.h"
#include "App/ControllerBindings.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/FlyScreen/FlyScreenCameraRules.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Gathers the links to the deeper setup screens and a few settings of its own, choosing the rows
// from what the drone has reported. The autopilot kind decides which flight controller rows
// appear, and the attached device decides the gimbal and lens rows. The lens choice goes straight
// into the preferences, whereas a new FPV camera angle is left as a pending value in the relay's
// control block. Links only fill in the navigation request, so the rest of the frame is still
// drawn.
static const char widgetSourceFile[] = "Screens/DroneSetup/AdvancedConfigurationScreen";
static const char* const AdvancedConfigurationScreenRegion = "Advanced Configuration Screen";

// Only the degrees are stored; the focal length is shown to help identify the lens. A longer focal
// length means a narrower view.
static const i32 WirisLensOptions[4][2] = {{18, 35}, {32, 19}, {45, 13}, {69, 9}};  // degrees, mm
static const char* const FpvOptions[4] = {"Belly", "Nose", "Gimbal", "Custom"};
// FpvCustom is the index of "Custom" in FpvOptions and must move with it. WirisProModel is a
// camera model code, and its equal value has no connection with that index.
enum : u32 { FpvCustom = 3, WirisProModel = 3 };
// Three seconds, in the microseconds of getMicrosecondsSinceStart.
const i64 HeartbeatFreshness = 3000000;

// Kept between frames, because typing an angle or picking a lens takes more than one.
struct AdvancedConfigurationScreenState {
  u32 initialised;
  PanZoomView menu;
  i32 picked;
  String editBuffer;
};

// The sender is packed as MAVLink system id in the high byte and component id in the low byte: 257
// reads "Connected to 1.1". A heartbeat time of 0 means none was heard, and a heartbeat exactly
// three seconds old already counts as disconnected.
static String connectionStatus(u16 ids, i64 heartbeatTime, i64 now) {
  String s = makeString("Disconnected");
  if (heartbeatTime != 0 && now - heartbeatTime < HeartbeatFreshness) formatIntInt(&s, "Connected to @.@", ids >> 8, ids & 0xFF);
  return s;
}

// The caution sign and the logo share the same icon rectangle and depth, with the caution sign
// drawn first.
static void controllerRow(const char* titleText, const String& status, const char* logo, bool caution,
                          ScreenFunction target, UiState* ui, RendererInterface* renderer, NavigationRequest* navigation,
                          AdvancedConfigurationScreenState* s) {
  String title = makeString(titleText);
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
  if (caution) drawMenuRowIcon(row, row.layout.icon, "caution.png", MenuIconDepth, &s->menu, renderer);
  drawMenuRowIcon(row, row.layout.icon, logo, MenuIconDepth, &s->menu, renderer);
  if (row.tapped) navigation->push = target;
}

// True also when the camera cannot be told: with no device, or with a plain MAVLink camera, the
// lens row is offered anyway. A MAVLink gimbal must have the model among its recognised cameras,
// and other device kinds give false.
static bool hasWirisPro(Drone* drone) {
  if (drone->deviceKind == DeviceKindNone || drone->deviceKind == DeviceKindMavlinkCamera) return true;
  if (drone->deviceKind != DeviceKindMavlinkGimbal) return false;
  RecognisedCameras cameras = recognisedCamerasOfDrone(drone);
  for (u32 i = 0; i < cameras.count; ++i) {
    if (cameras.modelCodes[i] == WirisProModel) return true;
  }
  return false;
}

void AdvancedConfigurationScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                 NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                                 ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(AdvancedConfigurationScreenRegion);
  AdvancedConfigurationScreenState* s = screenState<AdvancedConfigurationScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
    // No lens has been picked yet; the range test at the lens row keeps -1 from being used as an
    // index.
    s->picked = -1;
  }
  i64 now = getMicrosecondsSinceStart();
  Drone* drone = &app->drone;
  Preferences& p = app->preferences;

  String title = makeString("Mavlink Communications");
  String status;
  formatInt(&status, "Receiving messages from @ drone components", app->droneLinkState.statistics[StatsDroneIn].entryCount);
  if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) navigation->push = MavlinkCommunicationsScreen;

  title = makeString("Record flight log now");
  // A path means a log is being written, whatever started it. The checkbox shows only the request
  // made by hand, so it can be unticked while the status says a recording is running.
  if (app->flightLogger.path.length > 0) formatStr(&status, "Recording to @", app->flightLogger.path);
  else status = makeString("Starts recording a flight log even if the drone isn't flying");
  if (doCheckboxRow(&title, &status, 0, app->recordFlightLogNow, ui, renderer, &s->menu).tapped) {
    // Only the request changes here; no log file is opened or closed by this screen.
    app->recordFlightLogNow = app->recordFlightLogNow == 0 ? 1 : 0;
  }

  u32 autopilot = drone->vehicle.autopilotKind;
  String autopilotStatus = connectionStatus(drone->vehicle.autopilotSenderIds, drone->autopilotHeardTime, now);
  // AutopilotOther passes this test and the one below, so both flight controller rows are offered;
  // a recognised PX4 or ArduPilot gets only its own.
  if (autopilot == AutopilotOther || autopilot == AutopilotPx4) {
    bool mismatch = isControllerInputTypeMismatched(&drone->px4, platform->input.gamePad.name, now);
    controllerRow("Px4 Flight Controller Parameters", autopilotStatus, "px4_logo_white.png", mismatch,
                  Px4FlightControllerParametersScreen, ui, renderer, navigation, s);
  }
  if (autopilot == AutopilotOther || autopilot == AutopilotArduPilot) {
    controllerRow("ArduCopter Flight Controller Parameters", autopilotStatus, "ardupilot.png", false,
                  ArduCopterFlightControllerParametersScreen, ui, renderer, navigation, s);
  }
  // These are the two device kinds that hasWirisPro accepts outright, so for them the lens row
  // follows this one.
  if (drone->deviceKind == DeviceKindNone || drone->deviceKind == DeviceKindMavlinkCamera) {
    controllerRow("Pixy U Parameters", connectionStatus(drone->pixyU.sender, drone->pixyU.heartbeatTime, now),
                  "pixyu_logo.png", false, PixyUParametersScreen, ui, renderer, navigation, s);
  }

  if (hasWirisPro(drone)) {
    String options[4];
    i32 marked = -1;
    for (i32 o = 0; o < 4; ++o) {
      String head;
      // 0xB0 is the degree sign, so the first option reads "18° horizontal field of view (35 mm
      // focal length)".
      formatStrChar(&head, "@@", stringFromInteger(WirisLensOptions[o][0]), 0xB0);
      formatStrInt(&options[o], "@ horizontal field of view (@ mm focal length)", head, WirisLensOptions[o][1]);
      // Exact comparison works because the table holds whole numbers, which a double stores
      // exactly. A stored 24.5 matches no option and leaves marked at -1, while the row still
      // receives the real value as its current text.
      if (marked < 0 && p.wirisThermalHorizontalFieldOfViewDegrees == (f64)WirisLensOptions[o][0]) marked = o;
    }
    String current, hint = makeString("Select the lens installed in your camera");
    formatStrChar(&current, "@@", stringFromDoubleTrimmed(p.wirisThermalHorizontalFieldOfViewDegrees, 6), 0xB0);
    title = makeString("Wiris Thermal Lens");
    WidgetId id = WIDGET_ID(0);
    OptionRowResult row = doOptionSelectorRow(&title, &current, &hint, marked, &s->picked, options, 4, 0, ui, renderer,
                                              &s->menu, &id);
    if (row.changed && s->picked >= 0 && s->picked < 4) {
      p.wirisThermalHorizontalFieldOfViewDegrees = WirisLensOptions[s->picked][0];
    }
  }

  title = makeString("Full Parameter List");
  formatInt(&status, "@ parameters", drone->parameters.entryCount);
  if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) navigation->push = FullParameterListScreenEntry;

  // Checked again on each frame, so the row disappears once no findings are left.
  UnrecommendedParameters findings = validateSvParameters(drone);
  if (findings.findingCount > 0) {
    title = makeString("Unrecommended Parameter Values");
    formatInt(&status, "@ parameters", findings.findingCount);
    MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
    drawMenuRowIcon(row, row.layout.icon, "caution.png", MenuIconDepth, &s->menu, renderer);
    if (row.tapped) navigation->push = UnrecommendedParameterListScreen;
  }

  RelayControlBlock* relay = &app->relayState.control;
  u32 marked = fpvOrientationOption(p.fpvCameraOrientation);
  String options[4];
  for (i32 o = 0; o < 4; ++o) options[o] = makeString(FpvOptions[o]);
  title = makeString("FPV camera orientation");
  String unknown = makeString("Unknown");
  i32 fpvPick = (i32)marked;
  WidgetId fpvId = WIDGET_ID(0);
  OptionRowResult fpv = doChoiceRow(&title, &unknown, (i32)marked, &fpvPick, options, 4, 0, ui, renderer, &s->menu,
                                    &fpvId);
  if (fpv.changed && fpvPick >= 0 && fpvPick < 4) {
    // The preference is not written here. The value goes into the control block first and is then
    // flagged as pending.
    relay->value = fpvOrientationValue((u32)fpvPick, marked);
    relay->valuePending = 1;
    // The preference still holds the old orientation at this point, so marked is updated by hand;
    // picking "Custom" then brings up the angle row in the same frame.
    marked = (u32)fpvPick;
  }
  if (marked == FpvCustom) {
    title = makeString("FPV Camera Angle");
    String angle, description = makeString("Enter the number of degrees for the FPV camera");
    formatStrChar(&angle, "@@ degrees above horizon", stringFromDoubleTrimmed(p.fpvCameraOrientation, 2), 0xB0);
    WidgetId id = WIDGET_ID(0);
    EditableRowResult entry = doNumberEntryRow(&title, &angle, &s->editBuffer, &description, KeyboardNumeric, 0, ui,
                                               renderer, textInput, &s->menu, &id);
    // Submitting an empty entry leaves the angle as it was.
    if (entry.submitted && !isBlankEntry(s->editBuffer)) {
      // Text without a leading number falls back to 0, which is level with the horizon.
      relay->value = parseStringAsDouble(s->editBuffer, 0);
      relay->valuePending = 1;
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}
