// What the input layer reports for the game controller, raw: its kind and
// name, the kind's axes and the names of its held buttons, in a fixed order.
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

// Turns one frame's controller state into a single text and draws it from the top left corner of
// the usable rectangle. writeGamepadReport picks a set of rows by the controller's kind, and those
// tables then decide which axes and buttons are written. Axis values come from the pad's own
// record, but buttons are looked up in the keyboard's key-down set, where they have codes of their
// own. Nothing is kept from one frame to the next.
static const char* const TestGamepadRegion = "Test Gamepad Screen";

namespace {

enum : i64 { GamepadReportCapacity = 500 };

// One row of a table. The text carries its own line feed; the code is a key code in the button
// tables and an index into the pad's axes in the axis tables.
struct NamedCode {
  const char* text;
  i32 code;
};

// Rows are written in table order, not code order: Down (230) comes before Up (229).
const NamedCode GamePadButtons[] = {
    {"A\n", 223},          {"B\n", 224},           {"X\n", 225},          {"Y\n", 226},
    {"Left\n", 227},       {"Right\n", 228},       {"Down\n", 230},       {"Up\n", 229},
    {"Start\n", 235},      {"Back\n", 236},        {"Left Shoulder\n", 231}, {"Right Shoulder\n", 232},
    {"Left Thumb\n", 233}, {"Right Thumb\n", 234}};
const NamedCode PilotProButtons[] = {
    {"A1\n", 237},    {"A2\n", 238},      {"A3\n", 239},    {"A4\n", 240},      {"A5\n", 241},
    {"L1\n", 242},    {"L2\n", 243},      {"R1\n", 244},    {"R2\n", 245},      {"S1 Up\n", 246},
    {"S1 Down\n", 247}, {"S2 Up\n", 248}, {"S2 Down\n", 249}, {"Kill\n", 250}};
const NamedCode HerelinkButtons[] = {{"A\n", 251},    {"B\n", 252}, {"Home\n", 255},
                                     {"C\n", 253},    {"D\n", 254}, {"Trigger\n", 256}};
const NamedCode TomahawkButtons[] = {{"A\n", 257},  {"B\n", 258},  {"X\n", 259},  {"Y\n", 260},
                                     {"LB\n", 261}, {"RB\n", 263}, {"LT\n", 262}, {"RT\n", 264}};

// Axis patterns with their indexes.
const NamedCode StickAxes[] = {
    {"Left Stick X:\t@\n", 0}, {"Left Stick Y:\t@\n", 1}, {"Right Stick X:\t@\n", 2}, {"Right Stick Y:\t@\n", 3}};
const NamedCode GamePadExtraAxes[] = {{"Left Trigger:\t@\n", 4}, {"Right Trigger:\t@\n", 5}};
// Indexes 6 and 7, so the triggers' 4 and 5 are left out for this kind.
const NamedCode PilotProExtraAxes[] = {{"Left Rocker:\t@\n", 6}, {"Right Rocker:\t@\n", 7}};
const NamedCode HerelinkExtraAxes[] = {{"Left Rocker:\t@\n", 6}};

// Points into the static tables and owns nothing. A null type means an unknown kind; null buttons
// mean the report has neither axes nor buttons.
struct KindRows {
  const char* type;
  const NamedCode* extraAxes;
  i32 extraAxisCount;
  const NamedCode* buttons;
  i32 buttonCount;
};

// Takes the tables as array references so that their lengths are deduced and cannot drift from the
// rows.
template <size_t A, size_t B>
KindRows kindRows(const char* type, const NamedCode (&axes)[A], const NamedCode (&buttons)[B]) {
  return KindRows{type, axes, (i32)A, buttons, (i32)B};
}

void writeAxis(const char* pattern, f32 value, ByteWriter* w) {
  String line;
  writeString(*formatDec(&line, pattern, (i64)(value * 100), 2), w);
}

}  // namespace

void writeGamepadReport(const GamePadState* pad, const KeyboardState* keys, ByteWriter* w) {
  KindRows rows = {};
  switch (pad->padKind) {
    case ControllerNone: rows.type = "Disconnected"; break;
    case ControllerGamePad: rows = kindRows("Gamepad", GamePadExtraAxes, GamePadButtons); break;
    case ControllerHerelink: rows = kindRows("Herelink", HerelinkExtraAxes, HerelinkButtons); break;
    case ControllerPilotPro: rows = kindRows("Pilot Pro", PilotProExtraAxes, PilotProButtons); break;
    // No extra axes, and a null table has no length to deduce, so the 8 is counted by hand and
    // must follow TomahawkButtons.
    case ControllerTomahawk: rows = KindRows{"Tomahawk", nullptr, 0, TomahawkButtons, 8}; break;
    default: break;
  }
  writeCString("Type: ", w);
  if (rows.type) {
    writeCString(rows.type, w);
  } else {
    String unknown;
    writeString(*formatInt(&unknown, "Unknown (@)", (i64)(i32)pad->padKind), w);
  }
  writeByte('\n', w);
  // The name comes from the device: copied whole code point by code point.
  writeUtf8Text(pad->name.text, pad->name.length, w);
  writeByte('\n', w);
  // Disconnected and unknown kinds end here, after the type and name lines.
  if (!rows.buttons) return;
  for (const NamedCode& axis : StickAxes) writeAxis(axis.text, pad->axes[axis.code], w);
  for (i32 i = 0; i < rows.extraAxisCount; i++) writeAxis(rows.extraAxes[i].text, pad->axes[rows.extraAxes[i].code], w);
  for (i32 i = 0; i < rows.buttonCount; i++) {
    // A button that is up leaves no line, so the rows below it move up.
    if (isKeyDown(keys, rows.buttons[i].code)) writeCString(rows.buttons[i].text, w);
  }
}

void TestGamepadScreen(Platform* platform, UiState*, RendererInterface* renderer, Application* app,
                       NavigationRequest*, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  ProfilingScope region(TestGamepadRegion);
  renderer->clearColor = ScreenClearColor;
  u8 buffer[GamepadReportCapacity];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeGamepadReport(&platform->input.gamePad, &platform->input.keyboard, &w);
  if (!renderer->fontMetrics) return;
  const DrawRect& usable = renderer->safeRect;
  TextStyle style = makeTextStyle(TextColor, app->uiMetrics.lineHeight);
  TextLayoutResult drawn;
  // Placed by the usable rectangle but cropped to the whole window, so a long line may run on past
  // the usable edge.
  drawTextLines(&drawn, &w, AnchorTopLeft, DrawPoint{usable.left, usable.top}, LabelDepth, &renderer->windowRect,
                &style, 0, 0, DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                renderer->halfWindowWidth, renderer->halfWindowHeight);
}

// Adding or removing a row in either table stops the build here until the count is changed too.
static_assert(sizeof(GamePadButtons) / sizeof(NamedCode) == 14 && sizeof(PilotProButtons) / sizeof(NamedCode) == 14);
