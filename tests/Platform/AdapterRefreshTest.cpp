/*
 * Steps the adapter refresh check through hand-picked times and runs a job it queued, using a
 * service function that merely records its argument.
 */
#include <gtest/gtest.h>

#include "Platform/MainLoop.h"
#include "OsLayer/OsLayer.h"

static void* refreshedRecord;
static void recordRefresh(void* gateway) { refreshedRecord = gateway; }
static void idleJob(void*) {}

TEST(AdapterRefresh, FirstIterationThenAtIntervalsOfJustOverThreeSeconds) {
  Platform* platform = (Platform*)osAllocatePages(sizeof(Platform));
  ASSERT_NE(platform, nullptr);
  platform->services.getWifiGatewayAddress = recordRefresh;
  i64 last = -4000000;  // as the window thread starts
  // 0 - (-4000000) exceeds 3000000, so the first call is due at once.
  EXPECT_EQ(refreshNetworkAdaptersWhenDue(platform, 0, &last), 1);
  EXPECT_EQ(refreshNetworkAdaptersWhenDue(platform, 3000000, &last), 0);
  EXPECT_EQ(refreshNetworkAdaptersWhenDue(platform, 3000001, &last), 1);
  EXPECT_EQ(waitingAsyncJobCount(&platform->jobRing), 2);
  EXPECT_EQ(runOneAsyncJob(&platform->jobRing), 1);
  EXPECT_EQ(refreshedRecord, (void*)&platform->wifiGateway);
  // A full ring skips this turn; the next one comes 3 s later.
  while (pushAsyncJob(idleJob, nullptr, &platform->jobRing)) {
  }
  EXPECT_EQ(refreshNetworkAdaptersWhenDue(platform, 6000002, &last), 0);
  // The time moves on although no job was queued, which is what delays the next attempt.
  EXPECT_EQ(last, 6000002);
  osFreePages(platform);
}
