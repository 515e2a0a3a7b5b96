// The bell on a futex: the ring count is the futex word, so a ring between
// the sleeper's look for work and its wait makes the wait return at once.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "OsLayer/OsIdle.h"

void osRingBell(OsBell* bell) {
  // Sequentially consistent on both sides: either the ringer sees the
  // sleeper counted, or the sleeper's wait sees the new count.
  __atomic_fetch_add(&bell->rings, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&bell->sleepers, __ATOMIC_SEQ_CST) == 0) return;
  syscall(SYS_futex, &bell->rings, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
  // A sleeper on descriptors (the window thread) reads and clears this
  // itself; a full counter only means it is already readable.
  i32 pollHandle = __atomic_load_n(&bell->pollHandle, __ATOMIC_ACQUIRE);
  if (pollHandle > 0) {
    u64 one = 1;
    ssize_t written = write(pollHandle - 1, &one, sizeof one);
    (void)written;
  }
}

u32 osBellRings(const OsBell* bell) { return __atomic_load_n(&bell->rings, __ATOMIC_ACQUIRE); }

void osWaitForBell(OsBell* bell, u32 seen, u32 timeoutMilliseconds) {
  __atomic_fetch_add(&bell->sleepers, 1, __ATOMIC_SEQ_CST);
  timespec timeout = {(time_t)(timeoutMilliseconds / 1000), (long)(timeoutMilliseconds % 1000) * 1000000};
  // A signal's interruption ends the wait early, which callers allow.
  syscall(SYS_futex, &bell->rings, FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
  __atomic_fetch_sub(&bell->sleepers, 1, __ATOMIC_SEQ_CST);
}
