/*
 * Builds a log entry in place: begin writes the framing, the caller appends the payload, and
 * finish sets the length and adds the checksum.
 */
#include "DroneLink/FlightLogEntry.h"

#include "DroneLink/MavlinkFraming.h"

LengthFieldMark beginFlightLogEntry(ByteWriter* w, i64 unixMs, u32 type) {
  writeByte((u8)type, w);
  writeI64Le(unixMs, w);
  return reserveLengthField(LengthFieldU16Le, w);
}

u16 computeFlightLogCheckValue(const u8* first, i64 firstLength, const u8* second, i64 secondLength, u8 type) {
  u16 crc = accumulateMavlinkCrc(MavlinkCrcStart, first, firstLength);
  // Carrying the running CRC over makes the result independent of where the payload is split.
  crc = accumulateMavlinkCrc(crc, second, secondLength);
  return accumulateMavlinkCrc(crc, &type, 1);
}

void finishFlightLogEntry(LengthFieldMark* mark, i64 entryStart, ByteWriter* w) {
  i64 payloadStart = entryStart + FlightLogFramingLength;
  i64 end = w->position < w->capacity ? w->position : w->capacity;
  i64 length = end - payloadStart;
  if (length < 0 || !w->buffer || mark->kind == LengthFieldNone) return;
  // The check value must fit: a full writer gives up payload bytes for it.
  if (w->overflow || end + 2 > w->capacity) length = w->capacity - 2 - payloadStart;
  // Not even an empty payload fits before the check value, so the length stays unpatched.
  if (length < 0) return;
  if (length > FlightLogMaxPayloadLength) length = FlightLogMaxPayloadLength;
  // With capacity 100 and entryStart 0, a full writer keeps 87 payload bytes and the check value
  // takes bytes 98 and 99.
  w->position = payloadStart + length;
  w->overflow = 0;
  patchLengthField(mark, (u64)length);
  u8 type = w->buffer[entryStart];
  writeU16Le(computeFlightLogCheckValue(w->buffer + payloadStart, length, nullptr, 0, type), w);
}
