// The screen stack and the frame chrome, frame by frame without a window:
// hand-made pointer records and typed codes, test screens that record what
// they were given and answer a scripted navigation request.
#include <cstring>

#include "SourceCommon/UserInterface/Screen.h"
#include "SourceCommon/UserInterface/TextField.h"
#include "UiTestSupport.h"

namespace {

// Runs whole frames through Screen and checks the stack depth, the chrome, the focus and what the
// top screen was given. StackBench::frame stores an answer in the global `script`, copies the
// pointers and calls Screen; the test screen then hands over to recordCall, which notes its
// arguments and writes the answer into the navigation request. Screen applies the request after
// that call, so the depth changes within the same frame, but a pushed screen is first called in
// the next one.
static const char widgetSourceFile[] = "tests/ScreenStackTest";

// Tests set answer, cancelPop and drawField; recordCall fills in the rest. The answer serves one
// call, while the two switches stay on until a test or a new bench resets them.
struct Script {
  NavigationRequest answer;
  u32 cancelPop;  // set the preset pop count back to 0
  u32 seenPopCount;
  u32 seenTyped;
  u32 scratchWasZero;
  u32 drawField;
  TextFieldResult field;
  i32 calls;
  ScreenFunction lastCalled;
};
Script script;

void recordCall(ScreenFunction self, NavigationRequest* nav, TextInputState* input, u8* scratch, UiState* ui,
                RendererInterface* renderer) {
  script.calls += 1;
  script.lastCalled = self;
  // Read before the answer is applied, so it shows the pop count that Screen itself preset.
  script.seenPopCount = nav->popCount;
  script.seenTyped = (u32)input->typedCount;
  script.scratchWasZero = 1;
  for (i32 i = 0; i < 64; i += 1) script.scratchWasZero &= scratch[i] == 0;
  // Dirties the bytes just checked, so the next call finds zeros only if Screen cleared the area
  // in between.
  memset(scratch, 0xAB, 64);
  if (script.drawField) {
    // Static, because the field edits it in place and the text has to outlive the call.
    static String text = makeString("abc");
    String hint = emptyString();
    DrawRect rect = {200, 400, 200, 260};
    WidgetId id = WIDGET_ID(0);
    TextStyle style = makeTextStyle(0xFFFFFFFFu, 20);
    script.field = doTextFieldByValue(&text, &hint, AnchorLeftCentre, KeyboardNumeric, 0, &rect, &rect, 0.5f, &style, 0,
                                      renderer, ui, input, &id);
  }
  // An answer of 0 leaves a preset pop alone, which is why refusing one needs cancelPop.
  if (script.answer.popCount) nav->popCount = script.answer.popCount;
  if (script.cancelPop) nav->popCount = 0;
  nav->push = script.answer.push;
  script.answer = NavigationRequest{};
}

// Each screen passes its own address on, so lastCalled can tell the two apart although they share
// one body.
#define TEST_SCREEN(name)                                                                                  \
  void name(Platform*, UiState* ui, RendererInterface* renderer, Application*, NavigationRequest* nav,      \
            TextInputState* input, OnScreenKeyboard*, ScreenChrome*, u8* scratch) {                         \
    recordCall(name, nav, input, scratch, ui, renderer);                                                    \
  }
TEST_SCREEN(RootScreen)
TEST_SCREEN(OtherScreen)

struct StackBench : PointerBench {
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  // The ui from PointerBench is replaced by a zeroed one before the root screen is put on the
  // stack. `script` is global, so it is reset here to keep tests independent.
  StackBench(f32 w = 1920, f32 h = 1080) {
    free(ui);
    ui = (UiState*)calloc(1, sizeof(UiState));
    startScreenStack(ui, RootScreen);
    renderer->halfWindowWidth = w / 2;
    renderer->halfWindowHeight = h / 2;
    renderer->windowRect = DrawRect{0, w, 0, h};
    renderer->safeRect = renderer->windowRect;
    script = Script{};
  }
  ~StackBench() {
    free(platform);
    free(renderer);
  }
  void frame(NavigationRequest answer = {}) {
    script.answer = answer;
    memcpy(platform->input.pointers, pointers, sizeof pointers);
    Screen(ui, platform, renderer, nullptr);
  }
  // Queue codes before calling frame: Screen empties the list at the end of each frame.
  void typed(i32 code) {
    KeyboardState* k = &platform->input.keyboard;
    k->typed[k->typedCount++] = code;
  }
};

TEST(ScreenStack, PushAndPopByNavigationRequests) {
  StackBench b;
  b.frame(NavigationRequest{0, OtherScreen});
  EXPECT_EQ(b.ui->depth, 2);
  b.frame(NavigationRequest{0, OtherScreen});
  EXPECT_EQ(b.ui->depth, 3);
  b.frame();
  EXPECT_EQ(script.lastCalled, (ScreenFunction)OtherScreen);
  EXPECT_TRUE(script.scratchWasZero);  // a new top starts from zero
  b.frame(NavigationRequest{2, nullptr});
  EXPECT_EQ(b.ui->depth, 1);
  b.frame();
  EXPECT_EQ(script.lastCalled, (ScreenFunction)RootScreen);
  EXPECT_TRUE(script.scratchWasZero);
  b.frame();
  EXPECT_FALSE(script.scratchWasZero);  // no change, the scratch area stays

  // A pop excludes a push.
  b.frame(NavigationRequest{0, OtherScreen});
  b.frame(NavigationRequest{0, OtherScreen});
  // The depth is 3 here and ends at 2. Had the push been carried out as well, it would be 3 again.
  b.frame(NavigationRequest{1, OtherScreen});
  EXPECT_EQ(b.ui->depth, 2);
  // A pop that would empty the stack leaves it, and leaves full screen.
  b.platform->requestedWindowMode = 1;
  b.platform->requestedCursorMode = 1;
  b.frame(NavigationRequest{0, OtherScreen});
  // Popping 3 of 3 screens would leave none, so the depth stays and both requested modes fall back
  // to 0.
  b.frame(NavigationRequest{3, nullptr});
  EXPECT_EQ(b.ui->depth, 3);
  EXPECT_EQ(b.platform->requestedWindowMode, 0u);
  EXPECT_EQ(b.platform->requestedCursorMode, 0u);
}

TEST(ScreenStack, TwentyDeepAtMostWithoutClearingTheTop) {
  StackBench b;
  // The root counts as one, so the 19th push reaches 20 and the last six are refused. A refused
  // push must not clear the scratch area, as the same screen stays on top.
  for (i32 i = 0; i < 25; i += 1) b.frame(NavigationRequest{0, OtherScreen});
  EXPECT_EQ(b.ui->depth, 20);
  b.frame();
  EXPECT_FALSE(script.scratchWasZero);
  b.frame(NavigationRequest{0, OtherScreen});
  b.frame();
  EXPECT_FALSE(script.scratchWasZero);
  EXPECT_EQ(b.ui->depth, 20);
}

TEST(ScreenStack, EscapeAndTheBackButtonPresetThePop) {
  StackBench b;
  b.frame(NavigationRequest{0, OtherScreen});
  b.typed(TypedEscape);
  b.frame();
  EXPECT_EQ(script.seenPopCount, 1u);
  EXPECT_EQ(b.ui->depth, 1);

  // The back button: square [5.85, 111.15] at 1920 x 1080.
  b.frame(NavigationRequest{0, OtherScreen});
  b.frame();
  EXPECT_FLOAT_EQ(b.ui->chrome.backButtonRect.left, 5.85f);
  EXPECT_NEAR(b.ui->chrome.backButtonRect.top, 111.15f, 1e-4);
  // The button's right edge at 111.15 plus another gap of 5.85.
  EXPECT_NEAR(b.ui->chrome.contentLeft, 117, 1e-4);
  b.press(0, 50, 50);
  b.frame();
  // The click counts at the release, and its pop is preset before the screen is called in that
  // same frame.
  b.release(0);
  b.frame();
  EXPECT_EQ(script.seenPopCount, 1u);
  EXPECT_EQ(b.ui->depth, 1);
  // A screen that sets the pop count back to 0 stays.
  b.frame(NavigationRequest{0, OtherScreen});
  b.typed(TypedEscape);
  script.cancelPop = 1;
  b.frame();
  EXPECT_EQ(script.seenPopCount, 1u);
  EXPECT_EQ(b.ui->depth, 2);
}

TEST(ScreenStack, CornerButtonOnTheRootTogglesFullScreenAndEscapeLeavesIt) {
  StackBench b;
  b.press(0, 50, 50);
  b.frame();
  b.release(0);
  b.frame();
  EXPECT_EQ(b.platform->requestedWindowMode, 1u);
  // No real platform carries out the request here, so the test reports full screen as reached.
  b.platform->windowMode = 1;
  b.platform->requestedCursorMode = 1;
  b.typed(TypedEscape);
  b.frame();
  EXPECT_EQ(b.ui->depth, 1);
  EXPECT_EQ(b.platform->requestedWindowMode, 0u);
  EXPECT_EQ(b.platform->requestedCursorMode, 0u);
}

TEST(ScreenStack, FocusedFieldTakesEscapeAndLosesFocusWhenNotDrawn) {
  StackBench b;
  b.frame(NavigationRequest{0, OtherScreen});
  script.drawField = 1;
  // The middle of the field that recordCall draws, 200 to 400 across and 200 to 260 up.
  b.press(1, 300, 230);
  b.frame();
  b.release(1);
  b.frame();
  EXPECT_TRUE(script.field.focused);
  EXPECT_FLOAT_EQ(b.ui->chrome.contentLeft, 0);
  EXPECT_GT(b.ui->chrome.keyboardTop, 0);  // the numeric keypad's top edge
  // All three codes reach the screen, but the focused field uses up the Escape: it loses the focus
  // and the depth stays 2.
  b.typed('7');
  b.typed(TypedEscape);
  b.typed('8');
  b.frame();
  EXPECT_EQ(b.ui->depth, 2);
  EXPECT_FALSE(script.field.focused);
  EXPECT_EQ(script.seenTyped, 3u);

  // Focus again, then a frame without the field: the focus goes.
  b.press(1, 300, 230);
  b.frame();
  b.release(1);
  b.frame();
  EXPECT_FALSE(isNoWidget(&b.ui->textInput.focus));
  script.drawField = 0;
  b.frame();
  EXPECT_TRUE(isNoWidget(&b.ui->textInput.focus));

  // A push gives the new screen no focus and an empty typed list.
  script.drawField = 1;
  b.press(1, 300, 230);
  b.frame();
  b.release(1);
  b.typed('1');
  // The release and the push share a frame, so the focus and the typed '1' belong to the old top
  // and must not reach the new one.
  b.frame(NavigationRequest{0, OtherScreen});
  script.drawField = 0;
  b.frame();
  EXPECT_EQ(script.seenTyped, 0u);
  EXPECT_TRUE(isNoWidget(&b.ui->textInput.focus));
}

TEST(ScreenStack, PressHeldAcrossAPushBelongsToNobody) {
  StackBench b;
  b.press(1, 50, 50);  // on the corner button
  // The push comes while the pointer is still down. The back button then covers the same square,
  // so a capture that survived would pop the new screen at the release.
  b.frame(NavigationRequest{0, OtherScreen});
  b.release(1);
  b.frame();
  EXPECT_EQ(b.ui->depth, 2);  // the release was no click of the back button
}

TEST(ScreenStack, EndOfFrameKeyUpkeep) {
  StackBench b;
  pressKey(KeyF11, &b.platform->input.keyboard);
  b.frame();
  // Keys are stored 64 to a word. The bit shows that this frame's keys were copied over, so a key
  // still held is not taken for a new press.
  EXPECT_TRUE((b.platform->input.keyboard.previousKeyDown[KeyF11 / 64] >> (KeyF11 % 64)) & 1);
  EXPECT_EQ(b.platform->input.keyboard.typedCount, 0);
  EXPECT_EQ(b.renderer->clearColor, 0xFF000000u);
}

}  // namespace
