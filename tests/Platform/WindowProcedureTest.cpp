#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/BluetoothDiscovery.h"
#include "Platform/WindowProcedure.h"

namespace {

std::string typedText(const KeyboardState& k) {
  std::string s;
  for (i32 i = 0; i < k.typedCount; i += 1) s += k.typed[i] > 0 ? (char)k.typed[i] : '#';
  return s;
}

TEST(PressKey, ShiftControlAndTheQueueLimit) {
  KeyboardState k = {};
  pressKey('2', &k);
  pressKey(KeyLeftShift, &k);
  pressKey('2', &k);
  pressKey(99, &k);  // number pad 3 ignores Shift
  pressKey(222, &k);
  EXPECT_EQ(typedText(k), "2@3\"");
  k = KeyboardState{};
  pressKey(KeyRightControl, &k);
  for (i32 key : {(i32)'A', (i32)'C', (i32)'X', (i32)'V', (i32)'1', (i32)KeyBackspace, (i32)KeyLeft, (i32)KeyEnter,
                  (i32)KeySpace}) {
    pressKey(key, &k);
  }
  ASSERT_EQ(k.typedCount, 7);
  const i32 expected[] = {TypedCopy, TypedCut, TypedPaste, TypedBackspace, TypedLeft, 10, 32};
  for (i32 i = 0; i < 7; i += 1) EXPECT_EQ(k.typed[i], expected[i]) << i;
  k = KeyboardState{};
  for (i32 i = 0; i < 301; i += 1) pressKey('A' + i % 26, &k);
  EXPECT_EQ(k.typedCount, 300);
  k.keyDown[0] = 0;
  k.keyDown[1] = 0;
  k.typedCount = 300;
  pressKey('Q', &k);
  EXPECT_TRUE(isKeyDown(&k, 'Q'));
  k.typedCount = 0;
  setKeyState('Q', &k, 1);
  EXPECT_EQ(k.typedCount, 0);
  setKeyState('Q', &k, 0);
  EXPECT_FALSE(isKeyDown(&k, 'Q'));
  k.shift = 1;
  setKeyState('q' - 32, &k, 1);
  EXPECT_EQ(k.typed[0], 'Q');
}

struct BlockFixture : ::testing::Test {
  WindowsAndApplicationMemory* block = nullptr;
  WindowsAndApplicationMemory* saved = nullptr;
  void SetUp() override {
    block = (WindowsAndApplicationMemory*)calloc(1, sizeof(WindowsAndApplicationMemory));
    saved = gStateBlock;
    gStateBlock = block;
    block->runningFlag = 1;
    block->window.input.clientHeight = 100;
  }
  void TearDown() override {
    gStateBlock = saved;
    free(block);
  }
  void send(OsInputEvent e, i64 now = 1000) { handleWindowEvent(block, &e, now); }
  // What the frame does after its update.
  void endFrame() { finishFrameInput(block); }
  KeyboardState& keys() { return block->platform.input.keyboard; }
};

OsInputEvent keyEvent(i32 key, bool down, bool alt = false) {
  OsInputEvent e = {};
  e.kind = OsEventKey;
  e.key = key;
  e.down = down;
  e.altHeld = alt;
  return e;
}

TEST_F(BlockFixture, LettersTypeThroughTextEventsAndKeysGiveCommands) {
  send(keyEvent('A', true));
  OsInputEvent text = {};
  text.kind = OsEventText;
  text.codePoint = 0xE9;
  send(text);
  send(keyEvent(KeyBackspace, true));
  send(keyEvent(KeyBackspace, true));  // auto-repeat types again
  send(keyEvent('A', false));
  ASSERT_EQ(keys().typedCount, 3);
  EXPECT_EQ(keys().typed[0], 0xE9);
  EXPECT_EQ(keys().typed[1], TypedBackspace);
  EXPECT_TRUE(isKeyDown(&keys(), 'A'));  // released before any frame saw it down
  endFrame();
  EXPECT_FALSE(isKeyDown(&keys(), 'A'));
  send(keyEvent(KeyLeftControl, true));
  send(keyEvent('V', true));
  EXPECT_EQ(keys().typed[3], TypedPaste);
  endFrame();
  OsInputEvent focus = {};
  focus.kind = OsEventFocus;
  send(focus);
  EXPECT_FALSE(isKeyDown(&keys(), KeyLeftControl));
}

TEST_F(BlockFixture, AltF4AndCloseClearTheRunningFlag) {
  send(keyEvent(KeyF4, true));
  EXPECT_EQ(block->runningFlag, 1u);
  send(keyEvent(KeyF4, true, true));
  EXPECT_EQ(block->runningFlag, 0u);
  block->runningFlag = 1;
  OsInputEvent quit = {};
  quit.kind = OsEventQuit;
  send(quit);
  EXPECT_EQ(block->runningFlag, 0u);
}

TEST_F(BlockFixture, WheelRawMotionAndMouse) {
  OsInputEvent wheel = {};
  wheel.kind = OsEventMouseWheel;
  wheel.dy = 60;
  send(wheel);
  EXPECT_EQ(block->platform.input.wheelSteps, 0);
  wheel.dy = -240;
  send(wheel);
  EXPECT_EQ(block->platform.input.wheelSteps, -2);
  OsInputEvent raw = {};
  raw.kind = OsEventRawMouse;
  raw.dx = 3;
  raw.dy = 4;
  send(raw);
  EXPECT_EQ(block->platform.input.rawMouseX, 3);
  EXPECT_EQ(block->platform.input.rawMouseY, -4);
  // A move with the button held and no press message starts a press where
  // the pointer was at the last frame.
  block->platform.input.pointers[0].x = 7;
  block->platform.input.pointers[0].y = 8;
  OsInputEvent move = {};
  move.kind = OsEventMouseMove;
  move.x = 10;
  move.y = 19;
  move.buttons = 1;
  send(move, 5000);
  PointerRecord& mouse = block->window.input.mouseRecord;
  EXPECT_EQ(mouse.state, 2u);
  EXPECT_FLOAT_EQ(mouse.x, 10);
  EXPECT_FLOAT_EQ(mouse.y, 80);
  EXPECT_FLOAT_EQ(mouse.pressX, 7);
  EXPECT_EQ(mouse.pressTime, 5000);
  EXPECT_TRUE(isKeyDown(&keys(), KeyLeftButton));
  endFrame();
  move.buttons = 0;
  send(move, 90000);
  EXPECT_EQ(mouse.state, 1u);
  EXPECT_EQ(mouse.releaseTime, 90000);
  EXPECT_FALSE(isKeyDown(&keys(), KeyLeftButton));
}

TEST_F(BlockFixture, TouchesTakeFreeSlotsAndReleasedSlotsWaitForTheFrame) {
  OsInputEvent touch = {};
  touch.kind = OsEventTouch;
  for (i64 id = 1; id <= 5; id += 1) {
    touch.touchId = id;
    touch.x = (i32)id * 10;
    touch.y = 30;
    send(touch);
  }
  PointerRecord* p = block->platform.input.pointers;
  for (i32 slot = 1; slot <= 4; slot += 1) EXPECT_EQ(p[slot].state, 2u) << slot;
  EXPECT_FLOAT_EQ(p[1].y, 70);
  EXPECT_EQ(block->window.input.touchId[4], 4u);  // the fifth touch was ignored
  endFrame();
  touch.touchPhase = OsTouchUp;
  touch.touchId = 2;
  send(touch);
  EXPECT_EQ(p[2].state, 0u);
  touch.touchPhase = OsTouchDown;
  touch.touchId = 9;
  send(touch);
  EXPECT_EQ(block->window.input.touchId[2], 2u);  // slot 2 stays free this frame
  block->window.input.releasedSlots = 0;
  send(touch);
  EXPECT_EQ(block->window.input.touchId[2], 9u);
}

// Presses and releases that arrive between two frames, as a quick tap or key
// press gives them: the frame sees the press, the next frame the release.
TEST_F(BlockFixture, PressesShorterThanAFrameStillReachOneFrame) {
  OsInputEvent leftDown = {}, leftUp = {}, rightDown = {}, rightUp = {}, moveHeld = {}, moveFree = {};
  leftDown.kind = leftUp.kind = rightDown.kind = rightUp.kind = OsEventMouseButton;
  leftDown.key = leftUp.key = KeyLeftButton;
  rightDown.key = rightUp.key = KeyRightButton;
  leftDown.down = rightDown.down = true;
  leftDown.x = leftUp.x = 20, leftDown.y = leftUp.y = 30;
  moveHeld.kind = moveFree.kind = OsEventMouseMove;
  moveHeld.buttons = 1;
  moveHeld.x = moveFree.x = 21, moveHeld.y = moveFree.y = 31;
  OsInputEvent fingerDown = {}, fingerUp = {};
  fingerDown.kind = fingerUp.kind = OsEventTouch;
  fingerDown.touchId = fingerUp.touchId = 7;
  fingerUp.touchPhase = OsTouchUp;
  fingerDown.x = fingerUp.x = 40, fingerDown.y = fingerUp.y = 50;
  // A Dualshock 4 report with its cross button (pad key 223) down, then up.
  static const u8 crossDown[10] = {1, 128, 128, 128, 128, 0x28, 0, 0, 0, 0};
  static const u8 crossUp[10] = {1, 128, 128, 128, 128, 0x08, 0, 0, 0, 0};
  OsInputEvent padDown = {}, padUp = {};
  padDown.kind = padUp.kind = OsEventHidReport;
  padDown.device = padUp.device = rawInputGamePads[0];
  padDown.report = crossDown, padUp.report = crossUp;
  padDown.reportLength = padUp.reportLength = 10;
  struct Case {
    const char* what;
    std::vector<OsInputEvent> events;
    i32 key;      // a key that must be down for one frame, or 0
    i32 pointer;  // a pointer slot that must be pressed for one frame, or -1
  };
  const Case cases[] = {
      {"key", {keyEvent('K', true), keyEvent('K', false)}, 'K', -1},
      {"F11", {keyEvent(KeyF11, true), keyEvent(KeyF11, false)}, KeyF11, -1},
      {"left button", {leftDown, leftUp}, KeyLeftButton, 0},
      {"left button, then a move", {leftDown, leftUp, moveFree}, KeyLeftButton, 0},
      {"press by a move", {moveHeld, moveFree}, KeyLeftButton, 0},
      {"right button", {rightDown, rightUp}, KeyRightButton, -1},
      {"touch", {fingerDown, fingerUp}, 0, 1},
      {"pad button", {padDown, padUp}, KeyPadA, -1},
  };
  PointerRecord* frameMouse = &block->platform.input.pointers[0];
  i64 now = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now += 1000;
    for (const OsInputEvent& e : c.events) send(e, now);
    // The frame: the mouse record becomes slot 0, the screen keeps the keys.
    *frameMouse = block->window.input.mouseRecord;
    const PointerRecord& seen = block->platform.input.pointers[c.pointer < 0 ? 0 : c.pointer];
    EXPECT_TRUE(!c.key || isKeyDown(&keys(), c.key));
    EXPECT_TRUE(c.pointer < 0 || seen.state == 2u);
    EXPECT_TRUE(c.pointer < 1 || block->window.input.touchId[c.pointer] == 7u);
    endFrame();
    *frameMouse = block->window.input.mouseRecord;
    EXPECT_TRUE(!c.key || !isKeyDown(&keys(), c.key));
    EXPECT_TRUE(c.pointer != 0 || seen.state == 1u);
    // The release keeps its own moment, for the tap's length.
    EXPECT_TRUE(c.pointer < 0 || (seen.pressTime == now && seen.releaseTime == now));
    if (c.pointer > 0) {
      EXPECT_EQ(seen.state, 0u);
      // The slot is free again once a frame has seen it released.
      EXPECT_EQ(block->window.input.releasedSlots, 1ull << c.pointer);
      endFrame();
      EXPECT_EQ(block->window.input.releasedSlots, 0u);
    }
  }
  // A key pressed again before its held release took effect stays down.
  send(keyEvent('K', true));
  send(keyEvent('K', false));
  send(keyEvent('K', true));
  endFrame();
  EXPECT_TRUE(isKeyDown(&keys(), 'K'));
  // A release in a later frame than the press takes effect at once.
  send(keyEvent('K', false));
  EXPECT_FALSE(isKeyDown(&keys(), 'K'));
  // A change of focus releases every key at once, but one pressed since the
  // last frame only when that frame ends: a key pressed as the window gains
  // the keyboard (whose news comes late) still counts.
  send(keyEvent('J', true));
  endFrame();
  send(keyEvent('L', true));
  send(keyEvent('M', true));
  send(keyEvent('M', false));
  OsInputEvent focus = {};
  focus.kind = OsEventFocus;
  send(focus);
  EXPECT_FALSE(isKeyDown(&keys(), 'J'));
  EXPECT_TRUE(isKeyDown(&keys(), 'L'));
  EXPECT_TRUE(isKeyDown(&keys(), 'M'));
  endFrame();
  EXPECT_FALSE(isKeyDown(&keys(), 'L'));
  EXPECT_FALSE(isKeyDown(&keys(), 'M'));
}

TEST(BluetoothExchange, WriterNeverTouchesTheReadersSlot) {
  BluetoothExchange* exchange = (BluetoothExchange*)calloc(1, sizeof(BluetoothExchange));
  BluetoothDeviceList* list = (BluetoothDeviceList*)calloc(1, sizeof(BluetoothDeviceList));
  EXPECT_EQ(takeNewestBluetoothDevices(exchange)->count, 0u);
  for (u32 round = 1; round <= 5; round += 1) {
    list->count = round;
    publishBluetoothDevices(exchange, list);
    const BluetoothDeviceList* reading = takeNewestBluetoothDevices(exchange);
    EXPECT_EQ(reading->count, round);
    list->count = 100 + round;
    publishBluetoothDevices(exchange, list);
    EXPECT_EQ(reading->count, round);  // the held slot is left alone
  }
  free(list);
  free(exchange);
}

TEST_F(BlockFixture, BluetoothWithoutBluezGivesAnEmptyListAndOneStatus) {
  runBluetoothScanPass(block);
  const BluetoothDeviceList* list = takeNewestBluetoothDevices(&block->window.bluetooth);
  EXPECT_EQ(list->count, 0u);
  EXPECT_NE(block->window.lastBluetoothStatus, (u32)OsBluetoothOk);
}

TEST(ExternalLinks, OnlyWebAddressesAreOpened) {
  for (const char* target : {"file:///etc/passwd", "javascript:alert(1)", "https://a b", "http://x\n-rf",
                             "BluetoothSettingsX", "ms-settings:bluetooth", "-https://x"}) {
    EXPECT_FALSE(osOpenWebLink(target)) << target;
    EXPECT_STREQ(cString(openExternalLink(makeString(target))), "Only http and https links can be opened");
  }
  EXPECT_STREQ(cString(openExternalLink(makeString("BluetoothSettings"))),
               "Pair the device in the system's Bluetooth settings, then come back here");
}

}  // namespace
