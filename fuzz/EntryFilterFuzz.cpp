// The entry filter over a small random log: entries of any type (datagrams
// of random bytes, Edit entries of 0 to 40 bytes) counted into the key
// table, random keys hidden, then the hidden bit of every entry recomputed
// and each filter row built and labelled. Payloads sit in one heap block of
// exactly their total length.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "DroneLink/FlightLogEntry.h"
#include "FlightLog/FlightLogExports.h"
#include "FuzzInput.h"
#include "Screens/ViewFlightLogScreen/EntryListModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in{data, size, 0};
  i64 count = in.get<u8>() % 130;
  std::vector<u8> types((size_t)count + 1), lengths((size_t)count + 1);
  std::vector<u64> offsets((size_t)count + 1);
  std::vector<u32> times((size_t)count + 1);
  u64 total = 0;
  for (i64 i = 0; i < count; ++i) {
    types[i] = in.get<u8>() % 24;
    lengths[i] = types[i] == FlightLogEdit ? in.get<u8>() % 41 : in.get<u8>();
    offsets[i] = total << 16 | lengths[i];
    total += lengths[i];
  }
  u8* payloads = (u8*)malloc(total ? total : 1);
  in.take(payloads, total);
  FlightLogIndex index = {};
  index.entryCount = count;
  index.entryTypes = types.data();
  index.entryOffsets = offsets.data();
  index.entryTimes = times.data();
  index.payloadBase = payloads;

  static LogMessageKeyTable table;
  memset(&table, 0, sizeof table);
  for (i64 i = 0; i < count; ++i) {
    const u8* payload = flightLogEntryPayload(&index, i);
    u16 length = flightLogEntryLength(&index, i);
    if (types[i] > FlightLogOutgoingRelayedCameraMavlink) {
      countLogMessageKey(logMessageKeyPrefix(types[i]), &table);
      continue;
    }
    MavlinkFrame frame = {};
    for (i32 at = 0; nextDatagramFrame(&frame, payload, length, &at);) {
      countLogMessageKey(makeLogMessageKey(types[i], &frame), &table);
    }
  }
  for (u64& word : table.hiddenKeys) word = in.get<u64>();
  table.hideOtherKeys = in.get<u8>() & 1;
  u32 words = (u32)((count + 63) / 64);
  std::vector<u64> bits(words + 1, ~0ull);
  recomputeEntryHiddenBits(&index, &table, bits.data(), words);
  for (i64 i = 0; i < count; ++i) {
    bool hidden = (bits[i / 64] >> (i % 64)) & 1;
    if (hidden == isLogEntryShown(types[i], flightLogEntryPayload(&index, i), flightLogEntryLength(&index, i), &table)) {
      abort();
    }
  }
  // Bits past the entries stay clear; the word after the last is untouched.
  if (count % 64 && (bits[words - 1] >> (count % 64)) != 0) abort();
  if (bits[words] != ~0ull) abort();

  static EntryFilterRow rows[EntryFilterRowCapacity];
  i32 rowCount = buildEntryFilterRows(&table, rows, EntryFilterRowCapacity);
  if (rowCount < 1 || rowCount > EntryFilterRowCapacity) abort();
  for (i32 r = 0; r < rowCount; ++r) {
    String label = entryFilterRowLabel(&rows[r]);
    if (label.length == 0) abort();
  }
  free(payloads);
  return 0;
}
