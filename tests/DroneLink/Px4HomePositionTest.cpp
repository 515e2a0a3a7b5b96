// Home placement of a PX4 vehicle frame by frame: following the vehicle on
// the ground, a point the pilot placed at the height of the takeoff ground,
// beside the ground station, and the takeoff location kept for it.
#include "DroneLink/Px4TestSupport.h"
#include "TestSupport.h"

namespace {

const f64 MetresPerDegreeOnMapSphere = 111194.93;  // the sphere the map distances use

struct HomeFixture : Px4Fixture {
  i64 now = 100 * Second;
  void SetUp() override {
    Px4Fixture::SetUp();
    v()->autopilotVersionReceived = 1;
    px4()->mission.missionCountKnown = 1;
    v()->positionTime = 1;
    v()->position = LngLat{8.5, 47.0};
    v()->altitudeMsl = 412000;
    v()->homeTime = 1;
    v()->homeLatitude = 470000000;
    v()->homeLongitude = 85000000;
    v()->homeAltitude = 412000;
    heartbeat(0, 3, 3, 0, now);  // disarmed in position mode
  }
  struct SetHome {
    i32 latitude, longitude;
    f32 altitude;
  };
  // The DO_SET_HOME commands of the frames run, each followed by its HOME_POSITION request.
  std::vector<SetHome> run(int frameCount) {
    std::vector<SetHome> found;
    for (int i = 0; i < frameCount; ++i) {
      control(now += FrameTime);
      std::vector<SentMessage> all = sent();
      for (size_t k = 0; k < all.size(); ++k) {
        const SentMessage& m = all[k];
        if (m.messageId != 75 || m.u16At(28) != 179) continue;
        EXPECT_FLOAT_EQ(m.f32At(0), 0);
        EXPECT_TRUE(std::isnan(m.f32At(4)));
        EXPECT_EQ(m.byte(32), 0);  // MAV_FRAME_GLOBAL
        found.push_back(SetHome{m.i32At(16), m.i32At(20), m.f32At(24)});
        EXPECT_LT(k + 1, all.size());
        if (k + 1 >= all.size()) break;
        EXPECT_EQ(all[k + 1].u16At(28), 512);
        EXPECT_FLOAT_EQ(all[k + 1].f32At(0), 242);
      }
    }
    return found;
  }
};

TEST_F(HomeFixture, HomeFollowsTheVehicleOnTheGroundBeyondTenCentimetres) {
  px4()->homeRequestMode = HomeRequestFollowVehicle;
  v()->position.latitude = 47.0 + 0.05 / MetresPerDegreeOnMapSphere;
  EXPECT_TRUE(run(120).empty());
  v()->position.latitude = 47.0 + 0.2 / MetresPerDegreeOnMapSphere;
  v()->altitudeMsl = 415500;
  std::vector<SetHome> homes = run(90);
  ASSERT_EQ(homes.size(), 2u);  // repeated after a second while the vehicle reports the old home
  EXPECT_EQ(homes[0].latitude, (i32)std::lround(v()->position.latitude * 1e7));
  EXPECT_EQ(homes[0].longitude, 85000000);
  EXPECT_FLOAT_EQ(homes[0].altitude, 415.5f);
  // Armed: the vehicle's home stays.
  v()->homeLatitude = 470000010;
  heartbeat(0x80, 4, 3, 0, now);
  landed(2, now);
  v()->position.latitude = 47.001;
  EXPECT_TRUE(run(120).empty());
}

TEST_F(HomeFixture, APlacedPointKeepsItsHeightAboveTheTakeoffGround) {
  editor.ownTerrain = [](LngLat p) { return p.latitude > 47.005 ? 530.0f : 500.0f; };
  px4()->homeRequestMode = HomeRequestAtPoint;
  px4()->requestedHomeLongitude = 8.5;
  px4()->requestedHomeLatitude = 47.01;
  std::vector<SetHome> homes = run(1);
  ASSERT_EQ(homes.size(), 1u);
  EXPECT_EQ(homes[0].latitude, 470100000);
  EXPECT_FLOAT_EQ(homes[0].altitude, 442);
  // Reported there: nothing more.
  v()->homeLatitude = 470100000;
  EXPECT_TRUE(run(120).empty());
  // Without terrain there is nothing to measure against.
  editor.ownTerrain = nullptr;
  v()->homeLatitude = 470000000;
  EXPECT_TRUE(run(120).empty());
  // After a flight, once down and disarmed, home follows the vehicle instead.
  editor.ownTerrain = [](LngLat) { return 500.0f; };
  heartbeat(0x80, 4, 3, 0, now);
  landed(2, now);
  run(70);
  heartbeat(0, 3, 3, 0, now);
  run(70);
  EXPECT_EQ(px4()->homeRequestMode, (u32)HomeRequestFollowVehicle);
}

TEST_F(HomeFixture, BesideTheGroundStation) {
  editor.ownTerrain = [](LngLat) { return 500.0f; };
  px4()->homeRequestMode = HomeRequestAtGroundStation;
  groundStation = LngLat{8.5, 47.0};
  v()->position.latitude = 47.0 + 100 / MetresPerDegreeOnMapSphere;  // 100 m north
  std::vector<SetHome> homes = run(1);
  ASSERT_EQ(homes.size(), 1u);
  f64 north = (homes[0].latitude - 470000000) / 1e7 * MetresPerDegreeOnMapSphere;
  EXPECT_NEAR(north, 5, 0.05);
  EXPECT_NEAR(homes[0].longitude, 85000000, 1);
  // The vehicle's home within 4 m of that point: nothing.
  v()->homeLatitude = homes[0].latitude - 20;
  EXPECT_TRUE(run(120).empty());
  // The vehicle on the ground station's point gives no direction: nothing.
  v()->homeLatitude = 460000000;
  v()->position = groundStation;
  EXPECT_TRUE(run(120).empty());
}

TEST_F(HomeFixture, NothingWhileAMissionRunsOrTheVehicleReturns) {
  editor.ownTerrain = [](LngLat) { return 500.0f; };
  px4()->homeRequestMode = HomeRequestAtPoint;
  px4()->requestedHomeLongitude = 8.6;
  px4()->requestedHomeLatitude = 47.0;
  px4()->mission.missionState = MissionRunning;
  px4()->mission.missionCountKnown = 1;
  heartbeat(0x80, 4, 4, 4, now);
  landed(2, now);
  EXPECT_TRUE(run(60).empty());
  px4()->mission.missionState = MissionIdle;
  heartbeat(0x80, 4, 4, 5, now);  // returning
  EXPECT_TRUE(run(60).empty());
  heartbeat(0x80, 4, 3, 0, now);
  EXPECT_EQ(run(1).size(), 1u);
}

TEST_F(HomeFixture, LongitudesWrapBeforeScaling) {
  editor.ownTerrain = [](LngLat) { return 500.0f; };
  v()->longitudeOffset = -0.0000002;
  px4()->homeRequestMode = HomeRequestAtPoint;
  px4()->requestedHomeLongitude = 179.9999999;
  px4()->requestedHomeLatitude = 47.0;
  std::vector<SetHome> homes = run(1);
  ASSERT_EQ(homes.size(), 1u);
  EXPECT_EQ(homes[0].longitude, -1799999999);
}

TEST_F(HomeFixture, TheTakeoffLocationFollowsTheDisarmedVehicle) {
  editor.ownTerrain = [](LngLat) { return 500.0f; };
  run(1);
  EXPECT_EQ(px4()->takeoffLatitude, 47.0);
  EXPECT_EQ(px4()->takeoffAltitude, 412000);
  heartbeat(0x80, 4, 3, 0, now);
  landed(2, now);
  v()->position.latitude = 47.01;
  v()->altitudeMsl = 500000;
  run(1);
  EXPECT_EQ(px4()->takeoffLatitude, 47.0);  // where it took off
  // Where no terrain is known the location is dropped, and home stands in once known.
  editor.ownTerrain = [](LngLat p) { return p.latitude == 47.0 ? 1000000.0f : 480.0f; };
  v()->homeLatitude = 470500000;
  run(1);
  EXPECT_EQ(px4()->takeoffLatitude, 47.05);
  EXPECT_EQ(px4()->takeoffAltitude, 412000);
}

}  // namespace
