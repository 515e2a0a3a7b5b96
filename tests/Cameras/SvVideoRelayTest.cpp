// The SV video stream behind a relaying station on loopback: the relaying
// side announces its key on the video channel, the stream's hello keys the
// peer, and the sealed status text and H.264 reach the stream in order and
// make pictures. Once keyed, a plain payload from the same address is refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Cameras/H264Decoder.h"
#include "Cameras/H264StreamPeers.h"
#include "Cameras/RtspClient.h"
#include "Cameras/SvVideoStream.h"
#include "DroneLink/DroneLinkUpdate.h"
#include "DroneLink/DroneTestSupport.h"
#include "Foundation/DateTime.h"
#include "Network/Address.h"
#include "Network/PeerProcess.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "Foundation/MathConstants.h"

namespace {

using Bytes = std::vector<u8>;

struct RelayedSvRig {
  // 0 the stream's SV socket, 1 its own relay video port, 2 the relaying
  // station's video port.
  Socket* sockets = (Socket*)calloc(3, sizeof(Socket));
  std::unique_ptr<RelayState> relay = std::make_unique<RelayState>();
  std::unique_ptr<RelayClient> listener = std::make_unique<RelayClient>();
  std::unique_ptr<Preferences> relaying = std::make_unique<Preferences>();
  std::unique_ptr<Preferences> preferences = std::make_unique<Preferences>();
  std::unique_ptr<SvVideoStream> sv = std::make_unique<SvVideoStream>();
  std::unique_ptr<H264StreamState> stream = std::make_unique<H264StreamState>();
  std::unique_ptr<TextureUploadTable> uploads = std::make_unique<TextureUploadTable>();
  std::unique_ptr<H264Decoder> decoder = std::make_unique<H264Decoder>();
  u64 pictures = 0;

  RelayedSvRig() {
    EXPECT_TRUE(initRelayState(relay.get()));
    String name = makeString("Listener");
    EXPECT_TRUE(initRelayClient(listener.get(), &name));
    createH264Decoder(decoder.get());
    preferences->videoStream.protocol = VideoStreamSv;
  }
  ~RelayedSvRig() {
    preferences->videoStream.protocol = VideoStreamNone;
    relayingFrame();
    frame();
    ReceivedPacket packet;
    for (int i = 0; i < 3; ++i) serviceSocket(&packet, sockets + i, 0, SocketModeUdp, 0, nullptr, nullptr);
    free(sockets);
    osDestroyH264Decoder(decoder->decoder);
    gH264Decoder = nullptr;
  }
  Socket* station() { return sockets + 2; }
  RelayPeer* peer() { return relay->peerCount ? &relay->peers[0] : nullptr; }

  // The relaying station: its video port's datagrams to the peer handling,
  // the key announcements, and whatever was queued sent.
  void relayingFrame() {
    i64 now = getMicrosecondsSinceStart();
    for (;;) {
      ReceivedPacket packet;
      serviceSocket(&packet, station(), AddressFamilyIpv4, SocketModeUdp, 0, &relaying->relayNetworkInterface,
                    nullptr);
      if (!packet.received) break;
      RelayPeerPacket opened;
      openRelayPeerPacket(&opened, &packet, 1, relay.get(), relaying.get(), now);
    }
    updateRelayPeerStatistics(relay.get(), station(), 1, relaying.get(), now);
  }
  void frame() {
    controlSvVideoStream(sockets, sockets + 1, nullptr, listener.get(), sv.get(), stream.get(), preferences.get(), 0,
                         uploads.get(), nullptr);
    if (processH264DecoderOutput(uploads.get())) pictures += 1;
    for (u64& word : uploads->occupied) word = 0;
    decoder->textureSlot = 0;
  }
  void forward(const Bytes& payload) {
    ByteWriter w = makeByteWriter((void*)payload.data(), (i64)payload.size());
    w.position = (i64)payload.size();
    forwardToRelayPeers(relay.get(), station(), 1, relaying.get(), &w);
  }
  template <typename Condition>
  bool runUntil(Condition done, double seconds) {
    i64 end = osMonotonicMicroseconds() + (i64)(seconds * 1e6);
    while (osMonotonicMicroseconds() < end) {
      relayingFrame();
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  }
  // Aims the stream at the station's bound port on 127.0.0.1 and runs until
  // the station has keyed the stream as its peer.
  bool keyedThroughTheStation() {
    relayingFrame();  // binds the station's port
    if (station()->actualLocalPort == 0) return false;
    const u8 loopback[4] = {127, 0, 0, 1};
    preferences->videoStream.serverAddress =
        makeAddressRecord(AddressFamilyIpv4, loopback, station()->actualLocalPort);
    return runUntil([&] { return peer() && peer()->keys.send.cipher.roundCount != 0; }, 30);
  }
};

Bytes textPayload(u8 kind, const std::string& text) {
  Bytes p(1 + text.size());
  p[0] = kind;
  memcpy(p.data() + 1, text.data(), text.size());
  return p;
}

}  // namespace

TEST(SvVideoRelay, SealedVideoFromARelayingStationMakesPictures) {
  TemporaryFolder folder{"video"};
  std::string path = folder.path + "/stream.264";
  ASSERT_TRUE(makePeerStream({"relayed", 320, 240, "ffmpeg", "-profile:v baseline -pix_fmt yuv420p", 10, 0}, path));
  std::vector<std::vector<u8>> units = splitAnnexB(readWholeFile(path));
  ASSERT_FALSE(units.empty());

  RelayedSvRig rig;
  // The stream's request makes it a peer; the station announces its key on
  // the channel; the stream's hello keys the peer for sealing.
  ASSERT_TRUE(rig.keyedThroughTheStation()) << "the peer was never keyed";
  EXPECT_NE(rig.listener->keys.receive.cipher.roundCount, 0);
  // The sharing screen's choice: this peer gets the video.
  rig.peer()->share[1] = 1;

  rig.forward(textPayload(RelayVideoStatusText, "Camera 2 ready"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.sv->senderText.length != 0; }, 30));
  EXPECT_STREQ(cString(rig.sv->senderText), "Camera 2 ready");
  EXPECT_STREQ(cString(rig.sv->status), "Relaying app says: Camera 2 ready");
  EXPECT_NE(rig.listener->lastDelivery[1], 0);

  // The H.264, a few payloads a frame so the send ring never fills.
  u16 sequence = 40000;
  i64 sent = 0;
  std::vector<Bytes> payloads;
  for (const auto& unit : units) {
    for (const Bytes& piece : packetiseUnit(unit, 1400)) {
      payloads.push_back(svH264Payload(sequence, piece));
      sequence++;
    }
  }
  size_t next = 0;
  bool done = rig.runUntil(
      [&] {
        for (int i = 0; i < 4 && next < payloads.size(); ++i, ++next, ++sent) rig.forward(payloads[next]);
        return next == payloads.size() && rig.sv->statistics.packets == sent && rig.decoder->pictures >= 10;
      },
      60);
  EXPECT_TRUE(done) << rig.sv->statistics.packets << " of " << sent << " payloads, " << rig.decoder->pictures
                    << " pictures";
  EXPECT_EQ(rig.sv->statistics.lost, 0);
  EXPECT_EQ(rig.stream->width, 320u);
  EXPECT_EQ(rig.stream->height, 240u);
  EXPECT_EQ(rig.decoder->lastError.length, 0) << cString(rig.decoder->lastError);
  EXPECT_EQ(rig.listener->lastAccepted[1], (u64)sent + 1);  // the text, then every payload, in order

  // Once keyed, a plain datagram from the station's address is refused.
  u32 rejected = rig.listener->rejected;
  AddressRecord stream = rig.peer()->address;
  stream.port = rig.peer()->port[1];
  ByteWriter* w = allocSendSlot(stream, rig.station());
  ASSERT_NE(w, nullptr);
  Bytes forged = textPayload(RelayVideoStatusText, "Forged");
  writeBytes(forged.data(), (i64)forged.size(), w);
  EXPECT_TRUE(rig.runUntil([&] { return rig.listener->rejected > rejected; }, 30));
  EXPECT_STREQ(cString(rig.sv->senderText), "Camera 2 ready");
}

// The address a relaying station's video stream announces reaches the
// camera drivers through the drone link: the known fixed FPV camera's
// field of view and orientation follow it, as they do the RTSP setting.
TEST(SvVideoRelay, TheAnnouncedAddressReachesTheCameraDrivers) {
  RelayedSvRig rig;
  ASSERT_TRUE(rig.keyedThroughTheStation()) << "the peer was never keyed";
  rig.peer()->share[1] = 1;

  HeapRecord<Drone> drone;
  HeapRecord<DroneLinkState> link;
  HeapRecord<Socket> droneSocket, cameraSocket;
  HeapRecord<KeyboardState> keys;
  GamePadState previous = {}, controller = {};
  auto linkFrame = [&] {
    updateDroneLink(0, droneSocket.get(), cameraSocket.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    LngLat{}, nullptr, nullptr, nullptr, nullptr, nullptr, rig.preferences.get(), nullptr, link.get(),
                    drone.get(), nullptr, nullptr, &previous, &controller, keys.get(), osMonotonicMicroseconds(),
                    UnixEpochMsSince1601, &rig.sv->senderUrl);
  };
  for (const char* url : {"rtsp://192.168.144.200:554/stream0", "rtsp://192.168.144.201:554/stream0"}) {
    SCOPED_TRACE(url);
    rig.forward(textPayload(RelayVideoUrl, url));
    ASSERT_TRUE(rig.runUntil([&] { return std::string(cString(rig.sv->senderUrl)) == url; }, 30));
    drone->gimbal.fixedOrientationValid = 0;
    linkFrame();
    bool known = std::string(url).find(".200:") != std::string::npos;
    EXPECT_EQ(drone->cameraStatus[2].fixedMount, known ? 1 : 0);
    EXPECT_EQ(drone->gimbal.fixedOrientationValid, known ? 1u : 0u);
    if (known) {
      EXPECT_NEAR(drone->cameraStatus[2].horizontalTangent, std::tan(46.85 * Pi / 180), 1e-9);
    }
  }
  for (Socket* s : {droneSocket.get(), cameraSocket.get()}) {
    if (s->initialised) closeSocket(s);
  }
}
