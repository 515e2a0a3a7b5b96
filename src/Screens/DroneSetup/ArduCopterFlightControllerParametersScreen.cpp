// The Remote ID identity the station announces for an ArduCopter when the
// autopilot asks for it: kept in the App Cache, so it outlives a reboot.
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws a menu that edits app->arduCopterId in place. The type row runs first and may change
// idType, so the identifier row below it appears or disappears within the same frame. The menu
// view, the picked choice and the text being typed live in the scratch state, while the identity
// itself belongs to the application.
static const char widgetSourceFile[] = "Screens/DroneSetup/ArduCopterFlightControllerParametersScreen";
static const char* const ArduCopterScreenRegion = "ArduCopter Flight Controller Screen";

void ArduCopterFlightControllerParametersScreen(Platform* platform, UiState* ui, RendererInterface* renderer,
                                                Application* app, NavigationRequest*, TextInputState* textInput,
                                                OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(ArduCopterScreenRegion);
  SmallParameterScreenState* s = screenState<SmallParameterScreenState>(scratch);
  ArduCopterIdentification* id = &app->arduCopterId;
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);

  const String types[2] = {makeString("None"), makeString("Manufacturer Serial Number")};
  String title = makeString("Remote ID Type");
  String unknown;
  formatInt(&unknown, "Unknown Value (@)", (i64)id->idType);
  // A stored type above 1 matches neither option and becomes -1; a type of 7 then goes with the
  // text "Unknown Value (7)".
  i32 current = id->idType <= 1 ? (i32)id->idType : -1;
  WidgetId rowId = WIDGET_ID(0);
  if (doChoiceRow(&title, &unknown, current, &s->choice, types, 2, 0, ui, renderer, &s->menu, &rowId).changed) {
    // A new type never keeps the identifier of the old one.
    id->idType = (u32)s->choice;
    memset(id->id, 0, sizeof id->id);
  }
  if (id->idType == 1) {
    // A full-length identifier has no terminating zero, so the scan also stops at the array size.
    u8 n = 0;
    while (n < sizeof id->id && id->id[n]) n += 1;
    String serial = stringFromBytes(id->id, n);
    title = makeString("Remote ID");
    rowId = WIDGET_ID(0);
    EditableRowResult r = doEditableRow(&title, &serial, &s->entry, &serial, nullptr, KeyboardFull, 0, ui, renderer,
                                        textInput, &s->menu, &rowId);
    if (r.submitted && id->idType == 1) {
      // Clearing first keeps the tail of a longer old identifier from surviving behind a shorter
      // new one. The copy cuts an entry that exceeds the array.
      memset(id->id, 0, sizeof id->id);
      memcpy(id->id, s->entry.text, s->entry.length < sizeof id->id ? s->entry.length : sizeof id->id);
    }
  }
  endScrollMenu(ui, renderer, &s->menu);
}
