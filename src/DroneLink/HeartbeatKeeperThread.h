#pragma once
// How the keeper's thread sleeps (HeartbeatKeeper.h): until the next
// HEARTBEAT falls due while it holds a lend, and until the next lend while
// it has nothing to keep, instead of looking every few tens of milliseconds.
// There is one keeper thread: what it waits on lives beside the keeper.
#include "DroneLink/HeartbeatKeeper.h"

enum : u32 {
  // The longest the thread sleeps with nothing to keep: a lend wakes it at
  // once, this only bounds one it missed.
  HeartbeatKeeperIdleMilliseconds = 1000,
};

// One look as keepHeartbeat, and when to look again: when the next HEARTBEAT
// falls due (a delay after the last one, the window thread's or the
// keeper's) while lent within the lease; 0 when there is nothing to keep
// (nothing lent, the lease over, a stream's frame half sent) until the next
// lend.
bool keepHeartbeatAndPlan(HeartbeatKeeper* keeper, i64 now, i64* nextLook);
// The thread waits for a lend (the next lend wakes it).
bool heartbeatKeeperAwaitsLend();
// The thread's looks since the program started, which the tests count.
u32 heartbeatKeeperLooks();
