// The warning sounds: the status tune as its notes, the clips queued in
// click order, a clip that never loaded left silent, and the tune as SDL's
// disk audio driver plays it, its notes measured by python with numpy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "App/ApplicationUpdate.h"
#include "OsLayer/OsIdle.h"
#include "Platform/PeerTools.h"
#include "Platform/StateBlock.h"
#include "Screens/AppSettings/AppSettingsBench.h"
#include "Screens/DiskSound.h"

namespace {

i32 clipSlot(const ClipRing& ring, const u8* data) {
  for (i32 i = 0; i < ClipRingSize; ++i) {
    if (ring.requests[i].data == data) return i;
  }
  return -1;
}

// With no sound device a tapped row cannot be heard and says why, in its
// own row, whole at every window size; without that the rows stay as they are.
TEST(TestSoundsScreen, ARowTappedWithoutASoundDeviceSaysWhy) {
  const std::string why = "Not heard: this computer has no sound device the app could open";
  struct Size {
    i32 width, height;
  } const sizes[] = {{800, 500}, {1280, 720}, {1920, 1080}};
  for (const Size& size : sizes) {
    std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(at);
    AppSettingsBench b;
    ASSERT_TRUE(b.openProgram(size.width, size.height)) << statusText(b.r);
    b.show({SettingsScreen, TestSoundsScreen});
    ASSERT_TRUE(b.tapRow("Low Altitude Warning", [&] { return true; }));
    b.frames(2);
    EXPECT_FALSE(b.drew(why));
    __atomic_store_n(&b.app->audioMixer.noSoundDevice, 1u, __ATOMIC_RELEASE);
    ASSERT_TRUE(b.tapRow("Updraft Warning", [&] { return b.drew(why); }));
    b.frames(2);
    EXPECT_TRUE(b.drew(why));
    EXPECT_TRUE(b.drew("Plays when the drone descends"));  // the other row keeps its text
    std::string unreadable = b.unreadableTexts(), line;
    for (size_t start = 0, end; start < unreadable.size(); start = end + 1) {
      end = unreadable.find('\n', start);
      std::string one = unreadable.substr(start, end - start);
      if (one.find("Not heard") != std::string::npos) line += one + "\n";
    }
    EXPECT_EQ(line, "") << unreadable;
    b.screenshot(("TestSoundsNoDevice" + at + ".png").c_str());
  }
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

struct PlayedTune {
  f64 length = 0, gap = 1;
  f64 pitch[14] = {}, peak[14] = {};
  std::string report;
};

PlayedTune measureTune(const std::string& file) {
  PlayedTune t;
  runPeer("/usr/bin/python3 '" SORVANE_SOURCE_DIR "/tests/Screens/AppSettings/tune_notes.py' '" + file + "' 14",
          &t.report);
  std::istringstream lines(t.report);
  std::string word;
  while (lines >> word) {
    if (word == "length") lines >> t.length;
    else if (word == "gap") lines >> t.gap;
    else if (word == "note") {
      i32 k = -1;
      lines >> k;
      if (k >= 0 && k < 14) lines >> t.pitch[k] >> t.peak[k];
    }
  }
  return t;
}

// The last sound in the file is the tune. A busy machine can hold the sound
// thread past its lead and leave a gap in what the device played, which the
// sound thread counts: such a run is played again, for up to four minutes
// by the program's clock. A run the thread kept its lead through is
// measured as it came.
TEST(TestSoundsScreen, TheTuneAsTheSoundDevicePlaysIt) {
  DiskSound sound = {};
  AppSettingsBench b;
  ASSERT_TRUE(b.openProgram(1280, 720)) << statusText(b.r);
  std::string file = b.appPath("played.raw");
  ASSERT_TRUE(startDiskSound(&sound, file, &b.app->audioMixer, b.platform));
  b.show({SettingsScreen, TestSoundsScreen});
  ASSERT_TRUE(b.reveal("Status message from flight controller"));
  b.frames(20);
  AudioMixer* mixer = &b.app->audioMixer;
  auto ringEmpty = [&] {
    u32 header = __atomic_load_n(&mixer->toneRing.header, __ATOMIC_ACQUIRE);
    return (header & 0xFFFF) == header >> 16;
  };
  auto tunePlayed = [&] {
    if (!ringEmpty()) return false;
    for (const ToneVoice& v : mixer->voices) {
      if (v.segmentCount == 14 && __atomic_load_n(&v.position, __ATOMIC_RELAXED) < v.totalLength) return false;
    }
    return true;
  };
  PlayedTune t;
  i64 giveUp = getMicrosecondsSinceStart() + 240 * 1000000ll;
  for (i32 attempt = 0;; ++attempt) {
    u32 late = __atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE);
    ASSERT_TRUE(b.framesUntil([&] { return fileSize(file) > 0; }));
    u32 header = __atomic_load_n(&mixer->toneRing.header, __ATOMIC_ACQUIRE);
    ASSERT_TRUE(b.clickText("Status message from flight controller", [&] {
      return __atomic_load_n(&mixer->toneRing.header, __ATOMIC_ACQUIRE) != header;
    }));
    ASSERT_TRUE(b.framesUntil(tunePlayed));
    // What the mixer has finished reaches the file within its lead and the
    // file's own buffering: wait for 0.2 s more, or until the device is
    // closed at rest (which writes out the rest).
    i64 after = fileSize(file) + 19200;
    ASSERT_TRUE(b.framesUntil([&] { return fileSize(file) >= after || !osSoundOutputActive(sound.output); }));
    t = measureTune(file);
    if (__atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE) == late) break;
    RecordProperty("disturbedRuns", attempt + 1);
    ASSERT_LT(getMicrosecondsSinceStart(), giveUp) << "the sound thread fell behind in every run\n" << t.report;
  }
  EXPECT_NEAR(t.length, 0.28, 0.001) << t.report;
  // A sine may round to a single zero sample now and then; a gap is 1 ms.
  EXPECT_LT(t.gap, 0.001) << t.report;
  const f64 frequencies[14] = {220, 440, 320, 220, 220, 440, 320, 220, 220, 440, 320, 220, 220, 440};
  for (i32 k = 0; k < 14; ++k) {
    EXPECT_NEAR(t.pitch[k], frequencies[k], 2) << "note " << k << "\n" << t.report;
    // The last note fades out to its end.
    EXPECT_NEAR(t.peak[k], k < 13 ? 0.5 : 0.45, k < 13 ? 0.01 : 0.05) << "note " << k << "\n" << t.report;
  }
}

}  // namespace
