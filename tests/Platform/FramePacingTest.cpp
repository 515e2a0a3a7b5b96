// The message loop's cadence: one frame per display period, 60 a second when
// the display's rate is unknown; a late frame is followed at once, never by
// a burst of hurried ones.
#include <gtest/gtest.h>

#include "Platform/MainLoop.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"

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
// runs only once the rest period has passed, unless something arrived. Input
// runs one at once; data (datagrams, finished work) once a telemetry period
// has passed since the last frame. Frames at the telemetry pace keep it
// while they draw; those after input keep the display's.
TEST(FramePacing, FramesAtRest) {
  const i32 rest = RestAfterUnchangedFrames;
  const i64 telemetry = TelemetryFramePeriodMicroseconds;
  struct Case {
    i32 unchangedFrames;
    u32 telemetryPace;
    i64 sinceLastFrame;
    FrameArrival arrived;
    bool due;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 16666, ArrivedNothing, true, "busy: every period"},
      {rest - 1, 0, 16666, ArrivedNothing, true, "not yet at rest"},
      {rest, 0, 16666, ArrivedNothing, false, "at rest: waits"},
      {rest, 0, RestFramePeriodMicroseconds - 1, ArrivedNothing, false, "at rest: just before the period"},
      {rest, 0, RestFramePeriodMicroseconds, ArrivedNothing, true, "at rest: the period has passed"},
      {rest, 0, 16666, ArrivedInput, true, "at rest: input arrived"},
      {rest, 0, 16666, ArrivedData, false, "at rest: data soon after the last frame waits"},
      {rest, 0, telemetry - 1, ArrivedData, false, "at rest: data just before the telemetry period"},
      {rest, 0, telemetry, ArrivedData, true, "at rest: data once the telemetry period has passed"},
      {rest, 1, RestFramePeriodMicroseconds - 1, ArrivedNothing, false, "at rest after data: the rest period holds"},
      {0, 0, 16666, ArrivedData, true, "after input: data keeps the display's pace"},
      {0, 1, 16666, ArrivedData, false, "after data: more data waits for the telemetry period"},
      {0, 1, telemetry, ArrivedData, true, "after data: the telemetry period has passed"},
      {rest - 1, 1, 16666, ArrivedNothing, false, "after data: nothing new waits too"},
      {rest - 1, 1, telemetry, ArrivedNothing, true, "after data: the next step at the telemetry pace"},
      {0, 1, 16666, ArrivedInput, true, "after data: input at once"},
      {0, 1, 16666, ArrivedWork, true, "after data: finished work at once"},
      {rest, 0, 16666, ArrivedWork, true, "at rest: finished work at once"},
  };
  for (const Case& c : cases) {
    FrameCadence cadence = {};
    cadence.lastFrameStart = 5000000;
    cadence.unchangedFrames = c.unchangedFrames;
    cadence.telemetryPace = c.telemetryPace;
    EXPECT_EQ(frameIsDue(&cadence, 5000000 + c.sinceLastFrame, c.arrived), c.due) << c.what;
  }
}

// At rest the loop sleeps until the next frame is due; while busy it does
// not sleep past the display period. Datagrams end a sleep at rest, but not
// one that only waits out the telemetry period for data already arrived.
TEST(FramePacing, HowLongTheLoopSleepsAtRest) {
  const i32 rest = RestAfterUnchangedFrames;
  const i64 telemetry = TelemetryFramePeriodMicroseconds;
  struct Case {
    i32 unchangedFrames;
    u32 telemetryPace;
    u32 dataWaiting;
    i64 sinceLastFrame;
    i64 left;
    bool socketsWake;
  };
  const Case cases[] = {
      {0, 0, 0, 16666, 0, false},
      {rest - 1, 0, 0, 16666, 0, false},
      {rest, 0, 0, 16666, RestFramePeriodMicroseconds - 16666, true},
      {rest, 0, 0, RestFramePeriodMicroseconds - 1, 1, true},
      {rest, 0, 0, RestFramePeriodMicroseconds, 0, true},
      {rest, 0, 0, 3 * RestFramePeriodMicroseconds, 0, true},
      {rest, 0, 1, 16666, telemetry - 16666, false},
      {rest, 1, 0, 16666, RestFramePeriodMicroseconds - 16666, true},
      {0, 1, 0, 16666, telemetry - 16666, false},
      {0, 1, 1, telemetry + 5, 0, false},
      {0, 0, 1, 16666, 0, false},
  };
  for (const Case& c : cases) {
    FrameCadence cadence = {};
    cadence.lastFrameStart = 5000000;
    cadence.unchangedFrames = c.unchangedFrames;
    cadence.telemetryPace = c.telemetryPace;
    cadence.dataWaiting = c.dataWaiting;
    EXPECT_EQ(restMicrosecondsLeft(&cadence, 5000000 + c.sinceLastFrame), c.left)
        << c.unchangedFrames << " " << c.telemetryPace << " " << c.dataWaiting << " " << c.sinceLastFrame;
    if (c.left > 0) {
      EXPECT_EQ(socketsWakeTheRest(&cadence), c.socketsWake) << c.unchangedFrames << " " << c.dataWaiting;
    }
  }
}

TEST(FramePacing, ADrawnFrameEndsTheRestAndUnchangedOnesLeadToIt) {
  FrameCadence cadence = {};
  for (i32 i = 0; i < RestAfterUnchangedFrames + 3; i += 1) noteFrameRan(&cadence, 1000 + i, false, ArrivedNothing);
  EXPECT_EQ(cadence.unchangedFrames, RestAfterUnchangedFrames);
  EXPECT_EQ(cadence.lastFrameStart, 1000 + RestAfterUnchangedFrames + 2);
  noteFrameRan(&cadence, 2000, true, ArrivedInput);
  EXPECT_EQ(cadence.unchangedFrames, 0);
  EXPECT_TRUE(frameIsDue(&cadence, 2001, ArrivedNothing));
}

// Which pace the frames after one keep: the telemetry pace from a frame that
// data alone brought once RestAfterUnchangedFrames frames in a row had
// neither input nor an animation (a frame nothing brought that drew
// something new), until one of those comes; a frame ran for the data
// waiting, so none is left.
TEST(FramePacing, WhatAFrameLeavesThePaceAt) {
  const i32 quiet = RestAfterUnchangedFrames;
  struct Case {
    i32 quietFrames;
    u32 telemetryPace;
    bool drawn;
    FrameArrival arrived;
    u32 paceAfter;
    i32 quietAfter;
    const char* what;
  };
  const Case cases[] = {
      {quiet, 0, true, ArrivedData, 1, quiet, "data after quiet frames"},
      {quiet, 0, false, ArrivedData, 1, quiet, "data after quiet frames, nothing new"},
      {quiet - 1, 0, true, ArrivedData, 1, quiet, "data that ends the quiet frames"},
      {0, 0, true, ArrivedData, 0, 1, "data just after input keeps the display's pace"},
      {quiet - 2, 0, true, ArrivedData, 0, quiet - 1, "data a frame short of the quiet frames"},
      {quiet - 2, 0, false, ArrivedNothing, 0, quiet - 1, "nothing new counts as quiet"},
      {quiet, 1, true, ArrivedInput, 0, 0, "input"},
      {quiet, 1, true, ArrivedNothing, 0, 0, "an animation"},
      {quiet, 1, false, ArrivedNothing, 1, quiet, "nothing new at the telemetry pace"},
      {quiet, 1, true, ArrivedData, 1, quiet, "more data"},
      {quiet, 1, true, ArrivedWork, 1, quiet, "finished work leaves the telemetry pace as it is"},
      {0, 0, true, ArrivedWork, 0, 1, "finished work after input counts as quiet"},
  };
  for (const Case& c : cases) {
    FrameCadence cadence = {};
    cadence.quietFrames = c.quietFrames;
    cadence.telemetryPace = c.telemetryPace;
    cadence.dataWaiting = 1;
    noteFrameRan(&cadence, 7000, c.drawn, c.arrived);
    EXPECT_EQ(cadence.telemetryPace, c.paceAfter) << c.what;
    EXPECT_EQ(cadence.quietFrames, c.quietAfter) << c.what;
    EXPECT_EQ(cadence.dataWaiting, 0u) << c.what;
  }
}

// What arrives on any socket of the program counts as an arrival, once, by
// the kind of socket it came on: a datagram, or a connection and its bytes.
TEST(FramePacing, ASocketArrivalIsSeenOnceByItsKind) {
  i32 receiver = -1, sender = -1, listener = -1, client = -1, accepted = -1;
  ASSERT_EQ(osSocketCreate(4, 0, &receiver), 0);
  ASSERT_EQ(osSocketCreate(4, 0, &sender), 0);
  ASSERT_EQ(osSocketCreate(4, 1, &listener), 0);
  ASSERT_EQ(osSocketCreate(4, 1, &client), 0);
  AddressRecord local = {};
  local.family = 4;
  local.address[0] = 127;
  local.address[3] = 1;
  AddressRecord stream = local;
  ASSERT_EQ(osSocketBind(receiver, 4, &local), 0);
  ASSERT_EQ(osSocketLocalPort(receiver, &local.port), 0);
  ASSERT_EQ(osSocketBind(listener, 4, &stream), 0);
  ASSERT_EQ(osSocketLocalPort(listener, &stream.port), 0);
  ASSERT_EQ(osSocketListen(listener, 1), 0);
  osTakeSocketArrivals();
  EXPECT_EQ(osTakeSocketArrivals(), 0u);
  // Loopback delivers before the send returns; the deadline only guards.
  auto arrivals = [] {
    u32 kinds = 0;
    for (i64 deadline = osMonotonicMicroseconds() + 5000000; !kinds && osMonotonicMicroseconds() < deadline;) {
      kinds = osTakeSocketArrivals();
      if (!kinds) osSleepMilliseconds(1);
    }
    return kinds;
  };
  u32 sent = 0;
  const u8 datagram[3] = {1, 2, 3};
  ASSERT_EQ(osSocketSend(sender, datagram, sizeof datagram, &local, &sent), 0);
  EXPECT_EQ(arrivals(), (u32)OsArrivedDatagram);
  EXPECT_EQ(osTakeSocketArrivals(), 0u);
  // A connection arrives at the listener, then bytes at the accepted end.
  i32 connecting = osSocketConnect(client, &stream);
  EXPECT_TRUE(connecting == 0 || connecting == OsSocketWouldBlock || connecting == OsSocketInProgress) << connecting;
  EXPECT_EQ(arrivals() & (u32)OsArrivedOnStream, (u32)OsArrivedOnStream);
  AddressRecord source = {};
  ASSERT_EQ(osSocketAccept(listener, 4, &accepted, &source), 0);
  osTakeSocketArrivals();
  ASSERT_EQ(osSocketSend(client, datagram, sizeof datagram, nullptr, &sent), 0);
  EXPECT_EQ(arrivals(), (u32)OsArrivedOnStream);
  EXPECT_EQ(osTakeSocketArrivals(), 0u);
  for (i32 handle : {receiver, sender, listener, client, accepted}) osSocketClose(handle);
}
