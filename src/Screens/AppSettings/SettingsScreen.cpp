// The one menu of the application's own preferences, and the helpers its
// sub-screens share.
//
// Sections: shared helpers; the rows (file reports, telemetry line, warning
// heights, display choices, payload, bindings, HUD, version, sounds, name,
// relay, simulator, developer mode); the screen.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "FlightLog/BuildInfo.h"
#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Foundation/ProductVersion.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Platform/BluetoothDiscovery.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Draws the settings menu as a sequence of row functions, which show a preference and apply its
// edit in the same call. They share a RowContext, and through it one menu view, one edit buffer
// and one choice field, so a row may read those fields just when its own result says submitted or
// changed. The order of calls is the order on screen, and an edit affects the rows below it at
// once but those above it on the next pass. Heights and distances are stored in metres and
// converted at the edge. Other screens are opened by setting navigation->push.
static const char widgetSourceFile[] = "Screens/AppSettings/SettingsScreen";
static const char* const SettingsScreenRegion = "Settings Screen";

// ---- Shared helpers -------------------------------------------------------------------

void drawAttentionPulse(const DrawRect& row, i64 now, const PanZoomView* view, RendererInterface* renderer) {
  // The phase comes from the clock alone, so no state is kept and all pulsing rows move in step.
  // One cycle lasts a million ticks of now: at 0 the blend is 1, the full attention colour; at
  // 500000 it is 0, the plain menu background.
  f64 t = (f64)(now % 1000000) / 1000000.0;
  u32 fill = lerpColor(MenuBackgroundColor, ButtonAttentionColor, (f32)(0.5 + 0.5 * std::cos(2 * Pi * t)));
  drawColoredRect(row, MenuHighlightDepth, view->interactionRect, 0, 0, fill, TextOutlineColor,
                  &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
}

// Returns whether the row was tapped and leaves opening the permissions screen to the caller,
// since the settings menu and the relay screen both use it. Without peers it makes no row at all.
bool doSharingPermissionsRow(const RelayState* relay, const Preferences* preferences, i64 now, UiState* ui,
                             RendererInterface* renderer, PanZoomView* view) {
  if (relay->peerCount <= 0) return false;
  String title = makeString("Sharing permissions");
  String status = makeString("Allow other devices to see the telemetry and video feed from the app");
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, view);
  drawMenuRowIcon(row, row.layout.icon, "share.png", MenuIconDepth, view, renderer);
  // Drawn at its own highlight depth, after the row, whose layout it needs.
  if (row.visible && relayPeerNeedsAttention(relay, preferences)) {
    drawAttentionPulse(row.layout.row, now, view, renderer);
  }
  return row.tapped != 0;
}

// A function of its own, so that telemetryRow and code outside this file can name the same row.
WidgetId settingsTelemetryRowId() { return WIDGET_ID(0); }

// The simulator's takeoff point takes what the map can place, typed in or
// read from the settings file alike.
bool isPlaceableLatitude(f64 degrees) {
  // Finds the limits by the field's offset in Preferences, so the map, the marker and typed
  // entries all follow the one range table.
  return preferenceRangeTakes(findPreferenceRange(offsetof(Preferences, simulatorTakeoffLatitude)), degrees);
}
bool isPlaceableLongitude(f64 degrees) {
  return preferenceRangeTakes(findPreferenceRange(offsetof(Preferences, simulatorTakeoffLongitude)), degrees);
}

namespace {

// ---- Rows -----------------------------------------------------------------------------

struct RowContext {
  // Holds the menu view, the edit buffer, the choice field and the name lists that the rows share.
  SettingsScreenState* s;
  Platform* platform;
  UiState* ui;
  RendererInterface* renderer;
  Application* app;
  NavigationRequest* navigation;
  TextInputState* textInput;
  // Read once per pass.
  i64 now;
};

// Depends on the order of the unit constants: a new metric unit must be numbered below
// UnitsImperialFeetPerSecond, or its heights will be treated as feet.
bool heightsInFeet(u32 units) { return units >= UnitsImperialFeetPerSecond; }

// An entered number in the shown unit; text without a number gives the
// row's default, and a value that is no finite number is refused.
bool parseEntry(const String& text, f64 fallback, f64* value) {
  f64 v = parseStringAsDouble(text, fallback);
  // Returning before the assignment leaves *value untouched, so callers may read it just after a
  // true result.
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

void drawIconImage(const MenuRow& row, const char* image, RendererInterface* renderer, const PanZoomView* view) {
  drawMenuRowIcon(row, row.layout.icon, image, MenuIconDepth, view, renderer);
}

// A button in the area a row reserves at its right, left of its arrow.
DrawRect reservedButtonArea(const MenuRowLayout& l, f32 width, f32 margin) {
  // With the arrow starting at 400, a margin of 10 and a width of 100, the button runs from 290 to
  // 390.
  f32 right = l.accessory.left - margin;
  return DrawRect{right - width, right, l.row.bottom + margin, l.row.top - margin};
}

bool doRowButton(const char* label, const DrawRect& area, f32 depth, RowContext& c, const WidgetId& id) {
  const UiMetrics& metrics = c.app->uiMetrics;
  TextStyle text = makeTextStyle(TextColor, metrics.lineHeight);
  // The size has to be fitted before makeButtonStyle is given the text style, or the button would
  // be built with the unfitted one.
  text.size = fittedLabelSize(makeString(label), &area, &text, c.renderer->fontMetrics);
  ButtonStyle style = makeButtonStyle(&text, metrics.margin / 2, 0, ButtonFillColor, ButtonPressedColor, 1);
  // Cropping to the menu's visible area keeps a half-scrolled button from showing or being clicked
  // outside it.
  DrawRect crop = c.s->menu.interactionRect;
  return doButton(makeString(label), &area, &crop, depth, &style, c.renderer, c.ui, &id).clicked != 0;
}

void fileReportRows(RowContext& c) {
  const PreferencesFileState* file = preferencesFileState();
  u32 load = file->lastLoadStatus;
  // A missing file is not reported as a failure; other statuses above success are.
  if (load > FileStatusSuccess && load != FileStatusNotFound) {
    String title = makeString("Failed to load Preferences.txt");
    String value = fileResultToString(load);
    if (load == FileStatusCantAccessAppFolder) {
      formatStr(&value, "@, retrying. Give the app permission to access the Sorvane folder so this works.", value);
    }
    doLabelValueRow(&title, &value, 0, c.renderer, &c.s->menu);
  }
  u32 save = file->saveResult.status;
  // Load and save are reported separately, so both rows can appear together.
  if (save > FileStatusSuccess) {
    String title = makeString("Failed to save Preferences.txt");
    String value = fileResultToString(save);
    doLabelValueRow(&title, &value, 0, c.renderer, &c.s->menu);
  }
}

// Ties a checklist line to its text in the summary and to the preference it switches. The member
// pointer lets a single loop draw and toggle lines for different fields.
struct TelemetryItem {
  const char* label;
  const char* preview;
  u32 Preferences::*setting;  // null: always on
};
// The order here is the order of both the summary and the checklist. Adding an item also means
// changing the loop bound of 8 and the height of 16 row units in telemetryRow, which allows two
// units per line.
const TelemetryItem TelemetryItems[8] = {
    {"Horizontal ground speed", "H.Spd", &Preferences::showHorizontalGroundSpeed},
    {"Vertical rate of climb", "V.Spd", &Preferences::showVerticalSpeed},
    {"Average motor output (%)", "%", &Preferences::showMotorPercentage},
    {"Latitude & Longitude", "Lat   Lng", &Preferences::showLatLng},
    {"Distance from home", "Dist", &Preferences::showDistanceFromHome},
    {"Altitude above home and above ground level", "Alt AGL", nullptr},
    {"Altitude above mean sea level, computed from elevation map", "   MSL",
     &Preferences::showAltMSLFromElevationMap},
    {"Altitude above mean sea level, computed from inputted takeoff elevation", "   MSL",
     &Preferences::showAltMSLFromInputtedTakeoffElevation},
};

}  // namespace

// Joins the previews of the enabled items. With ground speed, distance and the elevation map's MSL
// switched on, the result is "H.Spd   Dist   Alt AGL   MSL". It is never empty, because "Alt AGL"
// has no setting and is not skipped.
String telemetryPreview(const Preferences* p) {
  u8 previewBytes[StringCapacity];
  ByteWriter w = makeByteWriter(previewBytes, sizeof previewBytes);
  for (const TelemetryItem& item : TelemetryItems) {
    // The null test must come first: an item without a setting has no member to read.
    if (item.setting && !(p->*item.setting)) continue;
    // The MSL texts carry their own three blanks.
    if (w.position > 0 && item.preview[0] != ' ') writeCString("   ", &w);
    writeCString(item.preview, &w);
  }
  return stringFromWriterText(&w);
}

namespace {

void telemetryRow(RowContext& c) {
  Preferences& p = c.app->preferences;
  PanZoomView* view = &c.s->menu;
  // Built before the checklist is handled, so a line toggled below changes the summary on the next
  // pass.
  String preview = telemetryPreview(&p);
  f32 u = view->rowUnit, m = view->rowMargin;
  String title = makeString("Flight telemetry in bottom display");
  WidgetId id = settingsTelemetryRowId();
  // The extra height passed here is the room for the opened checklist: eight lines of two units,
  // with a margin above and below.
  MenuRow row = doSelectableRow(&title, &preview, 2 * m + 16 * u, 0, c.ui, c.renderer, view, &id);
  if (!row.tapped) return;
  const DrawRect& R = row.layout.row;
  // T is the bottom edge of the row itself. The y axis points up, so the checklist is laid out
  // downwards by subtracting from it.
  f32 L = R.left, Rt = R.right, T = R.bottom;
  TextStyle label = makeTextStyle(MenuTextColor, u);
  for (i32 i = 0; i < 8; ++i) {
    const TelemetryItem& item = TelemetryItems[i];
    DrawRect line = {L + 2 * m, Rt - 2 * m, T - m - 2 * (f32)(i + 1) * u, T - m - 2 * (f32)i * u};
    // Both sides come to 2 * u - 2 * m, so the box is square.
    DrawRect box = {L + 3 * m, L + m + 2 * u, line.bottom + m, line.top - m};
    bool on = !item.setting || (p.*item.setting) != 0;
    // The line that cannot be switched off is filled in the text colour, to set it apart from a
    // ticked one.
    u32 fill = !item.setting ? MenuTextColor : on ? MenuTickedColor : NoFillColor;
    drawColoredRect(box, MenuDepth, view->interactionRect, 2, m / 2, fill, MenuTextColor, &c.renderer->uiColoredRect,
                    c.renderer->halfWindowWidth, c.renderer->halfWindowHeight);
    if (on) {
      // The tick is two strokes meeting at a point a quarter of the box below its centre.
      f32 cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2, q = (box.right - box.left) / 4;
      DrawPoint bottom = {cx, cy - q};
      drawLine(DrawPoint{cx - q, cy}, bottom, MenuDepth, view->interactionRect, MenuTickMarkColor, 3,
               &c.renderer->uiLine2d);
      drawLine(bottom, DrawPoint{cx + q, cy + q}, MenuDepth, view->interactionRect, MenuTickMarkColor, 3,
               &c.renderer->uiLine2d);
    }
    // Clips the label to the visible part of the menu. For a line scrolled right out, bottom ends
    // up at or above top and the text is skipped.
    DrawRect crop = line;
    if (crop.bottom < view->interactionRect.bottom) crop.bottom = view->interactionRect.bottom;
    if (crop.top > view->interactionRect.top) crop.top = view->interactionRect.top;
    TextLayoutResult layout;
    if (crop.bottom < crop.top) {
      drawAlignedText(&layout, makeString(item.label), AnchorLeftCentre,
                      DrawPoint{L + 2 * m + 2 * u, (line.bottom + line.top) / 2}, MenuDepth, &crop, &label,
                      c.renderer);
    }
    // The interaction runs first, so the fixed line handles input like the others; the null test
    // then stops it from writing through a null member pointer.
    if (interactDragArea(&line, view, c.ui) && item.setting) p.*item.setting = !(p.*item.setting);
  }
}

// A height setting's entry row, shown and entered in m or ft.
EditableRowResult heightRow(RowContext& c, const char* title, f64* metres, f64 fallback, const char* icon,
                            const WidgetId& id) {
  // The metres pointer must point at a field inside app->preferences, because its range is looked
  // up by that address.
  u32 units = c.app->preferences.units;
  String titleText = makeString(title);
  String value = formatHeight(*metres, 0.1, units);
  EditableRowResult r = doNumberEntryRow(&titleText, &value, &c.s->editBuffer, &value, KeyboardNumeric, icon != nullptr,
                                         c.ui, c.renderer, c.textInput, &c.s->menu, &id);
  // The icon helper takes a MenuRow, so the two fields it needs are copied out of the entry
  // result.
  if (icon) {
    MenuRow row = {};
    row.layout = r.layout;
    row.visible = r.visible;
    drawIconImage(row, icon, c.renderer, &c.s->menu);
  }
  f64 entered;
  // A blank entry keeps the old height. The fallback applies to other text without a number and is
  // read in the shown unit: 20 means 20 m, or 20 ft stored as 6.096 m.
  if (r.submitted && !isBlankEntry(c.s->editBuffer) && parseEntry(c.s->editBuffer, fallback, &entered)) {
    f64 stored = heightsInFeet(units) ? metresFromFeet(entered) : entered;
    // The range is in metres, so it is applied after the conversion. It works on a copy, and the
    // preference changes just when the value is accepted.
    if (applyPreferenceRange(findPreferenceRange(&c.app->preferences, metres), &stored)) *metres = stored;
  }
  return r;
}

// A button in a row's reserved area is tested before the row, so that a tap
// on it does not also open the row.
bool doReservedButton(RowContext& c, u32 hasIcon, const char* label, f32 depth, const WidgetId& id) {
  // Lays out the place where the menu's next row will go, so this must be called directly before
  // that row is made.
  MenuRowLayout l = layoutMenuRow(hasIcon, 1, &c.s->menu);
  const DrawRect& v = c.s->menu.interactionRect;
  // A row wholly above or below the visible area gets no button.
  if (l.row.top < v.bottom || l.row.bottom > v.top) return false;
  DrawRect area = reservedButtonArea(l, c.app->uiMetrics.doubleRowHeight * 2.2f, c.s->menu.rowMargin);
  return doRowButton(label, area, depth, c, id);
}

void takeoffElevationRow(RowContext& c) {
  Preferences& p = c.app->preferences;
  // The elevation can be edited just while the telemetry line that uses it is switched on.
  if (!p.showAltMSLFromInputtedTakeoffElevation) return;
  // Tapping the button sets the next screen, yet the row is still drawn in this pass so the layout
  // does not jump.
  if (p.developerMode && doReservedButton(c, 0, "CALCULATE FROM ALTIMETER", MenuDepth, WIDGET_ID(0))) {
    c.navigation->push = CalculateTakeoffElevationScreen;
  }
  String title = makeString("Takeoff elevation (MSL)");
  String value = formatHeight(p.inputtedTakeoffElevationM, 0.1, p.units);
  DrawRect note;
  WidgetId id = WIDGET_ID(0);
  EditableRowResult r = doEntryRowField(&title, &value, &c.s->editBuffer, &value, 0, &note, KeyboardNumeric, 0, c.ui,
                                        c.renderer, c.textInput, &c.s->menu, &id);
  f64 entered;
  // Text without a number sets the elevation to 0, while a blank entry leaves it alone. No range
  // is applied here, unlike in heightRow.
  if (r.submitted && !isBlankEntry(c.s->editBuffer) && parseEntry(c.s->editBuffer, 0, &entered)) {
    p.inputtedTakeoffElevationM = heightsInFeet(p.units) ? metresFromFeet(entered) : entered;
  }
}

void adsbRadiusRow(RowContext& c) {
  Preferences& p = c.app->preferences;
  // Metres per shown unit, used both ways: the stored radius is divided by it for display and an
  // entry is multiplied by it. Typing 5 with nautical units stores 5 * 1852 = 9260 m.
  f64 factor = 1000;
  const char* pattern = "@ km";
  if (p.units == UnitsNauticalKnots) {
    factor = 1852;
    pattern = "@ nm";
  } else if (p.units == UnitsImperialFeetPerSecond || p.units == UnitsImperialMilesPerHour) {
    factor = 1609.34;
    pattern = "@ miles";
  }
  String value;
  formatStr(&value, pattern, stringFromDoubleTrimmed(p.adsbAudibleWarningCylinderRadiusM / factor, 3));
  String title = makeString("ADSB audible warning cylinder radius");
  WidgetId id = WIDGET_ID(0);
  EditableRowResult r = doNumberEntryRow(&title, &value, &c.s->editBuffer, &value, KeyboardNumeric, 1, c.ui,
                                         c.renderer, c.textInput, &c.s->menu, &id);
  MenuRow row = {};
  row.layout = r.layout;
  row.visible = r.visible;
  drawIconImage(row, "plane_yellow.png", c.renderer, &c.s->menu);
  f64 entered;
  if (r.submitted && !isBlankEntry(c.s->editBuffer) && parseEntry(c.s->editBuffer, 0, &entered)) {
    f64 metres = entered * factor;
    // Checked in metres, after the conversion, so the limits are the same whichever unit is shown.
    if (applyPreferenceRange(findPreferenceRange(&p, &p.adsbAudibleWarningCylinderRadiusM), &metres)) {
      p.adsbAudibleWarningCylinderRadiusM = metres;
    }
  }
}

// A choice row over a list; the value outside the list reads "Unknown Value (@)".
OptionRowResult choiceRow(RowContext& c, const char* title, u32* value, const String* names, i32 count, u32 hasIcon,
                          const WidgetId& id) {
  String titleText = makeString(title);
  // Prepared on each pass and handed to the row as the text for a value that has no name in the
  // list.
  String unknown;
  formatInt(&unknown, "Unknown Value (@)", (i64)*value);
  OptionRowResult r =
      doChoiceRow(&titleText, &unknown, (i32)*value, &c.s->choice, names, count, hasIcon, c.ui, c.renderer, &c.s->menu, &id);
  // The choice field is shared by all choice rows, so it is read just when this row reports a
  // change.
  if (r.changed) *value = (u32)c.s->choice;
  return r;
}

// Lets the icon helpers draw on a choice row. The tapped field stays 0, so the result must not be
// used to detect taps.
MenuRow rowOf(const OptionRowResult& r) {
  MenuRow row = {};
  row.layout = r.layout;
  row.visible = r.visible;
  return row;
}

void payloadRows(RowContext& c) {
  Preferences& p = c.app->preferences;
  String title = makeString("Payload interface");
  String unknown;
  formatInt(&unknown, "Unknown Value (@)", (i64)p.mostRecentPayloadType);
  String note = makeString("This will be set automatically when you connect a payload");
  WidgetId id = WIDGET_ID(0);
  OptionRowResult r = doOptionSelectorRow(&title, &unknown, &note, (i32)p.mostRecentPayloadType, &c.s->choice,
                                          c.s->payloadKindNames, 4, 1, c.ui, c.renderer, &c.s->menu, &id);
  // Applied before the icons are chosen, so the rest of the section already matches a new
  // selection.
  if (r.changed) p.mostRecentPayloadType = (u32)c.s->choice;
  MenuRow row = rowOf(r);
  switch (p.mostRecentPayloadType) {
    case PayloadKindAurex: drawIconImage(row, "ignition_sphere_icon.png", c.renderer, &c.s->menu); break;
    // Three images are laid over one another in the same icon area.
    case PayloadKindTalvik:
      drawIconImage(row, "talvik_drone.png", c.renderer, &c.s->menu);
      drawIconImage(row, "talvik_back_white.png", c.renderer, &c.s->menu);
      drawIconImage(row, "talvik_front_white.png", c.renderer, &c.s->menu);
      break;
    case PayloadKindNimbril: drawIconImage(row, "nimbril_dropper_icon.png", c.renderer, &c.s->menu); break;
    default: break;
  }

  // Also decides whether the drop rows exist: a payload without a drop icon ends the section here,
  // with neither the clear button nor the persistence entry.
  const char* dropIcon = p.mostRecentPayloadType == PayloadKindAurex    ? "dragon_egg_32.png"
                         : p.mostRecentPayloadType == PayloadKindTalvik ? "bang.png"
                         : p.mostRecentPayloadType == PayloadKindNimbril ? "nimbril_drop.png"
                                                                         : nullptr;
  if (!dropIcon) return;
  if (doReservedButton(c, 1, "CLEAR DROP LOCATIONS", MenuAccessoryDepth, WIDGET_ID(0))) {
    // Clears by resetting the counts, for real and simulated drops in both lists, whichever
    // payload is selected.
    c.app->aurexDrops.realCount = c.app->aurexDrops.simulatedCount = 0;
    c.app->kobaDrops.realCount = c.app->kobaDrops.simulatedCount = 0;
  }
  String persistence = makeString("Drop location persistence");
  String value;
  formatInt(&value, "@ hours", (i64)p.aurexDropLocationPersistenceHours);
  DrawRect note2;
  WidgetId entryId = WIDGET_ID(1);
  EditableRowResult e = doEntryRowField(&persistence, &value, &c.s->editBuffer, &value, 0, &note2, KeyboardNumeric, 1,
                                        c.ui, c.renderer, c.textInput, &c.s->menu, &entryId);
  if (e.visible) {
    const DrawRect& icon = e.layout.icon;
    f32 w = (icon.right - icon.left) / 4, h = (icon.top - icon.bottom) / 4;
    // Insets a quarter on each side to get a centred icon of half the size: an area from 0 to 40
    // becomes 10 to 30.
    DrawRect half = {icon.left + w, icon.right - w, icon.bottom + h, icon.top - h};
    MenuRow dropRow = {};
    dropRow.layout = e.layout;
    dropRow.visible = 1;
    drawMenuRowIcon(dropRow, half, dropIcon, MenuIconDepth, &c.s->menu, c.renderer);
  }
  f64 entered;
  // The tests run left to right: parseEntry has to fill in entered before the range is applied to
  // it. Text without a number counts as 24 hours.
  if (e.submitted && !isBlankEntry(c.s->editBuffer) && parseEntry(c.s->editBuffer, 24, &entered) &&
      applyPreferenceRange(findPreferenceRange(&p, &p.aurexDropLocationPersistenceHours), &entered)) {
    p.aurexDropLocationPersistenceHours = entered;
  }
}

void bindingRows(RowContext& c) {
  Preferences& p = c.app->preferences;
  String title = makeString("App binding profile");
  String unknown;
  formatInt(&unknown, "Unknown Value (@)", (i64)p.bindingsProfile);
  WidgetId id = WIDGET_ID(0);
  OptionRowResult r = doChoiceRow(&title, &unknown, (i32)p.bindingsProfile, &c.s->choice, c.s->bindingProfileNames,
                                  BindingProfileCount, 0, c.ui, c.renderer, &c.s->menu, &id);
  // Profile 0 is the custom one and copies nothing, so switching to it from profile 2 leaves the
  // bindings of profile 2 as the starting point for editing.
  if (r.changed) {
    p.bindingsProfile = (u32)c.s->choice;
    // The whole block, numbers included: a profile is applied as it is.
    if (p.bindingsProfile != 0 && p.bindingsProfile < BindingProfileCount) {
      p.bindings = bindingProfiles[p.bindingsProfile];
    }
  }
  // Read after the choice has been applied, so the row below offers editing or viewing to match
  // the new profile.
  bool custom = p.bindingsProfile == 0;
  String nav = makeString(custom ? "Customize app bindings" : "View app bindings");
  String status = makeString("The app will perform actions based on controller inputs");
  if (doNavigationRow(&nav, &status, 0, c.ui, c.renderer, &c.s->menu).tapped) {
    c.navigation->push = custom ? CustomizeAppBindsScreen : ViewAppBindsScreen;
  }
}

// Flips the value itself and returns whether it did so, which lets relayRow use it with a
// throwaway flag. A value other than 0 counts as on and becomes 0 when tapped. The row is copied
// to out for callers that add an icon; out may be null.
bool toggleRow(RowContext& c, const char* title, const char* description, u32* value, u32 hasIcon, MenuRow* out) {
  String t = makeString(title);
  String d = makeString(description);
  MenuRow row = doCheckboxRow(&t, description ? &d : nullptr, hasIcon, *value, c.ui, c.renderer, &c.s->menu);
  if (out) *out = row;
  if (row.tapped) *value = *value == 0 ? 1 : 0;
  return row.tapped != 0;
}

void hudRows(RowContext& c) {
  Preferences& p = c.app->preferences;
  toggleRow(c, "Always show orientation on HUD",
            "The pitch circles will always overlay the video feed, even when you aren't moving the gimbal",
            &p.alwaysShowHUD, 0, nullptr);
  MenuRow row;
  toggleRow(c, "Always show camera controls", "Camera controls sidebar will always be visible",
            &p.alwaysShowCameraControlSidebar, 1, &row);
  // This icon is drawn from shapes rather than an image, so it has to be skipped by hand when the
  // row is out of view.
  if (row.visible) {
    const DrawRect& icon = row.layout.icon;
    f32 h = icon.top - icon.bottom;
    f32 cx = (icon.left + icon.right) / 2, cy = (icon.bottom + icon.top) / 2;
    const PanZoomView& view = c.s->menu;
    // A square whose corner radius is half its side is a circle. For an icon 30 high, the inner
    // mark has radius 4 and the disc behind it radius 10.
    f32 r = h / 7.5f;
    drawColoredRect(DrawRect{cx - r, cx + r, cy - r, cy + r}, MenuIconMarkDepth, view.interactionRect, 1, r,
                    ToggleMarkColor, ToggleLightColor, &c.renderer->uiColoredRect, c.renderer->halfWindowWidth,
                    c.renderer->halfWindowHeight);
    r = h / 3;
    // Drawn second but at a different depth from the mark, so the two stay separate layers.
    drawColoredRect(DrawRect{cx - r, cx + r, cy - r, cy + r}, MenuIconDepth, view.interactionRect, 0, r,
                    ToggleLightColor, NoOutlineColor, &c.renderer->uiColoredRect, c.renderer->halfWindowWidth,
                    c.renderer->halfWindowHeight);
  }
  toggleRow(c, "No minimap", "When the video feed is maximized, the minimap will not be displayed above it",
            &p.hideMinimap, 0, nullptr);
}

void versionRow(RowContext& c) {
  PanZoomView* view = &c.s->menu;
  String title = makeString("App version");
  String version = makeString(ProductVersionText);
  WidgetId id = WIDGET_ID(0);
  MenuRow row = doSelectableRow(&title, &version, c.app->uiMetrics.doubleRowHeight, 0, c.ui, c.renderer, view, &id);
  // The build details below are needed just while the row is open.
  if (!row.tapped) return;
  u8 bytes[1000];
  ByteWriter w = makeByteWriter(bytes, sizeof bytes);
  DateTime built = dateTimeFromMilliseconds(BuildDateMsSince1601);
  String line;
  // One String is reused for the three parts: each is written into the buffer before the next
  // replaces it.
  formatCStr(&line, "Commit hash: @", BuildCommitHash);
  writeStringRef(&line, &w);
  formatIntIntIntInt(&line, "\nCompilation time: @/@/@ @", built.year, built.month, built.day, built.hour);
  writeStringRef(&line, &w);
  formatCStrCStr(&line, ":@:@ GMT", built.minuteText, built.secondText);
  writeStringRef(&line, &w);
  f32 m = view->rowMargin;
  // Covers the area opened under the row, from the row's bottom edge down to the separator.
  DrawRect box = {row.layout.row.left + 1.5f * m, row.layout.row.right - 1.5f * m, row.separator.y,
                  row.layout.row.bottom};
  TextStyle style = menuTextStyle(view);
  TextLayoutResult layout;
  drawWrappedText(&layout, &w, AnchorLeftCentre, MenuDepth, &box, &view->interactionRect, &style, 0, 0,
                  DrawPoint{0, 0}, c.renderer->fontMetrics, &c.renderer->sdfText, &c.renderer->uiColoredRect,
                  c.renderer->halfWindowWidth, c.renderer->halfWindowHeight);
}

void downloadRow(RowContext& c) {
  const String& host = c.app->preferences.makerWebServer;
  String title = makeString("Download latest version");
  String url;
  // Without a host the row shows an explanation in place of an address, and a tap opens nothing.
  if (host.length) formatStr(&url, "https://@/downloads/svflight/latest/", host);
  else url = makeString("No download page: the maker's web server is not set");
  // The row call stands first in the condition so that it is drawn even when no host is set.
  if (doNavigationRow(&title, &url, 0, c.ui, c.renderer, &c.s->menu).tapped && host.length) openExternalLink(url);
}

void deviceNameRow(RowContext& c) {
  // A reference, so the assignment at the end renames the relay client directly.
  String& name = c.app->relayClient.deviceName;
  String title = makeString("Tablet/Computer name");
  String hint = makeString("Enter a unique name for this tablet/computer");
  WidgetId id = WIDGET_ID(0);
  EditableRowResult r = doNumberEntryRow(&title, &name, &c.s->editBuffer, &hint, KeyboardFull, 0, c.ui, c.renderer,
                                         c.textInput, &c.s->menu, &id);
  if (!r.submitted) return;
  // Submitting an empty name goes back to the default one, so the name can be reset by clearing
  // it.
  name = c.s->editBuffer.length ? c.s->editBuffer : defaultDeviceName(c.platform->biosProduct, c.app->installationId);
}

void relayRow(RowContext& c) {
  Preferences& p = c.app->preferences;
  MenuRow row;
  // The port doubles as the on/off state, so there is no separate flag to keep in step with it.
  if (p.relayModePort == 0) {
    // A stand-by flag for toggleRow to flip. It is discarded afterwards; setting the port is what
    // switches relaying on, and the next pass shows the settings row.
    u32 off = 0;
    if (toggleRow(c, "Enable MAVLink relaying", "Act as a relay between the flight controller and another GCS", &off,
                  1, &row)) {
      p.relayModePort = RelayMavlinkPort;
    }
  } else {
    String title = makeString("MAVLink relaying settings");
    row = doNavigationRow(&title, &c.app->mavlinkListenerSocket.status, 1, c.ui, c.renderer, &c.s->menu);
    if (row.tapped) c.navigation->push = RelaySettingsScreen;
  }
  // Both branches above fill in row before the icon is drawn on it.
  drawIconImage(row, "share.png", c.renderer, &c.s->menu);
}

bool elevationKnownAtTakeoff(const Application* app) {
  LngLat takeoff = {app->preferences.simulatorTakeoffLongitude, app->preferences.simulatorTakeoffLatitude};
  // The same -10000 is handed in as the answer for "no data" and compared with the result, so the
  // two numbers must stay equal.
  return getElevation(&app->elevationMaps, &takeoff, -10000) != -10000;
}

void simulatorRow(RowContext& c) {
  Application* app = c.app;
  MenuRow row;
  String title = makeString("Enable simulator");
  // The cases are tested in order of priority. A running simulator comes first, so its settings
  // stay reachable even if one of the later conditions becomes true.
  if (app->simulatorOn) {
    String nav = makeString("Simulator settings");
    String status = makeString("Simulator running. DO NOT POWER THE DRONE ON. Restart the app to stop the simulator.");
    String notice = simulatorNotice(&app->simulatedDrone, &app->simulatorSocket, app->preferences.units);
    // A notice from the simulator replaces the standing warning; missing elevation data does so
    // just when there is no notice.
    if (notice.length) {
      status = notice;
    } else if (!elevationKnownAtTakeoff(app)) {
      // While parseIndex is 0 or more, the elevation maps' own status text is shown instead of the
      // statement that there is no data.
      status = app->elevationMaps.parseIndex >= 0 ? app->elevationMaps.statusText
                                                  : makeString("No elevation data at simulated takeoff location");
    }
    row = doNavigationRow(&nav, &status, 1, c.ui, c.renderer, &c.s->menu);
    if (row.tapped) c.navigation->push = SimulatorSettingsScreen;
  } else if (c.platform->input.gamePad.holdFlag) {
    String value = makeString("Run the simulator on the other app. Not here.");
    // A label row cannot be tapped, so the simulator cannot be switched on from here in this case
    // or the next.
    row = doLabelValueRow(&title, &value, 1, c.renderer, &c.s->menu);
  } else if (app->drone.vehicle.lastMessageTime != 0) {
    // Any message time other than 0 blocks the simulator, so a drone heard once and then silent
    // still counts.
    String value = makeString("You can't run the simulator if the drone is on. Power the drone off and restart the app.");
    row = doLabelValueRow(&title, &value, 1, c.renderer, &c.s->menu);
  } else {
    // Switches the simulator on directly. From the next pass the first branch takes over, and it
    // has no row for switching it off.
    toggleRow(c, "Enable simulator",
              c.platform->input.gamePad.padKind == ControllerNone ? "You should connect a controller first"
                                                                   : "The app will run a simple drone simulation",
              &app->simulatorOn, 1, &row);
  }
  // Three images share this icon area; the arrow gets a depth of its own, apart from the two drawn
  // after it.
  drawMenuRowIcon(row, row.layout.icon,
                  app->preferences.droneColor == 1 ? "yellow_arrow_head_96.png" : "red_arrow_head_96.png",
                  MenuIconTopDepth, &c.s->menu, c.renderer);
  drawIconImage(row, "helipad.png", c.renderer, &c.s->menu);
  drawIconImage(row, "return_point.png", c.renderer, &c.s->menu);
}

void buildNames(String* out, const char* const* names, i32 count) {
  for (i32 i = 0; i < count; ++i) out[i] = makeString(names[i]);
}

// Compares the whole key, case included, and returns null when no descriptor has it.
const PreferenceDescriptor* descriptorOf(const char* key) {
  for (const PreferenceDescriptor& d : preferenceDescriptors) {
    if (strcmp(d.key, key) == 0) return &d;
  }
  return nullptr;
}

void buildNamesOf(String* out, const char* key, i32 count) {
  const PreferenceDescriptor* d = descriptorOf(key);
  // Copies nothing unless the descriptor has at least count names, which prevents reading past the
  // end of its table.
  if (d && d->valueNames && (i32)d->valueNameCount >= count) buildNames(out, d->valueNames, count);
}

}  // namespace

// ---- The screen -----------------------------------------------------------------------

void SettingsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                    u8* scratch) {
  ProfilingScope region(SettingsScreenRegion);
  SettingsScreenState* s = screenState<SettingsScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    // The names are built when beginMenuScreen reports a fresh start and stay in the screen state
    // for later passes. Each count has to agree with the one given to the row that shows the list,
    // such as 5 for "Units" here and in the choice row below.
    buildNamesOf(s->unitNames, "Units", 5);
    buildNamesOf(s->latLngFormatNames, "Lat/Lng format", 3);
    buildNamesOf(s->droneColourNames, "Drone color", 2);
    buildNamesOf(s->payloadKindNames, "Most recent payload type", 4);
    // Must cover the same number of names as BindingProfileCount, which bindingRows passes to its
    // row.
    buildNamesOf(s->bindingProfileNames, "Bindings profile", 6);
  }
  // Filled by position, so the values must follow the order of the fields in RowContext.
  RowContext c = {s, platform, ui, renderer, app, navigation, textInput, interfaceNow()};
  Preferences& p = app->preferences;

  fileReportRows(c);
  if (doSharingPermissionsRow(&app->relayState, &p, c.now, ui, renderer, &s->menu)) {
    navigation->push = SharingPermissionsScreen;
  }
  telemetryRow(c);
  // Comes after the telemetry checklist, so ticking the inputted takeoff elevation there reveals
  // this row in the same pass.
  takeoffElevationRow(c);
  heightRow(c, "Low altitude warning (AGL)", &p.lowAltitudeWarningM, 20, "low_altitude_warning.png", WIDGET_ID(0));
  // Tests the lowest bit alone; other bits in the field do not bring up the row.
  if (p.mostRecentRangefinderEquipment & 1) {
    heightRow(c, "Rangefinder obstacle warning", &p.rangefinderObstacleWarningM, 20, nullptr, WIDGET_ID(0));
  }
  heightRow(c, "Airspace indicator altitude (AGL)", &p.airspaceIndicatorAltitudeM, 120, "airspace_indicator.png",
            WIDGET_ID(0));
  heightRow(c, "ADSB audible warning cylinder altitude (MSL)", &p.adsbAudibleWarningCylinderAltitudeMMSL, 0,
            "plane_yellow.png", WIDGET_ID(0));
  adsbRadiusRow(c);
  // The choice is applied inside choiceRow, so the icon drawn next already has the new colour.
  OptionRowResult colour = choiceRow(c, "Drone icon color", &p.droneColor, s->droneColourNames, 2, 1, WIDGET_ID(0));
  drawIconImage(rowOf(colour),
                p.droneColor == 1 ? "yellow_arrow_head_96_4_circles.png" : "red_arrow_head_96_4_circles.png", renderer,
                &s->menu);
  payloadRows(c);
  // The height rows above have already been formatted, so they switch to a newly chosen unit on
  // the next pass.
  choiceRow(c, "Units", &p.units, s->unitNames, 5, 0, WIDGET_ID(0));
  choiceRow(c, "Lat/Lng format", &p.latLngFormat, s->latLngFormatNames, 3, 0, WIDGET_ID(0));
  bindingRows(c);
  hudRows(c);
  versionRow(c);
  downloadRow(c);
  String sounds = makeString("Warning sounds");
  String soundsStatus = makeString("Familiarize yourself with the different sounds the app makes");
  if (doNavigationRow(&sounds, &soundsStatus, 0, ui, renderer, &s->menu).tapped) navigation->push = TestSoundsScreen;
  deviceNameRow(c);
  relayRow(c);
  simulatorRow(c);
  // The rows that depend on this flag are drawn earlier, so a change to it shows there on the next
  // pass.
  toggleRow(c, "Development mode", "Enables in-development features", &p.developerMode, 0, nullptr);
  // Closes the menu opened by beginMenuScreen, so new rows belong above this call.
  endScrollMenu(ui, renderer, &s->menu);
}
