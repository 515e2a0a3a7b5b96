#pragma once
// Frames of one message made from chosen payload bytes, decoded by the
// inspector's field decoders into text, and the lines of that text by label.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DroneLink/MavlinkFraming.h"
#include "Screens/ViewFlightLogScreen/MavlinkMessageFields.h"

// A payload under construction: little-endian fields at wire offsets.
struct TestPayload {
  u8 bytes[MavlinkMaxPayloadLength] = {};
  i32 length = 0;

  TestPayload& put(i32 offset, const void* data, i32 size) {
    memcpy(bytes + offset, data, (size_t)size);
    if (offset + size > length) length = offset + size;
    return *this;
  }
  TestPayload& u8At(i32 offset, u8 v) { return put(offset, &v, 1); }
  TestPayload& u16At(i32 offset, u16 v) { return put(offset, &v, 2); }
  TestPayload& u32At(i32 offset, u32 v) { return put(offset, &v, 4); }
  TestPayload& u64At(i32 offset, u64 v) { return put(offset, &v, 8); }
  TestPayload& f32At(i32 offset, f32 v) { return put(offset, &v, 4); }
  TestPayload& f64At(i32 offset, f64 v) { return put(offset, &v, 8); }
  TestPayload& textAt(i32 offset, const char* text) { return put(offset, text, (i32)strlen(text)); }
  TestPayload& fill(i32 offset, u8 value, i32 count) {
    for (i32 i = 0; i < count; ++i) u8At(offset + i, value);
    return *this;
  }
  // The payload length as received: a MAVLink 1 payload without extensions,
  // or a MAVLink 2 payload with its trailing zeros cut.
  TestPayload& cutTo(i32 n) {
    length = n;
    return *this;
  }
};

inline MavlinkFieldsContext testFieldsContext() { return MavlinkFieldsContext{0x0101, 0, 0, 0}; }

inline std::string decodeFields(u32 messageId, const TestPayload& payload,
                                const MavlinkFieldsContext& context = testFieldsContext(), u16 senderIds = 0x0101) {
  static MavlinkFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.ready = 1;
  frame.version = 2;
  frame.messageId = messageId;
  frame.senderIds = senderIds;
  frame.payloadLength = (i16)payload.length;
  // Bytes beyond the received length are the framer's zero fill.
  memcpy(frame.payload, payload.bytes, (size_t)payload.length);
  static u8 buffer[6000];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  appendMavlinkMessageFields(&frame, &context, &w);
  return std::string((const char*)buffer, (size_t)w.position);
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value after "label: " of the first line with that label.
inline std::string lineValue(const std::string& text, const std::string& label) {
  for (const std::string& line : splitLines(text)) {
    if (line.compare(0, label.size() + 2, label + ": ") == 0) return line.substr(label.size() + 2);
  }
  return "<no line " + label + ">";
}

inline const char* const Degree = "\xC2\xB0";
