// The message loop's cadence: one frame per display period, 60 a second when
// the display's rate is unknown; a late frame is followed at once, never by
// a burst of hurried ones.
#include <gtest/gtest.h>

#include "Platform/MainLoop.h"
#include "Platform/OsLayer.h"

TEST(FramePacing, PeriodFromTheDisplayRate) {
  struct Case {
    i32 rate;
    i64 period;
  };
  const Case cases[] = {{0, 16666}, {-1, 16666}, {60, 16666}, {144, 6944}, {30, 33333}};
  for (const Case& c : cases) EXPECT_EQ(framePeriodMicroseconds(c.rate), c.period) << c.rate;
}

TEST(FramePacing, NextFrameStart) {
  struct Case {
    i64 frameStart, now, next;
    const char* what;
  };
  const Case cases[] = {
      {1000000, 1005000, 1016666, "early: waits for the period's end"},
      {1000000, 1016666, 1016666, "on time: no wait"},
      {1000000, 1020000, 1020000, "late: starts now"},
      {1000000, 1500000, 1500000, "stalled: starts now, not thirty frames at once"},
  };
  for (const Case& c : cases) EXPECT_EQ(nextFrameStart(c.frameStart, c.now, 16666), c.next) << c.what;
}

TEST(FramePacing, SleepUntilReturnsAtItsTimeOrAtOnceWhenPast) {
  i64 start = osMonotonicMicroseconds();
  osSleepUntil(start - 50000);
  osSleepUntil(start + 20000);
  EXPECT_GE(osMonotonicMicroseconds(), start + 20000);
}
