/*
 * Runs one RTSP session as a state machine, stepped once per call of controlRtspVideoStream. Each
 * call settles whether the session goes on, takes in replies, then RTP and RTCP, and sends at most
 * one request or report for the state it ends up in. Video payloads go both to the relay peers
 * and, cut into H.264 units, to the decoder. The state, timers and statistics live in the
 * RtspClient, which is zeroed when a session ends, so the next one starts afresh. The status text
 * is written and relayed last.
 */
#include "Cameras/RtspClient.h"

#include <string.h>

#include "Cameras/H264Decoder.h"
#include "Cameras/SvVideoStream.h"
#include "Foundation/DateTime.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Address.h"
#include "Network/SocketService.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"

static const char* const RtspControlRegion = "Control RTSP Video Stream";

static const String* rtspUrlSetting(Preferences* p, i32 n) { return n == 0 ? &p->videoStream.rtspUrl : &p->videoStream.secondRtspUrl; }

// Replies and media are taken only from the server's own address: the ports
// are open to anyone who finds them.
static bool fromServer(const RtspClient* c, const AddressRecord& source) {
  // The port is not compared, since replies, RTP and RTCP come from different ports of the server.
  return source.family == c->server.family &&
         memcmp(source.address, c->server.address, c->server.family == AddressFamilyIpv4 ? 4 : 16) == 0;
}

// Closing goes through serviceSocket too, with address family 0 and no interface; what it puts in
// packet is ignored.
static void closeRtspSockets(Socket* rtsp, Socket* rtp, Socket* rtcp) {
  ReceivedPacket packet;
  serviceSocket(&packet, rtsp, 0, SocketModeUdp, 0, nullptr, nullptr);
  serviceSocket(&packet, rtp, 0, SocketModeUdp, 0, nullptr, nullptr);
  serviceSocket(&packet, rtcp, 0, SocketModeUdp, 0, nullptr, nullptr);
}

static void resetRtspClient(RtspClient* c, Socket* rtsp, Socket* rtp, Socket* rtcp) {
  // This also empties c->url, so a URL in the settings counts as changed on the next start and is
  // parsed again.
  memset((void*)c, 0, sizeof *c);
  closeRtspSockets(rtsp, rtp, rtcp);
}

static void debugMessage(const char* title, const u8* bytes, i64 length) {
  appendCStringToDebugOutput(title);
  appendBytesToDebugRing(getDebugOutput(), bytes, length);
}

static void handleRtspBytes(RtspClient* c, const ReceivedPacket* packet, i64 now) {
  debugMessage("Received RTSP Message:\n", packet->data, packet->length);
  if (!c->transport) {
    // Over UDP a datagram is one reply.
    handleRtspReply(c, packet->data, packet->length, now);
    return;
  }
  if (!appendRtspStreamBytes(&c->replies, packet->data, packet->length)) {
    appendCStringToDebugOutput("RTSP reply too long, dropped\n");
  }
  // Over TCP one read may hold part of a reply or several of them, so complete ones are taken
  // until none is left; a partial one waits for more bytes.
  for (;;) {
    Span reply = takeRtspReply(&c->replies);
    if (!reply.data) break;
    handleRtspReply(c, reply.data, reply.length, now);
  }
}

// The stream stops: the server is told, and the pictures the decoder still
// holds are shown rather than lost.
static void tearDown(RtspClient* c, TextureUploadTable* uploads) {
  // Only marks the state. The callers run before the request switch in controlRtspVideoStream, so
  // TEARDOWN can go out in the same call.
  c->state = RtspTearingDown;
  endH264Stream(uploads);
}

// False when there is no free send slot. Nothing in the client has changed then, so the request is
// still due on the next call.
static bool sendRtspRequest(RtspClient* c, u32 kind, Socket* rtsp, const Socket* rtp, const Socket* rtcp, i64 now) {
  ByteWriter* w = allocSendSlot(c->server, rtsp);
  if (!w) return false;
  c->lastRequestTime = now;
  // Noted before cseq moves on below, so it is the number current while this request is written.
  if (kind == RtspTeardown) c->teardownCseq = c->cseq;
  i64 start = w->position;
  writeRtspRequest(c, kind, rtp->actualLocalPort, rtcp->actualLocalPort, w);
  c->cseq += 1;
  debugMessage("Sending RTSP Message:\n", w->buffer + start, w->position - start);
  return true;
}

// Drains the RTP socket. A packet passes the sender check, the header check and the sequence check
// before it is counted, then relayed, then decoded.
void receiveRtpPackets(Socket* rtp, RtspClient* c, H264StreamState* stream, Socket* relayVideo, RelayState* relay,
                       Preferences* p, i32 n, TextureUploadTable* uploads, i64 now) {
  VideoReceiveStatistics* s = &c->statistics;
  for (;;) {
    ReceivedPacket packet;
    serviceSocket(&packet, rtp, c->server.family, SocketModeUdp, 0, &p->videoStream.networkInterface, nullptr);
    if (!packet.received) break;
    if (!fromServer(c, packet.source)) continue;
    RtpPacketView v;
    if (!readRtpPacket(packet.data, (i32)packet.length, &v)) continue;
    // Set before the sequence checks, so even a packet held back as stray shows that the server is
    // alive.
    s->lastPacketTime = now;
    // This account only serves the receiver reports. With the table full the sender is missing
    // from them, but its video still plays.
    RtpSource* source = findOrAddRtpSource(&c->sources, v.ssrc);
    if (source) updateRtpSourceSequence(source, v.sequence);
    VideoSequenceResult step = stepVideoSequence(&c->rtpSequence, v.sequence);
    if (step.step == VideoSequenceStray) continue;
    if (step.gap) {
      String line;
      appendStringToDebugOutput(formatInt(&line, "@ RTP packets dropped\n", step.gap));
    }
    // Must come before this packet's units are read: after a large gap or a restart, a half-built
    // fragment must not be continued with new data.
    if (step.clearStream) startNewH264Stream(stream, uploads);
    // A late packet brings -1 here and takes back a loss counted earlier; a repeat brings 0.
    addVideoLoss(s, step.lostChange);
    s->packets += 1;
    s->bytes += packet.length;
    // A packet without payload counts in the totals but has nothing to relay or decode.
    if (v.end <= v.start) continue;

    u8 relayed[SendSlotCapacity];
    ByteWriter w = makeByteWriter(relayed, sizeof relayed);
    // The relay payload is a kind byte, the 16-bit sequence number and the video bytes, hence the
    // 3 bytes taken off the room. A payload longer than that is cut.
    writeByte(RelayVideoH264, &w);
    writeU16Be(v.sequence, &w);
    i64 room = (i64)sizeof relayed - 3;
    writeBytes(packet.data + v.start, v.end - v.start < room ? v.end - v.start : room, &w);
    // Late packets are relayed too, with their sequence number. Relay channels count from 1, so
    // stream n is channel n + 1.
    forwardToRelayPeers(relay, relayVideo, n + 1, p, &w);

    // A late or repeated packet has had its place: decoding it now would
    // break the unit being rebuilt or show a slice twice.
    if (step.step == VideoSequenceLate) continue;
    H264PayloadUnits units;
    beginH264PayloadUnits(&units, packet.data, v.start, v.end, v.sequence);
    // One payload can give several units or, as a fragment, none yet.
    for (;;) {
      Span unit = takeNextH264Unit(&units, stream);
      if (!unit.data) break;
      handleH264Unit(unit, stream, uploads);
    }
  }
}

void receiveRtcpPackets(Socket* rtcp, RtspClient* c, i64 now) {
  for (;;) {
    ReceivedPacket packet;
    // Serviced by the caller with its port; here only what it received.
    serviceSocket(&packet, rtcp, rtcp->family, SocketModeUdp, rtcp->localPort, &rtcp->interfaceName, nullptr);
    if (!packet.received) break;
    if (!fromServer(c, packet.source)) continue;
    readRtcpPackets(&c->sources, packet.data, (i32)packet.length, (u64)now);
  }
}

// Sent to the server's address at its RTCP port. Without a free slot it returns before the report
// is written, so the report marks stay and the next report covers the longer span.
void sendRtcpReceiverReport(Socket* rtcp, RtspClient* c, i64 now) {
  AddressRecord destination = c->server;
  destination.port = c->serverRtcpPort;
  ByteWriter* w = allocSendSlot(destination, rtcp);
  if (!w) return;
  writeRtcpReceiverReport(&c->sources, c->ownSsrc, (u64)now, w);
}

// Settings that rule out a stream are reported first, then the state. Within a state a request
// under 1 s old wins over a reply under 3 s old, so the text follows the latest step.
static void writeRtspStatus(RtspClient* c, const Preferences* p, const Socket* rtsp, i32 n, i64 now) {
  String* status = &c->status;
  if (p->videoStream.protocol == VideoStreamNone) {
    *status = makeString("No video stream selected");
    return;
  }
  if (p->videoStream.protocol == VideoStreamSv) {
    *status = makeString("Different protocol selected");
    return;
  }
  const String* url = n == 0 ? &p->videoStream.rtspUrl : &p->videoStream.secondRtspUrl;
  if (p->videoStream.protocol == VideoStreamRtsp && p->videoStream.autodetectRtspUrl && url->length == 0) {
    *status = makeString("RTSP URL not detected yet");
    return;
  }
  bool recentRequest = now - c->lastRequestTime < 1000000;
  bool recentReply = now - c->lastReplyTime < 3000000;
  switch (c->state) {
    case RtspDescribing: {
      // TCP has to be connected before DESCRIBE can go out, while UDP only needs a serving socket.
      // Until then the socket's own status says more.
      u32 ready = c->transport ? SocketStageConnected : SocketStageServe;
      if (rtsp->stage < ready) *status = rtsp->status;
      else if (recentRequest) *status = makeString("Sending RTSP DESCRIBE command");
      else if (!recentReply) *status = makeString("Waiting for RTSP DESCRIBE acknowledgment");
      else formatStr(status, "Received RTSP DESCRIBE Response: @", c->reasonPhrase);
      break;
    }
    case RtspSettingUp:
      if (recentRequest) *status = makeString("Sending RTSP SETUP command");
      else if (!recentReply) *status = makeString("Waiting for RTSP SETUP acknowledgment");
      else formatStr(status, "Received RTSP SETUP Response: @", c->reasonPhrase);
      break;
    case RtspSetUp:
    case RtspStartingPlay:
      *status = makeString(recentRequest ? "Sending RTSP PLAY command" : "Waiting for RTSP PLAY acknowledgment");
      break;
    case RtspPlaying:
      if (c->statistics.lastPacketTime && now - c->statistics.lastPacketTime < 1000000) {
        // Shown in thousands of bytes: 250000 bytes a second reads as 250 kB/s.
        formatIntInt(status, "Receiving @% of RTP packets @ kB/s", c->statistics.percentReceived,
                     c->statistics.bytesPerSecond / 1000);
      } else if (!recentReply) {
        *status = makeString("Not receiving RTP nor RTSP packets");
      } else if (c->statusCode != 200) {
        formatStr(status, "Received RTSP PLAY Response: @, and not receiving RTP packets", c->reasonPhrase);
      } else {
        formatStr(status, "Received RTSP PLAY Response: @, but not receiving RTP packets", c->reasonPhrase);
      }
      break;
    case RtspTearingDown: *status = makeString("Sending RTSP TEARDOWN command"); break;
    case RtspAwaitingTeardown:
      *status = makeString(recentRequest ? "Sending RTSP TEARDOWN command" : "Waiting for RTSP TEARDOWN acknowledgment");
      break;
    case RtspTornDown: *status = makeString("TEARDOWN acknowledged, cleaning up sockets"); break;
    default: formatInt(status, "Invalid state: @", c->state); break;
  }
}

// Status text and URL have separate timers and each goes to the peers about once a second, so a
// peer that joins later gets both without asking.
static void relayRtspStatus(RtspClient* c, Socket* relayVideo, RelayState* relay, Preferences* p, i32 n, i64 now) {
  i32 channel = n + 1;
  updateRelayPeerStatistics(relay, relayVideo, channel, p, now);
  u8 payload[RelayVideoPayloadLimit];
  if (now - c->lastStatusRelayTime > 1000000) {
    c->lastStatusRelayTime = now;
    ByteWriter w = makeByteWriter(payload, sizeof payload);
    writeByte(RelayVideoStatusText, &w);
    writeBytes(c->status.text, c->status.length, &w);
    forwardToRelayPeers(relay, relayVideo, channel, p, &w);
  }
  if (now - c->lastUrlRelayTime > 1000000) {
    c->lastUrlRelayTime = now;
    const String* url = rtspUrlSetting(p, n);
    ByteWriter w = makeByteWriter(payload, sizeof payload);
    writeByte(RelayVideoUrl, &w);
    // A String holds at most 254 bytes, well within the payload after its kind byte.
    static_assert(sizeof url->text < sizeof payload);
    writeBytes(url->text, url->length, &w);
    forwardToRelayPeers(relay, relayVideo, channel, p, &w);
  }
}

// A lastRequestTime of 0 means due at once, which the step from RtspSetUp to RtspStartingPlay
// uses.
static bool requestDue(const RtspClient* c, i64 now) {
  return c->lastRequestTime == 0 || now - c->lastRequestTime > RtspRequestIntervalMicroseconds;
}

void controlRtspVideoStream(Socket* rtsp, Socket* rtp, Socket* rtcp, Socket* relayVideo, RelayState* relay,
                            RtspClient* c, H264StreamState* stream, Preferences* p, i32 n, TextureUploadTable* uploads,
                            FlightLogger* logger) {
  i64 now = programClock();
  // Serviced before the session is looked at, so the relay port is kept up even when no stream
  // runs.
  serviceRelayVideoPort(relayVideo, relay, p, n, now);

  bool rtspOn = p->videoStream.protocol == VideoStreamRtsp;
  bool idle = false;
  switch (c->state) {
    case RtspIdle:
      // Leaves idle false, so the first DESCRIBE can be sent in this same call.
      if (rtspOn) c->state = RtspDescribing;
      else idle = true;
      break;
    case RtspTornDown: idle = true; break;
    case RtspAwaitingTeardown:
      // A server that never answers TEARDOWN holds the session only this long.
      if (now - c->lastRequestTime > RtspTeardownWaitMicroseconds) idle = true;
      break;
    default: break;
  }
  if (idle) {
    if (c->state != RtspIdle) resetRtspClient(c, rtsp, rtp, rtcp);
    else closeRtspSockets(rtsp, rtp, rtcp);
  } else if (!rtspOn) {
    // RTSP was switched off. While describing, the server has set up nothing and the client can
    // simply be dropped; once a stream is set up, the server has to be told first.
    switch (c->state) {
      case RtspDescribing:
        resetRtspClient(c, rtsp, rtp, rtcp);
        idle = true;
        break;
      case RtspSetUp:
      case RtspStartingPlay:
      case RtspPlaying: tearDown(c, uploads); break;
      case RtspSettingUp:
        // A SETUP reply still on its way may set up a stream, torn down then.
        if (now - c->lastReplyTime > RtspSetupReplyWaitMicroseconds) {
          resetRtspClient(c, rtsp, rtp, rtcp);
          idle = true;
        }
        break;
      default: break;
    }
  }

  if (!idle) {
    ProfilingScope region(RtspControlRegion);
    const String* setting = rtspUrlSetting(p, n);
    // A new URL is taken over only while describing. In a later state the old stream is torn down
    // with its old address still in c->server; the reset then leads back here through RtspIdle.
    // The range test relies on the order of the states.
    if (!stringsEqual(*setting, c->url)) {
      if (c->state == RtspDescribing) {
        c->url = *setting;
        parseRtspUrl(setting, &c->server, &c->transport);
        startNewH264Stream(stream, uploads);
        clearRtspReplies(&c->replies);
      } else if (c->state >= RtspSettingUp && c->state <= RtspPlaying) {
        tearDown(c, uploads);
      }
    }

    // Worked out after the URL was parsed, because that may have changed the transport.
    u32 mode = c->transport ? SocketModeTcpClient : SocketModeUdp;
    for (;;) {
      ReceivedPacket packet;
      serviceSocket(&packet, rtsp, c->server.family, mode, 0, &p->videoStream.networkInterface, &c->server);
      // A new connection starts a new stream of replies.
      if (packet.reset || packet.closed) clearRtspReplies(&c->replies);
      if (!packet.received) break;
      // A TCP connection was made to the server itself, so only datagrams need the sender check.
      if (!c->transport && !fromServer(c, packet.source)) continue;
      handleRtspBytes(c, &packet, now);
    }

    receiveRtpPackets(rtp, c, stream, relayVideo, relay, p, n, uploads, now);
    // Without RTSP selected the statistics still run during teardown, but nothing goes to the log.
    updateVideoReceiveStatistics(&c->statistics, rtspOn ? logger : nullptr, stream->width, stream->height, now);
    bool portsReady = false;
    // RTCP uses the port after RTP's, so it has to wait until the RTP socket knows its own: 50000
    // gives 50001.
    if (rtp->stage >= SocketStageServe && rtp->actualLocalPort) {
      ReceivedPacket packet;
      serviceSocket(&packet, rtcp, c->server.family, SocketModeUdp, (u16)(rtp->actualLocalPort + 1),
                    &p->videoStream.networkInterface, nullptr);
      // Servicing the socket can itself deliver a packet, which would be lost if it weren't read
      // here; receiveRtcpPackets takes the rest.
      if (packet.received && fromServer(c, packet.source)) {
        readRtcpPackets(&c->sources, packet.data, (i32)packet.length, (u64)now);
      }
      if (rtcp->stage >= SocketStageServe) {
        receiveRtcpPackets(rtcp, c, now);
        // SETUP names both local ports, so it is held back until both sockets serve.
        portsReady = true;
      } else if (rtcp->stage == SocketStageBind && c->state <= RtspSettingUp) {
        // The port after the RTP port is taken: a new pair, before the
        // server is told the ports.
        closeSocket(rtp);
        closeSocket(rtcp);
      }
    }

    // Both have to be quiet. A recent reply keeps a stream alive that was just set up and has no
    // video yet.
    bool silent = now - c->statistics.lastPacketTime > RtspSilenceMicroseconds &&
                  now - c->lastReplyTime > RtspSilenceMicroseconds;
    if (silent && c->state >= RtspSetUp && c->state <= RtspPlaying) tearDown(c, uploads);

    switch (c->state) {
      case RtspDescribing:
        if (requestDue(c, now)) sendRtspRequest(c, RtspDescribe, rtsp, rtp, rtcp, now);
        break;
      case RtspSettingUp:
        if (portsReady && requestDue(c, now)) sendRtspRequest(c, RtspSetup, rtsp, rtp, rtcp, now);
        break;
      case RtspSetUp:
        c->state = RtspStartingPlay;
        // Clears the wait left over from SETUP, so PLAY goes out on the next call.
        c->lastRequestTime = 0;
        break;
      case RtspStartingPlay:
        if (requestDue(c, now)) sendRtspRequest(c, RtspPlay, rtsp, rtp, rtcp, now);
        break;
      case RtspPlaying:
        // Receiver reports share the request timer and interval. The time is set whether or not a
        // slot was free, so a missed report waits for the next interval.
        if (c->serverRtcpPort && requestDue(c, now)) {
          c->lastRequestTime = now;
          sendRtcpReceiverReport(rtcp, c, now);
        }
        break;
      case RtspTearingDown:
        // Not tied to the request interval: it is tried on each call until a slot takes it, and
        // only then does the wait for the answer begin.
        if (sendRtspRequest(c, RtspTeardown, rtsp, rtp, rtcp, now)) c->state = RtspAwaitingTeardown;
        break;
      default: break;
    }
  }

  // Runs when idle as well, so the text and the peers follow the state this call ended in.
  writeRtspStatus(c, p, rtsp, n, now);
  relayRtspStatus(c, relayVideo, relay, p, n, now);
}
