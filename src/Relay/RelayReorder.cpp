// The listening side's in-order delivery: held packets, and the one step
// every in-order payload passes through.
#include <string.h>

#include <algorithm>

#include "Foundation/ByteReader.h"
#include "Foundation/DebugOutput.h"
#include "Platform/WindowInput.h"
#include "Relay/Relay.h"
#include "Relay/RelayInternal.h"

// A held packet goes out regardless once the buffer is this full and it is
// the oldest entry.
static const i64 ReorderNearlyFull = RelayReorderCapacity - 9999;
// The 83 bytes are 3 before the name, 8 of report time, 5 key words of 8 and 8 axes of 4.
enum { ControllerStatusFixedBytes = 83, ControllerKeyWords = 5, ControllerAxisCount = 8 };
enum { FirstRelayedKey = 224, LastRelayedKey = 319 };

// The writer is set up on first use over the client's own reorderArea; takeNextRelayPacket takes a
// null buffer to mean that nothing was ever held.
static void ensureReorderBuffer(RelayClient* client) {
  if (!client->reorder.buffer) client->reorder = makeByteWriter(client->reorderArea, RelayReorderCapacity);
}

// An entry is channel (1 byte), length (2), sequence (8), arrival time (8), then the payload.
// takeNextRelayPacket reads these fields at offsets 0, 1, 3 and 11, so both must change together.
void appendHeldRelayPacket(RelayClient* client, i32 channel, u64 sequence, const u8* payload, i64 length, i64 now) {
  ensureReorderBuffer(client);
  ByteWriter* w = &client->reorder;
  // A packet that does not fit is dropped without a trace here; it shows up as a gap in the
  // sequence once a later one is delivered.
  if (w->position + RelayReorderEntryHeader + length > w->capacity) return;
  writeByte((u8)channel, w);
  writeU16Le((u16)length, w);
  writeU64Le(sequence, w);
  writeU64Le((u64)now, w);
  writeBytes(payload, length, w);
}

// The relaying side's controller, as its status packet gives it.
static i32 takeControllerStatus(RelayClient* client, const u8* payload, i64 length, FlightLogger* logger,
                                GamePadState* controller, KeyboardState* keys, i64 now) {
  client->lastControllerStatusTime = now;
  if (length < 3) {
    appendCStringToDebugOutput("Invalid payload length");
    return 0;
  }
  i64 nameLength = payload[2];
  // The name length comes from the packet, so it is checked before anything behind the name is
  // read: a 10-byte name needs 93 bytes in all.
  if (nameLength + ControllerStatusFixedBytes > length) {
    appendCStringToDebugOutput("Invalid name length");
    return 0;
  }
  controller->padKind = payload[1];
  controller->holdFlag = 1;
  controller->name = stringFromBytes(payload + 3, nameLength);
  const u8* p = payload + 3 + nameLength;
  u64 value = loadU64Le(p);
  // The value is from the other side's clock and is only compared for change; the local time is
  // what gets stored.
  if (value != client->lastControllerValue) {
    client->lastControllerValue = value;
    controller->lastReportTime = now;
  }
  p += 8;
  // Only the controller's own buttons: keyboard and mouse keys of the
  // relaying side never reach this one.
  for (i32 key = FirstRelayedKey; key <= LastRelayedKey; key++) {
    // Each key's state is set from every packet, released ones too, so a lost packet cannot leave
    // a button held once the next arrives.
    u64 word = loadU64Le(p + 8 * (key / 64));
    setKeyState(key, keys, (i32)((word >> (key % 64)) & 1));
  }
  p += 8 * ControllerKeyWords;
  for (i32 i = 0; i < ControllerAxisCount; i++) controller->axes[i] = loadF32Le(p + 4 * i);
  relayLogControllerState(logger, controller, keys);
  return 0;
}

// Returns 1 when the payload is the caller's to use, and 0 when it was consumed here, was empty or
// came too late.
i32 handleRelayPayload(RelayClient* client, i32 channel, u64 sequence, const u8* payload, i32 length,
                       FlightLogger* logger, GamePadState* controller, KeyboardState* keys, i64 now) {
  if (channel < 0 || channel >= RelayChannelCount) return 0;
  u64 last = client->lastAccepted[channel];
  // Sequences only move forward per channel, so duplicates and packets overtaken by a delivered
  // one end here.
  if (sequence <= last) return 0;
  client->lastDelivery[channel] = now;
  // Last 10 and now 14 count 3 as lost. A last of 0 means no packet yet, so the first one counts
  // no loss.
  if (last != 0) client->lost += (u32)(sequence - last - 1);
  client->accepted++;
  client->lastAccepted[channel] = sequence;
  if (controller) client->lastPacketTime = now;
  else client->lastVideoPacketTime = now;
  if (length < 1) return 0;
  switch (payload[0]) {
    case RelayPayloadPassword:
      if (!controller || !keys) return 1;
      if (length < 9) return 0;
      client->password = loadU64Le(payload + 1);
      return 0;
    case RelayPayloadControllerStatus:
      if (!controller || !keys) return 1;
      return takeControllerStatus(client, payload, length, logger, controller, keys, now);
    default:
      return 1;
  }
}

// Picks the channel's lowest held sequence and releases it when it is the next one due or when
// waiting for the gap has gone on long enough. Call it again after each release, since one call
// gives at most one packet.
RelayHeldPacket takeNextRelayPacket(RelayClient* client, u32 channel, FlightLogger* logger, GamePadState* controller,
                                    KeyboardState* keys, i64 now) {
  RelayHeldPacket result = {};
  if (!client || channel >= RelayChannelCount || !client->reorder.buffer) return result;
  u8* area = client->reorder.buffer;
  i64 used = client->reorder.position;
  i64 earliestArrival = INT64_MAX, channelEarliestArrival = INT64_MAX;
  i64 best = -1;
  u64 bestSequence = 0;
  bool bestIsOldest = false;
  for (i64 at = 0; at + RelayReorderEntryHeader <= used;) {
    i64 length = loadU16Le(area + at + 1);
    u64 sequence = loadU64Le(area + at + 3);
    i64 arrival = (i64)loadU64Le(area + at + 11);
    if (area[at] == channel) {
      if (arrival < channelEarliestArrival) channelEarliestArrival = arrival;
      if (best < 0 || sequence < bestSequence) {
        best = at;
        bestSequence = sequence;
        // Compared with the entries before it, of every channel; appending and the rotation below
        // keep the rest in arrival order.
        bestIsOldest = arrival < earliestArrival;
      }
    }
    if (arrival < earliestArrival) earliestArrival = arrival;
    at += RelayReorderEntryHeader + length;
  }
  if (best < 0) return result;
  bool next = bestSequence == client->lastAccepted[channel] + 1;
  // Measured from the channel's longest-waiting entry, which need not be the one with the lowest
  // sequence.
  bool waitedLong = now - channelEarliestArrival > RelayReorderWait;
  bool deliveryLate = now - client->lastDelivery[channel] > RelayReorderWait;
  bool crowded = bestIsOldest && used >= ReorderNearlyFull;
  if (!next && !waitedLong && !deliveryLate && !crowded) return result;

  i64 length = loadU16Le(area + best + 1);
  i64 entryLength = RelayReorderEntryHeader + length;
  // The entry moves just past the bytes in use, where it stays valid until
  // the next append.
  std::rotate(area + best, area + best + entryLength, area + used);
  client->reorder.position = used - entryLength;
  u8* entry = area + client->reorder.position;
  u8* payload = entry + RelayReorderEntryHeader;
  result.source = client->sender[channel];
  // The entry has left the buffer whatever the answer. A result without data can therefore mean a
  // consumed status packet, not an empty buffer.
  if (handleRelayPayload(client, (i32)channel, bestSequence, payload, (i32)length, logger, controller, keys, now)) {
    result.data = payload;
    result.length = (i32)length;
  }
  return result;
}
