// The takeoff-elevation calculator against python's own standard atmosphere,
// its refusals of impossible pressures, and the simulator's settings and
// takeoff map checked against proj's cs2cs (EPSG:4326 to EPSG:3857).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Foundation/DisplayUnits.h"
#include "Network/SocketService.h"
#include "Screens/AppSettings/AppSettingsBench.h"

namespace {

// Runs the command through the shell and returns what it printed to standard output. The exit
// status is dropped and a failed popen gives an empty string, so callers must check for empty
// output before they parse.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, f)) out += buffer;
  pclose(f);
  return out;
}

TEST(CalculateTakeoffElevation, AltitudesBesidePythonsStandardAtmosphere) {
  // python computes the ICAO atmosphere from its physical constants.
  const char* script =
      "import sys\n"
      "T0, L, g, M, R = 288.15, 0.0065, 9.80665, 0.0289644, 8.3144598\n"
      "for q, p in [(1013.25, 1013.25), (1013.25, 1000), (1013.25, 900), (29.92 * 33.8653074866, 1013.25),"
      " (1020, 950)]:\n"
      "    h = T0 / L * ((q / 1013.25) ** (R * L / (g * M)) - (p / 1013.25) ** (R * L / (g * M)))\n"
      "    print(q, p, h)\n";
  // The script goes to the shell inside single quotes, so it must not contain a single quote
  // itself.
  std::string out = runCommand("/usr/bin/python3 -c '" + std::string(script) + "'");
  ASSERT_FALSE(out.empty());
  i32 lines = 0;
  // One printed line per pass. The search for the next start relies on python's print ending every
  // line with a newline.
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    f64 q, p, h;
    ASSERT_EQ(sscanf(out.c_str() + at, "%lf %lf %lf", &q, &p, &h), 3);
    // The two exponents differ in the fourth digit: within half a metre.
    EXPECT_NEAR(indicatedAltitude(q, p), h, 0.5) << q << " " << p;
    at = end + 1;
    lines += 1;
  }
  // Guards against output that stops early: the loop alone would accept fewer pairs than the
  // script holds.
  EXPECT_EQ(lines, 5);
  struct Case {
    f64 pressure;
    const char* shown;
  } const cases[] = {{1013.25, "0.0 m"}, {1000, "110.8 m"}, {900, "988.2 m"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(cString(formatHeight(indicatedAltitude(1013.25, c.pressure), 0.1, UnitsMetricMetresPerSecond)),
                 c.shown);
  }
  // Pressures that cannot be: the old value stays.
  struct Entry {
    const char* text;
    // Decides how the text is read: under 0 and 1 the number is already hectopascals, under 3 it
    // is inches of mercury, so 29.92 becomes about 1013.25.
    u32 units;
    bool taken;
    f64 hectopascals;
  } const entries[] = {
      {"1000", 0, true, 1000},         {"29.92", 3, true, 29.92 * 33.8653074866}, {"0", 0, false, 0},
      {"-5", 0, false, 0},             {"abc", 0, false, 0},                      {"1e999", 0, false, 0},
      {"  950.5", 1, true, 950.5},
  };
  for (const Entry& e : entries) {
    // A marker no entry produces. A refused text must leave it untouched, so 777 coming back shows
    // nothing was written; "1e999" is refused too, being too large for a double.
    f64 value = 777;
    EXPECT_EQ(parseEnteredPressure(makeString(e.text), e.units, &value), e.taken) << e.text;
    EXPECT_DOUBLE_EQ(value, e.taken ? e.hectopascals : 777) << e.text;
  }
}

TEST(CalculateTakeoffElevation, ScreenStoresTheIndicatedAltitude) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  p.units = UnitsMetricMetresPerSecond;
  b.show({SettingsScreen, CalculateTakeoffElevationScreen});
  EXPECT_TRUE(b.drew("1013.25 hPa at sea level"));
  EXPECT_TRUE(b.drew("This device doesn't have a pressure sensor") || b.drew("Pressure (Input)"));
  ASSERT_TRUE(b.enter("Pressure (Input)", "1000"));
  b.frame();
  EXPECT_TRUE(b.drew("110.8 m"));
  // The height must still be the one worked out from 1000 hPa, not from the refused entry or a
  // default.
  ASSERT_TRUE(b.enter("Pressure (Input)", "-20"));  // refused
  b.frame();
  EXPECT_TRUE(b.drew("110.8 m"));
  b.screenshot("CalculateTakeoffElevation.png");
  EXPECT_EQ(b.unreadableTexts(), "");
  ASSERT_TRUE(b.clickText("Set takeoff elevation to indicated altitude",
                          [&] { return b.top() == (ScreenFunction)SettingsScreen; }));
  // The preference holds the unrounded altitude, not the 110.8 shown on screen, hence the tight
  // tolerance.
  EXPECT_NEAR(p.inputtedTakeoffElevationM, indicatedAltitude(1013.25, 1000), 1e-9);

  // In inches of mercury; a measured pressure replaces the entry row.
  p.units = UnitsImperialMilesPerHour;
  b.show({SettingsScreen, CalculateTakeoffElevationScreen});
  ASSERT_TRUE(b.enter("Altimeter Setting", "29.92"));
  // The setting is kept in hectopascals whatever unit it was typed in; only the display goes back
  // to inches.
  EXPECT_DOUBLE_EQ(b.app->altimeterSetting, 29.92 * 33.8653074866);
  b.frame();
  EXPECT_TRUE(b.drew("29.920 inHg at sea level"));
  // Set on the platform while the screen is open, so the next frame has to switch rows without the
  // screen being reopened.
  b.platform->sensorPresence = 1;
  b.platform->airPressureHpa = 990;
  b.frame();
  EXPECT_TRUE(b.drew("Pressure (Measured)"));
  EXPECT_FALSE(b.drew("Pressure (Input)"));
  b.platform->sensorPresence = 0;
  // Leaving keeps the altimeter setting and resets the input pressure.
  b.show({SettingsScreen, CalculateTakeoffElevationScreen});
  EXPECT_TRUE(b.drew("29.920 inHg at sea level"));
  // The scratch memory belongs to the screen on show, so this cast holds only while the takeoff
  // elevation screen is on top. The 1000 typed on the first visit must not come back.
  EXPECT_EQ(((TakeoffElevationScreenState*)b.ui->scratch)->inputPressure, 1013.25);
}

// Map points and their coordinates through cs2cs: the map's normalised
// Web-Mercator units are EPSG:3857 metres over the projection's width.
TEST(SimulatorTakeoff, MapTapsMatchCs2cs) {
  // The equator's length on the projection's sphere, about 40075016.69 m: one whole unit of map x
  // is one turn round the world.
  const f64 Width = 2 * 3.14159265358979323846 * 6378137.0;
  // The first point lies past the map's edge at 0.5, the last close to its corner.
  const f64 points[][2] = {{0.75, 0}, {0, 0}, {-0.41027, 0.19945}, {0.1, -0.3}, {0.49, 0.49}};
  std::string input;
  for (const auto& pt : points) {
    // Brings x into the range from -0.5 up to 0.5, as cs2cs is to get a point on the first turn:
    // 0.75 - floor(1.25) = -0.25.
    f64 x = pt[0] - std::floor(pt[0] + 0.5);
    char line[128];
    snprintf(line, sizeof line, "%.6f %.6f\n", x * Width, pt[1] * Width);
    input += line;
  }
  // The format option makes cs2cs print decimal degrees instead of degrees, minutes and seconds.
  // The quoted END keeps the shell from expanding anything in the input.
  std::string out = runCommand("cs2cs -f %.9f EPSG:3857 EPSG:4326 <<'END'\n" + input + "END\n");
  ASSERT_FALSE(out.empty()) << "cs2cs from proj-bin is needed";
  size_t at = 0;
  for (const auto& pt : points) {
    f64 latitude, longitude, lat, lng;
    // EPSG:4326 puts latitude first. The height that follows on the line is left unread, and the
    // search for the newline skips it.
    ASSERT_EQ(sscanf(out.c_str() + at, "%lf %lf", &lat, &lng), 2) << out;
    at = out.find('\n', at) + 1;
    // Gets the raw x, not the wrapped one sent to cs2cs, so the function has to do its own
    // wrapping.
    mapPointToTakeoff(pt[0], pt[1], &latitude, &longitude);
    // 1e-7 degrees is about a centimetre on the ground.
    EXPECT_NEAR(latitude, lat, 1e-7) << pt[0] << " " << pt[1];
    EXPECT_NEAR(longitude, lng, 1e-7) << pt[0] << " " << pt[1];
  }
  f64 latitude, longitude;
  mapPointToTakeoff(0.75, 0, &latitude, &longitude);
  // Checked without cs2cs: 0.75 wraps to -0.25, and -0.25 * 360 = -90.
  EXPECT_DOUBLE_EQ(longitude, -90);
  EXPECT_DOUBLE_EQ(latitude, 0);
  struct Coordinate {
    f64 value;
    // Web Mercator's square map ends near 85.0511 degrees, so 85.05 fits and 85.06 does not.
    // Longitude is good up to and including 180; NaN and infinity fail both checks.
    bool latitude, longitude;
  } const coordinates[] = {{85.05, true, true}, {85.06, false, true}, {-90, false, true}, {180, false, true},
                           {-180.5, false, false}, {NAN, false, false}, {INFINITY, false, false}};
  for (const Coordinate& c : coordinates) {
    EXPECT_EQ(isPlaceableLatitude(c.value), c.latitude) << c.value;
    EXPECT_EQ(isPlaceableLongitude(c.value), c.longitude) << c.value;
  }
}

TEST(SimulatorTakeoff, SettingsRowsAndTheHelipadOnTheMap) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  // Free ports the system picks: a running program's simulator keeps its own.
  for (u16& port : simulatorPorts) port = 0;
  b.app->simulatorOn = 1;
  b.show({SettingsScreen});
  ASSERT_TRUE(b.tapRow("Simulator settings", [&] { return b.top() == (ScreenFunction)SimulatorSettingsScreen; }));
  b.frames(2);
  EXPECT_TRUE(b.drew("Flying over flat ground at 0 ft MSL: no elevation data at takeoff"));
  EXPECT_FALSE(b.drew("Don't connect this app to the simulator"));
  ASSERT_TRUE(b.enter("Takeoff Latitude", "64.8"));
  ASSERT_TRUE(b.enter("Takeoff Longitude", "-147.7"));
  EXPECT_EQ(p.simulatorTakeoffLatitude, 64.8);
  EXPECT_EQ(p.simulatorTakeoffLongitude, -147.7);
  ASSERT_TRUE(b.enter("Takeoff Latitude", "89"));  // no map can place it
  EXPECT_EQ(p.simulatorTakeoffLatitude, 64.8);
  // Emptied and committed with the keyboard's Enter: the takeoff stays put.
  ASSERT_TRUE(b.enterWithReturnKey("Takeoff Longitude", ""));
  EXPECT_EQ(p.simulatorTakeoffLongitude, -147.7);
  // Shows that the Enter key does commit a valid number, so the unchanged value above came from
  // the refusal and not from a key that did nothing.
  ASSERT_TRUE(b.enterWithReturnKey("Takeoff Longitude", "-147.5"));
  EXPECT_EQ(p.simulatorTakeoffLongitude, -147.5);
  // Back to the longitude that the map check below expects.
  ASSERT_TRUE(b.enter("Takeoff Longitude", "-147.7"));
  ASSERT_TRUE(b.tapRow("Simulate Strobe light", [&] { return p.simulateStrobe == 1; }));
  p.dontConnectThisAppToTheSimulator = 1;
  ASSERT_TRUE(b.reveal("Don't connect this app to the simulator"));
  b.screenshot("SimulatorSettings.png");
  EXPECT_EQ(b.unreadableTexts(), "");
  ASSERT_TRUE(b.tapRow("Set takeoff location",
                       [&] { return b.top() == (ScreenFunction)SelectSimulatorTakeoffLocationScreen; }));
  b.frames(3);
  auto* s = (SelectTakeoffLocationScreenState*)b.ui->scratch;
  // The view's centre goes in as well because a longitude has one x on every turn of the map.
  DrawPoint expected = worldToScreen(DrawPoint64{longitudeToMapX(-147.7, s->view.centre.x), latitudeToMapY(64.8)},
                                     &s->view);
  bool placed = false;
  // Looks for any box other than text whose centre is within two pixels of the takeoff point. It
  // does not check which picture the box holds.
  for (u32 i = 0; i < b.drawnLog->count; ++i) {
    const DrawnBox& box = b.drawnLog->boxes[i];
    if (box.kind == DrawnBoxText) continue;
    f32 cx = (box.bounds.left + box.bounds.right) / 2, cy = (box.bounds.bottom + box.bounds.top) / 2;
    if (std::fabs(cx - expected.x) < 2 && std::fabs(cy - expected.y) < 2) placed = true;
  }
  EXPECT_TRUE(placed) << expected.x << " " << expected.y;
  b.screenshot("SelectSimulatorTakeoffLocation.png");
  // A tap moves it there.
  DrawPoint tap = {0.3f * (f32)b.width, 0.6f * (f32)b.height};
  // Worked out before the click, from the view the tap will land on.
  DrawPoint64 world = screenToWorld(tap, &s->view);
  f64 latitude, longitude;
  mapPointToTakeoff(world.x, world.y, &latitude, &longitude);
  ASSERT_TRUE(b.clickFor(tap.x, tap.y, [&] {
    b.frame();
    return std::fabs(p.simulatorTakeoffLongitude - longitude) < 0.5;
  }));
  EXPECT_NEAR(p.simulatorTakeoffLatitude, latitude, 0.5);
  // Choosing a place must leave the map open.
  EXPECT_EQ(b.top(), (ScreenFunction)SelectSimulatorTakeoffLocationScreen);
}

// Without elevation data the simulator flies over flat ground, and both
// settings screens say so in one line, readable at every window size.
TEST(SimulatorTakeoff, FlatGroundIsNamedOnBothSettingsScreens) {
  // The lowest flat ground, the longest figure.
  const char* line = "Flying over flat ground at -1640 ft MSL: no elevation data at takeoff";
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    AppSettingsBench b;
    ASSERT_TRUE(b.openProgram(size.first, size.second)) << statusText(b.r);
    b.app->preferences.showAltMSLFromInputtedTakeoffElevation = 1;
    // -500 m / 0.3048 is -1640.4 ft, shown as -1640.
    b.app->preferences.inputtedTakeoffElevationM = -500;
    for (u16& port : simulatorPorts) port = 0;
    b.app->simulatorOn = 1;
    // Gives each window size its own screenshots, such as 800x500.png at the end of the name.
    std::string suffix = std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
    b.show({SettingsScreen});
    ASSERT_TRUE(b.reveal(line)) << b.glyphText;
    EXPECT_TRUE(b.drew("Simulator settings"));
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("SimulatorFlatGroundSettings" + suffix).c_str());
    b.show({SettingsScreen, SimulatorSettingsScreen});
    ASSERT_TRUE(b.reveal(line)) << b.glyphText;
    EXPECT_FALSE(b.drew("Elevation server not set"));
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("SimulatorFlatGroundSimulatorSettings" + suffix).c_str());
    // The text alone could be drawn without a flight: these two fields show that the simulated
    // drone ran and took the flat ground.
    EXPECT_EQ(b.app->simulatedDrone.flatGround, 1u);
    EXPECT_NE(b.app->simulatedDrone.lastFrameTime, 0);
    // Closed inside the loop, while the bench that holds the socket still exists.
    closeSocket(&b.app->simulatorSocket);
  }
  // The ports are global and outlive every bench, so they are left at 0 for whatever test runs
  // next.
  for (u16& port : simulatorPorts) port = 0;
}

}  // namespace
