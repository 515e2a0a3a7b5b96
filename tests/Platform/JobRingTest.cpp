#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/JobRing.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"
#include "gtest/gtest.h"

static void countJob(void* argument) { __atomic_fetch_add((i32*)argument, 1, __ATOMIC_RELAXED); }

TEST(JobRing, FullRingRefusesUntilAJobIsTaken) {
  JobRing ring = {};
  i32 counter = 0;
  for (i32 i = 0; i < 31; ++i) EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 1) << i;
  EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 0);
  EXPECT_EQ(waitingAsyncJobCount(&ring), 31);
  EXPECT_EQ(runOneAsyncJob(&ring), 1);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 1);
  EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 0);
}

TEST(JobRing, IndicesWrapAfterManyJobs) {
  JobRing ring = {};
  i32 counter = 0;
  for (i32 i = 0; i < 1000; ++i) {
    ASSERT_EQ(pushAsyncJob(countJob, &counter, &ring), 1);
    if (i % 3 == 0) {
      ASSERT_EQ(pushAsyncJob(countJob, &counter, &ring), 1);
      ASSERT_EQ(runOneAsyncJob(&ring), 1);
    }
    ASSERT_EQ(runOneAsyncJob(&ring), 1);
  }
  EXPECT_EQ(runOneAsyncJob(&ring), 0);
  EXPECT_EQ(counter, 1334);
  // Behaves like a new ring: 31 fit, the 32nd does not.
  for (i32 i = 0; i < 31; ++i) EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 1);
  EXPECT_EQ(pushAsyncJob(countJob, &counter, &ring), 0);

  // The same where the counts of pushed and taken jobs wrap past 2^32.
  JobRing old = {};
  old.header = 0xFFFFFFF0u | ((u64)0xFFFFFFF0u << 32);
  counter = 0;
  for (i32 i = 0; i < 31; ++i) EXPECT_EQ(pushAsyncJob(countJob, &counter, &old), 1) << i;
  EXPECT_EQ(pushAsyncJob(countJob, &counter, &old), 0);
  EXPECT_EQ(waitingAsyncJobCount(&old), 31);
  while (runOneAsyncJob(&old)) {
  }
  EXPECT_EQ(counter, 31);
  EXPECT_EQ(waitingAsyncJobCount(&old), 0);
}

struct RacedJob {
  std::atomic<i32> runs;
};
static void runRacedJob(void* argument) { ((RacedJob*)argument)->runs.fetch_add(1); }
static void runSlowRacedJob(void* argument) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runRacedJob(argument);
}

// Three workers racing over 20,000 jobs, one of them first held by a long
// job while the ring goes round hundreds of times: each runs exactly once.
TEST(JobRing, WorkersTakeEachJobExactlyOnce) {
  static JobRing ring;
  ring = JobRing{};
  std::vector<RacedJob> jobs(20000);
  RacedJob slow = {};
  ASSERT_EQ(pushAsyncJob(runSlowRacedJob, &slow, &ring), 1);
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (!done.load()) {
        if (!runOneAsyncJob(&ring)) std::this_thread::yield();
      }
      while (runOneAsyncJob(&ring)) {
      }
    });
  }
  for (RacedJob& job : jobs) {
    while (!pushAsyncJob(runRacedJob, &job, &ring)) std::this_thread::yield();
  }
  done.store(true);
  for (std::thread& t : workers) t.join();
  for (size_t i = 0; i < jobs.size(); ++i) ASSERT_EQ(jobs[i].runs.load(), 1) << i;
  EXPECT_EQ(slow.runs.load(), 1);
}

// A worker can be stopped anywhere, also between copying the job at the read
// index and publishing the new read index. If the ring goes round exactly
// once meanwhile, the header holds the same indices again; the stopped worker
// must still notice that its copy is stale, or it runs a job a second time
// and skips the one that now sits in that slot. Here a worker is stopped by
// a signal whose handler waits, wherever the worker is, and the ring goes
// round on this thread (the window thread and the other workers in one)
// while it waits.
namespace {
std::atomic<int> stalledWorkers{0};
std::atomic<bool> releaseStalledWorker{false};
void holdWorker(int) {
  stalledWorkers.fetch_add(1);
  while (!releaseStalledWorker.load()) {
  }
  stalledWorkers.fetch_sub(1);
}
// A few microseconds of work, so that the ring is seldom empty when
// the signal arrives.
void countSlowJob(void* argument) {
  for (int spin = 0; spin < 5000; ++spin) asm volatile("");
  ((RacedJob*)argument)->runs.fetch_add(1);
}
}  // namespace

TEST(JobRing, StaleCopyOfAStalledWorkerNeverRuns) {
  static JobRing ring;
  ring = JobRing{};
  struct sigaction action = {}, previous = {};
  action.sa_handler = holdWorker;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  const int attempts = 5000;
  std::vector<RacedJob> jobs(attempts * 100);
  size_t pushed = 0;
  auto push = [&] {
    if (pushed == jobs.size() || !pushAsyncJob(countSlowJob, &jobs[pushed], &ring)) return false;
    ++pushed;
    return true;
  };
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) runOneAsyncJob(&ring);
  });
  for (int attempt = 0; attempt < attempts && pushed + 64 + 31 < jobs.size(); ++attempt) {
    while (waitingAsyncJobCount(&ring) < 31 && push()) {
    }
    releaseStalledWorker.store(false);
    pthread_kill(worker.native_handle(), SIGUSR1);
    while (stalledWorkers.load() == 0) std::this_thread::yield();
    // Exactly 32 pushes and 32 takes: both indices come back to where the
    // stopped worker saw them.
    // (No ASSERT here: the stopped worker must always be let go.)
    int pushes = 0, takes = 0;
    bool stepped = true;
    while (stepped && (pushes < 32 || takes < 32)) {
      if (pushes < 32 && waitingAsyncJobCount(&ring) < 31) {
        stepped = push();
        pushes += stepped;
      } else {
        stepped = runOneAsyncJob(&ring) == 1;
        takes += stepped;
      }
    }
    EXPECT_TRUE(stepped);
    releaseStalledWorker.store(true);
    while (stalledWorkers.load() != 0) std::this_thread::yield();
  }
  done.store(true);
  worker.join();
  while (runOneAsyncJob(&ring)) {
  }
  sigaction(SIGUSR1, &previous, nullptr);
  int twice = 0, never = 0;
  for (size_t i = 0; i < pushed; ++i) {
    twice += jobs[i].runs.load() > 1;
    never += jobs[i].runs.load() == 0;
  }
  EXPECT_EQ(twice, 0) << "jobs run twice";
  EXPECT_EQ(never, 0) << "jobs skipped";
}
