#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "VoiceClipEncoder.h"

namespace {

// The mixer is a few tens of kilobytes: zeroed pages, as in the state block.
struct MixerFixture : ::testing::Test {
  AudioMixer* mixer = nullptr;
  void SetUp() override { mixer = (AudioMixer*)osAllocatePages(sizeof(AudioMixer)); }
  void TearDown() override { osFreePages(mixer); }
  std::vector<f32> mix(i32 count) {
    std::vector<f32> out((size_t)count, 99.0f);
    mixAudio(mixer, out.data(), count);
    return out;
  }
  u32 queued(u32 header, u32 size) { return ((header >> 16) + size - (header & 0xFFFF)) % size; }
};

const ToneSegment beep[] = {{0.01, 1000, 0.5, 0}};
const ToneSegment shortBeep[] = {{0.001, 1000, 0.5, 0}};
const ToneSegment longBeep[] = {{1.0, 440, 0.5, 0}};

std::vector<u8> encodeClip(const std::vector<i16>& samples) {
  std::vector<u8> clip((size_t)voiceClipCapacity((i64)samples.size()));
  clip.resize((size_t)encodeVoiceClip(samples.data(), (i64)samples.size(), clip.data(), (i64)clip.size()));
  return clip;
}

}  // namespace

TEST_F(MixerFixture, SilenceWhenNothingIsQueued) {
  for (f32 v : mix(2000)) ASSERT_EQ(v, 0.0f);
}

TEST_F(MixerFixture, OutputSamplesAreClampedAndTruncated) {
  struct Case {
    f32 mixed;
    i16 sample;
  } cases[] = {{1.7f, 32767}, {-1.0f, -32767}, {-3.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(sampleFromMixedValue(c.mixed), c.sample) << c.mixed;
}

TEST_F(MixerFixture, FullToneRingDropsTheOldest) {
  ToneSegment tones[256];
  for (i32 i = 0; i < 256; ++i) tones[i] = {0.01, 100.0 + i, 0.5, 0};
  for (i32 i = 0; i < 256; ++i) playSynthesizedSound(&mixer->toneRing, &tones[i], 1);
  EXPECT_EQ(queued(mixer->toneRing.header, ToneRingSize), 255u);
  // The oldest waiting tone (tones[0]) is gone; the next one is first.
  u32 read = mixer->toneRing.header & 0xFFFF;
  EXPECT_EQ(mixer->toneRing.requests[read].segments, &tones[1]);
  playSynthesizedSound(nullptr, tones, 1);
  mix(10);
  EXPECT_EQ(queued(mixer->toneRing.header, ToneRingSize), 0u);
  // The first eight waiting tones took the voices; as none has played yet,
  // each later one replaced the first voice (ties go to the first).
  EXPECT_EQ(mixer->voices[0].segments, &tones[255]);
  for (i32 v = 1; v < ToneVoiceCount; ++v) EXPECT_EQ(mixer->voices[v].segments, &tones[v + 1]) << v;
}

TEST_F(MixerFixture, NinthToneReplacesTheVoiceThatPlayedMost) {
  for (i32 i = 0; i < ToneVoiceCount; ++i) {
    playSynthesizedSound(&mixer->toneRing, longBeep, 1);
    mix(100 + 10 * i);  // earlier voices play more
  }
  EXPECT_EQ(mixer->voices[0].position, 100u + 110 + 120 + 130 + 140 + 150 + 160 + 170);
  playSynthesizedSound(&mixer->toneRing, beep, 1);
  mix(1);
  EXPECT_EQ(mixer->voices[0].segments, beep);
  for (i32 v = 1; v < ToneVoiceCount; ++v) EXPECT_EQ(mixer->voices[v].segments, longBeep);
}

TEST_F(MixerFixture, FinishedVoiceIsReusedBeforeAPlayingOne) {
  for (i32 i = 0; i < ToneVoiceCount; ++i) playSynthesizedSound(&mixer->toneRing, i == 3 ? shortBeep : longBeep, 1);
  mix(480);  // the 48-sample beep of voice 3 is over
  EXPECT_EQ(mixer->voices[3].position, mixer->voices[3].totalLength);
  playSynthesizedSound(&mixer->toneRing, beep, 1);
  mix(1);
  EXPECT_EQ(mixer->voices[3].segments, beep);
  EXPECT_EQ(mixer->voices[0].segments, longBeep);
}

TEST_F(MixerFixture, ToneLengthsAndFades) {
  ToneSegment fourteen[14];
  for (ToneSegment& s : fourteen) s = {0.02, 800, 0.5, 0};
  ToneVoice voice = {fourteen, 14, 0, 0, 0};
  std::vector<f32> out(20000, 0.0f);
  synthesizeTone(&voice, out.data(), 20000);
  EXPECT_EQ(voice.totalLength, 13440u);
  EXPECT_EQ(voice.position, 13440u);
  for (size_t i = 13440; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  std::vector<f32> more(100, 0.0f);
  synthesizeTone(&voice, more.data(), 100);
  for (f32 v : more) ASSERT_EQ(v, 0.0f);

  // The sweep {3.0, 2000, 0.5, -1000}: 2,000 Hz down to 1,000 Hz while the
  // amplitude fades from 0.5 to 0, in calls of any size.
  const ToneSegment sweep[] = {{3.0, 2000, 0.5, -1000}};
  ToneVoice s = {sweep, 1, 0, 0, 0};
  std::vector<f32> wave(144000, 0.0f);
  for (u32 at = 0; at < 144000; at += 700) synthesizeTone(&s, wave.data() + at, at + 700 < 144000 ? 700 : 144000 - at);
  auto crossings = [&](size_t from, size_t count) {
    i32 n = 0;
    for (size_t i = from + 1; i < from + count; ++i) n += (wave[i - 1] < 0) != (wave[i] < 0);
    return n / 2.0 * 48000.0 / (f64)count;
  };
  auto peak = [&](size_t from, size_t count) {
    f32 p = 0;
    for (size_t i = from; i < from + count; ++i) p = std::max(p, fabsf(wave[i]));
    return p;
  };
  EXPECT_NEAR(crossings(0, 4800), 1983, 25);       // first 0.1 s, around 2,000 Hz
  EXPECT_NEAR(crossings(139200, 4800), 1017, 25);  // last 0.1 s, around 1,000 Hz
  EXPECT_NEAR(peak(0, 480), 0.5, 0.01);
  EXPECT_NEAR(peak(72000 - 240, 480), 0.25, 0.01);
  EXPECT_LT(peak(144000 - 48, 48), 0.001);
  EXPECT_EQ(s.position, 144000u);

  // Amplitude moves to the next segment's over a segment; no segments or
  // unusable durations add nothing.
  const ToneSegment steps[] = {{0.01, 0, 0.2, 0}, {0.01, 0, 0.6, 0}};
  ToneVoice st = {steps, 2, 1u << 30, 0, 0};  // phase a quarter turn: sin = 1
  std::vector<f32> level(960, 0.0f);
  synthesizeTone(&st, level.data(), 960);
  EXPECT_NEAR(level[0], 0.2, 1e-6);
  EXPECT_NEAR(level[240], 0.4, 1e-6);
  EXPECT_NEAR(level[480], 0.6, 1e-6);
  EXPECT_NEAR(level[720], 0.3, 1e-6);
  const ToneSegment odd[] = {{-1, 100, 1, 0}, {NAN, 100, 1, 0}, {1e-6, 100, 1, 0}};
  ToneVoice o = {odd, 3, 0, 0, 0};
  ToneVoice empty = {odd, 0, 0, 0, 0};
  std::vector<f32> quiet(100, 0.0f);
  synthesizeTone(&o, quiet.data(), 100);
  synthesizeTone(&empty, quiet.data(), 100);
  for (f32 v : quiet) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(o.totalLength, 0u);
}

TEST_F(MixerFixture, EightVoicesAddUpAndClipAtFullScale) {
  // Eight voices of the same tone add up to four times full amplitude; the
  // mix is their plain sum, and only the output sample is clamped.
  const ToneSegment loud[] = {{0.1, 1000, 0.5, 0}};
  for (i32 i = 0; i < ToneVoiceCount; ++i) playSynthesizedSound(&mixer->toneRing, loud, 1);
  std::vector<f32> out = mix(4800);
  ToneVoice alone = {loud, 1, 0, 0, 0};
  std::vector<f32> single(4800, 0.0f);
  synthesizeTone(&alone, single.data(), 4800);
  f32 peak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_NEAR(out[i], 8 * single[i], 1e-5) << i;
    peak = std::max(peak, out[i]);
  }
  EXPECT_GT(peak, 3.9f);
  EXPECT_EQ(sampleFromMixedValue(peak), 32767);
  EXPECT_EQ(sampleFromMixedValue(-peak), -32767);
}

TEST_F(MixerFixture, ClipsPlayBackToBackWithoutAGap) {
  std::vector<i16> a(1500), b(700);
  for (size_t i = 0; i < a.size(); ++i) a[i] = (i16)(1000 + i);
  for (size_t i = 0; i < b.size(); ++i) b[i] = (i16)(-1000 - (i16)i);
  std::vector<u8> clipA = encodeClip(a), clipB = encodeClip(b);
  VoiceClip first = {clipA.data(), (i64)clipA.size()}, second = {clipB.data(), (i64)clipB.size()};
  queueVoiceClip(mixer, &first);
  queueVoiceClip(mixer, &second);
  queueVoiceClip(nullptr, &first);
  VoiceClip none = {nullptr, 10};
  queueVoiceClip(mixer, &none);
  std::vector<f32> out;
  for (i32 pass = 0; pass < 4; ++pass) {
    std::vector<f32> part = mix(800);
    out.insert(out.end(), part.begin(), part.end());
  }
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], a[i] / 32768.0f) << i;
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(out[a.size() + i], b[i] / 32768.0f) << i;
  for (size_t i = a.size() + b.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_EQ(mixer->clip.data, nullptr);

  // 32 clips queued: the oldest is dropped, 31 wait.
  for (i32 i = 0; i < 32; ++i) queueVoiceClip(mixer, &first);
  EXPECT_EQ(queued(mixer->clipRing.header, ClipRingSize), 31u);
}

TEST_F(MixerFixture, StreamSamplesAreScaledAndDropTheOldest) {
  i16 samples[5000];
  for (i32 i = 0; i < 5000; ++i) samples[i] = (i16)(i % 2 ? 32767 : -32768);
  pushStreamSamples(&mixer->streamRing, samples, 3);
  std::vector<f32> out = mix(5);
  EXPECT_FLOAT_EQ(out[0], -32768 / 32767.5f);
  EXPECT_FLOAT_EQ(out[1], 32767 / 32767.5f);
  EXPECT_EQ(out[3], 0.0f);
  // More than the ring holds keeps the newest 4,095.
  for (i32 i = 0; i < 5000; ++i) samples[i] = (i16)i;
  pushStreamSamples(&mixer->streamRing, samples, 3000);
  pushStreamSamples(&mixer->streamRing, samples + 3000, 2000);
  EXPECT_EQ(queued(mixer->streamRing.header, StreamRingSize), 4095u);
  std::vector<f32> all(5000, 0.0f);
  EXPECT_EQ(popStreamSamples(&mixer->streamRing, all.data(), 5000), 4095);
  EXPECT_FLOAT_EQ(all[0] * 32767.5f, 905);
  EXPECT_FLOAT_EQ(all[4094] * 32767.5f, 4999);
}

TEST(SoundThread, MixesUpTo20MillisecondsBeyondTheWriteCursor) {
  struct Case {
    u32 play, write, offset;
    i32 samples;
  } cases[] = {
      {0, 1024, 1024, 960},               // at the write cursor: 20 ms
      {0, 1024, 1024 + 1920, 0},          // already 20 ms ahead
      {1000, 2024, 2024 + 1000, 460},     // part of the way
      {191000, 1000, 3000, 0},            // across the end of the buffer
      {191000, 1000, 1000, 960},
      {4000, 5024, 3000, 0},              // behind the play cursor: nothing
  };
  for (const Case& c : cases) EXPECT_EQ(soundSamplesToMix(c.play, c.write, c.offset), c.samples) << c.play;
}
