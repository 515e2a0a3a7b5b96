// RTP and RTCP datagrams: the RTP header's payload bounds stay inside the
// datagram, the sender table never passes its capacity, and the receiver
// report always fits its block count.
#include <stdlib.h>

#include <memory>

#include "Cameras/RtpReceive.h"
#include "Foundation/ByteWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 65536) return 0;
  static std::unique_ptr<RtpSourceTable> table = std::make_unique<RtpSourceTable>();
  *table = RtpSourceTable{};
  VideoSequence totals{};
  // Alternate: each record is u16 length then a datagram, RTP when the
  // length's top bit is clear, else RTCP.
  size_t at = 0;
  u64 now = 1;
  while (at + 2 <= size) {
    size_t length = (size_t)(data[at] << 8 | data[at + 1]);
    bool rtcp = length & 0x8000;
    length &= 0x7FFF;
    at += 2;
    if (length > size - at) length = size - at;
    const u8* d = data + at;
    at += length;
    now += 20000;
    if (rtcp) {
      readRtcpPackets(table.get(), d, (i32)length, now);
    } else {
      RtpPacketView v;
      if (!readRtpPacket(d, (i32)length, &v)) continue;
      if (v.start < RtpHeaderSize || v.end > (i32)length || v.start > v.end) abort();
      stepVideoSequence(&totals, v.sequence);
      RtpSource* s = findOrAddRtpSource(table.get(), v.ssrc);
      if (s) updateRtpSourceSequence(s, v.sequence);
    }
    if (table->count > RtpSourceCapacity) abort();
  }
  u8 out[2048];
  ByteWriter w = makeByteWriter(out, sizeof out);
  writeRtcpReceiverReport(table.get(), 1, now, &w);
  if (w.overflow || w.position < 8 || (w.position - 8) % 24 != 0 || (out[0] & 31) != (w.position - 8) / 24) abort();
  return 0;
}
