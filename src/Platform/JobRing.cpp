#include "Platform/JobRing.h"

#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "Platform/RunningFlag.h"

// The two halves count every job ever taken and pushed; a slot is a count
// modulo 32. Counting instead of keeping 0..31 matters to a worker stopped
// between copying a slot and its compare-and-swap: had the ring gone round
// meanwhile, indices modulo 32 would look unchanged and its stale copy would
// run again while the job now in that slot was skipped. The counts only
// repeat after 2^32 jobs.
static u32 takenCount(u64 header) { return (u32)header; }
static u32 pushedCount(u64 header) { return (u32)(header >> 32); }
static u64 ringHeader(u32 taken, u32 pushed) { return (u64)taken | ((u64)pushed << 32); }

i32 waitingAsyncJobCount(const JobRing* ring) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  return (i32)(pushedCount(h) - takenCount(h));
}

i32 pushAsyncJob(AsyncJobFunction function, void* argument, JobRing* ring) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  u32 pushed = pushedCount(h);
  if (pushed - takenCount(h) >= JobRingMask) return 0;
  // Workers may read this slot speculatively (a stale header) and throw the
  // copy away, so the words are stored atomically to keep that read defined.
  AsyncJob* slot = &ring->slots[pushed & JobRingMask];
  __atomic_store_n(&slot->function, function, __ATOMIC_RELAXED);
  __atomic_store_n(&slot->argument, argument, __ATOMIC_RELAXED);
  // Only this thread pushes; workers may move the taken half meanwhile.
  u64 next = ringHeader(takenCount(h), pushed + 1);
  while (!__atomic_compare_exchange_n(&ring->header, &h, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
    next = ringHeader(takenCount(h), pushed + 1);
  }
  osRingBell(&jobWorkerBell);
  return 1;
}

i32 runOneAsyncJob(JobRing* ring) {
  u64 h = __atomic_load_n(&ring->header, __ATOMIC_ACQUIRE);
  while (true) {
    u32 taken = takenCount(h);
    if (taken == pushedCount(h)) return 0;
    const AsyncJob* slot = &ring->slots[taken & JobRingMask];
    AsyncJob job;
    job.function = __atomic_load_n(&slot->function, __ATOMIC_RELAXED);
    job.argument = __atomic_load_n(&slot->argument, __ATOMIC_RELAXED);
    u64 next = ringHeader(taken + 1, pushedCount(h));
    if (__atomic_compare_exchange_n(&ring->header, &h, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
      if (job.function) job.function(job.argument);
      osRingBell(&windowThreadBell);
      return 1;
    }
    // Another worker took it, or the window thread pushed: look again.
  }
}

OsBell jobWorkerBell;

// Workers sleep on the bell while the ring is empty: a pushed job starts at
// once, and an idle program's workers do not wake. The longest sleep only
// bounds what a missed ring could cost.
i32 asyncJobWorker(JobRing* ring) {
  while (systemIsRunning()) {
    u32 seen = osBellRings(&jobWorkerBell);
    if (!runOneAsyncJob(ring)) osWaitForBell(&jobWorkerBell, seen, 1000);
  }
  return 0;
}
