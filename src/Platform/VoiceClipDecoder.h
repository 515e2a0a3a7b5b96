#pragma once
// Voice clips (".sac1"): 48 kHz mono 16-bit samples, lossless. The first three
// samples are stored as they are (i16 little-endian); every later sample is
// predicted from the three before it and its residual follows as a
// variable-length code in a bit stream read most significant bit first.
// There is no header and no sample count: a clip ends where its data ends or
// at the end code.
//
// The decoder resumes where it stopped, so the sound thread can decode the
// clip that plays in small batches straight into the mix.
#include "Foundation/Types.h"

struct VoiceClipDecoder {
  i32 sampleBeforePrevious;
  i32 previousSample;
  i32 lastSample;
  u64 bitBuffer;  // bytes shifted in at the low end
  u32 bitCount;   // unread bits in bitBuffer
  const u8* data;
  i64 size;
  i64 position;  // next byte of data to take
  u32 finished;
};

// A fresh decoder is all zero except data and size.
VoiceClipDecoder startVoiceClipDecoder(const u8* data, i64 size);

// Decodes while *count < target, the sample n going to out[stride * n].
// Returns with *count below target, and the finished flag set, when the clip
// ends; never reads outside data[0, size).
void decodeVoiceClip(VoiceClipDecoder* decoder, i16* out, i64 target, i64* count, i32 stride);

// Residual codes, shared with the encoder: 6-bit codes 0-40 are the residuals
// -20..20; codes 41-62 carry a sign bit and extra bits over a base; code 63
// a sign, a 9-bit range selector and up to 10 extra bits.
enum {
  VoiceClipSmallCodeLimit = 40,
  VoiceClipLargeCode = 63,
  VoiceClipEndMagnitude = 32768,  // +32768 is the end code
};
struct VoiceClipCodeRange {
  u16 firstCode;  // code (41-62) or selector (code 63 path) of the range's start
  u16 lastCode;
  u8 extraBits;
  u16 base;
};
extern const VoiceClipCodeRange voiceClipMediumRanges[9];
extern const VoiceClipCodeRange voiceClipLargeRanges[11];
