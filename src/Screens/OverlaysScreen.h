#pragma once
// The Overlays Screen: imports overlay files through the file picker, shows
// what the overlay loaders are doing and lists the overlays kept in
// "Overlays" with their previews, to view or delete.
#include "SourceCommon/UserInterface/UiState.h"

void OverlaysScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                    NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                    ScreenChrome* chrome, u8* scratch);
