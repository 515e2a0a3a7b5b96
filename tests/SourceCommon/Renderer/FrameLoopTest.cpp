// The whole frame on the real layer: the window and context on SDL's
// offscreen driver, shader sources from the embedded assets through the file
// thread, and scripted input pushed as SDL events.
#include <SDL2/SDL.h>
#include <stdio.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "PlatformAssetHooks.h"
#include "RendererTestSupport.h"
#include "Platform/FileService.h"
#include "Platform/MainLoop.h"
#include "Platform/WindowProcedure.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"
#include "TestSupport.h"

namespace {

i32 frames = 0;
void countFrame(Platform*, RendererInterface* renderer, void*) {
  frames += 1;
  renderer->clearColor = 0x00FF0000u;
}

// The renderer's records lie behind the platform's in the state block, so
// the frame is wired to them only when start-up made room for them.
TEST(FrameLoop, WiredToTheRendererOnlyWithRoomForIt) {
  RendererStateBlock* layout = (RendererStateBlock*)calloc(1, sizeof(RendererStateBlock));
  ASSERT_NE(layout, nullptr);
  WindowsAndApplicationMemory* block = &layout->block;
  block->platform.stateBlockSize = (u32)sizeof(WindowsAndApplicationMemory);
  EXPECT_FALSE(wireFrameToRenderer(block));
  EXPECT_EQ(block->window.services.rendererAndApplication, nullptr);
  EXPECT_EQ(block->window.services.updateAndRender, nullptr);
  block->platform.stateBlockSize = (u32)sizeof(RendererStateBlock);
  EXPECT_TRUE(wireFrameToRenderer(block));
  EXPECT_EQ(block->window.services.glFunctions, &layout->glFunctions);
  EXPECT_EQ(block->window.services.rendererAndApplication, &layout->rendererAndApplication);
  EXPECT_EQ(block->window.services.updateAndRender, updateAndRender);
  free(layout);
}

TEST(FrameLoop, WindowFramesAndShadersFromEmbeddedAssets) {
  pinSystemLibraries();
  StartUpOptions options = rendererStartUpOptions();
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  ASSERT_TRUE(createMainWindow(block, 320, 200)) << SDL_GetError();
  ASSERT_TRUE(wireFrameToRenderer(block));
  GlFunctions* gl = &getRendererStateBlock(block)->glFunctions;
  RendererAndApplication* r = &getRendererStateBlock(block)->rendererAndApplication;
  wireRendererToPlatform(r, &block->platform);
  r->services.updateApplication = countFrame;

  std::string status;
  for (i32 i = 0; i < 400; i += 1) {
    mainLoop();
    status.assign((const char*)r->rendererStatusText, (size_t)r->rendererInterface.statusWriter.position);
    size_t built = 0;
    for (size_t at = status.find("Loaded Successfully"); at != std::string::npos;
         at = status.find("Loaded Successfully", at + 1)) {
      built += 1;
    }
    if (built == 8) break;
    osSleepMilliseconds(2);
  }
  EXPECT_EQ(block->openGlReady, 1u);
  EXPECT_NE(gl->slots[GlSlot_glUseProgram], nullptr);
  EXPECT_GT(frames, 1);
  EXPECT_EQ(r->rendererInterface.windowWidth, 320);
  EXPECT_EQ(block->window.input.clientHeight, 200);
  for (u32 i = 0; i < ShaderProgramCount; i += 1) EXPECT_EQ(r->shaderPrograms[i].status.length, 0) << status;

  // Scripted input through SDL's queue reaches the input records.
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  SDL_PushEvent(&key);
  SDL_Event text = {};
  text.type = SDL_TEXTINPUT;
  strcpy(text.text.text, "\xC3\xA9z");
  SDL_PushEvent(&text);
  // Multi-byte characters whole; a byte that starts nothing is left out, and
  // a character cut off at the end types nothing.
  SDL_Event wide = {};
  wide.type = SDL_TEXTINPUT;
  strcpy(wide.text.text, "\xE2\x82\xAC\xFF\xF0\x9F\x9A\x81\x80!\xE2\x82");
  SDL_PushEvent(&wide);
  SDL_Event synthetic = {};
  synthetic.type = SDL_MOUSEBUTTONDOWN;
  synthetic.button.which = SDL_TOUCH_MOUSEID;
  synthetic.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&synthetic);
  SDL_Event finger = {};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.fingerId = 42;
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  SDL_PushEvent(&finger);
  OsInputEvent events[16];
  handlePendingWindowEvents(block, events, 16);
  KeyboardState& keys = block->platform.input.keyboard;
  ASSERT_GE(keys.typedCount, 6);
  EXPECT_EQ(keys.typed[keys.typedCount - 6], TypedBackspace);
  EXPECT_EQ(keys.typed[keys.typedCount - 5], 0xE9);
  EXPECT_EQ(keys.typed[keys.typedCount - 4], 'z');
  EXPECT_EQ(keys.typed[keys.typedCount - 3], 0x20AC);
  EXPECT_EQ(keys.typed[keys.typedCount - 2], 0x1F681);
  EXPECT_EQ(keys.typed[keys.typedCount - 1], '!');
  EXPECT_EQ(block->window.input.mouseRecord.state, 0u);  // the mouse press made from a touch is ignored
  PointerRecord& touch = block->platform.input.pointers[1];
  EXPECT_EQ(touch.state, 2u);
  EXPECT_FLOAT_EQ(touch.x, 160);
  EXPECT_FLOAT_EQ(touch.y, 150);

  // A game controller in the XInput layout: A held, D-pad up, left stick up.
  i32 device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_GameController* controller = SDL_GameControllerOpen(device);
  ASSERT_NE(controller, nullptr) << SDL_GetError();
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  i32 typedBefore = keys.typedCount;
  mainLoop();
  GamePadState& pad = block->platform.input.gamePad;
  EXPECT_EQ(pad.padKind, 1u);
  EXPECT_STREQ(cString(pad.name), "XInput 0");
  EXPECT_TRUE(isKeyDown(&keys, KeyPadA));
  EXPECT_TRUE(isKeyDown(&keys, KeyPadUp));
  EXPECT_FALSE(isKeyDown(&keys, KeyPadB));
  EXPECT_NEAR(pad.axes[1], 32767 / 32768.0f, 1e-4);
  EXPECT_NEAR(pad.axes[5], 1.0f, 1e-4);
  EXPECT_EQ(keys.typedCount, typedBefore);  // pad buttons type nothing
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
  mainLoop();
  EXPECT_FALSE(isKeyDown(&keys, KeyPadUp));
  // Pulled out with A held and the stick up: the next frame has no pad, no
  // stick and no A left over.
  ASSERT_TRUE(isKeyDown(&keys, KeyPadA));
  SDL_GameControllerClose(controller);
  SDL_JoystickDetachVirtual(device);
  mainLoop();
  EXPECT_EQ(pad.padKind, 0u);
  EXPECT_EQ(pad.axes[1], 0.0f);
  EXPECT_EQ(pad.axes[5], 0.0f);
  EXPECT_FALSE(isKeyDown(&keys, KeyPadA));

  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

}  // namespace

namespace {

// The frame seen from the main loop: whether it drew, and the colour it drew.
struct LoopScene {
  u32 clearColor = 0x000000FFu;
  i32 updates = 0;
  i32 lastDrawn = -1;
};
LoopScene shown;

void clearScene(Platform*, RendererInterface* renderer, void*) {
  shown.updates += 1;
  renderer->clearColor = shown.clearColor;
}
i32 recordDrawn(Platform* platform, RendererAndApplication* r, GlFunctions* gl, i32 width, i32 height,
                i32 contextValid, ByteWriter* problem, i32 debugContext) {
  shown.lastDrawn = updateAndRender(platform, r, gl, width, height, contextValid, problem, debugContext);
  return shown.lastDrawn;
}

u32 shownPixel(WindowsAndApplicationMemory* block) {
  u8 rgba[4] = {};
  GL_FN(&getRendererStateBlock(block)->glFunctions, glFinish)();
  GL_FN(&getRendererStateBlock(block)->glFunctions, glReadPixels)(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return (u32)rgba[0] | (u32)rgba[1] << 8 | (u32)rgba[2] << 16;
}

// One frame as the message loop runs it: pending events first.
void loopOnce(WindowsAndApplicationMemory* block) {
  OsInputEvent events[16];
  handlePendingWindowEvents(block, events, 16);
  mainLoop();
}

TEST(FrameLoop, AChangeShowsInTheNextFrameAndNothingIsDrawnUnchangedOrHidden) {
  pinSystemLibraries();
  StartUpOptions options = rendererStartUpOptions();
  ASSERT_EQ(startUp(&options), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  ASSERT_TRUE(createMainWindow(block, 160, 120)) << SDL_GetError();
  ASSERT_TRUE(wireFrameToRenderer(block));
  RendererAndApplication* r = &getRendererStateBlock(block)->rendererAndApplication;
  wireRendererToPlatform(r, &block->platform);
  r->services.updateApplication = clearScene;
  block->window.services.updateAndRender = recordDrawn;
  // Frames until every image asset has loaded (each new texture draws a
  // frame) and one frame after that was left out as unchanged.
  auto assetsSettled = [&] {
    for (const ImageAsset& asset : r->rendererInterface.imageAssets) {
      if (asset.loadState < 2) return false;
    }
    return true;
  };
  for (i32 i = 0; i < 3000 && !(assetsSettled() && shown.lastDrawn == 0); i += 1) {
    loopOnce(block);
    if (!assetsSettled()) osSleepMilliseconds(2);
  }
  ASSERT_EQ(shown.lastDrawn, 0);
  EXPECT_EQ(shownPixel(block), 0x0000FFu);

  shown.clearColor = 0x0000FF00u;
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 1);
  EXPECT_EQ(shownPixel(block), 0x00FF00u);
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 0);

  // Hidden, the update goes on and nothing is drawn; shown again, the frame
  // is drawn although it did not change.
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  ASSERT_NE(window, nullptr);
  SDL_HideWindow(window);
  i32 updates = shown.updates;
  shown.clearColor = 0x00FF0000u;
  for (i32 i = 0; i < 3; i += 1) {
    loopOnce(block);
    EXPECT_EQ(shown.lastDrawn, 0);
  }
  EXPECT_EQ(shown.updates, updates + 3);
  EXPECT_EQ(block->platform.windowHidden, 1u);
  SDL_ShowWindow(window);
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 1);
  EXPECT_EQ(shownPixel(block), 0xFF0000u);
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 0);

  // Uncovered, it is drawn again.
  SDL_Event exposed = {};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&exposed);
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 1);
  loopOnce(block);
  EXPECT_EQ(shown.lastDrawn, 0);

  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

// A started program with a small window whose message loop runs frame;
// null (with the failure recorded) when one step did not work.
WindowsAndApplicationMemory* startLoopWindow(decltype(FrameServices::updateAndRender) frame) {
  StartUpOptions options = rendererStartUpOptions();
  if (startUp(&options) != 1) {
    ADD_FAILURE() << "start-up failed";
    return nullptr;
  }
  WindowsAndApplicationMemory* block = gStateBlock;
  if (!createMainWindow(block, 160, 120) || !wireFrameToRenderer(block)) {
    ADD_FAILURE() << "no window: " << SDL_GetError();
    return nullptr;
  }
  block->window.services.updateAndRender = frame;
  return block;
}

// The message loop's frames, counted; the last one asks the loop to end.
struct CountedLoop {
  i32 frames = 0;
  i32 limit = 0;
  i32 drawn = 0;
};
CountedLoop counted;
i32 countLoopFrame(Platform*, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  counted.frames += 1;
  if (counted.frames == counted.limit) setSystemRunning(gStateBlock, false);
  return counted.drawn;
}

// The time this thread has spent ready to run but waiting for a core, from
// the kernel's scheduler statistics (0 where they are not kept).
i64 threadRunQueueMicroseconds() {
  FILE* f = fopen("/proc/thread-self/schedstat", "r");
  if (!f) return 0;
  unsigned long long ran = 0, waited = 0;
  int read = fscanf(f, "%llu %llu", &ran, &waited);
  fclose(f);
  return read == 2 ? (i64)(waited / 1000) : 0;
}

// On the offscreen driver the swap never waits: the loop must keep one frame
// per display period itself, whether or not a frame is drawn.
TEST(FrameLoop, TheMessageLoopKeepsOneFramePerDisplayPeriod) {
  pinSystemLibraries();
  for (i32 drawn : {1, 0}) {
    WindowsAndApplicationMemory* block = startLoopWindow(countLoopFrame);
    ASSERT_NE(block, nullptr);
    counted = CountedLoop{0, 30, drawn};
    i64 period = framePeriodMicroseconds(osDisplayRefreshRate());
    i64 start = osMonotonicMicroseconds();
    i64 queuedBefore = threadRunQueueMicroseconds();
    runMessageLoop();
    i64 elapsed = osMonotonicMicroseconds() - start;
    i64 queued = threadRunQueueMicroseconds() - queuedBefore;
    EXPECT_EQ(counted.frames, 30);
    // Frame n starts no earlier than n periods after the first; a loaded
    // machine may only make it later, by the time the loop waited for a core,
    // which does not count against the loop's own pacing.
    EXPECT_GE(elapsed, 29 * period) << "drawn " << drawn;
    EXPECT_LT(elapsed - queued, 30 * period * 4 + 2000000) << "drawn " << drawn << ", waited for a core " << queued << " us";
    EXPECT_TRUE(stopThreads(block, 2000));
    osDestroyWindow();
  }
}

// A loop whose frames draw nothing new: after a few it rests, running one
// frame a rest period instead of one a display period. Counted over one
// second of the loop's own clock; without the rest it would be about 60.
struct RestingLoop {
  i32 frames = 0;
  i64 start = 0;
  bool ringEachFrame = false;
};
RestingLoop resting;
i32 countRestingFrame(Platform*, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  resting.frames += 1;
  if (resting.ringEachFrame) {
    // Work finished for the window thread: the next period runs a frame.
    osRingBell(&windowThreadBell);
    if (resting.frames == 30) setSystemRunning(gStateBlock, false);
  } else if (osMonotonicMicroseconds() - resting.start >= 1000000) {
    setSystemRunning(gStateBlock, false);
  }
  return 0;
}

TEST(FrameLoop, TheMessageLoopAtRestRunsAFrameEachRestPeriodAndAtOnceForFinishedWork) {
  pinSystemLibraries();
  for (bool ring : {false, true}) {
    WindowsAndApplicationMemory* block = startLoopWindow(countRestingFrame);
    ASSERT_NE(block, nullptr);
    resting = RestingLoop{0, osMonotonicMicroseconds(), ring};
    u64 passes = messageLoopPasses();
    runMessageLoop();
    i64 elapsed = osMonotonicMicroseconds() - resting.start;
    if (!ring) {
      EXPECT_LE(resting.frames, RestAfterUnchangedFrames + 1000000 / RestFramePeriodMicroseconds + 3);
      // Between frames at rest the loop sleeps: it wakes about once a frame,
      // not once a display period (about 60 in this second).
      EXPECT_LE(messageLoopPasses() - passes, (u64)resting.frames + RestAfterUnchangedFrames + 6);
    } else {
      // At rest thirty frames would take 24 rest periods.
      EXPECT_EQ(resting.frames, 30);
      EXPECT_LT(elapsed, 24 * RestFramePeriodMicroseconds);
    }
    EXPECT_TRUE(stopThreads(block, 2000));
    osDestroyWindow();
  }
}

// Frames that draw nothing new but say work is left (the image assets still
// loading) keep the loop at the display's pace; once none is left it rests.
struct PendingLoop {
  i32 frames = 0;
  i32 pendingFrames = 0;
  i64 lastPendingFrame = 0;
};
PendingLoop pending;
i32 countPendingFrame(Platform*, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  pending.frames += 1;
  bool left = pending.frames <= pending.pendingFrames;
  setFrameWorkPending(left);
  if (left) pending.lastPendingFrame = osMonotonicMicroseconds();
  if (pending.frames == pending.pendingFrames + RestAfterUnchangedFrames + 3) setSystemRunning(gStateBlock, false);
  return 0;
}

TEST(FrameLoop, FramesWithWorkLeftDoNotRest) {
  pinSystemLibraries();
  WindowsAndApplicationMemory* block = startLoopWindow(countPendingFrame);
  ASSERT_NE(block, nullptr);
  pending = PendingLoop{0, 30, 0};
  i64 start = osMonotonicMicroseconds();
  i64 queuedBefore = threadRunQueueMicroseconds();
  runMessageLoop();
  setFrameWorkPending(false);
  i64 end = osMonotonicMicroseconds();
  i64 queued = threadRunQueueMicroseconds() - queuedBefore;
  // Thirty frames at rest would take 24 rest periods or more; at the display's
  // pace they take about half a second, more only by the time the loop waited
  // for a core.
  EXPECT_LT(pending.lastPendingFrame - start - queued, 12 * RestFramePeriodMicroseconds);
  // Once no work is left the loop rests again: the three frames after the
  // first six unchanged ones each wait a rest period.
  EXPECT_GE(end - pending.lastPendingFrame, (RestAfterUnchangedFrames - 1) * framePeriodMicroseconds(osDisplayRefreshRate()) +
                                                2 * RestFramePeriodMicroseconds);
  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

// What arrives while the loop sleeps at rest runs a frame in the pass it
// wakes: a datagram on any socket once a telemetry period has passed since
// the last frame, an event SDL queued from another thread at any time. Each
// is sent once the loop has gone back to sleep after the frame for the last.
struct WakingLoop {
  i32 frames = 0;
  u64 lastFramePass = 0;   // the loop pass that ran the last frame
  i64 lastFrameStart = 0;  // osMonotonicMicroseconds
  bool drawWhenSent = false;
  i32 sent = 0;       // datagrams sent, for the frames that draw what arrived
  i32 sentShown = 0;  // the count the last frame showed
};
WakingLoop waking;
i32 countWakingFrame(Platform*, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  __atomic_store_n(&waking.lastFramePass, messageLoopPasses(), __ATOMIC_SEQ_CST);
  __atomic_store_n(&waking.lastFrameStart, osMonotonicMicroseconds(), __ATOMIC_SEQ_CST);
  __atomic_fetch_add(&waking.frames, 1, __ATOMIC_SEQ_CST);
  if (!waking.drawWhenSent) return 0;
  // Each datagram changes what is drawn, as a vehicle's telemetry does.
  i32 sent = __atomic_load_n(&waking.sent, __ATOMIC_SEQ_CST);
  i32 changed = sent != waking.sentShown ? 1 : 0;
  waking.sentShown = sent;
  return changed;
}

i32 wakingFrames() { return __atomic_load_n(&waking.frames, __ATOMIC_SEQ_CST); }
u64 wakingLastFramePass() { return __atomic_load_n(&waking.lastFramePass, __ATOMIC_SEQ_CST); }

// A UDP socket on loopback for the loop to receive on, and one to send from.
struct LoopbackPair {
  i32 receiver = -1, sender = -1;
  AddressRecord local = {};
  bool open() {
    if (osSocketCreate(4, 0, &receiver) != 0 || osSocketCreate(4, 0, &sender) != 0) return false;
    local.family = 4;
    local.address[0] = 127;
    local.address[3] = 1;
    return osSocketBind(receiver, 4, &local) == 0 && osSocketLocalPort(receiver, &local.port) == 0;
  }
  void send() {
    u32 sent = 0;
    const u8 datagram[3] = {1, 2, 3};
    osSocketSend(sender, datagram, sizeof datagram, &local, &sent);
  }
  ~LoopbackPair() {
    if (receiver >= 0) osSocketClose(receiver);
    if (sender >= 0) osSocketClose(sender);
  }
};

void pushKeyPress() {
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_A;
  SDL_PushEvent(&key);
}

TEST(FrameLoop, ADatagramOrAnEventFromAnotherThreadWakesTheLoopAtRest) {
  pinSystemLibraries();
  for (bool datagrams : {true, false}) {
    WindowsAndApplicationMemory* block = startLoopWindow(countWakingFrame);
    ASSERT_NE(block, nullptr);
    waking = WakingLoop{};
    LoopbackPair pair;
    if (datagrams) {
      ASSERT_TRUE(pair.open());
    }
    bool allRan = true;
    i32 late = 0;  // arrivals whose frame did not run in the pass that woke
    std::thread arrivals([&] {
      // At rest: the loop has slept at least once.
      u64 waits = osWindowWaitCounts().waits;
      allRan = pollUntil([&] { return osWindowWaitCounts().waits > waits; });
      for (i32 i = 0; i < 20 && allRan; i += 1) {
        i32 frames = wakingFrames();
        u64 sleeping = osWindowWaitCounts().waits;
        if (!pollUntil([&] { return osWindowWaitCounts().waits > sleeping; })) allRan = false;
        if (datagrams) {
          // Data sooner after a frame waits for the telemetry pace.
          pollUntil([&] {
            return osMonotonicMicroseconds() - __atomic_load_n(&waking.lastFrameStart, __ATOMIC_SEQ_CST) >=
                   TelemetryFramePeriodMicroseconds;
          });
        }
        u64 pass = messageLoopPasses();
        if (datagrams) {
          pair.send();
        } else {
          pushKeyPress();
        }
        if (!pollUntil([&] { return wakingFrames() > frames; })) allRan = false;
        if (wakingLastFramePass() > pass + 1) late += 1;
      }
      setSystemRunning(gStateBlock, false);
    });
    runMessageLoop();
    arrivals.join();
    EXPECT_TRUE(allRan) << (datagrams ? "datagrams" : "events");
    // Without the wake each would wait out the rest period, several passes
    // of a pad-less loop at rest; one may meet a rest frame just due.
    EXPECT_LE(late, 1) << (datagrams ? "datagrams" : "events");
    EXPECT_TRUE(stopThreads(block, 2000));
    osDestroyWindow();
  }
}

// An animation that starts at rest: each frame draws something new though
// nothing arrived, and the loop keeps the display's pace, running the next
// frame at once after each period instead of sleeping until a later one.
struct AnimatedLoop {
  u64 waitsBefore = 0;
  i32 animatedFrames = 0;
  u64 waitsAtStart = 0;
  u64 waitsAtEnd = 0;
};
AnimatedLoop animated;
i32 countAnimatedFrame(Platform*, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  // Still at the start until the loop has rested once.
  if (osWindowWaitCounts().waits == animated.waitsBefore) return 0;
  animated.animatedFrames += 1;
  if (animated.animatedFrames == 3) animated.waitsAtStart = osWindowWaitCounts().waits;
  if (animated.animatedFrames == 40) {
    animated.waitsAtEnd = osWindowWaitCounts().waits;
    setSystemRunning(gStateBlock, false);
  }
  return 1;
}

TEST(FrameLoop, AnAnimationFromRestKeepsTheDisplaysPace) {
  pinSystemLibraries();
  WindowsAndApplicationMemory* block = startLoopWindow(countAnimatedFrame);
  ASSERT_NE(block, nullptr);
  animated = AnimatedLoop{};
  animated.waitsBefore = osWindowWaitCounts().waits;
  runMessageLoop();
  EXPECT_EQ(animated.animatedFrames, 40);
  EXPECT_EQ(animated.waitsAtEnd, animated.waitsAtStart);
  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

// A vehicle's telemetry, 50 datagrams a second that each change what is
// drawn, while nothing else happens: the frames run at the telemetry pace,
// about 20 a second, not the display's 60. A key pressed among them still
// runs a frame in the pass it wakes, before the telemetry period is over.
TEST(FrameLoop, DatagramsAloneRunFramesAtTheTelemetryPaceAndInputAtOnce) {
  pinSystemLibraries();
  WindowsAndApplicationMemory* block = startLoopWindow(countWakingFrame);
  ASSERT_NE(block, nullptr);
  waking = WakingLoop{};
  waking.drawWhenSent = true;
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  i32 streamFrames = 0, streamDatagrams = 0, late = 0, keys = 0;
  std::thread vehicle([&] {
    u64 waits = osWindowWaitCounts().waits;
    if (pollUntil([&] { return osWindowWaitCounts().waits > waits; })) {
      // A second of the stream, the first half alone; in the second, a key
      // after every tenth datagram once the loop waits after a frame.
      i32 frames = wakingFrames();
      i64 start = osMonotonicMicroseconds();
      for (i32 i = 0; i < 50; i += 1) {
        osSleepUntil(start + i * 20000);
        __atomic_fetch_add(&waking.sent, 1, __ATOMIC_SEQ_CST);
        pair.send();
        if (i == 24) {
          streamDatagrams = i + 1;
          streamFrames = wakingFrames() - frames;
        }
        if (i < 25 || i % 10 != 5) continue;
        i32 before = wakingFrames();
        if (!pollUntil([&] { return wakingFrames() > before; })) break;
        u64 sleeping = osWindowWaitCounts().waits;
        if (!pollUntil([&] { return osWindowWaitCounts().waits > sleeping; })) break;
        u64 pass = messageLoopPasses();
        i32 ran = wakingFrames();
        pushKeyPress();
        keys += 1;
        if (!pollUntil([&] { return wakingFrames() > ran; })) break;
        if (wakingLastFramePass() > pass + 1) late += 1;
      }
    }
    setSystemRunning(gStateBlock, false);
  });
  runMessageLoop();
  vehicle.join();
  ASSERT_EQ(streamDatagrams, 25);
  // Half a second: 10 frames at the telemetry pace, about 30 at the display's.
  EXPECT_LE(streamFrames, 18);
  EXPECT_GE(streamFrames, 3);
  EXPECT_EQ(keys, 3);
  EXPECT_EQ(late, 0);
  EXPECT_TRUE(stopThreads(block, 2000));
  osDestroyWindow();
}

}  // namespace
