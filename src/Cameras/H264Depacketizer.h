#pragma once
// H.264 over RTP (RFC 6184) into Annex B byte-stream units, and the picture
// size of every sequence parameter set that passes by. Shared by the RTSP
// client and the relayed SV stream; window thread only.
#include "Foundation/String.h"

enum {
  H264DefragmentationCapacity = 300000,
  // The decoder's picture copy: 1920 x 1080 NV12 at 1.5 bytes a pixel, twice
  // over; an SPS whose picture would not fit is not taken.
  H264FrameCapacity = 6220800,
};

enum H264NalType : u8 {
  H264NalSps = 7,
  H264NalStapA = 24,
  H264NalFuA = 28,
  H264NalFuB = 29,
};

struct H264DefragmentationBuffer {
  i32 length;         // 0 = no unit in progress
  u16 nextSequence;   // RTP sequence number the next fragment must carry
  u8 buffer[H264DefragmentationCapacity];
};

struct H264StreamState {
  u32 spsSeen;
  u32 codedWidth;
  u32 codedHeight;
  u32 width;   // displayed: coded less cropping
  u32 height;
  H264DefragmentationBuffer defragmentation;
  // Payloads dropped rather than decoded, so losses show up: aggregation
  // kinds other than STAP-A and reserved types, fragments shorter than their
  // headers or arriving without their start, and units too large to rebuild.
  u32 droppedPayloads;
  u32 oversizeUnits;
};

struct BitReader {
  const u8* data;
  i32 sizeInBits;
  u32 position;
};

// On a URL change or a large sequence gap: sizes, the fragment in progress
// and the expected sequence number start over.
void clearH264StreamDimensions(H264StreamState* state);

// One RTP payload (packet[start..end)) into one byte-stream unit, or an empty
// span. At least 4 writable bytes must precede start: a single NAL unit's
// start code is written over them. Fragments are rebuilt in the state.
Span h264ConvertPacketTransportNalUnitToBytestreamNalUnit(u8* packet, i32 start, i32 end, H264StreamState* state,
                                                          u16 sequence);

// Every unit of one payload in turn: a STAP-A gives each unit it holds
// (start-coded in place), any other payload what the converter above gives.
struct H264PayloadUnits {
  u8* packet;
  i32 next;
  i32 end;
  u16 sequence;
  u8 begun;
  u8 aggregate;
};
void beginH264PayloadUnits(H264PayloadUnits* units, u8* packet, i32 start, i32 end, u16 sequence);
// Empty once the payload has no more.
Span takeNextH264Unit(H264PayloadUnits* units, H264StreamState* state);

// For an SPS unit (3- or 4-byte start code): stores the coded and displayed
// sizes and returns 1 when the displayed size changed. Any other unit, and an
// SPS whose sizes make no picture that fits the frame, changes nothing.
i32 parseSequenceParameterSetNalUnitForWidthHeight(Span unit, H264StreamState* dimensions);

u32 readBits(BitReader* reader, i32 n);
// ue(v); a code too long for 32 bits gives 0xFFFFFFFF.
u32 readExpGolomb(BitReader* reader);
// se(v).
i32 readSignedExpGolomb(BitReader* reader);
