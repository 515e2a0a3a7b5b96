#include "Platform/JobRing.h"

#include "Platform/OsLayer.h"
#include "Platform/RunningFlag.h"

static u32 readIndex(u32 header) { return header & 0xFFFF; }
static u32 writeIndex(u32 header) { return header >> 16; }
static u32 makeHeader(u32 read, u32 write) { return (read & 0xFFFF) | (write << 16); }

i32 waitingAsyncJobCount(const JobRing* ring) {
  u32 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  return (i32)((writeIndex(h) - readIndex(h)) & JobRingMask);
}

i32 pushAsyncJob(AsyncJobFunction function, void* argument, JobRing* ring) {
  u32 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  u32 write = writeIndex(h);
  if (((write - readIndex(h)) & JobRingMask) == JobRingMask) return 0;
  // Workers may read this slot speculatively (a stale header) and throw the
  // copy away, so the words are stored atomically to keep that read defined.
  __atomic_store_n(&ring->slots[write].function, function, __ATOMIC_RELAXED);
  __atomic_store_n(&ring->slots[write].argument, argument, __ATOMIC_RELAXED);
  u32 next = makeHeader(readIndex(h), (write + 1) & JobRingMask);
  while (!__atomic_compare_exchange_n(&ring->header, &h, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
    next = makeHeader(readIndex(h), (write + 1) & JobRingMask);
  }
  return 1;
}

i32 runOneAsyncJob(JobRing* ring) {
  u32 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  while (true) {
    u32 read = readIndex(h);
    if (read == writeIndex(h)) return 0;
    AsyncJob job;
    job.function = __atomic_load_n(&ring->slots[read].function, __ATOMIC_RELAXED);
    job.argument = __atomic_load_n(&ring->slots[read].argument, __ATOMIC_RELAXED);
    u32 next = makeHeader((read + 1) & JobRingMask, writeIndex(h));
    if (__atomic_compare_exchange_n(&ring->header, &h, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
      if (job.function) job.function(job.argument);
      return 1;
    }
    // Another worker took it, or the window thread pushed: look again.
  }
}

i32 asyncJobWorker(JobRing* ring) {
  while (systemIsRunning()) {
    if (!runOneAsyncJob(ring)) osSleepMilliseconds(100);
  }
  return 0;
}
