#pragma once
// MAVLink traffic of one link direction: per sender, messages received and
// lost (gaps in the sequence numbers), duplicated or late, bytes, and per
// kind of message how often and at what interval; once a second the received
// percentage and the byte rate.
#include "Foundation/Types.h"

enum {
  LinkStatsSenderCapacity = 20,
  LinkStatsKindCapacity = 50,
  LinkStatsRatePeriodMicroseconds = 1000000,
};

struct LinkStatsKind {
  u32 messageId;
  u16 detail;     // the command of COMMAND_INT, _LONG and _ACK; V2_EXTENSION's message type
  u16 targetIds;  // target system << 8 | target component, 0 when the message has none
  u32 count;
  u32 interval;  // µs between the last two messages of this kind
  u64 lastTime;
};

struct LinkStatsEntry {
  u16 senderIds;
  u8 lastSequence;
  // Its system's message count after its last message: the messages of the
  // system's other components in between (see findLinkStatsEntry).
  u32 systemMessagesAtLast;
  u8 heartbeatSeen;
  u8 mavType;  // from the last HEARTBEAT
  u8 autopilot;
  u32 lost;
  u32 received;  // copies included
  // A sequence number at or just behind the last: a copy of a message that
  // arrived, or one that arrives after those sent later (then no longer lost).
  u32 duplicates;
  u32 late;
  // Bit i: the sequence number i behind the last one arrived; of those
  // missing, the ones counted as lost.
  u64 arrivedBehind;
  u64 lostBehind;
  u64 bytes;  // frame lengths
  u64 lastTime;
  u32 lostAtLastRate;
  u32 receivedAtLastRate;
  u32 duplicatesAtLastRate;
  u64 bytesAtLastRate;
  i32 receivedPercentage;
  i64 bytesPerSecond;
  i32 kindCount;
  LinkStatsKind kinds[LinkStatsKindCapacity];
};

// Messages counted per system id: an autopilot numbers everything it sends
// on a link from one counter, whichever of its components sends it.
struct LinkStatsSystem {
  u8 systemId;
  u32 messages;
};

struct LinkStatistics {
  u64 lastRateTime;
  i32 entryCount;
  LinkStatsEntry entries[LinkStatsSenderCapacity];
  i32 systemCount;
  LinkStatsSystem systems[LinkStatsSenderCapacity];
  // Of a receiving direction, what its framer threw away (MavlinkFrame).
  u64 skippedBytes;
  u64 badChecksums;
  u64 unknownMessages;
};

// Classifies one message (detail and target read from the payload where it
// is long enough) and counts it.
void recordMavlinkMessageStats(u16 senderIds, u8 sequence, u32 messageId, const u8* payload, i32 payloadLength,
                               i32 frameLength, LinkStatistics* statistics, u64 now);
// The counting step: a full table recycles the sender or kind heard longest
// ago. A gap in a sender's sequence numbers counts as lost only where the
// messages of its system's other components did not fill it (ArduPilot's
// gimbal and camera components number theirs from the autopilot's counter).
// A number a little behind the last one is a duplicate or a late message,
// never a jump of almost a whole turn of the counter; after a second of
// silence it is a sender that started counting again.
LinkStatsEntry* findLinkStatsEntry(u16 senderIds, u8 sequence, u32 messageId, u16 detail, u16 targetIds,
                                   i32 frameLength, LinkStatistics* statistics, u64 now);
// The once-a-second rate step; nothing within a second of the last one.
void updateLinkStatistics(LinkStatistics* statistics, u64 now);

struct MavlinkFrame;
// Moves the framer's counts of what it threw away into the statistics.
void takeFramerCounts(MavlinkFrame* framer, LinkStatistics* statistics);
