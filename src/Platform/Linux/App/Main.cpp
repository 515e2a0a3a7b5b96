#include <cstdio>
#include <cstring>

#include "Network/Address.h"
#include "Platform/AppCache.h"
#include "Platform/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"

// Entry point of the Linux build: the start-up (state block, app folder,
// machine strings, threads), then the settings file and the App Cache loaded
// once and saved when changed. The window and the per-frame application
// update arrive with the next layers; until then the program ends once its
// files are in order and says why.

static void defaultDnsServers(DnsServerRecord* servers) {
  DnsServerList list = initDefaultDnsServers();
  i32 count = list.count < 0 ? 0 : list.count > (i32)DnsServerCapacity ? (i32)DnsServerCapacity : list.count;
  servers->count = (u32)count;
  std::memcpy(servers->servers, list.servers, sizeof(AddressRecord) * servers->count);
}

static bool saveSettled(const SaveResult* result) { return result->size == 0 || saveResultStatus(result) >= 2; }

int main() {
  StartUpOptions options = {};
  options.startThreads = 1;
  options.services.stringFromSocketAddress = stringFromSocketAddress;
  options.services.initDefaultDnsServers = defaultDnsServers;
  i32 result = startUp(&options);
  if (result < 0) {
    std::fprintf(stderr, "Sorvane Flight: the state block could not be allocated\n");
    return result;
  }
  WindowsAndApplicationMemory* block = gStateBlock;
  Platform* platform = &block->platform;
  Application* app = &block->rendererAndApplication.application;
  std::printf("Sorvane Flight 3.8.1: app folder %s\n", cString(platform->appFolder));

  // The least honest frame loop: the two files' upkeep at about 60 Hz until
  // both are loaded and nothing is waiting to be written (at most 5 s).
  for (int frame = 0; frame < 300; ++frame) {
    updatePreferencesFile(&app->preferences, platform, makeString("Preferences.txt"));
    updateAppCache(app, platform);
    PreferencesFileState* settings = preferencesFileState();
    AppCacheState* cache = appCacheState();
    bool idle = settings->loaded && cache->loaded && !cache->dirty && !cache->forceSave && !cache->retryPending &&
                !settings->retryPending && saveSettled(&settings->saveResult) && saveSettled(&cache->saveResult);
    if (idle && frame > 2) break;
    osSleepMilliseconds(16);
  }
  PreferencesFileState* settings = preferencesFileState();
  String loadText = fileResultToString(settings->lastLoadStatus);
  std::printf("Preferences.txt: %s\n", cString(loadText));
  std::printf("%s: %s\n", appCacheFileName,
              appCacheState()->saveResult.size ? cString(fileResultToString(appCacheState()->saveResult.status))
                                               : "loaded");
  stopThreads(block, 1000);
  std::puts("window not available yet");
  return 0;
}
