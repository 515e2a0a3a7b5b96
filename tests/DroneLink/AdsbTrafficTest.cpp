// ADS-B traffic: one entry per aircraft, 64 at most, and the nearby-aircraft
// clip once on entering the warning cylinder around the vehicle.
#include "DroneLink/AdsbTraffic.h"
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/MavlinkIds.h"
#include "TestSupport.h"

namespace {

// Each test drives handleAdsbVehicle through report(), then reads the outcome from the list and
// from the clips queued in the mixer. The warning cylinder set here reaches 2000 m around the
// vehicle and up to 1500 m, so a report's distance and altitude decide whether it lies inside.
struct AdsbFixture : ::testing::Test {
  HeapRecord<AdsbTrafficList> list;
  HeapRecord<VehicleState> vehicle;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  Preferences preferences = defaultPreferences();
  void SetUp() override {
    vehicle->position = LngLat{-147.7, 64.8};
    preferences.adsbAudibleWarningCylinderRadiusM = 2000;
    preferences.adsbAudibleWarningCylinderAltitudeMMSL = 1500;
  }
  // An aircraft north of the vehicle at the given distance and altitude.
  u32 report(u32 icao, f64 metresNorth, f64 altitude, i64 now, u8 tslc = 0, u8 emitter = 1) {
    // A degree of latitude is taken as 111320 m, so 5000 m north adds about 0.0449 degrees. The
    // longitude stays the vehicle's own, which makes metresNorth the whole horizontal distance.
    f64 latitude = 64.8 + metresNorth / 111320.0;
    PayloadBytes p(38);
    p.put<u32>(0, icao).put<i32>(4, (i32)std::lround(latitude * 1e7)).put<i32>(8, (i32)std::lround(-147.7 * 1e7));
    p.put<i32>(12, (i32)(altitude * 1000)).put<u16>(16, 27000).put<u16>(18, 5150).text(27, "N123AB").put<u8>(36, emitter)
        .put<u8>(37, tslc);
    MavlinkFrame f = frameOf(1 << 8 | 1, AdsbVehicleId, p.bytes);
    return handleAdsbVehicle(&f, vehicle.get(), &preferences, mixer.get(), clips.clips, list.get(), now);
  }
  // The occupancy mask has one bit per used entry, so its population count is the number of
  // aircraft held.
  int entries() { return __builtin_popcountll(list->occupancy); }
  // Takes the clips out of the mixer, so a call covers just the time since the previous one.
  std::vector<int> nearbyClips() { return clips.take(mixer.get()); }
};

TEST_F(AdsbFixture, OneEntryPerAircraftAndTheClipOnEnteringTheCylinder) {
  EXPECT_EQ(report(0xA1B2C3, 5000, 800, Second), 1u);
  EXPECT_EQ(entries(), 1);
  EXPECT_TRUE(nearbyClips().empty());  // 5 km away
  report(0xA1B2C3, 1500, 800, 2 * Second);
  EXPECT_EQ(nearbyClips(), std::vector<int>{VoiceClipNearbyAircraft});
  report(0xA1B2C3, 1000, 800, 3 * Second);
  EXPECT_TRUE(nearbyClips().empty());  // still inside: no repeat
  EXPECT_EQ(entries(), 1);
  // Leaving re-arms the warning. The clips are not read between these two reports, so the single
  // clip expected below also shows that leaving is silent.
  report(0xA1B2C3, 3000, 800, 4 * Second);  // out
  report(0xA1B2C3, 1000, 800, 5 * Second);  // back in
  EXPECT_EQ(nearbyClips(), std::vector<int>{VoiceClipNearbyAircraft});

  const AdsbAircraft& a = list->entries[0];
  EXPECT_EQ(a.icaoAddress, 0xA1B2C3u);
  EXPECT_DOUBLE_EQ(a.heading, 270);
  EXPECT_DOUBLE_EQ(a.speed, 51.5);
  EXPECT_DOUBLE_EQ(a.altitude, 800);
  EXPECT_EQ(memcmp(a.callsign, "N123AB\0\0\0", 9), 0);
  // The list holds positions as fractions of the world, longitude divided by 360, not as degrees.
  EXPECT_NEAR(a.position.x, -147.7 / 360, 1e-9);
}

TEST_F(AdsbFixture, AboveTheCylinderNeverWarnsAndNoPositionIsNotKept) {
  report(0x1, 100, 1600, Second);  // 100 m above the cylinder's top
  report(0x1, 50, 1600, 2 * Second);
  EXPECT_TRUE(nearbyClips().empty());
  EXPECT_EQ(list->entries[0].warned, 0);

  PayloadBytes p(38);
  // Latitude and longitude stay 0, which counts as no position: the message is consumed (1) but
  // adds no entry.
  p.put<u32>(0, 0x2);
  MavlinkFrame f = frameOf(1 << 8 | 1, AdsbVehicleId, p.bytes);
  EXPECT_EQ(handleAdsbVehicle(&f, vehicle.get(), &preferences, mixer.get(), clips.clips, list.get(), Second), 1u);
  EXPECT_EQ(entries(), 1);
  MavlinkFrame other = frameOf(1 << 8 | 1, 33, std::vector<u8>(28, 0));
  EXPECT_EQ(handleAdsbVehicle(&other, vehicle.get(), &preferences, mixer.get(), clips.clips, list.get(), Second), 0u);
}

TEST_F(AdsbFixture, ASixtyFifthAircraftReplacesTheOneSeenLongestAgo) {
  // Aircraft 100 + i lands in entries[i], heard at 10 + i seconds. At 50 km none of them can warn.
  for (u32 i = 0; i < 64; ++i) report(100 + i, 50000, 800, (10 + i) * Second, 0);
  EXPECT_EQ(entries(), 64);
  // Aircraft 107 was last heard longest ago (its report carries 9 s of silence).
  report(107, 50000, 800, 80 * Second, 70);
  report(200, 50000, 800, 81 * Second);
  EXPECT_EQ(entries(), 64);
  bool found107 = false, found200 = false;
  for (const AdsbAircraft& a : list->entries) {
    found107 |= a.icaoAddress == 107;
    found200 |= a.icaoAddress == 200;
  }
  EXPECT_FALSE(found107);
  EXPECT_TRUE(found200);
  // 107 was the eighth aircraft reported, index 7; the newcomer takes over that slot.
  EXPECT_EQ(list->entries[7].icaoAddress, 200u);
}

}  // namespace
