// The camera slots: which slot a camera takes, what CAMERA_INFORMATION and
// VIDEO_STREAM_INFORMATION leave in it, the information requests and their
// two identities, the Workswell status and the Herelink streaming commands.
#include "Cameras/CameraSlots.h"
#include "DroneLink/ParameterTestSupport.h"
#include "TestSupport.h"

namespace {

// Byte 4 of a HEARTBEAT is the type, and 30 is MAVLink's camera type.
MavlinkFrame cameraHeartbeat(u16 sender) { return frameOf(sender, 0, PayloadBytes(9).put<u8>(4, 30).bytes); }

// Lays out a CAMERA_INFORMATION payload by hand: the four-byte fields first, then the two-byte
// ones, the vendor at 30, the model at 62, the lens id at 94 and the URI from 95 to the end, which
// leaves the URI 140 bytes.
MavlinkFrame cameraInformation(u16 sender, const std::string& vendor, const std::string& model, u16 version = 0,
                               const std::string& uri = "") {
  PayloadBytes p(235);
  p.put<u32>(0, 1234).put<u32>(4, 0x01020304).put<f32>(8, 24.0f).put<f32>(12, 35.7f).put<f32>(16, 23.8f);
  p.put<u32>(20, 0x40).put<u16>(24, 9504).put<u16>(26, 6336).put<u16>(28, version);
  // Cut to 32 bytes so that a long vendor cannot run into the model, nor a long model into the
  // lens id.
  p.text(30, vendor.substr(0, 32)).text(62, model.substr(0, 32)).put<u8>(94, 3).text(95, uri);
  return frameOf(sender, 259, p.bytes);
}

// The URI starts at 53 of 213 bytes, so 160 characters fill its field with no room for a
// terminator.
MavlinkFrame streamInformation(u16 sender, u8 streamId, const std::string& uri) {
  PayloadBytes p(213);
  p.put<u8>(18, streamId).text(53, uri);
  return frameOf(sender, 269, p.bytes);
}

// Reads by length because a full field has no terminator. "(none)" keeps a null pointer apart from
// a URI that is present but empty.
std::string streamUri(const CameraSlot& slot) {
  const u8* uri = cameraSlotStreamUri(&slot);
  return uri ? std::string((const char*)uri, slot.streamUriLength) : std::string("(none)");
}

struct SlotsFixture : ::testing::Test {
  HeapRecord<CameraSlotTable> table;
  TestDevice link{0};
  // Gives back the handler's result: 1 when the message was consumed, 0 when it is left for
  // others.
  u32 offer(const MavlinkFrame& f, i64 now) { return handleCameraInformationMessage(&f, table.get(), now); }
  // The route points at the link's own counter and ring, so a test can read the sequence from the
  // link after sending and collect the frames with take().
  CameraSendRoute route() { return CameraSendRoute{link.socket.get(), {}, &link.sequence, AppIds, link.statistics.get()}; }
};

TEST_F(SlotsFixture, CamerasTakeTheLastFreeSlotAndAFourthEvictsTheOldestHeartbeat) {
  offer(cameraHeartbeat(1 << 8 | 100), 1 * Second);
  EXPECT_EQ(table->slots[2].senderIds, 1 << 8 | 100);
  // With slots 0 and 2 free and slot 1 taken, the next camera takes slot 2.
  memset(table.get(), 0, sizeof(CameraSlotTable));
  // Set by hand, so this slot has a sender but no HEARTBEAT time, which would make it the oldest
  // if it were left that way.
  table->slots[1].senderIds = 1 << 8 | 101;
  EXPECT_EQ(offer(cameraHeartbeat(1 << 8 | 102), Second), 1u);
  EXPECT_EQ(table->slots[2].senderIds, 1 << 8 | 102);
  offer(cameraHeartbeat(1 << 8 | 100), 2 * Second);
  EXPECT_EQ(table->slots[0].senderIds, 1 << 8 | 100);
  // Slot 1 never sent a HEARTBEAT; give it one, then the oldest is slot 2's.
  offer(cameraHeartbeat(1 << 8 | 101), 3 * Second);
  // CAMERA_INFORMATION does not refresh the HEARTBEAT time. The slots' HEARTBEATs are at 2, 3 and
  // 1 s, so slot 2 is the one evicted although its camera was heard last, at 4 s.
  offer(cameraInformation(1 << 8 | 102, "Sony", "ILX-LR1"), 4 * Second);
  offer(cameraHeartbeat(1 << 8 | 103), 5 * Second);
  EXPECT_EQ(table->slots[2].senderIds, 1 << 8 | 103);
  EXPECT_EQ(table->slots[2].informationReceived, 0u);  // cleared whole
  EXPECT_EQ(table->slots[2].vendor[0], 0);
  EXPECT_EQ(table->slots[0].senderIds, 1 << 8 | 100);
  EXPECT_EQ(table->slots[1].senderIds, 1 << 8 | 101);
}

TEST_F(SlotsFixture, InformationFillsTheSlotAndStreamInformationPointsAtItsUri) {
  std::string vendor(32, 'V');  // fills the field, no terminator
  std::string uri(150, 'u');
  // The literal is split after \xB1 because a hex escape takes in all the hex digits that follow,
  // and the 7 would become part of it.
  MavlinkFrame info = cameraInformation(1 << 8 | 100, vendor, "\xCE\xB1" "7R IV", 824, uri);
  // No HEARTBEAT came before this, so CAMERA_INFORMATION can claim a slot by itself.
  EXPECT_EQ(offer(info, Second), 1u);
  const CameraSlot& slot = table->slots[2];
  EXPECT_EQ(memcmp(slot.vendor, vendor.data(), 32), 0);
  EXPECT_TRUE(cameraFieldEquals(slot.model, "\xCE\xB1" "7R IV"));
  EXPECT_EQ(slot.definitionVersion, 824);
  // 150 characters were given and the field holds 140.
  EXPECT_EQ(slot.definitionUri.length, 140);
  EXPECT_EQ(slot.resolutionH, 9504);
  EXPECT_FLOAT_EQ(slot.focalLength, 24.0f);
  EXPECT_EQ(slot.lensId, 3);
  EXPECT_EQ(slot.informationReceived, 1u);

  // From a sender with no slot: not consumed.
  EXPECT_EQ(offer(streamInformation(1 << 8 | 101, 1, "rtsp://a/b"), Second),
            0u);
  struct Case {
    std::string uri;
    std::string kept;
  };
  const Case cases[] = {
      {"rtsp://192.168.144.25:8554/main.264", "rtsp://192.168.144.25:8554/main.264"},
      {std::string(170, 'x'), std::string(160, 'x')},  // cut at 160
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offer(streamInformation(1 << 8 | 100, 2, c.uri), Second), 1u);
    EXPECT_EQ(streamUri(slot), c.kept);
    EXPECT_EQ(slot.streamId, 2);
  }
  // A copy of the table (the replay's Drone) reads its own bytes.
  CameraSlotTable* copy = (CameraSlotTable*)malloc(sizeof(CameraSlotTable));
  memcpy(copy, table.get(), sizeof(CameraSlotTable));
  // The URI's address is worked out from the slot it is asked of. A pointer stored in the slot
  // would still lead into the first table after the memcpy. The offset is the URI's 53 plus the 10
  // header bytes of a MAVLink 2 frame.
  EXPECT_EQ(cameraSlotStreamUri(&copy->slots[2]), copy->slots[2].streamInformation.bytes + 63);
  free(copy);

  // The marked DATA64 is recorded and passed on; another DATA64 is not taken.
  PayloadBytes data(64);
  data.put<u8>(2, 172).put<u8>(3, 160);
  // The result is 0 although a slot was filled, so a caller cannot take 0 to mean that the table
  // is unchanged.
  EXPECT_EQ(offer(frameOf(1 << 8 | 154, 171, data.bytes), Second), 0u);
  EXPECT_EQ(table->slots[1].dataMessageSeen, 1u);
  EXPECT_EQ(table->slots[1].informationReceived, 1u);
  data.put<u8>(3, 161);
  EXPECT_EQ(offer(frameOf(1 << 8 | 155, 171, data.bytes), Second), 0u);
  // With 161 in place of 160 the mark does not match, and the last free slot stays free.
  EXPECT_EQ(table->slots[0].senderIds, 0);
  // A HEARTBEAT of another type is not a camera's.
  EXPECT_EQ(offer(frameOf(1 << 8 | 156, 0, PayloadBytes(9).put<u8>(4, 2).bytes), Second),
            0u);
}

TEST_F(SlotsFixture, RequestsAlternateIdentitiesEverySecondUntilTheCameraAnswers) {
  CameraSendRoute r = route();
  offer(cameraHeartbeat(1 << 8 | 100), Second);
  std::vector<int> senders;
  // The clock moves in tenths of a second, so most of these 41 calls find the last request too
  // recent, and four requests come out.
  for (i64 now = Second; now <= 5 * Second; now += Second / 10) {
    requestCameraInformation(table.get(), nullptr, &r, now);
    for (const SentFrame& f : link.take()) {
      ASSERT_EQ(f.messageId, 76u);
      // In COMMAND_LONG the first parameter is at 0, the command at 28 and the target system and
      // component at 30 and 31.
      EXPECT_EQ(f.get<u16>(28), 521);
      EXPECT_EQ(f.get<f32>(0), 1.0f);
      EXPECT_EQ(f.payload[30], 1);
      EXPECT_EQ(f.payload[31], 100);
      senders.push_back(f.senderIds);
    }
  }
  EXPECT_EQ(senders, (std::vector<int>{AppIds, OnboardComputerIds, AppIds, OnboardComputerIds}));
  // Two of the four requests went out as 1/191, and those alone move this counter.
  EXPECT_EQ(table->alternateSequence, 2);
  // An answer stops the requests; a 5 s gap in the HEARTBEATs starts them again.
  offer(cameraInformation(1 << 8 | 100, "Sony", "ILX-LR1"), 5 * Second);
  // Two seconds after the answer a request would be long due, so it is the received information
  // that holds it back.
  requestCameraInformation(table.get(), nullptr, &r, 7 * Second);
  EXPECT_TRUE(link.take().empty());
  offer(cameraHeartbeat(1 << 8 | 100), 6 * Second);
  // The HEARTBEATs come at 1, 6 and 11 s, so a gap of exactly 5 s must already count as silence.
  offer(cameraHeartbeat(1 << 8 | 100), 11 * Second);
  requestCameraInformation(table.get(), nullptr, &r, 11 * Second);
  EXPECT_EQ(link.take().size(), 1u);
  // A full ring sends nothing and keeps the request due.
  link.fillRing();
  // The failed send must not stamp the request time. If it did, the retry one tick later would
  // have to wait another second.
  requestCameraInformation(table.get(), nullptr, &r, 13 * Second);
  // Setting the read index to the write index empties the ring.
  link.socket->readIndex = link.socket->writeIndex;
  requestCameraInformation(table.get(), nullptr, &r, 13 * Second + 1);
  EXPECT_EQ(link.take().size(), 1u);

  // With app ids 1/191 every request goes out as the app, on its counter.
  memset(table.get(), 0, sizeof(CameraSlotTable));
  r.ownIds = OnboardComputerIds;
  // Starts away from zero so that four requests show as 44. Two counters under the same ids would
  // give a receiver a broken sequence.
  link.sequence = 40;
  offer(cameraHeartbeat(1 << 8 | 100), Second);
  for (i64 now = 2 * Second + 1; now < 6 * Second; now += Second + 1) requestCameraInformation(table.get(), nullptr, &r, now);
  EXPECT_EQ(link.take().size(), 4u);
  EXPECT_EQ(link.sequence, 44);
  EXPECT_EQ(table->alternateSequence, 0);
}

TEST_F(SlotsFixture, HerelinkStreamingCommandsGoOutOnceInOrder) {
  CameraSendRoute r = route();
  HerelinkStreamRequests requests = {1, 1, 1, 1};
  link.fillRing();
  sendVideoStreamingCommands(&requests, &r, Second);
  // A command that found no room keeps its flag, so all four are still pending.
  EXPECT_EQ(requests.startStream0 + requests.startStream1 + requests.stopStream0 + requests.stopStream1, 4u);
  link.socket->readIndex = link.socket->writeIndex;
  sendVideoStreamingCommands(&requests, &r, Second);
  std::vector<SentFrame> sent = link.take();
  ASSERT_EQ(sent.size(), 4u);
  // The order goes stream by stream, not command by command: start 0, stop 0, start 1, stop 1.
  const std::pair<u16, f32> expected[] = {{2502, 0}, {2503, 0}, {2502, 1}, {2503, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].get<u16>(28), expected[i].first);
    EXPECT_EQ(sent[i].get<f32>(0), expected[i].second);
    EXPECT_EQ(sent[i].payload[30], 42);
    EXPECT_EQ(sent[i].payload[31], 100);
  }
  sendVideoStreamingCommands(&requests, &r, Second);
  EXPECT_TRUE(link.take().empty());
}

TEST(MavlinkCameraStatusTest, TheWorkswellCameraReportsItsStateAndCaptures) {
  HeapRecord<MavlinkCameraStatus> status;
  HeapRecord<RecentCaptures> captures;
  HeapRecord<ParameterStore> store;
  const u16 camera = 1 << 8 | 100;
  // The handler matches the sender against these ids, so they must be set before a message is
  // offered.
  status->senderIds = camera;
  auto take = [&](const MavlinkFrame& f, i64 now) {
    return handleMavlinkCameraMessage(&f, status.get(), captures.get(), store.get(), now);
  };
  // Another sender's messages are not this camera's.
  EXPECT_EQ(take(frameOf(camera + 1, 260, PayloadBytes(13).put<u8>(4, 1).bytes), Second),
            0u);
  // The first capture status: an absurd recording time shows 0.
  PayloadBytes capture(18);
  // 90000000 ms is 25 hours. Image status 3 means an interval capture in progress, and video
  // status 1 a running recording.
  capture.put<u32>(8, 90000000).put<u8>(16, 3).put<u8>(17, 1);
  EXPECT_EQ(take(frameOf(camera, 262, capture.bytes), Second),
            1u);
  EXPECT_EQ(status->recordingTimeMs, 0u);
  EXPECT_EQ(status->intervalCaptureActive, 1u);
  EXPECT_EQ(status->hasRecorded, 1u);
  capture.put<u32>(8, 5000);
  take(frameOf(camera, 262, capture.bytes), 2 * Second);
  EXPECT_EQ(status->recordingTimeMs, 5000u);

  struct Storage {
    u8 type;
    f32 total, available;
    u32 present;
    f32 sdFree, diskFree;
  };
  // The rows build on one another. A total of 0 means no card, though the free space is still
  // taken, while a NAN total counts as present. Type 7 fills the hard disk and leaves the card's 2
  // MiB alone, and type 1 is consumed but changes nothing.
  const Storage storage[] = {
      {3, 0.0f, 5.0f, 0, 5.0f * 1048576, 0}, {3, NAN, 2.0f, 1, 2.0f * 1048576, 0},
      {7, 10.0f, 3.0f, 1, 2.0f * 1048576, 3.0f * 1048576}, {1, 10.0f, 9.0f, 1, 2.0f * 1048576, 3.0f * 1048576},
  };
  for (const Storage& s : storage) {
    PayloadBytes p(28);
    p.put<f32>(4, s.total).put<f32>(12, s.available).put<u8>(27, s.type);
    EXPECT_EQ(take(frameOf(camera, 261, p.bytes), Second),
              1u);
    EXPECT_EQ(status->microSdPresent, s.present);
    EXPECT_EQ(status->microSdFreeBytes, s.sdFree);
    EXPECT_EQ(status->hardDiskFreeBytes, s.diskFree);
  }

  PayloadBytes settings(13);
  // Mode 1 is video. Its zoom of 2.5 is remembered on its own, so the 1.5 reported later in mode 0
  // replaces the current zoom but not the video one.
  settings.put<u8>(4, 1).put<f32>(5, 2.5f);
  take(frameOf(camera, 260, settings.bytes), Second);
  settings.put<u8>(4, 0).put<f32>(5, 1.5f);
  take(frameOf(camera, 260, settings.bytes), Second);
  EXPECT_EQ(status->mode, 0u);
  EXPECT_EQ(status->zoomLevel, 1.5f);
  EXPECT_EQ(status->videoZoomLevel, 2.5f);

  for (int i = 0; i < 9; ++i) {
    PayloadBytes p(255);
    p.text(50, std::string(205, (char)('a' + i)));
    take(frameOf(camera, 263, p.bytes), i);
  }
  EXPECT_EQ(captures->count, 9u);
  // The texts form a ring of eight: the ninth capture, 'i', overwrites 'a' in entry 0, and the
  // index moves on to 1 while the count keeps growing.
  EXPECT_EQ(captures->index, 1);
  // The message's 205 characters fill their field to the end, so the terminator that strlen finds
  // has to be added when the text is stored.
  EXPECT_EQ(strlen((const char*)captures->texts[0]), 205u);
  EXPECT_EQ(captures->texts[0][0], 'i');

  PayloadBytes layout(149);
  layout.put<u16>(0, 4).put<u16>(2, 1).text(4, "LAYOUT_MAIN").put<u8>(20, 2).put<u8>(148, 1);
  take(frameOf(camera, 322, layout.bytes), 3 * Second);
  EXPECT_EQ(status->layoutMain.receiveTime, 3 * Second);
  EXPECT_EQ(status->layoutMain.currentValue, 2);
  // Both names are eleven characters long, so the new one covers the old one completely.
  layout.text(4, "OTHER_PARAM");
  take(frameOf(camera, 322, layout.bytes), 3 * Second);
  ParameterRecord* other = findParameter(store.get(), &status->device, "OTHER_PARAM");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->currentValue, 2);
}

}  // namespace
