// The Test Keys screen on a real X server (Xvfb), with xdotool's real key
// and button presses reaching the program through SDL's X11 driver: each
// held code shows as its number in its own cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Platform/X11TestSupport.h"
#include "Screens/Test/DeveloperMenuBench.h"

TEST(X11TestKeys, XdotoolKeysAndButtonsShowTheirCodes) {
  VirtualDisplay x;
  ASSERT_TRUE(x.start("1920x1080x24")) << "Xvfb did not start";
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1280, 720)) << statusText(b.r);
  // The bench's window, found by the process that owns it.
  std::string window;
  ASSERT_TRUE(b.framesUntil([&] {
    std::string found;
    run({"xdotool", "search", "--pid", std::to_string(getpid())}, &found);
    window = found.substr(0, found.find('\n'));
    return !window.empty();
  }));
  ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", window}), 0);
  ASSERT_TRUE(b.scrollTo("Test Keys"));
  ASSERT_TRUE(b.tapText("Test Keys", [&] { return b.top() == (ScreenFunction)TestKeysScreen; }));

  // Held while the frames look, then let go: a, left Shift, right Shift,
  // and the right mouse button (code 2).
  struct Case {
    std::vector<std::string> press, release;
    const char* code;
  } cases[] = {
      {{"xdotool", "keydown", "a"}, {"xdotool", "keyup", "a"}, "65"},
      {{"xdotool", "keydown", "Shift_L"}, {"xdotool", "keyup", "Shift_L"}, "160"},
      {{"xdotool", "keydown", "Shift_R"}, {"xdotool", "keyup", "Shift_R"}, "161"},
      {{"xdotool", "mousemove", "--window", window, "640", "360", "mousedown", "3"}, {"xdotool", "mouseup", "3"}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(run(c.press), 0);
    EXPECT_TRUE(b.framesUntil([&] { return b.drew(c.code); }));
    if (std::string(c.code) == "65") {
      // 65 in the second cell of the fifth row from the bottom.
      DrawPoint p = b.where("65");
      EXPECT_EQ((i32)(p.x / (1280.0f / 16)), 1);
      EXPECT_EQ((i32)(p.y / (720.0f / 16)), 4);
      b.screenshot("TestKeysX11.png");
    }
    ASSERT_EQ(run(c.release), 0);
    EXPECT_TRUE(b.framesUntil([&] { return !b.drew(c.code); }));
  }
}
