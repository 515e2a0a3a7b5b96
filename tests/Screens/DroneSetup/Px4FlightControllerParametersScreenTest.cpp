// The PX4 flight controller parameters screen: texts from tracked records
// written by the test, each option row's own mark, and against the fake PX4
// the Astro set, the reboot and the serial ports reaching the vehicle.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

Px4FlightControllerScreenState* screenState(Px4SetupBench& b) {
  return (Px4FlightControllerScreenState*)b.ui->scratch;
}

TEST(Px4FlightControllerParameters, WithoutADroneEveryRowIsUnknownAndTheRowsStillOpen) {
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1920, 1080}}) {
    Px4SetupBench b;
    ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
    b.show({Px4FlightControllerParametersScreen});
    b.frame();
    EXPECT_TRUE(b.drew("Reboot flight controller"));
    EXPECT_TRUE(b.drew("REBOOT"));
    EXPECT_TRUE(b.drew("SD Logging mode"));
    EXPECT_FALSE(b.drew("Quick-configure Astro for payload"));
    EXPECT_TRUE(b.drew("Mavlink Connection 1"));
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(w == 800 ? "Px4FlightControllerNoDrone800.png" : "Px4FlightControllerNoDrone1920.png");
    if (w == 800) {
      // The last rows lie below the window.
      ASSERT_TRUE(b.reveal("SV Alta X setup"));
      EXPECT_EQ(b.unreadableTexts(), "");
      b.screenshot("Px4FlightControllerNoDrone800Scrolled.png");
    } else {
      // Every value reads "Unknown": the three option rows and the three connections.
      size_t unknowns = 0;
      for (size_t at = b.glyphText.find("Unknown"); at != std::string::npos;
           at = b.glyphText.find("Unknown", at + 1)) {
        unknowns += 1;
      }
      EXPECT_EQ(unknowns, 6u) << b.glyphText;
    }
    ASSERT_TRUE(b.tapText("Mavlink Connection 2", [&] { return b.top() == (ScreenFunction)Px4SerialPort1Screen; }));
    b.show({Px4FlightControllerParametersScreen});
    ASSERT_TRUE(b.tapText("SV Alta X setup", [&] { return b.top() == (ScreenFunction)Px4SvSetupScreen; }));
  }
}

// With no PX4 there, REBOOT looks disabled (its label dark on the fill) and
// a tap says why in its row instead of leaving a reboot for whichever PX4
// connects next; with a PX4 heard it is white and acts.
TEST(Px4FlightControllerParameters, RebootWithoutADroneSaysWhy) {
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    Px4SetupBench b;
    ASSERT_TRUE(b.openProgram(w, h)) << statusText(b.r);
    b.show({Px4FlightControllerParametersScreen});
    b.frame();
    EXPECT_TRUE(b.drew("Applies parameter changes"));
    DrawPoint reboot = b.where("REBOOT");
    ASSERT_GE(reboot.x, 0);
    b.click(reboot.x, reboot.y);
    ASSERT_TRUE(b.waitFor([&] { return b.drew("No PX4 drone connected: nothing to reboot"); })) << b.glyphText;
    EXPECT_EQ(b.px4().commandRequests[Px4RequestReboot], 0u);
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("Px4FlightControllerRebootNoDrone" + std::to_string(w) + ".png").c_str());
    // A PX4 heard: the reason goes and REBOOT acts.
    b.identifyPx4(0x26AC);
    b.app->drone.autopilotHeardTime = getMicrosecondsSinceStart();
    b.frame();
    EXPECT_TRUE(b.drew("Applies parameter changes"));
    b.app->drone.autopilotHeardTime = getMicrosecondsSinceStart();
    b.click(reboot.x, reboot.y);
    b.app->drone.autopilotHeardTime = getMicrosecondsSinceStart();
    ASSERT_TRUE(b.waitFor([&] {
      b.app->drone.autopilotHeardTime = getMicrosecondsSinceStart();
      return b.px4().commandRequests[Px4RequestReboot] != 0;
    }));
  }
}

TEST(Px4FlightControllerParameters, ValueTextsFollowTheReportedRecords) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.show({Px4FlightControllerParametersScreen});
  struct Case {
    const char* name;
    std::vector<std::pair<i32, f64>> reports;
    std::vector<const char*> drawn;
  };
  const Case cases[] = {
      {"an unlisted logging mode", {{Px4SdlogMode, 7}}, {"Unrecognized Value: 7"}},
      {"a fraction counts as its integer", {{Px4SdlogMode, 2.9}}, {"Boot to Shutdown"}},
      {"a port with its baud", {{Px4Mav0Config, 101}, {Px4SerTel1Baud, 57600}}, {"TELEM 1    57600 Hz"}},
      {"a port at auto baud", {{Px4Mav0Config, 101}, {Px4SerTel1Baud, 0}}, {"TELEM 1    Auto baud"}},
      {"a disabled instance and an unknown code",
       {{Px4Mav0Config + 1, 0}, {Px4Mav0Config + 2, 999}},
       {"Disabled", "Unrecognized Serial Port Code: 999"}},
      {"a gimbal input", {{Px4MntModeIn, -1}}, {"None (App will send commands to the gimbal directly."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.px4() = Px4ControlState{};
    for (auto [tracked, value] : c.reports) b.report(tracked, value);
    b.frame();
    for (const char* text : c.drawn) EXPECT_TRUE(b.drew(text)) << text << " in " << b.glyphText;
  }
  // Its baud not yet reported: the port's name alone, and the baud is asked for.
  b.px4() = Px4ControlState{};
  b.report(Px4Mav0Config, 101);
  b.frame();
  EXPECT_TRUE(b.drew("Mavlink Connection 1TELEM 1Mavlink Connection 2")) << b.glyphText;
  EXPECT_NE(b.record(Px4SerTel1Baud)->readRequestTime, 0);
}

TEST(Px4FlightControllerParameters, TheAstroRowMatchesOnlyAFullyReportedSet) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.show({Px4FlightControllerParametersScreen});
  b.app->drone.vehicle.vendorId = 0x3185;
  for (const AstroParameterValue& pair : astroPayloadConfigurations[1]) b.report(pair.tracked, pair.value);
  b.frame();
  EXPECT_TRUE(b.drew("Quick-configure Astro for payload"));
  EXPECT_TRUE(b.drew("NextVision"));
  b.record(Px4Mav0Rate + 2)->receiveTime = 0;
  b.frame();
  EXPECT_TRUE(b.drew("Unrecognized configuration"));
  EXPECT_FALSE(b.drew("NextVision"));
  EXPECT_NE(b.record(Px4Mav0Rate + 2)->readRequestTime, 0);
  // The first set's option text carries the Greek alpha.
  ASSERT_TRUE(b.tapText("Quick-configure Astro for payload", [&] { return b.drew("LR1, \xCE\xB1" "7R, Wiris Pro"); }));
}

// Each option row marks its own reported option until the user picks in
// that row; a pick marks no other row.
TEST(Px4FlightControllerParameters, APickMarksOnlyItsOwnRow) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.show({Px4FlightControllerParametersScreen});
  b.report(Px4SdlogMode, 0);    // "Arm to Disarm", index 1
  b.report(Px4FfInputType, 3);  // index 3
  b.report(Px4MntModeIn, 4);    // index 5
  b.frame();
  Px4FlightControllerScreenState* s = screenState(b);
  EXPECT_EQ(s->sdLogging.selected, 1);
  EXPECT_EQ(s->controllerType.selected, 3);
  EXPECT_EQ(s->gimbalInput.selected, 5);
  ASSERT_TRUE(b.tapText("SD Logging mode", [&] { return b.drew("Boot to Disarm"); }));
  ASSERT_TRUE(b.tapText("Boot to Disarm", [&] { return s->sdLogging.picked != 0; }));
  EXPECT_EQ(s->sdLogging.selected, 2);
  EXPECT_EQ(b.record(Px4SdlogMode)->wantedValue, 1);
  EXPECT_NE(b.record(Px4SdlogMode)->wantedTime, 0);
  // The value text keeps the reported value; the other rows keep theirs.
  EXPECT_TRUE(b.drew("Arm to Disarm"));
  EXPECT_EQ(s->controllerType.selected, 3);
  EXPECT_EQ(s->gimbalInput.selected, 5);
  EXPECT_EQ(b.record(Px4FfInputType)->wantedTime, 0);
  ASSERT_TRUE(b.tapText("Controller Type (for Freefly Astro)", [&] { return b.drew("CubePilot Herelink"); }));
  EXPECT_EQ(s->controllerType.selected, 3);
  EXPECT_EQ(s->controllerType.picked, 0u);
  b.screenshot("Px4FlightControllerControllerType.png");
}

// The controller type carries the caution image while it does not suit the
// handheld controller connected here.
TEST(Px4FlightControllerParameters, ControllerTypeCautionFollowsTheConnectedController) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.show({Px4FlightControllerParametersScreen});
  b.frame();
  const i32 none = b.imagesDrawn();  // not reported: nothing to compare
  struct Case {
    const char* pad;
    f64 inputType;
    bool caution;
  };
  const Case cases[] = {
      {"", 0, true},   {"", 1, false},
      {"mlx_joystick", 1, true}, {"mlx_joystick", 6, false},
      {"STMicroelectronics Freefly Systems Controller", 2, true},
      {"STMicroelectronics Freefly Systems Controller", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pad) + " " + std::to_string(c.inputType));
    b.platform->input.gamePad.name = makeString(c.pad);
    b.report(Px4FfInputType, c.inputType);
    b.frame();
    EXPECT_EQ(b.imagesDrawn(), none + (c.caution ? 1 : 0));
    if (c.caution && c.inputType == 0) b.screenshot("Px4FlightControllerControllerTypeCaution.png");
  }
}

TEST(Px4FlightControllerParameters, NeverReportedPickSetsNoWantedValue) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.show({Px4FlightControllerParametersScreen});
  ASSERT_TRUE(b.tapText("SD Logging mode", [&] { return b.drew("Boot to Disarm"); }));
  ASSERT_TRUE(b.tapText("Boot to Disarm", [&] { return screenState(b)->sdLogging.picked != 0; }));
  EXPECT_EQ(b.record(Px4SdlogMode)->wantedTime, 0);
  EXPECT_NE(b.record(Px4SdlogMode)->readRequestTime, 0);
}

// Against the fake Astro: the Lynx set reaches it as 14 PARAM_SETs, which it
// then reports; the reboot reaches it as one command.
TEST(Px4FlightControllerParametersPeer, LynxSetAndRebootReachTheVehicle) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--tracked", "--vendor", std::to_string(0x3185)}));
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1920, 1080)) << statusText(b.r);
  b.connect(fake.port);
  b.show({Px4FlightControllerParametersScreen});
  auto allReported = [&] {
    for (const AstroParameterValue& pair : astroPayloadConfigurations[2]) {
      if (b.record(pair.tracked)->receiveTime == 0) return false;
    }
    return true;
  };
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Quick-configure Astro for payload") && allReported(); }))
      << b.glyphText;
  EXPECT_TRUE(b.drew("TELEM 1    57600 Hz"));
  EXPECT_TRUE(b.drew("Unrecognized configuration"));
  b.screenshot("Px4FlightControllerAstro.png");
  ASSERT_TRUE(b.tapText("Quick-configure Astro for payload", [&] { return b.drew("Lynx"); }));
  ASSERT_TRUE(b.tapText("Lynx", [&] { return screenState(b)->astro.picked != 0; }));
  ASSERT_TRUE(b.waitFor([&] {
    std::set<std::string> names;
    for (const Json& p : fake.packets("PARAM_SET")) names.insert(setParameterOf(p).name);
    return names.size() >= 14 && b.drew("Lynx") && !b.drew("Unrecognized configuration");
  })) << b.glyphText;
  std::map<std::string, double> sets;
  for (const Json& p : fake.packets("PARAM_SET")) {
    SetParameter s = setParameterOf(p);
    sets[s.name] = s.value;
  }
  EXPECT_EQ(sets.size(), 14u);
  for (const AstroParameterValue& pair : astroPayloadConfigurations[2]) {
    const char* name = pair.tracked < Px4TrackedIntegerCount ? px4TrackedIntegerNames[pair.tracked] : "";
    ASSERT_TRUE(sets.count(name)) << name;
    EXPECT_EQ(sets[name], pair.value) << name;
  }
  EXPECT_EQ(sets["MNT_MODE_IN"], -1);
  b.screenshot("Px4FlightControllerLynx.png");

  DrawPoint reboot = b.where("REBOOT");
  ASSERT_GE(reboot.x, 0);
  b.click(reboot.x, reboot.y);
  ASSERT_TRUE(b.waitFor([&] { return fake.commands(246).size() >= 1; }));
  std::vector<Json> reboots = fake.commands(246);
  ASSERT_EQ(reboots.size(), 1u);
  const Json& f = reboots[0]["fields"];
  EXPECT_EQ(f["param1"].number, 1);
  for (const char* p : {"param2", "param3", "param4", "param5", "param6", "param7"}) EXPECT_EQ(f[p].number, 0) << p;

  // Three clicks queued before one frame raise the one request once. A
  // logging pick afterwards goes out behind anything the clicks queued.
  b.mouseMove(reboot.x, reboot.y);
  for (i32 i = 0; i < 3; ++i) {
    b.mouseButton(reboot.x, reboot.y, true);
    b.mouseButton(reboot.x, reboot.y, false);
  }
  b.frames(2);
  ASSERT_TRUE(b.waitFor([&] { return fake.commands(246).size() >= 2; }));
  ASSERT_TRUE(b.tapText("SD Logging mode", [&] { return b.drew("Boot to Disarm"); }));
  ASSERT_TRUE(b.tapText("Boot to Disarm", [&] { return screenState(b)->sdLogging.picked != 0; }));
  ASSERT_TRUE(b.waitFor([&] {
    for (const Json& p : fake.packets("PARAM_SET")) {
      if (setParameterOf(p).name == "SDLOG_MODE") return true;
    }
    return false;
  }));
  reboots = fake.commands(246);
  ASSERT_EQ(reboots.size(), 2u);
  EXPECT_EQ(reboots[1]["fields"]["param1"].number, 1);
}

}  // namespace
