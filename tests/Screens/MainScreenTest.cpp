// The Main Screen: its texts for each state of the link, the relay, the
// video stream and the update check, and whole frames of the program's own
// application update with the screen at the bottom of the stack.
#include <cstdlib>
#include <string>

#include "Platform/App/Application.h"
#include "Platform/App/ApplicationUpdate.h"
#include "Screens/MainScreen.h"
#include "SourceCommon/UserInterface/ScreenTestSupport.h"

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

const i64 Second = 1000000;

TEST(MainScreenTexts, LinkState) {
  Texts t;
  t.app->drone.connectionStatus = makeString("Waiting for heartbeat");
  t.app->drone.vehicle.lastMessageTime = 100 * Second;
  EXPECT_EQ(t.link(101 * Second), "MAVLink Connection:\tNone selected\n");
  t.app->preferences.droneConnection = 1;  // "IP"
  EXPECT_EQ(t.link(101 * Second), "MAVLink Connection:\tConnected to Drone\n");
  EXPECT_EQ(t.link(103 * Second), "MAVLink Connection:\tConnected to Drone\n");
  EXPECT_EQ(t.link(103 * Second + 100000), "MAVLink Connection:\tWaiting for heartbeat\n");
  t.app->drone.vehicle.lastMessageTime = 0;
  EXPECT_EQ(t.link(1 * Second), "MAVLink Connection:\tWaiting for heartbeat\n");
  // The simulator counts as a connection whatever the setting says.
  t.app->preferences.droneConnection = 0;
  t.app->simulatorOn = 1;
  EXPECT_EQ(t.link(1 * Second), "MAVLink Connection:\tWaiting for heartbeat\n");
}

TEST(MainScreenTexts, RelayLines) {
  Texts t;
  t.app->preferences.droneConnection = 1;
  t.app->drone.vehicle.lastMessageTime = 10 * Second;
  RelayClientState& client = t.app->relayClient;
  client.relayMode = 1;
  client.lastPacketTime = 10 * Second;
  client.lastTelemetryTime = 7 * Second;
  client.lastControlGrantTime = 7 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nEnable \"Share Telemetry\" on the other app\n");
  client.lastTelemetryTime = 10 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\nControl is not granted by the other app\n");
  client.lastControlGrantTime = 10 * Second;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\n");
  client.lastPacketTime = 8 * Second;  // the other station fell silent: no advice
  client.lastControlGrantTime = 0;
  EXPECT_EQ(t.link(11 * Second), "MAVLink Connection:\tConnected to Drone\n");

  RelayPeer peer = {};
  peer.lastReceiveTime = 10 * Second;
  peer.address.family = 4;
  peer.address.address[0] = 192, peer.address.address[1] = 168, peer.address.address[2] = 4;
  peer.address.address[3] = 7;
  t.app->relayState.relayedControlPeer = &peer;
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
  t.app->preferences.videoStreamProtocol = 1;  // "SV"
  t.app->video.svStatus = makeString("Receiving 30 fps");
  EXPECT_EQ(t.stream(0), "Video Stream:\tReceiving 30 fps\n");
  t.app->relayClient.relayMode = 1;
  t.app->relayClient.lastPacketTime = 10 * Second;
  t.app->relayClient.lastVideoTime = 5 * Second;
  EXPECT_EQ(t.stream(11 * Second), "Video Stream:\tReceiving 30 fps\nEnable \"Share Video\" on the other app\n");
  t.app->preferences.videoStreamProtocol = 2;  // "RTSP"
  t.app->video.rtsp.status = makeString("RTSP: PLAY");
  EXPECT_EQ(t.stream(11 * Second), "Video Stream:\tRTSP: PLAY\n");
  t.app->updateCheck.latestVersion = makeString("3.8.1");
  EXPECT_EQ(t.stream(0), "Video Stream:\tRTSP: PLAY\n");
  t.app->updateCheck.latestVersion = makeString("3.9.0");
  EXPECT_EQ(t.stream(0), "Video Stream:\tRTSP: PLAY\n\nNew version available: 3.9.0  (you are on 3.8.1)\n");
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
    for (i32 i = 0; i < 2000 && r->nextImageAsset < (u32)ImageAssetCount; i += 1) {
      frame();
      osSleepMilliseconds(1);
    }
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

}  // namespace
