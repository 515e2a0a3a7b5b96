// The camera configuration dialog in the running program, driven by touch
// and typed text, over camera definitions the program carries.
#include <cmath>
#include <string>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/ColumnBench.h"

namespace {

using DialogBench = ColumnBench;

}  // namespace

TEST(CameraConfigDialog, PagesFollowTheRecognisedCamerasAndTheIntervalKeepsItsFloor) {
  DialogBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  Preferences* p = &b.app->preferences;
  p->photoIntervalS0ForSingle = 0;
  b.fly()->openPanel = FlyPanelCameraConfig;
  b.frames(3);
  // No recognised camera: the interval row alone.
  EXPECT_TRUE(b.drew("Photo Interval")) << b.glyphText;
  EXPECT_TRUE(b.drew("Single"));
  EXPECT_FALSE(b.drew("Configure different camera"));
  EXPECT_EQ(b.fly()->cameraDialogPage, 0u);

  // A typed 0.25 without turbo photography is raised to the half second.
  auto expanded = [&] { return b.drew("Enter 0 for single photos."); };
  ASSERT_TRUE(b.tapText("Photo Interval", expanded));
  b.type("0.25");
  EXPECT_EQ(p->photoIntervalS0ForSingle, 0.5);
  b.frames(2);
  EXPECT_TRUE(b.drew("Interval 0.5 s"));
  // Not a number: single photos.
  if (expanded()) {
    ASSERT_TRUE(b.tapText("Photo Interval", [&] { return !expanded(); }));
  }
  ASSERT_TRUE(b.tapText("Photo Interval", expanded));
  b.type("nan");
  EXPECT_EQ(p->photoIntervalS0ForSingle, 0);

  // One camera: straight to its page, no way back to a list.
  ASSERT_TRUE(b.load(0, DefinitionWirisPro, MavlinkCameraWirisPro));
  p->wirisThermalHorizontalFieldOfViewDegrees = 30;
  b.frames(3);
  EXPECT_EQ(b.fly()->cameraDialogPage, 1u);
  EXPECT_FALSE(b.drew("Configure different camera"));
  EXPECT_TRUE(b.drew("Wiris Thermal Lens")) << b.glyphText;
  EXPECT_TRUE(b.drew("30\xC2\xB0"));
  b.screenshot("CameraConfigDialogWiris1280.png");
  ASSERT_TRUE(b.tapText("Wiris Thermal Lens", [&] { return b.drew("45\xC2\xB0horizontalfieldofview(13mmfocallength)"); }));
  ASSERT_TRUE(b.tapText("45\xC2\xB0 horizontal field of view (13 mm focal length)",
                        [&] { return p->wirisThermalHorizontalFieldOfViewDegrees == 45; }));

  // Two cameras: the page is kept within them, page 0 lists both.
  ASSERT_TRUE(b.load(1, DefinitionSonixFpv, MavlinkCameraSonix));
  b.fly()->cameraDialogPage = 5;
  b.frames(2);
  EXPECT_EQ(b.fly()->cameraDialogPage, 2u);
  ASSERT_TRUE(b.drew("Configure different camera"));
  ASSERT_TRUE(b.tapText("Configure different camera", [&] { return b.fly()->cameraDialogPage == 0; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("WIRIS Pro"));
  EXPECT_TRUE(b.drew("Sonix"));
  ASSERT_TRUE(b.tapText("Sonix", [&] { return b.fly()->cameraDialogPage == 2; }));
  b.frames(2);
  ASSERT_TRUE(b.drew("FPV camera orientation")) << b.glyphText;
  b.screenshot("CameraConfigDialogFpv1280.png");

  // Each mounting choice leaves its value for the relay; "Custom" is read
  // back as custom whichever option was marked.
  RelayControlBlock* relay = &b.app->relayState.control;
  struct Choice {
    f64 setting;
    const char* option;
    f64 sent;
  };
  const Choice choices[] = {{0, "Belly", -90}, {-90, "Nose", 0}, {0, "Gimbal", 613841}, {-90, "Custom", -90.001},
                            {0, "Custom", 0.001}, {613841, "Custom", 0.001}};
  for (const Choice& c : choices) {
    p->fpvCameraOrientation = c.setting;
    relay->valuePending = 0;
    b.frames(2);
    ASSERT_TRUE(b.tapText("FPV camera orientation", [&] { return b.drew("Gimbal"); })) << c.option;
    // The options may lie below the panel's bottom.
    b.scrollUntilDrawn(c.option, "Photo Interval");
    ASSERT_TRUE(b.tapText(c.option, [&] { return relay->valuePending == 1; })) << c.option << b.glyphText;
    EXPECT_EQ(relay->value, c.sent) << c.option;
    b.frames(2);
    b.fly()->cameraDialogView.expandedRow = WidgetId{};  // folded for the next choice
    b.frames(2);
  }
  // A custom mounting shows the angle entry; a typed angle goes to the relay.
  p->fpvCameraOrientation = 12;
  relay->valuePending = 0;
  b.frames(2);
  ASSERT_TRUE(b.drew("FPV Camera Angle"));
  ASSERT_TRUE(b.tapText("FPV Camera Angle", [&] { return b.drew("Enter the number of degrees for the FPV camera"); }));
  b.type("-33.5", 4);
  EXPECT_EQ(relay->valuePending, 1u);
  EXPECT_EQ(relay->value, -33.5);

  // In video mode no page shows the interval row.
  b.app->drone.mavlinkGimbal.cameraMode = 2;
  b.frames(2);
  EXPECT_FALSE(b.drew("Photo Interval"));
  b.app->drone.mavlinkGimbal.cameraMode = 1;
}

TEST(CameraConfigDialog, TurboIntervalAsksForTheCameraSettingsItNeeds) {
  DialogBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  ASSERT_TRUE(b.load(0, DefinitionSonyA7r4V824, MavlinkCameraSonyA7r4));
  CameraDefinitionXml* d = &b.app->drone.cameraDefinitions[0];
  auto set = [&](const char* description, f64 value) {
    for (i32 i = 0; i < d->parameterCount; ++i) {
      CameraDefinitionParameter* p = &d->parameters[i];
      if (std::string((const char*)p->description.text, p->description.length) != description) continue;
      p->value.receiveTime = getMicrosecondsSinceStart();
      p->value.currentValue = value;
      return true;
    }
    return false;
  };
  ASSERT_TRUE(set("Focus Mode", 1));     // "Manual"
  ASSERT_TRUE(set("Image Storage", 0));  // "SD card"
  b.app->drone.payload.rangefinderState.status = 1;  // turbo photography present
  Preferences* p = &b.app->preferences;
  p->photoIntervalS0ForSingle = 0.25;
  b.fly()->openPanel = FlyPanelCameraConfig;
  b.frames(3);
  // The first frame raised the interval to the half second.
  EXPECT_EQ(p->photoIntervalS0ForSingle, 0.5);
  // The row shows what fits of its one line: the focus warning comes first.
  EXPECT_TRUE(b.drew("Turbo Interval 0.5 s     Please set Focus Mode to Infinity")) << b.glyphText;
  b.screenshot("CameraConfigDialogTurbo1280.png");
  // Without turbo photography the same interval is a plain one.
  b.app->drone.payload.rangefinderState.status = 0;
  b.frames(2);
  EXPECT_TRUE(b.drew("Interval 0.5 s")) << b.glyphText;
  EXPECT_FALSE(b.drew("Please set Focus Mode to Infinity"));
}
