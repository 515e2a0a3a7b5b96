/*
 * Builds Bluetooth SDP requests for a service's protocol descriptor list and finds the RFCOMM
 * channel in the answers. readSdpChannelResponse appends each answer's part to the caller's buffer
 * and hands back the continuation bytes, which go into the next writeSdpChannelRequest. Once it
 * reports SdpResponseComplete, findRfcommChannel walks the joined bytes. No state is kept here
 * between calls: the caller starts listLength at 0 and carries it, the buffer and the continuation
 * along. Nested elements are read through readElement, which refuses one that reaches past the
 * range around it.
 */
#include "OsLayer/Linux/ServiceDiscovery.h"

#include <string.h>

#include "Foundation/ByteReader.h"

namespace {

enum ElementType : u8 {
  ElementNil = 0,
  ElementUnsigned = 1,
  ElementSigned = 2,
  ElementUuid = 3,
  ElementText = 4,
  ElementBoolean = 5,
  ElementSequence = 6,
  ElementAlternative = 7,
  ElementUrl = 8,
};

// Protocol UUIDs in their 16-bit form; longer forms are the Bluetooth base
// UUID with these in bytes 2-3.
enum { RfcommProtocolUuid = 0x0003 };
const u8 baseUuid[16] = {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

struct Element {
  u8 type;
  const u8* data;
  u32 length;  // bytes of data
  u32 size;    // header and data
};

// One data element at the start of [p, p + available).
bool readElement(const u8* p, i64 available, Element* e) {
  if (available < 1) return false;
  // The upper five bits are the type and the lower three the size index: 0x35 is type 6, a
  // sequence, with index 5, so one length byte follows.
  u8 type = p[0] >> 3, sizeIndex = p[0] & 7;
  i64 header = 1, length = 0;
  if (type == ElementNil) {
    if (sizeIndex != 0) return false;
  } else if (type == ElementText || type == ElementSequence || type == ElementAlternative || type == ElementUrl) {
    if (sizeIndex < 5) return false;
    i32 lengthBytes = sizeIndex == 5 ? 1 : sizeIndex == 6 ? 2 : 4;
    if (available < 1 + lengthBytes) return false;
    header = 1 + lengthBytes;
    length = lengthBytes == 1 ? p[1] : lengthBytes == 2 ? loadU16Be(p + 1) : loadU32Be(p + 1);
  } else if (type <= ElementBoolean) {
    if (sizeIndex > 4) return false;
    // For these types the index is a power of two: 0x19 is a UUID of 1 << 1 = 2 bytes, 0x1C one of
    // 1 << 4 = 16.
    length = (i64)1 << sizeIndex;
    if (type == ElementBoolean && length != 1) return false;
    if (type == ElementUuid && length != 2 && length != 4 && length != 16) return false;
  } else {
    return false;
  }
  // Compared in 64 bits, so a claimed length as large as 0xFFFFFFFF is refused and does not wrap.
  if (length > available - header) return false;
  e->type = type;
  e->data = p + header;
  e->length = (u32)length;
  e->size = (u32)(header + length);
  return true;
}

// A UUID element's 16-bit protocol value when it is of the base form; -1
// for any other UUID.
i32 shortUuid(const Element& e) {
  if (e.type != ElementUuid) return -1;
  if (e.length == 2) return (i32)loadU16Be(e.data);
  if (e.length == 4) return e.data[0] == 0 && e.data[1] == 0 ? (i32)loadU16Be(e.data + 2) : -1;
  // Bytes 2 and 3 stay out of the comparison because they hold the value:
  // 00000003-0000-1000-8000-00805F9B34FB gives 3.
  if (e.data[0] != 0 || e.data[1] != 0 || memcmp(e.data + 4, baseUuid + 4, 12) != 0) return -1;
  return (i32)loadU16Be(e.data + 2);
}

// A protocol descriptor list: a sequence of descriptors, each a sequence of
// the protocol's UUID and its parameters. Answers the RFCOMM channel, 0 for
// none, -1 when malformed.
i32 channelOfDescriptorList(const Element& list) {
  if (list.type != ElementSequence) return -1;
  for (u32 at = 0; at < list.length;) {
    Element descriptor;
    if (!readElement(list.data + at, list.length - at, &descriptor) || descriptor.type != ElementSequence) return -1;
    at += descriptor.size;
    Element protocol;
    if (!readElement(descriptor.data, descriptor.length, &protocol)) return -1;
    if (shortUuid(protocol) != RfcommProtocolUuid) continue;
    Element channel;
    if (!readElement(descriptor.data + protocol.size, descriptor.length - protocol.size, &channel)) return -1;
    if (channel.type != ElementUnsigned || channel.length != 1) return -1;
    u8 number = channel.data[0];
    // RFCOMM server channels run from 1 to 30. A channel of 0 becomes -1 here, since 0 would tell
    // the caller that the list names no channel.
    return number >= 1 && number <= 30 ? number : -1;
  }
  return 0;
}

}  // namespace

// Answers the number of bytes written, or 0 with out untouched when the request does not fit or
// the continuation is too long. The first request passes a continuationLength of 0.
i32 writeSdpChannelRequest(u8* out, i32 capacity, u16 transaction, const u8 serviceClass[16],
                           const u8* continuation, u8 continuationLength) {
  if (continuationLength > SdpContinuationCapacity) return 0;
  // Search pattern, byte count, attribute ids and the continuation's length byte: 27 bytes without
  // a continuation, so 32 with the five of the PDU header.
  i32 parameters = 2 + 17 + 2 + 5 + 1 + continuationLength;
  i32 total = 5 + parameters;
  if (capacity < total) return 0;
  u8* p = out;
  *p++ = SdpServiceSearchAttributeRequest;
  *p++ = (u8)(transaction >> 8);
  *p++ = (u8)transaction;
  *p++ = (u8)(parameters >> 8);
  *p++ = (u8)parameters;
  // Search pattern: a sequence of one 128-bit UUID.
  *p++ = ElementSequence << 3 | 5;
  *p++ = 17;
  *p++ = ElementUuid << 3 | 4;
  memcpy(p, serviceClass, 16);
  p += 16;
  // Largest attribute byte count per answer; the server splits the rest.
  *p++ = 0xFF;
  *p++ = 0xFF;
  // Attribute ids: only the protocol descriptor list.
  *p++ = ElementSequence << 3 | 5;
  *p++ = 3;
  *p++ = ElementUnsigned << 3 | 1;
  *p++ = (u8)(SdpProtocolDescriptorList >> 8);
  *p++ = (u8)SdpProtocolDescriptorList;
  *p++ = continuationLength;
  if (continuationLength) memcpy(p, continuation, continuationLength);
  return total;
}

// lists and listLength change only when the part is accepted, but continuationLength is already 0
// on a failure.
SdpResponseStatus readSdpChannelResponse(const u8* pdu, i32 length, u16 transaction, u8* lists, i32 listCapacity,
                                         i32* listLength, u8 continuation[SdpContinuationCapacity],
                                         u8* continuationLength) {
  *continuationLength = 0;
  if (length < 5 || loadU16Be(pdu + 1) != transaction) return SdpResponseMalformed;
  u32 parameters = loadU16Be(pdu + 3);
  if (parameters != (u32)length - 5) return SdpResponseMalformed;
  if (pdu[0] == SdpErrorResponse) return SdpResponseRefused;
  if (pdu[0] != SdpServiceSearchAttributeResponse || parameters < 3) return SdpResponseMalformed;
  u32 count = loadU16Be(pdu + 5);
  // Keeps the state length byte inside the PDU: with 10 parameter bytes count is at most 7, and
  // pdu[14] is the last of 15 bytes.
  if (count > parameters - 3) return SdpResponseMalformed;
  u8 stateLength = pdu[7 + count];
  if (stateLength > SdpContinuationCapacity || 2 + count + 1 + stateLength != parameters) return SdpResponseMalformed;
  // listLength is checked first so that the subtraction cannot go below 0 and turn into a huge
  // unsigned room.
  if (*listLength < 0 || *listLength > listCapacity || count > (u32)(listCapacity - *listLength)) {
    return SdpResponseTooLarge;
  }
  memcpy(lists + *listLength, pdu + 7, count);
  *listLength += (i32)count;
  memcpy(continuation, pdu + 8 + count, stateLength);
  *continuationLength = stateLength;
  return stateLength ? SdpResponseContinues : SdpResponseComplete;
}

// Answers the first channel found in the order of the records, 0 when well-formed lists hold none,
// and -1 when an element on the way is malformed. An empty buffer counts as malformed.
i32 findRfcommChannel(const u8* lists, i32 length) {
  Element all;
  if (length < 0 || !readElement(lists, length, &all) || all.type != ElementSequence) return -1;
  for (u32 at = 0; at < all.length;) {
    Element record;
    if (!readElement(all.data + at, all.length - at, &record) || record.type != ElementSequence) return -1;
    at += record.size;
    // The record's attributes: id and value pairs.
    for (u32 inner = 0; inner < record.length;) {
      Element id, value;
      if (!readElement(record.data + inner, record.length - inner, &id) || id.type != ElementUnsigned ||
          id.length != 2) {
        return -1;
      }
      // Both id and value are stepped over before the id is tested, so each continue below lands
      // on the next pair.
      inner += id.size;
      if (!readElement(record.data + inner, record.length - inner, &value)) return -1;
      inner += value.size;
      if (loadU16Be(id.data) != SdpProtocolDescriptorList) continue;
      // Either one list or alternatives of lists, tried in order.
      if (value.type == ElementAlternative) {
        for (u32 alt = 0; alt < value.length;) {
          Element list;
          if (!readElement(value.data + alt, value.length - alt, &list)) return -1;
          alt += list.size;
          i32 channel = channelOfDescriptorList(list);
          // Only 0 moves on to the next alternative; a malformed list ends the search with -1,
          // just as a channel ends it.
          if (channel != 0) return channel;
        }
        continue;
      }
      i32 channel = channelOfDescriptorList(value);
      if (channel != 0) return channel;
    }
  }
  return 0;
}
