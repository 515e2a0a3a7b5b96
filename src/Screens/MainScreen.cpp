/*
 * Draws the start screen: a title picture or file notices on top, three rows of buttons, then link
 * and video status as wrapped text. MainScreen lays out ten stacked cells, has the writeMainScreen
 * functions fill local buffers, and draws them; a clicked button leaves its screen in
 * navigation->push. Those writers read the application's state and change only their ByteWriter.
 * Freshness is judged by comparing stored packet times with now in microseconds. File notices stay
 * until a button is clicked, which sets the noticeSeen flags kept with the preferences and the app
 * cache.
 */
#include "Screens/MainScreen.h"

#include <cmath>
#include <cstring>

#include "Foundation/DecimalText.h"
#include "Foundation/Formatter.h"
#include "Foundation/MathConstants.h"
#include "Foundation/Profiler.h"
#include "Foundation/ProductVersion.h"
#include "Network/Address.h"
#include "DroneLink/DroneLinkUpdate.h"
#include "App/AppCache.h"
#include "App/Application.h"
#include "Platform/Preferences.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/FlightLogsScreen.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/MapDownloadScreens.h"
#include "Screens/OverlaysScreen.h"
#include "Screens/PayloadSetup/PayloadSetupScreens.h"
#include "Screens/Test/TestScreens.h"
#include "SourceCommon/Renderer/DrawDepths.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Layout.h"
#include "SourceCommon/Renderer/Palette.h"
#include "SourceCommon/Renderer/SdfText.h"
#include "SourceCommon/UserInterface/Button.h"
#include "SourceCommon/UserInterface/Interaction.h"

// Part of every button's widget id, next to its table index, which sets these ids apart from equal
// indices used in other source files.
static const char widgetSourceFile[] = "Screens/MainScreen";
static const char* const MainScreenRegion = "Main Screen";

// A value of the setting "Drone connection".
enum : i64 { LinkFreshness = 3000000, RelayFreshness = 2100000, RelayedControlFreshness = 1300000 };

// The areas of the system, three to a row; each button's widget id is its
// place in this table.
enum MainMenuShown : u8 { ShownAlways, ShownInDeveloperMode };
// Row and column index straight into the three by three cells built in MainScreen, so both must
// stay within 0 to 2 and no two entries that show together may share a cell.
struct MainMenuButton {
  const char* label;
  ScreenFunction screen;
  i32 row, column;
  MainMenuShown shown;
  bool pulsesForRelay;  // while a relay peer needs the pilot's attention
};
static const MainMenuButton mainMenu[] = {
    {"DOWNLOAD MAPS", DownloadMapsScreen, 0, 0, ShownAlways, false},
    {"APP SETTINGS", SettingsScreen, 0, 1, ShownAlways, true},
    {"FLY", FlyScreen, 0, 2, ShownAlways, false},
    {"MAP OVERLAYS", OverlaysScreen, 1, 0, ShownAlways, false},
    {"PAYLOAD SETUP", SelectAurexSetupConnectionScreen, 1, 1, ShownAlways, false},
    {"FLIGHT LOGS", FlightLogsScreen, 1, 2, ShownAlways, false},
    {"DRONE SETUP", DroneSetupScreen, 2, 1, ShownAlways, false},
    {"DEBUG", TestSelectorScreen, 2, 2, ShownInDeveloperMode, false},
};

// The labels' size: the line height, or in a window too narrow for a label
// at that size (portrait, small) the largest size at which every label fits
// its button, wrapped at its spaces. All buttons share the size, whichever
// are shown.
static f32 fittedLabelSize(const DrawRect* cell, f32 inset, const TextStyle* style, const u8* fontMetrics) {
  DrawRect box = insetRectHorizontally(cell, inset);
  f32 size = style->size;
  // The size found for one label is the starting size for the next, so a long label lowers it for
  // those that follow and the last result holds for the whole table.
  for (const MainMenuButton& b : mainMenu) {
    String text = makeString(b.label);
    ByteWriter w = makeByteWriter(text.text, text.length);
    // The writer is laid over the label's own characters and marked as full, because the measuring
    // function takes its text as a writer. Nothing is written through it.
    w.position = text.length;
    TextStyle trial = *style;
    trial.size = size;
    size = largestWrappedTextSize(&w, &box, &trial, fontMetrics);
  }
  return size;
}

// Zero means never heard, which keeps a fresh start from counting as a recent packet. An age equal
// to the period is already too old.
static bool heardWithin(i64 now, i64 then, i64 period) { return then != 0 && now - then < period; }

static i64 latest(i64 a, i64 b) { return a > b ? a : b; }

// This station listens to another one's relay once that one's key is held.
static bool listeningToRelay(const RelayClient& client) { return client.keys.receive.cipher.roundCount != 0; }
// A packet of any of the three kinds shows that the relay is alive. The callers need this apart
// from the single channels, to tell a silent relay from one that merely does not share something.
static i64 lastRelayPacketTime(const RelayClient& client) {
  return latest(client.lastAnnouncementTime, latest(client.lastPacketTime, client.lastVideoPacketTime));
}

void writeMainScreenLinkText(ByteWriter* w, const Application* app, const Platform* platform, i64 now) {
  // The notice takes turns with the normal text every three seconds: at 4 s the quotient is 1 and
  // the notice shows, at 7 s it is 2 and the link text shows. The early return leaves out the
  // relay lines as well while the notice is up.
  if ((!platform->permissionGranted[0] || !platform->permissionGranted[1]) && (now / 3000000) % 2 == 1) {
    writeCString("The app is missing necessary permissions. Restart to re-request them.\n"
                 "The app won't be able to save anything.",
                 w);
    return;
  }
  writeCString("MAVLink Connection:\t", w);
  // A running simulator counts as a connection even when none is chosen in the preferences, so it
  // must pass this test to get its status written.
  if (app->preferences.mavlinkConnection.kind != MavlinkConnectionIp && !app->simulatorOn) {
    writeCString("None selected\n", w);
    return;
  }
  i64 lastMessage = app->drone.vehicle.lastMessageTime;
  // Nothing will ever answer while the simulator's port is taken: the
  // socket status alone would only say which connection waits.
  String portNotice = app->simulatorOn ? simulatorPortNotice(&app->simulatorSocket) : emptyString();
  // The order of these cases is their priority: a port notice hides everything else, a recent
  // message beats the no-MAVLink hint, and the socket's status is the fallback.
  if (portNotice.length) {
    writeStringRef(&portNotice, w);
  } else if (lastMessage != 0 && now - lastMessage <= LinkFreshness) {
    writeCString("Connected to Drone", w);
  } else if (droneLinkCarriesNoMavlink(&app->droneLinkState, now)) {
    // The socket's own status would read "Connected" here.
    writeCString("Receiving data, but no MAVLink messages", w);
  } else {
    writeStringRef(&app->droneMavlinkSocket.status, w);
  }
  const RelayClient& client = app->relayClient;
  if (listeningToRelay(client) && heardWithin(now, lastRelayPacketTime(client), RelayFreshness)) {
    // Telemetry is asked for before control, since at most one hint is written. If some relay
    // packet came 1 s ago but the MAVLink channel last delivered 3 s ago, the first line shows;
    // with telemetry fresh, an old controller status gives the second.
    if (now - client.lastDelivery[RelayMavlinkChannel] > RelayFreshness) {
      writeCString("\nEnable \"Share Telemetry\" on the other app", w);
    } else if (now - client.lastControllerStatusTime > RelayFreshness) {
      writeCString("\nControl is not granted by the other app", w);
    }
  }
  const RelayPeer* peer = app->relayState.controllingPeer;
  // This window is shorter than the one for the relay client above, so the line goes 1.3 s after
  // the controlling peer's last MAVLink packet.
  if (peer && heardWithin(now, peer->lastReceiveTime[RelayMavlinkChannel], RelayedControlFreshness)) {
    writeCString("\nRelaying control from ", w);
    if (peer->name.length) writeStringRef(&peer->name, w);
    else writeIpAddress(peer->address, w);
  }
  writeByte('\n', w);
}

// Writes the chosen stream's status first, then on lines of their own the decoder's last error,
// the prerelease banner and the version notice, each only when it applies.
void writeMainScreenStreamText(ByteWriter* w, const Application* app, i64 now) {
  writeCString("Video Stream:\t", w);
  switch (app->preferences.videoStream.protocol) {
    case VideoStreamSv: {
      writeStringRef(&app->svVideoStream.status, w);
      const RelayClient& client = app->relayClient;
      if (listeningToRelay(client) && heardWithin(now, lastRelayPacketTime(client), RelayFreshness) &&
          now - latest(client.lastDelivery[1], client.lastDelivery[2]) > RelayFreshness) {
        writeCString("\nEnable \"Share Video\" on the other app", w);
      }
      break;
    }
    case VideoStreamRtsp: writeStringRef(&app->rtspClient.status, w); break;
    default: writeCString("None selected", w); break;
  }
  writeByte('\n', w);
  if (app->h264Decoder.lastError.length) {
    writeStringRef(&app->h264Decoder.lastError, w);
    writeByte('\n', w);
  }
  String version = makeString(ProductVersionText);
  // The bound keeps the ten-byte comparison inside the version text; a text shorter than ten bytes
  // skips the loop. The break keeps the banner to one line if the word occurs twice.
  for (i32 i = 0; i + 10 <= version.length; i += 1) {
    if (memcmp(version.text + i, "prerelease", 10) == 0) {
      writeCString(">:^(   PRERELEASE TESTING VERSION NOT FOR DISTRIBUTION   >:^(\n", w);
      break;
    }
  }
  const String& latest = app->updateCheck.latestVersion;
  // Versions are compared for equality and not for order, so any other text counts as new, even a
  // lower number. An empty latest version gives no line.
  if (latest.length && !stringsEqual(latest, version)) {
    String line;
    formatStrStr(&line, "\nNew version available: @  (you are on @)\n", latest, version);
    writeStringRef(&line, w);
  }
}

// The kept copy by its full path, so that a user can find it.
static void writeKeptPath(ByteWriter* w, const Platform* platform, const KeptAside& kept) {
  // Folder and name are joined with nothing between them, so the separator has to be in one of the
  // two.
  writeStringRef(&platform->appFolder, w);
  writeStringRef(&kept.keptName, w);
}

static bool keptAsideDecided(const KeptAside& kept) {
  // A finished attempt that moved nothing needs no notice, and one still under way has no outcome
  // to tell yet.
  return (kept.state == KeptAsideDone && kept.moved) || kept.state == KeptAsideFailed;
}

// Leaves the writer empty when there is nothing to tell, which MainScreen uses to choose between
// notices and title picture. Each notice ends in a line feed, and MainScreen takes off the last
// one.
void writeMainScreenFileNotices(ByteWriter* w, const Platform* platform) {
  const PreferencesFileState* settings = preferencesFileState();
  if (!settings->noticeSeen && keptAsideDecided(settings->kept)) {
    if (settings->kept.state == KeptAsideFailed) {
      writeCString("Preferences.txt could not be read, nor kept aside: it stays as it is, and changed settings are "
                   "not saved until the app restarts.\n",
                   w);
    } else {
      writeCString("Preferences.txt could not be read and was kept as ", w);
      writeKeptPath(w, platform, settings->kept);
      writeCString(". Settings it did not give are at their defaults.\n", w);
    }
  }
  const AppCacheState* cache = appCacheState();
  if (!cache->noticeSeen && keptAsideDecided(cache->kept)) {
    if (cache->kept.state == KeptAsideFailed) {
      writeCString("The App Cache could not be read whole, nor kept aside: it is not overwritten until the app "
                   "restarts.\n",
                   w);
    } else {
      writeCString("The App Cache could not be read whole and was kept as ", w);
      writeKeptPath(w, platform, cache->kept);
      writeCString(". ", w);
      writeSignedDecimal(cache->rowsRead, w);
      writeCString(" of its ", w);
      writeSignedDecimal(AppCacheEntryCount, w);
      writeCString(" records were read back (drop locations, relay grant, Remote ID).\n", w);
    }
  }
}

// Once a notice has been on the screen, leaving the screen means the pilot
// has seen it.
static void markFileNoticesSeen() {
  PreferencesFileState* settings = preferencesFileState();
  // Only a decided outcome is marked. One that is still pending when the pilot leaves keeps its
  // flag clear and can show on a later visit.
  if (keptAsideDecided(settings->kept)) settings->noticeSeen = 1;
  AppCacheState* cache = appCacheState();
  if (keptAsideDecided(cache->kept)) cache->noticeSeen = 1;
}

void MainScreen(Platform* platform, UiState* ui, RendererInterface* renderer, Application* app,
                NavigationRequest* navigation, TextInputState*, OnScreenKeyboard*, ScreenChrome*, u8*) {
  ProfilingScope region(MainScreenRegion);
  renderer->clearColor = MainScreenClearColor;
  const UiMetrics& metrics = app->uiMetrics;
  f32 M = 4 * metrics.margin;
  const DrawRect& safe = renderer->safeRect;
  DrawRect area = insetRect(&safe, M);
  // The height follows the width that is left after a border of M on both sides, at 110 to 2048,
  // so a width of 1024 gives 55.
  f32 nameHeight = ((safe.right - safe.left) - 8 * metrics.margin) * 110 / 2048;
  // The places in this array are used by number below: 0 to 2 hold the title, 3 to 5 the button
  // rows, 6 and 7 the link text, 8 and 9 the stream text. Adding or removing an entry means
  // renumbering those uses.
  f32 sizes[10] = {-1, nameHeight, -1, metrics.doubleRowHeight, metrics.doubleRowHeight, metrics.doubleRowHeight,
                   -1, metrics.textSize, metrics.textSize, -1};
  LayoutCells cells = splitLayout(0, sizes, 10, M, &area);
  // Joins neighbouring cells into one rectangle, gaps included. It takes the top of the first and
  // the bottom of the last, so first must be the upper cell.
  auto span = [&](i32 first, i32 last) {
    return DrawRect{cells.cells[first].left, cells.cells[first].right, cells.cells[last].bottom,
                    cells.cells[first].top};
  };

  DrawRect nameBox = span(0, 2);
  DrawRect name = insetRectHorizontally(&nameBox, 0.05f * (nameBox.right - nameBox.left));
  TextStyle style = {TextColor, NoOutlineColor, TextSelectionColor, metrics.textSize, 0, 0};
  TextLayoutResult layout;
  // A file that could not be read is told in the name's place, where it is
  // seen first, at the largest size that holds it whole.
  u8 noticeText[1024];
  ByteWriter notices = makeByteWriter(noticeText, sizeof noticeText);
  writeMainScreenFileNotices(&notices, platform);
  if (notices.position > 0) {
    notices.position -= 1;  // the last line's feed
    TextStyle caution = style;
    caution.color = CautionColor;
    caution.size = largestWrappedTextSize(&notices, &nameBox, &caution, renderer->fontMetrics);
    drawWrappedTextInRect(&layout, &notices, AnchorCentre, &nameBox, TitleTextDepth, &caution, renderer);
  } else {
    drawImageInRect(&name, &name, TitleArtDepth, AnchorCentre, 0, 2, &renderer->mapTextured2d, renderer);
  }

  // One reading of the clock serves both status texts and the pulse, so all of them judge the same
  // instant.
  i64 now = interfaceNow();
  u8 linkText[256];
  ByteWriter link = makeByteWriter(linkText, sizeof linkText);
  writeMainScreenLinkText(&link, app, platform, now);
  // The link text stands on the bottom of its box and the stream text hangs from the top of the
  // box beneath. Extra lines therefore grow away from the seam between them and not into each
  // other.
  DrawRect linkBox = span(6, 7);
  drawWrappedTextInRect(&layout, &link, AnchorBottomCentre, &linkBox, TitleTextDepth, &style, renderer);
  u8 streamText[256];
  ByteWriter stream = makeByteWriter(streamText, sizeof streamText);
  writeMainScreenStreamText(&stream, app, now);
  DrawRect streamBox = span(8, 9);
  drawWrappedTextInRect(&layout, &stream, AnchorTopCentre, &streamBox, TitleTextDepth, &style, renderer);

  LayoutCells rows[3];
  for (i32 r = 0; r < 3; r += 1) rows[r] = splitLayout(1, nullptr, 3, M, &cells.cells[3 + r]);
  TextStyle label = {TextColor, NoOutlineColor, TextSelectionColor, metrics.lineHeight, 0, 0};
  // Only the first cell is measured, which holds for all buttons because the three rows have the
  // same height and are split alike.
  label.size = fittedLabelSize(&rows[0].cells[0], metrics.margin, &label, renderer->fontMetrics);
  ButtonStyle buttonStyle = makeButtonStyle(&label, metrics.margin, 0.1f * metrics.doubleRowHeight, ButtonFillColor,
                                            ButtonPressedColor, metrics.margin / 2);
  // "APP SETTINGS" pulses while a relay peer needs the user's attention:
  // green-yellow at each whole second, grey half a second later.
  ButtonStyle pulsing = buttonStyle;
  if (relayPeerNeedsAttention(&app->relayState, &app->preferences)) {
    // The fraction runs from 0 to just under 1 within each second. At 0.25 the cosine is 0 and the
    // colour is halfway between the two.
    f64 fraction = (f64)(now % 1000000) / 1000000.0;
    pulsing.normalFill =
        lerpColor(ButtonFillColor, ButtonAttentionColor, (f32)(0.5 + 0.5 * std::cos(2 * Pi * fraction)));
  }
  for (u32 i = 0; i < sizeof mainMenu / sizeof mainMenu[0]; ++i) {
    const MainMenuButton& b = mainMenu[i];
    // A hidden entry is skipped without renumbering, so the ids of the other buttons stay the same
    // when developer mode changes.
    if (b.shown == ShownInDeveloperMode && !app->preferences.developerMode) continue;
    const DrawRect& rect = rows[b.row].cells[b.column];
    WidgetId id = {i, 0, widgetSourceFile};
    ButtonResult result = doButton(makeString(b.label), &rect, &rect, ContentDepth,
                                   b.pulsesForRelay ? &pulsing : &buttonStyle, renderer, ui, &id);
    if (result.clicked) {
      navigation->push = b.screen;
      // The position is still above zero after the last feed was taken off, so it tells that a
      // notice was drawn in this very call. The loop goes on after a click, so the remaining
      // buttons are still drawn.
      if (notices.position > 0) markFileNoticesSeen();
    }
  }

  drawImageInRect(&renderer->windowRect, &renderer->windowRect, TitleArtDepth, AnchorTopCentre, 0, 1,
                  &renderer->mapTextured2d, renderer);
}
