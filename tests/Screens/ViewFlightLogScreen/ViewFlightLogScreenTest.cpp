// The flight-log viewer's frame in whole frames of the program: reached from
// the Main Screen, the set-up's pass over the log, playback, the map side's
// own panels and callout, and leaving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Foundation/DisplayUnits.h"
#include "Foundation/GeoCoordinates.h"
#include "Maps/ElevationMaps.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/MavlinkIds.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"

// A log opens playing at 1x from its start with the clock at "0 s", the
// flight's box holding every position; Back leaves for the log list.
TEST(ViewFlightLogScreen, OpensFromTheLogListAndLeaves) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 20);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  EXPECT_EQ(s->initialised, 1u);
  EXPECT_EQ(s->speed, 1);
  EXPECT_EQ(s->playing, 1u);
  EXPECT_EQ(s->selectedEntry, -1);
  EXPECT_NEAR(s->flightBox.south, 46.60, 1e-9);
  EXPECT_NEAR(s->flightBox.north, 46.60 + 0.0004 * 20, 1e-9);
  EXPECT_EQ(s->sampleCount, 21);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("0 s"); }));
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 2; }));
}

namespace {

std::string labelOf(u32 playing, i32 speed) {
  String s = playButtonLabel(playing, speed);
  return std::string((const char*)s.text, s.length);
}

}  // namespace

// The play button's label and next speed: "Play" when paused or at 100x,
// else "FF @x" with the next speed of 1, 3, 10, 30, 100.
TEST(ViewFlightLogScreen, PlayButtonSteps) {
  struct Case {
    u32 playing;
    i32 speed;
    const char* label;
    i32 next;
  } cases[] = {{0, 1, "Play", 1},    {0, 100, "Play", 1},   {1, 1, "FF 3x", 3}, {1, 3, "FF 10x", 10},
               {1, 10, "FF 30x", 30}, {1, 30, "FF 100x", 100}, {1, 100, "Play", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(labelOf(c.playing, c.speed), c.label) << c.playing << " " << c.speed;
    EXPECT_EQ(nextPlaybackSpeed(c.playing, c.speed), c.next) << c.playing << " " << c.speed;
  }
}

// From a pause the play button gives 1, 3, 10, 30 and 100x and then 1x
// again, each press re-anchoring the clock where the replay stands; playing
// past the last entry stops at the end time; Restart pauses at the start with
// a fresh replay and does not frame the map again.
TEST(ViewFlightLogScreen, PlaybackSpeedsEndAndRestart) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 600);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  const FlightLogIndex* index = &b.list()->index;
  ASSERT_TRUE(b.openMenuBar());
  b.screenshot("ViewFlightLogMenuBar.png");
  EXPECT_TRUE(b.drew("Entries") && b.drew("Parameters") && b.drew("Side View") && b.drew("Restart"));
  EXPECT_FALSE(b.drew("Plot") || b.drew("Compass CAl")) << "developer mode is off";
  ASSERT_TRUE(b.clickText("Pause", [&] { return s->playing == 0; }));
  const char* labels[] = {"Play", "FF 3x", "FF 10x", "FF 30x", "FF 100x", "Play"};
  i32 speeds[] = {1, 3, 10, 30, 100, 1};
  for (u32 i = 0; i < 6; ++i) {
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(labels[i]); })) << labels[i];
    i64 before = s->targetTime;
    ASSERT_TRUE(b.clickText(labels[i], [&] { return s->speed == speeds[i] && s->playing == 1; })) << labels[i];
    EXPECT_GE(s->playStartLogTime, before);
    EXPECT_LT(s->targetTime - before, 100 * 1000) << "no jump at " << labels[i];
  }
  // To the end at 100x: 600 s of log in about 6 s.
  ASSERT_TRUE(b.clickText("FF 3x", [&] { return s->speed == 3; }));
  ASSERT_TRUE(b.clickText("FF 10x", [&] { return s->speed == 10; }));
  ASSERT_TRUE(b.clickText("FF 30x", [&] { return s->speed == 30; }));
  ASSERT_TRUE(b.clickText("FF 100x", [&] { return s->speed == 100; }));
  ASSERT_TRUE(b.framesUntil([&] { return s->playing == 0; }, 4000));
  EXPECT_EQ(s->targetTime, index->endTime);
  EXPECT_EQ(s->cursor, index->entryCount);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("10 min 0 s"); }));
  // Play at the end plays nothing.
  ASSERT_TRUE(b.clickText("Play", [&] { return true; }));
  b.frames(2);
  EXPECT_EQ(s->playing, 0u);
  // Pan the map, then Restart: a fresh replay at the start, the view kept.
  DrawPoint64 centre = {s->mapView.centre.x + 1e-5, s->mapView.centre.y};
  s->mapView.centre = centre;
  ASSERT_TRUE(b.clickText("Restart", [&] { return s->targetTime == index->startTime; }));
  EXPECT_EQ(s->playing, 0u);
  // Only the entries at the start time are fed again.
  ASSERT_GT(s->cursor, 0);
  EXPECT_EQ(flightLogEntryTime(index, s->cursor - 1), index->startTime);
  EXPECT_EQ(b.list()->replay.positionEntryCount, 1u);
  b.frames(2);
  EXPECT_NEAR(s->mapView.centre.x, centre.x, 1e-9) << "framed only once";
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("0 s"); }));
}

// Opening frames the whole flight; Entries and its Back return to the map
// with the menu bar; with Developer mode the bar has "Plot" and "Compass CAl".
TEST(ViewFlightLogScreen, FramesTheFlightAndOpensPages) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 30, 46.60, 7.44);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes, 1920, 1080)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  b.frames(3);
  const WorldBox& seen = s->mapView.visibleBounds;
  EXPECT_LE(seen.left, longitudeToMapX(7.44, 0));
  EXPECT_GE(seen.right, longitudeToMapX(7.44, 0));
  EXPECT_LE(seen.bottom, latitudeToMapY(46.60));
  EXPECT_GE(seen.top, latitudeToMapY(46.60 + 0.0004 * 30));
  // A track along one meridian is framed, not shown on the whole world.
  EXPECT_LT(seen.top - seen.bottom, 4 * (latitudeToMapY(46.60 + 0.0004 * 30) - latitudeToMapY(46.60)));
  // Both ends of the track show between the top bar and the telemetry row.
  f64 x = longitudeToMapX(7.44, s->mapView.centre.x);
  DrawPoint south = worldToScreen(DrawPoint64{x, latitudeToMapY(46.60)}, &s->mapView);
  DrawPoint north = worldToScreen(DrawPoint64{x, latitudeToMapY(46.60 + 0.0004 * 30)}, &s->mapView);
  const UiMetrics& m = b.app->uiMetrics;
  EXPECT_GT(south.y, b.where("H.Spd").y + m.rowHeight / 2);
  EXPECT_LT(north.y, b.ri->windowRect.top - m.doubleRowHeight);
  b.screenshot("ViewFlightLogMap1920.png");
  ASSERT_TRUE(b.openMenuBar());
  ASSERT_TRUE(b.clickText("Entries", [&] { return s->mode == ViewLogModeEntries; }));
  EXPECT_EQ(s->playing, 0u);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return s->mode == ViewLogModeMenuBar; }));
  EXPECT_TRUE(b.inViewer());
  b.app->preferences.developerMode = 1;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Plot") && b.drew("Compass CAl"); }));
  ASSERT_TRUE(b.clickText("Side View", [&] { return s->mode == ViewLogModeSideView; }));
  b.frames(2);
  b.screenshot("ViewFlightLogSideView1920.png");
}

namespace {

// The box of a text the last frame drew, or an empty one.
DrawnBox drawnBoxOf(const ViewLogBench& b, const std::string& text) {
  for (u32 i = 0; i < b.drawnLog->count; ++i) {
    if (b.drawnLog->boxes[i].kind == DrawnBoxText && b.drawnText(b.drawnLog->boxes[i]) == text) {
      return b.drawnLog->boxes[i];
    }
  }
  return DrawnBox{};
}

// The smallest button the last frame tested whose shape holds the point.
DrawRect buttonAt(const ViewLogBench& b, DrawPoint p) {
  DrawRect best = {};
  for (u32 i = 0; i < b.hitLog.count; ++i) {
    const DrawRect& r = b.hitLog.shapes[i];
    bool holds = r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top;
    bool smaller = (r.right - r.left) * (r.top - r.bottom) < (best.right - best.left) * (best.top - best.bottom);
    if (holds && (best.right == best.left || smaller)) best = r;
  }
  return best;
}

}  // namespace

// An hour and more into a flight, in the side view: the clock's time keeps
// to one line where the bar has room, a margin from the battery's text,
// and the distance label at the profile's end stays inside the profile.
TEST(ViewFlightLogScreen, TopBarAndSideViewTextsKeepApart) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 3700);
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    ViewLogBench b;
    ASSERT_TRUE(b.openViewer(log.bytes, size.first, size.second)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    const FlightLogIndex* index = &b.list()->index;
    s->playing = 0;
    s->targetTime = index->endTime;
    ASSERT_TRUE(b.framesUntil([&] { return s->cursor == index->entryCount; }));
    b.list()->replay.drone.vehicle.batteryRemaining = 100;
    s->mode = ViewLogModeSideView;
    const std::string clock = "1 hr 1 min 40 s";
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(clock) && drawnBoxOf(b, "100%").textLength; }));
    b.frames(2);
    const UiMetrics& m = b.app->uiMetrics;
    // On a narrow bar the seconds take a line of their own.
    DrawnBox time = drawnBoxOf(b, size.first >= 1280 ? clock : "1 hr 1 min\n40 s"), battery = drawnBoxOf(b, "100%");
    EXPECT_TRUE(b.drew("DISCONNECTED")) << "whole";
    EXPECT_LT(battery.bounds.right + 0.5f * m.margin, time.bounds.left) << "the battery runs into the time";
    // Whatever its text needs, the battery's button keeps off the clock's.
    DrawRect batteryButton = buttonAt(b, rectCenter(battery.room)), clockButton = buttonAt(b, rectCenter(time.bounds));
    EXPECT_LE(batteryButton.right + 0.5f * m.margin, clockButton.left);
    if (size.first >= 1280) {
      EXPECT_LT(time.bounds.top - time.bounds.bottom, 1.5f * m.lineHeight) << "one line";
    }
    EXPECT_EQ(b.unreadableTexts(), "");
    std::string name = "ViewFlightLogSideViewHour" + std::to_string(size.first) + "x" + std::to_string(size.second) +
                       ".png";
    b.screenshot(name.c_str());
  }
}

// The readouts along the bottom keep every value whole: in a narrow window
// the altitude with its height above the terrain takes the room the shorter
// readouts leave, instead of ending in "…".
TEST(ViewFlightLogScreen, BottomReadoutsWholeInEveryWindow) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 20);
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    std::string at = std::to_string(size.first) + "x" + std::to_string(size.second);
    ViewLogBench b;
    ASSERT_TRUE(b.openViewer(log.bytes, size.first, size.second)) << statusText(b.r);
    b.state()->playing = 0;
    // The replay's own settings: feet and miles per hour.
    const std::string altitude = "Alt: 0.0 ft (162.4 ft AGL)";
    ASSERT_TRUE(b.framesUntil([&] { return drawnBoxOf(b, altitude).textLength > 0; })) << at << ": " << b.glyphText;
    b.frames(2);
    for (const char* text : {"H.Spd: 0 mph", "V.Spd: 0 mph", "Dist: --", altitude.c_str()}) {
      DrawnBox box = drawnBoxOf(b, text);
      ASSERT_GT(box.textLength, 0u) << at << ": " << text;
      EXPECT_FALSE(box.shortened) << at << ": " << text;
      EXPECT_LE(box.room.left, box.bounds.left + 1) << at << ": " << text;
      EXPECT_GE(box.room.right, box.bounds.right - 1) << at << ": " << text;
    }
    EXPECT_EQ(b.unreadableTexts(), "") << at;
    b.screenshot(("ViewFlightLogReadouts" + at + ".png").c_str());
  }
}

// The playback clock shows itself as the menu bar's handle: three white bars
// at its left end, drawn over the bar where no text lies, and a tap on them
// opens the menu. The side view, opened from the menu bar, goes back to it;
// Back from there leaves the viewer.
TEST(ViewFlightLogScreen, TheMenuHasAHandleAndTheSideViewGoesBackToIt) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 20);
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    ViewLogBench b;
    ASSERT_TRUE(b.openViewer(log.bytes, size.first, size.second)) << statusText(b.r);
    ViewFlightLogScreenState* s = b.state();
    s->playing = 0;
    ASSERT_TRUE(b.framesUntil([&] { return drawnBoxOf(b, "0 s").textLength > 0; }));
    b.frames(2);
    const UiMetrics& m = b.app->uiMetrics;
    DrawRect clock = buttonAt(b, rectCenter(drawnBoxOf(b, "0 s").bounds));
    ASSERT_GT(clock.right - clock.left, 0);
    // White rows in the clock's left end, counted in runs from the top.
    std::vector<u8> p = b.pixels();
    const i32 width = b.ri->windowWidth;
    i32 runs = 0;
    bool inRun = false;
    const f32 middle = (clock.bottom + clock.top) / 2;
    for (i32 y = (i32)(middle + 0.6f * m.lineHeight); y > (i32)(middle - 0.6f * m.lineHeight); --y) {
      bool white = false;
      for (i32 x = (i32)(clock.left + 1.2f * m.margin); x < (i32)(clock.left + m.margin + 0.5f * m.lineHeight); ++x) {
        const u8* c = &p[4 * ((size_t)y * width + x)];
        white |= c[0] > 230 && c[1] > 230 && c[2] > 230;
      }
      if (white && !inRun) runs += 1;
      inRun = white;
    }
    EXPECT_EQ(runs, 3) << "the handle's bars";
    EXPECT_TRUE(b.drew("DISCONNECTED")) << "whole";
    EXPECT_LT(drawnBoxOf(b, "0 s").bounds.left, clock.right);
    ASSERT_TRUE(b.tapFor(clock.left + m.margin + 0.3f * m.lineHeight, middle,
                         [&] { return s->mode == ViewLogModeMenuBar; }));
    b.frames(2);
    EXPECT_EQ(b.unreadableTexts(), "");
    std::string name = "ViewFlightLogHandle" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
    b.screenshot(name.c_str());
    ASSERT_TRUE(b.clickText("Side View", [&] { return s->mode == ViewLogModeSideView; }));
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.framesUntil([&] { return s->mode == ViewLogModeMenuBar; }));
    b.frames(2);
    EXPECT_TRUE(b.inViewer());
    EXPECT_TRUE(b.drew("Side View"));
    b.pressAndRelease(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 2; }));
  }
}

// The viewer's own panels at 800 x 500: the Aurex row with its details and
// the sensor and status list.
TEST(ViewFlightLogScreen, AurexRowAndSensorList) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 10);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  s->mode = ViewLogModeAurexRow;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Details"); }));
  ASSERT_TRUE(b.clickText("Details", [&] { return s->mode == ViewLogModeAurexDetails; }));
  b.frames(2);
  b.screenshot("ViewFlightLogAurexDetails.png");
  VehicleState* v = &b.list()->replay.drone.vehicle;
  s->mode = ViewLogModeSensorList;
  s->playing = 0;
  v->sensorsPresent = v->sensorsEnabled = 1ull << 31;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Sensor Bit 31 Error"); }));
  // A short list starts at the panel's top, under the bars, in its first frame.
  f32 height = b.ri->windowRect.top - b.ri->windowRect.bottom;
  EXPECT_GT(b.where("Sensor Bit 31 Error").y, 0.7f * height);
  EXPECT_EQ(b.unreadableTexts(), "");
  b.screenshot("ViewFlightLogSensorList.png");
}

// The strobe's icon button joins the top bar's status widgets while its last
// replayed status is younger than 10 s of replay time.
TEST(ViewFlightLogScreen, StrobeIconWhileItsStatusIsFresh) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 10);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  s->playing = 0;
  b.frames(2);
  f32 alone = b.where("0%").x;
  ASSERT_GT(alone, 0);
  StrobeState* strobe = &b.list()->replay.drone.payload.strobeState;
  i64 replayNow = (s->targetTime - b.list()->index.baseTime) * 1000;
  strobe->lastStatusTime = replayNow - 9999999;
  b.frames(2);
  EXPECT_LT(b.where("0%").x, alone - 10) << "the strobe's button takes a slot";
  b.screenshot("ViewFlightLogStrobe.png");
  strobe->lastStatusTime = replayNow - 10000000;
  b.frames(2);
  EXPECT_EQ(b.where("0%").x, alone);
}

// A tap on the map shows the point's latitude and longitude; over a GeoTIFF
// made by gdal_create (one height everywhere), also the terrain's height
// there above mean sea level. A tap on the callout closes it.
TEST(ViewFlightLogScreen, TappedPointCalloutWithAndWithoutTerrain) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 10);
  ViewLogBench b;
  std::filesystem::create_directories(b.appPath("Elevation Maps"));
  std::string tif = b.appPath("Elevation Maps/terrain.tif");
  std::string make = "gdal_create -q -of GTiff -outsize 64 64 -bands 1 -ot Int16 -burn 1234 -a_srs EPSG:4326 "
                     "-a_ullr 7.3 46.7 7.6 46.5 '" + tif + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  s->playing = 0;
  const u32 units = b.app->preferences.units;
  std::string height = std::string(cString(formatAltitude(1234, units))) + " MSL";
  auto tapMap = [&] {
    return b.tapFor(200, 200, [&] { return s->tappedPointShown == 1; });
  };

  // No elevation map: latitude and longitude only.
  ASSERT_TRUE(tapMap());
  LngLat at = mapPointToLngLat(s->tappedPoint);
  std::string latitude = cString(formatLatitude(at.latitude, b.app->preferences.latLngFormat));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(latitude); })) << latitude;
  EXPECT_FALSE(b.drew("MSL"));
  b.screenshot("ViewFlightLogCallout.png");
  DrawPoint callout = b.where(latitude);
  ASSERT_TRUE(b.tapFor(callout.x, callout.y, [&] { return s->tappedPointShown == 0; })) << "the callout closes";

  // The GeoTIFF as the custom elevation map: its height under the point.
  b.app->preferences.customElevationDataFile = makeString("terrain.tif");
  ASSERT_TRUE(b.framesUntil([&] { return getElevation(&b.app->elevationMaps, &at, -32768) != -32768; }))
      << cString(b.app->elevationMaps.statusText);
  EXPECT_EQ(getElevation(&b.app->elevationMaps, &at, -32768), 1234);
  ASSERT_TRUE(tapMap());
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(height); })) << height;
  EXPECT_EQ(b.unreadableTexts(), "");
  b.screenshot("ViewFlightLogCalloutTerrain.png");
}

// "View" has the log job count the log in its brief pass; the viewer takes
// those counts, and they are what its own pass over the log gives: samples,
// the flight's box, every message key, the first Aurex count, the distance
// and the autopilot, over datagrams, positions, a verdict and a gap of
// half an hour.
TEST(ViewFlightLogScreen, TheJobsCountsAreTheViewersOwnPass) {
  LogWriter log;
  log.header(ViewLogStart);
  std::vector<u8> quadrotor(9, 0);
  quadrotor[4] = 2;   // a quadrotor
  quadrotor[5] = 12;  // flown by PX4
  std::vector<u8> heartbeat = makeFrame(2, 0, 1 << 8 | 1, HeartbeatId, quadrotor);
  std::vector<u8> version(78, 0);
  version[0] = 0x04;  // a capability bit
  std::vector<u8> identity = makeFrame(2, 1, 1 << 8 | 1, AutopilotVersionId, version);
  std::vector<u8> both = heartbeat;
  both.insert(both.end(), identity.begin(), identity.end());
  log.entry(ViewLogStart + 10, FlightLogIncomingMavlink, both.data(), both.size());
  for (i32 i = 0; i < 30; ++i) {
    i64 t = ViewLogStart + 1000 * i + (i >= 20 ? 1800000 : 0);
    std::vector<u8> position(28, 0);
    i32 relative = 1000 * i;
    memcpy(&position[16], &relative, 4);
    std::vector<u8> frame = makeFrame(2, (u8)i, 1 << 8 | 1, GlobalPositionIntId, position);
    log.entry(t + 1, FlightLogIncomingMavlink, frame.data(), frame.size());
    log.position(t + 2, 46.60 + 0.0004 * i, 7.44 - 0.0003 * i, 10.0f + (f32)i);
  }
  u8 verdict[18] = {};
  log.entry(ViewLogStart + 2000000, FlightLogEdit, verdict, sizeof verdict);
  u8 unknown[3] = {1, 2, 3};
  log.entry(ViewLogStart + 2000001, 77, unknown, sizeof unknown);
  ViewLogBench b;
  writeWholeFile(b.appPath("Flight Logs/" + b.logName), log.bytes);
  ASSERT_TRUE(b.openProgram(800, 500)) << statusText(b.r);
  FlightLogList* list = b.list();
  // The list's brief of the log is done first, so that "View" reads it anew.
  ASSERT_TRUE(b.clickText("FLIGHT LOGS", [&] { return b.ui->depth == 2; }));
  ASSERT_TRUE(b.framesUntil([&] { return list->briefSlotsUsed != 0 && list->logRead == nullptr; }));
  ASSERT_TRUE(b.clickText(b.logName, [&] { return b.drew("View"); }));
  auto open = [&] { return b.inViewer() && b.state()->initialised == 1; };
  ASSERT_TRUE(b.clickText("View", open) || b.framesUntil(open));
  ASSERT_EQ(list->viewCountsReady, 1u) << "the job counted the viewed log";
  const ViewFlightLogScreenState* s = b.state();

  HeapRecord<ViewFlightLogScreenState> own;
  HeapRecord<FlightLogReplay> replay;
  HeapRecord<FlightLogViewCounts> counts;
  countFlightLog(own.get(), replay.get(), &list->index, makeString(b.logName.c_str()), counts.get());
  EXPECT_EQ(s->sampleCount, 30);
  EXPECT_EQ(s->sampleCount, own->sampleCount);
  EXPECT_EQ(memcmp(s->sampleStepDistances, own->sampleStepDistances, sizeof s->sampleStepDistances), 0);
  EXPECT_EQ(memcmp(s->sampleAltitudes, own->sampleAltitudes, sizeof s->sampleAltitudes), 0);
  EXPECT_EQ(memcmp(s->sampleHeightsAboveGround, own->sampleHeightsAboveGround, sizeof s->sampleHeightsAboveGround),
            0);
  EXPECT_EQ(memcmp(s->sampleDroppingBits, own->sampleDroppingBits, sizeof s->sampleDroppingBits), 0);
  EXPECT_EQ(memcmp(&s->flightBox, &own->flightBox, sizeof s->flightBox), 0);
  EXPECT_EQ(memcmp(&s->filterList.table, &own->filterList.table, sizeof s->filterList.table), 0);
  EXPECT_GE(s->filterList.table.keyCount, 4) << "heartbeat, identity, position datagrams and entry kinds";
  EXPECT_EQ(s->initialSphereCount, own->initialSphereCount);
  EXPECT_EQ(s->totalDistance, own->totalDistance);
  EXPECT_GT(s->totalDistance, 0);
  EXPECT_EQ(s->autopilotSenderId, own->autopilotSenderId);
  EXPECT_EQ(s->autopilotCapabilities, own->autopilotCapabilities);
  EXPECT_EQ(s->autopilotCapabilities, 4u);
}
