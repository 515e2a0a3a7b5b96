/*
 * Connects the platform, the renderer and the window through function pointers. After startUp has
 * built the state block, main fills two service tables inside it: the renderer uses one to
 * request, view and release files and to call the application update, and the window uses the
 * other to reach the renderer. Small adapters cast the untyped context back to Platform and the
 * file handles back to FileRequest. Both tables are filled before runMessageLoop, and the shutdown
 * follows its return.
 */
#include <cstdio>
#include <cstring>

#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Platform/AppCache.h"
#include "Platform/BluetoothDiscovery.h"
#include "Platform/EmbeddedAssets.h"
#include "Platform/MainLoop.h"
#include "Platform/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

// Entry point of the Linux build: the start-up (state block, app folder,
// machine strings, threads), the window "Sorvane Flight" and its frames. The
// per-frame application update is still the files' upkeep and the F11 switch;
// the screens arrive with the interface layer.

static void defaultDnsServers(DnsServerRecord* servers) {
  DnsServerList list = initDefaultDnsServers();
  // The count sizes the memcpy below, so it is held between 0 and DnsServerCapacity. Unclamped, a
  // count of -1 would turn into 4294967295 records after the cast to u32.
  i32 count = list.count < 0 ? 0 : list.count > (i32)DnsServerCapacity ? (i32)DnsServerCapacity : list.count;
  servers->count = (u32)count;
  std::memcpy(servers->servers, list.servers, sizeof(AddressRecord) * servers->count);
}

// The renderer reads its shader sources through the platform's asset table.
static void* requestRendererFile(void* context, String path, u64 maxBytes, u32 reserve) {
  Platform* platform = (Platform*)context;
  return requestFile(path, maxBytes, reserve, &platform->fileService.assetTable);
}
static void releaseRendererFile(void* context, void* request) {
  Platform* platform = (Platform*)context;
  // This has to be the same table that requestRendererFile claimed the record from.
  releaseFileRequest((FileRequest*)request, &platform->fileService.assetTable);
}
static RendererFileView viewRendererFile(void*, void* request) {
  FileRequest* r = (FileRequest*)request;
  u32 status = fileRequestStatus(r);
  // Below 2 the file thread may still be writing the record, so only the status is passed on.
  if (status < 2) return RendererFileView{status, nullptr, 0, 0};
  // data is handed over unadjusted: the file's bytes begin after the reserve the renderer asked
  // for.
  return RendererFileView{status, r->data, r->fileSize, r->lastWriteTime};
}
static u64 findRendererAsset(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.modificationStamp;
}

static void appendRendererDebugLine(void*, String line) { appendStringToDebugOutput(&line); }
static void beginRendererRegion(void*, const char* name) { beginProfilingRegionWithStackCheck(name); }
static void endRendererRegion(void*, const char* name) { endProfilingRegion(name); }

// F11 state of the last frame, 0 or 1, kept so that holding the key down switches the mode once
// and not on every frame.
static u32 previousF11;

static void updateApplicationForNow(Platform* platform, RendererInterface* renderer, void* application) {
  // The cast relies on main storing the address of renderer->application in services->application.
  Application* app = (Application*)application;
  updatePreferencesFile(&app->preferences, platform, makeString("Preferences.txt"));
  updateAppCache(app, platform);
  // F11 switches between windowed and borderless full screen.
  u32 f11 = (platform->input.keyboard.keyDown[KeyF11 / 64] >> (KeyF11 % 64)) & 1;
  // Only the step from up to down counts. Mode 1 asks for 0, and every other mode asks for 1.
  if (f11 && !previousF11) platform->requestedWindowMode = platform->windowMode == 1 ? 0 : 1;
  previousF11 = f11;
  platform->input.keyboard.typedCount = 0;
  renderer->clearColor = 0xFF3A2A1Au;
}

static void bluetoothThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  bluetoothScanThread(block);
  // The decrement comes last and with release order: a thread that reads the lower count with
  // acquire order also sees everything the scan wrote.
  __atomic_fetch_sub(&block->platform.liveThreadCount, 1, __ATOMIC_RELEASE);
}

int main() {
  StartUpOptions options = {};
  options.startThreads = 1;
  // Both services have to be set before startUp receives the options.
  options.services.stringFromSocketAddress = stringFromSocketAddress;
  options.services.initDefaultDnsServers = defaultDnsServers;
  i32 result = startUp(&options);
  if (result < 0) {
    std::fprintf(stderr, "Sorvane Flight: the state block could not be allocated\n");
    return result;
  }
  // Read only after startUp has succeeded, since a negative result means there is no block to use.
  WindowsAndApplicationMemory* block = gStateBlock;
  Platform* platform = &block->platform;
  RendererAndApplication* renderer = &block->rendererAndApplication;
  std::printf("Sorvane Flight 3.8.1: app folder %s\n", cString(platform->appFolder));

  if (!createMainWindow(block, 1280, 720)) {
    std::fprintf(stderr, "Sorvane Flight: the window could not be created\n");
    // startUp was asked to start threads, so they have to be stopped on this path as well.
    stopThreads(block, 1000);
    return 1;
  }
  // Counted before the start, because a thread that ended at once could otherwise decrement the
  // count first. If the start fails, the count is taken back.
  __atomic_fetch_add(&platform->liveThreadCount, 1, __ATOMIC_ACQ_REL);
  if (!osStartThread(bluetoothThreadEntry, block)) __atomic_fetch_sub(&platform->liveThreadCount, 1, __ATOMIC_RELEASE);

  RendererServices* services = &renderer->services;
  // The file adapters cast this pointer to Platform, so nothing else may be stored here.
  services->context = platform;
  services->requestFile = requestRendererFile;
  services->releaseFileRequest = releaseRendererFile;
  services->viewFileRequest = viewRendererFile;
  services->findAssetStamp = findRendererAsset;
  services->fileStatusText = fileResultToString;
  services->programMicroseconds = osMonotonicMicroseconds;
  services->appendDebugOutput = appendRendererDebugLine;
  services->beginProfile = beginRendererRegion;
  services->endProfile = endRendererRegion;
  services->updateApplication = updateApplicationForNow;
  services->application = &renderer->application;
  block->window.services.updateAndRender = updateAndRender;
  block->window.services.loadOpenGlFunctions = loadOpenGlFunctions;
  block->window.services.beginProfile = beginProfilingRegionWithStackCheck;
  block->window.services.endProfile = endProfilingRegion;

  runMessageLoop();

  // The threads are stopped while the window and the state block still exist; the window goes
  // afterwards.
  stopThreads(block, 1000);
  osDestroyWindow();
  return 0;
}
