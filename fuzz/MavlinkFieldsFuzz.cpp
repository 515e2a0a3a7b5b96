// The inspector's field decoders over any payload of the 63 message ids they
// know (and some they do not), of any received length, into detail texts of
// any capacity; and ENCAPSULATED_DATA holding a payload packet with a valid
// check and a random body at a random place. The frame's bytes after its
// payload are poisoned, so a decoder that reads past the 255 bytes is seen.
#include <sanitizer/asan_interface.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "DroneLink/MavlinkFraming.h"
#include "FuzzInput.h"
#include "Payloads/PayloadPacket.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

namespace {

const u32 DecodedIds[] = {0,   1,   2,   8,   20,  22,  24,  30,  32,  33,  36,  39,    40,    43,    44,  46,
                          47,  51,  65,  73,  75,  76,  77,  83,  110, 131, 132, 141,   147,   148,   169, 171,
                          231, 242, 245, 246, 340, 410, 288, 290, 291, 320, 322, 323,   324,   331,   248, 253,
                          254, 259, 260, 261, 262, 263, 265, 269, 281, 283, 284, 12900, 12904, 12918, 285,
                          // Ids without decoder.
                          12,  131 + 256, 12901};
const u32 DecodedIdCount = sizeof DecodedIds / sizeof DecodedIds[0];

MavlinkFrame* poisonedFrame() {
  static MavlinkFrame* frame = [] {
    MavlinkFrame* f = (MavlinkFrame*)calloc(1, sizeof(MavlinkFrame));
    size_t after = offsetof(MavlinkFrame, payload) + sizeof f->payload;
    ASAN_POISON_MEMORY_REGION((u8*)f + after, sizeof(MavlinkFrame) - after);
    return f;
  }();
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in{data, size, 0};
  MavlinkFrame* frame = poisonedFrame();
  u8 mode = in.get<u8>();
  frame->messageId = DecodedIds[in.get<u8>() % DecodedIdCount];
  frame->payloadLength = (i16)(in.get<u8>());
  frame->senderIds = in.get<u16>();
  MavlinkFieldsContext context = {in.get<u16>(), in.get<u64>(), in.get<u8>() % 6u, in.get<i32>()};
  memset(frame->payload, 0, sizeof frame->payload);
  if (mode % 4 == 0) {
    // A payload packet whose check verifies, somewhere in ENCAPSULATED_DATA.
    frame->messageId = 131;
    u8 place = in.get<u8>() % 64;
    u8 type = in.get<u8>();
    u8 bodyLength = in.get<u8>() % (MavlinkMaxPayloadLength - 7 - place + 1);
    u8 packet[MavlinkMaxPayloadLength];
    ByteWriter w = makeByteWriter(packet, sizeof packet);
    u8 sequence = in.get<u8>();
    LengthFieldMark mark = beginPayloadPacket(&w, &sequence, type);
    u8 body[MavlinkMaxPayloadLength];
    in.take(body, bodyLength);
    writeBytes(body, bodyLength, &w);
    finishPayloadPacket(&mark, &w);
    in.take(frame->payload, place);
    i64 room = MavlinkMaxPayloadLength - place;
    memcpy(frame->payload + place, packet, (size_t)(w.position < room ? w.position : room));
    if (mode & 4) frame->payloadLength = (i16)(place + w.position);
  } else {
    // The frame zero-fills what was not received.
    i64 length = frame->payloadLength;
    in.take(frame->payload, (size_t)length);
  }
  static u8 detail[6000];
  i64 capacity = mode & 8 ? (in.get<u16>() % 6001) : 6000;
  ByteWriter w = makeByteWriter(detail, capacity);
  appendMavlinkMessageFields(frame, &context, &w);
  if (w.position > capacity) abort();
  return 0;
}
