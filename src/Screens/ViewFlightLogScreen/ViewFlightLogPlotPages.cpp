// The flight-log viewer's two plot pages: three axis expressions over the
// logged attitude and position fields, with name completion from the message
// kinds the log holds, and a turnable three-dimensional point view.
#include "Screens/ViewFlightLogScreen/ViewFlightLogPlotPages.h"

#include <cmath>
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/Utf8.h"
#include "App/Application.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogPages.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/EditRows.h"

static const char widgetSourceFile[] = "Screens/ViewFlightLogScreen/ViewFlightLogPlotPages";

namespace {

const i32 SuggestionCapacity = 10;
const f32 SuggestionStripDepth = 0.9f;
const f32 SuggestionButtonDepth = 0.95f;
const f32 SamplePointDepth = 0.7f;

// Where a typed name ends for completion: blanks, parentheses and the
// operators.
bool isCompletionDelimiter(i32 c) {
  switch (c) {
    case '\t': case '\n': case ' ': case '(': case ')': case '*': case '+': case '-': case '/': case '^': return true;
    default: return false;
  }
}

bool isNumberCharacter(i32 c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

i64 clampLength(i64 value, i64 low, i64 high) { return value < low ? low : value > high ? high : value; }

// Both loops of the expression page take an axis's id from here, so the focus test and the text
// row work with the same id.
WidgetId axisFieldId(i32 axis) { return WIDGET_ID(axis); }

PlotAxisText* axisText(Application* app, i32 axis) {
  // These are pointers into the preferences, so typing and completion change the stored axis texts
  // directly. The axis is not checked: it must lie from 0 to PlotAxisCount - 1.
  PlotAxisText* texts[PlotAxisCount] = {&app->preferences.logPlotXAxis, &app->preferences.logPlotYAxis,
                                        &app->preferences.logPlotZAxis};
  return texts[axis];
}

// The strip of suggestions above the keyboard while a name is typed in
// this axis's field; a click completes the name.
void doSuggestionStrip(PlotAxisText* text, const LogMessageKeyTable* keys, const UiMetrics* m, f32 stripBottom,
                       UiState* ui, RendererInterface* renderer, TextInputState* input) {
  // A 64-bit working copy of the length, as insertPlotSuggestion updates it through a pointer; a
  // click writes it back to the text.
  i64 length = clampLength(text->length, 0, PlotExpressionTextLimit);
  PlotToken token = findPlotToken(text->text, length, input->selectionAnchor, input->caret);
  if (!token.completable) return;
  PlotVariableSuggestion suggestions[SuggestionCapacity];
  i32 count = suggestPlotVariables(text->text + token.start, token.end - token.start, keys, suggestions,
                                   SuggestionCapacity);
  // A lone suggestion no longer than the typed name would add nothing, so a name already complete
  // shows no strip.
  if (count < 1 || (count == 1 && suggestions[0].text.length <= token.end - token.start)) return;

  const DrawRect& window = renderer->windowRect;
  // drawPlotExpressionPage keeps room for this same height, one line and three margins, above the
  // keyboard. Change both together, or the strip covers the menu's lower rows.
  DrawRect bar = {window.left, window.right, stripBottom, stripBottom + m->lineHeight + 3 * m->margin};
  drawColoredRectWithRenderer(bar, SuggestionStripDepth, bar, 0, 0, PlotSuggestionStripColor, NoOutlineColor,
                              &renderer->uiColoredRect, renderer);
  TextStyle labelStyle = makeTextStyle(TextColor, m->lineHeight);
  ButtonStyle style = makeButtonStyle(&labelStyle, m->margin, 0, PlotSuggestionFillColor, ButtonPressedColor, 0);
  f32 left = bar.left + m->margin;
  for (i32 i = 0; i < count; ++i) {
    String label = plotSuggestionLabel(suggestions[i].text);
    f32 width = textLineWidth(label, &labelStyle, renderer->fontMetrics) + 2 * m->margin;
    DrawRect button = {left, left + width, bar.bottom + m->margin, bar.top - m->margin};
    left = button.right + m->margin;
    WidgetId id = WIDGET_ID(i);
    if (doButtonById(&label, &button, SuggestionButtonDepth, &style, renderer, ui, &id).clicked) {
      // The token's range is replaced, then both ends of the selection go just behind the inserted
      // name, so typing goes on from there with nothing selected.
      i64 after = insertPlotSuggestion(text->text, &length, token, suggestions[i].text);
      text->length = length;
      input->selectionAnchor = input->caret = after;
    }
  }
}

}  // namespace

// Walks left from the selection's start to a delimiter, skips number characters, then walks right
// to the next delimiter. With the caret at the end of "2*3ATT.Ro", the left walk stops at 2,
// behind the star, the skip moves on to 3 and the right walk ends at 9, which gives the token [3,
// 9).
PlotToken findPlotToken(const u8* text, i64 length, i64 anchor, i64 caret) {
  i64 s = clampLength(anchor < caret ? anchor : caret, 0, length);
  i64 e = clampLength(anchor < caret ? caret : anchor, 0, length);
  i64 start = s;
  for (;;) {
    i64 before = start;
    i32 c = decodePreviousCodePoint(text, &before);
    if (c < 0 || isCompletionDelimiter(c)) break;
    start = before;
  }
  // A number written right before a name is no part of it (3ATT completes ATT).
  for (;;) {
    i64 next = start;
    i32 c = decodeNextCodePoint(text, length, &next);
    if (c < 0 || !isNumberCharacter(c)) break;
    start = next;
  }
  // The end is sought from the token's start, not from the selection's end, so a selection across
  // an operator shows up: with "a+b" selected whole the token ends at 1 but the selection at 3,
  // and nothing is completed. A bare number such as "12" is skipped entirely and leaves an empty
  // token.
  i64 end = start;
  for (;;) {
    i64 next = end;
    i32 c = decodeNextCodePoint(text, length, &next);
    if (c < 0 || isCompletionDelimiter(c)) break;
    end = next;
  }
  return PlotToken{start, end, end > start && e <= end};
}

// Closes or opens the gap first and then writes the suggestion into it. In "3AT*2" with the token
// [1, 3) and the suggestion "ATT", grow is 1, the two bytes "*2" move from 3 to 4, the length
// becomes 6 and the answer is 4.
i64 insertPlotSuggestion(u8* text, i64* length, PlotToken token, const String& suggestion) {
  const i64 limit = PlotExpressionTextLimit;
  i64 old = clampLength(*length, 0, limit);
  i64 start = clampLength(token.start, 0, old), end = clampLength(token.end, start, old);
  i64 grow = (i64)suggestion.length - (end - start);
  // The rest of the text moves by the difference; what would pass the limit
  // is dropped.
  i64 to = end + grow;
  i64 moved = old - end;
  // Goes negative when the suggestion alone reaches past the limit, which is why the move below
  // asks for a positive count. With 2,000 bytes, the token's end at 1,998 and a growth of 5, the
  // tail would start at 2,003 and is dropped whole.
  if (to + moved > limit) moved = limit - to;
  // The two ranges can overlap, hence memmove. It has to run before the suggestion is copied,
  // which may overwrite the tail's first bytes.
  if (moved > 0 && to < limit) memmove(text + to, text + end, (size_t)moved);
  i64 newLength = old + grow;
  *length = clampLength(newLength, 0, limit);
  i64 written = suggestion.length;
  if (start + written > limit) written = limit - start;
  memcpy(text + start, suggestion.text, (size_t)written);
  // Never more than the new length, so the caller can use it as the caret even when the suggestion
  // was cut at the limit.
  return start + written;
}

String plotSuggestionLabel(const String& suggestion) {
  i32 last = -1, points = 0;
  for (i32 i = 0; i < suggestion.length; ++i) {
    if (suggestion.text[i] == '.') {
      last = i;
      points += 1;
    }
  }
  // A single point at the very end marks a message name, which stays whole: "ATT." is shown as it
  // is, while "ATT.Roll" becomes ".Roll".
  if (last < 0 || (points == 1 && last == suggestion.length - 1)) return suggestion;
  return stringFromBytes(suggestion.text + last, suggestion.length - last);
}

// Tests in a fixed order: parse error, then no variables, then unknown names. The later steps use
// the tree and the names, which count only after a parse without an error. Only the two error
// results clear plottable; a constant axis can still be plotted.
PlotAxisVerdict checkPlotAxis(PlotExpression* record, const u8* text, i64 length, const LogMessageKeyTable* keys) {
  PlotAxisVerdict verdict = {};
  // The zeroed verdict already has the kind PlotAxisUsable and empty texts, so falling through to
  // the end means that the axis is usable.
  verdict.plottable = 1;
  parseExpression(record, text, clampLength(length, 0, PlotExpressionTextLimit));
  if (record->error.length > 0) {
    verdict.kind = PlotAxisError;
    verdict.plottable = 0;
    verdict.label = makeString("Error");
    verdict.value = record->error;
    return verdict;
  }
  if (record->variableCount == 0) {
    verdict.kind = PlotAxisConstant;
    // Without variables there is nothing to look up, so the tree is evaluated with a null second
    // argument. An axis text of "2*3" comes here.
    formatStr(&verdict.label, "Constant @", stringFromDoubleTrimmed(evaluateExpressionTree(record, nullptr), 20));
    verdict.value = makeString("Expression doesn't contain any variables");
    return verdict;
  }
  for (i32 v = 0; v < record->variableCount && v < PlotVariableCapacity; ++v) {
    const String& name = record->variableNames[v];
    // The completion search doubles as the name check: a name is recognized only when one of the
    // first two suggestions matches it exactly, so the mere beginning of a name is an error. The
    // first unknown name ends the check and is the one reported.
    PlotVariableSuggestion found[2];
    i32 count = suggestPlotVariables(name.text, name.length, keys, found, 2);
    bool recognized = false;
    for (i32 i = 0; i < count; ++i) recognized = recognized || found[i].exact;
    if (!recognized) {
      verdict.kind = PlotAxisError;
      verdict.plottable = 0;
      verdict.label = makeString("Error");
      formatStr(&verdict.value, "Variable \"@\" isn't recognized", name);
      return verdict;
    }
  }
  return verdict;
}

const PlotPoint PlotSamplePoints[PlotSamplePointCount] = {
    {0, 1, 2}, {0, 2, 3}, {-23, 5, 0}, {2, 5, -3}, {7, 20, 2}};

void plotSampleBounds(f64 bounds[6]) {
  // Starts inside out so that the first point sets both ends of each axis. The five samples give
  // the minimum (-23, 1, -3) and the maximum (7, 20, 3).
  Box3d box = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  for (const PlotPoint& p : PlotSamplePoints) growBox3d(&box, Vector3{p.x, p.y, p.z});
  const f64 corners[6] = {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
  memcpy(bounds, corners, sizeof corners);
}

void setUpPlotView(ViewFlightLogScreenState* state) {
  // The view needs its id and defaults before the two settings below, which change single fields
  // of it.
  state->plotView = makePlotView(WIDGET_ID(0));
  // A cube whose half diagonal is the screen's half size: turned any way,
  // the box stays on the screen.
  for (f64& stretch : state->plotView.stretch) stretch = 1 / std::sqrt(3.0);
  state->plotView.zoom = 0;  // the first zoomPlot raises it to 1
}

// Lays out the menu first, then for each axis runs completion, text row and verdict in that order,
// so the verdict judges the text as this frame left it. The texts are parsed again on each frame.
VIEW_FLIGHT_LOG_PAGE(drawPlotExpressionPage) {
  (void)navigation, (void)keyboard;
  // The menu bar allocates the records before it opens the page.
  if (!state->plotMemory) {
    state->mode = ViewLogModeMenuBar;
    return;
  }
  const UiMetrics* m = &app->uiMetrics;
  const LogMessageKeyTable* keys = &state->filterList.table;
  f32 stripHeight = m->lineHeight + 3 * m->margin;
  DrawRect area = fullScreenMenuArea(renderer, chrome, m->margin);
  // While an axis is edited the menu ends above the suggestion strip, so the
  // strip never covers the text being typed.
  for (i32 axis = 0; axis < PlotAxisCount; ++axis) {
    WidgetId id = axisFieldId(axis);
    // The menu's bottom is only ever raised, and only for the axis with the focus; without a
    // focused axis the whole area is used.
    f32 above = chrome->keyboardTop + stripHeight + m->margin;
    if (isSameWidgetId(&textInput->focus, &id) && area.bottom < above) area.bottom = above;
  }
  // When the keyboard and the strip come or go, the rows keep their place
  // under the menu's top edge: the field being typed in stays in sight.
  PanZoomView* menu = &state->plotMenu;
  f32 oldHeight = menu->screenRect.top - menu->screenRect.bottom, newHeight = area.top - area.bottom;
  // Skipped before the view has a scale, which would divide by zero, and when the top edge itself
  // has moved.
  if (menu->scale > 0 && oldHeight > 0 && menu->screenRect.top == area.top) {
    // The centre moves by half the change in height, converted to menu units. If the height
    // shrinks from 800 to 500 at a scale of 50, the centre goes up by 300 / 2 / 50 = 3 units: the
    // top edge was 8 units above the old centre and is 5 above the new one.
    menu->centre.y += (f64)(oldHeight - newHeight) / 2 / menu->scale;
  }
  beginScrollMenu(&area, platform, renderer, menu);
  u32 plottable = 1;
  const char letters[PlotAxisCount] = {'x', 'y', 'z'};
  String hint = makeString("Enter a mathematical expression");
  for (i32 axis = 0; axis < PlotAxisCount; ++axis) {
    PlotAxisText* text = axisText(app, axis);
    WidgetId id = axisFieldId(axis);
    if (isSameWidgetId(&textInput->focus, &id)) {
      // Comes before the text row, so a clicked suggestion is already in the text, with the caret
      // behind it, when the row handles and draws the field.
      doSuggestionStrip(text, keys, m, chrome->keyboardTop, ui, renderer, textInput);
    }
    String title;
    formatChar(&title, "@ =", letters[axis]);
    // The length comes from the preferences and the row writes through a pointer to it, so it is
    // brought into range first.
    text->length = clampLength(text->length, 0, PlotExpressionTextLimit);
    doTextEntryRow(&title, text->text, PlotExpressionTextLimit, &text->length, &hint, 0, ui, renderer, textInput,
                   &state->plotMenu, &id);
    PlotAxisVerdict verdict = checkPlotAxis(&state->plotMemory[axis], text->text, text->length, keys);
    if (verdict.kind != PlotAxisUsable) doLabelValueRow(&verdict.label, &verdict.value, 0, renderer, &state->plotMenu);
    // One bad axis is enough to withhold the "Plot!" row; nothing in this loop sets the flag
    // again.
    if (!verdict.plottable) plottable = 0;
  }
  if (plottable) {
    String title = makeString("Plot!"), status = emptyString();
    if (doNavigationRow(&title, &status, 0, ui, renderer, &state->plotMenu).tapped) {
      state->mode = ViewLogModePlotGraph;
    }
  }
  endScrollMenu(ui, renderer, &state->plotMenu);
}

VIEW_FLIGHT_LOG_PAGE(drawPlotGraphPage) {
  (void)app, (void)navigation, (void)textInput, (void)keyboard;
  const UiMetrics* m = &app->uiMetrics;
  DrawRect area = fullScreenMenuArea(renderer, chrome, m->margin);
  // The points are fixed samples, not the log's data: the caption says so
  // above the view.
  TextStyle white = makeTextStyle(TextColor, m->lineHeight);
  TextLayoutResult caption;
  drawAlignedText(&caption, makeString("Sample points: the expressions are not plotted"), AnchorTopCentre,
                  DrawPoint{(area.left + area.right) / 2, area.top}, SamplePointDepth, &area, &white, renderer);
  // Leaves the caption one line and two margins, so the plot starts below it.
  f32 viewTop = area.top - m->lineHeight - 2 * m->margin;
  const f32 viewport[4] = {area.left, area.right, area.bottom, viewTop};
  f64 bounds[6];
  plotSampleBounds(bounds);
  PlotView* view = &state->plotView;
  // Has to come before the points are converted: set-up leaves the zoom at 0 and this call raises
  // it. It runs on each frame with the current area and wheel steps.
  zoomPlot(view, viewport, viewport, bounds, platform->input.wheelSteps, 1);
  f32 radius = m->lineHeight / 3;
  PlotScreenPoint onScreen[PlotSamplePointCount];
  plotPointsToScreen(onScreen, PlotSamplePoints, PlotSamplePointCount, view);
  for (const PlotScreenPoint& at : onScreen) {
    // A square of twice the radius whose corners are rounded by the full radius comes out as a
    // disc. The view's clip cuts it off at the plot's edge.
    DrawRect disc = {(f32)at.x - radius, (f32)at.x + radius, (f32)at.y - radius, (f32)at.y + radius};
    drawColoredRectWithRenderer(disc, SamplePointDepth, view->clip, 0, radius, PlotSamplePointColor, NoOutlineColor,
                                &renderer->uiColoredRect, renderer);
  }
  drawPlotAxes(view, &white, renderer);
  // Runs after the drawing, so whatever it changes in the view is seen on the next frame.
  updatePlotSeries(view, ui);
}
