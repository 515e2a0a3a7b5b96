// The bells service threads sleep on: a ring wakes a sleeper at once, a ring
// between its look for work and its wait is not lost, and a job pushed on a
// ring starts while its worker sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "Platform/StateBlock.h"

namespace {

using Clock = std::chrono::steady_clock;

f64 secondsSince(Clock::time_point start) { return std::chrono::duration<f64>(Clock::now() - start).count(); }

// Until the bell has a sleeper; false after a generous deadline.
bool waitForSleeper(const OsBell* bell) {
  for (Clock::time_point start = Clock::now(); secondsSince(start) < 60;) {
    if (__atomic_load_n(&bell->sleepers, __ATOMIC_ACQUIRE) != 0) return true;
    std::this_thread::yield();
  }
  return false;
}

// The waits below could last 30 s; a ring must end them long before.
TEST(ServiceBells, ARingWakesTheSleeperAndAnEarlierRingIsNotLost) {
  OsBell bell = {};
  u32 seen = osBellRings(&bell);
  osRingBell(&bell);  // after the look, before the wait
  Clock::time_point start = Clock::now();
  osWaitForBell(&bell, seen, 30000);
  EXPECT_LT(secondsSince(start), 10);

  seen = osBellRings(&bell);
  f64 slept = 0;
  std::thread sleeper([&] {
    Clock::time_point from = Clock::now();
    while (osBellRings(&bell) == seen) osWaitForBell(&bell, seen, 30000);
    slept = secondsSince(from);
  });
  ASSERT_TRUE(waitForSleeper(&bell));
  osRingBell(&bell);
  sleeper.join();
  EXPECT_LT(slept, 10);
  EXPECT_EQ(bell.sleepers, 0u);
}

void markJob(void* argument) { __atomic_store_n((u32*)argument, 1u, __ATOMIC_RELEASE); }

struct Worker {
  JobRing* ring;
  u32 done;
};

void workerEntry(void* argument) {
  Worker* w = (Worker*)argument;
  asyncJobWorker(w->ring);
  __atomic_store_n(&w->done, 1u, __ATOMIC_RELEASE);
}

// A worker asleep on an empty ring runs a pushed job before its wait's
// second is out, and stopping the system wakes it too.
TEST(ServiceBells, APushedJobStartsWhileItsWorkerSleeps) {
  WindowsAndApplicationMemory* kept = gStateBlock;
  gStateBlock = (WindowsAndApplicationMemory*)osAllocatePages(sizeof(WindowsAndApplicationMemory));
  ASSERT_NE(gStateBlock, nullptr);
  setSystemRunning(gStateBlock, true);
  static JobRing ring;
  Worker worker = {&ring, 0};
  ASSERT_TRUE(osStartThread(workerEntry, &worker));
  ASSERT_TRUE(waitForSleeper(&jobWorkerBell));
  u32 ran = 0;
  Clock::time_point start = Clock::now();
  ASSERT_EQ(pushAsyncJob(markJob, &ran, &ring), 1);
  while (!__atomic_load_n(&ran, __ATOMIC_ACQUIRE) && secondsSince(start) < 60) std::this_thread::yield();
  EXPECT_LT(secondsSince(start), 0.9);
  ASSERT_TRUE(waitForSleeper(&jobWorkerBell));
  start = Clock::now();
  setSystemRunning(gStateBlock, false);
  while (!__atomic_load_n(&worker.done, __ATOMIC_ACQUIRE) && secondsSince(start) < 60) std::this_thread::yield();
  EXPECT_LT(secondsSince(start), 0.9);
  osFreePages(gStateBlock);
  gStateBlock = kept;
}

}  // namespace
