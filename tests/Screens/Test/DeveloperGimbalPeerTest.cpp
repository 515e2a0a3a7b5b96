// The gimbal developer screens against scripted node-mavlink gimbals on
// loopback, through the running program's drone link and the real drivers:
// the Pixy U test screen's preset reaches a Pixy U; the Vio test screen's
// parameter-list request and go-to reach a Gremsy Vio
// (tests/peers/fake-gremsy.js), the go-to's quaternion matching
// python3-scipy's rotation; the orientation screen's go-to follows the
// reported yaw; the Debug Gimbal panel shows a NextVision's reports
// (tests/peers/fake-gimbal-cameras.js) and its "Center" points it.
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Cameras/PixyU.h"
#include "DroneLink/Drone.h"
#include "Foundation/MathConstants.h"
#include "Platform/PeerTools.h"
#include "Screens/FlyScreen/CameraPeerBench.h"
#include "Screens/Test/DeveloperMenuBench.h"

namespace {

using GimbalPeerMenuBench = MenuBenchOver<CameraPeerBench>;

// Taps a row until the script shows what it makes the driver send: a tap a
// slow frame made a hold does nothing, so another follows until the limit.
bool tapUntilArrived(GimbalPeerMenuBench* b, const char* title, const std::function<bool()>& arrived) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!b->scrollTo(title) && !b->scrollTo(title, 1)) return false;
    DrawPoint at = b->where(title);
    b->tap(at.x, at.y);
    if (b->waitFor(arrived, 15)) return true;
  }
  return false;
}

bool openPeerRow(GimbalPeerMenuBench* b, const char* title, ScreenFunction screen) {
  if (!b->scrollTo(title)) return false;
  return b->tapText(title, [&] { return b->top() == screen; });
}

// The GIMBAL_DEVICE_SET_ATTITUDE messages to 1/154 that carry a target
// quaternion (the rate commands the driver keeps sending carry NaNs).
std::vector<std::vector<double>> targetQuaternions(GimbalPeerMenuBench* b) {
  std::vector<std::vector<double>> out;
  for (const Json& e : b->node.all("rx")) {
    if (!e.has("name") || e["name"].str() != "GIMBAL_DEVICE_SET_ATTITUDE") continue;
    const Json& q = e["fields"]["q"];
    if (q.items.size() != 4 || q.items[0].kind != Json::Number) continue;
    out.push_back({q.items[0].number, q.items[1].number, q.items[2].number, q.items[3].number});
  }
  return out;
}

bool holdsQuaternion(const std::vector<std::vector<double>>& all, size_t from, const double want[4]) {
  for (size_t i = from; i < all.size(); ++i) {
    // q and -q are one attitude.
    for (double sign : {1.0, -1.0}) {
      bool same = true;
      for (int k = 0; k < 4; ++k) same = same && std::fabs(all[i][(size_t)k] - sign * want[k]) < 1e-5;
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

TEST(DeveloperGimbalPeer, VioParameterListAndGoToReachThePayload) {
  GimbalPeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect("fake-gremsy.js", {"--device", "vio", "--model", "F1"}));
  Drone* drone = &b.app->drone;
  GremsyVioState* vio = &drone->gremsyVio;
  ASSERT_TRUE(b.waitFor([&] { return drone->deviceKind == DeviceKindGremsyVio && vio->gimbalIds != 0; }));
  ASSERT_TRUE(openPeerRow(&b, "Test Gremsy Vio", TestVioScreen));

  // The parameter list: command 321 to the camera's ids, seven NaNs.
  auto listed = [&] {
    for (const ReceivedCommand& c : b.commands(321)) {
      bool nans = c.targetSystem == 1 && c.targetComponent == 100;
      for (double p : c.params) nans = nans && std::isnan(p);
      if (nans) return true;
    }
    return false;
  };
  ASSERT_TRUE(tapUntilArrived(&b, "Request Param List", listed));

  // Go-to angles 0: the unit quaternion. Others as scipy turns them (yaw
  // about -z, then pitch about x, then roll about y, each about the turned
  // axes).
  struct Case {
    f32 yaw, pitch, roll;
  } cases[] = {{0, 0, 0}, {30, -45, 10}, {-120, 20, -5}};
  for (const Case& c : cases) {
    double want[4] = {1, 0, 0, 0};
    if (c.yaw != 0 || c.pitch != 0 || c.roll != 0) {
      std::string out;
      char command[400];
      snprintf(command, sizeof command,
               "/usr/bin/python3 -c \"from scipy.spatial.transform import Rotation as R; "
               "x, y, z, w = R.from_euler('ZXY', [%g, %g, %g], degrees=True).as_quat(); "
               "print('%%.9f %%.9f %%.9f %%.9f' %% (w, x, y, z))\"",
               -(double)c.yaw, (double)c.pitch, (double)c.roll);
      ASSERT_TRUE(runPeer(command, &out)) << out;
      ASSERT_EQ(sscanf(out.c_str(), "%lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3]), 4) << out;
    }
    vio->goToYaw = c.yaw;
    vio->goToPitch = c.pitch;
    vio->goToRoll = c.roll;
    size_t before = targetQuaternions(&b).size();
    ASSERT_TRUE(tapUntilArrived(&b, "Send Command", [&] { return holdsQuaternion(targetQuaternions(&b), before, want); }))
        << c.yaw << " " << c.pitch << " " << c.roll;
  }
  b.screenshot("TestVioPeer1920.png");
}

// The Pixy U test screen's preset reaches a scripted Pixy U
// (tests/peers/fake-gimbal-cameras.js) through the link and its driver, which
// runs under the MAVLink camera device kind: yaw 30, pitch -45, roll 0 as
// MAV_CMD_DO_MOUNT_CONTROL with the pitch, roll and yaw first, then 0, 0 and
// the MAVLink-targeting mode 2 after the 1.
TEST(DeveloperGimbalPeer, PixyUPresetReachesTheGimbal) {
  GimbalPeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  Drone* drone = &b.app->drone;
  drone->deviceKind = DeviceKindMavlinkCamera;
  ASSERT_TRUE(b.connect("fake-gimbal-cameras.js", {"--device", "pixyu"}));
  PixyUState* pixy = &drone->pixyU;
  ASSERT_TRUE(b.waitFor([&] { return pixy->sender != 0 && pixyUFirmwareVersion(pixy) != 0; }, 60));
  ASSERT_TRUE(openPeerRow(&b, "Test Pixy U firmware", TestPixyUScreen));
  ASSERT_TRUE(b.waitFor([&] { return b.drew("7.5.8"); }, 30)) << b.glyphText;
  pixy->presetYaw = 30;
  pixy->presetPitch = -45;
  pixy->presetRoll = 0;
  auto sent = [&] {
    for (const ReceivedCommand& c : b.commands(205)) {
      const double want[7] = {-45, 0, 30, 0, 0, 1, 2};
      bool same = c.targetSystem == 1 && c.targetComponent == 154;
      for (int k = 0; k < 7; ++k) same = same && c.params[k] == want[k];
      if (same) return true;
    }
    return false;
  };
  EXPECT_FALSE(sent());
  ASSERT_TRUE(tapUntilArrived(&b, "Send Command", sent));
  EXPECT_EQ(pixy->presetRequest, 0u);
  b.screenshot("TestPixyUPeer1920.png");
}

// The Vio orientation screen's go-to button follows the yaw the gimbal
// reports: its label is the yaw nearest to 0 within 170 degrees of the
// unwrapped yaw, and held, it makes the driver command that turn (recentre
// pitch 0, so the target is a turn about the vertical alone).
TEST(DeveloperGimbalPeer, VioGoToFollowsTheReportedYaw) {
  GimbalPeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  b.app->preferences.bindings.recenterPositionPitch = 0;
  ASSERT_TRUE(b.connect("fake-gremsy.js", {"--device", "vio", "--model", "F1"}));
  Drone* drone = &b.app->drone;
  GremsyVioState* vio = &drone->gremsyVio;
  ASSERT_TRUE(b.waitFor([&] { return drone->deviceKind == DeviceKindGremsyVio && vio->gimbalIds != 0; }));
  ASSERT_TRUE(openPeerRow(&b, "Vio orientation screen", VioOrientationScreen));

  // In order: the zeros between keep the unwrapping out of the table's
  // cases; 170 then -170 crosses the back, adding a turn (u = 190).
  struct Case {
    f32 reported;
    i32 n;
  } cases[] = {{200, 30}, {0, 0}, {-400, -230}, {0, 0}, {170, 0}, {171, 1}, {170, 0}, {-170, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    char op[80];
    snprintf(op, sizeof op, "{\"op\":\"yaw\",\"value\":%g}", (double)c.reported);
    b.node.command(op);
    std::string label = "Go to " + std::to_string(c.n) + "\u00B0";
    ASSERT_TRUE(b.waitFor([&] { return vio->yaw == c.reported && b.drew(label); }, 60)) << b.glyphText;
    if (c.reported == 0 || c.reported == 170) continue;
    // Held until a target arrives: a press between two attitude ticks
    // would command nothing.
    size_t before = targetQuaternions(&b).size();
    DrawPoint at = b.where(label);
    ASSERT_GE(at.x, 0);
    b.touchDown(7, at.x, at.y);
    bool arrived = b.waitFor([&] { return targetQuaternions(&b).size() > before; }, 60);
    b.touchUp(7, at.x, at.y);
    b.frames(2);
    ASSERT_TRUE(arrived);
    std::vector<double> q = targetQuaternions(&b)[before];
    EXPECT_NEAR(q[1], 0, 1e-6);
    EXPECT_NEAR(q[2], 0, 1e-6);
    double turn = 2 * std::atan2(q[3], q[0]) * 180 / Pi;
    EXPECT_NEAR(std::remainder(turn - c.n, 360.0), 0, 1e-3) << turn;
  }
  b.screenshot("VioOrientationPeer1920.png");
}

// The NextVision's telemetry on the panel lines; "Center" raises one go-to
// that the driver serves once, after which its pointing commands hold the
// recentre pitch.
TEST(DeveloperGimbalPeer, DebugGimbalShowsTheNextVisionAndCentresIt) {
  GimbalPeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  b.app->preferences.bindings.recenterPositionPitch = -90;
  // The NextVision's kind holds only while its video comes by the SV
  // stream (or its own RTSP camera link).
  b.app->preferences.videoStream.protocol = VideoStreamSv;
  ASSERT_TRUE(b.connect("fake-gimbal-cameras.js", {"--device", "nextvision"}));
  Drone* drone = &b.app->drone;
  ASSERT_TRUE(b.waitFor([&] { return drone->deviceKind == DeviceKindNextVision; }));
  ASSERT_TRUE(openPeerRow(&b, "Debug Gimbal", DebugNvScreen));
  // The script reports azimuth 10, elevation 60, temperature 36.5.
  ASSERT_TRUE(b.waitFor(
      [&] { return b.drew("NV Roll:10.000") && b.drew("NV Pitch:60.000") && b.drew("NV Temp:36.5"); }, 60))
      << b.glyphText;
  EXPECT_TRUE(b.drew("NV Image Flip:0"));
  EXPECT_TRUE(b.drew("NV Tracker Status:0"));

  // Pointing commands: 203 with param1 0, the mode in param2 and the pitch
  // in param3 (0.01 more on every other one).
  auto pointedDown = [&](size_t from) {
    std::vector<ReceivedCommand> all = b.commands(203);
    for (size_t i = from; i < all.size(); ++i) {
      const ReceivedCommand& c = all[i];
      if (c.params[0] == 0 && c.params[1] == 5 && std::fabs(c.params[2] + 90) < 0.02) return true;
    }
    return false;
  };
  ASSERT_TRUE(b.waitFor([&] { return !b.commands(203).empty(); }, 60));
  EXPECT_FALSE(pointedDown(0));
  GimbalRequests* g = &drone->gimbal;
  size_t before = b.commands(203).size();
  ASSERT_TRUE(tapUntilArrived(&b, "Center", [&] { return pointedDown(before); }));
  // Served once: the link's pass cleared the request, the driver keeps the pitch.
  EXPECT_EQ(g->requestFlag, 0u);
  EXPECT_EQ(drone->nextVision.pitchTarget, -90.0f);
  ASSERT_TRUE(b.waitFor([&] { return b.drew("NV Commanded Global Mode Pitch:-90.000") ||
                                     b.drew("NV Commanded Global Mode Pitch:-89.990"); }, 30))
      << b.glyphText;
  b.screenshot("DebugNvPeer1920.png");
}
