#pragma once
// The maker's payload protocol: small packets (start byte 0xB7, length,
// sequence, 1, type, body, a two-byte check) carried inside MAVLink
// ENCAPSULATED_DATA or over a direct Bluetooth link. The receive side cuts
// packets out of any run of bytes and resynchronises after damage.
#include "DroneLink/PayloadRecords.h"

// Two Fletcher-style sums over bytes[first..last), each byte XORed with the
// start byte; sum2 in the high byte. An empty range gives 0.
u16 computePayloadChecksum(const u8* bytes, i64 first, i64 last);

// Takes input from position until one packet is complete or the input is
// used up; answers the position reached. While ready is 1 the caller calls
// again from there.
i64 parsePayloadPackets(PayloadPacketParser* parser, const u8* bytes, i64 position, i64 end);

// The packets carried by one ENCAPSULATED_DATA frame, taken one by one into
// a parser that may hold the start of a packet from an earlier carrier.
struct MavlinkFrame;
struct CarriedPacketCursor {
  i64 position, end;
  u32 paddingTried;
};
CarriedPacketCursor beginCarriedPackets(const MavlinkFrame* frame);
// True with the next packet in the parser; false once the frame holds no more.
bool nextCarriedPacket(PayloadPacketParser* parser, const MavlinkFrame* frame, CarriedPacketCursor* cursor);

// Appends start byte, length placeholder, the sender's sequence byte (then
// advanced), 1 and the type; answers the mark of the length byte.
struct ByteWriter;
struct LengthFieldMark;
LengthFieldMark beginPayloadPacket(ByteWriter* w, u8* sequence, u8 type);
// Patches the length and appends the check, high byte first; when the two
// check bytes do not fit the writer overflows and nothing is appended.
void finishPayloadPacket(LengthFieldMark* mark, ByteWriter* w);

// The message type's name as the flight-log viewer shows it.
const char* getPayloadMessageName(u32 type);

