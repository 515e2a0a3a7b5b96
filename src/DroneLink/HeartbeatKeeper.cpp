#include "DroneLink/HeartbeatKeeper.h"
#include "DroneLink/HeartbeatKeeperThread.h"

#include <string.h>

#include "DroneLink/DroneLinkServices.h"
#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/MavlinkWriter.h"
#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/DateTime.h"
#include "Network/Socket.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"
#include "Platform/ServiceBells.h"

// A MAVLink 1 HEARTBEAT on the wire.
static const i32 HeartbeatFrameLength = (i32)MavlinkV1HeaderLength + (i32)MavlinkHeartbeatPayloadLength +
                                        (i32)MavlinkChecksumLength;
static_assert(HeartbeatFrameLength == HeartbeatKeeperFrameLength, "the keeper keeps whole HEARTBEAT frames");

// Lends counted (the thread sleeps until the next one when it has nothing to
// keep; a lend that finds it waiting rings heartbeatKeeperBell), and the
// thread's looks.
static u32 keeperLends;
static u32 keeperAwaitingLend;
static u32 keeperLooks;

bool heartbeatKeeperAwaitsLend() { return __atomic_load_n(&keeperAwaitingLend, __ATOMIC_SEQ_CST) != 0; }
u32 heartbeatKeeperLooks() { return __atomic_load_n(&keeperLooks, __ATOMIC_RELAXED); }

void lendHeartbeat(HeartbeatKeeper* keeper, const Socket* socket, const AddressRecord& destination, u16 senderIds,
                   u8 sequence, i64 lastHeartbeatTime, i64 now) {
  if (__atomic_load_n(&keeper->state, __ATOMIC_ACQUIRE) != HeartbeatKept) return;
  if (!socket || socket->handle < 0 || destination.family == AddressFamilyNone || destination.port == 0) return;
  bool stream = socket->mode == SocketModeTcpClient || socket->mode == SocketModeBluetoothClient;
  if (stream) {
    if (socket->stage != SocketStageConnected || socket->pendingSendHandle != -1 ||
        socket->readIndex != socket->writeIndex) {
      return;
    }
  } else if (socket->mode != SocketModeUdp || socket->stage < SocketStageServe) {
    return;
  }
  keeper->handle = socket->handle;
  keeper->stream = stream ? 1 : 0;
  keeper->destination = destination;
  keeper->senderIds = senderIds;
  keeper->sequence = sequence;
  keeper->lastSentTime = lastHeartbeatTime;
  keeper->leaseEnd = now + HeartbeatLeaseMicroseconds;
  keeper->sentCount = 0;
  keeper->partialLength = 0;
  // Sequentially consistent with the keeper's side: either it sees the lend
  // before it sleeps, or this sees it waiting and wakes it.
  __atomic_store_n(&keeper->state, (u32)HeartbeatLent, __ATOMIC_RELEASE);
  // Sequentially consistent with the keeper's side: either it sees this
  // lend counted before it sleeps, or this sees it waiting and wakes it.
  __atomic_fetch_add(&keeperLends, 1u, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&keeperAwaitingLend, __ATOMIC_SEQ_CST)) osRingBell(&heartbeatKeeperBell);
}

bool takeHeartbeatBack(HeartbeatKeeper* keeper, Socket* socket, u8* sequence, i64* lastHeartbeatTime,
                       LinkStatistics* statistics, FlightLogger* logger) {
  for (;;) {
    u32 expected = HeartbeatLent;
    if (__atomic_compare_exchange_n(&keeper->state, &expected, (u32)HeartbeatKept, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      break;
    }
    if (expected == HeartbeatKept) return false;
    osSleepMilliseconds(0);  // one datagram's send: wait it out
  }
  u32 sent = keeper->sentCount;
  if (sent == 0) return false;
  if (keeper->partialLength && socket && socket->handle == keeper->handle && socket->stage == SocketStageConnected) {
    // The queue was empty when lent and nothing was queued since: the rest
    // goes out first, and the stream stays whole.
    const u8* frame = keeper->sentFrames[(sent - 1) % HeartbeatKeeperRecordCount];
    AddressRecord destination = {};
    destination.family = socket->family;
    if (ByteWriter* rest = allocSendSlot(destination, socket)) {
      writeBytes(frame + keeper->partialLength, HeartbeatFrameLength - (i64)keeper->partialLength, rest);
    }
  }
  keeper->partialLength = 0;
  *sequence = keeper->sequence;
  if (keeper->lastSentTime > *lastHeartbeatTime) *lastHeartbeatTime = keeper->lastSentTime;
  u32 kept = sent < HeartbeatKeeperRecordCount ? sent : (u32)HeartbeatKeeperRecordCount;
  for (u32 i = sent - kept; i < sent; ++i) {
    u8 payload[MavlinkHeartbeatPayloadLength];
    ByteWriter w = makeByteWriter(payload, sizeof payload);
    writeGroundStationHeartbeatPayload(&w);
    recordMavlinkMessageStats(keeper->senderIds, keeper->sentSequences[i % HeartbeatKeeperRecordCount], HeartbeatId,
                              payload, MavlinkHeartbeatPayloadLength,
                              HeartbeatFrameLength, statistics,
                              (u64)keeper->sentTimes[i % HeartbeatKeeperRecordCount]);
    droneLinkServices.writeFlightLogEntry(logger, keeper->sentTimes[i % HeartbeatKeeperRecordCount],
                                          FlightLogOutgoingDroneMavlink,
                                          keeper->sentFrames[i % HeartbeatKeeperRecordCount], HeartbeatFrameLength);
  }
  return true;
}

bool keepHeartbeat(HeartbeatKeeper* keeper, i64 now) { return keepHeartbeatAndPlan(keeper, now, nullptr); }

bool keepHeartbeatAndPlan(HeartbeatKeeper* keeper, i64 now, i64* nextLook) {
  if (nextLook) *nextLook = 0;
  u32 expected = HeartbeatLent;
  if (!__atomic_compare_exchange_n(&keeper->state, &expected, (u32)HeartbeatSending, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED)) {
    return false;
  }
  bool sent = false;
  if (now < keeper->leaseEnd && now - keeper->lastSentTime >= HeartbeatKeeperDelay && keeper->partialLength == 0) {
    u8 bytes[HeartbeatFrameLength];
    ByteWriter out = makeByteWriter(bytes, sizeof bytes);
    u8 sequence = keeper->sequence;
    u8 payload[MavlinkHeartbeatPayloadLength];
    ByteWriter w = makeByteWriter(payload, sizeof payload);
    writeGroundStationHeartbeatPayload(&w);
    writeMavlinkMessage(0, HeartbeatId, &w, &out, &keeper->sequence, keeper->senderIds, nullptr, (u64)now);
    u32 written = 0;
    if (osSocketSend(keeper->handle, bytes, (u32)out.position, keeper->stream ? nullptr : &keeper->destination,
                     &written) == OsSocketOk &&
        written > 0) {
      if (written < (u32)out.position) keeper->partialLength = written;
      u32 at = keeper->sentCount % HeartbeatKeeperRecordCount;
      keeper->sentSequences[at] = sequence;
      keeper->sentTimes[at] = now;
      memcpy(keeper->sentFrames[at], bytes, HeartbeatFrameLength);
      keeper->sentCount += 1;
      sent = true;
    }
    // Sent or not, the next try is a delay later: a socket that refuses
    // must not be hammered.
    keeper->lastSentTime = now;
  }
  i64 due = keeper->lastSentTime + HeartbeatKeeperDelay;
  if (nextLook && keeper->partialLength == 0 && due < keeper->leaseEnd) *nextLook = due > now ? due : now;
  __atomic_store_n(&keeper->state, (u32)HeartbeatLent, __ATOMIC_RELEASE);
  return sent;
}

// The window thread lends the keeper everything again at the end of each
// link step, and moves the due time on with each HEARTBEAT it sends itself:
// the keeper sleeps until the due time it last saw and looks again then,
// instead of looking every few tens of milliseconds.
void runHeartbeatKeeper(HeartbeatKeeper* keeper) {
  while (systemIsRunning()) {
    u32 seen = osBellRings(&heartbeatKeeperBell);
    u32 lends = __atomic_load_n(&keeperLends, __ATOMIC_SEQ_CST);
    i64 next = 0;
    __atomic_fetch_add(&keeperLooks, 1u, __ATOMIC_RELAXED);
    keepHeartbeatAndPlan(keeper, getMicrosecondsSinceStart(), &next);
    if (next == 0) {
      __atomic_store_n(&keeperAwaitingLend, 1u, __ATOMIC_SEQ_CST);
      if (__atomic_load_n(&keeperLends, __ATOMIC_SEQ_CST) == lends) {
        osWaitForBell(&heartbeatKeeperBell, seen, HeartbeatKeeperIdleMilliseconds);
      }
      __atomic_store_n(&keeperAwaitingLend, 0u, __ATOMIC_SEQ_CST);
      continue;
    }
    i64 left = next - getMicrosecondsSinceStart();
    // A millisecond late rather than early, so that the look finds it due.
    if (left > 0) osWaitForBell(&heartbeatKeeperBell, seen, (u32)((left + 999) / 1000));
  }
}
