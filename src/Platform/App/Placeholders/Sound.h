#pragma once
// PLACEHOLDER for sound output and the voice clips (Platform's sound part)
// until it lands: the mixer record of the application and the clip record
// that the voice-clip loads fill. The sound part replaces this file.
#include "Foundation/Types.h"

struct AudioMixer {
  u32 unused;
};

// One voice clip as loaded, in its compressed form; null data until loaded.
struct VoiceClip {
  u8* data;
  i64 size;
};
