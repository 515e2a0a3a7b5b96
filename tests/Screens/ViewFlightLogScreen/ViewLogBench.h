#pragma once
// The flight-log viewer reached as a pilot reaches it: the Main Screen's
// "FLIGHT LOGS", a log's row, "View". Logs are framed with the program's
// entry writer from a few kinds of entries.
#include <cstring>
#include <string>

#include "DroneLink/FlightLogEntry.h"
#include "Foundation/DisplayUnits.h"
#include "Screens/FlightLogsScreen.h"
#include "Screens/ProgramScreenBench.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreen.h"
#include "Screens/ViewFlightLogScreen/ViewFlightLogScreenParts.h"

const i64 ViewLogStart = 1714730400000;  // 2024-05-03 10:00 UTC

// Entries appended one by one into a growing log.
struct LogWriter {
  std::string bytes;
  void entry(i64 unixMs, u32 type, const void* payload, size_t length) {
    std::string one(length + FlightLogEntryOverhead, '\0');
    ByteWriter w = makeByteWriter(one.data(), (i64)one.size());
    LengthFieldMark mark = beginFlightLogEntry(&w, unixMs, type);
    writeBytes(payload, (i64)length, &w);
    finishFlightLogEntry(&mark, 0, &w);
    bytes.append(one.data(), (size_t)w.position);
  }
  void header(i64 unixMs) {
    const u8 payload[] = {0, 0, 3, 0, 1, '1', 1, 'x'};
    entry(unixMs, FlightLogHeader, payload, sizeof payload);
  }
  void position(i64 unixMs, f64 latitude, f64 longitude, f32 aboveGround = 49.5f) {
    u8 payload[36];
    ByteWriter w = makeByteWriter(payload, sizeof payload);
    for (f64 v : {latitude, longitude}) {
      u64 bits;
      memcpy(&bits, &v, 8);
      writeU64Le(bits, &w);
    }
    for (f32 a : {50.0f, 100.0f, aboveGround, 1300.5f, 1300.0f}) writeF32Le(a, &w);
    entry(unixMs, FlightLogAugmentedPosition, payload, sizeof payload);
  }
  // A straight track northwards, one position a second.
  void track(i64 startMs, i32 seconds, f64 latitude = 46.60, f64 longitude = 7.44) {
    for (i32 i = 0; i <= seconds; ++i) position(startMs + 1000 * i, latitude + 0.0004 * i, longitude);
  }
};

struct ViewLogBench : ProgramScreenBench {
  std::string logName = "flight_log_2024_5_3_10_00_00.svlog3";
  FlightLogList* list() { return &app->flightLogList; }
  ViewFlightLogScreenState* state() { return (ViewFlightLogScreenState*)ui->scratch; }
  bool inViewer() { return ui->depth == 3 && ui->stack[2] == (ScreenFunction)ViewFlightLogScreen; }
  // Writes the log, opens the program and the viewer on it.
  bool openViewer(const std::string& log, i32 w = 800, i32 h = 500) {
    writeWholeFile(appPath("Flight Logs/" + logName), log);
    if (!openProgram(w, h)) return false;
    return openFromMainScreen();
  }
  // From the Main Screen: "FLIGHT LOGS", the log's row, "View".
  bool openFromMainScreen() {
    if (!clickText("FLIGHT LOGS", [&] { return ui->depth == 2; })) return false;
    if (!framesUntil([&] { return drew(logName); })) return false;
    if (!clickText(logName, [&] { return drew("View"); })) return false;
    auto open = [&] { return inViewer() && state()->initialised == 1; };
    return clickText("View", open) || framesUntil(open);
  }
  // The clock's text as the last frame drew it.
  std::string clockText() {
    const FlightLogIndex* index = &list()->index;
    String t = formatDuration((state()->targetTime - index->startTime) * 1000);
    return std::string((const char*)t.text, t.length);
  }
  // A click on the clock opens the menu bar.
  bool openMenuBar() {
    if (state()->mode == ViewLogModeMenuBar) return true;
    return clickText(clockText(), [&] { return state()->mode == ViewLogModeMenuBar; });
  }
};
