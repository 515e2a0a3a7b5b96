// The flight-log viewer's frame in whole frames of the program: reached from
// the Main Screen, the set-up's pass over the log, playback and leaving.
#include <gtest/gtest.h>

#include "Screens/ViewFlightLogScreen/ViewLogBench.h"

// A log opens playing at 1x from its start with the clock at "0 s", the
// flight's box holding every position; Back leaves for the log list.
TEST(ViewFlightLogScreen, OpensFromTheLogListAndLeaves) {
  LogWriter log;
  log.header(ViewLogStart);
  log.track(ViewLogStart, 20);
  ViewLogBench b;
  ASSERT_TRUE(b.openViewer(log.bytes)) << statusText(b.r);
  ViewFlightLogScreenState* s = b.state();
  EXPECT_EQ(s->initialised, 1u);
  EXPECT_EQ(s->speed, 1);
  EXPECT_EQ(s->playing, 1u);
  EXPECT_EQ(s->selectedEntry, -1);
  EXPECT_NEAR(s->flightBox.south, 46.60, 1e-9);
  EXPECT_NEAR(s->flightBox.north, 46.60 + 0.0004 * 20, 1e-9);
  EXPECT_EQ(s->sampleCount, 21);
  ASSERT_TRUE(b.framesUntil([&] { return b.drew("0 s"); }));
  b.pressAndRelease(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(b.framesUntil([&] { return b.ui->depth == 2; }));
}
