// What a pilot reads on the Fly Screen at the three window sizes a tablet or
// laptop gives it: no text cut short without "…", none covered by another
// text, an image or a button it does not belong to, none against the
// window's edge; and a panel with nothing to show says why. Each state is
// shot at each size for a look.
#include <functional>
#include <string>
#include <vector>

#include "Cameras/CameraDefinition.h"
#include "Cameras/MavlinkCamera.h"
#include "KmzEditor/KmzEditor.h"
#include "Screens/FlyScreen/ColumnBench.h"
#include "SourceCommon/UserInterface/Interaction.h"

namespace {

struct WindowSize {
  i32 width, height;
};
const WindowSize windowSizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};

struct PilotState {
  const char* name;
  std::function<void(ColumnBench&)> setUp;
  const char* shown;  // a text the state must draw whole ("" none)
};

const PilotState pilotStates[] = {
    {"AtRest", [](ColumnBench&) {}, "DISCONNECTED"},
    {"MapLayers",
     [](ColumnBench& b) {
       b.fly()->openPanel = FlyPanelMapLayers;
       // The rows read as they do once elevation data has loaded.
       b.beforeFrame = [&b] { b.app->elevationMaps.statusText = makeString("SRTM loaded"); };
     },
     "Shades the map red"},
    {"StatusMessagesNone", [](ColumnBench& b) { b.fly()->openPanel = FlyPanelStatusMessages; }, "No drone connected"},
    {"MissionFilesNone", [](ColumnBench& b) { b.fly()->openPanel = FlyPanelMissionFiles; }, "No missions yet"},
    {"CameraNoneHeard", [](ColumnBench& b) { b.fly()->openPanel = FlyPanelCameraColumn; }, "No camera heard from yet"},
    {"CameraColumn",
     [](ColumnBench& b) {
       b.load(0, DefinitionWirisPro, MavlinkCameraWirisPro);
       b.load(1, DefinitionSonixFpv, MavlinkCameraSonix);
       b.app->drone.deviceKind = DeviceKindMavlinkGimbal;
       b.fly()->openPanel = FlyPanelCameraColumn;
     },
     ""},
    {"WaypointsRow", [](ColumnBench& b) { b.fly()->openPanel = FlyPanelWaypointsRow; }, "Waypoints"},
    {"TransectRow", [](ColumnBench& b) { b.fly()->openPanel = FlyPanelTransectRow; }, "Transect Region"},
    {"Marker",
     [](ColumnBench& b) {
       KmzEditor* e = &b.app->kmzEditor;
       const PanZoomView* view = &b.app->flyScreenMapView;
       e->markers[0] = KmzMarker{MapPoint{view->centre.x, view->centre.y}, 1, 0};
       e->markerUsed[0] |= 1;
     },
     ""},
    // The status bar's widest values, fresh: each whole in its slot, none
    // over its neighbour.
    {"BarWidestValues",
     [](ColumnBench& b) {
       VehicleState* v = &b.app->drone.vehicle;
       b.app->preferences.showBatteryVoltage = 0;
       v->batteryRemaining = 100;
       v->satellitesVisible = 24;
       v->fixType = 6;
       b.app->drone.system42RadioSignal = 156;  // -100 dBm
       b.beforeFrame = [&b, v] {
         i64 now = interfaceNow();
         v->sysStatusTime = v->gpsRawTime = now;
         b.app->drone.system42RadioTime = now;
       };
     },
     "100%"},
    {"BarVoltage",
     [](ColumnBench& b) {
       VehicleState* v = &b.app->drone.vehicle;
       b.app->preferences.showBatteryVoltage = 1;
       v->batteryVoltage = 40.04;
       v->fixType = 5;
       b.beforeFrame = [v] { v->sysStatusTime = v->gpsRawTime = interfaceNow(); };
     },
     "40.0V"},
};

std::string shotName(const char* state, const WindowSize& size) {
  return std::string("PilotSees") + state + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
}

}  // namespace

TEST(WhatThePilotSees, EveryTextWholeAndUncoveredAndEveryEmptyPanelSaysWhy) {
  for (const WindowSize& size : windowSizes) {
    ColumnBench b;
    ASSERT_TRUE(b.openFly(size.width, size.height)) << statusText(b.r);
    for (const PilotState& state : pilotStates) {
      b.beforeFrame = nullptr;
      b.fly()->openPanel = FlyPanelNone;
      state.setUp(b);
      for (int i = 0; i < 4; ++i) b.tick();
      std::string where = std::string(state.name) + " at " + std::to_string(size.width) + "x" +
                          std::to_string(size.height);
      if (*state.shown) {
        EXPECT_TRUE(b.drew(state.shown)) << where << ": " << b.glyphText;
      }
      EXPECT_EQ(b.unreadableTexts(), "") << where;
      b.screenshot(shotName(state.name, size).c_str());
    }
  }
}
