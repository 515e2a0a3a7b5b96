#include "Cameras/H264Depacketizer.h"

#include <string.h>

#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"

static const char* const ConvertRegion = "H264 Convert Packet Transport NAL Unit to Bytestream NAL Unit";
static const char* const SpsRegion = "Parse Sequence Parameter Set NAL Unit for Width/Height";

void clearH264StreamDimensions(H264StreamState* state) {
  state->spsSeen = 0;
  state->codedWidth = 0;
  state->codedHeight = 0;
  state->width = 0;
  state->height = 0;
  state->defragmentation.length = 0;
  state->defragmentation.nextSequence = 0;
}

static void writeStartCode(u8* at) {
  at[0] = 0;
  at[1] = 0;
  at[2] = 0;
  at[3] = 1;
}

static Span emptySpan() { return Span{nullptr, 0}; }

static Span takeFragment(u8* packet, i32 start, i32 end, H264StreamState* state, u16 sequence, u8 type) {
  H264DefragmentationBuffer* d = &state->defragmentation;
  i32 header = type == H264NalFuA ? 2 : 4;  // FU-B carries a 16-bit decoding order number
  if (end - start < header) {
    // Too short to say which fragment it is: the unit in progress cannot be
    // trusted either, and the next fragment's sequence check drops it.
    state->droppedPayloads += 1;
    return emptySpan();
  }
  u8 fu = packet[start + 1];
  if (fu & 0x80) {
    writeStartCode(d->buffer);
    d->buffer[4] = (u8)((fu & 31) | (((packet[start] >> 5) & 3) << 5));
    d->length = 5;
  } else if (sequence != d->nextSequence) {
    if (d->length > 0) state->droppedPayloads += 1;
    d->length = 0;
  }
  d->nextSequence = (u16)(sequence + 1);
  if (d->length > 0) {
    i64 size = end - (start + header);
    if (d->length + size > H264DefragmentationCapacity) {
      // Never handed on cut: a decoder given part of a slice shows garbage.
      appendCStringToDebugOutput("H264 Defragmentation buffer too small\n");
      state->oversizeUnits += 1;
      d->length = 0;
      return emptySpan();
    }
    memcpy(d->buffer + d->length, packet + start + header, (size_t)size);
    d->length += (i32)size;
  }
  if ((fu & 0x40) && d->length > 0) {
    Span unit = {d->buffer, d->length};
    d->length = 0;
    return unit;
  }
  return emptySpan();
}

Span h264ConvertPacketTransportNalUnitToBytestreamNalUnit(u8* packet, i32 start, i32 end, H264StreamState* state,
                                                          u16 sequence) {
  ProfilingScope region(ConvertRegion);
  if (start < 4 || end <= start) return emptySpan();
  u8 type = packet[start] & 31;
  if (type < H264NalStapA) {
    writeStartCode(packet + start - 4);
    return Span{packet + start - 4, end - (start - 4)};
  }
  if (type == H264NalFuA || type == H264NalFuB) return takeFragment(packet, start, end, state, sequence, type);
  // STAP-B, MTAP16, MTAP24 and the reserved types: no decoder here reads them.
  state->droppedPayloads += 1;
  return emptySpan();
}

void beginH264PayloadUnits(H264PayloadUnits* units, u8* packet, i32 start, i32 end, u16 sequence) {
  units->packet = packet;
  units->next = start;
  units->end = end;
  units->sequence = sequence;
  units->begun = 0;
  units->aggregate = 0;
}

Span takeNextH264Unit(H264PayloadUnits* units, H264StreamState* state) {
  if (!units->begun) {
    units->begun = 1;
    if (units->next < 4 || units->end <= units->next) return emptySpan();
    if ((units->packet[units->next] & 31) != H264NalStapA) {
      i32 start = units->next;
      units->next = units->end;
      return h264ConvertPacketTransportNalUnitToBytestreamNalUnit(units->packet, start, units->end, state,
                                                                  units->sequence);
    }
    units->aggregate = 1;
    units->next += 1;  // past the STAP-A header
  }
  if (!units->aggregate || units->next >= units->end) return emptySpan();
  // Each unit follows its 16-bit size. Its start code goes over the 4 bytes
  // before it (the size and the tail of the unit already handed out, or the
  // STAP-A header and the byte before it).
  i32 at = units->next;
  if (units->end - at < 2) {
    state->droppedPayloads += 1;
    units->next = units->end;
    return emptySpan();
  }
  i32 size = loadU16Be(units->packet + at);
  i32 body = at + 2;
  if (size == 0 || size > units->end - body) {
    state->droppedPayloads += 1;
    units->next = units->end;
    return emptySpan();
  }
  units->next = body + size;
  writeStartCode(units->packet + body - 4);
  return Span{units->packet + body - 4, size + 4};
}

u32 readBits(BitReader* reader, i32 n) {
  if (n <= 0 || n > 32 || (i64)reader->position + n > reader->sizeInBits) return 0;
  u32 value = 0;
  for (i32 i = 0; i < n; ++i) {
    u32 p = reader->position + (u32)i;
    value = value << 1 | ((reader->data[p >> 3] >> (7 - (p & 7))) & 1);
  }
  reader->position += (u32)n;
  return value;
}

u32 readExpGolomb(BitReader* reader) {
  i32 zeros = 0;
  while ((i64)reader->position < reader->sizeInBits) {
    u32 p = reader->position++;
    if ((reader->data[p >> 3] >> (7 - (p & 7))) & 1) break;
    zeros += 1;
  }
  if (zeros >= 32) {
    // Consume what the code claims, as far as the data goes.
    i64 left = reader->sizeInBits - (i64)reader->position;
    reader->position += (u32)(zeros < left ? zeros : left);
    return 0xFFFFFFFFu;
  }
  u64 value = ((u64)1 << zeros) - 1 + readBits(reader, zeros);
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)value;
}

i32 readSignedExpGolomb(BitReader* reader) {
  u32 k = readExpGolomb(reader);
  i64 value = (k & 1) ? ((i64)k + 1) / 2 : -((i64)k / 2);
  return (i32)value;
}

static void skipScalingList(BitReader* r, i32 size) {
  i32 lastScale = 8;
  i32 nextScale = 8;
  for (i32 j = 0; j < size; ++j) {
    if (nextScale != 0) {
      // The value, not only the length, matters: a zero ends the deltas.
      i64 delta = readSignedExpGolomb(r);
      nextScale = (i32)(((lastScale + delta) % 256 + 256) % 256);
    }
    if (nextScale != 0) lastScale = nextScale;
  }
}

enum { RbspCapacity = 8192 };

i32 parseSequenceParameterSetNalUnitForWidthHeight(Span unit, H264StreamState* dimensions) {
  ProfilingScope region(SpsRegion);
  if (!unit.data || unit.length < 4) return 0;
  i64 header;
  if (unit.data[2] == 1) header = 3;
  else if (unit.data[2] == 0 && unit.length >= 5) header = 4;
  else return 0;
  if ((unit.data[header] & 31) != H264NalSps) return 0;
  dimensions->spsSeen = 1;

  // Emulation prevention out. The fields read here lie well within the first
  // bytes; what would lie past the buffer reads as zeros.
  u8 rbsp[RbspCapacity];
  i64 size = 0;
  i64 zeros = 0;
  for (i64 i = header + 1; i < unit.length && size < RbspCapacity; ++i) {
    u8 b = unit.data[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    rbsp[size++] = b;
  }
  BitReader r = {rbsp, (i32)(size * 8), 0};

  u32 profile = readBits(&r, 8);
  readBits(&r, 8);  // constraint flags and reserved bits
  readBits(&r, 8);  // level_idc
  readExpGolomb(&r);
  u32 chromaFormat = 1;
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      chromaFormat = readExpGolomb(&r);
      if (chromaFormat == 3) readBits(&r, 1);
      readExpGolomb(&r);
      readExpGolomb(&r);
      readBits(&r, 1);
      if (readBits(&r, 1)) {
        i32 lists = chromaFormat == 3 ? 12 : 8;
        for (i32 i = 0; i < lists; ++i) {
          if (readBits(&r, 1)) skipScalingList(&r, i < 6 ? 16 : 64);
        }
      }
      break;
    }
    default: break;
  }
  if (chromaFormat > 3) return 0;
  readExpGolomb(&r);  // log2_max_frame_num_minus4
  u32 pocType = readExpGolomb(&r);
  if (pocType == 0) {
    readExpGolomb(&r);
  } else if (pocType == 1) {
    readBits(&r, 1);
    readExpGolomb(&r);
    readExpGolomb(&r);
    u32 cycle = readExpGolomb(&r);
    if (cycle > 255) return 0;  // the standard's bound; more is not an SPS
    for (u32 i = 0; i < cycle; ++i) readExpGolomb(&r);
  }
  readExpGolomb(&r);  // max_num_ref_frames
  readBits(&r, 1);
  u64 widthInMbs = (u64)readExpGolomb(&r) + 1;
  u64 heightInMapUnits = (u64)readExpGolomb(&r) + 1;
  u32 frameMbsOnly = readBits(&r, 1);
  if (!frameMbsOnly) readBits(&r, 1);
  readBits(&r, 1);  // direct_8x8_inference_flag
  u64 crop[4] = {0, 0, 0, 0};
  if (readBits(&r, 1)) {
    for (u64& c : crop) c = readExpGolomb(&r);
  }

  u64 unitX, unitY;
  if (chromaFormat == 0) {
    unitX = 1;
    unitY = 2 - frameMbsOnly;
  } else {
    unitX = chromaFormat == 3 ? 1 : 2;
    unitY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
  }
  u64 codedWidth = widthInMbs * 16;
  u64 codedHeight = heightInMapUnits * (2 - frameMbsOnly) * 16;
  u64 cropX = (crop[0] + crop[1]) * unitX;
  u64 cropY = (crop[2] + crop[3]) * unitY;
  // Sizes that leave no picture, or one the frame copy cannot hold, keep the
  // sizes in use.
  if (codedWidth > H264FrameCapacity || codedHeight > H264FrameCapacity) return 0;
  if (codedWidth * codedHeight * 3 / 2 > H264FrameCapacity) return 0;
  if (cropX >= codedWidth || cropY >= codedHeight) return 0;

  u32 width = (u32)(codedWidth - cropX);
  u32 height = (u32)(codedHeight - cropY);
  i32 changed = width != dimensions->width || height != dimensions->height;
  dimensions->codedWidth = (u32)codedWidth;
  dimensions->codedHeight = (u32)codedHeight;
  dimensions->width = width;
  dimensions->height = height;
  return changed;
}
