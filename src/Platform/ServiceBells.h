#pragma once
// The bells the program's service threads sleep on while they have nothing
// to do. Whoever hands a thread work rings its bell after publishing it;
// stopping the system rings them all, so each thread sees the stop at once.
#include "OsLayer/OsIdle.h"

extern OsBell fileThreadBell;   // requests, saves and PDF pages (FileService.cpp)
extern OsBell jobWorkerBell;    // jobs pushed on a job ring (JobRing.cpp)
extern OsBell soundThreadBell;  // tones, clips and stream samples (AudioMixer.cpp)
extern OsBell bluetoothThreadBell;  // only the stop ends the scan's pause (StateBlock.cpp)
extern OsBell heartbeatKeeperBell;  // a lend to a keeper waiting for one (StateBlock.cpp)
extern OsBell h264DecoderBell;      // video units handed to the decoder's thread (StateBlock.cpp)
// Rung when a file request or a job has finished, a video picture is
// decoded, or SDL queued an event, so that a message loop at rest runs the
// frame that shows it at once; the window thread sleeps on it at rest, with
// the window's and sockets' descriptors.
extern OsBell windowThreadBell;  // StateBlock.cpp

void ringServiceBells();
