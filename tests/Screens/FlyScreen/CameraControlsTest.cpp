// The camera panels' rules as tables: typed intervals, readouts, the
// storage line, the stream to switch to and the FPV mounting options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Screens/FlyScreen/FlyScreenCameraRules.h"

// Each row gives one typed text and what it becomes for the two cameras. Next Vision results keep
// their fraction between 0.5 and 10 s, while Workswell results drop it and stop at 60 s, so "12.5"
// becomes 10 and 12. Zero, negative and unreadable texts give 0. So do "inf" and "1e999", which
// are not finite, whereas "1e300" is finite and lands on each upper limit.
TEST(CameraControls, TypedIntervalsAndNonFiniteTextsClampAsEachCameraTakesThem) {
  struct Case {
    const char* typed;
    f64 nextVision, workswell;
  };
  const Case cases[] = {
      {"0.2", 0.5, 0},   {"-3", 0, 0},      {"12.5", 10, 12}, {"7.25", 7.25, 7},  {"0.4", 0.5, 0},
      {"1.9", 1.9, 1},   {"75", 10, 60},    {"30.7", 10, 30}, {"nan", 0, 0},     {"inf", 0, 0},
      {"1e999", 0, 0},   {"-1e999", 0, 0},  {"abc", 0, 0},    {"1e300", 10, 60}, {"", 0, 0},
      {"0.5", 0.5, 0},   {"10", 10, 10},    {"60", 10, 60},   {"1", 1, 1},
  };
  for (const Case& c : cases) {
    String text = makeString(c.typed);
    // Both rules get the same parsed number, so a difference between the two expectations comes
    // from the rules and not from the parsing.
    f64 x = readTypedNumber(&text);
    EXPECT_EQ(nextVisionTypedInterval(x), c.nextVision) << c.typed;
    EXPECT_EQ(workswellTypedInterval(x), c.workswell) << c.typed;
  }
  // The dialog's floor is 0.5 s, the Gremsy panels' 1 s.
  const f64 floors[][3] = {{0.25, 0.5, 0.5}, {0.3, 1, 1}, {-5, 1, 0}, {0, 0.5, 0}, {NAN, 1, 0}, {2, 1, 2}};
  // The columns are the interval, the floor and the result. Only a positive interval is raised:
  // 0.3 with a floor of 1 becomes 1, but -5, 0 and NaN become 0 and are not lifted to the floor.
  for (const auto& f : floors) EXPECT_EQ(raiseIntervalToFloor(f[0], f[1]), f[2]) << f[0];
}

// Recording times come in milliseconds and minutes never roll over into hours: the largest u32 is
// 4294967 whole seconds, which is 71582 minutes and 47 seconds.
TEST(CameraControls, RecordingTimesZoomAndStorageLines) {
  const std::pair<u32, const char*> times[] = {{65000, "1:05"}, {600000, "10:00"}, {0, "0:00"}, {187000, "3:07"},
                                               {765000, "12:45"}, {4294967295u, "71582:47"}};
  for (const auto& t : times) EXPECT_STREQ(cString(recordingTimeText(t.first)), t.second) << t.first;

  // The zoom is cut to one decimal and not rounded, so 2.58 still reads "2.5x". A value that is
  // not finite gives an empty text.
  const std::pair<f32, const char*> zooms[] = {{2.5f, "2.5x"}, {2.58f, "2.5x"}, {1, "1.0x"}, {NAN, ""}, {INFINITY, ""}};
  for (const auto& z : zooms) EXPECT_STREQ(cString(zoomLevelText(z.first)), z.second) << z.first;

  struct Case {
    i32 destination;  // -1 none, -2 present but not received
    CameraStorage storage;
    const char* line;
  };
  // Destination 0 looks at the SD card alone, 1 at USB alone, and 2 needs both and shows the one
  // with less free space: 8e9 against 3.5e9 bytes gives USB, 1e9 against 3.5e9 gives SD. A
  // megabyte is 1e6 bytes here. With no destination a missing medium is skipped, where destination
  // 2 names it as missing.
  const Case cases[] = {
      {-1, {1, 8e9f, 1, 3.5e9f}, "3500 MB USB"},
      {-1, {1, 8e9f, 0, 0}, "8000 MB SD"},
      {-1, {0, 0, 0, 0}, "No SD or USB"},
      {0, {1, 8e9f, 1, 3.5e9f}, "8000 MB SD"},
      {0, {0, 0, 1, 3.5e9f}, "No SD"},
      {-2, {1, 8e9f, 1, 3.5e9f}, "3500 MB USB"},  // not received: both destinations
      {1, {1, 8e9f, 1, 3.5e9f}, "3500 MB USB"},
      {1, {1, 8e9f, 0, 0}, "No USB"},
      {2, {1, 8e9f, 1, 3.5e9f}, "3500 MB USB"},
      {2, {1, 1e9f, 1, 3.5e9f}, "1000 MB SD"},
      {2, {0, 0, 1, 3.5e9f}, "No SD"},
      {2, {0, 0, 0, 0}, "No SD or USB"},
      {2, {1, 1e9f, 0, 0}, "No USB"},
      // Reports that make no sense still give a line.
      {-1, {1, NAN, 0, 0}, "0 MB SD"},
      {-1, {1, -5e9f, 0, 0}, "0 MB SD"},
      {-1, {0, 0, 1, INFINITY}, "1000000000000000 MB USB"},
  };
  for (const Case& c : cases) {
    ParameterRecord destination = {};
    destination.currentValue = c.destination < 0 ? 0 : c.destination;
    // The value for -2 is 0, the same as for the SD destination, so only the zero receive time
    // tells them apart. If the rule read the value first, that row would give "8000 MB SD".
    destination.receiveTime = c.destination == -2 ? 0 : 1;
    String line = cameraStorageLine(&c.storage, c.destination == -1 ? nullptr : &destination);
    EXPECT_STREQ(cString(line), c.line) << c.destination << " " << c.storage.sdFreeBytes;
  }
}

namespace {

// A slot announcing a stream address, as the slot handler stores it.
void announce(CameraSlot* slot, u16 ids, const char* address) {
  // The ids decide later whether this stream counts as belonging to the camera asked about.
  slot->senderIds = ids;
  size_t length = strlen(address);
  slot->streamUriOffset = 20;
  slot->streamUriLength = (u8)length;
  memcpy(slot->streamInformation.bytes + 20, address, length);
  // The writer position marks the end of the received message. Address A has 26 characters, so its
  // message ends at 46, and an offset beyond that points outside it.
  slot->streamInformation.copy.writer.position = (i64)(20 + length);
}

}  // namespace

TEST(CameraControls, TheSwitchTargetIsTheStreamAfterTheCurrentAndNeverAnAddressTheClientWouldRefuse) {
  const char* A = "rtsp://192.168.1.10:8554/a";
  const char* B = "rtsp://192.168.1.11/b";
  // The shift binds before the or, so these are 356 and 357: the same high byte, with low bytes
  // 100 and 101.
  const u16 camera = 1 << 8 | 100, other = 1 << 8 | 101;
  struct Case {
    const char* slots[3];
    u16 ids[3];
    u32 model;
    const char* current;
    const char* target;  // null: none
    u32 targetOnCamera, currentOnCamera;
  };
  // The search starts after the current stream and wraps around. A current address that no slot
  // holds leads to the first usable stream, and a lone stream that is already current gives no
  // target, though currentOnCamera is still reported.
  const Case cases[] = {
      {{A, B, nullptr}, {other, camera, 0}, 3, B, A, 0, 1},  // B current and last: back to A
      {{A, B, nullptr}, {other, camera, 0}, 3, A, B, 1, 0},
      {{A, B, nullptr}, {other, camera, 0}, 3, "", A, 0, 0},  // no current stream: the first
      {{A, B, nullptr}, {other, camera, 0}, 0, A, B, 0, 0},   // model 0 owns no slot
      {{A, nullptr, nullptr}, {camera, 0, 0}, 3, A, nullptr, 0, 1},
      {{nullptr, nullptr, nullptr}, {0, 0, 0}, 1, "", nullptr, 0, 0},
      {{"rtsp://x/", A, B}, {other, other, camera}, 3, "rtsp://elsewhere/", "rtsp://x/", 0, 0},
      // What the RTSP client would refuse is never offered.
      {{"file:///etc/passwd", A, nullptr}, {other, camera, 0}, 3, "", A, 1, 0},
      {{"rtsp:///nohost", "http://10.0.0.1/x", nullptr}, {other, camera, 0}, 3, "", nullptr, 0, 0},
      {{"rtsp://a b/", "rtsp://h/\x01", A}, {other, other, other}, 3, "", A, 0, 0},
  };
  for (const Case& c : cases) {
    CameraSlotTable table = {};
    for (u32 i = 0; i < 3; ++i) {
      if (c.slots[i]) announce(&table.slots[i], c.ids[i], c.slots[i]);
    }
    CameraSwitchTarget t = chooseCameraSwitchTarget(&table, camera, c.model, (const u8*)c.current,
                                                    (i64)strlen(c.current));
    std::string got((const char*)t.address, t.length);
    EXPECT_EQ(t.found, c.target ? 1u : 0u) << c.current << " -> " << got;
    if (c.target) {
      EXPECT_EQ(got, c.target);
    }
    EXPECT_EQ(t.targetOnCamera, c.targetOnCamera) << got;
    EXPECT_EQ(t.currentOnCamera, c.currentOnCamera) << c.current;
  }
  // A stored offset past the message is no address.
  CameraSlotTable table = {};
  announce(&table.slots[0], camera, A);
  // The message ends at 46, so an offset of 250 must be rejected although the address bytes
  // themselves are still in place.
  table.slots[0].streamUriOffset = 250;
  EXPECT_EQ(chooseCameraSwitchTarget(&table, camera, 3, nullptr, 0).found, 0u);
}

TEST(CameraControls, FpvMountingBandsCustomValuesAndGremsyVersionNotices) {
  // Options 0, 1 and 2 stand for -90, 0 and 613841, and everything else, NaN included, is option
  // 3. A distance of 0.001 is already outside. The last band is wider below: 613840.95 still
  // belongs to it.
  const std::pair<f64, u32> bands[] = {{-90, 0},     {-90.0005, 0}, {-90.001, 3},  {-89.999, 3}, {0, 1},
                                       {0.0009, 1},  {0.001, 3},    {613841, 2},   {613840.95, 2}, {613841.001, 3},
                                       {45, 3},      {NAN, 3}};
  for (const auto& b : bands) EXPECT_EQ(fpvOrientationOption(b.first), b.second) << b.first;
  // The columns are the chosen option, the second argument and the value. Only option 3 depends on
  // the second argument here: 0 gives -90.001 and the others 0.001, both just outside a band.
  const f64 values[][3] = {{0, 1, -90}, {1, 0, 0}, {2, 3, 613841}, {3, 0, -90.001}, {3, 1, 0.001}, {3, 2, 0.001},
                           {3, 3, 0.001}};
  for (const auto& v : values) EXPECT_EQ(fpvOrientationValue((u32)v[0], (u32)v[1]), v[2]) << v[0] << " " << v[1];
  // Each custom value reads back as "Custom".
  EXPECT_EQ(fpvOrientationOption(fpvOrientationValue(3, 0)), 3u);
  EXPECT_EQ(fpvOrientationOption(fpvOrientationValue(3, 1)), 3u);

  struct Notice {
    u16 camera, carried;
    const char* latest;
    GremsyNoticeKind kind;
  };
  // The latest version matters only when the camera's number is above the carried one. An older
  // camera gets the same notice with or without it.
  const Notice notices[] = {{3, 3, "", GremsyNoticeNone},          {2, 3, "", GremsyNoticeOlder},
                            {2, 3, "3.9.0", GremsyNoticeOlder},    {4, 3, "", GremsyNoticeNewerUnknown},
                            {4, 3, "3.9.0", GremsyNoticeNewerRelease}, {4, 3, "3.8.1", GremsyNoticeNewerCurrent}};
  for (const Notice& n : notices) {
    String latest = makeString(n.latest);
    EXPECT_EQ(gremsyVersionNotice(n.camera, n.carried, &latest), n.kind) << n.camera << " " << n.latest;
  }
}
