// Raw HID pad reports reaching the one game-pad record and the pad keys,
// from tables of synthetic reports as the layer hands them over.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "OsLayer/Linux/HidGamePads.h"
#include "Platform/WindowProcedure.h"

namespace {

using Bytes = std::vector<u8>;

// The fields are vendor, product, usage page and usage, where usage 5 on page 1 is a game pad and
// 4 a joystick. All four count: further down, the Dualshock's vendor and product with page 12 or
// usage 4 are ignored.
const OsHidDeviceId dualshock = {0x054C, 0x09CC, 1, 5};
const OsHidDeviceId vkb = {0x231D, 0x0125, 1, 4};
const OsHidDeviceId throttle = {0x044F, 0xB687, 1, 4};

// A Dualshock 4 USB report: id 1, sticks, buttons with the hat, triggers.
Bytes dualshockReport(u8 lx, u8 ly, u8 rx, u8 ry, u8 buttons5, u8 buttons6, u8 l2, u8 r2) {
  // Byte 7 stays zero. The triggers end at byte 9, so a report needs at least ten bytes to be
  // read; the test of unread reports cuts this one to nine.
  Bytes r(64, 0);
  r[0] = 1;
  r[1] = lx;
  r[2] = ly;
  r[3] = rx;
  r[4] = ry;
  r[5] = buttons5;
  r[6] = buttons6;
  r[8] = l2;
  r[9] = r2;
  return r;
}

// Reports go in through handleWindowEvent, as window events do, so each test covers the way from
// raw bytes to the pad record and the key bits. One block serves a whole test, and what one report
// leaves behind is there for the next.
struct HidPadFixture : ::testing::Test {
  WindowsAndApplicationMemory* block = nullptr;
  void SetUp() override {
    // Zeroed memory is the starting state the tests count on: padKind 0, axes centred and no key
    // down.
    block = (WindowsAndApplicationMemory*)calloc(1, sizeof(WindowsAndApplicationMemory));
    block->runningFlag = 1;
  }
  void TearDown() override { free(block); }
  void report(const OsHidDeviceId& device, const Bytes& bytes, i64 now = 1000) {
    OsInputEvent e = {};
    e.kind = OsEventHidReport;
    e.device = device;
    // The event only borrows the bytes. They outlive the call even when the caller passes a
    // temporary, but nothing may read them through the event afterwards.
    e.report = bytes.data();
    e.reportLength = (u32)bytes.size();
    handleWindowEvent(block, &e, now);
  }
  GamePadState& pad() { return block->platform.input.gamePad; }
  KeyboardState& keys() { return block->platform.input.keyboard; }
  // Keys are listed in rising key number, so the expected lists must keep that order too: right
  // comes before up, and left before down.
  std::vector<i32> padKeysDown() {
    std::vector<i32> down;
    for (i32 key = KeyPadA; key <= KeyPadBack; key += 1) {
      if (isKeyDown(&keys(), key)) down.push_back(key);
    }
    return down;
  }
};

// Past the dead zone the value is counted from its edge and divided by 124, so an axis starts at 0
// without a jump and still reaches 1. Byte 255 gives x = 127, less 3 is 124, so 1.0; byte 0 gives
// -128, plus 4 is -124, so -1.0. Because y is 127 - byte, byte 124 gives 3 and rests, while 123
// gives 4 and moves by 1/124.
TEST_F(HidPadFixture, DualshockSticksDeadZoneAndTriggers) {
  struct Case {
    u8 byte;
    f32 x;  // from byte 1
    f32 y;  // from byte 2, up positive
  } cases[] = {
      // x is byte - 128, y is 127 - byte; -4 to 3 is the dead zone.
      {128, 0, 0},
      {131, 0, 0},
      {132, 1.0f / 124, -1.0f / 124},
      {124, 0, 0},
      {123, -1.0f / 124, 1.0f / 124},
      {255, 1.0f, -1.0f},
      {0, -1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    report(dualshock, dualshockReport(c.byte, c.byte, c.byte, c.byte, 8, 0, 51, 255), 5000);
    EXPECT_FLOAT_EQ(pad().axes[0], c.x) << (int)c.byte;
    EXPECT_FLOAT_EQ(pad().axes[1], c.y) << (int)c.byte;
    EXPECT_FLOAT_EQ(pad().axes[2], c.x) << (int)c.byte;
    EXPECT_FLOAT_EQ(pad().axes[3], c.y) << (int)c.byte;
  }
  // The triggers have no dead zone and run from 0 to 1: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(pad().axes[4], 0.2f);
  EXPECT_FLOAT_EQ(pad().axes[5], 1.0f);
  EXPECT_STREQ(cString(pad().name), "Sony Dualshock 4");
  EXPECT_EQ(pad().padKind, 1u);
  EXPECT_EQ(pad().lastReportTime, 5000);
}

// The low four bits of byte 5 are the hat, counted clockwise from 0 for up, with odd values
// pressing two directions at once; its high four bits are buttons. A zero byte therefore means up,
// and a case without a direction needs 8 there.
TEST_F(HidPadFixture, DualshockButtonsAndHatBecomePadKeys) {
  struct Case {
    u8 buttons5;
    u8 buttons6;
    std::vector<i32> down;
  } cases[] = {
      {0x08, 0x00, {}},  // hat 8: released
      {0x28, 0x00, {KeyPadA}},
      {0x48, 0x00, {KeyPadB}},
      {0x18, 0x00, {KeyPadX}},
      {0x88, 0x00, {KeyPadY}},
      {0x00, 0x00, {KeyPadUp}},
      {0x01, 0x00, {KeyPadRight, KeyPadUp}},
      {0x02, 0x00, {KeyPadRight}},
      {0x03, 0x00, {KeyPadRight, KeyPadDown}},
      {0x04, 0x00, {KeyPadDown}},
      {0x05, 0x00, {KeyPadLeft, KeyPadDown}},
      {0x06, 0x00, {KeyPadLeft}},
      {0x07, 0x00, {KeyPadLeft, KeyPadUp}},
      {0x08, 0x01, {KeyPadLeftShoulder}},
      {0x08, 0x02, {KeyPadRightShoulder}},
      {0x08, 0x40, {KeyPadLeftThumb}},
      {0x08, 0x80, {KeyPadRightThumb}},
      {0x08, 0x20, {KeyPadStart}},
      {0x08, 0x10, {KeyPadBack}},
      {0xF8, 0xF3, {KeyPadA, KeyPadB, KeyPadX, KeyPadY, KeyPadLeftShoulder, KeyPadRightShoulder, KeyPadLeftThumb,
                    KeyPadRightThumb, KeyPadStart, KeyPadBack}},
      {0x08, 0x0C, {}},  // triggers' digital bits are not keys
  };
  for (const Case& c : cases) {
    finishFrameInput(block);  // each case in a frame of its own
    report(dualshock, dualshockReport(128, 128, 128, 128, c.buttons5, c.buttons6, 0, 0));
    // The whole set is compared, so a key left down from the case before fails as surely as a
    // missing one.
    EXPECT_EQ(padKeysDown(), c.down) << std::hex << (int)c.buttons5 << " " << (int)c.buttons6;
  }
  EXPECT_EQ(keys().typedCount, 0);  // pad keys type nothing
}

TEST_F(HidPadFixture, ReportsChangeOnlyThePadKeys) {
  pressKey('Q', &keys());
  report(dualshock, dualshockReport(128, 128, 128, 128, 0x28, 0, 0, 0));
  // Key states are bits in 64-bit words: the quotient picks the word, the remainder the bit.
  // Clearing it here leaves the pad record untouched, so the same report sent again shows that
  // keys follow each report's content and not its difference from the last one.
  keys().keyDown[KeyPadA / 64] &= ~(1ull << (KeyPadA % 64));  // released by focus loss meanwhile
  report(dualshock, dualshockReport(128, 128, 128, 128, 0x28, 0, 0, 0));
  EXPECT_TRUE(isKeyDown(&keys(), KeyPadA));  // the next report presses it again
  EXPECT_TRUE(isKeyDown(&keys(), 'Q'));
}

// Two devices share the one record: the throttle writes axis 1 alone, and the VKB writes the other
// three, the name and the buttons. Neither may reset what the other wrote, in whichever order
// their reports come.
TEST_F(HidPadFixture, VkbKeepsTheThrottleAxisOfTheOtherDevice) {
  Bytes t(17, 0);
  t[15] = 0x00;
  t[16] = 0x40;  // 16384: a quarter of the way
  report(throttle, t);
  // The axis is low byte first and reversed: 1 - 16384 / 32768 = 0.5.
  EXPECT_FLOAT_EQ(pad().axes[1], 0.5f);
  EXPECT_EQ(pad().padKind, 0u);  // the throttle names no pad

  Bytes v(18, 0);
  v[1] = 0x00;
  v[2] = 0x0C;  // 3072
  v[3] = 0x00;
  v[4] = 0x04;  // 1024
  v[13] = 0x00;
  v[14] = 0x00;  // 0
  v[17] = 0x08;
  report(vkb, v, 7000);
  EXPECT_STREQ(cString(pad().name), "VKB Sim MCG Pro");
  EXPECT_EQ(pad().padKind, 1u);
  EXPECT_EQ(pad().lastReportTime, 7000);
  // The stick values are low byte first around a middle of 2048. 0 gives -1 and 3072 gives 0.5;
  // 1024 would give -0.5, and comes out as 0.5 because its axis is reversed.
  EXPECT_FLOAT_EQ(pad().axes[0], -1.0f);
  EXPECT_FLOAT_EQ(pad().axes[1], 0.5f);
  EXPECT_FLOAT_EQ(pad().axes[2], 0.5f);
  EXPECT_FLOAT_EQ(pad().axes[3], 0.5f);
  EXPECT_TRUE(isKeyDown(&keys(), KeyPadA));
  finishFrameInput(block);  // a frame saw the button down
  v[17] = 0x00;
  report(vkb, v);
  EXPECT_FALSE(isKeyDown(&keys(), KeyPadA));
  // 0xC000 is 49152, and 1 - 49152 / 32768 = -0.5.
  t[16] = 0xC0;
  report(throttle, t);
  EXPECT_FLOAT_EQ(pad().axes[1], -0.5f);
  EXPECT_STREQ(cString(pad().name), "VKB Sim MCG Pro");
}

// The full report would set padKind, move axis 1 to 1.0 and press KeyPadA, so reading it by
// mistake shows in three places. Each cut report stops one byte before the last one its reader
// needs: byte 9 for the Dualshock, 17 for the VKB, 16 for the throttle.
TEST_F(HidPadFixture, ReportsThatAreNotReadLeaveTheRecord) {
  Bytes full = dualshockReport(255, 0, 255, 0, 0x28, 0, 255, 255);
  struct Case {
    const char* what;
    OsHidDeviceId device;
    Bytes bytes;
    u32 hold;
  } cases[] = {
      {"held record", dualshock, full, 1},
      {"another usage page", {0x054C, 0x09CC, 12, 5}, full, 0},
      {"Dualshock ids as a joystick", {0x054C, 0x09CC, 1, 4}, full, 0},
      {"an unknown pad", {0x045E, 0x028E, 1, 5}, full, 0},
      {"1,024 bytes", dualshock, Bytes(1024, 0x28), 0},
      {"cut before the triggers", dualshock, Bytes(full.begin(), full.begin() + 9), 0},
      {"VKB cut before its button byte", vkb, Bytes(17, 0xFF), 0},
      {"throttle cut before its axis", throttle, Bytes(16, 0xFF), 0},
  };
  for (const Case& c : cases) {
    pad() = GamePadState{};
    pad().holdFlag = c.hold;
    // A value no report here produces. For the throttle it is the only witness, since that device
    // leaves padKind at 0 even when its report is read.
    pad().axes[1] = 0.25f;
    report(c.device, c.bytes);
    EXPECT_EQ(pad().padKind, 0u) << c.what;
    EXPECT_FLOAT_EQ(pad().axes[1], 0.25f) << c.what;
    EXPECT_TRUE(padKeysDown().empty()) << c.what;
  }
}

// The search has to step from item to item, since 0x85 marks a report id only where an item
// begins. The low two bits of a prefix give its data size, so 0x27 skips four bytes. After 0xFE
// comes a length, a tag and that many data bytes: in FE 01 10 85 85 02 the first 85 is data and
// the second starts the id item.
TEST(HidDescriptor, ReportIdsAreFoundAmongTheItems) {
  struct Case {
    const char* what;
    Bytes descriptor;
    bool numbered;
  } cases[] = {
      {"game pad with report id 1", {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x30, 0xC0}, true},
      {"joystick without ids",
       {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x0F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0},
       false},
      {"0x85 inside a 4-byte logical maximum is data", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
      {"0x85 inside a long item is data", {0xFE, 0x02, 0x10, 0x85, 0x01, 0xC0}, false},
      {"id after a long item", {0xFE, 0x01, 0x10, 0x85, 0x85, 0x02}, true},
      {"cut long item", {0xFE}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    // The empty case may pass a null pointer with length 0, so the length must be checked before
    // the first byte is read.
    EXPECT_EQ(hidDescriptorHasReportIds(c.descriptor.data(), (i32)c.descriptor.size()), c.numbered) << c.what;
  }
}

TEST(HidGamePads, TheWindowAsksForTheKnownPadsAndPollsWithoutThem) {
  // SDL loads udev and the GL driver for the window and unloads them again;
  // kept loaded, the leak checker can still name what they keep.
  for (const char* library : {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libudev.so.1"}) {
    // The result is ignored, so a machine without one of these libraries still runs the test.
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
  ASSERT_TRUE(osCreateWindow("HID pads", 64, 64));
  osRegisterHidDevices(rawInputGamePads, RawInputGamePadCount);
  EXPECT_FALSE(isHidGamePadOpen(0x054C, 0x09CC));  // no readable pad on a test machine
  OsInputEvent events[64];
  // Polling with registered devices but none open must yield no HID report; other window events
  // may come and are let through.
  for (int i = 0; i < 3; ++i) {
    i32 count = osPollInputEvents(events, 64);
    for (i32 k = 0; k < count; ++k) EXPECT_NE(events[k].kind, (u32)OsEventHidReport);
  }
  osDestroyWindow();
}

}  // namespace
