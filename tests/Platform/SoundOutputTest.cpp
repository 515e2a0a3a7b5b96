#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "PeerTools.h"
#include "PlatformTestSupport.h"
#include "Platform/AudioMixer.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"

namespace {

struct SoundThreadRun {
  OsSoundOutput* output;
  AudioMixer* mixer;
  u32 done;
};

void soundThreadEntry(void* argument) {
  SoundThreadRun* run = (SoundThreadRun*)argument;
  audioThread(run->output, run->mixer);
  __atomic_store_n(&run->done, 1u, __ATOMIC_RELEASE);
}

struct Measurement {
  std::string report;  // sox's stat of the tone, from its first to its last sound, its gaps left out
  f64 gapSeconds;      // runs of 1 ms or more of exact zeros inside it
};

// What the disk driver wrote to file: sox's stat of the sound from its first
// to its last sample that is not silent, with the gaps inside it (where a
// busy machine held the sound thread past its lead) left out, so that they
// take nothing from the tone's length, level or pitch; and the gaps' length.
Measurement measurePlayed(const std::string& file) {
  Measurement m = {};
  std::string played = readWholeFile(file);
  const i16* samples = (const i16*)played.data();
  i64 count = (i64)played.size() / 2, first = 0, last = count - 1, gapSamples = 0;
  while (first < count && samples[first] == 0) ++first;
  while (last > first && samples[last] == 0) --last;
  std::string sound;
  for (i64 i = first, run = 0; i <= last; ++i) {
    run = samples[i] == 0 ? run + 1 : 0;
    if (run == 0) {
      sound.append((const char*)&samples[i], 2);
    } else if (samples[i + 1] != 0) {  // a run's end (the last sample is never zero)
      if (run >= 48) gapSamples += run;
      else sound.append(std::string((size_t)run * 2, '\0'));
    }
  }
  m.gapSeconds = gapSamples / 48000.0;
  std::string gapless = file + ".gapless";
  writeWholeFile(gapless, sound);
  EXPECT_TRUE(runPeer("sox -t raw -r 48000 -b 16 -c 1 -e signed-integer '" + gapless + "' -n stat", &m.report))
      << m.report;
  return m;
}

// Plays the tone through the device into file and measures what was played.
Measurement playTone(const std::string& file, const ToneSegment* tone, i64 segments) {
  Measurement m = {};
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  WindowsAndApplicationMemory* block = gStateBlock;
  setSystemRunning(block, true);
  AudioMixer* mixer = (AudioMixer*)osAllocatePages(sizeof(AudioMixer));
  OsSoundOutput* output = osOpenSoundOutput();
  EXPECT_NE(output, nullptr);
  if (!output) return m;
  EXPECT_EQ(osOpenSoundOutput(), nullptr);  // one device per process
  SoundThreadRun run = {output, mixer, 0};
  EXPECT_TRUE(osStartThread(soundThreadEntry, &run));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  playSynthesizedSound(&mixer->toneRing, tone, segments);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  setSystemRunning(block, false);
  while (!__atomic_load_n(&run.done, __ATOMIC_ACQUIRE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  osCloseSoundOutput(output);
  osFreePages(mixer);
  return measurePlayed(file);
}

// SDL's disk driver writing into file, and the state block the sound thread
// reads the program's running state from.
bool useDiskDevice(const std::string& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  if (!gStateBlock) gStateBlock = (WindowsAndApplicationMemory*)osAllocateStateBlock(sizeof(WindowsAndApplicationMemory));
  EXPECT_NE(gStateBlock, nullptr);
  return gStateBlock != nullptr;
}

// Polls the condition each millisecond for up to a minute.
bool within(const std::function<bool()>& condition) {
  for (i32 i = 0; i < 60000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

// Runs the sound thread on the device: it must rest while there is nothing
// to play, open for the tone and rest again once the tone has played; then
// the thread stops and the device closes. False when the device did not
// open or the thread did not start.
bool playBetweenRests(const ToneSegment* tone, i64 segments) {
  setSystemRunning(gStateBlock, true);
  AudioMixer* mixer = (AudioMixer*)osAllocatePages(sizeof(AudioMixer));
  OsSoundOutput* output = osOpenSoundOutput();
  EXPECT_NE(output, nullptr);
  SoundThreadRun run = {output, mixer, 0};
  bool started = output && osStartThread(soundThreadEntry, &run);
  EXPECT_TRUE(!output || started);
  if (started) {
    EXPECT_TRUE(within([&] { return !osSoundOutputActive(output); }));
    playSynthesizedSound(&mixer->toneRing, tone, segments);
    EXPECT_TRUE(within([&] { return osSoundOutputActive(output); }));
    EXPECT_TRUE(within([&] { return !osSoundOutputActive(output); }));
  }
  setSystemRunning(gStateBlock, false);
  if (started) {
    EXPECT_TRUE(within([&] { return __atomic_load_n(&run.done, __ATOMIC_ACQUIRE) != 0; }));
  }
  if (output) osCloseSoundOutput(output);
  osFreePages(mixer);
  return started;
}

}  // namespace

// A tone played through SDL's disk audio driver, measured with sox. A busy
// machine may keep the sound thread from its passes long enough for the
// device to run dry (a gap) or to pass what it was late to write (lost);
// such a run is tried again, up to three times.
TEST(SoundOutput, ToneReachesTheDeviceAtItsFrequencyAndLength) {
  TemporaryHome home;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  gStateBlock = (WindowsAndApplicationMemory*)osAllocateStateBlock(sizeof(WindowsAndApplicationMemory));
  ASSERT_NE(gStateBlock, nullptr);
  static const ToneSegment tone[] = {{0.5, 1000, 0.5, 0}};
  Measurement m;
  for (i32 attempt = 0; attempt < 3; ++attempt) {
    m = playTone(home.home + "/played.raw", tone, 1);
    bool undisturbed = m.gapSeconds == 0 && reportValue(m.report, "Maximum amplitude:") > 0.495 &&
                       fabs(reportValue(m.report, "Length (seconds):") - 0.5) < 0.002;
    if (undisturbed) break;
    RecordProperty("disturbedRuns", attempt + 1);
  }
  EXPECT_NEAR(reportValue(m.report, "Length (seconds):"), 0.5, 0.002) << m.report;
  EXPECT_NEAR(reportValue(m.report, "Rough   frequency:"), 1000, 15) << m.report;
  EXPECT_NEAR(reportValue(m.report, "Maximum amplitude:"), 0.5, 0.01) << m.report;
  EXPECT_NEAR(reportValue(m.report, "Mean    amplitude:"), 0, 0.001) << m.report;
}

TEST(SoundOutput, NoDeviceMeansNoSound) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(osOpenSoundOutput(), nullptr);
  u32 play = 1, write = 1;
  EXPECT_FALSE(osGetSoundCursors(nullptr, &play, &write));
  i16 samples[4] = {};
  EXPECT_FALSE(osWriteSoundBuffer(nullptr, 0, samples, 4));
}

// Without a device, opening the output prints nothing: the sound library's
// own failure lines (nine of them on a machine without a sound card) never
// reach standard error, as the program says it in one line of its own. ALSA
// with a configuration that names no device stands in for such a machine.
TEST(SoundOutput, NoDeviceOpensQuietly) {
  TemporaryFolder folder("alsa");
  folder.write("asound.conf", "");
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CONFIG_PATH", folder.at("asound.conf").c_str(), 1);
  testing::internal::CaptureStderr();
  OsSoundOutput* output = osOpenSoundOutput();
  std::string errors = testing::internal::GetCapturedStderr();
  unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(errors, "");
  if (output) osCloseSoundOutput(output);
}

// With nothing to play the sound thread closes the device, so neither
// thread wakes; a tone opens it again and plays whole, and the device rests
// again after it. Each open starts the disk driver's file afresh, so the
// file then holds that one tone. As with the tone above, a busy machine may
// leave a gap in it or lose part of it: such a run is tried again, up to
// three times.
TEST(SoundOutput, TheDeviceRestsWhileSilentAndOpensForASound) {
  TemporaryHome home;
  std::string file = home.home + "/rest.raw";
  ASSERT_TRUE(useDiskDevice(file));
  Measurement m;
  for (i32 attempt = 0; attempt < 3; ++attempt) {
    static const ToneSegment tone[] = {{0.25, 500, 0.5, 0}};
    ASSERT_TRUE(playBetweenRests(tone, 1));
    m = measurePlayed(file);
    if (m.gapSeconds == 0 && fabs(reportValue(m.report, "Length (seconds):") - 0.25) < 0.002) break;
    RecordProperty("disturbedRuns", attempt + 1);
  }
  EXPECT_NEAR(reportValue(m.report, "Length (seconds):"), 0.25, 0.002) << m.report;
  EXPECT_NEAR(reportValue(m.report, "Rough   frequency:"), 500, 15) << m.report;
}

// A device that takes its samples slowly (a busy machine, a slow sink) still
// plays a sound to its end: the sound thread rests only once the device has
// played the last of it.
TEST(SoundOutput, ASlowDevicePlaysTheSoundToItsEnd) {
  TemporaryHome home;
  std::string file = home.home + "/slow.raw";
  ASSERT_TRUE(useDiskDevice(file));
  // A chunk of 10.7 ms every 100 ms.
  setenv("SDL_DISKAUDIODELAY", "100", 1);
  static const ToneSegment tone[] = {{0.1, 500, 0.5, 0}};
  bool played = playBetweenRests(tone, 1);
  unsetenv("SDL_DISKAUDIODELAY");
  ASSERT_TRUE(played);
  Measurement m = measurePlayed(file);
  EXPECT_EQ(m.gapSeconds, 0) << m.report;
  EXPECT_NEAR(reportValue(m.report, "Length (seconds):"), 0.1, 0.002) << m.report;
}

// A pass that finds the device past what was mixed while a sound plays is
// counted: the sound had a gap there.
TEST(SoundOutput, APassTheDeviceOutranIsCountedLate) {
  TemporaryHome home;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (home.home + "/late.raw").c_str(), 1);
  AudioMixer* mixer = (AudioMixer*)osAllocatePages(sizeof(AudioMixer));
  u8* buffers = (u8*)osAllocatePages((u64)SoundBufferBytes / 4 * (sizeof(f32) + sizeof(i16)));
  f32* mixBuffer = (f32*)buffers;
  i16* samples = (i16*)(buffers + (u64)SoundBufferBytes / 4 * sizeof(f32));
  OsSoundOutput* output = osOpenSoundOutput();
  ASSERT_NE(output, nullptr);
  static const ToneSegment tone[] = {{1, 500, 0.5, 0}};
  playSynthesizedSound(&mixer->toneRing, tone, 1);
  u32 first = 0, play = 0, write = 0, offset = 0;
  ASSERT_TRUE(osGetSoundCursors(output, &first, &offset));
  runAudioPass(output, mixer, &offset, mixBuffer, samples);
  EXPECT_EQ(__atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE), 0u);
  auto after = [&](u32 from, u32 to) { return (to + SoundBufferBytes - from) % SoundBufferBytes; };
  // The device plays on past the end of what was mixed.
  u32 mixedEnd = offset;
  EXPECT_TRUE(pollUntil([&] {
    return osGetSoundCursors(output, &play, &write) && after(first, play) > after(first, mixedEnd);
  }));
  runAudioPass(output, mixer, &offset, mixBuffer, samples);
  EXPECT_EQ(__atomic_load_n(&mixer->latePasses, __ATOMIC_ACQUIRE), 1u);
  osCloseSoundOutput(output);
  osFreePages(buffers);
  osFreePages(mixer);
}
