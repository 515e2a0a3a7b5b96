// The text field's editing, one frame at a time with scripted typed codes;
// copy and paste go through SDL's clipboard (offscreen video).
#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#include "SourceCommon/UserInterface/TextField.h"
#include "UiTestSupport.h"
#include "TestSupport.h"

namespace {

static const char widgetSourceFile[] = "tests/TextFieldTest";

// A frame here is one draw() followed by endFrame(). The edited String belongs to the test, while
// focus, caret and selection live in the ui's textInput and so carry over from frame to frame.
// type() fills the typed codes directly, so no keyboard event of SDL is involved.
struct FieldBench : PointerBench {
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  TextInputState* input = &ui->textInput;
  WidgetId id = WIDGET_ID(0);
  DrawRect rect = {100, 500, 100, 200};
  TextStyle style = makeTextStyle(0xFFFFFFFFu, 30);
  String hint = makeString("hint");
  FieldBench() {
    // SDL's clipboard needs the video subsystem. SDL counts the starts of a subsystem, so the quit
    // in the destructor balances this one and leaves other users of video alone.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    renderer->halfWindowWidth = 400;
    renderer->halfWindowHeight = 300;
  }
  ~FieldBench() {
    free(renderer);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  TextFieldResult draw(String* text, u32 submitOnEnter = 0, String* display = nullptr) {
    return doTextFieldByValue(text, display ? display : &hint, AnchorLeftCentre, KeyboardFull, submitOnEnter, &rect,
                              &rect, 0.5f, &style, 0xFF505050u, renderer, ui, input, &id);
  }
  // A tap on the field gives it the focus.
  void focus(String* text) {
    // (300, 150) is the centre of rect. Press and release each get a frame of their own, so the
    // field sees both. Tests that need the caret at a certain place set it after this.
    press(1, 300, 150);
    draw(text);
    endFrame();
    release(1);
    draw(text);
    endFrame();
  }
  TextFieldResult type(String* text, std::initializer_list<i32> codes, u32 submitOnEnter = 0) {
    // Codes left from the frame before would be applied again without this. The whole list is
    // handled in one draw, in order, and must fit the typed array.
    input->typedCount = 0;
    for (i32 c : codes) input->typed[input->typedCount++] = c;
    TextFieldResult r = draw(text, submitOnEnter);
    endFrame();
    return r;
  }
  // Anchor and caret at the same place mean an empty selection. Both are byte offsets, not
  // character counts.
  void caretAt(i64 at) { input->selectionAnchor = input->caret = at; }
};

TEST(TextField, TypingIncludingNonAsciiAndTheCapacity) {
  FieldBench f;
  String s = emptyString();
  f.focus(&s);
  ASSERT_TRUE(isSameWidgetId(&f.input->focus, &f.id));
  // In UTF-8 these take 1, 2, 3, 4 and 1 bytes, so the caret ends at 11. Two steps left pass "z"
  // (to 10) and the four-byte character (to 6), and the backspace then removes the three bytes
  // before it.
  TextFieldResult r = f.type(&s, {'a', 0xE9, 0x20AC, 0x1F600, 'z'});
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(text(s), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(f.input->caret, s.length);
  // Left steps over whole characters.
  f.type(&s, {TypedLeft, TypedLeft});
  EXPECT_EQ(f.input->caret, 6);
  f.type(&s, {TypedBackspace});
  EXPECT_EQ(text(s), "a\xC3\xA9\xF0\x9F\x98\x80z");

  // A String-backed field stops taking characters at 252 bytes.
  s = emptyString();
  // The caret still stands where the old text left it, so it has to be reset whenever a test
  // replaces the string.
  f.caretAt(0);
  for (i32 i = 0; i < 260; i += 1) f.type(&s, {'x'});
  EXPECT_EQ(s.length, 252);
  r = f.type(&s, {'y'});
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(s.text[252], 0);
}

TEST(TextField, CaretMovesStayInsideAndFollowLines) {
  FieldBench f;
  String s = makeString("abc");
  f.focus(&s);
  f.caretAt(0);
  f.type(&s, {TypedLeft});
  EXPECT_EQ(f.input->caret, 0);
  f.caretAt(3);
  f.type(&s, {TypedRight});
  EXPECT_EQ(f.input->caret, 3);

  // The lines start at bytes 0, 12 and 15, and the text is 18 bytes long.
  s = makeString("hello world\nab\nxyz");
  f.caretAt(5);
  f.type(&s, {TypedUp});
  EXPECT_EQ(f.input->caret, 5);  // first line
  f.type(&s, {TypedDown});
  // Column 5 is cut to the two characters of "ab": 12 + 2 = 14. The next step down starts from
  // column 2, not from the 5 before it, hence 15 + 2 = 17 and not the line's end at 18.
  EXPECT_EQ(f.input->caret, 14);  // end of "ab", before its line feed
  f.type(&s, {TypedDown});
  EXPECT_EQ(f.input->caret, 17);  // column 2 of "xyz"
  f.type(&s, {TypedDown});
  EXPECT_EQ(f.input->caret, 17);  // last line
  f.type(&s, {TypedUp, TypedUp});
  EXPECT_EQ(f.input->caret, 2);
}

TEST(TextField, SelectionReplacedByTypingThenBackspace) {
  FieldBench f;
  String s = makeString("abc");
  f.focus(&s);
  f.type(&s, {TypedSelectAll});
  EXPECT_EQ(f.input->selectionAnchor, 0);
  EXPECT_EQ(f.input->caret, 3);
  TextFieldResult r = f.type(&s, {'q'});
  EXPECT_EQ(text(s), "q");
  EXPECT_EQ(f.input->caret, 1);
  EXPECT_EQ(r.selectionLength, 0);
  f.type(&s, {TypedBackspace});
  EXPECT_EQ(text(s), "");
  // Delete removes the character after the caret, which stays.
  s = makeString("xy");
  f.caretAt(0);
  f.type(&s, {TypedDelete});
  EXPECT_EQ(text(s), "y");
  EXPECT_EQ(f.input->caret, 0);
}

TEST(TextField, EnterInsertsOrSubmitsAndEscapeDiscardsTheRest) {
  FieldBench f;
  String s = makeString("ab");
  f.focus(&s);
  f.caretAt(1);
  f.type(&s, {'\n'});
  EXPECT_EQ(text(s), "a\nb");
  // With submitOnEnter set, the line feed ends the editing instead of entering the text, and the
  // "z" behind it in the same frame is dropped.
  TextFieldResult r = f.type(&s, {'\n', 'z'}, 1);
  EXPECT_TRUE(r.submitted);
  EXPECT_FALSE(r.focused);
  EXPECT_EQ(text(s), "a\nb");
  f.focus(&s);
  r = f.type(&s, {TypedEscape, 'z'});
  EXPECT_FALSE(r.focused);
  EXPECT_FALSE(r.submitted);
  EXPECT_EQ(text(s), "a\nb");
  EXPECT_EQ(f.input->typedCount, 0);
  f.focus(&s);
  // This code submits although submitOnEnter is 0 here.
  r = f.type(&s, {TypedDone});
  EXPECT_TRUE(r.submitted);
  EXPECT_TRUE(isNoWidget(&f.input->focus));
}

TEST(TextField, CopyCutAndPasteThroughTheClipboard) {
  FieldBench f;
  String s = makeString("caf\xC3\xA9 au lait");
  f.focus(&s);
  // The accented letter takes two bytes, so bytes 0 to 5 hold the first word and 5 to 8 hold "
  // au".
  f.input->selectionAnchor = 0;
  f.input->caret = 5;
  f.type(&s, {TypedCopy});
  char* copied = SDL_GetClipboardText();
  EXPECT_STREQ(copied, "caf\xC3\xA9");
  // SDL hands out a copy that the caller must free.
  SDL_free(copied);
  f.input->selectionAnchor = 5;
  f.input->caret = 8;
  TextFieldResult r = f.type(&s, {TypedCut});
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(text(s), "caf\xC3\xA9 lait");
  copied = SDL_GetClipboardText();
  EXPECT_STREQ(copied, " au");
  SDL_free(copied);
  f.caretAt(0);
  f.type(&s, {TypedPaste});
  EXPECT_EQ(text(s), " aucaf\xC3\xA9 lait");
  EXPECT_EQ(f.input->caret, 3);
  // Pasting over a selection replaces it; CR LF arrives as LF.
  SDL_SetClipboardText("1\r\n2");
  // Selects the three bytes just pasted. The four clipboard bytes shrink to three without the CR,
  // which puts the caret at 3 again.
  f.input->selectionAnchor = 0;
  f.input->caret = 3;
  f.type(&s, {TypedPaste});
  EXPECT_EQ(text(s), "1\n2caf\xC3\xA9 lait");
  EXPECT_EQ(f.input->caret, 3);
}

TEST(TextField, PasteFillsToTheCapacityAndNeverSplitsACharacter) {
  FieldBench f;
  String s = emptyString();
  f.focus(&s);
  std::string many(300, 'p');
  SDL_SetClipboardText(many.c_str());
  f.type(&s, {TypedPaste});
  // A paste may fill one byte more than typing, which stops at 252.
  EXPECT_EQ(s.length, 253);
  EXPECT_EQ(f.input->caret, 253);

  // 250 bytes, then a paste of "\u00e9\u00e9" before the last 2 bytes "yz":
  // the text may grow to 253 bytes only, so "z" is lost and "y" stays.
  s = stringFromCString((std::string(248, 'x') + "yz").c_str());
  f.caretAt(248);
  SDL_SetClipboardText("\xC3\xA9\xC3\xA9");
  f.type(&s, {TypedPaste});
  EXPECT_EQ(s.length, 253);
  EXPECT_EQ(text(s).substr(248), "\xC3\xA9\xC3\xA9y");
  // A two-byte character that does not fit whole is not pasted.
  s = stringFromCString(std::string(252, 'x').c_str());
  // One byte is free below 253 and the character needs two.
  f.caretAt(252);
  SDL_SetClipboardText("\xC3\xA9");
  TextFieldResult r = f.type(&s, {TypedPaste});
  EXPECT_EQ(s.length, 252);
  EXPECT_EQ(f.input->caret, 252);
  EXPECT_TRUE(r.changed);  // the clipboard held text, so an edit was attempted
}

TEST(TextField, ReadOnlyFieldSelectsAndCopiesButNeverEdits) {
  FieldBench f;
  String shown = makeString("read me");
  f.press(1, 300, 150);
  // A null text makes the field read-only: it shows and selects the display string instead. draw()
  // can't be used, since it always asks for the full keyboard.
  doTextFieldByValue(nullptr, &shown, AnchorLeftCentre, KeyboardCopyPopup, 0, &f.rect, &f.rect, 0.5f, &f.style, 0,
                     f.renderer, f.ui, f.input, &f.id);
  f.endFrame();
  EXPECT_EQ(f.input->keyboardMode, (u32)KeyboardCopyPopup);
  f.release(1);
  f.input->typedCount = 0;
  // The copy comes last, so the clipboard would show it if the "x" or the backspace had changed
  // the text or the selection.
  for (i32 c : {(i32)TypedSelectAll, (i32)'x', (i32)TypedBackspace, (i32)TypedCopy}) f.input->typed[f.input->typedCount++] = c;
  i32 caretRects = f.renderer->uiColoredRect.vertexCount;
  TextFieldResult r = doTextFieldByValue(nullptr, &shown, AnchorLeftCentre, KeyboardCopyPopup, 0, &f.rect, &f.rect,
                                         0.5f, &f.style, 0, f.renderer, f.ui, f.input, &f.id);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(text(shown), "read me");
  EXPECT_EQ(r.selectionStart, 0);
  EXPECT_EQ(r.selectionLength, 7);
  EXPECT_EQ(f.renderer->uiColoredRect.vertexCount, caretRects);  // no caret
  char* copied = SDL_GetClipboardText();
  EXPECT_STREQ(copied, "read me");
  SDL_free(copied);
}

TEST(TextField, PressOnASecondFieldMovesTheFocus) {
  FieldBench f;
  String a = makeString("a"), b = makeString("b");
  // The id must differ from f.id, or both fields would count as the one in focus.
  WidgetId second = WIDGET_ID(0);
  DrawRect lower = {100, 500, 0, 90};
  f.focus(&a);
  // y = 50 lies in lower (0 to 90) and below the first field, which starts at 100.
  f.press(2, 300, 50);
  TextFieldResult first = f.draw(&a);
  TextFieldResult other = doTextFieldByValue(&b, &f.hint, AnchorLeftCentre, KeyboardNumeric, 0, &lower, &lower, 0.5f,
                                             &f.style, 0, f.renderer, f.ui, f.input, &second);
  f.endFrame();
  EXPECT_TRUE(other.focused);
  EXPECT_EQ(f.input->keyboardMode, (u32)KeyboardNumeric);
  // The first field was drawn before the second took the focus, so its loss is checked one draw
  // later.
  first = f.draw(&a);
  EXPECT_FALSE(first.focused);
  (void)first;
}

}  // namespace
