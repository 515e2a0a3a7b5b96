#pragma once
// RTP and RTCP as the RTSP client reads them: the RTP header, per-sender
// sequence accounting (RFC 3550 A.1), sender reports, and the receiver report
// (A.3) it sends back. No sockets here: the client hands datagrams in.
#include "Foundation/String.h"

enum {
  RtpSourceCapacity = 32,
  RtpMaxDropout = 3000,
  RtpMaxMisorder = 100,
  RtpMinSequential = 2,
  RtpHeaderSize = 12,
  RtcpSenderReport = 200,
  RtcpReceiverReport = 201,
};

struct RtpSource {
  u32 ssrc;
  u32 received;
  u32 lost;
  u32 receivedAtReport;
  u32 lostAtReport;
  u16 cycles;           // wraps of highestSequence
  u16 highestSequence;
  u64 lastSrNtp;
  u64 lastSrTime;       // program µs; 0 = no sender report yet
  // Sequence validation: the first sequence number accepted, a probation
  // count of packets still to see in order, and the one a restart waits for.
  u32 baseSequence;
  u32 badSequence;
  u32 expectedAtReport;
  u8 probation;
  u8 sequenceKnown;
};

struct RtpSourceTable {
  i32 count;
  RtpSource entries[RtpSourceCapacity];
};

struct RtpPacketView {
  u16 sequence;
  u32 ssrc;
  i32 start;  // payload
  i32 end;
};

// 0 for a datagram shorter than the header; else 1, with start >= end when
// the packet carries no payload.
i32 readRtpPacket(const u8* data, i32 length, RtpPacketView* out);

// The entry of the SSRC, appended when new; null when the table is full.
RtpSource* findOrAddRtpSource(RtpSourceTable* table, u32 ssrc);
// One packet of the source: 1 when it counts as received (probation passed,
// not a stray jump), 0 when it is held back.
i32 updateRtpSourceSequence(RtpSource* source, u16 sequence);
u32 rtpExpectedPackets(const RtpSource* source);

// Every sender report of a compound RTCP datagram: last NTP time and arrival.
void readRtcpPackets(RtpSourceTable* table, const u8* data, i32 length, u64 now);

// The receiver report with a block for each sender heard since the last one
// (at most 31); their report marks move on.
void writeRtcpReceiverReport(RtpSourceTable* table, u32 ownSsrc, u64 now, ByteWriter* w);

// Sequence numbers of one stream of video packets, as the receive totals
// count them: in order with a gap (its packets lost), late or repeated (no
// loss; a late one makes good one counted lost), or a stray far jump that is
// held back until the next packet follows it.
enum VideoSequenceStep : u32 {
  VideoSequenceInOrder = 0,
  VideoSequenceLate = 1,
  VideoSequenceRestart = 2,   // the stream starts over at this packet
  VideoSequenceStray = 3,     // held back: not counted, not decoded
};
struct VideoSequence {
  u16 last;
  u8 known;
  u32 badSequence;  // > 65535 when none
};
struct VideoSequenceResult {
  u32 step;
  i64 gap;     // packets skipped (in order only)
  i64 lostChange;
  u32 clearStream;  // gap above 100 or a restart: sizes and fragment start over
};
VideoSequenceResult stepVideoSequence(VideoSequence* s, u16 sequence);
