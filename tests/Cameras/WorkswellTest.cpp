// The Workswell camera: the geometry of its pictures by mode and layout, the
// status polls, zoom and the one-shot commands.
#include <functional>

#include "Cameras/GimbalDriverRig.h"
#include "Cameras/Workswell.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

namespace {

// Starts with a known sender, which the driver needs before it does more than set up the link, and
// with a thermal field of view of 32 degrees, the angle behind the thermal tangents expected
// below.
struct WorkswellRig : GimbalDriverRig {
  MavlinkCameraStatus* s() { return &drone->mavlinkCamera; }
  WorkswellRig() {
    s()->senderIds = CameraIds;
    preferences.wirisThermalHorizontalFieldOfViewDegrees = 32;
  }
  // One pass of the driver at the given time in microseconds. Requests raised on the drone before
  // it are acted on in this pass.
  void frame(i64 now) {
    CameraDriverLink l = link();
    controlWorkswellCamera(drone.get(), &l, &preferences, now);
  }
  // Sets the receive time along with the value, so that the layout looks like one the camera has
  // reported.
  void layout(f64 value) {
    s()->layoutMain.currentValue = value;
    s()->layoutMain.receiveTime = 1;
  }
};

// Tangent of half the angle: dividing by 360 rather than 180 does the halving, so 90 degrees gives
// 1.
f64 halfTangent(f64 degrees) { return tan(degrees * Pi / 360); }

TEST(WorkswellTest, AnUnknownCameraGetsOnlyItsLink) {
  WorkswellRig rig;
  rig.s()->senderIds = 0;
  // A request is pending on purpose: with no sender known, even that must send nothing.
  rig.drone->cameraSummary.photoRequest = 1;
  rig.frame(Second);
  EXPECT_TRUE(rig.frames().empty());
  EXPECT_STREQ(cString(rig.s()->device.name), "Workswell Camera");
  EXPECT_EQ(rig.drone->recordableCameras[0].horizontalHalfAngleTangent, 0);
}

TEST(WorkswellTest, TheMainPictureAndItsRectangleFollowModeAndLayout) {
  // The fields of view are horizontal; height over width turns their tangents into vertical ones.
  // Thermal: tan 16° × 512 / 640 is about 0.229; visible: tan 29.1° × 1080 / 1920 is about 0.313.
  f64 thermalV = halfTangent(32) * 512 / 640, visibleV = halfTangent(58.2) * 1080 / 1920;
  struct Case {
    u32 mode;
    f64 layout;
    bool thermal;
    // Left and right edges, then the two vertical ones, as fractions of the whole video picture.
    f32 rect[4];
  } cases[] = {
      {0, 0, true, {0, 0.646484375f, 0.08055556f, 1}}, {0, 1, true, {0, 0.703125f, 0, 1}},
      {0, 3, false, {0, 1, 0, 1}},                     {1, 0, false, {0, 0.7640625f, 0.08055556f, 1}},
      {1, 2, false, {0, 1, 0, 1}},                     {1, 1, false, {0, 0.703125f, 0, 1}},
      {1, 2.9, false, {0, 1, 0, 1}},  // the integer part counts
  };
  for (const Case& c : cases) {
    WorkswellRig rig;
    rig.s()->mode = c.mode;
    rig.layout(c.layout);
    rig.frame(Second);
    const CameraStatusEntry& view = rig.drone->cameraStatus[0];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(view.crop[i], c.rect[i], 1e-6) << c.mode << " " << c.layout;
    // The layout can overrule the mode: mode 0 with layout 3 expects the visible camera's tangent.
    f64 v = c.thermal ? thermalV : visibleV;
    f64 aspect = c.thermal ? 640.0 / 512 : 1280.0 / 720;
    EXPECT_NEAR(view.verticalTangent, v, 1e-9);
    // The horizontal tangent follows the rectangle's shape. Mode 1 with layout 1 keeps 0.703125 of
    // the width and the full height, so 0.703125 × 1280 / 720 = 1.25 times the vertical tangent.
    EXPECT_NEAR(view.horizontalTangent, v * (c.rect[1] - c.rect[0]) * aspect / (c.rect[3] - c.rect[2]), 1e-6);
  }
  WorkswellRig rig;
  // The two zoom levels differ so that a mix-up shows: zoomLevel halves the tangent of the view,
  // videoZoomLevel quarters that of the visible feed, and the thermal feed follows neither.
  rig.s()->zoomLevel = 2;
  rig.s()->videoZoomLevel = 4;
  rig.s()->mode = 1;
  rig.frame(Second);
  EXPECT_NEAR(rig.drone->cameraStatus[0].verticalTangent, visibleV / 2, 1e-9);
  const RecordableCamera* feeds = rig.drone->recordableCameras;
  EXPECT_STREQ(cString(feeds[0].name), "Wiris Pro Visible");
  EXPECT_NEAR(feeds[0].horizontalHalfAngleTangent, halfTangent(58.2) / 4, 1e-9);
  EXPECT_STREQ(cString(feeds[1].name), "Wiris Pro Thermal");
  EXPECT_NEAR(feeds[1].verticalHalfAngleTangent, thermalV, 1e-9);
}

TEST(WorkswellTest, StatusIsPolledEveryHalfSecond) {
  WorkswellRig rig;
  std::vector<i64> pollTimes;
  // A step is 16666 µs, so 30 steps make 499980, just short of half a second, and the next poll
  // comes at the 31st, after 516646. That lies between the bounds below, half a second and two
  // steps more.
  for (i64 t = Second; t < 3 * Second; t += Second / 60) {
    rig.frame(t);
    std::vector<SentCommand> sent = rig.commands();
    // Taking the commands also empties the list, so what is seen here was sent in this frame
    // alone.
    if (sent.empty()) continue;
    ASSERT_EQ(sent.size(), 4u);
    const std::pair<u16, f32> want[4] = {{522, 1}, {527, 1}, {525, 0}, {525, 2}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sent[i].command, want[i].first);
      EXPECT_TRUE(sameParams(sent[i], {want[i].second})) << describe(sent[i]);
      EXPECT_EQ(sent[i].target, CameraIds);
    }
    pollTimes.push_back(t);
  }
  // Without enough polls the loop below would compare nothing and pass.
  ASSERT_GE(pollTimes.size(), 3u);
  for (size_t i = 1; i < pollTimes.size(); ++i) {
    EXPECT_GT(pollTimes[i] - pollTimes[i - 1], Second / 2);
    EXPECT_LT(pollTimes[i] - pollTimes[i - 1], Second / 2 + Second / 30);
  }
}

TEST(WorkswellTest, ZoomAsksForTheRatioOfTheViewToTheWantedField) {
  f64 visibleV = halfTangent(58.2) * 1080 / 1920;
  struct Case {
    // The factor is the view's vertical tangent over the wanted one: half the tangent asks for 2.
    // Twice the tangent would give 0.5 and is held at 1, and a wanted tangent of 0 also gives 1.
    f64 wanted;
    f32 factor;
  } cases[] = {{visibleV / 2, 2}, {visibleV * 2, 1}, {0, 1}};
  for (const Case& c : cases) {
    WorkswellRig rig;
    rig.s()->mode = 1;
    // The first frame works out the view's tangent that the ratio needs; its status polls are then
    // thrown away.
    rig.frame(Second);
    rig.commands();
    rig.drone->gimbal.zoomRequest = 1;
    rig.drone->gimbal.wantedTangent = c.wanted;
    rig.frame(Second + 300000);
    rig.frame(Second + 400000);  // within 200 ms of the last
    std::vector<SentCommand> zooms;
    for (const SentCommand& s : rig.commands()) {
      if (s.command == 203) zooms.push_back(s);
    }
    ASSERT_EQ(zooms.size(), 1u) << c.wanted;
    // NAN marks a parameter left unset. It never equals itself, so a plain comparison of the
    // parameters would fail.
    EXPECT_TRUE(sameParams(zooms[0], {NAN, c.factor})) << describe(zooms[0]);
  }
}

TEST(WorkswellTest, OneShotRequestsSendTheirCommands) {
  struct Case {
    const char* name;
    std::function<void(Drone*, Preferences*)> raise;
    u16 command;
    std::vector<f32> params;
  } cases[] = {
      {"photo every 2 s",
       [](Drone* d, Preferences* p) {
         // The interval preference picks the form of the photo command: 2 seconds goes out with a
         // count of 0, while 0 seconds goes out with a count of 1.
         p->photoIntervalS0ForSingle = 2;
         d->cameraSummary.photoRequest = 1;
       },
       2000, {0, 2, 0, 0}},
      {"single photo",
       [](Drone* d, Preferences* p) {
         p->photoIntervalS0ForSingle = 0;
         d->cameraSummary.photoRequest = 1;
       },
       2000, {0, 0, 1, 0}},
      {"stop interval", [](Drone* d, Preferences*) { d->cameraSummary.stopIntervalRequest = 1; }, 2001, {0}},
      {"start video", [](Drone* d, Preferences*) { d->cameraSummary.startRecordingRequest = 1; }, 2500, {6, 10}},
      {"stop video", [](Drone* d, Preferences*) { d->cameraSummary.stopRecordingRequest = 1; }, 2501, {}},
      {"IR", [](Drone* d, Preferences*) { d->mavlinkCamera.irRequest = 1; }, 530, {NAN, 0, NAN, NAN, NAN, 1}},
      {"Vis", [](Drone* d, Preferences*) { d->mavlinkCamera.visibleRequest = 1; }, 530, {NAN, 1, NAN, NAN, NAN, 2}},
      {"mode 1", [](Drone* d, Preferences*) { d->mavlinkCamera.modeRequests[0] = 1; }, 31012, {1}},
      {"mode 2", [](Drone* d, Preferences*) { d->mavlinkCamera.modeRequests[1] = 1; }, 31012, {2}},
      {"mode 3", [](Drone* d, Preferences*) { d->mavlinkCamera.modeRequests[2] = 1; }, 31012, {4}},
      {"mode 4", [](Drone* d, Preferences*) { d->mavlinkCamera.modeRequests[3] = 1; }, 31012, {3}},
  };
  for (const Case& c : cases) {
    WorkswellRig rig;
    // Lets the first status poll go out and be discarded; the next is not due 10 ms later, so the
    // request's command must stand alone.
    rig.frame(Second);
    rig.commands();
    c.raise(rig.drone.get(), &rig.preferences);
    rig.frame(Second + 10000);
    std::vector<SentCommand> sent = rig.commands();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].command, c.command) << c.name;
    EXPECT_EQ(sent[0].target, CameraIds);
    EXPECT_TRUE(sameParams(sent[0], c.params)) << c.name << " " << describe(sent[0]);
    // A further frame sends nothing, which shows that sending cleared the request.
    rig.frame(Second + 20000);
    EXPECT_TRUE(rig.commands().empty()) << c.name;
  }
}

TEST(WorkswellTest, AReportedLayoutIsSentAgainWhileAWantedValueIsFresh) {
  WorkswellRig rig;
  rig.layout(0);
  rig.s()->layoutMain.type = ParameterTypeUint8;
  // The extended encoding goes with the PARAM_EXT_SET message counted below.
  rig.s()->layoutMain.encoding = ParameterEncodingExtended;
  rig.s()->layoutMain.receiveTime = Second;
  // Wanted value 2 against a reported 0, set 100 ms before the frame, so it is still fresh when
  // the driver compares them.
  setWantedParameterValue(&rig.s()->layoutMain, 2, 2 * Second);
  rig.frame(2 * Second + 100000);
  int sets = 0;
  for (const SentFrame& f : rig.frames()) sets += f.messageId == 323;  // PARAM_EXT_SET
  EXPECT_EQ(sets, 1);
  // The report's own time, Second, is overwritten once the value has been sent.
  EXPECT_EQ(rig.s()->layoutMain.receiveTime, 2);
}

}  // namespace
