// The router board the drone carries: its identification and, in developer
// mode, a console to its command line. An entered line waits in the router
// state until the driver hub sends it; a keep-alive asks for an empty line
// once a second so the board keeps answering while the console is shown.
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

// Each frame splits the window into a console area and an input row below it. The row shows the
// text field while that field holds the input focus, and otherwise the board's version line. Focus
// is the one switch between the two modes: a tap on the console sets or clears it, and the hint
// text follows it. The console height measured while drawing one frame sizes the scroll range of
// the next, because the range is needed before the text is laid out.
static const char widgetSourceFile[] = "Screens/PayloadSetup/SetupAttachedRouterBoardScreen";
static const char* const RouterScreenRegion = "Setup Attached Router Board Screen";
static const i64 KeepAliveMicroseconds = 1000000;

void SetupAttachedRouterBoardScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                    NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*,
                                    ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(RouterScreenRegion);
  RouterConsoleScreenState* s = screenState<RouterConsoleScreenState>(scratch);
  RouterBoardState* router = &app->drone.payload.routerBoard;
  renderer->clearColor = SetupBackgroundColor;
  f32 lh = app->uiMetrics.lineHeight, m = app->uiMetrics.margin;
  if (!s->initialised) {
    s->initialised = 1;
    s->consoleView = makePanZoomView(WIDGET_ID(0));
    s->consoleHeight = 0;
  }
  DrawRect content = renderer->windowRect;
  // Y grows upward, so raising the bottom edge to the keyboard's top lifts the input row clear of
  // the keyboard and shortens the console by the same amount.
  if (chrome->keyboardTop > content.bottom) content.bottom = chrome->keyboardTop;
  const f32 sizes[2] = {-1, lh + 2 * m};
  LayoutCells layout = splitLayout(0, sizes, 2, 0, &content);
  DrawRect consoleArea = layout.cells[0];
  const DrawRect& inputRow = layout.cells[1];

  WidgetId inputId = WIDGET_ID(0);
  // Read once, before any input is handled, so the whole frame is laid out for one mode even if a
  // tap further down changes the focus.
  bool editing = isSameWidgetId(&textInput->focus, &inputId);
  TextStyle white = makeTextStyle(TextColor, lh);
  if (editing) {
    drawColoredRect(inputRow, RaisedDepth, inputRow, 0, 0, SetupFieldFillColor, SetupFieldFillColor,
                    &renderer->uiColoredRect, renderer->halfWindowWidth, renderer->halfWindowHeight);
    DrawRect field = insetRectHorizontally(&inputRow, 3 * m);
    String hint = makeString("Type help to see commands");
    TextFieldResult result =
        doTextFieldByValue(&s->inputText, &hint, AnchorLeftCentre, KeyboardFull, 1, &field, &inputRow, RaisedTextDepth,
                           &white, FilledFieldHintColor, renderer, ui, textInput, &inputId);
    if (result.submitted) {
      // The text goes into the router state before the field is emptied; the flag beside it is
      // what marks it as waiting.
      router->pendingInput = s->inputText;
      router->inputPending = 1;
      s->inputText = emptyString();
      // Open again at once for the next command.
      focusTextField(textInput, &inputId, KeyboardFull);
    }
  } else if (router->lastMessageTime != 0) {
    // Reached only when the field is not focused and the board has been heard from; a
    // lastMessageTime of 0 means no message yet, and the row then stays empty.
    u8 bytes[1000];
    ByteWriter w = makeByteWriter(bytes, sizeof bytes);
    writeStringRef(&router->programVersion, &w);
    writeCString("         ", &w);
    writeStringRef(&router->compileTime, &w);
    DrawRect box = {inputRow.left + chrome->contentLeft, inputRow.right, inputRow.bottom, inputRow.top};
    TextLayoutResult drawn;
    drawWrappedTextInRect(&drawn, &w, AnchorLeftCentre, &box, RaisedDepth, &white, renderer);
  }
  // Without the field, the console also has to end above the screen's bottom chrome. While
  // editing, it keeps the edge it shares with the input row.
  if (!editing && consoleArea.bottom < chrome->contentBottom) consoleArea.bottom = chrome->contentBottom;

  // Everything below depends on developer mode, including the tap that opens the text field and
  // the keep-alive at the end.
  if (!app->preferences.developerMode) return;

  // The console; a final line feed draws no empty last line.
  f64 areaHeight = consoleArea.top - consoleArea.bottom;
  // The content is never shorter than the area, so short output still rests on the area's bottom
  // edge. With an area of 500, a console height of 300 gives 500 and nothing to scroll, while 1200
  // gives 1200.
  f64 contentHeight = s->consoleHeight > areaHeight ? s->consoleHeight : areaHeight;
  WorldBox worldContent = {0, (f64)(consoleArea.right - consoleArea.left), -contentHeight, 0};
  updatePanZoomView(&s->consoleView, &consoleArea, &consoleArea, &worldContent, 0, platform->input.wheelSteps, 1);
  // The length is bounded at both ends before it is used as an index, and the line feed test needs
  // at least one byte to look at.
  i64 length = router->consoleLength;
  if (length > RouterConsoleCapacity) length = RouterConsoleCapacity;
  if (length < 0) length = 0;
  if (length > 0 && router->console[length - 1] == '\n') length -= 1;
  TextStyle style = white;
  ByteWriter shown;
  const char* hint = editing ? "Click here to cancel input" : "Click here to send messages to the console";
  // This tests the stored length, not the trimmed one: a console holding a single line feed counts
  // as used and draws no text instead of the hint.
  if (router->consoleLength == 0) {
    style.color = PlaceholderTextColor;
    // The writer serves only as a view of existing text. Setting its position to the end makes the
    // whole text count as written, and nothing is copied or changed.
    shown = makeByteWriter((void*)hint, (i64)strlen(hint));
    shown.position = shown.capacity;
  } else {
    shown = makeByteWriter(router->console, length);
    shown.position = length;
  }
  DrawPoint bottom = worldToScreen(DrawPoint64{0, -contentHeight}, &s->consoleView);
  // The text is anchored at the bottom and grows upward, so the box gets 9000 line heights of room
  // above; the console area does the clipping.
  DrawRect box = {consoleArea.left + 3 * m, consoleArea.right, bottom.y, bottom.y + 9000 * lh};
  TextLayoutResult drawn = {};
  drawWrappedText(&drawn, &shown, AnchorBottomLeft, ContentDepth, &box, &consoleArea, &style, 0, 0, DrawPoint{0, 0},
                  renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                  renderer->halfWindowHeight);
  // Uses the height from the previous frame, the same value that set contentHeight, so the bar and
  // the scroll range agree. The new height is stored only afterwards.
  if (s->consoleHeight > areaHeight)
    drawScrollbar(4, SetupScrollbarColor, ContentScrollbarDepth, &s->consoleView, renderer);
  f32 textHeight = drawn.bounds.top - drawn.bounds.bottom;
  s->consoleHeight = 2 * m + (textHeight > 0 ? textHeight : 0);
  PanZoomTaps taps = handlePanZoomInput(&s->consoleView, ui);
  if (taps.count > 0) {
    if (editing) {
      // Cancelling drops only the focus and the caret. The typed text is cleared when the field is
      // next opened by a tap.
      textInput->focus = WidgetId{};
      textInput->caret = textInput->selectionAnchor = 0;
    } else {
      s->inputText = emptyString();
      focusTextField(textInput, &inputId, KeyboardFull);
    }
  }

  // Only the flag is raised and pendingInput is left alone, so a line submitted in this same frame
  // is not overwritten.
  if (getMicrosecondsSinceStart() - router->lastInputTime > KeepAliveMicroseconds) router->inputPending = 1;
}
