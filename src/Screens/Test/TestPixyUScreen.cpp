// The Pixy U gimbal's test screen: its firmware version and reported angles,
// three command angles typed in place, and "Send Command", which the gimbal's
// driver serves in its next pass as one mount control command.
#include "DroneLink/Drone.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/GimbalTestRows.h"

static const char widgetSourceFile[] = "Screens/Test/TestPixyUScreen";
static const char* const TestPixyURegion = "Test Pixy U Screen";

void TestPixyUScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                     NavigationRequest*, TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome,
                     u8* scratch) {
  ProfilingScope region(TestPixyURegion);
  GimbalTestScreenState* s = (GimbalTestScreenState*)scratch;
  PixyUState* pixy = &app->drone.pixyU;
  GimbalTestRows rows = {widgetSourceFile,   &pixy->parameters[0], &pixy->parameters[1], &pixy->parameters[2],
                         pixy->pitch,        pixy->roll,           pixy->yaw,            pixy->yawAbsolute,
                         &pixy->presetPitch, &pixy->presetYaw,     &pixy->presetRoll,    &pixy->presetRequest};
  beginGimbalTestRows(rows, s, platform, renderer, chrome, &app->uiMetrics);
  doGimbalTestRows(rows, s, ui, renderer, textInput);
  endScrollMenu(ui, renderer, &s->menu);
}
