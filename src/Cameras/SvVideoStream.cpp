/*
 * Receives one SV video stream, passes its payloads on to relay peers and feeds its H.264 to the
 * decoder. Each control call first drains the packets the relay layer held back and then the
 * socket, handing every opened payload to one dispatcher that sorts by the kind byte. Only after
 * that are the statistics updated, the server asked for its URL, the relay port serviced and the
 * status line chosen, so these reflect what has just arrived. The stream index n selects the
 * server address and port, while relay channels count from n + 1.
 */
#include "Cameras/SvVideoStream.h"

#include <string.h>

#include "Cameras/H264Decoder.h"
#include "Cameras/RtspClient.h"
#include "DroneLink/DroneLinkServices.h"
#include "Foundation/ByteReader.h"
#include "Foundation/DateTime.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"
#include "Network/Socket.h"
#include "Network/SocketService.h"
#include "Platform/Preferences.h"
#include "Relay/Relay.h"

static const char* const SvControlRegion = "Control SV Video Stream";

static const AddressRecord* svServer(const Preferences* p, i32 n) {
  return n == 0 ? &p->videoStream.serverAddress : &p->videoStream.secondServerAddress;
}

// The writer is laid over the received bytes with its position at their end, so the payload counts
// as already written and is not copied here.
static void forwardPayload(const u8* payload, i64 length, Socket* relayVideo, RelayState* relay, Preferences* p,
                           i32 n) {
  ByteWriter w = makeByteWriter((void*)payload, length);
  w.position = length;
  forwardToRelayPeers(relay, relayVideo, n + 1, p, &w);
}

static void handleH264Payload(SvVideoStream* sv, const u8* payload, i64 length, H264StreamState* stream,
                              TextureUploadTable* uploads, i64 now) {
  VideoReceiveStatistics* s = &sv->statistics;
  // Set before any check, so even a payload too short for a sequence number counts as reception in
  // the status line.
  s->lastPacketTime = now;
  if (length < 3) return;  // no sequence number
  u16 sequence = loadU16Be(payload + 1);
  VideoSequenceResult step = stepVideoSequence(&sv->sequence, sequence);
  // Strays leave before the loss, packet and byte counters are touched; late packets below are
  // counted but not decoded, as their place in the stream has passed.
  if (step.step == VideoSequenceStray) return;
  if (step.clearStream) startNewH264Stream(stream, uploads);
  addVideoLoss(s, step.lostChange);
  s->packets += 1;
  s->bytes += length - 3;
  if (length <= 3 || step.step == VideoSequenceLate) return;
  // The depacketiser writes a start code over the 4 bytes before a unit: a
  // copy gives it room whatever came before the payload.
  u8 copy[4 + ReceiveBufferSize];
  // Keeps the copy below within its buffer; the packet has been counted by now.
  if (length > ReceiveBufferSize) return;
  memcpy(copy + 4, payload, (size_t)length);
  H264PayloadUnits units;
  // The units start after the 4 spare bytes and the 3 of kind and sequence: a payload of 1003
  // bytes gives the range 7 to 1007, the same 1000 bytes added to the statistics.
  beginH264PayloadUnits(&units, copy, 4 + 3, (i32)(4 + length), sequence);
  for (;;) {
    Span unit = takeNextH264Unit(&units, stream);
    if (!unit.data) break;
    handleH264Unit(unit, stream, uploads);
  }
}

void handleSvVideoPayload(SvVideoStream* sv, const u8* payload, i64 length, H264StreamState* stream,
                          Socket* relayVideo, RelayState* relay, Preferences* p, i32 n, TextureUploadTable* uploads,
                          FlightLogger* logger, i64 now) {
  if (length < 1) return;
  switch (payload[0]) {
    case RelayVideoStatusText:
      sv->senderText = stringFromUtf8Bytes(payload + 1, length - 1);
      sv->lastTextTime = now;
      forwardPayload(payload, length, relayVideo, relay, p, n);
      break;
    case RelayVideoUrl: {
      sv->senderUrl = stringFromUtf8Bytes(payload + 1, length - 1);
      // Stream index, byte count, the text.
      u8 record[SvUrlRecordCapacity];
      record[0] = (u8)n;
      record[1] = sv->senderUrl.length;
      i32 size = 2 + sv->senderUrl.length;
      memcpy(record + 2, sv->senderUrl.text, sv->senderUrl.length);
      // Must come before the stored record is overwritten. A server repeating the same URL only
      // refreshes the pending record's time; a different one also restarts the H.264 stream and is
      // logged at once.
      bool changed = size != sv->urlRecordLength || memcmp(record, sv->urlRecord, (size_t)size) != 0;
      memcpy(sv->urlRecord, record, (size_t)size);
      sv->urlRecordLength = size;
      sv->pendingUrlRecord.time = now;
      sv->pendingUrlRecord.writer = makeByteWriter(sv->urlRecord, sizeof sv->urlRecord);
      sv->pendingUrlRecord.writer.position = size;
      sv->pendingUrlRecord.type = FlightLogRtspUrl;
      if (changed) {
        startNewH264Stream(stream, uploads);
        if (logger) droneLinkServices.writeFlightLogEntry(logger, now, FlightLogRtspUrl, sv->urlRecord, size);
      }
      sv->lastTextTime = now;
      forwardPayload(payload, length, relayVideo, relay, p, n);
      break;
    }
    case RelayVideoH264:
      // Forwarded before the sequence check, so peers also get packets that are late or stray
      // here.
      forwardPayload(payload, length, relayVideo, relay, p, n);
      handleH264Payload(sv, payload, length, stream, uploads, now);
      break;
    default: break;
  }
}

void serviceRelayVideoPort(Socket* relayVideo, RelayState* relay, Preferences* p, i32 n, i64 now) {
  for (;;) {
    ReceivedPacket packet;
    serviceSocket(&packet, relayVideo, AddressFamilyIpv4, SocketModeUdp, (u16)(RelayVideoPortBase + n),
                  &p->relayNetworkInterface, nullptr);
    if (!packet.received) break;
    RelayPeerPacket opened;
    openRelayPeerPacket(&opened, &packet, n + 1, relay, p, now);
  }
}

void controlSvVideoStream(Socket* svSocket, Socket* relayVideo, RelayState* relay, RelayClient* svRelay,
                          SvVideoStream* sv, H264StreamState* stream, Preferences* p, i32 n,
                          TextureUploadTable* uploads, FlightLogger* logger) {
  ProfilingScope region(SvControlRegion);
  i64 now = programClock();
  u32 channel = (u32)n + 1;
  if (logger && sv->pendingUrlRecord.writer.buffer) {
    droneLinkServices.pushPendingLogEntry(logger, &sv->pendingUrlRecord);
  }
  bool svOn = p->videoStream.protocol == VideoStreamSv;
  const AddressRecord* server = svServer(p, n);
  // With another protocol selected, family 0 goes to the socket service and also suppresses the
  // URL request below.
  u8 family = svOn ? server->family : 0;
  FlightLogger* streamLogger = svOn ? logger : nullptr;

  // Runs until neither source has anything left. A refused datagram leads back to the top, so it
  // cannot end the draining early, and held packets are asked for again before the socket is read.
  for (;;) {
    // Payloads the relay layer held back for their turn come first.
    RelayHeldPacket held = takeNextRelayPacket(svRelay, channel, streamLogger, nullptr, nullptr, now);
    Span payload = Span{held.data, held.length};
    if (!payload.data) {
      ReceivedPacket packet;
      serviceSocket(&packet, svSocket, family, SocketModeUdp, 0, &p->videoStream.networkInterface, nullptr);
      if (!packet.received) break;
      // Only the configured server's datagrams: the socket's port answers
      // anyone who finds it.
      if (!isSameRelayHost(packet.source, *server)) continue;
      if (!openRelayedPacket(&packet, svRelay, (i32)channel, server, streamLogger, nullptr, nullptr, now)) continue;
      payload = Span{packet.data, packet.length};
    }
    handleSvVideoPayload(sv, payload.data, payload.length, stream, relayVideo, relay, p, n, uploads, streamLogger,
                         now);
  }

  updateVideoReceiveStatistics(&sv->statistics, streamLogger, stream->width, stream->height, now);

  if (family && now - sv->lastRequestTime > SvRequestIntervalMicroseconds) {
    ByteWriter* w = allocSendSlot(*server, svSocket);
    // The time is noted only when a slot was free, so a request that could not be queued is tried
    // again on the next call.
    if (w) {
      writeByte(RelayVideoUrl, w);
      sv->lastRequestTime = now;
    }
  }

  serviceRelayVideoPort(relayVideo, relay, p, n, now);
  sendRelayHello(svRelay, server, svSocket, (i32)channel, now);
  updateRelayPeerStatistics(relay, relayVideo, (i32)channel, p, now);

  // Fresh H.264 wins over fresh text, and the socket's own status is the fallback. A rate of
  // 2345678 bytes per second is shown as 2345.
  if (sv->statistics.lastPacketTime && now - sv->statistics.lastPacketTime < 1000000) {
    formatIntInt(&sv->status, "Receiving @% of video packets @ kB/s", sv->statistics.percentReceived,
                 sv->statistics.bytesPerSecond / 1000);
  } else if (sv->lastTextTime && now - sv->lastTextTime < 1000000) {
    formatStr(&sv->status, "Relaying app says: @", sv->senderText);
  } else {
    sv->status = svSocket->status;
  }
}
