// The Settings Screen in whole frames of the program: reached from the Main
// Screen, its file reports, the telemetry preview, heights and distances in
// the shown units, binding profiles, the device name, relaying and the
// developer-only calculator, with screenshots at two window sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/DisplayUnits.h"
#include "App/ApplicationUpdate.h"
#include "Screens/AppSettings/AppSettingsBench.h"

namespace {

TEST(SettingsScreen, TelemetryPreviewFollowsTheItems) {
  // Zeroed memory leaves all other preferences off. The preview is built from the preferences
  // alone, so no program is opened.
  Preferences* p = (Preferences*)calloc(1, sizeof(Preferences));
  struct Case {
    const char* name;
    u32 on[7];  // H.Spd, V.Spd, %, Lat/Lng, Dist, MSL map, MSL takeoff
    const char* preview;
  } const cases[] = {
      {"all off: the fixed item alone", {0, 0, 0, 0, 0, 0, 0}, "Alt AGL"},
      {"only the two MSL items", {0, 0, 0, 0, 0, 1, 1}, "Alt AGL   MSL   MSL"},
      {"all on", {1, 1, 1, 1, 1, 1, 1}, "H.Spd   V.Spd   %   Lat   Lng   Dist   Alt AGL   MSL   MSL"},
      {"speed first", {1, 0, 0, 0, 0, 0, 0}, "H.Spd   Alt AGL"},
  };
  // Each case writes all seven switches, so nothing carries over from the case before.
  for (const Case& c : cases) {
    p->showHorizontalGroundSpeed = c.on[0];
    p->showVerticalSpeed = c.on[1];
    p->showMotorPercentage = c.on[2];
    p->showLatLng = c.on[3];
    p->showDistanceFromHome = c.on[4];
    p->showAltMSLFromElevationMap = c.on[5];
    p->showAltMSLFromInputtedTakeoffElevation = c.on[6];
    // Items are joined by three spaces in a fixed order. "Alt AGL" has no switch and stands
    // between the distance and the MSL heights, while the one position switch yields both "Lat"
    // and "Lng".
    EXPECT_STREQ(cString(telemetryPreview(p)), c.preview) << c.name;
  }
  free(p);
}

TEST(SettingsScreen, OpenedFromTheMainScreenAtTwoSizes) {
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1920, 1080}}) {
    AppSettingsBench b;
    ASSERT_TRUE(b.openProgram(size.first, size.second)) << statusText(b.r);
    // Depth 2 means the Main Screen with one screen above it. The other tests set the stack with
    // show, while this one goes through the button.
    ASSERT_TRUE(b.clickText("APP SETTINGS", [&] { return b.ui->depth == 2; }));
    EXPECT_EQ(b.top(), (ScreenFunction)SettingsScreen);
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("Flight telemetry in bottom display"); }));
    std::string tag = std::to_string(size.first);
    b.screenshot(("SettingsScreenTop" + tag + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "");
    // The telemetry row open, grey fixed item and all.
    ASSERT_TRUE(b.tapRow("Flight telemetry in bottom display", [&] { return b.drew("Horizontal ground speed"); }));
  ASSERT_TRUE(b.reveal("Altitude above home and above ground level"));
    b.screenshot(("SettingsScreenTelemetry" + tag + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "");
    // A tap on the fixed item changes nothing; one on "Lat/Lng" flips it.
    u32 before = b.app->preferences.showLatLng;
    // The fixed item has no value to wait for, so the condition is true at once.
    ASSERT_TRUE(b.clickText("Altitude above home and above ground level", [] { return true; }));
    ASSERT_TRUE(b.clickText("Latitude & Longitude", [&] { return b.app->preferences.showLatLng != before; }));
    // Both are set directly so that the last picture includes the rows that depend on development
    // mode and relaying.
    b.app->preferences.developerMode = 1;
    b.app->preferences.relayModePort = 9876;
    ASSERT_TRUE(b.reveal("Development mode"));
    b.screenshot(("SettingsScreenBottom" + tag + ".png").c_str());
    EXPECT_EQ(b.unreadableTexts(), "");
  }
}

TEST(SettingsScreen, FileReports) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({SettingsScreen});
  PreferencesFileState* file = preferencesFileState();
  // The load has to be over first, since its result would otherwise replace the status written
  // below.
  ASSERT_TRUE(b.framesUntil([&] { return file->loaded != 0; }));
  file->lastLoadStatus = FileStatusNotFound;  // a first start: nothing to say
  b.frame();
  EXPECT_FALSE(b.drew("Failed to load Preferences.txt"));
  file->lastLoadStatus = FileStatusAccessDenied;
  b.frame();
  EXPECT_TRUE(b.drew("Failed to load Preferences.txt"));
  EXPECT_TRUE(b.drew("File could not be opened: Access Denied"));
  // Loading and saving have separate results. The load failure set above stays in place while the
  // save report is added.
  file->saveResult.status = 13;
  b.frame();
  EXPECT_TRUE(b.drew("Failed to save Preferences.txt"));
  EXPECT_TRUE(b.drew("Write failed"));
  b.screenshot("SettingsScreenFileReports.png");
  // The file state is reached without the bench, so both results are put back to success and no
  // made-up failure outlasts this test.
  file->saveResult.status = FileStatusSuccess;
  file->lastLoadStatus = FileStatusSuccess;
}

TEST(SettingsScreen, HeightsAndDistancesInTheShownUnits) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  p.units = UnitsImperialFeetPerSecond;
  b.show({SettingsScreen});
  // 100 ft is stored as 100 * 0.3048 = 30.48 m, because the preferences hold metres whatever unit
  // is shown.
  ASSERT_TRUE(b.enter("Low altitude warning (AGL)", "100"));
  EXPECT_NEAR(p.lowAltitudeWarningM, 30.48, 1e-9);
  b.frames(2);
  EXPECT_TRUE(b.drew("100.0 ft"));
  // Letters give the row's default, in the shown unit.
  ASSERT_TRUE(b.enter("Low altitude warning (AGL)", "abc"));
  // The default is 20 of the shown unit, so in feet it is 20 * 0.3048 = 6.096 m, not 20 m.
  EXPECT_NEAR(p.lowAltitudeWarningM, 20 * 0.3048, 1e-12);

  // The unit changes while the screen is open, and the rows have to follow without the screen
  // being pushed again.
  p.units = UnitsNauticalKnots;
  b.frames(2);
  ASSERT_TRUE(b.enter("ADSB audible warning cylinder radius", "1"));
  EXPECT_DOUBLE_EQ(p.adsbAudibleWarningCylinderRadiusM, 1852);
  b.frames(2);
  EXPECT_TRUE(b.drew("1 nm"));
  p.units = UnitsMetricMetresPerSecond;
  b.frames(2);
  // The stored 1852 m is untouched by the change of unit. Only its text goes from 1 nm to 1.852
  // km.
  EXPECT_TRUE(b.drew("1.852 km"));

  // The takeoff elevation row goes with its item, in the same frame.
  p.showAltMSLFromInputtedTakeoffElevation = 1;
  ASSERT_TRUE(b.reveal("Takeoff elevation (MSL)"));
  // The calculator button needs development mode as well as the item, as NameRelayAndDeveloperRows
  // shows.
  EXPECT_FALSE(b.drew("CALCULATE FROM ALTIMETER"));
  p.showAltMSLFromInputtedTakeoffElevation = 0;
  b.frame();
  EXPECT_FALSE(b.drew("Takeoff elevation (MSL)"));
  // Rangefinder warning only with a body rangefinder.
  ASSERT_TRUE(b.reveal("Airspace indicator altitude (AGL)"));
  // Only the lowest bit counts, so 1 and 3 show the row while 0 and 2 hide it.
  for (u32 equipment : {0u, 1u, 2u, 3u}) {
    p.mostRecentRangefinderEquipment = equipment;
    b.frame();
    EXPECT_EQ(b.drew("Rangefinder obstacle warning"), (equipment & 1) != 0) << equipment;
  }
}

// Heights above ground and distances are 0 or more, as the settings file
// takes them: a negative entry stores 0, which the row then shows.
TEST(SettingsScreen, HeightsAndDistancesAreZeroOrMore) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  p.units = UnitsImperialFeetPerSecond;
  b.show({SettingsScreen});
  // Each field pointer leads into the live preferences. The last case is the exception to the zero
  // limit: an MSL altitude may be negative, so -2 ft is stored as -0.6096 m.
  struct Case {
    const char* row;
    f64* field;
    const char* entered;
    f64 stored;
    const char* shown;
  } const cases[] = {
      {"Airspace indicator altitude (AGL)", &p.airspaceIndicatorAltitudeM, "-5", 0, "0.0 ft"},
      {"Low altitude warning (AGL)", &p.lowAltitudeWarningM, "-0.1", 0, "0.0 ft"},
      {"ADSB audible warning cylinder radius", &p.adsbAudibleWarningCylinderRadiusM, "-2", 0, "0 miles"},
      {"ADSB audible warning cylinder altitude (MSL)", &p.adsbAudibleWarningCylinderAltitudeMMSL, "-2", -2 * 0.3048,
       "-2.0 ft"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(b.enter(c.row, c.entered)) << c.row;
    EXPECT_NEAR(*c.field, c.stored, 1e-9) << c.row << " " << c.entered;
    b.frames(2);
    EXPECT_TRUE(b.drew(c.shown)) << c.row;
  }
}

// The keyboard's Enter commits a number as Done does; a field emptied and
// committed keeps the value; feet are stored as the metres they are, so the
// file holds 15.24 for 50 ft and the row shows 50.0 ft again.
TEST(SettingsScreen, EntriesCommitWithEnterKeepTheirValueWhenEmptyAndStoreFeetExactly) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  p.units = UnitsImperialFeetPerSecond;
  b.show({SettingsScreen});
  // The order of the cases matters, because an empty entry expects the value left by the case
  // before it: 15.24 after "50" and 121.92 after "400". Blanks alone count as empty.
  struct Case {
    const char* entered;
    bool returnKey;
    f64 stored;
    const char* shown;
  } const cases[] = {
      {"50", true, 15.24, "50.0 ft"},
      {"", true, 15.24, "50.0 ft"},
      {"", false, 15.24, "50.0 ft"},
      {"400", false, 121.92, "400.0 ft"},
      {"  ", true, 121.92, "400.0 ft"},
  };
  for (const Case& c : cases) {
    const char* row = "Airspace indicator altitude (AGL)";
    ASSERT_TRUE(c.returnKey ? b.enterWithReturnKey(row, c.entered) : b.enter(row, c.entered)) << c.entered;
    // The comparison is exact on purpose. A conversion off by a rounding error would pass a
    // tolerance but could put a long fraction in the file.
    EXPECT_EQ(p.airspaceIndicatorAltitudeM, c.stored) << "\"" << c.entered << "\"";
    b.frames(2);
    EXPECT_TRUE(b.drew(c.shown)) << "\"" << c.entered << "\"";
  }
  u8 text[20000];
  ByteWriter w = makeByteWriter(text, sizeof text);
  writePreferencesText(&p, nullptr, &w);
  // The writer's position is the length written, so the string is built from it without relying on
  // a closing zero.
  std::string file((const char*)text, (size_t)w.position);
  // The file names metres and holds 400 ft as 121.92, although the screen shows feet.
  EXPECT_NE(file.find("Airspace indicator altitude (m): 121.92\n"), std::string::npos);
  // The same for the takeoff elevation, which takes any height.
  p.showAltMSLFromInputtedTakeoffElevation = 1;
  ASSERT_TRUE(b.enterWithReturnKey("Takeoff elevation (MSL)", "-50"));
  // -50 * 0.3048 = -15.24. The sign is kept, since a takeoff place can lie below sea level.
  EXPECT_EQ(p.inputtedTakeoffElevationM, -15.24);
  ASSERT_TRUE(b.enterWithReturnKey("Takeoff elevation (MSL)", ""));
  EXPECT_EQ(p.inputtedTakeoffElevationM, -15.24);
}

TEST(SettingsScreen, BindingProfilesAndTheirRow) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  b.show({SettingsScreen});
  ASSERT_TRUE(b.tapRow("App binding profile", [&] { return b.drew("Custom"); }));
  ASSERT_TRUE(b.reveal("Turbo Photography (Pilot Pro Astro)"));
  b.screenshot("SettingsScreenProfiles.png");
  // The stored profile number is also the index into bindingProfiles, which the comparison below
  // relies on.
  ASSERT_TRUE(b.clickText("Standard AUREX (Pilot Pro)", [&] { return p.bindingsProfile == 2; }));
  EXPECT_STREQ(controllerInputNames[p.bindings.pitchGimbal], "Pilot Pro Left Rocker");
  EXPECT_STREQ(controllerInputNames[p.bindings.zoomCamera], "Pilot Pro Right Rocker");
  // Compares the whole struct, so every binding of the profile must have been copied and not just
  // the two named above.
  EXPECT_EQ(memcmp(&p.bindings, &bindingProfiles[2], sizeof(AppBindings)), 0);
  ASSERT_TRUE(b.reveal("View app bindings"));
  // Picking the chosen profile again copies it again.
  p.bindings.pitchGimbal = 0;
  ASSERT_TRUE(b.reveal("Standard AUREX (Pilot Pro) Visual Observer"));
  // The option between the RQ Blue one and the Visual Observer one (the
  // row's own value shows the same name).
  DrawPoint above = b.where("Standard AUREX (RQ Blue Controller)"), below = b.where("Visual Observer");
  // The name is drawn more than once, so a click by text could land on the row's value. The option
  // is hit halfway between its two neighbours instead.
  ASSERT_TRUE(b.clickFor(above.x, (above.y + below.y) / 2, [&] {
    b.frame();
    return p.bindings.pitchGimbal == 1;
  }));
  // Custom keeps them, and opens them for editing.
  ASSERT_TRUE(b.clickText("Custom", [&] { return p.bindingsProfile == 0; }));
  // Choosing Custom changes only the profile number. The bindings stay as copied and become the
  // starting point for editing.
  EXPECT_EQ(memcmp(&p.bindings, &bindingProfiles[2], sizeof(AppBindings)), 0);
  ASSERT_TRUE(b.reveal("Customize app bindings"));
  ASSERT_TRUE(b.clickText("Customize app bindings", [&] { return b.top() == (ScreenFunction)CustomizeAppBindsScreen; }));
}

TEST(SettingsScreen, NameRelayAndDeveloperRows) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  b.show({SettingsScreen});
  // A cleared name gives the station's own default.
  ASSERT_TRUE(b.enter("Tablet/Computer name", ""));
  String name = b.app->relayClient.deviceName;
  // The expected name is built from the same product name and installation id that the program
  // uses, so the check holds on any machine.
  String expected = defaultDeviceName(b.platform->biosProduct, b.app->installationId);
  EXPECT_STREQ(cString(name), cString(expected));
  // Takes what follows the last space, which must be eight uppercase hex digits.
  std::string hex = std::string(cString(name)).substr(std::string(cString(name)).rfind(' ') + 1);
  EXPECT_EQ(hex.size(), 8u);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
  ASSERT_TRUE(b.enter("Tablet/Computer name", "Ground 2"));
  EXPECT_STREQ(cString(b.app->relayClient.deviceName), "Ground 2");

  // Turning relaying on sets the port to 9876. The port doubles as the switch, with 0 meaning off.
  ASSERT_TRUE(b.tapRow("Enable MAVLink relaying", [&] { return p.relayModePort == 9876; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("MAVLink relaying settings"); }));
  ASSERT_TRUE(b.clickText("MAVLink relaying settings", [&] { return b.top() == (ScreenFunction)RelaySettingsScreen; }));
  // Puts the stack back to the Main Screen and the Settings Screen, since the click above left the
  // relay settings on top.
  b.show({SettingsScreen});

  // The calculator button sits with the takeoff elevation row, so that row's item has to be on
  // too.
  p.showAltMSLFromInputtedTakeoffElevation = 1;
  ASSERT_TRUE(b.tapRow("Development mode", [&] { return p.developerMode == 1; }));
  ASSERT_TRUE(b.reveal("CALCULATE FROM ALTIMETER"));
  b.frames(20);
  b.screenshot("SettingsScreenDeveloper.png");
  EXPECT_EQ(b.unreadableTexts(), "");
  ASSERT_TRUE(b.clickText("CALCULATE FROM ALTIMETER",
                          [&] { return b.top() == (ScreenFunction)CalculateTakeoffElevationScreen; }));
}

TEST(SettingsScreen, DropLocationRowClearsBothPayloads) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  Preferences& p = b.app->preferences;
  b.show({SettingsScreen});
  // Scrolls to where the drop rows would appear, so their absence is checked at the right place
  // while no payload type is set.
  ASSERT_TRUE(b.reveal("Payload interface"));
  EXPECT_FALSE(b.drew("Drop location persistence"));
  EXPECT_FALSE(b.drew("CLEAR DROP LOCATIONS"));
  p.mostRecentPayloadType = PayloadKindTalvik;
  // All four counts start above zero, so each one has to be cleared to pass.
  b.app->aurexDrops.realCount = 5;
  b.app->aurexDrops.simulatedCount = 2;
  b.app->kobaDrops.realCount = 3;
  b.app->kobaDrops.simulatedCount = 1;
  ASSERT_TRUE(b.reveal("CLEAR DROP LOCATIONS"));
  EXPECT_TRUE(b.drew("24 hours"));
  b.screenshot("SettingsScreenDropLocations.png");
  EXPECT_EQ(b.unreadableTexts(), "");
  b.frames(20);
  // Waits for one count only. The other three are then checked without a further frame, so the
  // same click must have cleared real and simulated drops of both payloads.
  ASSERT_TRUE(b.clickText("CLEAR DROP LOCATIONS", [&] { return b.app->aurexDrops.realCount == 0; }));
  EXPECT_EQ(b.app->aurexDrops.simulatedCount, 0);
  EXPECT_EQ(b.app->kobaDrops.realCount, 0);
  EXPECT_EQ(b.app->kobaDrops.simulatedCount, 0);
}

}  // namespace
