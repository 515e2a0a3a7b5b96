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

// A flight command that cannot act takes a tap all the same and tells why on
// the status line, naming the command as the pilot read it, and raises no
// request that a drone could act on later.
TEST(WhatThePilotSees, ATapOnAFlightCommandThatCannotActSaysWhy) {
  struct Case {
    const char* name;
    bool flying;         // a locked PX4 in the air, heard every frame; else no drone at all
    const char* tapped;  // a disabled command's label
    const char* told;    // what the status line then says after the head
  } const cases[] = {
      {"NoDrone", false, "Hover", "Hover: no drone connected"},
      {"InTheAir", true, "Auto Takeoff", "Auto Takeoff: the drone is already in the air"},
  };
  for (const WindowSize& size : windowSizes) {
    ColumnBench b;
    ASSERT_TRUE(b.openFly(size.width, size.height)) << statusText(b.r);
    for (const Case& c : cases) {
      std::string where = std::string(c.name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height);
      VehicleState* v = &b.app->drone.vehicle;
      *v = VehicleState{};
      b.beforeFrame = nullptr;
      if (c.flying) {
        v->autopilotSenderIds = 1 << 8 | 1;
        v->autopilotKind = AutopilotPx4;
        v->modeClass = FlightModeFlying;
        b.beforeFrame = [&b, v] {
          i64 now = interfaceNow();
          v->lastMessageTime = v->sysStatusTime = v->globalPositionTime = v->gpsRawTime = now;
          b.app->drone.autopilotHeardTime = now;
        };
      }
      b.fly()->openPanel = FlyPanelFlightCommands;
      for (int i = 0; i < 4; ++i) b.tick();
      ASSERT_FALSE(b.drew(c.told)) << where;
      DrawPoint p = b.where(c.tapped);
      ASSERT_GE(p.x, 0) << where << ": " << b.glyphText;
      EXPECT_TRUE(b.tapFor(p.x, p.y, [&] {
        b.tick();
        return b.drew(c.told);
      })) << where << ": " << b.glyphText;
      EXPECT_EQ(b.unreadableTexts(), "") << where;
      EXPECT_EQ(b.app->drone.px4.commandRequests[Px4RequestTakeOff], 0u) << where;
      EXPECT_EQ(b.app->drone.px4.commandRequests[Px4RequestHover], 0u) << where;
      b.screenshot((std::string("PilotSeesRefused") + c.name + std::to_string(size.width) + "x" +
                    std::to_string(size.height) + ".png")
                       .c_str());
    }
  }
}
