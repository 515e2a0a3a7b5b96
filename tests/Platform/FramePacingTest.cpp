// The message loop's cadence: one frame per display period, 60 a second when
// the display's rate is unknown; a late frame is followed at once, never by
// a burst of hurried ones.
#include <gtest/gtest.h>

#include "Platform/MainLoop.h"
#include "Platform/OsIdle.h"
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

// At rest: after RestAfterUnchangedFrames frames that drew nothing, a frame
// runs only once the rest period has passed, unless something arrived.
TEST(FramePacing, FramesAtRest) {
  struct Case {
    i32 unchangedFrames;
    i64 sinceLastFrame;
    bool arrived;
    bool due;
    const char* what;
  };
  const Case cases[] = {
      {0, 16666, false, true, "busy: every period"},
      {RestAfterUnchangedFrames - 1, 16666, false, true, "not yet at rest"},
      {RestAfterUnchangedFrames, 16666, false, false, "at rest: waits"},
      {RestAfterUnchangedFrames, RestFramePeriodMicroseconds - 1, false, false, "at rest: just before the period"},
      {RestAfterUnchangedFrames, RestFramePeriodMicroseconds, false, true, "at rest: the period has passed"},
      {RestAfterUnchangedFrames, 16666, true, true, "at rest: something arrived"},
  };
  for (const Case& c : cases) {
    FrameCadence cadence = {};
    cadence.lastFrameStart = 5000000;
    cadence.unchangedFrames = c.unchangedFrames;
    EXPECT_EQ(frameIsDue(&cadence, 5000000 + c.sinceLastFrame, c.arrived), c.due) << c.what;
  }
}

// At rest the loop sleeps until the next rest frame is due; while busy it
// does not sleep past the display period.
TEST(FramePacing, HowLongTheLoopSleepsAtRest) {
  struct Case {
    i32 unchangedFrames;
    i64 sinceLastFrame;
    i64 left;
  };
  const Case cases[] = {
      {0, 16666, 0},
      {RestAfterUnchangedFrames - 1, 16666, 0},
      {RestAfterUnchangedFrames, 16666, RestFramePeriodMicroseconds - 16666},
      {RestAfterUnchangedFrames, RestFramePeriodMicroseconds - 1, 1},
      {RestAfterUnchangedFrames, RestFramePeriodMicroseconds, 0},
      {RestAfterUnchangedFrames, 3 * RestFramePeriodMicroseconds, 0},
  };
  for (const Case& c : cases) {
    FrameCadence cadence = {};
    cadence.lastFrameStart = 5000000;
    cadence.unchangedFrames = c.unchangedFrames;
    EXPECT_EQ(restMicrosecondsLeft(&cadence, 5000000 + c.sinceLastFrame), c.left)
        << c.unchangedFrames << " " << c.sinceLastFrame;
  }
}

TEST(FramePacing, ADrawnFrameEndsTheRestAndUnchangedOnesLeadToIt) {
  FrameCadence cadence = {};
  for (i32 i = 0; i < RestAfterUnchangedFrames + 3; i += 1) noteFrameRan(&cadence, 1000 + i, false);
  EXPECT_EQ(cadence.unchangedFrames, RestAfterUnchangedFrames);
  EXPECT_EQ(cadence.lastFrameStart, 1000 + RestAfterUnchangedFrames + 2);
  noteFrameRan(&cadence, 2000, true);
  EXPECT_EQ(cadence.unchangedFrames, 0);
  EXPECT_TRUE(frameIsDue(&cadence, 2001, false));
}

// A datagram to any socket of the program counts as an arrival, once.
TEST(FramePacing, ASocketArrivalIsSeenOnce) {
  i32 receiver = -1, sender = -1;
  ASSERT_EQ(osSocketCreate(4, 0, &receiver), 0);
  ASSERT_EQ(osSocketCreate(4, 0, &sender), 0);
  AddressRecord local = {};
  local.family = 4;
  local.address[0] = 127;
  local.address[3] = 1;
  ASSERT_EQ(osSocketBind(receiver, 4, &local), 0);
  ASSERT_EQ(osSocketLocalPort(receiver, &local.port), 0);
  osTakeSocketArrivals();
  EXPECT_FALSE(osTakeSocketArrivals());
  u32 sent = 0;
  const u8 datagram[3] = {1, 2, 3};
  ASSERT_EQ(osSocketSend(sender, datagram, sizeof datagram, &local, &sent), 0);
  // Loopback delivers before the send returns; the deadline only guards.
  bool seen = false;
  for (i64 deadline = osMonotonicMicroseconds() + 5000000; !seen && osMonotonicMicroseconds() < deadline;) {
    seen = osTakeSocketArrivals();
    if (!seen) osSleepMilliseconds(1);
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(osTakeSocketArrivals());
  osSocketClose(receiver);
  osSocketClose(sender);
}
