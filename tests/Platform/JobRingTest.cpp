#include <atomic>
#include <thread>
#include <vector>

#include "Platform/JobRing.h"
#include "Platform/OsLayer.h"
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
}

struct RacedJob {
  std::atomic<i32> runs;
};
static void runRacedJob(void* argument) { ((RacedJob*)argument)->runs.fetch_add(1); }

// Three workers racing over 20,000 jobs: each runs exactly once.
TEST(JobRing, WorkersTakeEachJobExactlyOnce) {
  static JobRing ring;
  ring = JobRing{};
  std::vector<RacedJob> jobs(20000);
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
}
