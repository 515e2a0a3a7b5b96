// The compass calibration screen: states from status texts written by the
// test, the clips it queues, and a whole calibration run against the fake
// PX4's "[cal] " texts.
#include <gtest/gtest.h>

#include <cstring>

#include "DroneLink/Drone.h"
#include "App/ApplicationUpdate.h"
#include "Screens/DroneSetup/Px4CompassCalibrationScreen.h"
#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

struct CompassBench : Px4SetupBench {
  i32 triangles = 0;  // the last frame's 3-D triangles, counted before the flush
  static void keepCounts(ScreenBench* bench) {
    keepGlyphs(bench);
    ((CompassBench*)bench)->triangles = bench->ri->colored3d.triangleCount;
  }
  bool open(i32 w, i32 h) {
    if (!openProgram(w, h)) return false;
    afterScreen = keepCounts;
    return true;
  }
  u32 clipsSeen = 0;  // the clip ring's write index last looked at
  std::vector<std::string> clips;
  void startListening() { clipsSeen = __atomic_load_n(&app->audioMixer.clipRing.header, __ATOMIC_ACQUIRE) >> 16; }
  // A frame, then the names of the clips it queued.
  void frameAndListen() {
    frame();
    u32 write = __atomic_load_n(&app->audioMixer.clipRing.header, __ATOMIC_ACQUIRE) >> 16;
    for (u32 i = clipsSeen; i != write; i = (i + 1) % ClipRingSize) {
      const u8* data = app->audioMixer.clipRing.requests[i].data;
      for (i32 k = 0; k < VoiceClipCount; ++k) {
        if (app->voiceClips[k].data == data) clips.push_back(clipName(k));
      }
    }
    clipsSeen = write;
  }
  static std::string clipName(i32 k) {
    static const char* const names[] = {"hold_the_drone_left_side_down.sac1", "hold_the_drone_right_side_down.sac1",
                                        "hold_the_drone_front_side_down.sac1", "hold_the_drone_back_side_down.sac1",
                                        "hold_the_drone_bottom_side_down.sac1", "hold_the_drone_top_side_down.sac1",
                                        "start_turning_around.sac1", "calibration_complete.sac1",
                                        "calibration_failed.sac1"};
    for (const char* n : names) {
      if (findVoiceClip(n) == k) return n;
    }
    return "other";
  }
  // Bounded by time, not frames: a 1080p frame on a loaded machine takes long
  // enough that 20,000 of them outlast the test's own timeout, which then
  // hides what the screen showed.
  bool listenUntil(const std::function<bool()>& done) {
    i64 deadline = osMonotonicMicroseconds() + (i64)(AutopilotPeerDeadline * 1e6);
    while (osMonotonicMicroseconds() < deadline) {
      frameAndListen();
      if (done()) return true;
      osSleepMilliseconds(2);
    }
    return done();
  }
  void text(const char* t) {
    appendStatusText(0x0101, 6, (const u8*)t, (i32)strlen(t), &app->drone.vehicle.statusTexts, 0);
  }
  Px4CompassCalibrationScreenState* state() { return (Px4CompassCalibrationScreenState*)ui->scratch; }
  bool clipsLoaded() {
    for (const char* n : {"calibration_complete.sac1", "start_turning_around.sac1"}) {
      if (!app->voiceClips[findVoiceClip(n)].data) return false;
    }
    return true;
  }
};

TEST(Px4CompassCalibration, StatesFromTheTextsWithTheirClipsInOrder) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{800, 500}}) {
    CompassBench b;
    ASSERT_TRUE(b.open(w, h)) << statusText(b.r);
    ASSERT_TRUE(b.framesUntil([&] { return b.clipsLoaded(); }, 5000));
    b.text("[cal] calibration started: 2 mag");
    b.text("[cal] pending: back front left right up down");
    b.show({Px4CompassCalibrationScreenEntry});
    b.startListening();
    b.frameAndListen();
    // Already calibrating when opened: no clip on the first frames.
    EXPECT_TRUE(b.drew("Hold the drone in one of these orientations"));
    EXPECT_TRUE(b.drew("STOP"));
    for (const char* side : {"Bottom", "Front", "Back", "Left", "Right", "Top"}) {
      EXPECT_TRUE(b.drew(std::string(side) + " Side Down")) << side;
    }
    EXPECT_EQ(b.triangles, 6 * DroneModelTriangles);
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(w == 800 ? "CompassCalibrationSides800.png" : "CompassCalibrationSides1920.png");

    b.text("[cal] back orientation detected");
    ASSERT_TRUE(b.listenUntil([&] { return b.state()->animation >= 1; }));
    EXPECT_TRUE(b.drew("Rotate"));
    b.screenshot(w == 800 ? "CompassCalibrationRotate800.png" : "CompassCalibrationRotate1920.png");
    b.text("[cal] back side calibration: progress <50>");  // the same line: no clip again
    b.frameAndListen();
    b.text("[cal] back side done, rotate to a different side");
    b.frameAndListen();
    EXPECT_TRUE(b.drew("Hold the drone in one of these orientations"));
    EXPECT_FALSE(b.drew("Back Side Down"));
    EXPECT_GT(b.state()->animation, 0);
    ASSERT_TRUE(b.listenUntil([&] { return b.state()->animation == 0; }));
    EXPECT_EQ(b.triangles, 5 * DroneModelTriangles);
    b.text("[cal] calibration done: mag");
    b.frameAndListen();
    EXPECT_TRUE(b.drew("Calibration Complete. Reboot the drone."));
    EXPECT_TRUE(b.drew("START"));
    b.screenshot(w == 800 ? "CompassCalibrationComplete800.png" : "CompassCalibrationComplete1920.png");
    b.frameAndListen();
    const std::vector<std::string> expected = {"start_turning_around.sac1", "hold_the_drone_bottom_side_down.sac1",
                                               "calibration_complete.sac1"};
    EXPECT_EQ(b.clips, expected);
  }
}

TEST(Px4CompassCalibration, AFailureSpeaksOnceAndNamesItsReason) {
  CompassBench b;
  ASSERT_TRUE(b.open(1280, 720)) << statusText(b.r);
  ASSERT_TRUE(b.framesUntil([&] { return b.clipsLoaded(); }, 5000));
  b.show({Px4CompassCalibrationScreenEntry});
  b.startListening();
  b.frameAndListen();
  EXPECT_TRUE(b.drew("START"));
  b.text("[cal] calibration started: 2 mag");
  b.frameAndListen();
  b.text("[cal] calibration failed: no mag");
  b.frameAndListen();
  b.frameAndListen();
  EXPECT_TRUE(b.drew("Calibration Failed: no mag"));
  const std::vector<std::string> expected = {"hold_the_drone_bottom_side_down.sac1", "calibration_failed.sac1"};
  EXPECT_EQ(b.clips, expected);
}

// START and STOP reach the fake PX4 as their commands, and its "[cal] "
// texts drive the screen to the end.
TEST(Px4CompassCalibrationPeer, ACalibrationRunAgainstTheFake) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({}));
  CompassBench b;
  ASSERT_TRUE(b.open(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.framesUntil([&] { return b.clipsLoaded(); }, 5000));
  b.connect(fake.port);
  b.show({Px4CompassCalibrationScreenEntry});
  ASSERT_TRUE(b.waitFor([&] { return b.app->drone.vehicle.autopilotKind == AutopilotPx4; }));
  b.startListening();
  DrawPoint start = b.where("START");
  ASSERT_GE(start.x, 0);
  b.click(start.x, start.y);
  ASSERT_TRUE(b.listenUntil([&] { return b.drew("Hold the drone in one of these orientations"); })) << b.glyphText;
  std::vector<Json> starts = fake.commands(241);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["fields"]["param2"].number, 1);
  EXPECT_EQ(starts[0]["fields"]["param1"].number, 0);
  fake.node.command("{\"op\":\"cal\",\"text\":\"front orientation detected\"}");
  ASSERT_TRUE(b.listenUntil([&] { return b.drew("Rotate"); }));
  fake.node.command("{\"op\":\"cal\",\"text\":\"front side done, rotate to a different side\"}");
  ASSERT_TRUE(b.listenUntil([&] { return b.drew("Hold the drone") && !b.drew("Front Side Down"); }));
  DrawPoint stop = b.where("STOP");
  ASSERT_GE(stop.x, 0);
  b.click(stop.x, stop.y);
  ASSERT_TRUE(b.listenUntil([&] { return b.drew("Calibration Cancelled"); })) << b.glyphText;
  std::vector<Json> commands = fake.commands(241);
  ASSERT_EQ(commands.size(), 2u);
  for (const char* p : {"param1", "param2", "param3", "param4", "param5", "param6", "param7"}) {
    EXPECT_EQ(commands[1]["fields"][p].number, 0) << p;
  }
  const std::vector<std::string> expected = {"hold_the_drone_bottom_side_down.sac1", "start_turning_around.sac1",
                                             "hold_the_drone_bottom_side_down.sac1"};
  EXPECT_EQ(b.clips, expected);
}

// START answered without a "[cal] " text: the line says what the vehicle
// answered and what to do next, whole at every size; an accepted START
// shows the sides and STOP. The refusals come from the fake PX4 (a vehicle
// that does not support the calibration answers as the simulator does).
TEST(Px4CompassCalibrationPeer, TheAnswerToStartIsShown) {
  struct Case {
    int result;  // the fake's MAV_RESULT, -1 never answered
    const char* line;
    const char* button;
  };
  const Case cases[] = {
      {3, "This drone does not support compass calibration: use its maker's tool", "START"},
      {2, "The drone refused: disarm it, then press START again", "START"},
      {1, "The drone is busy: press START again in a moment", "START"},
      {4, "The drone could not start the calibration: press START again", "START"},
      {-1, "No answer from the drone: check the link, then press START again", "START"},
  };
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    FakePx4 fake;
    ASSERT_TRUE(fake.start({}));
    CompassBench b;
    ASSERT_TRUE(b.open(w, h)) << statusText(b.r);
    b.connect(fake.port);
    b.show({Px4CompassCalibrationScreenEntry});
    ASSERT_TRUE(b.waitFor([&] { return b.app->drone.vehicle.autopilotKind == AutopilotPx4; }));
    for (const Case& c : cases) {
      if (c.result == -1 && w != 1280) continue;  // four seconds of repeats, once is enough
      SCOPED_TRACE(c.line);
      fake.node.command("{\"op\":\"ackResult\",\"command\":241,\"result\":" + std::to_string(c.result) + "}");
      ASSERT_TRUE(fake.node.next("ackResult", &fake.cursor));
      size_t sent = fake.commands(241).size();
      DrawPoint start = b.where("START", true);  // the button, drawn after a line that may name it
      ASSERT_GE(start.x, 0);
      b.click(start.x, start.y);
      ASSERT_TRUE(b.listenUntil([&] { return b.drew(c.line); })) << b.glyphText;
      EXPECT_TRUE(b.drew(c.button));
      EXPECT_GT(fake.commands(241).size(), sent);
      EXPECT_EQ(b.unreadableTexts(), "");
      if (c.result == 3) b.screenshot(("CompassCalibrationUnsupported" + std::to_string(w) + ".png").c_str());
    }
  }
}

// Accepted with no "[cal] " text yet (or none coming): the calibration runs,
// so the sides and STOP are shown; a STOP it accepts ends it. A text that
// comes after the press decides again.
TEST(Px4CompassCalibration, AnAcceptedStartShowsTheSidesBeforeAnyText) {
  CompassBench b;
  ASSERT_TRUE(b.open(1280, 720)) << statusText(b.r);
  b.text("[cal] calibration done: mag");  // an earlier calibration's end
  b.show({Px4CompassCalibrationScreenEntry});
  b.frame();
  EXPECT_TRUE(b.drew("Calibration Complete. Reboot the drone."));
  PilotButtonOutcome* outcomes = b.app->drone.vehicle.pilotCommands.outcomes;
  i64 pressed = getMicrosecondsSinceStart();
  outcomes[PilotButtonCompassCalibration] = PilotButtonOutcome{pressed, 0, PilotResultWaiting};
  b.frame();
  EXPECT_TRUE(b.drew("Asking the drone to start the calibration"));
  outcomes[PilotButtonCompassCalibration].result = 0;
  b.frame();
  EXPECT_TRUE(b.drew("Hold the drone in one of these orientations"));
  EXPECT_TRUE(b.drew("STOP"));
  EXPECT_TRUE(b.drew("Bottom Side Down"));
  outcomes[PilotButtonCancelCalibration] = PilotButtonOutcome{pressed + 1, pressed + 2, 0};
  b.frame();
  EXPECT_TRUE(b.drew("Calibration Cancelled"));
  EXPECT_TRUE(b.drew("START"));
  appendStatusText(0x0101, 6, (const u8*)"[cal] calibration failed: no mag", 32, &b.app->drone.vehicle.statusTexts,
                   (u64)pressed + 3);
  b.frame();
  EXPECT_TRUE(b.drew("Calibration Failed: no mag"));
}

// With no PX4 there, START looks disabled, and a tap says why instead of
// leaving a request for whichever PX4 connects next.
TEST(Px4CompassCalibration, StartWithoutADroneSaysWhy) {
  for (auto [w, h] : {std::pair{800, 500}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    CompassBench b;
    ASSERT_TRUE(b.open(w, h)) << statusText(b.r);
    b.show({Px4CompassCalibrationScreenEntry});
    b.frame();
    EXPECT_FALSE(b.drew("No PX4 drone connected"));
    DrawPoint start = b.where("START");
    ASSERT_GE(start.x, 0);
    b.click(start.x, start.y);
    ASSERT_TRUE(b.waitFor([&] { return b.drew("No PX4 drone connected: connect one to calibrate its compass"); }));
    EXPECT_EQ(b.app->drone.px4.commandRequests[Px4RequestCompassCalibration], 0u);
    EXPECT_EQ(b.unreadableTexts(), "");
    b.screenshot(("CompassCalibrationNoDrone" + std::to_string(w) + ".png").c_str());
  }
}

}  // namespace
