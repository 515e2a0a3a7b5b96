// What the drone does on its own: the failsafe delay, the return altitude
// and speed, the battery thresholds and procedure, the lost-link procedures
// and the flight limits. Entries that would leave the drone unable to return,
// or land it before it returns, are refused with the allowed range.
#include <cmath>

#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "Screens/DroneSetup/ParameterValidation.h"
#include "Screens/DroneSetup/Px4SetupScreens.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/Px4AutomatedProceduresScreen";
static const char* const Px4AutomatedProceduresScreenRegion = "Px4 Automated Procedures Screen";

namespace {

// Floors for typed thresholds, in percent like the typed number and so applied before the division
// by 100. A lower entry is raised to the floor, not refused.
const f64 LowBatteryFloor = 12;  // percent
const f64 CriticalBatteryFloor = 8;

// Thresholds are stored as fractions, so 0.15 becomes "15%".
String percentText(f64 fraction) {
  String s;
  return *formatStr(&s, "@%", stringFromDoubleTrimmed(fraction * 100, 2));
}

// Takes fractions and prints percentages. The write flag stays 0, which makes the caller show the
// text instead of storing a value.
ProcedureEntryResult refused(const char* pattern, f64 lowFraction, f64 highFraction) {
  ProcedureEntryResult r = {};
  formatStrStr(&r.refusal, pattern, stringFromDoubleTrimmed(lowFraction * 100, 2),
               stringFromDoubleTrimmed(highFraction * 100, 2));
  return r;
}

}  // namespace

// Has three outcomes: write set with a value in the stored unit, a refusal text with write 0, or
// neither when the text is no number, which the caller ignores. A negative reported threshold
// means unknown, and the comparison with it is then left out.
ProcedureEntryResult automatedProcedureEntryValue(u32 entry, const String* typed, u32 units,
                                                  const BatteryThresholds* reported) {
  ProcedureEntryResult r = {};
  TypedNumber n = parseTypedNumber(typed);
  if (!n.parsed) return r;
  switch (entry) {
    case ProcedureEntryReturnSpeed: {
      f64 v = typedSpeedInMetresPerSecond(n.value, units);
      // Zero is refused along with negative speeds, as the drone could not return at it.
      if (v <= 0) {
        formatStr(&r.refusal, "Allowed: above @", formatSpeed(0, units));
        return r;
      }
      return ProcedureEntryResult{1, v, {}};
    }
    case ProcedureEntryReturnAltitude:
    case ProcedureEntryMaxAltitude:
    // Converted from the pilot's display unit to metres with no range test here, so a typed 0 gets
    // through and can disable a flight limit.
    case ProcedureEntryMaxRadius: return ProcedureEntryResult{1, typedDistanceInMetres(n.value, units), {}};
    case ProcedureEntryLowBattery: {
      // A typed 5 is raised to 12 and becomes 0.12. With a reported critical threshold of 0.15
      // that is still refused, and the message reads "above 15% (critical) up to 100%".
      f64 v = (n.value > LowBatteryFloor ? n.value : LowBatteryFloor) / 100;
      if (v > 1 || (reported->critical >= 0 && v <= reported->critical)) {
        return refused("Allowed: above @% (critical) up to @%", reported->critical > 0 ? reported->critical : 0, 1);
      }
      return ProcedureEntryResult{1, v, {}};
    }
    case ProcedureEntryCriticalBattery: {
      f64 v = (n.value > CriticalBatteryFloor ? n.value : CriticalBatteryFloor) / 100;
      // Only the message uses this; when the low threshold is unknown it names 100% as the upper
      // bound.
      f64 below = reported->low >= 0 ? reported->low : 1;
      // The value must lie strictly between its neighbours. With low at 0.2 and emergency at 0.05,
      // a typed 20 is refused, while a typed 5 is raised to 0.08 and accepted.
      if (v > 1 || (reported->low >= 0 && v >= reported->low) ||
          (reported->emergency >= 0 && v <= reported->emergency)) {
        return refused("Allowed: above @% (emergency) and below @% (low)",
                       reported->emergency > 0 ? reported->emergency : 0, below);
      }
      return ProcedureEntryResult{1, v, {}};
    }
    case ProcedureEntryEmergencyBattery: {
      // No floor here: a typed 3 stays 0.03 and 0 is allowed, but the value must remain below the
      // critical threshold.
      f64 v = n.value / 100;
      if (v < 0 || v > 1 || (reported->critical >= 0 && v >= reported->critical)) {
        return refused("Allowed: @% and above, below @% (critical)", 0,
                       reported->critical >= 0 ? reported->critical : 1);
      }
      return ProcedureEntryResult{1, v, {}};
    }
    default: return ProcedureEntryResult{1, n.value, {}};
  }
}

namespace {

// Built anew on each call of the screen and holding pointers to its locals, so it must not outlive
// that call. row.now is read once, which gives all requests, writes and refusal times of one pass
// the same clock.
struct ProceduresContext {
  Px4AutomatedProceduresScreenState* s;
  Px4ControlState* px4;
  Px4ParameterRowContext row;
  TextInputState* textInput;
  u32 units;
  BatteryThresholds reported;
  const UnrecommendedParameters* findings;
  const ParameterStore* store;
};

// The comment points into the findings' own text buffer and is valid only as long as those
// findings are.
struct ParameterRecommendation {
  u32 found;
  f64 value;  // stored unit
  const char* comment;
};

// The first stored finding about this record; only the first 100 findings
// are kept, so later ones are never seen.
ParameterRecommendation findParameterRecommendation(const ProceduresContext* c, const ParameterRecord* record) {
  const UnrecommendedParameters* f = c->findings;
  i32 stored = f->findingCount < UnrecommendedStoredFindings ? f->findingCount : (i32)UnrecommendedStoredFindings;
  for (i32 i = 0; i < stored; ++i) {
    u16 entry = f->parameterIndex[i];
    // Findings name store entries by index, so the match goes through the store they were made
    // from and compares record addresses, not names.
    if (entry < c->store->entryCount && c->store->records[entry] == record) {
      return ParameterRecommendation{1, f->recommendedValue[i], &f->commentText[f->commentStart[i]]};
    }
  }
  return ParameterRecommendation{0, 0, ""};
}

// Requests a read and returns at once. The record may still be unreported, so callers test
// receiveTime before they show its value.
ParameterRecord* askedRecord(ProceduresContext* c, i32 tracked) {
  ParameterRecord* r = px4TrackedRecord(c->px4, tracked);
  requestParameterRead(r, c->row.now);
  return r;
}

// A number row: shown text from the record, the refusal (for 3 s) in place
// of the hint, a commit written once unless refused.
void numberRow(ProceduresContext* c, u32 entry, const char* title, const char* hint, i32 tracked,
               const String& shown, const String& unedited, u32 caution, const WidgetId& id,
               const String* recommendation = nullptr) {
  ParameterRecord* record = askedRecord(c, tracked);
  String titleText = makeString(title);
  String note = recommendation ? *recommendation : hint ? makeString(hint) : emptyString();
  // A refusedAt of 0 means no refusal is pending. The text is kept per entry, so a refusal in one
  // row leaves the hints of the others alone.
  if (c->s->refusedAt[entry] != 0 && c->row.now - c->s->refusedAt[entry] < RefusedEntryHintMicroseconds) {
    note = c->s->refusal[entry];
  }
  // The field text is separate from the shown text because the latter may be a word: a limit of 0
  // shows "Disabled" while the field holds the formatted number.
  String field = unedited;
  EditableRowResult r = doEditableRow(&titleText, &shown, &c->s->entryText, &field, &note, KeyboardNumeric, caution,
                                      c->row.ui, c->row.renderer, c->textInput, c->row.menu, &id);
  if (caution && r.visible) drawRowCaution(r.layout.icon, &c->row);
  if (!r.submitted) return;
  ProcedureEntryResult result = automatedProcedureEntryValue(entry, &c->s->entryText, c->units, &c->reported);
  if (!result.write) {
    // Text that is no number has no refusal either, so the row changes nothing and any earlier
    // refusal runs out its time.
    if (result.refusal.length) {
      c->s->refusedAt[entry] = c->row.now;
      c->s->refusal[entry] = result.refusal;
    }
    return;
  }
  // An accepted entry ends a pending refusal at once, so the normal hint is back on the next pass.
  c->s->refusedAt[entry] = 0;
  setWantedParameterValue(record, result.value, c->row.now);
}

String heightText(const ParameterRecord* r, u32 units, u32 zeroDisabled) {
  // Tested before the zero case, so a record not yet reported cannot pass for a disabled limit.
  if (r->receiveTime == 0) return makeString("Unknown");
  if (zeroDisabled && r->currentValue == 0) return makeString("Disabled");
  return formatHeight(r->currentValue, 0.1, units);
}

// Unknown is -1 because 0 is a valid threshold; automatedProcedureEntryValue tests for >= 0 to
// tell them apart.
f64 reportedFraction(ProceduresContext* c, i32 tracked) {
  ParameterRecord* r = px4TrackedRecord(c->px4, tracked);
  return r->receiveTime != 0 ? r->currentValue : -1;
}

const ParameterOption batteryOptions[] = {
    {0, "Warn / Warn"}, {1, "Return to Home / Return to Home"}, {2, "Land / Land"}, {3, "Return to Home / Land"}};
const ParameterOption lostRcOptions[] = {{1, "Hold Position"}, {2, "Return to Home"}, {3, "Land"}};
const ParameterOption lostLinkOptions[] = {
    {0, "Continue mission"}, {1, "Hold Position"}, {2, "Return to Home"}, {3, "Land"}};
// Each option carries its own parameter value, so the order here is only the display order: value
// 2 stands fifth, after 5. The counts given to doParameterOptionRow must follow the table lengths.
const ParameterOption limitOptions[] = {{0, "No procedure"},  {1, "Warning"},       {3, "Return to Home"},
                                        {5, "Land"},          {2, "Hold Position"}, {4, "Terminate (crashes the drone)"}};

}  // namespace

void Px4AutomatedProceduresScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                  NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*,
                                  ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(Px4AutomatedProceduresScreenRegion);
  Px4AutomatedProceduresScreenState* s = screenState<Px4AutomatedProceduresScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  fullScreenMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  // Compared afresh on each call, so the cautions follow what the drone currently reports. The
  // result stays on this stack frame and the context points to it.
  UnrecommendedParameters findings = validateSvParameters(&app->drone);
  ProceduresContext c = {s,         &app->drone.px4,         {ui, renderer, &s->menu, getMicrosecondsSinceStart()},
                         textInput, app->preferences.units, {},
                         &findings, &app->drone.parameters};
  // Filled in after the context exists, because reportedFraction reads through c.px4, and before
  // the first numberRow, whose entries are checked against these thresholds.
  c.reported = {reportedFraction(&c, Px4BatLowThr), reportedFraction(&c, Px4BatCritThr),
                reportedFraction(&c, Px4BatEmergenThr)};
  u32 units = c.units;

  // The failsafe delay shows only while it is set: it holds the drone after
  // a mission until the pilot switches modes.
  ParameterRecord* delay = askedRecord(&c, Px4ComFailActT);
  // Hidden while unreported as well as at 0, so the row does not flash up before the first answer.
  if (delay->receiveTime != 0 && delay->currentValue != 0) {
    String shown;
    formatStr(&shown, "@ s", stringFromDoubleTrimmed(delay->currentValue, 2));
    numberRow(&c, ProcedureEntryFailsafeDelay, "Time to loiter before executing failsafe procedure",
              "This should be set to 0, or you'll have to manually switch to Position mode after finishing a mission",
              Px4ComFailActT, shown, shown, 1, WIDGET_ID(0));
  }
  ParameterRecord* r = askedRecord(&c, Px4RtlReturnAlt);
  // The last argument keeps an altitude of 0 as a height; for the two flight limits below, 0 reads
  // "Disabled".
  String shown = heightText(r, units, 0);
  numberRow(&c, ProcedureEntryReturnAltitude, "Minimum return altitude",
            "If the drone is far away from home and below this altitude, it will ascend to this altitude above the "
            "home location before returning",
            Px4RtlReturnAlt, shown, formatHeight(r->currentValue, 0.1, units), 0, WIDGET_ID(0));
  r = askedRecord(&c, Px4MpcXyCruise);
  shown = r->receiveTime ? formatSpeed(r->currentValue, units) : makeString("Unknown");
  numberRow(&c, ProcedureEntryReturnSpeed, "Return speed", nullptr, Px4MpcXyCruise, shown,
            formatSpeed(r->currentValue, units), 0, WIDGET_ID(0));

  static const char* const batteryTitles[3] = {"Low battery threshold", "Critical battery threshold",
                                               "Emergency battery threshold"};
  static const char* const batteryHints[3] = {
      "At this threshold, you'll get a low battery message",
      "At this threshold, the drone will perform the Critical battery procedure.",
      "At this level the drone will perform the Emergency battery procedure"};
  // Relies on the low, critical and emergency members following one another in both enums, the
  // tracked records and the procedure entries, since k is added to the first of each.
  for (u32 k = 0; k < 3; ++k) {
    r = askedRecord(&c, Px4BatLowThr + (i32)k);
    shown = r->receiveTime ? percentText(r->currentValue) : makeString("Unknown");
    ParameterRecommendation advice = findParameterRecommendation(&c, r);
    // Once the whole recommended set was compared, an emergency threshold it
    // does not flag is left as the maker set it.
    if (k == 2 && findings.fullSetChecked && !advice.found) {
      String title = makeString(batteryTitles[k]);
      doLabelValueRow(&title, &shown, 0, renderer, &s->menu);
      continue;
    }
    String note;
    if (advice.found) {
      // The recommended value is a fraction like the record, so 0.15 gives "15% recommended."
      // followed by the comment from its line.
      formatStrStr(&note, "@% recommended. @", stringFromDoubleTrimmed(advice.value * 100, 2),
                   makeString(advice.comment));
    }
    // A finding does two things here: it turns on the caution mark and puts the recommendation in
    // place of the usual hint.
    numberRow(&c, ProcedureEntryLowBattery + k, batteryTitles[k], batteryHints[k], Px4BatLowThr + (i32)k, shown,
              percentText(r->currentValue), advice.found, WIDGET_ID(k), advice.found ? &note : nullptr);
  }

  ParameterRecord* procedure = askedRecord(&c, Px4ComLowBatAct);
  ParameterRecommendation advice = findParameterRecommendation(&c, procedure);
  String hint = makeString("Switch to Position mode to interrupt the automatic procedure");
  if (advice.found) {
    String named;
    for (const ParameterOption& o : batteryOptions) {
      // Compared as f64 without rounding, so a recommended value with a fraction matches no option
      // and falls to the text below.
      if ((f64)o.value == advice.value) named = makeString(o.text);
    }
    f64 v = std::trunc(advice.value);
    // Converting an f64 beyond the i64 range is undefined, so the cast happens only within 1e18
    // either way; a larger number is printed as 0.
    if (named.length == 0) formatInt(&named, "Unrecognized Value (@)", v > -1e18 && v < 1e18 ? (i64)v : 0);
    formatStrStr(&hint, "@ recommended. @", named, makeString(advice.comment));
  }
  WidgetId id = WIDGET_ID(0);
  OptionRowResult row = doParameterOptionRow("Critical / Emergency battery procedures", &hint, procedure,
                                             batteryOptions, 4, &s->choices[0], advice.found, &c.row, &id, 2);
  // The layout is used only when the row is visible, as in numberRow.
  if (advice.found && row.visible) drawRowCaution(row.layout.icon, &c.row);
  id = WIDGET_ID(0);
  doParameterOptionRow("Procedure for lost RC connection while not on a waypoint mission", nullptr,
                       px4TrackedRecord(c.px4, Px4NavRclAct), lostRcOptions, 3, &s->choices[1], 0, &c.row, &id);
  id = WIDGET_ID(0);
  doParameterOptionRow("Procedure for lost app connection while on a waypoint mission", nullptr,
                       px4TrackedRecord(c.px4, Px4NavDllAct), lostLinkOptions, 4, &s->choices[2], 0, &c.row, &id);

  r = askedRecord(&c, Px4GfMaxVerDist);
  numberRow(&c, ProcedureEntryMaxAltitude, "Max Flight Altitude", "Altitude above the home location. Set to 0 to disable.",
            Px4GfMaxVerDist, heightText(r, units, 1), formatHeight(r->currentValue, 0.1, units), 0, WIDGET_ID(0));
  r = askedRecord(&c, Px4GfMaxHorDist);
  // A radius, but shown and edited with the height formatter, so it has the same unit and 0.1 step
  // as the altitude.
  numberRow(&c, ProcedureEntryMaxRadius, "Max Flight Radius", "Set to 0 to disable.", Px4GfMaxHorDist,
            heightText(r, units, 1), formatHeight(r->currentValue, 0.1, units), 0, WIDGET_ID(0));
  id = WIDGET_ID(0);
  doParameterOptionRow("Procedure if drone exceeds max flight altitude or radius", nullptr,
                       px4TrackedRecord(c.px4, Px4GfAction), limitOptions, 6, &s->choices[3], 0, &c.row, &id, 3);
  // Closes the menu begun at the top, so new rows must be added before this call.
  endScrollMenu(ui, renderer, &s->menu);
}
