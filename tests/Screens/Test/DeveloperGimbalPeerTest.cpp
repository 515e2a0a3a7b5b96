// The Vio test screen against a scripted node-mavlink Gremsy Vio on loopback
// (tests/peers/fake-gremsy.js), through the running program's drone link and
// the real driver: its parameter-list request and go-to reach the payload's
// camera and gimbal, the go-to's quaternion matching python3-scipy's
// rotation.
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DroneLink/Drone.h"
#include "Platform/PeerTools.h"
#include "Screens/FlyScreen/CameraPeerBench.h"
#include "Screens/Test/DeveloperMenuBench.h"

namespace {

using PeerMenuBench = MenuBenchOver<CameraPeerBench>;

// Taps a row until the script shows what it makes the driver send: a tap a
// slow frame made a hold does nothing, so another follows until the limit.
bool tapUntilArrived(PeerMenuBench* b, const char* title, const std::function<bool()>& arrived) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!b->scrollTo(title) && !b->scrollTo(title, 1)) return false;
    DrawPoint at = b->where(title);
    b->tap(at.x, at.y);
    if (b->waitFor(arrived, 15)) return true;
  }
  return false;
}

bool openRow(PeerMenuBench* b, const char* title, ScreenFunction screen) {
  if (!b->scrollTo(title)) return false;
  return b->tapText(title, [&] { return b->top() == screen; });
}

// The GIMBAL_DEVICE_SET_ATTITUDE messages to 1/154 that carry a target
// quaternion (the rate commands the driver keeps sending carry NaNs).
std::vector<std::vector<double>> targetQuaternions(PeerMenuBench* b) {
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
  PeerMenuBench b;
  ASSERT_TRUE(b.openMenu(1920, 1080)) << statusText(b.r);
  ASSERT_TRUE(b.connect("fake-gremsy.js", {"--device", "vio", "--model", "F1"}));
  Drone* drone = &b.app->drone;
  GremsyVioState* vio = &drone->gremsyVio;
  ASSERT_TRUE(b.waitFor([&] { return drone->deviceKind == DeviceKindGremsyVio && vio->gimbalIds != 0; }));
  ASSERT_TRUE(openRow(&b, "Test Gremsy Vio", TestVioScreen));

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
