#pragma once
// The maker's own video stream: UDP payloads from an SV video server (a
// drone's video source, or another ground station relaying its video) that
// carry the sender's status text, its RTSP URL, or RTP-packetised H.264.
#include "Cameras/H264Depacketizer.h"
#include "Cameras/RtpReceive.h"
#include "Cameras/VideoReceiveStatistics.h"

struct Socket;
struct RelayState;
struct RelayClient;
struct Preferences;
struct TextureUploadTable;
struct FlightLogger;

enum { SvUrlRecordCapacity = 257, SvRequestIntervalMicroseconds = 1000000 };

struct SvVideoStream {
  String status;
  VideoReceiveStatistics statistics;
  i64 lastRequestTime;
  i64 lastTextTime;
  VideoSequence sequence;  // of the H.264 payloads
  String senderText;
  String senderUrl;
  i32 urlRecordLength;
  u8 urlRecord[SvUrlRecordCapacity];  // stream index, then the URL text
  PendingLogEntry pendingUrlRecord;
};

// One payload as it arrived (kind byte first); packet bytes may be written
// over: an H.264 unit gets its start code in a copy with room before it.
void handleSvVideoPayload(SvVideoStream* sv, const u8* payload, i64 length, H264StreamState* stream,
                          Socket* relayVideoSocket, RelayState* relay, Preferences* preferences, i32 streamIndex,
                          TextureUploadTable* uploads, FlightLogger* logger, i64 now);

// The relay video port of stream n (32423 + n), shared by both video inputs:
// every datagram goes to the relay's peer handling on channel n + 1.
void serviceRelayVideoPort(Socket* relayVideoSocket, RelayState* relay, Preferences* preferences, i32 streamIndex,
                           i64 now);

void controlSvVideoStream(Socket* svSocket, Socket* relayVideoSocket, RelayState* relay, RelayClient* svRelay,
                          SvVideoStream* sv, H264StreamState* stream, Preferences* preferences, i32 streamIndex,
                          TextureUploadTable* uploads, FlightLogger* logger);
