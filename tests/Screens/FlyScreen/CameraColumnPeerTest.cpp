// The camera column end to end: the running program's drone link talks to
// one scripted node-mavlink camera of each kind over loopback, the column is
// opened from the status bar and its buttons are tapped, and the script's
// record shows the commands the kind's driver sent for each tap.
#include <cmath>
#include <string>
#include <vector>

#include "Cameras/MavlinkCamera.h"
#include "Screens/FlyScreen/CameraPeerBench.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"

namespace {

// A command the script must have received: its id, the component it was
// sent to, and the parameters that matter (index from 0, value).
struct Wanted {
  int command;
  int component;
  std::vector<std::pair<int, double>> params;
};

bool matches(const ReceivedCommand& c, const Wanted& w) {
  if (c.command != w.command || c.targetComponent != w.component) return false;
  for (const auto& [index, value] : w.params) {
    double got = c.params[index];
    if (!(std::isnan(value) ? std::isnan(got) : got == value)) return false;
  }
  return true;
}

// Whether every wanted command arrived after the first `from` commands.
bool allArrived(CameraPeerBench* b, size_t from, const std::vector<Wanted>& wanted) {
  std::vector<ReceivedCommand> all = b->commands();
  for (const Wanted& w : wanted) {
    bool found = false;
    for (size_t i = from; i < all.size() && !found; ++i) found = matches(all[i], w);
    if (!found) return false;
  }
  return true;
}

// What arrived after the first `from` commands, the last 40 of them.
std::string describe(const std::vector<ReceivedCommand>& all, size_t from) {
  std::string s;
  if (all.size() > from + 40) from = all.size() - 40;
  for (size_t i = from; i < all.size(); ++i) {
    const ReceivedCommand& c = all[i];
    s += std::to_string(c.command) + "->" + std::to_string(c.targetSystem) + "/" + std::to_string(c.targetComponent) +
         " (";
    for (double p : c.params) s += std::to_string(p) + " ";
    s += ")\n";
  }
  return s;
}

// Where a capture button is: the disc below a label drawn at the bottom of
// its cell, or the disc one double row below the interval entry.
enum Place { BelowLabel, BelowEntry };

struct Button {
  const char* text;
  Place place;
  std::vector<Wanted> wanted;
};

struct Kind {
  const char* name;
  const char* script;
  std::vector<std::string> arguments;
  u32 deviceKind;
  u32 videoProtocol;  // the NextVision is one with the maker's own stream
  const char* shown;  // a button only this kind's column draws
  std::vector<Button> buttons;
};

DrawPoint placeOf(CameraPeerBench* b, const Button& button) {
  if (button.place == BelowLabel) return b->discBelow(button.text);
  return b->columnPoint(button.text, b->app->uiMetrics.doubleRowHeight);
}

bool kindReady(CameraPeerBench* b, const Kind& k) {
  const Drone* d = &b->app->drone;
  if (d->deviceKind != k.deviceKind) return false;
  if (k.deviceKind == DeviceKindMavlinkGimbal) return d->mavlinkGimbal.mainCameraKind == (u32)MavlinkCameraWirisPro;
  return true;
}

void openColumn(CameraPeerBench* b) {
  DrawPoint widget = b->linkWidget();
  ASSERT_TRUE(b->tapFor(widget.x, widget.y, [&] {
    b->frame();
    return b->fly()->openPanel == FlyPanelCameraColumn;
  }));
  b->frames(2);
}

// The second size for a person to look at, the window resized down.
void screenshots(CameraPeerBench* b, const std::string& name) {
  b->screenshot((name + "1920.png").c_str());
  ASSERT_TRUE(b->resizeWindow(1280, 720));
  b->frames(2);
  b->screenshot((name + "1280.png").c_str());
}

}  // namespace

// Each kind's capture buttons, tapped, reach its scripted camera as the
// commands of its driver.
TEST(CameraControls, CaptureTapsReachEachKindsScriptedCamera) {
  const Kind kinds[] = {
      {"Wiris",
       "fake-mavlink-camera.js",
       {"--camera", "wiris"},
       DeviceKindMavlinkGimbal,
       0,
       "Config",
       {{"Photo", BelowLabel, {{2000, 100, {{0, 0}, {1, 0}, {2, 1}}}}},
        {"Video", BelowLabel, {{2500, 100, {{0, 6}, {1, 10}}}}}}},
      {"GremsyVio",
       "fake-gremsy.js",
       {"--device", "vio", "--model", "F1"},
       DeviceKindGremsyVio,
       0,
       "Config",
       {{"Photo", BelowLabel, {{530, 100, {}}, {2000, 100, {{1, 0}}}}},
        {"Video", BelowLabel, {{530, 100, {{1, 1}}}, {2500, 100, {}}}}}},
      {"GremsyLynx",
       "fake-gremsy.js",
       {"--device", "lynx"},
       DeviceKindGremsyLynx,
       0,
       "Config",
       {{"Photo", BelowLabel, {{530, 100, {}}, {2000, 100, {{1, 0}}}}},
        {"Video", BelowLabel, {{530, 100, {{1, 1}}}, {2500, 100, {}}}}}},
      {"AirCommander",
       "fake-gremsy.js",
       {"--device", "t3v3"},
       DeviceKindCameraComponent,
       0,
       "Buttons",
       {{"Single", BelowLabel, {{203, 105, {{0, 0}, {4, 1}}}}},
        {"Video", BelowLabel, {{202, 105, {{0, 106}, {4, 0}}}}},
        {"Interval", BelowLabel, {{202, 105, {{0, 132}}}}}}},
      {"NextVision",
       "fake-gimbal-cameras.js",
       {"--device", "nextvision"},
       DeviceKindNextVision,
       1,
       "NUC",
       {{"Single Photo", BelowEntry, {{203, 0, {{0, 1}, {1, 0}}}, {203, 0, {{0, 1}, {1, 1}}}}},
        // The script reports a recording on its first channel: the disc stops it.
        {"Video", BelowLabel, {{203, 0, {{0, 2}, {1, 0}, {2, 0}}}, {203, 0, {{0, 2}, {1, 0}, {2, 1}}}}}}},
      {"Workswell",
       "fake-gimbal-cameras.js",
       {"--device", "workswell"},
       DeviceKindMavlinkCamera,
       0,
       "Config",
       {{"Single Photo", BelowEntry, {{2000, 100, {{0, 0}, {1, 0}, {2, 1}}}}},
        {"Video", BelowLabel, {{2500, 100, {{0, 6}, {1, 10}}}}}}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    CameraPeerBench b;
    ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
    Preferences* p = &b.app->preferences;
    p->photoIntervalS0ForSingle = 0;
    p->mostRecentPayloadType = 0;
    p->videoStream.protocol = k.videoProtocol;
    ASSERT_TRUE(b.connect(k.script, k.arguments));
    ASSERT_TRUE(b.waitFor([&] { return kindReady(&b, k); })) << b.app->drone.deviceKind;
    openColumn(&b);
    ASSERT_TRUE(b.waitFor([&] { return b.drew(k.shown); }, 30)) << b.glyphText;
    for (const Button& button : k.buttons) {
      SCOPED_TRACE(button.text);
      size_t before = b.commands().size();
      ASSERT_TRUE(b.tapUntilSent(placeOf(&b, button), [&] { return allArrived(&b, before, button.wanted); }))
          << describe(b.commands(), before) << b.glyphText;
    }
    screenshots(&b, std::string("CameraColumnPeer") + k.name);
  }
}

// The Sony "α7R IV": "Video Mode" and "Photo Mode" reach it as the mode
// command with the stop request of what the other mode was doing; the video
// disc starts and stops the recording the camera then reports; an interval
// under a second with a photo trigger fitted goes to the trigger as a turbo
// start instead of a photo command.
TEST(CameraControls, SonyModesCaptureAndTurboReachTheScriptedCamera) {
  CameraPeerBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  p->photoIntervalS0ForSingle = 0;
  p->mostRecentPayloadType = 0;
  p->videoStream.protocol = 0;
  ASSERT_TRUE(b.connect("fake-mavlink-camera.js", {}));
  Drone* drone = &b.app->drone;
  GimbalCameraSet* set = &drone->mavlinkGimbal;
  ASSERT_TRUE(b.waitFor([&] {
    return drone->deviceKind == DeviceKindMavlinkGimbal && set->mainCameraKind == (u32)MavlinkCameraSonyA7r4 &&
           set->cameraMode == GimbalCameraModePhoto;
  })) << drone->deviceKind << " " << set->mainCameraKind << " " << set->cameraMode;
  openColumn(&b);
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Video Mode"); }, 30)) << b.glyphText;
  EXPECT_FALSE(b.drew("Photo Mode"));

  auto tapped = [&](DrawPoint at, const std::vector<Wanted>& wanted) {
    size_t before = b.commands().size();
    bool ok = b.tapUntilSent(at, [&] { return allArrived(&b, before, wanted); });
    EXPECT_TRUE(ok) << describe(b.commands(), before) << b.glyphText;
    return ok;
  };
  // A single photo.
  ASSERT_TRUE(tapped(b.discBelow("Photo"), {{2000, 100, {{0, 0}, {1, 0}, {2, 1}}}}));
  // "Video Mode": video mode and stop photos; the camera then reports it.
  ASSERT_TRUE(tapped(b.where("Video Mode"), {{530, 100, {{0, 0}, {1, 1}}}, {2001, 100, {{0, 0}}}}));
  ASSERT_TRUE(b.waitFor([&] { return set->cameraMode == GimbalCameraModeVideo && b.drew("Photo Mode"); }));
  EXPECT_FALSE(b.drew("Video Mode"));
  // The video disc starts a recording, shown by its time once the camera
  // reports it, and the same disc stops it.
  DrawPoint video = b.discBelow("Video");
  ASSERT_TRUE(tapped(video, {{2500, 100, {{0, 6}, {1, 10}}}}));
  ASSERT_TRUE(b.waitFor([&] { return drone->cameraSummary.recording == 1 && !b.drew("Video"); }));
  b.screenshot("CameraColumnPeerSonyRecording1920.png");
  ASSERT_TRUE(tapped(video, {{2501, 100, {}}}));
  ASSERT_TRUE(b.waitFor([&] { return drone->cameraSummary.recording == 0 && b.drew("Video"); }));
  // "Photo Mode": photo mode and stop video.
  ASSERT_TRUE(tapped(b.where("Photo Mode"), {{530, 100, {{0, 0}, {1, 0}}}, {2501, 100, {}}}));
  ASSERT_TRUE(b.waitFor([&] { return set->cameraMode == GimbalCameraModePhoto && b.drew("Video Mode"); }));

  // Half a second with a photo trigger fitted: the trigger's turbo start
  // (type 11, on, 500 ms) goes out and no photo command.
  drone->payload.rangefinderState.status = 1;
  p->photoIntervalS0ForSingle = 0.5;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Intv. 0.5 s"); }, 30)) << b.glyphText;
  size_t photos = b.commands(2000).size();
  size_t payloads = b.node.all("payload").size();
  DrawPoint photo = b.discBelow("Intv.");
  // The packet is the message's payload: 0xB7, length, sequence, 1, type, body.
  auto turbo = [&] {
    std::vector<Json> sent = b.node.all("payload");
    for (size_t i = payloads; i < sent.size(); ++i) {
      const std::string& hex = sent[i]["hex"].str();
      if (hex.size() >= 10 && hex.substr(0, 2) == "b7" && hex.substr(8, 2) == "0b") return hex;
    }
    return std::string();
  };
  ASSERT_TRUE(b.tapUntilSent(photo, [&] { return !turbo().empty(); }));
  std::string hex = turbo();
  // On, 500 ms.
  ASSERT_GE(hex.size(), 16u) << hex;
  EXPECT_EQ(hex.substr(10, 6), "0101f4") << hex;
  EXPECT_EQ(b.commands(2000).size(), photos);
  b.frames(2);
  screenshots(&b, "CameraColumnPeerSony");
}
