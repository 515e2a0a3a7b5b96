// Editing, option and picker rows inside a scroll menu, frame by frame.
#include <cstring>
#include <string>

#include "Platform/StateBlock.h"
#include "SourceCommon/UserInterface/EditRows.h"
#include "UiTestSupport.h"

namespace {

// Drives entry, option and picker rows through simulated taps and drags in an 800 x 600 scroll
// menu. Each test wraps its row call in a lambda that overwrites `result`, and RowsBench::frame
// runs it between beginScrollMenu and endScrollMenu, so the assertions read the latest frame. A
// row is first drawn closed, then tapped over two frames, and its opened state is read one frame
// after the release.
static const char widgetSourceFile[] = "tests/EditRowsTest";

// Platform and renderer are zeroed and owned here, so what the constructor leaves out reads as 0.
// The half sizes, windowRect and rect have to describe the same area, with y growing upwards.
struct RowsBench : PointerBench {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  PanZoomView view = makePanZoomView(WIDGET_ID(0));
  DrawRect rect = {0, 800, 0, 600};
  RowsBench() {
    renderer->halfWindowWidth = 400;
    renderer->halfWindowHeight = 300;
    renderer->windowRect = DrawRect{0, 800, 0, 600};
  }
  ~RowsBench() {
    free(platform);
    free(renderer);
  }
  template <typename Rows>
  void frame(Rows rows) {
    beginScrollMenu(&rect, platform, renderer, &view);
    rows();
    endScrollMenu(ui, renderer, &view);
    // Cleared after the rows have run, so that one frame's mark is not carried into the next.
    ui->textInput.fieldDrawn = 0;
    endFrame();
  }
  // A tap at the middle of the first row (70.4 px high from the top).
  template <typename Rows>
  void tapFirstRow(Rows rows) {
    // The row spans 600 down to 529.6, so its middle is at 564.8. This holds only while the list
    // is scrolled to its top.
    press(1, 300, 565);
    frame(rows);
    release(1);
    frame(rows);
  }
};

TEST(EditRows, NumberEntryStartsFromTheLeadingNumberOfTheDescription) {
  struct Case {
    const char* description;
    u32 mode;
    const char* value;
    const char* start;
  } cases[] = {
      {"12.5 m", KeyboardNumeric, "7", "12.5"},
      {"-3.0 ft", KeyboardNumeric, "", "-3.0"},
      {"Alpha", KeyboardFull, "Alpha", "Alpha"},    // the value equals the description: kept
      {"(none)", KeyboardFull, "x", "(none)"},       // the description is the hint: the hint
      {"Bravo", KeyboardFull, "x", ""},              // anything else: empty
  };
  for (const Case& c : cases) {
    RowsBench b;
    String title = makeString("Height"), description = makeString(c.description);
    String value = makeString(c.value), hint = makeString("(none)");
    EditableRowResult result = {};
    // Made once, outside the lambda, so that every frame passes the same id and the row keeps its
    // state between frames.
    WidgetId id = WIDGET_ID(0);
    auto rows = [&] {
      result = doNumberEntryRow(&title, &description, &value, &hint, c.mode, 0, b.ui, b.renderer, &b.ui->textInput,
                                &b.view, &id);
    };
    b.frame(rows);
    b.tapFirstRow(rows);
    b.frame(rows);
    EXPECT_TRUE(result.expanded) << c.description;
    EXPECT_TRUE(result.justExpanded) << c.description;
    EXPECT_TRUE(result.focused) << c.description;
    EXPECT_STREQ(cString(value), c.start) << c.description;
    EXPECT_EQ(b.ui->textInput.caret, value.length);
    EXPECT_EQ(b.ui->textInput.keyboardMode, c.mode);
    // Typing edits the value in place.
    b.ui->textInput.typed[0] = '9';
    b.ui->textInput.typedCount = 1;
    b.frame(rows);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(value.text[value.length - 1], '9') << c.description;
  }
}

// An entry row holds one value: the keyboard's Enter commits it as Done
// does, in every keyboard mode, and never puts a line break into it.
TEST(EditRows, EnterCommitsAnEntryRow) {
  for (u32 mode : {(u32)KeyboardNumeric, (u32)KeyboardFull, (u32)KeyboardKeypadWithSpace}) {
    RowsBench b;
    String title = makeString("Height"), description = makeString("12.5 m");
    // The hint repeats the description, so the full keyboard starts from "12.5 m" and not from an
    // empty value.
    String value = makeString("12.5"), hint = makeString("12.5 m");
    EditableRowResult result = {};
    WidgetId id = WIDGET_ID(0);
    auto rows = [&] {
      result = doNumberEntryRow(&title, &description, &value, &hint, mode, 0, b.ui, b.renderer, &b.ui->textInput,
                                &b.view, &id);
    };
    b.frame(rows);
    b.tapFirstRow(rows);
    b.frame(rows);
    ASSERT_TRUE(result.focused) << mode;
    // All three codes arrive in one frame: 7 is typed, the line feed submits and closes the field,
    // and 8 comes too late. The numeric row ends as "12.57".
    i32 typed[] = {'7', '\n', '8'};
    memcpy(b.ui->textInput.typed, typed, sizeof typed);
    b.ui->textInput.typedCount = 3;
    b.frame(rows);
    EXPECT_TRUE(result.submitted) << mode;
    EXPECT_FALSE(result.focused) << mode;
    std::string text((const char*)value.text, value.length);
    EXPECT_EQ(text.find('\n'), std::string::npos) << mode;
    EXPECT_EQ(text.back(), '7') << mode << ": what follows Enter is not typed into the closed field";
  }
}

// Blank means nothing but spaces and tabs. A lone minus sign is no number, yet it is not blank.
TEST(EditRows, BlankEntries) {
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {{"", true}, {"   ", true}, {" \t ", true}, {"0", false}, {" -", false}, {"abc", false}};
  for (const Case& c : cases) EXPECT_EQ(isBlankEntry(makeString(c.text)), c.blank) << "\"" << c.text << "\"";
}

TEST(EditRows, OptionRowsChooseByTap) {
  RowsBench b;
  String title = makeString("Units"), description = makeString("passed"), note = makeString("A note");
  String options[3] = {makeString("Metric"), makeString("Imperial"), makeString("Nautical")};
  // No valid index, so the 2 found after opening must have been written by the row from the
  // current choice passed to it.
  i32 selected = -7;
  OptionRowResult result = {};
  WidgetId id = WIDGET_ID(0);
  auto rows = [&] {
    result = doOptionSelectorRow(&title, &description, &note, 2, &selected, options, 3, 0, b.ui, b.renderer,
                                 &b.view, &id);
  };
  b.frame(rows);
  b.tapFirstRow(rows);
  b.frame(rows);
  EXPECT_TRUE(result.expanded);
  EXPECT_EQ(selected, 2);
  f32 u = 22, m = 11;
  EXPECT_NEAR(result.firstOption.top, result.layout.row.bottom - m, 1e-3);
  EXPECT_FLOAT_EQ(result.optionHeight, 2 * u);
  EXPECT_NEAR(result.separator.y, result.layout.row.bottom - (3 * 2 * u + 2 * m + 2.001f * u), 1e-3);
  // A tap on the second option.
  f32 y = result.firstOption.top - 2 * u - u;
  // Options are 44 px high, so the middle of the second lies 44 + 22 = 66 px below the top of the
  // first.
  b.press(1, 300, y);
  b.frame(rows);
  b.release(1);
  b.frame(rows);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(selected, 1);
}

TEST(EditRows, PickerStartsInTheMiddleAndMovesAgainstTheDrag) {
  RowsBench b;
  String title = makeString("Zoom"), description = makeString("");
  String options[5] = {makeString("A"), makeString("B"), makeString("C"), makeString("D"), makeString("E")};
  i32 selected = -1;
  OptionRowResult result = {};
  WidgetId id = WIDGET_ID(0);
  auto rows = [&] {
    result = doPickerRow(&title, &description, -1, &selected, options, 5, 2, 0, b.ui, b.renderer, &b.view, &id);
  };
  b.frame(rows);
  b.tapFirstRow(rows);
  b.frame(rows);
  EXPECT_EQ(selected, 2);
  // Pitch 2 x 2 x 22 = 88 px; dragging right by 1.2 pitches selects the previous item.
  f32 y = result.layout.row.bottom - 11 - 44;
  b.press(1, 400, y);
  b.frame(rows);
  // 105.6 px is nearest to one whole pitch, so item 2 gives way to item 1, but only the release
  // reports it.
  b.move(1, 400 + 1.2f * 88, y);
  b.frame(rows);
  EXPECT_FALSE(result.changed);
  b.release(1);
  b.frame(rows);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(selected, 1);
  // Dragged far left, the choice stops at the last item.
  b.press(1, 400, y);
  b.frame(rows);
  // Ten pitches on from item 1 would be item 11, so the choice is held at index 4. The pointer
  // leaves the window at x = -480 and still drives the drag.
  b.move(1, 400 - 10 * 88, y);
  b.frame(rows);
  b.release(1);
  b.frame(rows);
  EXPECT_EQ(selected, 4);
}

}  // namespace
