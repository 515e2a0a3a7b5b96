// Every code of the key-down set that is down, as its number in a fixed cell
// of a 16 by 16 grid over the window: code 0 bottom left, 255 top right.
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"

static const char* const TestKeysRegion = "Test Keys Screen";

void TestKeysScreen(Platform* platform, UiState*, RendererInterface* renderer, Application* app, NavigationRequest*,
                    TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  ProfilingScope region(TestKeysRegion);
  renderer->clearColor = ScreenClearColor;
  f32 cellWidth = (f32)renderer->windowWidth / 16, cellHeight = (f32)renderer->windowHeight / 16;
  TextStyle style = makeTextStyle(TextColor, app->uiMetrics.lineHeight);
  // Codes 256 and up fall above the window, where the crop hides them.
  for (i32 code = 0; code < KeyCodeCount; code++) {
    if (!isKeyDown(&platform->input.keyboard, code)) continue;
    String number = stringFromInteger(code);
    DrawPoint centre = {(f32)(code % 16) * cellWidth + cellWidth / 2, (f32)(code / 16) * cellHeight + cellHeight / 2};
    TextLayoutResult drawn;
    drawAlignedText(&drawn, number, AnchorCentre, centre, LabelDepth, &renderer->windowRect, &style, renderer);
  }
}
