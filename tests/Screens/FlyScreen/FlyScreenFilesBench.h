#pragma once
// The running program on the Fly Screen for the file panels and the drawing
// tools: taps on drawn texts and window points, waits with deadlines, and
// the files of the program's folder.
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PeerTools.h"
#include "Screens/FlyScreen/FlyScreenBench.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/ProgramScreenBench.h"

struct FlyFilesBench : FlyScreenBench {
  bool openFly(i32 w, i32 h) {
    if (!FlyScreenBench::openFly(w, h)) return false;
    frame();
    return true;
  }
  // The window point of the last drawn glyph run of a text (the side
  // panels draw after the toolbar, whose cells share some labels), or
  // {-1, -1}.
  DrawPoint whereLast(const std::string& text) { return where(text, true); }
  // Taps the last drawn run of a text (waiting for it to be drawn), then
  // waits for done().
  bool tapText(const std::string& text, const std::function<bool()>& done, double seconds = 20) {
    if (!waitFor([&] { return whereLast(text).x >= 0; }, 30)) return false;
    DrawPoint p = whereLast(text);
    tap(p.x, p.y);
    return waitFor(done, seconds);
  }
  // The names in a folder of the app folder, without the file thread's
  // hidden files of writes in progress.
  std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(appPath(folder), error)) {
      std::string name = e.path().filename().string();
      if (!name.empty() && name[0] != '.') names.insert(name);
    }
    return names;
  }
  bool waitForFiles(const std::string& folder, const std::function<bool(const std::set<std::string>&)>& condition) {
    return waitFor([&] { return condition(filesIn(folder)); });
  }
  // Every queued file job has run (slots are given back lazily, so a
  // finished job may still hold one).
  bool saveQueueEmpty() {
    SaveQueue* q = &platform->fileService.saveQueue;
    for (u32 i = 0; i < SaveJobCount; ++i) {
      if (!((__atomic_load_n(&q->occupied[i / 64], __ATOMIC_ACQUIRE) >> (i % 64)) & 1)) continue;
      if (saveResultStatus(&q->jobs[i].result) < 2) return false;
    }
    return true;
  }
  // Types into the focused field and confirms it.
  void typeAndEnter(const char* text) {
    this->text(text);
    frames(2);
    pressAndRelease(SDL_SCANCODE_RETURN);
    frames(3);
  }
};

// Sets the local time zone for the program's clock (POSIX form, e.g.
// "<+0530>-5:30") and puts it back on destruction.
struct ScopedTimeZone {
  std::string saved;
  bool had = false;
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    if (old) had = true, saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

// No two button hit rectangles of a list overlap (touching edges allowed).
