#pragma once
// Writes every MAVLink message the system sends: the header, the payload and
// the checksum, into a caller's writer (as a rule a send slot's). The sender
// ids are the system's own (system id << 8 | component id); each link keeps
// its own sequence counter, incremented for every packet begun on it.
#include "DroneLink/MavlinkFraming.h"
#include "Foundation/ByteWriter.h"
#include "Foundation/PendingLogEntry.h"

struct LinkStatistics;

enum {
  MavlinkCommandLongPayloadLength = 33,
  MavlinkCommandIntPayloadLength = 35,
  MavlinkGimbalDeviceSetAttitudePayloadLength = 32,
  MavlinkHeartbeatPayloadLength = 9,
};

// The HEARTBEAT payload the program sends wherever it speaks as a ground
// station: a GCS with no autopilot, active, MAVLink version 3.
void writeGroundStationHeartbeatPayload(ByteWriter* payload);

// MAVLink 1 unless version 2 is forced or the id needs more than a byte. The
// mark is the 1-byte payload-length field.
LengthFieldMark beginMavlinkPacket(u8* sequence, u16 senderIds, u32 messageId, u32 forceVersion2, ByteWriter* out);
// Patches the payload length and appends the checksum. Needs a writer with a
// buffer (it reads back the header). An unknown id, a payload longer than 255
// bytes or a cut-off header leave the packet without a checksum.
void finishMavlinkPacket(LengthFieldMark mark, ByteWriter* out);

// One whole message from the bytes the payload writer holds, counted in the
// outgoing statistics. MAVLink 2 payloads go out at full length; MAVLink 1
// payloads without the extension fields MAVLink 1 cannot carry, and a
// message whose extension fields are not all zero goes out in MAVLink 2.
void writeMavlinkMessage(u32 forceVersion2, u32 messageId, const ByteWriter* payload, ByteWriter* out, u8* sequence,
                         u16 senderIds, LinkStatistics* statistics, u64 now);

// COMMAND_LONG; target ids are target system << 8 | target component.
// confirmation: 0 for a first send, counting up on each repeat of it.
void sendCommandLong(u16 command, f32 param1, f32 param2, f32 param3, f32 param4, f32 param5, f32 param6,
                     f32 param7, u16 targetIds, ByteWriter* out, u8* sequence, u16 senderIds,
                     LinkStatistics* statistics, u64 now, u8 confirmation = 0);
// COMMAND_INT; x and y are latitude and longitude in 1e-7 degrees in global frames.
void sendCommandInt(u16 command, f32 param1, f32 param2, f32 param3, f32 param4, i32 x, i32 y, f32 z,
                    u16 targetIds, u8 frame, u8 current, u8 autocontinue, ByteWriter* out, u8* sequence,
                    u16 senderIds, LinkStatistics* statistics, u64 now);
void sendGimbalDeviceSetAttitude(f32 q0, f32 q1, f32 q2, f32 q3, f32 angularVelocityX, f32 angularVelocityY,
                                 f32 angularVelocityZ, u16 flags, u16 targetIds, ByteWriter* out, u8* sequence,
                                 u16 senderIds, LinkStatistics* statistics, u64 now);

// A received frame in wire form again, kept for the flight log (type 0): the
// writer's position is the number of bytes copied; what does not fit the
// capacity is cut off and flagged.
PendingLogEntry copyMavlinkFrame(const MavlinkFrame* frame, u8* buffer, i64 capacity, i64 time);
