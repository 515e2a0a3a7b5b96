#pragma once
// Live video from an RTSP/1.0 server: DESCRIBE, SETUP, PLAY and TEARDOWN as a
// state machine driven once a frame, RTP and RTCP received on a port pair,
// H.264 handed to the depacketiser and decoder, and a one-line status.
#include "Cameras/H264Depacketizer.h"
#include "Cameras/RtpReceive.h"
#include "Cameras/VideoReceiveStatistics.h"
#include "Foundation/AddressRecord.h"
#include "Platform/ConnectionSettings.h"

struct Socket;
struct RelayState;
struct Preferences;
struct TextureUploadTable;
struct FlightLogger;

// Payload kinds on the relay video channel, the first byte of a payload.
enum RelayVideoKind : u8 {
  RelayVideoStatusText = 0xB7,
  RelayVideoH264 = 219,
  RelayVideoUrl = 220,
};

enum {
  RelayVideoPortBase = 32423,
  RelayVideoPayloadLimit = 300,
  RtspRequestIntervalMicroseconds = 3000000,
  RtspSilenceMicroseconds = 10000000,
  RtspTeardownWaitMicroseconds = 1000000,
  RtspSetupReplyWaitMicroseconds = 5000000,
  RtspRequestCapacity = 6000,
  // Replies read from a TCP stream wait here until whole; a DESCRIBE with
  // its SDP is a few hundred bytes.
  RtspReplyCapacity = 16384,
};

enum RtspClientState : u32 {
  RtspIdle = 0,
  RtspDescribing = 1,
  RtspSettingUp = 2,
  RtspSetUp = 3,
  RtspStartingPlay = 4,
  RtspPlaying = 5,
  RtspTearingDown = 6,
  RtspAwaitingTeardown = 7,
  RtspTornDown = 8,
};

enum RtspRequestKind : u32 {
  RtspDescribe = 0,
  RtspSetup = 1,
  RtspPlay = 2,
  RtspTeardown = 3,
};

// A TCP stream cut into replies: a reply is whole at its empty line plus its
// Content-Length.
struct RtspReplyBuffer {
  i32 length;
  i32 taken;          // bytes of the reply handed out last, dropped on the next take
  u32 droppedBytes;   // replies too long to hold, dropped
  u8 data[RtspReplyCapacity];
};

struct RtspClient {
  String status;
  VideoReceiveStatistics statistics;
  String url;
  AddressRecord server;
  u32 transport;  // 1 TCP (rtsp), 0 UDP (rtspu)
  u32 state;
  i32 cseq;
  i32 teardownCseq;
  u16 serverRtpPort;
  u16 serverRtcpPort;
  VideoSequence rtpSequence;  // of the totals
  i64 lastRequestTime;        // 0 forces the next request at once
  String sessionId;
  String contentBase;
  String sessionControl;  // empty for "*"
  String mediaControl;
  String reasonPhrase;
  i64 statusCode;
  i64 lastReplyTime;
  u32 ownSsrc;
  i64 lastStatusRelayTime;
  i64 lastUrlRelayTime;
  RtpSourceTable sources;
  RtspReplyBuffer replies;
};

// 0 when the bytes do not fit beside what waits: then everything waiting is
// dropped, so the stream starts over at the next reply.
i32 appendRtspStreamBytes(RtspReplyBuffer* b, const u8* data, i64 length);
// The next whole reply at the front, or an empty span.
Span takeRtspReply(RtspReplyBuffer* b);
void clearRtspReplies(RtspReplyBuffer* b);

// One reply: status, CSeq and, by state, the SDP's controls, the session and
// server ports, or the state change it brings.
void handleRtspReply(RtspClient* client, const u8* reply, i64 length, i64 now);
// The request line and headers, byte for byte; the RTP and RTCP ports are the
// client's bound local ports.
void writeRtspRequest(const RtspClient* client, u32 kind, u16 rtpPort, u16 rtcpPort, ByteWriter* w);
// The URL a SETUP or PLAY goes to: an absolute control as it stands, else the
// control after the base (Content-Base, or the DESCRIBE URL without one).
void writeRtspControlUrl(const RtspClient* client, const String* control, ByteWriter* w);

// Adopts a URL setting: scheme, host and port, transport.
void parseRtspUrl(const String* url, AddressRecord* server, u32* transport);

void controlRtspVideoStream(Socket* rtspSocket, Socket* rtpSocket, Socket* rtcpSocket, Socket* relayVideoSocket,
                            RelayState* relay, RtspClient* client, H264StreamState* stream, Preferences* preferences,
                            i32 streamIndex, TextureUploadTable* uploads, FlightLogger* logger);

void receiveRtpPackets(Socket* rtpSocket, RtspClient* client, H264StreamState* stream, Socket* relayVideoSocket,
                       RelayState* relay, Preferences* preferences, i32 streamIndex, TextureUploadTable* uploads,
                       i64 now);
void receiveRtcpPackets(Socket* rtcpSocket, RtspClient* client, i64 now);
void sendRtcpReceiverReport(Socket* rtcpSocket, RtspClient* client, i64 now);
