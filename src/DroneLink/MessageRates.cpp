/*
 * Compares the arrival times of each stream with the interval wanted for it and asks the vehicle
 * to change the rate where they disagree. The owner records arrivals in a track; the request pass
 * reads the four newest of each track and notes in it when it last asked, so that later only newer
 * arrivals are judged. Times are in microseconds, wanted intervals in seconds.
 */
#include "DroneLink/MessageRates.h"

#include <cmath>

#include "DroneLink/MavlinkIds.h"
#include "DroneLink/MavlinkWriter.h"
#include "Network/Socket.h"

namespace {

const i64 SilentAfter = 500000;
const i64 RequestSpacing = 1000000;

void sendInterval(u16 targetIds, u32 messageId, f32 intervalMicroseconds, const AddressRecord* destination,
                  Socket* socket, u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now) {
  ByteWriter* slot = allocSendSlot(*destination, socket);
  if (!slot) return;
  sendCommandLong(CommandSetMessageInterval, (f32)messageId, intervalMicroseconds, 0, 0, NAN, NAN, NAN, targetIds,
                  slot, sequence, senderIds, statistics, (u64)now);
}

}  // namespace

void recordMessageArrival(MessageArrivalTrack* track, i64 now) {
  for (i32 i = 3; i > 0; --i) track->arrivalTimes[i] = track->arrivalTimes[i - 1];
  track->arrivalTimes[0] = now;
}

void requestMessageIntervals(u16 targetIds, const MessageIntervalWanted* wanted, i32 rowCount,
                             MessageArrivalTrack* tracks, const AddressRecord* destination, Socket* socket,
                             u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now) {
  for (i32 row = 0; row < rowCount; ++row) {
    MessageArrivalTrack* t = &tracks[row];
    const i64* a = t->arrivalTimes;
    if (a[0] == 0 || now - a[0] >= SilentAfter) continue;
    if (now - t->lastRequestTime <= RequestSpacing) continue;
    f32 interval = wanted[row].interval;
    // Written this way round so that NaN counts as not wanted too.
    if (!(interval > 0)) {
      t->lastRequestTime = now;
      // An interval of -1 tells the vehicle to stop sending the message.
      sendInterval(targetIds, wanted[row].messageId, -1, destination, socket, sequence, senderIds, statistics, now);
      continue;
    }
    // A new rate is judged on four arrivals after the last request.
    i32 fresh = 0;
    while (fresh < 4 && a[fresh] != 0 && a[fresh] > t->lastRequestTime) ++fresh;
    if (fresh < 4) continue;
    i64 gaps[3] = {a[0] - a[1], a[1] - a[2], a[2] - a[3]};
    i64 smallest = gaps[0], largest = gaps[0];
    for (i64 g : gaps) {
      if (g < smallest) smallest = g;
      if (g > largest) largest = g;
    }
    // Two arrivals with the same time make the smallest gap 0, and the test then holds for any
    // largest gap.
    if (largest >= 2 * smallest) continue;  // irregular
    f64 measured = (f64)(a[0] - a[3]) / 3 / 1000000.0;
    // For a wanted 0.25 s, averages from 0.125 to 0.5 s are left alone; at 0.1 s a request for
    // 250000 microseconds goes out.
    if (measured < interval / 2.0 || measured > interval * 2.0) {
      t->lastRequestTime = now;
      sendInterval(targetIds, wanted[row].messageId, interval * 1000000.0f, destination, socket, sequence, senderIds,
                   statistics, now);
    }
  }
}
