// The Fly Screen's waypoint mission settings and transect settings panels,
// with the camera coverage rows that tie overlap, speed, photo interval and
// transect spacing together. Every row reads its setting in the frame it is
// drawn and writes a change straight back.
#include <cmath>
#include <cstring>

#include "Foundation/DisplayUnits.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/PlanarGeometry.h"
#include "Foundation/Quaternion.h"
#include "Foundation/TextParsing.h"
#include "Mission/MissionStats.h"
#include "Mission/TransectRegion.h"
#include "App/Application.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"
#include "Screens/FlyScreen/FlyScreenMissionSettings.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Builds the waypoint and transect settings panels afresh each frame, between beginScrollMenu and
// endScrollMenu. A Panel carries the frame's pointers through small row helpers; a picked choice
// is stored at once, while a committed number goes through the shared entry text and
// applyMissionEntry together with a MissionEntryContext. In the transect panel that context also
// holds working speed and photo interval, which the coverage rows read and may raise before they
// return to the preferences at the end. Heading choices are first built as a list and then matched
// against the stored mode and the value the vehicle reports, so the row shows what is in force.
static const char widgetSourceFile[] = "Screens/FlyScreen/FlyScreenMissionSettings";

namespace {

constexpr f32 SettingsIconDepth = 0.705f;

// A NaN fails both comparisons and comes back unchanged, so a caller that can hold one tests for
// it first, as the field of view limits do.
f64 clampTo(f64 v, f64 low, f64 high) { return v < low ? low : v > high ? high : v; }

String settingDegreesText(f64 v, u32 decimals) {
  String s;
  formatStrCStr(&s, "@@", stringFromDoubleTrimmed(v, decimals), "°");
  return s;
}

// Takes a fraction and shows a whole percentage: 0.704 becomes 70.4 and reads 70%. A negative
// fraction keeps its sign.
String settingPercentText(f64 fraction) {
  String s;
  formatInt(&s, "@%", roundHalfAwayFromZero(fraction * 100));
  return s;
}

String unknownValueText(i64 v) {
  String s;
  formatInt(&s, "Unknown Value (@)", v);
  return s;
}

// The drone's heading in degrees, the custom heading's placeholder.
f64 droneHeadingDegrees(const Application* app) { return (f64)app->drone.vehicle.yaw * RadiansToDegrees; }

// The limit of 16 is longer than the 12 characters of the name, so the comparison includes its
// terminator and a longer name with the same beginning does not match. Null means no such entry is
// tracked; the heading options then carry a null parameter, and picking one stores only the mode.
ParameterRecord* findYawModeParameter(Drone* drone) {
  for (i32 i = 0; i < Px4TrackedIntegerCount; ++i) {
    if (strncmp(px4TrackedIntegerNames[i], "MPC_YAW_MODE", 16) == 0) return &drone->px4.integerParameters[i];
  }
  return nullptr;
}

// Holds borrowed pointers for one panel's drawing in one frame, so it lives on the stack of the
// panel function and must not outlast it. Both panel functions fill it by position, so a change in
// the field order has to be made there too.
struct Panel {
  FlyScreenState* s;
  Application* app;
  UiState* ui;
  TextInputState* input;
  RendererInterface* renderer;
  PanZoomView* view;
  i64 now;
};

// A number entry row; true in the frame the pilot commits the text, which
// is then in the screen's entry text.
EditableRowResult settingEntryRow(Panel* p, const char* title, const String& value, const String& hint, const String& note,
                           u32 hasIcon, const WidgetId& id) {
  String t = makeString(title), v = value, h = hint, n = note;
  // One entry text on the screen state serves the entry rows of both panels. A caller therefore
  // applies a submitted entry straight after its row, before another row can use the text.
  return doEditableRow(&t, &v, &p->s->entryText, &h, &n, KeyboardNumeric, hasIcon, p->ui, p->renderer, p->input,
                       p->view, &id);
}

// The index picked in a choice row this frame, -1 when none.
i32 settingChoiceRow(Panel* p, const char* title, const String& unlisted, i32 current, const String* options, i32 count,
              u32 hasIcon, const WidgetId& id, OptionRowResult* out = nullptr) {
  String t = makeString(title), u = unlisted;
  OptionRowResult r = doChoiceRow(&t, &u, current, &p->s->settingsChoice, options, count, hasIcon, p->ui, p->renderer,
                                  p->view, &id);
  // The caller gets the row's layout and visibility even when nothing was picked, because the
  // heading rows draw their icon in either case.
  if (out) *out = r;
  i32 picked = p->s->settingsChoice;
  // The range check lets callers use the result directly as an index into the options they passed.
  // Anything outside 0 to count - 1 counts as no pick.
  return r.changed && picked >= 0 && picked < count ? picked : -1;
}

void settingLabelRow(Panel* p, const char* title, const String& value) {
  String t = makeString(title), v = value;
  doLabelValueRow(&t, &v, 0, p->renderer, p->view);
}

// Speed and interval are copied, while preferences, editor and maps are reached through pointers
// to the live objects. A change to a working copy is therefore not in the preferences until
// someone writes it back, which the transect panel does after its last row.
MissionEntryContext entryContext(Application* app) {
  MissionEntryContext c = {};
  c.preferences = &app->preferences;
  c.editor = &app->missionEditor;
  c.maps = &app->elevationMaps;
  c.droneHeading = droneHeadingDegrees(app);
  c.workingSpeed = app->preferences.waypointMissionCruiseSpeedMS;
  c.workingInterval = app->preferences.photoIntervalS0ForSingle;
  return c;
}

void applyEntry(Panel* p, u32 entry, MissionEntryContext* c) { applyMissionEntry(entry, &p->s->entryText, c); }

// The icon square's glyphs of the snap rows: three filled squares for the
// ground, three short marks for the takeoff location.
void drawSnapGlyph(const DrawRect& icon, bool squares, Panel* p) {
  f32 w = icon.right - icon.left, h = icon.top - icon.bottom;
  // The negated comparisons also turn away NaN sizes, not just empty icons.
  if (!(w > 0) || !(h > 0)) return;
  // Seven cells give three marks with equal gaps and margins. An icon 70 wide has cells of 10,
  // with marks at 10 to 20, 30 to 40 and 50 to 60. Squares are one cell high, the short marks a
  // third of a cell.
  f32 cell = w / 7;
  for (i32 i = 0; i < 3; ++i) {
    f32 x = icon.left + cell * (1 + 2 * i);
    DrawRect r = squares ? DrawRect{x, x + cell, icon.bottom + h / 2 - cell / 2, icon.bottom + h / 2 + cell / 2}
                         : DrawRect{x, x + cell, icon.bottom + h / 2 - cell / 6, icon.bottom + h / 2 + cell / 6};
    drawColoredRect(r, SettingsIconDepth, p->view->interactionRect, 0, 0, MenuTextColor, MenuTextColor,
                    &p->renderer->uiColoredRect, p->renderer->halfWindowWidth, p->renderer->halfWindowHeight);
  }
}

void snapAltitudeRows(Panel* p) {
  Preferences* pr = &p->app->preferences;
  u32 units = pr->units;
  i32 mode = (i32)pr->waypointSnapAltitudeMode;
  i32 picked = settingChoiceRow(p, "Snap altitude mode", unknownValueText(mode), mode, p->s->snapAltitudeNames, 3, 0,
                         WIDGET_ID(0));
  // The local mode follows the pick, so the entry rows below already match the new mode in this
  // frame.
  if (picked >= 0) pr->waypointSnapAltitudeMode = (u32)picked, mode = picked;
  const char* note = "Double-check your mission in the side view after adjusting this";
  MissionEntryContext c = entryContext(p->app);
  // Mode 0 shows the ground entry, mode 1 the takeoff entry and mode 2 both. With another stored
  // value neither appears, and the choice row has the unknown value text to show instead.
  if (mode == 0 || mode == 2) {
    EditableRowResult r = settingEntryRow(p, "Snap altitude above ground level",
                                   formatAltitude(pr->waypointSnapAltitudeAboveGroundLevelM, units),
                                   formatAltitude(0, units), makeString(note), 1, WIDGET_ID(0));
    if (r.visible) drawSnapGlyph(r.layout.icon, true, p);
    if (r.submitted) applyEntry(p, MissionEntrySnapAboveGround, &c);
  }
  if (mode == 1 || mode == 2) {
    // Height above takeoff depends on where takeoff is assumed to be. When the editor's reference
    // comes from the first waypoint or from the drone, the title tells the pilot so; any other
    // source gets the plain title.
    u32 source = p->app->missionEditor.referenceSource;
    const char* title = source == ReferenceSourceFirstWaypoint
                            ? "Snap altitude above takeoff location (assuming takeoff at waypoint 1)"
                        : source == ReferenceSourceDrone
                            ? "Snap altitude above takeoff location (assuming takeoff at drone's current location)"
                            : "Snap altitude above takeoff location";
    EditableRowResult r = settingEntryRow(p, title, formatAltitude(pr->waypointSnapAltitudeAboveTakeoffLocationM, units),
                                   formatAltitude(0, units), makeString(note), 1, WIDGET_ID(0));
    if (r.visible) drawSnapGlyph(r.layout.icon, false, p);
    if (r.submitted) applyEntry(p, MissionEntrySnapAboveTakeoff, &c);
  }
}

// The cosine is in x and the sine in y, the same form that headingOnMap returns and
// drawImageAnchored takes, so the result can turn an image directly.
DrawPoint64 mapRotation(const Application* app) {
  return DrawPoint64{app->flyScreenMapView.rotationCos, app->flyScreenMapView.rotationSin};
}

// A heading seen on the map as an image rotation (cos, sin): the image's up
// turned onto the screen direction of that heading on the map (north up and
// headings clockwise while the map is not turned).
DrawPoint64 headingOnMap(f64 headingDegrees, DrawPoint64 map) {
  f64 h = headingDegrees / RadiansToDegrees;
  // This is the map's angle minus the heading, written with the angle difference formulas. On an
  // unturned map (1, 0), heading 90 gives (0, -1); an image's up then points along (1, 0), to the
  // right, which is east.
  return DrawPoint64{map.x * std::cos(h) + map.y * std::sin(h), map.y * std::cos(h) - map.x * std::sin(h)};
}

void drawHeadingIcon(const DrawRect& icon, f64 heading, const char* image, Panel* p) {
  f32 w = icon.right - icon.left;
  // A heading that is not finite stands for an option without a fixed direction, such as "Towards
  // Home", and leaves the icon square without an arrow.
  if (!(w > 0) || !std::isfinite(heading)) return;
  DrawPoint64 r = headingOnMap(heading, mapRotation(p->app));
  drawImageAnchored(rectCenter(icon), SettingsIconDepth, AnchorCentre, r, w, p->view->interactionRect, 0, findImageAsset(image),
                    &p->renderer->uiTextured2d, p->renderer);
}

// ---- Waypoint mission settings ------------------------------------------------

void droneHeadingRows(Panel* p) {
  Application* app = p->app;
  Preferences* pr = &app->preferences;
  DroneHeadingOption options[DroneHeadingOptionCapacity];
  // The list is rebuilt in each frame because its labels and previews contain the current zigzag
  // and custom headings, and its length depends on the firmware type. An index into it is only
  // good for this frame; the lasting choice is kept as mode, parameter and value.
  i32 count = buildDroneHeadingOptions(options, pr->mostRecentFlightControllerFirmwareType,
                                       pr->transectZigZagHeadingDegrees,
                                       pr->waypointMissionCustomDroneHeadingDegreesFromNorth,
                                       findYawModeParameter(&app->drone));
  i32 shown = findShownHeadingOption(options, count, pr->waypointMissionDroneHeadingMode, &p->s->headingChoice,
                                     p->now);
  String names[DroneHeadingOptionCapacity];
  for (i32 i = 0; i < count; ++i) names[i] = options[i].label;
  OptionRowResult row;
  i32 picked = settingChoiceRow(p, "Drone Heading", makeString("Unknown"), shown, names, count, 1, WIDGET_ID(0), &row);
  if (picked >= 0) {
    const DroneHeadingOption* o = &options[picked];
    pr->waypointMissionDroneHeadingMode = (u32)o->mode;
    // The pick is remembered as well as stored, because several options can share mode 0. Until
    // the vehicle reports the new value, findShownHeadingOption uses this record to keep the
    // picked option on display.
    p->s->headingChoice = DroneHeadingChoice{(u32)o->mode, o->parameter, o->value};
    // Only an option backed by a vehicle parameter asks for a change on the vehicle. The others
    // are fully described by the stored mode.
    if (o->parameter) setWantedParameterValue(o->parameter, o->value, p->now);
    shown = picked;
  }
  if (row.visible && shown >= 0) {
    drawHeadingIcon(row.layout.icon, options[shown].preview, "red_arrow_head_96_4_circles.png", p);
  }
  // The stored mode is read again here, so picking the custom option opens its entry row in the
  // same frame. The drone's present heading serves as the hint, not as the value.
  if (pr->waypointMissionDroneHeadingMode == 5) {
    f64 drone = droneHeadingDegrees(app);
    EditableRowResult r = settingEntryRow(p, "Custom Drone Heading",
                                   settingDegreesText(pr->waypointMissionCustomDroneHeadingDegreesFromNorth, 6),
                                   settingDegreesText(drone, 6), emptyString(), 0, WIDGET_ID(0));
    if (r.submitted) {
      MissionEntryContext c = entryContext(app);
      applyEntry(p, MissionEntryCustomHeading, &c);
    }
  }
}

}  // namespace

// ---- Rules ----------------------------------------------------------------------

i32 buildDroneHeadingOptions(DroneHeadingOption* out, u32 firmware, f64 zigZagDegrees, f64 customHeading,
                             ParameterRecord* yawMode) {
  // The caller's array needs room for ten entries: firmware type 1 yields five parameter options
  // plus the five common ones, any other type yields six in total. The count returned is the
  // number filled.
  i32 n = 0;
  auto add = [&](String label, i32 mode, ParameterRecord* parameter, f64 value, f64 preview) {
    out[n++] = DroneHeadingOption{label, mode, parameter, value, preview};
  };
  if (firmware == 1) {
    const char* names[5] = {"Toward next waypoint", "Towards Home", "Away from Home", "Along trajectory",
                            "Hold Heading"};
    // These five share mode 0 and differ only in the parameter value, 0 to 4, which is the
    // position in the names above. Reordering the names would change what gets sent to the
    // vehicle.
    for (i32 i = 0; i < 5; ++i) add(makeString(names[i]), 0, yawMode, i, NAN);
  } else {
    add(makeString("System default"), 0, nullptr, 0, NAN);
  }
  ZigZagHeadings z = zigZagHeadings(zigZagDegrees);
  String s;
  formatIntCStr(&s, "Transect zigzag direction (@@)", z.z, "°");
  // The direction options are listed in the order of modes 1, 3, 2, 4, so a list index is not a
  // mode. With the single system default in front, index 2 is mode 3; callers must read the mode
  // from the option.
  add(s, 1, nullptr, 0, (f64)z.z);
  formatIntCStr(&s, "Away from transect zigzag direction (@@)", z.z180, "°");
  add(s, 3, nullptr, 0, (f64)z.z180);
  formatIntCStr(&s, "Along transects (@@)", z.z90, "°");
  add(s, 2, nullptr, 0, (f64)z.z90);
  formatIntCStr(&s, "Along transects (@@)", z.z270, "°");
  add(s, 4, nullptr, 0, (f64)z.z270);
  formatStrCStr(&s, "Custom (@@)", stringFromDoubleTrimmed(customHeading, 6), "°");
  // An infinite heading is turned into NAN too, so the preview has one mark for "no direction"
  // throughout the list.
  add(s, 5, nullptr, 0, std::isfinite(customHeading) ? customHeading : NAN);
  return n;
}

// Looks first for an option that the vehicle's state confirms, then falls back on the pilot's last
// pick while that is still pending. An option without a parameter is settled by its mode alone. A
// result of -1 means no option can be shown as current, so callers must check it before indexing.
i32 findShownHeadingOption(const DroneHeadingOption* o, i32 count, u32 storedMode, const DroneHeadingChoice* last,
                           i64 now) {
  for (i32 i = 0; i < count; ++i) {
    if ((u32)o[i].mode != storedMode) continue;
    ParameterRecord* r = o[i].parameter;
    if (!r) return i;
    // Looking for a match is also what asks for the parameter, so the row can settle on an option
    // once the vehicle has answered.
    requestParameterRead(r, now);
    bool reported = r->receiveTime != 0 && r->currentValue == o[i].value;
    // A time of 0 means nothing was received or nothing is wanted. Suppose the vehicle reports 3
    // and the pilot has just wanted 4: option 3 fails here and option 4 fails the reported test,
    // so neither is confirmed, and the last pick decides below.
    bool wantedAgrees = r->wantedTime == 0 || r->wantedValue == o[i].value;
    if (reported && wantedAgrees) return i;
  }
  // A choice the vehicle never took does not stand for its value.
  if (last->parameter && last->parameter->wishFailed != ParameterWishNotFailed) return -1;
  // Mode, parameter and value must all agree, since the mode alone would match the first of the
  // five parameter options whichever one was picked.
  for (i32 i = 0; i < count; ++i) {
    if ((u32)o[i].mode == last->mode && o[i].parameter == last->parameter && o[i].value == last->value) return i;
  }
  return -1;
}

// ---- Panels -------------------------------------------------------------------

void drawWaypointSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now) {
  PanZoomView* view = &s->waypointSettingsMenu;
  Panel p = {s, app, ui, input, renderer, view, now};
  Preferences* pr = &app->preferences;
  u32 units = pr->units;
  // The rows that follow take their place from the view's row cursor, so the scroll menu has to be
  // opened before the first row and closed after the last. Their order in the code is their order
  // on the panel.
  beginScrollMenu(&rect, platform, renderer, view);

  MissionStats stats = {};
  calculateMissionStats(&stats, &app->missionEditor, &app->drone.vehicle, pr);
  // The bound keeps the conversion to microseconds within 64 bits: 1e12 seconds become 1e18, below
  // the limit of about 9.2e18. Without it, converting a huge or infinite duration to an integer
  // would be undefined.
  bool timeKnown = std::isfinite(stats.durationSeconds) && std::fabs(stats.durationSeconds) < 1e12;
  settingLabelRow(&p, "Estimated mission duration",
           timeKnown ? formatDuration((i64)(stats.durationSeconds * 1e6)) : makeString("Unknown"));
  String spheres;
  // A negative count means the number could not be worked out, which is different from a mission
  // that needs 0 spheres.
  if (stats.dropCount >= 0) formatInt(&spheres, "@ spheres", stats.dropCount);
  else spheres = makeString("Unknown");
  settingLabelRow(&p, "Estimated number of ignition spheres required", spheres);
  settingLabelRow(&p, "Average Ignition Spacing", std::isfinite(stats.averageDropSpacing)
                                               ? formatAltitude(stats.averageDropSpacing, units)
                                               : makeString("Unknown"));

  MissionEntryContext c = entryContext(app);
  String note;
  // The drop period gets the same bound as the duration before its conversion to microseconds; a
  // value outside it is shown as a zero duration in the note.
  f64 period = pr->aurexMaxDropPeriodS;
  formatStr(&note,
            "Aurex will drop one sphere every @ at its slowest rate. Increase cruise speed to allow for larger drop "
            "spacing.",
            formatDuration(std::isfinite(period) && std::fabs(period) < 1e12 ? (i64)(period * 1e6) : 0));
  // A zero formatted in the pilot's units serves as the hint, which shows which unit the entry is
  // in. The other distance and speed entries do the same.
  EditableRowResult r = settingEntryRow(&p, "Desired Ignition Spacing", formatAltitude(pr->aurexDropSpacingM, units),
                                 formatAltitude(0, units), note, 0, WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryIgnitionSpacing, &c);
  r = settingEntryRow(&p, "Cruise speed", formatSpeed(pr->waypointMissionCruiseSpeedMS, units),
               formatSpeed(0, units), emptyString(), 0, WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryCruiseSpeed, &c);
  snapAltitudeRows(&p);
  r = settingEntryRow(&p, "Acceptance radius", formatAltitude(pr->waypointCurveRangeM, units), formatAltitude(0, units),
               makeString("The distance from the waypoint at which the drone will start cutting the corner towards "
                          "the next segment"),
               0, WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryAcceptanceRadius, &c);
  i32 path = (i32)pr->verticalFlightPathToFirstWaypoint;
  i32 picked = settingChoiceRow(&p, "Vertical flight path to first waypoint", unknownValueText(path), path,
                         s->verticalPathNames, 2, 0, WIDGET_ID(0));
  if (picked >= 0) pr->verticalFlightPathToFirstWaypoint = (u32)picked;
  droneHeadingRows(&p);
  String limit;
  formatInt(&limit, "@ waypoints", pr->maxNumberOfWaypointsToUpload);
  r = settingEntryRow(&p, "Max number of waypoints to upload", limit, limit,
               makeString("Use this if you've planned a long mission, and only want to do the first part of it"), 0,
               WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryWaypointLimit, &c);
  endScrollMenu(ui, renderer, view);
}

namespace {

// Angles are in degrees and the interval in seconds. A minimum interval of 0 makes coverageRows
// leave out the along-transect overlap and the photo interval.
struct PlanningCamera {
  String name;
  f64 horizontalFov, verticalFov, minimumInterval;
};

// The zig-zag dial: its heading set by a pointer held on it, read in map
// orientation, and the compass with the heading's line figure.
void zigZagDialRow(Panel* p) {
  Preferences* pr = &p->app->preferences;
  PanZoomView* view = p->view;
  // The label drops the fraction instead of rounding, so 44.9 reads as 44. It is drawn before the
  // pointer is handled, so a drag shows in the text one frame later than in the arrow.
  String value = settingDegreesText(std::trunc(pr->transectZigZagHeadingDegrees), 0);
  settingLabelRow(p, "Zigzag heading", value);
  // The dial's diameter is five text lines, but at most half the content width, so it still fits
  // on a narrow panel.
  f32 dial = std::fmin(5 * p->app->uiMetrics.lineHeight, (f32)(view->content.right - view->content.left) / 2);
  // The extra height is the margin around the dial: a diameter of 100 gives a row of 210, with 55
  // free above and below.
  f64 height = 2.1 * dial;
  DrawPoint top = worldToScreen(DrawPoint64{view->content.left, view->rowCursor}, view);
  DrawPoint bottom = worldToScreen(DrawPoint64{view->content.right, view->rowCursor - height}, view);
  // The cursor moves before the test for a dial scrolled out of view. If the early return came
  // first, the rows below would jump up whenever the dial left the visible area.
  view->rowCursor -= height;
  DrawRect area = {top.x, bottom.x, bottom.y, top.y};
  DrawPoint centre = rectCenter(area);
  f32 radius = dial / 2 * (f32)(view->scale > 0 ? view->scale : 1);
  if (area.top < view->interactionRect.bottom || area.bottom > view->interactionRect.top) return;
  WidgetId id = WIDGET_ID(0);
  PointerInteraction in = interactClippedCircle(centre, radius, &view->interactionRect, 1, p->ui, &id);
  if (in.down && in.primaryPointer >= 0 && in.primaryPointer < (i32)PointerSlotCount) {
    const PointerRecord* pointer = &p->ui->pointers[in.primaryPointer];
    f64 dx = pointer->x - centre.x, dy = pointer->y - centre.y, length = std::hypot(dx, dy);
    // Within one unit of the centre the pointer gives no dependable direction, and at the centre
    // itself the division would be by zero, so the heading stays as it was.
    if (length > 1) {
      DrawPoint64 map = mapRotation(p->app);
      pr->transectZigZagHeadingDegrees = dialHeading(dx / length, dy / length, map.x, map.y);
    }
  }
  // Normalised on every frame the dial is visible, not only after a drag, so a stored heading from
  // elsewhere is also brought into form before the arrow is drawn.
  pr->transectZigZagHeadingDegrees = normaliseZigZagHeading(pr->transectZigZagHeadingDegrees);
  DrawPoint64 map = mapRotation(p->app);
  drawImageAnchored(centre, SettingsIconDepth, AnchorCentre, map, 2 * radius, view->interactionRect, 0,
                    findImageAsset("compass.png"), &p->renderer->uiTextured2d, p->renderer);
  // The line figure: an arrow along the heading through points of the
  // circle taken every 0.2 of the radius.
  DrawPoint64 r = headingOnMap(pr->transectZigZagHeadingDegrees, map);
  // Takes positions as fractions of the radius and turns them with the heading. For heading 0 on
  // an unturned map, (0.8, 0) lies 0.8 of the radius straight above the centre; for heading 90 it
  // lies the same distance to the right.
  auto at = [&](f64 along, f64 across) {
    // Along the heading is up on the unturned figure.
    f64 x = across * radius, y = along * radius;
    return DrawPoint{centre.x + (f32)(x * r.x - y * r.y), centre.y + (f32)(x * r.y + y * r.x)};
  };
  f32 thickness = std::fmax(2.0f, radius / 40);
  Line2dBatch* lines = &p->renderer->uiLine2d;
  drawLine(at(-0.8, 0), at(0.8, 0), SettingsIconDepth + 0.001f, view->interactionRect, IconColor, thickness, lines);
  drawLine(at(0.8, 0), at(0.6, -0.2), SettingsIconDepth + 0.001f, view->interactionRect, IconColor, thickness, lines);
  drawLine(at(0.8, 0), at(0.6, 0.2), SettingsIconDepth + 0.001f, view->interactionRect, IconColor, thickness, lines);
}

// The footprints of two photos, the second moved by (dx, dy), in the row's
// icon square turned with the map.
void drawFootprintDiagram(const DrawRect& icon, const CoverageResult* c, f64 dx, f64 dy, Panel* p) {
  DrawPoint64 map = mapRotation(p->app);
  f64 points[8][2];
  f64 minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (i32 k = 0; k < 8; ++k) {
    // Points 0 to 3 are the first photo's corners and 4 to 7 the same corners moved by the offset.
    // Both photos share one set of bounds, so the diagram always fits the pair together.
    f64 x = c->ground[k % 4][0] + (k >= 4 ? dx : 0), y = c->ground[k % 4][1] + (k >= 4 ? dy : 0);
    points[k][0] = x * map.x - y * map.y;
    points[k][1] = x * map.y + y * map.x;
    minX = std::fmin(minX, points[k][0]), maxX = std::fmax(maxX, points[k][0]);
    minY = std::fmin(minY, points[k][1]), maxY = std::fmax(maxY, points[k][1]);
  }
  f64 span = std::fmax(maxX - minX, maxY - minY);
  f32 side = std::fmin(icon.right - icon.left, icon.top - icon.bottom);
  // A footprint without extent or with an infinite one has no usable scale, so the icon is left
  // empty.
  if (!(span > 0) || !std::isfinite(span) || !(side > 0)) return;
  // One scale for both directions keeps the true shape and overlap. A pair spanning 40 metres in
  // an icon of 80 is drawn at 2 per metre, centred on the middle of the bounds.
  f64 scale = side / span;
  DrawPoint centre = rectCenter(icon);
  for (i32 photo = 0; photo < 2; ++photo) {
    DrawPoint quad[4];
    for (i32 k = 0; k < 4; ++k) {
      const f64* q = points[photo * 4 + k];
      quad[k] = DrawPoint{centre.x + (f32)((q[0] - (minX + maxX) / 2) * scale),
                          centre.y + (f32)((q[1] - (minY + maxY) / 2) * scale)};
    }
    drawClippedPolygon(quad, 4, p->view->interactionRect, SettingsIconDepth, IconShadeColor, &p->renderer->uiColored2d);
    drawClippedPolygonReversed(quad, 4, p->view->interactionRect, SettingsIconDepth, IconShadeColor, &p->renderer->uiColored2d);
  }
}

// The overlap percentage drawn over an entry without value text.
void drawOverlayValue(const EditableRowResult& r, f64 overlap, Panel* p) {
  if (!r.visible) return;
  TextStyle style = {MenuTextColor, NoOutlineColor, TextSelectionColor, p->view->rowUnit, 0, 0};
  TextLayoutResult layout;
  drawTextInRect(&layout, settingPercentText(overlap), AnchorLeftCentre, &r.layout.description, &p->view->interactionRect,
                 MenuDepth + 0.001f, &style, 0, 0, DrawPoint{0, 0}, p->renderer);
}

// The camera coverage rows; the working speed and interval come back
// through the context for the cruise speed row and the write-back.
// Returns 1 when the along-transect overlap entry is open.
u32 coverageRows(Panel* p, MissionEntryContext* c) {
  Preferences* pr = &p->app->preferences;
  // Room for the five recent cameras and the custom one. The steps below depend on their order:
  // the camera decides the angles and minimum interval, these are then limited, and only after
  // that is the coverage computed from them.
  PlanningCamera cameras[6];
  i32 count = 0, selected = -1;
  const String* names[5] = {&pr->recentRecordableCamera1, &pr->recentRecordableCamera2, &pr->recentRecordableCamera3,
                            &pr->recentRecordableCamera4, &pr->recentRecordableCamera5};
  const f64* values[5][3] = {
      {&pr->recentRecordableCamera1HorizontalFOVDegrees, &pr->recentRecordableCamera1VerticalFOVDegrees,
       &pr->recentRecordableCamera1MinPhotoIntervalS},
      {&pr->recentRecordableCamera2HorizontalFOVDegrees, &pr->recentRecordableCamera2VerticalFOVDegrees,
       &pr->recentRecordableCamera2MinPhotoIntervalS},
      {&pr->recentRecordableCamera3HorizontalFOVDegrees, &pr->recentRecordableCamera3VerticalFOVDegrees,
       &pr->recentRecordableCamera3MinPhotoIntervalS},
      {&pr->recentRecordableCamera4HorizontalFOVDegrees, &pr->recentRecordableCamera4VerticalFOVDegrees,
       &pr->recentRecordableCamera4MinPhotoIntervalS},
      {&pr->recentRecordableCamera5HorizontalFOVDegrees, &pr->recentRecordableCamera5VerticalFOVDegrees,
       &pr->recentRecordableCamera5MinPhotoIntervalS},
  };
  String labels[6];
  for (i32 i = 0; i < 5; ++i) {
    // Empty slots are skipped, so the list has no gaps and an index into it need not equal the
    // slot number.
    if (names[i]->length <= 0) continue;
    cameras[count] = PlanningCamera{*names[i], *values[i][0], *values[i][1], *values[i][2]};
    formatStrStr(&labels[count], "@ (@ x ", *names[i], settingDegreesText(*values[i][0], 1));
    // The label is built in two steps, and the copy keeps the first half intact while the second
    // call writes to the same string. The result reads like "Name (84.5° x 62.5°)".
    String head = labels[count];
    formatStrStr(&labels[count], "@@)", head, settingDegreesText(*values[i][1], 1));
    // The first camera with the stored name wins if two share it. Its angles and interval are
    // copied into the plan in every frame, so newer figures for that camera reach the plan without
    // another pick.
    if (selected < 0 && stringsEqual(*names[i], pr->mappingMissionPlanningCamera)) {
      selected = count;
      pr->mappingMissionPlanningHorizontalFOVDegrees = *values[i][0];
      pr->mappingMissionPlanningVerticalFOVDegrees = *values[i][1];
      pr->mappingMissionPlanningMinPhotoIntervalS = *values[i][2];
    }
    count += 1;
  }
  // The custom entry starts from the plan's present angles, so a change from a listed camera to
  // custom keeps that camera's view as the starting point for editing.
  cameras[count] = PlanningCamera{makeString(CustomCameraName), pr->mappingMissionPlanningHorizontalFOVDegrees,
                                  pr->mappingMissionPlanningVerticalFOVDegrees, CustomCameraInterval};
  labels[count] = makeString(CustomCameraName);
  i32 custom = count++;
  // A stored name that matches no recent camera is treated as custom, and the branch below then
  // stores the custom name in its place.
  if (selected < 0) selected = custom;
  i32 picked = settingChoiceRow(p, "Camera", emptyString(), selected, labels, count, 0, WIDGET_ID(0));
  if (picked >= 0) {
    const PlanningCamera* k = &cameras[picked];
    pr->mappingMissionPlanningCamera = k->name;
    pr->mappingMissionPlanningHorizontalFOVDegrees = k->horizontalFov;
    pr->mappingMissionPlanningVerticalFOVDegrees = k->verticalFov;
    pr->mappingMissionPlanningMinPhotoIntervalS = k->minimumInterval;
    selected = picked;
  }
  if (selected == custom) {
    EditableRowResult r = settingEntryRow(p, "Horizontal field of view",
                                   settingDegreesText(pr->mappingMissionPlanningHorizontalFOVDegrees, 6), emptyString(),
                                   emptyString(), 0, WIDGET_ID(0));
    if (r.submitted) applyEntry(p, MissionEntryHorizontalFov, c);
    r = settingEntryRow(p, "Vertical field of view", settingDegreesText(pr->mappingMissionPlanningVerticalFOVDegrees, 6),
                 emptyString(), emptyString(), 0, WIDGET_ID(0));
    if (r.submitted) applyEntry(p, MissionEntryVerticalFov, c);
    pr->mappingMissionPlanningCamera = makeString(CustomCameraName);
    pr->mappingMissionPlanningMinPhotoIntervalS = CustomCameraInterval;
  }
  // Limits, written back.
  pr->mappingMissionPlanningHorizontalFOVDegrees = std::isfinite(pr->mappingMissionPlanningHorizontalFOVDegrees)
                                                       ? clampTo(pr->mappingMissionPlanningHorizontalFOVDegrees, 1, 179)
                                                       : 1;
  // NaN and infinity become 1 before clampTo is reached, since it would return a NaN unchanged.
  pr->mappingMissionPlanningVerticalFOVDegrees = std::isfinite(pr->mappingMissionPlanningVerticalFOVDegrees)
                                                     ? clampTo(pr->mappingMissionPlanningVerticalFOVDegrees, 1, 179)
                                                     : 1;
  // Written as a negation so that NaN becomes 0 along with the negative values.
  if (!(pr->mappingMissionPlanningMinPhotoIntervalS >= 0)) pr->mappingMissionPlanningMinPhotoIntervalS = 0;
  f64 minimum = pr->mappingMissionPlanningMinPhotoIntervalS;
  c->minimumInterval = minimum;
  // A camera cannot be asked for photos faster than its minimum: a stored interval of 1 s with a
  // camera that needs 2 s is raised to 2. The raised value only reaches the preferences through
  // the write-back at the end of the panel.
  if (!(c->workingInterval >= minimum)) c->workingInterval = minimum;

  EditableRowResult pitchRow = settingEntryRow(p, "Camera pitch", settingDegreesText(pr->mappingCameraPitchDegreesAboveHorizon, 6),
                                        emptyString(), emptyString(), 1, WIDGET_ID(0));
  if (pitchRow.submitted) applyEntry(p, MissionEntryCameraPitch, c);
  if (pitchRow.visible) {
    // The image is unturned at pitch 0. At -90 the rotation is (0, 1), a quarter turn
    // anticlockwise, which brings the image's left side to the bottom.
    f64 a = -pr->mappingCameraPitchDegreesAboveHorizon / RadiansToDegrees;
    f32 w = pitchRow.layout.icon.right - pitchRow.layout.icon.left;
    drawImageAnchored(rectCenter(pitchRow.layout.icon), SettingsIconDepth, AnchorCentre, DrawPoint64{std::cos(a), std::sin(a)},
                      w, p->view->interactionRect, 0, findImageAsset("camera.png"), &p->renderer->uiTextured2d,
                      p->renderer);
  }

  u32 mode = pr->waypointMissionDroneHeadingMode;
  // Filled by position, so the order must follow CoverageInput. It is read after the camera and
  // pitch rows and takes speed and interval from the context rather than the preferences, so the
  // overlap matches the working values on the panel.
  CoverageInput in = {pr->mappingCameraPitchDegreesAboveHorizon,
                      pr->transectZigZagHeadingDegrees + cameraHeadingOffset(mode),
                      pr->mappingMissionPlanningHorizontalFOVDegrees,
                      pr->mappingMissionPlanningVerticalFOVDegrees,
                      coverageAltitude(pr),
                      c->workingSpeed,
                      c->workingInterval,
                      pr->transectZigZagHeadingDegrees,
                      pr->transectSpacingMeters};
  CoverageResult cover = computeCameraCoverage(&in);
  u32 alongOpen = 0;
  if (cover.aboveHorizon) {
    settingLabelRow(p, "Image overlap",
             makeString("Your plan has the camera looking above the horizon. Pitch it down more to calculate "
                        "overlap."));
  } else {
    // The entries below need these figures to turn a typed overlap back into a setting, so they go
    // into the context before the rows are drawn. The overlaps are whole percentages there, not
    // fractions: 0.704 is stored as 70.
    c->alongLength = cover.alongLength;
    c->acrossLength = cover.acrossLength;
    c->alongOverlap = (f64)roundHalfAwayFromZero(cover.alongOverlap * 100);
    c->betweenOverlap = (f64)roundHalfAwayFromZero(cover.betweenOverlap * 100);
    bool straightDown = pr->mappingCameraPitchDegreesAboveHorizon == -90;
    // Transects run at the zigzag heading plus 90. In modes 1 and 3 the camera faces across them,
    // so the image's bottom edge lies along the transect; in modes 2 and 4 it faces along them,
    // and the two titles swap their wording.
    bool edgeModes = mode == 1 || mode == 3;
    if (minimum > 0) {
      const char* title = straightDown ? "Image overlap along transects"
                          : edgeModes  ? "Image bottom edge overlap along transects"
                                       : "Image height overlap along transects";
      // Overlap is not a stored setting but follows from the other values, so the row gets an
      // empty value and the computed percentage is drawn over it afterwards.
      EditableRowResult r = settingEntryRow(p, title, emptyString(), makeString("70%"), emptyString(), 1, WIDGET_ID(0));
      alongOpen = r.expanded;
      drawOverlayValue(r, cover.alongOverlap, p);
      if (r.visible) {
        drawFootprintDiagram(r.layout.icon, &cover, cover.photoSpacing * cover.transect[0],
                             cover.photoSpacing * cover.transect[1], p);
      }
      if (r.submitted) applyEntry(p, MissionEntryAlongOverlap, c);
    }
    const char* title = straightDown ? "Image overlap between transects"
                        : edgeModes  ? "Image height overlap between transects"
                                     : "Image bottom edge overlap between transects";
    EditableRowResult r = settingEntryRow(p, title, emptyString(), makeString("70%"), emptyString(), 1, WIDGET_ID(0));
    drawOverlayValue(r, cover.betweenOverlap, p);
    if (r.visible) {
      f64 S = pr->transectSpacingMeters;
      // The second photo belongs to the neighbouring transect, so the offset is the transect
      // direction turned by a quarter: direction (1, 0) with a spacing of 30 gives (0, 30).
      drawFootprintDiagram(r.layout.icon, &cover, -S * cover.transect[1], S * cover.transect[0], p);
    }
    if (r.submitted) applyEntry(p, MissionEntryBetweenOverlap, c);
  }
  if (minimum > 0) {
    String interval;
    formatStr(&interval, "@ s", stringFromDoubleTrimmed(c->workingInterval, 3));
    EditableRowResult r = settingEntryRow(p, "Photo Interval", interval, emptyString(), emptyString(), 0, WIDGET_ID(0));
    if (r.submitted) applyEntry(p, MissionEntryPhotoInterval, c);
  }
  return alongOpen;
}

// Names the modes by their stored value, including 5, which the transect panel does not offer as a
// choice. Null for a higher value lets the caller fall back on the unknown value text.
const char* headingModeName(u32 mode) {
  static const char* const names[6] = {"System default",          "Zig zag heading plus 0",
                                        "Zig zag heading plus 90",  "Zig zag heading plus 180",
                                        "Zig zag heading plus 270", "Custom"};
  return mode < 6 ? names[mode] : nullptr;
}

void cameraHeadingRow(Panel* p) {
  Preferences* pr = &p->app->preferences;
  ZigZagHeadings z = zigZagHeadings(pr->transectZigZagHeadingDegrees);
  String options[5];
  options[0] = makeString("Toward next waypoint");
  formatIntCStr(&options[1], "Zigzag direction (@@)", z.z, "°");
  formatIntCStr(&options[2], "Along transects (@@)", z.z90, "°");
  formatIntCStr(&options[3], "Away from zigzag direction (@@)", z.z180, "°");
  formatIntCStr(&options[4], "Along transects (@@)", z.z270, "°");
  u32 mode = pr->waypointMissionDroneHeadingMode;
  const char* name = headingModeName(mode);
  String unlisted = name ? makeString(name) : unknownValueText(mode);
  OptionRowResult row;
  i32 picked = settingChoiceRow(p, "Drone and Camera Heading", unlisted, mode <= 4 ? (i32)mode : -1, options, 5, 1,
                         WIDGET_ID(0), &row);
  // Here the options stand in mode order, so the index is the mode, unlike in
  // buildDroneHeadingOptions. A new option would have to keep that order.
  if (picked >= 0) pr->waypointMissionDroneHeadingMode = (u32)picked, mode = (u32)picked;
  if (!row.visible) return;
  const DrawRect& icon = row.layout.icon;
  DrawPoint64 map = mapRotation(p->app);
  // The transects run along zig-zag + 90.
  DrawPoint64 t = headingOnMap(pr->transectZigZagHeadingDegrees + 90, map);
  f32 half = (icon.right - icon.left) / 2;
  DrawPoint c = rectCenter(icon);
  // The image's up turned by (cos, sin) points along (-sin, cos).
  DrawPoint a = {c.x + (f32)(t.y * half), c.y - (f32)(t.x * half)};
  DrawPoint b = {c.x - (f32)(t.y * half), c.y + (f32)(t.x * half)};
  drawLine(a, b, SettingsIconDepth, p->view->interactionRect, IconColor, 2, &p->renderer->uiLine2d);
  u32 frame = pr->mostRecentMultirotorConfiguration;
  bool yellow = pr->droneColor == 1;
  // The picture follows the stored frame type: 1 has three circles, 2 has six, and any other value
  // falls back to four.
  const char* image = frame == 1   ? (yellow ? "yellow_arrow_head_96_3_circles.png" : "red_arrow_head_96_3_circles.png")
                      : frame == 2 ? (yellow ? "yellow_arrow_head_96_6_circles.png" : "red_arrow_head_96_6_circles.png")
                                   : (yellow ? "yellow_arrow_head_96_4_circles.png" : "red_arrow_head_96_4_circles.png");
  drawHeadingIcon(icon, pr->transectZigZagHeadingDegrees + cameraHeadingOffset(mode), image, p);
}

}  // namespace

// Usage 2 adds the heading, snap altitude, camera coverage and speed rows; the other usages keep
// only dial, spacing, overshoot and area. The context is created once and passed through the rows,
// so the coverage rows must run before the cruise speed row that shows its working speed.
void drawTransectSettingsPanel(FlyScreenState* s, Application* app, Platform* platform, DrawRect rect, UiState* ui,
                               TextInputState* input, RendererInterface* renderer, i64 now) {
  PanZoomView* view = &s->transectSettingsMenu;
  Panel p = {s, app, ui, input, renderer, view, now};
  Preferences* pr = &app->preferences;
  u32 units = pr->units;
  beginScrollMenu(&rect, platform, renderer, view);
  i32 usage = (i32)pr->transectUsage;
  i32 picked = settingChoiceRow(&p, "Usage", unknownValueText(usage), usage, s->transectUsageNames, 3, 0, WIDGET_ID(0));
  if (picked >= 0) pr->transectUsage = (u32)picked, usage = picked;
  zigZagDialRow(&p);
  MissionEntryContext c = entryContext(app);
  u32 alongOpen = 0;
  if (usage == 2) {
    cameraHeadingRow(&p);
    snapAltitudeRows(&p);
    alongOpen = coverageRows(&p, &c);
    EditableRowResult r = settingEntryRow(&p, "Cruise speed", formatSpeed(c.workingSpeed, units), formatSpeed(0, units),
                                   emptyString(), 0, WIDGET_ID(0));
    if (r.submitted) applyEntry(&p, MissionEntryCruiseSpeed, &c);
  }
  EditableRowResult r = settingEntryRow(&p, "Transect Spacing", formatAltitude(pr->transectSpacingMeters, units),
                                 formatAltitude(0, units), emptyString(), 0, WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryTransectSpacing, &c);
  r = settingEntryRow(&p, "Overshoot Distance", formatAltitude(pr->transectOvershootDistanceMeters, units),
               formatAltitude(0, units), emptyString(), 0, WIDGET_ID(0));
  if (r.submitted) applyEntry(&p, MissionEntryOvershoot, &c);
  const TransectRegion* region = &app->transectRegion;
  // The count is limited to the array's size before the vertices are read, and fewer than three
  // vertices enclose nothing, so the area is then given as 0.
  i32 n = region->vertexCount < 0 ? 0 : region->vertexCount > (i32)TransectVertexCapacity ? TransectVertexCapacity
                                                                                           : region->vertexCount;
  settingLabelRow(&p, "Area", transectAreaText(n >= 3 ? computePolygonArea(region->vertices, n) : 0, units));
  // The working values go back unless the pilot is typing the along overlap.
  if (usage == 2 && !alongOpen) {
    // Only finite values are written back, so a failed calculation leaves the last good speed and
    // interval in the preferences.
    if (std::isfinite(c.workingSpeed)) pr->waypointMissionCruiseSpeedMS = c.workingSpeed;
    if (std::isfinite(c.workingInterval)) pr->photoIntervalS0ForSingle = c.workingInterval;
  }
  endScrollMenu(ui, renderer, view);
}
