// The Gremsy Vio's test screen: the Pixy U screen's rows over the Vio's
// record, whose driver sends the command as a gimbal attitude, and "Request
// Param List" for the Vio camera's parameters.
#include "DroneLink/Drone.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/Test/GimbalTestRows.h"

static const char widgetSourceFile[] = "Screens/Test/TestVioScreen";
static const char* const TestVioRegion = "Test Gremsy Vio Screen";

void TestVioScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app, NavigationRequest*,
                   TextInputState* textInput, OnScreenKeyboard*, ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(TestVioRegion);
  GimbalTestScreenState* s = (GimbalTestScreenState*)scratch;
  GremsyVioState* vio = &app->drone.gremsyVio;
  GimbalTestRows rows = {widgetSourceFile, &vio->versionX, &vio->versionY, &vio->versionZ,   vio->pitch,
                         vio->roll,        vio->yaw,       vio->yawAbsolute, &vio->goToPitch, &vio->goToYaw,
                         &vio->goToRoll,   &vio->goToRequest};
  beginGimbalTestRows(rows, s, platform, renderer, chrome, &app->uiMetrics);
  doGimbalTestRows(rows, s, ui, renderer, textInput);
  String title = makeString("Request Param List"), none = emptyString();
  if (doNavigationRow(&title, &none, 0, ui, renderer, &s->menu).tapped) vio->parameterListRequest = 1;
  endScrollMenu(ui, renderer, &s->menu);
}
