// Any bytes as a ".sac1" voice clip, decoded in batches of varying size as
// the sound thread does: the decoder must stay inside the clip and the
// output, never produce more than asked and always end.
#include <cstdlib>
#include <cstring>

#include "Platform/VoiceClipDecoder.h"

static i16 out[4096];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1) return 0;
  i64 batch = 1 + data[0] % 97;
  data += 1;
  size -= 1;
  // An exact copy, so that reads past the end are caught.
  u8* clip = (u8*)malloc(size ? size : 1);
  memcpy(clip, data, size);
  VoiceClipDecoder decoder = startVoiceClipDecoder(clip, (i64)size);
  // Every sample takes at least 6 bits, so the clip ends within this many.
  i64 limit = 3 + (i64)size * 8 / 6 + 1;
  i64 total = 0;
  while (!decoder.finished) {
    i64 count = 0;
    decodeVoiceClip(&decoder, out, batch, &count, 1);
    if (count > batch || decoder.position > decoder.size) abort();
    total += count;
    if (total > limit) abort();
  }
  i64 after = 0;
  decodeVoiceClip(&decoder, out, batch, &after, 1);
  if (after != 0) abort();
  free(clip);
  return 0;
}
