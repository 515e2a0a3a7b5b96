// The recommended setup, serial port and automated procedures screens
// against the fake PX4 with its 92 tracked parameters: what the pilot types
// reaches the vehicle converted, and what would keep the drone from
// returning never leaves the station.
#include <gtest/gtest.h>

#include <set>

#include "Foundation/DisplayUnits.h"
#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

// Runs one setup screen against a running fake PX4 and reads back what that fake received. Each
// test begins with begin(), enters values through the screen, waits until sets() holds the
// expected write or a record shows the new value, and only then checks it. Since sets() reads from
// the vehicle's side, a value that is only drawn on the screen cannot pass for one that was sent.
struct PeerBench : Px4SetupBench {
  FakePx4 fake;
  // The fake has to start first because connect() needs its port. False means the fake or the
  // program did not start, so callers wrap this in ASSERT_TRUE.
  bool begin(std::vector<std::string> arguments, ScreenFunction screen, u32 units = 0) {
    arguments.insert(arguments.begin(), "--tracked");
    if (!fake.start(arguments) || !openProgram(1920, 1080)) return false;
    app->preferences.units = units;
    connect(fake.port);
    show({screen});
    return true;
  }
  // Decodes the PARAM_SETs received so far; an empty name keeps them all. The result may be empty,
  // so tests wait for an entry before they index [0].
  std::vector<SetParameter> sets(const std::string& name = "") {
    std::vector<SetParameter> found;
    for (const Json& p : fake.packets("PARAM_SET")) {
      SetParameter s = setParameterOf(p);
      if (name.empty() || s.name == name) found.push_back(s);
    }
    return found;
  }
};

TEST(Px4AutomatedProceduresPeer, RefusalsSendNothingAndGoodEntriesReachTheVehicle) {
  PeerBench b;
  ASSERT_TRUE(b.begin({"--param", "GF_ACTION=4", "--param", "NAV_RCL_ACT=0"}, Px4AutomatedProceduresScreen,
                      UnitsImperialMilesPerHour));
  // The battery limits are checked against the reported thresholds, so typing waits until all of
  // these records have a receiveTime. Before that, a refusal could name other limits than the ones
  // expected below.
  const i32 shown[] = {Px4ComFailActT, Px4RtlReturnAlt, Px4MpcXyCruise, Px4BatLowThr, Px4BatCritThr, Px4BatEmergenThr,
                       Px4ComLowBatAct, Px4NavRclAct, Px4NavDllAct, Px4GfMaxVerDist, Px4GfMaxHorDist, Px4GfAction};
  ASSERT_TRUE(b.waitFor([&] {
    for (i32 tracked : shown) {
      if (b.record(tracked)->receiveTime == 0) return false;
    }
    return true;
  }));
  b.frame();
  EXPECT_TRUE(b.drew("5 s"));  // the failsafe delay is set: its row shows
  b.screenshot("Px4AutomatedProcedures.png");
  ASSERT_TRUE(b.reveal("Terminate (crashes the drone)"));
  EXPECT_TRUE(b.drew("Unrecognized Value: 0"));
  b.screenshot("Px4AutomatedProceduresLimits.png");

  ASSERT_TRUE(b.enter("Return speed", "0"));
  EXPECT_TRUE(b.drew("Allowed: above 0 mph")) << b.glyphText;
  b.screenshot("Px4AutomatedProceduresRefused.png");
  // A low threshold of 5% is raised to the 12% floor, so 0.12 is sent.
  ASSERT_TRUE(b.enter("Low battery threshold", "5"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("BAT_LOW_THR").empty(); }));
  EXPECT_NEAR(b.sets("BAT_LOW_THR")[0].value, 0.12, 1e-6);
  // The critical entry is compared with the reported low threshold. Without this wait, the refusal
  // could still name the old low value instead of 12%.
  ASSERT_TRUE(b.waitFor([&] { return b.record(Px4BatLowThr)->currentValue < 0.13; }));
  ASSERT_TRUE(b.enter("Critical battery threshold", "20"));  // above the new low threshold
  EXPECT_TRUE(b.drew("Allowed: above 5% (emergency) and below 12% (low)")) << b.glyphText;
  ASSERT_TRUE(b.enter("Emergency battery threshold", "abc"));
  ASSERT_TRUE(b.enter("Max Flight Altitude", "400"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("GF_MAX_VER_DIST").empty(); }));
  // 400 ft x 0.3048 = 121.92 m.
  EXPECT_NEAR(b.sets("GF_MAX_VER_DIST")[0].value, 121.92, 1e-3);
  ASSERT_TRUE(b.enter("Return speed", "20"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("MPC_XY_CRUISE").empty(); }));
  // 20 mph / 2.23694 is about 8.94 m/s. Index 0 is the first write of this parameter, so a 0 sent
  // by the refused entry earlier would fail here too.
  EXPECT_NEAR(b.sets("MPC_XY_CRUISE")[0].value, 20 / 2.23694, 1e-4);
  // Nothing else went out: no speed of 0, no critical above low, no emergency of 0.
  std::set<std::string> names;
  for (const SetParameter& s : b.sets()) {
    names.insert(s.name);
    if (s.name == "MPC_XY_CRUISE") {
      EXPECT_GT(s.value, 0);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"BAT_LOW_THR", "GF_MAX_VER_DIST", "MPC_XY_CRUISE"}));

  // The limit procedure offers only its first three options.
  ASSERT_TRUE(b.tapText("Procedure if drone exceeds max flight altitude or radius",
                        [&] { return b.drew("No procedure"); }));
  EXPECT_TRUE(b.drew("Return to Home"));
  EXPECT_FALSE(b.drew("Hold Position"));
}

// MAV_1_CONFIG=102 puts instance 1 on TELEM 2, so its baud lives in SER_TEL2_BAUD, which is the
// record at Px4SerTel1Baud + 1. The default rate drawn, 46080 bytes/sec, equals 921600 / 20.
TEST(Px4SerialPortPeer, InstanceOneShowsItsPortAndWritesOnlyItsOwnParameters) {
  PeerBench b;
  ASSERT_TRUE(b.begin({"--param", "MAV_1_CONFIG=102", "--param", "SER_TEL2_BAUD=921600"}, Px4SerialPort1Screen));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("Default (46080 bytes/sec)"); })) << b.glyphText;
  EXPECT_TRUE(b.drew("TELEM 2"));
  EXPECT_TRUE(b.drew("921600 Hz"));
  b.screenshot("Px4SerialPort.png");
  // Leading spaces are skipped and reading stops at the first letter, which leaves -25.
  ASSERT_TRUE(b.enter("Max transmission rate of flight controller", "  -25abc"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("MAV_1_RATE").empty(); }));
  EXPECT_EQ(b.sets("MAV_1_RATE")[0].value, -25);
  ASSERT_TRUE(b.tapText("Baud Rate", [&] { return b.drew("57600 Hz"); }));
  ASSERT_TRUE(b.tapText("57600 Hz", [&] { return b.record(Px4SerTel1Baud + 1)->wantedTime != 0; }));
  // Both new values must come back from the vehicle before the loop below looks at the names, so
  // that neither write is still on its way when the list is checked.
  ASSERT_TRUE(b.waitFor([&] { return b.record(Px4SerTel1Baud + 1)->currentValue == 57600; }));
  ASSERT_TRUE(b.waitFor([&] { return b.record(Px4Mav0Rate + 1)->currentValue == -25; }));
  for (const SetParameter& s : b.sets()) {
    EXPECT_TRUE(s.name == "MAV_1_RATE" || s.name == "SER_TEL2_BAUD") << s.name;
  }
}

TEST(Px4SvSetupPeer, EntriesAreConvertedAndTheDelayKeepsItsSeconds) {
  PeerBench b;
  ASSERT_TRUE(b.begin({"--param", "RTL_LAND_DELAY=90"}, Px4SvSetupScreen, UnitsMetricKilometresPerHour));
  ASSERT_TRUE(b.waitFor([&] { return b.record(Px4RtlLandDelay)->receiveTime != 0; }));
  ASSERT_TRUE(b.reveal("Return Pause Time"));
  EXPECT_TRUE(b.drew("1 min 30 s")) << b.glyphText;
  b.screenshot("Px4SvSetup.png");
  // Committed unchanged, the delay writes 90 s, not 1.
  ASSERT_TRUE(b.tapText("Return Pause Time", [&] { return b.ui->textInput.focus.line != 0; }));
  ASSERT_TRUE(b.clickText("Done", [&] { return b.ui->textInput.focus.line == 0; }));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("RTL_LAND_DELAY").empty(); }));
  EXPECT_EQ(b.sets("RTL_LAND_DELAY")[0].value, 90);
  ASSERT_TRUE(b.enter("Return Speed", "54"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("MPC_XY_CRUISE").empty(); }));
  // 54 km/h / 3.6 = 15 m/s.
  EXPECT_NEAR(b.sets("MPC_XY_CRUISE")[0].value, 15, 1e-5);
  // In feet, a height typed as 100 is written as 30.48 m.
  b.app->preferences.units = UnitsImperialFeetPerSecond;
  ASSERT_TRUE(b.enter("Return Pause Altitude", "100"));
  ASSERT_TRUE(b.waitFor([&] { return !b.sets("RTL_DESCEND_ALT").empty(); }));
  EXPECT_NEAR(b.sets("RTL_DESCEND_ALT")[0].value, 30.48, 1e-4);
}

}  // namespace
