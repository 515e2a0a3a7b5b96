#pragma once
// What a service thread, and the window thread at rest, need of the system to
// sleep while they have nothing to do. Part of the OS layer (Platform/Linux/),
// apart from OsLayer.h so that only those threads' files see it.
#include "Foundation/Types.h"

// ---- Bells ---------------------------------------------------------------------
// A bell a thread sleeps on, rung by whoever hands it work: the thread wakes
// at once instead of polling.
struct OsBell {
  u32 rings;     // counts rings; the sleeper waits while it is unchanged
  u32 sleepers;  // threads inside osWaitForBell, so a ring with none costs no call
};

// Any thread: counts a ring and wakes the sleepers.
void osRingBell(OsBell* bell);
// The count a waiter reads before it looks for work.
u32 osBellRings(const OsBell* bell);
// Sleeps while the count still equals seen, up to timeoutMilliseconds; may
// return early. A ring after seen was read is never missed.
void osWaitForBell(OsBell* bell, u32 seen, u32 timeoutMilliseconds);

// ---- What the window thread looks at while at rest ------------------------------
// True once after anything arrived on any socket of the program since the
// last call: data, a connection, a failed connect or the peer's close.
bool osTakeSocketArrivals();
// True once after the window had any event since the last call, those that
// make no input event too (exposed, resized, moved).
bool osTakeWindowEvents();

// ---- The sound device at rest ---------------------------------------------------
struct OsSoundOutput;
// Closes the device while nothing plays, so that its thread stops waking;
// the looping buffer is cleared first, so nothing in it plays again.
void osSuspendSoundOutput(OsSoundOutput* output);
// Opens it again; false when the device is gone (the output stays
// suspended and the caller may try again later).
bool osResumeSoundOutput(OsSoundOutput* output);
// Whether the device is open and playing.
bool osSoundOutputActive(const OsSoundOutput* output);
