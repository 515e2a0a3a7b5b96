// The exposure keypad and the camera menu cross over a decoded ffmpeg
// stream in the running program, driven by touch: each key leaves its one
// request in the Drone.
#include <cmath>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenBench.h"
#include "Screens/FlyScreen/FlyScreenCameraKeys.h"

namespace {

struct KeysBench : FlyScreenBench {
  TemporaryFolder folder;
  // Feeds an ffmpeg-made stream until the decoder shows a picture.
  bool showPicture() {
    std::string path = folder.path + "/stream.264";
    const PeerStream stream = {"baseline 320x240", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 6, 0};
    if (!makePeerStream(stream, path)) return false;
    createH264Decoder(&app->h264Decoder);
    if (!app->h264Decoder.decoder) return false;
    for (const std::vector<u8>& unit : splitAnnexB(readWholeFile(path))) {
      handleH264Unit(Span{(u8*)unit.data(), (i64)unit.size()}, &app->h264Stream, &ri->textureUploads);
      frame();
    }
    return framesUntil([&] { return app->h264Decoder.textureSlot != 0; }, 200);
  }
  void closePicture() {
    if (app->h264Decoder.decoder) osDestroyH264Decoder(app->h264Decoder.decoder);
    app->h264Decoder.decoder = nullptr;
    gH264Decoder = nullptr;
  }
};

}  // namespace

TEST(ExposureKeys, EachKeyLeavesItsCodeTwoTapsInOneFrameLeaveTheLaterAndTheCrossSetsItsFlags) {
  for (const auto& size : std::vector<std::pair<i32, i32>>{{1920, 1080}, {1280, 720}}) {
    KeysBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    Drone* drone = &b.app->drone;
    // Without a picture neither overlay is drawn.
    for (u32 panel : {(u32)FlyPanelExposureKeypad, (u32)FlyPanelCameraMenuCross}) {
      b.fly()->openPanel = panel;
      b.frames(2);
      EXPECT_FALSE(b.drew("ShutterDim"));
      EXPECT_FALSE(b.drew("CANCEL"));
    }
    ASSERT_TRUE(b.showPicture());
    b.fly()->openPanel = FlyPanelExposureKeypad;
    b.frames(2);
    EXPECT_EQ(b.fly()->mapMinimized, 1u);
    ASSERT_TRUE(b.drew("ShutterDim")) << b.glyphText;
    std::string shot = "ExposureKeypad" + std::to_string(size.first) + ".png";
    b.screenshot(shot.c_str());
    u32 checked = 0;
    EXPECT_EQ(b.partlyOverlappingHits(&checked), "");
    EXPECT_GE(checked, 15u);

    // The arrows have no text: they lie in the rows and columns of "Menu" and "Okay".
    DrawPoint menu = b.where("Menu"), okay = b.where("Okay");
    ASSERT_GE(menu.x, 0);
    ASSERT_GE(okay.x, 0);
    f32 across = okay.x - menu.x, down = menu.y - okay.y;
    ASSERT_GT(across, 0);
    ASSERT_GT(down, 0);
    auto arrowAt = [&](u32 row, u32 square) {
      return DrawPoint{menu.x + across * square, menu.y - down * (row - 4.0f)};
    };
    for (const ExposureKey& key : exposureKeys) {
      std::string label = key.label;
      DrawPoint at = label.empty() ? arrowAt(key.row, key.square) : b.where(label);
      ASSERT_GE(at.x, 0) << label;
      drone->cameraKeyCode = 0;
      EXPECT_TRUE(b.tapFor(at.x, at.y, [&] { return drone->cameraKeyCode != 0; })) << std::hex << key.code;
      EXPECT_EQ(drone->cameraKeyCode, key.code) << label;
    }
    // The ISO pair runs the other way from the shutter's.
    EXPECT_EQ(exposureKeys[0].code, 0x0CA40065u);
    EXPECT_EQ(exposureKeys[4].code, 0x0CA30063u);

    // Two fingers lifted in the same frame: the later key in reading order wins.
    DrawPoint shutter = b.where("ShutterDim"), iso = b.where("ISODim");
    for (i32 attempt = 0; attempt < 6; ++attempt) {
      drone->cameraKeyCode = 0;
      b.touchDown(3, iso.x, iso.y);
      b.touchDown(4, shutter.x, shutter.y);
      b.frame();
      b.touchUp(3, iso.x, iso.y);
      b.touchUp(4, shutter.x, shutter.y);
      b.frame();
      if (drone->cameraKeyCode != 0) break;
      b.frames(2);
    }
    EXPECT_EQ(drone->cameraKeyCode, 0x0CA30063u);

    // A press on the keypad's column where no key is (the first square of
    // the top row) is no key's: the video keeps the window.
    drone->cameraKeyCode = 0;
    ASSERT_TRUE(b.tapFor(menu.x, shutter.y, [&] { return true; }));
    EXPECT_EQ(drone->cameraKeyCode, 0u);
    EXPECT_EQ(b.fly()->mapMinimized, 1u);

    b.fly()->openPanel = FlyPanelCameraMenuCross;
    b.frames(2);
    ASSERT_TRUE(b.drew("CANCEL"));
    ASSERT_TRUE(b.drew("ENTER"));
    shot = "CameraMenuCross" + std::to_string(size.first) + ".png";
    b.screenshot(shot.c_str());
    checked = 0;
    EXPECT_EQ(b.partlyOverlappingHits(&checked), "");
    EXPECT_GE(checked, 15u);
    f32 L = b.app->uiMetrics.lineHeight;
    // The square of ten line heights at the bottom-right of the video's area.
    f32 cx = (f32)b.width - 5 * L, cy = b.where("CANCEL").y;
    struct CrossKey {
      f32 dx, dy;
      u32* flag;
    };
    const CrossKey cross[4] = {{0, 4.1f, &drone->menuKeyUp},
                               {-4.1f, 0, &drone->menuKeyCancel},
                               {0, -4.1f, &drone->menuKeyDown},
                               {4.1f, 0, &drone->menuKeyEnter}};
    for (const CrossKey& k : cross) {
      drone->menuKeyUp = drone->menuKeyDown = drone->menuKeyCancel = drone->menuKeyEnter = 0;
      EXPECT_TRUE(b.tapFor(cx + k.dx * L, cy + k.dy * L, [&] { return *k.flag == 1; })) << k.dx << " " << k.dy;
      EXPECT_EQ(drone->menuKeyUp + drone->menuKeyDown + drone->menuKeyCancel + drone->menuKeyEnter, 1u);
    }
    b.closePicture();
  }
}

// With the keypad open the map's compass stays in the map between the video
// and the keys, where a press turns the map north up, or is not drawn where
// that strip is too narrow; a press between two keys is no key's and leaves
// the video in the window.
TEST(ExposureKeys, CompassBesideTheKeypadTakesItsPressAndAGapIsNoKeys) {
  for (const auto& size : std::vector<std::pair<i32, i32>>{{1920, 1080}, {1280, 720}, {800, 500}}) {
    KeysBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    ASSERT_TRUE(b.showPicture());
    b.fly()->openPanel = FlyPanelExposureKeypad;
    b.frames(2);
    ASSERT_TRUE(b.drew("ShutterDim"));
    std::string shot = "ExposureKeypadCompass" + std::to_string(size.first) + ".png";
    b.screenshot(shot.c_str());
    auto fromFile = [&](u32 i, const char* file) {
      return b.hitLog.ids[i].file && std::string(b.hitLog.ids[i].file) == file;
    };
    f32 side = 2.5f * b.app->uiMetrics.lineHeight;
    DrawRect compass = {-1, -1, -1, -1};
    std::vector<DrawRect> keys;
    for (u32 i = 0; i < b.hitLog.count; ++i) {
      const DrawRect& r = b.hitLog.shapes[i];
      if (fromFile(i, "Screens/FlyScreen/FlyScreenCameraKeys")) keys.push_back(r);
      if (fromFile(i, "Screens/FlyScreen/FlyScreenSharedUiViewLog") && std::fabs(r.right - r.left - side) < 1) {
        compass = r;
      }
    }
    ASSERT_EQ(keys.size(), (size_t)ExposureKeyCount) << size.first;
    Drone* drone = &b.app->drone;
    bool narrow = size.first == 800;  // the map between the video and the keypad has no room for it
    EXPECT_EQ(compass.right > compass.left, !narrow) << size.first;
    for (const DrawRect& k : keys) {
      bool apart = k.left >= compass.right || compass.left >= k.right || k.bottom >= compass.top ||
                   compass.bottom >= k.top;
      EXPECT_TRUE(apart) << size.first << ": compass [" << compass.left << " " << compass.right << "] under a key ["
                         << k.left << " " << k.right << "]";
    }
    if (!narrow) {
      u32 northUp = b.fly()->follow.northUp.active;
      drone->cameraKeyCode = 0;
      DrawPoint centre = {(compass.left + compass.right) / 2, (compass.bottom + compass.top) / 2};
      EXPECT_TRUE(b.tapFor(centre.x, centre.y, [&] { return b.fly()->follow.northUp.active != northUp; }))
          << size.first;
      EXPECT_EQ(drone->cameraKeyCode, 0u);
    }

    // Between "Shutter Dim" and "Shutter Brighten": no key's press.
    DrawRect dim = keys[0], brighten = keys[1];
    ASSERT_LT(dim.right, brighten.left);
    ASSERT_TRUE(b.tapFor((dim.right + brighten.left) / 2, (dim.bottom + dim.top) / 2, [&] { return true; }));
    b.frames(2);
    EXPECT_EQ(drone->cameraKeyCode, 0u) << size.first;
    EXPECT_EQ(b.fly()->mapMinimized, 1u) << size.first;
    b.closePicture();
  }
}
