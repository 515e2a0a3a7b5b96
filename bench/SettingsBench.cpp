// The per-frame change check of the settings block and of the App Cache:
// the cost every frame pays when nothing has changed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "App/AppCache.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"

struct LoadedState {
  Platform* platform;
  Application* app;
  std::string home;
};

// Builds a platform and application over a fresh temporary home and brings them to the state where
// nothing is left to load or save, which is what the benchmarks time. The caller hands the result
// to freeState.
static LoadedState loadState(u32 aurexDrops) {
  LoadedState s;
  char pattern[] = "/tmp/sorvane-bench-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
  s.home = mkdtemp(pattern);
  std::filesystem::create_directories(s.home + "/Documents");
  s.platform = (Platform*)osAllocatePages(sizeof(Platform));
  s.app = (Application*)osAllocatePages(sizeof(Application));
  s.platform->fileService.documentsPath = stringFromCString((s.home + "/Documents").c_str());
  // Both checks keep state outside these blocks, and an earlier benchmark in the process has used
  // it.
  resetPreferencesFileState();
  resetAppCacheState();
  s.app->aurexDrops.realCount = (i32)aurexDrops;
  // Gives each drop a different first coordinate, 0 up to aurexDrops - 1.
  for (u32 i = 0; i < aurexDrops; ++i) s.app->aurexDrops.coordinates[i] = StoredMapPoint{(i32)i, 0};
  s.app->kobaDrops.realCount = 256;
  // Each round lets both checks run and then the file service do a pass, so that start-up file
  // work is over before timing starts.
  for (int i = 0; i < 4; ++i) {
    updatePreferencesFile(&s.app->preferences, s.platform, makeString("Preferences.txt"));
    updateAppCache(s.app, s.platform);
    runFileServicePass(&s.platform->fileService);
  }
  return s;
}

static void freeState(LoadedState& s) {
  osFreePages(s.platform);
  osFreePages(s.app);
  std::filesystem::remove_all(s.home);
}

static void BM_PreferencesChangeCheck(benchmark::State& state) {
  LoadedState s = loadState(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(updatePreferencesFile(&s.app->preferences, s.platform, makeString("Preferences.txt")));
  }
  freeState(s);
}
BENCHMARK(BM_PreferencesChangeCheck);

static void BM_AppCacheChangeCheck(benchmark::State& state) {
  LoadedState s = loadState((u32)state.range(0));
  // The file service does not run in this loop, so only the check is timed.
  for (auto _ : state) benchmark::DoNotOptimize(updateAppCache(s.app, s.platform));
  freeState(s);
}
BENCHMARK(BM_AppCacheChangeCheck)->Arg(0)->Arg(500)->Arg(32768);

// Both, as one frame runs them.
static void BM_FrameSettingsAndAppCache(benchmark::State& state) {
  // The argument sets the number of drops, as in the benchmark above.
  LoadedState s = loadState((u32)state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(updatePreferencesFile(&s.app->preferences, s.platform, makeString("Preferences.txt")));
    benchmark::DoNotOptimize(updateAppCache(s.app, s.platform));
  }
  freeState(s);
}
BENCHMARK(BM_FrameSettingsAndAppCache)->Arg(500)->Arg(32768);
