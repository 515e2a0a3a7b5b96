// The Fly Screen: opened from the Main Screen of the running program on
// SDL's offscreen window, driven by touch, aimed at a node-mavlink fake
// vehicle on loopback, with the home point over a DEM that gdal_translate
// wrote; and the screen's own rules as tables.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/FakeVehicle.h"
#include "Foundation/DisplayUnits.h"
#include "Foundation/MathConstants.h"
#include "Maps/GridDem.h"
#include "Maps/TileMaps.h"
#include "Network/Address.h"
#include "Platform/PeerTools.h"
#include "Screens/FlyScreen/FlyScreen.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/FlyScreen/MissionRowsBench.h"

namespace {

// The fake vehicle's position and home (fake-vehicle.js).
const f64 DroneLatitude = 64.8, DroneLongitude = -147.7;
const f64 AlaskaHomeLatitude = 64.799, AlaskaHomeLongitude = -147.701;

i64 field(const Json& packet, const char* name) { return packet["fields"][name].integer(); }

struct FlyBench : FlyScreenBench {
  FakeVehicle fake;
  // A fake vehicle streaming telemetry to the program.
  bool connect(const std::vector<std::string>& arguments) {
    if (!fake.start(arguments)) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)fake.port);
    if (!waitFor([&] { return !fake.packets(0).empty(); })) return false;
    fake.command("{\"op\":\"stream\",\"rate\":50}");
    return waitFor([&] { return app->drone.vehicle.positionTime != 0 && app->drone.vehicle.homeTime != 0; });
  }
  // The middle of the map below the rows band.
  DrawPoint mapMiddle() {
    const PanZoomView* view = &app->flyScreenMapView;
    return rectCenter(view->screenRect);
  }
};

// The status bar's icons, right to left: what a tap does from each state.
struct IconCase {
  u32 icon;  // 0 waypoints, 1 transects, 2 layers, 3 drawing
  u32 before, after;
};
const IconCase iconCases[] = {
    {0, 0, 28},  {0, 28, 0},  {0, 29, 28}, {0, 30, 28}, {0, 43, 28}, {1, 0, 31},  {1, 31, 0},
    {1, 32, 0},  {1, 28, 31}, {2, 0, 34},  {2, 34, 0},  {2, 41, 34}, {3, 0, 35},  {3, 35, 0},
    {3, 40, 0},  {3, 42, 35},
};

}  // namespace

TEST(FlyScreen, OpensFromTheMainScreenFramesTheDroneOnceAndBackClosesThePanelFirst) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  b.app->preferences.units = 0;  // "Metric (m/s)"
  EXPECT_EQ(b.fly()->initialised, 1u);
  EXPECT_EQ(b.fly()->openPanel, 0u);
  EXPECT_EQ(b.ri->clearColor, 0xFFE9EFF2u);
  ASSERT_TRUE(b.connect({"--udp"}));
  ASSERT_TRUE(b.waitFor([&] { return b.app->frame.flyScreenFramed == 1; }));
  const PanZoomView* view = &b.app->flyScreenMapView;
  f64 lh = b.app->uiMetrics.lineHeight;
  EXPECT_NEAR(view->scale, 360 * getMetersPerDegreeLongitude(DroneLatitude) * lh / 20, 1e-6 * view->scale);
  EXPECT_NEAR(view->centre.x, longitudeToMapX(DroneLongitude, 0), 1e-9);
  EXPECT_NEAR(view->centre.y, latitudeToMapY(DroneLatitude), 1e-9);
  b.frames(3);
  EXPECT_TRUE(b.drew("400 m")) << b.glyphText;
  b.screenshot("FlyScreenMapMain1920.png");

  // The status messages panel: the fake's status text, newest first.
  b.fly()->openPanel = FlyPanelStatusMessages;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Fake vehicle ready: preflight checks passed"); }));
  EXPECT_TRUE(b.drew("s ago"));
  b.screenshot("FlyScreenStatusMessages1920.png");

  // Escape closes the panel and stays, then leaves.
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->openPanel == 0; }, 10));
  b.frames(2);
  EXPECT_TRUE(b.onFlyScreen());
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.waitFor([&] { return b.ui->depth == 1; }, 10));

  // Framing happens once a run: back on the screen the view stays where the
  // pilot left it.
  b.app->flyScreenMapView.centre.x += 0.001;
  f64 movedX = b.app->flyScreenMapView.centre.x;
  b.frame();
  DrawPoint fly = b.where("FLY");
  ASSERT_TRUE(b.tapFor(fly.x, fly.y, [&] { return b.onFlyScreen(); }));
  b.frames(3);
  EXPECT_EQ(b.fly()->openPanel, 0u);
  EXPECT_NEAR(b.app->flyScreenMapView.centre.x, movedX, 1e-12);
}

TEST(FlyScreen, StatusBarIconsOpenTheirPanelsFromEveryStateAndStayInTheWindow) {
  // Each tap starts from the panel it sets: one program, made at the larger
  // size and resized down, serves both.
  FlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{1280, 720}}) {
    ASSERT_TRUE(b.resizeWindow(size.first, size.second));
    const UiMetrics& m = b.app->uiMetrics;
    f32 width = 1.4f * m.doubleRowHeight;
    // The battery, link quality, drone status and GPS widgets come first.
    f32 right = b.ri->safeRect.right - 4 * width, y = b.ri->safeRect.top - m.doubleRowHeight / 2;
    EXPECT_GE(right - 4 * width, 0) << size.first;
    for (const IconCase& c : iconCases) {
      // Both inner edges of each icon hit that icon alone.
      for (f32 edge : {2.0f, width - 2}) {
        f32 x = right - (c.icon + 1) * width + edge;
        b.fly()->openPanel = c.before;
        b.fly()->mapMinimized = 1;
        b.frame();
        ASSERT_TRUE(b.tapFor(x, y, [&] { return b.fly()->openPanel != c.before; }))
            << size.first << " icon " << c.icon << " from " << c.before;
        EXPECT_EQ(b.fly()->openPanel, c.after) << size.first << " icon " << c.icon << " from " << c.before;
        EXPECT_EQ(b.fly()->mapMinimized, 0u);
      }
    }
    b.fly()->openPanel = 0;
    b.frames(2);
    std::string name = "FlyScreenMapMain" + std::to_string(size.second) + ".png";
    b.screenshot(name.c_str());
  }
}

TEST(FlyScreen, SidePanelsOverTheMapAndTheCornerButtonClosesThemFirst) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  for (u32 panel : {(u32)FlyPanelMapLayers, (u32)FlyPanelWaypointsSideView}) {
    b.fly()->openPanel = panel;
    b.frames(2);
    if (panel == FlyPanelMapLayers) {
      EXPECT_TRUE(b.drew("Projected video feed overlay"));
    }
    std::string name = "FlyScreenSidePanel" + std::to_string(panel) + ".png";
    b.screenshot(name.c_str());
    // The corner button: the panel closes, the screen stays.
    const DrawRect& corner = b.ui->chrome.backButtonRect;
    DrawPoint c = rectCenter(corner);
    ASSERT_TRUE(b.tapFor(c.x, c.y, [&] { return b.fly()->openPanel == 0; })) << panel;
    b.frames(2);
    EXPECT_TRUE(b.onFlyScreen());
  }
  DrawPoint c = rectCenter(b.ui->chrome.backButtonRect);
  ASSERT_TRUE(b.tapFor(c.x, c.y, [&] { return b.ui->depth == 1; }));
}

TEST(FlyScreen, AurexCountdownAttentionAndCameraPanelsMoveThePanelsAndTheViews) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  struct Case {
    u32 before;
    i64 deadline;  // from now; 0 none, -1 the value -1
    u32 alert;
    u32 after;
  };
  const Case cases[] = {
      {0, 0, 0, 0},        {0, 10000000, 0, 4},  {4, -2000000, 0, 2}, {0, -1, 0, 0},      {4, 0, 0, 2},
      {0, 0, 1, 2},        {3, 0, 1, 3},         {7, 0, 1, 7},        {28, 0, 1, 2},      {43, 0, 1, 2},
      // The attention never takes over the flight command row or its disarm
      // confirmation; the countdown does.
      {25, 0, 1, 25},      {26, 0, 1, 26},       {26, 10000000, 0, 4},
  };
  AurexState* aurex = &b.app->drone.payload.aurexState;
  for (const Case& c : cases) {
    i64 now = getMicrosecondsSinceStart();
    aurex->emergencyReleaseDeadline = c.deadline == -1 ? -1 : c.deadline == 0 ? 0 : now + c.deadline;
    aurex->alertActive = c.alert;
    b.fly()->openPanel = c.before;
    b.frame();
    EXPECT_EQ(b.fly()->openPanel, c.after) << c.before << " " << c.deadline << " " << c.alert;
  }
  aurex->emergencyReleaseDeadline = 0;
  aurex->alertActive = 0;
  // Camera panels 20 to 22 bring the map back; the keypad and menu cross
  // (23, 27) give the video the window.
  const u32 minimised[][3] = {{20, 1, 0}, {21, 1, 0}, {22, 1, 0}, {23, 0, 1}, {27, 0, 1}, {19, 1, 1}, {19, 0, 0}};
  for (const auto& m : minimised) {
    b.fly()->openPanel = m[0];
    b.fly()->mapMinimized = m[1];
    b.frame();
    EXPECT_EQ(b.fly()->mapMinimized, m[2]) << m[0];
    // The clear colour is chosen at the frame's start, so it follows a frame later.
    b.frame();
    EXPECT_EQ(b.ri->clearColor, m[2] ? 0xFF000000u : 0xFFE9EFF2u) << m[0];
  }
}

TEST(MapTaps, EachOpenRowTakesTheTapAsItsEdit) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  setViewCenterAndScale(&b.app->flyScreenMapView,
                        DrawPoint64{longitudeToMapX(DroneLongitude, 0), latitudeToMapY(DroneLatitude)}, 5e6);
  b.frames(2);
  DrawPoint p = b.mapMiddle();

  // Nothing open: the coordinate callout, closed by a tap on it.
  ASSERT_TRUE(b.tapFor(p.x, p.y, [&] { return b.fly()->readout.shown == 1; }));
  LngLat tapped = mapPointToLngLat(b.fly()->readout.position);
  // Where the finger was, to the pixel the touch event carries.
  DrawPoint back = b.onMap(tapped.longitude, tapped.latitude);
  EXPECT_NEAR(back.x, p.x, 1.5);
  EXPECT_NEAR(back.y, p.y, 1.5);
  b.frame();
  std::string latitude = cString(formatLatitude(tapped.latitude, b.app->preferences.latLngFormat));
  EXPECT_TRUE(b.drew(latitude)) << latitude << " in " << b.glyphText;
  b.screenshot("FlyScreenCoordinateCallout.png");
  DrawPoint balloon = b.where(latitude);
  ASSERT_GE(balloon.x, 0);
  ASSERT_TRUE(b.tapFor(balloon.x, balloon.y, [&] { return b.fly()->readout.shown == 0; }));

  struct RowCase {
    u32 panel;
    std::function<i32()> count;
    u32 panelAfter;
  };
  const RowCase rows[] = {
      {FlyPanelGeofenceRow, [&] { return b.app->geofence.vertexCount; }, FlyPanelGeofenceRow},
      {FlyPanelTransectRow, [&] { return b.app->transectRegion.vertexCount; }, FlyPanelTransectRow},
      {FlyPanelWaypointsRow, [&] { return b.app->missionEditor.waypointCount; }, FlyPanelWaypointsRow},
      {FlyPanelHomeCallout, [&] { return (i32)b.fly()->openPanel; }, FlyPanelNone},
  };
  for (const RowCase& row : rows) {
    b.fly()->openPanel = row.panel;
    b.frame();
    i32 before = row.count();
    // Away from the middle, where the previous edit drew its marker.
    DrawPoint at = {p.x + 60 * (f32)(row.panel % 5), p.y - 40};
    ASSERT_TRUE(b.tapFor(at.x, at.y, [&] { return row.count() != before; })) << row.panel;
    EXPECT_EQ(b.fly()->openPanel, row.panelAfter) << row.panel;
    EXPECT_EQ(b.fly()->readout.shown, 0u) << row.panel;
  }
  EXPECT_EQ(b.app->geofence.vertexCount, 1);
  EXPECT_FALSE(isEditHistoryEmpty(&b.app->geofence.undo));
  EXPECT_EQ(b.app->transectRegion.vertexCount, 1);
  EXPECT_EQ(b.app->missionEditor.waypointCount, 1);
}

// A tap just under the top bar: the callout hangs below the point, every
// line of it inside the map, at each window size; one lower down keeps it
// above the point. The map's line on tiles it could not get stays readable
// beside the callout, below it when the callout hangs over its place.
TEST(MapTaps, TheCoordinateCalloutHangsBelowATapUnderTheTopBar) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  const std::string notice = "Failed to download: no route to the tile server";
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{800, 500}}) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(b.resizeWindow(w, h));
    b.frames(2);
    recordTileFailure(makeString(notice.c_str()), TileRef{}, &b.app->tileMaps);
    const DrawRect map = b.app->flyScreenMapView.screenRect;
    for (f32 below : {0.5f, 6.0f}) {
      b.fly()->readout.shown = 0;
      f32 x = (map.left + map.right) / 2, y = map.top - below * b.app->uiMetrics.lineHeight;
      ASSERT_TRUE(b.tapFor(x, y, [&] { return b.fly()->readout.shown == 1; })) << size;
      b.frames(2);
      LngLat tapped = mapPointToLngLat(b.fly()->readout.position);
      std::string latitude = cString(formatLatitude(tapped.latitude, b.app->preferences.latLngFormat));
      std::string longitude = cString(formatLongitude(tapped.longitude, b.app->preferences.latLngFormat));
      EXPECT_TRUE(b.drew(latitude)) << size << " " << below << ": " << latitude << " in " << b.glyphText;
      const DrawnBoxLog& log = *b.drawnLog;
      bool found = false;
      for (u32 i = 0; i < log.count; ++i) {
        if (b.drawnText(log.boxes[i]) != latitude + "\n" + longitude) continue;
        found = true;
        const DrawRect& text = log.boxes[i].bounds;
        EXPECT_LE(text.top, map.top) << size << " " << below;
        // Above the point when there is room, below it under the bar.
        if (below > 5) EXPECT_GT(text.bottom, y) << size;
        else EXPECT_LT(text.top, y) << size;
      }
      EXPECT_TRUE(found) << size << " " << below;
      recordTileFailure(makeString(notice.c_str()), TileRef{}, &b.app->tileMaps);
      b.frames(2);
      // The newest line shows: ours, or a tile the program itself failed to get.
      EXPECT_TRUE(b.drew("Failed to download:")) << size << " " << below << ": " << b.glyphText;
      EXPECT_EQ(b.unreadableTexts(), "") << size << " " << below;
      b.screenshot(("FlyScreenCalloutUnderTheBar" + size + "-" + std::to_string((int)below) + ".png").c_str());
    }
  }
}

TEST(MapTaps, GeofenceAtNinetyEightTakesTwoOfFiveTapsEachUndoable) {
  std::unique_ptr<AurexGeofence, decltype(&free)> geofence((AurexGeofence*)calloc(1, sizeof(AurexGeofence)), free);
  for (i32 i = 0; i < 98; ++i) addTappedGeofenceVertex(geofence.get(), MapPoint{0.1 + i * 1e-6, 0.2});
  u64 head = geofence->undo.head;
  for (i32 i = 0; i < 5; ++i) addTappedGeofenceVertex(geofence.get(), MapPoint{0.3, 0.2 + i * 1e-6});
  EXPECT_EQ(geofence->vertexCount, 100);
  EXPECT_GT(geofence->undo.head, head);
  undoEdit(geofence.get());
  EXPECT_EQ(geofence->vertexCount, 99);
  undoEdit(geofence.get());
  EXPECT_EQ(geofence->vertexCount, 98);
}

TEST(MapTaps, WaypointAltitudeFollowsTheSnapSettings) {
  struct Case {
    u32 mode;
    bool groundKnown;
    f32 ground, reference;
    f64 expected;
  };
  // 30 m above ground, 50 m above takeoff.
  const Case cases[] = {
      {2, true, 90, 100, 50},           // 30 + (90 - 100) = 20, raised to 50
      {0, true, 90, 100, 20},           // the ground below the reference
      {0, false, 0, 100, 30},           // ground unknown: the snap altitude alone
      {0, true, 90, -32768, 30},        // reference unknown
      {1, true, 300, 100, 50},          // above takeoff only
      {2, true, 200, 100, 130},         // 30 + 100 stays above 50
  };
  Preferences p = defaultPreferences();
  p.waypointSnapAltitudeAboveGroundLevelM = 30;
  p.waypointSnapAltitudeAboveTakeoffLocationM = 50;
  for (const Case& c : cases) {
    p.waypointSnapAltitudeMode = c.mode;
    EXPECT_DOUBLE_EQ(tappedWaypointAltitude(&p, c.groundKnown, c.ground, c.reference), c.expected)
        << c.mode << " " << c.ground << " " << c.reference;
  }
}

TEST(FlyScreen, ScaleBarSteps) {
  struct Case {
    f64 metres;
    u32 units;
    const char* unit;
    i64 power;
  };
  const Case cases[] = {
      {240, 0, "m", 100},            // 2 m a pixel at text size 20: above 55, not above 550
      {5, 0, "m", 1},                // the integer mean of 1 and 10 is 5
      {5.5, 1, "m", 10},
      {0.2, 0, "mm", 100},          // 200 mm
      {499.9, 0, "m", 100},
      {500, 0, "km", 1},
      {0.1, 2, "in", 1},
      {240, 3, "ft", 1000},
      {804.672, 4, "mi", 1},
      {1e12, 0, "km", 1000000000},   // past the last step
  };
  for (const Case& c : cases) {
    ScaleBarStep s = chooseScaleBarStep(c.metres, c.units);
    ASSERT_EQ(s.valid, 1u) << c.metres;
    EXPECT_STREQ(s.unit, c.unit) << c.metres;
    EXPECT_EQ(s.power, c.power) << c.metres;
  }
  // A view at scale 0 gives an infinite length; nothing is drawn.
  for (f64 bad : {0.0, -1.0, (f64)INFINITY, (f64)NAN}) EXPECT_EQ(chooseScaleBarStep(bad, 0).valid, 0u) << bad;
}

TEST(StatusMessages, SensorNamesAndAges) {
  EXPECT_EQ(std::string(cString(sensorErrorText(0))), "Gyro Error");
  EXPECT_EQ(std::string(cString(sensorErrorText(28))), "Prearm Check Failure");
  EXPECT_EQ(std::string(cString(sensorErrorText(31))), "Sensor Bit 31 Error");
  EXPECT_EQ(std::string(cString(sensorErrorText(33))), "Open Drone ID System Error");
  EXPECT_EQ(std::string(cString(sensorErrorText(34))), "Sensor Bit 34 Error");
  EXPECT_EQ(std::string(cString(sensorErrorText(63))), "Sensor Bit 63 Error");
  // 13:45:10.000 UTC on some day, local time one hour ahead.
  const i64 utc = (i64)150000 * 86400000 + (13 * 3600 + 45 * 60 + 10) * 1000ll, offset = 3600000;
  struct Case {
    i64 age;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 s ago"},          {400000, "0 s ago"},        {500000, "1 s ago"},
      {59600000, "60 s ago"},  {60000000, "60 s ago"},     {61000000, "14:44:09"},
      {3600000000, "13:45:10"}, {-5000000, "0 s ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(cString(statusTextAgeText(c.age, utc, offset))), c.text) << c.age;
}

TEST(StatusMessages, FailingSensorsThenTextsNewestFirstInAScrollingPanel) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  VehicleState* v = &b.app->drone.vehicle;
  b.fly()->openPanel = FlyPanelStatusMessages;
  b.frames(2);
  // Empty: an area one panel tall.
  f64 rows = (b.app->flyScreenMapView.screenRect.top - b.app->flyScreenMapView.screenRect.bottom) /
             b.app->uiMetrics.rowHeight;
  EXPECT_NEAR(b.fly()->statusListBottom, -rows, 1.5);
  v->sensorsPresent = v->sensorsEnabled = (1ull << 31) | (1ull << 5) | (1ull << 40);
  v->sensorsHealth = 1ull << 5;
  u64 now = (u64)getMicrosecondsSinceStart();
  const char* texts[] = {"older text", "newer text \xff\xfe broken", "PreArm: Compass not calibrated"};
  for (i32 i = 0; i < 3; ++i) {
    u8 chunk[50] = {};
    memcpy(chunk, texts[i], strlen(texts[i]));
    appendStatusTextChunk(0x0101, 0, 0, 4, chunk, &v->statusTexts, now - (u64)(3 - i) * 1000000);
  }
  b.frame();
  EXPECT_TRUE(b.drew("Sensor Bit 31 Error"));
  EXPECT_TRUE(b.drew("Sensor Bit 40 Error"));
  EXPECT_FALSE(b.drew("GPS Error"));
  EXPECT_TRUE(b.drew("PreArm: Compass not calibrated"));
  EXPECT_TRUE(b.drew("older text"));
  size_t newest = b.glyphText.find("PreArm:"), oldest = b.glyphText.find("oldertext");
  EXPECT_LT(newest, oldest);
  b.screenshot("FlyScreenStatusMessages720.png");
  // Eight texts a second for a while: the ring wraps, the panel keeps drawing.
  for (i32 i = 0; i < 300; ++i) {
    u8 chunk[50] = {};
    snprintf((char*)chunk, sizeof chunk, "burst %d", i);
    appendStatusTextChunk(0x0101, 0, 0, 4, chunk, &v->statusTexts, (u64)getMicrosecondsSinceStart());
  }
  b.frame();
  EXPECT_TRUE(b.drew("burst 299"));
}

TEST(HomePoint, ChainLinkCount) {
  EXPECT_EQ(homeChainLinkCount(100, 30), 3);
  EXPECT_EQ(homeChainLinkCount(0, 30), 0);
  EXPECT_EQ(homeChainLinkCount(NAN, 30), 0);
  EXPECT_EQ(homeChainLinkCount(INFINITY, 30), 0);
}

TEST(HomePoint, TapRefusalsInOrderAndNothingWithoutAPx4) {
  std::unique_ptr<ElevationMapLoader, decltype(&free)> noMaps(
      (ElevationMapLoader*)calloc(1, sizeof(ElevationMapLoader)), free);
  struct Case {
    HomeTapContext context;
    const char* message;  // null: no message
  };
  const ElevationMapLoader* maps = noMaps.get();
  const Case cases[] = {
      {{1, AutopilotPx4, 10000, 1, 0, maps}, "You can't move the home position if the takeoff elevation is unknown"},
      {{1, AutopilotPx4, 120, 1, 0, maps},
       "You can't move the home position to a place you don't have elevation data for"},
      {{1, AutopilotArduPilot, 10000, 1, 0, maps}, nullptr},
      {{0, AutopilotPx4, 10000, 1, 0, maps}, nullptr},  // no autopilot heard within 3 s
  };
  for (const Case& c : cases) {
    FlyScreenState s = {};
    s.openPanel = FlyPanelHomePointRow;
    HomeMoveRequest request = {};
    HomePointFlags flags = {};
    moveHomeOnTap(&s, &c.context, LngLat{AlaskaHomeLongitude, AlaskaHomeLatitude}, &request, &flags, 77);
    EXPECT_EQ(s.openPanel, (u32)FlyPanelHomePointRow);
    EXPECT_EQ(request.state, 0u);
    if (c.message) {
      EXPECT_EQ(std::string(cString(s.homePointMessage)), c.message);
      EXPECT_EQ(s.homePointMessageTime, 77);
    } else {
      EXPECT_EQ(s.homePointMessageTime, 0);
    }
  }
}

namespace {

// A DEM around the fake vehicle: 0.1 degree square at 0.001 degree texels,
// 200 m rising to the east, written by gdal_translate as a GeoTIFF; the
// GeoKeys of a geographic grid in metres are stated by applygeo.
bool writeDem(const std::string& folder, std::string* log) {
  std::filesystem::create_directories(folder);
  return writeGridDem(folder + "/terrain.tif", -147.75, 64.75, 0.001, 100, 100,
                      [](i32 column, i32) { return 200.0 + column; }, log, "Int16");
}

}  // namespace

TEST(HomePoint, OverADemTheIconCalloutsAndTapMoveTheHomeOfThePx4) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  std::string log;
  ASSERT_TRUE(writeDem(b.appPath("Elevation Maps"), &log)) << log;
  b.app->preferences.customElevationDataFile = makeString("terrain.tif");
  ASSERT_TRUE(b.connect({"--udp"}));
  LngLat home = {AlaskaHomeLongitude, AlaskaHomeLatitude};
  ASSERT_TRUE(b.waitFor([&] { return getElevation(&b.app->elevationMaps, &home, -5) != -5; }))
      << cString(b.app->elevationMaps.statusText);
  setViewCenterAndScale(&b.app->flyScreenMapView,
                        DrawPoint64{longitudeToMapX(AlaskaHomeLongitude, 0), latitudeToMapY(AlaskaHomeLatitude)}, 5e6);
  b.frames(2);

  // The home icon, then the first callout, then the row.
  // The drone, drawn above it, stands up and to the right of the home: the
  // icon is tapped on its side away from the drone.
  DrawPoint h = b.onMap(AlaskaHomeLongitude, AlaskaHomeLatitude);
  ASSERT_TRUE(b.quickFor(true, h.x - 8, h.y - 8, [&] { return b.fly()->openPanel == FlyPanelHomeCallout; }));
  b.frame();
  EXPECT_TRUE(b.drew("Click here to begin moving the home point"));
  b.screenshot("FlyScreenHomeCallout.png");
  DrawPoint callout = b.where("Click here to");
  ASSERT_GE(callout.x, 0);
  ASSERT_TRUE(b.quickFor(true, callout.x, callout.y, [&] { return b.fly()->openPanel == FlyPanelHomePointRow; }))
      << "open panel " << b.fly()->openPanel << ", heard "
      << getMicrosecondsSinceStart() - b.app->drone.autopilotHeardTime << " us ago";
  b.frame();
  EXPECT_TRUE(b.drew("Click on the map to move the home point"));
  b.screenshot("FlyScreenHomePointRow.png");

  // A tap outside the DEM is refused for 2 s and the row stays.
  DrawPoint outside = b.onMap(-147.76, AlaskaHomeLatitude);
  ASSERT_TRUE(b.quickFor(true, outside.x, outside.y, [&] { return b.fly()->homePointMessageTime != 0; }));
  b.frame();
  EXPECT_TRUE(b.drew("You can't move the home position to a place you don't have elevation data for"));
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelHomePointRow);
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Click on the map to move the home point"); }, 10));

  // A tap inside moves the home: the fake gets DO_SET_HOME at the tap.
  DrawPoint inside = b.onMap(-147.72, 64.81);
  ASSERT_TRUE(b.quickFor(true, inside.x, inside.y, [&] { return b.fly()->openPanel == FlyPanelNone; }));
  EXPECT_EQ(b.app->drone.px4.homeRequestMode, (u32)HomeRequestAtPoint);
  LngLat target = {b.app->drone.px4.requestedHomeLongitude, b.app->drone.px4.requestedHomeLatitude};
  DrawPoint back = b.onMap(target.longitude, target.latitude);
  EXPECT_NEAR(back.x, inside.x, 1.5);
  EXPECT_NEAR(back.y, inside.y, 1.5);
  auto setHome = [&] {
    std::vector<Json> found;
    for (const Json& p : b.fake.packets(75)) {
      if (field(p, "command") == 179) found.push_back(p);
    }
    return found;
  };
  ASSERT_TRUE(b.waitFor([&] { return !setHome().empty(); }, 30));
  Json command = setHome()[0];
  EXPECT_NEAR((f64)field(command, "x"), target.latitude * 1e7, 0.5);
  EXPECT_NEAR((f64)field(command, "y"), target.longitude * 1e7, 0.5);
  EXPECT_EQ(field(command, "target_system"), 1);

  // Silent for over 3 s: a tap in the row does nothing at all.
  b.fake.command("{\"op\":\"stop\"}");
  ASSERT_TRUE(b.fake.node.next("stopped", &b.fake.cursor));
  // The 3 s pass on the program's clock, moved on, instead of in frames that
  // change nothing. Frames still in flight when it stopped count as heard.
  ASSERT_TRUE(b.waitFor([&] {
    i64 silence = getMicrosecondsSinceStart() - b.app->drone.autopilotHeardTime;
    if (silence > 3100000) return true;
    advanceProgramTime(3100000 - silence + 1000);
    return false;
  }));
  b.app->drone.px4.homeRequestMode = HomeRequestNone;
  b.fly()->openPanel = FlyPanelHomePointRow;
  b.fly()->homePointMessageTime = 0;
  b.frame();
  b.tap(inside.x, inside.y);
  b.frames(3);
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelHomePointRow);
  EXPECT_EQ(b.fly()->homePointMessageTime, 0);
  EXPECT_EQ(b.app->drone.px4.homeRequestMode, (u32)HomeRequestNone);
}

TEST(HomePoint, AnArduPilotHomeCannotBeMoved) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  ASSERT_TRUE(b.connect({"--udp", "--autopilot", "3"}));
  ASSERT_EQ(b.app->drone.vehicle.autopilotKind, (u32)AutopilotArduPilot);
  setViewCenterAndScale(&b.app->flyScreenMapView,
                        DrawPoint64{longitudeToMapX(AlaskaHomeLongitude, 0), latitudeToMapY(AlaskaHomeLatitude)}, 5e6);
  b.frames(2);
  DrawPoint h = b.onMap(AlaskaHomeLongitude, AlaskaHomeLatitude);
  b.tap(h.x, h.y);
  b.frames(2);
  EXPECT_EQ(b.fly()->openPanel, 0u);
  EXPECT_FALSE(b.drew("Click here to"));
  b.fly()->openPanel = FlyPanelHomePointRow;
  b.frame();
  DrawPoint p = b.onMap(-147.72, 64.81);
  b.tap(p.x, p.y);
  b.frames(2);
  EXPECT_EQ(b.fly()->openPanel, (u32)FlyPanelHomePointRow);
  EXPECT_EQ(b.fly()->homePointMessageTime, 0);
  EXPECT_NE(b.app->drone.px4.homeRequestMode, (u32)HomeRequestAtPoint);
}

namespace {

// What each frame drew of the decoder's pictures: the picture count and
// current slot after the update, and the upload handles its quads show.
struct VideoFrame {
  u64 pictures;
  u32 slot;
  std::vector<u32> drawn;
};
std::vector<VideoFrame>* videoFrames = nullptr;

void recordVideoFrame(ScreenBench* bench) {
  ProgramScreenBench::keepGlyphs(bench);
  ProgramScreenBench* b = (ProgramScreenBench*)bench;
  VideoFrame f = {b->app->h264Decoder.pictures, b->app->h264Decoder.textureSlot, {}};
  for (const Textured2dBatch* batch : {&b->ri->mapTextured2d, &b->ri->uiTextured2d}) {
    // Triangles fill the batch from its end.
    for (i32 t = 0; t < batch->triangleCount; ++t) {
      u16 key = batch->keys[Textured2dTriangleCapacity - 1 - t];
      if (key & 1) f.drawn.push_back(key >> 1);
    }
  }
  if (videoFrames) videoFrames->push_back(f);
}

}  // namespace

namespace {

// An ffmpeg-made H.264 stream fed to the program's decoder, as the RTSP
// client hands it its units; the decoder goes with the record.
struct VideoOnScreen {
  FlyBench* b;
  TemporaryFolder folder;
  const PeerStream stream = {"baseline 640x360", 640, 360, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 24, 0};
  std::vector<std::vector<u8>> units;
  explicit VideoOnScreen(FlyBench* bench) : b(bench) {}
  bool start() {
    std::string path = folder.path + "/stream.264";
    if (!makePeerStream(stream, path)) return false;
    units = splitAnnexB(readWholeFile(path));
    // As the program's start makes it.
    createH264Decoder(&b->app->h264Decoder);
    return !units.empty() && b->app->h264Decoder.decoder != nullptr;
  }
  void give(size_t unit) {
    handleH264Unit(Span{units[unit].data(), (i64)units[unit].size()}, &b->app->h264Stream, &b->ri->textureUploads);
  }
  ~VideoOnScreen() {
    if (b->app->h264Decoder.decoder) osDestroyH264Decoder(b->app->h264Decoder.decoder);
    b->app->h264Decoder.decoder = nullptr;
    gH264Decoder = nullptr;
  }
};

}  // namespace

TEST(FlyScreen, APictureTheDecoderGivesInFrameKIsDrawnInFrameKOrTheNext) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  VideoOnScreen video(&b);
  ASSERT_TRUE(video.start());
  const std::vector<std::vector<u8>>& units = video.units;
  std::vector<VideoFrame> frames;
  videoFrames = &frames;
  b.afterScreen = recordVideoFrame;
  // The first half with the video as the inset, the second as the main view.
  for (size_t i = 0; i < units.size(); ++i) {
    if (i == units.size() / 2) b.fly()->mapMinimized = 1;
    video.give(i);
    b.frame();
    if (i == units.size() / 4) b.screenshot("FlyScreenVideoInset.png");
  }
  b.frames(3);
  b.screenshot("FlyScreenVideoMain.png");
  b.afterScreen = ProgramScreenBench::keepGlyphs;
  videoFrames = nullptr;
  u64 given = 0;
  i32 checked = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].pictures == given || frames[k].slot == 0) continue;
    given = frames[k].pictures;
    auto shows = [&](size_t j) {
      return j < frames.size() &&
             std::find(frames[j].drawn.begin(), frames[j].drawn.end(), frames[k].slot) != frames[j].drawn.end();
    };
    EXPECT_TRUE(shows(k) || shows(k + 1)) << "picture " << given << " in frame " << k;
    checked += 1;
  }
  EXPECT_GE(checked, video.stream.frames / 2);
  EXPECT_EQ(b.ri->clearColor, 0xFF000000u);
}

// The hint text is drawn in every frame, by the head-up display or in its
// box, also in the frame in which a camera panel takes the video's place.
TEST(HudWarnings, TheHintTextIsDrawnInEveryFrameWhateverTheViewAndPanel) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  VideoOnScreen video(&b);
  ASSERT_TRUE(video.start());
  for (size_t i = 0; i < video.units.size() && b.app->h264Decoder.textureSlot == 0; ++i) {
    video.give(i);
    b.frame();
  }
  ASSERT_NE(b.app->h264Decoder.textureSlot, 0u);
  VehicleState* v = &b.app->drone.vehicle;
  v->missionStatusText = makeString("Couldn't stop mission. Aborting upload.");
  // Open panel and view at the frame's start: the camera settings panels
  // (20 to 22) bring the map back, the keypad and menu cross (23, 27) give
  // the video the window, the others keep the view.
  const u32 cases[][2] = {{0, 0}, {0, 1}, {20, 1}, {21, 1}, {22, 1}, {20, 0}, {23, 0}, {27, 0}, {23, 1}, {19, 1}};
  for (const auto& c : cases) {
    for (i32 f = 0; f < 2; ++f) {
      v->missionStatusTime = getMicrosecondsSinceStart();
      if (f == 0) b.fly()->openPanel = c[0], b.fly()->mapMinimized = c[1];
      b.frame();
      EXPECT_GE(b.where("Couldn't stop mission.").x, 0) << c[0] << " " << c[1] << " frame " << f;
    }
  }
}

// The texts that end a mission start the vehicle stopped answering, and the
// one for a parameter value it never took, are drawn whole at every size.
TEST(HudWarnings, AnUnansweredMissionStartIsReportedWhole) {
  const i32 sizes[][2] = {{800, 500}, {1280, 720}, {1920, 1080}};
  const char* texts[] = {"Mission upload: no answer from the vehicle", "Mission mode: no answer from the vehicle",
                         "Failed to set MPC_YAW_MODE (not confirmed by the drone)"};
  for (const auto& size : sizes) {
    FlyBench b;
    ASSERT_TRUE(b.openFly(size[0], size[1])) << statusText(b.r);
    VehicleState* v = &b.app->drone.vehicle;
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      v->missionStatusText = makeString(text);
      v->missionStatusTime = getMicrosecondsSinceStart();
      b.frame();
      DrawPoint at = b.where(text);
      EXPECT_GE(at.x, 0) << size[0];
      EXPECT_LT(at.x, size[0]);
    }
    char name[64];
    snprintf(name, sizeof name, "MissionUnanswered%d.png", size[0]);
    b.screenshot(name);
  }
}

namespace {

// Non-finite vertex coordinates the last frame's batches hold.
i32* nonFiniteCount = nullptr;

void countNonFiniteVertices(ScreenBench* bench) {
  ProgramScreenBench::keepGlyphs(bench);
  const RendererInterface* ri = bench->ri;
  i32 bad = 0;
  auto check = [&](f32 v) { bad += !std::isfinite(v); };
  for (const Colored2dBatch* b : {&ri->mapColored2d, &ri->uiColored2d}) {
    for (i32 i = 0; i < b->vertexCount; ++i) {
      check(b->vertices[i].x), check(b->vertices[i].y), check(b->vertices[i].depth);
    }
  }
  for (const Line2dBatch* b : {&ri->mapLine2d, &ri->uiLine2d}) {
    for (i32 i = 0; i < b->vertexCount; ++i) {
      const Line2dVertex& v = b->vertices[i];
      check(v.x), check(v.y), check(v.otherX), check(v.otherY), check(v.depth);
    }
  }
  for (const ColoredRectBatch* b : {&ri->mapColoredRect, &ri->uiColoredRect}) {
    for (i32 i = 0; i < b->vertexCount; ++i) {
      const ColoredRectVertex& v = b->vertices[i];
      check(v.x), check(v.y), check(v.z), check(v.rectX), check(v.rectY), check(v.width), check(v.height);
    }
  }
  // Instanced records fill their arrays from the end downwards.
  for (i32 i = 0; i < ri->mapRectInstances.count && i < ColoredRectInstanceCapacity; ++i) {
    const ColoredRectInstance& r = ri->mapRectInstances.rects[ColoredRectInstanceCapacity - 1 - i];
    check(r.left), check(r.right), check(r.bottom), check(r.top), check(r.z), check(r.width), check(r.height);
  }
  for (i32 i = 0; i < ri->mapOutlinedLines.count && i < OutlinedLineInstanceCapacity; ++i) {
    const OutlinedLineInstance& l = ri->mapOutlinedLines.lines[OutlinedLineInstanceCapacity - 1 - i];
    check(l.ax), check(l.ay), check(l.bx), check(l.by), check(l.depth);
  }
  for (const Textured2dBatch* b : {&ri->mapTextured2d, &ri->markerTextured2d, &ri->uiTextured2d}) {
    for (i32 t = 0; t < b->triangleCount; ++t) {
      for (i32 c = 0; c < 3; ++c) {
        const Textured2dVertex& v = b->vertices[(Textured2dTriangleCapacity - 1 - t) * 3 + c];
        check(v.x), check(v.y), check(v.z), check(v.u), check(v.v);
      }
    }
  }
  for (i32 g = 0; g < ri->sdfText.glyphCount * 4; ++g) {
    const SdfVertex& v = ri->sdfText.vertices[g];
    check(v.x), check(v.y), check(v.z);
  }
  if (nonFiniteCount) *nonFiniteCount += bad;
}

}  // namespace

// "Mark rangefinder" on a handheld's button: a laser marker goes into the
// drawing, and onto the map, where the gimbal's rangefinder ray meets the
// ground: 100 m along a gimbal looking east and 45 degrees down, the point
// PROJ's geodesic puts 70.7 m east of the drone.
TEST(FlyScreen, MarkRangefinderPutsALaserMarkerAtTheGroundPoint) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect({"--udp"}));
  i32 gamepadA = -1;
  for (i32 i = 0; i < ControllerInputCount; ++i) {
    if (std::string(controllerInputNames[i]) == "Gamepad A") gamepadA = i;
  }
  ASSERT_GE(gamepadA, 0);
  b.app->preferences.bindings.markRangefinder = gamepadA;
  bool pressed = false;
  // A MAVLink gimbal camera's rangefinder reading and attitude, fresh in
  // every frame.
  b.beforeFrame = [&] {
    Drone* d = &b.app->drone;
    d->deviceKind = DeviceKindMavlinkGimbal;
    d->mavlinkGimbal.rangefinderCentimetres = 10000;
    d->mavlinkGimbal.rangefinderTime = getMicrosecondsSinceStart();
    d->gimbal.attitude = quaternionFromYawPitchRoll(Pi / 2, -Pi / 4, 0);
    setKeyState(KeyPadA, &b.platform->input.keyboard, pressed);
  };
  b.tick();
  ASSERT_EQ(countKmzMarkers(&b.app->kmzEditor), 0);
  pressed = true;
  b.tick();
  pressed = false;
  ASSERT_TRUE(b.waitFor([&] { return countKmzMarkers(&b.app->kmzEditor) == 1; }, 10));
  b.tick();
  EXPECT_EQ(countKmzMarkers(&b.app->kmzEditor), 1);  // one per press

  const KmzMarker* marker = nullptr;
  for (u32 slot = 0; slot < KmzPoolSize && !marker; ++slot) {
    if (isKmzMarkerUsed(&b.app->kmzEditor, slot)) marker = &b.app->kmzEditor.markers[slot];
  }
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->icon, (u32)KmzIconLaser);
  LngLat at = mapPointToLngLat(marker->position);
  // PROJ's geod: latitude, longitude, azimuth and distance in; the point out.
  std::ostringstream script;
  script.precision(17);
  script << "echo '" << DroneLatitude << " " << DroneLongitude << " 90 " << 100 * std::sqrt(0.5)
         << "' | geod +ellps=WGS84 -f %.12f";
  FILE* pipe = popen(script.str().c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double longitude = 0, latitude = 0;
  ASSERT_EQ(fscanf(pipe, "%lf %lf", &latitude, &longitude), 2);
  pclose(pipe);
  EXPECT_LT(std::sqrt(getSquaredGroundDistance(at, LngLat{longitude, latitude})), 0.5)
      << at.longitude << " " << at.latitude << " geod " << longitude << " " << latitude;

  // Drawn on the map where the marker lies.
  DrawPoint p = b.onMap(at.longitude, at.latitude);
  EXPECT_TRUE(p.x > 0 && p.x < 1920 && p.y > 0 && p.y < 1080) << p.x << " " << p.y;
  b.tick();
  b.screenshot("RangefinderMarker1920.png");
}

TEST(FlyScreen, BadVehicleValuesNeverReachAVertex) {
  FlyBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  i32 bad = 0;
  nonFiniteCount = &bad;
  b.afterScreen = countNonFiniteVertices;
  const f64 nan = NAN, inf = INFINITY;
  struct Values {
    f64 longitude, latitude, offset, relative;
    i32 homeLatitude, homeLongitude;
  };
  const Values table[] = {
      {nan, nan, 0, nan, 0, 0},
      {inf, -inf, 0, inf, INT32_MAX, INT32_MIN},
      {-147.7, 64.8, nan, 10, 647990000, -1477010000},
      {1e308, 90, 0, -1e308, 900000000, 1800000000},
      {-147.7, 64.8, inf, 10, -900000000, -1800000000},
  };
  const u32 panels[] = {0, FlyPanelHomeCallout, FlyPanelHomePointRow, FlyPanelStatusMessages};
  i32 frame = 0;
  for (const Values& values : table) {
    for (u32 panel : panels) {
      for (u32 minimized : {0u, 1u}) {
        i64 now = getMicrosecondsSinceStart();
        Drone* drone = &b.app->drone;
        VehicleState* v = &drone->vehicle;
        v->autopilotSenderIds = 0x0101;
        v->autopilotKind = AutopilotPx4;
        drone->autopilotHeardTime = v->lastMessageTime = now;
        v->positionTime = v->homeTime = v->attitudeTime = now;
        v->position = LngLat{values.longitude, values.latitude};
        v->latitudeOffset = v->longitudeOffset = values.offset;
        v->relativeAltitude = values.relative;
        v->homeLatitude = values.homeLatitude;
        v->homeLongitude = values.homeLongitude;
        v->yaw = (f32)values.relative;
        v->sensorsPresent = v->sensorsEnabled = ~0ull;
        v->sensorsHealth = 0;
        b.app->droneLinkState.takeoffLocation = TakeoffLocation{LngLat{values.longitude, -values.latitude}, 0, 1};
        // Eight texts a second, invalid UTF-8 among them.
        u8 chunk[50] = {0xC3, 0x28, 0xA0, 0xA1, 0xE2, 0x28, 0xA1, 0xF0, 0x90, 0x28, 0xBC, 'x', 0xFF};
        chunk[13] = (u8)('0' + frame % 10);
        appendStatusTextChunk(0x0101, 0, 0, 2, chunk, &v->statusTexts, (u64)now);
        b.fly()->openPanel = panel;
        b.fly()->mapMinimized = minimized;
        b.fly()->readout = MapReadout{1, MapPoint{values.longitude, values.latitude}};
        b.frame();
        frame += 1;
        // An eighth of a second between frames, on the program's clock.
        advanceProgramTime(125000);
        EXPECT_EQ(bad, 0) << values.longitude << " " << values.offset << " panel " << panel;
        bad = 0;
      }
    }
  }
  b.afterScreen = ProgramScreenBench::keepGlyphs;
  nonFiniteCount = nullptr;
  b.frame();
  EXPECT_TRUE(b.onFlyScreen());
  // The map still has a place to show.
  const PanZoomView* view = &b.app->flyScreenMapView;
  EXPECT_TRUE(std::isfinite(view->centre.x) && std::isfinite(view->centre.y) && std::isfinite(view->scale));
}
