// MAVLink bytes from any sender, cut into any pieces: the framer never reads
// or writes outside its window, the frame or the caller's bytes, and always
// moves on. Every frame it yields passes its own checksum and comes back
// unchanged through its wire copy and a second parse; each goes through the
// STATUSTEXT reassembly and the link statistics as well.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/StatusText.h"

static MavlinkFrame frame;
static StatusTextRing ring;
static LinkStatistics statistics;

static bool sameFrame(const MavlinkFrame& a, const MavlinkFrame& b) {
  return a.version == b.version && a.sequence == b.sequence && a.senderIds == b.senderIds &&
         a.messageId == b.messageId && a.frameLength == b.frameLength && a.payloadLength == b.payloadLength &&
         memcmp(a.payload, b.payload, sizeof a.payload) == 0 && a.headerLength == b.headerLength &&
         memcmp(a.rawHeader, b.rawHeader, a.headerLength) == 0 && a.checksumLow == b.checksumLow &&
         a.checksumHigh == b.checksumHigh;
}

static void checkFrame(const MavlinkFrame& f, u64 now) {
  if (f.version != 1 && f.version != 2) abort();
  if (f.headerLength != (f.version == 1 ? 6 : 10)) abort();
  if (f.frameLength != f.headerLength + f.payloadLength + 2) abort();
  for (int i = f.payloadLength; i < MavlinkMaxPayloadLength; i++) {
    if (f.payload[i] != 0) abort();
  }
  u8 wire[MavlinkV2HeaderLength + MavlinkMaxPayloadLength + MavlinkChecksumLength];
  PendingLogEntry copy = copyMavlinkFrame(&f, wire, sizeof wire, now);
  if (copy.writer.overflow || copy.writer.position != f.frameLength) abort();
  i32 end = f.frameLength - 2;
  u16 checksum = (u16)(wire[end] | (wire[end + 1] << 8));
  i32 extra = getMavlinkCrcExtra(f.messageId);
  if (extra < 0) abort();
  bool matches = mavlinkCrc(wire, 1, end, (u8)extra) == checksum ||
                 (f.messageId == 282 && mavlinkCrc(wire, 1, end, 252) == checksum) ||
                 (f.messageId == 396 && mavlinkCrc(wire, 1, end, 129) == checksum);
  if (!matches) abort();

  // The copy, alone in a buffer of its own size, frames to the same frame.
  std::vector<u8> alone(wire, wire + copy.writer.position);
  static MavlinkFrame again;
  memset(&again, 0, sizeof again);
  if (parseMavlinkBytes(&again, alone.data(), 0, (i32)alone.size()) != (i32)alone.size()) abort();
  if (!again.ready || !sameFrame(f, again)) abort();
  if (parseMavlinkBytes(&again, alone.data(), (i32)alone.size(), (i32)alone.size()) != (i32)alone.size()) abort();
  if (again.ready || again.fillCount != 0) abort();

  appendStatusTextChunk(f.senderIds, (u16)(f.payload[51] | (f.payload[52] << 8)), f.payload[53], f.payload[0],
                        f.payload + 1, &ring, now);
  if (ring.entries[(u8)(ring.head - 1)].length > StatusTextCapacity) abort();
  recordMavlinkMessageStats(f.senderIds, f.sequence, f.messageId, f.payload, f.payloadLength, f.frameLength,
                            &statistics, now);
  if (statistics.entryCount < 1 || statistics.entryCount > LinkStatsSenderCapacity) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  memset(&frame, 0, sizeof frame);
  memset(&ring, 0, sizeof ring);
  memset(&statistics, 0, sizeof statistics);
  // The first bytes give the piece sizes (cycled, 0 meaning 256), the rest is
  // the stream.
  size_t cuts = size < 8 ? size : 8;
  const u8* sizes = data;
  const u8* bytes = data + cuts;
  size_t length = size - cuts;
  size_t offset = 0;
  u64 now = 1;
  for (size_t piece = 0; offset < length; piece++) {
    size_t want = cuts ? (sizes[piece % cuts] ? sizes[piece % cuts] : 256) : length;
    size_t take = want < length - offset ? want : length - offset;
    // Each piece in a buffer of exactly its size, as a socket hands it over.
    std::vector<u8> chunk(bytes + offset, bytes + offset + take);
    i32 position = 0;
    for (int calls = 0;; calls++) {
      if (calls > (int)take + MavlinkWindowSize) abort();  // every call frames held bytes or takes new ones
      i32 next = parseMavlinkBytes(&frame, chunk.data(), position, (i32)take);
      if (next < position || next > (i32)take) abort();
      if (frame.fillCount < 0 || frame.fillCount > MavlinkWindowSize) abort();
      if (!frame.ready) {
        if (next != (i32)take) abort();
        break;
      }
      checkFrame(frame, now++);
      position = next;
    }
    offset += take;
    updateLinkStatistics(&statistics, now * 100000);
  }
  return 0;
}
