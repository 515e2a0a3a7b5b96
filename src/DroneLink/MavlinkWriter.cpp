/*
 * Builds MAVLink packets in a caller's ByteWriter. A packet is begun with its header, the payload
 * is appended, and finishing it measures the payload, fills in the length byte and adds the
 * checksum; the three steps must run in that order on one writer with nothing else written
 * between. writeMavlinkMessage does them for a payload laid out elsewhere, chooses the MAVLink
 * version and counts the message; the send functions lay out their payloads and go through it.
 * Copying a received frame stands apart: it joins the stored parts again without computing
 * anything.
 */
#include "DroneLink/MavlinkWriter.h"

#include "DroneLink/FlightLogEntry.h"
#include "DroneLink/LinkStatistics.h"
#include "DroneLink/MavlinkIds.h"
#include "Foundation/ByteReader.h"

LengthFieldMark beginMavlinkPacket(u8* sequence, u16 senderIds, u32 messageId, u32 forceVersion2, ByteWriter* out) {
  bool version2 = forceVersion2 || messageId > 255;
  writeByte(version2 ? MavlinkV2StartByte : MavlinkV1StartByte, out);
  // mark.position is the offset just behind the length byte; finishMavlinkPacket finds the start
  // byte at position - 2 and the length at position - 1.
  LengthFieldMark mark = reserveLengthField(LengthFieldU8, out);
  if (version2) {
    writeByte(0, out);  // incompatibility flags
    writeByte(0, out);  // compatibility flags
  }
  writeByte(*sequence, out);
  *sequence = (u8)(*sequence + 1);
  writeByte((u8)(senderIds >> 8), out);
  writeByte((u8)senderIds, out);
  // The id goes out low byte first; MAVLink 1 has room for this byte alone, hence version 2 above
  // 255.
  writeByte((u8)messageId, out);
  if (version2) {
    writeByte((u8)(messageId >> 8), out);
    writeByte((u8)(messageId >> 16), out);
  }
  return mark;
}

void finishMavlinkPacket(LengthFieldMark mark, ByteWriter* out) {
  // Without its length field the header never made it into the buffer.
  if (mark.kind == LengthFieldNone || !out->buffer || mark.position < 2 || mark.position > out->capacity) return;
  const u8* buffer = out->buffer;
  u8 startByte = buffer[mark.position - 2];
  i64 headerRest;  // header bytes after the length field
  // The version is read back from the start byte, so the caller need not pass it. Behind the
  // length byte MAVLink 1 has 4 header bytes and MAVLink 2 has 8.
  if (startByte == MavlinkV1StartByte) {
    headerRest = MavlinkV1HeaderLength - 2;
  } else if (startByte == MavlinkV2StartByte) {
    headerRest = MavlinkV2HeaderLength - 2;
  } else {
    return;
  }
  i64 payloadLength = out->position - mark.position - headerRest;
  if (payloadLength < 0) return;  // the header itself was cut off
  // Patched even after an overflow, so the bytes that fitted say what was meant.
  out->buffer[mark.position - 1] = (u8)payloadLength;
  if (payloadLength > MavlinkMaxPayloadLength) {
    out->overflow = 1;  // the length field cannot say it: the packet is unusable
    return;
  }
  // Between the length byte and the id lie sequence, system and component, in MAVLink 2 also two
  // flag bytes before them.
  const u8* id = buffer + mark.position + (startByte == MavlinkV1StartByte ? 3 : 5);
  u32 messageId = startByte == MavlinkV1StartByte ? id[0] : loadU24Le(id);
  i32 extra = getMavlinkCrcExtra(messageId);
  if (extra < 0) return;
  // The checksum covers everything after the start byte, so it begins at the length byte, which
  // must be patched by now.
  u16 crc = mavlinkCrc(buffer, (i32)(mark.position - 1), (i32)out->position, (u8)extra);
  writeU16Le(crc, out);
}

void writeMavlinkMessage(u32 forceVersion2, u32 messageId, const ByteWriter* payload, ByteWriter* out, u8* sequence,
                         u16 senderIds, LinkStatistics* statistics, u64 now) {
  // beginMavlinkPacket advances the counter, so the number this packet carries is kept for the
  // statistics.
  u8 sequenceUsed = *sequence;
  i64 headerStart = out->position;
  i64 payloadLength = payload->buffer ? payload->position : 0;
  // MAVLink 1 has no extension fields: extension bytes of zero are left off
  // (a receiver reads zero for them anyway), and extension fields that say
  // something need MAVLink 2. A shorter payload stays as it is: the maker's
  // payload boards read an ENCAPSULATED_DATA's length as their packet's.
  i32 base = forceVersion2 ? -1 : getMavlinkV1PayloadLength(messageId);
  if (base >= 0 && payloadLength > base && payloadLength <= MavlinkMaxPayloadLength) {
    // With a base of 33, a 35-byte payload whose last two bytes are zero goes out as 33 bytes; one
    // nonzero byte there sends all 35 in MAVLink 2.
    for (i64 i = base; i < payloadLength && !forceVersion2; ++i) forceVersion2 = payload->buffer[i] != 0;
    if (!forceVersion2) payloadLength = base;
  }
  LengthFieldMark mark = beginMavlinkPacket(sequence, senderIds, messageId, forceVersion2, out);
  if (payloadLength > 0) writeBytes(payload->buffer, payloadLength, out);
  finishMavlinkPacket(mark, out);
  // Must make the same version choice as beginMavlinkPacket, with forceVersion2 as the loop above
  // may have changed it.
  i64 headerLength = (forceVersion2 || messageId > 255) ? MavlinkV2HeaderLength : MavlinkV1HeaderLength;
  // Counted once the header is whole, as the receiver would see it.
  if (statistics && mark.kind != LengthFieldNone && out->position >= headerStart + headerLength) {
    // A MAVLink 1 COMMAND_LONG counts 6 + 33 + 2 = 41 bytes.
    recordMavlinkMessageStats(senderIds, sequenceUsed, messageId, payload->buffer, (i32)payloadLength,
                              (i32)(headerLength + payloadLength + MavlinkChecksumLength), statistics, now);
  }
}

void writeGroundStationHeartbeatPayload(ByteWriter* payload) {
  // MAVLink sends wider fields first, so the custom mode leads: 4 bytes and five single ones make
  // the 9 of the heartbeat.
  writeU32Le(0, payload);  // custom mode
  writeByte(MavTypeGcs, payload);
  writeByte(MavAutopilotInvalid, payload);
  writeByte(MavModeFlagSafetyArmed | MavModeFlagManualInputEnabled, payload);
  writeByte(MavStateActive, payload);
  writeByte(3, payload);  // MAVLink version
}

void sendCommandLong(u16 command, f32 param1, f32 param2, f32 param3, f32 param4, f32 param5, f32 param6,
                     f32 param7, u16 targetIds, ByteWriter* out, u8* sequence, u16 senderIds,
                     LinkStatistics* statistics, u64 now, u8 confirmation) {
  // Seven floats, the command and three single bytes: 28 + 2 + 3 = 33, which fills the buffer
  // exactly.
  u8 bytes[MavlinkCommandLongPayloadLength];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  const f32 params[7] = {param1, param2, param3, param4, param5, param6, param7};
  for (f32 p : params) writeF32Le(p, &payload);
  writeU16Le(command, &payload);
  writeByte((u8)(targetIds >> 8), &payload);
  writeByte((u8)targetIds, &payload);
  writeByte(confirmation, &payload);
  writeMavlinkMessage(0, CommandLongId, &payload, out, sequence, senderIds, statistics, now);
}

void sendCommandInt(u16 command, f32 param1, f32 param2, f32 param3, f32 param4, i32 x, i32 y, f32 z,
                    u16 targetIds, u8 frame, u8 current, u8 autocontinue, ByteWriter* out, u8* sequence,
                    u16 senderIds, LinkStatistics* statistics, u64 now) {
  u8 bytes[MavlinkCommandIntPayloadLength];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  writeF32Le(param1, &payload);
  writeF32Le(param2, &payload);
  writeF32Le(param3, &payload);
  writeF32Le(param4, &payload);
  writeI32Le(x, &payload);
  writeI32Le(y, &payload);
  writeF32Le(z, &payload);
  writeU16Le(command, &payload);
  writeByte((u8)(targetIds >> 8), &payload);
  writeByte((u8)targetIds, &payload);
  writeByte(frame, &payload);
  writeByte(current, &payload);
  writeByte(autocontinue, &payload);
  writeMavlinkMessage(0, CommandIntId, &payload, out, sequence, senderIds, statistics, now);
}

void sendGimbalDeviceSetAttitude(f32 q0, f32 q1, f32 q2, f32 q3, f32 angularVelocityX, f32 angularVelocityY,
                                 f32 angularVelocityZ, u16 flags, u16 targetIds, ByteWriter* out, u8* sequence,
                                 u16 senderIds, LinkStatistics* statistics, u64 now) {
  u8 bytes[MavlinkGimbalDeviceSetAttitudePayloadLength];
  ByteWriter payload = makeByteWriter(bytes, sizeof bytes);
  const f32 values[7] = {q0, q1, q2, q3, angularVelocityX, angularVelocityY, angularVelocityZ};
  for (f32 v : values) writeF32Le(v, &payload);
  writeU16Le(flags, &payload);
  writeByte((u8)(targetIds >> 8), &payload);
  writeByte((u8)targetIds, &payload);
  writeMavlinkMessage(0, GimbalDeviceSetAttitudeId, &payload, out, sequence, senderIds, statistics, now);
}

PendingLogEntry copyMavlinkFrame(const MavlinkFrame* frame, u8* buffer, i64 capacity, i64 time) {
  PendingLogEntry copy = {time, makeByteWriter(buffer, capacity), FlightLogKeptMavlink};
  // Both lengths are clamped to the array sizes, so an out-of-range value can't make the copy read
  // past rawHeader or payload. At most 10 + 255 + 2 = 267 bytes are written.
  i64 headerLength = frame->headerLength <= MavlinkV2HeaderLength ? (i64)frame->headerLength : (i64)MavlinkV2HeaderLength;
  i64 payloadLength = frame->payloadLength;
  if (payloadLength < 0) payloadLength = 0;
  if (payloadLength > MavlinkMaxPayloadLength) payloadLength = MavlinkMaxPayloadLength;
  writeBytes(frame->rawHeader, headerLength, &copy.writer);
  writeBytes(frame->payload, payloadLength, &copy.writer);
  const u8 checksum[2] = {frame->checksumLow, frame->checksumHigh};
  writeBytes(checksum, 2, &copy.writer);
  return copy;
}
