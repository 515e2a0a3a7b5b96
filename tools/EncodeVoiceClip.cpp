// Authoring tool: encodes raw 48 kHz mono signed 16-bit little-endian samples
// as a ".sac1" voice clip, and refuses to write a clip that the system's
// decoder would not give back sample for sample.
//   EncodeVoiceClip <input.raw> <output.sac1>
#include <cstdio>
#include <vector>

#include "Platform/VoiceClipDecoder.h"
#include "VoiceClipEncoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: EncodeVoiceClip <input.raw> <output.sac1>\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<i16> samples;
  u8 pair[2];
  while (std::fread(pair, 1, 2, in) == 2) samples.push_back((i16)(u16)(pair[0] | pair[1] << 8));
  std::fclose(in);

  std::vector<u8> clip((size_t)voiceClipCapacity((i64)samples.size()));
  i64 size = encodeVoiceClip(samples.data(), (i64)samples.size(), clip.data(), (i64)clip.size());
  if (size < 0) {
    std::fprintf(stderr, "%s: encoding failed\n", argv[1]);
    return 1;
  }
  std::vector<i16> decoded(samples.size() + 1);
  VoiceClipDecoder decoder = startVoiceClipDecoder(clip.data(), size);
  i64 count = 0;
  decodeVoiceClip(&decoder, decoded.data(), (i64)decoded.size(), &count, 1);
  if (count != (i64)samples.size() || !decoder.finished) {
    std::fprintf(stderr, "%s: decodes to %lld samples, not %zu\n", argv[1], (long long)count, samples.size());
    return 1;
  }
  for (i64 i = 0; i < count; ++i) {
    if (decoded[(size_t)i] != samples[(size_t)i]) {
      std::fprintf(stderr, "%s: sample %lld decodes differently\n", argv[1], (long long)i);
      return 1;
    }
  }
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(clip.data(), 1, (size_t)size, out) != (size_t)size || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("%s: %zu samples (%.2f s), %lld bytes\n", argv[2], samples.size(), samples.size() / 48000.0,
              (long long)size);
  return 0;
}
