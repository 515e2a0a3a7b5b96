// Start-up of the whole program to its first presented frame, offscreen,
// beside the floor that SDL and the OpenGL driver set: this same program
// started to open the same window and context and present one empty frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "BenchHome.h"

extern char** environ;

namespace {

// The floor: started as a copy of this program with SORVANE_START_FLOOR set,
// before the benchmark library sees the command line.
const bool floorRun = [] {
  if (!getenv("SORVANE_START_FLOOR")) return false;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
  SDL_Window* window = SDL_CreateWindow("Floor", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
  if (!window) _exit(3);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) _exit(4);
  auto clear = (void (*)(unsigned))SDL_GL_GetProcAddress("glClear");
  clear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  printf("first frame\n");
  fflush(stdout);
  _exit(0);
}();

void useTemporaryHome() {
  makeBenchHome("start");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

std::string programPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  return std::filesystem::path(self).parent_path().parent_path().string() + "/SorvaneFlight";
}

// Starts path, reads its output until a line holding "first frame", and
// answers the seconds that took; the program is then ended.
double secondsToFirstFrame(const std::string& path, bool floor) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  if (floor) setenv("SORVANE_START_FLOOR", "1", 1);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  char* arguments[] = {(char*)path.c_str(), nullptr};
  int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environ);
  unsetenv("SORVANE_START_FLOOR");
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  double seconds = -1;
  std::string output;
  char buffer[512];
  while (!failed) {
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, (size_t)n);
    if (output.find("first frame") != std::string::npos) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  close(pipeEnds[0]);
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
  return seconds;
}

void startUpBenchmark(benchmark::State& state, bool floor) {
  useTemporaryHome();
  std::string path = floor ? "/proc/self/exe" : programPath();
  if (floor) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    path = self;
  }
  for (auto _ : state) {
    double seconds = secondsToFirstFrame(path, floor);
    if (seconds < 0) {
      state.SkipWithError("the program gave no first frame");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_StartToFirstFrame_Ours(benchmark::State& state) { startUpBenchmark(state, false); }
void BM_StartToFirstFrame_SdlOpenGlFloor(benchmark::State& state) { startUpBenchmark(state, true); }

}  // namespace

// One start per repetition, so that the median shows through the load of a
// shared machine, which moves single starts by tens of milliseconds.
BENCHMARK(BM_StartToFirstFrame_Ours)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToFirstFrame_SdlOpenGlFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
