// The window on a real X server: each test starts its own Xvfb on a free
// display, runs frames through SDL's X11 driver, and drives it with xdotool's
// real key presses, typing, clicks and wheel, which must reach the input
// records; F11 switches to borderless full screen and back.
#include <gtest/gtest.h>

#include <functional>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "Platform/MainLoop.h"
#include "OsLayer/OsIdle.h"
#include "Platform/StateBlock.h"
#include "Platform/WindowProcedure.h"
#include "Platform/X11TestSupport.h"
#include "TestSupport.h"

namespace {

// What the frames saw: the typed queue of each frame, and F11 as the
// application update turns it into a window-mode request.
std::vector<i32> typedSeen;
u32 previousF11 = 0;
// Presses of the mouse and of the K key as the frames saw them.
i32 mousePressesSeen = 0, keyPressesSeen = 0;
u32 previousMouseState = 0, previousK = 0;
// The size the last frame was given.
i32 frameWidth = 0, frameHeight = 0;

GlFunctions* noFunctions(GlFunctions* table, void* (*)(const char*)) { return table; }

i32 recordFrame(Platform* platform, RendererAndApplication*, GlFunctions*, i32 width, i32 height, i32, ByteWriter*,
                i32) {
  frameWidth = width;
  frameHeight = height;
  KeyboardState* keys = &platform->input.keyboard;
  for (i32 i = 0; i < keys->typedCount; i += 1) typedSeen.push_back(keys->typed[i]);
  keys->typedCount = 0;
  u32 f11 = isKeyDown(keys, KeyF11);
  if (f11 && !previousF11) platform->requestedWindowMode = platform->windowMode == 1 ? 0 : 1;
  previousF11 = f11;
  u32 mouse = platform->input.pointers[0].state, k = isKeyDown(keys, 'K');
  mousePressesSeen += mouse == 2 && previousMouseState != 2;
  keyPressesSeen += k && !previousK;
  previousMouseState = mouse;
  previousK = k;
  return 1;
}

struct X11WindowTest : ::testing::Test {
  bool withWindowManager = true;
  VirtualDisplay x;
  WindowsAndApplicationMemory* block = nullptr;
  WindowsAndApplicationMemory* saved = nullptr;
  std::string windowId;

  void SetUp() override {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    block = (WindowsAndApplicationMemory*)calloc(1, sizeof(WindowsAndApplicationMemory));
    ASSERT_NE(block, nullptr);
    saved = gStateBlock;
    gStateBlock = block;
    block->runningFlag = 1;
    block->window.services.loadOpenGlFunctions = noFunctions;
    block->window.services.updateAndRender = recordFrame;
    typedSeen.clear();
    previousF11 = 0;
    mousePressesSeen = keyPressesSeen = 0;
    previousMouseState = previousK = 0;
    ASSERT_TRUE(createMainWindow(block, 640, 480));
    ASSERT_TRUE(pumpUntil([&] { return block->openGlReady == 1; })) << "no OpenGL context on the X server";
    std::string found;
    ASSERT_EQ(run({"xdotool", "search", "--sync", "--name", "^Sorvane Flight$"}, &found), 0);
    windowId = found.substr(0, found.find('\n'));
    ASSERT_FALSE(windowId.empty());
    // The manager takes the window over once it is on the screen: one that
    // offers focus to a window still being mapped makes SDL's focus call
    // fail, which ends the process.
    if (withWindowManager) {
      x.startWindowManager();
      ASSERT_TRUE(pumpUntil([&] { return run({"xdotool", "get_desktop"}) == 0; })) << "no window manager";
      pump(200);
    }
    // The manager gives no focus by itself: give the window the keyboard and
    // the pointer.
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", windowId}), 0);
    // Off the screen's centre, where the pointer starts: a move to where it is
    // already never reports back.
    ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "--window", windowId, "300", "220"}), 0);
    pump(100);
  }
  void TearDown() override {
    osDestroyWindow();
    gStateBlock = saved;
    free(block);
  }

  // The message loop's body: events into the records, then one frame.
  void frame() {
    OsInputEvent events[256];
    handlePendingWindowEvents(block, events, 256);
    mainLoop();
  }
  void pump(i32 milliseconds) {
    for (i64 end = osMonotonicMicroseconds() + milliseconds * 1000; osMonotonicMicroseconds() < end;) {
      frame();
      osSleepMilliseconds(5);
    }
  }
  bool pumpUntil(const std::function<bool()>& done, i32 milliseconds = 5000) {
    for (i64 end = osMonotonicMicroseconds() + milliseconds * 1000; osMonotonicMicroseconds() < end;) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return done();
  }
  // The window's size as the X server has it.
  std::string geometry() { return windowGeometry(windowId); }
  KeyboardState& keys() { return block->platform.input.keyboard; }
};

// Not one of the suite's tests: the leak check's own test runs it
// (tests/Platform/X11Window.cmake) to show that, with the Mesa suppressions
// and stacks unwound as these tests unwind them, a leak of our own code beside
// the window's is still reported.
void* volatile leakedOnPurpose;
__attribute__((noinline)) void leakOnPurpose() {
  leakedOnPurpose = malloc(4242);
  leakedOnPurpose = nullptr;
}
TEST_F(X11WindowTest, DISABLED_OwnLeakBesideTheWindowIsReported) {
  pump(100);
  leakOnPurpose();
}

TEST_F(X11WindowTest, F11SwitchesToBorderlessFullScreenAndBack) {
  EXPECT_EQ(geometry(), "640x480");
  // Held as a hand holds it: the frames read the key set, not the events.
  ASSERT_EQ(run({"xdotool", "keydown", "F11"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return block->platform.windowMode == 1; }));
  // Full screen shows once the window has it.
  EXPECT_EQ(geometry(), "1280x800");
  ASSERT_EQ(run({"xdotool", "keyup", "F11"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return geometry() == "1280x800"; })) << geometry();
  i32 width = 0, height = 0;
  EXPECT_TRUE(pumpUntil([&] { return osGetClientSize(&width, &height) && width == 1280 && height == 800; }))
      << width << "x" << height;
  EXPECT_EQ(block->window.input.clientHeight, 800);

  ASSERT_EQ(run({"xdotool", "keydown", "F11"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return block->platform.windowMode == 0; }));
  ASSERT_EQ(run({"xdotool", "keyup", "F11"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return geometry() == "640x480"; })) << geometry();
  EXPECT_TRUE(pumpUntil([&] { return osGetClientSize(&width, &height) && width == 640 && height == 480; }))
      << width << "x" << height;
}

// The pointer stays over the window frame after frame: the arrow was given
// once, and is not sent to the X server again each frame.
TEST_F(X11WindowTest, TheArrowCursorIsGivenOnceNotEachFrame) {
  u64 sets = osArrowCursorSets();
  pump(100);
  ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "--window", windowId, "320", "240"}), 0);
  pump(100);
  EXPECT_EQ(osArrowCursorSets() - sets, 0u);
}

// Frames at rest lay out for the window's size without asking the X server
// for it each time; a resize reaches the next frames all the same.
TEST_F(X11WindowTest, TheRealSizeIsAskedOnlyWhenTheWindowChanges) {
  pump(100);
  u64 queries = osRealSizeQueries();
  pump(200);
  EXPECT_EQ(osRealSizeQueries() - queries, 0u);
  EXPECT_EQ(std::to_string(frameWidth) + "x" + std::to_string(frameHeight), "640x480");
  struct Case {
    const char* width;
    const char* height;
  } cases[] = {{"500", "400"}, {"640", "480"}};
  for (const Case& c : cases) {
    std::string size = std::string(c.width) + "x" + c.height;
    queries = osRealSizeQueries();
    ASSERT_EQ(run({"xdotool", "windowsize", "--sync", windowId, c.width, c.height}), 0);
    EXPECT_TRUE(pumpUntil([&] { return std::to_string(frameWidth) + "x" + std::to_string(frameHeight) == size; }))
        << frameWidth << "x" << frameHeight << ", not " << size;
    EXPECT_EQ(block->window.input.clientHeight, frameHeight);
    pump(100);
    // Once for each change the server reported, not once a frame.
    EXPECT_GE(osRealSizeQueries() - queries, 1u);
    EXPECT_LE(osRealSizeQueries() - queries, 4u);
  }
}

// The message loop at rest sleeps on the X connection: a key pressed then
// runs a frame at once, instead of at the end of the rest period.
std::atomic<u32> restingKDown{0};
std::atomic<u32> restingFrames{0};
i32 restingFrame(Platform* platform, RendererAndApplication*, GlFunctions*, i32, i32, i32, ByteWriter*, i32) {
  restingKDown = isKeyDown(&platform->input.keyboard, 'K') ? 1u : 0u;
  restingFrames += 1;
  return 0;
}

TEST_F(X11WindowTest, AKeyWakesTheLoopAtRest) {
  block->window.services.updateAndRender = restingFrame;
  restingKDown = 0;
  u64 wokenByKeys = 0;
  i32 seen = 0;
  std::thread presser([&] {
    for (i32 i = 0; i < 6; i += 1) {
      bool down = i % 2 == 0;
      // The loop is asleep at rest.
      u64 waits = osWindowWaitCounts().waits;
      if (!pollUntil([&] { return osWindowWaitCounts().waits > waits; })) break;
      u64 woken = osWindowWaitCounts().woken;
      if (run({"xdotool", down ? "keydown" : "keyup", "k"}) != 0) break;
      if (!pollUntil([&] { return restingKDown == (down ? 1u : 0u); })) break;
      wokenByKeys += osWindowWaitCounts().woken - woken;
      seen += 1;
    }
    setSystemRunning(block, false);
  });
  runMessageLoop();
  presser.join();
  EXPECT_EQ(seen, 6);
  // Nothing else here can end a sleep early (no sockets, no threads): each
  // key ends one, unless it arrived in the moment the loop was awake, which
  // on a loaded machine (xdotool slow to start, the rest period over first)
  // can be half of them. A loop that slept through its rest periods would
  // show none.
  EXPECT_GE(wokenByKeys, 1u);
}

TEST_F(X11WindowTest, RealKeysTypingClicksAndWheelReachTheRecords) {
  ASSERT_EQ(run({"xdotool", "type", "--delay", "30", "Hi 5"}), 0);
  ASSERT_EQ(run({"xdotool", "key", "--delay", "30", "BackSpace", "Left", "shift+2", "ctrl+c", "Return"}), 0);
  const std::vector<i32> expected = {'H', 'i', ' ', '5', TypedBackspace, TypedLeft, '@', TypedCopy, 10};
  EXPECT_TRUE(pumpUntil([&] { return typedSeen.size() >= expected.size(); }));
  EXPECT_EQ(typedSeen, expected);

  // A held key is down in the key set until it is released.
  ASSERT_EQ(run({"xdotool", "keydown", "a"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return isKeyDown(&keys(), 'A'); }));
  ASSERT_EQ(run({"xdotool", "keyup", "a"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return !isKeyDown(&keys(), 'A'); }));

  // A left click at (100, 50) from the top left: a press there, then a release.
  ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "--window", windowId, "100", "50", "mousedown", "1"}), 0);
  PointerRecord& mouse = block->window.input.mouseRecord;
  EXPECT_TRUE(pumpUntil([&] { return mouse.state == 2u; }));
  EXPECT_FLOAT_EQ(mouse.pressX, 100);
  EXPECT_FLOAT_EQ(mouse.pressY, 480 - 50 - 1);
  EXPECT_TRUE(isKeyDown(&keys(), KeyLeftButton));
  EXPECT_GT(mouse.pressTime, 0);
  ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "--window", windowId, "150", "60", "mouseup", "1"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return mouse.state == 1u && mouse.x == 150; }));
  EXPECT_FLOAT_EQ(mouse.y, 480 - 60 - 1);
  EXPECT_FALSE(isKeyDown(&keys(), KeyLeftButton));
  EXPECT_FLOAT_EQ(block->platform.input.pointers[0].x, 150);  // the frame's slot 0 follows the mouse

  // The right button is a key.
  ASSERT_EQ(run({"xdotool", "mousedown", "3"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return isKeyDown(&keys(), KeyRightButton); }));
  ASSERT_EQ(run({"xdotool", "mouseup", "3"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return !isKeyDown(&keys(), KeyRightButton); }));

  // Five quick clicks and five quick presses of K, each released at once:
  // every one reaches a frame, though each is over before the next frame.
  // They come while the frames run, as a person gives them, one after the
  // other: the next comes as soon as a frame has seen the last one's press,
  // often while its release still waits for the end of a frame. (Given all
  // at once a loaded machine can take longer over a frame than over two
  // clicks, and a frame sees one press of a button.)
  pump(50);
  mousePressesSeen = keyPressesSeen = 0;
  struct Presses {
    std::vector<std::string> command;
    i32* seen;
  } kinds[] = {{{"xdotool", "click", "1"}, &mousePressesSeen}, {{"xdotool", "key", "k"}, &keyPressesSeen}};
  for (const Presses& kind : kinds) {
    for (i32 i = 1; i <= 5; i += 1) {
      int status = -1;
      pid_t presser = launch(kind.command);
      ASSERT_GT(presser, 0);
      EXPECT_TRUE(pumpUntil([&] { return endedWell(presser, &status) && *kind.seen == i; }, 10000))
          << kind.command[1] << ": " << *kind.seen << " of " << i << " presses seen";
    }
  }

  // Wheel: two notches away from the user, then three towards.
  i64 before = block->platform.input.wheelSteps;
  ASSERT_EQ(run({"xdotool", "click", "--repeat", "2", "--delay", "30", "4"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return block->platform.input.wheelSteps == before + 2; }));
  ASSERT_EQ(run({"xdotool", "click", "--repeat", "3", "--delay", "30", "5"}), 0);
  EXPECT_TRUE(pumpUntil([&] { return block->platform.input.wheelSteps == before - 1; }));
  pump(50);
  EXPECT_EQ(block->platform.input.wheelSteps, before - 1);
}

// Xvfb alone, as on a kiosk: no window manager grants full screen. The
// window is then moved and sized over the screen; every frame is laid out for
// the window's real size meanwhile, full screen shows only once the window
// covers the screen, and clicks land where the frame drew.
struct X11WindowWithoutManagerTest : X11WindowTest {
  X11WindowWithoutManagerTest() { withWindowManager = false; }
  // Frames until the window mode is the one wanted, each checked against
  // the window as the X server has it (nothing but these frames changes it).
  void pumpToMode(u32 wanted, const char* size) {
    bool reached = false;
    for (i64 end = osMonotonicMicroseconds() + 10000000; !reached && osMonotonicMicroseconds() < end;) {
      std::string before = geometry();
      frame();
      EXPECT_EQ(std::to_string(frameWidth) + "x" + std::to_string(frameHeight), before);
      EXPECT_EQ(block->window.input.clientHeight, frameHeight);
      if (block->platform.windowMode == 1) {
        EXPECT_EQ(geometry(), "1280x800");
      }
      reached = block->platform.windowMode == wanted;
      if (HasFailure()) return;
    }
    EXPECT_TRUE(reached) << "window mode " << wanted;
    EXPECT_EQ(geometry(), size);
  }
};

TEST_F(X11WindowWithoutManagerTest, F11CoversTheScreenAndLayoutFollowsTheRealWindow) {
  EXPECT_EQ(geometry(), "640x480");
  ASSERT_EQ(run({"xdotool", "keydown", "F11"}), 0);
  pumpToMode(1, "1280x800");
  ASSERT_EQ(run({"xdotool", "keyup", "F11"}), 0);
  pump(50);
  EXPECT_EQ(block->platform.windowMode, 1u);
  i32 width = 0, height = 0;
  EXPECT_TRUE(osGetClientSize(&width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  // A click near the bottom-left corner, where the corner button is drawn.
  ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "--window", windowId, "30", "770", "click", "1"}), 0);
  PointerRecord& mouse = block->window.input.mouseRecord;
  EXPECT_TRUE(pumpUntil([&] { return mouse.pressY == 800 - 770 - 1 && mouse.state == 1u; }))
      << mouse.pressX << ", " << mouse.pressY;
  EXPECT_FLOAT_EQ(mouse.pressX, 30);

  ASSERT_EQ(run({"xdotool", "keydown", "F11"}), 0);
  pumpToMode(0, "640x480");
  ASSERT_EQ(run({"xdotool", "keyup", "F11"}), 0);
  pump(50);
  EXPECT_EQ(block->platform.windowMode, 0u);
  EXPECT_EQ(geometry(), "640x480");
}

}  // namespace
