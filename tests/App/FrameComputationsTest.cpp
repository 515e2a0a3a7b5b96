#include <string.h>

#include <cmath>
#include <string>

#include "AppTestSupport.h"
#include "App/FrameComputations.h"
#include "Platform/RtspUrl.h"
#include "Foundation/MathConstants.h"
#include "TestSupport.h"

using FrameComputationsTest = AppFixture;

TEST(UiMetrics, FollowTheWindowAndNeverGoBelow22) {
  struct Case {
    f32 width, height, textSize;
  };
  const Case cases[] = {
      {1920, 1080, 540.0f / 17.0f},  // the shorter half decides
      {800, 300, 22.0f},             // 150 / 17 is below 22
      {300, 1000, 22.0f},            // 150 / 17, then 150 / 22, then raised to 22
      {1000, 3000, 500.0f / 22.0f},  // 22 characters fit half the width
  };
  for (const Case& c : cases) {
    UiMetrics m = computeUiMetrics(DrawRect{0, c.width, 0, c.height});
    EXPECT_FLOAT_EQ(m.textSize, c.textSize) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(m.lineHeight, m.textSize * 1.3f);
    EXPECT_FLOAT_EQ(m.margin, m.lineHeight * 0.125f);
    EXPECT_FLOAT_EQ(m.rowHeight, m.lineHeight + 2 * m.margin);
    EXPECT_FLOAT_EQ(m.doubleRowHeight, 2 * m.lineHeight + 2 * m.margin);
  }
  UiMetrics full = computeUiMetrics(DrawRect{0, 1920, 0, 1080});
  EXPECT_NEAR(full.lineHeight, 41.29, 0.01);
  EXPECT_NEAR(full.margin, 5.16, 0.01);
}

TEST_F(FrameComputationsTest, F11TogglesOnItsPressOnly) {
  KeyboardState* keys = &platform->input.keyboard;
  setKeyState(KeyF11, keys, 1);
  toggleFullScreenOnF11(platform);
  EXPECT_EQ(platform->requestedWindowMode, 1u);
  platform->windowMode = 1;
  memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
  toggleFullScreenOnF11(platform);  // still held
  EXPECT_EQ(platform->requestedWindowMode, 1u);
  setKeyState(KeyF11, keys, 0);
  memcpy(keys->previousKeyDown, keys->keyDown, sizeof keys->keyDown);
  setKeyState(KeyF11, keys, 1);
  toggleFullScreenOnF11(platform);
  EXPECT_EQ(platform->requestedWindowMode, 0u);
}

TEST_F(FrameComputationsTest, WifiGatewayReplacesFollowingAddressesAndKeepsPorts) {
  Preferences* p = &app->preferences;
  p->mavlinkConnection.droneAddress = ipv4(10, 0, 0, 5, 14550);
  p->mavlinkConnection.droneAddressIsWifiGateway = 1;
  p->customMavlinkConnection.droneAddress = ipv4(10, 0, 0, 6, 14551);  // not following
  p->videoStream.serverAddress = ipv4(10, 0, 0, 7, 5600);
  p->videoStream.secondServerAddress = ipv4(10, 0, 0, 8, 5601);
  p->videoStream.serverAddressIsWifiGateway = 1;
  MavlinkConnectionPreset mavlink[2] = {};
  mavlink[0].settings.droneAddress = ipv4(1, 1, 1, 1, 100);
  mavlink[0].settings.droneAddressIsWifiGateway = 1;
  mavlink[1].settings.droneAddress = ipv4(2, 2, 2, 2, 200);
  VideoStreamConnectionPreset video[1] = {};
  video[0].settings.serverAddress = ipv4(3, 3, 3, 3, 300);
  video[0].settings.secondServerAddress = ipv4(4, 4, 4, 4, 400);
  video[0].settings.serverAddressIsWifiGateway = 1;

  // No gateway known: everything keeps what it had.
  substituteWifiGateway(AddressRecord{}, p, mavlink, 2, video, 1);
  EXPECT_TRUE(isSameAddress(p->mavlinkConnection.droneAddress, ipv4(10, 0, 0, 5, 14550)));

  AddressRecord gateway = ipv4(192, 168, 1, 1, 0);
  substituteWifiGateway(gateway, p, mavlink, 2, video, 1);
  EXPECT_TRUE(isSameAddress(p->mavlinkConnection.droneAddress, ipv4(192, 168, 1, 1, 14550)));
  EXPECT_TRUE(isSameAddress(p->customMavlinkConnection.droneAddress, ipv4(10, 0, 0, 6, 14551)));
  EXPECT_TRUE(isSameAddress(p->videoStream.serverAddress, ipv4(192, 168, 1, 1, 5600)));
  EXPECT_TRUE(isSameAddress(p->videoStream.secondServerAddress, ipv4(192, 168, 1, 1, 5601)));
  EXPECT_TRUE(isSameAddress(mavlink[0].settings.droneAddress, ipv4(192, 168, 1, 1, 100)));
  EXPECT_TRUE(isSameAddress(mavlink[1].settings.droneAddress, ipv4(2, 2, 2, 2, 200)));
  EXPECT_TRUE(isSameAddress(video[0].settings.secondServerAddress, ipv4(192, 168, 1, 1, 400)));
}

TEST(RtspUrl, OnlySaneRtspUrlsWithAHostAreAccepted) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"rtsp://192.168.144.25:8554/main.264", true},
      {"rtsp://camera.local/stream", true},
      {"RTSP://Camera-1.local:554", true},
      {"rtsp://admin:secret@10.0.0.2:554/h264", true},
      {"rtsp://[fe80::1]:8554/live", true},
      {"rtsp://host?x=1", true},
      {"rtsp://", false},                          // no host
      {"rtsp:///stream", false},                   // empty host
      {"rtsp://user@/stream", false},              // credentials but no host
      {"rtsp://host:/x", false},                   // empty port
      {"rtsp://host:65536/x", false},              // port out of range
      {"rtsp://host:123456/x", false},
      {"rtsp://host name/x", false},               // blank
      {"rtsp://host/x\nVideo stream protocol: SV", false},  // would add a settings line
      {"rtsp://ho\x01st/", false},
      {"http://192.168.1.5/stream", false},
      {"udp://239.0.0.1:5600", false},
      {"file:///etc/passwd", false},
      {"rtsp:/host/x", false},
      {"rtsp://[fe80::1/x", false},
      {"rtsp://h\xc3\xa9st/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAcceptableRtspUrl((const u8*)c.text, (i64)strlen(c.text)), c.accepted) << c.text;
  }
  std::string longest = "rtsp://h/" + std::string(253 - 9, 'a');
  EXPECT_TRUE(isAcceptableRtspUrl((const u8*)longest.data(), (i64)longest.size()));
  std::string tooLong = longest + "a";  // would not fit the setting
  EXPECT_FALSE(isAcceptableRtspUrl((const u8*)tooLong.data(), (i64)tooLong.size()));
  EXPECT_FALSE(isAcceptableRtspUrl(nullptr, 10));
}

// A stored VIDEO_STREAM_INFORMATION holding the address, as the slots keep it.
static void reportAddress(CameraSlot* slot, const char* text, u32 informationReceived) {
  slot->streamUriOffset = 10 + CameraStreamUriOffset;
  memcpy(slot->streamInformation.bytes + slot->streamUriOffset, text, strlen(text));
  slot->streamUriLength = (u8)strlen(text);
  slot->streamInformation.copy.writer.position = slot->streamUriOffset + slot->streamUriLength + 2;
  slot->informationReceived = informationReceived;
}

TEST_F(FrameComputationsTest, RtspUrlFollowsTheFirstCameraInUse) {
  Drone* drone = &app->drone;
  Preferences* p = &app->preferences;
  reportAddress(&drone->cameraSlots.slots[0], "rtsp://10.0.0.1/a", 0);
  reportAddress(&drone->cameraSlots.slots[1], "rtsp://10.0.0.2/b", 1);
  reportAddress(&drone->cameraSlots.slots[2], "rtsp://10.0.0.3/c", 1);
  detectRtspUrl(drone, p);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), "rtsp://10.0.0.2/b");
  // A setting that equals any camera's address stays, in use or not.
  p->videoStream.rtspUrl = makeString("rtsp://10.0.0.1/a");
  detectRtspUrl(drone, p);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), "rtsp://10.0.0.1/a");
  p->videoStream.rtspUrl = makeString("rtsp://10.0.0.3/c");
  detectRtspUrl(drone, p);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), "rtsp://10.0.0.3/c");
  // A camera's other text counts as no address: the next camera in use wins.
  reportAddress(&drone->cameraSlots.slots[1], "http://evil.example/x", 1);
  p->videoStream.rtspUrl = makeString("rtsp://old/x");
  detectRtspUrl(drone, p);
  EXPECT_STREQ(cString(p->videoStream.rtspUrl), "rtsp://10.0.0.3/c");
  reportAddress(&drone->cameraSlots.slots[2], "rtsp://\r\nDrone connection: IP", 1);
  detectRtspUrl(drone, p);
  EXPECT_EQ(p->videoStream.rtspUrl.length, 0);  // no candidate left
}

static MapPoint mapPointOf(f64 longitude, f64 latitude) {
  return MapPoint{longitude / 360.0, std::log(std::tan(Pi / 4 + latitude * Pi / 360.0)) / (2 * Pi)};
}

TEST_F(FrameComputationsTest, MapFramingAcrossTheAntimeridianAndWithNothingToFrame) {
  app->elevationMaps.wantedRegion = LngLatBox{1, 2, 3, 4};
  frameMap(app, 1000000000);
  EXPECT_EQ(app->frame.frameValid, 0u);
  EXPECT_EQ(app->elevationMaps.wantedRegion.east, 2.0);  // kept

  app->missionEditor.waypointCount = 2;
  app->missionEditor.waypoints[0].point = mapPointOf(179.9, 10);
  app->missionEditor.waypoints[1].point = mapPointOf(-179.9, 11);
  frameMap(app, 1000000000);
  LngLatBox box = app->elevationMaps.wantedRegion;
  EXPECT_EQ(app->frame.frameValid, 1u);
  EXPECT_EQ(app->frame.waypointsInFrame, 1u);
  EXPECT_EQ(app->frame.droneInFrame, 0u);
  EXPECT_NEAR(box.east - box.west, 0.2, 1e-6);
  EXPECT_NEAR(box.south, 10, 1e-6);
  EXPECT_NEAR(box.north, 11, 1e-6);

  // A drone heard just now joins the box, its position first.
  VehicleState* v = &app->drone.vehicle;
  v->lastMessageTime = 1000000000 - 1000;
  v->positionTime = v->lastMessageTime;
  v->position = LngLat{-179.9, 12};
  frameMap(app, 1000000000);
  box = app->elevationMaps.wantedRegion;
  EXPECT_EQ(app->frame.droneInFrame, 1u);
  EXPECT_NEAR(box.east - box.west, 0.2, 1e-6);
  EXPECT_NEAR(box.north, 12, 1e-6);
  // The source flags stay set once sources go away.
  app->missionEditor.waypointCount = 0;
  frameMap(app, 1000000000 + 6000000);
  EXPECT_EQ(app->frame.frameValid, 0u);
  EXPECT_EQ(app->frame.waypointsInFrame, 1u);
}

TEST_F(FrameComputationsTest, MapFramingUsesTheReplayWhileTheLiveDroneIsSilent) {
  app->missionEditor.waypointCount = 1;
  app->missionEditor.waypoints[0].point = mapPointOf(10, 10);
  // The list holds a parsed log for the viewer.
  FileRequest viewed = {};
  viewed.baseName = makeString("viewed.svlog3");
  viewed.status = FileStatusSuccess;
  app->flightLogList.viewRequestName = viewed.baseName;
  app->flightLogList.logRead = &viewed;
  app->flightLogList.jobState = FlightLogJobFinished;
  app->flightLogList.jobSucceeded = 1;
  app->flightLogList.replay.missionEditor.waypointCount = 1;
  app->flightLogList.replay.missionEditor.waypoints[0].point = mapPointOf(20, 20);
  app->drone.vehicle.lastMessageTime = 0;  // never heard
  frameMap(app, 100000000);
  EXPECT_NEAR(app->elevationMaps.wantedRegion.west, 20, 1e-6);
  app->drone.vehicle.lastMessageTime = 100000000 - 1000000;  // heard a second ago
  frameMap(app, 100000000);
  EXPECT_NEAR(app->elevationMaps.wantedRegion.west, 10, 1e-6);
  // The live sources with the simulator on include its takeoff point.
  app->flightLogList.logRead = nullptr;
  app->drone.vehicle.lastMessageTime = 0;
  app->simulatorOn = 1;
  app->preferences.simulatorTakeoffLongitude = 5;
  app->preferences.simulatorTakeoffLatitude = 6;
  frameMap(app, 100000000);
  EXPECT_NEAR(app->elevationMaps.wantedRegion.west, 5, 1e-6);
  EXPECT_NEAR(app->elevationMaps.wantedRegion.east, 10, 1e-6);
}

TEST_F(FrameComputationsTest, LoggingDecision) {
  const i64 now = 500000000;
  VehicleState* v = &app->drone.vehicle;
  EXPECT_EQ(decideFlightLogging(app, now), 0);  // never heard
  v->modeClass = FlightModeFlying;
  v->lastMessageTime = now - 61000000;  // flying, but silent for 61 s
  EXPECT_EQ(decideFlightLogging(app, now), 0);
  v->lastMessageTime = now - 1000;
  EXPECT_EQ(decideFlightLogging(app, now), 1);
  v->modeClass = FlightModeArmedOnGround;
  EXPECT_EQ(decideFlightLogging(app, now), 0);  // no log open
  app->flightLogger.path = makeString("Flight Logs/flight_log_x.svlog3");
  v->climbRate = -0.6;
  EXPECT_EQ(decideFlightLogging(app, now), 1);  // still moving
  v->climbRate = 0.2;
  EXPECT_EQ(decideFlightLogging(app, now), 0);
  // Above 10 m: logging goes on for 5 s from the first time seen there.
  v->relativeAltitude = 10.5;
  EXPECT_EQ(decideFlightLogging(app, now), 1);
  EXPECT_EQ(app->flightLogger.firstAbove10mUs, now);
  EXPECT_EQ(decideFlightLogging(app, now + 4999999), 1);
  EXPECT_EQ(decideFlightLogging(app, now + 5000000), 0);
}

TEST(DropExpiry, OldDropsGoAndLaterOnesMoveDownTogether) {
  static AurexDropLocations aurex;
  static RozavazeVozoRadurorer koba;
  memset(&aurex, 0, sizeof aurex);
  memset(&koba, 0, sizeof koba);
  const i64 hour = 3600000;
  const i64 now = 13400000000000;
  const i64 ages[] = {25, 23, 30, 1, 24};  // hours; 24 is exactly at the limit
  for (int i = 0; i < 5; ++i) {
    aurex.coordinates[i] = StoredMapPoint{100 + i, -i};
    aurex.times[i] = (u64)(now - ages[i] * hour);
    koba.coordinates[i] = StoredMapPoint{200 + i, 0};
    koba.times[i] = (u64)(now - ages[i] * hour);
    koba.payloadIds[i] = 300 + i;
    koba.weights[i] = (u8)(10 + i);
    koba.logNameHashes[i] = 400 + i;
  }
  aurex.realCount = koba.realCount = 5;
  aurex.nimbrilBits[0] = 0b01010;  // entries 1 and 3
  koba.armedBits[0] = 0b01000;        // entry 3
  koba.dudBits[0] = 0b00010;          // entry 1
  koba.bayBits[0] = 0b11111;
  expireDropLocations(&aurex, &koba, 24.0, now);
  ASSERT_EQ(aurex.realCount, 2);
  EXPECT_EQ(aurex.coordinates[0].x, 101);
  EXPECT_EQ(aurex.coordinates[0].y, -1);
  EXPECT_EQ(aurex.coordinates[1].x, 103);
  EXPECT_EQ(aurex.nimbrilBits[0], 0b11u);
  ASSERT_EQ(koba.realCount, 2);
  EXPECT_EQ(koba.coordinates[1].x, 203);
  EXPECT_EQ(koba.payloadIds[1], 303u);
  EXPECT_EQ(koba.weights[0], 11);
  EXPECT_EQ(koba.logNameHashes[1], 403u);
  EXPECT_EQ(koba.armedBits[0], 0b10u);
  EXPECT_EQ(koba.dudBits[0], 0b01u);
  EXPECT_EQ(koba.bayBits[0], 0b11u);
  EXPECT_EQ(aurex.times[2], 0u);  // the vacated places hold nothing

  // Simulated entries after the real ones expire alike and stay counted apart.
  memset(&aurex, 0, sizeof aurex);
  for (int i = 0; i < 4; ++i) aurex.times[i] = (u64)(now - ages[i] * hour);
  aurex.realCount = 2;
  aurex.simulatedCount = 2;
  expireDropLocations(&aurex, &koba, 24.0, now);
  EXPECT_EQ(aurex.realCount, 1);
  EXPECT_EQ(aurex.simulatedCount, 1);
}
