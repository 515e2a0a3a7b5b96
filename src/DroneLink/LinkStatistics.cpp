#include "DroneLink/LinkStatistics.h"

#include "DroneLink/MavlinkFraming.h"
#include "DroneLink/MavlinkFields.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"

#include <cstring>

namespace {

// V2_EXTENSION's message type is only read from this sender.
const u16 ExtensionSenderIds = (255 << 8) | 190;
// How far behind the last sequence number a message still counts as late or
// duplicated: links and relays reorder a few datagrams of a few frames each;
// further back it is a jump forward after a loss.
const u32 BehindWindow = 32;
static_assert(BehindWindow <= 64, "the arrival masks hold 64 numbers");
// A sender silent this long that comes back behind its last number restarted.
const u64 RestartSilence = 1000000;

// Where the messages told apart by their target carry target_system
// (target_component follows it); -1 for the others.
i32 targetSystemOffset(u32 messageId) {
  switch (messageId) {
    case CommandIntId: return CommandIntTargetSystemOffset;
    case CommandLongId: return CommandLongTargetSystemOffset;
    case ParamRequestReadId: return ParamRequestReadTargetSystemOffset;
    case ParamExtRequestReadId: return ParamExtRequestReadTargetSystemOffset;
    case ParamSetId: return ParamSetTargetSystemOffset;
    case ParamExtSetId: return ParamExtSetTargetSystemOffset;
    case MissionRequestPartialListId: return MissionRequestPartialListTargetSystemOffset;
    case MissionWritePartialListId: return MissionWritePartialListTargetSystemOffset;
    case MissionItemId: return MissionItemTargetSystemOffset;
    case MissionItemIntId: return MissionItemIntTargetSystemOffset;
    case MissionRequestId: return MissionRequestTargetSystemOffset;
    case MissionSetCurrentId: return MissionSetCurrentTargetSystemOffset;
    case MissionCountId: return MissionCountTargetSystemOffset;
    case MissionRequestIntId: return MissionRequestIntTargetSystemOffset;
    case MissionRequestListId: return MissionRequestListTargetSystemOffset;
    case MissionClearAllId: return MissionClearAllTargetSystemOffset;
    case MissionAckId: return MissionAckTargetSystemOffset;
    default: return -1;
  }
}

// The system's counter; a full table reuses the first (the counts only
// ever compare differences).
LinkStatsSystem* findLinkStatsSystem(LinkStatistics* statistics, u8 systemId) {
  i32 count = statistics->systemCount;
  if (count < 0 || count > LinkStatsSenderCapacity) count = statistics->systemCount = 0;
  for (i32 i = 0; i < count; ++i) {
    if (statistics->systems[i].systemId == systemId) return &statistics->systems[i];
  }
  LinkStatsSystem* system = &statistics->systems[count < LinkStatsSenderCapacity ? statistics->systemCount++ : 0];
  // Field by field: a whole-record copy may carry stack bytes into the
  // padding, and a replayed state is compared by its bytes.
  system->systemId = systemId;
  system->messages = 0;
  return system;
}

}  // namespace

void recordMavlinkMessageStats(u16 senderIds, u8 sequence, u32 messageId, const u8* payload, i32 payloadLength,
                               i32 frameLength, LinkStatistics* statistics, u64 now) {
  // Zeros past the length, as the bytes a MAVLink 2 sender cut off were.
  i32 length = payload && payloadLength > 0 ? payloadLength : 0;
  if (length > MavlinkMaxPayloadLength) length = MavlinkMaxPayloadLength;
  MavlinkPayload whole = {};
  if (length > 0) memcpy(whole, payload, (size_t)length);
  u16 detail = 0;
  switch (messageId) {
    case CommandIntId: detail = commandIntCommand(whole); break;
    case CommandLongId: detail = commandLongCommand(whole); break;
    case CommandAckId: detail = commandAckCommand(whole); break;
    case V2ExtensionId:
      if (senderIds == ExtensionSenderIds) detail = v2ExtensionMessageType(whole);
      break;
    default: break;
  }
  // A target counts only when both its bytes came: system << 8 | component
  // is the pair read big-endian.
  i32 targetAt = targetSystemOffset(messageId);
  u16 target = 0;
  if (targetAt >= 0) {
    u64 cursor = (u64)targetAt;
    target = readU16Be(whole, (u64)length, &cursor);
  }
  LinkStatsEntry* entry =
      findLinkStatsEntry(senderIds, sequence, messageId, detail, target, frameLength, statistics, now);
  if (messageId == HeartbeatId) {
    entry->heartbeatSeen = 1;
    entry->mavType = heartbeatType(whole);
    entry->autopilot = heartbeatAutopilot(whole);
  }
}

LinkStatsEntry* findLinkStatsEntry(u16 senderIds, u8 sequence, u32 messageId, u16 detail, u16 targetIds,
                                   i32 frameLength, LinkStatistics* statistics, u64 now) {
  i32 count = statistics->entryCount;
  if (count < 0 || count > LinkStatsSenderCapacity) count = statistics->entryCount = 0;
  LinkStatsEntry* entry = nullptr;
  for (i32 i = 0; i < count && !entry; ++i) {
    if (statistics->entries[i].senderIds == senderIds) entry = &statistics->entries[i];
  }
  if (!entry) {
    if (count < LinkStatsSenderCapacity) {
      entry = &statistics->entries[statistics->entryCount++];
    } else {
      entry = &statistics->entries[0];
      for (i32 i = 1; i < count; ++i) {
        if (statistics->entries[i].lastTime < entry->lastTime) entry = &statistics->entries[i];
      }
    }
    memset(entry, 0, sizeof *entry);
    entry->senderIds = senderIds;
    entry->lastSequence = (u8)(sequence - 1);  // the first message counts no loss
    entry->systemMessagesAtLast = findLinkStatsSystem(statistics, (u8)(senderIds >> 8))->messages;
  }

  LinkStatsSystem* system = findLinkStatsSystem(statistics, (u8)(senderIds >> 8));
  u32 others = system->messages - entry->systemMessagesAtLast;
  u32 gap = (u8)(sequence - 1 - entry->lastSequence);
  u32 behind = (u8)(entry->lastSequence - sequence);
  entry->bytes += frameLength > 0 ? (u64)frameLength : 0;
  bool behindLast = gap > others && behind < BehindWindow;
  bool restarted = now > entry->lastTime && now - entry->lastTime > RestartSilence;
  if (behindLast && !restarted) {
    u64 bit = 1ull << behind;
    if (entry->arrivedBehind & bit) {
      entry->duplicates += 1;
    } else {
      entry->late += 1;
      if ((entry->lostBehind & bit) && entry->lost > 0) entry->lost -= 1;
    }
    entry->arrivedBehind |= bit;
    entry->lostBehind &= ~bit;
  } else {
    if (behindLast) {
      // Numbering starts again here.
      entry->arrivedBehind = entry->lostBehind = 0;
    } else {
      u32 lost = gap > others ? gap - others : 0;
      entry->lost += lost;
      u32 advance = gap + 1;
      entry->arrivedBehind = advance >= 64 ? 0 : entry->arrivedBehind << advance;
      entry->lostBehind = advance >= 64 ? 0 : entry->lostBehind << advance;
      // Which numbers are missing is known only when no other component's
      // messages took some of them.
      if (others == 0) {
        for (u32 i = 1; i <= gap && i < 64; ++i) entry->lostBehind |= 1ull << i;
      }
    }
    entry->arrivedBehind |= 1;
    system->messages += 1;
    entry->systemMessagesAtLast = system->messages;
    entry->lastSequence = sequence;
  }
  entry->received += 1;

  i32 kindCount = entry->kindCount;
  if (kindCount < 0 || kindCount > LinkStatsKindCapacity) kindCount = entry->kindCount = 0;
  LinkStatsKind* kind = nullptr;
  for (i32 i = 0; i < kindCount && !kind; ++i) {
    LinkStatsKind* k = &entry->kinds[i];
    if (k->messageId == messageId && k->detail == detail && k->targetIds == targetIds) kind = k;
  }
  if (!kind) {
    if (kindCount < LinkStatsKindCapacity) {
      kind = &entry->kinds[entry->kindCount++];
    } else {
      kind = &entry->kinds[0];
      for (i32 i = 1; i < kindCount; ++i) {
        if (entry->kinds[i].lastTime < kind->lastTime) kind = &entry->kinds[i];
      }
    }
    memset(kind, 0, sizeof *kind);
    kind->messageId = messageId;
    kind->detail = detail;
    kind->targetIds = targetIds;
  }

  if (kind->lastTime) {
    u64 interval = now > kind->lastTime ? now - kind->lastTime : 0;
    kind->interval = interval > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)interval;
  }
  kind->count += 1;
  kind->lastTime = now;
  entry->lastTime = now;
  return entry;
}

void updateLinkStatistics(LinkStatistics* statistics, u64 now) {
  if (now - statistics->lastRateTime < LinkStatsRatePeriodMicroseconds) return;
  i32 count = statistics->entryCount;
  if (count < 0 || count > LinkStatsSenderCapacity) count = 0;
  u64 period = now - statistics->lastRateTime;
  for (i32 i = 0; i < count; ++i) {
    LinkStatsEntry* entry = &statistics->entries[i];
    u64 received = (u32)(entry->received - entry->receivedAtLastRate);
    u64 copies = (u32)(entry->duplicates - entry->duplicatesAtLastRate);
    received = copies < received ? received - copies : 0;
    // Late messages take back losses counted in an earlier second.
    i64 lostChange = (i64)entry->lost - (i64)entry->lostAtLastRate;
    u64 lost = lostChange > 0 ? (u64)lostChange : 0;
    entry->receivedPercentage = received ? (i32)(100 * received / (lost + received)) : 0;
    u64 bytes = entry->bytes - entry->bytesAtLastRate;
    entry->bytesPerSecond = (i64)(bytes * 1000000 / period);
    entry->receivedAtLastRate = entry->received;
    entry->lostAtLastRate = entry->lost;
    entry->duplicatesAtLastRate = entry->duplicates;
    entry->bytesAtLastRate = entry->bytes;
  }
  statistics->lastRateTime = now;
}

void takeFramerCounts(MavlinkFrame* framer, LinkStatistics* statistics) {
  statistics->skippedBytes += framer->skippedBytes;
  statistics->badChecksums += framer->badChecksums;
  statistics->unknownMessages += framer->unknownMessages;
  framer->skippedBytes = framer->badChecksums = framer->unknownMessages = 0;
}
