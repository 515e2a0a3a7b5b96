// The drone connections that suit the device the system runs on, the user's
// custom one, and the ways into the custom and relay connections. A choice
// becomes the live connection and forgets the previous vehicle.
#include <string.h>

#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"

static const char widgetSourceFile[] = "Screens/DroneSetup/SelectMavlinkConnectionScreen";
static const char* const SelectMavlinkConnectionScreenRegion = "Select Mavlink Connection Screen";

struct SelectConnectionScreenState {
  u32 initialised;
  PanZoomView menu;
};

// Sorts the device into cases 1 to 5, which both the MAVLink and the video selection screens use
// to pick their rows, so a renumbering has to reach both. The tests run in order and the first
// match wins: a tablet matched as case 2 stays case 2 whatever game pad is attached. Model and
// maker must both match.
i32 connectionDeviceCase(const Platform* platform) {
  const String& model = platform->biosProduct;
  const String& maker = platform->biosMaker;
  if (stringEqualsCString(model, "optimus") && stringEqualsCString(maker, "CubePilot")) return 1;
  if ((stringEqualsCString(model, "gtactive3") || stringEqualsCString(model, "gtactive5")) &&
      stringEqualsCString(maker, "samsung")) {
    return 2;
  }
  if (stringEqualsCString(model, "x1q") && stringEqualsCString(maker, "samsung")) return 3;
  // The pad is read anew on each call, and the screens call this every frame, so the case and the
  // rows offered can change while a screen is open.
  const GamePadState& pad = platform->input.gamePad;
  if (pad.padKind == ControllerTomahawk && pad.holdFlag == 0) return 4;
  return 5;
}

// Sets no connection itself; the pushed screen writes both the MAVLink and the video settings once
// an address is confirmed.
static void relayShortcutRow(UiState* ui, RendererInterface* renderer, NavigationRequest* navigation, PanZoomView* menu) {
  String title = makeString("Other IP running VI Vedovi"), status = makeString("You'll input the IP address");
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, menu);
  drawMenuRowIcon(row, row.layout.icon, "aurex.png", MenuIconDepth, menu, renderer);
  if (row.tapped) navigation->push = QuickConnectToRelayIpScreen;
}

// Draws one connection and returns whether it was tapped this frame; the caller does the applying.
// An icon of 0 means there is no picture, and a short text fills the icon cell instead.
static bool candidateRow(Platform* platform, UiState* ui, RendererInterface* renderer, const char* name, u32 icon,
                         const MavlinkConnectionSettings& settings, PanZoomView* menu) {
  String title = makeString(name);
  String status = describeMavlinkConnection(settings, platform);
  MenuRow row = doNavigationRow(&title, &status, 1, ui, renderer, menu);
  // A row with an icon that is scrolled out of view takes neither branch, so no image is drawn for
  // it.
  if (icon && row.visible) {
    drawImageInRect(&row.layout.icon, &menu->interactionRect, MenuIconDepth, AnchorCentre, 0, (i32)icon,
                    &renderer->uiTextured2d, renderer);
  } else if (!icon) {
    // For an IP connection, a transport other than UDP is labelled TCP; a connection of another
    // kind gets N/A.
    drawIconCellText(row, settings.kind == MavlinkConnectionIp ? (settings.transport == MavlinkTransportUdp ? "UDP" : "TCP")
                                                               : "N/A",
                     renderer, menu);
  }
  return row.tapped;
}

void SelectMavlinkConnectionScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                                   NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*,
                                   ScreenChrome* chrome, u8* scratch) {
  ProfilingScope region(SelectMavlinkConnectionScreenRegion);
  SelectConnectionScreenState* s = screenState<SelectConnectionScreenState>(scratch);
  if (beginMenuScreen(&s->initialised, &s->menu, WIDGET_ID(0), MenuBackgroundColor,
                      settingsMenuArea(renderer, chrome, app->uiMetrics.margin), platform, renderer)) {
    s->menu.wrapDescriptions = 1;
  }

  String title = makeString("Configure custom MAVLink connection");
  String status = makeString("Specify a different IP address and port to connect to");
  if (doNavigationRow(&title, &status, 0, ui, renderer, &s->menu).tapped) {
    navigation->push = ConfigureCustomMavlinkConnectionScreen;
  }

  i32 deviceCase = connectionDeviceCase(platform);
  // Indexes into mavlinkConnectionPresets, in display order. The longest case fills four of the
  // six slots; a longer one must still fit.
  i32 rows[6];
  i32 count = 0;
  const u32* flags = app->herelinkPresetFlags;
  bool a = flags[0] != 0 && flags[2] != 0, b = flags[1] != 0 || flags[3] != 0;
  switch (deviceCase) {
    case 1:
      // With a false, both rows are offered whatever b is. With a true, b picks exactly one: row 2
      // when b is true, row 1 when it is false. The list is therefore never empty here.
      if (!a || !b) rows[count++] = 1;
      if (!a || b) rows[count++] = 2;
      break;
    case 2: rows[count++] = 3, rows[count++] = 4; break;
    case 3:
    case 4: rows[count++] = 9, rows[count++] = 5; break;
    default:
      rows[count++] = 5, rows[count++] = 7, rows[count++] = 6;
      if (app->preferences.developerMode) rows[count++] = 8;
      break;
  }

  const MavlinkConnectionSettings* chosen = nullptr;
  // A local copy that chosen may point at, so it has to stay in scope until the assignment at the
  // end of the function.
  MavlinkConnectionSettings custom = app->preferences.customMavlinkConnection;
  const MavlinkConnectionPreset& none = mavlinkConnectionPresets[0];
  // Preset 0 is drawn here, ahead of the device's own rows, which is why no case above lists it.
  if (candidateRow(platform, ui, renderer, none.name, none.iconImage, none.settings, &s->menu)) chosen = &none.settings;
  // A custom connection that was never set up has kind None and gets no row.
  if (custom.kind != MavlinkConnectionNone &&
      candidateRow(platform, ui, renderer, "Custom Connection", 0, custom, &s->menu)) {
    chosen = &custom;
  }
  for (i32 i = 0; i < count; ++i) {
    const MavlinkConnectionPreset& p = mavlinkConnectionPresets[rows[i]];
    if (candidateRow(platform, ui, renderer, p.name, p.iconImage, p.settings, &s->menu)) chosen = &p.settings;
  }
  if (deviceCase == 5) relayShortcutRow(ui, renderer, navigation, &s->menu);
  endScrollMenu(ui, renderer, &s->menu);

  // Applied after the menu is finished, so the whole frame is drawn from the old preferences.
  if (chosen) {
    app->preferences.mavlinkConnection = *chosen;
    // Everything known about the previous vehicle is forgotten; the Remote
    // ID identity is the pilot's, not the vehicle's.
    ArduCopterIdentification identity = app->drone.arduPilot.identity;
    // This clears the entire drone record. Any further field that should outlive a change of
    // connection has to be copied out before this line and put back after it, as identity is.
    memset(&app->drone, 0, sizeof app->drone);
    app->drone.arduPilot.identity = identity;
    navigation->popCount = 1;
  }
}
