// The warning sounds: the status tune as its notes, the clips queued in
// click order, a clip that never loaded left silent.
#include <gtest/gtest.h>

#include "Platform/App/ApplicationUpdate.h"
#include "Screens/AppSettings/AppSettingsBench.h"

namespace {

i32 clipSlot(const ClipRing& ring, const u8* data) {
  for (i32 i = 0; i < ClipRingSize; ++i) {
    if (ring.requests[i].data == data) return i;
  }
  return -1;
}

TEST(TestSoundsScreen, TuneAndClipsInClickOrder) {
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  i32 low = findVoiceClip("low_altitude.sac1"), updraft = findVoiceClip("updraft_throttle_up.sac1");
  i32 crashing = findVoiceClip("crashing.sac1");
  ASSERT_GE(low, 0);
  ASSERT_TRUE(b.framesUntil([&] { return b.app->voiceClips[low].data && b.app->voiceClips[updraft].data; }));
  b.show({SettingsScreen, TestSoundsScreen});
  for (const char* title : {"Status message from flight controller", "Low Altitude Warning", "Rangefinder warning"}) {
    EXPECT_TRUE(b.reveal(title)) << title;
  }
  b.screenshot("TestSounds.png");
  EXPECT_EQ(b.unreadableTexts(), "");

  ASSERT_TRUE(b.tapRow("Status message from flight controller", [&] {
    for (const ToneRequest& r : b.app->audioMixer.toneRing.requests) {
      if (r.segmentCount == 14) return true;
    }
    return false;
  }));
  const ToneSegment* tune = nullptr;
  for (const ToneRequest& r : b.app->audioMixer.toneRing.requests) {
    if (r.segmentCount == 14) tune = r.segments;
  }
  ASSERT_NE(tune, nullptr);
  const f64 frequencies[14] = {220, 440, 320, 220, 220, 440, 320, 220, 220, 440, 320, 220, 220, 440};
  f64 length = 0;
  for (i32 i = 0; i < 14; ++i) {
    EXPECT_EQ(tune[i].startFrequency, frequencies[i]) << i;
    EXPECT_EQ(tune[i].amplitude, 0.5);
    EXPECT_EQ(tune[i].frequencyChange, 0);
    length += tune[i].duration;
  }
  EXPECT_NEAR(length, 0.28, 1e-12);

  const ClipRing& ring = b.app->audioMixer.clipRing;
  ASSERT_TRUE(b.tapRow("Low Altitude Warning", [&] { return clipSlot(ring, b.app->voiceClips[low].data) >= 0; }));
  ASSERT_TRUE(b.tapRow("Updraft Warning", [&] { return clipSlot(ring, b.app->voiceClips[updraft].data) >= 0; }));
  EXPECT_EQ(clipSlot(ring, b.app->voiceClips[updraft].data),
            (clipSlot(ring, b.app->voiceClips[low].data) + 1) % ClipRingSize);
  // A clip that never loaded: the click queues nothing.
  u32 header = __atomic_load_n(&b.app->audioMixer.clipRing.header, __ATOMIC_ACQUIRE);
  VoiceClip kept = b.app->voiceClips[crashing];
  b.app->voiceClips[crashing] = VoiceClip{};
  ASSERT_TRUE(b.tapRow("Emergency Mode", [] { return true; }));
  b.frames(3);
  // The write index is the header's upper half.
  EXPECT_EQ(__atomic_load_n(&b.app->audioMixer.clipRing.header, __ATOMIC_ACQUIRE) >> 16, header >> 16);
  EXPECT_EQ(clipSlot(ring, kept.data), -1);
  b.app->voiceClips[crashing] = kept;
}

}  // namespace
