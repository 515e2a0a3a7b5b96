// CPU time of one application update with nothing to do: settings and App
// Cache loaded, no drone, no downloads, the screen stack at its root. The
// debug report's once-a-second pass falls into the average as it does in a
// running program.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <thread>

#include "BenchHome.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Platform/StateBlock.h"
#include "Screens/MainScreen.h"

namespace {

// The program's threads write into the app folder until they stop.
void stopProgramThreads() {
  if (gStateBlock) stopThreads(gStateBlock, 1000);
}

struct Program {
  Platform* platform;
  RendererInterface* renderer;
  Application* app;
};

Program* startProgram() {
  static Program program;
  if (program.app) return &program;
  makeBenchHome("update", stopProgramThreads);
  StartUpOptions options = programStartUpOptions();
  if (startUp(&options) < 0) return nullptr;
  program.platform = &gStateBlock->platform;
  program.renderer = &getRendererStateBlock(gStateBlock)->rendererAndApplication.rendererInterface;
  program.renderer->windowRect = DrawRect{0, 1920, 0, 1080};
  program.renderer->halfWindowWidth = 960;
  program.renderer->halfWindowHeight = 540;
  program.app = getApplication(gStateBlock);
  program.app->rootScreen = MainScreen;
  // Let the file thread load the settings, the App Cache and the clips.
  for (int i = 0; i < 200; ++i) {
    updateApplication(program.platform, program.renderer, program.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return &program;
}

void BM_IdleApplicationUpdate(benchmark::State& state) {
  Program* program = startProgram();
  if (!program) {
    state.SkipWithError("no state block");
    return;
  }
  for (auto _ : state) updateApplication(program->platform, program->renderer, program->app);
}

}  // namespace

BENCHMARK(BM_IdleApplicationUpdate)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
