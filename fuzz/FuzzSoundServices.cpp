// The OS calls of the sound mixer the drone link queues clips and tones in.
// Its thread never runs in a fuzz target, so nothing is allocated, played
// or waited for.
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"

// Weak: a target that links the real page layer for its own use keeps it.
__attribute__((weak)) void* osAllocatePages(u64) { return nullptr; }
__attribute__((weak)) void osFreePages(void*) {}
void osSleepMilliseconds(u32) {}
bool osGetSoundCursors(OsSoundOutput*, u32*, u32*) { return false; }
bool osWriteSoundBuffer(OsSoundOutput*, u32, const i16*, u32) { return false; }
bool systemIsRunning() { return false; }
