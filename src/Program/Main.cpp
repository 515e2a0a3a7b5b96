#include <signal.h>

#include <cstdio>

#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"
#include "App/Application.h"
#include "App/ApplicationUpdate.h"
#include "Platform/AudioMixer.h"
#include "Platform/BluetoothDiscovery.h"
#include "Platform/MainLoop.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"
#include "Screens/MainScreen.h"
#include "SourceCommon/Renderer/PlatformFiles.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"

// Entry point of the Linux build: the start-up (state block, app folder,
// machine strings, threads), the window "Sorvane Flight" and its frames, each
// running the application update.

static void appendRendererDebugLine(void*, String line) { appendStringToDebugOutput(&line); }
static void beginRendererRegion(void*, const char* name) { beginProfilingRegionWithStackCheck(name); }
static void endRendererRegion(void*, const char* name) { endProfilingRegion(name); }

static void runApplicationUpdate(Platform* platform, RendererInterface* renderer, void* application) {
  updateApplication(platform, renderer, (Application*)application);
}

// The first frame's time since start is printed once, for whoever watches
// the start-up, and so is the time its work was over.
static bool firstFrameDone;
static bool startUpDone;
static i32 updateAndRenderFrame(Platform* platform, RendererAndApplication* renderer, GlFunctions* gl, i32 width,
                                i32 height, i32 contextValid, ByteWriter* contextProblem, i32 debugContext) {
  i32 drawn = updateAndRender(platform, renderer, gl, width, height, contextValid, contextProblem, debugContext);
  // The image assets come in over the first frames (inflated by a worker, or
  // read five a frame by the file thread where the build could not pack
  // one): at rest each step would wait a rest period, and the program would
  // take longer to finish starting. A video's pictures come from
  // the decoder's thread, whose ring of the bell runs a frame for each: while
  // they come, the frames keep the display's pace, not that of the datagrams
  // that bring their units.
  static u64 picturesShown;
  u64 pictures = getApplication(gStateBlock)->h264Decoder.pictures;
  setFrameWorkPending(renderer->nextImageAsset < (u32)ImageAssetCount || pictures != picturesShown);
  picturesShown = pictures;
  if (!firstFrameDone) {
    firstFrameDone = true;
    std::printf("Sorvane Flight: first frame after %lld ms\n", (long long)(getMicrosecondsSinceStart() / 1000));
    std::fflush(stdout);
  }
  if (!startUpDone && startUpWorkDone(renderer)) {
    startUpDone = true;
    std::printf("Sorvane Flight: start-up done after %lld ms\n", (long long)(getMicrosecondsSinceStart() / 1000));
    std::fflush(stdout);
  }
  return drawn;
}

// SIGTERM and SIGINT end the program as closing its window does: the loop
// stops after the frame it is in and the program returns. The handler only
// clears the running flag, an atomic store.
static void stopOnSignal(int) {
  if (gStateBlock) setSystemRunning(gStateBlock, false);
}
static void stopOnTerminationSignals() {
  struct sigaction action = {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A file size limit (ulimit -f) then fails the write that would pass it,
  // as a full disk does, and the file service says so; it no longer ends
  // the program in flight.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

static void bluetoothThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  bluetoothScanThread(block);
  threadReturned(&block->platform);
}

// The sound device is opened by the sound thread itself: a sound server can
// take long to answer, and the window thread does not wait for it. Without a
// device the thread ends at once and the system runs silently.
// The ground-station HEARTBEAT while frames are held up (HeartbeatKeeper.h).
static void heartbeatThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  runHeartbeatKeeper(&getApplication(block)->droneLinkState.heartbeatKeeper);
  threadReturned(&block->platform);
}

// H.264 is decoded on a thread of its own (Cameras/H264Decoder.h), which
// loads libavcodec when the first video comes.
static void h264DecoderThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  runH264DecoderThread(&getApplication(block)->h264Decoder);
  threadReturned(&block->platform);
}

// How long the start waits for the drone link's first HEARTBEAT to leave
// before the frames run: on a loaded machine the settings alone can take over
// half a second to come, and the HEARTBEAT must still leave within the
// program's first second. Only a stream whose connect hangs makes the first
// frame wait this long.
static const i64 DroneLinkAtStartMicroseconds = 900000;

// The settings, the drone link's first steps and its first HEARTBEAT run on a
// thread of their own while the window thread makes the window, which loads
// the OpenGL driver: neither waits for the other. The window thread touches
// nothing of the application until this is over, and then takes over the
// application as the only thread that runs its update.
static u32 droneLinkStartOver;
static void startDroneLink(WindowsAndApplicationMemory* block) {
  runDroneLinkAtStart(&block->platform, getApplication(block), DroneLinkAtStartMicroseconds);
  __atomic_store_n(&droneLinkStartOver, 1u, __ATOMIC_RELEASE);
}
static void droneLinkStartThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  startDroneLink(block);
  threadReturned(&block->platform);
}

static void soundThreadEntry(void* argument) {
  WindowsAndApplicationMemory* block = (WindowsAndApplicationMemory*)argument;
  AudioMixer* mixer = &getApplication(block)->audioMixer;
  if (OsSoundOutput* output = osOpenSoundOutput()) {
    audioThread(output, mixer);
  } else {
    __atomic_store_n(&mixer->noSoundDevice, 1u, __ATOMIC_RELEASE);
    static const char line[] = "Sorvane Flight: no sound device, so warning sounds cannot be heard\n";
    appendBytesToDebugRing(getDebugOutput(), (const u8*)line + 16, (i64)sizeof line - 17);
    osWriteStandardError(line, (i64)sizeof line - 1);
  }
  threadReturned(&block->platform);
}

int main() {
  StartUpOptions options = programStartUpOptions();
  i32 result = startUp(&options);
  if (result < 0) {
    std::fprintf(stderr, "Sorvane Flight: the state block could not be allocated\n");
    return result;
  }
  WindowsAndApplicationMemory* block = gStateBlock;
  Platform* platform = &block->platform;
  RendererAndApplication* renderer = &getRendererStateBlock(block)->rendererAndApplication;
  // Before the window: SDL then leaves these signals to us.
  stopOnTerminationSignals();
  std::printf("Sorvane Flight 3.8.1: app folder %s\n", cString(platform->appFolder));

  RendererServices* services = &renderer->services;
  wireRendererToPlatformFiles(services, platform);
  services->programMicroseconds = osMonotonicMicroseconds;
  services->appendDebugOutput = appendRendererDebugLine;
  services->beginProfile = beginRendererRegion;
  services->endProfile = endRendererRegion;
  services->updateApplication = runApplicationUpdate;
  services->application = getApplication(block);

  // The vehicle hears the ground station before the renderer and the video
  // decoder take their time: the settings, the drone link's first steps and
  // its first HEARTBEAT come while the window is made, and the keeper goes on
  // with the HEARTBEAT until the frames run.
  startThread(platform, heartbeatThreadEntry, block);
  getApplication(block)->rootScreen = MainScreen;
  if (!startThread(platform, droneLinkStartThreadEntry, block)) startDroneLink(block);
  bool windowMade = createMainWindow(block, 1280, 720);
  while (!__atomic_load_n(&droneLinkStartOver, __ATOMIC_ACQUIRE)) osSleepMilliseconds(1);
  if (!windowMade) {
    std::fprintf(stderr, "Sorvane Flight: the window could not be created\n");
    stopThreads(block, 1000);
    return 1;
  }
  startThread(platform, bluetoothThreadEntry, block);
  startThread(platform, soundThreadEntry, block);

  createH264Decoder(&getApplication(block)->h264Decoder, H264DecodeOnItsThread);
  startThread(platform, h264DecoderThreadEntry, block);
  wireFrameToRenderer(block);
  block->window.services.updateAndRender = updateAndRenderFrame;
  block->window.services.beginProfile = beginProfilingRegionWithStackCheck;
  block->window.services.endProfile = endProfilingRegion;

  runMessageLoop();
  u32 logWasOpen = finishApplication(getApplication(block));

  // Nothing is torn down: the window, the sound device and the drivers go
  // with the process. The threads get half a second to see the flag (each
  // looks at least every 100 ms unless a blocking call holds it), so a
  // SIGTERM ends the program within a second once it is past the long frames
  // of its start-up; only when a flight log was open does the file thread
  // get up to two seconds more for its last bytes.
  stopThreads(block, 500 + (logWasOpen ? (u32)SaveQueueQuitWaitMilliseconds : 0));
  return 0;
}
