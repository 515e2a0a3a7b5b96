/*
 * Runs one frame of the interface around a stack of screen functions. It first draws the corner
 * button or, when a text field has the focus, the keyboard, and merges typed input, so the top
 * screen sees both results. That screen fills in a navigation request, which is carried out after
 * it returns, so the stack does not change under a running screen. Pointer captures and the key
 * state for the next frame come last.
 */
#include "SourceCommon/UserInterface/Screen.h"

#include <cstring>

#include "Foundation/Profiler.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"
#include "SourceCommon/UserInterface/OnScreenKeyboard.h"
#include "SourceCommon/UserInterface/TextField.h"

static const char widgetSourceFile[] = "SourceCommon/UserInterface/Screen";

// Clears everything in the state, so pointers such as hitLog have to be set afterwards.
void startScreenStack(UiState* ui, ScreenFunction root) {
  memset(ui, 0, sizeof *ui);
  ui->stack[0] = root;
  ui->depth = 1;
}

static void drawCornerIcon(u32 back, u32 windowMode, f32 lh, f32 m, const DrawRect* square,
                           RendererInterface* renderer) {
  f32 d = 0.2f * (2 * lh + 2 * m);
  // The icon leaves a fifth of the button's side free at each edge: a side of 100 gives d = 20 and
  // an icon of 60.
  f32 L = m + d, R = 2 * lh + 3 * m - d;
  f32 s = R - L, c = (L + R) / 2;
  f32 thickness = lh / 15 > 1 ? lh / 15 : 1;
  auto line = [&](f32 x0, f32 y0, f32 x1, f32 y1) {
    drawLine(DrawPoint{x0, y0}, DrawPoint{x1, y1}, ChromeIconDepth, *square, IconColor, thickness, &renderer->uiLine2d);
  };
  if (back) {
    line(L, c, L + s / 3, c + s / 3);
    line(L, c, R, c);
    line(L, c, L + s / 3, c - s / 3);
  } else if (windowMode == 0) {
    line(L, L, L, L + s / 3);
    line(L, L, L + s / 3, L);
    line(L, R, L, R - s / 3);
    line(L, R, L + s / 3, R);
    line(R, R, R, R - s / 3);
    line(R, R, R - s / 3, R);
    line(R, L, R, L + s / 3);
    line(R, L, R - s / 3, L);
  } else {
    // Two overlapping squares, the rear one shifted by t; just its visible edges are drawn.
    f32 t = 0.2f * s;
    line(L, L, L, R - t);
    line(L, R - t, R - t, R - t);
    line(R - t, R - t, R - t, L);
    line(R - t, L, L, L);
    line(L + t, R - t, L + t, R);
    line(L + t, R, R, R);
    line(R, R, R, L + t);
    line(R, L + t, R - t, L + t);
  }
}

void Screen(UiState* ui, Platform* platform, RendererInterface* renderer, Application* app) {
  f32 unit = interfaceUnit(renderer);
  f32 lh = 1.3f * unit, m = lh * 0.125f;
  ui->pointers = platform->input.pointers;
  if (ui->hitLog) ui->hitLog->count = 0;
  if (renderer->drawnBoxes) renderer->drawnBoxes->count = renderer->drawnBoxes->textUsed = 0;
  f32 doubled = 2 * lh;
  // Two line heights, squared so that distances can be compared without a root: a line height of
  // 13 gives 676.
  ui->tapToleranceSquared = (f64)doubled * doubled;

  NavigationRequest request = {0, nullptr};
  ScreenChrome* chrome = &ui->chrome;
  TextInputState* input = &ui->textInput;
  chrome->contentLeft = chrome->contentBottom = 0;
  // With no keyboard its top is the window's bottom edge, so it takes no room from the screen.
  chrome->keyboardTop = renderer->windowRect.bottom;
  chrome->backButtonRect = DrawRect{};

  if (isNoWidget(&input->focus)) {
    f32 edge = 2 * lh + 3 * m;
    DrawRect square = {m, edge, m, edge};
    chrome->contentLeft = chrome->contentBottom = 2 * lh + 4 * m;
    chrome->backButtonRect = square;
    TextStyle label = {TextColor, NoOutlineColor, TextSelectionColor, lh, 0, 0};
    ButtonStyle style = {label, AnchorCentre, m, (2 * m + lh) / 4, ButtonFillColor, ButtonPressedColor, m / 2};
    u32 back = ui->depth != 1;
    // Back and window mode use different ids, so a press begun on one does not count as a click on
    // the other.
    WidgetId id = {back ? 195u : 142u, 0, widgetSourceFile};
    ButtonResult b = doButton(emptyString(), &square, &square, ChromeButtonDepth, &style, renderer, ui, &id);
    if (b.clicked) {
      if (back) request.popCount = 1;
      else platform->requestedWindowMode = platform->windowMode == 0 ? 1 : 0;
    }
    drawCornerIcon(back, platform->windowMode, lh, m, &square, renderer);
    mergeTypedCharacters(input, &platform->input.keyboard, &ui->keyboard.keys);
    // Several Escapes in one frame still ask for one pop. On the root screen this leads to leaving
    // full screen below.
    for (i32 i = 0; i < input->typedCount && request.popCount == 0; i += 1) {
      if (input->typed[i] == TypedEscape) request.popCount = 1;
    }
  } else {
    f32 top = chrome->keyboardTop;
    switch (input->keyboardMode) {
      case KeyboardFull: top = doOnScreenKeyboard(&ui->keyboard, ui, renderer); break;
      case KeyboardNumeric: top = doNumericKeypad(&ui->keyboard, ui, renderer); break;
      case KeyboardCopyPopup: top = doTextSelectionPopup(&ui->keyboard, ui, renderer); break;
      case KeyboardKeypadWithSpace: top = doKeypadWithSpace(&ui->keyboard, ui, renderer); break;
      default: break;
    }
    chrome->keyboardTop = top;
    // Merged after the keys ran, so that what they queued arrives in the same frame.
    mergeTypedCharacters(input, &platform->input.keyboard, &ui->keyboard.keys);
  }

  // The focused field has to be drawn again by the screen in this frame; if this stays 0, the
  // focus is dropped after the call.
  input->fieldDrawn = 0;
  renderer->clearColor = ScreenClearColor;
  i32 depthBefore = ui->depth;
  if (ui->depth >= 1 && ui->depth <= ScreenStackCapacity && ui->stack[ui->depth - 1]) {
    ProfilingScope region("Screen");
    ui->stack[ui->depth - 1](platform, ui, renderer, app, &request, input, &ui->keyboard, chrome, ui->scratch);
  }
  if (!input->fieldDrawn) input->focus = WidgetId{};

  bool changed = false;
  if (request.popCount > 0) {
    // A pop goes before a push made in the same frame. From depth 3, popping 2 leads to the root;
    // from depth 2 the same request leaves the stack alone.
    if (ui->depth > (i32)request.popCount) {
      ui->depth -= (i32)request.popCount;
      changed = true;
    } else {
      // The root is never popped; asking to leave it leaves full screen.
      platform->requestedWindowMode = 0;
      platform->requestedCursorMode = 0;
    }
  } else if (request.push && ui->depth >= 0 && ui->depth < ScreenStackCapacity) {
    // On a full stack the push is ignored and the current screen stays.
    ui->stack[ui->depth] = request.push;
    ui->depth += 1;
    changed = true;
  }
  if (changed) {
    for (i32 i = ui->depth; i < ScreenStackCapacity; i += 1) ui->stack[i] = nullptr;
    // Scratch memory belongs to the screen on top and starts at zero for the next one, including a
    // screen returned to, so anything that must last has to be kept elsewhere.
    memset(ui->scratch, 0, sizeof ui->scratch);
    memset(input, 0, sizeof *input);
    memset(&ui->keyboard, 0, sizeof ui->keyboard);
    memset(chrome, 0, sizeof *chrome);
    platform->requestedCursorMode = 0;
  }
  // Comparing depths is enough to notice a change, since a push raises the depth and a pop lowers
  // it.
  updatePointerCaptures(ui, platform->input.pointers, ui->depth != depthBefore);
  KeyboardState* keys = &platform->input.keyboard;
  // Has to follow all widgets: a key counts as newly pressed while it is down here but up in the
  // previous state.
  memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
  keys->typedCount = 0;
}
