// The video connections that suit the device the system runs on, the user's
// custom one, and the ways into the custom and relay connections. A choice
// becomes the live video connection; the drone is left alone.
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/SelectVideoStreamConnectionScreen";
static const char* const SelectVideoStreamConnectionScreenRegion = "Select Video Stream Connection Screen";

struct SelectVideoConnectionScreenState {
  u32 initialised;
  PanZoomView menu;
};

// Draws one video connection and returns whether it was tapped this frame; nothing is applied
// here. With an icon of 0 the protocol's short name stands in the icon cell.
static bool streamCandidateRow(Platform* platform, UiState* ui, RendererInterface* renderer, const char* name, u32 icon,
                         const VideoStreamConnectionSettings& settings, PanZoomView* menu) {
  // Indexed directly by settings.protocol, so the order must follow the protocol values. A new
  // protocol needs an entry here and a higher upper bound in the check below.
  static const char* const protocolNames[3] = {"N/A", "SV", "RTSP"};
  String title = makeString(name);
  String status = describeVideoStreamConnection(settings, platform);
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, menu);
  if (icon && row.visible) {
    drawImageInRect(&row.layout.icon, &menu->interactionRect, MenuIconDepth, AnchorCentre, 0, (i32)icon,
                    &renderer->uiTextured2d, renderer);
  } else if (!icon && settings.protocol >= 0 && settings.protocol <= 2) {
    drawIconCellText(row, protocolNames[settings.protocol], renderer, menu);
  }
  return row.tapped;
}

void SelectVideoStreamConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                       NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*,
                                       ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(SelectVideoStreamConnectionScreenRegion);
  SelectVideoConnectionScreenState* s = screenState<SelectVideoConnectionScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
  }

  String title = makeString("Configure custom video stream connection");
  String status = makeString("Specify a different IP address and port to connect to");
  if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) {
    navigation->push = ConfigureCustomVideoStreamConnectionScreen;
  }

  i32 deviceCase = connectionDeviceCase(platform);
  // Each table lists indexes into videoStreamConnectionPresets in display order, one table per
  // device case, with cases 3 and 4 sharing case3. Index 0 is missing from them because that
  // preset is drawn separately, before the rest.
  static const i32 case1[] = {6, 1, 2, 3, 4, 5};
  static const i32 case2[] = {13, 7, 8, 9, 10, 11, 12};
  static const i32 case3[] = {2, 14};
  static const i32 case5[] = {14, 16, 15, 17, 18};
  const i32* rows = case5;
  // The default is case 5, whose last two entries, 17 and 18, show in developer mode alone. Their
  // place at the end of the table matters, since a count of 3 simply cuts them off.
  i32 count = app->preferences.developerMode ? 5 : 3;
  // Table and count are replaced together, so developer mode makes no difference for cases 1 to 4.
  // The counts are written by hand and must equal the table lengths, or the loop below would skip
  // rows or read past the end.
  if (deviceCase == 1) rows = case1, count = 6;
  if (deviceCase == 2) rows = case2, count = 7;
  if (deviceCase == 3 || deviceCase == 4) rows = case3, count = 2;

  const VideoStreamConnectionSettings* chosen = nullptr;
  // A copy that chosen may point to; it has to live until the settings are assigned at the end.
  VideoStreamConnectionSettings custom = app->preferences.customVideoStream;
  const VideoStreamConnectionPreset& none = videoStreamConnectionPresets[0];
  if (streamCandidateRow(platform, ui, renderer, none.name, none.iconImage, none.settings, &s->menu)) chosen = &none.settings;
  if (custom.protocol != VideoStreamNone &&
      streamCandidateRow(platform, ui, renderer, "Custom connection", 0, custom, &s->menu)) {
    chosen = &custom;
  }
  // Should more than one row report a tap in the same frame, the later one replaces the earlier.
  for (i32 i = 0; i < count; ++i) {
    const VideoStreamConnectionPreset& p = videoStreamConnectionPresets[rows[i]];
    if (streamCandidateRow(platform, ui, renderer, p.name, p.iconImage, p.settings, &s->menu)) chosen = &p.settings;
  }
  // The pushed screen sets the drone link along with the video, unlike the other rows here.
  if (deviceCase == 5) {
    title = makeString("Other IP running VI Vedovi");
    status = makeString("You'll input the IP address");
    MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, &s->menu);
    drawMenuRowIcon(row, row.layout.icon, "aurex.png", MenuIconDepth, &s->menu, renderer);
    if (row.tapped) navigation->push = QuickConnectToRelayIpScreen;
  }
  endScrollMenu(ui, renderer, &s->menu);

  // Waits until endScrollMenu has run, so the rows of this frame all describe the settings as they
  // were.
  if (chosen) {
    app->preferences.videoStream = *chosen;
    navigation->popCount = 1;
  }
}
