#pragma once
// The ".sac1" voice-clip encoder, the inverse of the system's decoder
// (Platform/VoiceClipDecoder.h): the first three samples as they are, then
// one residual code per sample, the last byte filled with 1 bits (too few to
// form a whole code, so the clip ends by running out of data).
#include "Foundation/Types.h"

// Bytes a clip of count samples may need at most.
i64 voiceClipCapacity(i64 count);
// Answers the bytes written, or -1 when capacity is too small.
i64 encodeVoiceClip(const i16* samples, i64 count, u8* out, i64 capacity);
