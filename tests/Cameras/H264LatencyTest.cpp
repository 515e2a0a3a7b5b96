// Latency counted in frames: the packets of one baseline picture arrive in a
// frame, and the picture is uploaded in that frame or the next, never later,
// with one picture drained a frame as the application drains them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspClient.h"
#include "Cameras/SvVideoStream.h"
#include "Network/PeerProcess.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/Renderer.h"

TEST(H264Latency, BaselinePictureIsUploadedInItsFrameOrTheNext) {
  const int pictures = 20;
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"latency", 642, 362, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", pictures, 0},
                             path));
  // Each picture's units: whatever precedes a slice (SPS, PPS, SEI) with it.
  std::vector<std::vector<std::vector<u8>>> frames(1);
  for (const std::vector<u8>& unit : splitAnnexB(readWholeFile(path))) {
    u8 type = unit[unit[2] == 1 ? 3 : 4] & 31;
    frames.back().push_back(unit);
    if (type == 1 || type == 5) frames.emplace_back();
  }
  frames.pop_back();
  ASSERT_EQ((int)frames.size(), pictures);

  auto sv = std::make_unique<SvVideoStream>();
  auto stream = std::make_unique<H264StreamState>();
  auto preferences = std::make_unique<Preferences>();
  auto uploads = std::make_unique<TextureUploadTable>();
  auto decoder = std::make_unique<H264Decoder>();
  createH264Decoder(decoder.get());
  u16 sequence = 1;
  int uploaded = 0;
  for (int k = 0; k <= pictures; ++k) {
    // Frame k: picture k's packets arrive, then the frame's one drain.
    if (k < pictures) {
      for (const std::vector<u8>& unit : frames[(size_t)k]) {
        for (const std::vector<u8>& piece : packetiseUnit(unit, 1400)) {
          std::vector<u8> payload = svH264Payload(sequence, piece);
          handleSvVideoPayload(sv.get(), payload.data(), (i64)payload.size(), stream.get(), nullptr, nullptr,
                               preferences.get(), 0, uploads.get(), nullptr, 1000 * (k + 1));
          sequence++;
        }
      }
    }
    if (processH264DecoderOutput(uploads.get())) uploaded += 1;
    for (u64& word : uploads->occupied) word = 0;
    decoder->textureSlot = 0;
    // Picture k - 1 is up by the end of frame k, and none comes early.
    EXPECT_GE(uploaded, k) << "frame " << k;
    EXPECT_LE(uploaded, k + 1) << "frame " << k;
  }
  EXPECT_EQ(uploaded, pictures);
  EXPECT_EQ(decoder->lastError.length, 0) << cString(decoder->lastError);
  osDestroyH264Decoder(decoder->decoder);
  gH264Decoder = nullptr;
}
