#pragma once
// Service discovery (SDP) messages that find the RFCOMM channel on which a
// Bluetooth device offers a service class: the request, the response with
// its continuation, and the walk of each record's protocol descriptor list.
// Pure byte work on caller buffers, so it runs on any thread.
#include "Foundation/Types.h"

enum {
  SdpErrorResponse = 0x01,
  SdpServiceSearchAttributeRequest = 0x06,
  SdpServiceSearchAttributeResponse = 0x07,
  SdpContinuationCapacity = 16,
  SdpProtocolDescriptorList = 0x0004,
};

// The request for the protocol descriptor lists of every record of the
// service class (16 bytes in text order). Answers its length, 0 when out is
// too small or the continuation is too long.
i32 writeSdpChannelRequest(u8* out, i32 capacity, u16 transaction, const u8 serviceClass[16],
                           const u8* continuation, u8 continuationLength);

enum SdpResponseStatus : u32 {
  SdpResponseComplete = 0,    // every attribute list has arrived
  SdpResponseContinues = 1,   // ask again with the continuation state
  SdpResponseRefused = 2,     // the server answered with an error
  SdpResponseMalformed = 3,   // not a well-formed answer to this request
  SdpResponseTooLarge = 4,    // more attribute bytes than the caller's buffer
};

// One response PDU: its attribute-list bytes are appended to lists (of which
// *listLength are in use), its continuation state is copied out.
SdpResponseStatus readSdpChannelResponse(const u8* pdu, i32 length, u16 transaction, u8* lists, i32 listCapacity,
                                         i32* listLength, u8 continuation[SdpContinuationCapacity],
                                         u8* continuationLength);

// The first RFCOMM channel (1-30) named by a protocol descriptor list, in
// record order; 0 when no record names one, -1 when the bytes are malformed
// before one is found.
i32 findRfcommChannel(const u8* lists, i32 length);
