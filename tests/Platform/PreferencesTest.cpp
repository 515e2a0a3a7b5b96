/*
 * Checks how a Preferences block is turned into the text of Preferences.txt and back, and how that
 * file is loaded, saved and kept aside. Some tests need only a block: newPreferences fills it with
 * defaults, parseText lays lines over them, settingsText writes it out, and the descriptor table
 * tells where each field lies. The others call preferencesFrame on the fixture's app, inside a
 * temporary home folder. The load and save progress lives in preferencesFileState between those
 * calls, so the number of frames run before a check matters.
 */
#include <string.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "AppTestSupport.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/TextParsing.h"
#include "TestSupport.h"

using PreferencesTest = OwnerFixture<SettingsOwner>;

// The block comes from the page allocator, so the caller gives it back with osFreePages. The
// defaults have to be in place before any parsing, because a setting the text does not mention
// keeps what the block already holds.
static Preferences* newPreferences() {
  Preferences* p = (Preferences*)osAllocatePages(sizeof(Preferences));
  setDefaultSettings(p);
  return p;
}

// Gives every setting a value unlike its default.
static void fillDistinctValues(Preferences* p) {
  // The row index goes into most values, so that two rows mixed up by the writer or the reader
  // show as a difference and do not cancel out.
  for (i32 i = 0; i < PreferenceCount; ++i) {
    const PreferenceDescriptor* row = &preferenceDescriptors[i];
    u8* field = (u8*)p + row->member;
    switch (row->sizeCode) {
      // A row with value names takes its last name. Other bytes start at 1, so they are never
      // zero: for i = 45 a row without a range gets 46, and one with a range gets 1 + 45 % 20 = 6.
      // The smaller modulus keeps ranged bytes at 20 or below.
      case 1:
        *field = row->valueNames ? (u8)(row->valueNameCount - 1)
                                 : (u8)(1 + i % (findPreferenceRange(row->member) ? 20 : 200));
        break;
      case 2: *(u16*)field = (u16)(1000 + i); break;
      // These rows are taken to have value names: with a count of 0 the subtraction would give
      // 0xFFFFFFFF, which names nothing.
      case 4: *(u32*)field = (u32)(row->valueNameCount - 1); break;
      // Most of these values have no exact binary form, such as 5.1 for i = 4, so the round trip
      // also tests the digits written. Where the range refuses that value, its midpoint plus 0.1
      // is used: 10 to 20 would give 15.1. That needs a range with two finite ends.
      case 8: {
        // Inside the setting's range, where it has one.
        const PreferenceRange* range = findPreferenceRange(row->member);
        *(f64*)field = range && !preferenceRangeTakes(range, i * 1.25 + 0.1) ? (range->minimum + range->maximum) / 2 + 0.1
                                                                              : i * 1.25 + 0.1;
        break;
      }
      case 24: {
        AddressRecord a = {};
        a.family = AddressFamilyIpv4;
        a.address[0] = 10;
        a.address[2] = (u8)i;
        a.address[3] = 1;
        a.port = (u16)(14550 + i);
        *(AddressRecord*)field = a;
        break;
      }
      // The last letter takes two bytes in UTF-8, so text beyond ASCII has to survive the round
      // trip as well.
      case 256: formatInt((String*)field, "text of row @ \xC3\xA9", i); break;
      case 2008: {
        PlotAxisText* plot = (PlotAxisText*)field;
        // snprintf returns the length without the closing NUL, which is how the length field
        // counts. The text is far shorter than the buffer, so the returned length is also what was
        // stored.
        plot->length = snprintf((char*)plot->text, sizeof plot->text, "plot %d * 2", i);
        break;
      }
    }
  }
  // The loop gave this row a value too. A chosen profile replaces the bindings read from the file,
  // as the "Standard AUREX (Pilot Pro)" case further down shows, so the binding rows would not
  // compare equal without this reset.
  p->bindingsProfile = 0;
}

// The size code is the field's kind and, in the default case, also its byte count. Plot texts are
// compared only up to their length, so leftover bytes behind it do not matter. Reals are compared
// by their bits, so 0 and -0 count as different.
static bool fieldsEqual(const Preferences* a, const Preferences* b, const PreferenceDescriptor* row) {
  const u8* x = (const u8*)a + row->member;
  const u8* y = (const u8*)b + row->member;
  switch (row->sizeCode) {
    case 256: return stringsEqual(*(const String*)x, *(const String*)y);
    case 2008: {
      const PlotAxisText* p = (const PlotAxisText*)x;
      const PlotAxisText* q = (const PlotAxisText*)y;
      return p->length == q->length && memcmp(p->text, q->text, (size_t)p->length) == 0;
    }
    default: return memcmp(x, y, row->sizeCode) == 0;
  }
}

TEST_F(PreferencesTest, AllKeysRoundTrip) {
  for (u32 protocol : {1u, 2u}) {
    Preferences* original = newPreferences();
    fillDistinctValues(original);
    // Set after the fill, which writes every row of the table and would otherwise decide the
    // protocol itself.
    original->videoStream.protocol = protocol;
    original->customVideoStream.protocol = protocol;
    std::string text = settingsText(original);
    Preferences* loaded = newPreferences();
    PreferencesTextCounts counts = parseText(loaded, text);
    // Every line this version writes reads back as a setting.
    EXPECT_GT(counts.lines, 160);
    EXPECT_EQ(counts.refused, 0);
    i32 checked = 0;
    for (i32 i = 0; i < PreferenceCount; ++i) {
      const PreferenceDescriptor* row = &preferenceDescriptors[i];
      if (row->notSaved) continue;
      std::string key = row->key;
      // Each of these is written only for one video protocol.
      bool sv = key.find("SV video server IP address and port") != std::string::npos && key.find("econd") == std::string::npos;
      bool rtsp = key == "RTSP URL" || key == "Custom RTSP URL";
      // Protocol 1 skips the RTSP rows and protocol 2 the SV rows. The second stream's SV row is
      // compared in both passes: searching for "econd" finds it with a capital or a small s and
      // keeps it out of sv.
      if ((sv && protocol != 1) || (rtsp && protocol != 2)) continue;
      EXPECT_TRUE(fieldsEqual(original, loaded, row)) << row->key;
      ++checked;
    }
    // A lower bound, so that the skips above cannot quietly leave out most of the table and let
    // the test pass with little compared.
    EXPECT_GE(checked, 166);
    // Every line's colon stands in the same column.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      EXPECT_EQ(line.find(": "), 58u) << line;
      // Relies on the text ending with a line break. Without one, end would be npos, and adding 1
      // would wrap start to 0, back to the first line.
      start = end + 1;
    }
    osFreePages(original);
    osFreePages(loaded);
  }
}

TEST_F(PreferencesTest, DefaultsFollowTheTable) {
  Preferences* p = newPreferences();
  EXPECT_EQ(p->units, 3u);
  EXPECT_EQ(p->appSystemId, 183);
  EXPECT_EQ(p->maxNumberOfWaypointsToUpload, 50);
  EXPECT_EQ(p->simulatorTakeoffLatitude, 42.938902);
  EXPECT_STREQ(cString(p->basemap.subfolder), "naip");
  EXPECT_EQ(p->basemap.maxZoom, 17);
  EXPECT_EQ(p->customBasemap.maxZoom, 17);
  EXPECT_EQ(p->bindings.secondaryPositionYaw, -180);
  EXPECT_EQ(p->bindings.sticksScalar, 1);
  EXPECT_EQ(p->minimapMinivideoCorner, 5u);
  // Pins the last row, so that a row added behind it, or a PreferenceCount out of step with the
  // table, is noticed.
  EXPECT_EQ(preferenceDescriptors[PreferenceCount - 1].member, (u32)offsetof(Preferences, bindings.setOffboardFlightmode));
  osFreePages(p);
}

TEST_F(PreferencesTest, LinesFromTheEdgeCases) {
  // Keys and value names match in any letter case, and blanks before the key do not count. Numbers
  // that do not fit are not all treated alike: system id 300 becomes 255 and port -5 becomes 0,
  // but 70000 waypoints leaves the default 50. A key without a colon sets a real to 0 and leaves
  // Units as it was.
  struct Case {
    const char* text;
    // Gets the whole block, because a line can change more than its own field: "Shoot photo" also
    // sets stopIntervalPhoto, and the basemap URL changes the subfolder from "naip" to "ahri".
    // Other results depend on several lines together, such as a takeoff position of 0, 0 being
    // replaced by the default one.
    std::function<bool(const Preferences*)> check;
  } cases[] = {
      {"   units:Imperial (mph)", [](const Preferences* p) { return p->units == 3; }},
      {"Units: metric (KM/H)", [](const Preferences* p) { return p->units == 1; }},
      {"Units: Imperial", [](const Preferences* p) { return p->units == 3; }},
      {"App System Id: 300", [](const Preferences* p) { return p->appSystemId == 255; }},
      {"Drone connection local port: -5", [](const Preferences* p) { return p->mavlinkConnection.localPort == 0; }},
      {"FPV Camera orientation: belly", [](const Preferences* p) { return p->fpvCameraOrientation == -90; }},
      {"FPV Camera orientation: 12.5", [](const Preferences* p) { return p->fpvCameraOrientation == 12.5; }},
      {"Max number of waypoints to upload: 70000", [](const Preferences* p) { return p->maxNumberOfWaypointsToUpload == 50; }},
      {"Max number of waypoints to upload: 0", [](const Preferences* p) { return p->maxNumberOfWaypointsToUpload == 0; }},
      {"Low altitude warning (m)", [](const Preferences* p) { return p->lowAltitudeWarningM == 0; }},
      {"Units", [](const Preferences* p) { return p->units == 3; }},
      {"Bindings profile: Standard AUREX (Pilot Pro)\nPitch gimbal: Herelink Wheel",
       [](const Preferences* p) { return p->bindings.pitchGimbal == bindingProfiles[2].pitchGimbal && p->bindings.secondaryPositionPitch == -50; }},
      {"Pitch gimbal: herelink wheel (INVERTED)",
       [](const Preferences* p) { return strcmp(controllerInputNames[p->bindings.pitchGimbal], "Herelink Wheel (inverted)") == 0; }},
      {"Switch video feed: Herelink D",
       [](const Preferences* p) { return strcmp(controllerInputNames[p->bindings.switchVideoFeedOrRecord], "Herelink D") == 0; }},
      {"Shoot photo: Pilot Pro R1",
       [](const Preferences* p) { return p->bindings.shootPhotoOrStartIntervalPhoto == p->bindings.stopIntervalPhoto && p->bindings.shootPhotoOrStartIntervalPhoto != 0; }},
      {"Basemap URL: " "https://geoportal.alaska.gov/arcgis/rest/services/ahri_2020_rgb_cache/MapServer/tile/{z}/{y}/{x}",
       [](const Preferences* p) { return stringEqualsCString(p->basemap.subfolder, "ahri"); }},
      {"Simulator takeoff latitude: 0\nSimulator takeoff longitude: 0",
       [](const Preferences* p) { return p->simulatorTakeoffLongitude == -122.145984; }},
      {"Drone IP address and port: 192.168.4.1:14550",
       [](const Preferences* p) { return p->mavlinkConnection.droneAddress.family == 4 && p->mavlinkConnection.droneAddress.port == 14550; }},
      // Files written before a link could be marked as a relay's: one aimed
      // at a relaying station's port was one, over UDP.
      {"Drone connection: IP\nDrone IP address and port: 192.168.43.1:9876",
       [](const Preferences* p) { return p->mavlinkConnection.throughRelay == 1 && p->customMavlinkConnection.throughRelay == 0; }},
      {"Drone connection: IP\nDrone IP address and port: 192.168.43.1:9876\nDrone transport protocol: TCP",
       [](const Preferences* p) { return p->mavlinkConnection.throughRelay == 0; }},
      {"Drone connection: IP\nDrone IP address and port: 192.168.43.1:9876\nDrone connection is through a relay: false",
       [](const Preferences* p) { return p->mavlinkConnection.throughRelay == 0; }},
      {"Drone connection: IP\nDrone IP address and port: 127.0.0.1:24001\nDrone connection is through a relay: True",
       [](const Preferences* p) { return p->mavlinkConnection.throughRelay == 1 && isRelayedDroneLink(p->mavlinkConnection); }},
      {"Drone connection: IP\nDrone IP address and port: 192.168.4.1:14550",
       [](const Preferences* p) { return p->mavlinkConnection.throughRelay == 0; }},
      {"Custom drone connection: IP\nCustom drone connection IP address and port: 10.0.0.2:9876",
       [](const Preferences* p) { return p->customMavlinkConnection.throughRelay == 1 && p->mavlinkConnection.throughRelay == 0; }},
  };
  for (const Case& c : cases) {
    // A fresh block for each case: parsing changes only what the text names, so a shared block
    // would carry one case's values into the next.
    Preferences* p = newPreferences();
    parseText(p, c.text);
    EXPECT_TRUE(c.check(p)) << c.text;
    osFreePages(p);
  }
}

// A number outside the range its settings screen takes is treated as the
// screen treats it: brought to the range's nearest end, or refused (the field
// keeps its default and the line counts as refused). Each range's edges are
// taken as they are.
TEST_F(PreferencesTest, ValuesOutsideASettingsRangeAreTreatedAsOnTheScreen) {
  struct Case {
    const char* line;
    f64 Preferences::*field;  // null: the cones, a u8
    f64 expected;
    // A number brought to the nearest end does not count as refused: 24 cones become 23 with no
    // refusal. A drop spacing of -10 is refused, so the default 10 stays and the count is 1.
    bool refused;
  } cases[] = {
      {"Airspace indicator altitude (m): -5", &Preferences::airspaceIndicatorAltitudeM, 0, false},
      {"Airspace indicator altitude (m): 0", &Preferences::airspaceIndicatorAltitudeM, 0, false},
      {"Low altitude warning (m): -0.5", &Preferences::lowAltitudeWarningM, 0, false},
      {"Rangefinder obstacle warning (m): -1", &Preferences::rangefinderObstacleWarningM, 0, false},
      {"ADSB audible warning cylinder radius (m): -6000", &Preferences::adsbAudibleWarningCylinderRadiusM, 0, false},
      {"Aurex drop location persistence (hours): -24", &Preferences::aurexDropLocationPersistenceHours, 0, false},
      {"Aurex drop spacing (m): -10", &Preferences::aurexDropSpacingM, 10, true},
      {"Waypoint mission cruise Speed (m/s): -3", &Preferences::waypointMissionCruiseSpeedMS, 0, false},
      {"Mapping camera pitch (degrees above horizon): 90", &Preferences::mappingCameraPitchDegreesAboveHorizon, 90, false},
      {"Mapping camera pitch (degrees above horizon): 90.5", &Preferences::mappingCameraPitchDegreesAboveHorizon, 90, false},
      {"Simulator takeoff latitude: 85.05", &Preferences::simulatorTakeoffLatitude, 85.05, false},
      {"Simulator takeoff latitude: 89", &Preferences::simulatorTakeoffLatitude, 42.938902, true},
      {"Simulator takeoff longitude: -180", &Preferences::simulatorTakeoffLongitude, -180, false},
      {"Simulator takeoff longitude: 200", &Preferences::simulatorTakeoffLongitude, -122.145984, true},
      {"Nimbril dropper number of cones loaded: 23", nullptr, 23, false},
      {"Nimbril dropper number of cones loaded: 0", nullptr, 0, false},
      {"Nimbril dropper number of cones loaded: 24", nullptr, 23, false},
      // Settings without a range take any finite number.
      {"Inputted takeoff elevation (m): -400", &Preferences::inputtedTakeoffElevationM, -400, false},
  };
  for (const Case& c : cases) {
    Preferences* p = newPreferences();
    // The line has no line break and its length leaves out the NUL, so each case also shows that
    // the last line of a file may end without a break.
    PreferencesTextCounts counts = parsePreferencesText(p, (const u8*)c.line, (i64)strlen(c.line));
    f64 value = c.field ? p->*c.field : (f64)p->nimbrilDropperNumberOfConesLoaded;
    EXPECT_EQ(value, c.expected) << c.line;
    EXPECT_EQ(counts.refused, c.refused ? 1 : 0) << c.line;
    osFreePages(p);
  }
  // The table's ranges hold the defaults, which the file and the screens start from.
  Preferences* p = newPreferences();
  for (const PreferenceRange& range : preferenceRanges) {
    const PreferenceDescriptor* row = nullptr;
    for (const PreferenceDescriptor& d : preferenceDescriptors) {
      if (d.member == range.member) row = &d;
    }
    // A range has to belong to a row of the table, and the read below knows only two widths: an
    // f64 for size code 8 and a single byte for 1.
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->sizeCode == 8 || row->sizeCode == 1) << row->key;
    f64 value = row->sizeCode == 8 ? *(const f64*)((const u8*)p + row->member) : *((const u8*)p + row->member);
    EXPECT_TRUE(preferenceRangeTakes(&range, value)) << row->key;
    // Compares addresses, not contents. If two ranges named the same member, the lookup could
    // return only one of them and the other would fail here.
    EXPECT_EQ(findPreferenceRange(row->member), &range);
  }
  osFreePages(p);
}

TEST_F(PreferencesTest, DamagedFilesKeepDefaultsForWhatTheyCannotRead) {
  std::string text =
      "Units: Metric (m/s)\r\n"
      "Nonsense key: 12\r\n"
      "Low altitude warning (m): not a number\r\n"
      "Airspace indicator altitude (m): 99.5\r\n"
      "Drone color: Purple\r\n"
      "Developer mode\r\n"
      ":::\n"
      "\n"
      "Drone IP address and port: 300.1.2.3:5\n"
      "Log plot x axis: " + std::string(5000, 'x') + "\n"
      "RTSP URL: \xFF\xFE broken utf-8\n"
      "Custom elevation data file: " + std::string(400, 'e') + "\n" +
      "Hide minimap: True\n";
  // The NUL is added on its own, since a NUL inside a literal would end the text being appended.
  text.push_back('\0');
  text += "Garbage after a NUL";
  Preferences* p = newPreferences();
  parseText(p, text);
  // The value is followed by a carriage return. Getting 0 here, not the default 3, shows that the
  // carriage return is not taken as part of the name.
  EXPECT_EQ(p->units, 0u);
  // Text that is no number reads as 0; it does not keep the default of 20.
  EXPECT_EQ(p->lowAltitudeWarningM, 0);
  EXPECT_EQ(p->airspaceIndicatorAltitudeM, 99.5);
  EXPECT_EQ(p->droneColor, 0u);
  EXPECT_EQ(p->developerMode, 0u);
  EXPECT_EQ(p->mavlinkConnection.droneAddress.family, 0);
  // Overlong values are cut, not refused: 2000 of the 5000 bytes stay here, and 253 of the 400 in
  // the file name below, which is also marked as truncated.
  EXPECT_EQ(p->logPlotXAxis.length, 2000);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), " broken utf-8");
  EXPECT_EQ(p->customElevationDataFile.length, 253);
  EXPECT_EQ(p->customElevationDataFile.truncated, 1);
  // This line follows all the damaged and overlong ones, so it shows that the reader finds the
  // next line again after each of them.
  EXPECT_EQ(p->hideMinimap, 1u);
  EXPECT_EQ(p->rangefinderObstacleWarningM, 30);
  osFreePages(p);

  // Random bytes never crash the reader.
  std::mt19937 random(7);
  std::vector<u8> noise(4000);
  Preferences* q = newPreferences();
  for (int round = 0; round < 300; ++round) {
    // A quarter of the bytes are colons, a third of the remaining three quarters are line breaks,
    // and half are arbitrary: about 1000, 1000 and 2000 of the 4000. Many short lines with a colon
    // get past the search for a key. The fixed seed makes a failing round repeatable, and the
    // block is reused, so later rounds write over earlier results.
    for (u8& b : noise) b = (u8)(random() % 4 == 0 ? ':' : random() % 3 == 0 ? '\n' : random());
    parsePreferencesText(q, noise.data(), (i64)noise.size());
  }
  osFreePages(q);
}

// The value of the line whose key is exactly this one, or "absent".
static std::string lineValue(const std::string& text, const std::string& key) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    size_t first = line.find_first_not_of(' ');
    // Including the colon and blank makes the match exact: "Switch video feed" does not match the
    // line "Switch video feed / record (hold)". Blanks before the key are skipped, so each line
    // must hold something other than blanks.
    if (line.compare(first, key.size() + 2, key + ": ") == 0) return line.substr(first + key.size() + 2);
    start = end + 1;
  }
  return "absent";
}

TEST_F(PreferencesTest, WritingRules) {
  Preferences* p = newPreferences();
  p->videoStream.rtspUrl = makeString("rtsp://a\nb\rc");
  // With this protocol the RTSP line is written and the main SV line is left out; the second
  // stream's SV line is written all the same.
  p->videoStream.protocol = 2;
  p->customElevationDataFile = makeString("line one\nline two");
  p->lowAltitudeWarningM = 0.1;
  p->airspaceIndicatorAltitudeM = 1e-20;
  p->droneColor = 7;  // out of range: the line is dropped
  std::string text = settingsText(p);
  EXPECT_EQ(lineValue(text, "RTSP URL"), "rtsp://a b c");
  EXPECT_EQ(lineValue(text, "SV video server IP address and port"), "absent");
  EXPECT_NE(lineValue(text, "Second stream SV video server IP address and port"), "absent");
  EXPECT_EQ(lineValue(text, "Custom elevation data file"), "line one line two");
  EXPECT_EQ(lineValue(text, "Low altitude warning (m)"), "0.1");
  EXPECT_EQ(lineValue(text, "Airspace indicator altitude (m)"), "1e-20");
  EXPECT_EQ(lineValue(text, "Drone color"), "absent");
  // This shorter key is still read, as LinesFromTheEdgeCases shows, but the setting is written
  // only under the longer one.
  EXPECT_EQ(lineValue(text, "Switch video feed"), "absent");
  EXPECT_EQ(lineValue(text, "Switch video feed / record (hold)"), "Unbound");
  EXPECT_EQ(lineValue(text, "Toggle Vis/IR camera"), "absent");
  EXPECT_EQ(lineValue(text, "Units"), "Imperial (mph)");
  osFreePages(p);
}

TEST_F(PreferencesTest, LoadsOnceThenSavesOnChange) {
  writeWholeFile(appPath("Preferences.txt"), "Units: Nautical (kn)\nMax number of waypoints to upload: 0\n");
  preferencesFrame();
  preferencesFrame();
  EXPECT_EQ(preferencesFileState()->loaded, 1u);
  EXPECT_EQ(preferencesFileState()->lastLoadStatus, 2u);
  EXPECT_EQ(app->preferences.units, 4u);
  // 0 waypoints becomes 1 on the same call, which is a change to save.
  EXPECT_EQ(app->preferences.maxNumberOfWaypointsToUpload, 1);
  // The parser alone keeps a 0 for the waypoints; it is the frame that raised it to 1. This next
  // call writes that change out.
  preferencesFrame();
  EXPECT_NE(readWholeFile(appPath("Preferences.txt")).find("Max number of waypoints to upload: 1\n"), std::string::npos);
  // Only the owner may read or write the file, which can hold an API key and a server password as
  // plain text.
  EXPECT_EQ(modeBits(appPath("Preferences.txt")), 0600u);
  // The call returns 0 while the block matches what was last saved, and 1 when a change makes it
  // save.
  EXPECT_EQ(preferencesFrame(), 0);
  app->preferences.developerMode = 1;
  EXPECT_EQ(preferencesFrame(), 1);
  EXPECT_NE(readWholeFile(appPath("Preferences.txt")).find("Developer mode: True\n"), std::string::npos);
}

// A text setting ends at its first control byte, read or written (line
// breaks in the block become blanks): the file never holds a NUL or an
// escape, and what is read equals what is written back.
TEST_F(PreferencesTest, TextSettingsEndAtTheirFirstControlByte) {
  struct Case {
    // A std::string, because the first value holds a NUL that would end a C string: 14 bytes
    // before it, the NUL itself and 4 after it make the 19 passed. The 0x7F case is written as two
    // literals, since a hex escape would also swallow the "af" of "after".
    std::string value;
    const char* kept;
  } cases[] = {
      {std::string("overlays/a.kml\0tail", 19), "overlays/a.kml"},
      {"x\x1b[31mred", "x"},
      {"left\tright", "left"},
      {"del\x7f" "after", "del"},
      {"\x01", ""},
      {"caf\xC3\xA9 \xE2\x80\x94 ok", "caf\xC3\xA9 \xE2\x80\x94 ok"},
  };
  for (const Case& c : cases) {
    Preferences* p = newPreferences();
    parseText(p, "Vector overlay file: " + c.value + "\nLog plot x axis: " + c.value + "\n");
    EXPECT_STREQ(cString(p->vectorOverlayFile), c.kept) << c.value;
    EXPECT_EQ(std::string((const char*)p->logPlotXAxis.text, (size_t)p->logPlotXAxis.length), c.kept) << c.value;

    // Puts the raw bytes straight into the block, past the reader, so that the writer has to stop
    // at the control byte by itself.
    p->vectorOverlayFile = stringFromBytes(c.value.data(), (i64)c.value.size());
    p->logPlotXAxis.length = (i64)c.value.size();
    memcpy(p->logPlotXAxis.text, c.value.data(), c.value.size());
    std::string text = settingsText(p);
    EXPECT_EQ(lineValue(text, "Vector overlay file"), c.kept) << c.value;
    EXPECT_EQ(lineValue(text, "Log plot x axis"), c.kept) << c.value;
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there
    // and fail the comparison with 0x20.
    for (char b : text) EXPECT_TRUE(((u8)b >= 0x20 && (u8)b != 0x7F) || b == '\n') << c.value;
    osFreePages(p);
  }
}

// Only this thread appends here (the file service runs on it too).
static void clearDebugRing() {
  getDebugOutput()->writeIndex = 0;
  getDebugOutput()->wrapped = 0;
}

// A file that fails to load is never overwritten unseen: it is kept beside
// itself under the first free numbered name (an older copy stays) before the
// first save, and the failure goes to the debug output with its reason and
// path. Where it cannot be kept, the settings are not saved over it at all.
TEST_F(PreferencesTest, FileThatFailsToLoadIsKeptBesideItself) {
  // 20 bytes of a good line and 50001 more. The good line comes first, so units staying at its
  // default shows that nothing of a file that is too large gets applied.
  std::string big = "Units: Metric (m/s)\n" + std::string(50001, '#');
  std::string noise;
  u32 seed = 12345;
  // The multiplication wraps at 32 bits and the top byte is taken, as the low bits of such a
  // generator repeat after few steps. The fixed seed gives the same bytes in every run.
  for (int i = 0; i < 4000; ++i) noise.push_back((char)((seed = seed * 1103515245u + 12345u) >> 24));
  // Blank lines do not count, so this has 4 lines: the first is accepted, and the unknown keys and
  // the value "many" make 3 refused.
  std::string mostlyRefused = "Hide minimap: True\nNo such setting: 2\nMax number of waypoints to upload: many\n\n   \nAnother: 3\n";
  struct Case {
    const char* name;
    std::function<void(PreferencesTest*)> prepare;
    // 2 means only that the bytes were read: the two cases with unusable contents have it as well,
    // so the status alone does not show whether the file was accepted. 11 is a file that is too
    // large, 8 one that cannot be opened and 9 a missing one.
    u32 loadStatus;
    const char* told;    // the debug line's reason, null when nothing is told
    const char* keptAs;  // where the file now lies, null when it was not moved
    u32 saveStatus;
  } cases[] = {
      {"oversized", [&](PreferencesTest* t) { writeWholeFile(t->appPath("Preferences.txt"), big); }, 11,
       "File is larger than allowed", "Preferences.txt.bad", 2},
      {"oversized, two older copies aside",
       [&](PreferencesTest* t) {
         writeWholeFile(t->appPath("Preferences.txt"), big);
         writeWholeFile(t->appPath("Preferences.txt.bad"), "older\n");
         writeWholeFile(t->appPath("Preferences.txt.2.bad"), "old\n");
       },
       11, "File is larger than allowed", "Preferences.txt.3.bad", 2},
      {"unreadable (a folder)",
       [&](PreferencesTest* t) { writeWholeFile(t->appPath("Preferences.txt/inside"), big); }, 8,
       "File could not be opened: Access Denied", "Preferences.txt.bad", 2},
      {"oversized, every name taken",
       [&](PreferencesTest* t) {
         writeWholeFile(t->appPath("Preferences.txt"), big);
         writeWholeFile(t->appPath("Preferences.txt.bad"), "1");
         // Starts at 2 because the first name carries no number. Together with it, this takes
         // every name that would be tried, up to the Preferences.txt.99.bad reported below.
         for (int n = 2; n <= KeptAsideMaximumNumber; ++n) {
           writeWholeFile(t->appPath("Preferences.txt." + std::to_string(n) + ".bad"), std::to_string(n));
         }
       },
       11, "File is larger than allowed", nullptr, 23},
      {"random bytes", [&](PreferencesTest* t) { writeWholeFile(t->appPath("Preferences.txt"), noise); }, 2,
       "no line of it is a setting", "Preferences.txt.bad", 2},
      {"most lines refused", [&](PreferencesTest* t) { writeWholeFile(t->appPath("Preferences.txt"), mostlyRefused); },
       2, "3 of its 4 lines are no setting or hold no value the setting takes", "Preferences.txt.bad", 2},
      {"missing", [&](PreferencesTest*) {}, 9, nullptr, nullptr, 2},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(temporaryHome.appFolder);
    // The file is loaded only once per state, so without this the later cases would never read
    // their own file.
    resetPreferencesFileState();
    c.prepare(this);
    // The "missing" case writes nothing, so the folder may not exist yet, and directory_iterator
    // throws on a folder that is not there.
    std::filesystem::create_directories(temporaryHome.appFolder);
    std::map<std::string, std::string> asideBefore;
    for (const auto& entry : std::filesystem::directory_iterator(temporaryHome.appFolder)) {
      std::string name = entry.path().filename().string();
      if (name != "Preferences.txt") asideBefore[name] = readWholeFile(entry.path().string());
    }
    std::string before = readWholeFile(appPath("Preferences.txt"));
    bool wasFolder = std::filesystem::is_directory(appPath("Preferences.txt"));
    clearDebugRing();
    // gtest allows one capture of standard error at a time, so each case has to fetch its text
    // before the next one starts.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) preferencesFrame();
    EXPECT_EQ(preferencesFileState()->lastLoadStatus, c.loadStatus) << c.name;
    EXPECT_EQ(app->preferences.units, 3u) << c.name << ": the defaults stay";
    // A save needs a change. The default is 3, so 0 starts one, and the name for 0 is what the
    // saved file is searched for below.
    app->preferences.units = 0;
    // One frame per name tried at most, then the save.
    for (int i = 0; i < KeptAsideMaximumNumber + 4; ++i) preferencesFrame();
    std::string errors = testing::internal::GetCapturedStderr();

    std::string told = debugRingText();
    // The reason is replaced by an empty text when it is null, since adding a null pointer to a
    // std::string is undefined. The check after it compares two truths, so it also fails when a
    // line appears that should not.
    std::string failure = std::string("Failed to load Preferences.txt: ") + (c.told ? c.told : "") + " (" +
                          temporaryHome.appFolder + "/Preferences.txt)\n";
    EXPECT_EQ(told.find(failure) != std::string::npos, c.told != nullptr) << c.name << told;
    // Standard error hears the reason once, where no debug screen is needed.
    EXPECT_EQ(errors, c.told ? "Sorvane Flight: " + failure : "") << c.name;
    EXPECT_EQ(saveResultStatus(&preferencesFileState()->saveResult), c.saveStatus) << c.name;
    // Earlier copies are never touched.
    for (const auto& [name, bytes] : asideBefore) {
      EXPECT_EQ(readWholeFile(appPath(name)), bytes) << c.name << ": " << name;
    }
    const KeptAside& kept = preferencesFileState()->kept;
    if (c.keptAs) {
      EXPECT_NE(told.find("Preferences.txt was kept as " + std::string(c.keptAs) + "\n"), std::string::npos) << c.name;
      EXPECT_EQ(cString(kept.keptName), std::string(c.keptAs)) << c.name;
      EXPECT_TRUE(kept.moved) << c.name;
      EXPECT_EQ(std::filesystem::is_directory(appPath(c.keptAs)), wasFolder) << c.name;
      if (!wasFolder) {
        EXPECT_EQ(readWholeFile(appPath(c.keptAs)), before) << c.name;
      }
    }
    if (c.saveStatus == 2) {
      EXPECT_NE(readWholeFile(appPath("Preferences.txt")).find("Units: Metric (m/s)\n"), std::string::npos) << c.name;
    } else {
      // The only case that gets here has every name taken, so the file must still hold its old
      // bytes and the changed setting stays unsaved.
      EXPECT_EQ(readWholeFile(appPath("Preferences.txt")), before) << c.name << ": not overwritten";
      EXPECT_EQ(kept.state, (u32)KeptAsideFailed) << c.name;
      EXPECT_NE(told.find("Preferences.txt could not be kept aside as Preferences.txt.99.bad, so it is not "
                          "overwritten\n"),
                std::string::npos)
          << c.name;
    }
    if (!c.told) {
      EXPECT_FALSE(fileExists(appPath("Preferences.txt.bad"))) << c.name;
    }
  }
}

TEST_F(PreferencesTest, MissingFileWritesNothingUntilAChange) {
  // In LoadsOnceThenSavesOnChange the third call is the one that saves, so three calls would be
  // enough to reveal an unwanted save here.
  for (int i = 0; i < 3; ++i) preferencesFrame();
  EXPECT_EQ(preferencesFileState()->lastLoadStatus, 9u);
  EXPECT_FALSE(fileExists(appPath("Preferences.txt")));
}

TEST_F(PreferencesTest, FailedSaveIsRetried) {
  // The load has to finish before the folder is made. Otherwise the folder would count as a file
  // that failed to load and be moved aside.
  preferencesFrame();
  preferencesFrame();
  // A folder where the file should be makes the save fail.
  std::filesystem::create_directories(appPath("Preferences.txt"));
  app->preferences.hideMinimap = 1;
  preferencesFrame();
  preferencesFrame();
  EXPECT_EQ(saveResultStatus(&preferencesFileState()->saveResult), 8u);
  // remove deletes a folder only when it is empty, which also confirms that the failed save left
  // nothing inside.
  std::filesystem::remove(appPath("Preferences.txt"));
  usleep(1100000);
  // No setting changes after the failure, so a save that succeeds now can only be the retry, which
  // is expected to be due after the 1.1 seconds above.
  preferencesFrame();
  preferencesFrame();
  EXPECT_EQ(saveResultStatus(&preferencesFileState()->saveResult), 2u);
  EXPECT_NE(readWholeFile(appPath("Preferences.txt")).find("Hide minimap: True\n"), std::string::npos);
}

TEST_F(PreferencesTest, ServiceCredentialsAreSettingsLeftOutOfFlightLogs) {
  Preferences* p = newPreferences();
  EXPECT_EQ(p->makerWebServer.length, 0) << "no update check until a server is set";
  struct Row {
    const char* key;
    u32 member;
    u32 notLogged;
  } rows[] = {
      {"Basemap API key", (u32)offsetof(Preferences, basemapApiKey), 1},
      {"Elevation server user name", (u32)offsetof(Preferences, elevationServerUserName), 1},
      {"Elevation server password", (u32)offsetof(Preferences, elevationServerPassword), 1},
      {"Maker web server", (u32)offsetof(Preferences, makerWebServer), 0},
  };
  for (const Row& r : rows) {
    const PreferenceDescriptor* found = nullptr;
    for (i32 i = 0; i < PreferenceCount; ++i) {
      if (strcmp(preferenceDescriptors[i].key, r.key) == 0) found = &preferenceDescriptors[i];
    }
    ASSERT_NE(found, nullptr) << r.key;
    EXPECT_EQ(found->member, r.member);
    EXPECT_EQ(found->sizeCode, 256u);
    EXPECT_EQ(found->notLogged, r.notLogged) << r.key;
    // Being left out of the logs does not leave a setting out of the file: all four are still
    // saved.
    EXPECT_EQ(found->notSaved, 0u);
  }
  // The password holds a blank and an @, so the value must be taken up to the end of the line and
  // not cut at either.
  parseText(p, "Maker web server: downloads.example.com\nElevation server password: p@ss word\n");
  EXPECT_STREQ(cString(p->makerWebServer), "downloads.example.com");
  EXPECT_STREQ(cString(p->elevationServerPassword), "p@ss word");
  osFreePages(p);
}
