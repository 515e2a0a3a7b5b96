// The Main Screen: its texts for each state of the link, the relay, the
// video stream and the update check, and whole frames of the program's own
// application update with the screen at the bottom of the stack.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DroneLink/FakeVehicle.h"
#include "DroneLink/RelayStation.h"
#include "Network/Address.h"

#include "App/AppCache.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/Preferences.h"
#include "Screens/AppSettings/AppSettingsScreens.h"
#include "Screens/MainScreen.h"
#include "Screens/ProgramScreenBench.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"
#include "TestSupport.h"

namespace {

struct Texts {
  Application* app = (Application*)calloc(1, sizeof(Application));
  Platform* platform = (Platform*)calloc(1, sizeof(Platform));
  Texts() {
    platform->permissionGranted[0] = platform->permissionGranted[1] = 1;
  }
  ~Texts() {
    free(app);
    free(platform);
  }
  std::string link(i64 now) {
    u8 buffer[256];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeMainScreenLinkText(&w, app, platform, now);
    return std::string((const char*)buffer, (size_t)w.position);
  }
  std::string stream(i64 now) {
    u8 buffer[256];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeMainScreenStreamText(&w, app, now);
    return std::string((const char*)buffer, (size_t)w.position);
  }
};

TEST(MainScreenTexts, LinkState) {
  Texts t;
  t.app->droneMavlinkSocket.status = makeString("Waiting for heartbeat");
  t.app->drone.vehicle.lastMessageTime = 100 * Second;
  EXPECT_EQ(t.link(101 * Second), "MAVLink Connection:\tNone selected\n");
  t.app->preferences.mavlinkConnection.kind = 1;  // "IP"
  EXPECT_EQ(t.link(101 * Second), "MAVLink Connection:\tConnected to Drone\n");
  EXPECT_EQ(t.link(103 * Second), "MAVLink Connection:\tConnected to Drone\n");
  EXPECT_EQ(t.link(103 * Second + 100000), "MAVLink Connection:\tWaiting for heartbeat\n");
  t.app->drone.vehicle.lastMessageTime = 0;
  EXPECT_EQ(t.link(1 * Second), "MAVLink Connection:\tWaiting for heartbeat\n");
  // The simulator counts as a connection whatever the setting says.
  t.app->preferences.mavlinkConnection.kind = 0;
  t.app->simulatorOn = 1;
  EXPECT_EQ(t.link(1 * Second), "MAVLink Connection:\tWaiting for heartbeat\n");
}

// Bytes that keep coming with no MAVLink frame among them: the link says so,
// instead of the socket's status (which reads "Connected" on a stream).
TEST(MainScreenTexts, ALinkThatCarriesNoMavlinkSaysSo) {
  Texts t;
  t.app->preferences.mavlinkConnection.kind = 1;
  t.app->droneMavlinkSocket.status = makeString("Connected to 127.0.0.1:5760");
  DroneLinkState& link = t.app->droneLinkState;
  const std::string noMavlink = "MAVLink Connection:\tReceiving data, but no MAVLink messages\n";
  const std::string socket = "MAVLink Connection:\tConnected to 127.0.0.1:5760\n";
  struct Case {
    i64 unframedSince, lastBytes, now;
    const std::string& expected;
  } cases[] = {
      {0, 10 * Second, 11 * Second, socket},                       // a frame came after the last bytes
      {10 * Second, 12 * Second, 12 * Second, socket},             // not long enough to tell
      {10 * Second, 13 * Second, 13 * Second, noMavlink},
      {10 * Second, 13 * Second, 16 * Second, noMavlink},
      {10 * Second, 13 * Second, 16 * Second + 1, socket},         // nothing comes any more
  };
  for (const Case& c : cases) {
    link.unframedSince = c.unframedSince;
    link.lastBytesTime = c.lastBytes;
    EXPECT_EQ(t.link(c.now), c.expected) << c.now;
  }
  // A vehicle heard lately is connected, whatever else the link brings.
  t.app->drone.vehicle.lastMessageTime = 15 * Second;
  EXPECT_EQ(t.link(16 * Second), "MAVLink Connection:\tConnected to Drone\n");
}

TEST(MainScreenTexts, RelayLines) {
  Texts t;
  t.app->preferences.mavlinkConnection.kind = 1;
  t.app->drone.vehicle.lastMessageTime = 10 * Second;
  RelayClient& client = t.app->relayClient;
  client.keys.receive.cipher.roundCount = 10;  // the relaying side's key is held
  client.lastPacketTime = 10 * Second;
  client.lastDelivery[0] = 7 * Second;
  client.lastControllerStatusTime = 7 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nEnable \"Share Telemetry\" on the other app\n");
  client.lastDelivery[0] = 10 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nControl is not granted by the other app\n");
  client.lastControllerStatusTime = 10 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\n");
  client.lastPacketTime = 8 * Second;  // the other station fell silent: no advice
  client.lastControllerStatusTime = 0;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\n");

  RelayPeer& peer = t.app->relayState.peers[0];
  peer.lastReceiveTime[0] = 10 * Second;
  peer.address.family = 4;
  peer.address.address[0] = 192, peer.address.address[1] = 168, peer.address.address[2] = 4;
  peer.address.address[3] = 7;
  t.app->relayState.controllingPeer = &peer;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nRelaying control from 192.168.4.7\n");
  peer.name = makeString("Tablet 2");
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nRelaying control from Tablet 2\n");
  EXPECT_EQ(t.link(11 * Second + 300001), "MAVLink Connection:\tConnected to Drone\n");
}

TEST(MainScreenTexts, PermissionWarningBlinksEveryThreeSeconds) {
  Texts t;
  std::string warning =
      "The app is missing necessary permissions. Restart to re-request them.\nThe app won't be able to save anything.";
  EXPECT_EQ(t.link(4 * Second), "MAVLink Connection:\tNone selected\n");
  t.platform->permissionGranted[1] = 0;
  EXPECT_EQ(t.link(1 * Second), "MAVLink Connection:\tNone selected\n");
  EXPECT_EQ(t.link(4 * Second), warning);
  EXPECT_EQ(t.link(7 * Second), "MAVLink Connection:\tNone selected\n");
  EXPECT_EQ(t.link(10 * Second), warning);
}

TEST(MainScreenTexts, StreamDecoderAndNewVersion) {
  Texts t;
  EXPECT_EQ(t.stream(0), "Video Stream:\tNone selected\n");
  t.app->preferences.videoStream.protocol = 1;  // "SV"
  t.app->svVideoStream.status = makeString("Receiving 30 fps");
  EXPECT_EQ(t.stream(0), "Video Stream:\tReceiving 30 fps\n");
  t.app->relayClient.keys.receive.cipher.roundCount = 10;
  t.app->relayClient.lastPacketTime = 10 * Second;
  t.app->relayClient.lastDelivery[1] = 5 * Second;
  EXPECT_EQ(t.stream(11 * Second), "Video Stream:\tReceiving 30 fps\nEnable \"Share Video\" on the other app\n");
  t.app->preferences.videoStream.protocol = 2;  // "RTSP"
  t.app->rtspClient.status = makeString("RTSP: PLAY");
  EXPECT_EQ(t.stream(11 * Second), "Video Stream:\tRTSP: PLAY\n");
  t.app->updateCheck.latestVersion = makeString("3.8.1");
  EXPECT_EQ(t.stream(0), "Video Stream:\tRTSP: PLAY\n");
  t.app->updateCheck.latestVersion = makeString("3.9.0");
  EXPECT_EQ(t.stream(0), "Video Stream:\tRTSP: PLAY\n\nNew version available: 3.9.0  (you are on 3.8.1)\n");
}

// What became of a file that could not be read, for each way its move aside
// ended; nothing while it is still on its way, or once it has been seen.
TEST(MainScreenTexts, FileNotices) {
  Texts t;
  t.platform->appFolder = makeString("/home/pilot/Documents/Sorvane/");
  auto notices = [&] {
    u8 buffer[1024];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeMainScreenFileNotices(&w, t.platform);
    return std::string((const char*)buffer, (size_t)w.position);
  };
  const std::string settingsKept =
      "Preferences.txt could not be read and was kept as /home/pilot/Documents/Sorvane/Preferences.txt.2.bad. "
      "Settings it did not give are at their defaults.\n";
  const std::string settingsStuck =
      "Preferences.txt could not be read, nor kept aside: it stays as it is, and changed settings are not saved until "
      "the app restarts.\n";
  const std::string cacheKept =
      "The App Cache could not be read whole and was kept as /home/pilot/Documents/Sorvane/Sorvane Flight App "
      "Cache.bin.bad. 19 of its 21 records were read back (drop locations, relay grant, Remote ID).\n";
  const std::string cacheStuck =
      "The App Cache could not be read whole, nor kept aside: it is not overwritten until the app restarts.\n";
  struct Case {
    const char* name;
    u32 settingsState, settingsMoved, cacheState, cacheMoved;
    std::string shown;
  } cases[] = {
      {"nothing kept", KeptAsideNone, 0, KeptAsideNone, 0, ""},
      {"on their way", KeptAsideQueued, 0, KeptAsideWanted, 0, ""},
      {"the settings file gone before its move", KeptAsideDone, 0, KeptAsideNone, 0, ""},
      {"settings kept", KeptAsideDone, 1, KeptAsideNone, 0, settingsKept},
      {"settings stuck", KeptAsideFailed, 0, KeptAsideNone, 0, settingsStuck},
      {"cache kept", KeptAsideNone, 0, KeptAsideDone, 1, cacheKept},
      {"cache stuck", KeptAsideNone, 0, KeptAsideFailed, 0, cacheStuck},
      {"both kept", KeptAsideDone, 1, KeptAsideDone, 1, settingsKept + cacheKept},
  };
  for (const Case& c : cases) {
    resetPreferencesFileState();
    resetAppCacheState();
    PreferencesFileState* settings = preferencesFileState();
    settings->kept.state = c.settingsState;
    settings->kept.moved = c.settingsMoved;
    settings->kept.keptName = makeString("Preferences.txt.2.bad");
    AppCacheState* cache = appCacheState();
    cache->kept.state = c.cacheState;
    cache->kept.moved = c.cacheMoved;
    cache->kept.keptName = makeString("Sorvane Flight App Cache.bin.bad");
    cache->rowsRead = 19;
    EXPECT_EQ(notices(), c.shown) << c.name;
    settings->noticeSeen = cache->noticeSeen = 1;
    EXPECT_EQ(notices(), "") << c.name;
  }
  resetPreferencesFileState();
  resetAppCacheState();
}

// A settings file and an App Cache found damaged at start: the Main Screen
// tells where each was kept, whole at every window size, until the pilot
// opens another screen; the files lie aside as they were.
TEST(MainScreenFrames, FilesThatCouldNotBeReadAreToldOnce) {
  struct Size {
    i32 width, height;
  } const sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (const Size& size : sizes) {
    std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(at);
    ProgramScreenBench b;
    std::filesystem::create_directories(b.home.appFolder);
    std::string settings = "\x01\x02 these are no settings\n\xFF\xFE\n";
    writeWholeFile(b.appPath("Preferences.txt"), settings);
    // The installation id whole, then the device name cut short.
    std::string cache = std::string("\x0F" "Installation ID") + std::string(8, '\0') + std::string("\x20\0\0\0\0\0\0\0", 8) +
                        std::string(32, '\x11') + std::string("\x0B" "Device Name") + std::string(8, '\0') +
                        std::string("\x00\x01\0\0\0\0\0\0", 8) + "Tablet";
    writeWholeFile(b.appPath(appCacheFileName), cache);
    resetAppCacheState();
    ASSERT_TRUE(b.openProgram(size.width, size.height)) << statusText(b.r);
    std::string settingsLine = "Preferences.txt could not be read and was kept as " + b.home.appFolder +
                               "/Preferences.txt.bad. Settings it did not give are at their defaults.";
    std::string cacheLine = "The App Cache could not be read whole and was kept as " + b.home.appFolder + "/" +
                            appCacheFileName + ".bad. 1 of its 21 records were read back";
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(settingsLine) && b.drew(cacheLine); })) << b.glyphText;
    b.frame();
    // Whole, and over nothing but the logo that lies behind every text of
    // the screen.
    std::string unreadable = b.unreadableTexts(), notices;
    for (size_t start = 0, end; start < unreadable.size(); start = end + 1) {
      end = unreadable.find('\n', start);
      std::string line = unreadable.substr(start, end - start);
      if (line.find("could not be read") != std::string::npos || line.find("records were read") != std::string::npos) {
        notices += line + "\n";
      }
    }
    EXPECT_EQ(notices, "") << unreadable;
    EXPECT_TRUE(b.drew("APP SETTINGS"));
    b.screenshot(("MainScreenFilesKeptAside" + at + ".png").c_str());
    EXPECT_EQ(readWholeFile(b.appPath("Preferences.txt.bad")), settings);
    EXPECT_EQ(readWholeFile(b.appPath(std::string(appCacheFileName) + ".bad")), cache);

    ASSERT_TRUE(b.clickText("APPSETTINGS", [&] { return b.ui->stack[b.ui->depth - 1] == (ScreenFunction)SettingsScreen; }));
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 1; }));
    b.frames(2);
    EXPECT_FALSE(b.drew("could not be read")) << b.glyphText;
    EXPECT_TRUE(b.drew("MAVLink Connection:"));
  }
  resetAppCacheState();
}

// Whole frames of the program: the application update runs the screen stack
// with the Main Screen at its bottom.
struct ProgramBench : ScreenBench {
  Application* app = nullptr;
  static void runUpdate(Platform* platform, RendererInterface* renderer, void* application) {
    updateApplication(platform, renderer, (Application*)application);
    currentScreenBench->afterUpdate();
  }
  bool openProgram(i32 w, i32 h) {
    if (!start(w, h, programStartUpOptions())) return false;
    app = getApplication(block);
    app->rootScreen = MainScreen;
    ui = &app->uiState;
    r->services.updateApplication = runUpdate;
    r->services.application = app;
    // Every image: the name and the logo come late in the table.
    if (!waitUntilReady()) return false;
    waitForImages();
    frame();
    return true;
  }
};

const char* const buttonLabels[] = {"DOWNLOAD MAPS", "APP SETTINGS", "FLY", "MAP OVERLAYS",
                                    "PAYLOAD SETUP", "FLIGHT LOGS", "DRONE SETUP"};

TEST(MainScreenFrames, ButtonsTextsAndNewVersion) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  EXPECT_EQ(b.ui->depth, 1);
  EXPECT_EQ(b.ui->stack[0], (ScreenFunction)MainScreen);
  for (const char* label : buttonLabels) EXPECT_TRUE(b.drew(label)) << label;
  EXPECT_FALSE(b.drew("DEBUG"));
  EXPECT_TRUE(b.drew("MAVLink Connection: None selected"));
  EXPECT_TRUE(b.drew("Video Stream: None selected"));
  EXPECT_EQ(b.ri->clearColor, 0xFF090314u);
  b.screenshot("MainScreen.png");

  b.app->preferences.developerMode = 1;
  b.app->updateCheck.latestVersion = makeString("3.9.2");
  b.frame();
  EXPECT_TRUE(b.drew("DEBUG"));
  EXPECT_TRUE(b.drew("New version available: 3.9.2 (you are on 3.8.1)"));
  b.screenshot("MainScreenNewVersion.png");
  b.app->preferences.developerMode = 0;
  b.frame();
  EXPECT_FALSE(b.drew("DEBUG"));
}

// The glyphs of one frame: code point and quad.
struct DrawnGlyph {
  i32 codePoint;
  const SdfVertex* quad;
};

std::vector<DrawnGlyph> drawnGlyphs(ProgramBench& b) {
  std::vector<DrawnGlyph> glyphs;
  for (i32 g = 0; g < b.glyphCount; g += 1) {
    const SdfVertex* quad = &b.ri->sdfText.vertices[4 * g];
    glyphs.push_back(DrawnGlyph{b.codePointOf(quad), quad});
  }
  return glyphs;
}

// Every label of the menu at window sizes from the smallest on: drawn whole,
// no glyph cut at its button's edge (a cut glyph has a shortened texture
// span), inside the window, and at the line height wherever that fits.
TEST(MainScreenFrames, ButtonLabelsFitTheirButtonsAtEveryWindowSize) {
  struct Size {
    i32 width, height;
    bool roomy;       // the labels fit at the line height
    bool screenshot;  // for a person to look at
  };
  const Size sizes[] = {
      {640, 480, true, true},    {480, 640, false, true},   {480, 800, false, true},  {800, 480, true, false},
      {600, 1024, false, false}, {1024, 768, true, false},  {768, 1024, true, false}, {1280, 720, true, false},
      {720, 1280, true, true},   {1920, 1080, true, false}, {1080, 1920, true, true}, {1920, 1920, true, false},
  };
  const char* const labels[] = {"DOWNLOAD MAPS", "APP SETTINGS", "FLY",         "MAP OVERLAYS",
                                "PAYLOAD SETUP", "FLIGHT LOGS",  "DRONE SETUP", "DEBUG"};
  ProgramBench b;
  // The offscreen window's drawing buffer keeps the size it was made with:
  // the largest of the table, resized down for the others.
  ASSERT_TRUE(b.openProgram(1920, 1920)) << statusText(b.r);
  b.app->preferences.developerMode = 1;
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  ASSERT_NE(window, nullptr);
  SdfFontHeader font = readSdfFontHeader(b.ri->fontMetrics);
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    SDL_SetWindowSize(window, size.width, size.height);
    b.width = size.width;
    b.height = size.height;
    b.frames(2);
    if (size.screenshot) {
      std::string name = "MainScreen" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
      b.screenshot(name.c_str());
    }
    ASSERT_EQ(b.ri->halfWindowWidth * 2, (f32)size.width);
    std::vector<DrawnGlyph> glyphs = drawnGlyphs(b);
    f32 lineHeight = b.app->uiMetrics.lineHeight;
    for (const char* label : labels) {
      std::vector<i32> wanted;
      for (const char* c = label; *c; c += 1) {
        if (*c != ' ') wanted.push_back(*c);
      }
      size_t at = 0;
      for (; at + wanted.size() <= glyphs.size(); at += 1) {
        size_t k = 0;
        while (k < wanted.size() && glyphs[at + k].codePoint == wanted[k]) k += 1;
        if (k == wanted.size()) break;
      }
      ASSERT_LE(at + wanted.size(), glyphs.size()) << label << " is not drawn whole: " << b.glyphText;
      for (size_t k = 0; k < wanted.size(); k += 1) {
        const SdfVertex* q = glyphs[at + k].quad;
        const f32 atlas = (f32)SdfAtlasSize;
        SdfGlyph g = readSdfGlyph(b.ri->fontMetrics, sdfGlyphIndex(b.ri->fontMetrics, wanted[k]));
        EXPECT_NEAR(q[0].u * atlas, g.atlasX, 1e-2) << label << " glyph " << k << " cut on the left";
        EXPECT_NEAR(q[2].u * atlas, g.atlasX + g.cellWidth, 1e-2) << label << " glyph " << k << " cut on the right";
        EXPECT_NEAR(q[0].v * atlas, g.atlasY, 1e-2) << label << " glyph " << k << " cut at the top";
        EXPECT_NEAR(q[2].v * atlas, g.atlasY + g.cellHeight, 1e-2) << label << " glyph " << k << " cut at the bottom";
        EXPECT_GE(q[0].x, -1.0f) << label;
        EXPECT_LE(q[2].x, 1.0f) << label;
        EXPECT_GE(q[2].y, -1.0f) << label;
        EXPECT_LE(q[0].y, 1.0f) << label;
      }
      // The size back from the texel scale of the label's first glyph.
      f32 textSize = glyphs[at].quad->pixelsPerTexel * (f32)(font.ascender - font.descender) / font.unitsPerTexel;
      EXPECT_LE(textSize, lineHeight * 1.001f) << label;
      if (size.roomy) {
        EXPECT_NEAR(textSize, lineHeight, lineHeight * 0.001f) << label;
      } else {
        EXPECT_GE(textSize, lineHeight * 0.6f) << label;
      }
    }
  }
}

TEST(MainScreenFrames, CornerButtonTogglesFullScreenAndEscapeLeavesIt) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  EXPECT_EQ(b.platform->windowMode, 0u);
  EXPECT_TRUE(b.clickFor(40, 40, [&] {
    b.frames(2);
    return b.platform->windowMode == 1;
  }));
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frames(3);
  EXPECT_EQ(b.platform->windowMode, 0u);
  EXPECT_EQ(b.ui->depth, 1);
  // F11 pressed and released before the next frame still toggles.
  b.pressAndRelease(SDL_SCANCODE_F11);
  b.frames(3);
  EXPECT_EQ(b.platform->windowMode, 1u);
  b.pressAndRelease(SDL_SCANCODE_F11);
  b.frames(3);
  EXPECT_EQ(b.platform->windowMode, 0u);
}

// The running program aimed at a fake vehicle over UDP on loopback.
TEST(MainScreenFrames, ConnectedToAFakeVehicleThenTheSocketsStatus) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  const u8 loopback[4] = {127, 0, 0, 1};
  b.app->preferences.mavlinkConnection.kind = 1;  // "IP"
  b.app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
  auto framesUntil = [&](const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      b.frame();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  // The vehicle answers wherever the ground station's HEARTBEAT came from.
  ASSERT_TRUE(framesUntil([&] { return !fake.packets(0).empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(framesUntil([&] { return b.drew("MAVLink Connection: Connected to Drone"); }));
  b.screenshot("MainScreenConnectedToDrone.png");
  ASSERT_TRUE(framesUntil([&] { return fake.packets(0).size() >= 3; }));

  fake.command("{\"op\":\"stop\"}");
  ASSERT_TRUE(fake.node.next("stopped", &fake.cursor));
  // The link's 3 s of silence pass on the program's clock, moved on, instead
  // of in 600 frames that change nothing. Read afresh each frame: datagrams
  // sent before the stop can still be waiting in the socket on a loaded
  // machine, and each moves the time of the last message on.
  ASSERT_TRUE(framesUntil([&] {
    i64 silence = getMicrosecondsSinceStart() - b.app->drone.vehicle.lastMessageTime;
    if (silence > 3100000) return true;
    advanceProgramTime(3100000 - silence + 1000);
    return false;
  }));
  b.frame();
  EXPECT_FALSE(b.drew("Connected to Drone"));
  std::string status = cString(b.app->droneMavlinkSocket.status);
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(b.drew("MAVLink Connection: " + status)) << status;
  b.screenshot("MainScreenVehicleSilent.png");
}

// A far end that sends bytes but no MAVLink (here a vehicle's address that
// answers with something else): the Main Screen says so, at every size.
TEST(MainScreenFrames, ALinkThatBringsNoMavlinkSaysSo) {
  const i32 sizes[][2] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (const auto& size : sizes) {
    ProgramBench b;
    ASSERT_TRUE(b.openProgram(size[0], size[1])) << statusText(b.r);
    FakeVehicle fake;
    ASSERT_TRUE(fake.start({"--udp"}));
    b.app->preferences.mavlinkConnection.kind = 1;  // "IP"
    b.app->preferences.mavlinkConnection.droneAddress = ipv4(1, (u16)fake.port);
    const char* text = "MAVLink Connection: Receiving data, but no MAVLink messages";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int frame = 0; std::chrono::steady_clock::now() < deadline && !b.drew(text); ++frame) {
      // Once the program's HEARTBEAT told the fake where it is, a datagram
      // that is not MAVLink every few frames.
      if (frame % 10 == 0) fake.command("{\"op\":\"raw\",\"hex\":\"55aa55aa55aa55aa\"}");
      b.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(b.drew(text)) << b.glyphText;
    b.screenshot(("MainScreenNoMavlink " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png").c_str());
  }
}

// The program as a listener, aimed at a relaying station (bare records on
// loopback) that has a fake vehicle behind it: it shows the vehicle as its own.
TEST(MainScreenFrames, AListenerAimedAtARelayingStationIsConnectedToDrone) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  u16 relayPort = randomRelayPort();
  RelayStation relaying("Relaying Station");
  relaying.relaying = true;
  relaying.preferences.relayModePort = relayPort;
  relaying.preferences.relayNetworkInterface = makeString("127.0.0.1");
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  listenToRelay(&b.app->preferences, relayPort);
  auto framesUntil = [&](const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      b.frame();
      relaying.frame();
      // The sharing screen's part: a listener that appears may have the telemetry.
      for (i32 i = 0; i < relaying.relay->peerCount; i++) relaying.relay->peers[i].share[0] = 1;
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(framesUntil([&] { return relaying.droneSocket->actualLocalPort != 0; }));
  fake.command("{\"op\":\"target\",\"port\":" + std::to_string(relaying.droneSocket->actualLocalPort) + "}");
  fake.command("{\"op\":\"stream\",\"rate\":50}");
  ASSERT_TRUE(framesUntil([&] { return b.drew("MAVLink Connection: Connected to Drone"); }));
  EXPECT_NE(b.app->relayClient.keys.receive.cipher.roundCount, 0u);
  EXPECT_GT(b.app->relayClient.lastAccepted[RelayMavlinkChannel], 0u);
  b.screenshot("MainScreenListenerConnectedThroughRelay.png");
}

// The program as the relaying station, its fake vehicle behind it; a
// listener (bare records on 127.0.0.2) holds the password of its App Cache
// and is its controlling listener: the Main Screen names it.
TEST(MainScreenFrames, TheRelayingStationNamesItsControllingListener) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  FakeVehicle fake;
  ASSERT_TRUE(fake.start({"--udp"}));
  u16 relayPort = randomRelayPort();
  relayFakeVehicle(&b.app->preferences, (u16)fake.port, relayPort);
  // What both App Caches would hold: one password, and the listener's address.
  b.app->relayState.controllingListener = ipv4(2, 0);
  RelayStation listener("Listener Station");
  listener.client->password = b.app->relayState.password;
  listenToRelay(&listener.preferences, relayPort);
  auto framesUntil = [&](const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      b.frame();
      listener.frame();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(framesUntil([&] { return !fake.packets(0).empty(); }));
  fake.command("{\"op\":\"stream\",\"rate\":50}");
  // Telemetry reaches the listener once it holds control (its share flags are set).
  ASSERT_TRUE(framesUntil([&] {
    return b.drew("MAVLink Connection: Connected to Drone") && b.drew("Relaying control from Listener Station") &&
           listener.drone->vehicle.positionTime != 0;
  }));
  EXPECT_EQ(b.app->relayState.controllingPeer, &b.app->relayState.peers[0]);
  b.screenshot("MainScreenRelayingControl.png");
}

// A Bluetooth address with no adapter: the link shows the socket's status.
TEST(MainScreenFrames, ABluetoothLinkWithoutAnAdapterShowsTheSocketsStatus) {
  ProgramBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.app->preferences.mavlinkConnection.kind = 1;
  AddressRecord device = {};
  device.family = AddressFamilyBluetooth;
  const u8 deviceAddress[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  memcpy(&device, deviceAddress, 6);
  b.app->preferences.mavlinkConnection.droneAddress = device;
  for (int i = 0; i < 60 && b.app->droneMavlinkSocket.status.length == 0; ++i) b.frame();
  b.frames(2);
  std::string status = cString(b.app->droneMavlinkSocket.status);
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(b.drew("MAVLink Connection: " + status)) << status;
  b.screenshot("MainScreenBluetoothLink.png");
}

}  // namespace
