// Random RTP payload sequences through the depacketiser and the SPS check:
// every unit handed out lies inside the packet or the rebuild buffer, starts
// with a start code, and the sizes taken fit the decoder's frame.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "Cameras/H264Depacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static std::unique_ptr<H264StreamState> state = std::make_unique<H264StreamState>();
  *state = H264StreamState{};
  // Each record: u16 payload length, u16 sequence number, the payload.
  size_t at = 0;
  u8 packet[2048];
  while (at + 4 <= size) {
    size_t length = (size_t)(data[at] << 8 | data[at + 1]) % 1500;
    u16 sequence = (u16)(data[at + 2] << 8 | data[at + 3]);
    at += 4;
    if (length > size - at) length = size - at;
    memset(packet, 0xEE, 12);
    memcpy(packet + 12, data + at, length);
    at += length;
    H264PayloadUnits units;
    beginH264PayloadUnits(&units, packet, 12, (i32)(12 + length), sequence);
    for (;;) {
      Span unit = takeNextH264Unit(&units, state.get());
      if (!unit.data) break;
      bool inPacket = unit.data >= packet && unit.data + unit.length <= packet + 12 + length;
      const u8* rebuilt = state->defragmentation.buffer;
      bool inBuffer = unit.data >= rebuilt && unit.data + unit.length <= rebuilt + H264DefragmentationCapacity;
      if (!inPacket && !inBuffer) abort();
      if (unit.length < 5 || memcmp(unit.data, "\0\0\0\1", 4) != 0) abort();
      parseSequenceParameterSetNalUnitForWidthHeight(unit, state.get());
      if ((u64)state->codedWidth * state->codedHeight * 3 / 2 > H264FrameCapacity) abort();
      if (state->width > state->codedWidth || state->height > state->codedHeight) abort();
    }
  }
  // The whole input as one SPS unit too.
  if (size >= 1) {
    std::unique_ptr<u8[]> unit(new u8[size + 4]);
    memcpy(unit.get(), "\0\0\0\1", 4);
    memcpy(unit.get() + 4, data, size);
    unit[4] = (u8)((unit[4] & 0xE0) | H264NalSps);
    parseSequenceParameterSetNalUnitForWidthHeight(Span{unit.get(), (i64)size + 4}, state.get());
  }
  return 0;
}
