// The developer screens a developer uses on the field: the debug output
// (copy rules, freeze and follow), the gimbal test screens (angle, version
// and typed-angle texts; requests set in the gimbal records), the Talvik
// debug runs, and the input screens (game-pad report as a table, held keys
// in their cells), each reached from the developer menu in the running
// program, with screenshots at both sizes.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneTestSupport.h"
#include "Foundation/DebugOutput.h"
#include "Payloads/TalvikCounters.h"
#include "Platform/FileService.h"
#include "Platform/PeerTools.h"
#include "Screens/Test/DeveloperParsers.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "Screens/Test/GimbalTestRows.h"
#include "Screens/Test/TestScreens.h"
#include "TestSupport.h"

namespace {

// The buffer is as large as the ring itself, so even a full ring fits, and the text's length comes
// from the writer's position, not from a terminating zero.
std::string copied(DebugOutput* ring) {
  std::vector<u8> buffer(DebugOutputSize);
  ByteWriter copy = makeByteWriter(buffer.data(), DebugOutputSize);
  copyDebugOutput(ring, &copy);
  return std::string((const char*)buffer.data(), (size_t)copy.position);
}

// The report is cut out by the writer's position, since the buffer is neither cleared nor
// zero-terminated. Its 500 bytes have to hold the longest report asked for below: type, name, the
// axis lines and the held buttons.
std::string gamepadReport(const GamePadState& pad, const KeyboardState& keys) {
  u8 buffer[500];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeGamepadReport(&pad, &keys, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

// A record counts as received through its receive time, not its value: received(0) shows as "0" in
// a version, while a zeroed record makes the whole version "Unknown". Any non-zero time would do
// here.
ParameterRecord received(f64 value) {
  ParameterRecord r = {};
  r.receiveTime = 1;
  r.currentValue = value;
  return r;
}

// Opens a row of the developer menu and waits for its screen on top.
bool openDeveloperRow(MenuBench* b, const char* title, ScreenFunction screen) {
  // tapText looks for the row where it was last drawn and gives up if it is not on screen, so the
  // row has to be scrolled into view first.
  if (!b->scrollTo(title)) return false;
  return b->tapText(title, [&] { return b->top() == screen; });
}

// Escape until the menu is back on top: a focused field takes the first.
bool backToMenu(MenuBench* b) {
  // Each press gets its own wait before the next is sent. Pressing Escape again at once could
  // reach the menu itself after the screen had already closed.
  for (i32 i = 0; i < 3; i++) {
    b->pressAndRelease(SDL_SCANCODE_ESCAPE);
    if (b->framesUntil([&] { return b->top() == (ScreenFunction)TestSelectorScreen; }, 20)) return true;
  }
  return false;
}

}  // namespace

TEST(DeveloperScreenRules, DebugOutputCopiedOldestFirstWithoutItsLastLineFeed) {
  // A fresh ring holds nothing and must copy as an empty string, with no stray zero bytes and no
  // attempt to drop a line feed that is not there.
  HeapRecord<DebugOutput> ring;
  EXPECT_EQ(copied(ring.get()), "");
  const char abc[] = "abc\ndef\n";
  // The length 8 leaves out the literal's terminating zero. Of the 8 bytes, 7 come back: the line
  // feed between the lines stays and only the last one goes.
  appendBytesToDebugRing(ring.get(), (const u8*)abc, 8);
  EXPECT_EQ(copied(ring.get()), "abc\ndef");
  // Wrapped: 65,535 bytes, from just after the write index round to it.
  std::vector<u8> fill(DebugOutputSize + 100);
  // Letters alone, so there is no final line feed to drop and the size check sees the ring's real
  // capacity. The pattern repeats after 26 bytes, so a copy starting one byte too early or too
  // late would not match.
  for (size_t i = 0; i < fill.size(); i++) fill[i] = (u8)('a' + i % 26);
  appendBytesToDebugRing(ring.get(), fill.data(), (i64)fill.size());
  std::string all = copied(ring.get());
  // The size has to be right before the comparison, which counts back from the end of the fill by
  // that size. With 65,636 bytes filled and 65,535 kept, the copy starts at fill index 101; the 8
  // bytes from before are gone.
  ASSERT_EQ(all.size(), (size_t)DebugOutputSize - 1);
  EXPECT_EQ(all, std::string((const char*)fill.data() + fill.size() - all.size(), all.size()));
}

TEST(DeveloperScreenRules, GimbalTexts) {
  struct Angle {
    f32 value;
    const char* shown;
  } angles[] = {{-12.5f, "-12.5"}, {0, "0"}, {0.1f, "0.1"}, {1.0f / 3, "0.33333334"}, {-0.0f, "0"}};
  // An angle is shown with as many digits as its f32 needs: 0.1f gives "0.1" and not the digits of
  // its nearest double, a third gives "0.33333334". Negative zero loses its sign.
  for (const Angle& a : angles) EXPECT_EQ(text(gimbalAngleText(a.value)), a.shown) << a.value;

  ParameterRecord missing = {};
  struct Version {
    ParameterRecord x, y, z;
    const char* shown;
  } versions[] = {{received(7), received(5), received(8), "7.5.8"},
                  {received(2.9), received(-0.5), received(0), "2.0.0"},
                  {received(7), missing, received(8), "Unknown"}};
  // Each part is cut to a whole number toward zero, so 2.9, -0.5 and 0 read "2.0.0". One part not
  // received is enough for "Unknown", as a version with a gap would mislead.
  for (const Version& v : versions) EXPECT_EQ(text(gimbalFirmwareText(&v.x, &v.y, &v.z)), v.shown) << v.shown;

  // What each keystroke stores; what no gimbal can take stores 0.
  struct Typed {
    const char* text;
    f32 stored;
  } typed[] = {{"-", 0},   {"-1", -1},  {"-12", -12}, {"12.5", 12.5f}, {"", 0},       {"abc", 0},
               {"15x", 15}, {" 7", 7},  {"1e39", 0},  {"-1e39", 0},    {"1e999", 0},  {"nan", 0}};
  // The field is parsed after every keystroke, so half-typed text such as "-" has to give a usable
  // angle. Reading stops at the first character that does not belong: "15x" is 15. 1e39 fits a
  // double but not an f32, 1e999 fits neither, and both store 0 instead of infinity.
  for (const Typed& t : typed) EXPECT_EQ(parseCommandAngle(makeString(t.text)), t.stored) << t.text;
}

TEST(DeveloperScreenRules, GamepadReportByKind) {
  GamePadState pad = {};
  KeyboardState keys = {};
  // Kind 0 is no controller: the report ends after the empty name line, without any axis lines.
  EXPECT_EQ(gamepadReport(pad, keys), "Type: Disconnected\n\n");
  // A kind without a name of its own is shown by its number, and its axes and buttons are left out
  // because their meaning is not known.
  pad.padKind = 9;
  pad.name = makeString("Pad");
  EXPECT_EQ(gamepadReport(pad, keys), "Type: Unknown (9)\nPad\n");

  pad.padKind = ControllerGamePad;
  // Values are cut to two decimals, not rounded: 0.999 shows 0.99 and -0.257 shows -0.25. -0.004
  // becomes 0.00 without a minus sign. The last two axes are shown only for kinds that have
  // rockers.
  const f32 axes[8] = {1, 0.999f, -0.257f, -0.004f, 0, 1, 0.5f, 0.5f};
  for (i32 i = 0; i < 8; i++) pad.axes[i] = axes[i];
  // Up is pressed before Down and has the lower code, yet the report lists Down first: the order
  // comes from the kind's button list, neither from the presses nor from the codes.
  pressKey(229, &keys);  // Up
  pressKey(230, &keys);  // Down
  pressKey(251, &keys);  // a Herelink button: not this kind's
  EXPECT_EQ(gamepadReport(pad, keys),
            "Type: Gamepad\nPad\nLeft Stick X:\t1.00\nLeft Stick Y:\t0.99\nRight Stick X:\t-0.25\n"
            "Right Stick Y:\t0.00\nLeft Trigger:\t0.00\nRight Trigger:\t1.00\nDown\nUp\n");
  pad.padKind = ControllerHerelink;
  // The same held keys now read differently: 251 is this kind's "A", while 229 and 230 are not in
  // its list and vanish. The rocker line replaces the two trigger lines.
  EXPECT_EQ(gamepadReport(pad, keys),
            "Type: Herelink\nPad\nLeft Stick X:\t1.00\nLeft Stick Y:\t0.99\nRight Stick X:\t-0.25\n"
            "Right Stick Y:\t0.00\nLeft Rocker:\t0.50\nA\n");
  pad.padKind = ControllerTomahawk;
  EXPECT_EQ(gamepadReport(pad, keys).find("Rocker"), std::string::npos);
  // A name with a malformed byte loses only that byte.
  pad.padKind = ControllerPilotPro;
  pad.name = makeString("P\xFFro");
  std::string report = gamepadReport(pad, keys);
  // 26 characters cover the type line (16), the name line without its bad byte (4) and "Left S"
  // (6), which shows that the report goes on normally after the name.
  EXPECT_EQ(report.substr(0, 26), "Type: Pilot Pro\nPro\nLeft S");
  EXPECT_NE(report.find("Right Rocker:\t0.50\n"), std::string::npos);
}

TEST(DeveloperScreenRules, TalvikRunCounterWrapsAfter255) {
  HeapRecord<TalvikState> talvik;
  // 255 raises take the counter from 0 to 255, with times 10 to 264. The next one wraps it to 0
  // but still stores its time, so a counter of 0 does not mean that the run was never asked for.
  for (i32 i = 0; i < 255; i++) raiseTalvikCounter(talvik.get(), TalvikCounterRun2, 10 + i);
  EXPECT_EQ(talvik->commandCounters[TalvikCounterRun2], 255);
  raiseTalvikCounter(talvik.get(), TalvikCounterRun2, 1000);
  EXPECT_EQ(talvik->commandCounters[TalvikCounterRun2], 0);
  EXPECT_EQ(talvik->commandTimes[TalvikCounterRun2], 1000);
  raiseTalvikCounter(talvik.get(), TalvikCounterCount, 2000);  // no such counter: nothing moves
  EXPECT_EQ(talvik->commandTimes[TalvikCounterRun2], 1000);
}

TEST(DeveloperScreenFrames, DebugOutputFreezesAndFollows) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  // Written before the screen opens, so the first thing checked is that the screen shows what the
  // ring already held.
  appendCStringToDebugOutput("FirstMarkerLine\n");
  ASSERT_TRUE(openDeveloperRow(&b, "Debug Output", DebugOutputScreen));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("FirstMarkerLine"); }, 50));
  b.screenshot("DebugOutput1920.png");
  // The scratch area belongs to the screen on top, so this cast holds only once that screen has
  // opened and until it is left.
  DebugOutputScreenState* s = (DebugOutputScreenState*)b.ui->scratch;
  f32 cx = (f32)b.width / 2, cy = (f32)b.height / 2;
  ASSERT_TRUE(b.tapFor(cx, cy, [&] { return s->paused == 1; }));
  // The ring goes on taking text while the screen is paused; only the display stands still. That
  // is why this line, missing now, must turn up after the second tap without being written again.
  appendCStringToDebugOutput("SecondMarkerLine\n");
  b.frames(2);
  EXPECT_FALSE(b.drew("SecondMarkerLine"));
  ASSERT_TRUE(b.tapFor(cx, cy, [&] { return s->paused == 0; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("SecondMarkerLine"); }, 50));
}

TEST(DeveloperScreenFrames, GimbalScreensSetTheirRequests) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    PixyUState* pixy = &b.app->drone.pixyU;
    // Three received parts make the version text "7.5.8". They are put straight into the record,
    // as no gimbal is connected to send them.
    pixy->parameters[0] = received(7);
    pixy->parameters[1] = received(5);
    pixy->parameters[2] = received(8);
    pixy->pitch = -12.5f;
    ASSERT_TRUE(openDeveloperRow(&b, "Test Pixy U firmware", TestPixyUScreen));
    b.frame();
    EXPECT_TRUE(b.drew("7.5.8"));
    EXPECT_TRUE(b.drew("-12.5"));
    // The records were made with a request time of 0, so a non-zero one shows that the screen
    // itself asks for its parameters, without any tap.
    EXPECT_NE(pixy->parameters[0].readRequestTime, 0);
    b.screenshot(("TestPixyU" + suffix).c_str());
    // Typed into "Pitch to command": the field follows each keystroke.
    const WidgetId& focus = b.ui->textInput.focus;
    ASSERT_TRUE(b.tapText("Pitch to command", [&] { return focus.file != nullptr; }));
    // Empties the field, so that the keys typed next make up its whole text.
    for (i32 i = 0; i < 3; i++) b.pressAndRelease(SDL_SCANCODE_BACKSPACE);
    b.frame();
    struct Key {
      const char* typed;
      f32 stored;
    } keys[] = {{"-", 0}, {"4", -4}, {"5", -45}};
    // The keys add up in the field to "-", "-4" and "-45", and the stored angle follows: 0, -4,
    // -45. Each key waits for its result before the next is typed, so no intermediate value is
    // skipped.
    for (const Key& k : keys) {
      b.text(k.typed);
      ASSERT_TRUE(b.framesUntil([&] { return pixy->presetPitch == k.stored && b.drew(k.typed); }, 50)) << k.typed;
    }
    b.screenshot(("TestPixyUTyped" + suffix).c_str());
    b.key(SDL_SCANCODE_RETURN, true);
    b.key(SDL_SCANCODE_RETURN, false);
    b.frames(2);
    // No gimbal heard: the request waits in the record.
    ASSERT_TRUE(b.scrollTo("Send Command"));
    ASSERT_TRUE(b.tapText("Send Command", [&] { return pixy->presetRequest == 1; }));

    ASSERT_TRUE(backToMenu(&b));
    ASSERT_TRUE(openDeveloperRow(&b, "Test Gremsy Vio", TestVioScreen));
    b.frame();
    // Nothing was put into this gimbal's parameters, unlike the Pixy U's above, so no version can
    // be shown.
    EXPECT_TRUE(b.drew("Unknown"));
    b.screenshot(("TestVio" + suffix).c_str());
    ASSERT_TRUE(b.scrollTo("Request Param List"));
    GremsyVioState* vio = &b.app->drone.gremsyVio;
    ASSERT_TRUE(b.tapText("Request Param List", [&] { return vio->parameterListRequest == 1; }));
    // The list was scrolled down to reach "Request Param List", and scrollTo moves one way only;
    // the direction 1 turns the wheel back up to the earlier row.
    ASSERT_TRUE(b.scrollTo("Send Command", 1));
    ASSERT_TRUE(b.tapText("Send Command", [&] { return vio->goToRequest == 1; }));
  }
}

TEST(DeveloperScreenFrames, TalvikRunsAndInputScreens) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    // A new program for each size, so the counters below start from 0 again and the exact counts
    // hold in both rounds.
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    TalvikState* talvik = &b.app->drone.payload.talvikState;
    ASSERT_TRUE(openDeveloperRow(&b, "Debug Talvik", DebugAttachedTalvikScreen));
    b.frame();
    b.screenshot(("DebugTalvik" + suffix).c_str());
    // No Talvik on the link: its driver does not run and the taps add up.
    for (i32 i = 1; i <= 3; i++) {
      // Waits for the exact count, so each tap has to raise the counter by one; a tap counted
      // twice would step past the expected value.
      ASSERT_TRUE(b.tapText("RUN 2", [&] { return talvik->commandCounters[TalvikCounterRun2] == i; })) << i;
    }
    EXPECT_EQ(talvik->commandCounters[TalvikCounterRun1], 0);
    ASSERT_TRUE(backToMenu(&b));

    ASSERT_TRUE(openDeveloperRow(&b, "Test Keys", TestKeysScreen));
    // Two keys held at once must both show. Left Shift has a code of its own, 160, apart from the
    // letter's 65.
    b.key(SDL_SCANCODE_A, true);
    b.key(SDL_SCANCODE_LSHIFT, true);
    ASSERT_TRUE(b.framesUntil([&] { return b.drew("65") && b.drew("160"); }, 50));
    // 65 in the second cell of the fifth row from the bottom.
    DrawPoint p = b.where("65");
    // The keys fill a grid of 16 by 16 cells, counted from the bottom left. Code 65 is 4 * 16 + 1,
    // so column 1, row 4: at 1920 x 1080 that is x from 120 to 240 and y from 270 to 337.5.
    f32 cellWidth = (f32)b.width / 16, cellHeight = (f32)b.height / 16;
    EXPECT_EQ((i32)(p.x / cellWidth), 1);
    EXPECT_EQ((i32)(p.y / cellHeight), 4);
    b.screenshot(("TestKeys" + suffix).c_str());
    b.key(SDL_SCANCODE_A, false);
    b.key(SDL_SCANCODE_LSHIFT, false);
    // The release has to clear the cell, so the table shows what is held now and not what was once
    // pressed.
    ASSERT_TRUE(b.framesUntil([&] { return !b.drew("65"); }, 50));
    ASSERT_TRUE(backToMenu(&b));

    ASSERT_TRUE(openDeveloperRow(&b, "Test Gamepad", TestGamepadScreen));
    b.frame();
    EXPECT_TRUE(b.drew("Type: Disconnected"));
    b.screenshot(("TestGamepad" + suffix).c_str());
  }
}

TEST(DeveloperScreenRules, AttitudeLinesTruncateTowardZero) {
  struct Case {
    f32 degrees;
    const char* shown;
  } cases[] = {{12.3456f, "12.345"}, {-1.5f, "-1.500"}, {-0.0004f, "0.000"}, {-12.3456f, "-12.345"},
               {NAN, "0.000"},       {0, "0.000"}};
  for (const Case& c : cases) {
    u8 buffer[100];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    // The number takes the place of the "@". Three decimals are cut, not rounded: 12.3456 gives
    // 12.345. -0.0004 loses its sign with its digits, and NaN shows as 0.000.
    writeDegreesLine("Drone Yaw:\t@\n", c.degrees, &w);
    EXPECT_EQ(std::string((const char*)buffer, (size_t)w.position), std::string("Drone Yaw:\t") + c.shown + "\n")
        << c.degrees;
  }
}

TEST(DeveloperScreenRules, DebugGimbalLinesByDeviceKind) {
  HeapRecord<NextVisionState> nv;
  HeapRecord<GremsyLynxState> lynx;
  // Both records are passed whatever the kind is; the kind alone decides which one is read. Kind 0
  // writes nothing.
  auto lines = [&](u32 kind) {
    u8 buffer[1000];
    ByteWriter w = makeByteWriter(buffer, sizeof buffer);
    writeDebugGimbalLines(kind, nv.get(), lynx.get(), &w);
    return std::string((const char*)buffer, (size_t)w.position);
  };
  EXPECT_EQ(lines(0), "");
  // The labels do not follow the field names: statusValue is shown as "NV Temp", with 41.25 cut to
  // one decimal, altConvention as "NV Image Flip", and lastParam3 as the commanded pitch.
  nv->statusValue = 41.25f;
  nv->altConvention = 1;
  nv->holding = 3;
  // The last mode picks the pair of commanded lines: 4 gives the local pair and 5 the global one.
  // Any other value, NaN included, must give neither.
  nv->lastMode = 4;
  nv->lastParam3 = -30;
  std::string local = lines(DeviceKindNextVision);
  EXPECT_NE(local.find("NV Temp:\t41.2\nNV Image Flip:\t1\nNV Commanded Local Mode Pitch:\t-30.000\n"),
            std::string::npos);
  EXPECT_EQ(local.find("Global"), std::string::npos);
  nv->lastMode = 3;  // neither pair; the tracker status still follows the image flip
  EXPECT_NE(lines(DeviceKindNextVision).find("NV Image Flip:\t1\nNV Tracker Status:\t3\n"), std::string::npos);
  nv->lastMode = NAN;
  EXPECT_EQ(lines(DeviceKindNextVision).find("Commanded"), std::string::npos);
  nv->lastMode = 5;
  EXPECT_NE(lines(DeviceKindNextVision).find("NV Commanded Global Mode Yaw:\t0.000\n"), std::string::npos);
  lynx->yawSample = 90.5f;
  std::string l = lines(DeviceKindGremsyLynx);
  // 17 characters are the whole roll line (12) and the word "Pitch" (5), which fixes the order of
  // the first two lines.
  EXPECT_EQ(l.substr(0, 17), "Roll:\t0.000\nPitch");
  EXPECT_NE(l.find("Some Heading Immediate:\t90.500\n"), std::string::npos);
}

// The gimbal reaches 170 degrees to either side of yaw plus extra, and the label is the whole
// degree nearest to zero in that span. 200 reaches down to 30, -400 up to -230. -170 with 360
// extra is 190, which reaches down to 20. At 170.5 the remaining half degree is cut to 0, and NaN
// gives 0.
TEST(DeveloperScreenRules, VioGoToLabelIsTheNearestYawToZeroWithinReach) {
  struct Case {
    f32 yaw, extra;
    i32 n;
  } cases[] = {{0, 0, 0},     {200, 0, 30},  {-400, 0, -230}, {170, 0, 0},    {171, 0, 1},
               {-171, 0, -1}, {170.5f, 0, 0}, {-170, 360, 20}, {NAN, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(vioGoToLabelYaw(c.yaw, c.extra), c.n) << c.yaw << " " << c.extra;
}

TEST(DeveloperScreenFrames, DebugNvAndVioOrientationDriveTheGimbalRequests) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    std::string suffix = std::to_string(size.first) + ".png";
    Drone* drone = &b.app->drone;
    // This setting is the pitch that both "Center" and "Go to 20°" have to send. It differs from
    // the zeroed request, so finding -90 there proves that it was read.
    b.app->preferences.bindings.recenterPositionPitch = -90;
    ASSERT_TRUE(openDeveloperRow(&b, "Debug Gimbal", DebugNvScreen));
    b.frame();
    // No drone: the three drone lines alone.
    EXPECT_TRUE(b.drew("Drone Roll:0.000"));
    EXPECT_FALSE(b.drew("NV Roll"));
    b.screenshot(("DebugNv" + suffix).c_str());
    GimbalRequests* g = &drone->gimbal;
    ASSERT_TRUE(b.tapText("Center", [&] { return g->requestFlag == 1 && g->requestPitch == -90 && g->requestYaw == 0; }));
    // Left at 1, the flag would let the last wait of this test pass before its tap did anything,
    // as that wait looks for the same flag and the same pitch.
    g->requestFlag = 0;  // no link runs here to serve and clear it
    ASSERT_TRUE(backToMenu(&b));

    GremsyVioState* vio = &drone->gremsyVio;
    // Together these make 190 degrees, from which 20 is the nearest yaw to zero within reach; the
    // button's label is worked out from that.
    vio->yaw = -170;
    vio->yawOffset = 360;
    ASSERT_TRUE(b.scrollTo("Vio orientation screen"));
    ASSERT_TRUE(openDeveloperRow(&b, "Vio orientation screen", VioOrientationScreen));
    b.frame();
    EXPECT_TRUE(b.drew("Vio Extra Yaw From Front:360.000"));
    EXPECT_TRUE(b.drew("Go to 20\u00B0"));
    b.screenshot(("VioOrientation" + suffix).c_str());
    // A value the button does not write, so that -180 can only come from the tap.
    vio->goToYaw = 5;
    ASSERT_TRUE(b.tapText("Go to -180\u00B0", [&] { return vio->goToRequest == 1 && vio->goToYaw == -180; }));
    ASSERT_TRUE(b.tapText("Go to 20\u00B0", [&] { return g->requestFlag == 1 && g->requestPitch == -90; }));
  }
}

// A "}" closes a group and a "{" clears the numbers read so far, which is why "{1,2}3}" gives a
// second segment of 1, 2, 3 and a missing "{" at the start does no harm. Values not given are 0. A
// group with no number or with more than four is dropped, and so is one that is never closed.
TEST(DeveloperScreenRules, TuneTextGroups) {
  struct Case {
    // A number starts at a digit or a minus sign. A leading dot or plus is skipped, so "{.5}" is 5
    // while "{-.5}" is -0.5, and a lone minus counts as 0 and still takes its place in the group.
    const char* text;
    std::vector<std::vector<f64>> segments;
  } cases[] = {
      {"{0.5, 440, 1}", {{0.5, 440, 1, 0}}},
      {"{0.2, 440, 0.5}, {0.2, 660, 0.5}", {{0.2, 440, 0.5, 0}, {0.2, 660, 0.5, 0}}},
      {"{1, 440, 0.5, 440}", {{1, 440, 0.5, 440}}},
      {"{1, 2, 3, 4, 5}", {}},
      {"0.5 440 1}", {{0.5, 440, 1, 0}}},
      {"{1,2}3}", {{1, 2, 0, 0}, {1, 2, 3, 0}}},
      {"{.5}", {{5, 0, 0, 0}}},
      {"{-.5}", {{-0.5, 0, 0, 0}}},
      {"{+5}", {{5, 0, 0, 0}}},
      {"{-, 7}", {{0, 7, 0, 0}}},
      {"{1e-1}", {{0.1, 0, 0, 0}}},
      {"", {}},
      {"{}", {}},
      {"{a, b}", {}},
      {"{1}\xFF{2}", {{1, 0, 0, 0}}},  // a malformed byte ends the scan
      {"{1", {}},
  };
  for (const Case& c : cases) {
    ToneSegment segments[TuneSegmentCapacity];
    i32 count = parseTuneText((const u8*)c.text, (i64)strlen(c.text), segments);
    // Stops here on a wrong count, because the loop below uses it as an index into the expected
    // segments.
    ASSERT_EQ(count, (i32)c.segments.size()) << c.text;
    for (i32 i = 0; i < count; i++) {
      const std::vector<f64>& e = c.segments[(size_t)i];
      EXPECT_EQ(segments[i].duration, e[0]) << c.text;
      EXPECT_EQ(segments[i].startFrequency, e[1]) << c.text;
      EXPECT_EQ(segments[i].amplitude, e[2]) << c.text;
      EXPECT_EQ(segments[i].frequencyChange, e[3]) << c.text;
    }
  }
  std::string many;
  for (i32 i = 0; i < 51; i++) many += "{0.1, 440, 1}";
  ToneSegment segments[TuneSegmentCapacity];
  // The 51st group must be dropped, not written past the end of the array.
  EXPECT_EQ(parseTuneText((const u8*)many.data(), (i64)many.size(), segments), 50);
}

TEST(DeveloperScreenRules, TuneStartsPlayFromTheApplicationsCopies) {
  HeapRecord<TuneBuffers> buffers;
  ToneSegment tune[2] = {{0.5, 440, 1, 0}, {0.25, 660, 0.5, 0}};
  std::vector<const ToneSegment*> seen;
  // One start more than there are buffers, all with the same tune. Each start has to give back an
  // address inside the buffers, never the caller's array, as playback goes on reading it after the
  // caller's memory is gone.
  for (i32 i = 0; i < TuneBufferCount + 1; i++) seen.push_back(startTuneCopy(buffers.get(), tune, 2));
  for (i32 i = 0; i < TuneBufferCount; i++) {
    EXPECT_EQ(seen[(size_t)i], buffers->tunes[i]);
    // The second segment is checked as well, so a copy of the first one alone would not pass.
    EXPECT_EQ(seen[(size_t)i][1].startFrequency, 660);
  }
  // Round again only after every buffer has had its turn.
  EXPECT_EQ(seen[TuneBufferCount], buffers->tunes[0]);
}

TEST(DeveloperScreenRules, CsvPointsFromTheNamedColumns) {
  using namespace std::string_literals;
  // A column is found by the word "latitude" or "longitude" anywhere in its heading, in upper or
  // lower case and in either order; a column not found leaves 0. An empty row still makes a point
  // at 0, 0, so points keep step with the file's lines, but a final line feed adds none.
  struct Case {
    // A std::string and not a plain literal, because one case holds a zero byte, which ends a row
    // there. A C string would stop at it.
    std::string text;
    std::vector<std::pair<f64, f64>> points;  // longitude, latitude
  } cases[] = {
      {"Time, Latitude (deg), Longitude (deg)\nt, 45.5, -122.25\n", {{-122.25, 45.5}}},
      {"\xEF\xBB\xBFTime,Latitude (deg),Longitude (deg)\r\nt,45.5,-122.25\r\nu,1,2", {{-122.25, 45.5}, {2, 1}}},
      {"lat,longitude\n1,2\n", {{2, 0}}},  // "lat" holds no "latitude"
      {"latitude,longitude\n1,2\n\n3,4\n", {{2, 1}, {0, 0}, {4, 3}}},
      {"latitude,longitude", {{0, 0}}},
      {"longitude,latitude\n1,2\n", {{1, 2}}},
      // A malformed byte ends its row and drops its cell; the line feed after it
      // then ends an empty row.
      {"latitude,longitude\n1,\xFF\n5,6\n", {{0, 1}, {0, 0}, {6, 5}}},
      {"latitude,longitude\n1,2\0003,4"s, {{2, 1}, {4, 3}}},
      {"", {}},
  };
  HeapRecord<ShapefilePoints> points;
  for (const Case& c : cases) {
    // The result is the number of rows that did not fit, 0 for these short texts. The same record
    // serves all cases, so each call has to start its count afresh.
    EXPECT_EQ(readCsvPoints((const u8*)c.text.data(), (i64)c.text.size(), points.get()), 0) << c.text;
    ASSERT_EQ(points->count, (i32)c.points.size()) << c.text;
    for (i32 i = 0; i < points->count; i++) {
      EXPECT_EQ(points->points[i].longitude, c.points[(size_t)i].first) << c.text << " " << i;
      EXPECT_EQ(points->points[i].latitude, c.points[(size_t)i].second) << c.text << " " << i;
    }
  }
  // Rows beyond the list are counted, not written.
  std::string big = "latitude,longitude\n";
  for (i32 i = 0; i < ShapefilePointCapacity + 10; i++) big += "1,2\n";
  EXPECT_EQ(readCsvPoints((const u8*)big.data(), (i64)big.size(), points.get()), 10);
  EXPECT_EQ(points->count, ShapefilePointCapacity);
}

TEST(DeveloperScreenFrames, DesignSoundPlaysFromCopiesThatOutliveTheScreen) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.scrollTo("Design Synthesizer tune"));
  ASSERT_TRUE(openDeveloperRow(&b, "Design Synthesizer tune", DesignSoundScreen));
  b.frame();
  b.screenshot("DesignSound1920.png");
  // Two places matter here: the screen's scratch area, which holds what was typed and parsed, and
  // the application's tune buffers, which hold what is played.
  DesignSoundScreenState* s = (DesignSoundScreenState*)b.ui->scratch;
  TuneBuffers* tunes = &b.app->designSoundTunes;
  const WidgetId& focus = b.ui->textInput.focus;
  ASSERT_TRUE(b.tapFor((f32)b.width / 2, (f32)b.height / 2, [&] { return focus.file != nullptr; }));
  b.text("{0.05, 440, 1}");
  // The tune starts by itself once the text holds a complete group. That start uses buffer 0 and
  // moves next on to 1.
  ASSERT_TRUE(b.framesUntil([&] { return s->segmentCount == 1 && tunes->next == 1; }, 100));
  EXPECT_EQ(s->playing, tunes->tunes[0]);
  EXPECT_EQ(tunes->tunes[0][0].startFrequency, 440);
  b.screenshot("DesignSoundTyped1920.png");
  // The scratch area is zeroed on leaving; the copy the voice plays is not.
  ASSERT_TRUE(backToMenu(&b));
  EXPECT_EQ(tunes->tunes[0][0].duration, 0.05);
  EXPECT_EQ(tunes->tunes[0][0].startFrequency, 440);
}

TEST(DeveloperScreenFrames, OrvelsConvertsAPickedCsvThatGdalReads) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  // A byte-order mark, CR LF lines, a blank line, 70,000 rows and no final
  // line feed: 65,536 points are kept.
  std::string csv = "\xEF\xBB\xBFTime, Latitude (deg), Longitude (deg)\r\n";
  for (i32 i = 0; i < 70000; i++) {
    // The blank line follows row 0 and becomes point 1 at 0, 0. From there each row i is point i +
    // 1, so the last point kept, 65535, is row 65534.
    if (i == 1) csv += "\r\n";
    csv += "t," + std::to_string(45 + i * 1e-5) + "," + std::to_string(-122 - i * 1e-5);
    if (i < 69999) csv += "\r\n";
  }
  {
    // Opened in binary mode, so that the byte-order mark and the CR LF pairs reach the screen
    // exactly as built.
    FILE* f = fopen(b.appPath("track.csv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(csv.data(), 1, csv.size(), f);
    fclose(f);
  }
  ASSERT_TRUE(b.scrollTo("Orvels Test"));
  ASSERT_TRUE(openDeveloperRow(&b, "Orvels Test", OrvelsDebugScreen));
  b.frame();
  EXPECT_TRUE(b.drew("CONVERT CSV"));
  b.screenshot("Orvels1920.png");
  OrvelsScreenState* s = (OrvelsScreenState*)b.ui->scratch;
  // The file picker's place: the same request read from the app folder.
  s->csvRequest = requestFile(makeString("track.csv"), 100000000, 0, &b.platform->fileService.documentsTable);
  ASSERT_TRUE(b.framesUntil([&] { return s->converted == 1; }, 2000));
  EXPECT_EQ(s->csvRequest, nullptr);  // given back after the conversion
  EXPECT_EQ(s->points.count, ShapefilePointCapacity);
  EXPECT_EQ(s->points.points[1].latitude, 0);  // the blank line
  // Saving goes on after the conversion, so it needs a wait of its own. The wait ends at any
  // status from success upwards, and the check after it tells success from the rest.
  ASSERT_TRUE(b.framesUntil([&] { return b.app->orvels.save.status >= FileStatusSuccess; }, 2000));
  EXPECT_EQ(b.app->orvels.save.status, (u32)FileStatusSuccess);
  std::string zip;
  // The archive is found by its extension, so the test does not depend on the name the screen
  // gives it.
  for (const auto& e : std::filesystem::directory_iterator(b.home.appFolder)) {
    if (e.path().extension() == ".zip") zip = e.path().string();
  }
  ASSERT_FALSE(zip.empty());
  EXPECT_TRUE(runPeer("unzip -tq '" + zip + "'"));
  std::string out;
  // GDAL reads the shapefile straight out of the archive. Point 1, the blank line, is not printed;
  // point 2 is printed and must be the second data row.
  ASSERT_TRUE(runPeer("/usr/bin/python3 -c \"import sys; from osgeo import ogr; "
                      "d = ogr.Open('/vsizip/' + sys.argv[1] + '/ShapeFile.shp'); l = d.GetLayer(); "
                      "f = [(g.GetGeometryRef().GetX(), g.GetGeometryRef().GetY()) for g in l]; "
                      "print(len(f), f[0][0], f[0][1], f[2][0], f[2][1], f[-1][1])\" '" +
                          zip + "'",
                      &out));
  // Point 2 is row 1, at -122.00001 and 45.00001. The last latitude is 45 + 65534 * 0.00001 =
  // 45.65534, cut to 8 characters because to_string adds a sixth decimal that Python does not
  // print.
  EXPECT_EQ(out, "65536 -122.0 45.0 -122.00001 45.00001 " + std::to_string(45 + 65534 * 1e-5).substr(0, 8) + "\n");
  // 70,000 rows and the blank line make 70,001; less the 65,536 kept, 4465 are left over, and the
  // debug output has to say so.
  EXPECT_NE(copied(getDebugOutput()).find("4465 rows after the first 65536"), std::string::npos);
}

// A virtual SDL game controller through the platform's own pad path: the
// kind, the sticks as the record holds them (y up, a hair below zero shown
// as 0.00), and held buttons in the screen's fixed order.
TEST(DeveloperScreenFrames, GamepadScreenShowsAVirtualController) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(800, 500)) << statusText(b.r);
  ASSERT_TRUE(openDeveloperRow(&b, "Test Gamepad", TestGamepadScreen));
  // Attached only after the screen is open, so the change from disconnected to a game pad has to
  // show while it runs. With all axes and buttons present, SDL's own constants serve as their
  // indices.
  i32 device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_GameController* controller = SDL_GameControllerOpen(device);
  ASSERT_NE(controller, nullptr) << SDL_GetError();
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Type: Gamepad"); }, 200));
  struct Axis {
    SDL_GameControllerAxis axis;
    // Raw SDL values. 16384 is half of the range and -131 about -0.004. Full deflection, 32767,
    // has to become exactly 1, because the report cuts decimals and 0.99997 would read 0.99.
    i16 value;
    const char* shown;
  } axes[] = {{SDL_CONTROLLER_AXIS_LEFTX, 16384, "Left Stick X:0.50"},
              {SDL_CONTROLLER_AXIS_LEFTY, -16384, "Left Stick Y:0.50"},
              {SDL_CONTROLLER_AXIS_RIGHTX, -131, "Right Stick X:0.00"},
              {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, "Left Trigger:1.00"}};
  for (const Axis& a : axes) SDL_JoystickSetVirtualAxis(joystick, a.axis, a.value);
  // Pressed in the other order than the screen lists them.
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Left Trigger:1.00") && b.drew("A"); }, 200));
  for (const Axis& a : axes) EXPECT_TRUE(b.drew(a.shown)) << a.shown;
  EXPECT_FALSE(b.drew("-0.00"));
  // The last occurrences are compared because the letter Y also stands in the stick labels, which
  // come before the buttons.
  EXPECT_LT(b.glyphText.rfind("A"), b.glyphText.rfind("Y"));
  b.screenshot("TestGamepadVirtual800.png");
  // The controller is closed before its device is detached; the screen then has to fall back to
  // the disconnected report on its own.
  SDL_GameControllerClose(controller);
  SDL_JoystickDetachVirtual(device);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("Type: Disconnected"); }, 200));
}

// The same CSV through ogr2ogr and through the Orvels screen: the same points
// in the same order, both in WGS 84.
TEST(DeveloperScreenFrames, OrvelsShapefileMatchesOgr2ogrs) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(800, 500)) << statusText(b.r);
  std::string csv = "Time, Latitude (deg), Longitude (deg)\r\n";
  for (i32 i = 0; i < 2000; i++) {
    char row[80];
    // Seven decimals and no blank lines, so both converters get one point from every row. 2000
    // rows also stay well below the screen's limit, and nothing is cut off.
    snprintf(row, sizeof row, "%d,%.7f,%.7f", i, -33.5 + i * 3.3e-5, 151.25 - i * 7.1e-5);
    csv += row;
    if (i < 1999) csv += "\r\n";
  }
  std::string path = b.appPath("route.csv");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(csv.data(), 1, csv.size(), f);
    fclose(f);
  }
  ASSERT_TRUE(b.scrollTo("Orvels Test"));
  ASSERT_TRUE(openDeveloperRow(&b, "Orvels Test", OrvelsDebugScreen));
  OrvelsScreenState* s = (OrvelsScreenState*)b.ui->scratch;
  s->csvRequest = requestFile(makeString("route.csv"), 100000000, 0, &b.platform->fileService.documentsTable);
  ASSERT_TRUE(b.framesUntil([&] { return s->converted == 1; }, 2000));
  ASSERT_TRUE(b.framesUntil([&] { return b.app->orvels.save.status >= FileStatusSuccess; }, 2000));
  std::string zip;
  for (const auto& e : std::filesystem::directory_iterator(b.home.appFolder)) {
    if (e.path().extension() == ".zip") zip = e.path().string();
  }
  ASSERT_FALSE(zip.empty());
  std::string theirs = b.home.appFolder + "/ogr2ogr";
  std::filesystem::create_directories(theirs);
  std::string out;
  // The wildcards make ogr2ogr pick the columns by the same words the screen looks for. -a_srs
  // only labels the coordinates as WGS 84 and does not convert them.
  ASSERT_TRUE(runPeer("ogr2ogr -f 'ESRI Shapefile' '" + theirs + "/ShapeFile.shp' '" + path +
                          "' -oo 'X_POSSIBLE_NAMES=*Longitude*' -oo 'Y_POSSIBLE_NAMES=*Latitude*' -a_srs EPSG:4326",
                      &out))
      << out;
  // Both point counts are printed because the comparison runs only over the shorter list and would
  // miss extra points. The tolerance of 1e-9 degrees is about a tenth of a millimetre on the
  // ground; the first three differing indices are shown to help find a fault.
  ASSERT_TRUE(runPeer("/usr/bin/python3 -c \"import sys; from osgeo import ogr\n"
                      "def read(p):\n"
                      "  d = ogr.Open(p)\n"
                      "  l = d.GetLayer()\n"
                      "  return [(g.GetGeometryRef().GetX(), g.GetGeometryRef().GetY()) for g in l], "
                      "l.GetSpatialRef().GetAttrValue('GEOGCS')\n"
                      "a, sa = read('/vsizip/' + sys.argv[1] + '/ShapeFile.shp')\n"
                      "b, sb = read(sys.argv[2])\n"
                      "bad = [i for i in range(min(len(a), len(b))) if abs(a[i][0] - b[i][0]) > 1e-9 or "
                      "abs(a[i][1] - b[i][1]) > 1e-9]\n"
                      "print(len(a), len(b), sa, sb, bad[:3])\" '" +
                          zip + "' '" + theirs + "/ShapeFile.shp'",
                      &out))
      << out;
  EXPECT_EQ(out, "2000 2000 WGS 84 WGS 84 []\n");
}
