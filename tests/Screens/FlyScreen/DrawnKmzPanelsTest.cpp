// The saved drawings on the running Fly Screen: a drawing saved as a new
// KMZ named from local time and checked by unzip, python3's zipfile and
// GDAL's ogrinfo; listed, loaded over a changed drawing and merged into it;
// renamed (never over another file) and deleted.
#include <cmath>

#include "Foundation/DateTime.h"
#include "KmzEditor/KmzEditorMap.h"
#include "Screens/FlyScreen/FlyScreenFilesBench.h"

namespace {

std::string runPeerCommand(const std::string& command, bool* ok) {
  std::string out;
  *ok = runPeer(command, &out);
  return out;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

MapPoint at(f64 longitude, f64 latitude) { return MapPoint{longitudeToMapX(longitude, 0), latitudeToMapY(latitude)}; }

// An aqua line of two points and one fire marker.
void drawSomething(KmzEditor* e) {
  e->toolMode = KmzToolPointsAndLines;
  e->drawingColor = KmzAqua;
  e->selectedPointSlot = 0;
  placeKmzEditorItem(e, at(-147.70, 64.80));
  placeKmzEditorItem(e, at(-147.69, 64.81));
  e->toolMode = KmzToolMarkers;
  e->markerIcon = KmzIconFire;
  placeKmzEditorItem(e, at(-147.71, 64.805));
  e->toolMode = KmzToolPointsAndLines;
  e->selectedPointSlot = 0;
}

}  // namespace

TEST(DrawnKmzPanels, SavesListsLoadsMergesRenamesAndDeletesDrawings) {
  ScopedTimeZone zone("<-0330>3:30");
  FlyFilesBench b;
  ASSERT_TRUE(b.openFly(1920, 1080)) << statusText(b.r);
  Application* app = b.app;
  KmzEditor* e = &app->kmzEditor;
  drawSomething(e);
  ASSERT_EQ(countKmzPoints(e), 2);
  ASSERT_EQ(countKmzLines(e), 1);
  ASSERT_EQ(countKmzMarkers(e), 1);

  b.fly()->openPanel = FlyPanelDrawnKmzSave;
  i64 before = getUtcTimeMs() - (3 * 60 + 30) * 60000;
  ASSERT_TRUE(b.tapText("Save as a new file", [&] { return !b.filesIn("Drawn Kmzs").empty(); }));
  i64 after = getUtcTimeMs() - (3 * 60 + 30) * 60000;
  std::string saved = *b.filesIn("Drawn Kmzs").begin();
  // The name a save gets at a local time (milliseconds since 1601).
  auto nameAt = [](i64 t) {
    DateTime d = dateTimeFromMilliseconds(t);
    char name[64];
    snprintf(name, sizeof name, "%d_%d_%d_%d_%s_%s.kmz", d.year, d.month, d.day, d.hour, d.minuteText, d.secondText);
    return std::string(name);
  };
  std::set<std::string> expected;
  for (i64 t = before - 1000; t <= after + 1000; t += 1000) expected.insert(nameAt(t));
  EXPECT_TRUE(expected.count(saved)) << saved;
  std::string path = b.appPath("Drawn Kmzs/" + saved);
  // The file thread may still be writing: wait for a whole archive.
  bool ok = false;
  ASSERT_TRUE(b.waitFor([&] {
    runPeerCommand("unzip -t '" + path + "'", &ok);
    return ok;
  }));
  std::string kml = runPeerCommand("/usr/bin/python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                   "names = [n for n in z.namelist() if n.endswith('.kml')]\nprint(len(names))\n"
                                   "print(z.read(names[0]).decode())\" '" + path + "'",
                                   &ok);
  ASSERT_TRUE(ok) << kml;
  EXPECT_EQ(kml.substr(0, 2), "1\n");
  EXPECT_GE(countOf(kml, "ffcacc00"), 1u) << kml;  // aqua, as KML writes it
  std::string info = runPeerCommand("ogrinfo -ro -al '" + path + "'", &ok);
  ASSERT_TRUE(ok) << info;
  // The line is written over its black outline.
  EXPECT_EQ(countOf(info, "\n  LINESTRING"), 2u) << info;
  EXPECT_EQ(countOf(info, "Style = @black"), 1u) << info;
  EXPECT_EQ(countOf(info, "\n  POINT"), 1u) << info;
  EXPECT_EQ(countOf(info, "Style = @aqua"), 1u) << info;
  b.screenshot("DrawnKmzSavePanel1920.png");

  // The list: load over a changed drawing gives the saved one back.
  b.fly()->openPanel = FlyPanelDrawnKmzList;
  ASSERT_TRUE(b.waitFor([&] { return b.drew(saved); }));
  b.screenshot("DrawnKmzListPanel1920.png");
  e->toolMode = KmzToolPointsAndLines;
  e->selectedPointSlot = 0;
  placeKmzEditorItem(e, at(-147.68, 64.82));
  ASSERT_EQ(countKmzPoints(e), 3);
  ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Merge"); }));
  // "Load" and "Merge" pressed together: only the first starts a read.
  ASSERT_TRUE(b.waitFor([&] { return b.whereLast("Merge").x >= 0; }));
  DrawPoint load = b.whereLast("Load"), merge = b.whereLast("Merge");
  bool started = false;
  for (i32 attempt = 0; attempt < 6 && !started; ++attempt) {
    i64 t0 = getMicrosecondsSinceStart();
    b.touchDown(7, load.x, load.y);
    b.touchDown(8, merge.x, merge.y);
    b.frame();
    b.touchUp(7, load.x, load.y);
    b.touchUp(8, merge.x, merge.y);
    b.frame();
    started = app->kmzImport.request != nullptr || countKmzPoints(e) == 2;
    if (!started && getMicrosecondsSinceStart() - t0 < 240000) break;
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(b.waitFor([&] { return !app->kmzImport.request && countKmzPoints(e) == 2; }));
  // No merge followed the load.
  b.frames(5);
  EXPECT_FALSE(app->kmzImport.request);
  EXPECT_EQ(countKmzPoints(e), 2);
  EXPECT_EQ(countKmzLines(e), 1);
  EXPECT_EQ(countKmzMarkers(e), 1);
  // Merge adds it to what is there.
  ASSERT_TRUE(b.tapText("Merge", [&] { return app->kmzImport.request != nullptr || countKmzPoints(e) == 4; }));
  ASSERT_TRUE(b.waitFor([&] { return !app->kmzImport.request && countKmzPoints(e) == 4; }));
  EXPECT_EQ(countKmzLines(e), 2);
  EXPECT_EQ(countKmzMarkers(e), 2);

  // Rename to plan gives plan.kmz.
  b.fly()->openPanel = FlyPanelDrawnKmzSave;
  ASSERT_TRUE(b.waitFor([&] { return b.drew(saved); }));
  ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Rename"); }));
  ASSERT_TRUE(b.tapText("Rename", [&] { return b.fly()->drawnKmzRenameId >= 0; }));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Done"); }));
  b.screenshot("DrawnKmzRename1920.png");
  // "Done" with nothing typed does nothing.
  ASSERT_TRUE(b.tapText("Done", [&] { return true; }));
  b.frames(3);
  EXPECT_GE(b.fly()->drawnKmzRenameId, 0);
  b.typeAndEnter("plan");
  ASSERT_TRUE(b.waitForFiles("Drawn Kmzs", [](const std::set<std::string>& f) {
    return f == std::set<std::string>{"plan.kmz"};
  }));

  // A second drawing renamed onto plan.kmz: refused, both files stay.
  // Saved in another second than the first, so under a name of its own.
  ASSERT_TRUE(b.waitFor([&] { return nameAt(getUtcTimeMs() - (3 * 60 + 30) * 60000) != saved; }));
  ASSERT_TRUE(b.tapText("Save as a new file", [&] { return b.filesIn("Drawn Kmzs").size() == 2; }));
  std::string second;
  for (const std::string& f : b.filesIn("Drawn Kmzs")) {
    if (f != "plan.kmz") second = f;
  }
  ASSERT_TRUE(b.waitFor([&] { return b.drew(second) && b.drew("plan.kmz"); }));
  ASSERT_TRUE(b.tapText(second, [&] { return b.drew("Rename"); }));
  ASSERT_TRUE(b.tapText("Rename", [&] { return b.fly()->drawnKmzRenameId >= 0; }));
  b.typeAndEnter("plan");
  ASSERT_TRUE(b.waitFor([&] { return b.fly()->drawnKmzRenameId == -1 && b.saveQueueEmpty(); }));
  EXPECT_EQ(b.filesIn("Drawn Kmzs"), (std::set<std::string>{"plan.kmz", second}));

  // "Delete" removes plan.kmz.
  ASSERT_TRUE(b.waitFor([&] { return b.drew("plan.kmz"); }));
  ASSERT_TRUE(b.tapText("plan.kmz", [&] { return b.drew("Delete"); }));
  ASSERT_TRUE(b.tapText("Delete", [&] { return b.filesIn("Drawn Kmzs").count("plan.kmz") == 0; }));
  EXPECT_EQ(b.filesIn("Drawn Kmzs"), (std::set<std::string>{second}));
}

TEST(DrawnKmzPanels, PanelsAtTheSmallerWindow) {
  FlyFilesBench b;
  ASSERT_TRUE(b.openFly(1280, 720)) << statusText(b.r);
  drawSomething(&b.app->kmzEditor);
  b.fly()->openPanel = FlyPanelDrawnKmzSave;
  ASSERT_TRUE(b.tapText("Save as a new file", [&] { return !b.filesIn("Drawn Kmzs").empty(); }));
  std::string saved = *b.filesIn("Drawn Kmzs").begin();
  ASSERT_TRUE(b.waitFor([&] { return b.drew(saved); }));
  ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Overwrite"); }));
  b.frames(2);
  DrawPoint rename = b.where("Rename"), overwrite = b.where("Overwrite"), remove = b.where("Delete");
  EXPECT_LT(rename.x, overwrite.x);
  EXPECT_LT(overwrite.x, remove.x);
  b.screenshot("DrawnKmzSavePanel1280.png");
  b.fly()->openPanel = FlyPanelDrawnKmzList;
  ASSERT_TRUE(b.waitFor([&] { return b.drew(saved); }));
  ASSERT_TRUE(b.tapText(saved, [&] { return b.drew("Merge"); }));
  b.frames(2);
  EXPECT_LT(b.whereLast("Load").x, b.whereLast("Merge").x);
  b.screenshot("DrawnKmzListPanel1280.png");
}
