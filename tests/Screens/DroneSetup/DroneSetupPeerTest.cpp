// From a fresh home to the node-mavlink fake PX4 on 127.0.0.1 through the
// screens: Main Screen, DRONE SETUP, a custom connection picked on the
// selection screen; the hub shows the fake's information, and the full
// parameter list edits MPC_YAW_MODE, which the fake then reports, while
// mistyped entries reach it as nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DroneLink/FakeAutopilot.h"
#include "Foundation/MathsPeer.h"
#include "App/ControllerBindings.h"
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

// A PX4 of 1,000 parameters that withholds 50: the list shows what it has,
// a typo on the UINT8 reaches it as nothing, the unrecommended list corrects
// BAT_LOW_THR on it, the export holds its own values, and picking the
// connection again forgets the drone, whose parameters then arrive again.
TEST(DroneSetupPeer, AThousandParametersListedEditedExportedAndFetchedAgain) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--tracked", "--setup-parameters", "--parameter-count", "1000", "--withhold", "50",
                          "--second-component", "100", "--param", "FF_IESC_TYPE=1", "--param", "BAT_LOW_THR=0.1",
                          "--param", "COM_FAIL_ACT_T=10", "--param", "LND_FLIGHT_T_LO=1800000000"}));
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.connect(fake.port);
  b.app->preferences.customMavlinkConnection = b.app->preferences.mavlinkConnection;
  ParameterStore* store = &b.app->drone.parameters;
  ASSERT_TRUE(b.waitFor([&] { return store->entryCount >= 950; })) << store->entryCount;

  b.show({DroneSetupScreen});
  EXPECT_TRUE(b.reveal("Total flight time: 30 minutes 0 seconds")) << b.glyphText;
  b.screenshot("DroneSetup hub on the fake.png");

  b.show({DroneSetupScreen, AdvancedConfigurationScreen, FullParameterListScreenEntry});
  ASSERT_TRUE(b.waitFor([&] { return b.drew("1000 parameters  (95% listed)"); })) << b.glyphText;
  b.screenshot("DroneSetup full list of the fake.png");
  ASSERT_TRUE(b.tapRow("Flight Controller (1.1)", [&] { return b.drew("Export .params file"); }));
  auto sets = [&](const std::string& name) {
    std::vector<SetParameter> found;
    for (const Json& p : fake.packets("PARAM_SET")) {
      if (setParameterOf(p).name == name) found.push_back(setParameterOf(p));
    }
    return found;
  };
  ParameterRecord* small = nullptr;
  for (i32 e = 0; e < store->entryCount; ++e) {
    if (memcmp(store->names[e], "SYS_SMALL", 10) == 0) small = store->records[e];
  }
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->type, ParameterTypeUint8);
  ASSERT_TRUE(b.enter("SYS_SMALL", "300"));
  ASSERT_TRUE(b.enter("SYS_SMALL", "25"));
  ASSERT_TRUE(b.waitFor([&] { return !fake.packets("PARAM_SET").empty() && small->currentValue == 25; }));
  for (const Json& p : fake.packets("PARAM_SET")) {
    EXPECT_EQ(p["fields"]["param_id"].str(), "SYS_SMALL");
    EXPECT_EQ(p["payload"].str().substr(0, 8), "19000000");  // 25, never 300 or 44
  }

  // The device's list as a file, read by python's csv module and compared
  // with what the fake itself holds.
  ParameterFileExport* e = &b.app->parameterFileExport;
  ASSERT_TRUE(b.tapRow("Export .params file", [&] { return e->exportActionTime != 0; }));
  ASSERT_TRUE(b.framesUntil([&] { return e->exportResult.status >= 2; })) << e->exportResult.status;
  ASSERT_EQ(e->exportResult.status, 2u);
  fake.node.command("{\"op\":\"params\"}");
  auto held = fake.node.next("params", &fake.cursor);
  ASSERT_TRUE(held);
  std::string expected = b.appPath("fake-values.txt");
  {
    std::ofstream out(expected);
    for (const auto& [name, value] : (*held)["values"].fields) out << name << "\t" << value.number << "\n";
  }
  bool ok = false;
  std::string compared = maths_peer::run(
      "/usr/bin/python3 -c \"import csv, sys\n"
      "rows = [r for r in csv.reader(open(sys.argv[1]), delimiter='\\t') if r and not r[0].startswith('#')]\n"
      "fake = dict((n, float(v)) for n, v in (l.split('\\t') for l in open(sys.argv[2]).read().split('\\n') if l))\n"
      "bad = [r[2] for r in rows if r[2] not in fake or abs(float(r[3]) - fake[r[2]]) > 1e-5 * max(1, abs(fake[r[2]]))]\n"
      "print(len(rows), len(fake), bad[:5])\" '" +
          b.appPath("Parameters/" + std::string(cString(e->exportFileName))) + "' '" + expected + "'",
      &ok);
  ASSERT_TRUE(ok) << compared;
  EXPECT_EQ(compared, "950 950 []\n");

  // BAT_LOW_THR 0.1 is below the recommended range: 0.2 goes out as REAL32
  // in its own bytes, comes back, and the row leaves the list.
  b.show({DroneSetupScreen, AdvancedConfigurationScreen, UnrecommendedParameterListScreen});
  ASSERT_TRUE(b.waitFor([&] { return b.drew("BAT_LOW_THR"); })) << b.glyphText;
  b.screenshot("DroneSetup unrecommended on the fake.png");
  ASSERT_TRUE(b.enter("BAT_LOW_THR", "0.2"));
  ASSERT_TRUE(b.waitFor([&] { return !sets("BAT_LOW_THR").empty(); }));
  std::vector<Json> all = fake.packets("PARAM_SET");
  const Json& set = all.back();
  EXPECT_EQ(set["fields"]["param_type"].integer(), 9);
  EXPECT_EQ(set["payload"].str().substr(0, 8), "cdcc4c3e");  // 0.2f, little-endian
  ASSERT_TRUE(b.waitFor([&] { return !b.drew("BAT_LOW_THR"); })) << b.glyphText;

  // Picking the connection again forgets the drone; its parameters arrive again.
  b.show({DroneSetupScreen, SelectMavlinkConnectionScreen});
  ASSERT_TRUE(b.tapRow("Custom Connection", [&] { return b.top() == DroneSetupScreen; }));
  EXPECT_LT(store->entryCount, 950);
  ASSERT_TRUE(b.waitFor([&] { return b.app->drone.vehicle.autopilotKind == AutopilotPx4 && store->entryCount > 0; }));
}

}  // namespace
