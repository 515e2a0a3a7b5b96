// RTP straight from GStreamer's rtph264pay into the RTP socket: with a
// 300-byte MTU every picture comes in FU-A fragments and the parameter sets
// aggregated; every packet counted, nothing dropped, every picture decoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspClient.h"
#include "Network/Address.h"
#include "Network/PeerProcess.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/Renderer.h"

TEST(RtpGstPeer, FragmentsAndAggregatesFromRtph264payDecode) {
  const int frames = 20;
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"gst", 642, 362, "ffmpeg", "-profile:v main -bf 0 -pix_fmt yuv420p", frames, 0}, path));

  Socket* rtp = (Socket*)calloc(1, sizeof(Socket));
  auto client = std::make_unique<RtspClient>();
  auto stream = std::make_unique<H264StreamState>();
  auto preferences = std::make_unique<Preferences>();
  auto uploads = std::make_unique<TextureUploadTable>();
  auto decoder = std::make_unique<H264Decoder>();
  createH264Decoder(decoder.get());
  const u8 loopback[4] = {127, 0, 0, 1};
  client->server = makeAddressRecord(AddressFamilyIpv4, loopback, 554);
  auto frame = [&] {
    receiveRtpPackets(rtp, client.get(), stream.get(), nullptr, nullptr, preferences.get(), 0, uploads.get(),
                      osMonotonicMicroseconds());
    // Pictures are also taken while units are fed; the record counts them all.
    while (processH264DecoderOutput(uploads.get())) {
      for (u64& word : uploads->occupied) word = 0;
      decoder->textureSlot = 0;
    }
  };
  for (int i = 0; i < 100 && rtp->stage < SocketStageServe; ++i) frame();
  ASSERT_NE(rtp->actualLocalPort, 0);

  PeerProcess gst;
  // Paced a little, so the socket's buffer never overflows on a loaded machine.
  ASSERT_TRUE(gst.start({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "h264parse", "!", "rtph264pay",
                         "config-interval=-1", "aggregate-mode=zero-latency", "mtu=300", "!", "identity",
                         "sleep-time=2000", "!", "udpsink", "host=127.0.0.1",
                         "port=" + std::to_string(rtp->actualLocalPort)}));
  i64 end = osMonotonicMicroseconds() + 60000000;
  while (decoder->pictures < (u64)frames && osMonotonicMicroseconds() < end) {
    frame();
    osSleepMilliseconds(5);
  }
  gst.stop();

  EXPECT_EQ(decoder->pictures, (u64)frames);
  EXPECT_GT(client->statistics.packets, frames * 3);  // fragments
  EXPECT_EQ(client->statistics.lost, 0);
  EXPECT_EQ(stream->droppedPayloads, 0u);
  EXPECT_EQ(stream->oversizeUnits, 0u);
  EXPECT_EQ(stream->width, 642u);
  EXPECT_EQ(stream->height, 362u);
  EXPECT_EQ(decoder->lastError.length, 0) << cString(decoder->lastError);

  ReceivedPacket packet;
  serviceSocket(&packet, rtp, 0, SocketModeUdp, 0, nullptr, nullptr);
  free(rtp);
  osDestroyH264Decoder(decoder->decoder);
  gH264Decoder = nullptr;
}
