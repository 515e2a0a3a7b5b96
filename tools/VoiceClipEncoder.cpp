/*
 * Predicts each sample after the third from the three before it and packs the prediction error
 * into variable-length codes, most significant bit first. encodeVoiceClip checks the capacity
 * before it writes, then hands one residual at a time to putResidual, which picks the code by
 * magnitude; putBits keeps the bits that do not yet fill a byte in the BitWriter they share. The
 * code ranges come from the decoder's header, so both sides work from the same tables.
 */
#include "VoiceClipEncoder.h"

#include "Platform/VoiceClipDecoder.h"

i64 voiceClipCapacity(i64 count) {
  // The + 7 rounds up to whole bytes: 5 samples need 6 + (2 * 26 + 7) / 8 = 13.
  if (count <= 3) return count > 0 ? 2 * count : 0;
  // The longest code: 6 + sign + 9 + 10 bits.
  return 6 + ((count - 3) * 26 + 7) / 8;
}

struct BitWriter {
  u8* out;
  i64 capacity;
  i64 position;
  u64 bits;
  u32 bitCount;
  bool overflow;
};

static void putBits(BitWriter* w, u32 value, u32 count) {
  // The mask lets putResidual pass a whole offset and store only its low bits. Bits above bitCount
  // are already written and may fall off the top.
  w->bits = (w->bits << count) | (value & ((1u << count) - 1));
  w->bitCount += count;
  while (w->bitCount >= 8) {
    w->bitCount -= 8;
    if (w->position >= w->capacity) {
      w->overflow = true;
      return;
    }
    w->out[w->position++] = (u8)(w->bits >> w->bitCount);
  }
}

static void putResidual(BitWriter* w, i32 residual) {
  if (residual >= -20 && residual <= 20) return putBits(w, (u32)(residual + 20), 6);
  u32 negative = residual < 0;
  u32 magnitude = negative ? (u32)-residual : (u32)residual;
  for (const VoiceClipCodeRange& range : voiceClipMediumRanges) {
    u32 span = (u32)(range.lastCode - range.firstCode + 1) << range.extraBits;
    if (magnitude >= range.base && magnitude < range.base + span) {
      u32 offset = magnitude - range.base;
      putBits(w, range.firstCode + (offset >> range.extraBits), 6);
      putBits(w, negative, 1);
      return putBits(w, offset, range.extraBits);
    }
  }
  for (const VoiceClipCodeRange& range : voiceClipLargeRanges) {
    u32 span = (u32)(range.lastCode - range.firstCode + 1) << range.extraBits;
    if (magnitude >= range.base && magnitude < range.base + span) {
      u32 offset = magnitude - range.base;
      putBits(w, VoiceClipLargeCode, 6);
      putBits(w, negative, 1);
      putBits(w, range.firstCode + (offset >> range.extraBits), 9);
      return putBits(w, offset, range.extraBits);
    }
  }
}

i64 encodeVoiceClip(const i16* samples, i64 count, u8* out, i64 capacity) {
  if (count < 0 || capacity < voiceClipCapacity(count)) return -1;
  i64 head = count < 3 ? count : 3;
  for (i64 i = 0; i < head; ++i) {
    out[2 * i] = (u8)((u16)samples[i] & 0xFF);
    out[2 * i + 1] = (u8)((u16)samples[i] >> 8);
  }
  BitWriter w = {out, capacity, 2 * head, 0, 0, false};
  for (i64 n = 3; n < count; ++n) {
    i32 prediction = 3 * samples[n - 1] - 3 * samples[n - 2] + samples[n - 3];
    if (prediction > 32767) prediction = 32767;
    if (prediction < -32768) prediction = -32768;
    // The decoder wraps prediction + residual into 16 bits, so the residual
    // is taken the same way and always lies in -32768..32767.
    i32 residual = (i32)samples[n] - prediction;
    // For prediction 32767 and sample -32768 the difference -65535 becomes 1, and 32767 + 1 wraps
    // back to -32768.
    if (residual > 32767) residual -= 65536;
    else if (residual < -32768) residual += 65536;
    putResidual(&w, residual);
  }
  if (w.bitCount > 0) putBits(&w, 0xFF, 8 - w.bitCount);
  return w.overflow ? -1 : w.position;
}
