/*
 * Decodes a lossless clip sample by sample, keeping its whole position in the decoder so that a
 * call can stop at its target and the next one go on. Bytes pass through needBits into a bit
 * buffer, takeBits hands them to readResidual, and decodeVoiceClip adds the residual to a
 * prediction from the last three samples. Running out of data or meeting the end code sets the
 * finished flag, after which calls return at once.
 */
#include "Platform/VoiceClipDecoder.h"

#include "Foundation/ByteReader.h"

// Magnitude m = ((code - firstCode) << extraBits | extra) + base.
const VoiceClipCodeRange voiceClipMediumRanges[9] = {
    {41, 50, 0, 21},  {51, 53, 1, 31},  {54, 55, 2, 37},   {56, 57, 3, 45},   {58, 58, 4, 61},
    {59, 59, 5, 77},  {60, 60, 6, 109}, {61, 61, 7, 173},  {62, 62, 8, 301},
};
// The ranges join without gaps: the medium ones cover 21 to 556, these 557 to 32768. Selector 111
// with extra bit 1 gives ((111 - 110) << 1 | 1) + 667 = 670.
const VoiceClipCodeRange voiceClipLargeRanges[11] = {
    {0, 109, 0, 557},     {110, 200, 1, 667},   {201, 272, 2, 849},   {273, 330, 3, 1137},
    {331, 376, 4, 1601},  {377, 413, 5, 2337},  {414, 442, 6, 3521},  {443, 466, 7, 5377},
    {467, 485, 8, 8449},  {486, 499, 9, 13313}, {500, 511, 10, 20481},
};

VoiceClipDecoder startVoiceClipDecoder(const u8* data, i64 size) {
  VoiceClipDecoder decoder = {};
  decoder.data = data;
  decoder.size = size;
  return decoder;
}

// Makes sure k (at most 32) bits are buffered; false, with the clip ended,
// when the data cannot give them.
static bool needBits(VoiceClipDecoder* d, u32 k) {
  while (d->bitCount < k) {
    if (d->position >= d->size) {
      d->position = d->size;
      return false;
    }
    d->bitBuffer = (d->bitBuffer << 8) | d->data[d->position++];
    d->bitCount += 8;
  }
  return true;
}

// Needs a needBits call for the same k first, or bitCount would wrap below zero. Bits already
// taken stay above bitCount and are masked off.
static u32 takeBits(VoiceClipDecoder* d, u32 k) {
  d->bitCount -= k;
  return (u32)(d->bitBuffer >> d->bitCount) & ((1u << k) - 1);
}

static const VoiceClipCodeRange* findRange(const VoiceClipCodeRange* ranges, i32 count, u32 code) {
  for (i32 i = 0; i < count; ++i) {
    if (code >= ranges[i].firstCode && code <= ranges[i].lastCode) return &ranges[i];
  }
  return &ranges[count - 1];
}

// The residual of the next sample; false when the clip ends here.
static bool readResidual(VoiceClipDecoder* d, i32* residual) {
  if (!needBits(d, 6)) return false;
  u32 code = takeBits(d, 6);
  if (code <= VoiceClipSmallCodeLimit) {
    *residual = (i32)code - 20;
    return true;
  }
  u32 negative;
  i32 magnitude;
  if (code < VoiceClipLargeCode) {
    const VoiceClipCodeRange* range = findRange(voiceClipMediumRanges, 9, code);
    if (!needBits(d, 1 + range->extraBits)) return false;
    u32 bits = takeBits(d, 1 + range->extraBits);
    negative = bits >> range->extraBits;
    u32 extra = bits & ((1u << range->extraBits) - 1);
    magnitude = (i32)(((code - range->firstCode) << range->extraBits) | extra) + range->base;
  } else {
    if (!needBits(d, 10)) return false;
    u32 bits = takeBits(d, 10);
    negative = bits >> 9;
    u32 selector = bits & 511;
    const VoiceClipCodeRange* range = findRange(voiceClipLargeRanges, 11, selector);
    if (!needBits(d, range->extraBits)) return false;
    u32 extra = takeBits(d, range->extraBits);
    magnitude = (i32)(((selector - range->firstCode) << range->extraBits) | extra) + range->base;
    // Only the positive sign ends the clip. -32768 remains a real residual, and +32768 is free
    // because both would wrap to the same 16-bit sample.
    if (!negative && magnitude == VoiceClipEndMagnitude) return false;
  }
  *residual = negative ? -magnitude : magnitude;
  return true;
}

static void endClip(VoiceClipDecoder* d) { d->finished = 1; }

void decodeVoiceClip(VoiceClipDecoder* d, i16* out, i64 target, i64* count, i32 stride) {
  if (d->finished) return;
  if (!d->data || d->size < 0) return endClip(d);
  while (*count < target) {
    i32 sample;
    if (d->position < 6 && d->bitCount == 0) {
      if (!d->data || d->size - d->position < 2) {
        endClip(d);
        return;
      }
      sample = loadI16Le(d->data + d->position);
      d->position += 2;
    } else {
      i32 residual;
      if (!readResidual(d, &residual)) {
        endClip(d);
        return;
      }
      // Continues the curve through the last three samples: after 100, 110, 122 it predicts 366 -
      // 330 + 100 = 136.
      i32 prediction = 3 * d->lastSample - 3 * d->previousSample + d->sampleBeforePrevious;
      if (prediction > 32767) prediction = 32767;
      if (prediction < -32768) prediction = -32768;
      sample = prediction + residual;
      // Residuals count modulo 65536, so a prediction of 32000 plus 1000 becomes 33000 - 65536 =
      // -32536. One correction is enough for the clamped prediction and a 16-bit residual.
      if (sample > 32767) sample -= 65536;
      else if (sample < -32768) sample += 65536;
    }
    d->sampleBeforePrevious = d->previousSample;
    d->previousSample = d->lastSample;
    d->lastSample = sample;
    out[(i64)stride * *count] = (i16)sample;
    ++*count;
  }
}
