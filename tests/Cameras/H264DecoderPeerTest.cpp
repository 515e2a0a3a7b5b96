// Streams from ffmpeg and x264 through our SPS check and the system decoder:
// sizes as ffprobe reads them, every picture byte-equal to ffmpeg's NV12.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Network/PeerProcess.h"
#include "OsLayer/OsLayer.h"
#include "SourceCommon/Renderer/Renderer.h"

namespace {

struct DecoderFixture {
  std::unique_ptr<H264Decoder> record = std::make_unique<H264Decoder>();
  std::unique_ptr<H264StreamState> state = std::make_unique<H264StreamState>();
  std::unique_ptr<TextureUploadTable> uploads = std::make_unique<TextureUploadTable>();
  std::vector<std::string> pictures;

  DecoderFixture() { createH264Decoder(record.get()); }
  ~DecoderFixture() {
    osDestroyH264Decoder(record->decoder);
    gH264Decoder = nullptr;
  }
  void take() {
    while (processH264DecoderOutput(uploads.get())) {
      pictures.emplace_back((const char*)record->frame, (size_t)record->width * record->height * 3 / 2);
      // The renderer frees released slots; here the table is emptied by hand.
      for (u64& word : uploads->occupied) word = 0;
      record->textureSlot = 0;
    }
  }
  void feed(const std::vector<std::vector<u8>>& units) {
    for (std::vector<u8> unit : units) {
      handleH264Unit(Span{unit.data(), (i64)unit.size()}, state.get(), uploads.get());
      take();
    }
  }
};

}  // namespace

class H264DecoderPeer : public testing::TestWithParam<PeerStream> {};

TEST_P(H264DecoderPeer, DecodesAsFfmpegDecodes) {
  const PeerStream& s = GetParam();
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream(s, path)) << s.name;
  std::vector<int> probed = probeSizes(path);
  ASSERT_EQ(probed.size(), 4u) << s.name;
  std::string reference = peerNv12Frames(path, folder.path);
  size_t frameSize = (size_t)s.width * s.height * 3 / 2;
  ASSERT_EQ(reference.size(), frameSize * s.frames) << s.name;

  DecoderFixture d;
  d.feed(splitAnnexB(readWholeFile(path)));
  EXPECT_EQ(d.record->lastError.length, 0) << s.name << ": " << cString(d.record->lastError);
  EXPECT_EQ((int)d.state->width, probed[0]) << s.name;
  EXPECT_EQ((int)d.state->height, probed[1]) << s.name;
  // ffprobe gives the displayed size as its coded size too; the SPS codes
  // whole macroblocks.
  EXPECT_EQ((int)d.state->codedWidth, (probed[0] + 15) / 16 * 16) << s.name;
  EXPECT_EQ((int)d.state->codedHeight, (probed[1] + 15) / 16 * 16) << s.name;
  EXPECT_EQ(d.record->stride, d.state->codedWidth) << s.name;
  // Low delay: without reordering every picture is out by its last unit.
  EXPECT_EQ((int)d.pictures.size(), s.frames - s.held) << s.name;
  for (size_t i = 0; i < d.pictures.size() && i < (size_t)s.frames; ++i) {
    EXPECT_TRUE(d.pictures[i] == reference.substr(i * frameSize, frameSize)) << s.name << " picture " << i;
  }
}

// At the stream's end (or a switch to another) the pictures the decoder held
// back come out too, the last of them shown, and the next stream decodes
// from its first picture.
TEST_P(H264DecoderPeer, TheEndOfAStreamGivesEveryPicture) {
  const PeerStream& s = GetParam();
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream(s, path)) << s.name;
  std::string reference = peerNv12Frames(path, folder.path);
  size_t frameSize = (size_t)s.width * s.height * 3 / 2;
  std::string last = reference.substr((size_t)(s.frames - 1) * frameSize, frameSize);
  std::vector<std::vector<u8>> units = splitAnnexB(readWholeFile(path));
  DecoderFixture d;
  for (u64 stream = 1; stream <= 2; ++stream) {
    d.feed(units);
    endH264Stream(d.uploads.get());
    EXPECT_EQ(d.record->pictures, stream * (u64)s.frames) << s.name << " stream " << stream;
    if (s.held) {
      EXPECT_NE(d.record->textureSlot, 0u) << s.name << ": the last picture is shown";
    }
    EXPECT_TRUE(std::string((const char*)d.record->frame, frameSize) == last) << s.name << " stream " << stream;
    d.take();
  }
  // Ending a stream that holds nothing more takes nothing.
  endH264Stream(d.uploads.get());
  EXPECT_EQ(d.record->pictures, 2 * (u64)s.frames);
}

const PeerStream peerStreams[] = {
    {"baseline 1280x720", 1280, 720, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 6, 0},
    {"main 1920x1080", 1920, 1080, "ffmpeg", "-profile:v main -pix_fmt yuv420p", 4, 2},
    {"high 1366x768", 1366, 768, "x264", "--profile high", 6, 2},
    {"high 642x362", 642, 362, "x264", "--profile high", 8, 2},
    {"four slices a picture", 1280, 720, "x264", "--slices 4 --bframes 0", 4, 0},
    {"B-frames", 642, 362, "x264", "--bframes 3 --b-adapt 0", 12, 2},
    {"JVT quantiser matrices", 642, 362, "x264", "--cqm jvt", 6, 2},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264DecoderPeer, testing::ValuesIn(peerStreams),
                         [](const testing::TestParamInfo<PeerStream>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) name += isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

TEST(H264DecoderRefusal, FourTwoTwoIsRefusedClearly) {
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"4:2:2", 642, 362, "x264", "--output-csp i422 --profile high422", 4, 0}, path));
  DecoderFixture d;
  d.feed(splitAnnexB(readWholeFile(path)));
  EXPECT_TRUE(d.pictures.empty());
  EXPECT_EQ(d.record->textureSlot, 0u);
  EXPECT_STREQ(cString(d.record->lastError), "Decoded pictures in yuv422p can't be shown: only 8-bit 4:2:0 is");
  // The SPS still gives the stream's size.
  EXPECT_EQ(d.state->width, 642u);
  EXPECT_EQ(d.state->height, 362u);
}
