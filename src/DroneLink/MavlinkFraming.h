#pragma once
// The one MAVLink framer: cuts a byte stream into verified MAVLink 1 and 2
// frames (X.25 checksum seeded with the message's CRC_EXTRA). Unsigned MAVLink
// only: a signature after a frame is skipped as stray bytes.
#include "Foundation/Types.h"

enum {
  MavlinkWindowSize = 279,
  MavlinkMaxPayloadLength = 255,
  MavlinkV1HeaderLength = 6,
  MavlinkV2HeaderLength = 10,
  MavlinkChecksumLength = 2,
  MavlinkV1StartByte = 0xFE,
  MavlinkV2StartByte = 0xFD,
};

// A frame's whole payload: the bytes received, then zeros to the end.
typedef u8 MavlinkPayload[MavlinkMaxPayloadLength];

// One per byte stream, owned by the caller; zero-filled means empty. The
// window carries bytes not yet framed from one call to the next.
struct MavlinkFrame {
  i16 fillCount;
  u8 window[MavlinkWindowSize];
  u8 version;  // 1 or 2
  u8 ready;    // 1 when the last call produced a frame
  u8 sequence;
  u16 senderIds;  // system id << 8 | component id
  u32 messageId;
  u16 frameLength;    // header + payload + checksum
  i16 payloadLength;  // as sent
  MavlinkPayload payload;  // zero-filled after the payload length
  u8 headerLength;
  u8 rawHeader[MavlinkV2HeaderLength];
  u8 checksumLow;
  u8 checksumHigh;
  // What the framer threw away since its owner last took the counts: bytes
  // that began no frame, frames with a bad checksum, frames of a message id
  // it does not know.
  u32 skippedBytes;
  u32 badChecksums;
  u32 unknownMessages;
};

// Takes input[start..end) into the window and looks for the next verified
// frame; answers the input position reached. While ready is 1 the caller
// calls again from that position; with ready 0 all input has been taken.
i32 parseMavlinkBytes(MavlinkFrame* frame, const u8* input, i32 start, i32 end);

// For the end of a datagram, when no more bytes will come: a start byte
// still waiting for the rest of its frame was false. Drops it and looks
// again at the bytes held behind it; ready says whether that gave a frame.
// Called until a frame comes out or nothing is held, it leaves no frame
// behind garbage unread.
void skipMavlinkFalseStart(MavlinkFrame* frame);

// CRC_EXTRA (0..255) of a known message id, -1 for an unknown one.
i32 getMavlinkCrcExtra(u32 messageId);
// The payload length a MAVLink 1 frame of the id has (MAVLink 1 carries no
// extension fields); -1 for an id MAVLink 1 cannot carry or one without a
// published definition.
i32 getMavlinkV1PayloadLength(u32 messageId);

// X.25 (CRC-16/MCRF4XX) of bytes[first..end) followed by the extra byte.
u16 mavlinkCrc(const u8* bytes, i32 first, i32 end, u8 extra);
// The same checksum carried on over more bytes, from MavlinkCrcStart.
enum : u16 { MavlinkCrcStart = 0xFFFF };
u16 accumulateMavlinkCrc(u16 crc, const u8* bytes, i64 length);
