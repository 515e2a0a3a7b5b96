// Tunes typed on the design-sound screen as SDL's disk audio driver plays
// them through the program's own sound thread, measured by python with
// numpy: a start's length in samples, its level, and its pitch at its
// start, middle and end; and the time from one start to the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/Saturate.h"
#include "OsLayer/OsIdle.h"
#include "Platform/PeerTools.h"
#include "Screens/DiskSound.h"
#include "Screens/Test/DeveloperMenuBench.h"

namespace {

struct Stretch {
  i64 first = 0, length = 0;
  f64 peak = 0, startPitch = 0, middlePitch = 0, endPitch = 0;
};

std::vector<Stretch> measureStretches(const std::string& file, std::string* report) {
  runPeer("/usr/bin/python3 '" SORVANE_SOURCE_DIR "/tests/Screens/Test/designed_tune.py' '" + file + "'", report);
  std::vector<Stretch> all;
  std::istringstream lines(*report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    Stretch s;
    if (words >> word && word == "stretch" &&
        words >> s.first >> s.length >> s.peak >> s.startPitch >> s.middlePitch >> s.endPitch) {
      all.push_back(s);
    }
  }
  return all;
}

}  // namespace

// {0.5, 440, 1}: 24,000 samples of 440 Hz from full scale, started every
// 1.5 s. {1, 440, 0.5, 440}: one second sweeping from 440 Hz to 880 Hz.
// The device rests (and the disk driver starts its file afresh) in the
// second of silence, so each start is measured on its own; the starts'
// times come from the program's clock.
TEST(DesignSoundPlayed, TunesAsTheSoundDevicePlaysThem) {
  struct Case {
    const char* text;
    i64 samples;
    f64 peak, startPitch, middlePitch, endPitch, period;
  } cases[] = {
      {"{0.5, 440, 1}", 24000, 1.0, 440, 440, 440, 1.5},
      // Each 20 ms window hears its own middle's pitch: 1% and 99% of the sweep.
      {"{1, 440, 0.5, 440}", 48000, 0.5, 444.4, 660, 875.6, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MenuBench b;
    ASSERT_TRUE(b.openMenu(1280, 720)) << statusText(b.r);
    std::string file = b.appPath("designed.raw");
    DiskSound sound = {};
    ASSERT_TRUE(startDiskSound(&sound, file, &b.app->audioMixer, b.platform));
    ASSERT_TRUE(b.scrollTo("Design Synthesizer tune"));
    ASSERT_TRUE(b.tapText("Design Synthesizer tune", [&] { return b.top() == (ScreenFunction)DesignSoundScreen; }));
    const WidgetId& focus = b.ui->textInput.focus;
    ASSERT_TRUE(b.tapFor((f32)b.width / 2, (f32)b.height / 2, [&] { return focus.file != nullptr; }));
    TuneBuffers* tunes = &b.app->designSoundTunes;
    AudioMixer* mixer = &b.app->audioMixer;
    // The time each start was first seen, by start; the buffers' index goes
    // round, so starts are counted by its steps.
    // A start is timed by the program's own clock when it started, read back
    // from the time the screen set for the next one: a frame the loaded
    // machine draws slowly after a start must not move it.
    std::vector<i64> startTimes;
    u32 lastIndex = tunes->next;
    const DesignSoundScreenState* screen = (const DesignSoundScreenState*)b.ui->scratch;
    i64 restAndTune = truncateToI64(((f64)c.samples / 48000 + 1) * 1e6);
    auto started = [&](size_t count) {
      return [&, count] {
        for (; lastIndex != tunes->next; lastIndex = (lastIndex + 1) % TuneBufferCount) {
          startTimes.push_back(screen->nextPlayTime - restAndTune);
        }
        return startTimes.size() >= count;
      };
    };
    // The voice has played it all, and the device has rested (writing out
    // the rest) or taken 0.2 s more.
    auto played = [&] {
      // The ring's read index is the header's lower half, its write index the upper.
      u32 header = __atomic_load_n(&mixer->toneRing.header, __ATOMIC_ACQUIRE);
      if ((header & 0xFFFF) != header >> 16) return false;
      for (const ToneVoice& v : mixer->voices) {
        if (v.segments && __atomic_load_n(&v.position, __ATOMIC_RELAXED) < v.totalLength) return false;
      }
      return true;
    };
    b.text(c.text);
    // A busy machine can hold the sound thread past its lead and leave a gap
    // in what the device played, which the sound thread counts: such a start
    // is measured again on the next one, for up to four minutes by the
    // program's clock. A start the thread kept its lead through is measured
    // as it came.
    std::string report;
    std::vector<Stretch> stretches;
    i64 giveUp = getMicrosecondsSinceStart() + 240 * 1000000ll;
    for (u32 attempt = 0;; ++attempt) {
      u32 late = __atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE);
      // A start after the measuring, its file new.
      ASSERT_TRUE(b.framesUntil(started(startTimes.size() + 1), 100000));
      ASSERT_TRUE(b.framesUntil(played, 100000));
      i64 after = fileSize(file) + 19200;
      ASSERT_TRUE(
          b.framesUntil([&] { return fileSize(file) >= after || !osSoundOutputActive(sound.output); }, 100000));
      std::string kept = b.appPath("designed-first.raw");
      // Copied before the next start opens the device, and the file, afresh.
      ASSERT_TRUE(std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing));
      stretches = measureStretches(kept, &report);
      if (__atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE) == late) break;
      RecordProperty("disturbedRuns", attempt + 1);
      ASSERT_LT(getMicrosecondsSinceStart(), giveUp) << "the sound thread fell behind in every start\n" << report;
    }
    ASSERT_EQ(stretches.size(), 1u) << report;
    const Stretch& s = stretches[0];
    // The first sample of a sine and the faded last ones may be exact zeros.
    EXPECT_LE(s.length, c.samples) << report;
    EXPECT_GE(s.length, c.samples - 12) << report;
    EXPECT_NEAR(s.peak, c.peak, 0.05 * c.peak) << report;
    EXPECT_NEAR(s.startPitch, c.startPitch, 2) << report;
    EXPECT_NEAR(s.middlePitch, c.middlePitch, 2) << report;
    EXPECT_NEAR(s.endPitch, c.endPitch, 2) << report;
    // Each start comes once the tune and a second of silence have passed,
    // never sooner, and at the next frame, which a loaded machine can hold
    // back for a few hundred milliseconds; timed over starts that frames
    // watched throughout (not across the measuring).
    started(0)();
    size_t seen = startTimes.size();
    ASSERT_TRUE(b.framesUntil(started(seen + 3), 100000));
    for (size_t i = seen + 1; i < seen + 3; i++) {
      f64 period = (f64)(startTimes[i] - startTimes[i - 1]) / 1e6;
      EXPECT_GE(period, c.period - 0.02) << i;
      EXPECT_LE(period, c.period + 0.4) << i;
    }
  }
}
