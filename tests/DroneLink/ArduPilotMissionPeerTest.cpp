// The ArduPilot mission side against a fake ArduCopter built on
// node-mavlink (tests/peers/fake-px4.js --ardupilot) over loopback UDP: a
// three-waypoint mission uploaded with its home item, started in AUTO and
// flown, then taken out of AUTO and cleared; a mission the vehicle already
// flies left alone until the pilot starts one of his own; the upload's
// error text.
#include "DroneLink/FakeAutopilot.h"

namespace {

std::vector<Json> modeCommands(FakeAutopilot* fake, double mode) {
  std::vector<Json> found;
  for (const Json& m : fake->commands(176)) {
    if (param(m, "param2") == mode) found.push_back(m);
  }
  return found;
}

TEST(ArduPilotMissionPeer, AThreeWaypointMissionWithItsHomeIsUploadedStartedAndFlown) {
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--ardupilot", "--armed"}));
  AutopilotRig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  ASSERT_EQ(rig.v()->autopilotKind, (u32)AutopilotArduPilot);
  ASSERT_TRUE(rig.runUntil([&] { return rig.v()->homeTime != 0; }));
  rig.pressStart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status() == "Started mission"; })) << rig.status();
  ASSERT_TRUE(fake.caughtUp());
  std::vector<Json> counts = fake.packets("MISSION_COUNT");
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0]["fields"]["count"].integer(), 5);
  std::vector<Json> items = fake.packets("MISSION_ITEM_INT");
  ASSERT_GE(items.size(), 5u);
  const double radii[5] = {1, 20, 20, 1, 1};
  for (int i = 0; i < 5; ++i) {
    const Json& item = items[(size_t)i];
    EXPECT_EQ(item["fields"]["seq"].integer(), i);
    EXPECT_EQ(item["fields"]["command"].integer(), 16);
    EXPECT_EQ(item["fields"]["frame"].integer(), 3);
    EXPECT_NEAR(param(item, "param2"), radii[i], 0.01) << i;
  }
  // The home item: where the fake reports its home, 20 m up.
  EXPECT_EQ(items[0]["fields"]["x"].integer(), 470000000);
  EXPECT_EQ(items[0]["fields"]["y"].integer(), 85000000);
  EXPECT_NEAR(param(items[0], "z"), 20, 1e-6);
  EXPECT_EQ(items[3]["fields"]["x"].integer(), 470030000);
  std::vector<Json> modes = fake.commands(176);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(param(modes.back(), "param1"), 1);
  EXPECT_EQ(param(modes.back(), "param2"), 3);  // AUTO
  EXPECT_EQ(param(modes.back(), "param3"), 0);
  EXPECT_EQ(rig.editor.ownStarts, 1);

  // The fake reports each item reached: the waypoints leave the editor. At the
  // end it holds in AUTO; the finished mission is this run's, so the vehicle
  // is taken to POSHOLD and its mission memory cleared (all types).
  ASSERT_TRUE(rig.runUntil([&] { return rig.editor.own.empty(); }));
  ASSERT_TRUE(rig.runUntil([&] {
    return rig.mission().missionCountKnown && rig.mission().vehicleMissionCount == 0 &&
           rig.drone->arduPilot.customMode == 16;
  }));
  EXPECT_EQ(rig.mission().missionState, (u32)MissionIdle);
  ASSERT_TRUE(fake.caughtUp());
  std::vector<Json> clears = fake.packets("MISSION_CLEAR_ALL");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[0]["fields"]["mission_type"].integer(), 255);
  // MAVLink 1 has no room for the type: that clear goes in MAVLink 2, and
  // every MAVLink 1 frame is as long as MAVLink 1 has its message.
  EXPECT_EQ(clears[0]["version"].integer(), 2);
  EXPECT_EQ(fake.mavlinkOneLengthFaults(), std::vector<std::string>{});
  EXPECT_TRUE(rig.editor.ownInserted.empty());
}

TEST(ArduPilotMissionPeer, AMissionTheVehicleAlreadyFliesIsLeftAloneUntilThePilotStartsHisOwn) {
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--ardupilot", "--armed", "--mode", "3", "--mission", "40"}));
  AutopilotRig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  ASSERT_EQ(rig.mission().vehicleMissionCount, 40);
  rig.runFor(3);
  ASSERT_TRUE(fake.caughtUp());
  EXPECT_TRUE(fake.packets("MISSION_CLEAR_ALL").empty());
  EXPECT_TRUE(fake.commands(176).empty());
  Json s = fake.state();
  EXPECT_EQ(s["mode"].integer(), 3);
  EXPECT_EQ(s["missionCount"].integer(), 40);

  // The pilot's start: out of AUTO into POSHOLD, the old mission cleared,
  // then this one uploaded and started.
  std::vector<std::string> texts;
  rig.pressStart();
  ASSERT_TRUE(rig.runUntil([&] {
    if (texts.empty() || texts.back() != rig.status()) texts.push_back(rig.status());
    return rig.status() == "Started mission" || rig.mission().startRequestTime == 0;
  })) << rig.status();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status() == "Started mission"; })) << rig.status();
  EXPECT_EQ(texts.front(), "Stopping mission");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Clearing previous mission"), texts.end());
  ASSERT_TRUE(fake.caughtUp());
  std::vector<Json> modes = fake.commands(176);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(param(modes[0], "param2"), 16);
  EXPECT_EQ(param(modes[0], "param3"), 0);
  std::vector<Json> clears = fake.packets("MISSION_CLEAR_ALL");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[0]["fields"]["mission_type"].integer(), 255);
  EXPECT_FALSE(modeCommands(&fake, 3).empty());
  EXPECT_EQ(fake.state()["missionCount"].integer(), 5);
}

TEST(ArduPilotMissionPeer, TheVehiclesUploadErrorIsShown) {
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--ardupilot", "--armed", "--ack-error", "10"}));
  AutopilotRig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  rig.pressStart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status().rfind("Upload Failed", 0) == 0; })) << rig.status();
  // Every item is a waypoint, the home item first: the final item is WP 5.
  EXPECT_EQ(rig.status(), "Upload Failed (Latitude of WP 5 has an invalid value)");
  EXPECT_EQ(rig.mission().missionState, (u32)MissionIdle);
  EXPECT_TRUE(modeCommands(&fake, 3).empty());
}

}  // namespace
