// The sound thread's work: decoding the 23 voice clips in batches of 1,000
// samples beside zlib inflating the same samples (a general lossless peer,
// level 9), and one 20 ms mixing pass with eight tones, a clip and the
// payload stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/AudioMixer.h"
#include "Platform/EmbeddedAssets.h"
#include "OsLayer/OsLayer.h"

namespace {

// Times the decoding of voice clips beside zlib on the same audio, and one mixing pass. The
// benchmarks share one Clips object: its constructor takes the assets whose names end in .SAC1,
// decodes each in full and deflates the result. The decoding benchmark then reads the original
// assets, the inflating one the deflated copies, and both count bytes of decoded 16-bit audio, so
// that their rates compare directly.
struct Clips {
  std::vector<const EmbeddedAsset*> clips;
  std::vector<std::vector<i16>> samples;
  std::vector<std::vector<u8>> deflated;
  u64 clipBytes = 0, deflatedBytes = 0, sampleCount = 0;
  Clips() {
    for (i64 i = 0; i < embeddedAssetCount; ++i) {
      std::string name = embeddedAssets[i].name;
      if (name.size() < 5 || name.substr(name.size() - 5) != ".SAC1") continue;
      clips.push_back(&embeddedAssets[i]);
      clipBytes += embeddedAssets[i].size;
      // Room for 96,000 samples, two seconds at 48 kHz; cut to the decoded count below.
      std::vector<i16> s(48000 * 2);
      VoiceClipDecoder d = startVoiceClipDecoder(embeddedAssets[i].data, (i64)embeddedAssets[i].size);
      i64 count = 0;
      decodeVoiceClip(&d, s.data(), (i64)s.size(), &count, 1);
      s.resize((size_t)count);
      sampleCount += (u64)count;
      // compressBound gives the worst case, so compress2 has room enough; it then puts the real
      // length in size.
      uLongf size = compressBound((uLong)(s.size() * 2));
      std::vector<u8> z(size);
      compress2(z.data(), &size, (const Bytef*)s.data(), (uLong)(s.size() * 2), 9);
      z.resize(size);
      deflatedBytes += size;
      samples.push_back(std::move(s));
      deflated.push_back(std::move(z));
    }
  }
};

const Clips& clips() {
  // Built on the first call, which each benchmark makes before its timed loop.
  static Clips c;
  return c;
}

void BM_VoiceClips_Ours(benchmark::State& st) {
  const Clips& c = clips();
  static i16 out[1000];
  for (auto _ : st) {
    for (const EmbeddedAsset* clip : c.clips) {
      VoiceClipDecoder d = startVoiceClipDecoder(clip->data, (i64)clip->size);
      while (!d.finished) {
        i64 count = 0;
        decodeVoiceClip(&d, out, 1000, &count, 1);
        benchmark::DoNotOptimize(out[0]);
      }
    }
  }
  st.SetBytesProcessed((i64)st.iterations() * (i64)c.sampleCount * 2);
  // A 12,000-byte clip of 48,000 samples would give 100 * 12000 / 96000 = 12.5.
  st.counters["compressedPercent"] = 100.0 * (f64)c.clipBytes / (f64)(c.sampleCount * 2);
}
BENCHMARK(BM_VoiceClips_Ours);

void BM_VoiceClips_ZlibInflate(benchmark::State& st) {
  const Clips& c = clips();
  std::vector<u8> out(48000 * 4);
  for (auto _ : st) {
    for (size_t i = 0; i < c.deflated.size(); ++i) {
      // uncompress takes the capacity from size and overwrites it with the length written, so it
      // is set again for each clip.
      uLongf size = (uLongf)out.size();
      uncompress(out.data(), &size, c.deflated[i].data(), (uLong)c.deflated[i].size());
      benchmark::DoNotOptimize(out[0]);
    }
  }
  st.SetBytesProcessed((i64)st.iterations() * (i64)c.sampleCount * 2);
  st.counters["compressedPercent"] = 100.0 * (f64)c.deflatedBytes / (f64)(c.sampleCount * 2);
}
BENCHMARK(BM_VoiceClips_ZlibInflate);

// One pass of the sound thread in steady state: 960 samples (20 ms) with all
// eight tone voices, a voice clip and the payload stream busy.
void BM_MixAudioPass(benchmark::State& st) {
  const Clips& c = clips();
  AudioMixer* mixer = (AudioMixer*)osAllocatePages(sizeof(AudioMixer));
  static const ToneSegment tone[] = {{3600.0, 800, 0.05, 400}};
  for (i32 i = 0; i < ToneVoiceCount; ++i) playSynthesizedSound(&mixer->toneRing, tone, 1);
  std::vector<f32> out(960);
  std::vector<i16> stream(960, 1000);
  VoiceClip clip = {(u8*)c.clips[0]->data, (i64)c.clips[0]->size};
  for (auto _ : st) {
    // Queued again whenever the mixer holds no clip, so that no pass runs without one.
    if (!mixer->clip.data) queueVoiceClip(mixer, &clip);
    pushStreamSamples(&mixer->streamRing, stream.data(), 960);
    mixAudio(mixer, out.data(), 960);
    benchmark::DoNotOptimize(out[0]);
  }
  st.SetItemsProcessed((i64)st.iterations() * 960);
  osFreePages(mixer);
}
BENCHMARK(BM_MixAudioPass);

}  // namespace
