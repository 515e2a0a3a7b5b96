// The camera controls column of each camera kind in the running program,
// driven by touch: what it shows of the drone's records and the requests
// its taps leave.
#include <cmath>
#include <cstring>
#include <string>

#include "Screens/FlyScreen/ColumnBench.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"

TEST(CameraControls, TheColumnShowsOnlyForItsPanelsOrTheSettingAndAKnownCameraKind) {
  ColumnBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  Preferences* p = &b.app->preferences;
  struct Case {
    u32 kind, panel, always;
    bool shown;
  };
  const Case cases[] = {{4, 19, 0, true},  {4, 25, 0, false}, {4, 25, 1, true},  {4, 24, 0, true},
                        {4, 27, 0, false}, {0, 19, 1, false}, {7, 19, 1, false}, {4, 0, 0, false}};
  for (const Case& c : cases) {
    drone->deviceKind = c.kind;
    b.fly()->openPanel = c.panel;
    p->alwaysShowCameraControlSidebar = c.always;
    b.frames(2);
    EXPECT_EQ(b.drew("Config"), c.shown) << c.kind << " " << c.panel << " " << c.always;
  }
  p->alwaysShowCameraControlSidebar = 0;
}

TEST(CameraControls, GremsyWorkswellAndAirCommanderColumnsLeaveTheirRequests) {
  ColumnBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  Preferences* p = &b.app->preferences;
  CameraSummary* capture = &drone->cameraSummary;

  // Gremsy Vio: feed, its own panel toggled by "Config", capture and labels.
  drone->deviceKind = DeviceKindGremsyVio;
  b.fly()->openPanel = FlyPanelCameraColumn;
  p->photoIntervalS0ForSingle = 2.5;
  b.frames(2);
  EXPECT_TRUE(b.drew("Intv. 2.5 s")) << b.glyphText;
  EXPECT_TRUE(b.drew("No SD"));
  b.screenshot("CameraColumnGremsyVio1920.png");
  ASSERT_TRUE(b.tapText("IR", [&] { return drone->gremsyVio.infraredRequest == 1; }));
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelGremsyVio; }));
  b.frames(2);
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelCameraColumn; }));
  ASSERT_TRUE(b.tapDisc("Intv.", [&] { return capture->photoRequest == 1; }));
  ASSERT_TRUE(b.tapDisc("Video", [&] { return capture->startRecordingRequest == 1; }));
  // Recording: the time replaces "Video" and a tap asks to stop.
  capture->recording = 1;
  capture->recordingTimeMs = 65000;
  b.frames(2);
  ASSERT_TRUE(b.drew("1:05"));
  ASSERT_TRUE(b.tapDisc("1:05", [&] { return capture->stopRecordingRequest == 1; }));
  capture->recording = 0;
  // A blocked capture button takes no tap.
  b.app->photoCaptureBlocked = 1;
  capture->photoRequest = 0;
  b.frames(2);
  DrawPoint disc = b.discBelow("Intv.");
  b.tap(disc.x, disc.y);
  b.frames(2);
  EXPECT_EQ(capture->photoRequest, 0u);
  b.app->photoCaptureBlocked = 0;

  // The Lynx toggles its own panel.
  drone->deviceKind = DeviceKindGremsyLynx;
  b.frames(2);
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelGremsyLynx; }));

  // Workswell: "Config" opens the menu cross; no SD still shows the SSD line.
  drone->deviceKind = DeviceKindMavlinkCamera;
  b.fly()->openPanel = FlyPanelCameraColumn;
  drone->mavlinkCamera.microSdPresent = 0;
  drone->mavlinkCamera.hardDiskFreeBytes = 2.5e9f;
  p->photoIntervalS0ForSingle = 0;
  b.frames(2);
  EXPECT_TRUE(b.drew("No SD"));
  EXPECT_TRUE(b.drew("2500 MB SSD")) << b.glyphText;
  EXPECT_TRUE(b.drew("Single Photo"));
  // "Vis" by the mode and main layout the camera reports.
  struct Feed {
    u32 mode;
    f64 layout;
    const char* shown;
    u32 request;  // 0 show visible, 1 show thermal
  };
  const Feed feeds[] = {{0, 0, "Vis", 0}, {0, 3.7, "IR", 1}, {1, 0, "IR", 1}, {0, NAN, "Vis", 0}};
  for (const Feed& f : feeds) {
    drone->mavlinkCamera.mode = f.mode;
    drone->mavlinkCamera.layoutMain.currentValue = f.layout;
    u32* requests[2] = {&drone->mavlinkCamera.visibleRequest, &drone->mavlinkCamera.irRequest};
    *requests[0] = *requests[1] = 0;
    b.frames(2);
    ASSERT_TRUE(b.tapText(f.shown, [&] { return *requests[f.request] == 1; })) << f.mode << f.layout;
  }
  b.screenshot("CameraColumnWorkswell1920.png");
  // The typed interval: whole seconds up to a minute.
  ASSERT_TRUE(b.tapText("Single Photo", [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("75");
  b.frames(2);
  DrawPoint done = b.where("Done");
  ASSERT_GE(done.x, 0);
  ASSERT_TRUE(b.tapFor(done.x, done.y, [&] { return p->photoIntervalS0ForSingle == 60; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Interval 60 s"));
  // A second tap on the cell while its field has the focus closes the field
  // and stores nothing.
  DrawPoint cell = b.where("Interval 60 s");
  ASSERT_TRUE(b.tapFor(cell.x, cell.y, [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("5");
  b.frames(2);
  ASSERT_TRUE(b.tapFor(cell.x, cell.y, [&] { return b.ui->textInput.focus.line == 0; }));
  b.frames(2);
  EXPECT_EQ(p->photoIntervalS0ForSingle, 60);
  ASSERT_TRUE(b.tapText("Config", [&] { return b.fly()->openPanel == FlyPanelCameraMenuCross; }));

  // AirCommander: its three discs write camera key codes.
  drone->deviceKind = DeviceKindCameraComponent;
  b.fly()->openPanel = FlyPanelCameraColumn;
  b.frames(2);
  EXPECT_TRUE(b.drew("Interval"));
  b.screenshot("CameraColumnAirCommander1920.png");
  drone->cameraKeyCode = 0;
  ASSERT_TRUE(b.tapDisc("Single", [&] { return drone->cameraKeyCode == 0x0CB50001u; }));
  drone->cameraKeyCode = 0;
  ASSERT_TRUE(b.tapDisc("Video", [&] { return drone->cameraKeyCode == 0x0CA1006Au; }));
  drone->cameraKeyCode = 0;
  ASSERT_TRUE(b.tapDisc("Interval", [&] { return drone->cameraKeyCode == 0x0CA10084u; }));
  // Its status packet: photos taken while the interval runs, then tagging;
  // a running interval's disc stops it.
  CameraComponentFields* air = &drone->cameraComponent;
  air->data16Bytes[0] = 2, air->photoCounter = 37;
  b.frames(2);
  EXPECT_TRUE(b.drew("37 photos"));
  drone->cameraKeyCode = 0;
  ASSERT_TRUE(b.tapDisc("37 photos", [&] { return drone->cameraKeyCode == 0x0CA10085u; }));
  air->data16Bytes[0] = 3, air->data16Bytes[1] = 40;
  b.frames(2);
  EXPECT_TRUE(b.drew("40% tagged"));
  air->data16Bytes[0] = 9;
  b.frames(2);
  EXPECT_TRUE(b.drew("Status 9"));
  *air = {};
  ASSERT_TRUE(b.tapText("Buttons", [&] { return b.fly()->openPanel == FlyPanelExposureKeypad; }));
}

namespace {

// Non-finite coordinates in the last frame's 2-D batches and glyphs.
i32* nonFinite = nullptr;
void countNonFinite(ScreenBench* bench) {
  ProgramScreenBench::keepGlyphs(bench);
  const RendererInterface* ri = bench->ri;
  i32 bad = 0;
  auto check = [&](f32 v) { bad += !std::isfinite(v); };
  for (const ColoredRectBatch* b : {&ri->mapColoredRect, &ri->uiColoredRect}) {
    for (i32 i = 0; i < b->vertexCount; ++i) check(b->vertices[i].x), check(b->vertices[i].y);
  }
  for (const Line2dBatch* b : {&ri->mapLine2d, &ri->uiLine2d}) {
    for (i32 i = 0; i < b->vertexCount; ++i) check(b->vertices[i].x), check(b->vertices[i].y);
  }
  for (i32 g = 0; g < ri->sdfText.glyphCount * 4; ++g) check(ri->sdfText.vertices[g].x), check(ri->sdfText.vertices[g].y);
  if (nonFinite) *nonFinite += bad;
}

}  // namespace

TEST(CameraControls, ExtremeCameraReportsStillDrawEveryKindsColumn) {
  ColumnBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  drone->cameraSummary.recording = 1;
  drone->cameraSummary.recordingTimeMs = 1ll << 40;
  drone->cameraSummary.intervalCapture = 1;
  drone->mavlinkCamera.microSdPresent = 1;
  drone->mavlinkCamera.microSdFreeBytes = NAN;
  drone->mavlinkCamera.hardDiskFreeBytes = INFINITY;
  drone->mavlinkCamera.layoutMain.currentValue = 1e300;
  drone->gimbal.zoomFactor = NAN;
  drone->cameraComponent.photoCounter = 65535;
  drone->payload.rangefinderState.photoCount = 2147483647;
  // A main camera kind out of range and a stream address of 255 bytes.
  drone->mavlinkGimbal.mainCameraKind = 0xFFFFFFFFu;
  drone->mavlinkGimbal.zoomLevel = NAN;
  drone->mavlinkGimbal.sdPresent = 1;
  drone->mavlinkGimbal.sdFreeBytes = -INFINITY;
  drone->mavlinkGimbal.imageCount = 0xFFFFFFFFu;
  CameraSlot* slot = &drone->cameraSlots.slots[0];
  std::string address = "rtsp://h/" + std::string(246, 'a');
  slot->senderIds = 0x0164;
  slot->streamUriOffset = 0;
  slot->streamUriLength = 255;
  memcpy(slot->streamInformation.bytes, address.data(), 255);
  slot->streamInformation.copy.writer.position = 255;
  b.app->preferences.photoIntervalS0ForSingle = 1e300;
  b.fly()->openPanel = FlyPanelCameraColumn;
  i32 bad = 0;
  nonFinite = &bad;
  b.afterScreen = countNonFinite;
  for (u32 kind = 1; kind <= 6; ++kind) {
    drone->deviceKind = kind;
    b.frames(2);
    const char* button = kind == DeviceKindCameraComponent ? "Buttons" : kind == DeviceKindNextVision ? "NUC" : "Config";
    EXPECT_TRUE(b.drew(button)) << kind << " " << b.glyphText;
  }
  b.afterScreen = ProgramScreenBench::keepGlyphs;
  nonFinite = nullptr;
  EXPECT_EQ(bad, 0);
}
