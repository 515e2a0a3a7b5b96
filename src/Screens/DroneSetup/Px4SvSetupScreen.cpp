// The maker's recommended values for a stock Alta X: eighteen parameters,
// each with the reported value, the recommendation under it and its own way
// to change it; nothing applies them all at once.
#include "Foundation/DisplayUnits.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/TextField.h"

// Draws eighteen rows per frame, each comparing a reported parameter with a recommended value.
// Option rows hand their taps to doParameterOptionRow, while typed rows go through entryRow, which
// has svSetupEntryValue turn the text into stored units or refuse it before a wanted value is set.
// Each row has a fixed place number that indexes its pick and its refusal time in the screen
// state, so places must stay unique and below Px4SvSetupRowCount. The typed text is shared by all
// entry rows.
static const char widgetSourceFile[] = "Screens/DroneSetup/Px4SvSetupScreen";
static const char* const Px4SvSetupScreenRegion = "Px4 SV Setup Screen";

// The recommendation is already in stored units and is returned unconverted; only typed numbers
// pass through the unit conversion. Clearing a field and committing it therefore writes the
// recommended value.
SvSetupEntryResult svSetupEntryValue(const String* typed, u32 kind, f64 recommendation, u32 units) {
  TypedNumber n = parseTypedNumber(typed);
  if (!n.parsed) return SvSetupEntryResult{1, recommendation};
  switch (kind) {
    case SvEntrySpeed: {
      f64 v = typedSpeedInMetresPerSecond(n.value, units);
      // For the return speed, -5 writes the recommended 15, while 0 writes nothing and lets the
      // caller show the refusal.
      if (v < 0) return SvSetupEntryResult{1, recommendation};
      if (v == 0) return SvSetupEntryResult{0, 0};
      return SvSetupEntryResult{1, v};
    }
    case SvEntryHeight: return SvSetupEntryResult{1, typedDistanceInMetres(n.value, units)};
    // Plain entries have no unit to convert: the number is written as typed, in the unit the row's
    // text shows.
    default: return SvSetupEntryResult{1, n.value};
  }
}

namespace {

// Used for both the reported height and the recommendation, so that the two texts can be compared.
const f64 HeightResolution = 0.1;

const ParameterOption paramblockOptions[] = {{0, "Only the Alta version of QGroundControl"}, {1, "Any app"}};
const ParameterOption disabledEnabled[] = {{0, "Disabled"}, {1, "Enabled"}};
const ParameterOption trafficOptions[] = {
    {0, "Do nothing"}, {1, "Warn"}, {2, "Return mode"}, {3, "Land mode"}, {4, "Position hold mode"},
};
const ParameterOption ledColours[] = {
    {0, "Off"},  {1, "Red"},  {2, "Orange"}, {3, "Yellow"}, {4, "Green"},
    {5, "Cyan"}, {6, "Blue"}, {7, "Purple"}, {8, "White"},
};
// Built anew each frame and passed to every row helper; it only points at the screen state, which
// is what lasts between frames.
struct SvContext {
  Px4SvSetupScreenState* s;
  Px4ControlState* px4;
  Px4ParameterRowContext row;
  TextInputState* textInput;
  u32 units;
};

// Picks are kept per place, so two rows given the same place would share one mark. The hint is
// display text only; nothing here writes the recommendation by itself.
void optionRow(SvContext* c, i32 place, const char* title, const char* hint, i32 tracked,
               const ParameterOption* options, i32 count, const WidgetId& id) {
  String note = makeString(hint);
  String titleText = makeString(title);
  doParameterOptionRow(&titleText, &note, px4TrackedRecord(c->px4, tracked), options, count, &c->s->choices[place], 0,
                       &c->row, &id);
}

// An entry row: value text and field text from the record, the
// recommendation as its hint; a commit writes once. fieldStart, when given,
// is what the field starts with instead of the value text's leading number.
void entryRow(SvContext* c, i32 place, const char* title, const String& hint, i32 tracked, const String& value,
              const String& fieldText, const String* fieldStart, u32 kind, f64 recommendation, const WidgetId& id) {
  ParameterRecord* record = px4TrackedRecord(c->px4, tracked);
  String titleText = makeString(title);
  String note = hint;
  // A reference, so that the time set on a refusal below is still there in later frames.
  i64& refusedAt = c->s->refusedAt[place];
  // Zero means no refusal. Otherwise the hint is replaced for three seconds: a refusal at 10000000
  // shows until the clock reaches 13000000, then the recommendation returns.
  if (refusedAt != 0 && c->row.now - refusedAt < RefusedEntryHintMicroseconds) {
    // Only speed entries can be refused, and only for being 0, so the limit can be named as a
    // speed of 0 in the user's unit.
    formatStr(&note, "Refused: allowed above @", formatSpeed(0, c->units));
  }
  String shownField = fieldText;
  EditableRowResult r = doEditableRow(&titleText, &value, &c->s->entry, &shownField, &note, KeyboardNumeric, 0,
                                      c->row.ui, c->row.renderer, c->textInput, c->row.menu, &id);
  // Has to follow doEditableRow, which reports the frame in which the field opens. Caret and
  // selection anchor move to the end of the new text together, so nothing is selected and neither
  // is left at a position of the replaced text.
  if (r.justExpanded && fieldStart) {
    c->s->entry = *fieldStart;
    c->textInput->caret = c->textInput->selectionAnchor = fieldStart->length;
  }
  if (!r.submitted) return;
  SvSetupEntryResult result = svSetupEntryValue(&c->s->entry, kind, recommendation, c->units);
  if (!result.write) {
    refusedAt = c->row.now;
    return;
  }
  // An accepted entry ends a refusal hint at once instead of letting it run out.
  refusedAt = 0;
  setWantedParameterValue(record, result.value, c->row.now);
}

// The reported value of a record, "Unknown" before any report; the record
// is asked for every frame.
bool reported(SvContext* c, i32 tracked, f64* value) {
  *value = 0;
  ParameterRecord* r = px4TrackedRecord(c->px4, tracked);
  requestParameterRead(r, c->row.now);
  *value = r->currentValue;
  // The value is filled in either way, so callers have to look at this result before showing it.
  return r->receiveTime != 0;
}

// 0xB0 is the character code of the degree sign, which is passed as a number to keep it out of the
// string literal.
String degreesText(bool known, f64 v) {
  String s = makeString("Unknown");
  if (known) formatStrChar(&s, "@@", stringFromDoubleTrimmed(v, 6), 0xB0);
  return s;
}

// The recommendation is given in metres per second and serves twice: formatted in the user's unit
// for the hint, and unchanged as the value written when no number is typed. The hint and the
// written value therefore cannot drift apart.
void speedRow(SvContext* c, i32 place, const char* title, i32 tracked, f64 recommendation, const WidgetId& id) {
  f64 v = 0;
  bool known = reported(c, tracked, &v);
  String value = known ? formatSpeed(v, c->units) : makeString("Unknown");
  String hint;
  formatStr(&hint, "SV recommends: @", formatSpeed(recommendation, c->units));
  entryRow(c, place, title, hint, tracked, value, known ? value : makeString(""), nullptr, SvEntrySpeed,
           recommendation, id);
}

// Works like speedRow, with metres as the stored unit. It also serves the horizontal waypoint
// distances, not only heights.
void svHeightRow(SvContext* c, i32 place, const char* title, i32 tracked, f64 recommendation, const WidgetId& id) {
  f64 v = 0;
  bool known = reported(c, tracked, &v);
  String value = known ? formatHeight(v, HeightResolution, c->units) : makeString("Unknown");
  String hint;
  formatStr(&hint, "SV recommends: @", formatHeight(recommendation, HeightResolution, c->units));
  entryRow(c, place, title, hint, tracked, value, known ? value : makeString(""), nullptr, SvEntryHeight,
           recommendation, id);
}

}  // namespace

void Px4SvSetupScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                      u8* scratch) {
  ProfilingScope region(Px4SvSetupScreenRegion);
  Px4SvSetupScreenState* s = screenState<Px4SvSetupScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  // The clock is read once, so all rows of a frame share the same time for their requests, writes
  // and refusal hints.
  SvContext c = {s, &app->drone.px4, {ui, renderer, &s->menu, getMicrosecondsSinceStart()}, textInput,
                 app->preferences.units};

  optionRow(&c, 0, "Alta X: Apps allowed to adjust parameters", "SV Recommends: Any app", Px4CbrkParamblock,
            paramblockOptions, ARRAY_COUNT(paramblockOptions), WIDGET_ID(0));
  optionRow(&c, 1, "Allow arming without GPS signal", "SV recommends: Disabled", Px4ComArmWoGps, disabledEnabled,
            ARRAY_COUNT(disabledEnabled), WIDGET_ID(0));

  String tiltHint;
  // The 35 in this text and the 35 passed to entryRow are separate and must be changed together.
  // The same holds for the other rows whose hint is written out as text.
  formatChar(&tiltHint, "SV Recommends: 35@", 0xB0);
  static const char* const tiltTitles[2] = {"Max Tilt (Altitude Hold and Manual Mode)",
                                            "Max Tilt (Position Hold and Auto Mode)"};
  static const i32 tiltParameters[2] = {Px4MpcManTiltMax, Px4MpcTiltmaxAir};
  for (i32 k = 0; k < 2; ++k) {
    f64 v = 0;
    String value = degreesText(reported(&c, tiltParameters[k], &v), v);
    // The tilt rows take places 2 and 3. Both come from this one line, so k goes into the id to
    // tell them apart.
    entryRow(&c, 2 + k, tiltTitles[k], tiltHint, tiltParameters[k], value, value, nullptr, SvEntryPlain, 35,
             WIDGET_ID((u32)k));
  }
  speedRow(&c, 4, "Return Speed", Px4MpcXyCruise, 15, WIDGET_ID(0));
  speedRow(&c, 5, "Max Descent velocity (non-Auto mode)", Px4MpcZVelMaxDn, 3, WIDGET_ID(0));

  f64 v = 0;
  bool known = reported(&c, Px4MpcYawExpo, &v);
  String value = known ? stringFromDoubleTrimmed(v, 6) : makeString("Unknown");
  // The field text explains the scale here instead of repeating the value.
  entryRow(&c, 6, "Yaw stick exponent", makeString("SV Recommends: 0.6"), Px4MpcYawExpo, value,
           makeString("0 = linear response, 1 = cubic response"), nullptr, SvEntryPlain, 0.6, WIDGET_ID(0));

  optionRow(&c, 7, "Stop waypoint mission of sticks aren't centered", "SV recommends: Enabled", Px4ComRcOverride,
            disabledEnabled, ARRAY_COUNT(disabledEnabled), WIDGET_ID(0));

  known = reported(&c, Px4ComRcStickOv, &v);
  // The variable still holds the yaw exponent's text, so it has to be reset before the unreported
  // case can show "Unknown".
  value = makeString("Unknown");
  if (known) formatStr(&value, "@%", stringFromDoubleTrimmed(v, 6));
  // The parameter is handled in percent, so the recommendation is 30 and not 0.3.
  entryRow(&c, 8, "Stick deflection to stop waypoint mission", makeString("SV Recommends: 30%"), Px4ComRcStickOv,
           value, value, nullptr, SvEntryPlain, 30, WIDGET_ID(0));

  // The duration text starts with minutes past a minute: the field starts
  // from the plain seconds so that an unchanged commit keeps the value.
  known = reported(&c, Px4RtlLandDelay, &v);
  // formatDuration is given microseconds, hence the factor: 90 s becomes 90000000.
  value = known ? formatDuration((i64)(v * 1e6)) : makeString("Unknown");
  // For 90 s the duration text would begin with 1, and committing that leading number would write
  // 1 s; this text begins with 90.
  String seconds = known ? stringFromDoubleTrimmed(v, 6) : makeString("");
  String fieldText;
  formatStr(&fieldText, "@ s", seconds);
  entryRow(&c, 9, "Return Pause Time", makeString("SV Recommends: 1 s"), Px4RtlLandDelay, value,
           known ? fieldText : makeString(""), &seconds, SvEntryPlain, 1, WIDGET_ID(0));

  svHeightRow(&c, 10, "Return Pause Altitude", Px4RtlDescendAlt, 30, WIDGET_ID(0));
  optionRow(&c, 11, "Procedure if ADSB transmitting aircraft get close to the drone", "SV recommends: Do nothing",
            Px4NavTraffAvoid, trafficOptions, ARRAY_COUNT(trafficOptions), WIDGET_ID(0));
  // The recommendation is 10000 metres, whatever unit the row displays.
  svHeightRow(&c, 12, "Maximum horizontal distance between waypoints", Px4MisDistWps, 10000, WIDGET_ID(0));
  svHeightRow(&c, 13, "Maximum horizontal distance to first waypoint", Px4MisDist1wp, 10000, WIDGET_ID(0));

  static const char* const booms[4] = {"Front Left", "Front Right", "Back Right", "Back Left"};
  static const char* const recommended[4] = {"Red", "Green", "White", "White"};
  // The four boom colours are consecutive in the tracked table, 58 to 61, in the same order as the
  // two name lists above. Reordering one list means reordering all three.
  static const i32 boomParameters[4] = {Px4Boom4Color, Px4Boom4Color + 1, Px4Boom4Color + 2, Px4Boom4Color + 3};
  for (i32 k = 0; k < 4; ++k) {
    String title, hint;
    formatCStr(&title, "@ LED color", booms[k]);
    formatCStr(&hint, "SV recommends: @", recommended[k]);
    WidgetId id = WIDGET_ID((u32)k);
    // Called directly because title and hint are built as Strings here, while optionRow takes
    // plain text. Places 14 to 17 are the last of the eighteen.
    doParameterOptionRow(&title, &hint, px4TrackedRecord(c.px4, boomParameters[k]), ledColours, ARRAY_COUNT(ledColours),
                         &s->choices[14 + k], 0, &c.row, &id);
  }
  endScrollMenu(ui, renderer, &s->menu);
}
