// Every controller binding in one menu: in view mode what is bound, in
// customize mode a picker per action with live input levels and an "Invert"
// box, and the numbers the gimbal actions use. Edits go straight into the
// bindings block; the binding profile setting is left as it is.
//
// Sections: the rows' table; live levels; one binding row; number rows;
// pictograms; the screen and its two entries.
#include <cmath>
#include <cstring>

#include "DroneLink/Drone.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Foundation/TextParsing.h"
#include "Maps/MapCamera.h"
#include "App/Application.h"
#include "App/ControllerBindings.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Walks the BindRows table once per frame and turns each entry into a row, finding the setting it
// edits through a byte offset into AppBindings. doBindRow handles inputs and doNumberRow handles
// numbers; doBindRow also returns the free square at the row's end, which drawPictogram then
// fills. An input is stored as one id: 0 is unbound, ids below ControllerInputPlainCount are
// plain, and the same id plus that count is its inverted form. Picker, Invert box and level bars
// all rely on that arithmetic.
static const char widgetSourceFile[] = "Screens/AppSettings/AppBindsScreen";
static const char* const AppBindsScreenRegion = "App Binds Screen";

namespace {

// ---- The rows' table -------------------------------------------------------------------

enum BindRowKind : u32 { BindAxis, BindButton, BindScalar, BindAngle };

// The text and image kinds take their content from pictogramSource; the others are line drawings
// made in drawPictogram.
enum Pictogram : u32 {
  PictogramNone,
  PictogramText,
  PictogramImage,
  PictogramPitch,
  PictogramYaw,
  PictogramZoom,
  PictogramPitchToYaw,
  PictogramPitchToZoom,
  PictogramRecenter,
  PictogramSecondary,
  PictogramPhoto,
  PictogramStopPhoto,
  PictogramRecord,
  PictogramStopRecord,
  PictogramMap,
};

// The kind also fixes the type behind the offset: axis and button rows point at an i32 input id,
// scalar and angle rows at an f64. A wrong pairing would read and write the field as the wrong
// type.
struct BindRowEntry {
  const char* label;
  BindRowKind kind;
  u32 offset;  // of the field in AppBindings
  const char* hint;
  Pictogram pictogram;
  const char* pictogramSource;  // the text or the image asset
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Offsets rather than pointers let the table be constant and serve whichever AppBindings the
// screen is given.
#define BIND(field) (u32) offsetof(AppBindings, field)
// A row's index matters: it makes the row's widget id, and the enum after the table names three
// rows by position. The length 25 is repeated in the screen's loop, so adding or moving a row
// means changing these as well.
const BindRowEntry BindRows[25] = {
    {"Pitch gimbal", BindAxis, BIND(pitchGimbal), nullptr, PictogramPitch, nullptr},
    {"Yaw gimbal", BindAxis, BIND(yawGimbal), nullptr, PictogramYaw, nullptr},
    {"Zoom camera", BindAxis, BIND(zoomCamera), nullptr, PictogramZoom, nullptr},
    {"Pitch/yaw gimbal speed scalar", BindScalar, BIND(sticksScalar), "Enter a negative number to reverse direction",
     PictogramNone, nullptr},
    {"Toggle pitch gimbal to control yaw instead, hold to recenter", BindButton, BIND(togglePitchYawOrRecenter),
     nullptr, PictogramPitchToYaw, nullptr},
    {"Toggle pitch gimbal to control zoom instead, hold to recenter", BindButton, BIND(togglePitchZoomOrRecenter),
     nullptr, PictogramPitchToZoom, nullptr},
    {"Recenter gimbal", BindButton, BIND(recenterGimbal), nullptr, PictogramRecenter, nullptr},
    {"Recenter position pitch", BindAngle, BIND(recenterPositionPitch), nullptr, PictogramNone, nullptr},
    {"Go to secondary gimbal position", BindButton, BIND(goToSecondaryGimbalPosition), nullptr,
     PictogramSecondary, nullptr},
    {"Secondary position pitch", BindAngle, BIND(secondaryPositionPitch), nullptr, PictogramNone, nullptr},
    {"Secondary position yaw", BindAngle, BIND(secondaryPositionYaw), nullptr, PictogramNone, nullptr},
    {"Switch video feed, hold to record", BindButton, BIND(switchVideoFeedOrRecord), nullptr, PictogramText, "EO\nIR"},
    {"Start interval photo / Shoot single photo", BindButton, BIND(shootPhotoOrStartIntervalPhoto),
     "Bind this and Stop interval photo to the same button to have it toggle", PictogramPhoto, nullptr},
    {"Stop interval photo", BindButton, BIND(stopIntervalPhoto),
     "Bind this and Start interval photo / Shoot single photo to the same button to have it toggle",
     PictogramStopPhoto, nullptr},
    {"Start recording video", BindButton, BIND(startRecordingVideo),
     "Bind this and Stop recording video to the same button to have it toggle", PictogramRecord, nullptr},
    {"Stop recording video", BindButton, BIND(stopRecordingVideo),
     "Bind this and Start recording video to the same button to have it toggle", PictogramStopRecord, nullptr},
    {"Maximize/minimize map", BindButton, BIND(minimizeMaximizeMap), nullptr, PictogramMap, nullptr},
    {"Focus map on drone", BindButton, BIND(enableChaseMode), nullptr, PictogramImage, "yellow_arrow_head_96.png"},
    {"Increase exposure compensation", BindButton, BIND(increaseExposureCompensation), nullptr, PictogramText, "EV+"},
    {"Decrease exposure compensation", BindButton, BIND(decreaseExposureCompensation), nullptr, PictogramText, "EV-"},
    {"Increase aperture", BindButton, BIND(increaseAperture), nullptr, PictogramText, "A+"},
    {"Decrease aperture", BindButton, BIND(decreaseAperture), nullptr, PictogramText, "A-"},
    {"Mark rangefinder", BindButton, BIND(markRangefinder), nullptr, PictogramImage, "laser_marker.png"},
    {"Drop one payload", BindButton, BIND(dropOnePayload), nullptr, PictogramImage, "ignition_sphere_icon_red.png"},
    {"Offboard Flightmode", BindButton, BIND(setOffboardFlightmode), nullptr, PictogramText, "AI"},
};
#undef BIND
#pragma GCC diagnostic pop

// Zero-based positions in BindRows of the rows the screen treats specially.
enum : i32 { ScalarRow = 3, RecenterPitchRow = 7, VideoFeedRow = 11 };

// Only for axis and button rows, whose fields are i32.
i32* inputField(AppBindings* b, const BindRowEntry& row) { return (i32*)((u8*)b + row.offset); }
// Only for scalar and angle rows, whose fields are f64.
f64* numberField(AppBindings* b, const BindRowEntry& row) { return (f64*)((u8*)b + row.offset); }

// The names of one plain id's family, for the picker's filter by the
// connected controller.
bool startsWithName(i32 id, const char* prefix) {
  return strncmp(controllerInputNames[id], prefix, strlen(prefix)) == 0;
}

// Decides which plain ids the picker lists for the connected pad. RC inputs are left out for every
// pad, though one already bound is still shown by name; id 0 stays in so that a binding can be
// cleared.
bool offeredFor(i32 id, u32 padKind) {
  if (startsWithName(id, "RC")) return false;
  if (id == 0) return true;
  switch (padKind) {
    case ControllerHerelink: return startsWithName(id, "Herelink") || startsWithName(id, "Gamepad");
    case ControllerPilotPro: return startsWithName(id, "Pilot Pro");
    case ControllerTomahawk: return startsWithName(id, "Tomahawk");
    default: return true;
  }
}

// What the row functions share during one call of the screen. The pointers are borrowed from the
// caller, and the state behind s lives in the caller's scratch memory.
struct ScreenContext {
  AppBindsScreenState* s;
  Platform* platform;
  UiState* ui;
  RendererInterface* renderer;
  Application* app;
  TextInputState* textInput;
  u32 mode;
};

// ---- Live levels ----------------------------------------------------------------------

void drawInputLevels(bool button, bool inverted, const i32* ids, i32 count, const OptionRowResult& picker,
                     const VehicleState* vehicle, const Platform* platform, const PanZoomView* view,
                     RendererInterface* renderer) {
  // The levels belong to the open option list; a count below 2 leaves nothing beyond the first
  // option.
  if (!picker.expanded || count < 2) return;
  const GamePadState& pad = platform->input.gamePad;
  const KeyboardState& keys = platform->input.keyboard;
  // Inverting swaps the two colours while the bar still moves the way the stick does, so the
  // colour tells which way the action would go.
  u32 positive = inverted ? InputLevelNegativeColor : InputLevelPositiveColor;
  u32 negative = inverted ? InputLevelPositiveColor : InputLevelNegativeColor;
  f32 h = picker.optionHeight;
  // Starts at 1 because option 0 is the unbound choice, which has no level.
  for (i32 i = 1; i < count; ++i) {
    i32 id = ids[i];
    f32 level = 0;
    u32 colour = InputLevelIdleColor;
    // Ids past the source table get -1 and are tried as RC channels further down.
    i32 source = id < ControllerInputSourceCount ? controllerInputSources[id] : -1;
    i32 channel = id - RcChannelInputFirst;
    // Source numbers from 20 up are key codes; lower ones index the pad's axes.
    if (source >= 20) {
      if (pad.padKind == ControllerNone) continue;
      bool down = isKeyDown(&keys, source);
      level = down ? 1 : 0;
      // An inverted button lights while the key is up, hence the comparison with inverted. For an
      // axis action a pressed key counts as a positive deflection.
      if (button ? down != inverted : down) colour = button ? InputLevelActiveColor : positive;
    } else if (source >= 0) {
      if (pad.padKind == ControllerNone) continue;
      level = pad.axes[source];
      if (button) {
        // An axis used as a button lights only past 0.2, so slight stick drift does not show as a
        // press. Inverted, -0.5 becomes 0.5 and lights.
        if ((inverted ? -level : level) > 0.2f) colour = InputLevelActiveColor;
      } else if (level > 0.04f) {
        colour = positive;
      } else if (level < -0.04f) {
        colour = negative;
      }
    } else if (channel >= 0 && channel < RcChannelCount) {
      // Channels beyond the count the vehicle reports hold no reading to show.
      if ((u32)channel >= vehicle->rcChannelCount) continue;
      u16 raw = vehicle->rcChannels[channel];
      // Maps the pulse around its centre of 1500: 2000 gives 1, 1000 gives -1 and 1750 gives 0.5.
      level = ((f32)raw - 1500) / 500;
      if (button) {
        // The same limits as for axes, in raw units: 100 off centre is a level of 0.2, and the 20
        // used below is 0.04.
        if (inverted ? raw < 1400 : raw > 1600) colour = InputLevelActiveColor;
      } else if (raw > 1520) {
        colour = positive;
      } else if (raw < 1480) {
        colour = negative;
      }
    } else {
      continue;
    }
    DrawRect option = picker.firstOption;
    // Options run downwards while y grows upwards, so option i lies i heights below the first.
    option.top -= (f32)i * h;
    option.bottom -= (f32)i * h;
    // Beside the option names, so the bar never hides one.
    f32 left = option.left + 0.4f * h;
    if (picker.widestLabelRight + view->rowMargin > left) left = picker.widestLabelRight + view->rowMargin;
    DrawRect band = {left, option.right, option.bottom + 0.4f * h, option.bottom + 0.6f * h};
    // Long option names can leave too little room; the bar is then dropped rather than drawn as a
    // stub.
    if (band.right - band.left < 0.4f * h) continue;
    drawColoredRect(band, LevelTrackDepth, view->interactionRect, 0.1f * h, 0, InputLevelTrackColor,
                    InputLevelTrackColor, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    f32 centre = (band.left + band.right) / 2, half = (band.right - band.left) / 2;
    // Starts as a small mark at the centre, so a resting input is still visible; a level stretches
    // one side only and is clamped to the track. With a half width of 100, level 0.5 adds 50.
    DrawRect bar = {centre - 0.1f * h, centre + 0.1f * h, band.bottom, band.top};
    if (level > 0) bar.right = fminf(band.right, bar.right + half * level);
    if (level < 0) bar.left = fmaxf(band.left, bar.left + half * level);
    drawColoredRect(bar, LevelBarDepth, view->interactionRect, 1, 0.1f * h, colour, colour, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
}

// ---- One binding row ------------------------------------------------------------------

// A square of the row's height at its right end, left of its arrow.
DrawRect pictogramArea(const MenuRowLayout& l) {
  f32 h = l.row.top - l.row.bottom;
  return DrawRect{l.accessory.left - h, l.accessory.left, l.row.bottom, l.row.top};
}

// The pictogram's square, kept clear of the row's title and value: pushed
// right of the longer one, and left out where less than half of it is left.
DrawRect pictogramBeside(const MenuRowLayout& l, const String& title, const String& value, const PanZoomView* view,
                         const RendererInterface* renderer) {
  DrawRect area = pictogramArea(l);
  // Without font metrics the text cannot be measured, so the full square is used.
  if (!renderer->fontMetrics) return area;
  TextStyle titleStyle = makeTextStyle(MenuTitleColor, view->rowTitleSize);
  TextStyle valueStyle = menuTextStyle(view);
  f32 textRight = fmaxf(l.title.left + textLineWidth(title, &titleStyle, renderer->fontMetrics),
                        l.description.left + textLineWidth(value, &valueStyle, renderer->fontMetrics)) +
                  view->rowMargin;
  if (textRight <= area.left) return area;
  // The empty rectangle tells drawPictogram to draw nothing. In a row 40 high, the square goes
  // once less than 20 of its width is left.
  if (area.right - textRight < 0.5f * (area.top - area.bottom)) return DrawRect{};
  area.left = textRight;
  return area;
}

// The name table covers plain and inverted ids. A stored value outside it is shown as a number
// instead of being used as an index.
String inputName(i32 id) {
  String name;
  if (id < 0 || id >= ControllerInputCount) formatInt(&name, "Unknown value (@)", id);
  else name = makeString(controllerInputNames[id]);
  return name;
}

void drawCheckBox(const DrawRect& box, bool on, const PanZoomView* view, RendererInterface* renderer) {
  drawColoredRect(box, CheckBoxDepth, view->interactionRect, 2, (box.right - box.left) / 6,
                  on ? MenuTickedColor : NoFillColor, MenuTextColor, &renderer->uiColoredRect,
                  renderer->halfWindowWidth, renderer->halfWindowHeight);
  if (!on) return;
  // The tick is two strokes meeting at the bottom: from the left middle down, then up to the
  // right, each a quarter of the box's width across.
  f32 cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2, q = (box.right - box.left) / 4;
  DrawPoint bottom = {cx, cy - q};
  drawLine(DrawPoint{cx - q, cy}, bottom, CheckMarkDepth, view->interactionRect, MenuTickMarkColor, 3,
           &renderer->uiLine2d);
  drawLine(bottom, DrawPoint{cx + q, cy + q}, CheckMarkDepth, view->interactionRect, MenuTickMarkColor, 3,
           &renderer->uiLine2d);
}

// The pictogram area at the row's right end; empty when the row is not shown.
DrawRect doBindRow(const String& label, const String& hint, i32* field, bool button, ScreenContext& c,
                   const WidgetId& id) {
  PanZoomView* view = &c.s->menu;
  if (c.mode == AppBindsView) {
    // Both values mean unbound, the second being the inverted form of id 0; view mode leaves such
    // rows out.
    if (*field == 0 || *field == ControllerInputPlainCount) return DrawRect{};
    String name = inputName(*field);
    MenuRow row = doLabelValueRow(&label, &name, 0, c.renderer, view);
    return row.visible ? pictogramBeside(row.layout, label, name, view, c.renderer) : DrawRect{};
  }
  String options[ControllerInputPlainCount];
  i32 ids[ControllerInputPlainCount];
  i32 count = 0;
  u32 padKind = c.platform->input.gamePad.padKind;
  for (i32 i = 0; i < ControllerInputPlainCount; ++i) {
    if (!offeredFor(i, padKind)) continue;
    // Filtering makes list positions differ from input ids, so ids maps a position back to its id.
    ids[count] = i;
    options[count++] = makeString(controllerInputNames[i]);
  }
  bool valid = *field >= 0 && *field < ControllerInputCount;
  // Strips the inversion, since the list holds only plain ids: if the plain count were 100, a
  // stored 105 would look up 5.
  i32 plain = valid && *field >= ControllerInputPlainCount ? *field - ControllerInputPlainCount : *field;
  // Stays -1 when the bound input is not offered for the connected pad; the row still shows its
  // name through shown.
  i32 selected = -1;
  for (i32 i = 0; i < count && valid; ++i) {
    if (ids[i] == plain) selected = i;
  }
  String shown = inputName(*field);
  // The Invert box sits on the open row: it is tested before the row, so
  // that its tap does not also fold the row.
  bool invertClicked = false;
  // Taken before the row handles input, so the box appears only on a row that was already open
  // when this frame began.
  bool open = isSameWidgetId(&view->expandedRow, &id);
  MenuRowLayout l = layoutMenuRow(0, 1, view);
  f32 m = view->rowMargin, u = view->rowUnit;
  // Left of the pictogram's square.
  f32 right = pictogramArea(l).left - m;
  DrawRect box = {right - 2 * u, right, l.row.top - m - 2 * u, l.row.top - m};
  if (open) {
    // Wider than the box by five units to the left, so that the Invert label can be tapped too.
    DrawRect area = {box.left - 5 * u, box.right, box.bottom, box.top};
    if (interactDragArea(&area, view, c.ui)) {
      invertClicked = true;
      // Adding or subtracting the plain count flips the inversion and keeps the input. Unbound 0
      // is skipped, and values outside the known range are left alone.
      if (*field >= 1 && *field < ControllerInputPlainCount) *field += ControllerInputPlainCount;
      else if (*field >= ControllerInputPlainCount && *field < ControllerInputCount) *field -= ControllerInputPlainCount;
    }
  }
  OptionRowResult r = doOptionSelectorRow(&label, &shown, hint.length ? &hint : nullptr, selected, &c.s->choice,
                                          options, count, 0, c.ui, c.renderer, view, &id);
  if (invertClicked) {
    // The row took the same tap as a fold: it stays open.
    view->expandedRow = id;
    view->rowJustExpanded = 0;
    r.expanded = 1;
  }
  if (open && r.expanded && r.visible) {
    // Strictly greater, because the plain count itself is the inverted form of unbound and shows
    // no tick.
    drawCheckBox(box, valid && *field > ControllerInputPlainCount, view, c.renderer);
    TextStyle style = menuTextStyle(view);
    TextLayoutResult layout;
    drawAlignedText(&layout, makeString("Invert"), AnchorRightCentre,
                    DrawPoint{box.left - m, (box.bottom + box.top) / 2}, CheckBoxDepth, &view->interactionRect, &style,
                    c.renderer);
  }
  // The list gives plain ids, so picking an input also clears an earlier inversion. A tap on the
  // Invert box is kept from counting as a choice.
  if (r.changed && !invertClicked && c.s->choice >= 0 && c.s->choice < count) *field = ids[c.s->choice];
  // Worked out again after the edits above, so the level colours follow a change in the same
  // frame.
  bool inverted = *field > ControllerInputPlainCount && *field < ControllerInputCount;
  drawInputLevels(button, inverted, ids, count, r, &c.app->drone.vehicle, c.platform, view, c.renderer);
  // A tinted background marks actions that have no input yet.
  if (r.visible && (*field == 0 || *field == ControllerInputPlainCount)) {
    drawColoredRect(r.layout.row, MenuDepth, view->interactionRect, 0, 0, UnboundRowFillColor, UnboundRowFillColor,
                    &c.renderer->uiColoredRect, c.renderer->halfWindowWidth, c.renderer->halfWindowHeight);
  }
  if (!r.visible) return DrawRect{};
  return pictogramBeside(r.layout, label, selected >= 0 ? options[selected] : shown, view, c.renderer);
}

// ---- Number rows ----------------------------------------------------------------------

void doNumberRow(const BindRowEntry& row, f64* value, ScreenContext& c, const WidgetId& id) {
  PanZoomView* view = &c.s->menu;
  String label = makeString(row.label);
  bool scalar = row.kind == BindScalar;
  String shown;
  if (scalar) {
    shown = stringFromDoubleTrimmed(*value, 8);
  } else {
    String number = stringFromDoubleTrimmed(*value, 6);
    // The first @ takes the number and the second the degree sign, code point 0xB0: 30 reads as
    // 30° above horizon. Only the yaw is measured from the front, and while customizing the words
    // are left out.
    const char* pattern = row.offset == offsetof(AppBindings, secondaryPositionYaw) ? "@@ right from front"
                                                                                     : "@@ above horizon";
    formatStrChar(&shown, c.mode == AppBindsView ? pattern : "@@", number, 0xB0);
  }
  if (c.mode == AppBindsView) {
    doLabelValueRow(&label, &shown, 0, c.renderer, view);
    return;
  }
  String hint = makeString(row.hint ? row.hint : "");
  EditableRowResult r = doEditableRow(&label, &shown, &c.s->editBuffer, &shown, row.hint ? &hint : nullptr,
                                      KeyboardNumeric, 0, c.ui, c.renderer, c.textInput, view, &id);
  // Submitting an empty field keeps the old value instead of turning it into the fallback.
  if (!r.submitted || isBlankEntry(c.s->editBuffer)) return;
  // The fallback for text that gives no usable number is 1 for the scalar, which leaves speeds
  // unchanged, and 0 for an angle. Infinities and NaN end up there too.
  f64 v = parseStringAsDouble(c.s->editBuffer, scalar ? 1 : 0);
  *value = std::isfinite(v) ? v : scalar ? 1 : 0;
}

// ---- Pictograms -----------------------------------------------------------------------

// Line drawings in a square of side 2 centred on the area, y up.
struct Sketch {
  f32 cx, cy, half;  // the square's centre and half side, in window points
  f32 width;         // of lines and outlines
  DrawRect crop;
  RendererInterface* renderer;
  // Turns sketch coordinates from -1 to 1 into window points: with cx 100 and half 20, x = 0.5
  // lands at 110.
  DrawPoint at(f32 x, f32 y) const { return DrawPoint{cx + x * half, cy + y * half}; }
  void line(f32 x0, f32 y0, f32 x1, f32 y1) const {
    drawLine(at(x0, y0), at(x1, y1), MenuIconDepth, crop, IconColor, width, &renderer->uiLine2d);
  }
  // Takes x, y pairs, so xy must hold twice as many floats as points; n points give n - 1 lines. A
  // closed shape repeats its first point.
  void polyline(const f32* xy, i32 points) const {
    for (i32 i = 0; i + 1 < points; ++i) line(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]);
  }
  // Position and radius are in sketch units and scale with the square, while the outline width is
  // already in window points.
  void box(f32 left, f32 bottom, f32 right, f32 top, f32 radius, u32 fill, u32 outline = IconColor) const {
    DrawRect r = {cx + left * half, cx + right * half, cy + bottom * half, cy + top * half};
    drawColoredRect(r, MenuIconDepth, crop, width, radius * half, fill, outline, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  // A square whose corner radius equals half its side comes out round.
  void circle(f32 x, f32 y, f32 radius, u32 fill, u32 outline = IconColor) const {
    box(x - radius, y - radius, x + radius, y + radius, radius, fill, outline);
  }
  // An arrow from one point to another, with a head at the end (and at the
  // start when both).
  void arrow(f32 x0, f32 y0, f32 x1, f32 y1, bool both) const {
    line(x0, y0, x1, y1);
    f32 dx = x1 - x0, dy = y1 - y0, length = sqrtf(dx * dx + dy * dy);
    // Start and end coincide, so there is no direction for a head and the division below would be
    // by zero.
    if (length <= 0) return;
    // Scales the direction to the head's length of 0.28, so heads keep one size however long the
    // shaft is.
    dx *= 0.28f / length;
    dy *= 0.28f / length;
    for (i32 end = 0; end < (both ? 2 : 1); ++end) {
      // The second pass draws the head at the start point, with s turning the direction round.
      f32 x = end ? x0 : x1, y = end ? y0 : y1, s = end ? -1.0f : 1.0f;
      // The two strokes run back from the tip and out to either side at 0.7 of that length: for an
      // arrow pointing right, 0.28 back and 0.196 up or down.
      line(x, y, x - s * (dx + dy * 0.7f), y - s * (dy - dx * 0.7f));
      line(x, y, x - s * (dx - dy * 0.7f), y - s * (dy + dx * 0.7f));
    }
  }
  // The lens carries a plus sign, and the handle leaves it at the lower right, starting at about
  // the rim: 0.7 of the radius both ways is 0.99 of it along the diagonal.
  void magnifier(f32 x, f32 y, f32 radius) const {
    circle(x, y, radius, NoFillColor);
    line(x + 0.7f * radius, y - 0.7f * radius, x + 1.6f * radius, y - 1.6f * radius);
    line(x - 0.45f * radius, y, x + 0.45f * radius, y);
    line(x, y - 0.45f * radius, x, y + 0.45f * radius);
  }
  // A photo camera: body, viewfinder bump and lens.
  void camera(f32 x, f32 y, f32 scale) const {
    box(x - 0.9f * scale, y - 0.55f * scale, x + 0.9f * scale, y + 0.5f * scale, 0.15f * scale, NoFillColor);
    box(x - 0.4f * scale, y + 0.5f * scale, x + 0.1f * scale, y + 0.75f * scale, 0.05f * scale, IconColor);
    circle(x, y - 0.03f * scale, 0.33f * scale, NoFillColor);
  }
};

void drawPictogram(const BindRowEntry& row, const DrawRect& area, ScreenContext& c) {
  // An empty area is how doBindRow says that the row is hidden or has no room.
  if (area.right <= area.left || row.pictogram == PictogramNone) return;
  const PanZoomView* view = &c.s->menu;
  DrawRect inner = {area.left + 0.15f * (area.right - area.left), area.right - 0.15f * (area.right - area.left),
                    area.bottom + 0.2f * (area.top - area.bottom), area.top - 0.2f * (area.top - area.bottom)};
  if (row.pictogram == PictogramImage) {
    // The payload drop shows a second payload beside the one that falls.
    bool payload = strcmp(row.pictogramSource, "ignition_sphere_icon_red.png") == 0;
    DrawRect first = inner;
    if (payload) {
      // The two images share the area along a diagonal: the row's own at the upper left, the other
      // at the lower right.
      f32 mid = (inner.left + inner.right) / 2;
      DrawRect second = {mid, inner.right, inner.bottom, (inner.bottom + inner.top) / 2};
      first = DrawRect{inner.left, mid, (inner.bottom + inner.top) / 2, inner.top};
      drawImageInRect(&second, &view->interactionRect, MenuIconDepth, AnchorCentre, 0,
                      findImageAsset("ignition_sphere_icon.png"), &c.renderer->uiTextured2d, c.renderer);
    }
    drawImageInRect(&first, &view->interactionRect, MenuIconDepth, AnchorCentre, 0, findImageAsset(row.pictogramSource),
                    &c.renderer->uiTextured2d, c.renderer);
    return;
  }
  if (row.pictogram == PictogramText) {
    // Lines stacked in the square's height: "EO" over "IR".
    i32 lines = 1;
    // Counts line breaks on top of the first line, so EO over IR gives 2.
    for (const char* t = row.pictogramSource; *t; ++t) lines += *t == '\n';
    inner.bottom = area.bottom + 0.1f * (area.top - area.bottom);
    inner.top = area.top - 0.1f * (area.top - area.bottom);
    // Allows 1.3 times the text size per line, capped at the row unit: two lines in a height of 52
    // give 52 / 2.6 = 20.
    TextStyle style = makeTextStyle(MenuTitleColor, fminf(view->rowUnit, (inner.top - inner.bottom) / (1.3f * lines)));
    TextLayoutResult layout;
    drawTextInRect(&layout, makeString(row.pictogramSource), AnchorCentre, &inner, &view->interactionRect,
                   MenuAccessoryDepth, &style, 0, 0, DrawPoint{0, 0}, c.renderer);
    return;
  }
  // The area may have been narrowed to clear the text, so the drawing uses the largest centred
  // square that still fits.
  f32 side = fminf(inner.right - inner.left, inner.top - inner.bottom);
  // Line width follows the size but stays at 1.5 points or more, so small drawings remain
  // readable: a side of 48 gives 3.
  Sketch k = {(inner.left + inner.right) / 2, (inner.bottom + inner.top) / 2, side / 2, fmaxf(1.5f, side / 16),
              view->interactionRect, c.renderer};
  switch (row.pictogram) {
    case PictogramPitch:
      k.camera(-0.35f, 0, 0.65f);
      k.arrow(0.7f, -0.9f, 0.7f, 0.9f, true);
      break;
    case PictogramYaw:
      k.camera(0, 0.3f, 0.65f);
      k.arrow(-0.9f, -0.7f, 0.9f, -0.7f, true);
      break;
    case PictogramZoom:
      k.magnifier(-0.2f, 0.2f, 0.55f);
      break;
    case PictogramPitchToYaw:
      k.arrow(-0.75f, -0.8f, -0.75f, 0.8f, true);
      k.arrow(-0.4f, 0, 0.05f, 0, false);
      k.arrow(0.3f, 0, 0.95f, 0, true);
      break;
    case PictogramPitchToZoom:
      k.arrow(-0.75f, -0.8f, -0.75f, 0.8f, true);
      k.arrow(-0.4f, 0, 0.05f, 0, false);
      k.magnifier(0.5f, 0.2f, 0.3f);
      break;
    case PictogramRecenter:
      k.circle(0, 0, 0.55f, NoFillColor);
      k.line(-0.95f, 0, -0.25f, 0);
      k.line(0.25f, 0, 0.95f, 0);
      k.line(0, -0.95f, 0, -0.25f);
      k.line(0, 0.25f, 0, 0.95f);
      break;
    case PictogramSecondary:
      k.camera(-0.45f, 0.45f, 0.5f);
      k.arrow(-0.2f, -0.05f, 0.5f, -0.55f, false);
      k.circle(0.72f, -0.72f, 0.2f, NoFillColor);
      break;
    case PictogramPhoto:
    case PictogramStopPhoto:
      k.camera(0, 0, 1);
      k.circle(0.6f, 0.28f, 0.12f, PictogramRedDotColor, PictogramRedDotColor);
      // The stop variant is the same camera with a filled square over the lens, so the two rows
      // read as a pair.
      if (row.pictogram == PictogramStopPhoto) k.box(-0.12f, -0.15f, 0.12f, 0.09f, 0.03f, IconColor);
      break;
    case PictogramRecord:
    case PictogramStopRecord: {
      k.box(-0.95f, -0.5f, 0.35f, 0.5f, 0.15f, NoFillColor);
      // A triangle for the camera's front; the fourth point repeats the first to close it.
      const f32 lens[] = {0.35f, 0.0f, 0.95f, 0.4f, 0.95f, -0.4f, 0.35f, 0.0f};
      k.polyline(lens, 4);
      k.circle(-0.3f, 0, 0.22f, PictogramRedDotColor, PictogramRedDotColor);
      if (row.pictogram == PictogramStopRecord) k.box(-0.65f, -0.35f, 0.05f, 0.35f, 0.08f, NoFillColor);
      break;
    }
    case PictogramMap: {
      // Eight corners and the first one again, zigzagging like a folded sheet; the two lines below
      // are the folds, at the corners where x is -0.3 and 0.3.
      const f32 outline[] = {-0.9f, -0.6f, -0.3f, -0.8f, 0.3f, -0.6f, 0.9f, -0.8f, 0.9f,  0.6f,
                             0.3f,  0.8f,  -0.3f, 0.6f,  -0.9f, 0.8f, -0.9f, -0.6f};
      k.polyline(outline, 9);
      k.line(-0.3f, -0.8f, -0.3f, 0.6f);
      k.line(0.3f, -0.6f, 0.3f, 0.8f);
      break;
    }
    default:
      break;
  }
}

bool bound(i32 value) { return value != 0; }

}  // namespace

// ---- The screen -----------------------------------------------------------------------

WidgetId appBindsRowId(i32 row) { return WIDGET_ID(row); }

// Runs one frame of the menu in either mode. The rows have to be made between beginMenuScreen and
// endScrollMenu, which share the menu state kept in scratch.
void AppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                    u8* scratch, u32 mode) {
  ProfilingScope region(AppBindsScreenRegion);
  AppBindsScreenState* s = screenState<AppBindsScreenState>(scratch);
  beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                  settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer);
  AppBindings* b = &app->preferences.bindings;
  ScreenContext c = {s, platform, ui, renderer, app, textInput, mode};
  String alpha = stringFromCodePoint(0x3B1);
  for (i32 i = 0; i < 25; ++i) {
    const BindRowEntry& row = BindRows[i];
    WidgetId id = appBindsRowId(i);
    if (row.kind == BindScalar || row.kind == BindAngle) {
      // A number is shown only while an action that uses it is bound: the scalar with the pitch
      // axis, the recenter pitch with any of the three recenter actions, and both secondary angles
      // with the secondary position button.
      bool shown = i == ScalarRow         ? bound(b->pitchGimbal)
                   : i == RecenterPitchRow ? bound(b->togglePitchYawOrRecenter) ||
                                                 bound(b->togglePitchZoomOrRecenter) || bound(b->recenterGimbal)
                                           : bound(b->goToSecondaryGimbalPosition);
      if (shown) doNumberRow(row, numberField(b, row), c, id);
      continue;
    }
    String label = makeString(row.label);
    String hint = emptyString();
    if (i == VideoFeedRow) {
      // Built here because the Greek letter alpha, code point 0x3B1, is inserted in place of the
      // @; the table holds no hint for this row.
      formatStr(&hint,
                "Hold for >1s to toggle video recording. If you're in photo mode with an @17R, instead it will shoot "
                "a photo or toggle interval photos",
                alpha);
    } else if (row.hint) {
      hint = makeString(row.hint);
    }
    DrawRect pictogramArea = doBindRow(label, hint, inputField(b, row), row.kind == BindButton, c, id);
    // Drawn after the row, since only doBindRow knows how much room the title and value left.
    drawPictogram(row, pictogramArea, c);
  }
  endScrollMenu(ui, renderer, &s->menu);
}

void ViewAppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                        NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                        ScreenChrome* chrome, u8* scratch) {
  // Both entries run the same function and differ only in the mode, so a change to the rows
  // reaches both screens.
  AppBindsScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch, AppBindsView);
}

void CustomizeAppBindsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch) {
  AppBindsScreen(platform, ui, renderer, app, navigation, textInput, keyboard, chrome, scratch, AppBindsCustomize);
}
