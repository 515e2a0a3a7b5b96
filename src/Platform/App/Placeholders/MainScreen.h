#pragma once
// PLACEHOLDER for the Main Screen until it lands: the root of the screen
// stack, drawing nothing. The Main Screen replaces this file with its header.
#include "SourceCommon/UserInterface/PanZoomView.h"
#include "SourceCommon/UserInterface/Screen.h"
#include "SourceCommon/UserInterface/UiState.h"

inline void MainScreen(Platform*, UiState*, RendererInterface*, Application*, NavigationRequest*, TextInputState*,
                       OnScreenKeyboard*, ScreenChrome*, u8*) {}
