// The Test Screen: every self-test's line on the first frame, the local time
// without leading zeros, and the drawing and input checks driven by scripted
// SDL events in the running program.
#include <time.h>

#include <string>

#include "Foundation/DateTime.h"
#include "Screens/Test/DeveloperMenuBench.h"

namespace {

i64 localMilliseconds(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  tm t = {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  return (i64)timegm(&t) * 1000 + millisecond + UnixEpochMsSince1601;
}

std::string resultsText(const SelfTestResults& r, i64 localMs, const char* dns) {
  u8 buffer[1000];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  String status = makeString(dns);
  writeSelfTestResults(&r, localMs, &status, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

const char* const ResultLabels[] = {"ECC:", "AES GCM:", "AES CBC:", "MD5:", "SHA1:", "SHA256:", "SHA384:",
                                    "SHA512:", "TLS13:", "TLS12Basic:", "TLS12Extended:", "BoxD:", "URL:",
                                    "Huffman:"};

struct TestScreenBench : ProgramScreenBench {
  TestScreenState* state() { return (TestScreenState*)ui->scratch; }
  // The colour of one window pixel (origin bottom left), 0xAABBGGRR.
  u32 pixel(i32 x, i32 y) {
    std::vector<u8> p = pixels();
    const u8* q = &p[((size_t)y * width + x) * 4];
    return (u32)q[0] | (u32)q[1] << 8 | (u32)q[2] << 16 | (u32)q[3] << 24;
  }
};

}  // namespace

TEST(TestScreenTexts, ResultLinesAndLocalTimeWithoutLeadingZeros) {
  SelfTestResults r = {};
  r.aesGcm = 405;
  r.url = 78;
  std::string text = resultsText(r, localMilliseconds(2025, 3, 7, 9, 5, 7, 42), "Pending");
  EXPECT_EQ(text,
            "Local Time:\t2025-3-7 9:5:7.42\nECC:\t0\nAES GCM:\t405\nAES CBC:\t0\nMD5:\t0\nSHA1:\t0\n"
            "SHA256:\t0\nSHA384:\t0\nSHA512:\t0\nTLS13:\t0\nTLS12Basic:\t0\nTLS12Extended:\t0\nBoxD:\t0\n"
            "URL:\t78\nHuffman:\t0\nDNS:\tPending\n");
}

TEST(TestScreenTexts, EverySelfTestPassesOnOneClientBackToBack) {
  SelfTestResults r;
  memset(&r, 0xFF, sizeof r);  // a test that did not run would leave -1
  TlsClient* tls = (TlsClient*)calloc(1, sizeof(TlsClient));
  runSelfTests(&r, tls);
  free(tls);
  const i32* codes = (const i32*)&r;
  for (size_t i = 0; i < sizeof r / sizeof(i32); i++) EXPECT_EQ(codes[i], 0) << i;
}

TEST(TestScreenFrames, FirstFrameShowsEveryCodeThenInputChecks) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    TestScreenBench b;
    ASSERT_TRUE(b.openProgram(size.first, size.second, TestScreen)) << statusText(b.r);
    EXPECT_EQ(b.state()->testsRun, 1u);
    for (const char* label : ResultLabels) EXPECT_TRUE(b.drew(std::string(label) + "0")) << label << b.glyphText;
    EXPECT_TRUE(b.drew("Local Time:"));
    EXPECT_TRUE(b.drew("DNS:"));
    EXPECT_TRUE(b.drew("Edit Me"));
    EXPECT_TRUE(b.drew("SecondLine"));
    EXPECT_TRUE(b.drew("Width:" + std::to_string(size.first)));
    EXPECT_TRUE(b.drew("Height:" + std::to_string(size.second)));
    EXPECT_TRUE(b.drew("ABCDABC"));
    EXPECT_EQ(b.ri->clearColor, 0xFF000000u);
    std::string name = "TestScreen" + std::to_string(size.first) + ".png";
    b.screenshot(name.c_str());
  }
}

// The square follows the input (teal, orange with F held, red while the
// mouse is pressed, whatever the key), a disc lies under every pressed
// pointer, and the wheel and pointer lines follow the events.
TEST(TestScreenFrames, SquareDiscsAndWheelFollowScriptedEvents) {
  TestScreenBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080, TestScreen)) << statusText(b.r);
  const i32 cx = 960, cy = 540;
  const u32 teal = 0xFFCACC00u, orange = 0xFF0070DDu, red = 0xFF0000DDu;
  EXPECT_EQ(b.pixel(cx, cy), teal);
  b.key(SDL_SCANCODE_F, true);
  b.frames(2);
  EXPECT_EQ(b.pixel(cx, cy), orange);
  b.mouseMove(1500, 900);
  b.mouseButton(1500, 900, true);
  b.frames(2);
  EXPECT_EQ(b.pixel(cx, cy), red);
  EXPECT_EQ(b.pixel(1500, 900), orange);  // the disc's fill
  EXPECT_TRUE(b.drew("Pointer 0 State: 2"));
  EXPECT_TRUE(b.drew("Pointer 0 x: 1500"));
  b.screenshot("TestScreenPressed1920.png");
  b.mouseButton(1500, 900, false);
  b.key(SDL_SCANCODE_F, false);
  b.frames(2);
  EXPECT_EQ(b.pixel(cx, cy), teal);
  EXPECT_NE(b.pixel(1500, 900), orange);

  // Two touches, in pointers 1 and 2: two discs; the state lines show 1 only.
  b.waitAfterTouch();
  b.touchDown(1, 1300, 200);
  b.touchDown(2, 1700, 300);
  b.frames(2);
  EXPECT_EQ(b.pixel(1300, 200), orange);
  EXPECT_EQ(b.pixel(1700, 300), orange);
  EXPECT_EQ(b.pixel(cx, cy), teal);
  EXPECT_TRUE(b.drew("Pointer 1 State: 2"));
  b.screenshot("TestScreenTwoTouches1920.png");
  b.touchUp(1, 1300, 200);
  b.touchUp(2, 1700, 300);
  b.frames(2);

  b.waitAfterTouch();
  b.mouseMove(1500, 900);
  b.wheel(1);
  b.frames(2);
  EXPECT_TRUE(b.drew("Wheel: 1"));
  b.wheel(-3);
  b.frames(2);
  EXPECT_TRUE(b.drew("Wheel: -2"));
}

// From the developer menu: every code 0 on the screen's first frame; typed
// text is gone and the tests run again on the next visit; the menu comes
// back at its top.
TEST(TestScreenFrames, EachVisitFromTheMenuRunsTheTestsAfresh) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  auto open = [&] {
    return b.tapText("Automated Tests", [&] { return b.top() == (ScreenFunction)TestScreen; });
  };
  TestScreenState* state = (TestScreenState*)b.ui->scratch;
  ASSERT_TRUE(open());
  b.frame();
  EXPECT_EQ(state->testsRun, 1u);
  for (const char* label : ResultLabels) EXPECT_TRUE(b.drew(std::string(label) + "0")) << label;
  b.screenshot("TestScreenFromMenu1920.png");
  // The band beside the field (clock, name lookup, pointer figures) changes
  // width as the screen runs and moves the field with it, even in the frame
  // that takes the press: the tap aims at the middle of the field as last
  // drawn, and aims again if the field had moved away.
  auto focusField = [&] {
    for (i32 attempt = 0; attempt < 5; attempt += 1) {
      DrawRect field = {};
      for (u32 i = 0; i < b.hitLog.count; i += 1) {
        const char* file = b.hitLog.ids[i].file;
        if (file && std::string(file) == "Screens/Test/TestScreen") field = b.hitLog.shapes[i];
      }
      if (field.top <= field.bottom) return false;
      f32 x = (field.left + field.right) / 2, y = (field.bottom + field.top) / 2;
      if (b.tapFor(x, y, [&] {
            b.frame();
            return b.ui->textInput.focus.line != 0;
          })) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(focusField());
  b.text("Typed");
  b.frames(2);
  EXPECT_TRUE(b.drew("Typed"));
  // The first Escape leaves the field, the second the screen.
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  b.frames(2);
  EXPECT_EQ(b.top(), (ScreenFunction)TestScreen);
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.top() == (ScreenFunction)TestSelectorScreen; }));
  b.frame();
  EXPECT_TRUE(b.drew("Drone configuration"));
  EXPECT_EQ(b.menu()->menu.expandedRow.line, 0u);
  ASSERT_TRUE(open());
  b.frame();
  EXPECT_EQ(state->testsRun, 1u);
  EXPECT_EQ(std::string((const char*)state->editedText.text, state->editedText.length), "Edit Me\nSecondLine");
  EXPECT_FALSE(b.drew("Typed"));
}
