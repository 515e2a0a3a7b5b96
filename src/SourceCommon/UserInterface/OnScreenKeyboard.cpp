/*
 * Turns constant tables of keys into four bottom panels: the full keyboard, two keypads and a copy
 * popup. layoutKeyboard cuts the window's safe area into row strips, layoutKeyRow cuts a strip
 * into key rectangles, and doKey runs a button on each and turns its result into a key state, a
 * queued code or a CapsLock tap. The state shared between frames sits in OnScreenKeyboard's keys,
 * which the caller merges into the typed input afterwards. Keys have to run before drawPanel,
 * because the first widget under a new press captures it.
 */
#include "SourceCommon/UserInterface/OnScreenKeyboard.h"

#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"

static const char widgetSourceFile[] = "SourceCommon/UserInterface/OnScreenKeyboard";

namespace {

enum KeyKind : u8 {
  KeyTyping = 0,   // goes down and up in the keyboard's key state
  KeyCommand = 1,  // appends its code on a tap
  // Handled through doKey's return value, so that the toggle can wait until the whole keyboard has
  // been drawn.
  KeyCapsLock = 2,
};

struct KeyDef {
  const char* label;
  const char* shiftedLabel;  // null: the same as label
  KeyKind kind;
  i32 code;  // virtual key, or the typed code of a command key
  // Share of the row's width; ignored when the row brings its own cells.
  f32 weight;
  i32 span;  // grid cells covered (keypads)
};

// With cells given, the spans of the row's keys have to add up to cellCount at most: numericRow1
// has four keys of 1 and one of 2, which fills its 6 cells.
struct KeyRow {
  const KeyDef* keys;
  i32 count;
  const f32* cells;  // keypads: the row's cell weights; null: one cell per key, weighted
  i32 cellCount;
};

#define TYPING(label, shifted, vk) {label, shifted, KeyTyping, vk, 1, 1}
#define WIDE(label, vk, weight) {label, nullptr, KeyTyping, vk, weight, 1}
#define COMMAND(label, code, weight) {label, nullptr, KeyCommand, code, weight, 1}

// Weights count within their own row. Here 13 keys of 1 and a Backspace of 2 make 15 shares, while
// fullRow4 has 14, so keys of weight 1 differ a little in width from row to row.
const KeyDef fullRow1[] = {
    TYPING("`", "~", 192), TYPING("1", "!", 49), TYPING("2", "@", 50), TYPING("3", "#", 51), TYPING("4", "$", 52),
    TYPING("5", "%", 53),  TYPING("6", "^", 54), TYPING("7", "&", 55), TYPING("8", "*", 56), TYPING("9", "(", 57),
    TYPING("0", ")", 48),  TYPING("-", "_", 189), TYPING("=", "+", 187), WIDE("Backspace", 8, 2),
};
// The backslash key is written out because TYPING fixes the weight at 1 and WIDE has no shifted
// label.
const KeyDef fullRow2[] = {
    WIDE("Tab", 9, 1.4f), TYPING("q", "Q", 81), TYPING("w", "W", 87), TYPING("e", "E", 69), TYPING("r", "R", 82),
    TYPING("t", "T", 84), TYPING("y", "Y", 89), TYPING("u", "U", 85), TYPING("i", "I", 73), TYPING("o", "O", 79),
    TYPING("p", "P", 80), TYPING("[", "{", 219), TYPING("]", "}", 221), {"\\", "|", KeyTyping, 220, 1.5f, 1},
};
// The CapsLock code 0 is not read: doKey returns before using a code for that kind.
const KeyDef fullRow3[] = {
    {"CapsLock", nullptr, KeyCapsLock, 0, 1.8f, 1},
    TYPING("a", "A", 65), TYPING("s", "S", 83), TYPING("d", "D", 68), TYPING("f", "F", 70), TYPING("g", "G", 71),
    TYPING("h", "H", 72), TYPING("j", "J", 74), TYPING("k", "K", 75), TYPING("l", "L", 76), TYPING(";", ":", 186),
    TYPING("'", "\"", 222), WIDE("New Line", 13, 2),
};
// Shift has to stay the first key of this row, and this row the fourth of fullRows:
// doOnScreenKeyboard runs it ahead of the others by that position.
const KeyDef fullRow4[] = {
    WIDE("Shift", KeyLeftShift, 2), TYPING("z", "Z", 90), TYPING("x", "X", 88), TYPING("c", "C", 67),
    TYPING("v", "V", 86), TYPING("b", "B", 66), TYPING("n", "N", 78), TYPING("m", "M", 77), TYPING(",", "<", 188),
    TYPING(".", ">", 190), TYPING("/", "?", 191), COMMAND("Done", TypedDone, 2),
};
const KeyDef fullRow5[] = {
    COMMAND("Copy", TypedCopy, 2), COMMAND("Paste", TypedPaste, 2), WIDE(" ", 32, 10),
    COMMAND("Select All", TypedSelectAll, 2), WIDE("\u2190", 37, 1), WIDE("\u2192", 39, 1),
};
const KeyRow fullRows[] = {
    {fullRow1, ARRAY_COUNT(fullRow1), nullptr, 0}, {fullRow2, ARRAY_COUNT(fullRow2), nullptr, 0},
    {fullRow3, ARRAY_COUNT(fullRow3), nullptr, 0}, {fullRow4, ARRAY_COUNT(fullRow4), nullptr, 0},
    {fullRow5, ARRAY_COUNT(fullRow5), nullptr, 0},
};

#define CELL(label, vk) {label, nullptr, KeyTyping, vk, 1, 1}
#define CELL2(label, kind, code) {label, nullptr, kind, code, 1, 2}
// The code of a mark is the character itself, queued on a tap, whereas CELL takes a virtual key.
// Thus 39 is the apostrophe in MARK but the right arrow in CELL.
#define MARK(label, code) {label, nullptr, KeyCommand, code, 1, 1}

// Weights are stored negated, the form splitLayout gets them in. They sum to 7, so a digit takes 1
// share of 7 and a key spanning the last two cells takes 3.
const f32 numericCells[] = {-1, -1, -1, -1, -1.5f, -1.5f};
const KeyDef numericRow1[] = {CELL("7", 103), CELL("8", 104), CELL("9", 105), CELL("0", 96),
                              CELL2("Backspace", KeyTyping, 8)};
const KeyDef numericRow2[] = {CELL("4", 100), CELL("5", 101), CELL("6", 102), CELL("-", 109),
                              CELL2("Done", KeyCommand, TypedDone)};
const KeyDef numericRow3[] = {CELL("1", 97), CELL("2", 98), CELL("3", 99), CELL(".", 110), CELL("\u2190", 37),
                              CELL("\u2192", 39)};
const KeyRow numericRows[] = {
    {numericRow1, ARRAY_COUNT(numericRow1), numericCells, 6},
    {numericRow2, ARRAY_COUNT(numericRow2), numericCells, 6},
    {numericRow3, ARRAY_COUNT(numericRow3), numericCells, 6},
};

const f32 spaceCells[] = {-1, -1, -1, -1, -1, -1, -1};
const KeyDef spaceRow1[] = {CELL("7", 103), CELL("8", 104), CELL("9", 105), CELL("0", 96), MARK("\u00B0", 176),
                            CELL2("Backspace", KeyTyping, 8)};
const KeyDef spaceRow2[] = {CELL("4", 100), CELL("5", 101), CELL("6", 102), CELL("Space", 32), MARK("'", 39),
                            CELL2("Done", KeyCommand, TypedDone)};
const KeyDef spaceRow3[] = {CELL("1", 97), CELL("2", 98), CELL("3", 99), CELL(".", 110), MARK("\"", 34),
                            CELL("\u2190", 37), CELL("\u2192", 39)};
const KeyRow spaceRows[] = {
    {spaceRow1, ARRAY_COUNT(spaceRow1), spaceCells, 7},
    {spaceRow2, ARRAY_COUNT(spaceRow2), spaceCells, 7},
    {spaceRow3, ARRAY_COUNT(spaceRow3), spaceCells, 7},
};

// Without cells, the two equal weights give each command half of the row.
const KeyDef popupRow[] = {MARK("Copy", TypedCopy), MARK("Select All", TypedSelectAll)};
const KeyRow popupRows[] = {{popupRow, ARRAY_COUNT(popupRow), nullptr, 0}};

struct KeyboardLayout {
  f32 labelSize;
  f32 rowHeight;
  f32 gap;
  DrawRect rows[LayoutCellCapacity];
  f32 top;  // keyboardTop
};

// Row height is the label size plus an eighth above and below, and the gap a tenth of that: a
// label size of 16 gives rows of 20 and gaps of 2. The sizes array holds the space above plus the
// rows, so rowCount may be 7 at most.
KeyboardLayout layoutKeyboard(const RendererInterface* renderer, f32 sizeInUnits, i32 rowCount, bool shrink) {
  KeyboardLayout k = {};
  k.labelSize = sizeInUnits * interfaceUnit(renderer);
  k.rowHeight = k.labelSize + 2 * k.labelSize / 8;
  k.gap = 0.1f * k.rowHeight;
  // The keypads and the popup keep one gap of distance from the safe area's edges; the full
  // keyboard uses its whole width.
  DrawRect area = shrink ? insetRect(&renderer->safeRect, k.gap) : renderer->safeRect;
  f32 sizes[8] = {-1};
  for (i32 r = 0; r < rowCount; r += 1) sizes[1 + r] = k.rowHeight;
  // Cell 0 is the space left above the fixed rows, so its bottom edge is where the panel begins
  // and row r is found in cell r + 1.
  LayoutCells cells = splitLayout(0, sizes, rowCount + 1, k.gap, &area);
  for (i32 r = 0; r < rowCount; r += 1) k.rows[r] = cells.cells[1 + r];
  k.top = cells.cells[0].bottom;
  return k;
}

// The term s + 2 * s / 8 repeats the row height of layoutKeyboard, so a change to one has to be
// made in the other.
ButtonStyle keyStyle(f32 s) {
  TextStyle label = makeTextStyle(TextColor, s);
  return makeButtonStyle(&label, s / 8, (s + 2 * s / 8) / 4, KeyFillColor, ButtonPressedColor, s / 16);
}

// The rectangle of each key of a row, in key order.
void layoutKeyRow(const KeyRow* row, const DrawRect* rect, f32 gap, DrawRect* out) {
  f32 weights[LayoutCellCapacity];
  i32 cellCount = row->cells ? row->cellCount : row->count;
  for (i32 i = 0; i < cellCount; i += 1) weights[i] = row->cells ? row->cells[i] : -row->keys[i].weight;
  LayoutCells cells = splitLayout(1, weights, cellCount, gap, rect);
  i32 cell = 0;
  for (i32 i = 0; i < row->count; i += 1) {
    DrawRect r = cells.cells[cell];
    // A spanning key runs from the left edge of its first cell to the right edge of its last and
    // so covers the gap between. Backspace in numericRow1 starts at cell 4 with span 2, which
    // gives last = 5.
    i32 last = cell + row->keys[i].span - 1;
    if (last >= cellCount) last = cellCount - 1;
    r.right = cells.cells[last].right;
    out[i] = r;
    cell = last + 1;
  }
}

void appendCommand(OnScreenKeyboard* keyboard, i32 code) {
  KeyboardState* keys = &keyboard->keys;
  // A code that arrives when the queue is full is dropped.
  if (keys->typedCount >= 0 && keys->typedCount < TypedQueueCapacity) keys->typed[keys->typedCount++] = code;
}

// One key: returns 1 when a CapsLock key was tapped.
u32 doKey(const KeyDef* key, const DrawRect* rect, bool shiftedLabels, u32 layoutLine, i32 keyNumber,
          const ButtonStyle* style, OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer) {
  const char* text = shiftedLabels && key->shiftedLabel ? key->shiftedLabel : key->label;
  // The layout's line and the key's number identify the key from frame to frame, so a held key
  // keeps its press only if both stay the same while it is down.
  WidgetId id = {layoutLine, (u32)keyNumber, widgetSourceFile};
  ButtonResult b = doButton(makeString(text), rect, rect, KeyboardKeyDepth, style, renderer, ui, &id);
  switch (key->kind) {
    // Written every frame, pressed or not, so the key goes up by itself in the first frame the
    // button is no longer pressed.
    case KeyTyping: setKeyState(key->code, &keyboard->keys, (i32)b.pressed); break;
    case KeyCommand:
      if (b.clicked) appendCommand(keyboard, key->code);
      break;
    case KeyCapsLock: return b.clicked;
  }
  return 0;
}

// Fills the full window width below top, including the parts outside the safe area that no key
// reaches.
void drawPanel(f32 top, OnScreenKeyboard*, UiState* ui, RendererInterface* renderer) {
  DrawRect panel = {renderer->windowRect.left, renderer->windowRect.right, renderer->windowRect.bottom, top};
  drawColoredRect(panel, KeyboardDepth, panel, 0, 0, KeyboardBackgroundColor, KeyboardBackgroundColor,
                  &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
  WidgetId id = WIDGET_ID(0);
  // The result is not needed. The call lets the panel capture presses that fall between the keys,
  // so that they do not reach the widgets behind it.
  interactRect(&panel, 0, ui, &id);
}

f32 doKeypad(const KeyRow* rows, i32 rowCount, u32 layoutLine, OnScreenKeyboard* keyboard, UiState* ui,
             RendererInterface* renderer) {
  KeyboardState* keys = &keyboard->keys;
  // Keypads never type shifted characters.
  setKeyState(KeyLeftShift, keys, 0);
  setKeyState(KeyRightShift, keys, 0);
  // These layouts have neither a Shift nor a CapsLock key, so a state left over from the full
  // keyboard could not be ended by the user here.
  keys->shift = 0;
  KeyboardLayout k = layoutKeyboard(renderer, 2.3f, rowCount, true);
  ButtonStyle style = keyStyle(k.labelSize);
  // Counts on across the rows, since a number that restarted in each row would give two keys the
  // same id.
  i32 keyNumber = 0;
  for (i32 r = 0; r < rowCount; r += 1) {
    DrawRect rects[LayoutCellCapacity];
    layoutKeyRow(&rows[r], &k.rows[r], k.gap, rects);
    for (i32 i = 0; i < rows[r].count; i += 1) {
      doKey(&rows[r].keys[i], &rects[i], false, layoutLine, keyNumber++, &style, keyboard, ui, renderer);
    }
  }
  drawPanel(k.top, keyboard, ui, renderer);
  return k.top;
}

}  // namespace

f32 doOnScreenKeyboard(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer) {
  KeyboardLayout k = layoutKeyboard(renderer, 1.3f, 5, false);
  ButtonStyle style = keyStyle(k.labelSize);
  DrawRect rects[5][LayoutCellCapacity];
  // All rows are laid out before any key runs, because Shift in the fourth row goes first.
  for (i32 r = 0; r < 5; r += 1) layoutKeyRow(&fullRows[r], &k.rows[r], k.gap, rects[r]);
  const u32 line = __LINE__;
  // Shift first: its state decides this frame's labels.
  doKey(&fullRow4[0], &rects[3][0], false, line, 0, &style, keyboard, ui, renderer);
  bool shiftKey = isKeyDown(&keyboard->keys, KeyLeftShift);
  // Shift and CapsLock cancel each other: with CapsLock on and Shift held the labels are plain
  // again. CapsLock alone also shifts digits and signs, so the key 1 shows an exclamation mark.
  bool shiftedLabels = shiftKey != (keyboard->keys.shift != 0);
  u32 capsTapped = 0;
  i32 keyNumber = 1;
  for (i32 r = 0; r < 5; r += 1) {
    for (i32 i = 0; i < fullRows[r].count; i += 1) {
      // Shift already ran as number 0; a second run would use its id twice in one frame.
      if (r == 3 && i == 0) continue;
      capsTapped |= doKey(&fullRows[r].keys[i], &rects[r][i], shiftedLabels, line, keyNumber++, &style, keyboard,
                          ui, renderer);
    }
  }
  // Toggled after the loop so that the labels of one frame agree; the new labels appear in the
  // next frame.
  if (capsTapped) keyboard->keys.shift = !keyboard->keys.shift;
  drawPanel(k.top, keyboard, ui, renderer);
  return k.top;
}

f32 doNumericKeypad(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer) {
  // The line number passed here differs from that of the other keypad, which keeps equal key
  // numbers of the two apart.
  return doKeypad(numericRows, ARRAY_COUNT(numericRows), __LINE__, keyboard, ui, renderer);
}

f32 doKeypadWithSpace(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer) {
  return doKeypad(spaceRows, ARRAY_COUNT(spaceRows), __LINE__, keyboard, ui, renderer);
}

// Both keys are commands, so this mode queues codes and leaves the key and shift states as they
// are.
f32 doTextSelectionPopup(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer) {
  KeyboardLayout k = layoutKeyboard(renderer, 2.3f, 1, true);
  ButtonStyle style = keyStyle(k.labelSize);
  DrawRect rects[LayoutCellCapacity];
  layoutKeyRow(&popupRows[0], &k.rows[0], k.gap, rects);
  const u32 line = __LINE__;
  for (i32 i = 0; i < popupRows[0].count; i += 1) {
    doKey(&popupRows[0].keys[i], &rects[i], false, line, i, &style, keyboard, ui, renderer);
  }
  drawPanel(k.top, keyboard, ui, renderer);
  return k.top;
}
