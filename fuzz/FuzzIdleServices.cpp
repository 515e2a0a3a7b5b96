// The calls a service thread sleeps through, for the sound mixer the drone
// link queues clips and tones in: its thread never runs in a fuzz target,
// so no bell is waited on and no device rests.
#include "OsLayer/OsIdle.h"

void osRingBell(OsBell*) {}
u32 osBellRings(const OsBell*) { return 0; }
void osWaitForBell(OsBell*, u32, u32) {}
void osSuspendSoundOutput(OsSoundOutput*) {}
bool osResumeSoundOutput(OsSoundOutput*) { return false; }
bool osSoundOutputActive(const OsSoundOutput*) { return false; }
