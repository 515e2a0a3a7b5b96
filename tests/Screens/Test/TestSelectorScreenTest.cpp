// The developer menu: its choices, id rows and orientation texts as tables,
// and the running program from the Main Screen's "DEBUG" with every row's
// text, the drone configuration choice, the Micro Shark request, the camera
// request phase slider, the mended id entry and the screens it pushes.
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "DroneLink/DroneTestSupport.h"
#include "Foundation/DebugOutput.h"
#include "Screens/Test/DeveloperMenuBench.h"
#include "Screens/Test/TestScreens.h"
#include "TestSupport.h"

namespace {

const char* const RowTitles[] = {
    "Drone configuration", "Enable Micro Shark camera", "Trigger MicroShark camera", "Profiling",
    "Call tree and execution time", "Debug Output", "View debug output", "Topo Overlay Icon", "Cropping test",
    "Automated Tests", "Run automated tests", "3D Test", "Test Keys", "Test Gamepad", "Design Synthesizer tune",
    "Debug Gimbal", "Test Pixy U firmware", "Vio orientation screen", "Test Gremsy Vio", "Duniks Test",
    "Orvels Test", "Debug Talvik", "Freefly camera request message phase offset", "Lag",
    "Dont use lag to detect new drone", "Persistent File Writes", "Persistent File Loads", "Asset File Loads",
    "System ID", "Component ID", "Sound system error", "OS Release Version", "OS Incremental Version",
    "Manufacturer", "Device", "Windows User Name", "Windows Computer Name", "Installation ID", "Control Password",
    "Network Interfaces", "Ambient Temperature", "Pressure", "Gateway", "Device Orientation", "Device Back",
    "Window Vector", "Heading", "Screen Orientation", "Start Herelink HDMI 1", "Stop Herelink HDMI 1",
    "Start Herelink HDMI 2", "Stop Herelink HDMI 2"};

std::string hexUpper(const u8* bytes, size_t count) {
  std::string out;
  char digits[3];
  for (size_t i = 0; i < count; i++) {
    snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out;
}

}  // namespace

TEST(TestSelectorRules, DroneConfigurationMarksAndChoices) {
  HeapRecord<Drone> drone;
  struct Case {
    u32 autopilot, device;
    i32 marked;
  } marks[] = {{0, 0, 0}, {0, 3, -1}, {1, 1, 1}, {1, 4, 4}, {1, 0, -1}, {1, 5, -1}, {2, 0, -1}, {2, 3, -1}, {7, 1, -1}};
  for (const Case& c : marks) {
    drone->vehicle.autopilotKind = c.autopilot;
    drone->deviceKind = c.device;
    EXPECT_EQ(droneConfigurationOption(drone.get()), c.marked) << c.autopilot << " " << c.device;
  }
  // A choice on an unknown or PX4 drone writes both kinds.
  struct Choice {
    u32 autopilotBefore;
    i32 option;
    u32 autopilot, device;
  } choices[] = {{0, 3, 1, 3}, {1, 0, 0, 0}, {1, 4, 1, 4}, {0, 1, 1, 1},
                 // An ArduPilot vehicle stays one: only its device kind changes.
                 {2, 3, 2, 3}, {2, 0, 2, 0}};
  for (const Choice& c : choices) {
    drone->vehicle.autopilotKind = c.autopilotBefore;
    drone->deviceKind = 5;
    chooseDroneConfiguration(drone.get(), c.option);
    EXPECT_EQ(drone->vehicle.autopilotKind, c.autopilot) << c.autopilotBefore << " " << c.option;
    EXPECT_EQ(drone->deviceKind, c.device) << c.autopilotBefore << " " << c.option;
  }
}

TEST(TestSelectorRules, IdTextsInRangeOnly) {
  struct Case {
    const char* text;
    i32 system, component;
  } cases[] = {{"255", 255, 255}, {"42", 42, 42},  {"1", 1, 1},    {"0", -1, 0},    {"300", -1, -1},
               {"256", -1, -1},  {"-1", -1, -1}, {"", -1, -1},    {"abc", -1, -1}, {"12a", -1, -1},
               {" 7 ", 7, 7},    {"007", 7, 7},  {"+5", -1, -1},  {"1000", -1, -1}};
  for (const Case& c : cases) {
    String s = makeString(c.text);
    EXPECT_EQ(parseMavlinkIdText(s, 1), c.system) << c.text;
    EXPECT_EQ(parseMavlinkIdText(s, 0), c.component) << c.text;
  }
}

TEST(TestSelectorRules, CameraRequestPhaseInSeconds) {
  const i64 heartbeat = 3000000;
  EXPECT_EQ(text(cameraRequestPhaseText(heartbeat + 1250000, heartbeat, heartbeat + 2000000)), "0.250000   2.000000");
  EXPECT_EQ(text(cameraRequestPhaseText(heartbeat + 1500000, heartbeat, heartbeat)), "0.000000   0.000000");
  // A request time before the heartbeat still gives a phase within the period.
  EXPECT_EQ(text(cameraRequestPhaseText(heartbeat - 100000, heartbeat, heartbeat + 5)), "0.400000   0.000005");
  EXPECT_EQ(text(cameraRequestPhaseText(0, 0, 0)), "0.000000   0.000000");
}

TEST(TestSelectorRules, OrientationTexts) {
  struct Case {
    Quaternion q;
    i32 screen;
    const char *orientation, *back, *window, *heading;
  } cases[] = {
      {{0, 0, 0, 0}, 0, "0.0 0.0 0.0", "0.0 0.0 0.0", "0.0 0.0 0.0", "0"},
      {{0, 0, 0, 1}, 0, "0.0 0.0 0.0", "0.0 0.0 -1.0", "0.0 1.0 0.0", "0"},
      {{0, 0, 0, 1}, 1, "0.0 0.0 0.0", "0.0 0.0 -1.0", "1.0 0.0 0.0", "90"},
      {{0, 0, 0, 1}, 3, "0.0 0.0 0.0", "0.0 0.0 -1.0", "-1.0 0.0 0.0", "-90"},
  };
  for (const Case& c : cases) {
    OrientationTexts t = formatOrientationTexts(c.q, c.screen);
    EXPECT_EQ(text(t.deviceOrientation), c.orientation);
    EXPECT_EQ(text(t.deviceBack), c.back);
    EXPECT_EQ(text(t.windowVector), c.window);
    EXPECT_EQ(text(t.heading), c.heading);
  }
  // Held upright (the back level), the window vector is the back vector.
  Quaternion upright = quaternionFromYawPitchRoll(0, 1.5707963267948966, 0);
  OrientationTexts t = formatOrientationTexts(upright, 0);
  EXPECT_EQ(text(t.windowVector), text(t.deviceBack));
}

TEST(TestSelectorFrames, EveryRowFromTopToBottomAtBothSizes) {
  for (auto size : {std::pair<i32, i32>{1920, 1080}, std::pair<i32, i32>{800, 500}}) {
    MenuBench b;
    ASSERT_TRUE(b.openMenu(size.first, size.second)) << statusText(b.r);
    EXPECT_EQ(b.ri->clearColor, 0xFF090314u);
    std::string prefix = "TestSelector" + std::to_string(size.first);
    b.screenshot((prefix + "Top.png").c_str());
    std::string seen = b.glyphText;
    bool diagnosticsShot = false;
    for (i32 i = 0; i < 120 && seen.find("StopHerelinkHDMI2") == std::string::npos; i++) {
      b.mouseMove((f32)size.first / 2, (f32)size.second / 2);
      b.wheel(-2);
      b.frames(2);
      seen += b.glyphText;
      if (i == 12) b.screenshot((prefix + "Middle.png").c_str());
      if (!diagnosticsShot && b.drew("Control Password")) {
        b.screenshot((prefix + "Diagnostics.png").c_str());
        diagnosticsShot = true;
      }
    }
    for (i32 i = 0; i < 4; i++) {
      b.wheel(-2);
      b.frames(2);
    }
    b.screenshot((prefix + "Bottom.png").c_str());
    for (const char* title : RowTitles) {
      std::string packed;
      for (const char* c = title; *c; c++) {
        if (*c != ' ') packed.push_back(*c);
      }
      EXPECT_NE(seen.find(packed), std::string::npos) << title;
    }
    // The installation id in 64 digits, the relay password in 16.
    EXPECT_NE(seen.find(hexUpper(b.app->installationId, 32)), std::string::npos);
    u64 password = b.app->relayClient.password;
    u8 big[8];
    for (i32 i = 0; i < 8; i++) big[i] = (u8)(password >> (56 - 8 * i));
    EXPECT_NE(seen.find(hexUpper(big, 8)), std::string::npos);
    // Shown on the screen, never written to the debug output.
    std::vector<u8> ring(DebugOutputSize);
    i64 n = readDebugRing(getDebugOutput(), ring.data(), (i64)ring.size());
    std::string lines((const char*)ring.data(), (size_t)n);
    EXPECT_EQ(lines.find(hexUpper(b.app->installationId, 16)), std::string::npos);
    EXPECT_EQ(lines.find(hexUpper(big, 8)), std::string::npos);
  }
}

TEST(TestSelectorFrames, ChoicesRequestsAndPhaseActOnTheDrone) {
  MenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  EXPECT_TRUE(b.drew("Drone configuration"));
  EXPECT_TRUE(b.drew("0 0"));
  ASSERT_TRUE(b.tapText("Drone configuration", [&] { return b.drew("A7R or LR1"); }));
  b.screenshot("TestSelectorConfiguration1920.png");
  ASSERT_TRUE(b.tapText("A7R or LR1", [&] { return drone->deviceKind == 3; }));
  EXPECT_EQ(drone->vehicle.autopilotKind, 1u);
  b.frame();
  EXPECT_TRUE(b.drew("1 3"));
  // Back to an unknown drone, so no camera driver moves the request times.
  ASSERT_TRUE(b.tapText("Unknown", [&] { return drone->deviceKind == 0 && drone->vehicle.autopilotKind == 0; }));
  ASSERT_TRUE(b.tapText("Drone configuration", [&] { return !b.drew("A7R or LR1"); }));

  // Set and cleared again before any driver ran (the camera is not enabled).
  ASSERT_FALSE(b.app->preferences.enableCorningShark410);
  ASSERT_TRUE(b.tapText("Trigger MicroShark camera", [&] { return drone->hyperspectral.startRequest == 1; }));
  ASSERT_TRUE(b.tapText("Trigger MicroShark camera", [&] { return drone->hyperspectral.startRequest == 0; }));

  // The phase row expands with its slider in the middle; a press at the
  // track's right end moves the next request 50 steps of 5 ms later.
  ASSERT_TRUE(b.scrollTo("Freefly camera request message phase offset"));
  i64 before = drone->mavlinkGimbal.nextPollTime;
  ASSERT_TRUE(b.tapText("Freefly camera request message phase offset", [&] { return b.menu()->phaseSlider == 49; }));
  b.frame();
  EXPECT_EQ(drone->mavlinkGimbal.nextPollTime, before);
  ASSERT_TRUE(b.scrollTo("Lag"));  // the slider below the row in view
  DrawRect t;
  ASSERT_TRUE(b.sliderTrack(&t));
  b.screenshot("TestSelectorPhase1920.png");
  ASSERT_TRUE(b.tapFor(t.right - 2, (t.bottom + t.top) / 2, [&] { return b.menu()->phaseSlider == 99; }));
  EXPECT_EQ(drone->mavlinkGimbal.nextPollTime, before + 250000);
  // Collapsed and expanded again: centred, the phase where it was.
  const char* phase = "Freefly camera request message phase offset";
  ASSERT_TRUE(b.scrollTo(phase, 1));
  ASSERT_TRUE(b.tapText(phase, [&] { return !b.sliderTrack(&t); }));
  ASSERT_TRUE(b.tapText(phase, [&] { return b.sliderTrack(&t) && b.menu()->phaseSlider == 49; }));
  EXPECT_EQ(drone->mavlinkGimbal.nextPollTime, before + 250000);
}
