// The ArduCopter Remote ID identity against the fake vehicle: it answers the
// autopilot's PreArm text and outlives the vehicle's restart. The Pixy U
// rows over the gimbal's records.
#include <gtest/gtest.h>

#include "Screens/DroneSetup/Px4SetupBench.h"

namespace {

std::string uasId(const Json& packet) {
  std::string hex = packet["payload"].str();
  std::string id;
  // uas_id follows target system, target component, id_or_mac (20), id_type, ua_type.
  for (size_t i = 2 * 24; i + 1 < hex.size() && id.size() < 20; i += 2) {
    id.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  while (!id.empty() && id.back() == 0) id.pop_back();
  return id;
}

TEST(ArduCopterParametersPeer, TheSerialAnswersThePreArmTextAndOutlivesARestart) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({ArduCopterFlightControllerParametersScreen});
  EXPECT_TRUE(b.drew("None"));
  EXPECT_FALSE(b.drew("Remote ID Remote ID"));
  b.app->arduCopterId.idType = 7;
  b.frame();
  EXPECT_TRUE(b.drew("Unknown Value (7)"));
  b.app->arduCopterId.idType = 0;
  ASSERT_TRUE(b.tapText("Remote ID Type", [&] { return b.drew("Manufacturer Serial Number"); }));
  ASSERT_TRUE(b.tapText("Manufacturer Serial Number", [&] { return b.app->arduCopterId.idType == 1; }));
  // The row's title is the last "Remote ID" drawn (the type row's comes first).
  DrawPoint row = b.where("Remote ID", true);
  ASSERT_GE(row.x, 0);
  ASSERT_TRUE(b.clickFor(row.x, row.y, [&] {
    b.frames(2);
    return b.ui->textInput.focus.line != 0;
  }));
  b.text("SV1234567890ABCDEFGHIJKLM");  // 25 characters
  b.frames(2);
  ASSERT_TRUE(b.clickText("Done", [&] { return b.ui->textInput.focus.line == 0; }));
  EXPECT_EQ(std::string((const char*)b.app->arduCopterId.id, 20), "SV1234567890ABCDEFGH");
  b.frames(2);
  EXPECT_TRUE(b.drew("SV1234567890ABCDEFGH"));
  b.screenshot("ArduCopterRemoteId.png");

  for (i32 run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
    FakePx4 fake;
    ASSERT_TRUE(fake.start({"--ardupilot", "--prearm-remote-id"}));
    b.connect(fake.port);
    ASSERT_TRUE(b.waitFor([&] { return !fake.packets("OPEN_DRONE_ID_BASIC_ID").empty(); }));
    const Json basic = fake.packets("OPEN_DRONE_ID_BASIC_ID")[0];
    std::string hex = basic["payload"].str();
    EXPECT_EQ(hex.substr(44, 4), "0102");  // id_type 1, ua_type 2
    EXPECT_EQ(uasId(basic), "SV1234567890ABCDEFGH");
  }
}

// The Pixy U rows over the gimbal's records as its driver stores them.
TEST(PixyUParameters, TheVersionNeedsAllThreePartsAndATypedRateIsWanted) {
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.show({PixyUParametersScreen});
  ParameterRecord* p = b.app->drone.pixyU.parameters;
  const f64 values[9] = {7, 5, 8, 1, 0, 10, 0, 10, 0};
  for (i32 i = 0; i < 9; ++i) {
    p[i].receiveTime = i == 2 ? 0 : 1;  // VERSION_Z not yet
    p[i].currentValue = values[i];
    p[i].type = ParameterTypeReal32;
  }
  b.frame();
  EXPECT_TRUE(b.drew("Firmware version Unknown"));
  EXPECT_NE(p[2].readRequestTime, 0);
  p[2].receiveTime = 1;
  b.frame();
  EXPECT_TRUE(b.drew("7.5.8"));
  EXPECT_TRUE(b.drew("MOUNT_ORIENTATION Rate 10 Hz"));
  b.screenshot("PixyUParameters.png");
  ASSERT_TRUE(b.enter("MOUNT_ORIENTATION Rate", "30"));
  EXPECT_EQ(p[7].wantedValue, 30);
  EXPECT_NE(p[7].wantedTime, 0);
  ASSERT_TRUE(b.enter("RAW_IMU Rate", "fast"));  // no number: 0 Hz
  EXPECT_EQ(p[8].wantedValue, 0);
  EXPECT_NE(p[8].wantedTime, 0);
}

// Against the fake's Pixy U gimbal, which the station drives while the
// drone's camera is a WIRIS Pro: the version arrives, and 30 typed as the
// orientation rate reaches the gimbal as ORIEN_RATE 30.
TEST(PixyUParametersPeer, TheVersionArrivesAndARateReachesTheGimbal) {
  FakePx4 fake;
  ASSERT_TRUE(fake.start({"--pixy-u", "--second-component", "100", "--camera-information", "WORKSWELL/WIRIS-Pro"}));
  Px4SetupBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  b.app->preferences.videoStream.protocol = VideoStreamNone;  // no NextVision camera link
  b.connect(fake.port);
  b.show({PixyUParametersScreen});
  ASSERT_TRUE(b.waitFor([&] { return b.drew("7.5.8") && b.drew("MOUNT_ORIENTATION Rate 10 Hz"); })) << b.glyphText;
  b.screenshot("PixyUParametersOnTheFake.png");
  ASSERT_TRUE(b.enter("MOUNT_ORIENTATION Rate", "30"));
  auto orientationSets = [&] {
    std::vector<Json> found;
    for (const Json& p : fake.packets("PARAM_SET")) {
      if (p["fields"]["param_id"].str() == "ORIEN_RATE") found.push_back(p);
    }
    return found;
  };
  ASSERT_TRUE(b.waitFor([&] { return !orientationSets().empty() && b.drew("MOUNT_ORIENTATION Rate 30 Hz"); }))
      << b.glyphText;
  const Json set = orientationSets()[0];
  EXPECT_EQ(set["fields"]["target_component"].integer(), 154);
  EXPECT_EQ(param(set, "param_value"), 30);
}

}  // namespace
