// From a fresh home to the node-mavlink fake PX4 on 127.0.0.1 through the
// screens: Main Screen, DRONE SETUP, a custom connection picked on the
// selection screen; the hub shows the fake's information, and the full
// parameter list edits MPC_YAW_MODE, which the fake then reports, while
// mistyped entries reach it as nothing.
#include <gtest/gtest.h>

#include <string>

#include "DroneLink/FakeAutopilot.h"
#include "Platform/App/ControllerBindings.h"
#include "Screens/AppSettings/AppSettingsBench.h"
#include "Screens/DroneSetup/DroneSetupScreens.h"
#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

TEST(DroneSetupPeer, CustomConnectionToTheFakeAndAParameterEdit) {
  FakeAutopilot fake;
  // A PX4 of no listed vendor: the station fetches its one parameter by
  // index. As the board's vendor (its default) it would be asked by the
  // board's table of names, none of which this one-parameter fake holds,
  // whenever AUTOPILOT_VERSION came back before the first read went out.
  ASSERT_TRUE(fake.start({"--yaw-mode", "1", "--vendor", "0"}));
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  auto waitFor = [&](const std::function<bool()>& done) { return b.framesUntil(done, 4000); };
  ASSERT_TRUE(b.clickText("DRONE SETUP", [&] { return b.top() == DroneSetupScreen; }));
  ASSERT_TRUE(b.tapRow("MAVLink connection", [&] { return b.top() == SelectMavlinkConnectionScreen; }));
  ASSERT_TRUE(b.tapRow("Configure custom MAVLink connection",
                       [&] { return b.top() == ConfigureCustomMavlinkConnectionScreen; }));
  ASSERT_TRUE(b.enter("Drone IP Address", "127.0.0.1", true));
  ASSERT_TRUE(b.enter("Drone Port", std::to_string(fake.port).c_str()));
  b.frames(2);
  b.screenshot("DroneSetup custom connection to the fake.png");
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.top() == SelectMavlinkConnectionScreen; }));
  ASSERT_TRUE(b.tapRow("Custom Connection", [&] { return b.top() == DroneSetupScreen; }));
  EXPECT_TRUE(b.drew("Custom connection"));
  ASSERT_TRUE(waitFor([&] { return b.app->drone.vehicle.autopilotKind == AutopilotPx4; }));

  // The list, down to the parameter; 2.5 arrives as 2.
  b.show({DroneSetupScreen, AdvancedConfigurationScreen, FullParameterListScreenEntry});
  ASSERT_TRUE(waitFor([&] { return b.drew("MPC_YAW_MODE") || b.drew("parameters"); }));
  FullParameterListState* s = (FullParameterListState*)b.ui->scratch;
  s->level = 1;
  s->componentIds = b.app->drone.vehicle.autopilotSenderIds;
  ASSERT_TRUE(waitFor([&] { return b.drew("MPC_YAW_MODE"); })) << b.glyphText;
  auto sets = [&] { return fake.packets("PARAM_SET").size(); };
  ASSERT_TRUE(b.enter("MPC_YAW_MODE", "2.5"));
  ASSERT_TRUE(waitFor([&] { return sets() > 0; }));
  EXPECT_EQ(fake.packets("PARAM_SET")[0]["payload"].str().substr(0, 8), "02000000");
  ParameterRecord* yaw = px4TrackedRecord(&b.app->drone.px4, "MPC_YAW_MODE");
  ASSERT_TRUE(waitFor([&] { return yaw->currentValue == 2; }));
  b.frames(10);
  b.screenshot("DroneSetup full list on the fake.png");

  // "abc" and 1e12 on the INT32 send nothing; the next good entry is the
  // first PARAM_SET after them.
  size_t before = sets();
  ASSERT_TRUE(b.enter("MPC_YAW_MODE", "abc"));
  ASSERT_TRUE(b.enter("MPC_YAW_MODE", "1e12"));
  ASSERT_TRUE(b.enter("MPC_YAW_MODE", "3"));
  ASSERT_TRUE(waitFor([&] { return sets() > before; }));
  EXPECT_EQ(fake.packets("PARAM_SET")[before]["payload"].str().substr(0, 8), "03000000");
}

// The hub's flight controller lines as each vendor's AUTOPILOT_VERSION
// gives them, with its uid or uid2.
TEST(DroneSetupPeer, HubInformationFromTheVehiclesAutopilotVersion) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {{"--vendor", std::to_string(0x26AC), "--uid", "1122334455667788"},
       {"Vendor: 3D Robotics Inc.", "PX4 Version: 1.14.3 Dev", "UUID: 0x1122334455667788"}},
      {{"--vendor", std::to_string(0x3185), "--uid2", "A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2"},
       {"Vendor: Auterion AG", "APX4 Firmware: 0.0.0", "UUID: 0xA1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2"}},
      {{"--vendor", std::to_string(0xB7B7)}, {"Vendor: Simulated Autopilot", "UUID: 0x0000000000000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    FakePx4 fake;
    ASSERT_TRUE(fake.start(c.arguments));
    Px4SetupBench b;
    ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
    b.connect(fake.port);
    b.show({DroneSetupScreen});
    ASSERT_TRUE(b.waitFor([&] { return b.app->drone.vehicle.autopilotVersionReceived != 0; }));
    for (const char* line : c.lines) EXPECT_TRUE(b.reveal(line)) << line << " in " << b.glyphText;
    EXPECT_EQ(b.unreadableTexts(), "");
  }
}

}  // namespace
