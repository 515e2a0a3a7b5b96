#pragma once
// The maker's payload protocol: small packets (start byte 0xB7, length,
// sequence, 1, type, body, a two-byte check) carried inside MAVLink
// ENCAPSULATED_DATA or over a direct Bluetooth link. The receive side cuts
// packets out of any run of bytes and resynchronises after damage.
#include "Foundation/Types.h"

enum {
  PayloadStartByte = 0xB7,
  PayloadWindowSize = 255,
  PayloadPacketOverhead = 7,  // start, length, sequence, 1, type and the check
  PayloadMaxBodyLength = PayloadWindowSize - PayloadPacketOverhead,
};

// One per payload link, kept between calls: a packet may be split over
// several carrier messages.
struct PayloadPacketParser {
  i16 fill;
  u8 window[PayloadWindowSize];
  u8 ready;  // 1 when the last call produced a packet
  u8 bodyLength;
  u8 type;
  u8 sequence;
  u8 body[PayloadMaxBodyLength];
};

// Two Fletcher-style sums over bytes[first..last), each byte XORed with the
// start byte; sum2 in the high byte. An empty range gives 0.
u16 computePayloadChecksum(const u8* bytes, i64 first, i64 last);

// Takes input from position until one packet is complete or the input is
// used up; answers the position reached. While ready is 1 the caller calls
// again from there.
i64 parsePayloadPackets(PayloadPacketParser* parser, const u8* bytes, i64 position, i64 end);
