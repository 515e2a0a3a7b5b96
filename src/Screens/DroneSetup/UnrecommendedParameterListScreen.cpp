// Every parameter the recommended values find outside their range, with its
// value, the recommendation and the reason, each editable in place. A row
// leaves the list once the autopilot reports a value inside the range.
#include <string.h>

#include "DroneLink/Drone.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/UserInterface/EditRows.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/UnrecommendedParameterListScreen";
static const char* const UnrecommendedParameterListScreenRegion = "Unrecommended Parameter List Screen";

struct UnrecommendedParameterListScreenState {
  u32 initialised;
  PanZoomView menu;
  String editBuffer;
  u16 order[UnrecommendedStoredFindings];
};

// The shown text of a flagged parameter: its value, the recommendation and why.
String recommendationText(const ParameterRecord* r, const UnrecommendedParameters& findings, i32 finding) {
  String current = r->receiveTime == 0 ? makeString("Unknown") : parameterValueText(r->currentValue);
  String text;
  formatStrStr(&text, "@ (should be @. ", current, parameterValueText(findings.recommendedValue[finding]));
  String tail;
  formatCStr(&tail, "@)", &findings.commentText[findings.commentStart[finding]]);
  appendString(&text, tail);
  return text;
}

// A typed value goes to the device only when it is a number its type holds;
// anything else leaves the parameter as it is and the field empty again.
void commitParameterEntry(ParameterRecord* r, String* entry, i64 now) {
  f64 value;
  if (parseParameterEntry(*entry, r->type, &value)) setWantedParameterValue(r, value, now);
  else if (r->type == ParameterTypeNone) requestParameterRead(r, now);
  *entry = emptyString();
}

void UnrecommendedParameterListScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                      NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*,
                                      ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(UnrecommendedParameterListScreenRegion);
  UnrecommendedParameterListScreenState* s = screenState<UnrecommendedParameterListScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
  }
  i64 now = getMicrosecondsSinceStart();
  ParameterStore* store = &app->drone.parameters;
  UnrecommendedParameters findings = validateSvParameters(&app->drone);
  if (findings.findingCount == 0) {
    String title = makeString("No unrecommended parameter values");
    String empty = emptyString();
    doLabelValueRow(&title, &empty, 0, renderer, &s->menu);
  }
  i32 count = findings.findingCount < UnrecommendedStoredFindings ? findings.findingCount
                                                                   : (i32)UnrecommendedStoredFindings;
  for (i32 i = 0; i < count; ++i) s->order[i] = (u16)i;
  // Name order, few enough for an insertion sort.
  for (i32 i = 1; i < count; ++i) {
    u16 f = s->order[i];
    i32 j = i - 1;
    while (j >= 0 && memcmp(store->names[findings.parameterIndex[s->order[j]]], store->names[findings.parameterIndex[f]],
                            ParameterNameLength) > 0) {
      s->order[j + 1] = s->order[j];
      --j;
    }
    s->order[j + 1] = f;
  }
  for (i32 k = 0; k < count; ++k) {
    i32 finding = s->order[k];
    i32 entry = findings.parameterIndex[finding];
    ParameterRecord* r = store->records[entry];
    requestParameterRead(r, now);
    String title = parameterNameText(store->names[entry]);
    String shown = recommendationText(r, findings, finding);
    String prompt = makeString(parameterEntryPrompt(r->type));
    WidgetId id = WIDGET_ID(store->arrivalNumbers[entry]);
    EditableRowResult row = doEditableRow(&title, &shown, &s->editBuffer, &prompt, nullptr, KeyboardNumeric, 1, ui,
                                          renderer, textInput, &s->menu, &id);
    MenuRow icons = {};
    icons.layout = row.layout;
    icons.visible = row.visible;
    drawMenuRowIcon(icons, row.layout.icon, "caution.png", MenuIconDepth, &s->menu, renderer);
    drawMenuRowIcon(icons, row.layout.icon, "gear.png", MenuIconDepth, &s->menu, renderer);
    if (row.submitted) commitParameterEntry(r, &s->editBuffer, now);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
