#pragma once
// Work that would stall a frame runs on three worker threads. The window
// thread hands a job over through a fixed ring whose two indices share one
// word changed only by compare-and-swap; a job reports back through the
// record it was given.
#include "Foundation/Types.h"

typedef void (*AsyncJobFunction)(void* argument);

struct AsyncJob {
  AsyncJobFunction function;
  void* argument;
};

enum { JobRingSlotCount = 32, JobRingMask = 31, AsyncJobWorkerCount = 3 };

struct JobRing {
  // Bits 0-31 count the jobs taken, bits 32-63 the jobs pushed; the read and
  // write indices are those counts modulo 32.
  u64 header;
  AsyncJob slots[JobRingSlotCount];
};

// Window thread only. 1 when queued, 0 when the ring already holds 31 jobs.
i32 pushAsyncJob(AsyncJobFunction function, void* argument, JobRing* ring);
// Takes one waiting job and runs it: 1 when it ran one, 0 when none waited.
i32 runOneAsyncJob(JobRing* ring);
// A worker thread's whole life: runs jobs until the running flag is cleared.
i32 asyncJobWorker(JobRing* ring);
i32 waitingAsyncJobCount(const JobRing* ring);
