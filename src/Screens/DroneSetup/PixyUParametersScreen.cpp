// A Pixy U gimbal's firmware version and the rates of five of its MAVLink
// messages, each with the recommended rate.
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "App/Application.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/PixyUParametersScreen";
static const char* const PixyUScreenRegion = "Pixy U Parameters Screen";

namespace {

// Places in the gimbal's parameter table.
enum PixyUParameter : i32 {
  // The version takes three records in a row, 0 to 2, read by the loop as PixyUVersionX + k.
  PixyUVersionX = 0,
  PixyUHeartbeatEmit = 3,
  PixyUStatusRate = 4,
  PixyUEncoderCountRate = 5,
  PixyUOrientationRate = 7,
  PixyUImuRate = 8,
};

// The parameter is an index into the gimbal's table, so rows can be reordered for display without
// changing which record each one edits.
struct RateRow {
  const char* title;
  i32 parameter;
  const char* hint;
};
const RateRow rateRows[] = {
    {"MOUNT_ORIENTATION Rate", PixyUOrientationRate, "Sorvane recommends 30 Hz"},
    {"HEARTBEAT Rate", PixyUHeartbeatEmit, "Sorvane recommends 1 Hz"},
    {"SYS_STATUS Rate", PixyUStatusRate, "Sorvane recommends 0 Hz"},
    {"MOUNT_STATUS Rate", PixyUEncoderCountRate, "Sorvane recommends 0 Hz"},
    {"RAW_IMU Rate", PixyUImuRate, "Sorvane recommends 0 Hz"},
};

}  // namespace

void PixyUParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                           NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                           u8* scratch) {
  ProfilingScope region(PixyUScreenRegion);
  SmallParameterScreenState* s = screenState<SmallParameterScreenState>(scratch);
  ParameterRecord* records = app->drone.pixyU.parameters;
  i64 now = getMicrosecondsSinceStart();
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);

  bool versionKnown = true;
  for (i32 k = 0; k < 3; ++k) {
    // Asked for all three records even when an earlier one is still missing, because the request
    // stands outside the short-circuit below.
    requestParameterRead(&records[PixyUVersionX + k], now);
    // A receiveTime of 0 means not reported yet. One missing part keeps the whole version at
    // "Unknown", so a partial number such as 1.0.0 is never shown.
    versionKnown = versionKnown && records[PixyUVersionX + k].receiveTime != 0;
  }
  String version = makeString("Unknown");
  if (versionKnown) {
    formatIntIntInt(&version, "@.@.@", (i64)records[0].currentValue, (i64)records[1].currentValue,
                    (i64)records[2].currentValue);
  }
  String title = makeString("Firmware version");
  doLabelValueRow(&title, &version, 0, renderer, &s->menu);

  u32 place = 0;
  for (const RateRow& row : rateRows) {
    ParameterRecord* r = &records[row.parameter];
    requestParameterRead(r, now);
    // The edit field gets the bare number while the row shows it with its unit: a rate of 30 is
    // "30 Hz" in the row and "30" in the field.
    String value = makeString("Unknown"), field = stringFromDoubleTrimmed(r->currentValue, 3);
    if (r->receiveTime != 0) formatStr(&value, "@ Hz", field);
    String rowTitle = makeString(row.title), hint = makeString(row.hint);
    // Every pass runs this same source line, so the counter is what tells the five rows' ids
    // apart.
    WidgetId id = WIDGET_ID(place++);
    EditableRowResult e = doEditableRow(&rowTitle, &value, &s->entry, &field, &hint, KeyboardNumeric, 0, ui,
                                        renderer, textInput, &s->menu, &id);
    // Submitting a blank entry leaves the parameter as it is.
    if (e.submitted && !isBlankEntry(s->entry)) setWantedParameterValue(r, parseStringAsDouble(s->entry, 0), now);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
