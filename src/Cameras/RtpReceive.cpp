/*
 * Parses RTP and RTCP datagrams and keeps two separate sequence accounts. The per-sender one in
 * RtpSourceTable feeds the receiver report: updateRtpSourceSequence counts packets,
 * readRtcpPackets notes the sender's clock, and writeRtcpReceiverReport turns the change since the
 * last report into blocks. The other, stepVideoSequence, tells the caller how to treat one video
 * packet. Both compare 16-bit numbers by their wrapped difference, so 65535 followed by 0 is a
 * step of 1.
 */
#include "Cameras/RtpReceive.h"

#include "Foundation/ByteReader.h"
#include "Foundation/ByteWriter.h"

i32 readRtpPacket(const u8* data, i32 length, RtpPacketView* out) {
  if (length < RtpHeaderSize) return 0;
  i32 csrcCount = data[0] & 15;
  out->sequence = loadU16Be(data + 2);
  out->ssrc = loadU32Be(data + 8);
  // Two contributing sources put the payload at 12 + 8 = 20. A count that would run past the
  // datagram is ignored.
  i64 start = RtpHeaderSize + 4 * csrcCount;
  if (start > length) start = RtpHeaderSize;
  i64 end = length;
  // The extension is a 4-byte header, whose second half gives the number of 32-bit words that
  // follow it.
  if ((data[0] & 0x10) && start + 4 <= length) {
    i64 words = loadU16Be(data + start + 2);
    start += 4 + 4 * words;
  }
  // With the padding bit set, the last byte tells how many bytes to drop, itself included. The
  // clamps below keep start <= end <= length whatever the header claims.
  if (data[0] & 0x20) end -= data[length - 1];
  if (start > length) start = length;
  if (end < start) end = start;
  out->start = (i32)start;
  out->end = (i32)end;
  return 1;
}

// Entries are not removed or moved here, so a returned pointer stays good as long as the table
// does.
RtpSource* findOrAddRtpSource(RtpSourceTable* table, u32 ssrc) {
  for (i32 i = 0; i < table->count; ++i) {
    if (table->entries[i].ssrc == ssrc) return &table->entries[i];
  }
  if (table->count >= RtpSourceCapacity) return nullptr;
  RtpSource* s = &table->entries[table->count++];
  *s = RtpSource{};
  s->ssrc = ssrc;
  return s;
}

static void initSequence(RtpSource* s, u16 sequence) {
  s->baseSequence = sequence;
  s->highestSequence = sequence;
  // Above 65535, so no 16-bit sequence number can match it.
  s->badSequence = 65536 + 1;
  s->cycles = 0;
  s->received = 0;
  s->lost = 0;
  s->receivedAtReport = 0;
  s->lostAtReport = 0;
  s->expectedAtReport = 0;
}

// Counts from the base to the highest number across wraps: base 65534, highest 1 and one cycle
// give 65537 - 65534 + 1 = 4. It is 0 during probation.
u32 rtpExpectedPackets(const RtpSource* s) {
  if (!s->sequenceKnown || s->probation) return 0;
  u64 extended = (u64)s->cycles << 16 | s->highestSequence;
  return (u32)(extended - s->baseSequence + 1);
}

static void updateLost(RtpSource* s) {
  // Repeats count as received and can push the difference below zero, which is shown as no loss.
  i64 lost = (i64)rtpExpectedPackets(s) - s->received;
  s->lost = lost > 0 ? (u32)lost : 0;
}

i32 updateRtpSourceSequence(RtpSource* s, u16 sequence) {
  if (!s->sequenceKnown) {
    initSequence(s, sequence);
    // One behind, so this first packet passes as in order and uses up one step of the probation.
    // The packet that ends probation becomes the base and the first one counted.
    s->highestSequence = (u16)(sequence - 1);
    s->probation = RtpMinSequential;
    s->sequenceKnown = 1;
  }
  u16 delta = (u16)(sequence - s->highestSequence);
  if (s->probation) {
    if (delta == 1) {
      s->probation -= 1;
      s->highestSequence = sequence;
      if (s->probation == 0) {
        initSequence(s, sequence);
        s->received = 1;
        return 1;
      }
    } else {
      // A break in order starts a new run with this packet as its first.
      s->probation = RtpMinSequential - 1;
      s->highestSequence = sequence;
    }
    return 0;
  }
  if (delta < RtpMaxDropout) {
    // A smaller number after a small forward step means a wrap, as from 65535 to 2.
    if (sequence < s->highestSequence) s->cycles += 1;
    s->highestSequence = sequence;
  } else if (delta <= 65536 - RtpMaxMisorder) {
    if (sequence != s->badSequence) {
      s->badSequence = (u16)(sequence + 1);
      return 0;
    }
    // Two in a row after a far jump: the sender restarted.
    initSequence(s, sequence);
  }
  // else a repeat or a late packet: counted, the highest stays.
  s->received += 1;
  updateLost(s);
  return 1;
}

void readRtcpPackets(RtpSourceTable* table, const u8* data, i32 length, u64 now) {
  i64 at = 0;
  while (at + 4 <= length) {
    // The length field is in words less one, so size is at least 4 and the loop moves on.
    i64 size = 4 * ((i64)loadU16Be(data + at + 2) + 1);
    if (data[at + 1] == RtcpSenderReport && at + 16 <= length) {
      u32 ssrc = loadU32Be(data + at + 4);
      u64 ntp = loadU64Be(data + at + 8);
      RtpSource* s = findOrAddRtpSource(table, ssrc);
      if (s) {
        s->lastSrNtp = ntp;
        s->lastSrTime = now;
      }
    }
    at += size;
  }
}

void writeRtcpReceiverReport(RtpSourceTable* table, u32 ownSsrc, u64 now, ByteWriter* w) {
  // Counted first, because the header in front of the blocks holds their number and the length.
  // The count field has five bits, hence 31.
  i32 blocks = 0;
  for (i32 i = 0; i < table->count && blocks < 31; ++i) {
    if (table->entries[i].received != table->entries[i].receivedAtReport) blocks += 1;
  }
  writeByte((u8)(0x80 + blocks), w);
  writeByte(RtcpReceiverReport, w);
  writeU16Be((u16)(6 * blocks + 1), w);
  writeU32Be(ownSsrc, w);
  i32 written = 0;
  for (i32 i = 0; i < table->count && written < blocks; ++i) {
    RtpSource* s = &table->entries[i];
    if (s->received == s->receivedAtReport) continue;
    written += 1;
    u32 expected = rtpExpectedPackets(s);
    i64 expectedInterval = (i64)expected - s->expectedAtReport;
    i64 receivedInterval = (i64)s->received - s->receivedAtReport;
    i64 lostInterval = expectedInterval - receivedInterval;
    // Share lost since the last report in 256ths: 100 expected and 75 received give 25 * 256 / 100
    // = 64.
    u8 fraction = expectedInterval > 0 && lostInterval > 0 ? (u8)((lostInterval << 8) / expectedInterval) : 0;
    i64 cumulative = (i64)expected - s->received;
    // The field is a signed 24-bit number; repeats can make it negative.
    if (cumulative > 0x7FFFFF) cumulative = 0x7FFFFF;
    if (cumulative < -0x800000) cumulative = -0x800000;
    writeU32Be(s->ssrc, w);
    writeByte(fraction, w);
    u32 lost24 = (u32)cumulative & 0xFFFFFF;
    writeByte((u8)(lost24 >> 16), w);
    writeU16Be((u16)lost24, w);
    writeU16Be(s->cycles, w);
    writeU16Be(s->highestSequence, w);
    writeU32Be(0, w);  // jitter is not measured
    writeU32Be((u32)(s->lastSrNtp >> 16), w);
    // Delay since the sender report in 1/65536 s: 500000 µs * 1024 / 15625 = 32768. The line above
    // sends the middle 32 bits of that report's NTP time.
    writeU32Be(s->lastSrTime ? (u32)((now - s->lastSrTime) * 1024 / 15625) : 0, w);
    s->receivedAtReport = s->received;
    s->lostAtReport = s->lost;
    s->expectedAtReport = expected;
  }
}

VideoSequenceResult stepVideoSequence(VideoSequence* s, u16 sequence) {
  VideoSequenceResult r = {VideoSequenceInOrder, 0, 0, 0};
  if (!s->known) {
    s->known = 1;
    s->last = sequence;
    s->badSequence = 65536 + 1;
    return r;
  }
  u16 delta = (u16)(sequence - s->last);
  if (delta == 0 || delta > 65536 - RtpMaxMisorder) {
    r.step = VideoSequenceLate;
    // A late packet was counted lost when the ones after it came.
    if (delta != 0) r.lostChange = -1;
    return r;
  }
  if (delta < RtpMaxDropout) {
    // From 10 to 14 the difference is 4, so 3 packets were skipped.
    r.gap = delta - 1;
    r.lostChange = r.gap;
    r.clearStream = r.gap > 100;
    s->last = sequence;
    s->badSequence = 65536 + 1;
    return r;
  }
  // A far jump leaves last alone; only the number right after it, coming next, confirms a restart.
  if (sequence != s->badSequence) {
    s->badSequence = (u16)(sequence + 1);
    r.step = VideoSequenceStray;
    return r;
  }
  r.step = VideoSequenceRestart;
  r.clearStream = 1;
  s->last = sequence;
  s->badSequence = 65536 + 1;
  return r;
}
