// Sound output on SDL2: the device's callback copies from our looping buffer
// at the play cursor and clears what it took, which is how a sound card's
// looping buffer looks to the sound thread.
#include <SDL.h>
#include <string.h>

#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"

enum { LoopBytes = 192000, DeviceChunkSamples = 512 };

struct OsSoundOutput {
  SDL_AudioDeviceID device;  // 0 while suspended
  u32 opened;                // from osOpenSoundOutput to osCloseSoundOutput
  u32 chunkBytes;   // what one callback takes
  u32 playCursor;   // next byte the callback takes
  u32 writtenEnd;   // published after each write, so the callback sees the bytes
  u8 loop[LoopBytes];
};

static OsSoundOutput soundOutput;

static void takeFromLoop(void* userData, Uint8* stream, int length) {
  OsSoundOutput* output = (OsSoundOutput*)userData;
  (void)__atomic_load_n(&output->writtenEnd, __ATOMIC_ACQUIRE);
  u32 play = __atomic_load_n(&output->playCursor, __ATOMIC_RELAXED);
  u32 left = (u32)length;
  while (left > 0) {
    u32 run = LoopBytes - play < left ? LoopBytes - play : left;
    memcpy(stream, output->loop + play, run);
    memset(output->loop + play, 0, run);
    stream += run;
    left -= run;
    play = (play + run) % LoopBytes;
  }
  __atomic_store_n(&output->playCursor, play, __ATOMIC_RELEASE);
}

// The device of our format, its loop silent and both cursors at its start.
static bool openDevice(OsSoundOutput* output) {
  memset(output->loop, 0, sizeof output->loop);
  output->playCursor = 0;
  output->writtenEnd = 0;
  SDL_AudioSpec wanted = {};
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = DeviceChunkSamples;
  wanted.callback = takeFromLoop;
  wanted.userdata = output;
  SDL_AudioSpec obtained = {};
  // No changes allowed: SDL converts to whatever the device plays.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) return false;
  output->chunkBytes = obtained.size > 0 && obtained.size < LoopBytes / 2 ? obtained.size : DeviceChunkSamples * 2;
  SDL_PauseAudioDevice(device, 0);
  __atomic_store_n(&output->device, device, __ATOMIC_RELEASE);
  return true;
}

OsSoundOutput* osOpenSoundOutput() {
  OsSoundOutput* output = &soundOutput;
  if (output->opened) return nullptr;  // one device per process
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  // With no device listed, opening the default one only makes the sound
  // library print its failure to standard error (nine lines on a machine
  // without a sound card); the caller says it in one. A driver that cannot
  // list its devices answers -1 and is tried.
  if (SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  if (!openDevice(output)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  output->opened = 1;
  return output;
}

void osSuspendSoundOutput(OsSoundOutput* output) {
  if (!output || !output->device) return;
  // Closing waits for the device's thread, so no callback runs after it.
  SDL_CloseAudioDevice(output->device);
  __atomic_store_n(&output->device, 0u, __ATOMIC_RELEASE);
  memset(output->loop, 0, sizeof output->loop);
}

bool osResumeSoundOutput(OsSoundOutput* output) {
  if (!output || !output->opened) return false;
  return output->device || openDevice(output);
}

bool osSoundOutputActive(const OsSoundOutput* output) {
  return output && __atomic_load_n(&output->device, __ATOMIC_ACQUIRE) != 0;
}

bool osGetSoundCursors(OsSoundOutput* output, u32* playCursor, u32* writeCursor) {
  if (!output || !output->device) return false;
  u32 play = __atomic_load_n(&output->playCursor, __ATOMIC_ACQUIRE);
  *playCursor = play;
  // The next callback may take its chunk at any moment.
  *writeCursor = (play + output->chunkBytes) % LoopBytes;
  return true;
}

bool osWriteSoundBuffer(OsSoundOutput* output, u32 offset, const i16* samples, u32 count) {
  if (!output || !output->device || offset >= LoopBytes || offset % 2 != 0) return false;
  u32 bytes = (u64)count * 2 < (u64)LoopBytes ? count * 2 : (u32)LoopBytes;
  const u8* from = (const u8*)samples;
  // Bytes the device has already passed are late: written there they would
  // play a whole loop later.
  u32 play = __atomic_load_n(&output->playCursor, __ATOMIC_ACQUIRE);
  u32 late = (play + LoopBytes - offset) % LoopBytes;
  if (late > 0 && late < bytes) {
    from += late;
    bytes -= late;
    offset = play;
  }
  u32 first = (u32)LoopBytes - offset < bytes ? (u32)LoopBytes - offset : bytes;
  memcpy(output->loop + offset, from, first);
  memcpy(output->loop, from + first, bytes - first);
  __atomic_store_n(&output->writtenEnd, (offset + bytes) % LoopBytes, __ATOMIC_RELEASE);
  return true;
}

void osCloseSoundOutput(OsSoundOutput* output) {
  if (!output || !output->opened) return;
  if (output->device) SDL_CloseAudioDevice(output->device);
  output->device = 0;
  output->opened = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
