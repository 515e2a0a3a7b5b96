// Start-up of the whole program, offscreen, beside a bare SDL2 + OpenGL 4.3
// program (AppStartBarePeer.cpp) that opens the same window and context and
// presents one cleared frame: the program's first presented frame, and the
// moment its start-up work is over (shaders built, every image asset loaded
// and given its texture), each beside the bare program's first frame.
//
// The two programs start in turns, pair after pair, so that the load of a
// shared machine, which moves single starts by tens of milliseconds, falls on
// both alike; each row is the median of its side's starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchHome.h"

extern char** environ;

namespace {

enum { Starts = 15 };
// A start that gives no line within this is a failure, not a long start.
const double GiveUpSeconds = 60;

// The folder this benchmark was built in (the bare program is built beside
// it, the program one folder up).
std::filesystem::path benchFolder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  return std::filesystem::path(self).parent_path();
}

struct StartTimes {
  double firstFrame = -1;  // seconds from the spawn
  double startUpDone = -1;
};

// Starts path and reads its output until it has said "first frame" and, when
// wanted, "start-up done"; the program is then ended.
StartTimes timeStart(const std::string& path, bool waitForDone) {
  StartTimes times;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return times;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  char* arguments[] = {(char*)path.c_str(), nullptr};
  int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  size_t scanned = 0;
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  while (!failed && since() < GiveUpSeconds) {
    pollfd readable = {pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, 1000) == 0) continue;
    char buffer[512];
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, (size_t)n);
    double now = since();
    for (size_t end; (end = output.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
      std::string line = output.substr(scanned, end - scanned);
      if (times.firstFrame < 0 && line.find("first frame") != std::string::npos) times.firstFrame = now;
      if (times.startUpDone < 0 && line.find("start-up done") != std::string::npos) times.startUpDone = now;
    }
    if (times.firstFrame >= 0 && (!waitForDone || times.startUpDone >= 0)) break;
  }
  close(pipeEnds[0]);
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
  return times;
}

struct Samples {
  bool measured = false;
  std::string error;
  std::vector<double> oursFirst, oursDone, bareFirst;
};

// Every start of both programs, taken once for all four rows.
Samples& samples() {
  static Samples s;
  if (s.measured) return s;
  s.measured = true;
  makeBenchHome("start");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string ours = (benchFolder().parent_path() / "SorvaneFlight").string();
  std::string bare = (benchFolder() / "sorvane_bare_start").string();
  for (int i = 0; i < Starts && s.error.empty(); i += 1) {
    // Which goes first changes each pair.
    StartTimes o, b;
    if (i % 2 == 0) {
      o = timeStart(ours, true);
      b = timeStart(bare, false);
    } else {
      b = timeStart(bare, false);
      o = timeStart(ours, true);
    }
    if (o.firstFrame < 0 || o.startUpDone < 0) s.error = "the program gave no first frame or no end of its start-up";
    if (b.firstFrame < 0) s.error = "the bare SDL2 program gave no first frame";
    s.oursFirst.push_back(o.firstFrame);
    s.oursDone.push_back(o.startUpDone);
    s.bareFirst.push_back(b.firstFrame);
  }
  return s;
}

// The repetitions of a row hand out its side's starts one each.
void report(benchmark::State& state, std::vector<double> Samples::*side, size_t* next) {
  Samples& s = samples();
  for (auto _ : state) {
    if (!s.error.empty()) {
      state.SkipWithError(s.error.c_str());
      break;
    }
    const std::vector<double>& times = s.*side;
    state.SetIterationTime(times[*next % times.size()]);
    *next += 1;
  }
}

void BM_StartToFirstFrame_Ours(benchmark::State& state) {
  static size_t next;
  report(state, &Samples::oursFirst, &next);
}
void BM_StartToFirstFrame_BareSdlOpenGl(benchmark::State& state) {
  static size_t next;
  report(state, &Samples::bareFirst, &next);
}
void BM_StartUpDone_Ours(benchmark::State& state) {
  static size_t next;
  report(state, &Samples::oursDone, &next);
}
// The bare program's start-up is over with its first frame.
void BM_StartUpDone_BareSdlOpenGl(benchmark::State& state) {
  static size_t next;
  report(state, &Samples::bareFirst, &next);
}

}  // namespace

#define START_ROW(function)         \
  BENCHMARK(function)               \
      ->UseManualTime()             \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)               \
      ->Repetitions(Starts)         \
      ->ReportAggregatesOnly(true)
START_ROW(BM_StartToFirstFrame_Ours);
START_ROW(BM_StartToFirstFrame_BareSdlOpenGl);
START_ROW(BM_StartUpDone_Ours);
START_ROW(BM_StartUpDone_BareSdlOpenGl);
