#pragma once
// The text field: draws a text in a rectangle, takes the text focus when
// pressed, edits the caller's text with the frame's typed codes, copies and
// pastes through the clipboard, and shows a caret and a selection. Only one
// field holds the focus; its caret and selection live in the TextInputState.
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/UiState.h"

enum KeyboardMode : u32 {
  KeyboardFull = 0,
  KeyboardNumeric = 1,
  KeyboardCopyPopup = 2,
  KeyboardKeypadWithSpace = 3,
};

struct TextFieldResult {
  u32 changed;
  u32 submitted;  // Enter in a single-line field, or Done
  u32 focused;
  TextLayoutResult layout;  // the text's; caret: where the caret is drawn
  i64 selectionStart;
  i64 selectionLength;
};

// editable null makes a read-only field showing display; otherwise display is
// the hint shown while the text is empty. The writer's position is the text's
// length and its capacity the field's; typing always leaves one byte spare.
TextFieldResult doTextField(ByteWriter* editable, ByteWriter* display, Anchor anchor, u32 keyboardMode,
                            u32 submitOnEnter, const DrawRect* rect, const DrawRect* crop, f32 depth,
                            const TextStyle* style, u32 hintColor, RendererInterface* renderer, UiState* ui,
                            TextInputState* input, const WidgetId* id);
// The same over Strings (capacity 253).
TextFieldResult doTextFieldByValue(String* editable, String* display, Anchor anchor, u32 keyboardMode,
                                   u32 submitOnEnter, const DrawRect* rect, const DrawRect* crop, f32 depth,
                                   const TextStyle* style, u32 hintColor, RendererInterface* renderer, UiState* ui,
                                   TextInputState* input, const WidgetId* id);
// The physical keyboard's codes, then the on-screen keyboard's, at most 300;
// both queues are emptied.
void mergeTypedCharacters(TextInputState* input, KeyboardState* platformKeys, KeyboardState* keyboardKeys);
// Gives a field the focus as a press on it would, without a pointer.
void focusTextField(TextInputState* input, const WidgetId* id, u32 keyboardMode);
// Takes the focus from whichever field holds it, as Escape does.
void dropTextFieldFocus(TextInputState* input);
