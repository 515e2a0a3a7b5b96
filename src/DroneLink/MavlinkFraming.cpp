/*
 * Cuts MAVLink 1 and 2 frames out of a byte stream and computes the checksum that proves them.
 * Bytes collect in the frame's own window, so a frame may arrive split over several calls: the
 * parser looks for a start byte, waits for the length announced after it, and accepts the frame
 * when the checksum, closed with the message id's extra byte, matches. One call delivers at most
 * one frame, so a caller goes on from the returned position until ready stays 0. Checksums go
 * through carry-less folding where it is available and through look-up tables otherwise.
 */
#include "DroneLink/MavlinkFraming.h"

#include <cstring>

#include "DroneLink/MavlinkCrcFolding.h"
#include "DroneLink/MavlinkTables.h"
#include "Foundation/ByteReader.h"

namespace {

constexpr MavlinkCrcTableSet makeCrcTables() {
  MavlinkCrcTableSet tables = {};
  for (u32 byte = 0; byte < 256; ++byte) {
    u16 crc = (u16)byte;
    // The generator is bit-reversed (0x8408 for 0x1021) because the lowest bit of a byte goes
    // first; byte 1, for example, ends as 0x1189.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0x8408) : (u16)(crc >> 1);
    tables.values[0][byte] = crc;
  }
  for (u32 k = 1; k < 16; ++k) {
    for (u32 byte = 0; byte < 256; ++byte) {
      // Table k is table k - 1 pushed through one more zero byte, so table 0 has to be complete
      // before this loop.
      u16 previous = tables.values[k - 1][byte];
      tables.values[k][byte] = (u16)((previous >> 8) ^ tables.values[0][previous & 0xFF]);
    }
  }
  return tables;
}


// Two messages whose definitions changed after some ground stations fixed
// their CRC_EXTRA: we send the published value, and accept a frame that
// matches the older one as well, so neither kind of peer is cut off.
i32 getLegacyCrcExtra(u32 messageId) {
  switch (messageId) {
    case 282: return 252;  // GIMBAL_MANAGER_SET_ATTITUDE
    case 396: return 129;  // COMPONENT_INFORMATION_BASIC
    default: return -1;
  }
}

}  // namespace

// Built while compiling; one copy serves the tables and the folding's last
// step.
constexpr MavlinkCrcTableSet MavlinkCrcTables = makeCrcTables();

namespace {
inline u16 crcStep(u16 crc, u8 byte) { return (u16)((crc >> 8) ^ MavlinkCrcTables.values[0][(crc ^ byte) & 0xFF]); }
}  // namespace

u16 accumulateMavlinkCrc(u16 crc, const u8* bytes, i64 length) {
  u16 folded;
  if (length >= MavlinkCrcFoldingMinimum && foldMavlinkCrc(crc, bytes, length, &folded)) return folded;
  return accumulateMavlinkCrcByTables(crc, bytes, length);
}

u16 accumulateMavlinkCrcByTables(u16 crc, const u8* bytes, i64 length) {
  i64 i = 0;
  const u16(*t)[256] = MavlinkCrcTables.values;
  for (; i + 16 <= length; i += 16) {
    // The running checksum is xored into the first two bytes and travels on with them. Byte 0 has
    // 15 bytes after it in the block and takes table 15, byte 15 takes table 0. A run of 45 bytes
    // goes as two blocks of 16, one of 8 and five single bytes.
    u64 low = loadU64Le(bytes + i) ^ crc, high = loadU64Le(bytes + i + 8);
    crc = (u16)(t[15][low & 0xFF] ^ t[14][(low >> 8) & 0xFF] ^ t[13][(low >> 16) & 0xFF] ^
                t[12][(low >> 24) & 0xFF] ^ t[11][(low >> 32) & 0xFF] ^ t[10][(low >> 40) & 0xFF] ^
                t[9][(low >> 48) & 0xFF] ^ t[8][low >> 56] ^ t[7][high & 0xFF] ^ t[6][(high >> 8) & 0xFF] ^
                t[5][(high >> 16) & 0xFF] ^ t[4][(high >> 24) & 0xFF] ^ t[3][(high >> 32) & 0xFF] ^
                t[2][(high >> 40) & 0xFF] ^ t[1][(high >> 48) & 0xFF] ^ t[0][high >> 56]);
  }
  for (; i + 8 <= length; i += 8) {
    u64 word = loadU64Le(bytes + i) ^ crc;
    crc = (u16)(t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
                t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^ t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56]);
  }
  for (; i < length; ++i) crc = crcStep(crc, bytes[i]);
  return crc;
}

u16 mavlinkCrc(const u8* bytes, i32 first, i32 end, u8 extra) {
  // An empty or reversed range leaves the start value, and only the extra byte is added.
  u16 crc = end > first ? accumulateMavlinkCrc(MavlinkCrcStart, bytes + first, end - first) : (u16)MavlinkCrcStart;
  return crcStep(crc, extra);
}

i32 getMavlinkCrcExtra(u32 messageId) {
  if (messageId == 395) return 0;  // COMPONENT_INFORMATION: published with 0
  if (messageId < MavlinkTableIdCount) {
    u8 extra = MavlinkCrcExtraTable[messageId];
    // A 0 in the table stands for an id without an entry, so an id whose real value is 0 must be
    // answered before this look-up.
    return extra ? extra : -1;
  }
  return getOpenDroneIdCrcExtra(messageId);
}

i32 getMavlinkV1PayloadLength(u32 messageId) {
  if (messageId >= MavlinkV1IdCount) return -1;
  u8 length = MavlinkV1PayloadLengthTable[messageId];
  return length ? length : -1;
}

static bool checksumMatches(const u8* window, i32 frameLength, u32 messageId, i32 extra) {
  // The start byte and the two checksum bytes are left out of the sum: of a 17-byte MAVLink 1
  // HEARTBEAT, bytes 1 to 14 are summed and bytes 15 and 16 hold the result, low byte first.
  u16 received = loadU16Le(window + frameLength - 2);
  // The running CRC before the extra byte serves both accepted values.
  u16 crc = accumulateMavlinkCrc(MavlinkCrcStart, window + 1, frameLength - 3);
  if (crcStep(crc, (u8)extra) == received) return true;
  i32 legacy = getLegacyCrcExtra(messageId);
  return legacy >= 0 && crcStep(crc, (u8)legacy) == received;
}

i32 parseMavlinkBytes(MavlinkFrame* frame, const u8* input, i32 start, i32 end) {
  i32 position = start;
  if (!input || start < 0 || end < start) position = end;  // no caller bytes to take
  frame->ready = 0;
  i32 fill = frame->fillCount;
  if (fill < 0 || fill > MavlinkWindowSize) fill = 0;
  u8* window = frame->window;
  i32 search = 0;
  for (;;) {
    // Top the window up.
    i32 take = end - position;
    // The window must hold the longest frame (10 + 255 + 2 bytes in MAVLink 2); a full window with
    // an incomplete frame would keep this loop turning without taking a byte.
    if (take > MavlinkWindowSize - fill) take = MavlinkWindowSize - fill;
    if (take > 0) {
      memcpy(window + fill, input + position, (size_t)take);
      fill += take;
      position += take;
    }
    // Resynchronise on the next start byte at or after the search index.
    i32 candidate = search;
    while (candidate < fill && window[candidate] != MavlinkV1StartByte && window[candidate] != MavlinkV2StartByte) {
      ++candidate;
    }
    if (candidate >= fill) {
      frame->skippedBytes += (u32)fill;
      fill = 0;
    } else if (candidate > 0) {
      frame->skippedBytes += (u32)candidate;
      memmove(window, window + candidate, (size_t)(fill - candidate));
      fill -= candidate;
    }
    search = 0;

    if (fill >= 2) {
      bool version1 = window[0] == MavlinkV1StartByte;
      i32 headerLength = version1 ? MavlinkV1HeaderLength : MavlinkV2HeaderLength;
      i32 payloadLength = window[1];
      // The length byte is unproven here: a false start is found out only after as many bytes as
      // it announces have come.
      i32 frameLength = headerLength + payloadLength + MavlinkChecksumLength;
      if (fill >= frameLength) {
        u32 messageId = version1 ? window[5] : loadU24Le(window + 7);
        i32 extra = getMavlinkCrcExtra(messageId);
        if (extra >= 0 && checksumMatches(window, frameLength, messageId, extra)) {
          frame->version = version1 ? 1 : 2;
          frame->ready = 1;
          frame->sequence = window[version1 ? 2 : 4];
          // System id, then component id: read big-endian, that is system << 8 | component.
          frame->senderIds = loadU16Be(window + (version1 ? 3 : 5));
          frame->messageId = messageId;
          frame->frameLength = (u16)frameLength;
          frame->payloadLength = (i16)payloadLength;
          memcpy(frame->payload, window + headerLength, (size_t)payloadLength);
          // Clears what an earlier, longer payload left, so fields past the received length read
          // as zero.
          memset(frame->payload + payloadLength, 0, (size_t)(MavlinkMaxPayloadLength - payloadLength));
          frame->headerLength = (u8)headerLength;
          memcpy(frame->rawHeader, window, (size_t)headerLength);
          frame->checksumLow = window[frameLength - 2];
          frame->checksumHigh = window[frameLength - 1];
          // Bytes behind the frame stay in the window and may already hold another whole frame,
          // even when the returned position is the end of the input.
          memmove(window, window + frameLength, (size_t)(fill - frameLength));
          frame->fillCount = (i16)(fill - frameLength);
          return position;
        }
        // An unknown id or a bad checksum: the start byte was false.
        if (extra < 0) frame->unknownMessages += 1;
        else frame->badChecksums += 1;
        // Only the false start byte is given up, not the length it announced, since a real frame
        // may begin inside those bytes.
        search = 1;
      }
    }
    if (position < end) continue;
    if (search != 0) continue;  // look again past the false start with what is held
    // What is left is empty or an unfinished frame beginning at window[0]; the next call completes
    // it.
    frame->fillCount = (i16)fill;
    return end;
  }
}

// Gives up a held start without waiting for the length it announced, then looks through the
// remaining held bytes with no new input. That look may complete a frame, so ready has to be
// checked afterwards.
void skipMavlinkFalseStart(MavlinkFrame* frame) {
  frame->ready = 0;
  i32 fill = frame->fillCount;
  if (fill <= 0 || fill > MavlinkWindowSize) {
    frame->fillCount = 0;
    return;
  }
  memmove(frame->window, frame->window + 1, (size_t)(fill - 1));
  frame->fillCount = (i16)(fill - 1);
  frame->skippedBytes += 1;
  parseMavlinkBytes(frame, nullptr, 0, 0);
}
