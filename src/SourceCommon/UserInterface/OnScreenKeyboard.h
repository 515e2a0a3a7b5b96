#pragma once
// The keyboard drawn at the bottom of the window while a text field has the
// focus, for touch screens. Its keys behave as a second physical keyboard:
// character and editing keys go down and up in its own key state (typing
// through the same key logic as the window's keys); command keys append
// their codes. Each mode answers the top edge of its panel.
#include "SourceCommon/UserInterface/UiState.h"

f32 doOnScreenKeyboard(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer);
f32 doNumericKeypad(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer);
f32 doTextSelectionPopup(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer);
f32 doKeypadWithSpace(OnScreenKeyboard* keyboard, UiState* ui, RendererInterface* renderer);
