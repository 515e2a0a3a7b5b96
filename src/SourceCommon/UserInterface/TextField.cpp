/*
 * Runs text fields that edit a caller's UTF-8 buffer in place, with caret, selection, clipboard
 * and hint. Focus, caret and the queue of typed codes live in one TextInputState shared by the
 * fields, so a single field has the focus at a time. On each frame mergeTypedCharacters has to
 * fill the queue before doTextField runs. doTextField takes the pointer presses, applies the queue
 * if it has the focus, and then draws the text, which also tells it which byte the pointer is
 * over. Offsets are bytes, and caret moves go by whole code points.
 */
#include "SourceCommon/UserInterface/TextField.h"

#include <cmath>
#include <cstring>

#include "Foundation/Utf8.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Times in the units of interfaceNow(): the caret shows for the first half of each period. An edit
// puts the origin BlinkReset in the past, so the caret shows at once and stays for 800000 - 400000
// = 400000 more before it first goes dark.
enum : i64 { BlinkPeriod = 1600000, BlinkOn = 800000, BlinkReset = 400000 };

// Starts the queue anew, so codes that no field used last frame are lost. The platform's keys come
// before those of the on-screen keyboard. Both sources are emptied even when the queue is full,
// and what did not fit is dropped rather than delivered late.
void mergeTypedCharacters(TextInputState* input, KeyboardState* platformKeys, KeyboardState* keyboardKeys) {
  input->typedCount = 0;
  KeyboardState* sources[2] = {platformKeys, keyboardKeys};
  for (KeyboardState* source : sources) {
    for (i32 i = 0; i < source->typedCount && i < TypedQueueCapacity; i += 1) {
      if (input->typedCount < TypedQueueCapacity) input->typed[input->typedCount++] = source->typed[i];
    }
    source->typedCount = 0;
  }
}

// Gives the field the focus with the caret at the start. Pointer 0 counts as dragging until
// doTextField finds that it is not in state 2; a press on the field replaces it with the pressing
// pointer right after this call.
void focusTextField(TextInputState* input, const WidgetId* id, u32 keyboardMode) {
  input->focus = *id;
  input->keyboardMode = keyboardMode;
  input->fieldDrawn = 1;
  input->dragPointer = 0;
  input->selectionAnchor = 0;
  input->caret = 0;
  input->blinkOrigin = 0;
}

// Also empties the queue, so that codes typed after the one that ended the editing do not reach a
// field drawn later in the frame.
void dropTextFieldFocus(TextInputState* input) {
  input->focus = WidgetId{};
  input->keyboardMode = 0;
  input->dragPointer = 0;
  input->selectionAnchor = 0;
  input->caret = 0;
  input->blinkOrigin = 0;
  input->fieldDrawn = 1;
  input->typedCount = 0;
}

// Walks back to the byte after the previous line feed, or to 0. Lines here are those of the text,
// not those the drawing wraps.
static i64 lineStart(const u8* text, i64 at) {
  while (at > 0 && text[at - 1] != '\n') at -= 1;
  return at;
}

// Gives the column in characters, so that moving between lines keeps it when some characters take
// several bytes.
static i64 countCodePoints(const u8* text, i64 from, i64 to) {
  i64 count = 0, cursor = from;
  while (cursor < to) {
    decodeNextCodePoint(text, to, &cursor);
    count += 1;
  }
  return count;
}

// From the line start, up to count code points, stopping before a line feed.
static i64 advanceInLine(const u8* text, i64 length, i64 at, i64 count) {
  // A line shorter than the column stops the caret at its end: column 5 in a line of three
  // characters lands just before the line feed.
  for (i64 k = 0; k < count && at < length && text[at] != '\n'; k += 1) decodeNextCodePoint(text, length, &at);
  return at;
}

// Expects 0 <= s <= e <= position. The ranges may overlap, hence memmove; the caller moves the
// caret.
static void deleteRange(ByteWriter* t, i64 s, i64 e) {
  memmove(t->buffer + s, t->buffer + e, (size_t)(t->position - e));
  t->position -= e - s;
}

// The tail bytes [e, length) moved to start at `to`, keeping only what fits
// below cap and never half a character.
static i64 moveTail(ByteWriter* t, i64 e, i64 to, i64 cap) {
  // With 10 bytes of text, e = 6, to = 8 and cap = 11, only 3 of the 4 tail bytes fit, so cut is
  // 9. If byte 9 continues a character, cut goes back to its first byte, say 8, and 2 bytes are
  // kept. The position is left for the caller to set.
  i64 keep = t->position - e;
  if (to + keep > cap) {
    keep = cap - to < 0 ? 0 : cap - to;
    i64 cut = e + keep;
    // Back up to the start of the character that the limit cuts through.
    while (cut > e && cut < t->position && (t->buffer[cut] & 0xC0) == 0x80) cut -= 1;
    keep = cut - e;
  }
  memmove(t->buffer + to, t->buffer + e, (size_t)keep);
  return keep;
}

// Replaces [s, e) with the clipboard's text; answers the bytes pasted and
// sets *measured to the clipboard text's length.
static i64 pasteInto(ByteWriter* t, i64 s, i64 e, i64 cap, i64* measured) {
  // The clipboard is read twice, first only to count its bytes, because the tail has to be out of
  // the way before the text is written.
  ByteWriter counter = makeCountingWriter();
  pasteClipboardText(&counter);
  i64 n = counter.position;
  *measured = n;
  // Replacing bytes 2 to 4 of abcdef with three bytes moves ef to offset 5 and ends at length 7.
  // If the pasted text alone reaches the capacity, the tail is dropped.
  i64 tail = s + n < cap ? moveTail(t, e, s + n, cap) : 0;
  // Limited to the measured n, so a clipboard that grew in between cannot write over the tail just
  // moved.
  ByteWriter at = makeByteWriter(t->buffer + s, cap - s < n ? cap - s : n);
  pasteClipboardText(&at);
  i64 written = at.position;
  // A paste cut short (at the capacity, or by a clipboard that changed) must
  // not leave a gap of stale bytes before the tail.
  if (written < n && tail > 0) memmove(t->buffer + s + written, t->buffer + s + n, (size_t)tail);
  t->position = s + written + tail;
  return written;
}

// Applies the codes in order, each to the text and caret the previous one left, which is why the
// range is worked out anew in every round. A null editable means a read-only field: moving,
// selecting and copying still work on t, while the codes that change text do nothing.
static void editWithTypedCodes(ByteWriter* editable, ByteWriter* t, u32 submitOnEnter, TextInputState* input,
                               TextFieldResult* result, i64 now) {
  i64 cap = t->capacity;
  for (i32 k = 0; k < input->typedCount; k += 1) {
    i32 code = input->typed[k];
    i64 length = t->position;
    u8* text = t->buffer;
    // The anchor may lie on either side of the caret, so the range is put in order and then
    // brought inside the text.
    i64 s = input->selectionAnchor < input->caret ? input->selectionAnchor : input->caret;
    i64 e = input->selectionAnchor < input->caret ? input->caret : input->selectionAnchor;
    if (s < 0) s = 0;
    if (e > length) e = length;
    if (s > e) s = e;
    bool selection = s != e;
    // A value of -1 leaves the caret and the selection alone. Any other value ends the selection
    // there after the switch.
    i64 moveTo = -1;
    bool blink = false;
    switch (code) {
      case TypedEscape:
      case TypedDone:
        dropTextFieldFocus(input);
        result->submitted = code == TypedDone;
        result->focused = 0;
        // Returns at once, since dropping the focus has reset the caret and the queue that this
        // loop works with.
        return;
      case TypedRight:
        // With a selection, the arrow keys only collapse it to the end they point to, without a
        // further step.
        if (selection) moveTo = e;
        else {
          moveTo = input->caret;
          decodeNextCodePoint(text, length, &moveTo);
        }
        blink = true;
        break;
      case TypedLeft:
        if (selection) moveTo = s;
        else {
          moveTo = input->caret;
          decodePreviousCodePoint(text, &moveTo);
        }
        blink = true;
        break;
      case TypedUp:
        if (selection) moveTo = s;
        else {
          i64 start = lineStart(text, input->caret);
          moveTo = input->caret;
          // In abcd, line feed, xy with the caret at 7, the line starts at 5 and the column is 2.
          // Offset 4 is the line feed, the line before it starts at 0, and the caret goes to 2. On
          // the first line the caret stays.
          if (start > 0) {
            i64 column = countCodePoints(text, start, input->caret);
            moveTo = advanceInLine(text, length, lineStart(text, start - 1), column);
          }
        }
        blink = true;
        break;
      case TypedDown:
        if (selection) {
          moveTo = e;
          blink = true;
        } else {
          i64 start = lineStart(text, input->caret);
          i64 next = input->caret;
          while (next < length && text[next] != '\n') next += 1;
          // On the last line there is no line feed ahead, so the caret stays and the blinking is
          // not restarted.
          if (next < length) {
            moveTo = advanceInLine(text, length, next + 1, countCodePoints(text, start, input->caret));
            blink = true;
          }
        }
        break;
      case TypedBackspace:
      case TypedDelete:
        if (!editable) break;
        if (selection) {
          deleteRange(t, s, e);
          moveTo = s;
          result->changed = 1;
        } else if (code == TypedBackspace) {
          i64 from = input->caret;
          decodePreviousCodePoint(text, &from);
          // At the start of the text there is nothing before the caret, and the field is not
          // reported as changed.
          if (from < input->caret) {
            deleteRange(t, from, input->caret);
            result->changed = 1;
          }
          moveTo = from;
        } else {
          i64 to = input->caret;
          decodeNextCodePoint(text, length, &to);
          if (to > input->caret) {
            deleteRange(t, input->caret, to);
            result->changed = 1;
          }
          moveTo = input->caret;
        }
        blink = true;
        break;
      case TypedSelectAll:
        input->selectionAnchor = 0;
        input->caret = length;
        blink = true;
        break;
      case TypedCopy:
      case TypedCut: {
        // Wraps the selected bytes where they are, without a copy, so they must reach the
        // clipboard before a cut removes them from the buffer.
        ByteWriter selected = makeByteWriter(text + s, e - s);
        selected.position = e - s;
        copyTextToClipboard(&selected);
        // In a read-only field a cut acts as a copy.
        if (code == TypedCut && editable) {
          deleteRange(t, s, e);
          moveTo = s;
          blink = true;
          if (selection) result->changed = 1;
        }
        break;
      }
      case TypedPaste: {
        if (!editable) break;
        i64 measured = 0;
        moveTo = s + pasteInto(t, s, e, cap, &measured);
        blink = true;
        if (measured != 0 || selection) result->changed = 1;
        break;
      }
      default: {
        // Enter in a submitting field is not inserted; it is dealt with after the switch. In other
        // fields the line feed goes in as text.
        if (code <= 0 || !editable || (code == '\n' && submitOnEnter)) break;
        u8 bytes[6];
        ByteWriter encoded = makeByteWriter(bytes, sizeof bytes);
        writeCodePoint(code, &encoded);
        i64 n = encoded.position;
        // A character that would bring the text up to the capacity is refused whole, and the
        // selection stays: with a capacity of 256, typing can reach 255 bytes.
        if (n == 0 || (length - (e - s)) + n >= cap) break;
        // The tail moves first, since a character longer than the selection would otherwise
        // overwrite it. With bc selected in abcd, typing X moves d to offset 2 and gives aXd.
        memmove(text + s + n, text + e, (size_t)(length - e));
        memcpy(text + s, bytes, (size_t)n);
        t->position = length - (e - s) + n;
        moveTo = s + n;
        blink = true;
        result->changed = 1;
        break;
      }
    }
    if (code == '\n' && submitOnEnter) {
      dropTextFieldFocus(input);
      result->submitted = 1;
      result->focused = 0;
      return;
    }
    if (moveTo >= 0) input->selectionAnchor = input->caret = moveTo;
    if (blink) input->blinkOrigin = now - BlinkReset;
  }
  input->typedCount = 0;
}

// The order matters: presses set the focus, typed codes change the text, and only then is it
// drawn, so an edit shows on the same frame. The caret under a pointer is known only from the
// finished layout and is therefore stored after the drawing.
TextFieldResult doTextField(ByteWriter* editable, ByteWriter* display, Anchor anchor, u32 keyboardMode,
                            u32 submitOnEnter, const DrawRect* rect, const DrawRect* crop, f32 depth,
                            const TextStyle* style, u32 hintColor, RendererInterface* renderer, UiState* ui,
                            TextInputState* input, const WidgetId* id) {
  TextFieldResult result = {};
  i64 now = interfaceNow();
  // The text that is laid out and selected: the editable one, or display when the field is
  // read-only.
  ByteWriter* t = editable ? editable : display;
  DrawRect area = {rect->left > crop->left ? rect->left : crop->left,
                   rect->right < crop->right ? rect->right : crop->right,
                   rect->bottom > crop->bottom ? rect->bottom : crop->bottom,
                   rect->top < crop->top ? rect->top : crop->top};
  PointerInteraction interaction = interactRect(&area, 0, ui, id);
  bool capturedNow = false;
  for (i32 i = 0; i < PointerSlotCount; i += 1) {
    if (!((interaction.pointerMask >> i) & 1) || !(interaction.pointerFlags[i] & PointerCapturedNow)) continue;
    focusTextField(input, id, keyboardMode);
    // Must follow focusTextField, which sets the drag pointer to 0. If several pointers press on
    // one frame, the last one drags.
    input->dragPointer = i;
    capturedNow = true;
  }
  result.focused = isSameWidgetId(&input->focus, id) || capturedNow;

  if (result.focused) {
    // The drag lasts while its pointer stays in state 2. Its end restarts the blinking, and the
    // caret can show again.
    if (input->dragPointer >= 0 && ui->pointers && ui->pointers[input->dragPointer].state != 2) {
      input->dragPointer = -1;
      input->blinkOrigin = now - BlinkReset;
    }
    input->fieldDrawn = 1;
    // Carets outside the text (the text changed under the field) come back in.
    if (input->caret > t->position) input->caret = t->position;
    if (input->selectionAnchor > t->position) input->selectionAnchor = t->position;
    editWithTypedCodes(editable, t, submitOnEnter, input, &result, now);
  }
  // Read again because a typed code may just have ended the focus.
  bool focused = result.focused;
  bool dragging = focused && input->dragPointer >= 0 && ui->pointers;

  i64 selectionStart = 0, selectionEnd = 0;
  DrawPoint pointer = {0, 0};
  if (dragging) {
    const PointerRecord& p = ui->pointers[input->dragPointer];
    pointer = DrawPoint{p.x, p.y};
    selectionStart = input->selectionAnchor;
    // On the frame of the press the byte under the pointer is not yet known, so the selection is
    // kept empty. Later frames let the drawing extend it from the anchor to the pointer.
    selectionEnd = capturedNow ? input->selectionAnchor : SelectionToPointer;
  } else if (focused) {
    selectionStart = input->selectionAnchor;
    selectionEnd = input->caret;
  }
  drawWrappedText(&result.layout, t, anchor, depth, rect, crop, style, selectionStart, selectionEnd, pointer,
                  renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                  renderer->halfWindowHeight);
  // Takes over the position the layout found. On the first frame it becomes the anchor too, which
  // then stays put while the caret follows the pointer.
  if (dragging && result.layout.caretIndex >= 0) {
    input->caret = result.layout.caretIndex;
    if (capturedNow) input->selectionAnchor = input->caret;
  }
  // Here display serves as the hint. In a read-only field t is display itself, so the two
  // conditions cannot both hold.
  if (t->position == 0 && display->position > 0) {
    TextStyle hint = *style;
    hint.color = hintColor;
    // An empty field being edited shows its caret before the hint, a caret's
    // width clear of it, instead of over the hint's first character.
    bool caretFirst = focused && editable && result.layout.caretIndex >= 0;
    f32 caretWidth = result.layout.caret.right - result.layout.caret.left;
    DrawRect hintRect = *rect;
    if (caretFirst) hintRect.left += 2 * caretWidth;
    TextLayoutResult hintLayout;
    drawWrappedText(&hintLayout, display, anchor, depth, &hintRect, &area, &hint, 0, 0, DrawPoint{0, 0},
                    renderer->fontMetrics, &renderer->sdfText, &renderer->uiColoredRect, renderer->halfWindowWidth,
                    renderer->halfWindowHeight);
    if (caretFirst && hintLayout.caretIndex >= 0) {
      // Puts the caret one caret's width before the hint, on a whole pixel: with the hint at 104
      // and a width of 2 it covers 100 to 102. It is stored in the result, so the caller sees the
      // caret where it is drawn.
      result.layout.caret.right = std::floor(hintLayout.bounds.left - caretWidth);
      result.layout.caret.left = result.layout.caret.right - caretWidth;
    }
  }
  // Shown only in an editable field with no selection and no drag, during the first half of the
  // blink period.
  if (focused && editable && !dragging && input->selectionAnchor == input->caret &&
      (now - input->blinkOrigin) % BlinkPeriod < BlinkOn) {
    drawColoredRect(result.layout.caret, depth, *crop, 0, 0, style->color, NoOutlineColor, &renderer->uiColoredRect,
                    renderer->halfWindowWidth, renderer->halfWindowHeight);
  }
  result.focused = isSameWidgetId(&input->focus, id);
  if (result.focused) {
    // The caller gets the range in order, whichever way it was selected, as byte offsets into the
    // text. Without the focus both values stay 0.
    i64 s = input->selectionAnchor < input->caret ? input->selectionAnchor : input->caret;
    i64 e = input->selectionAnchor < input->caret ? input->caret : input->selectionAnchor;
    result.selectionStart = s;
    result.selectionLength = e - s;
  }
  return result;
}

TextFieldResult doTextFieldByValue(String* editable, String* display, Anchor anchor, u32 keyboardMode,
                                   u32 submitOnEnter, const DrawRect* rect, const DrawRect* crop, f32 depth,
                                   const TextStyle* style, u32 hintColor, RendererInterface* renderer, UiState* ui,
                                   TextInputState* input, const WidgetId* id) {
  // The writers work directly on the strings' own bytes, so edits need no copying back; only the
  // new length has to be stored afterwards. A null editable is passed on as null and makes the
  // field read-only.
  ByteWriter editableWriter = {}, displayWriter = {};
  if (editable) {
    editableWriter = makeByteWriter(editable->text, StringCapacity);
    editableWriter.position = editable->length;
    editableWriter.overflow = editable->truncated;
  }
  displayWriter = makeByteWriter(display->text, StringCapacity);
  displayWriter.position = display->length;
  displayWriter.overflow = display->truncated;
  TextFieldResult result = doTextField(editable ? &editableWriter : nullptr, &displayWriter, anchor, keyboardMode,
                                       submitOnEnter, rect, crop, depth, style, hintColor, renderer, ui, input, id);
  if (editable) {
    editable->length = (u8)editableWriter.position;
    editable->text[editable->length] = 0;  // cString stays valid
  }
  return result;
}
