#pragma once
#include "SourceCommon/UserInterface/UiState.h"

// The kinds of export, one row each; a choice starts export mode on the
// flight logs screen.
void FlightLogExportModeScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                               NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                               ScreenChrome* chrome, u8* scratch);
