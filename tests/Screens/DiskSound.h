#pragma once
// The program's sound thread on a device of SDL's disk driver, which writes
// what it plays (16-bit mono at 48 kHz) into SDL_DISKAUDIOFILE at the pace a
// real device would take it.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "Platform/AudioMixer.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"

struct DiskSound {
  OsSoundOutput* output;
  AudioMixer* mixer;
  Platform* platform;
};

inline void diskSoundThread(void* argument) {
  DiskSound* sound = (DiskSound*)argument;
  audioThread(sound->output, sound->mixer);
  osCloseSoundOutput(sound->output);
  threadReturned(sound->platform);
}

// Opens the disk device over the file and starts the program's sound thread
// on it; false when either fails.
inline bool startDiskSound(DiskSound* sound, const std::string& file, AudioMixer* mixer, Platform* platform) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  *sound = DiskSound{osOpenSoundOutput(), mixer, platform};
  return sound->output && startThread(platform, diskSoundThread, sound);
}

inline i64 fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (i64)st.st_size : 0;
}
