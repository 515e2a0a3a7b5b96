// The camera slots against fake cameras built on node-mavlink
// (tests/peers/camera-slots.js) over loopback UDP: two cameras fill slots from
// their HEARTBEATs, CAMERA_INFORMATION requests go out every second under the
// app's ids and 1/191 in turn until a camera answers, a 32-byte vendor name
// arrives whole, and a camera whose HEARTBEATs stop for 5 s is asked again.
#include <chrono>
#include <thread>

#include "Cameras/CameraSlots.h"
#include "DroneLink/NodePeerRig.h"
#include "DroneLink/ParameterTestSupport.h"
#include "OsLayer/OsLayer.h"
#include "TestSupport.h"

namespace {

struct CameraRig : NodePeerRig<CameraRig> {
  HeapRecord<CameraSlotTable> table;
  HeapRecord<LinkStatistics> statistics;
  u8 sequence = 0;
  CameraSendRoute route = {};

  bool start(int answerAfter) {
    if (!startPeer("camera-slots.js", {"--answer-after", std::to_string(answerAfter)}, true)) return false;
    route = CameraSendRoute{socket.get(), peer, &sequence, AppIds, statistics.get()};
    return true;
  }
  void service(i64 now) {
    receiveFrames([&](const MavlinkFrame* f) { handleCameraInformationMessage(f, table.get(), now); });
  }
  void frame() {
    i64 now = osMonotonicMicroseconds();
    service(now);
    requestCameraInformation(table.get(), nullptr, &route, now);
    service(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const CameraSlot* slotOf(int compid) {
    for (const CameraSlot& s : table->slots) {
      if (s.senderIds == (1 << 8 | compid)) return &s;
    }
    return nullptr;
  }
  std::vector<Json> commands(int target) { return eventsWith("command", "target", target); }
};

TEST(CameraSlotsPeer, CamerasAreAskedUnderTwoIdentitiesUntilTheyAnswer) {
  CameraRig rig;
  ASSERT_TRUE(rig.start(3));
  std::vector<i64> askedAt;
  ASSERT_TRUE(rig.runUntil([&] {
    const CameraSlot* a = rig.slotOf(100);
    const CameraSlot* b = rig.slotOf(101);
    if (a) noteSendTime(a->requestTime, &askedAt);
    return a && b && a->informationReceived && b->informationReceived;
  }));
  const CameraSlot* sony = rig.slotOf(100);
  EXPECT_TRUE(cameraFieldEquals(sony->vendor, "Sony"));
  EXPECT_TRUE(cameraFieldEquals(sony->model, "\xCE\xB1" "7R IV"));
  EXPECT_EQ(sony->definitionVersion, 824);
  const CameraSlot* wide = rig.slotOf(101);
  EXPECT_EQ(std::string((const char*)wide->vendor, 32), std::string(32, 'V'));  // whole, no terminator
  EXPECT_EQ(std::string((const char*)wide->model, 32), std::string(32, 'M'));
  // Three requests each: the app's ids, 1/191, the app's ids, at least a second apart.
  // The fake camera answers the third over UDP before its log line for that
  // request reaches us through a pipe: on a busy machine the answer can come
  // first, so the log is waited for.
  ASSERT_TRUE(rig.runUntil([&] { return rig.commands(100).size() >= 3 && rig.commands(101).size() >= 3; }));
  std::vector<Json> asked = rig.commands(100);
  ASSERT_EQ(asked.size(), 3u);
  const int senders[3][2] = {{255, 190}, {1, 191}, {255, 190}};
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i]["command"].integer(), 521);
    EXPECT_EQ(asked[i]["sysid"].integer(), senders[i][0]);
    EXPECT_EQ(asked[i]["compid"].integer(), senders[i][1]);
  }
  EXPECT_EQ(askedAt.size(), 3u);
  EXPECT_GT(shortestSpacing(askedAt), 1000000);
  // The alternate identity has a counter of its own, shared by the cameras.
  std::vector<i64> alternate;
  for (const Json& e : rig.node.all("command")) {
    if (e["compid"].integer() == 191) alternate.push_back(e["seq"].integer());
  }
  ASSERT_EQ(alternate.size(), 2u);
  EXPECT_EQ(alternate[0], 0);
  EXPECT_EQ(alternate[1], 1);

  // Five silent seconds: the camera is asked again once it is heard.
  size_t before = rig.commands(100).size();
  rig.node.command(R"({"op":"silence","compid":100,"seconds":5})");
  ASSERT_TRUE(rig.node.next("silenced", &rig.cursor));
  EXPECT_TRUE(rig.runUntil([&] { return rig.commands(100).size() > before; }, 60));
}

}  // namespace
