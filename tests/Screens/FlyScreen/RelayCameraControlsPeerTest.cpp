// The running program as a listening ground station whose drone link is
// aimed at a relaying station on loopback: the camera column's feed switches
// and the camera configuration dialog's FPV orientation travel as sealed
// control packets and land in the relaying station's own settings.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "DroneLink/RelayStation.h"
#include "Relay/Relay.h"
#include "Screens/FlyScreen/ColumnBench.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "TestSupport.h"

namespace {

// The "Video stream protocol" setting's value for RTSP.
const u32 RtspProtocol = 2;

std::string textOf(const String& s) { return std::string((const char*)s.text, s.length); }

// The program on 127.0.0.2, its drone link aimed at the relay port of a
// relaying station on 127.0.0.1 that advances once after every frame of the
// program.
struct RelayedProgram : ColumnBench {
  RelayStation relaying{"Relaying Station"};
  // The texts the relaying station's control block held, in the order they
  // came, each run of one text once.
  std::vector<std::string> textsSeen;

  static void afterFrame(ScreenBench* bench) {
    keepGlyphs(bench);
    ((RelayedProgram*)bench)->frameRelayingStation();
  }
  void frameRelayingStation() {
    // The relaying station has none of the program's subsystems above the
    // link: it runs on the stand-ins, and the program gets its own back.
    DroneLinkServices program = droneLinkServices;
    droneLinkServices = defaultDroneLinkServices();
    relaying.frame();
    droneLinkServices = program;
    std::string text = textOf(relaying.relay->control.text);
    if (!text.empty() && (textsSeen.empty() || textsSeen.back() != text)) textsSeen.push_back(text);
  }
  bool waitFor(const std::function<bool()>& done, double seconds = DeadlineSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(2);
    }
    return done();
  }
  // The Fly Screen open, the relaying station keyed to the program and the
  // program its controlling listener (it holds the station's password, as
  // after a grant on the sharing screen).
  bool connect(i32 w, i32 h) {
    if (!openFly(w, h)) return false;
    u16 port = randomRelayPort();
    relaying.relaying = true;
    relaying.preferences.relayModePort = port;
    relaying.preferences.relayNetworkInterface = makeString("127.0.0.1");
    relaying.preferences.videoStream.protocol = RtspProtocol;
    relaying.relay->controllingListener = ipv4(2, 0);
    Preferences* p = &app->preferences;
    p->mavlinkConnection.kind = 1;
    p->mavlinkConnection.droneAddress = ipv4(1, port);
    p->mavlinkConnection.throughRelay = 1;
    p->mavlinkConnection.networkInterface = makeString("127.0.0.2");
    app->relayClient.password = relaying.relay->password;
    afterScreen = afterFrame;
    return waitFor([&] {
      return relaying.relay->controllingPeer != nullptr && app->relayClient.keys.send.cipher.roundCount != 0;
    });
  }
};

}  // namespace

TEST(MavlinkCameraControls, FeedSwitchesReachTheRelayingStationsStreamSetting) {
  RelayedProgram b;
  ASSERT_TRUE(b.connect(1280, 720)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  Preferences* p = &b.app->preferences;
  const Preferences* station = &b.relaying.preferences;
  const u16 camera = 1 << 8 | 100;
  drone->deviceKind = DeviceKindMavlinkGimbal;
  GimbalCameraSet* set = &drone->mavlinkGimbal;
  auto mainCamera = [&](i32 kind) { b.setMainCamera(kind, camera); };
  mainCamera(MavlinkCameraSonyA7r4);
  set->cameraMode = 1;
  b.fly()->openPanel = FlyPanelCameraColumn;

  // Streams A (another camera) and B (this one, current), with a file ahead
  // of them that must never be handed to the relaying station.
  const char* A = "rtsp://192.168.1.10:8554/a";
  const char* B = "rtsp://192.168.1.11/b";
  CameraSlot* slots = drone->cameraSlots.slots;
  announceCameraStream(&slots[0], 1 << 8 | 102, "file:///etc/passwd");
  announceCameraStream(&slots[1], 1 << 8 | 101, A);
  announceCameraStream(&slots[2], camera, B);
  p->videoStream.protocol = RtspProtocol;
  p->videoStream.rtspUrl = makeString(B);
  b.relaying.preferences.videoStream.rtspUrl = makeString("rtsp://127.0.0.1/before");
  b.frames(2);

  // Each way the column switches feeds hands the stream address over: A
  // reaches the station's stream setting, and the program takes it too, so
  // the next switch goes back to B.
  struct Switch {
    const char* button;
    i32 mainCamera;
    f64 streamLayout;  // the WIRIS Pro's stream parameter, 1 showing the thermal image
    const char* target;
  };
  const Switch switches[] = {{"Switch Feed", MavlinkCameraSonyA7r4, 0, A},
                             {"Switch Feed", MavlinkCameraSonyA7r4, 0, B},
                             // The WIRIS Pro showing its thermal image on its own stream.
                             {"FPV", MavlinkCameraWirisPro, 1, A},
                             // Back to the WIRIS Pro's stream, its visible image.
                             {"Vis", MavlinkCameraWirisPro, 1, B}};
  for (const Switch& s : switches) {
    mainCamera(s.mainCamera);
    b.frames(2);
    // The driver found the WIRIS Pro's stream parameter in its definition.
    ParameterRecord* layout = gimbalCameraStream(set, drone->cameraDefinitions);
    if (s.mainCamera == MavlinkCameraWirisPro) {
      ASSERT_NE(layout, nullptr);
      layout->receiveTime = getMicrosecondsSinceStart();  // reported by the camera
      layout->currentValue = s.streamLayout;
      b.frames(2);
    }
    ASSERT_TRUE(b.tapText(s.button, [&] { return textOf(b.app->relayState.control.text) == s.target; }))
        << s.button << " " << s.target << " " << b.glyphText;
    EXPECT_TRUE(b.waitFor([&] { return textOf(station->videoStream.rtspUrl) == s.target; }))
        << s.target << " " << textOf(station->videoStream.rtspUrl);
    EXPECT_EQ(textOf(b.relaying.relay->control.text), s.target);
    EXPECT_EQ(textOf(p->videoStream.rtspUrl), s.target);
  }

  // Only refused streams besides the current one: no switch is offered.
  mainCamera(MavlinkCameraSonyA7r4);
  const char* refused[][2] = {{"file:///etc/passwd", "rtsp:///no-host"},
                              {"http://192.168.1.12/c", "rtsp://192.168.1.13/a b"}};
  for (const auto& pair : refused) {
    announceCameraStream(&slots[0], 1 << 8 | 102, pair[0]);
    announceCameraStream(&slots[1], 1 << 8 | 101, pair[1]);
    announceCameraStream(&slots[2], camera, B);
    b.frames(3);
    EXPECT_TRUE(b.drew("Config")) << b.glyphText;
    EXPECT_FALSE(b.drew("Switch Feed")) << pair[0] << " " << pair[1];
  }
  b.frames(10);
  EXPECT_EQ(b.textsSeen, (std::vector<std::string>{A, B, A, B}));
  EXPECT_EQ(textOf(station->videoStream.rtspUrl), B);
}

TEST(CameraConfigDialog, FpvOrientationReachesTheRelayingStation) {
  RelayedProgram b;
  ASSERT_TRUE(b.connect(1280, 720)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  Preferences* station = &b.relaying.preferences;
  ASSERT_TRUE(b.load(0, DefinitionSonixFpv, MavlinkCameraSonix));
  b.fly()->openPanel = FlyPanelCameraConfig;
  b.frames(3);
  ASSERT_TRUE(b.drew("FPV camera orientation")) << b.glyphText;

  // Each mounting choice lands as the station's FPV camera orientation;
  // "Custom" keeps off the marked values on the side of the one it leaves.
  struct Choice {
    f64 setting;
    const char* option;
    f64 sent;
  };
  const Choice choices[] = {{0, "Belly", -90},        {-90, "Nose", 0},   {0, "Gimbal", 613841},
                            {-90, "Custom", -90.001}, {0, "Custom", 0.001}};
  const f64 untouched = 12345;
  for (const Choice& c : choices) {
    p->fpvCameraOrientation = c.setting;
    station->fpvCameraOrientation = untouched;
    b.frames(2);
    ASSERT_TRUE(b.tapText("FPV camera orientation", [&] { return b.drew("Gimbal"); })) << c.option;
    // The options may lie below the panel's bottom.
    b.scrollUntilDrawn(c.option, "Photo Interval");
    ASSERT_TRUE(b.tapText(c.option, [&] { return b.app->relayState.control.value == c.sent; }))
        << c.option << b.glyphText;
    EXPECT_TRUE(b.waitFor([&] { return station->fpvCameraOrientation == c.sent; }))
        << c.option << " " << station->fpvCameraOrientation;
    EXPECT_EQ(b.relaying.relay->control.value, c.sent);
    b.fly()->cameraDialogView.expandedRow = WidgetId{};  // folded for the next choice
    b.frames(2);
  }

  // A typed custom angle.
  p->fpvCameraOrientation = 12;
  station->fpvCameraOrientation = untouched;
  b.frames(2);
  ASSERT_TRUE(b.tapText("FPV Camera Angle", [&] { return b.drew("Enter the number of degrees for the FPV camera"); }))
      << b.glyphText;
  for (i32 i = 0; i < 4; ++i) b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
  b.text("-33.5");
  b.frames(2);
  DrawPoint done = b.where("Done");
  if (done.x >= 0) b.tapFor(done.x, done.y, [&] { return b.ui->textInput.focus.line == 0; });
  EXPECT_TRUE(b.waitFor([&] { return station->fpvCameraOrientation == -33.5; })) << station->fpvCameraOrientation;
  EXPECT_EQ(b.relaying.relay->control.value, -33.5);
  EXPECT_EQ(p->fpvCameraOrientation, -33.5);
}
