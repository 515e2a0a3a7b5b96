#pragma once
// The running program on the Fly Screen for its tests, and for the mission
// rows and settings tests a node-mavlink fake PX4 (tests/peers/fake-px4.js)
// on loopback and DEMs around 10 E 45 N written by gdal_translate into
// "Elevation Maps".
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DroneLink/FakeAutopilot.h"
#include "Maps/GridDem.h"
#include "Network/Address.h"
#include "Platform/PeerTools.h"
#include "Screens/FlyScreen/FlyScreenBench.h"
#include "Screens/FlyScreen/FlyScreenMissionEntries.h"
#include "Screens/FlyScreen/FlyScreenMissionRows.h"
#include "Screens/FlyScreen/FlyScreenMissionSettings.h"

namespace mission_rows {

// The DEM: 100 x 100 texels of 0.001 degrees from 10 E 45 N, 100 m flat,
// with kind "ridge" a column of 120 m at 10.05 E.
const f64 DemWest = 10.0, DemSouth = 45.0, DemCell = 0.001;
const f64 RidgeLongitude = 10.05;
const f64 HomeLongitude = 10.03, HomeLatitude = 45.05;

inline bool writeDem(const std::string& folder, const std::string& kind, std::string* log) {
  std::filesystem::create_directories(folder);
  return writeGridDem(folder + "/" + kind + ".tif", DemWest, DemSouth, DemCell, 100, 100,
                      [&](i32 column, i32) { return kind == "ridge" && column == 50 ? 120 : 100; }, log);
}

struct MissionBench : FlyScreenBench {
  FakeAutopilot fake;
  // The fake PX4 streaming to the program, its home and position over the DEM.
  bool connect(std::vector<std::string> arguments) {
    arguments.push_back("--armed");
    if (!fake.start(arguments)) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
    char set[256];
    snprintf(set, sizeof set,
             "{\"op\":\"set\",\"lat\":%lld,\"lon\":%lld,\"homeLat\":%lld,\"homeLon\":%lld}",
             (long long)std::llround(HomeLatitude * 1e7), (long long)std::llround(HomeLongitude * 1e7),
             (long long)std::llround(HomeLatitude * 1e7), (long long)std::llround(HomeLongitude * 1e7));
    fake.node.command(set);
    return waitFor([&] {
      const VehicleState* v = &app->drone.vehicle;
      return v->positionTime != 0 && v->homeTime != 0 && std::fabs(v->homeLatitude / 1e7 - HomeLatitude) < 1e-6;
    });
  }
  bool loadDem(const std::string& kind, std::string* log) {
    if (!writeDem(appPath("Elevation Maps"), kind, log)) return false;
    app->preferences.customElevationDataFile = makeString((kind + ".tif").c_str());
    LngLat home = {HomeLongitude, HomeLatitude};
    return waitFor([&] { return getElevation(&app->elevationMaps, &home, -5) != -5; });
  }
  // The map centred on the home at a scale that puts the DEM's middle in view.
  void frameHome(f64 metresAcross) { frameAt(HomeLongitude, HomeLatitude, metresAcross); }
  void frameAt(f64 longitude, f64 latitude, f64 metresAcross) {
    const PanZoomView* view = &app->flyScreenMapView;
    f64 width = view->screenRect.right - view->screenRect.left;
    f64 perTurn = 360 * getMetersPerDegreeLongitude(latitude);
    setViewCenterAndScale(&app->flyScreenMapView, DrawPoint64{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)},
                          width * perTurn / metresAcross);
    frames(2);
  }
  // The open settings panel's scroll menu.
  PanZoomView* panelMenu() {
    return fly()->openPanel == FlyPanelTransectSettings ? &fly()->transectSettingsMenu : &fly()->waypointSettingsMenu;
  }
  // Scrolls the open settings panel down a third of its height at a time
  // until the text is drawn in the upper three quarters of the window.
  bool scrollTo(const std::string& text) {
    panelMenu()->centre.y = 0;
    for (i32 i = 0; i < 60; ++i) {
      frames(2);
      DrawPoint p = where(text);
      if (p.x >= 0 && p.y > ri->windowRect.bottom + 0.25f * (ri->windowRect.top - ri->windowRect.bottom)) {
        frames(2);
        return true;
      }
      PanZoomView* menu = panelMenu();
      menu->centre.y -= (menu->screenRect.top - menu->screenRect.bottom) / 3 / (menu->scale > 0 ? menu->scale : 1);
    }
    return false;
  }
  // Taps a drawn text (its first glyph) until done() holds.
  bool tapText(const std::string& text, const std::function<bool()>& done) {
    DrawPoint p = where(text);
    if (p.x < 0) return false;
    return tapFor(p.x, p.y, done);
  }
};

// The mission row of a panel as the Fly Screen lays it out, a cell of it,
// and a tap on a cell's button.
inline MissionRowLayout rowOf(MissionBench& b, u32 panel) {
  const UiMetrics& m = b.app->uiMetrics;
  const DrawRect& w = b.ri->windowRect;
  f32 top = b.ri->safeRect.top - m.doubleRowHeight;
  DrawRect row = {w.left, w.right, top - m.doubleRowHeight, top};
  return layoutMissionRow(b.app, panel, row, &m, getMicrosecondsSinceStart(), b.ri->fontMetrics);
}

inline const MissionRowCell* cellOf(const MissionRowLayout& l, u32 action) {
  for (u32 i = 0; i < l.cellCount; ++i) {
    if (l.cells[i].action == action) return &l.cells[i];
  }
  return nullptr;
}

// Taps the middle of a row cell's button until done() holds.
inline bool tapCell(MissionBench& b, u32 action, const std::function<bool()>& done) {
  MissionRowLayout l = rowOf(b, b.fly()->openPanel);
  const MissionRowCell* c = cellOf(l, action);
  if (!c) return false;
  DrawPoint p = rectCenter(c->box);
  return b.tapFor(p.x, p.y, done);
}

}  // namespace mission_rows
