// The on-screen keyboard typing into a focused field by taps, in each mode,
// with the screen frame running it before the screen as it does every frame.
#include <cstring>
#include <string>

#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Screen.h"
#include "SourceCommon/UserInterface/TextField.h"
#include "UiTestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/OnScreenKeyboardTest";

struct FieldScreenState {
  u32 mode;
  String text;
  TextFieldResult field;
  ButtonResult below;
};
FieldScreenState fieldScreen;

void FieldScreen(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest*,
                 TextInputState* input, OnScreenKeyboard*, ScreenChrome*, u8*) {
  String hint = emptyString();
  DrawRect rect = {100, 900, 900, 1000};
  WidgetId id = WIDGET_ID(0);
  TextStyle style = makeTextStyle(0xFFFFFFFFu, 30);
  fieldScreen.field = doTextFieldByValue(&fieldScreen.text, &hint, AnchorLeftCentre, fieldScreen.mode, 0, &rect, &rect,
                                         0.5f, &style, 0, renderer, ui, input, &id);
  // A button under the keyboard's panel, between its keys.
  DrawRect under = {0, 1920, 0, 400};
  ButtonStyle buttonStyle = makeButtonStyle(&style, 0, 0, 0xFF202020u, 0xFF404040u, 0);
  WidgetId buttonId = WIDGET_ID(0);
  fieldScreen.below = doButton(makeString("under"), &under, &under, 0.1f, &buttonStyle, renderer, ui, &buttonId);
}

struct KeyboardBench : PointerBench {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  KeyboardBench(u32 mode) {
    free(ui);
    ui = (UiState*)calloc(1, sizeof(UiState));
    startScreenStack(ui, FieldScreen);
    renderer->halfWindowWidth = 960;
    renderer->halfWindowHeight = 540;
    renderer->windowRect = DrawRect{0, 1920, 0, 1080};
    renderer->safeRect = renderer->windowRect;
    fieldScreen = FieldScreenState{};
    fieldScreen.mode = mode;
    // Focus the field with a tap.
    press(1, 500, 950);
    frame();
    release(1);
    frame();
  }
  ~KeyboardBench() {
    free(platform);
    free(renderer);
  }
  void frame() {
    memcpy(platform->input.pointers, pointers, sizeof pointers);
    Screen(ui, platform, renderer, nullptr);
  }
  void tapAt(DrawPoint p) {
    press(2, p.x, p.y);
    frame();
    release(2);
    frame();
  }
  std::string text() { return std::string((const char*)fieldScreen.text.text, fieldScreen.text.length); }
};

// The centre of cell i of a key row, laid out as the keyboard lays it out.
DrawPoint cellCentre(f32 rowBottom, f32 rowHeight, const f32* weights, i32 count, f32 gap, i32 first, i32 last,
                     DrawRect area) {
  DrawRect row = {area.left, area.right, rowBottom, rowBottom + rowHeight};
  LayoutCells cells = splitLayout(1, weights, count, gap, &row);
  return DrawPoint{(cells.cells[first].left + cells.cells[last].right) / 2, rowBottom + rowHeight / 2};
}

// Full keyboard at 1920 x 1080: rows of 58.5 px with gaps of 5.85 from the
// bottom; row 4 (Shift, z ... /, Done) and row 3 (CapsLock, a ... ', New Line).
const f32 row4[] = {-2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2};
const f32 row3[] = {-1.8f, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2};
const f32 row1[] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2};
const DrawRect screen1080 = {0, 1920, 0, 1080};
DrawPoint fullKey(i32 row, i32 index) {
  f32 bottom = (f32)(5 - row) * (58.5f + 5.85f);
  const f32* weights = row == 4 ? row4 : row == 3 ? row3 : row1;
  i32 count = row == 4 ? 12 : row == 3 ? 13 : 14;
  return cellCentre(bottom, 58.5f, weights, count, 5.85f, index, index, screen1080);
}

TEST(OnScreenKeyboard, FullKeyboardMetricsAndTapsTypeLetters) {
  KeyboardBench b(KeyboardFull);
  ASSERT_TRUE(fieldScreen.field.focused);
  EXPECT_NEAR(b.ui->chrome.keyboardTop, 5 * 58.5 + 5 * 5.85, 1e-3);
  b.tapAt(fullKey(4, 1));  // z
  b.tapAt(fullKey(3, 1));  // a
  EXPECT_EQ(b.text(), "za");
  // Caps Lock: capitals until tapped again.
  b.tapAt(fullKey(3, 0));
  EXPECT_EQ(b.ui->keyboard.keys.shift, 1u);
  b.tapAt(fullKey(4, 2));  // x
  b.tapAt(fullKey(1, 2));  // 2 / @
  b.tapAt(fullKey(3, 0));
  b.tapAt(fullKey(4, 3));  // c
  EXPECT_EQ(b.text(), "zaX@c");
  // Shift held with one finger while another taps: the shifted character.
  b.press(3, fullKey(4, 0).x, fullKey(4, 0).y);
  b.frame();
  b.tapAt(fullKey(4, 7));  // m
  b.release(3);
  b.frame();
  EXPECT_EQ(b.text(), "zaX@cM");
  // New Line types a line feed; Backspace held for a second deletes once.
  b.tapAt(fullKey(3, 12));
  EXPECT_EQ(b.text(), "zaX@cM\n");
  b.press(2, fullKey(1, 13).x, fullKey(1, 13).y);
  b.frame();
  for (i32 i = 0; i < 5; i += 1) {
    b.age(2, 200000);
    b.frame();
  }
  b.release(2);
  b.frame();
  EXPECT_EQ(b.text(), "zaX@cM");
}

TEST(OnScreenKeyboard, DoneSubmitsAndTheKeyboardGoes) {
  KeyboardBench b(KeyboardFull);
  b.tapAt(fullKey(4, 11));
  EXPECT_TRUE(fieldScreen.field.submitted);
  EXPECT_FALSE(fieldScreen.field.focused);
  b.frame();
  EXPECT_FLOAT_EQ(b.ui->chrome.keyboardTop, 0);
  EXPECT_GT(b.ui->chrome.contentLeft, 0);  // the corner button is back
}

TEST(OnScreenKeyboard, PanelBetweenKeysShieldsTheScreenBelow) {
  KeyboardBench b(KeyboardFull);
  // Between the keys "z" and "x" of row 4, in the gap.
  DrawPoint z = fullKey(4, 1), x = fullKey(4, 2);
  b.press(2, (z.x + x.x) / 2, z.y);
  b.frame();
  EXPECT_FALSE(fieldScreen.below.pressed);
  b.release(2);
  b.frame();
  EXPECT_FALSE(fieldScreen.below.clicked);
  EXPECT_EQ(b.text(), "");
  EXPECT_TRUE(fieldScreen.field.focused);  // a press elsewhere keeps the focus
}

TEST(OnScreenKeyboard, NumericKeypad) {
  KeyboardBench b(KeyboardNumeric);
  // Shrunk by the gap 10.35; three rows of 103.5.
  f32 g = 10.35f, h = 103.5f;
  EXPECT_NEAR(b.ui->chrome.keyboardTop, g + 3 * h + 3 * g, 1e-3);
  DrawRect area = {g, 1920 - g, g, 1080 - g};
  const f32 cells[] = {-1, -1, -1, -1, -1.5f, -1.5f};
  auto key = [&](i32 row, i32 first, i32 last) {
    return cellCentre(g + (f32)(3 - row) * (h + g), h, cells, 6, g, first, last, area);
  };
  b.ui->keyboard.keys.shift = 1;  // keypads are never shifted
  b.tapAt(key(1, 0, 0));  // 7
  b.tapAt(key(2, 3, 3));  // -
  b.tapAt(key(3, 3, 3));  // .
  b.tapAt(key(3, 0, 0));  // 1
  b.tapAt(key(3, 4, 4));  // left
  b.tapAt(key(1, 4, 5));  // Backspace over two cells
  EXPECT_EQ(b.text(), "7-1");
  EXPECT_EQ(b.ui->keyboard.keys.shift, 0u);
  b.tapAt(key(2, 4, 5));  // Done
  EXPECT_TRUE(fieldScreen.field.submitted);
}

TEST(OnScreenKeyboard, KeypadWithSpaceMarksNeedATap) {
  KeyboardBench b(KeyboardKeypadWithSpace);
  f32 g = 10.35f, h = 103.5f;
  DrawRect area = {g, 1920 - g, g, 1080 - g};
  auto key = [&](i32 row, i32 index) {
    return cellCentre(g + (f32)(3 - row) * (h + g), h, nullptr, 7, g, index, index, area);
  };
  b.tapAt(key(1, 4));  // degree sign
  b.tapAt(key(2, 3));  // Space
  b.tapAt(key(2, 4));  // apostrophe
  b.tapAt(key(3, 4));  // quotation mark
  EXPECT_EQ(b.text(), "\xC2\xB0 '\"");
  // Held past 250 ms the degree sign types nothing; a digit types at the press.
  b.press(2, key(1, 4).x, key(1, 4).y);
  b.frame();
  b.age(2, 300000);
  b.frame();
  b.release(2);
  b.frame();
  b.press(2, key(1, 0).x, key(1, 0).y);
  b.frame();
  EXPECT_EQ(b.text(), "\xC2\xB0 '\"7");
  b.release(2);
  b.frame();
}

TEST(OnScreenKeyboard, CopyPopupForReadOnlyFields) {
  KeyboardBench b(KeyboardCopyPopup);
  f32 g = 10.35f, h = 103.5f;
  EXPECT_NEAR(b.ui->chrome.keyboardTop, g + h + g, 1e-3);
  DrawRect area = {g, 1920 - g, g, 1080 - g};
  fieldScreen.text = makeString("copy me");
  b.tapAt(cellCentre(g, h, nullptr, 2, g, 1, 1, area));  // Select All
  EXPECT_EQ(b.ui->textInput.caret, 7);
  EXPECT_EQ(b.ui->textInput.selectionAnchor, 0);
}

}  // namespace
