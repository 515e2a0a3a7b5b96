// The Fly Screen's camera and drawing panels at both window sizes: no two
// of a frame's hit shapes overlap unless one holds the other (a panel's
// region around its buttons), so a press reaches exactly the button under
// it. Each panel is shot for a look.
#include <string>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/ColumnBench.h"

namespace {

using HitBench = ColumnBench;

}  // namespace

TEST(CameraControls, NoTwoHitShapesOfTheCameraAndDrawingPanelsOverlap) {
  struct State {
    const char* name;
    u32 panel;
    u32 deviceKind;
    u32 dialogPage;
    const char* shown;  // a text the panel draws
  } const states[] = {
      {"ColumnMavlinkCamera", FlyPanelCameraColumn, DeviceKindMavlinkCamera, 0, ""},
      {"ColumnNextVision", FlyPanelCameraColumn, DeviceKindNextVision, 0, "NUC"},
      {"ColumnMavlinkGimbal", FlyPanelCameraColumn, DeviceKindMavlinkGimbal, 0, ""},
      {"ColumnGremsyVio", FlyPanelCameraColumn, DeviceKindGremsyVio, 0, ""},
      {"ColumnGremsyLynx", FlyPanelCameraColumn, DeviceKindGremsyLynx, 0, ""},
      {"ColumnAirCommander", FlyPanelCameraColumn, DeviceKindCameraComponent, 0, "Buttons"},
      {"ConfigDialogList", FlyPanelCameraConfig, DeviceKindMavlinkGimbal, 0, "Configure this camera"},
      {"ConfigDialogWiris", FlyPanelCameraConfig, DeviceKindMavlinkGimbal, 1, "Wiris Thermal Lens"},
      {"ConfigDialogFpv", FlyPanelCameraConfig, DeviceKindMavlinkGimbal, 2, "FPV camera orientation"},
      {"GremsyVio", FlyPanelGremsyVio, DeviceKindGremsyVio, 0, "Photo Interval"},
      {"GremsyLynx", FlyPanelGremsyLynx, DeviceKindGremsyLynx, 0, "Photo Interval"},
      {"EditToolbar", FlyPanelDrawingFirst, DeviceKindNone, 0, ""},
      {"EditToolbarTracePicker", 36, DeviceKindNone, 0, ""},
      {"EditToolbarColourPicker", 37, DeviceKindNone, 0, ""},
      {"EditToolbarMarkerPicker", 38, DeviceKindNone, 0, ""},
      {"DrawnKmzList", FlyPanelDrawnKmzList, DeviceKindNone, 0, ""},
      {"DrawnKmzSave", FlyPanelDrawnKmzSave, DeviceKindNone, 0, "Save as a new file"},
  };
  for (const auto& size : std::vector<std::pair<i32, i32>>{{1920, 1080}, {1280, 720}}) {
    HitBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    ASSERT_TRUE(b.load(0, DefinitionWirisPro, MavlinkCameraWirisPro));
    ASSERT_TRUE(b.load(1, DefinitionSonixFpv, MavlinkCameraSonix));
    b.app->preferences.alwaysShowCameraControlSidebar = 0;
    for (const State& s : states) {
      b.app->drone.deviceKind = s.deviceKind;
      b.fly()->cameraDialogPage = s.dialogPage;
      b.fly()->openPanel = s.panel;
      b.frames(3);
      ASSERT_EQ(b.fly()->openPanel, s.panel) << s.name;
      if (*s.shown) {
        EXPECT_TRUE(b.drew(s.shown)) << s.name << " " << b.glyphText;
      }
      u32 checked = 0;
      EXPECT_EQ(b.partlyOverlappingHits(&checked), "") << s.name << " " << size.first;
      EXPECT_GT(checked, 10u) << s.name;  // the status bar's and the panel's
      std::string shot = std::string("HitShapes") + s.name + std::to_string(size.first) + ".png";
      b.screenshot(shot.c_str());
    }
  }
}
