#include "Platform/MainLoop.h"

#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/PngReader.h"
#include "Platform/EmbeddedAssets.h"
#include "OsLayer/OsIdle.h"
#include "Platform/BluetoothDiscovery.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"
#include "Platform/ServiceBells.h"
#include "Platform/WindowProcedure.h"

namespace {

struct PadButton {
  u16 bit;
  i32 key;
};
const PadButton padButtons[] = {
    {0x1000, KeyPadA},         {0x2000, KeyPadB},         {0x4000, KeyPadX},
    {0x8000, KeyPadY},         {0x0004, KeyPadLeft},      {0x0008, KeyPadRight},
    {0x0001, KeyPadUp},        {0x0002, KeyPadDown},      {0x0100, KeyPadLeftShoulder},
    {0x0200, KeyPadRightShoulder}, {0x0040, KeyPadLeftThumb}, {0x0080, KeyPadRightThumb},
    {0x0010, KeyPadStart},     {0x0020, KeyPadBack},
};

void beginRegion(WindowFrameState* w, const char* name) {
  if (w->services.beginProfile) w->services.beginProfile(name);
}
void endRegion(WindowFrameState* w, const char* name) {
  if (w->services.endProfile) w->services.endProfile(name);
}

void setKeyBitDirect(KeyboardState* keys, i32 key, bool down) {
  u64 bit = 1ull << (key % 64);
  if (down) keys->keyDown[key / 64] |= bit;
  else keys->keyDown[key / 64] &= ~bit;
}

void pollGamePad(Platform* platform, WindowInputState* window, i64 now) {
  OsGamePad pad;
  GamePadState* state = &platform->input.gamePad;
  KeyboardState* keys = &platform->input.keyboard;
  if (!osPollGamePad(&pad)) {
    // A pad pulled out mid-flight would otherwise leave its sticks and held
    // buttons driving the gimbal and the bound actions.
    if (window->polledPadPresent && !state->holdFlag) {
      *state = GamePadState{};
      for (const PadButton& b : padButtons) setKeyBitDirect(keys, b.key, false);
    }
    window->polledPadPresent = 0;
    return;
  }
  if (state->holdFlag) return;
  window->polledPadPresent = 1;
  *state = GamePadState{};
  state->padKind = 1;
  formatInt(&state->name, "XInput @", pad.number);
  state->lastReportTime = now;
  state->axes[0] = (f32)pad.thumbLX / 32768.0f;
  state->axes[1] = (f32)pad.thumbLY / 32768.0f;
  state->axes[2] = (f32)pad.thumbRX / 32768.0f;
  state->axes[3] = (f32)pad.thumbRY / 32768.0f;
  state->axes[4] = (f32)pad.leftTrigger / 255.0f;
  state->axes[5] = (f32)pad.rightTrigger / 255.0f;
  // Pad buttons set and clear key bits only; they type nothing.
  for (const PadButton& b : padButtons) {
    bool down = (pad.buttons & b.bit) != 0;
    if (down != isKeyDown(keys, b.key)) setKeyBitDirect(keys, b.key, down);
  }
}

// The last frame showed something new; the message loop rests after frames
// that did not.
u32 lastFrameDrawn = 1;

void applyWindowMode(Platform* platform) {
  if (platform->requestedWindowMode == platform->windowMode) return;
  u32 requested = platform->requestedWindowMode;
  if (requested > 1) return;
  if (osSetWindowMode(requested)) platform->windowMode = requested;
}

}  // namespace

bool setMainWindowIcon(Platform* platform) {
  enum { IconSide = 128 };
  static u8 pixels[IconSide * IconSide * 4];
  const EmbeddedAsset* asset = findEmbeddedAsset(makeString("WINDOW_ICON.PNG"));
  if (!asset) return false;
  // Nothing else uses the scratch before the first frame.
  ImageDecodeResult icon = {};
  parsePng(&icon, asset->data, (i64)asset->size, pixels, sizeof pixels, 4, 4, platform->scratch, PlatformScratchSize);
  if (icon.error.length != 0) return false;
  osSetWindowIcon(icon.pixels, (i32)icon.width, (i32)icon.height, (i32)icon.stride);
  return true;
}

bool createMainWindow(WindowsAndApplicationMemory* block, i32 width, i32 height) {
  if (!osCreateWindow("Sorvane Flight", width, height)) return false;
  setMainWindowIcon(&block->platform);
  osRegisterHidDevices(rawInputGamePads, RawInputGamePadCount);
  block->window.windowCreated = 1;
  return true;
}

void mainLoop() {
  WindowsAndApplicationMemory* block = gStateBlock;
  Platform* platform = &block->platform;
  WindowFrameState* w = &block->window;
  PlatformInput* input = &platform->input;
  i64 now = osMonotonicMicroseconds();
  beginRegion(w, "Main Loop");

  if (!block->openGlReady && w->windowCreated) {
    beginRegion(w, "Initialize OpenGL");
    if (osCreateOpenGlContext() && w->services.loadOpenGlFunctions) {
      // Every entry point, the OpenGL 1.1 ones included, comes from the name
      // lookup here: the system library exports them all.
      w->services.loadOpenGlFunctions(w->services.glFunctions, osGetOpenGlProcAddress);
      osSetSwapInterval(1);
      block->openGlReady = 1;
    }
    endRegion(w, "Initialize OpenGL");
  }

  beginRegion(w, "X Input");
  pollGamePad(platform, &w->input, now);
  endRegion(w, "X Input");

  i32 width = 0, height = 0;
  if (block->openGlReady && osGetClientSize(&width, &height)) {
    WindowInputState* wi = &w->input;
    if (wi->lastTouchMessageTime == 0 || wi->lastMouseMessageTime - wi->lastTouchMessageTime > 250000) {
      input->pointers[0] = wi->mouseRecord;
    } else {
      input->pointers[0].state = 0;
    }
    input->frameWheelSteps = input->wheelSteps - input->previousWheelSteps;
    input->frameRawMouseX = input->rawMouseX - input->previousRawMouseX;
    input->frameRawMouseY = input->rawMouseY - input->previousRawMouseY;
    wi->clientHeight = height;
    block->clientHeight = height;
    platform->bluetoothDevices = takeNewestBluetoothDevices(&w->bluetooth);
    platform->windowHidden = osWindowIsHidden();
    platform->windowContentLost = osTakeWindowContentLost();

    beginRegion(w, "Update and Render");
    i32 drawn = 0;
    if (w->services.updateAndRender) {
      ByteWriter noProblem = makeCountingWriter();
      drawn = w->services.updateAndRender(platform, w->services.rendererAndApplication, w->services.glFunctions, width,
                                          height, 1, &noProblem, 1);
    }
    endRegion(w, "Update and Render");

    input->previousWheelSteps = input->wheelSteps;
    input->previousRawMouseX = input->rawMouseX;
    input->previousRawMouseY = input->rawMouseY;
    input->previousGamePad = input->gamePad;
    finishFrameInput(block);

    // A frame that drew nothing new leaves the shown one in place.
    beginRegion(w, "Swap Buffers");
    lastFrameDrawn = drawn ? 1 : 0;
    if (drawn) osSwapBuffers();
    endRegion(w, "Swap Buffers");
    applyWindowMode(platform);
    if (platform->requestedCursorMode != platform->cursorMode) {
      osSetCursorMode(platform->requestedCursorMode);
      platform->cursorMode = platform->requestedCursorMode;
    }
    if (platform->cursorMode == 0) {
      const PointerRecord& p = input->pointers[0];
      if (p.x >= 20 && p.x <= (f32)(width - 20) && p.y >= 20 && p.y <= (f32)(height - 20)) osSetArrowCursor();
    }
  } else {
    // Until there is a context to draw with, the loop does not rest.
    lastFrameDrawn = 1;
    applyWindowMode(platform);
  }
  endRegion(w, "Main Loop");
}

enum : i64 { AdapterRefreshIntervalMicroseconds = 3000000 };

i32 refreshNetworkAdaptersWhenDue(Platform* platform, i64 now, i64* lastRefresh) {
  if (now - *lastRefresh <= AdapterRefreshIntervalMicroseconds) return 0;
  *lastRefresh = now;
  if (!platform->services.getWifiGatewayAddress) return 0;
  return pushAsyncJob(platform->services.getWifiGatewayAddress, &platform->wifiGateway, &platform->jobRing);
}

// Starts far enough back that the first iteration refreshes.
static i64 lastAdapterRefresh = -4000000;

i64 handlePendingWindowEvents(WindowsAndApplicationMemory* block, OsInputEvent* events, i32 capacity, i32* taken) {
  i32 count = osPollInputEvents(events, capacity);
  if (taken) *taken = count;
  // Pointer presses are stamped in program time, the clock the widgets
  // measure taps and holds with.
  i64 now = getMicrosecondsSinceStart();
  for (i32 i = 0; i < count; i += 1) handleWindowEvent(block, &events[i], now);
  return now;
}

i64 framePeriodMicroseconds(i32 refreshRate) { return 1000000 / (refreshRate > 0 ? refreshRate : 60); }

i64 nextFrameStart(i64 frameStart, i64 now, i64 period) {
  i64 next = frameStart + period;
  return next > now ? next : now;
}

bool frameIsDue(const FrameCadence* cadence, i64 now, FrameArrival arrived) {
  if (arrived == ArrivedInput || arrived == ArrivedWork) return true;
  bool resting = cadence->unchangedFrames >= RestAfterUnchangedFrames;
  if (!resting && !cadence->telemetryPace) return true;
  i64 since = now - cadence->lastFrameStart;
  if (!resting || arrived == ArrivedData) return since >= TelemetryFramePeriodMicroseconds;
  return since >= RestFramePeriodMicroseconds;
}

i64 restMicrosecondsLeft(const FrameCadence* cadence, i64 now) {
  bool resting = cadence->unchangedFrames >= RestAfterUnchangedFrames;
  if (!resting && !cadence->telemetryPace) return 0;
  i64 period = !resting || cadence->dataWaiting ? TelemetryFramePeriodMicroseconds : RestFramePeriodMicroseconds;
  i64 left = cadence->lastFrameStart + period - now;
  return left > 0 ? left : 0;
}

bool socketsWakeTheRest(const FrameCadence* cadence) {
  return cadence->unchangedFrames >= RestAfterUnchangedFrames && !cadence->dataWaiting;
}

void noteFrameRan(FrameCadence* cadence, i64 frameStart, bool drawn, FrameArrival arrived) {
  cadence->lastFrameStart = frameStart;
  cadence->dataWaiting = 0;
  if (arrived == ArrivedInput || (drawn && arrived == ArrivedNothing)) {
    cadence->quietFrames = 0;
    cadence->telemetryPace = 0;
  } else {
    if (cadence->quietFrames < RestAfterUnchangedFrames) cadence->quietFrames += 1;
    if (arrived == ArrivedData && cadence->quietFrames >= RestAfterUnchangedFrames) cadence->telemetryPace = 1;
  }
  if (drawn) cadence->unchangedFrames = 0;
  else if (cadence->unchangedFrames < RestAfterUnchangedFrames) cadence->unchangedFrames += 1;
}

static u64 loopPasses;
u64 messageLoopPasses() { return loopPasses; }

static bool frameWorkPending;
void setFrameWorkPending(bool pending) { frameWorkPending = pending; }

void runMessageLoop() {
  WindowsAndApplicationMemory* block = gStateBlock;
  OsInputEvent events[256];
  FrameCadence cadence = {};
  i64 frameStart = osMonotonicMicroseconds();
  while (systemIsRunning()) {
    loopPasses += 1;
    i32 taken = 0;
    i64 now = handlePendingWindowEvents(block, events, 256, &taken);
    refreshNetworkAdaptersWhenDue(&block->platform, now, &lastAdapterRefresh);
    // Every source is taken each pass, so none is left standing for the
    // next; what a frame has not run for yet is remembered instead. A held
    // pad moves the view without sending events.
    u32 rings = osBellRings(&windowThreadBell);
    bool finishedWork = rings != cadence.seenWakeRings;
    cadence.seenWakeRings = rings;
    u32 sockets = osTakeSocketArrivals();
    if (sockets & OsArrivedDatagram) cadence.dataWaiting = 1;
    bool windowEvents = osTakeWindowEvents();
    FrameArrival arrived = ArrivedNothing;
    if (taken > 0 || windowEvents || block->window.input.polledPadPresent || frameWorkPending ||
        (sockets & OsArrivedOnStream)) {
      arrived = ArrivedInput;
    } else if (finishedWork) {
      arrived = ArrivedWork;
    } else if (cadence.dataWaiting) {
      arrived = ArrivedData;
    }
    if (frameIsDue(&cadence, now, arrived)) {
      mainLoop();
      noteFrameRan(&cadence, now, lastFrameDrawn != 0 || frameWorkPending, arrived);
    }
    if (!systemIsRunning()) break;
    // The swap interval paces only drivers that wait for the display; the
    // loop keeps its cadence on the others too, and while nothing is drawn.
    frameStart = nextFrameStart(frameStart, osMonotonicMicroseconds(), framePeriodMicroseconds(osDisplayRefreshRate()));
    osSleepUntil(frameStart);
    // Between frames that are not due each display period nothing is
    // looked at until the next is due, unless something arrives that brings
    // it forward: waking each display period only to find nothing costs more
    // than the frames themselves.
    i64 restLeft = restMicrosecondsLeft(&cadence, getMicrosecondsSinceStart());
    if (restLeft > 0) {
      osWaitForWindowWork(&windowThreadBell, cadence.seenWakeRings, osMonotonicMicroseconds() + restLeft,
                          socketsWakeTheRest(&cadence));
    }
  }
}
