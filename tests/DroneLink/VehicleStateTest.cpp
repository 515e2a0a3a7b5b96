// The vehicle state from the autopilot's telemetry: units, wire copies,
// reboot detection, the climb-rate fit, the status-text tone, and the drone's
// and home's positions with the vehicle's offsets.
#include <cmath>
#include <functional>

#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/VehicleState.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

namespace {

// One vehicle record, with the takeoff location and preferences that the message handler may
// change along with it. Members keep their values between calls, so tests that loop over cases
// clear the record themselves.
struct VehicleFixture : ::testing::Test {
  HeapRecord<VehicleState> v;
  HeapRecord<AudioMixer> mixer;
  TakeoffLocation takeoff = {};
  Preferences preferences = defaultPreferences();
  // The handler compares each frame's sender with this; left at zero, the frames of the tests
  // would count as another vehicle's.
  void SetUp() override { v->autopilotSenderIds = AutopilotIds; }
  // Hands one frame to the handler and returns its result. The wall time is a fixed value, which
  // the takeoff test looks for again.
  VehicleMessageResult take(u32 id, const PayloadBytes& payload, i64 now, u16 sender = AutopilotIds) {
    MavlinkFrame f = frameOf(sender, id, payload.bytes);
    return handleVehicleMavlinkMessage(&f, v.get(), &takeoff, mixer.get(), &preferences, now, 13000000000000);
  }
};

// A GLOBAL_POSITION_INT payload in wire units: degrees times 1e7, altitudes in millimetres,
// velocities in cm/s with vz pointing down. So a negative vz is a climb, and 45600 is 45.6 m above
// home.
PayloadBytes globalPosition(u32 bootMs, i32 lat, i32 lon, i16 vz = 0) {
  PayloadBytes p(28);
  p.put<u32>(0, bootMs).put<i32>(4, lat).put<i32>(8, lon).put<i32>(12, 123456).put<i32>(16, 45600);
  p.put<i16>(20, 150).put<i16>(22, -250).put<i16>(24, vz);
  return p;
}

TEST_F(VehicleFixture, TelemetryInThePilotsUnits) {
  struct Case {
    const char* name;
    u32 id;
    PayloadBytes payload;
    // Whether the handler reports the message as handled. Messages with 0 here still change the
    // state, but they leave the last message time alone.
    u32 handled;
    std::function<void(const VehicleState&)> check;
  };
  const Case cases[] = {
      {"SYS_STATUS", 1,
       PayloadBytes(43).put<u32>(0, 0x11).put<u32>(4, 0x22).put<u32>(8, 0x33).put<u16>(14, 65535).put<i16>(16, -250)
           .put<i8>(30, -1).put<u32>(31, 0x44).put<u32>(35, 0x55).put<u32>(39, 0x66),
       1,
       [](const VehicleState& s) {
         // The extension fields at offsets 31, 35 and 39 supply the upper 32 bits: 0x44 above 0x11
         // gives 0x4400000011.
         EXPECT_EQ(s.sensorsPresent, 0x4400000011ull);
         EXPECT_EQ(s.sensorsEnabled, 0x5500000022ull);
         EXPECT_EQ(s.sensorsHealth, 0x6600000033ull);
         EXPECT_DOUBLE_EQ(s.batteryVoltage, 65.535);  // "unknown" taken as it is
         // The current comes in hundredths of an ampere, so -250 is -2.5 A; the sign is kept.
         EXPECT_DOUBLE_EQ(s.batteryCurrent, -2.5);
         EXPECT_EQ(s.batteryRemaining, -1);
       }},
      {"GPS_RAW_INT", 24,
       PayloadBytes(52).put<i32>(16, 98765).put<u16>(20, 120).put<u8>(28, 3).put<u8>(29, 17).put<u32>(34, 850), 1,
       [](const VehicleState& s) {
         EXPECT_DOUBLE_EQ(s.gpsAltitude, 98.765);
         EXPECT_EQ(s.eph, 120);
         EXPECT_EQ(s.fixType, 3);
         EXPECT_EQ(s.satellitesVisible, 17);
         EXPECT_EQ(s.horizontalAccuracy, 850u);
         // A written length above zero shows that a copy of the message was kept.
         EXPECT_GT(s.gpsRawCopy.copy.writer.position, 0);
       }},
      {"ATTITUDE", 30,
       PayloadBytes(28).put<u32>(0, 5000).put<f32>(4, 0.1f).put<f32>(8, -0.2f).put<f32>(12, (f32)Pi / 2)
           .put<f32>(24, 1.0f),
       1,
       [](const VehicleState& s) {
         EXPECT_FLOAT_EQ(s.roll, 0.1f);
         EXPECT_NEAR(s.yawDegrees, 90.0f, 1e-4);
         EXPECT_NEAR(s.yawSpeedDegrees, 57.29578f, 1e-3);
         // The arguments run yaw, pitch, roll, the reverse of the order on the wire.
         Quaternion q = quaternionFromYawPitchRoll(Pi / 2, -0.2, 0.1);
         EXPECT_NEAR(s.attitude.z, q.z, 1e-6);
         EXPECT_NEAR(s.attitude.w, q.w, 1e-6);
       }},
      {"GLOBAL_POSITION_INT", 33, globalPosition(5000, 612345678, -1498765432, -300), 1,
       [](const VehicleState& s) {
         EXPECT_DOUBLE_EQ(s.position.latitude, 61.2345678);
         EXPECT_DOUBLE_EQ(s.position.longitude, -149.8765432);
         // This altitude stays in millimetres, while the relative altitude below is converted to
         // metres.
         EXPECT_EQ(s.altitudeMsl, 123456);
         EXPECT_DOUBLE_EQ(s.relativeAltitude, 45.6);
         EXPECT_DOUBLE_EQ(s.northVelocity, 1.5);
         EXPECT_DOUBLE_EQ(s.eastVelocity, -2.5);
         // 300 cm/s upwards: the sign of vz is turned round. The same value also enters the
         // climb-rate history as its newest sample.
         EXPECT_DOUBLE_EQ(s.climbRate, 3.0);
         EXPECT_FLOAT_EQ(s.climbRates[0], 3.0f);
       }},
      {"RC_CHANNELS", 65, PayloadBytes(42).put<u32>(0, 5000).put<u16>(4, 1100).put<u16>(38, 1900).put<u8>(40, 18), 1,
       [](const VehicleState& s) {
         EXPECT_EQ(s.rcChannels[0], 1100);
         // Channels take two bytes each from offset 4, so the eighteenth is at 4 + 17 * 2 = 38.
         EXPECT_EQ(s.rcChannels[17], 1900);
         EXPECT_EQ(s.rcChannelCount, 18u);
       }},
      {"ATTITUDE_TARGET with thrust", 83, PayloadBytes(37).put<f32>(32, 0.456f), 0,
       [](const VehicleState& s) {
         // A percentage cut down to a whole number: 0.456 is 45.6 %, stored as 45 and not rounded
         // to 46.
         EXPECT_EQ(s.thrust, 45);
         EXPECT_NE(s.thrustTime, 0);
       }},
      {"LOCAL_POSITION_NED", 32, PayloadBytes(28).put<f32>(16, 1.0f).put<f32>(20, 2.0f).put<f32>(24, 0.5f), 0,
       [](const VehicleState& s) {
         EXPECT_DOUBLE_EQ(s.northVelocity, 1.0);
         EXPECT_DOUBLE_EQ(s.eastVelocity, 2.0);
         // This message has its velocities in m/s, not cm/s, and z again points down, so 0.5 is a
         // descent.
         EXPECT_DOUBLE_EQ(s.climbRate, -0.5);
       }},
      {"AUTOPILOT_VERSION", 148,
       PayloadBytes(78).put<u64>(0, 0xABCD).put<u32>(16, 0x010D0300).put<u16>(32, 12677).put<u16>(34, 17)
           .put<u8>(36, 0x11).put<u8>(37, 0x22).put<u8>(38, 0x33).put<u8>(77, 9),
       0,
       [](const VehicleState& s) {
         EXPECT_EQ(s.autopilotVersionReceived, 1u);
         EXPECT_EQ(s.capabilities, 0xABCDu);
         EXPECT_EQ(s.flightSoftwareVersion, 0x010D0300u);
         EXPECT_EQ(s.vendorId, 12677);
         // The first three bytes of the custom version land in the upper three bytes of the word,
         // the first of them lowest, and the low byte is 0.
         EXPECT_EQ(s.customVersionWord, 0x33221100u);
         // The 18 bytes of uid2 start at offset 60, so its last byte is the payload's last, at 77.
         EXPECT_EQ(s.uid2[17], 9);
         EXPECT_GT(s.autopilotVersionCopy.copy.writer.position, 0);
       }},
      {"HOME_POSITION", 242, PayloadBytes(52).put<i32>(0, 611000000).put<i32>(4, -1490000000).put<i32>(8, 30500), 0,
       [](const VehicleState& s) {
         // The home position is kept in wire units, degrees times 1e7 and millimetres.
         EXPECT_EQ(s.homeLatitude, 611000000);
         EXPECT_EQ(s.homeAltitude, 30500);
         EXPECT_NE(s.homeTime, 0);
       }},
      {"SYSTEM_TIME", 2, PayloadBytes(12).put<u64>(0, 1700000000123456ull), 0,
       [](const VehicleState& s) { EXPECT_EQ(s.utcTime, 1700000000123456ull); }},
  };
  i64 now = 100 * Second;
  for (const Case& c : cases) {
    // Each check must see only its own message's effect. This also wipes the sender ids from
    // SetUp, so they are set again.
    memset(v.get(), 0, sizeof(VehicleState));
    v->autopilotSenderIds = AutopilotIds;
    VehicleMessageResult r = take(c.id, c.payload, now);
    EXPECT_EQ(r.handled, c.handled) << c.name;
    EXPECT_EQ(v->lastMessageTime, c.handled ? now : 0) << c.name;
    c.check(*v);
  }
}

TEST_F(VehicleFixture, PositionOfZeroIsNoPositionAndTakeoffFollowsWhileDisarmed) {
  // Latitude and longitude both 0 mean that the autopilot has no position, so neither the result
  // nor the position time reports one.
  VehicleMessageResult r = take(33, globalPosition(5000, 0, 0, -100), 10 * Second);
  EXPECT_EQ(r.positionValid, 0u);
  EXPECT_EQ(v->positionTime, 0);
  EXPECT_DOUBLE_EQ(v->climbRate, 1.0);  // the velocities still count
  EXPECT_EQ(v->climbRateTimes[0], 10 * Second);

  v->modeClass = FlightModeDisarmed;
  // While disarmed the takeoff location follows the vehicle: 100000000 is 10 degrees of latitude,
  // and the wall time is taken along with it.
  r = take(33, globalPosition(6000, 100000000, 200000000), 11 * Second);
  EXPECT_EQ(r.positionValid, 1u);
  EXPECT_DOUBLE_EQ(takeoff.position.latitude, 10);
  EXPECT_EQ(takeoff.altitudeMsl, 123456);
  EXPECT_EQ(takeoff.wallTime, 13000000000000);
  v->modeClass = FlightModeFlying;
  // Now at 11 degrees, but flying, so the takeoff location must not move.
  take(33, globalPosition(7000, 110000000, 200000000), 12 * Second);
  EXPECT_DOUBLE_EQ(takeoff.position.latitude, 10);  // in flight it stays
}

TEST_F(VehicleFixture, RebootSeenFromTheBootTimeJumpingWhileNotArmed) {
  // A message's arrival time minus its boot time estimates when the vehicle started. 600 s at time
  // 1000 s puts the start at 400 s; 1 s at time 1001 s puts it at 1000 s, which is a reboot. In
  // the last case 597 s at time 1001 s gives 404 s, and a shift of 4 s is tolerated.
  struct Case {
    const char* name;
    u32 firstMs, secondMs;
    u32 modeClass;
    u32 dontUseLag;
    u32 reboot;
  };
  const Case cases[] = {
      {"600 s to 1 s while disarmed", 600000, 1000, FlightModeDisarmed, 0, 1},
      {"the same while armed", 600000, 1000, FlightModeArmedOnGround, 0, 0},
      {"the same while flying", 600000, 1000, FlightModeFlying, 0, 0},
      {"the same with lag detection off", 600000, 1000, FlightModeDisarmed, 1, 0},
      {"an estimate 4 s later", 600000, 596000 + 1000, FlightModeDisarmed, 0, 0},
  };
  for (const Case& c : cases) {
    memset(v.get(), 0, sizeof(VehicleState));
    v->autopilotSenderIds = AutopilotIds;
    v->modeClass = c.modeClass;
    preferences.dontUseLagToDetectNewDrone = c.dontUseLag;
    i64 now = 1000 * Second;
    // The first message only sets the estimate and is never a reboot. The second is of another
    // type, so the estimate is shared between the messages that carry a boot time.
    EXPECT_EQ(take(30, PayloadBytes(28).put<u32>(0, c.firstMs), now).reboot, 0u) << c.name;
    // The second message comes 1 s later, as the vehicle's clock would say
    // for a vehicle that kept running.
    EXPECT_EQ(take(65, PayloadBytes(42).put<u32>(0, c.secondMs), now + Second).reboot, c.reboot) << c.name;
  }
}

TEST_F(VehicleFixture, OtherSendersChangeNothing) {
  // The same component id on system 2, which differs from the autopilot only in the high byte.
  VehicleMessageResult r = take(33, globalPosition(5000, 100000000, 100000000), 10 * Second, 2 << 8 | 1);
  EXPECT_EQ(r.handled, 0u);
  EXPECT_EQ(r.positionValid, 0u);
  HeapRecord<VehicleState> untouched;
  // SetUp gave the tested record these ids, so the reference needs them too before the two are
  // compared byte by byte.
  untouched->autopilotSenderIds = AutopilotIds;
  EXPECT_EQ(memcmp(v.get(), untouched.get(), sizeof(VehicleState)), 0);
}

TEST_F(VehicleFixture, SevenClimbSamplesKeepTheSixNewest) {
  // The climb rates run from 0 to 6 m/s, one each second from 10 s on. The history holds six, so
  // the 0 at 10 s drops out and the 1 at 11 s becomes the oldest. Coordinates of zero do not stop
  // the velocities from counting.
  for (int i = 0; i < 7; ++i) take(33, globalPosition(5000, 0, 0, (i16)(-100 * i)), (10 + i) * Second);
  EXPECT_FLOAT_EQ(v->climbRates[0], 6.0f);
  EXPECT_FLOAT_EQ(v->climbRates[5], 1.0f);
  EXPECT_EQ(v->climbRateTimes[5], 11 * Second);
}

TEST(VerticalAcceleration, LineThroughTheLastSecond) {
  const i64 now = 50 * Second;
  f32 rates[6] = {2, 1, 0, 0, 0, 0};
  i64 times[6] = {now, now - 200000, now - 400000, 0, 0, 0};
  // The rate grows by 1 m/s every 0.2 s, which is 5 m/s². The unused samples with time 0 lie
  // outside the last second and do not pull on the line.
  EXPECT_NEAR(estimateVerticalAcceleration(rates, times, now), 5.0f, 1e-4);
  i64 old[6] = {now, now - 1500000, now - 1700000, 0, 0, 0};
  EXPECT_EQ(estimateVerticalAcceleration(rates, old, now), 0.0f);  // one sample in the last second
  // Three samples at one instant have no spread in time, so no slope can be worked out and the
  // result is 0.
  i64 same[6] = {now, now, now, 0, 0, 0};
  EXPECT_EQ(estimateVerticalAcceleration(rates, same, now), 0.0f);  // singular
}

TEST_F(VehicleFixture, StatusTextToneAtMostOncePerQuietSecond) {
  auto statusText = [&](const char* text, i64 now) {
    // The severity is byte 0 and the text starts at byte 1.
    take(253, PayloadBytes(54).put<u8>(0, 6).text(1, text), now);
  };
  statusText("Armed", 10 * Second);
  EXPECT_EQ(takeTones(mixer.get()), 1);
  // Half a second after the previous text, so it makes no tone. The next one comes 1.5 s after
  // this text and 2 s after the last tone, and sounds again.
  statusText("Takeoff detected", 10 * Second + 500000);
  EXPECT_EQ(takeTones(mixer.get()), 0);
  statusText("Landing detected", 12 * Second);
  EXPECT_EQ(takeTones(mixer.get()), 1);
  ASSERT_NE(v->statusTexts.head, v->statusTexts.tail);
  // The head is one past the newest entry; the cast turns head 0 into index 255.
  const StatusTextEntry& newest = v->statusTexts.entries[(u8)(v->statusTexts.head - 1)];
  EXPECT_EQ(std::string((const char*)newest.text, newest.length), "Landing detected");
  // The wire-copy ring keeps its last entries as the tail moves on.
  for (int i = 0; i < 10; ++i) statusText("x", (20 + i) * Second);
  // Adding the count before subtracting keeps the value from going negative once the head has
  // wrapped. A full ring keeps one slot free, hence the count minus 1.
  EXPECT_EQ((v->statusTextCopyHead + StatusTextCopyCount - v->statusTextCopyTail) % StatusTextCopyCount,
            StatusTextCopyCount - 1);
}

TEST_F(VehicleFixture, HomeMovesTheInputtedTakeoffElevation) {
  preferences.showAltMSLFromInputtedTakeoffElevation = 1;
  preferences.inputtedTakeoffElevationM = 100;
  // With no earlier home there is no difference to apply; this one, at 20 m, becomes the
  // reference.
  take(242, PayloadBytes(52).put<i32>(8, 20000), Second);
  EXPECT_DOUBLE_EQ(preferences.inputtedTakeoffElevationM, 100);  // the first home sets nothing
  take(242, PayloadBytes(52).put<i32>(8, 22500), 2 * Second);
  // Home rose from 20 m to 22.5 m, and the entered elevation moves by the same 2.5 m, from 100 to
  // 102.5.
  EXPECT_DOUBLE_EQ(preferences.inputtedTakeoffElevationM, 102.5);
}

}  // namespace

TEST(VehiclePositions, CarryTheAugmentationOffset) {
  VehicleState v = {};
  v.position = LngLat{8.5, 47.25};
  // Home is stored in degrees times 1e7 and the drone's position in degrees, so only home needs
  // scaling when read.
  v.homeLatitude = 472500000;
  v.homeLongitude = -1221459840;
  LngLat drone = getDronePosition(&v), home = getHomePosition(&v);
  EXPECT_EQ(drone.longitude, 8.5);
  EXPECT_EQ(drone.latitude, 47.25);
  EXPECT_EQ(home.latitude, 47.25) << "only the home position is scaled";
  EXPECT_DOUBLE_EQ(home.longitude, -122.145984);
  // The offsets are in degrees and are added to both positions after scaling: home's longitude
  // goes from -122.145984 to -122.147984.
  v.latitudeOffset = 0.001;
  v.longitudeOffset = -0.002;
  drone = getDronePosition(&v);
  home = getHomePosition(&v);
  EXPECT_DOUBLE_EQ(drone.latitude, 47.251);
  EXPECT_DOUBLE_EQ(drone.longitude, 8.498);
  EXPECT_DOUBLE_EQ(home.latitude, 47.251);
  EXPECT_DOUBLE_EQ(home.longitude, -122.147984);
}
