// Any bytes as the frames of logged entries: each 8-byte step gives an entry
// type, a sender, a message id and payload bytes; the key table stays sorted
// and within its 320 keys whatever arrives.
#include <string.h>

#include "FlightLog/LogMessageKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LogMessageKeyTable table;
  static MavlinkFrame frame;
  memset(&table, 0, sizeof table);
  for (size_t at = 0; at + 8 <= size; at += 8) {
    const uint8_t* p = data + at;
    memset(&frame, 0, sizeof frame);
    frame.senderIds = (u16)(p[1] << 8 | p[2]);
    frame.messageId = (u32)(p[3] | p[4] << 8) % 300;
    size_t payload = size - at - 5 < MavlinkMaxPayloadLength ? size - at - 5 : MavlinkMaxPayloadLength;
    memcpy(frame.payload, p + 5, payload);
    frame.payloadLength = (i16)payload;
    u8 type = p[0] % 24;
    LogMessageKey key = type <= 6 ? makeLogMessageKey(type, &frame) : logMessageKeyPrefix(type);
    countLogMessageKey(key, &table);
    if (!isLogMessageKeyShown(key, &table)) __builtin_trap();
  }
  if (table.keyCount < 0 || table.keyCount > (i32)LogMessageKeyCapacity) __builtin_trap();
  for (i32 i = 1; i < table.keyCount; ++i) {
    if (table.keys[i - 1] >= table.keys[i]) __builtin_trap();
  }
  return 0;
}
