#pragma once
// What a service thread, and the window thread at rest, need of the system to
// sleep while they have nothing to do. Part of the OS layer (OsLayer/Linux/),
// apart from OsLayer.h so that only those threads' files see it.
#include "Foundation/Types.h"

// ---- Bells ---------------------------------------------------------------------
// A bell a thread sleeps on, rung by whoever hands it work: the thread wakes
// at once instead of polling.
struct OsBell {
  u32 rings;     // counts rings; the sleeper waits while it is unchanged
  u32 sleepers;  // threads inside osWaitForBell, so a ring with none costs no call
  // For a sleeper that waits on descriptors too (osWaitForWindowWork): one
  // more than the descriptor a ring with a sleeper also signals; 0, none.
  i32 pollHandle;
};

// Any thread: counts a ring and wakes the sleepers.
void osRingBell(OsBell* bell);
// The count a waiter reads before it looks for work.
u32 osBellRings(const OsBell* bell);
// Sleeps while the count still equals seen, up to timeoutMilliseconds; may
// return early. A ring after seen was read is never missed.
void osWaitForBell(OsBell* bell, u32 seen, u32 timeoutMilliseconds);

// ---- What the window thread looks at while at rest ------------------------------
// What arrived on the program's sockets since the last call, once: data, a
// connection, a failed connect or the peer's close; a mask of the kinds of
// socket it came on (0, nothing).
enum : u32 { OsArrivedDatagram = 1, OsArrivedOnStream = 2 };
u32 osTakeSocketArrivals();
// True once after the window had any event since the last call, those that
// make no input event too (exposed, resized, moved).
bool osTakeWindowEvents();
// Sleeps until untilMicroseconds (osMonotonicMicroseconds' clock) unless
// something arrives first: an event from the window system, anything on any
// socket of the program (only when socketsWake), or a ring of bell after
// seen; returns at once when
// the window already has events waiting. With no window system connection
// to wait on (the offscreen driver) only the sockets and the bell wake it;
// with input devices the window system does not carry (game pads) it
// sleeps no longer than a display period, so that their input waits no
// longer than it did while busy. May return early.
void osWaitForWindowWork(OsBell* bell, u32 seen, i64 untilMicroseconds, bool socketsWake);
// What osWaitForWindowWork did, for the tests that count the window
// thread's wake-ups: how often it slept, and how often something woke it
// before its time.
struct OsWindowWaitCounts {
  u64 waits;
  u64 woken;
};
OsWindowWaitCounts osWindowWaitCounts();
// How many times the window was given the arrow cursor, for the tests that
// count what a frame at rest sends the window system.
u64 osArrowCursorSets();
// How many times the window's real size was asked of the window system, for
// the tests that count what a frame at rest sends it.
u64 osRealSizeQueries();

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
