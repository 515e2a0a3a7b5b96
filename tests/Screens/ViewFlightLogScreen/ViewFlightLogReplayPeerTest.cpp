// A flight of the node-mavlink PX4 (tests/peers/fake-px4.js) on 127.0.0.1,
// flown with the whole program open on the Fly Screen, recorded by the
// program's own logger, then opened in the viewer from the Main Screen and
// played to its end: the replayed vehicle stands where the fake last said it
// was, holds the attitude of its last logged ATTITUDE, and the top bar shows
// what the Fly Screen showed when the log closed. At 100x it is silent; at
// 1x the replayed mode announcement reaches SDL's disk sound device.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "DroneLink/FakeAutopilot.h"
#include "DroneLink/VehicleState.h"
#include "Screens/DiskSound.h"
#include "Screens/FlyScreen/FlyScreenSharedUiViewLog.h"
#include "Screens/ViewFlightLogScreen/ViewLogBench.h"

namespace {

std::string lowerHexOf(const u8* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) hex += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return hex;
}

std::vector<u8> bytesOf(const std::string& hex) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((u8)std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The fields the test reads of a MAVLink 2 frame as the fake put it on the
// wire: message id (bytes 7 to 9) and little-endian payload fields from byte
// 10, trailing zeros the sender trimmed read as zero.
struct WireFrame {
  std::vector<u8> bytes;
  u32 id() const { return bytes.size() > 10 && bytes[0] == 0xFD ? bytes[7] | bytes[8] << 8 | bytes[9] << 16 : ~0u; }
  u32 u32At(size_t offset) const {
    u8 b[4] = {};
    for (size_t i = 0; i < 4; ++i) {
      size_t at = 10 + offset + i;
      if (offset + i < bytes[1] && at < bytes.size()) b[i] = bytes[at];
    }
    return b[0] | b[1] << 8 | b[2] << 16 | (u32)b[3] << 24;
  }
  i32 i32At(size_t offset) const { return (i32)u32At(offset); }
  f32 f32At(size_t offset) const {
    u32 bits = u32At(offset);
    f32 value;
    memcpy(&value, &bits, 4);
    return value;
  }
};

const u32 AttitudeId = 30, GlobalPositionId = 33;

struct FlightBench : ViewLogBench {
  void connect(int port) {
    u8 loopback[4] = {127, 0, 0, 1};
    app->preferences.mavlinkConnection.kind = 1;  // "IP"
    app->preferences.mavlinkConnection.droneAddress = makeAddressRecord(AddressFamilyIpv4, loopback, (u16)port);
  }
  bool logOpen() { return app->flightLogger.path.length != 0; }
  // Until the live vehicle reports the position (1e-7 degrees).
  bool reaches(i32 latitude, i32 longitude) {
    return framesUntil([&] {
      return app->drone.vehicle.positionTime != 0 && app->drone.vehicle.position.latitude == latitude * 1e-7 &&
             app->drone.vehicle.position.longitude == longitude * 1e-7;
    }, 4000);
  }
};

}  // namespace

TEST(ViewFlightLogPeer, ARecordedFlightPlaysToWhatTheVehicleSent) {
  FakeAutopilot fake;
  ASSERT_TRUE(fake.start({"--datagrams", "--full-telemetry"}));
  FlightBench b;
  ASSERT_TRUE(b.openProgram(800, 500));
  b.connect(fake.port);
  ASSERT_TRUE(b.clickText("FLY", [&] { return b.ui->depth == 2; }));
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.vehicle.positionTime != 0; }, 4000)) << "no vehicle";

  // Take off, fly three legs of a short square, land.
  fake.node.command("{\"op\":\"set\",\"armed\":true,\"air\":true}");
  ASSERT_TRUE(b.framesUntil([&] { return b.logOpen(); }, 4000)) << "no log opened in the air";
  std::string path = cString(b.app->flightLogger.path);
  const i32 legs[][2] = {{470010000, 85000000}, {470010000, 85015000}, {470000000, 85015000}};
  for (const auto& leg : legs) {
    fake.node.command("{\"op\":\"set\",\"lat\":" + std::to_string(leg[0]) + ",\"lon\":" + std::to_string(leg[1]) + "}");
    ASSERT_TRUE(b.reaches(leg[0], leg[1])) << leg[0] << " " << leg[1];
  }
  fake.node.command("{\"op\":\"set\",\"armed\":false,\"air\":false}");
  ASSERT_TRUE(b.framesUntil([&] { return !b.logOpen(); }, 4000)) << "the log closes after landing";
  // What the Fly Screen's top bar showed as the log closed.
  std::string shownMode = cString(sensorHealthText(&b.app->drone.vehicle, getMicrosecondsSinceStart()));
  ASSERT_TRUE(b.drew(shownMode)) << shownMode;
  ASSERT_TRUE(b.drew("87%"));
  // The live link falls silent and says so before the viewer opens, so
  // that every clip queued from here on is the replay's.
  fake.node.command("{\"op\":\"silence\",\"on\":true}");
  ASSERT_TRUE(b.framesUntil([&] { return b.app->drone.control.linkFresh == 0; }, 4000));

  // To the Main Screen and into the recorded log.
  b.logName = path.substr(path.rfind('/') + 1);
  // The frame's back button in the bottom-left corner.
  ASSERT_TRUE(b.clickFor(36, 36, [&] {
    b.frames(2);
    return b.ui->depth == 1;
  }));
  bool opened = b.openFromMainScreen();
  b.screenshot("ViewFlightLogRecordedList.png");
  ASSERT_TRUE(opened) << b.logName;
  ViewFlightLogScreenState* s = b.state();
  const FlightLogIndex* index = &b.list()->index;
  EXPECT_EQ(index->errorText.length, 0);
  EXPECT_NEAR(s->totalDistance, 336, 20) << "three legs of about 112 m";

  // The last position and attitude the fake sent of those the log holds.
  std::set<std::string> logged;
  for (i64 i = 0; i < index->entryCount; ++i) {
    if (index->entryTypes[i] != FlightLogIncomingMavlink) continue;
    logged.insert(lowerHexOf(flightLogEntryPayload(index, i), flightLogEntryLength(index, i)));
  }
  WireFrame position, attitude;
  for (const Json& sent : fake.node.all("sent")) {
    if (!logged.count(sent["hex"].str())) continue;
    WireFrame f = {bytesOf(sent["hex"].str())};
    if (f.id() == GlobalPositionId) position = f;
    if (f.id() == AttitudeId) attitude = f;
  }
  ASSERT_EQ(position.id(), GlobalPositionId);
  ASSERT_EQ(attitude.id(), AttitudeId);
  EXPECT_EQ(position.i32At(4), legs[2][0]);
  EXPECT_EQ(position.i32At(8), legs[2][1]);

  // Played to its end at 100x from the menu bar, silently.
  AudioMixer* mixer = &b.app->audioMixer;
  auto clipsQueued = [&] { return __atomic_load_n(&mixer->clipRing.header, __ATOMIC_ACQUIRE); };
  ASSERT_TRUE(b.framesUntil([&] { return b.app->voiceClips[VoiceClipHoldsPosition].data != nullptr; }));
  ASSERT_TRUE(b.clickText("0 s", [&] { return s->mode == ViewLogModeMenuBar; }));
  u32 clipsBefore = clipsQueued();
  // A loaded machine's slow frames can take the log to its end at 30x,
  // before the next speed is offered.
  auto ended = [&] { return s->playing == 0 && s->cursor == index->entryCount; };
  for (const char* label : {"FF 3x", "FF 10x", "FF 30x", "FF 100x"}) {
    ASSERT_TRUE(b.framesUntil([&] { return b.drew(label) || ended(); })) << label;
    if (ended()) break;
    ASSERT_TRUE(b.clickText(label, [&] { return s->playing == 0 || s->speed > 1; })) << label;
  }
  ASSERT_TRUE(b.framesUntil([&] { return s->playing == 0; }, 4000));
  EXPECT_EQ(s->cursor, index->entryCount);
  const VehicleState* v = &b.list()->replay.drone.vehicle;
  LngLat at = getDronePosition(v);
  EXPECT_NEAR(at.latitude, position.i32At(4) * 1e-7, 1e-9);
  EXPECT_NEAR(at.longitude, position.i32At(8) * 1e-7, 1e-9);
  EXPECT_EQ(v->roll, attitude.f32At(4));
  EXPECT_EQ(v->pitch, attitude.f32At(8));
  EXPECT_EQ(v->yaw, attitude.f32At(12));
  ASSERT_TRUE(b.framesUntil([&] { return b.drew(shownMode) && b.drew("87%"); })) << shownMode;
  b.screenshot("ViewFlightLogRecordedFlight.png");
  EXPECT_EQ(clipsQueued(), clipsBefore) << "a clip was spoken at 100x";

  // Restarted and played at 1x, the replayed vehicle announces its mode as
  // it did live, and the sound device plays it.
  std::string played = b.appPath("played.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  DiskSound sound = {osOpenSoundOutput(), mixer, b.platform};
  ASSERT_NE(sound.output, nullptr);
  ASSERT_TRUE(startThread(b.platform, diskSoundThread, &sound));
  ASSERT_TRUE(b.clickText("Restart", [&] { return s->targetTime == index->startTime && s->playing == 0; }));
  ASSERT_TRUE(b.clickText("Play", [&] { return s->playing == 1 && s->speed == 1; }));
  ASSERT_TRUE(b.framesUntil([&] { return clipsQueued() != clipsBefore; }, 4000)) << "no clip at 1x";
  auto loudest = [&] {
    std::string bytes = readWholeFile(played);
    i32 peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      i16 sample = (i16)((u8)bytes[i] | (u8)bytes[i + 1] << 8);
      peak = std::max(peak, std::abs((i32)sample));
    }
    return peak;
  };
  EXPECT_TRUE(b.framesUntil([&] { return loudest() > 1000; }, 4000)) << "the clip never reached the device";
}
