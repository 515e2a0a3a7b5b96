#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/EmbeddedAssets.h"
#include "Platform/VoiceClipDecoder.h"
#include "VoiceClipEncoder.h"

namespace {

// A clip built bit by bit: three head samples, then codes.
struct ClipBuilder {
  std::vector<u8> bytes;
  u32 bitCount = 0;
  ClipBuilder(i16 a, i16 b, i16 c) {
    for (i16 s : {a, b, c}) {
      bytes.push_back((u8)((u16)s & 0xFF));
      bytes.push_back((u8)((u16)s >> 8));
    }
  }
  ClipBuilder& bits(u32 value, u32 count) {
    for (u32 i = count; i-- > 0;) {
      if (bitCount % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= (u8)(0x80 >> (bitCount % 8));
      ++bitCount;
    }
    return *this;
  }
  // Fills the last byte with 1 bits, as the encoder does.
  std::vector<u8> finish() {
    if (bitCount % 8) bits(0xFF, 8 - bitCount % 8);
    return bytes;
  }
};

// Decodes everything, from an exact-size copy so that a read past the end is
// caught by the address sanitizer.
std::vector<i16> decodeAll(const std::vector<u8>& clip, bool* finished = nullptr) {
  std::vector<u8> exact(clip);
  std::vector<i16> out(exact.size() * 8 + 8);
  VoiceClipDecoder decoder = startVoiceClipDecoder(exact.empty() ? nullptr : exact.data(), (i64)exact.size());
  i64 count = 0;
  decodeVoiceClip(&decoder, out.data(), (i64)out.size(), &count, 1);
  EXPECT_LE(decoder.position, decoder.size);
  if (finished) *finished = decoder.finished != 0;
  out.resize((size_t)count);
  return out;
}

std::vector<u8> encode(const std::vector<i16>& samples) {
  std::vector<u8> clip((size_t)voiceClipCapacity((i64)samples.size()));
  i64 size = encodeVoiceClip(samples.data(), (i64)samples.size(), clip.data(), (i64)clip.size());
  EXPECT_GE(size, 0);
  clip.resize((size_t)(size < 0 ? 0 : size));
  return clip;
}

}  // namespace

TEST(VoiceClipDecoder, HeadSamplesOnly) {
  bool finished = false;
  std::vector<i16> s = decodeAll(ClipBuilder(-5, 7, 32767).finish(), &finished);
  EXPECT_EQ(s, (std::vector<i16>{-5, 7, 32767}));
  EXPECT_TRUE(finished);
  // An odd byte cannot make a sample; nothing at all makes none.
  EXPECT_EQ(decodeAll({1, 0, 2}), (std::vector<i16>{1}));
  EXPECT_EQ(decodeAll({}), (std::vector<i16>{}));
}

TEST(VoiceClipDecoder, ResidualCodes) {
  struct Case {
    const char* name;
    std::vector<std::pair<u32, u32>> bits;  // value, count
    i32 residual;
  };
  const Case cases[] = {
      {"code 20", {{20, 6}}, 0},
      {"code 0", {{0, 6}}, -20},
      {"code 40", {{40, 6}}, 20},
      {"code 41 negative", {{41, 6}, {1, 1}}, -21},
      {"code 50", {{50, 6}, {0, 1}}, 30},
      {"code 51 extra 1", {{51, 6}, {0, 1}, {1, 1}}, 32},
      {"code 57 extra 111", {{57, 6}, {1, 1}, {7, 3}}, -60},
      {"code 58 extra 1111", {{58, 6}, {0, 1}, {15, 4}}, 76},
      {"code 62 extra 255", {{62, 6}, {0, 1}, {255, 8}}, 556},
      {"code 63 v 0", {{63, 6}, {0, 1}, {0, 9}}, 557},
      {"code 63 v 110 extra 1", {{63, 6}, {1, 1}, {110, 9}, {1, 1}}, -668},
      {"code 63 v 499", {{63, 6}, {0, 1}, {499, 9}, {511, 9}}, 20480},
      {"code 63 v 511 negative", {{63, 6}, {1, 1}, {511, 9}, {1023, 10}}, -32768},
  };
  for (const Case& c : cases) {
    ClipBuilder builder(0, 0, 0);
    for (auto [value, count] : c.bits) builder.bits(value, count);
    std::vector<i16> s = decodeAll(builder.finish());
    ASSERT_EQ(s.size(), 4u) << c.name;
    // After three zeros the prediction is 0, so the sample is the residual.
    EXPECT_EQ(s[3], (i16)c.residual) << c.name;
  }
}

TEST(VoiceClipDecoder, EndCodeStopsTheClip) {
  bool finished = false;
  std::vector<i16> s =
      decodeAll(ClipBuilder(0, 0, 0).bits(20, 6).bits(63, 6).bits(0, 1).bits(511, 9).bits(1023, 10).bits(20, 6).finish(),
                &finished);
  EXPECT_EQ(s, (std::vector<i16>{0, 0, 0, 0}));
  EXPECT_TRUE(finished);
}

TEST(VoiceClipDecoder, PredictionAndWrap) {
  // Residual 100 after 0, 0, 0; residual 0 after 100, 200, 300 gives 400.
  EXPECT_EQ(decodeAll(ClipBuilder(0, 0, 0).bits(59, 6).bits(0, 1).bits(100 - 77, 5).finish()).back(), 100);
  EXPECT_EQ(decodeAll(ClipBuilder(100, 200, 300).bits(20, 6).finish()).back(), 400);
  // A prediction of 32,767 and a residual of 10 wrap to -32,759.
  EXPECT_EQ(decodeAll(ClipBuilder(32767, 32767, 32767).bits(30, 6).finish()).back(), -32759);
  // A prediction beyond 16 bits is clamped before the residual is added.
  EXPECT_EQ(decodeAll(ClipBuilder(-32768, 0, 32767).bits(20, 6).finish()).back(), 32767);
}

TEST(VoiceClipDecoder, StopsAtTargetAndResumes) {
  std::mt19937 random(7);
  std::vector<i16> samples(500);
  i32 value = 0;
  for (i16& s : samples) {
    value += (i32)(random() % 401) - 200;
    s = (i16)value;
  }
  std::vector<u8> clip = encode(samples);
  std::vector<i16> out(1000);
  VoiceClipDecoder decoder = startVoiceClipDecoder(clip.data(), (i64)clip.size());
  i64 count = 0;
  decodeVoiceClip(&decoder, out.data(), 1000, &count, 1);
  EXPECT_EQ(count, 500);
  EXPECT_TRUE(decoder.finished);
  out.resize(500);
  EXPECT_EQ(out, samples);
  i64 again = 0;
  decodeVoiceClip(&decoder, out.data(), 1000, &again, 1);
  EXPECT_EQ(again, 0);

  // Batches of any size, into every other slot, give the same samples; a
  // count already at the target decodes nothing.
  VoiceClipDecoder batched = startVoiceClipDecoder(clip.data(), (i64)clip.size());
  std::vector<i16> strided(1000, 0x5555);
  i64 total = 0;
  while (!batched.finished) {
    i64 target = total + 1 + (i64)(random() % 37);
    decodeVoiceClip(&batched, strided.data(), target < 500 ? target : 500, &total, 2);
    if (total == 500) decodeVoiceClip(&batched, strided.data(), 501, &total, 2);
  }
  ASSERT_EQ(total, 500);
  for (i64 i = 0; i < 500; ++i) {
    EXPECT_EQ(strided[(size_t)(2 * i)], samples[(size_t)i]);
    EXPECT_EQ(strided[(size_t)(2 * i + 1)], 0x5555);
  }
  i64 full = 3;
  VoiceClipDecoder untouched = startVoiceClipDecoder(clip.data(), (i64)clip.size());
  decodeVoiceClip(&untouched, out.data(), 2, &full, 1);
  EXPECT_EQ(full, 3);
  EXPECT_EQ(untouched.position, 0);
}

TEST(VoiceClipDecoder, EncoderRoundTripIsExact) {
  std::mt19937 random(11);
  std::vector<std::vector<i16>> signals;
  // Every residual magnitude the code can carry, both signs, from silence.
  std::vector<i16> every;
  for (i32 m = 0; m <= 32767; m += (m < 700 ? 1 : 7)) {
    for (i16 s : {(i16)0, (i16)0, (i16)0, (i16)m, (i16)0, (i16)0, (i16)0, (i16)-m}) every.push_back(s);
  }
  signals.push_back(every);
  // Full-scale square waves and white noise: the largest residuals and the
  // 16-bit wrap of prediction plus residual.
  std::vector<i16> square, noise, walk;
  for (i32 i = 0; i < 5000; ++i) square.push_back((i / (1 + i % 5)) % 2 ? 32767 : -32768);
  for (i32 i = 0; i < 20000; ++i) noise.push_back((i16)(u16)random());
  i32 v = 0;
  for (i32 i = 0; i < 20000; ++i) {
    v = std::max(-32768, std::min(32767, v + (i32)(random() % 2001) - 1000));
    walk.push_back((i16)v);
  }
  signals.push_back(square);
  signals.push_back(noise);
  signals.push_back(walk);
  for (size_t n = 0; n <= 4; ++n) signals.push_back(std::vector<i16>(walk.begin(), walk.begin() + (long)n));
  for (const std::vector<i16>& signal : signals) {
    bool finished = false;
    std::vector<u8> clip = encode(signal);
    EXPECT_EQ(decodeAll(clip, &finished), signal) << signal.size() << " samples";
    EXPECT_TRUE(finished);
  }
}

TEST(VoiceClipDecoder, DamagedClipsEndInsideTheirData) {
  std::mt19937 random(3);
  std::vector<i16> samples(300);
  for (i16& s : samples) s = (i16)(u16)random();
  std::vector<u8> clip = encode(samples);
  // Every cut of a clip decodes to a start of its samples.
  for (size_t cut = 0; cut <= clip.size(); ++cut) {
    std::vector<i16> s = decodeAll(std::vector<u8>(clip.begin(), clip.begin() + (long)cut));
    ASSERT_LE(s.size(), samples.size());
    EXPECT_TRUE(std::equal(s.begin(), s.end(), samples.begin())) << cut;
  }
  // Random bytes give some samples and end at the data's end.
  for (i32 round = 0; round < 200; ++round) {
    std::vector<u8> junk(random() % 64);
    for (u8& b : junk) b = (u8)random();
    bool finished = false;
    decodeAll(junk, &finished);
    EXPECT_TRUE(finished);
  }
  // A null clip plays nothing.
  VoiceClipDecoder none = startVoiceClipDecoder(nullptr, 100);
  i16 out[4];
  i64 count = 0;
  decodeVoiceClip(&none, out, 4, &count, 1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(none.finished);
}

// The 23 clips the program carries: between 0.65 s and 1.78 s each, ending
// by running out of data, and exactly what the encoder makes of the samples
// they decode to.
TEST(VoiceClipDecoder, EmbeddedClips) {
  i32 clips = 0;
  for (i64 i = 0; i < embeddedAssetCount; ++i) {
    std::string name = embeddedAssets[i].name;
    if (name.size() < 5 || name.substr(name.size() - 5) != ".SAC1") continue;
    ++clips;
    std::vector<u8> clip(embeddedAssets[i].data, embeddedAssets[i].data + embeddedAssets[i].size);
    VoiceClipDecoder decoder = startVoiceClipDecoder(clip.data(), (i64)clip.size());
    std::vector<i16> samples(48000 * 2);
    i64 count = 0;
    decodeVoiceClip(&decoder, samples.data(), (i64)samples.size(), &count, 1);
    EXPECT_TRUE(decoder.finished) << name;
    EXPECT_EQ(decoder.position, decoder.size) << name;
    EXPECT_GE(count, 48000 * 65 / 100) << name;
    EXPECT_LE(count, 48000 * 178 / 100) << name;
    samples.resize((size_t)count);
    EXPECT_EQ(encode(samples), clip) << name;
  }
  EXPECT_EQ(clips, 23);
}
