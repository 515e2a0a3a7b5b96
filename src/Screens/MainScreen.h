#pragma once
// The root of the screen stack: the product's name and logo, the state of
// the drone link and the video stream, warnings, and the menu of the
// system's areas.
#include "Foundation/ByteWriter.h"
#include "SourceCommon/UserInterface/UiState.h"

void MainScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                NavigationRequest* navigation, TextInputState* textInput, OnScreenKeyboard* keyboard,
                ScreenChrome* chrome, u8* scratch);

// The two texts of the screen at program time now (microseconds).
void writeMainScreenLinkText(ByteWriter* w, const Application* app, const Platform* platform, i64 now);
void writeMainScreenStreamText(ByteWriter* w, const Application* app, i64 now);
// What became of a settings or App Cache file that could not be read whole,
// until the pilot has left the screen once after seeing it; empty otherwise.
void writeMainScreenFileNotices(ByteWriter* w, const Platform* platform);
