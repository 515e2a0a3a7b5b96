// The payload setup screens in whole frames of the program, on payload
// states the tests write: the list's rows by freshness and device list, the
// Aurex 2 panel's counters, injection, confirmations and drop value, the
// Talvik's permissions and confirmations, the router console and the strobe.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/DateTime.h"
#include "Foundation/DisplayUnits.h"
#include "Platform/BluetoothDiscovery.h"
#include "Screens/PayloadSetup/PayloadSetupBench.h"
#include "SourceCommon/Renderer/Palette.h"
#include "TestSupport.h"

namespace {

// Drives the payload setup screens frame by frame: each test opens the program on a bench, writes
// payload state directly, runs a frame and checks the drawn text, pixels or raised counters. Times
// written into the state play the part of received messages, and a press is followed by frames
// until its condition holds. The screens keep state from frame to frame, so the order of presses
// and state changes within a test matters. One strobe test calls the text writer directly without
// opening the program. Bluetooth records are built from zeros, with the device bytes first and the
// service in the address, so they can be compared whole.
AddressRecord bluetoothEntry(u8 last, const u8 service[16]) {
  AddressRecord r = {};
  const u8 device[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
  memcpy(&r, device, 6);
  r.family = AddressFamilyBluetooth;
  memcpy(r.address, service, 16);
  return r;
}
const u8 SerialPort[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
const u8 IsscUart[16] = {0x49, 0x53, 0x53, 0x43, 0xFE, 0x7D, 0x4A, 0xE5,
                         0x8F, 0xA9, 0x9F, 0xAF, 0xD2, 0x05, 0xE4, 0x55};
const u8 NoService[16] = {};
// The bytes stand in printed order: the unsupported-device text in the list test shows them as
// {0000110B-0000-1000-8000-00805F9B34FB}.
const u8 AudioSink[16] = {0x00, 0x00, 0x11, 0x0B, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// Frames with a payload last heard `age` before each frame; a frame slower
// than the margin is tried again, so the age the screen saw is known.
template <typename Set>
bool frameAtAge(PayloadSetupBench& b, i64 age, Set set) {
  // Every attempt reads the clock again and has `set` rewrite the stamps, so a slow frame leaves
  // nothing stale behind for the next try.
  for (int attempt = 0; attempt < 10; ++attempt) {
    i64 start = getMicrosecondsSinceStart();
    set(start - age);
    b.frame();
    // The screen reads its time somewhere between `start` and this check, so the age it saw lies
    // between `age` and `age` + 40 ms. A row tested at 950000 was therefore judged at less than
    // 990000, still short of one second.
    if (getMicrosecondsSinceStart() - start < 40000) return true;
  }
  // Ten slow frames in a row fail the caller's assertion, rather than letting a row be judged at
  // an unknown age.
  return false;
}

TEST(PayloadSetupList, AttachedRowsByFreshness) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({SelectAurexSetupConnectionScreen});
  PayloadState& p = b.payload();
  // `payloadType` goes into the preference for the most recent payload, while `age` goes into the
  // stamps. The pairs of ages sit on both sides of each row's limit, at least 50 ms away, which
  // leaves room for the 40 ms that frameAtAge allows.
  struct Case {
    const char* row;
    u32 payloadType;
    i64 age;
    bool shown;
  };
  const Case cases[] = {
      {"Attached Aurex 2", PayloadKindAurex, 950000, true},
      {"Attached Aurex 2", PayloadKindAurex, 1050000, false},  // status every 1.05 s blinks out
      {"Attached Aurex 2", PayloadKindTalvik, 100000, false},  // another payload type
      {"Attached Talvik", PayloadKindTalvik, 950000, true},
      {"Attached Talvik", PayloadKindTalvik, 1050000, false},
      {"Attached Strobe", PayloadKindNone, 1050000, true},  // the strobe's row stays
      {"Attached Strobe", PayloadKindNone, 1150000, false},
      {"Attached Router Board", PayloadKindNone, 9900000, true},
      {"Attached Router Board", PayloadKindNone, 10050000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " at " + std::to_string(c.age));
    // Clears the stamps of the previous case, so a row cannot show because of an earlier payload.
    p = PayloadState{};
    b.app->preferences.mostRecentPayloadType = c.payloadType;
    ASSERT_TRUE(frameAtAge(b, c.age, [&](i64 t) {
      // The Aurex and Talvik stamps are written in every case, so only the preference decides
      // between those two rows. In the third case the Aurex was heard 0.1 s ago and must still
      // stay hidden.
      p.aurexState.lastStatusTime = t;
      p.talvikState.boards[1].lastStatusTime = t;  // one board is enough
      // The strobe and the router have no payload type to choose them, so outside their own cases
      // their stamps stay 0, which means never heard.
      p.strobeState.lastStatusTime = std::string(c.row) == "Attached Strobe" ? t : 0;
      p.routerBoard.lastMessageTime = std::string(c.row) == "Attached Router Board" ? t : 0;
    }));
    EXPECT_EQ(b.drew(c.row), c.shown);
    // The subtitle is not checked for absence: in the third case the Talvik was heard just as
    // recently, and its row may draw the same words.
    if (c.shown) {
      EXPECT_TRUE(b.drew("Communicate over the drone's radio"));
    }
  }
  // Never heard: nothing.
  p = PayloadState{};
  b.frame();
  // One check covers all four rows, since each of their names begins with this word.
  EXPECT_FALSE(b.drew("Attached"));
  EXPECT_TRUE(b.drew("Bluetooth Settings"));
}

TEST(PayloadSetupList, BluetoothDeviceLists) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({SelectAurexSetupConnectionScreen});
  BluetoothExchange* exchange = &b.block->window.bluetooth;
  // Zeroed, so `count` starts at 0. The test owns the list and frees it after the last frame it
  // runs.
  BluetoothDeviceList* list = (BluetoothDeviceList*)calloc(1, sizeof(BluetoothDeviceList));
  auto add = [&](const char* name, u8 last, const u8 service[16]) {
    list->entries[list->count].name = makeString(name);
    list->entries[list->count].address = bluetoothEntry(last, service);
    list->count++;
  };
  // No adapter here: an empty list.
  b.frame();
  EXPECT_TRUE(b.drew("No paired Bluetooth devices"));
  EXPECT_TRUE(b.drew("Click Bluetooth Settings above to pair your tablet to a nearby Aurex"));
  // The layer's pairing advice in place of a settings page.
  EXPECT_TRUE(b.drew(cString(openExternalLink(makeString("BluetoothSettings")))));
  b.screenshot("PayloadSetupNoDevices.png");

  add("Aurex SPP", 1, SerialPort);
  add("Aurex BLE", 2, IsscUart);
  add("Half Paired", 3, NoService);
  add("Aurex SPP", 1, AudioSink);  // the first device's second service
  publishBluetoothDevices(exchange, list);
  b.frame();
  EXPECT_TRUE(b.drew("Connect to this paired Bluetooth device (make sure it's on and nearby)"));
  EXPECT_TRUE(b.drew("Aurex BLE"));
  EXPECT_TRUE(b.drew("Connect to this Bluetooth device"));
  EXPECT_TRUE(b.drew("Half Paired"));
  EXPECT_TRUE(b.drew("Something failed while pairing this device. Unpair and try again."));
  // The audio service shares its device bytes with the first entry and is left out for ordinary
  // users. Developer mode, switched on next, shows it with the device address and service spelled
  // out.
  EXPECT_FALSE(b.drew("Unsupported device"));
  EXPECT_FALSE(b.drew("No paired Bluetooth devices"));
  b.app->preferences.developerMode = 1;
  b.frame();
  EXPECT_TRUE(b.drew("Unsupported device: 00:11:22:33:44:01{0000110B-0000-1000-8000-00805F9B34FB}"));
  b.screenshot("PayloadSetupDevices.png");

  // The failed pairing cannot be chosen; the serial device can.
  DrawPoint half = b.where("Half Paired");
  // The click below must land on the row itself; without a real position, the unchanged screen
  // checked afterwards would prove nothing.
  ASSERT_GE(half.x, 0);
  b.click(half.x, half.y);
  b.frame();
  EXPECT_EQ(b.top(), (ScreenFunction)SelectAurexSetupConnectionScreen);
  ASSERT_TRUE(b.press("Aurex BLE", [&] { return b.top() == (ScreenFunction)SetupBluetoothDeviceScreen; }));
  AddressRecord chosen = bluetoothEntry(2, IsscUart);
  // Comparing the whole record checks device, family and service together, so choosing the right
  // device with another service would fail.
  EXPECT_EQ(memcmp(&b.app->selectedBluetoothDevice, &chosen, sizeof chosen), 0);
  // Backing out: the list clears the choice and closes the link.
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.top() == (ScreenFunction)SelectAurexSetupConnectionScreen; }));
  // The list does its clearing when it runs, so it gets one more frame after it is back on top.
  b.frame();
  AddressRecord none = {};
  EXPECT_EQ(memcmp(&b.app->selectedBluetoothDevice, &none, sizeof none), 0);
  EXPECT_EQ(b.platform->payloadBluetoothSocket.stage, 0u);
  EXPECT_EQ(b.platform->payloadBluetoothSocket.handle, -1);
  free(list);
}

// No list at all (a frame that never took one over).
TEST(PayloadSetupList, NoDeviceListAtAll) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({SelectAurexSetupConnectionScreen});
  // Wraps the program's update so the pointer is nulled immediately before the screens run;
  // setting it once from the test could be undone while the frame is being prepared. The lambda
  // captures nothing, which lets it convert to a plain function pointer.
  b.r->services.updateApplication = [](Platform* platform, RendererInterface* renderer, void* application) {
    platform->bluetoothDevices = nullptr;
    ProgramScreenBench::runUpdate(platform, renderer, application);
  };
  b.frame();
  // A null list is not treated as an empty one: this page appears in place of the "No paired
  // Bluetooth devices" text.
  EXPECT_TRUE(b.drew("Aurex Bluetooth Setup"));
  EXPECT_TRUE(b.drew("Aurex Bluetooth setup is not yet implemented. Please install 2.20.4 on a separate device"));
}

// The Bluetooth Settings row at every window size: with Bluetooth it leads on
// (its arrow), on a computer without any it says so and offers no way on.
TEST(PayloadSetupList, BluetoothSettingsRowLeadsOnOnlyWithBluetooth) {
  const std::pair<i32, i32> sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (auto [w, h] : sizes) {
    for (u32 status : {(u32)OsBluetoothOk, (u32)OsBluetoothUnavailable}) {
      // The label takes OsBluetoothOk to be 0; it names the screenshot and the failure messages.
      std::string name = std::to_string(w) + "x" + std::to_string(h) + (status ? " without" : " with");
      PayloadSetupBench b;
      ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
      // Each frame: the discovery thread may answer for this machine between frames.
      u32* last = &b.block->window.lastBluetoothStatus;
      // The store is atomic because the discovery thread may touch the same word while the test
      // writes it.
      b.runBeforeEveryFrame([last, status] { __atomic_store_n(last, status, __ATOMIC_RELEASE); });
      b.show({SelectAurexSetupConnectionScreen});
      b.frames(2);
      // Fetched after the frames have run under the forced status, because the wording depends on
      // it: "no Bluetooth" must appear exactly when the status is unavailable.
      std::string advice = cString(openExternalLink(makeString("BluetoothSettings")));
      EXPECT_EQ(advice.find("no Bluetooth") != std::string::npos, status == OsBluetoothUnavailable) << name;
      EXPECT_TRUE(b.drew(advice)) << name << ": " << b.glyphText;
      // Bright pixels right of the row's texts and short of the menu's
      // scroll bar at the window's edge: its arrow.
      const DrawnBoxLog& log = *b.drawnLog;
      DrawRect title = {}, description = {};
      for (u32 i = 0; i < log.count; ++i) {
        std::string text = b.drawnText(log.boxes[i]);
        // Whole-text equality is needed here: the hint for an empty list, "Click Bluetooth
        // Settings above...", contains the same words and would give the wrong box.
        if (text == "Bluetooth Settings") title = log.boxes[i].bounds;
        if (text == advice) description = log.boxes[i].bounds;
      }
      // Both boxes start empty, so these two assertions also catch a text that was never found.
      ASSERT_GT(title.right, title.left) << name;
      ASSERT_GT(description.right, description.left) << name;
      std::vector<u8> pixels = b.pixels();
      // Starts two pixels past the longer of the two texts, so the soft edge of a glyph is not
      // taken for the arrow.
      i32 left = (i32)std::ceil(std::fmax(title.right, description.right)) + 2;
      i32 bright = 0;
      // With y growing upward the description lies under the title, so this range covers the
      // height of both lines.
      for (i32 y = (i32)description.bottom + 1; y < (i32)title.top - 1; ++y) {
        // Stops 2% of the width before the edge: at 1280 that is 25 pixels, so the last column
        // read is 1254.
        for (i32 x = left; x < w - (i32)(0.02f * w); ++x) {
          const u8* p = &pixels[((size_t)y * w + x) * 4];
          i32 distance = 0;
          // Adds up the differences of the three colour channels from the menu background and
          // leaves alpha out. A pixel 30 away on each channel sums to 90 and is not counted; 31 on
          // each gives 93 and is.
          for (i32 c = 0; c < 3; ++c) distance += std::abs(p[c] - (i32)((MenuBackgroundColor >> (8 * c)) & 255));
          bright += distance > 90;
        }
      }
      if (status == OsBluetoothUnavailable) EXPECT_EQ(bright, 0) << name;
      else EXPECT_GT(bright, 4) << name;
      EXPECT_EQ(b.unreadableTexts(), "") << name;
      b.screenshot(("PayloadSetupBluetoothRow " + name + ".png").c_str());
    }
  }
}

// Opens the panel above the list, as a user would reach it. `a` and `p` point into the state held
// by `b` and are valid only while it lives; each test gets a new fixture and so a newly opened
// program.
struct PanelTest : ::testing::Test {
  PayloadSetupBench b;
  AurexState* a = nullptr;
  Preferences* p = nullptr;
  void SetUp() override {
    ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
    a = &b.payload().aurexState;
    p = &b.app->preferences;
    b.show({SelectAurexSetupConnectionScreen, SetupAttachedAurex2Screen});
  }
};

// Presses the buttons that act at once and checks that a press moves its own counter by one and
// leaves the others alone. START and DROP 2 are missing from the table because they ask for
// confirmation first.
TEST_F(PanelTest, EveryCommandButtonRaisesItsCounterOnce) {
  struct Case {
    const char* label;
    u32 counter;
  };
  const Case cases[] = {
      {"AGITATE", AurexCounterAgitate},     {"BACKWARD A", AurexCounterBackwardA},
      {"BACKWARD B", AurexCounterBackwardB}, {"FORWARD A", AurexCounterForwardA},
      {"FORWARD B", AurexCounterForwardB},   {"PURGE A", AurexCounterPurgeA},
      {"PURGE B", AurexCounterPurgeB},       {"STOP", AurexCounterStop},
      {"EMERGENCY RELEASE", AurexCounterEmergencyRelease},
  };
  // No status stamp has been written yet, so the panel has never heard from its payload.
  EXPECT_TRUE(b.drew("DISCONNECTED"));
  EXPECT_EQ(b.ri->clearColor, 0xFF303030u);
  b.screenshot("PayloadSetupAurex2Panel.png");
  for (const Case& c : cases) {
    // A copy of all the counters, so that a button wired to a second counter is caught as well.
    u8 before[AurexCounterCount];
    memcpy(before, a->commandCounters, sizeof before);
    i64 start = getMicrosecondsSinceStart();
    ASSERT_TRUE(b.press(c.label, [&] { return a->commandCounters[c.counter] != before[c.counter]; })) << c.label;
    // The cast keeps the sum in eight bits; without it 255 + 1 would be compared as 256 while the
    // counter reads 0.
    EXPECT_EQ(a->commandCounters[c.counter], (u8)(before[c.counter] + 1)) << c.label;
    EXPECT_GE(a->commandTimes[c.counter], start) << c.label;
    for (u32 k = 0; k < AurexCounterCount; ++k) {
      if (k != c.counter) {
        EXPECT_EQ(a->commandCounters[k], before[k]) << c.label << " moved " << k;
      }
    }
  }
  // Wraps at 256.
  a->commandCounters[AurexCounterStop] = 255;
  ASSERT_TRUE(b.press("STOP", [&] { return a->commandCounters[AurexCounterStop] == 0; }));
}

TEST_F(PanelTest, InjectionStepsStayBetweenTenAndTwoHundred) {
  struct Case {
    const char* label;
    u8 from, to;
  };
  // Steps are 10, held within 10 to 200: 195 + 10 = 205 is cut to 200, and 15 - 10 = 5 is lifted
  // to 10. From 0, a minus step must also end at 10 and not wrap round in the unsigned byte.
  const Case cases[] = {{"INJECT +", 195, 200}, {"INJECT +", 190, 200}, {"INJECT +", 0, 10},
                        {"INJECT -", 15, 10},   {"INJECT -", 0, 10},    {"INJECT -", 200, 190}};
  for (const Case& c : cases) {
    a->requestedInjection = c.from;
    // The press is recognised by its time stamp and not by the value, so a wrong value fails the
    // comparison below with its number instead of running out of frames.
    a->requestedInjectionTime = 0;
    ASSERT_TRUE(b.press(c.label, [&] { return a->requestedInjectionTime != 0; })) << c.label;
    EXPECT_EQ(a->requestedInjection, c.to) << c.label << " from " << (int)c.from;
  }
}

// Both commands go out through the start counter and differ in `dropsRequested`: 254 for START, 2
// for DROP 2. After the first press the cell under the finger turns into the cancel cell, so a
// double tap sends nothing.
TEST_F(PanelTest, StartAndDropTwoNeedTheOppositeCell) {
  // START, then the same cell: cancelled, nothing raised.
  ASSERT_TRUE(b.press("START", [&] { return b.drew("CONFIRM START"); }));
  EXPECT_TRUE(b.drew("CANCEL START"));
  b.screenshot("PayloadSetupAurex2ConfirmStart.png");
  // Waiting for "CONFIRM START" to go as well makes sure that the pair of buttons is back, not
  // just half redrawn.
  ASSERT_TRUE(b.press("CANCEL START", [&] { return b.drew("DROP 2") && !b.drew("CONFIRM START"); }));
  EXPECT_EQ(a->commandCounters[AurexCounterStart], 0);
  EXPECT_EQ(a->dropsRequested, 0);
  // START, then the right cell confirms.
  ASSERT_TRUE(b.press("START", [&] { return b.drew("CONFIRM START"); }));
  ASSERT_TRUE(b.press("CONFIRM START", [&] { return a->commandCounters[AurexCounterStart] == 1; }));
  EXPECT_EQ(a->dropsRequested, 254);
  // DROP 2: confirmed in the left cell; the ground timing goes to 0.
  p->aurexGroundDropTimingS = 4;
  ASSERT_TRUE(b.press("DROP 2", [&] { return b.drew("CONFIRM DROP 2"); }));
  EXPECT_TRUE(b.drew("CANCEL DROP 2"));
  ASSERT_TRUE(b.press("CANCEL DROP 2", [&] { return !b.drew("CONFIRM DROP 2"); }));
  // Still 1 from the confirmed START: cancelling DROP 2 must not raise the counter they share.
  EXPECT_EQ(a->commandCounters[AurexCounterStart], 1);
  ASSERT_TRUE(b.press("DROP 2", [&] { return b.drew("CONFIRM DROP 2"); }));
  ASSERT_TRUE(b.press("CONFIRM DROP 2", [&] { return a->commandCounters[AurexCounterStart] == 2; }));
  EXPECT_EQ(a->dropsRequested, 2);
  EXPECT_EQ(p->aurexGroundDropTimingS, 0);
  // Further frames show that nothing on the panel writes the old 4 seconds back.
  b.frames(3);
  EXPECT_EQ(p->aurexGroundDropTimingS, 0);
  EXPECT_TRUE(b.drew("DROPPING PERIOD: 0 s"));
}

// The limit must not act while the user is typing, or a number could change under their hands.
// Here 25 is stored as it stands with a maximum of 10, and becomes 10 once Return has closed the
// field.
TEST_F(PanelTest, DroppingPeriodStoredAsTypedThenLoweredToTheMaximum) {
  p->aurexMaxDropPeriodS = 10;
  p->aurexGroundDropTimingS = 2.5;
  b.frame();
  // A focus line of 0 means that no text field is open; the tests use this to tell both opening
  // and closing.
  ASSERT_TRUE(b.press("DROPPING PERIOD: 2.5 s", [&] { return b.ui->textInput.focus.line != 0; }));
  b.frame();
  EXPECT_TRUE(b.drew("2.5 s"));  // the hint while nothing is typed
  b.text("25");
  b.frames(2);
  EXPECT_EQ(p->aurexGroundDropTimingS, 25);  // as typed, above the maximum
  b.screenshot("PayloadSetupAurex2Typing.png");
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->textInput.focus.line == 0; }, 50));
  b.frame();
  EXPECT_EQ(p->aurexGroundDropTimingS, 10);
  EXPECT_TRUE(b.drew("DROPPING PERIOD: 10 s"));
}

// The flying mode replaces the dropping period with a spacing, stored in metres whatever unit is
// shown: 10 m is drawn as 10 / 0.3048 = 32.8 ft, and a typed 100 is stored as 30.48 m.
TEST_F(PanelTest, DropSpacingInTheAirInFeetForImperialUnits) {
  b.app->drone.vehicle.modeClass = FlightModeFlying;
  p->units = UnitsImperialFeetPerSecond;
  p->aurexDropSpacingM = 10;
  b.frame();
  EXPECT_TRUE(b.drew("DROP SPACING: 32.8 ft"));
  ASSERT_TRUE(b.press("DROP SPACING", [&] { return b.ui->textInput.focus.line != 0; }));
  b.text("100");
  b.frames(2);
  EXPECT_NEAR(p->aurexDropSpacingM, 100 * 0.3048, 1e-12);
  b.text("x");  // not a number: 0
  b.frames(2);
  EXPECT_EQ(p->aurexDropSpacingM, 0);
  b.app->drone.vehicle.modeClass = 0;
}

struct TalvikTest : ::testing::Test {
  PayloadSetupBench b;
  TalvikState* t = nullptr;
  void SetUp() override {
    ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
    t = &b.payload().talvikState;
    b.buttonsFirst = true;
    b.show({SelectAurexSetupConnectionScreen, SetupAttachedTalvikScreen});
  }
  // Both boards answer, on the ground, safety switch engaged, both latches loaded.
  void ready() {
    t->bothPresent = 1;
    for (TalvikBoard& board : t->boards) {
      board.lastStatusTime = getMicrosecondsSinceStart();
      board.flyingFlag = 0;
      board.softFaults = 1;
      board.hardFaults = 0;
      // Index 0 is the front latch and index 1 the back one, on both boards.
      board.dropLatch[0] = board.dropLatch[1] = 1;
    }
  }
  // The colour of the first glyph of a drawn label.
  u32 labelColor(const std::string& label) {
    DrawPoint p = b.where(label);
    for (size_t g = 0; g < b.glyphs.size() / 4; ++g) {
      f32 x = 0, y = 0;
      for (i32 k = 0; k < 4; ++k) x += b.glyphs[4 * g + k].x / 4, y += b.glyphs[4 * g + k].y / 4;
      if ((x + 1) * b.ri->halfWindowWidth == p.x && (y + 1) * b.ri->halfWindowHeight == p.y) {
        u32 color = 0;
        // Channels are fractions of one, rounded to bytes with the first in the lowest byte;
        // opaque black is thus 0xFF000000.
        for (i32 c = 0; c < 4; ++c) color |= (u32)std::lround(b.glyphs[4 * g].mark[c] * 255) << (8 * c);
        return color;
      }
    }
    // No match gives 0, which differs from opaque black, so a missing label cannot pass for a
    // disabled button.
    return 0;
  }
};

TEST_F(TalvikTest, OpenButtonsAreBlackAndOfferNothingUntilReady) {
  b.frame();
  EXPECT_TRUE(b.drew("OPEN FRONT"));
  EXPECT_EQ(labelColor("OPEN FRONT"), 0xFF000000u);
  EXPECT_EQ(labelColor("OPEN BACK"), 0xFF000000u);
  EXPECT_EQ(labelColor("SAFE MODE"), 0xFFFFFFFFu);
  b.screenshot("PayloadSetupTalvikNotReady.png");
  // The condition holds at once, since nothing is expected to change; the two frames that follow
  // give a wrongly offered confirmation time to appear.
  ASSERT_TRUE(b.press("OPEN FRONT", [&] { return true; }));
  b.frames(2);
  EXPECT_FALSE(b.drew("CONFIRM OPEN FRONT"));
  EXPECT_TRUE(b.drew("OPEN FRONT"));

  // A front latch reading 9 (loaded and actuating) is not loaded.
  ready();
  // 9 is 8 + 1, so a check of the lowest bit alone would still call the latch loaded; only a value
  // of exactly 1 will do.
  for (TalvikBoard& board : t->boards) board.dropLatch[0] = 9;
  b.frame();
  EXPECT_EQ(labelColor("OPEN FRONT"), 0xFF000000u);
  EXPECT_EQ(labelColor("OPEN BACK"), 0xFFFFFFFFu);
  // One board failing to open the back latch blocks the back.
  t->boards[1].hardFaults = 1u << 15;
  b.frame();
  EXPECT_EQ(labelColor("OPEN BACK"), 0xFF000000u);
}

// An open command stays on offer only while the conditions for it hold, and they are checked again
// in every frame. The two withdrawals come from different boards, so either one is enough.
TEST_F(TalvikTest, ConfirmationWithdrawnWhenABoardStartsFlying) {
  ready();
  b.frame();
  EXPECT_EQ(labelColor("OPEN FRONT"), 0xFFFFFFFFu);
  ASSERT_TRUE(b.press("OPEN FRONT", [&] { return b.drew("CONFIRM OPEN FRONT"); }));
  EXPECT_TRUE(b.drew("CANCEL"));
  EXPECT_FALSE(b.drew("OPEN BACK"));
  b.screenshot("PayloadSetupTalvikConfirmOpenFront.png");
  t->boards[0].flyingFlag = 1;
  b.frame();
  EXPECT_FALSE(b.drew("CONFIRM OPEN FRONT"));
  // Withdrawing a confirmation counts as a cancel, not as a command.
  EXPECT_EQ(t->commandCounters[TalvikCounterOpenFront], 0);
  // Losing the safety switch withdraws it too.
  t->boards[0].flyingFlag = 0;
  // A frame with the conditions restored, so the button is offered again before it is pressed.
  b.frame();
  ASSERT_TRUE(b.press("OPEN BACK", [&] { return b.drew("CONFIRM OPEN BACK"); }));
  t->boards[1].softFaults = 0;
  b.frame();
  EXPECT_FALSE(b.drew("CONFIRM OPEN BACK"));
  // A confirmed open raises its counter once.
  t->boards[1].softFaults = 1;
  b.frame();
  ASSERT_TRUE(b.press("OPEN FRONT", [&] { return b.drew("CONFIRM OPEN FRONT"); }));
  ASSERT_TRUE(b.press("CONFIRM OPEN FRONT", [&] { return t->commandCounters[TalvikCounterOpenFront] == 1; }));
  EXPECT_NE(t->commandTimes[TalvikCounterOpenFront], 0);
}

// Unlike the open commands, these two are offered without `ready()` and their confirmation
// survives a board that starts flying. Only a press ends it.
TEST_F(TalvikTest, SafeModeAndDitchPressedTwiceInPlaceCancel) {
  for (const char* label : {"SAFE MODE", "DITCH PAYLOADS"}) {
    SCOPED_TRACE(label);
    // The position is taken once, before the label changes, so the second click lands on the same
    // pixel as the first.
    DrawPoint at = b.where(label);
    ASSERT_GE(at.x, 0);
    ASSERT_TRUE(b.clickFor(at.x, at.y, [&] {
      b.frame();
      return b.drew("CANCEL");
    }));
    // Pending commands stay whatever the boards report.
    t->boards[0].flyingFlag = 1;
    b.frames(2);
    EXPECT_TRUE(b.drew("CANCEL"));
    ASSERT_TRUE(b.clickFor(at.x, at.y, [&] {
      b.frame();
      return !b.drew("CANCEL");
    }));
    t->boards[0].flyingFlag = 0;
  }
  for (u32 k = 0; k < TalvikCounterCount; ++k) EXPECT_EQ(t->commandCounters[k], 0) << k;
  // Confirmed: safe mode in the cell to the right, ditch in the cell to the left.
  ASSERT_TRUE(b.press("SAFE MODE", [&] { return b.drew("CONFIRM SAFE MODE"); })) << b.glyphText << " depth " << b.ui->depth << " pending " << ((TalvikSetupScreenState*)b.ui->scratch)->pendingCommand << " glyphs " << b.glyphCount;
  DrawPoint cancel = b.where("CANCEL"), confirm = b.where("CONFIRM SAFE MODE");
  EXPECT_LT(cancel.x, confirm.x);
  ASSERT_TRUE(b.press("CONFIRM SAFE MODE", [&] { return t->commandCounters[TalvikCounterSafeMode] == 1; }));
  ASSERT_TRUE(b.press("DITCH PAYLOADS", [&] { return b.drew("CONFIRM DITCH COMMAND"); }));
  EXPECT_LT(b.where("CONFIRM DITCH COMMAND").x, b.where("CANCEL").x);
  b.screenshot("PayloadSetupTalvikConfirmDitch.png");
  ASSERT_TRUE(b.press("CONFIRM DITCH COMMAND", [&] { return t->commandCounters[TalvikCounterDitch] == 1; }));
  // A second round shows that the command can be sent again, with the counter moving on from 1 to
  // 2.
  ASSERT_TRUE(b.press("DITCH PAYLOADS", [&] { return b.drew("CONFIRM DITCH COMMAND"); }));
  ASSERT_TRUE(b.press("CONFIRM DITCH COMMAND", [&] { return t->commandCounters[TalvikCounterDitch] == 2; }));
}

struct RouterTest : ::testing::Test {
  PayloadSetupBench b;
  RouterBoardState* r = nullptr;
  void SetUp() override {
    ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
    r = &b.payload().routerBoard;
    b.show({SelectAurexSetupConnectionScreen, SetupAttachedRouterBoardScreen});
  }
  // Taps halfway across at three quarters of the height, (640, 540) in this window, then runs a
  // frame so the result is drawn before the caller looks.
  void tapConsole() {
    f32 x = b.ri->halfWindowWidth, y = b.ri->halfWindowHeight * 1.5f;
    b.tapFor(x, y, [] { return true; });
    b.frame();
  }
};

TEST_F(RouterTest, WithoutDeveloperModeOnlyTheIdentification) {
  b.app->preferences.developerMode = 0;
  b.frame();
  EXPECT_EQ(b.glyphCount, 0);  // never heard: an empty row
  EXPECT_FALSE(b.drew("Click here"));
  r->lastMessageTime = getMicrosecondsSinceStart();
  r->programVersion = makeString("RB 1.4.2");
  r->compileTime = makeString("Mar 3 2026");
  // A last input at 0 is long past the one second of quiet that brings a keep-alive in developer
  // mode, so the 0 checked below shows that none is sent without it.
  r->lastInputTime = 0;
  b.frames(3);
  EXPECT_TRUE(b.drew("RB 1.4.2 Mar 3 2026"));
  EXPECT_EQ(r->inputPending, 0u);  // no keep-alive
  tapConsole();
  EXPECT_EQ(b.ui->textInput.focus.line, 0u);
  b.screenshot("PayloadSetupRouterIdentification.png");
}

TEST_F(RouterTest, ConsoleInputLineAndKeepAlive) {
  b.app->preferences.developerMode = 1;
  b.frame();
  EXPECT_TRUE(b.drew("Click here to send messages to the console"));
  tapConsole();
  EXPECT_TRUE(b.drew("Click here to cancel input"));
  EXPECT_TRUE(b.drew("Type help to see commands"));
  b.screenshot("PayloadSetupRouterInput.png");
  // The frames so far may already have queued a keep-alive; left at 1, it would be mistaken for
  // the typed line.
  r->inputPending = 0;
  // A last input one hour ahead makes the quiet time negative, so only the Return key can set
  // `inputPending` while the test waits.
  r->lastInputTime = getMicrosecondsSinceStart() + 3600 * Second;  // no keep-alive now
  b.text("help");
  b.frames(2);
  b.pressAndRelease(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(b.framesUntil([&] { return r->inputPending == 1; }, 50));
  EXPECT_STREQ(cString(r->pendingInput), "help");
  b.frames(2);
  // The field stays open and empty for the next line.
  EXPECT_TRUE(b.drew("Type help to see commands"));
  EXPECT_NE(b.ui->textInput.focus.line, 0u);
  // A tap on the console closes it.
  tapConsole();
  EXPECT_EQ(b.ui->textInput.focus.line, 0u);
  EXPECT_TRUE(b.drew("Click here to send messages to the console"));
  // Keep-alive once a second of quiet.
  r->inputPending = 0;
  // The two ages lie 0.1 s on either side of the one second limit, to allow for the time the frame
  // itself takes.
  r->lastInputTime = getMicrosecondsSinceStart() - 900000;
  b.frame();
  EXPECT_EQ(r->inputPending, 0u);
  r->lastInputTime = getMicrosecondsSinceStart() - 1100000;
  b.frame();
  EXPECT_EQ(r->inputPending, 1u);
}

TEST_F(RouterTest, FinalLineFeedDrawsNoEmptyLine) {
  b.app->preferences.developerMode = 1;
  const char* output = "Commands:\nstatus\nreboot\n";
  r->consoleLength = (i64)strlen(output);
  memcpy(r->console, output, strlen(output));
  r->lastMessageTime = getMicrosecondsSinceStart();
  b.frames(2);
  // Drawn text is gathered glyph by glyph and line feeds have none, so the three lines read as one
  // run.
  EXPECT_TRUE(b.drew("Commands:statusreboot"));
  auto* s = (RouterConsoleScreenState*)b.ui->scratch;
  f64 withFeed = s->consoleHeight;
  // The length alone decides what is shown: going from 24 to 23 hides the last feed without
  // touching the buffer.
  r->consoleLength -= 1;
  b.frames(2);
  EXPECT_EQ(s->consoleHeight, withFeed);  // the same three lines
  r->console[r->consoleLength++] = '\n';
  // With 25 bytes the text ends in two feeds. The last is ignored, and the one before it opens a
  // fourth, empty line, so the console grows taller.
  r->console[r->consoleLength++] = '\n';
  b.frames(2);
  EXPECT_GT(s->consoleHeight, withFeed);  // an empty line before the last feed is a line
  b.screenshot("PayloadSetupRouterConsole.png");
}

TEST(PayloadSetupStrobe, TextLinesByMessage) {
  // The three times only tell whether that kind of message has arrived: 0 leaves its lines out,
  // and 5 is merely something other than 0.
  struct Case {
    const char* what;
    i64 status, information, counters;
    u8 intensity, pattern, appMode;
    std::string text;
  };
  // One line per usage counter, in index order. The minutes are set to 1 to 10, so two swapped
  // counters would show.
  std::string usage =
      "Pulse:\t1 min\nOn Low:\t2 min\nOn Medium:\t3 min\nOn High:\t4 min\nBlink Low:\t5 min\nBlink Medium:\t6 min\n"
      "Blink High:\t7 min\nRotate Low:\t8 min\nRotate Medium:\t9 min\nRotate High:\t10 min\n";
  // Pattern 0 (Pulse) drops the intensity line and intensity 1 (Off) drops the pattern line.
  // Unknown codes are written out with their number.
  const Case cases[] = {
      {"nothing yet", 0, 0, 0, 3, 2, 1, ""},
      {"status", 5, 0, 0, 3, 2, 1, "Intensity:\tMedium\nPattern:\tBlink\nApp Mode:\tStatic\n"},
      {"pulse: no intensity", 5, 0, 0, 3, 0, 2, "Pattern:\tPulse\nApp Mode:\tAuto Day\n"},
      {"off: no pattern", 5, 0, 0, 1, 2, 3, "Intensity:\tOff\nApp Mode:\tAuto Night\n"},
      {"unknown codes", 5, 0, 0, 7, 1, 9, "Intensity:\tUnrecognized 7\nPattern:\tConstant\nApp Mode:\tUnrecognized 9\n"},
      {"information", 0, 5, 0, 0, 0, 0, "Compile Time:\tJan 5 2026\nProgram Version:\tS2.3\n"},
      {"counters", 0, 0, 5, 0, 0, 0, usage},
  };
  std::unique_ptr<StrobeState, void (*)(void*)> s((StrobeState*)calloc(1, sizeof(StrobeState)), free);
  s->compileTime = makeString("Jan 5 2026");
  s->programVersion = makeString("S2.3");
  for (u32 i = 0; i < 10; ++i) s->usageMinutes[i] = i + 1;
  for (const Case& c : cases) {
    s->lastStatusTime = c.status;
    s->lastInformationTime = c.information;
    s->lastTimeCountersTime = c.counters;
    s->intensity = c.intensity;
    s->pattern = c.pattern;
    s->appMode = c.appMode;
    std::string text(1000, '\0');
    // The writer fills the string's own storage, and `position` is the number of bytes written;
    // the comparison cuts the text there and ignores the zeros after it.
    ByteWriter w = makeByteWriter(text.data(), 1000);
    writeStrobeInformation(s.get(), &w);
    EXPECT_EQ(text.substr(0, (size_t)w.position), c.text) << c.what;
  }
}

TEST(PayloadSetupStrobe, FifteenButtonsSetThePendingValues) {
  PayloadSetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  StrobeState* s = &b.payload().strobeState;
  // Stamps other than 0 make all three groups of lines appear. The usage counters are left alone,
  // hence "0 min" below.
  s->lastStatusTime = 1;
  s->lastInformationTime = 1;
  s->lastTimeCountersTime = 1;
  s->intensity = 4;
  s->pattern = 2;
  s->appMode = 2;
  s->compileTime = makeString("Jan 5 2026");
  s->programVersion = makeString("S2.3");
  b.show({SelectAurexSetupConnectionScreen, SetupAttachedStrobeScreen});
  EXPECT_TRUE(b.drew("Intensity: High"));
  EXPECT_TRUE(b.drew("Rotate High: 0 min"));
  b.screenshot("PayloadSetupStrobe.png");
  struct Case {
    const char* label;
    u32 intensity, pattern, appMode;
  };
  // Starting from 9, 9, 9; "AUTO DAY" after "HIGH BLINK" keeps High and Blink.
  const Case cases[] = {
      {"EXTRA LOW ON", 0, 1, 1},  {"EXTRA LOW BLINK", 0, 2, 1}, {"EXTRA LOW ROTATE", 0, 3, 1},
      {"LOW ON", 2, 1, 1},        {"LOW BLINK", 2, 2, 1},       {"LOW ROTATE", 2, 3, 1},
      {"MEDIUM ON", 3, 1, 1},     {"MEDIUM BLINK", 3, 2, 1},    {"MEDIUM ROTATE", 3, 3, 1},
      {"HIGH ON", 4, 1, 1},       {"HIGH ROTATE", 4, 3, 1},     {"OFF", 1, 1, 1},
      {"HIGH BLINK", 4, 2, 1},    {"AUTO DAY", 4, 2, 2},        {"AUTO NIGHT", 4, 2, 3},
  };
  for (const Case& c : cases) {
    // Cleared by hand, so the wait sees the request of this button and not the one before.
    s->requestPending = 0;
    ASSERT_TRUE(b.press(c.label, [&] { return s->requestPending == 1; })) << c.label;
    EXPECT_EQ(s->pendingIntensity, c.intensity) << c.label;
    EXPECT_EQ(s->pendingPattern, c.pattern) << c.label;
    EXPECT_EQ(s->pendingAppMode, c.appMode) << c.label;
  }
}

}  // namespace
