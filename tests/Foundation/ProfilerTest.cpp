/*
 * Checks how nested regions are opened, closed, counted and printed. The first four tests work on
 * one shared static ProfilingRegions, which each clears before use, and read the results straight
 * from its tables: roots holds the outermost regions, children the nested ones, however deep. The
 * report test replaces measured times with fixed ones so that the text can be compared exactly.
 * The last test needs the process-wide regions untouched, so it runs its checks in a child process
 * and judges them by the exit code.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Foundation/Profiler.h"

static ProfilingRegions regions;

// All zero bytes is the empty state: no roots, nothing open, no flags. Without this a test would
// see the regions and flags left by the one before it.
static void resetRegions() { memset((void*)&regions, 0, sizeof regions); }

static const char* const A = "A";
static const char* const B = "B";
static const char* const C = "C";

TEST(Profiler, ClosingOuterClosesInner) {
  resetRegions();
  beginProfilingRegion(&regions, A, 0);
  beginProfilingRegion(&regions, B, 10);
  // B is still open here. Closing A ends B first, so both count one run and the depth drops from 2
  // to 0.
  closeProfilingRegion(&regions, A);
  EXPECT_EQ(regions.openDepth, 0);
  EXPECT_EQ(regions.roots[0].count, 1);
  ASSERT_EQ(regions.roots[0].childCount, 1);
  EXPECT_EQ(regions.children[0].count, 1);
  EXPECT_EQ(regions.children[0].largestStackSize, 10);
  closeProfilingRegion(&regions, B);  // nothing open: no change
  EXPECT_EQ(regions.children[0].count, 1);
}

TEST(Profiler, ReopeningDropsInnerRegionsUncounted) {
  resetRegions();
  beginProfilingRegion(&regions, A, 0);
  beginProfilingRegion(&regions, B, 0);
  beginProfilingRegion(&regions, C, 0);
  // B is already open below C, so the stack A, B, C is cut back to A and B is opened afresh: depth
  // 2, not 4. The abandoned runs of B and C add nothing to their counts, which is why B ends with
  // one run, not two.
  beginProfilingRegion(&regions, B, 0);
  EXPECT_EQ(regions.openDepth, 2);
  closeProfilingRegion(&regions, B);
  EXPECT_EQ(regions.openDepth, 1);
  EXPECT_EQ(regions.children[0].count, 1);  // B
  EXPECT_EQ(regions.children[1].count, 0);  // C
  EXPECT_EQ(regions.roots[0].count, 0);     // A still open
}

TEST(Profiler, FullTablesSetFlags) {
  resetRegions();
  // Filled by the first loop and used again by the two later parts of this test.
  static char names[65][8];
  for (int i = 0; i < 65; ++i) {
    snprintf(names[i], 8, "r%d", i);
    beginProfilingRegion(&regions, names[i], 0);
    closeProfilingRegion(&regions, names[i]);
  }
  EXPECT_EQ(regions.rootCount, 64);
  // Equality, not a bit test: the 65th root must set this flag and no other.
  EXPECT_EQ(regions.fullFlags, (u32)ProfilingRootsFull);
  EXPECT_EQ(regions.roots[63].count, 1);

  resetRegions();
  // Each region opens inside the one before. The first 20 fit and the 21st, names[20], is refused
  // without disturbing the open ones.
  for (int i = 0; i < 21; ++i) beginProfilingRegion(&regions, names[i], 0);
  EXPECT_EQ(regions.openDepth, 20);
  EXPECT_EQ(regions.fullFlags, (u32)ProfilingTooDeep);
  closeProfilingRegion(&regions, names[20]);  // refused: its end does nothing
  EXPECT_EQ(regions.openDepth, 20);

  resetRegions();
  beginProfilingRegion(&regions, A, 0);
  // All 65 are direct children of A, so only A takes a root entry and the roots flag stays clear.
  for (int i = 0; i < 65; ++i) {
    beginProfilingRegion(&regions, names[i], 0);
    closeProfilingRegion(&regions, names[i]);
  }
  EXPECT_EQ(regions.roots[0].childCount, 64);
  EXPECT_EQ(regions.fullFlags, (u32)ProfilingChildrenFull);
}

// Times are in microseconds, as the report shows: a total of 3000 over 2 runs prints as an average
// of 1.500 ms.
static void fill(ProfilingRegion* r, i64 count, i64 total, i64 min, i64 max, i64 last, i64 stack) {
  r->count = count;
  r->total = total;
  r->min = min;
  r->max = max;
  r->last = last;
  r->largestStackSize = stack;
}

TEST(Profiler, Reports) {
  resetRegions();
  static const char* const Loop = "Main Loop";
  static const char* const Update = "Update and Render";
  static const char* const Never = "Never Closed";
  static const char* const Idle = "Idle";
  beginProfilingRegion(&regions, Loop, 0);
  beginProfilingRegion(&regions, Update, 0);
  beginProfilingRegion(&regions, Never, 0);
  // Also closes Update and Never, so Idle starts as a second root.
  closeProfilingRegion(&regions, Loop);
  beginProfilingRegion(&regions, Idle, 0);
  closeProfilingRegion(&regions, Idle);
  fill(&regions.roots[0], 2, 3000, 1000, 2000, 2000, 0);
  fill(&regions.children[0], 2, 1500, 500, 1000, 1000, 4321);
  // Closing Loop counted this region once. With no runs, the report prints its name and leaves the
  // figures out.
  regions.children[1].count = 0;
  // A root with a total of 0 gives no base for percentages, so the report shows dashes instead of
  // dividing by zero.
  fill(&regions.roots[1], 1, 0, 0, 0, 0, 0);

  static u8 buffer[4096];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeProfilingReport(&regions, &w);
  std::string report((const char*)buffer, (size_t)w.position);
  // Name column: 10 + max(20, 17 + 2, 12 + 4) = 30.
  // Name column W = 10 + max(20, 17 + 2, 12 + 4) = 30; cells end at W + 0, 15, ... 105.
  std::string expected =
      "--- Profiling Report ---  % top    % previous   average (ms)           runs       min (ms)       max (ms)"
      "      last (ms) stack size (bytes)\n"
      "Main Loop                100.0          100.0          1.500              2          1.000          2.000"
      "          2.000              0\n"
      "  Update and Render       50.0           50.0          0.750              2          0.500          1.000"
      "          1.000           4321\n"
      "    Never Closed\n"
      "\n"
      "Idle                       ---            ---          0.000              1          0.000          0.000"
      "          0.000              0\n";
  EXPECT_EQ(report, expected);

  // A new writer starts at the front of the buffer again, so position measures the second report
  // alone.
  w = makeByteWriter(buffer, sizeof buffer);
  writeProfilingReportTabbed(&regions, &w);
  std::string tabbed((const char*)buffer, (size_t)w.position);
  // Nesting shows as one leading tab per level, where the aligned report indents by two spaces.
  std::string expectedTabbed =
      "--- Profiling Report --- \t % top\t % previous\t average (ms)\t runs\t min (ms)\t max (ms)\t last (ms)\t stack "
      "size (bytes)\n"
      "Main Loop\t100.0\t100.0\t1.500\t2\t1.000\t2.000\t2.000\t0\n"
      "\tUpdate and Render\t50.0\t50.0\t0.750\t2\t0.500\t1.000\t1.000\t4321\n"
      "\t\tNever Closed\t\t\t\t\t\t\t\n"
      " \t\t\t\t\t\t\t\t\n"
      "Idle\t---\t---\t0.000\t1\t0.000\t0.000\t0.000\t0\n";
  EXPECT_EQ(tabbed, expectedTabbed);
}

// Which thread is measured is settled by the process's first region, and
// other suites of this program (the image readers) open regions too: the
// checks run in a fresh copy of the program, whatever ran before them.
static int firstThreadChecks() {
  // Failures are counted and printed rather than raised with EXPECT, because a gtest failure
  // recorded in the child process would not reach the parent's results.
  int wrong = 0;
  auto check = [&wrong](bool good, const char* what) {
    if (!good) {
      fprintf(stderr, "wrong: %s\n", what);
      wrong++;
    }
  };
  ProfilingRegions* process = getProfilingRegions();
  static const char* const Main = "Main Setup";
  static const char* const Worker = "Worker";
  check(process->rootCount == 0 && process->openDepth == 0, "a region was open before the first");
  beginProfilingRegionWithStackCheck(Main);
  check(process->openDepth == 1, "the first region opens");
  std::thread other([] {
    beginProfilingRegionWithStackCheck(Worker);
    endProfilingRegion(Main);
  });
  // Joining first means the tables are read only after the other thread has finished with them.
  other.join();
  check(process->openDepth == 1, "another thread's end closes nothing");
  check(process->roots[0].childCount == 0, "another thread's region is counted");
  {
    // The inner block sets the scope's lifetime: its destructor closes the region before the next
    // check reads the depth.
    ProfilingScope scope("Scoped");
    check(process->openDepth == 2, "a scope opens a region");
  }
  check(process->openDepth == 1, "a scope's end closes its region");
  endProfilingRegion(Main);
  check(process->openDepth == 0, "the first region closes");
  check(process->roots[0].count == 1, "the first region counts one run");
  // Holds an index into the shared children table, not a pointer; entry 0 is the one read next.
  check(process->roots[0].children[0] == 0, "the scope is the first region's child");
  check(process->children[0].count == 1, "the scope counts one run");
  return wrong;
}

TEST(Profiler, OnlyTheFirstThreadIsMeasured) {
  // This style starts the program anew for the child instead of only forking, so no region opened
  // by an earlier test is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(firstThreadChecks()), ::testing::ExitedWithCode(0), "");
}
