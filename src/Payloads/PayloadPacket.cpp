/*
 * Packs and unpacks the payload packets that travel inside MAVLink payloads: start byte, total
 * length, sequence, a constant 1, type, body and two check bytes. To receive, call
 * beginCarriedPackets once per frame and nextCarriedPacket until it returns false. The parser's
 * window keeps an unfinished packet for the next frame, so the same parser must see the frames in
 * order. To send, write the body between beginPayloadPacket and finishPayloadPacket.
 */
#include "Payloads/PayloadPacket.h"

#include <cstring>

#include "DroneLink/MavlinkFraming.h"
#include "Foundation/ByteReader.h"
#include "Foundation/ByteWriter.h"

// Two running sums modulo 255, the second adding up the first, so swapped bytes are noticed. Bytes
// that give 1 and 2 after the XOR make sums of 3 and 4, returned as 0x0403. last is exclusive.
u16 computePayloadChecksum(const u8* bytes, i64 first, i64 last) {
  u32 sum1 = 0;
  u32 sum2 = 0;
  for (i64 i = first; i < last; ++i) {
    sum1 = (sum1 + (u32)(bytes[i] ^ PayloadStartByte)) % 255;
    sum2 = (sum2 + sum1) % 255;
  }
  return (u16)(sum2 << 8 | sum1);
}

// Returns how far bytes were copied into the window, not where the packet ended. A second packet
// may already wait in the window, so call again, even with position at end, until ready stays 0.
i64 parsePayloadPackets(PayloadPacketParser* parser, const u8* bytes, i64 position, i64 end) {
  if (!bytes || position < 0 || end < position) position = end;
  parser->ready = 0;
  i32 fill = parser->fill;
  if (fill < 0 || fill > PayloadWindowSize) fill = 0;
  u8* window = parser->window;
  i32 skip = 0;
  for (;;) {
    i64 take = end - position;
    if (take > PayloadWindowSize - fill) take = PayloadWindowSize - fill;
    if (take > 0) {
      memcpy(window + fill, bytes + position, (size_t)take);
      fill += (i32)take;
      position += take;
    }
    i32 start = skip;
    while (start < fill && window[start] != PayloadStartByte) ++start;
    if (start > 0) {
      if (start > fill) start = fill;
      memmove(window, window + start, (size_t)(fill - start));
      fill -= start;
    }
    skip = 0;
    // Five bytes reach up to the type, and the length byte counts the whole packet. A packet not
    // yet complete is kept for later bytes; a bad length or checksum marks a false start.
    if (fill >= 5 && window[1] <= fill) {
      i32 length = window[1];
      if (length >= PayloadPacketOverhead) {
        u16 check = computePayloadChecksum(window, 0, length - 2);
        if (check == loadU16Be(window + length - 2)) {
          parser->ready = 1;
          parser->type = window[4];
          parser->sequence = window[2];
          parser->bodyLength = (u8)(length - PayloadPacketOverhead);
          memcpy(parser->body, window + 5, (size_t)parser->bodyLength);
          memmove(window, window + length, (size_t)(fill - length));
          parser->fill = (i16)(fill - length);
          return position;
        }
      }
      skip = 1;  // a false start byte: drop it on the next scan
    }
    if (position < end) continue;
    if (skip) continue;
    parser->fill = (i16)fill;
    return position;
  }
}

namespace {

// A MAVLink 2 sender cuts the trailing zeros of a payload; a packet whose
// last check byte is 0 then arrives short. The framer zero-pads payloads, so
// the missing bytes are those zeros: take them, but only when that completes
// a valid packet, so a packet that really continues in the next carrier is
// left waiting as before.
i64 restoreTruncatedZeros(PayloadPacketParser* parser, const MavlinkFrame* frame) {
  if (frame->version != 2 || parser->fill < 5 || parser->window[0] != PayloadStartByte) return frame->payloadLength;
  // A 20-byte packet that arrived as 19 lacks one byte, so one padded zero is tried.
  i32 missing = parser->window[1] - parser->fill;
  if (missing <= 0 || frame->payloadLength + missing > MavlinkMaxPayloadLength) return frame->payloadLength;
  // The start byte must lie in this carrier for its zeros to belong to it.
  if (parser->fill > frame->payloadLength) return frame->payloadLength;
  // The trial parse changes the window, so a failed one must be undone for the packet to go on in
  // the next carrier.
  PayloadPacketParser saved = *parser;
  i64 end = frame->payloadLength + missing;
  i64 reached = parsePayloadPackets(parser, frame->payload, frame->payloadLength, end);
  if (parser->ready) return reached == end ? end : reached;
  *parser = saved;
  return frame->payloadLength;
}

}  // namespace

CarriedPacketCursor beginCarriedPackets(const MavlinkFrame* frame) {
  i64 end = frame->payloadLength;
  if (end < 0) end = 0;
  if (end > MavlinkMaxPayloadLength) end = MavlinkMaxPayloadLength;
  return CarriedPacketCursor{0, end, 0};
}

bool nextCarriedPacket(PayloadPacketParser* parser, const MavlinkFrame* frame, CarriedPacketCursor* c) {
  c->position = parsePayloadPackets(parser, frame->payload, c->position, c->end);
  // Padding is tried once per carrier, after its real bytes are used up. Moving position to the
  // new end keeps the same zeros from being read twice.
  if (!parser->ready && !c->paddingTried && c->position >= c->end) {
    c->paddingTried = 1;
    i64 padded = restoreTruncatedZeros(parser, frame);
    if (padded != c->end) {
      c->end = padded;
      c->position = c->end;
    }
  }
  return parser->ready != 0;
}

LengthFieldMark beginPayloadPacket(ByteWriter* w, u8* sequence, u8 type) {
  writeByte(PayloadStartByte, w);
  LengthFieldMark mark = reserveLengthField(LengthFieldU8, w);
  writeByte((*sequence)++, w);
  writeByte(1, w);
  writeByte(type, w);
  return mark;
}

void finishPayloadPacket(LengthFieldMark* mark, ByteWriter* w) {
  if (w->overflow || mark->kind == LengthFieldNone || !w->buffer) {
    w->overflow = 1;
    return;
  }
  i64 start = mark->position - 2;  // the start byte precedes the length byte
  // Counts the two check bytes still to be written: a 16-byte body from position 0 ends at 21 and
  // gives 23.
  i64 length = w->position - start + 2;
  if (length > PayloadWindowSize || w->position + 2 > w->capacity) {
    w->overflow = 1;
    return;
  }
  // The length must be in place first, because the checksum covers it.
  patchLengthField(mark, (u64)length);
  u16 check = computePayloadChecksum(w->buffer, start, w->position);
  writeByte((u8)(check >> 8), w);
  writeByte((u8)check, w);
}

const char* getPayloadMessageName(u32 type) {
  static const char* const names[] = {
      "Unrecognized Message",   "Aurex Command",         "Aurex 1 Status",          "Aurex 1 Information",
      "Range Finders",          "Aurex 2 Status",        "Aurex 2 Information",     "KOBA Status",
      "KOBA Command",           "Strobe Command",        "Strobe Status",           "Turbo Photo Command",
      "Strobe Information",     "Strobe Time",           "Router Information",      "Router Console Output",
      "Router Console Input",   "KOBA Program Info",     "KOBA NFC Info",           "Nimbril Dropper Command",
      "Nimbril Dropper Status", "Recco Audio",
  };
  // The position in the table is the type number; 160 lies outside it and is handled apart.
  if (type < sizeof names / sizeof names[0]) return names[type];
  if (type == 160) return "Water Sampler Status";
  return names[0];
}
