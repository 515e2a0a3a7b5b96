#pragma once
// One frame of the interface, the last step of the application update: the
// corner button (back, or the full-screen toggle on the root screen), the
// on-screen keyboard while a text field has the focus, the typed characters,
// the screen on top of the stack and the navigation it asked for.
#include "Platform/StateBlock.h"
#include "SourceCommon/UserInterface/UiState.h"

void Screen(UiState* ui, Platform* platform, RendererInterface* renderer, Application* app);
// Empties the interface state and makes root the only screen (the first frame).
void startScreenStack(UiState* ui, ScreenFunction root);
