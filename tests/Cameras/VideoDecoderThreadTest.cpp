// The decoder on a thread of its own, as the program runs it: the window
// thread hands each frame's units over and takes the newest picture; every
// picture is ffmpeg's, and each one the decoder finishes is shown or counted
// as replaced by a newer one, also across a stream's end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Network/PeerProcess.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

using Units = std::vector<std::vector<u8>>;

// The units a window thread hands over in one frame: one picture's, with the
// parameter sets and other units before its first slice.
std::vector<Units> pictureGroups(const Units& units) {
  std::vector<Units> groups;
  bool sliceSeen = false;
  for (const std::vector<u8>& unit : units) {
    size_t at = unit[2] == 1 ? 3 : 4;
    u8 type = unit[at] & 31;
    bool slice = type == 1 || type == 5;
    bool firstSlice = slice && unit.size() > at + 1 && (unit[at + 1] & 0x80);
    if (groups.empty() || (sliceSeen && (!slice || firstSlice))) {
      groups.emplace_back();
      sliceSeen = false;
    }
    groups.back().push_back(unit);
    sliceSeen = sliceSeen || slice;
  }
  return groups;
}

struct ThreadedDecoder {
  std::unique_ptr<H264Decoder> record = std::make_unique<H264Decoder>();
  std::unique_ptr<H264StreamState> stream = std::make_unique<H264StreamState>();
  std::unique_ptr<TextureUploadTable> uploads = std::make_unique<TextureUploadTable>();
  std::atomic<bool> stop{false};
  std::thread thread;
  u64 shown = 0;

  ThreadedDecoder() { createH264Decoder(record.get(), H264DecodeOnItsThread); }
  ~ThreadedDecoder() {
    stop.store(true);
    osRingBell(&h264DecoderBell);
    if (thread.joinable()) thread.join();
    osDestroyH264Decoder(record->decoder);
    gH264Decoder = nullptr;
  }
  // The decoder's thread as the program runs it, but stopped by the test.
  void startThread() {
    thread = std::thread([this] {
      while (!stop.load()) {
        u32 seen = osBellRings(&h264DecoderBell);
        if (!serveH264Decoder(record.get())) osWaitForBell(&h264DecoderBell, seen, 1000);
      }
    });
  }
  void give(const Units& units) {
    for (const std::vector<u8>& unit : units) {
      handleH264Unit(Span{(u8*)unit.data(), (i64)unit.size()}, stream.get(), uploads.get());
    }
  }
  // The frame's take; the renderer's freeing of released slots is done here.
  bool take() {
    if (!processH264DecoderOutput(uploads.get())) return false;
    shown += 1;
    for (u64& word : uploads->occupied) word = 0;
    record->textureSlot = 0;
    return true;
  }
  std::string picture() const {
    return std::string((const char*)record->frame, (size_t)record->width * record->height * 3 / 2);
  }
};

class H264DecoderThread : public testing::TestWithParam<PeerStream> {};

TEST_P(H264DecoderThread, PicturesAreFfmpegsAndEachIsShownOrCountedAsReplaced) {
  const PeerStream& s = GetParam();
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream(s, path)) << s.name;
  std::string reference = peerNv12Frames(path, folder.path);
  size_t frameSize = (size_t)s.width * s.height * 3 / 2;
  ASSERT_EQ(reference.size(), frameSize * s.frames) << s.name;

  ThreadedDecoder d;
  d.startThread();
  auto check = [&] {
    ASSERT_GE(d.record->pictures, 1u);
    ASSERT_LE(d.record->pictures, (u64)s.frames);
    EXPECT_TRUE(d.picture() == reference.substr((size_t)(d.record->pictures - 1) * frameSize, frameSize))
        << s.name << " picture " << d.record->pictures;
  };
  // A frame a picture's units, a few milliseconds apart: some pictures are
  // done by the next frame, some are not yet, some have a newer one behind.
  for (const Units& group : pictureGroups(splitAnnexB(readWholeFile(path)))) {
    d.give(group);
    if (d.take()) check();
    osSleepMilliseconds(2);
  }
  endH264Stream(d.uploads.get());
  i64 end = osMonotonicMicroseconds() + 60000000;
  while (d.record->pictures < (u64)s.frames && osMonotonicMicroseconds() < end) {
    if (d.take()) check();
    osSleepMilliseconds(2);
  }
  EXPECT_EQ(d.record->pictures, (u64)s.frames) << s.name;
  EXPECT_EQ(d.shown + d.record->replacedPictures, d.record->pictures) << s.name;
  EXPECT_TRUE(d.picture() == reference.substr((size_t)(s.frames - 1) * frameSize, frameSize)) << s.name;
  EXPECT_EQ(__atomic_load_n(&d.record->droppedUnits, __ATOMIC_RELAXED), 0u);
  EXPECT_EQ(d.record->lastError.length, 0) << cString(d.record->lastError);
}

const PeerStream threadStreams[] = {
    {"four slices a picture", 1280, 720, "x264", "--slices 4 --bframes 0", 8, 0},
    {"B-frames", 642, 362, "x264", "--bframes 3 --b-adapt 0", 12, 2},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264DecoderThread, testing::ValuesIn(threadStreams),
                         [](const testing::TestParamInfo<PeerStream>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) name += isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

// The decoding side served here, on the test's thread, step by step.
TEST(H264DecoderThreadSteps, ThePictureUnitsGoInTogetherAndANewerPictureReplacesOneNotTaken) {
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  const PeerStream s = {"four slices", 640, 352, "x264", "--slices 4 --bframes 0", 4, 0};
  ASSERT_TRUE(makePeerStream(s, path));
  std::string reference = peerNv12Frames(path, folder.path);
  size_t frameSize = (size_t)s.width * s.height * 3 / 2;
  ASSERT_EQ(reference.size(), frameSize * s.frames);
  std::vector<Units> groups = pictureGroups(splitAnnexB(readWholeFile(path)));
  ASSERT_EQ(groups.size(), (size_t)s.frames);
  ASSERT_GE(groups[0].size(), 6u);  // the parameter sets and four slices

  ThreadedDecoder d;
  // The window thread never makes the decoder: the first unit on the
  // decoding side does.
  d.give(groups[0]);
  EXPECT_FALSE(d.take());
  EXPECT_EQ(d.record->decoder, nullptr);
  ASSERT_EQ(serveH264Decoder(d.record.get()), 1);
  ASSERT_NE(d.record->decoder, nullptr) << cString(d.record->lastError);
  // One feed for the picture's units: a take that gives the picture and one
  // that finds none, where a feed a unit would have asked after each.
  EXPECT_EQ(osH264PictureQueries(d.record->decoder), 2u);
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 1u);
  EXPECT_TRUE(d.picture() == reference.substr(0, frameSize));

  // Two pictures done before the frame's take: the newer is shown, the other
  // counted.
  d.give(groups[1]);
  d.give(groups[2]);
  EXPECT_EQ(serveH264Decoder(d.record.get()), 1);
  EXPECT_EQ(serveH264Decoder(d.record.get()), 0);
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 3u);
  EXPECT_EQ(d.record->replacedPictures, 1u);
  EXPECT_TRUE(d.picture() == reference.substr(2 * frameSize, frameSize));
  EXPECT_FALSE(d.take());
  d.give(groups[3]);
  serveH264Decoder(d.record.get());
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 4u);
  EXPECT_EQ(d.record->replacedPictures, 1u);
  EXPECT_EQ(d.shown, 3u);
}

// What the decoding side cannot do reaches the Main Screen's line through
// the frame's take.
TEST(H264DecoderThreadSteps, ARefusedPictureGivesItsLineAtTheTake) {
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"4:2:2", 642, 362, "x264", "--output-csp i422 --profile high422", 2, 0}, path));
  ThreadedDecoder d;
  d.give(splitAnnexB(readWholeFile(path)));
  endH264Stream(d.uploads.get());
  EXPECT_EQ(serveH264Decoder(d.record.get()), 1);
  EXPECT_EQ(d.record->lastError.length, 0);
  EXPECT_FALSE(d.take());
  EXPECT_STREQ(cString(d.record->lastError), "Decoded pictures in yuv422p can't be shown: only 8-bit 4:2:0 is");
  EXPECT_EQ(d.record->pictures, 0u);
  EXPECT_EQ(d.record->textureSlot, 0u);
}

// A stream's end that finds the ring full is kept and goes in before any
// later unit; the pictures held back for reordering then come out, the last
// one shown, and the next stream decodes from its first picture.
TEST(H264DecoderThreadSteps, AStreamsEndThatFindsTheRingFullGoesInBeforeTheNextUnit) {
  TemporaryFolder folder{"video"};
  std::string first = folder.path + "/first.264", second = folder.path + "/second.264";
  const PeerStream a = {"B-frames", 320, 240, "x264", "--bframes 3 --b-adapt 0", 12, 2};
  const PeerStream b = {"baseline", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 5, 0};
  ASSERT_TRUE(makePeerStream(a, first));
  ASSERT_TRUE(makePeerStream(b, second));
  size_t frameSize = 320 * 240 * 3 / 2;
  std::string lastOfA = peerNv12Frames(first, folder.path).substr(11 * frameSize, frameSize);
  std::string lastOfB = peerNv12Frames(second, folder.path).substr(4 * frameSize, frameSize);

  ThreadedDecoder d;
  d.give(splitAnnexB(readWholeFile(first)));
  // Access unit delimiters, which make no picture, until one finds no room
  // and none is left: each takes 16 bytes of the ring, so a longer one first
  // where a multiple of 16 would leave 8.
  const std::vector<u8> delimiter = {0, 0, 0, 1, 0x09, 0xF0};
  if ((H264UnitRingCapacity - recordRingBytesUsed(&d.record->units)) % 16 == 8) {
    d.give({{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 0}});
  }
  for (u32 i = 0; i < H264UnitRingCapacity && d.record->droppedUnits == 0; ++i) d.give({delimiter});
  ASSERT_EQ(d.record->droppedUnits, 1u);
  ASSERT_EQ(recordRingBytesUsed(&d.record->units), (u32)H264UnitRingCapacity);
  endH264Stream(d.uploads.get());
  EXPECT_EQ(d.record->endPending, 1u);
  d.give({delimiter});
  EXPECT_EQ(d.record->droppedUnits, 2u);  // the next stream's: not before the end

  serveH264Decoder(d.record.get());
  // The take hands the end over, then shows the newest picture.
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 10u);
  EXPECT_EQ(d.record->endPending, 0u);
  u32 kind = 0, length = 1;
  ASSERT_TRUE(peekRingRecord(&d.record->units, &kind, &length));
  EXPECT_EQ(length, 0u);
  serveH264Decoder(d.record.get());
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 12u);
  EXPECT_TRUE(d.picture() == lastOfA);

  d.give(splitAnnexB(readWholeFile(second)));
  endH264Stream(d.uploads.get());
  processH264DecoderOutput(d.uploads.get());
  serveH264Decoder(d.record.get());
  ASSERT_TRUE(d.take());
  EXPECT_EQ(d.record->pictures, 17u);
  EXPECT_TRUE(d.picture() == lastOfB);
  EXPECT_EQ(d.shown + d.record->replacedPictures, 17u);
  EXPECT_EQ(d.record->lastError.length, 0) << cString(d.record->lastError);
}

}  // namespace
