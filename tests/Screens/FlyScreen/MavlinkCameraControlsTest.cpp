// The MAVLink camera's column in the running program: feed switching over
// the streams the camera slots announce, the Sony mode buttons, turbo photo
// and the storage and zoom readouts.
#include <cstring>
#include <string>

#include "Cameras/MavlinkCamera.h"
#include "Relay/Relay.h"
#include "Screens/FlyScreen/ColumnBench.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"

TEST(MavlinkCameraControls, FeedSwitchModesTurboAndReadouts) {
  ColumnBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  Preferences* p = &b.app->preferences;
  RelayControlBlock* relay = &b.app->relayState.control;
  const u16 camera = 1 << 8 | 100;
  drone->deviceKind = DeviceKindMavlinkGimbal;
  GimbalCameraSet* set = &drone->mavlinkGimbal;
  auto mainCamera = [&](i32 kind) { b.setMainCamera(kind, camera); };
  b.fly()->openPanel = FlyPanelCameraColumn;

  // No stream announced and a Sony camera: no feed button.
  mainCamera(MavlinkCameraSonyLr1);
  set->cameraMode = 1;
  b.frames(2);
  EXPECT_FALSE(b.drew("Feed"));
  EXPECT_TRUE(b.drew("No SD or USB"));
  EXPECT_TRUE(b.drew("0.0x"));
  set->zoomLevel = 1;

  // Streams A (another camera) and B (this one), B current: switching asks for A.
  const char* A = "rtsp://192.168.1.10:8554/a";
  const char* B = "rtsp://192.168.1.11/b";
  announceCameraStream(&drone->cameraSlots.slots[0], 1 << 8 | 101, A);
  announceCameraStream(&drone->cameraSlots.slots[1], camera, B);
  // A slot naming a file is never offered.
  announceCameraStream(&drone->cameraSlots.slots[2], 1 << 8 | 102, "file:///etc/passwd");
  p->videoStream.protocol = 2;
  p->videoStream.rtspUrl = makeString(B);
  b.frames(2);
  b.screenshot("CameraColumnMavlinkSony1280.png");
  ASSERT_TRUE(b.tapText("Switch Feed", [&] { return relay->textPending == 1; })) << b.glyphText;
  EXPECT_STREQ(cString(relay->text), A);
  // A current: the next is B, past the refused file slot back to... B.
  relay->textPending = 0;
  p->videoStream.rtspUrl = makeString(A);
  b.frames(2);
  ASSERT_TRUE(b.tapText("Switch Feed", [&] { return relay->textPending == 1; }));
  EXPECT_STREQ(cString(relay->text), B);
  // The WIRIS Pro on its own stream without a stream parameter: "FPV" switches away.
  mainCamera(MavlinkCameraWirisPro);
  p->videoStream.rtspUrl = makeString(B);
  relay->textPending = 0;
  b.frames(2);
  ASSERT_TRUE(b.tapText("FPV", [&] { return relay->textPending == 1; })) << b.glyphText;
  EXPECT_STREQ(cString(relay->text), A);

  // "Config" toggles the configuration dialog.
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelCameraConfig; }));
  b.frames(2);
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelCameraColumn; }));

  // Sony in video mode: "Photo Mode" also stops the recording.
  mainCamera(MavlinkCameraSonyA7r4);
  set->cameraMode = 2;
  b.frames(2);
  EXPECT_FALSE(b.drew("Video Mode"));
  ASSERT_TRUE(b.tapText("Photo Mode", [&] { return set->toPhotoModeRequest == 1; }));
  EXPECT_EQ(drone->cameraSummary.stopRecordingRequest, 1u);
  // Photo mode: "Video Mode" also stops the photos; a half-second interval
  // with a photo trigger fitted starts turbo photos, two seconds plain photos.
  set->cameraMode = 1;
  b.frames(2);
  ASSERT_TRUE(b.tapText("Video Mode", [&] { return set->toVideoModeRequest == 1; }));
  EXPECT_EQ(drone->cameraSummary.stopIntervalRequest, 1u);
  RangefinderState* turbo = &drone->payload.rangefinderState;
  struct Turbo {
    f64 interval;
    u8 state;
    u32* request;
  };
  const Turbo turbos[] = {{0.5, 1, &turbo->startPhotoRequested},
                          {2, 1, &drone->cameraSummary.photoRequest},
                          {0.5, 2, &turbo->stopPhotoRequested},
                          {0.5, 0, &drone->cameraSummary.photoRequest}};
  for (const Turbo& t : turbos) {
    p->photoIntervalS0ForSingle = t.interval;
    turbo->status = t.state;
    turbo->startPhotoRequested = turbo->stopPhotoRequested = drone->cameraSummary.photoRequest = 0;
    b.frames(2);
    EXPECT_TRUE(b.tapDisc("Intv.", [&] { return *t.request == 1; })) << t.interval << " " << (int)t.state;
    EXPECT_EQ(turbo->startPhotoRequested + turbo->stopPhotoRequested + drone->cameraSummary.photoRequest, 1u);
  }
  turbo->status = 0;
  set->zoomLevel = 2.58f;
  b.frames(2);
  EXPECT_TRUE(b.drew("2.5x"));
}
