#pragma once
// Keeps the streams a controller needs at their rates: SET_MESSAGE_INTERVAL
// only where a stream that is arriving runs at the wrong rate or is not
// wanted; a stream that is not arriving is never asked for here.
#include "Foundation/AddressRecord.h"

struct Socket;
struct LinkStatistics;

struct MessageIntervalWanted {
  u32 messageId;
  f32 interval;  // seconds; 0 or less: not wanted
};

// One per wanted row, owned by the caller, which records each arrival.
struct MessageArrivalTrack {
  i64 arrivalTimes[4];  // newest first; 0 = none
  i64 lastRequestTime;
};

void recordMessageArrival(MessageArrivalTrack* track, i64 now);

void requestMessageIntervals(u16 targetIds, const MessageIntervalWanted* wanted, i32 rowCount,
                             MessageArrivalTrack* tracks, const AddressRecord* destination, Socket* socket,
                             u8* sequence, u16 senderIds, LinkStatistics* statistics, i64 now);
