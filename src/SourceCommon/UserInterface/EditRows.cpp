/*
 * Draws menu rows that open to edit a value and reports what happened to them in the same frame.
 * Most go through doSelectableRow, which is told the extra height in advance and answers whether
 * the row is open; the contents are then placed between the separator and the bottom of the row's
 * own rectangle. The text entry row instead lays itself out, measures its text and moves the
 * view's row cursor itself. Edited values and pending choices stay in the caller's storage, while
 * focus, captures and the cursor live in the shared input, UiState and view, so rows must be
 * called in display order.
 */
#include "SourceCommon/UserInterface/EditRows.h"

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Rectangles that do not overlap give an inverted result, not an empty one: spans 0 to 10 and 20
// to 30 yield left 20 and right 10. optionRow tests for this before it draws a label.
static DrawRect intersect(const DrawRect& a, const DrawRect& b) {
  return DrawRect{a.left > b.left ? a.left : b.left, a.right < b.right ? a.right : b.right,
                  a.bottom > b.bottom ? a.bottom : b.bottom, a.top < b.top ? a.top : b.top};
}

EditableRowResult doEntryRowField(const String* title, const String* description, String* value, String* hint,
                                  f32 noteHeight, DrawRect* noteRect, u32 keyboardMode, u32 hasIcon, UiState* ui,
                                  RendererInterface* renderer, TextInputState* input, PanZoomView* view,
                                  const WidgetId* id) {
  f32 u = view->rowUnit, m = view->rowMargin;
  // The extra height is a margin above and below, two units for the field and whatever the note
  // takes. The rectangles further down split up the same sum, so a change here must be matched
  // there.
  MenuRow row = doSelectableRow(title, description, 2 * m + 2 * u + noteHeight, hasIcon, ui, renderer, view, id);
  EditableRowResult result = {};
  result.expanded = row.tapped;
  result.justExpanded = row.justExpanded;
  result.visible = row.visible;
  result.layout = row.layout;
  *noteRect = DrawRect{};
  // Runs in the expanding frame alone; repeating it later would overwrite what the user has typed
  // since.
  if (row.justExpanded) {
    focusTextField(input, id, keyboardMode);
    if (value) {
      // Takes the leading run of digits, minus signs and points, in whatever order they come:
      // "12.5 kn" becomes "12.5", and a description that starts with a letter gives an empty
      // value.
      if (keyboardMode == KeyboardNumeric) {
        u8 n = 0;
        while (n < description->length &&
               ((description->text[n] >= '0' && description->text[n] <= '9') || description->text[n] == '-' ||
                description->text[n] == '.')) {
          n += 1;
        }
        *value = stringFromBytes(description->text, n);
      } else if (!stringsEqual(*value, *description)) {
        *value = stringsEqual(*description, *hint) ? *hint : emptyString();
      }
      // Puts the caret behind the prepared text with nothing selected, so typing appends. It has
      // to follow the assignments above, since they change the length.
      input->caret = input->selectionAnchor = value->length;
    }
  }
  // A collapsed row leaves here with changed, submitted and focused at 0 and the note rectangle
  // zeroed, so callers must check expanded before using that rectangle.
  if (!row.tapped) return result;
  const DrawRect& R = row.layout.row;
  f32 separatorY = row.separator.y;
  // The field lies directly above the note. With separator 100, margin 5, note height 40 and row
  // bottom 190, the note spans 105 to 145 and the field 145 to 185.
  DrawRect field = {R.left + 2 * m, R.right - 2 * m, separatorY + m + noteHeight, R.bottom - m};
  *noteRect = DrawRect{R.left + 2 * m, R.right - 2 * m, separatorY + m, separatorY + m + noteHeight};
  TextStyle style = menuTextStyle(view);
  // Every entry row holds one value on one line: Enter commits it, as Done does.
  TextFieldResult f = doTextFieldByValue(value, hint, AnchorLeftCentre, keyboardMode, 1, &field, &view->interactionRect,
                                         MenuDepth, &style, MenuHintColor, renderer, ui, input, id);
  result.changed = f.changed;
  result.submitted = f.submitted;
  result.focused = f.focused;
  return result;
}

// Empty text counts as blank because the loop never runs. Blanks are space, tab, newline and
// carriage return; a typed "0" is not blank, which keeps a real zero apart from no entry.
bool isBlankEntry(const String& text) {
  for (i64 i = 0; i < text.length; ++i) {
    if (text.text[i] != ' ' && text.text[i] != '\t' && text.text[i] != '\n' && text.text[i] != '\r') return false;
  }
  return true;
}

EditableRowResult doEditableRow(const String* title, const String* description, String* value, String* hint,
                                const String* note, u32 keyboardMode, u32 hasIcon, UiState* ui,
                                RendererInterface* renderer, TextInputState* input, PanZoomView* view,
                                const WidgetId* id) {
  // A null note and an empty one are treated alike: no height is reserved and nothing is drawn.
  bool hasNote = note && note->length > 0;
  DrawRect noteRect;
  EditableRowResult result = doEntryRowField(title, description, value, hint, hasNote ? 2.001f * view->rowUnit : 0,
                                             &noteRect, keyboardMode, hasIcon, ui, renderer, input, view, id);
  // The note's rectangle has a real extent only while the row is open. It is cropped to the view
  // as well, so a half scrolled row does not draw its note outside the menu.
  if (result.expanded && hasNote) {
    TextStyle style = menuTextStyle(view);
    TextLayoutResult layout;
    DrawRect crop = intersect(noteRect, view->interactionRect);
    drawTextInRect(&layout, *note, AnchorLeftCentre, &noteRect, &crop, MenuDepth, &style, 0, 0, DrawPoint{0, 0},
                   renderer);
  }
  return result;
}

// Differs from doEditableRow only in having no note. The numeric treatment of the description
// still depends on keyboardMode, so the caller has to pass the numeric mode to get it.
EditableRowResult doNumberEntryRow(const String* title, const String* description, String* value, String* hint,
                                   u32 keyboardMode, u32 hasIcon, UiState* ui, RendererInterface* renderer,
                                   TextInputState* input, PanZoomView* view, const WidgetId* id) {
  return doEditableRow(title, description, value, hint, nullptr, keyboardMode, hasIcon, ui, renderer, input, view,
                       id);
}

TextEntryRowResult doTextEntryRow(const String* title, u8* buffer, i64 capacity, i64* length, String* hint,
                                  u32 keyboardMode, UiState* ui, RendererInterface* renderer, TextInputState* input,
                                  PanZoomView* view, const WidgetId* id) {
  TextEntryRowResult result = {};
  MenuRowLayout l = layoutMenuRow(0, 0, view);
  f32 u = view->rowUnit, m = view->rowMargin;
  TextStyle titleStyle = makeTextStyle(MenuTitleColor, view->rowTitleSize);
  TextLayoutResult titleLayout;
  drawTextInRect(&titleLayout, *title, AnchorBottomLeft, &l.title, &view->interactionRect, MenuDepth, &titleStyle, 0, 0,
                 DrawPoint{0, 0}, renderer);

  // The writer works directly on the caller's buffer, starting at the current length. Edits
  // therefore land in place, and the new position must be handed back through length after the
  // field has run.
  ByteWriter text = makeByteWriter(buffer, capacity);
  text.position = *length;
  TextStyle style = menuTextStyle(view);
  DrawRect measureBox = l.description;
  // The box is given practically no lower limit, so the measured height follows from the text and
  // not from the row's default height.
  measureBox.bottom = -1e11f;
  f32 measuredBottom = 0;
  if (renderer->fontMetrics) {
    // Measured by laying the text out; its glyphs are taken back.
    i32 glyphs = renderer->sdfText.glyphCount;
    TextLayoutResult measured;
    drawWrappedText(&measured, &text, AnchorTopLeft, MenuDepth, &measureBox, &view->interactionRect, &style, 0, 0,
                    DrawPoint{0, 0}, renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    renderer->sdfText.glyphCount = glyphs;
    measuredBottom = measured.bounds.bottom;
  }
  // Leaves one unit of room below the last measured line: text ending at 300 with a unit of 20
  // gives a field bottom of 280. Without font metrics nothing is measured and the bottom falls to
  // minus one unit.
  DrawRect field = {l.description.left, l.description.right, measuredBottom - u, l.description.top};
  ByteWriter hintText = makeByteWriter(hint->text, StringCapacity);
  hintText.position = hint->length;
  result.field = doTextField(&text, &hintText, AnchorTopLeft, keyboardMode, 0, &field, &view->interactionRect,
                             MenuDepth, &style, MenuHintColor, renderer, ui, input, id);
  *length = text.position;

  // Grows the row when the text comes within a margin of its bottom. With margin 10 and row bottom
  // 200, text ending at 195 moves the bottom to 185, while text ending at 210 or higher changes
  // nothing. It uses the layout doTextField returned, and the world box must be updated along with
  // the screen box.
  if (result.field.layout.bounds.bottom < l.row.bottom + m) {
    l.row.bottom = result.field.layout.bounds.bottom - m;
    l.world.bottom = screenToWorld(DrawPoint{l.row.left, l.row.bottom}, view).y;
  }
  // Follows the growth step so that the cursor includes the added height; set earlier, it would
  // let a following row overlap a long text.
  view->rowCursor = l.world.bottom;
  const WorldBox& v = view->visibleBounds;
  // Both boxes are in world coordinates, and boxes that merely touch count as visible.
  result.visible = l.world.left <= v.right && v.left <= l.world.right && l.world.bottom <= v.top && v.bottom <= l.world.top;
  if (result.visible) {
    drawLine(DrawPoint{l.row.left, l.row.bottom}, DrawPoint{l.row.right, l.row.bottom}, MenuDepth,
             view->interactionRect, MenuTextColor, 1, &renderer->uiLine2d);
  }
  result.layout = l;
  return result;
}

// shown: the text under the title while the row is collapsed.
static OptionRowResult optionRow(const String* title, const String* shown, const String* note, i32 current,
                                 i32* selected, const String* options, i32 count, u32 hasIcon, UiState* ui,
                                 RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  f32 u = view->rowUnit, m = view->rowMargin;
  bool hasNote = note && note->length > 0;
  // Each option takes two units. Three options with unit 20 and margin 5 need 130, and a note adds
  // a little over 40.
  f32 extra = (f32)count * 2 * u + 2 * m + (hasNote ? 2.001f * u : 0);
  MenuRow row = doSelectableRow(title, shown, extra, hasIcon, ui, renderer, view, id);
  OptionRowResult result = {};
  result.layout = row.layout;
  result.expanded = row.tapped;
  result.justExpanded = row.justExpanded;
  result.visible = row.visible;
  // Done once on expanding, so a choice made afterwards survives the following frames. A current
  // outside the list leaves every radio unmarked until a tap.
  if (row.justExpanded) *selected = current;
  if (!row.tapped) return result;
  const DrawRect& R = row.layout.row;
  result.separator = row.separator;
  result.optionHeight = 2 * u;
  TextStyle style = menuTextStyle(view);
  for (i32 i = 0; i < count; i += 1) {
    // Options stack downwards from the row's bottom edge. With bottom 300, margin 5 and unit 20,
    // the first spans 295 to 255 and the second 255 to 215.
    f32 top = R.bottom - m - (f32)i * 2 * u;
    DrawRect option = {R.left + 2 * m, R.right - 2 * m, top - 2 * u, top};
    if (i == 0) result.firstOption = option;
    // Options share the view's id, so a pointer pressed on one is seen by all of them. The tap
    // flag also requires the release to lie inside the tested rectangle, and that singles out the
    // option. The shared id also lets a drag begun on an option belong to the view.
    if (interactDragArea(&option, view, ui)) {
      *selected = i;
      result.changed = 1;
    }
    // A square of two units less two margins; half its width as corner radius makes it a circle.
    DrawRect radio = {option.left + m, option.left + 2 * u - m, option.bottom + m, option.top - m};
    drawColoredRect(radio, MenuDepth, view->interactionRect, 2, (radio.right - radio.left) / 2,
                    i == *selected ? MenuTickedColor : NoFillColor, MenuTextColor, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
    DrawRect crop = intersect(option, view->interactionRect);
    TextLayoutResult layout = {};
    // Fails for an option scrolled out of the view. Its layout then stays zeroed and adds nothing
    // to widestLabelRight, which covers just the labels drawn this frame.
    if (crop.left < crop.right && crop.bottom < crop.top) {
      drawAlignedText(&layout, options[i], AnchorLeftCentre,
                      DrawPoint{option.left + 2 * u, (option.bottom + option.top) / 2}, MenuDepth, &crop, &style,
                      renderer);
    }
    if (layout.bounds.right > result.widestLabelRight) result.widestLabelRight = layout.bounds.right;
  }
  if (hasNote) {
    DrawRect noteRect = {R.left + 2 * m, R.right - 2 * m, row.separator.y + m, row.separator.y + m + 2.001f * u};
    TextLayoutResult layout;
    drawTextInRect(&layout, *note, AnchorLeftCentre, &noteRect, &view->interactionRect, MenuDepth, &style, 0, 0,
                   DrawPoint{0, 0}, renderer);
  }
  return result;
}

OptionRowResult doOptionSelectorRow(const String* title, const String* description, const String* note,
                                    i32 current, i32* selected, const String* options, i32 count, u32 hasIcon,
                                    UiState* ui, RendererInterface* renderer, PanZoomView* view,
                                    const WidgetId* id) {
  // The index is checked before use, so a current such as -1 for "not known" falls back to the
  // description.
  const String* shown = current >= 0 && current < count ? &options[current] : description;
  return optionRow(title, shown, note, current, selected, options, count, hasIcon, ui, renderer, view, id);
}

OptionRowResult doChoiceRow(const String* title, const String* description, i32 current, i32* selected,
                            const String* options, i32 count, u32 hasIcon, UiState* ui, RendererInterface* renderer,
                            PanZoomView* view, const WidgetId* id) {
  return doOptionSelectorRow(title, description, nullptr, current, selected, options, count, hasIcon, ui, renderer,
                             view, id);
}

// The marked index takes the place of current in optionRow: it is what the selection is reset to
// on expanding, and it has no influence on the collapsed text.
OptionRowResult doMarkedOptionRow(const String* title, const String* shown, const String* note, i32 marked,
                                  i32* selected, const String* options, i32 count, u32 hasIcon, UiState* ui,
                                  RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  return optionRow(title, shown, note, marked, selected, options, count, hasIcon, ui, renderer, view, id);
}

// Calls optionRow directly because doOptionSelectorRow would replace the description with the
// current option's text.
OptionRowResult doDescribedChoiceRow(const String* title, const String* description, i32 current, i32* selected,
                                     const String* options, i32 count, u32 hasIcon, UiState* ui,
                                     RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  return optionRow(title, description, nullptr, current, selected, options, count, hasIcon, ui, renderer, view, id);
}

OptionRowResult doPickerRow(const String* title, const String* description, i32 current, i32* selected,
                            const String* options, i32 count, f32 itemWidth, u32 hasIcon, UiState* ui,
                            RendererInterface* renderer, PanZoomView* view, const WidgetId* id) {
  f32 u = view->rowUnit, m = view->rowMargin;
  const String* shown = current >= 0 && current < count ? &options[current] : description;
  MenuRow row = doSelectableRow(title, shown, 4 * u + 2 * m, hasIcon, ui, renderer, view, id);
  OptionRowResult result = {};
  result.layout = row.layout;
  result.expanded = row.tapped;
  result.justExpanded = row.justExpanded;
  result.visible = row.visible;
  // A strip needs an item at its centre, so an unusable current starts at the middle one, index 2
  // of 5.
  if (row.justExpanded) *selected = current >= 0 && current < count ? current : count / 2;
  if (!row.tapped) return result;
  f32 pitch = 2 * itemWidth * u;
  const DrawRect& R = row.layout.row;
  DrawRect band = {R.left, R.right, row.separator.y, R.bottom};
  f32 cx = (band.left + band.right) / 2, cy = (band.bottom + band.top) / 2;
  // A frame of two lines with end ticks pointing inward.
  for (i32 side = 0; side < 2; side += 1) {
    f32 sign = side == 0 ? 1.0f : -1.0f;
    f32 y = cy + sign * 2 * u;
    // The frame is as wide as the enlarged item: with a pitch of 120 it reaches 80 to either side,
    // 160 in all.
    f32 ends[2] = {cx - 2 * pitch / 3, cx + 2 * pitch / 3};
    drawLine(DrawPoint{ends[0], y}, DrawPoint{ends[1], y}, MenuDepth, view->interactionRect, MenuTextColor, 1,
             &renderer->uiLine2d);
    for (f32 x : ends) {
      drawLine(DrawPoint{x, y}, DrawPoint{x, y - sign * u / 2}, MenuDepth, view->interactionRect, MenuTextColor, 1,
               &renderer->uiLine2d);
    }
  }
  // The band interacts under the row's id with its index negated.
  WidgetId bandId = {id->line, (u32)(-(i32)id->index), id->file};
  DrawRect area = intersect(band, view->interactionRect);
  PointerInteraction interaction = interactRect(&area, 0, ui, &bandId);
  f64 d = 0;
  if (interaction.primaryPointer >= 0) {
    const PointerRecord& p = ui->pointers[interaction.primaryPointer];
    // Drag distance since the press, counted in items and positive to the right.
    d = ((f64)p.x - p.pressX) / pitch;
  }
  // Snaps the strip while it is near a whole item. At d = 0.9, k is 3 and q is 1, so the strip
  // sits exactly one pitch over and the item before the selected one is enlarged. At d = 0.5, k is
  // 2, so the strip follows the pointer and no item is enlarged.
  i64 k = roundHalfAwayFromZero(d * 3);
  i64 q = k / 3;
  f64 offset = d * pitch;
  i32 highlighted = -1;
  if (k % 3 == 0) {
    offset = (f64)q * pitch;
    highlighted = *selected - (i32)q;
  }
  DrawRect crop = intersect(band, view->interactionRect);
  for (i32 i = 0; i < count; i += 1) {
    bool big = i == highlighted;
    // Half widths in pitches. An enlarged item reaches two thirds and its neighbour one third,
    // which adds up to one pitch, so they meet without overlapping.
    f32 f = big ? 2.0f / 3 : 1.0f / 3;
    f32 left = cx + (f32)(i - *selected) * pitch + (f32)offset - f * pitch;
    DrawRect item = {left, left + 2 * f * pitch, band.bottom, band.top};
    if (item.right < crop.left || item.left > crop.right) continue;
    TextStyle style = makeTextStyle(MenuTextColor, big ? 2 * u : u);
    TextLayoutResult layout;
    drawTextInRect(&layout, options[i], AnchorCentre, &item, &crop, MenuDepth, &style, 0, 0, DrawPoint{0, 0}, renderer);
  }
  // The selection moves on release, to the nearest item and held within the list: from index 1,
  // three items to the right gives -2 and ends at 0. Until then *selected must stay fixed, because
  // the drag is measured against it. changed is set even if the strip did not move.
  if (interaction.primaryPointer >= 0 && (interaction.pointerFlags[interaction.primaryPointer] & PointerUp)) {
    i64 moved = roundHalfAwayFromZero(d);
    i64 next = (i64)*selected - moved;
    if (next < 0) next = 0;
    if (next > count - 1) next = count - 1;
    *selected = (i32)next;
    result.changed = 1;
  }
  return result;
}
