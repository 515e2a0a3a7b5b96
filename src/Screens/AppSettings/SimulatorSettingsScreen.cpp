// The built-in simulated drone: where it takes off, what it carries, whether
// its flights are logged and whether this station connects to it.
#include <cmath>

#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/UserInterface/EditRows.h"

// Edits the simulator's settings directly in the application's preferences, with each accepted
// entry or tap taking effect at once. A notice row at the top comes from the simulator itself or,
// failing that, from the elevation data at the takeoff point. The coordinate rows share one edit
// buffer in the screen state, and the checkbox rows share one helper. Rows appear in the order of
// the calls.
static const char widgetSourceFile[] = "Screens/AppSettings/SimulatorSettingsScreen";
static const char* const SimulatorSettingsScreenRegion = "Simulator Settings Screen";

namespace {

// A coordinate row: text that starts with no number stores 0; an empty entry
// keeps the coordinate, and a value the map cannot place is refused.
void coordinateRow(const char* title, f64* value, bool (*placeable)(f64), SimulatorSettingsScreenState* s,
                   UiState* ui, RendererInterface* renderer, TextInputState* textInput, const WidgetId& id) {
  String titleText = makeString(title);
  // Six decimals of a degree resolve about 0.1 m of latitude. The same text serves as the row's
  // value and as its description.
  String shown = stringFromDoubleTrimmed(*value, 6);
  EditableRowResult r = doNumberEntryRow(&titleText, &shown, &s->editBuffer, &shown, KeyboardNumeric, 0, ui, renderer,
                                         textInput, &s->menu, &id);
  if (!r.submitted || isBlankEntry(s->editBuffer)) return;
  // The fallback 0 goes through the placeable test like a typed number, and a refused number
  // leaves the old coordinate untouched.
  f64 entered = parseStringAsDouble(s->editBuffer, 0);
  if (placeable(entered)) *value = entered;
}

// Flips a 0 or 1 preference when its row is tapped and reports whether it did. The row is drawn
// with the old value, so the tick changes on the next frame. A null description is passed on as
// null, not as an empty string.
bool toggle(const char* title, const char* description, u32* value, SimulatorSettingsScreenState* s, UiState* ui,
            RendererInterface* renderer) {
  String t = makeString(title);
  String d = description ? makeString(description) : emptyString();
  if (!doCheckboxRow(&t, description ? &d : nullptr, 0, *value, ui, renderer, &s->menu).tapped) return false;
  *value = *value == 0 ? 1 : 0;
  return true;
}

}  // namespace

void SimulatorSettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*,
                             ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(SimulatorSettingsScreenRegion);
  SimulatorSettingsScreenState* s = screenState<SimulatorSettingsScreenState>(scratch);
  Preferences& p = app->preferences;
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    static const char* const payloads[4] = {"None", "Aurex", "Talvik", "Nimbril Dropper"};
    // The index is the number stored in the preferences, so reordering these names would change
    // what an already stored choice means.
    for (i32 i = 0; i < 4; ++i) s->payloadNames[i] = makeString(payloads[i]);
  }

  // What keeps it from flying as expected: its port taken, or flat ground.
  String notice = simulatorNotice(&app->simulatedDrone, &app->simulatorSocket, p.units);
  // Longitude comes first here, although the rows below show latitude first. The point is read
  // before those rows, so a newly entered coordinate affects the notice from the next frame.
  LngLat takeoff = {p.simulatorTakeoffLongitude, p.simulatorTakeoffLatitude};
  // The simulator's own notice hides the elevation one. That check passes -10000 as the answer for
  // missing data and compares for exactly that number.
  if (notice.length) {
    doLabelValueRow(&notice, nullptr, 0, renderer, &s->menu);
  } else if (getElevation(&app->elevationMaps, &takeoff, -10000) == -10000) {
    String title = makeString("No elevation data at simulated takeoff location");
    doLabelValueRow(&title, &app->elevationMaps.statusText, 0, renderer, &s->menu);
  }
  String title = makeString("Set takeoff location");
  String status = makeString("Click on the map to set the takeoff location");
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
  drawMenuRowIcon(row, row.layout.icon, "helipad.png", MenuIconDepth, &s->menu, renderer);
  drawMenuRowIcon(row, row.layout.icon, "pilot_location.png", MenuIconDepth, &s->menu, renderer);
  // This only records the request; the remaining rows are still handled in this frame.
  if (row.tapped) navigation->push = SelectSimulatorTakeoffLocationScreen;

  coordinateRow("Takeoff Latitude", &p.simulatorTakeoffLatitude, isPlaceableLatitude, s, ui, renderer, textInput,
                WIDGET_ID(0));
  coordinateRow("Takeoff Longitude", &p.simulatorTakeoffLongitude, isPlaceableLongitude, s, ui, renderer, textInput,
                WIDGET_ID(0));

  title = makeString("Simulate Payload");
  String unknown;
  // Gives a stored number outside the four names a readable text, for instance "Unknown Value
  // (7)".
  formatInt(&unknown, "Unknown Value (@)", (i64)p.simulatedPayload);
  WidgetId payloadId = WIDGET_ID(0);
  OptionRowResult payload = doChoiceRow(&title, &unknown, (i32)p.simulatedPayload, &s->choice, s->payloadNames, 4, 0,
                                        ui, renderer, &s->menu, &payloadId);
  // The choice is copied only on a change, so a value left in the screen state cannot overwrite
  // the preference.
  if (payload.changed) p.simulatedPayload = (u32)s->choice;

  toggle("Simulate Strobe light", nullptr, &p.simulateStrobe, s, ui, renderer);
  toggle("Simulate Rangefinders", nullptr, &p.simulateRangefinders, s, ui, renderer);
  toggle("Log simulated flights", nullptr, &p.logSimulatedFlights, s, ui, renderer);
  // The row also appears while the option is on, so it can still be switched off after developer
  // mode has ended. Once unticked outside developer mode, it is gone on the next frame.
  if (p.developerMode || p.dontConnectThisAppToTheSimulator) {
    toggle("Don't connect this app to the simulator", "If you want to connect a different app to this simulator",
           &p.dontConnectThisAppToTheSimulator, s, ui, renderer);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
