#pragma once
// The RTSP client's records and sockets for the loopback tests, run frame by
// frame on a clock the tests can move.
#include <stdlib.h>

#include <memory>

#include "Cameras/H264Decoder.h"
#include "Cameras/RtspClient.h"
#include "Foundation/DateTime.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "OsLayer/OsLayer.h"
#include "Platform/Preferences.h"
#include "SourceCommon/Renderer/Renderer.h"

inline i64 clockOffset = 0;
inline i64 movedClock() { return getMicrosecondsSinceStart() + clockOffset; }

struct RtspRig {
  Socket* sockets = (Socket*)calloc(4, sizeof(Socket));
  Socket* rtsp = sockets;
  Socket* rtp = sockets + 1;
  Socket* rtcp = sockets + 2;
  Socket* relay = sockets + 3;
  std::unique_ptr<RtspClient> client = std::make_unique<RtspClient>();
  std::unique_ptr<H264StreamState> stream = std::make_unique<H264StreamState>();
  std::unique_ptr<Preferences> preferences = std::make_unique<Preferences>();
  std::unique_ptr<TextureUploadTable> uploads = std::make_unique<TextureUploadTable>();
  std::unique_ptr<H264Decoder> decoder = std::make_unique<H264Decoder>();
  u64 slotsUsed = 0;
  bool sawTornDown = false;

  RtspRig() {
    clockOffset = 0;
    programClock = movedClock;
    createH264Decoder(decoder.get());
  }
  ~RtspRig() {
    preferences->videoStream.protocol = VideoStreamNone;
    for (int i = 0; i < 3; ++i) frame();
    ReceivedPacket packet;
    for (int i = 0; i < 4; ++i) serviceSocket(&packet, sockets + i, 0, SocketModeUdp, 0, nullptr, nullptr);
    free(sockets);
    osDestroyH264Decoder(decoder->decoder);
    gH264Decoder = nullptr;
    programClock = getMicrosecondsSinceStart;
  }
  void frame() {
    controlRtspVideoStream(rtsp, rtp, rtcp, relay, nullptr, client.get(), stream.get(), preferences.get(), 0,
                           uploads.get(), nullptr);
    if (processH264DecoderOutput(uploads.get())) slotsUsed += 1;
    if (client->state == RtspTornDown) sawTornDown = true;
    // The renderer frees released slots; here all are freed each frame.
    for (u64& word : uploads->occupied) word = 0;
    decoder->textureSlot = 0;
  }
  // Runs frames (about 200 a second) until the condition holds; false after
  // the deadline.
  template <typename Condition>
  bool runUntil(Condition done, double seconds) {
    i64 end = osMonotonicMicroseconds() + (i64)(seconds * 1e6);
    while (osMonotonicMicroseconds() < end) {
      frame();
      if (done()) return true;
      osSleepMilliseconds(5);
    }
    return false;
  }
};

