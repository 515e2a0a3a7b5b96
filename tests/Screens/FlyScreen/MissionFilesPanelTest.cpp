// The mission files panel on the running Fly Screen: missions saved into
// "Missions" under a name from local time, read back by python3's csv module
// and GDAL's CSV driver, loaded, renamed (never over another file),
// overwritten and deleted; and the rename rule for file names as a table.
#include <cstring>

#include "Foundation/DateTime.h"
#include "Foundation/Utf8.h"
#include "Mission/WaypointMissionEditor.h"
#include "Screens/FlyScreen/FlyScreenFilesBench.h"

namespace {

struct RenameCase {
  const char* typed;
  const char* extension;
  const char* expected;  // null: checked by the length rules below
};

// A long name of two-byte characters, so that a cut can fall inside one.
std::string longName(size_t bytes, const char* unit) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

bool isWholeUtf8(const String& s) {
  i64 cursor = 0;
  while (cursor < s.length) {
    if (decodeNextCodePoint(s.text, s.length, &cursor) < 0) return false;
  }
  return true;
}

std::string run(const std::string& command, bool* ok) {
  std::string out;
  *ok = runPeer(command, &out);
  return out;
}

void addSpreadWaypoints(WaypointMissionEditor* editor, i32 count) {
  for (i32 i = 0; i < count; ++i) {
    f64 lat = 64.80 + 0.001 * i, lng = -147.70 + 0.002 * i;
    insertWaypoint(editor, editor->waypointCount, MapPoint{longitudeToMapX(lng, 0), latitudeToMapY(lat)}, 30 + i, 0);
  }
}

}  // namespace

TEST(MissionFilesPanel, RenamedNamesKeepTheirExtensionWithinAStringAndCutAtCharacterBoundaries) {
  const RenameCase cases[] = {
      {"plan", ".csv", "plan.csv"},
      {"plan.csv", ".csv", "plan.csv"},
      {"plan.CSV", ".csv", "plan.CSV.csv"},
      {"plan", ".kmz", "plan.kmz"},
      {"plan.kmz", ".kmz", "plan.kmz"},
      {"plan.KMZ", ".kmz", "plan.KMZ.kmz"},
      {"", ".csv", ""},
      {"a.csv.bak", ".csv", "a.csv.bak.csv"},
  };
  for (const RenameCase& c : cases) {
    String out = renamedFileName(stringFromCString(c.typed), c.extension);
    EXPECT_STREQ(cString(out), c.expected) << c.typed;
  }
  // Names at and past the capacity, of one-, two- and three-byte characters:
  // the extension stays whole, the text is cut only between characters.
  for (const char* unit : {"a", "\xC3\xA9", "\xE2\x82\xAC"}) {
    for (size_t bytes : {249u, 250u, 251u, 252u, 253u}) {
      std::string typed = longName(bytes, unit).substr(0, bytes);
      // Keep the typed text itself whole UTF-8.
      String t = stringFromBytes(typed.data(), (i64)typed.size());
      while (!isWholeUtf8(t)) t.length -= 1;
      for (const char* extension : {".csv", ".kmz"}) {
        String out = renamedFileName(t, extension);
        SCOPED_TRACE(std::string(unit) + " " + std::to_string(bytes));
        ASSERT_GE(out.length, 5);
        EXPECT_LE(out.length, 253);
        EXPECT_EQ(out.truncated, 0);
        EXPECT_EQ(0, memcmp(out.text + out.length - 4, extension, 4));
        EXPECT_TRUE(isWholeUtf8(out));
        EXPECT_EQ(0, memcmp(out.text, t.text, out.length - 4));
      }
    }
  }
}

TEST(MissionFilesPanel, SavesLoadsRenamesOverwritesAndDeletesMissions) {
  ScopedTimeZone zone("<+0530>-5:30");
  FlyFilesBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Application* app = b.app;
  b.fly()->openPanel = FlyPanelMissionFiles;
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Missions are stored in:"); }));
  EXPECT_TRUE(b.drew(b.home.appFolder + "/Missions/")) << b.glyphText;
  b.screenshot("MissionFilesPanelEmpty1920.png");

  // "Save Mission": named from the local time as plain numbers.
  addSpreadWaypoints(&app->missionEditor, 3);
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Save Mission"); }));
  i64 before = getUtcTimeMs() + (5 * 60 + 30) * 60000;
  ASSERT_TRUE(b.tapText("Save Mission", [&] { return !b.filesIn("Missions").empty(); }));
  i64 after = getUtcTimeMs() + (5 * 60 + 30) * 60000;
  std::set<std::string> files = b.filesIn("Missions");
  ASSERT_EQ(files.size(), 1u);
  std::string saved = *files.begin();
  // The name a save gets at a local time (milliseconds since 1601).
  auto nameAt = [](i64 t) {
    DateTime d = dateTimeFromMilliseconds(t);
    char name[64];
    snprintf(name, sizeof name, "%d_%d_%d_%d_%d_%d.csv", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return std::string(name);
  };
  std::set<std::string> expected;
  for (i64 t = before - 1000; t <= after + 1000; t += 1000) expected.insert(nameAt(t));
  EXPECT_TRUE(expected.count(saved)) << saved;

  bool ok = false;
  std::string path = b.appPath("Missions/" + saved);
  std::string rows = run("/usr/bin/python3 -c \"import csv, sys\nrows = list(csv.reader(open(sys.argv[1], newline='')))"
                         "\nprint(len(rows), rows[0][0])\" '" + path + "'",
                         &ok);
  ASSERT_TRUE(ok) << rows;
  EXPECT_GE(atoi(rows.c_str()), 4) << rows;
  std::string info = run("ogrinfo -ro -al -oo X_POSSIBLE_NAMES=\"Waypoint Longitude\" -oo "
                         "Y_POSSIBLE_NAMES=\"Waypoint Latitude\" '" + path + "'",
                         &ok);
  ASSERT_TRUE(ok) << info;
  size_t points = 0;
  for (size_t at = info.find("POINT ("); at != std::string::npos; at = info.find("POINT (", at + 1)) ++points;
  EXPECT_EQ(points, 3u) << info;
  EXPECT_NE(info.find("POINT (-147.7 64.8)"), std::string::npos) << info;

  // Listed with its local time and count; the row opens its buttons.
  ASSERT_TRUE(b.waitFor([&] { return b.drew(saved) && b.drew("3 waypoints"); })) << b.glyphText;
  ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Overwrite"); }));
  b.screenshot("MissionFilesPanelRow1920.png");

  // "Load" restores the saved mission over an edited one.
  addSpreadWaypoints(&app->missionEditor, 2);
  ASSERT_EQ(app->missionEditor.waypointCount, 5);
  ASSERT_TRUE(b.tapText("Load", [&] { return app->missionFileRequest != nullptr || app->missionEditor.waypointCount == 3; }));
  ASSERT_TRUE(b.waitFor([&] { return app->missionEditor.waypointCount == 3 && !app->missionFileRequest; }));
  EXPECT_EQ(app->missionFileMessage.length, 0);

  // "Rename" to plan gives plan.csv.
  ASSERT_TRUE(b.tapText("Rename", [&] { return b.fly()->missionFilesSelection >= 0; }));
  EXPECT_TRUE(b.drew("Cancel") || b.waitFor([&] { return b.drew("Cancel"); }));
  b.fly()->entryText = emptyString();
  b.typeAndEnter("plan");
  ASSERT_TRUE(b.waitForFiles("Missions", [](const std::set<std::string>& f) { return f.count("plan.csv") == 1; }));
  EXPECT_EQ(b.filesIn("Missions").size(), 1u);
  EXPECT_EQ(b.fly()->missionFilesSelection, -1);

  // A second mission renamed onto plan.csv: the rename fails, both stay.
  ASSERT_TRUE(b.waitFor([&] { return b.drew("plan.csv"); }));
  // Saved in another second than the first, so under a name of its own.
  ASSERT_TRUE(b.waitFor([&] { return nameAt(getUtcTimeMs() + (5 * 60 + 30) * 60000) != saved; }));
  ASSERT_TRUE(b.tapText("Save Mission", [&] { return b.filesIn("Missions").size() == 2; }));
  std::string second;
  for (const std::string& f : b.filesIn("Missions")) {
    if (f != "plan.csv") second = f;
  }
  ASSERT_TRUE(b.waitFor([&] { return b.drew(second); }));
  ASSERT_TRUE(b.tapText(second, [&] { return b.drew("Rename"); }));
  ASSERT_TRUE(b.tapText("Rename", [&] { return b.fly()->missionFilesSelection >= 0; }));
  b.fly()->entryText = emptyString();
  b.typeAndEnter("plan.csv");
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->missionFilesSelection == -1 && b.saveQueueEmpty(); }));
  EXPECT_EQ(b.filesIn("Missions"), (std::set<std::string>{"plan.csv", second}));

  // "Overwrite" writes the current mission over plan.csv.
  addSpreadWaypoints(&app->missionEditor, 1);
  ASSERT_TRUE(b.waitFor([&] { return b.drew("plan.csv"); }));
  ASSERT_TRUE(b.tapText("plan.csv", [&] { return b.drew("Overwrite"); }));
  b.frames(2);
  ASSERT_TRUE(b.tapText("Overwrite", [&] {
    std::string text = run("ogrinfo -ro -al -oo X_POSSIBLE_NAMES=\"Waypoint Longitude\" -oo "
                           "Y_POSSIBLE_NAMES=\"Waypoint Latitude\" '" + b.appPath("Missions/plan.csv") + "' | grep -c 'POINT ('",
                           &ok);
    return atoi(text.c_str()) == 4;
  }));

  // The changed file is read in again as a new entry; its row opens anew.
  ASSERT_TRUE(b.waitFor([&] { return b.drew("plan.csv") && b.drew("4 waypoints"); }));
  if (!b.drew("Delete")) {
    ASSERT_TRUE(b.tapText("plan.csv", [&] { return b.drew("Delete"); }));
  }
  // "Delete" removes it without asking.
  ASSERT_TRUE(b.tapText("Delete", [&] { return b.filesIn("Missions").count("plan.csv") == 0; }));
  EXPECT_EQ(b.filesIn("Missions"), (std::set<std::string>{second}));
}

TEST(MissionFilesPanel, EmptyMissionListsWithoutOverwriteAndTheButtonsKeepTheirPlaces) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{1280, 720}}) {
    FlyFilesBench b;
    ASSERT_TRUE(b.openFly(size.first, size.second)) << statusText(b.r);
    std::filesystem::create_directories(b.appPath("Missions"));
    addSpreadWaypoints(&b.app->missionEditor, 2);
    b.fly()->openPanel = FlyPanelMissionFiles;
    ASSERT_TRUE(b.tapText("Save Mission", [&] { return !b.filesIn("Missions").empty(); }));
    std::string saved = *b.filesIn("Missions").begin();
    ASSERT_TRUE(b.waitFor([&] { return b.drew(saved); }));
    ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Overwrite"); }));
    b.frames(2);
    DrawPoint load = b.where("Load"), rename = b.where("Rename"), overwrite = b.where("Overwrite"),
              remove = b.where("Delete");
    ASSERT_GE(load.x, 0);
    // Four cells left to right on one line.
    EXPECT_LT(load.x, rename.x);
    EXPECT_LT(rename.x, overwrite.x);
    EXPECT_LT(overwrite.x, remove.x);
    EXPECT_NEAR(load.y, remove.y, 2);
    b.screenshot(size.first == 1920 ? "MissionFilesPanel1920.png" : "MissionFilesPanel1280.png");

    // With nothing to save the top row tells the folder and "Overwrite" goes;
    // "Delete" stays where it was.
    b.app->missionEditor.waypointCount = 0;
    ASSERT_TRUE(b.waitFor([&] { return b.drew("Missions are stored in:") && !b.drew("Overwrite"); }));
    DrawPoint removeAfter = b.where("Delete");
    EXPECT_NEAR(removeAfter.x, remove.x, 1);
    EXPECT_TRUE(b.drew("Rename"));
  }
}
