#pragma once
#include "SourceCommon/UserInterface/UiState.h"

// The stored flight logs newest first, a month of logs folded into one row:
// briefs and track images, rename, view, and queueing logs for export.
void FlightLogsScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                      NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                      ScreenChrome* chrome, u8* scratch);
// The screen "View" opens once the list holds the parsed log.
extern ScreenFunction flightLogViewerScreen;
