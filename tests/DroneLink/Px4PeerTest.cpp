// The PX4 side of the drone link against a fake PX4 built on node-mavlink
// (tests/peers/fake-px4.js) over loopback UDP: a three-waypoint mission
// uploaded, started and flown, a mission the vehicle already flies left
// alone or, on the pilot's start, stopped and replaced, the upload's error
// text, the one-shot commands, home placement and the operator location.
#include "DroneLink/FakeAutopilot.h"
#include "DroneLink/Px4TrackedRecord.h"
#include "Foundation/MathConstants.h"

namespace {

using FakePx4 = FakeAutopilot;
using Px4Rig = AutopilotRig;

TEST(Px4Peer, AThreeWaypointMissionIsUploadedStartedAndFlown) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed"}));
  Px4Rig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  rig.pressStart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status() == "Started mission"; })) << rig.status();
  std::vector<Json> counts = fake.packets("MISSION_COUNT");
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0]["fields"]["count"].integer(), 5);
  EXPECT_EQ(counts[0]["version"].integer(), 1);
  std::vector<Json> items = fake.packets("MISSION_ITEM_INT");
  ASSERT_GE(items.size(), 5u);
  const int commands[5] = {178, 16, 16, 16, 16};
  const double radii[5] = {8, 20, 20, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[(size_t)i]["fields"]["seq"].integer(), i);
    EXPECT_EQ(items[(size_t)i]["fields"]["command"].integer(), commands[i]);
    EXPECT_NEAR(param(items[(size_t)i], "param2"), radii[i], 0.01) << i;
  }
  EXPECT_EQ(items[3]["fields"]["x"].integer(), 470030000);
  EXPECT_EQ(items[3]["fields"]["frame"].integer(), 3);
  std::vector<Json> modes = fake.commands(176);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(param(modes.back(), "param1"), 1);
  EXPECT_EQ(param(modes.back(), "param2"), 4);
  EXPECT_EQ(param(modes.back(), "param3"), 4);
  EXPECT_EQ(rig.editor.ownStarts, 1);
  // The fake flies it: reached waypoints leave the editor; at the end the
  // finished mission is cleared from the vehicle, with no waypoint to insert.
  ASSERT_TRUE(rig.runUntil([&] { return rig.editor.own.empty(); }));
  EXPECT_EQ(rig.drone->px4.mission.missionState, (u32)MissionIdle);
  ASSERT_TRUE(rig.runUntil([&] {
    return rig.drone->px4.mission.missionCountKnown && rig.drone->px4.mission.vehicleMissionCount == 0 &&
           rig.drone->px4.mainMode == 3;
  }));
  EXPECT_TRUE(rig.editor.ownInserted.empty());
  // Count, items, requests for the count, the clear and the mode commands:
  // each MAVLink 1 frame as long as MAVLink 1 has its message.
  EXPECT_EQ(fake.mavlinkOneLengthFaults(), std::vector<std::string>{});
  EXPECT_FALSE(fake.packets("MISSION_CLEAR_ALL").empty());
}

TEST(Px4Peer, AMissionTheVehicleAlreadyFliesIsNeitherLeftNorCleared) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed", "--main", "4", "--sub", "4", "--mission", "40"}));
  Px4Rig rig(fake.port);
  rig.addWaypoints();
  const Px4ControlState& px4 = rig.drone->px4;
  ASSERT_TRUE(rig.runUntil([&] { return px4.mission.missionCountKnown && px4.mission.vehicleMissionCount == 40; }));
  rig.runFor(3);
  EXPECT_TRUE(fake.packets("MISSION_CLEAR_ALL").empty());
  EXPECT_TRUE(fake.commands(176).empty());
  Json s = fake.state();
  EXPECT_EQ(s["main"].integer(), 4);
  EXPECT_EQ(s["sub"].integer(), 4);
}

TEST(Px4Peer, StartingOverAnotherMissionStopsAndClearsItFirst) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed", "--main", "4", "--sub", "4", "--mission", "40"}));
  Px4Rig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  std::vector<std::string> texts;
  rig.pressStart();
  i64 pressed = osMonotonicMicroseconds();
  ASSERT_TRUE(rig.runUntil([&] {
    if (texts.empty() || texts.back() != rig.status()) texts.push_back(rig.status());
    return rig.status() == "Started mission" || rig.drone->px4.mission.startRequestTime == 0;
  })) << rig.status();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status() == "Started mission"; })) << rig.status();
  EXPECT_EQ(texts.front(), "Stopping mission");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Clearing previous mission"), texts.end());
  EXPECT_LE(osMonotonicMicroseconds() - pressed, 30 * 1000000ll);
  std::vector<Json> modes = fake.commands(176);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(param(modes[0], "param2"), 3);  // out of the other mission first
  EXPECT_FALSE(fake.packets("MISSION_CLEAR_ALL").empty());
  Json s = fake.state();
  EXPECT_EQ(s["missionCount"].integer(), 5);
}

TEST(Px4Peer, TheVehiclesUploadErrorIsShown) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed", "--ack-error", "10"}));
  Px4Rig rig(fake.port);
  rig.addWaypoints();
  ASSERT_TRUE(rig.ready());
  rig.pressStart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.status().rfind("Upload Failed", 0) == 0; })) << rig.status();
  EXPECT_EQ(rig.status(), "Upload Failed (Latitude of WP 4 has an invalid value)");
  EXPECT_EQ(rig.drone->px4.mission.missionState, (u32)MissionIdle);
}

TEST(Px4Peer, OneShotCommandsReachTheVehicle) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed"}));
  Px4Rig rig(fake.port);
  ASSERT_TRUE(rig.ready());
  struct Case {
    Px4CommandRequest request;
    int command;
    double param1, param2, param3;
  };
  const Case cases[] = {
      {Px4RequestHover, 176, 1, 3, 0},      {Px4RequestTakeOff, 176, 1, 4, 2},
      {Px4RequestReturn, 176, 1, 4, 5},     {Px4RequestLand, 176, 1, 4, 6},
      {Px4RequestOffboard, 176, 1, 6, 0},   {Px4RequestCompassCalibration, 241, 0, 1, 0},
      {Px4RequestCancelCalibration, 241, 0, 0, 0}, {Px4RequestForceDisarm, 400, 0, 21196, 0},
      {Px4RequestDisarm, 400, 0, 0, 0},     {Px4RequestReboot, 246, 1, 0, 0},
  };
  for (const Case& c : cases) {
    size_t before = fake.commands(c.command).size();
    rig.drone->px4.commandRequests[c.request] = 1;
    ASSERT_TRUE(rig.runUntil([&] { return fake.commands(c.command).size() > before; })) << c.request;
    Json m = fake.commands(c.command).back();
    EXPECT_EQ(param(m, "param1"), c.param1) << c.request;
    EXPECT_EQ(param(m, "param2"), c.param2) << c.request;
    EXPECT_EQ(param(m, "param3"), c.param3) << c.request;
    EXPECT_EQ(m["fields"]["target_system"].integer(), 1);
  }
}

// Tracked parameters this firmware lacks are asked for by the screens every
// frame, and never answered: after a few unanswered reads they are read no
// more, while the one it has is read and kept. A link that falls silent long
// enough to end the connection has them asked for again.
TEST(Px4Peer, TrackedParametersTheVehicleLacksAreReadNoMore) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--armed", "--tracked", "--hide", "FF_INPUT_TYPE", "--hide", "LND_FLIGHT_T_HI"}));
  Px4Rig rig(fake.port);
  const char* names[3] = {"FF_INPUT_TYPE", "LND_FLIGHT_T_HI", "LND_FLIGHT_T_LO"};
  auto reads = [&](const char* name) {
    size_t n = 0;
    for (const Json& p : fake.packets("PARAM_REQUEST_READ")) n += p["fields"]["param_id"].str() == name;
    return n;
  };
  auto tracked = [&](const char* name) -> ParameterRecord* {
    for (int t = 0; t < Px4TrackedIntegerCount; ++t) {
      if (strncmp(px4TrackedIntegerNames[t], name, 16) == 0) return px4TrackedRecord(&rig.drone->px4, t);
    }
    return nullptr;
  };
  // As the drone setup screens ask, every frame.
  auto ask = [&] {
    for (const char* name : names) requestParameterRead(tracked(name), osMonotonicMicroseconds());
  };
  ParameterRecord* missing[2] = {tracked("FF_INPUT_TYPE"), tracked("LND_FLIGHT_T_HI")};
  ParameterRecord* present = tracked("LND_FLIGHT_T_LO");
  ASSERT_TRUE(rig.runUntil([&] {
    ask();
    return missing[0]->absent && missing[1]->absent && present->receiveTime != 0;
  }));
  // A read that left just before the last went unanswered may reach the
  // fake's log a little later: it is counted once the link has run a while.
  i64 settled = osMonotonicMicroseconds() + Second;
  rig.runUntil([&] {
    ask();
    return osMonotonicMicroseconds() > settled;
  });
  size_t before[2] = {reads(names[0]), reads(names[1])};
  for (size_t n : before) {
    EXPECT_GE(n, (size_t)ParameterUnansweredReadLimit);
    EXPECT_LE(n, (size_t)ParameterUnansweredReadLimit + 2);
  }
  i64 until = osMonotonicMicroseconds() + 4 * Second;
  rig.runUntil([&] {
    ask();
    return osMonotonicMicroseconds() > until;
  });
  EXPECT_EQ(reads(names[0]), before[0]);
  EXPECT_EQ(reads(names[1]), before[1]);

  // The vehicle falls silent past the end of the connection and comes back.
  fake.node.command("{\"op\":\"silence\",\"on\":true}");
  ASSERT_TRUE(fake.node.next("silence", &fake.cursor));
  ASSERT_TRUE(rig.runUntil([&] { return !missing[0]->absent && !missing[1]->absent; }));
  fake.node.command("{\"op\":\"silence\",\"on\":false}");
  ASSERT_TRUE(fake.node.next("silence", &fake.cursor));
  ASSERT_TRUE(rig.runUntil([&] {
    ask();
    return reads(names[0]) > before[0] && reads(names[1]) > before[1];
  }));
  ASSERT_TRUE(rig.runUntil([&] {
    ask();
    return missing[0]->absent && missing[1]->absent;
  }));
}

std::vector<Json> setHomes(FakeAutopilot* fake) {
  std::vector<Json> homes;
  for (const Json& p : fake->packets("COMMAND_INT")) {
    if (p["fields"]["command"].integer() == 179) homes.push_back(p);
  }
  return homes;
}

TEST(Px4Peer, HomeIsPlacedAsTheVehicleSeesIt) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--remote-id"}));  // disarmed on the ground at its home
  Px4Rig rig(fake.port);
  droneLinkServices.getElevation = [](ElevationMapLoader*, const LngLat*, f32) { return 400.0f; };  // flat
  rig.groundStation = LngLat{8.4, 47.1};
  VehicleState* v = rig.v();
  ASSERT_TRUE(rig.runUntil([&] { return v->homeTime != 0 && v->positionTime != 0; }));

  // A point the pilot placed: at the takeoff altitude over flat ground.
  rig.drone->px4.homeRequestMode = HomeRequestAtPoint;
  rig.drone->px4.requestedHomeLongitude = 8.51;
  rig.drone->px4.requestedHomeLatitude = 47.02;
  ASSERT_TRUE(rig.runUntil([&] { return v->homeLatitude == 470200000; }));
  std::vector<Json> homes = setHomes(&fake);
  ASSERT_FALSE(homes.empty());
  EXPECT_EQ(homes[0]["fields"]["x"].integer(), 470200000);
  EXPECT_EQ(homes[0]["fields"]["y"].integer(), 85100000);
  EXPECT_NEAR(param(homes[0], "z"), 450, 0.01);
  EXPECT_EQ(homes[0]["fields"]["frame"].integer(), 0);
  ASSERT_FALSE(fake.commands(512).empty());
  EXPECT_EQ(param(fake.commands(512)[0], "param1"), 242);
  size_t sent = setHomes(&fake).size();
  rig.runFor(2.5);
  EXPECT_EQ(setHomes(&fake).size(), sent);  // reported there: nothing more

  // Beside the ground station, 5 m towards the vehicle.
  rig.drone->px4.homeRequestMode = HomeRequestAtGroundStation;
  ASSERT_TRUE(rig.runUntil([&] { return setHomes(&fake).size() > sent; }));
  ASSERT_TRUE(rig.runUntil([&] { return v->homeLatitude != 470200000; }));
  f64 metresPerDegree = 111194.93;
  f64 north = (v->homeLatitude / 1e7 - 47.1) * metresPerDegree;
  f64 east = (v->homeLongitude / 1e7 - 8.4) * metresPerDegree * cos(47.1 * Pi / 180);
  EXPECT_NEAR(sqrt(north * north + east * east), 5, 0.1);
  EXPECT_LT(north, 0);  // the vehicle lies south-east
  EXPECT_GT(east, 0);

  // Following the vehicle on the ground: it moves 20 m north.
  rig.drone->px4.homeRequestMode = HomeRequestFollowVehicle;
  i32 moved = 470000000 + (i32)(20 / metresPerDegree * 1e7);
  fake.node.command("{\"op\":\"set\",\"lat\":" + std::to_string(moved) + "}");
  ASSERT_TRUE(rig.runUntil([&] { return v->homeLatitude == moved && v->homeLongitude == 85000000; }));
  EXPECT_NEAR(param(setHomes(&fake).back(), "z"), 450, 0.01);

  // The operator location, about three times a second, from the ground station.
  std::vector<Json> system = fake.packets("OPEN_DRONE_ID_SYSTEM");
  ASSERT_GE(system.size(), 3u);
  Json last = system.back();
  EXPECT_EQ(last["sysid"].integer(), 255);
  EXPECT_EQ(last["compid"].integer(), 190);
  EXPECT_EQ(last["fields"]["operator_latitude"].integer(), 471000000);
  EXPECT_EQ(last["fields"]["operator_location_type"].integer(), 1);
  i64 since2019 = (osMillisecondsSince1601Utc() - UnixEpochMsSince1601) / 1000 - 1546300800;
  EXPECT_NEAR((double)last["fields"]["timestamp"].integer(), (double)since2019, 60);
  i64 first = system.front()["t"].integer(), end = last["t"].integer();
  double perSecond = (double)(system.size() - 1) * 1000 / (double)(end - first);
  EXPECT_GT(perSecond, 2.0);
  EXPECT_LT(perSecond, 3.2);
}

}  // namespace
