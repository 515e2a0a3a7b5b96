// The flight logs screen and the export mode screen in whole frames of the
// program's update, reached from the Main Screen: month rows, briefs and
// track images, rename on disk with the charge hashes following, a refused
// rename, the open log, export modes and an export saved or refused; with
// screenshots.
#include <filesystem>
#include <string>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogNames.h"
#include "Foundation/Zip.h"
#include "Platform/FileService.h"
#include "Screens/FlightLogExportModeScreen.h"
#include "Screens/FlightLogsScreen.h"
#include "Screens/ProgramScreenBench.h"

namespace {

const i64 LogStart = 1714730400000;  // 2024-05-03 10:00 UTC

// A log written with the program's entry framing: a header and a short track
// of Augmented Position entries a second apart.
std::string trackLog(f64 latitude, i32 seconds) {
  std::string bytes(4096, '\0');
  ByteWriter w = makeByteWriter(bytes.data(), (i64)bytes.size());
  const u8 header[] = {0, 0, 3, 0, 1, '1', 1, 'x'};
  LengthFieldMark mark = beginFlightLogEntry(&w, LogStart, FlightLogHeader);
  i64 start = w.position - FlightLogFramingLength;
  writeBytes(header, sizeof header, &w);
  finishFlightLogEntry(&mark, start, &w);
  for (i32 i = 0; i <= seconds; ++i) {
    mark = beginFlightLogEntry(&w, LogStart + 1000 * i, FlightLogAugmentedPosition);
    start = w.position - FlightLogFramingLength;
    for (f64 v : {latitude + 0.0004 * i, 7.44 + 0.0003 * i * (i % 2 ? 1 : -1)}) {
      u64 bits;
      memcpy(&bits, &v, 8);
      writeU64Le(bits, &w);
    }
    for (f32 a : {50.0f, 100.0f, 49.5f, 1300.5f, 1300.0f}) writeF32Le(a, &w);
    finishFlightLogEntry(&mark, start, &w);
  }
  bytes.resize((size_t)w.position);
  return bytes;
}

const char* const JuneLog = "flight_log_2024_6_1_9_30_00_sim.svlog3";

struct FlightLogsBench : ProgramScreenBench {
  void writeLogs() {
    writeWholeFile(appPath("Flight Logs/flight_log_2024_5_3_10_00_00.svlog3"), trackLog(46.60, 4));
    writeWholeFile(appPath("Flight Logs/flight_log_2024_5_20_11_00_00.svlog3"), trackLog(46.61, 5));
    writeWholeFile(appPath(std::string("Flight Logs/") + JuneLog), trackLog(46.62, 6));
    writeWholeFile(appPath("Flight Logs/notes.svlog3"), trackLog(46.63, 2));
    writeWholeFile(appPath("Flight Logs/old.svlog3"), trackLog(46.64, 2));
    writeWholeFile(appPath("Flight Logs/Flight_Log.SVLOG3"), trackLog(46.65, 2));
  }
  bool openLogs(i32 w, i32 h) {
    writeLogs();
    if (!openProgram(w, h)) return false;
    return clickText("FLIGHT LOGS", [&] { return ui->depth == 2; });
  }
  FlightLogList* list() { return &app->flightLogList; }
  // Runs frames until the listing holds the files now on disk.
  bool relist() {
    list()->listingTimeUs = 0;
    u32 serial = list()->listingSerial;
    return framesUntil([&] { return list()->listingSerial > serial + 1; });
  }
};

u32 crcOf(const std::string& name) { return updateCrc32(0, (const u8*)name.data(), (i64)name.size()); }

}  // namespace

// No logs: the list says so, and, while simulated flights are not logged,
// that they are logged only with the simulator's setting ticked; readable at
// every window size.
TEST(FlightLogsScreen, AnEmptyListSaysSimulatedFlightsNeedTheirSetting) {
  const std::string line =
      "Simulated flights are logged only when \"Log simulated flights\" is ticked in Simulator settings";
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    FlightLogsBench b;
    ASSERT_TRUE(b.openProgram(size.first, size.second)) << statusText(b.r);
    ASSERT_TRUE(b.clickText("FLIGHT LOGS", [&] { return b.ui->depth == 2; }));
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("No flight logs yet"); })) << b.glyphText;
    EXPECT_TRUE(b.drew(line)) << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "");
    std::string name = "FlightLogsEmpty" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
    b.screenshot(name.c_str());
    b.app->preferences.logSimulatedFlights = 1;
    b.frames(2);
    EXPECT_TRUE(b.drew("No flight logs yet"));
    EXPECT_FALSE(b.drew(line));
    // A log on disk: the line goes.
    b.writeLogs();
    ASSERT_TRUE(b.relist());
    b.frames(2);
    EXPECT_FALSE(b.drew("No flight logs yet"));
  }
}

// The top level: a June row with its brief and track image, a month row for
// May's two logs, the undated logs after them and no Flight_Log.SVLOG3;
// the month view lists May's logs and back returns to the top level.
TEST(FlightLogsScreen, ListsLogsByMonth) {
  FlightLogsBench b;
  ASSERT_TRUE(b.openLogs(800, 500)) << statusText(b.r);
  EXPECT_EQ(b.ui->stack[1], (ScreenFunction)FlightLogsScreen);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(JuneLog) && b.drew("2024 May") && b.drew("2 logs"); }));
  EXPECT_TRUE(b.drew("Export logs") && b.drew("csv, gpx"));
  EXPECT_FALSE(b.drew("Flight_Log.SVLOG3"));
  ASSERT_TRUE(b.framesUntil([&] {
    for (u32 i = 0; i < BriefSlotCount; ++i) {
      const BriefSlot& s = b.list()->briefSlots[i];
      if (stringEqualsCString(s.logName, JuneLog) && s.imageSlot != 0 && b.drew("6 s")) return true;
    }
    return false;
  }));
  DrawPoint june = b.where(JuneLog), may = b.where("2024 May"), notes = b.where("notes.svlog3");
  EXPECT_GT(june.y, may.y);
  EXPECT_GT(may.y, notes.y);
  EXPECT_GT(b.where("notes.svlog3").y, b.where("old.svlog3").y);
  b.screenshot("FlightLogsScreen.png");

  ASSERT_TRUE(b.clickText("2024 May", [&] { return b.drew("flight_log_2024_5_20_11_00_00.svlog3"); }));
  EXPECT_TRUE(b.drew("flight_log_2024_5_3_10_00_00.svlog3"));
  EXPECT_FALSE(b.drew(JuneLog));
  EXPECT_FALSE(b.drew("Export logs"));
  EXPECT_GT(b.where("flight_log_2024_5_20_11_00_00.svlog3").y, b.where("flight_log_2024_5_3_10_00_00.svlog3").y);
  b.screenshot("FlightLogsScreenMonth.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("2024 May") && b.drew(JuneLog); }));
  EXPECT_EQ(b.ui->depth, 2);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 1; }));
}

// "Rename" puts the caret before the extension; the typed text renames the
// file on disk, the new name is listed and the charge recorded in the log
// follows it. A name with a "/" is refused with the file service's text,
// and the log being recorded offers no rename. (Other hostile names are the
// FlightLogRename tests'.)
TEST(FlightLogsScreen, RenamesOnDisk) {
  FlightLogsBench b;
  ASSERT_TRUE(b.openLogs(800, 500)) << statusText(b.r);
  b.app->kobaDrops.realCount = 2;
  b.app->kobaDrops.logNameHashes[0] = crcOf(JuneLog);
  b.app->kobaDrops.logNameHashes[1] = crcOf("old.svlog3");
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(JuneLog); }));
  ASSERT_TRUE(b.clickText(JuneLog, [&] { return b.drew("View") && b.drew("Rename"); }));
  b.screenshot("FlightLogsScreenExpanded.png");
  ASSERT_TRUE(b.clickText("Rename", [&] { return b.ui->textInput.focus.line != 0; }));
  EXPECT_EQ(b.ui->textInput.caret, (i64)strlen(JuneLog) - 7);
  b.text("_x");
  b.frames(2);
  b.screenshot("FlightLogsScreenRenaming.png");
  const std::string renamed = "flight_log_2024_6_1_9_30_00_sim_x.svlog3";
  ASSERT_TRUE(b.clickText("Done", [&] { return true; }));
  ASSERT_TRUE(b.framesUntil([&] { return std::filesystem::exists(b.appPath("Flight Logs/" + renamed)); }));
  EXPECT_FALSE(std::filesystem::exists(b.appPath(std::string("Flight Logs/") + JuneLog)));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(renamed); }));
  EXPECT_EQ(b.app->kobaDrops.logNameHashes[0], crcOf(renamed));
  EXPECT_EQ(b.app->kobaDrops.logNameHashes[1], crcOf("old.svlog3"));

  // "a/b" is no file name: the row tells why and nothing moves.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("old.svlog3"); }));
  ASSERT_TRUE(b.clickText("old.svlog3", [&] { return b.drew("Rename"); }));
  ASSERT_TRUE(b.clickText("Rename", [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("/b");
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("old/b.svlog3"); }));
  ASSERT_TRUE(b.clickText("Done", [&] { return true; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("File path syntax is incorrect"); }));
  EXPECT_TRUE(std::filesystem::exists(b.appPath("Flight Logs/old.svlog3")));
  EXPECT_EQ(b.app->kobaDrops.logNameHashes[1], crcOf("old.svlog3"));
  b.screenshot("FlightLogsScreenRefusedRename.png");

  // The log the logger writes: "View" but no "Rename".
  b.app->recordFlightLogNow = 1;
  ASSERT_TRUE(b.framesUntil([&] { return b.app->flightLogger.path.length > 0; }));
  std::string open = cString(getBaseName(b.app->flightLogger.path));
  ASSERT_TRUE(b.framesUntil([&] { return std::filesystem::exists(b.appPath("Flight Logs/" + open)); }));
  ASSERT_TRUE(b.relist());
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(open); }));
  ASSERT_TRUE(b.clickText(open, [&] { return b.drew("View"); }));
  EXPECT_TRUE(b.drew("Recording: can't rename"));
  EXPECT_FALSE(b.drew("Rename"));
  b.app->recordFlightLogNow = 0;
}

// While a name is typed the keyboard rises under the list: the row being
// renamed, the first or the last, scrolls into sight above the keyboard, its
// name whole and its buttons beneath it, at every window size.
TEST(FlightLogsScreen, TheNameBeingTypedStaysInSight) {
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    for (const char* log : {JuneLog, "old.svlog3"}) {
      SCOPED_TRACE(std::string(log) + " at " + std::to_string(size.first));
      FlightLogsBench b;
      ASSERT_TRUE(b.openLogs(size.first, size.second)) << statusText(b.r);
      ASSERT_TRUE(b.framesUntil([&] { return b.drew(log); }));
      ASSERT_TRUE(b.clickText(log, [&] { return b.drew("Rename"); }));
      ASSERT_TRUE(b.clickText("Rename", [&] { return b.ui->textInput.focus.line != 0; }));
      b.text("_x");
      std::string typed = std::string(log).insert(strlen(log) - 7, "_x");
      ASSERT_TRUE(b.framesUntil([&] { return b.drew(typed) && b.ui->chrome.keyboardTop > 0; }));
      b.frames(3);
      const f32 keyboardTop = b.ui->chrome.keyboardTop, top = b.ri->windowRect.top;
      DrawPoint name = b.where(typed), cancel = b.where("Cancel");
      EXPECT_GT(name.y, keyboardTop) << typed;
      EXPECT_LT(name.y, top - b.app->uiMetrics.margin) << typed << " is above the window's top";
      EXPECT_GT(cancel.y, keyboardTop);
      EXPECT_LT(cancel.y, name.y);
      EXPECT_EQ(b.unreadableTexts(), "");
      std::string shot = std::string("FlightLogsRenaming") + (log == JuneLog ? "First" : "Last") +
                         std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
      b.screenshot(shot.c_str());
    }
  }
}

// "View" on a log the reader cannot take says the reader's reason in the
// log's row instead of doing nothing, and withdraws the request, so the list
// goes on to the other logs; at every window size.
TEST(FlightLogsScreen, ViewOnAnUnreadableLogSaysWhy) {
  const std::string badLog = "broken.svlog3";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {{"random bytes", std::string(20000, '\x5a')}, {"an empty file", std::string()}};
  for (auto size : {std::pair<i32, i32>{800, 500}, std::pair<i32, i32>{1280, 720}, std::pair<i32, i32>{1920, 1080}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.first));
      FlightLogsBench b;
      writeWholeFile(b.appPath("Flight Logs/" + badLog), c.bytes);
      ASSERT_TRUE(b.openLogs(size.first, size.second)) << statusText(b.r);
      ASSERT_TRUE(b.framesUntil([&] { return b.drew(badLog); }));
      ASSERT_TRUE(b.clickText(badLog, [&] { return b.drew("View"); }));
      // A click the loaded machine lost is given again; a second "View"
      // only asks again.
      auto asked = [&] { return b.list()->viewRequestName.length > 0 || b.drew("Can't view"); };
      bool clicked = false;
      for (i32 attempt = 0; attempt < 3 && !clicked; ++attempt) clicked = b.clickText("View", asked);
      ASSERT_TRUE(clicked);
      ASSERT_TRUE(b.framesUntil([&] { return b.drew("Can't view: Didn't parse any entries"); })) << b.glyphText;
      EXPECT_EQ(b.ui->depth, 2);
      EXPECT_EQ(b.list()->viewRequestName.length, 0);
      EXPECT_EQ(b.unreadableTexts(), "");
      if (c.bytes.empty()) continue;
      std::string shot = "FlightLogsCantView" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
      b.screenshot(shot.c_str());
    }
  }
}

// The export kinds: nine rows, eleven in developer mode; a choice sets its
// bit alone and the list turns to export mode. A queued log's export is
// saved and its row names the file; with the folder unwritable the row shows
// the failure. Stopping clears the queue and its removal marks.
TEST(ExportModeScreen, ChoosesAKindAndExports) {
  FlightLogsBench b;
  ASSERT_TRUE(b.openLogs(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Export logs"); }));
  ASSERT_TRUE(b.clickText("Export logs", [&] { return b.ui->depth == 3; }));
  EXPECT_EQ(b.ui->stack[2], (ScreenFunction)FlightLogExportModeScreen);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Export flight path MSL_Pilot.gpx"); }));
  EXPECT_FALSE(b.drew("Export ADSB.h"));
  EXPECT_FALSE(b.drew("Export Input Latency .csv"));
  b.screenshot("ExportModeScreen.png");
  b.app->preferences.developerMode = 1;
  // The last rows lie below the fold.
  b.mouseMove(900, 500);
  b.wheel(-20);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Export ADSB.h") && b.drew("Export Input Latency .csv"); }));
  b.screenshot("ExportModeScreenDeveloper.png");
  b.wheel(20);
  b.frames(3);
  ASSERT_TRUE(b.clickText("Export flight path MSL_Pilot.gpx", [&] { return b.ui->depth == 2; }));
  EXPECT_EQ(b.list()->exportKinds, 1u << 4);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Click here to stop exporting"); }));
  EXPECT_TRUE(b.drew("Click on logs to queue them for export"));
  ASSERT_TRUE(b.clickText("Click here to stop exporting", [&] { return b.list()->exportKinds == 0; }));

  // The raw GPX of the June log.
  b.list()->exportKinds = 1u << FlightLogExportGpx;
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(JuneLog) && b.drew("Click here to stop exporting"); }));
  ASSERT_TRUE(b.clickText(JuneLog, [&] { return b.list()->exportQueueWrite == 1; }));
  const std::string gpx = "Flight Logs GPX/flight_log_2024_6_1_9_30_00_sim.gpx";
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Saved to /" + gpx); }));
  EXPECT_TRUE(std::filesystem::exists(b.appPath(gpx)));
  b.screenshot("FlightLogsScreenExported.png");

  // The folder is a file now: the save fails and the row says so.
  std::filesystem::remove_all(b.appPath("Flight Logs GPX"));
  writeWholeFile(b.appPath("Flight Logs GPX"), "in the way");
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("notes.svlog3"); }));
  ASSERT_TRUE(b.clickText("notes.svlog3", [&] { return b.list()->exportQueueWrite == 2; }));
  // Writing under a file fails as a missing folder does.
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("File not found"); }));
  b.screenshot("FlightLogsScreenExportFailed.png");
  EXPECT_FALSE(b.drew("Saved to /Flight Logs GPX/notes.gpx"));

  // A removal mark does not outlive the export mode.
  b.list()->exportQueueRemoved[0] = 1;
  ASSERT_TRUE(b.clickText("Click here to stop exporting", [&] { return b.list()->exportKinds == 0; }));
  EXPECT_EQ(b.list()->exportQueueRemoved[0], 0u);
  EXPECT_EQ(b.list()->exportQueueWrite, 0);
}
