#pragma once
// One overlay alone over the basemap, fitted to its extent: the page of the
// raster overlay loader (mode 0) or the overlay of the vector loader (mode 1).
// A tap on the map hides the overlay, the next shows it again.
#include "SourceCommon/UserInterface/UiState.h"

void ViewOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                       NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                       ScreenChrome* chrome, u8* scratch, u32 mode);
void ViewRasterOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch);
void ViewVectorOverlayScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                             NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                             ScreenChrome* chrome, u8* scratch);
