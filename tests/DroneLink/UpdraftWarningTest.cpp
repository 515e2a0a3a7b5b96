// The updraft warning on scripted vehicle states.
#include "DroneLink/DroneTestSupport.h"
#include "DroneLink/StatusText.h"
#include "DroneLink/UpdraftWarning.h"
#include "TestSupport.h"

namespace {

// The limit handed to the check for the average motor output: the tests use 1100 as low and 1500
// as normal.
const u16 Threshold = 1200;

struct UpdraftFixture : ::testing::Test {
  RecordedServices services;
  HeapRecord<VehicleState> v;
  HeapRecord<AudioMixer> mixer;
  TestVoiceClips clips;
  UpdraftWarningState state = {};
  void SetUp() override { v->modeClass = FlightModeFlying; }
  // Climbing faster each frame (acceleration 2 m/s²) at the height given.
  void climb(f64 height, i64 now) {
    v->relativeAltitude = height;
    // The newest sample belongs at index 0, so the five newer ones move up and the oldest drops
    // out. The ranges overlap, which memmove allows and memcpy does not.
    memmove(v->climbRateTimes + 1, v->climbRateTimes, 5 * sizeof(i64));
    memmove(v->climbRates + 1, v->climbRates, 5 * sizeof(f32));
    v->climbRateTimes[0] = now;
    // The rate itself is unrealistic, 200.2 m/s at 100.1 s, but between frames 0.1 s apart it
    // grows by 0.2 m/s, which is the 2 m/s² wanted.
    v->climbRates[0] = (f32)(2.0 * now / Second);
    v->climbRate = v->climbRates[0];
  }
  void lowMotors(i64 now) {
    state.averageMotorOutput = 1100;
    state.averageTime = now;
  }
  int sounds() { return (int)clips.take(mixer.get()).size(); }
  void check(i64 now) { checkUpdraftWarning(&state, now, Threshold, mixer.get(), clips.clips, v.get(), nullptr); }
};

TEST_F(UpdraftFixture, LowThrottleClimbWellAboveTheGround) {
  struct Case {
    const char* name;
    f64 height;
    i64 motorAge;
    u32 modeClass;
    int sounds;
  };
  const Case cases[] = {
      {"at 10 m with low motors", 10, 0, FlightModeFlying, 1},
      {"at 2.5 m", 2.5, 0, FlightModeFlying, 0},
      {"with a motor average 2.6 s old", 10, 2600000, FlightModeFlying, 0},
      {"not flying", 10, 0, FlightModeArmedOnGround, 0},
  };
  for (const Case& c : cases) {
    // A fresh state keeps the sound of one case from silencing the next.
    state = {};
    v->modeClass = c.modeClass;
    i64 now = 100 * Second;
    // Acceleration is a slope over time, so one sample is not enough; three frames give samples
    // across 0.2 s.
    for (int i = 0; i < 3; ++i) {
      now += 100000;
      climb(c.height, now);
      lowMotors(now - c.motorAge);
      check(now);
    }
    EXPECT_EQ(sounds(), c.sounds) << c.name;
  }
}

TEST_F(UpdraftFixture, AContinuousUpdraftSoundsOnceAndAgainOnlyAfterThreeQuietSeconds) {
  i64 now = 100 * Second;
  // The vehicle goes on climbing in the quiet frames too; only the motor average ends the updraft.
  auto frames = [&](int count, bool updraft) {
    for (int i = 0; i < count; ++i) {
      now += 100000;
      climb(10, now);
      if (updraft) lowMotors(now);
      else state.averageMotorOutput = 1500;
      check(now);
    }
  };
  frames(20, true);
  EXPECT_EQ(sounds(), 1);
  frames(5, false);
  // The first updraft began at 100.1 s and this one runs from 102.6 to 103.0 s, still within 3 s
  // of the sound. The last one starts at 103.6 s, after only half a second of quiet, so the wait
  // counts from the sound and not from the updraft's end.
  frames(5, true);  // starts again 2.5 s after the sound
  EXPECT_EQ(sounds(), 0);
  frames(5, false);
  frames(5, true);  // well past 3 s
  EXPECT_EQ(sounds(), 1);
}

TEST_F(UpdraftFixture, AFallSoonAfterAFalseLandingReport) {
  auto statusText = [&](const char* text, i64 time) {
    u8 chunk[50] = {};
    memcpy(chunk, text, strlen(text));
    appendStatusTextChunk(1 << 8 | 1, 0, 0, 6, chunk, &v->statusTexts, time);
  };
  for (bool takeoffAfter : {false, true}) {
    // Clears the texts and climb samples of the previous pass as well, so its landing report
    // cannot count again.
    memset(v.get(), 0, sizeof(VehicleState));
    state = {};
    i64 now = 100 * Second;
    v->modeClass = FlightModeFlying;
    climb(30, now);
    check(now);  // in the air
    statusText("Landing detected", now + Second);
    if (takeoffAfter) statusText("Takeoff detected", now + 2 * Second);
    v->modeClass = FlightModeDisarmed;
    // 4 s after the report: falling at -2 m/s and faster.
    now += 5 * Second;
    for (int i = 0; i < 3; ++i) {
      now += 100000;
      memmove(v->climbRateTimes + 1, v->climbRateTimes, 5 * sizeof(i64));
      memmove(v->climbRates + 1, v->climbRates, 5 * sizeof(f32));
      v->climbRateTimes[0] = now;
      // Rates of -2, -3 and -4 m/s at 0.1 s steps make an acceleration of -10 m/s², about that of
      // free fall.
      v->climbRates[0] = (f32)(-2.0 - i);
      v->climbRate = v->climbRates[0];
      check(now);
    }
    // A takeoff reported after the landing withdraws it, so the same fall then stays silent.
    EXPECT_EQ(sounds(), takeoffAfter ? 0 : 1) << takeoffAfter;
  }
}

}  // namespace
