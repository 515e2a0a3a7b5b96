#pragma once
// Rows that edit values in place inside a scroll menu: a tap expands the row,
// and the expansion holds a text field, a list of radio options or a
// horizontal picker; a second tap collapses it. One always-open row holds a
// text field that grows with its text.
#include "SourceCommon/UserInterface/ScrollMenu.h"
#include "SourceCommon/UserInterface/TextField.h"

struct EditableRowResult {
  u32 expanded;
  u32 justExpanded;
  u32 visible;
  u32 changed;
  u32 submitted;
  u32 focused;
  MenuRowLayout layout;
};

struct OptionRowResult {
  MenuRowLayout layout;
  u32 expanded;
  u32 justExpanded;
  u32 visible;
  u32 changed;  // a choice was made this frame
  DrawRect firstOption;
  SeparatorLine separator;
  f32 optionHeight;
  f32 widestLabelRight;
};

struct TextEntryRowResult {
  MenuRowLayout layout;
  u32 visible;
  TextFieldResult field;
};

// value null shows the hint read-only. On expanding, the row takes the focus
// and prepares the value from the description (keyboard mode 1: its leading
// number).
EditableRowResult doEditableRow(const String* title, const String* description, String* value, String* hint,
                                const String* note, u32 keyboardMode, u32 hasIcon, UiState* ui,
                                RendererInterface* renderer, TextInputState* input, PanZoomView* view,
                                const WidgetId* id);
EditableRowResult doNumberEntryRow(const String* title, const String* description, String* value, String* hint,
                                   u32 keyboardMode, u32 hasIcon, UiState* ui, RendererInterface* renderer,
                                   TextInputState* input, PanZoomView* view, const WidgetId* id);
EditableRowResult doEntryRowField(const String* title, const String* description, String* value, String* hint,
                                  f32 noteHeight, DrawRect* noteRect, u32 keyboardMode, u32 hasIcon, UiState* ui,
                                  RendererInterface* renderer, TextInputState* input, PanZoomView* view,
                                  const WidgetId* id);
// Whether an entry's text holds nothing but blanks. A number entry committed
// empty keeps the value its row showed rather than storing 0.
bool isBlankEntry(const String& text);
TextEntryRowResult doTextEntryRow(const String* title, u8* buffer, i64 capacity, i64* length, String* hint,
                                  u32 keyboardMode, UiState* ui, RendererInterface* renderer, TextInputState* input,
                                  PanZoomView* view, const WidgetId* id);
// The choice lives in the caller's *selected, reset to current on expanding.
OptionRowResult doOptionSelectorRow(const String* title, const String* description, const String* note,
                                    i32 current, i32* selected, const String* options, i32 count, u32 hasIcon,
                                    UiState* ui, RendererInterface* renderer, PanZoomView* view,
                                    const WidgetId* id);
OptionRowResult doChoiceRow(const String* title, const String* description, i32 current, i32* selected,
                            const String* options, i32 count, u32 hasIcon, UiState* ui, RendererInterface* renderer,
                            PanZoomView* view, const WidgetId* id);
// The collapsed row shows `shown` (a device's confirmed value) while the
// expanded list marks `marked` (what the user picked last, or the confirmed
// option until then); note as doOptionSelectorRow's.
OptionRowResult doMarkedOptionRow(const String* title, const String* shown, const String* note, i32 marked,
                                  i32* selected, const String* options, i32 count, u32 hasIcon, UiState* ui,
                                  RendererInterface* renderer, PanZoomView* view, const WidgetId* id);
// As doChoiceRow, but the collapsed row shows its description, not the
// current option.
OptionRowResult doDescribedChoiceRow(const String* title, const String* description, i32 current, i32* selected,
                                     const String* options, i32 count, u32 hasIcon, UiState* ui,
                                     RendererInterface* renderer, PanZoomView* view, const WidgetId* id);
// itemWidth in units; the strip is dragged sideways and snaps to whole items.
OptionRowResult doPickerRow(const String* title, const String* description, i32 current, i32* selected,
                            const String* options, i32 count, f32 itemWidth, u32 hasIcon, UiState* ui,
                            RendererInterface* renderer, PanZoomView* view, const WidgetId* id);
